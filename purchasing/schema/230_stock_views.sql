-- Views of purchasing and stock that the bill, stock and audit windows read.
--
-- Views over the book catalogue are built only when BAS_BOOKINFO exists, and
-- take the optional catalogue columns the table actually has, so this file
-- can be applied at any schema level.

-- "A.col1, A.col2" for the wanted columns that p_table has, in the given order.
create or replace function zandor_existing_cols(p_table text, p_alias text, p_wanted text[]) returns text
  language sql stable as $$
    select coalesce(string_agg(quote_ident(lower(p_alias)) || '.' || quote_ident(lower(w.col)), ', ' order by w.ord), '')
      from unnest(p_wanted) with ordinality as w(col, ord)
     where exists (select 1 from information_schema.columns c
                    where c.table_schema = current_schema() and c.table_name = lower(p_table)
                      and c.column_name = lower(w.col))
  $$;

create or replace view VWINV_CHECKDETAIL1 as
  select d.ORDER_NO, d.SEQ_NO, d.FINT4, d.BOOK_ID, d.INVQTY, d.NUMBER, d.DIFFQTY, d.DISCOUNT, d.PRICE, d.RATE,
         d.LIB_POSITION, d.INVFLAG, d.ORDER_DATED, m.STORE_NO, m.LIB_NO, m.ORDER_DATE, m.INVDATE, m.OPERATOR, m.BILLER
    from INV_CHECKDETAIL1 d join INV_CHECK m on m.ORDER_NO = d.ORDER_NO;

create or replace view VWINV_CHECKDETAIL1D as
  select d.BOOK_ID, m.LIB_NO, m.STORE_NO, m.ORDER_DATE, m.INVDATE, d.NUMBER, d.INVQTY, d.INVFLAG, d.ORDER_NO
    from INV_CHECKDETAIL1 d join INV_CHECK m on m.ORDER_NO = d.ORDER_NO;

create or replace view VWPUR_LOADMASTER as
  select m.*, p.NAME from PUR_LOADMASTER m left join BAS_PROVIDE p on p.CLIENT_NO = m.CLIENT_ID;

create or replace view VWPUR_ORDERMASTER as
  select m.*, p.NAME from PUR_ORDERMASTER m left join BAS_PROVIDE p on p.CLIENT_NO = m.CLIENT_ID;

create or replace view VWPUR_LOADMASTER_AU as
  select m.ORDER_NO, m.CLIENT_ID, m.ORDER_DATE, m.MODE_ID, m.OTHER_FEE, m.TO_DATE, m.RESP_NO, m.REMARK, m.OPERATOR,
         m.LIB_NO, m.ACCOUNTNO, m.BOOK_SUM, m.MONEY_M, m.MONEY_S, m.REC_NUM, m.CTYPE, m.FAUDIT_FLAG, m.FAUDIT_TIME,
         m.FAUDIT_NAME, p.NAME
    from PUR_LOADMASTER m left join BAS_PROVIDE p on p.CLIENT_NO = m.CLIENT_ID;

create or replace view VWPUR_ORDERMASTER_AU as
  select m.ORDER_NO, m.CLIENT_ID, m.ORDER_DATE, m.MODE_ID, m.OTHER_FEE, m.TO_DATE, m.RESP_NO, m.REMARK, m.OPERATOR,
         m.STS::text as LIB_NO, m.ACCOUNTNO, m.BOOK_SUM, m.MONEY_M, m.MONEY_S, m.REC_NUM, m.STS as CTYPE,
         m.FAUDIT_FLAG, m.FAUDIT_TIME, m.FAUDIT_NAME, p.NAME
    from PUR_ORDERMASTER m left join BAS_PROVIDE p on p.CLIENT_NO = m.CLIENT_ID;

create or replace view VWINV_CHECKMASTER_AU as
  select m.ORDER_NO, m.CLIENT_ID, m.ORDER_DATE, m.MODE_ID, m.OTHER_FEE, m.TO_DATE, m.RESP_NO, m.REMARK, m.OPERATOR,
         m.LIB_NO, m.ACCOUNTNO, m.BOOK_SUM, m.MONEY_M, m.MONEY_S, m.REC_NUM, m.CTYPE, m.FAUDIT_FLAG, m.FAUDIT_TIME,
         m.FAUDIT_NAME, m.CLIENT_ID as NAME
    from INV_CHECK m;

do $views$
declare
  libup_cols constant text :=
    'B.FTIME1 as FTIME, B.STS_TIME, B.STS, B.LIB, B.LIB_NO, B.LIB_POSITION, B.DISCOUNT, B.LASTUPTIME, '
    'B.FFLOAT1, B.FFLOAT2, B.FFLOAT3';
  clib2 text[] := array['BOOK_ID', 'ISBN', 'SELF_NO', 'BOOK_NAME', 'PUBLISH', 'PACK', 'BUSI_CLASS', 'PRICE',
    'PUBLISH_DATE', 'PAGE_WORD', 'ISSUE_NO', 'ISSUESEQ_NO', 'BOOK_SET', 'AUTHOR', 'SELL_DISCOUNT', 'PUB_TIME',
    'BOOK_SIZE', 'PRINT_TIME', 'PAPER_COUNT', 'PRINT_COUNT', 'MEDIA', 'REMARK', 'STORE_NO', 'NAME_JP', 'IN_PRICE',
    'FST_LIB', 'CLIENT_ID', 'ALLOWUSE', 'OPERATOR_NAME', 'LIB_LOW', 'LIB_HIGH', 'ISMAINBOOK', 'ISBN_CLASS', 'COVER',
    'GOODS_CLASS', 'BUILD_TIME', 'FINT2', 'TRANS_FLAG', 'TRANS_TIME'];
  clib3 text[] := array['CLIENT_ID_STR', 'WEIGHT', 'AREANAME', 'DREMARK', 'ACCREDIT', 'AWARDS', 'READER',
    'ISBN_CLASSDETAIL', 'BRIEF1', 'PAGE_INSERT_NUMBER', 'PAGE_INSERT_COLOR', 'PAGE_INSERT_CLASS',
    'PAGE_INSERT_WEIGHT', 'COVER_PAPERCLASS', 'PAGE_COVER_COLOR', 'PAGE_COVER_CLASS', 'PAGE_COVER_WEIGHT',
    'PAGE_NUMBER', 'PAGE_COLOR', 'PAGE_CLASS', 'PAGE_WEIGHT', 'PAGE_SIZE', 'PRINT_CLASS', 'PRINT_LASTTIME',
    'ISLEVELPUB', 'ADD_BOOKNAME', 'SEQ_NO', 'SEQ_NO1'];
  c2 text;
  c3 text;
  pack text;
begin
  if to_regclass('bas_bookinfo') is null then
    return;
  end if;
  -- the book's total stock is kept beside the catalogue (ZANDOR_BOOK_COUNTERS)
  c2 := replace(zandor_existing_cols('bas_bookinfo', 'A', clib2), 'a.fint2', 'k.fint2');
  c3 := zandor_existing_cols('bas_bookinfo', 'A', clib3);
  pack := zandor_existing_cols('bas_bookinfo', 'B', array['PACK']);
  pack := case when pack = '' then 'null::integer as PACK' else pack end;

  execute 'create or replace view VIEW_INV_LIBUPCLIB2 as select ' || c2 || ', ' || libup_cols
       || ' from BAS_BOOKINFO A join INV_LIBUP B on B.BOOK_ID = A.BOOK_ID'
       || ' left join ZANDOR_BOOK_COUNTERS K on K.BOOK_ID = A.BOOK_ID';
  execute 'create or replace view VIEW_INV_LIBUPCLIB3 as select ' || c2 || ', ' || libup_cols
       || case when c3 = '' then '' else ', ' || c3 end
       || ' from BAS_BOOKINFO A join INV_LIBUP B on B.BOOK_ID = A.BOOK_ID'
       || ' left join ZANDOR_BOOK_COUNTERS K on K.BOOK_ID = A.BOOK_ID';

  execute 'create or replace view VWBOOKINFO as
    select A.BOOK_ID, B.LIB, B.LIB_NO, B.STORE_NO, B.LIB_POSITION, B.DISCOUNT, A.PUBLISH, A.PRICE, A.ISBN,
           A.BOOK_NAME, A.AUTHOR, A.SELF_NO, A.NAME_JP, A.ALLOWUSE
      from BAS_BOOKINFO A join INV_LIBUP B on B.BOOK_ID = A.BOOK_ID';

  execute 'create or replace view VIEW_INV_LIBUP as
    select B.BOOK_ID, B.LIB_NO, B.STORE_NO, B.LIB, '
    || case when zandor_existing_cols('bas_bookinfo', 'A', array['LIB_LOW']) = '' then 'null::integer as LIB_LOW'
            else 'A.LIB_LOW' end || '
      from INV_LIBUP B join BAS_BOOKINFO A on A.BOOK_ID = B.BOOK_ID';

  execute 'create or replace view VWPUR_LOADDETAIL as
    select d.ORDER_NO, m.CLIENT_ID, p.NAME, m.CTYPE, m.ORDER_DATE, m.LIB_NO as MLIB_NO, m.STORE_NO, m.OPERATOR,
           d.BOOK_ID, b.ISBN, b.BOOK_NAME, b.PUBLISH, b.AUTHOR, b.SELF_NO, d.PRICE, d.NUMBER, d.DISCOUNT,
           d.FINT4 as SEQ_NO, d.SEQ_NO as LINE_NO, d.LIB_NO, d.LIB_POSITION, d.DREMARK, d.FSTR1,
           d.NUMBER - d.OUTQTY as DIFFQTY, d.PRICE * d.NUMBER as MONEY_DM,
           round(d.PRICE * d.NUMBER * d.DISCOUNT, 2) as MONEY_DS
      from PUR_LOADDETAIL d
      join PUR_LOADMASTER m on m.ORDER_NO = d.ORDER_NO
      left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
      left join BAS_PROVIDE p on p.CLIENT_NO = m.CLIENT_ID';

  execute 'create or replace view VWPUR_ORDERDETAILD as
    select d.ORDER_NO, m.CLIENT_ID, p.NAME, m.ORDER_DATE, m.REMARK, b.ISBN, b.BOOK_NAME, b.PUBLISH, b.AUTHOR,
           b.PRICE, b.SELF_NO, d.BOOK_ID, d.SEQ_NO, d.NUMBER, d.INQTY, d.NUMBER - d.INQTY as DIFFQTY, d.DISCOUNT,
           d.DREMARK, d.LIB_NO
      from PUR_ORDERDETAIL d
      join PUR_ORDERMASTER m on m.ORDER_NO = d.ORDER_NO
      left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
      left join BAS_PROVIDE p on p.CLIENT_NO = m.CLIENT_ID';

  execute 'create or replace view VWPURORDERDETAIL as
    select d.ORDER_NO, d.BOOK_ID, d.SEQ_NO, d.NUMBER, d.INQTY, d.PRICE, d.DISCOUNT, b.ISBN, b.BOOK_NAME,
           b.PUBLISH, b.AUTHOR
      from PUR_ORDERDETAIL d left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID';

  execute 'create or replace view VWINV_EXCHDETAIL as
    select m.ORDER_NO, m.MEMBER_ID, m.ORDER_DATE, m.MODE_ID, m.OTHER_FEE, m.RATE, m.REMARK, m.MONEY_NO, m.OPERATOR,
           m.STORE_NO, m.OUTLIB_NO, m.INLIB_NO, m.CTYPE, B.ISBN, B.BOOK_NAME, B.PUBLISH, ' || pack || ',
           d.PRICE, d.BOOK_ID, d.FINT4 as SEQ_NO, d.NUMBER, d.DISCOUNT
      from INV_EXCHMASTER m
      join INV_EXCHDETAIL d on d.ORDER_NO = m.ORDER_NO
      join BAS_BOOKINFO B on B.BOOK_ID = d.BOOK_ID';

  execute 'create or replace view VWINV_EXCHDETAIL1 as
    select m.ORDER_NO, m.MEMBER_ID, m.CLIENT_ID, m.ORDER_DATE, m.MODE_ID, m.REMARK, m.OPERATOR, m.STORE_NO,
           m.OUTLIB_NO, m.INLIB_NO, m.CTYPE, B.ISBN, B.BOOK_NAME as NAME, B.PUBLISH, d.PRICE, d.BOOK_ID,
           d.FINT4 as SEQ_NO, d.NUMBER, d.DISCOUNT
      from INV_EXCHMASTER m
      join INV_EXCHDETAIL d on d.ORDER_NO = m.ORDER_NO
      join BAS_BOOKINFO B on B.BOOK_ID = d.BOOK_ID';
end
$views$;
