-- The return-rate routines of the partner analysis.
--
-- Each call answers every partner (or the one asked for) in one set-based
-- statement and returns its rows to the caller, instead of being called once
-- per partner and filling a work table that all workstations share: two
-- workstations running the analysis at once never see each other's figures.
-- The columns are those of the old work tables INV_JXCCUST_TEMP (suppliers)
-- and INV_JXCCUST1_TEMP (customers).
--
-- The period is half-open (>= p_beg_time, < p_end_time), so a bill at
-- midnight of the first day counts once. A title part, when given, wins over
-- the statistics class. Returns are stored with negative quantities; return
-- bills marked IS_RATE = 1 (不计退货率) are left out of the customers' returns.

create or replace function CALJXCCUST_SAL(p_beg_time timestamp, p_end_time timestamp, p_book_name text,
                                          p_client_no text, p_busi_class text, p_lib_no integer)
  returns table (CLIENT_NO varchar, LIB_NO integer, NUMBER_L integer, MONEY_M_L numeric, MONEY_S_L numeric,
                 NUMBER_R integer, MONEY_M_R numeric, MONEY_S_R numeric, INV_LIBUPN integer)
  language sql stable as $$
  with lines as (
    select m.CLIENT_ID, m.CTYPE, coalesce(m.IS_RATE, 0) as IS_RATE, d.NUMBER, d.PRICE * d.NUMBER as MONEY_DM,
           d.PRICE * d.NUMBER * d.DISCOUNT as MONEY_DS
      from SAL_SELLMASTER m
      join SAL_SELLDETAIL d on d.ORDER_NO = m.ORDER_NO
      left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
     where m.CTYPE in ('L', 'R')
       and m.ORDER_DATE >= p_beg_time and m.ORDER_DATE < p_end_time
       and (coalesce(p_lib_no, 0) = 0 or m.LIB_NO = p_lib_no)
       and (coalesce(nullif(rtrim(p_client_no), ''), m.CLIENT_ID) = m.CLIENT_ID)
       and (case when coalesce(rtrim(p_book_name), '') <> ''
                 then b.BOOK_NAME like '%' || trim(p_book_name) || '%'
                 when coalesce(rtrim(p_busi_class), '') <> '' then b.BUSI_CLASS = rtrim(p_busi_class)
                 else true end)
  ), sums as (
    select CLIENT_ID,
           sum(NUMBER) filter (where CTYPE = 'L') as nl, sum(MONEY_DM) filter (where CTYPE = 'L') as ml,
           sum(MONEY_DS) filter (where CTYPE = 'L') as sl,
           sum(NUMBER) filter (where CTYPE = 'R' and IS_RATE <> 1) as nr,
           sum(MONEY_DM) filter (where CTYPE = 'R' and IS_RATE <> 1) as mr,
           sum(MONEY_DS) filter (where CTYPE = 'R' and IS_RATE <> 1) as sr
      from lines group by CLIENT_ID
  )
  select c.CLIENT_NO, coalesce(p_lib_no, 0), coalesce(s.nl, 0)::integer, coalesce(s.ml, 0), round(coalesce(s.sl, 0), 2),
         coalesce(s.nr, 0)::integer, coalesce(s.mr, 0), round(coalesce(s.sr, 0), 2), 0
    from BAS_CLIENT c
    left join sums s on s.CLIENT_ID = c.CLIENT_NO
   where coalesce(nullif(rtrim(p_client_no), ''), c.CLIENT_NO) = c.CLIENT_NO
$$;

-- Suppliers: receipts ('L') against returns to the supplier ('R'), at the
-- price of the receipt line.
create or replace function CALJXCCUST_PUR(p_beg_time timestamp, p_end_time timestamp, p_book_name text,
                                          p_client_no text, p_busi_class text, p_lib_no integer)
  returns table (CLIENT_NO varchar, LIB_NO integer, NUMBER_L integer, MONEY_M_L numeric, MONEY_S_L numeric,
                 NUMBER_R integer, MONEY_M_R numeric, MONEY_S_R numeric, INV_LIBUPN integer)
  language sql stable as $$
  with lines as (
    select m.CLIENT_ID, m.CTYPE, d.NUMBER, d.PRICE * d.NUMBER as MONEY_DM, d.PRICE * d.NUMBER * d.DISCOUNT as MONEY_DS
      from PUR_LOADMASTER m
      join PUR_LOADDETAIL d on d.ORDER_NO = m.ORDER_NO
      left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
     where m.CTYPE in ('L', 'R')
       and m.ORDER_DATE >= p_beg_time and m.ORDER_DATE < p_end_time
       and (coalesce(p_lib_no, 0) = 0 or m.LIB_NO = p_lib_no)
       and (coalesce(nullif(rtrim(p_client_no), ''), m.CLIENT_ID) = m.CLIENT_ID)
       and (case when coalesce(rtrim(p_book_name), '') <> ''
                 then b.BOOK_NAME like '%' || trim(p_book_name) || '%'
                 when coalesce(rtrim(p_busi_class), '') <> '' then b.BUSI_CLASS = rtrim(p_busi_class)
                 else true end)
  ), sums as (
    select CLIENT_ID,
           sum(NUMBER) filter (where CTYPE = 'L') as nl, sum(MONEY_DM) filter (where CTYPE = 'L') as ml,
           sum(MONEY_DS) filter (where CTYPE = 'L') as sl,
           sum(NUMBER) filter (where CTYPE = 'R') as nr, sum(MONEY_DM) filter (where CTYPE = 'R') as mr,
           sum(MONEY_DS) filter (where CTYPE = 'R') as sr
      from lines group by CLIENT_ID
  )
  select c.CLIENT_NO, coalesce(p_lib_no, 0), coalesce(s.nl, 0)::integer, coalesce(s.ml, 0), round(coalesce(s.sl, 0), 2),
         coalesce(s.nr, 0)::integer, coalesce(s.mr, 0), round(coalesce(s.sr, 0), 2), 0
    from BAS_PROVIDE c
    left join sums s on s.CLIENT_ID = c.CLIENT_NO
   where coalesce(nullif(rtrim(p_client_no), ''), c.CLIENT_NO) = c.CLIENT_NO
$$;
