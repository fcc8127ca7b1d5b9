-- Views of the sales family read by the sales, purchasing and audit windows.
-- Views over the book catalogue are built only when BAS_BOOKINFO exists.

create or replace view VWSAL_SELLMASTER as
  select m.*, c.NAME from SAL_SELLMASTER m left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID;

create or replace view VWSAL_ORDERMASTER as
  select m.*, c.NAME from SAL_ORDERMASTER m left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID;

create or replace view VWSAL_SELLMASTER_AU as
  select m.ORDER_NO, m.CLIENT_ID, m.ORDER_DATE, m.MODE_ID, m.OTHER_FEE, m.TO_DATE, m.RESP_NO, m.REMARK, m.OPERATOR,
         m.LIB_NO, m.ACCOUNTNO, m.BOOK_SUM, m.MONEY_M, m.MONEY_S, m.REC_NUM, m.CTYPE, m.FAUDIT_FLAG, m.FAUDIT_TIME,
         m.FAUDIT_NAME, c.NAME
    from SAL_SELLMASTER m left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID;

create or replace view VWSAL_ORDERMASTER_AU as
  select m.ORDER_NO, m.CLIENT_ID, m.ORDER_DATE, m.MODE_ID, m.OTHER_FEE, m.TO_DATE, m.RESP_NO, m.REMARK, m.OPERATOR,
         m.STS::text as LIB_NO, m.ACCOUNTNO, m.BOOK_SUM, m.MONEY_M, m.MONEY_S, m.REC_NUM, m.STS as CTYPE,
         m.FAUDIT_FLAG, m.FAUDIT_TIME, m.FAUDIT_NAME, c.NAME
    from SAL_ORDERMASTER m left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID;

create or replace view VWSAL_ORDERDETAILD as
  select d.ORDER_NO, d.BOOK_ID, d.SEQ_NO, d.NUMBER, d.OUTQTY, d.INQTY, d.PURNO, d.DISCOUNT, d.DREMARK,
         m.ORDER_DATE, m.CLIENT_ID, c.NAME, d.SELF_ADDID
    from SAL_ORDERDETAIL d
    join SAL_ORDERMASTER m on m.ORDER_NO = d.ORDER_NO
    left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID;

do $views$
begin
  if to_regclass('bas_bookinfo') is null then
    return;
  end if;

  execute 'create or replace view VWSAL_SELLDETAIL as
    select d.ORDER_NO, m.CLIENT_ID, c.NAME, m.CTYPE, m.ORDER_DATE, m.STORE_NO, m.OPERATOR, d.BOOK_ID,
           b.ISBN, b.BOOK_NAME, b.PUBLISH, b.AUTHOR, b.SELF_NO, d.PRICE, d.NUMBER, d.DISCOUNT,
           d.FINT4 as SEQ_NO, d.SEQ_NO as LINE_NO, d.LIB_NO, d.LIB_POSITION, d.DREMARK, d.FSTR1,
           d.PRICE * d.NUMBER as MONEY_DM, round(d.PRICE * d.NUMBER * d.DISCOUNT, 2) as MONEY_DS
      from SAL_SELLDETAIL d
      join SAL_SELLMASTER m on m.ORDER_NO = d.ORDER_NO
      left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
      left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID';

  execute 'create or replace view VWSAL_SELLDETAILD as
    select m.ORDER_DATE, m.ORDER_NO, m.CLIENT_ID, c.NAME, b.ISBN, b.BOOK_NAME, d.BOOK_ID, b.PUBLISH, b.PRICE,
           d.FINT4 as SEQ_NO, d.NUMBER, d.DISCOUNT, d.DREMARK, d.FINT3, d.FINT2, d.LIB_NO, m.OPERATOR, m.MODE_ID,
           m.REMARK, m.RESP_NO, m.ACCOUNTNO, m.CTYPE
      from SAL_SELLDETAIL d
      join SAL_SELLMASTER m on m.ORDER_NO = d.ORDER_NO
      left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
      left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID';
  execute 'create or replace view VWSAL_SELLDETAILD_FF as select * from VWSAL_SELLDETAILD';

  execute 'create or replace view VWSAL_ORDERDETAILD_PUR as
    select d.ORDER_NO, d.SEQ_NO, d.BOOK_ID, m.CLIENT_ID, c.NAME, d.NUMBER, d.OUTQTY, d.INQTY,
           d.NUMBER - d.INQTY as DIFFQTYPUR, d.PURNO, d.DISCOUNT, b.PRICE, m.REMARK, d.DREMARK
      from SAL_ORDERDETAIL d
      join SAL_ORDERMASTER m on m.ORDER_NO = d.ORDER_NO
      left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
      left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID';

  execute 'create or replace view VWSALORDERDETAIL as
    select d.ORDER_NO, d.BOOK_ID, d.SEQ_NO, d.NUMBER, d.OUTQTY, d.PRICE, d.DISCOUNT, b.ISBN, b.BOOK_NAME,
           b.PUBLISH, b.AUTHOR
      from SAL_ORDERDETAIL d left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID';
end
$views$;
