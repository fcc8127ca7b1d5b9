-- Distribution of received goods to the customers who ordered them.
-- FINT3 of a goods-receipt line counts the copies distributed so far, FINT2
-- marks the line finished (1). The line list of the distribution window
-- reads receipt lines with their bill, book and supplier.

do $views$
begin
  if to_regclass('bas_bookinfo') is null then
    return;
  end if;
  execute 'create or replace view VWPUR_LOADDETAILD_FF as
    select m.ORDER_DATE, m.ORDER_NO, m.CLIENT_ID, p.NAME, b.ISBN, b.BOOK_NAME, d.BOOK_ID, b.PUBLISH, d.PRICE,
           d.SEQ_NO, d.NUMBER, d.DISCOUNT, d.DREMARK, coalesce(d.FINT3, 0) as FINT3, coalesce(d.FINT2, 0) as FINT2,
           coalesce(d.LIB_NO, m.LIB_NO) as LIB_NO, m.OPERATOR, m.MODE_ID, m.REMARK, m.CTYPE
      from PUR_LOADDETAIL d
      join PUR_LOADMASTER m on m.ORDER_NO = d.ORDER_NO
      left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
      left join BAS_PROVIDE p on p.CLIENT_NO = m.CLIENT_ID';
end
$views$;

-- the open receipt lines of the distribution window
create index if not exists IX_PUR_LOADDETAIL_OPEN_FF on PUR_LOADDETAIL (ORDER_NO) where coalesce(FINT2, 0) = 0;
