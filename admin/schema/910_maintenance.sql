-- Maintenance tools of the settings window: execution passwords, stock,
-- paid amount, bill total and cost repairs, data cleanup and restoring
-- archived bills. Every repair is one set-based statement that writes only
-- the rows that differ, so running it again changes nothing.

-- Execution passwords of the maintenance tools (the short one and the long
-- one): settings with the shipped defaults, salted hashes compared in the
-- database (zandor_exec_password_ok).
insert into SYS_CONFIG (KEY1, VALUE1)
values ('exec_pass_maint', crypt('kvm7051', gen_salt('bf'))),
       ('exec_pass_maint_long', crypt('kvm7051kvm7051', gen_salt('bf')))
on conflict (KEY1) do nothing;

-- Replaces an execution password; only keys of execution passwords.
create or replace function zandor_set_exec_password(p_key text, p_new text) returns boolean
  language plpgsql as $$
begin
  if p_key not like 'exec\_pass\_%' or coalesce(p_new, '') = '' then
    return false;
  end if;
  update SYS_CONFIG set VALUE1 = crypt(p_new, gen_salt('bf')), LASTUPTIME = getdate() where KEY1 = p_key;
  return found;
end $$;

-- Stock rows brought to what the documents say (zandor_recalc_stock), for one
-- warehouse and department (null: all) and a book-id range (null: open).
-- Rows no document speaks of go to 0; missing rows with stock are added.
-- The stock table is locked first, so no save slips in between the reading
-- of the documents and the writing of the rows. Returns the rows changed.
create or replace function zandor_stock_recalc_apply(p_lib integer, p_store text, p_book_from integer,
                                                     p_book_to integer) returns integer
  language plpgsql as $$
declare
  n_ins integer;
  n_upd integer;
begin
  lock table INV_LIBUP in share row exclusive mode;
  create temporary table if not exists zandor_stock_want (
    BOOK_ID integer, LIB_NO smallint, STORE_NO varchar, LIB bigint) on commit drop;
  truncate zandor_stock_want;
  insert into zandor_stock_want
  select r.BOOK_ID, r.LIB_NO, r.STORE_NO, r.LIB
    from zandor_recalc_stock() r
   where (p_lib is null or r.LIB_NO = p_lib) and (p_store is null or r.STORE_NO = p_store)
     and (p_book_from is null or r.BOOK_ID >= p_book_from) and (p_book_to is null or r.BOOK_ID <= p_book_to);
  create index on zandor_stock_want (BOOK_ID, LIB_NO, STORE_NO);
  analyze zandor_stock_want;

  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
  select w.BOOK_ID, w.LIB_NO, w.STORE_NO, w.LIB, zandor_stock_discount(w.BOOK_ID), '0', '0', getdate()
    from zandor_stock_want w
   where w.LIB <> 0
     and not exists (select 1 from INV_LIBUP s
                      where s.BOOK_ID = w.BOOK_ID and s.LIB_NO = w.LIB_NO and s.STORE_NO = w.STORE_NO)
  on conflict do nothing;
  get diagnostics n_ins = row_count;

  update INV_LIBUP s set LIB = x.want, LASTUPTIME = getdate()
    from (select s2.SELF_ADDID, coalesce(w.LIB, 0) as want
            from INV_LIBUP s2
            left join zandor_stock_want w
                   on w.BOOK_ID = s2.BOOK_ID and w.LIB_NO = s2.LIB_NO and w.STORE_NO = s2.STORE_NO
           where (p_lib is null or s2.LIB_NO = p_lib) and (p_store is null or s2.STORE_NO = p_store)
             and (p_book_from is null or s2.BOOK_ID >= p_book_from)
             and (p_book_to is null or s2.BOOK_ID <= p_book_to)
             and s2.LIB is distinct from coalesce(w.LIB, 0)) x
   where s.SELF_ADDID = x.SELF_ADDID;
  get diagnostics n_upd = row_count;
  drop table zandor_stock_want;
  return n_ins + n_upd;
end $$;

-- Main supplier and cost discount of each book in the range, as the receipt
-- rule leaves them: the supplier and line discount of the book's latest goods
-- receipt line (by bill date, then line). Books without one keep theirs.
create or replace function zandor_recalc_supplier_discount(p_book_from integer, p_book_to integer) returns integer
  language plpgsql as $$
declare
  n1 integer;
  n2 integer;
begin
  create temporary table zandor_last_receipt on commit drop as
  select distinct on (d.BOOK_ID) d.BOOK_ID, m.CLIENT_ID, d.DISCOUNT
    from PUR_LOADDETAIL d join PUR_LOADMASTER m on m.ORDER_NO = d.ORDER_NO
   where m.CTYPE = 'L' and d.BOOK_ID is not null
     and (p_book_from is null or d.BOOK_ID >= p_book_from) and (p_book_to is null or d.BOOK_ID <= p_book_to)
   order by d.BOOK_ID, m.ORDER_DATE desc nulls last, d.SELF_ADDID desc;
  update BAS_BOOKINFO b set CLIENT_ID = r.CLIENT_ID
    from zandor_last_receipt r
   where b.BOOK_ID = r.BOOK_ID and b.CLIENT_ID is distinct from r.CLIENT_ID;
  get diagnostics n1 = row_count;
  update INV_LIBUP s set DISCOUNT = r.DISCOUNT
    from zandor_last_receipt r
   where s.BOOK_ID = r.BOOK_ID and s.DISCOUNT is distinct from r.DISCOUNT;
  get diagnostics n2 = row_count;
  drop table zandor_last_receipt;
  return n1 + n2;
end $$;

-- PAID of sales bills (p_rece) or goods receipts rebuilt as the sum of the
-- settlement lines that name them: the bills named by lines whose IDENC lies
-- in [p_first, p_end) (both null: every bill), or of a period and number.
-- A repair of the header does not move the client's account: the header
-- update rule is off for this transaction only (the account has its own
-- repair). A bill paid in full gets its settled mark, which is never taken
-- back. Retail bills are settled at the till, not by receipt lines: left alone.
create or replace function zandor_rebuild_paid(p_rece boolean, p_first integer, p_end integer,
                                               p_from timestamp default null, p_to timestamp default null,
                                               p_order_no text default null)
  returns integer language plpgsql as $$
declare
  n integer;
  prev text;
begin
  if p_rece then
    prev := zandor_trigger_swap('TR_SELLMASTER_UP1', 'on');
    update SAL_SELLMASTER m
       set PAID = x.paid, LASTUPTIME = getdate(),
           STS = case when abs(x.paid) >= abs(m.MONEY_S + m.OTHER_FEE) then '1' else m.STS end
      from (select h.ORDER_NO,
                   coalesce((select sum(d.PAID) from ARP_RECEDETAIL d
                              where d.OUTNO = h.ORDER_NO and zandor_rece_applies(d.STORE_NO1)), 0) as paid
              from SAL_SELLMASTER h
             where not zandor_is_retail(h.CTYPE)
               and (p_from is null or h.ORDER_DATE >= p_from) and (p_to is null or h.ORDER_DATE < p_to)
               and (p_order_no is null or h.ORDER_NO = p_order_no)
               and ((p_first is null and p_end is null)
                    or h.ORDER_NO in (select d.OUTNO from ARP_RECEDETAIL d
                                       where (p_first is null or d.IDENC >= p_first)
                                         and (p_end is null or d.IDENC < p_end)))) x
     where m.ORDER_NO = x.ORDER_NO and m.PAID is distinct from x.paid;
    get diagnostics n = row_count;
    perform zandor_trigger_swap('TR_SELLMASTER_UP1', prev);
  else
    update PUR_LOADMASTER m set PAID = x.paid, LASTUPTIME = getdate()
      from (select h.ORDER_NO,
                   coalesce((select sum(d.PAID) from ARP_PAYDETAIL d where d.OUTNO = h.ORDER_NO), 0) as paid
              from PUR_LOADMASTER h
             where (p_from is null or h.ORDER_DATE >= p_from) and (p_to is null or h.ORDER_DATE < p_to)
               and (p_order_no is null or h.ORDER_NO = p_order_no)
               and ((p_first is null and p_end is null)
                    or h.ORDER_NO in (select d.OUTNO from ARP_PAYDETAIL d
                                       where (p_first is null or d.IDENC >= p_first)
                                         and (p_end is null or d.IDENC < p_end)))) x
     where m.ORDER_NO = x.ORDER_NO and m.PAID is distinct from x.paid;
    get diagnostics n = row_count;
  end if;
  return n;
end $$;

-- Header totals of the bills of one header table dated in [p_from, p_to)
-- rebuilt from their lines as the bill window sums them: MONEY_M the list
-- amounts rounded once, MONEY_S the net line amounts each rounded to the
-- cent, BOOK_SUM the quantities, REC_NUM the lines. A bill without lines
-- has zero totals. As with PAID, the client's account is not moved (the
-- sales header rule is off for this transaction). Retail sales keep the till's amounts (its rounding and
-- member prices are not in the lines). p_table comes from the fixed list below.
create or replace function zandor_rebuild_bill_totals(p_table text, p_from timestamp, p_to timestamp)
  returns integer language plpgsql as $$
declare
  lines text;
  n integer;
  prev text;
begin
  lines := case lower(p_table)
             when 'sal_sellmaster' then 'sal_selldetail'
             when 'pur_loadmaster' then 'pur_loaddetail'
             when 'pur_ordermaster' then 'pur_orderdetail'
             when 'sal_ordermaster' then 'sal_orderdetail'
           end;
  if lines is null then
    raise exception 'not a bill header table: %', p_table;
  end if;
  prev := zandor_trigger_swap('TR_SELLMASTER_UP1', 'on');
  execute format(
    'update %1$I m set MONEY_M = x.money_m, MONEY_S = x.money_s, BOOK_SUM = x.book_sum, REC_NUM = x.rec_num,
            LASTUPTIME = getdate()
       from (select h.ORDER_NO,
                    coalesce(round(sum(d.PRICE * d.NUMBER), 2), 0) as money_m,
                    coalesce(sum(round(d.PRICE * d.DISCOUNT * d.NUMBER, 2)), 0) as money_s,
                    coalesce(sum(d.NUMBER), 0) as book_sum,
                    count(d.ORDER_NO) as rec_num
               from %1$I h left join %2$I d on d.ORDER_NO = h.ORDER_NO
              where ($1 is null or h.ORDER_DATE >= $1) and ($2 is null or h.ORDER_DATE < $2)
                and not ($3 and zandor_is_retail(h.CTYPE))
              group by h.ORDER_NO) x
      where m.ORDER_NO = x.ORDER_NO
        and (m.MONEY_M is distinct from x.money_m or m.MONEY_S is distinct from x.money_s
             or m.BOOK_SUM is distinct from x.book_sum or m.REC_NUM is distinct from x.rec_num)',
    lower(p_table), lines) using p_from, p_to, lower(p_table) = 'sal_sellmaster';
  get diagnostics n = row_count;
  perform zandor_trigger_swap('TR_SELLMASTER_UP1', prev);
  return n;
end $$;

-- Cost of every sales line whose book has a stock row: quantity × price ×
-- the book's lowest stock discount. Only the cost changes, so the line
-- update rule has nothing to do; it is switched off for this transaction
-- alone to spare it a call per line.
create or replace function zandor_recalc_sales_cost() returns integer
  language plpgsql as $$
declare
  prev text;
  n integer;
begin
  prev := zandor_trigger_swap('TR_SELLDETAIL_UPD', 'on');
  update SAL_SELLDETAIL d set COST = round(d.NUMBER * d.PRICE * s.disc, 2)
    from (select BOOK_ID, min(DISCOUNT) as disc from INV_LIBUP group by BOOK_ID) s
   where s.BOOK_ID = d.BOOK_ID and d.COST is distinct from round(d.NUMBER * d.PRICE * s.disc, 2);
  get diagnostics n = row_count;
  perform zandor_trigger_swap('TR_SELLDETAIL_UPD', prev);
  return n;
end $$;
