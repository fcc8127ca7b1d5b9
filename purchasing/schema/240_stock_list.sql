-- The stock list: one row per stock row (book, warehouse, department) with
-- the book's catalogue data and its total stock (kept beside the
-- catalogue). Unlike VIEW_INV_LIBUPCLIB3, STORE_NO is the stock row's
-- department, so the department filter and the shelf change
-- address the row that is shown, not the department that keeps the book.
create or replace view VIEW_INV_LIBLIST as
  select B.LIB_NO, B.STORE_NO, A.ISBN, A.BOOK_NAME, A.PUBLISH, B.LIB, K.FINT2, A.PRICE, B.DISCOUNT,
         A.SELL_DISCOUNT, B.LIB_POSITION, A.CLIENT_ID, B.STS_TIME, A.LIB_LOW, A.AUTHOR, A.LIB_HIGH, A.FST_LIB,
         A.PACK, A.BUSI_CLASS, A.BOOK_SET, A.BOOK_SIZE, A.PUBLISH_DATE, A.GOODS_CLASS, A.BUILD_TIME, A.REMARK,
         A.SELF_NO, B.FFLOAT1, B.FFLOAT2, B.FFLOAT3, A.BOOK_ID, B.FTIME1 as FTIME, B.LASTUPTIME,
         A.NAME_JP, A.ISBN_CLASS, A.ALLOWUSE
    from BAS_BOOKINFO A join INV_LIBUP B on B.BOOK_ID = A.BOOK_ID
    left join ZANDOR_BOOK_COUNTERS K on K.BOOK_ID = A.BOOK_ID;
