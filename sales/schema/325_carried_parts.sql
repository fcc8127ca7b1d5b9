-- The part of an account no bill here records. A member's purchases
-- (BUYBOOKMONEY) and a client's turnover and amount owed (FFLOAT3, FFLOAT4)
-- are the sums of their bills plus what they carry from elsewhere: the
-- 共买书金额 of the member import, and the bills a cleanup (系统数据整理)
-- or a system initialisation deleted while the account stayed. Every
-- rebuild of an account from its bills (积分金额重算, 重算客户累计, the
-- account rebuild after a dump or table file) adds the carried part, so
-- what the sheet brought or the deleted bills left is never taken off.
-- A database made before these columns gets them filled once, when they
-- are added, with what its figures hold beyond their bills: nothing that
-- is shown changes then, and no later rebuild changes it either.
do $$
declare
  prev text;
begin
  if not exists (select 1 from information_schema.columns
                  where table_schema = current_schema() and table_name = 'bas_member'
                    and column_name = 'carriedbuymoney') then
    alter table BAS_MEMBER add column CARRIEDBUYMONEY numeric(14,2) not null default 0;
    -- the member is not changed for the exchange: no stamp
    prev := coalesce(current_setting('zandor.triggers_off', true), '');
    perform set_config('zandor.triggers_off', 'on', true);
    update BAS_MEMBER m set CARRIEDBUYMONEY = m.BUYBOOKMONEY - coalesce(x.total, 0)
      from (select b.MEMBER_ID, (select sum(s.MONEY_S) from SAL_SELLMASTER s
                                  where s.MEMBER_ID = b.MEMBER_ID and zandor_is_retail(s.CTYPE)) as total
              from BAS_MEMBER b) x
     where x.MEMBER_ID = m.MEMBER_ID and m.BUYBOOKMONEY <> coalesce(x.total, 0);
    perform set_config('zandor.triggers_off', prev, true);
  end if;
  if not exists (select 1 from information_schema.columns
                  where table_schema = current_schema() and table_name = 'bas_client'
                    and column_name = 'carriedturnover') then
    alter table BAS_CLIENT add column CARRIEDTURNOVER numeric(14,2) not null default 0;
    alter table BAS_CLIENT add column CARRIEDOWED numeric(14,2) not null default 0;
    prev := coalesce(current_setting('zandor.triggers_off', true), '');
    perform set_config('zandor.triggers_off', 'on', true);
    update BAS_CLIENT c set CARRIEDTURNOVER = c.FFLOAT3 - coalesce(x.t, 0), CARRIEDOWED = c.FFLOAT4 - coalesce(x.o, 0)
      from (select b.CLIENT_NO, s.t, s.o from BAS_CLIENT b
              left join (select CLIENT_ID, sum(MONEY_S + OTHER_FEE) as t, sum(MONEY_S + OTHER_FEE - PAID) as o
                           from SAL_SELLMASTER where not zandor_is_retail(CTYPE) group by CLIENT_ID) s
                on s.CLIENT_ID = b.CLIENT_NO) x
     where x.CLIENT_NO = c.CLIENT_NO and c.CLIENT_NO <> '1'
       and (c.FFLOAT3 <> coalesce(x.t, 0) or c.FFLOAT4 <> coalesce(x.o, 0));
    perform set_config('zandor.triggers_off', prev, true);
  end if;
end $$;

-- The sales bills `p_orders` are about to be deleted while their members
-- and clients stay (a cleanup, a system initialisation, both with the
-- rules off): what the bills put on the accounts becomes the accounts'
-- carried part, so a rebuild from the bills left lands on the figure the
-- accounts hold. The till's balance payments of the retail bills stay as
-- the member paid them (zandor_mark_bill_money). Called with the bills held.
create or replace function zandor_carry_sales(p_orders text[]) returns void
  language plpgsql as $$
begin
  -- members, then clients, in key order
  update BAS_MEMBER m set CARRIEDBUYMONEY = m.CARRIEDBUYMONEY + s.amt
    from (select MEMBER_ID, sum(MONEY_S) as amt from SAL_SELLMASTER
           where ORDER_NO = any(p_orders) and zandor_is_retail(CTYPE) and coalesce(MEMBER_ID, '') <> ''
           group by MEMBER_ID) s
   where m.MEMBER_ID = s.MEMBER_ID and s.amt <> 0;
  update BAS_CLIENT c set CARRIEDTURNOVER = c.CARRIEDTURNOVER + s.t, CARRIEDOWED = c.CARRIEDOWED + s.o
    from (select CLIENT_ID, sum(MONEY_S + OTHER_FEE) as t, sum(MONEY_S + OTHER_FEE - PAID) as o
            from SAL_SELLMASTER where ORDER_NO = any(p_orders) and not zandor_is_retail(CTYPE)
           group by CLIENT_ID) s
   where c.CLIENT_NO = s.CLIENT_ID and (s.t <> 0 or s.o <> 0);
  perform zandor_mark_bill_money(p_orders);
end $$;

-- Bills `p_orders` (sales, or returns of the lending desk) are about to be
-- deleted on purpose (a cleanup, a system initialisation): the money rows
-- they wrote (the till's balance payments, a return's fee taken from the
-- balance) stay as the member paid them, marked cleaned (STS '1'). The
-- rules refuse every change of such a row whatever became of its bill
-- (TR_ADDMONEY_HIREFEE), and 较验, which gives back a deduction whose sale
-- is missing, leaves a marked one: its bill was deleted, not lost.
create or replace function zandor_mark_bill_money(p_orders text[]) returns void
  language plpgsql as $$
begin
  update SAL_ADDMONEY set STS = '1'
   where FSTR1 = any(p_orders) and STS is distinct from '1'
     and (REMARK = '零售减余额' or ORDER_NO = zandor_hire_fee_key(FSTR1));
end $$;

-- What a bill's PAID holds beyond the settlement lines here, per bill (SIDE
-- 'S' sales bill, 'P' goods receipt): the lines a cleanup of receipts or
-- payments (系统数据整理, with the rules off) deleted while their bill
-- stayed. PAID stays as it was paid; the rebuild of PAID from the lines
-- (重算收款/付款, a load's account rebuild) adds this part, as it adds a
-- rounding's write-off, so the client does not owe again what he paid.
-- This site's own bookkeeping: it never travels (the other site keeps its
-- copies of the lines). A database made before it gets it filled once, as
-- the carried parts of the accounts were, with what its own bills' PAID
-- holds beyond their lines and write-offs.
do $$
begin
  if to_regclass('paid_carried') is null then
    create table PAID_CARRIED (
      SIDE char(1) not null,
      ORDER_NO varchar(30) not null,
      AMOUNT numeric(14,2) not null default 0,
      primary key (SIDE, ORDER_NO)
    );
    if to_regclass('paid_rounding') is not null then
      insert into PAID_CARRIED (SIDE, ORDER_NO, AMOUNT)
      select 'S', x.ORDER_NO, x.rest
        from (select h.ORDER_NO,
                     h.PAID - coalesce((select sum(d.PAID) from ARP_RECEDETAIL d
                                         where d.OUTNO = h.ORDER_NO
                                           and zandor_rece_applied(d.STORE_NO1, (select r.STORE_NO1 from ARP_RECE r
                                                                                  where r.BILLNO = d.BILLNO))), 0)
                            - coalesce((select r.AMOUNT from PAID_ROUNDING r where r.SIDE = 'S' and r.ORDER_NO = h.ORDER_NO), 0)
                       as rest
                from SAL_SELLMASTER h
               where not zandor_is_retail(h.CTYPE) and not zandor_other_site(h.STORE_NO1)) x
       where x.rest <> 0;
      insert into PAID_CARRIED (SIDE, ORDER_NO, AMOUNT)
      select 'P', x.ORDER_NO, x.rest
        from (select h.ORDER_NO,
                     h.PAID - coalesce((select sum(d.PAID) from ARP_PAYDETAIL d where d.OUTNO = h.ORDER_NO), 0)
                            - coalesce((select r.AMOUNT from PAID_ROUNDING r where r.SIDE = 'P' and r.ORDER_NO = h.ORDER_NO), 0)
                       as rest
                from PUR_LOADMASTER h
               where not zandor_other_site(h.STORE_NO1)) x
       where x.rest <> 0;
    end if;
  end if;
end $$;

-- The receipts (p_receipts true) or payments `p_docs` are about to be
-- deleted with their lines while the bills the lines paid stay: what the
-- lines that acted here paid becomes the bills' carried part. Called with
-- the documents held.
create or replace function zandor_carry_paid(p_receipts boolean, p_docs text[]) returns void
  language plpgsql as $$
begin
  if p_receipts then
    insert into PAID_CARRIED (SIDE, ORDER_NO, AMOUNT)
    select 'S', d.OUTNO, sum(d.PAID)
      from ARP_RECEDETAIL d
     where d.BILLNO = any(p_docs)
       and zandor_rece_applied(d.STORE_NO1, (select r.STORE_NO1 from ARP_RECE r where r.BILLNO = d.BILLNO))
       and exists (select 1 from SAL_SELLMASTER h where h.ORDER_NO = d.OUTNO and not zandor_is_retail(h.CTYPE))
     group by d.OUTNO
    having sum(d.PAID) <> 0
    on conflict (SIDE, ORDER_NO) do update set AMOUNT = PAID_CARRIED.AMOUNT + excluded.AMOUNT;
  else
    insert into PAID_CARRIED (SIDE, ORDER_NO, AMOUNT)
    select 'P', d.OUTNO, sum(d.PAID)
      from ARP_PAYDETAIL d
     where d.BILLNO = any(p_docs)
       and exists (select 1 from PUR_LOADMASTER h where h.ORDER_NO = d.OUTNO)
     group by d.OUTNO
    having sum(d.PAID) <> 0
    on conflict (SIDE, ORDER_NO) do update set AMOUNT = PAID_CARRIED.AMOUNT + excluded.AMOUNT;
  end if;
end $$;
