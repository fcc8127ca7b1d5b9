-- The sales lines summed per book and month, with the keys the book
-- statistics filter by: the bill's kind (its archived digit too), department
-- and warehouse. A year's statistics read whole months from here (a few
-- hundred thousand rows) instead of joining a year of lines to their bills,
-- and only the partial months at a period's edges from the lines.
--
-- The rows are a sum of the lines kept by the rules below, not a record of
-- their own: they follow every insert, change and removal of lines and
-- bills, in the same statement, and are kept even while the user rules are
-- switched off (a bulk load with dis_tr() would otherwise leave the
-- statistics wrong), as the trading history is.
-- LINES: the lines counted; NUMBER: their quantities; U_DM, U_DS, U_COST:
-- list amount, net amount and cost in whole smallest units, each line's
-- rounded as the statistics round it; N_COST: the lines with a cost (none
-- of them: the cost is unknown, not 0).

do $$
begin
  if to_regclass('sal_bookmonth') is null then
    create table SAL_BOOKMONTH (
      MONTH     date,
      BOOK_ID   integer,
      CTYPE     varchar(1),
      STORE_NO  varchar(10),
      LIB_NO    smallint,
      LINES     bigint not null,
      NUMBER    bigint not null,
      U_DM      bigint not null,
      U_DS      bigint not null,
      U_COST    bigint not null,
      N_COST    bigint not null,
      -- a bill without a department, warehouse or date is summed as one
      constraint UX_SAL_BOOKMONTH unique nulls not distinct (MONTH, BOOK_ID, CTYPE, STORE_NO, LIB_NO)
    );
  end if;
end $$;

-- One line's amounts in whole smallest units, as the statistics sum them
-- (inlined where they are called).
create or replace function zandor_units_dm(p_number integer, p_price numeric) returns int8
  language sql immutable parallel safe as $$ select p_number * (p_price * 10000)::int8 $$;
create or replace function zandor_units_ds(p_number integer, p_price numeric, p_discount numeric) returns int8
  language sql immutable parallel safe as $$ select (p_number * p_price * p_discount * 100)::int8 $$;
create or replace function zandor_units_cost(p_cost numeric) returns int8
  language sql immutable parallel safe as $$ select (p_cost * 10000)::int8 $$;

-- The rows the lines of the given books give (every book's when none are
-- given), summed afresh from the lines and their bills.
create or replace function zandor_book_month_of_lines(p_books integer[] default null)
  returns setof SAL_BOOKMONTH language sql stable as $$
  select date_trunc('month', m.ORDER_DATE)::date, d.BOOK_ID, m.CTYPE, m.STORE_NO, m.LIB_NO, count(*), sum(d.NUMBER),
         sum(zandor_units_dm(d.NUMBER, d.PRICE)), sum(zandor_units_ds(d.NUMBER, d.PRICE, d.DISCOUNT)),
         coalesce(sum(zandor_units_cost(d.COST)), 0), count(d.COST)
    from SAL_SELLDETAIL d join SAL_SELLMASTER m on m.ORDER_NO = d.ORDER_NO
   where p_books is null or d.BOOK_ID = any(p_books)
   group by 1, 2, 3, 4, 5
$$;

-- The rows of the given books (all books when none are given) written
-- again from the lines. Returns the rows written.
create or replace function zandor_rebuild_book_month(p_books integer[] default null) returns integer
  language plpgsql as $$
declare
  n integer;
begin
  if p_books is null then
    delete from SAL_BOOKMONTH;
  else
    delete from SAL_BOOKMONTH where BOOK_ID = any(p_books);
  end if;
  insert into SAL_BOOKMONTH select * from zandor_book_month_of_lines(p_books);
  get diagnostics n = row_count;
  return n;
end $$;

-- a database that had lines before the table came: summed once
do $$
begin
  if not exists (select 1 from SAL_BOOKMONTH) and exists (select 1 from SAL_SELLDETAIL) then
    perform zandor_rebuild_book_month();
  end if;
end $$;
-- rows whose last line went, removed after each change
create index if not exists IX_SAL_BOOKMONTH_EMPTY on SAL_BOOKMONTH (MONTH) where LINES = 0;

-- Adds the changes a statement made to the rows: `p_source` yields one row
-- per line that came (SG 1) or went (SG -1) with its bill's keys. The rows
-- are written in key order, so two saves of the same books wait for each
-- other instead of locking each other out. (Run by the rules themselves:
-- the statement's transition tables are seen only there.)
create or replace function zandor_book_month_sql(p_source text) returns text
  language sql immutable as $$
  select format($q$
    insert into SAL_BOOKMONTH as k (MONTH, BOOK_ID, CTYPE, STORE_NO, LIB_NO, LINES, NUMBER, U_DM, U_DS, U_COST, N_COST)
    select date_trunc('month', x.ORDER_DATE)::date, x.BOOK_ID, x.CTYPE, x.STORE_NO, x.LIB_NO, sum(x.SG), sum(x.SG * x.NUMBER),
           sum(x.SG * zandor_units_dm(x.NUMBER, x.PRICE)), sum(x.SG * zandor_units_ds(x.NUMBER, x.PRICE, x.DISCOUNT)),
           coalesce(sum(x.SG * zandor_units_cost(x.COST)), 0), sum(x.SG * (x.COST is not null)::int)
      from (%s) x
     group by 1, 2, 3, 4, 5
    having sum(x.SG) <> 0 or sum(x.SG * x.NUMBER) <> 0 or sum(x.SG * zandor_units_dm(x.NUMBER, x.PRICE)) <> 0
        or sum(x.SG * zandor_units_ds(x.NUMBER, x.PRICE, x.DISCOUNT)) <> 0
        or sum(x.SG * zandor_units_cost(x.COST)) <> 0 or sum(x.SG * (x.COST is not null)::int) <> 0
     order by 1, 2, 3, 4, 5
    on conflict on constraint UX_SAL_BOOKMONTH do update
       set LINES = k.LINES + excluded.LINES, NUMBER = k.NUMBER + excluded.NUMBER, U_DM = k.U_DM + excluded.U_DM,
           U_DS = k.U_DS + excluded.U_DS, U_COST = k.U_COST + excluded.U_COST, N_COST = k.N_COST + excluded.N_COST
  $q$, p_source) $$;

-- Lines written (tg_argv[0] 'lines'): their own rows joined to their bills
-- (a line whose bill is not there yet is summed when the bill comes); a
-- change moves only the lines whose bill, book, quantity, price, discount
-- or cost changed. Bills written ('bills'): a new bill takes in lines
-- written before it, a removed bill's lines no longer count (as the join
-- through the bills would not find them), and a bill whose number, month,
-- kind, department or warehouse changed moves its lines from the old keys
-- to the new; a save that rewrites only a bill's totals moves nothing.
create or replace function zandor_book_month_rows() returns trigger
  language plpgsql as $$
declare
  of_lines constant boolean := tg_argv[0] = 'lines';
  cols constant text := case when of_lines then 'SELF_ADDID, ORDER_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, COST'
                             else 'ORDER_NO, date_trunc(''month'', ORDER_DATE) as ORDER_DATE, CTYPE, STORE_NO, LIB_NO' end;
  pick constant text := 'select %s as SG, l.BOOK_ID, b.ORDER_DATE, b.CTYPE, b.STORE_NO, b.LIB_NO, l.NUMBER, l.PRICE, '
                        'l.DISCOUNT, l.COST from '
                        || case when of_lines then '%s l join SAL_SELLMASTER b on b.ORDER_NO = l.ORDER_NO'
                                else '%s b join SAL_SELLDETAIL l on l.ORDER_NO = b.ORDER_NO' end;
  src text;
begin
  -- The site exchange's marks of sent rows change their TRANFLAG alone,
  -- which no sum reads; a large send marks millions of lines, and comparing
  -- each part's rows before and after took longer than writing the marks.
  if tg_op = 'UPDATE' and zandor_exchange_marking() then
    return null;
  end if;
  if tg_op = 'INSERT' then
    src := format(pick, 1, 'new_rows');
  elsif tg_op = 'DELETE' then
    src := format(pick, -1, 'old_rows');
  else
    src := format(pick, 1, format('(select %1$s from new_rows except select %1$s from old_rows)', cols))
           || ' union all '
           || format(pick, -1, format('(select %1$s from old_rows except select %1$s from new_rows)', cols));
  end if;
  -- A bill deleted or moved ahead of its lines moves its books' sums here:
  -- its books are held first, in order, as a save holds them before it
  -- writes their lines, or the two would each wait for what the other holds.
  if not of_lines and tg_op <> 'INSERT' then
    execute zandor_lock_bill_books_sql('SAL_SELLDETAIL', tg_op, cols);
  end if;
  execute zandor_book_month_sql(src);
  if tg_op <> 'INSERT' then
    delete from SAL_BOOKMONTH where LINES = 0;
  end if;
  return null;
end $$;

-- TR_SELLDETAIL_BOOKMONTH_INS / _UPD / _DEL and the same of SAL_SELLMASTER
select zandor_make_row_set_triggers('sal_' || t, 'tr_' || t || '_bookmonth_%s',
                                    format('zandor_book_month_rows(%L)', case t when 'selldetail' then 'lines' else 'bills' end))
  from unnest(array['selldetail', 'sellmaster']) t;
-- (lines or bills emptied at once take their sums with them)
create or replace function zandor_book_month_truncate() returns trigger
  language plpgsql as $$
begin
  delete from SAL_BOOKMONTH;
  return null;
end $$;
drop trigger if exists TR_SELLDETAIL_BOOKMONTH_TRUNC on SAL_SELLDETAIL;
drop trigger if exists TR_SELLMASTER_BOOKMONTH_TRUNC on SAL_SELLMASTER;
create trigger TR_SELLDETAIL_BOOKMONTH_TRUNC after truncate on SAL_SELLDETAIL
  for each statement execute function zandor_book_month_truncate();
create trigger TR_SELLMASTER_BOOKMONTH_TRUNC after truncate on SAL_SELLMASTER
  for each statement execute function zandor_book_month_truncate();
