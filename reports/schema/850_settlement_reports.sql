-- Settlement reports: the receipt and payment query views, the one-sheet
-- statement and the execution passwords of the member balance repairs.

-- The views are made again on every run, so a column added to the tables
-- later never clashes with an older view.

-- Receipt and payment headers with their party (query list).
drop view if exists VWARP_RECEMASTER_AU1;
create view VWARP_RECEMASTER_AU1 as
  select h.*, c.NAME, c.AREACODE, c.AREANAME, c.CLASS, c.SALESMAN, c.ALLOWUSE
    from ARP_RECE h join BAS_CLIENT c on c.CLIENT_NO = h.CUSTNO;
drop view if exists VWARP_PAYMASTER_AU1;
create view VWARP_PAYMASTER_AU1 as
  select h.*, c.NAME, c.AREACODE, c.AREANAME, c.CLASS, c.SALESMAN, c.ALLOWUSE
    from ARP_PAY h join BAS_PROVIDE c on c.CLIENT_NO = h.CUSTNO;

-- Settlement lines with their header, party and settled bill; a line that
-- settles no bill is not listed.
drop view if exists VWARP_RECEDETAIL2;
create view VWARP_RECEDETAIL2 as
  select h.BILLNO, h.BILLDATE, h.INSERTDATE, h.INVOICENO, h.AMOUNT, h.MONEY_ID, h.OPERATOR, h.REMARK,
         h.CUSTNO, h.LIB_NO, h.FAUDIT_FLAG, c.NAME, c.AREACODE, c.AREANAME, c.SALESMAN,
         d.OUTNO, d.TOTALAMOUNT, d.PREPAID, d.OUTAMOUNT, d.PAID, d.IDENC, d.FSTR1, d.FTIME1, d.SELF_ADDID,
         m.ACCOUNTNO
    from ARP_RECE h
    join ARP_RECEDETAIL d on d.BILLNO = h.BILLNO
    join BAS_CLIENT c on c.CLIENT_NO = h.CUSTNO
    join SAL_SELLMASTER m on m.ORDER_NO = d.OUTNO;
drop view if exists VWARP_PAYDETAIL2;
create view VWARP_PAYDETAIL2 as
  select h.BILLNO, h.BILLDATE, h.INSERTDATE, h.INVOICENO, h.AMOUNT, h.MONEY_ID, h.OPERATOR, h.REMARK,
         h.CUSTNO, h.LIB_NO, h.FAUDIT_FLAG, c.NAME, c.AREACODE, c.AREANAME, c.SALESMAN,
         d.OUTNO, d.TOTALAMOUNT, d.PREPAID, d.OUTAMOUNT, d.PAID, d.IDENC, d.FSTR1, d.FTIME1, d.SELF_ADDID,
         m.ACCOUNTNO
    from ARP_PAY h
    join ARP_PAYDETAIL d on d.BILLNO = h.BILLNO
    join BAS_PROVIDE c on c.CLIENT_NO = h.CUSTNO
    join PUR_LOADMASTER m on m.ORDER_NO = d.OUTNO;

-- One-sheet statement of one partner.
--
-- Every bill adds what it is worth (MONEY_S + OTHER_FEE); every receipt or
-- payment takes off its AMOUNT. A prepayment or opening-balance document is
-- counted once, as the receipt or payment; the header-only bill it makes
-- (mode 预付款 / 期初余额) is left out. A bill without a settlement mode is
-- an ordinary bill. The rows are the caller's own result, so two
-- workstations never share them.
create or replace function zandor_wldz_bill_kind(p_supplier boolean, p_ctype text) returns text
  language sql immutable as $$
    select case
      when not p_supplier and p_ctype in ('L', '2') then '销售'
      when not p_supplier and p_ctype in ('R', '3') then '销退'
      when p_supplier and p_ctype in ('L', '0') then '进货'
      when p_supplier and p_ctype in ('R', '1') then '退货'
    end
  $$;

create or replace function zandor_wldz_docs(p_client text, p_begin timestamp, p_end timestamp, p_supplier boolean)
  returns table (ORDER_DATE timestamp(3), ORDER_NO varchar, TITLE varchar, MONEY_M numeric, YISHOUZJ numeric,
                 YISHOUJS numeric, REMARK varchar, KIND_RANK integer)
  language plpgsql stable as $$
declare
  bills text := case when p_supplier then 'pur_loadmaster' else 'sal_sellmaster' end;
  docs text := case when p_supplier then 'arp_pay' else 'arp_rece' end;
  paid text := case when p_supplier then '付款*' else '收款*' end;
begin
  -- Only the two table names and the fixed title vary; the values are bound.
  return query execute format($q$
      select m.ORDER_DATE, m.ORDER_NO::varchar, zandor_wldz_bill_kind($4, m.CTYPE)::varchar,
             coalesce(m.MONEY_M, 0)::numeric, (coalesce(m.MONEY_S, 0) + coalesce(m.OTHER_FEE, 0))::numeric,
             0::numeric, m.REMARK::varchar, 0
        from %I m
       where m.CLIENT_ID = $1 and zandor_wldz_bill_kind($4, m.CTYPE) is not null
         and coalesce(m.MODE_ID, '') not in ('预付款', '期初余额')
         and m.ORDER_DATE >= $2 and m.ORDER_DATE < $3
      union all
      select h.INSERTDATE, h.BILLNO::varchar,
             (case h.FSTR1 when '1' then '预付款*' when '2' then '期初余额*' else $5 end
              || coalesce(h.MONEY_ID, ''))::varchar,
             coalesce(h.MONEY_M, 0)::numeric, 0::numeric, coalesce(h.AMOUNT, 0)::numeric, h.REMARK::varchar, 1
        from %I h
       where h.CUSTNO = $1 and h.INSERTDATE >= $2 and h.INSERTDATE < $3$q$, bills, docs)
    using p_client, p_begin, p_end, p_supplier, paid;
end $$;


-- A client's 尚欠 holds what bills no longer here owed (a cleanup of sales,
-- receipts or a system initialisation deleted them and the client kept
-- their part): the statement opens with that part as its first line,
-- 上期结转, so it closes at 尚欠. It is what 尚欠 holds beyond every bill and
-- receipt the statement still lists, dated at the start of the day of the
-- client's first document here (today when none is left), ahead of them.
create or replace function zandor_wldz_carried(p_client text, out p_date timestamp, out p_amount numeric)
  language sql stable as $$
    select coalesce(date_trunc('day', least((select min(ORDER_DATE) from zandor_wldz_docs(p_client, '-infinity', 'infinity', false)),
                                             localtimestamp)), date_trunc('day', localtimestamp))::timestamp,
           c.FFLOAT4 - coalesce((select sum(YISHOUZJ - YISHOUJS)
                                   from zandor_wldz_docs(p_client, '-infinity', 'infinity', false)), 0)
      from BAS_CLIENT c where c.CLIENT_NO = p_client
  $$;

create or replace function WLDZ(p_client text, p_begin timestamp, p_end timestamp, p_supplier boolean default false)
  returns table (ORDER_DATE timestamp(3), ORDER_NO varchar, TITLE varchar, MONEY_M numeric, YISHOUZJ numeric,
                 YISHOUJS numeric, REMARK varchar, KIND_RANK integer)
  language sql stable as $$
    select c.p_date::timestamp(3), ''::varchar, '上期结转'::varchar, 0::numeric, c.p_amount, 0::numeric,
           '已整理或初始化的单据结转的欠款'::varchar, -1
      from zandor_wldz_carried(p_client) c
     where not p_supplier and c.p_amount <> 0 and c.p_date >= p_begin and c.p_date < p_end
    union all
    select * from zandor_wldz_docs(p_client, p_begin, p_end, p_supplier)
  $$;

-- What the partner owed before p_begin, by the same rule as the rows: the
-- bills before it less the receipts or payments started before it. (What
-- the earlier bills still owe today would count a receipt of the range a
-- second time.)
create or replace function zandor_wldz_opening(p_client text, p_begin timestamp, p_supplier boolean default false)
  returns numeric language sql stable as $$
    select coalesce(sum(YISHOUZJ - YISHOUJS), 0)
      from WLDZ(p_client, '1800-01-01'::timestamp, p_begin, p_supplier)
  $$;

-- Execution passwords of the member balance repairs: settings with the
-- shipped defaults, kept as salted hashes and compared in the database.
insert into SYS_CONFIG (KEY1, VALUE1)
values ('exec_pass_member_check', crypt('kpt8150', gen_salt('bf'))),
       ('exec_pass_member_recalc', crypt('kvm7051', gen_salt('bf')))
on conflict (KEY1) do nothing;

create or replace function zandor_exec_password_ok(p_key text, p_typed text) returns boolean
  language sql stable as $$
    select coalesce((select VALUE1 = crypt(coalesce(p_typed, ''), VALUE1)
                       from SYS_CONFIG where KEY1 = p_key and VALUE1 like '$2%'), false)
  $$;
