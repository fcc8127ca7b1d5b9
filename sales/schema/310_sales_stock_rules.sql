-- Stock rules of sales lines (wholesale, returns, retail, other outbound)
-- and rental lines: a line takes its signed quantity out of the stock of its
-- book, warehouse and department; a sales line naming a customer order
-- (FSTR1) counts as delivered on the order line it names (ORDER_LINE).

-- The booking numbers of sales and rental lines (see "One truth for stock"
-- in 220_stock_rules.sql): no default at first, so existing lines keep null.
do $$
declare
  t text;
begin
  foreach t in array array['sal_selldetail', 'sal_hiredetail'] loop
    execute format('alter table %I add column if not exists STOCK_SEQ bigint', t);
    execute format('alter table %I alter column STOCK_SEQ set default nextval(''zandor_stock_seq'')', t);
  end loop;
end $$;

-- Numbers carried into this database from another (a restored copy) must
-- stay below the ones drawn from now on, or new lines would count before
-- old counts: the sequence is moved past the highest number held.
do $$
declare
  m bigint;
begin
  select greatest((select max(STOCK_SEQ) from PUR_LOADDETAIL), (select max(STOCK_SEQ) from SAL_SELLDETAIL),
                  (select max(STOCK_SEQ) from SAL_HIREDETAIL), (select max(STOCK_SEQ) from INV_EXCHDETAIL),
                  (select max(STOCK_SEQ) from INV_CHECK), (select max(STOCK_SEQ) from INV_STOCKJOURNAL))
    into m;
  if m is not null and m >= (select last_value from zandor_stock_seq) then
    perform setval('zandor_stock_seq', m);
  end if;
end $$;

drop trigger if exists TR_SELLDETAIL_FILL on SAL_SELLDETAIL;
create trigger TR_SELLDETAIL_FILL before insert or update on SAL_SELLDETAIL
  for each row when (coalesce(new.STORE_NO, '') = '' or new.LIB_NO is null)
  execute function zandor_line_fill('sal_sellmaster');
drop function if exists zandor_selldetail_fill();

-- Delivery goes to the order line the sales line names (ORDER_LINE). A line
-- without one (saved before lines carried it, or typed without the picker)
-- counts on one line of the book: raised on the first that still owes,
-- lowered on the last that has deliveries.
drop function if exists zandor_order_delivered(text, integer, integer);
create or replace function zandor_order_delivered(p_order text, p_book integer, p_qty integer, p_line integer)
  returns void language plpgsql as $$
begin
  if coalesce(p_order, '') = '' or coalesce(p_qty, 0) = 0 then return; end if;
  if p_line is not null then
    update SAL_ORDERDETAIL set OUTQTY = OUTQTY + p_qty
     where SELF_ADDID = p_line and ORDER_NO = p_order and BOOK_ID = p_book;
  elsif p_qty > 0 then
    update SAL_ORDERDETAIL set OUTQTY = OUTQTY + p_qty
     where SELF_ADDID = (select d.SELF_ADDID from SAL_ORDERDETAIL d where d.ORDER_NO = p_order and d.BOOK_ID = p_book
                          order by (d.NUMBER > d.OUTQTY) desc, d.SEQ_NO, d.SELF_ADDID limit 1);
  else
    update SAL_ORDERDETAIL set OUTQTY = OUTQTY + p_qty
     where SELF_ADDID = (select d.SELF_ADDID from SAL_ORDERDETAIL d where d.ORDER_NO = p_order and d.BOOK_ID = p_book
                          order by (d.OUTQTY > 0) desc, d.SEQ_NO desc, d.SELF_ADDID desc limit 1);
  end if;
end $$;

-- (the stock of new lines: TR_SELLDETAIL_STOCK_INS below)
create or replace function zandor_tr_selldetail_ins() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_SELLDETAIL_INS') then return null; end if;
  perform zandor_order_delivered(new.FSTR1, new.BOOK_ID, new.NUMBER, new.ORDER_LINE);
  return null;
end $$;
drop trigger if exists TR_SELLDETAIL_INS on SAL_SELLDETAIL;
create trigger TR_SELLDETAIL_INS after insert on SAL_SELLDETAIL
  for each row when (coalesce(new.FSTR1, '') <> '')
  execute function zandor_tr_selldetail_ins();

-- The last sale of a book (BAS_BOOKINFO.STS_TIME, 最后销售时间, which the
-- slow-seller analysis compares): the date of the latest sales or retail bill
-- that sold it. It only moves forward, so a back-dated bill leaves it.
-- p_books (distinct) and p_times are the books and the date of each one's
-- latest selling line, pairwise.
-- The caller holds the books already (in key order, as every stock rule
-- does), so the rows may be written in whatever order the join yields.
-- One update for all books, the catalogue reached from each book by its
-- key, never the other way round (a join that read the pairs once per book
-- took minutes for a bill of 40,000 lines; an update per book costs a
-- statement per line of an ordinary bill).
-- The time is not stamped for the site exchange (the stamp counts it among
-- a book's quiet columns, zandor_stamp_quiet_columns): the sales lines it
-- comes from travel themselves and the other site's copy of this rule takes
-- it from them (a received book row never lowers it). Stamped, every sold
-- book's whole row would travel again, and the stamp's indexed LASTUPTIME
-- kept the write from staying on the row's page: each sold book wrote an
-- entry into every catalogue index.
drop function if exists zandor_note_last_sale(integer[], text[]);
create or replace function zandor_note_last_sale(p_books integer[], p_times timestamp[]) returns void
  language plpgsql as $$
begin
  update BAS_BOOKINFO b set STS_TIME = x.t
    from unnest(p_books, p_times) as x(book, t)
   where b.BOOK_ID = x.book and x.t is not null and (b.STS_TIME is null or b.STS_TIME < x.t);
end $$;

-- Stock of new sales lines. A bill's lines arrive in one insert, so the rule
-- runs once per statement over all of them (as the receipt's does): each
-- stock row is written once, however many lines name it, with the lines'
-- summed quantity; its books are locked first, in key order. Switching
-- TR_SELLDETAIL_INS off by name switches this off too.
create or replace function zandor_tr_selldetail_stock_ins() returns trigger
  language plpgsql as $$
declare
  -- the department of lines saved without one (zandor_stock_store), read
  -- once for all lines
  dflt varchar := zandor_stock_store(null);
  -- the sending shop's warehouse whose rows the exchange brings itself
  own_shop varchar;
  own_lib integer;
  held integer[];
  others integer[];
  sold integer[];
  sold_at timestamp[];
begin
  if zandor_trigger_off('TR_SELLDETAIL_INS') then return null; end if;
  select o.shop, o.lib into own_shop, own_lib from zandor_exchange_stock_rows() o;
  -- The lines' books read once (a site's first exchange brings millions of
  -- lines, read three times over before): those held, whose stock moves or
  -- whose last sale may move, in key order; the others, only required to
  -- exist; and each book's latest sale, by its bill's date. (Planned for
  -- this statement's lines, as the receipt rule's statements are.)
  execute $q$
  select array_agg(b.book order by b.book) filter (where b.held), array_agg(b.book) filter (where not b.held),
         array_agg(b.book) filter (where b.t is not null), array_agg(b.t) filter (where b.t is not null)
    from (select n.BOOK_ID as book,
                 bool_or((n.LIB_NO is not null and coalesce(n.NUMBER, 0) <> 0) or n.NUMBER > 0) as held,
                 max(m.ORDER_DATE) filter (where n.NUMBER > 0 and m.CTYPE in ('L', 'T')) as t
            from new_lines n left join SAL_SELLMASTER m on m.ORDER_NO = n.ORDER_NO
           where n.BOOK_ID is not null
           group by n.BOOK_ID) b $q$
    into held, others, sold, sold_at;
  perform zandor_lock_require_books(held, others);
  -- a missing row starts at the moved quantity with the book's cost discount,
  -- an existing one moves by it (relative: concurrent sessions queue on it)
  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
  select k.BOOK_ID, k.LIB_NO, k.st, k.qty, zandor_stock_discount(k.BOOK_ID), '0', '0', getdate()
    from (select BOOK_ID, LIB_NO, coalesce(nullif(trim(STORE_NO), ''), dflt)::varchar as st, -sum(NUMBER) as qty
            from new_lines
           where BOOK_ID is not null and LIB_NO is not null and coalesce(NUMBER, 0) <> 0
           group by 1, 2, 3) k
   where own_shop is null or k.st <> own_shop or k.LIB_NO <> own_lib
   order by k.BOOK_ID, k.LIB_NO, k.st
  on conflict (BOOK_ID, LIB_NO, STORE_NO)
  do update set LIB = INV_LIBUP.LIB + excluded.LIB, LASTUPTIME = excluded.LASTUPTIME;
  perform zandor_note_last_sale(sold, sold_at);
  -- only lines numbered below the latest snapshot can lie before one
  if exists (select 1 from new_lines where STOCK_SEQ is null or STOCK_SEQ < (select coalesce(zandor_stock_last_snapshot(), 0))) then
    perform zandor_stock_late_lines('sal_sellmaster', -1,
                                    array(select row(BOOK_ID, LIB_NO, coalesce(nullif(trim(STORE_NO), ''), dflt), NUMBER,
                                                     STOCK_SEQ, ORDER_NO, ORDER_DATED)::zandor_stock_line from new_lines),
                                    false);
  end if;
  return null;
end $$;
drop trigger if exists TR_SELLDETAIL_STOCK_INS on SAL_SELLDETAIL;
create trigger TR_SELLDETAIL_STOCK_INS after insert on SAL_SELLDETAIL
  referencing new table as new_lines
  for each statement execute function zandor_tr_selldetail_stock_ins();

create or replace function zandor_tr_selldetail_upd() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_SELLDETAIL_UPD') then return null; end if;
  if old.BOOK_ID is distinct from new.BOOK_ID or old.LIB_NO is distinct from new.LIB_NO
     or old.STORE_NO is distinct from new.STORE_NO or old.NUMBER is distinct from new.NUMBER then
    perform zandor_stock_change(old.BOOK_ID, old.LIB_NO, zandor_stock_store(old.STORE_NO), -old.NUMBER, old.STOCK_SEQ,
                                coalesce((select ORDER_DATE from SAL_SELLMASTER where ORDER_NO = old.ORDER_NO), old.ORDER_DATED),
                                new.BOOK_ID, new.LIB_NO, zandor_stock_store(new.STORE_NO), -new.NUMBER, new.STOCK_SEQ,
                                coalesce((select ORDER_DATE from SAL_SELLMASTER where ORDER_NO = new.ORDER_NO), new.ORDER_DATED));
  end if;
  if old.FSTR1 is distinct from new.FSTR1 or old.BOOK_ID is distinct from new.BOOK_ID
     or old.NUMBER is distinct from new.NUMBER or old.ORDER_LINE is distinct from new.ORDER_LINE then
    perform zandor_order_delivered(old.FSTR1, old.BOOK_ID, -old.NUMBER, old.ORDER_LINE);
    perform zandor_order_delivered(new.FSTR1, new.BOOK_ID, new.NUMBER, new.ORDER_LINE);
  end if;
  return null;
end $$;
drop trigger if exists TR_SELLDETAIL_UPD on SAL_SELLDETAIL;
create trigger TR_SELLDETAIL_UPD after update on SAL_SELLDETAIL
  for each row when (old.BOOK_ID is distinct from new.BOOK_ID or old.LIB_NO is distinct from new.LIB_NO
                     or old.STORE_NO is distinct from new.STORE_NO or old.NUMBER is distinct from new.NUMBER
                     or old.FSTR1 is distinct from new.FSTR1 or old.ORDER_LINE is distinct from new.ORDER_LINE)
  execute function zandor_tr_selldetail_upd();

-- A deleted line puts its quantity back into the row it came from (a
-- deleted return line takes it out again), is logged, and no longer counts
-- as delivered on its customer order. A bill deleted or cut short loses its
-- lines in one statement, so the stock is given back once per statement:
-- each stock row by the summed quantity of its lines, books locked first in
-- key order, as the insert rule does; only rows that exist change.
drop trigger if exists TR_SELLDETAIL_DEL on SAL_SELLDETAIL;
create or replace function zandor_tr_selldetail_del() returns trigger
  language plpgsql as $$
declare
  dflt varchar := zandor_stock_store(null);
  l record;
begin
  if zandor_trigger_off('TR_SELLDETAIL_DEL') then return null; end if;
  perform zandor_lock_books(array(select distinct BOOK_ID from old_lines
                                   where BOOK_ID is not null and LIB_NO is not null and coalesce(NUMBER, 0) <> 0
                                   order by 1));
  -- Through EXECUTE, planned for this statement's lines: the plan kept for
  -- the session after a bill of 200,000 lines was deleted read every stock
  -- row for each later one-line delete.
  execute $q$
  update INV_LIBUP s set LIB = s.LIB + k.qty, LASTUPTIME = getdate()
    from (select BOOK_ID, LIB_NO, coalesce(nullif(trim(STORE_NO), ''), $1)::varchar as st, sum(NUMBER) as qty
            from old_lines
           where BOOK_ID is not null and LIB_NO is not null and coalesce(NUMBER, 0) <> 0
           group by 1, 2, 3) k
   where s.BOOK_ID = k.BOOK_ID and s.LIB_NO = k.LIB_NO and s.STORE_NO = k.st $q$ using dflt;
  -- only lines numbered below the latest snapshot can lie before one
  if exists (select 1 from old_lines where STOCK_SEQ is null or STOCK_SEQ < (select coalesce(zandor_stock_last_snapshot(), 0))) then
    perform zandor_stock_late_lines('sal_sellmaster', 1,
                                    array(select row(BOOK_ID, LIB_NO, coalesce(nullif(trim(STORE_NO), ''), dflt), NUMBER,
                                                     STOCK_SEQ, ORDER_NO, ORDER_DATED)::zandor_stock_line from old_lines),
                                    true);
  end if;
  insert into SYS_LOGNEW (OP_TYPE, ORDER_NO, OP_NAME, OP_DATE)
  select '删除销售明细', BOOK_ID::text, NUMBER::text, getdate() from old_lines;
  for l in select FSTR1, BOOK_ID, NUMBER, ORDER_LINE from old_lines where coalesce(FSTR1, '') <> '' loop
    perform zandor_order_delivered(l.FSTR1, l.BOOK_ID, -l.NUMBER, l.ORDER_LINE);
  end loop;
  return null;
end $$;
create trigger TR_SELLDETAIL_DEL after delete on SAL_SELLDETAIL
  referencing old table as old_lines
  for each statement execute function zandor_tr_selldetail_del();

-- Rental lines: a copy rented out is out of stock; a return line (negative
-- quantity) brings it back.
drop trigger if exists TR_HIREDETAIL_FILL on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_FILL before insert or update on SAL_HIREDETAIL
  for each row when (coalesce(new.STORE_NO, '') = '' or new.LIB_NO is null)
  execute function zandor_line_fill('sal_hiremaster');
drop function if exists zandor_hiredetail_fill();

-- The date a rental line is ordered by when it carries no number.
create or replace function zandor_hire_date(p_order text, p_line_date timestamp) returns timestamp
  language sql stable as $$
    select coalesce((select ORDER_DATE from SAL_HIREMASTER where ORDER_NO = p_order), p_line_date)
  $$;

create or replace function zandor_tr_hiredetail_ins() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_HIREDETAIL_INS') then return null; end if;
  perform zandor_stock_add(new.BOOK_ID, new.LIB_NO, zandor_stock_store(new.STORE_NO), -new.NUMBER);
  perform zandor_stock_late(new.BOOK_ID, new.LIB_NO, zandor_stock_store(new.STORE_NO), -new.NUMBER, new.STOCK_SEQ,
                            zandor_hire_date(new.ORDER_NO, new.ORDER_DATED));
  return null;
end $$;
drop trigger if exists TR_HIREDETAIL_INS on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_INS after insert on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_ins();

create or replace function zandor_tr_hiredetail_upd() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_HIREDETAIL_UPD') then return null; end if;
  if old.BOOK_ID is distinct from new.BOOK_ID or old.LIB_NO is distinct from new.LIB_NO
     or old.STORE_NO is distinct from new.STORE_NO or old.NUMBER is distinct from new.NUMBER then
    perform zandor_stock_change(old.BOOK_ID, old.LIB_NO, zandor_stock_store(old.STORE_NO), -old.NUMBER, old.STOCK_SEQ,
                                zandor_hire_date(old.ORDER_NO, old.ORDER_DATED),
                                new.BOOK_ID, new.LIB_NO, zandor_stock_store(new.STORE_NO), -new.NUMBER, new.STOCK_SEQ,
                                zandor_hire_date(new.ORDER_NO, new.ORDER_DATED));
  end if;
  return null;
end $$;
drop trigger if exists TR_HIREDETAIL_UPD on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_UPD after update on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_upd();

create or replace function zandor_tr_hiredetail_del() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_HIREDETAIL_DEL') then return null; end if;
  perform zandor_stock_giveback(old.BOOK_ID, old.LIB_NO, zandor_stock_store(old.STORE_NO), old.NUMBER);
  perform zandor_stock_late(old.BOOK_ID, old.LIB_NO, zandor_stock_store(old.STORE_NO), old.NUMBER, old.STOCK_SEQ,
                            zandor_hire_date(old.ORDER_NO, old.ORDER_DATED), true);
  return null;
end $$;
drop trigger if exists TR_HIREDETAIL_DEL on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_DEL after delete on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_del();

-- Order lines and count lines move no stock when saved, but name their book
-- all the same: a book merged away since the clerk picked it is refused with
-- the stock rules' message. The books' rows are held (key share) before they
-- are looked for, so a merge that holds them is waited for and then seen,
-- and one that comes later waits for this save and moves its lines too.
create or replace function zandor_hold_and_require_books(p_books integer[]) returns void
  language plpgsql as $$
begin
  perform 1 from BAS_BOOKINFO where BOOK_ID = any(p_books) order by BOOK_ID for key share;
  perform zandor_require_books(p_books);
end $$;

create or replace function zandor_tr_line_books_ins() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off(TG_NAME) then return null; end if;
  perform zandor_hold_and_require_books(array(select distinct BOOK_ID from new_lines where BOOK_ID is not null order by 1));
  return null;
end $$;

create or replace function zandor_tr_line_books_upd() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off(TG_NAME) then return new; end if;
  perform zandor_hold_and_require_books(array[new.BOOK_ID]);
  return new;
end $$;

do $$
declare
  t text;
begin
  foreach t in array array['sal_orderdetail', 'pur_orderdetail', 'inv_checkdetail1'] loop
    execute format('drop trigger if exists %I on %I', 'tr_' || t || '_books_ins', t);
    execute format('create trigger %I after insert on %I referencing new table as new_lines '
                   'for each statement execute function zandor_tr_line_books_ins()', 'tr_' || t || '_books_ins', t);
    execute format('drop trigger if exists %I on %I', 'tr_' || t || '_books_upd', t);
    execute format('create trigger %I before update of book_id on %I for each row '
                   'when (new.book_id is distinct from old.book_id and new.book_id is not null) '
                   'execute function zandor_tr_line_books_upd()', 'tr_' || t || '_books_upd', t);
  end loop;
end $$;

-- Stock as the rule computes it from the documents: per book, warehouse and
-- department, the latest snapshot plus every movement after it: receipt
-- lines, minus sales and rental lines, plus transfers in, minus transfers
-- out, plus what the journal added (INV_STOCKJOURNAL 'M'). Order is the
-- order the stock rules booked in (STOCK_SEQ, see 220_stock_rules.sql), not
-- the bills' dates; a line or count without a number (written before the
-- numbers existed) falls back to the bill's date against the count time (a
-- movement dated exactly at the count's time is not in the count).
-- Snapshots: a count is the sum of the booked lines of one booking time
-- (INVDATE, else the sheet's date), numbered when booked (a sheet numbered
-- 0 was booked in another database and is history); a journal 'S' row
-- (merge, cleanup) sets the row; one without a book (clearing every stock
-- row) sets every row to 0. The latest per key is found in one pass
-- (distinct on), never by a subquery per line.
--
-- p_book_from / p_book_to narrow the books (null: open), and p_books to a
-- list of ids (null: every id), so a recalculation can work in batches.
-- p_full_from / p_full_to name a full stocktake by its window (both set):
-- every key of the scope (p_lib, p_store; null: all) counts as counted with
-- the sum of the booked lines of the sheets written or booked in the
-- window, 0 for a book it did not count, as a snapshot at the latest number
-- of those sheets (at p_full_to for sheets without one). The zeros a full
-- stocktake end journalled itself say the same, and only the latest
-- snapshot of a key is taken, so nothing is counted twice. The maintenance
-- tools and the tests compare INV_LIBUP with it.
create or replace function zandor_recalc_stock_books(p_book_from integer, p_book_to integer,
                                                     p_full_from timestamp default null,
                                                     p_full_to timestamp default null,
                                                     p_lib integer default null, p_store text default null,
                                                     p_books integer[] default null)
  returns table (BOOK_ID integer, LIB_NO smallint, STORE_NO varchar, LIB bigint)
  language plpgsql stable as $$
declare
  -- the books' condition written out (numbers and a quoted array only), so
  -- each batch is planned for its own range and reads the lines through
  -- the book indexes instead of every line of every book; each line finds
  -- its bill by the bill's key (lateral, not a hash of every bill)
  books text := format('d.BOOK_ID between %s and %s', coalesce(p_book_from, -2147483648), coalesce(p_book_to, 2147483647))
                || case when p_books is null then '' else format(' and d.BOOK_ID = any(%L::integer[])', p_books) end;
begin
  return query execute format($q$
  with lines as (
    select d.BOOK_ID as book, m.LIB_NO::integer as lib, zandor_stock_store_or(m.STORE_NO, $5)::text as store,
           coalesce(m.INVDATE, m.ORDER_DATE) as t, m.ORDER_DATE as sheet_date, m.STOCK_SEQ as seq, d.NUMBER::bigint as qty
      from INV_CHECKDETAIL1 d
      join lateral (select h.LIB_NO, h.STORE_NO, h.INVDATE, h.ORDER_DATE, h.INVFLAG, h.STOCK_SEQ from INV_CHECK h
                     where h.ORDER_NO = d.ORDER_NO offset 0) m on true
     where m.INVFLAG = '1' and m.STOCK_SEQ is distinct from 0 and d.BOOK_ID is not null and m.LIB_NO is not null
       and %1$s
  ), moves as (
    select d.BOOK_ID as book, d.LIB_NO::integer as lib,
           zandor_stock_store_or(coalesce(nullif(d.STORE_NO, ''), m.STORE_NO), $5)::text as store,
           coalesce(m.ORDER_DATE, d.ORDER_DATED) as t, d.STOCK_SEQ as seq, d.NUMBER::bigint as qty
      from PUR_LOADDETAIL d left join lateral (select h.ORDER_DATE, h.STORE_NO from PUR_LOADMASTER h where h.ORDER_NO = d.ORDER_NO offset 0) m on true
     where %1$s
    union all
    select d.BOOK_ID, d.LIB_NO, zandor_stock_store_or(coalesce(nullif(d.STORE_NO, ''), m.STORE_NO), $5),
           coalesce(m.ORDER_DATE, d.ORDER_DATED), d.STOCK_SEQ, -d.NUMBER::bigint
      from SAL_SELLDETAIL d left join lateral (select h.ORDER_DATE, h.STORE_NO from SAL_SELLMASTER h where h.ORDER_NO = d.ORDER_NO offset 0) m on true
     where %1$s
    union all
    select d.BOOK_ID, d.LIB_NO, zandor_stock_store_or(coalesce(nullif(d.STORE_NO, ''), m.STORE_NO), $5),
           coalesce(m.ORDER_DATE, d.ORDER_DATED), d.STOCK_SEQ, -d.NUMBER::bigint
      from SAL_HIREDETAIL d left join lateral (select h.ORDER_DATE, h.STORE_NO from SAL_HIREMASTER h where h.ORDER_NO = d.ORDER_NO offset 0) m on true
     where %1$s
    union all
    select d.BOOK_ID, coalesce(d.INLIB_NO, m.INLIB_NO), zandor_stock_store_or(coalesce(nullif(d.STORE_NO, ''), m.STORE_NO), $5),
           coalesce(m.ORDER_DATE, d.ORDER_DATED), d.STOCK_SEQ, d.NUMBER::bigint
      from INV_EXCHDETAIL d left join lateral (select h.ORDER_DATE, h.STORE_NO, h.INLIB_NO, h.OUTLIB_NO from INV_EXCHMASTER h
                           where h.ORDER_NO = d.ORDER_NO offset 0) m on true
     where coalesce(d.INLIB_NO, m.INLIB_NO) is distinct from coalesce(d.OUTLIB_NO, m.OUTLIB_NO) and %1$s
    union all
    select d.BOOK_ID, coalesce(d.OUTLIB_NO, m.OUTLIB_NO), zandor_stock_store_or(coalesce(nullif(d.STORE_NO, ''), m.STORE_NO), $5),
           coalesce(m.ORDER_DATE, d.ORDER_DATED), d.STOCK_SEQ, -d.NUMBER::bigint
      from INV_EXCHDETAIL d left join lateral (select h.ORDER_DATE, h.STORE_NO, h.INLIB_NO, h.OUTLIB_NO from INV_EXCHMASTER h
                           where h.ORDER_NO = d.ORDER_NO offset 0) m on true
     where coalesce(d.INLIB_NO, m.INLIB_NO) is distinct from coalesce(d.OUTLIB_NO, m.OUTLIB_NO) and %1$s
    union all
    select d.BOOK_ID, d.LIB_NO, d.STORE_NO, d.OP_DATE, d.STOCK_SEQ, d.LIB
      from INV_STOCKJOURNAL d where d.KIND = 'M' and %1$s
  ), snaps as (
    select d.BOOK_ID as book, d.LIB_NO::integer as lib, d.STORE_NO::text as store, d.OP_DATE as t, d.STOCK_SEQ as seq,
           d.LIB as qty
      from INV_STOCKJOURNAL d where d.KIND = 'S' and %1$s
  ), cleared as (
    -- the latest clearing of every stock row
    select d.OP_DATE as t, d.STOCK_SEQ as seq from INV_STOCKJOURNAL d
     where d.KIND = 'S' and d.BOOK_ID is null order by d.STOCK_SEQ desc limit 1
  ), keys as (
    select l.book, l.lib, l.store from lines l
    union
    select mv.book, mv.lib, mv.store from moves mv where mv.book is not null and mv.lib is not null
    union
    select sn.book, sn.lib, sn.store from snaps sn where sn.lib is not null
  ), in_window as (
    select l.book, l.lib, l.store, sum(l.qty)::bigint as qty
      from lines l
     where $1 is not null and $2 is not null
       and ((l.sheet_date >= $1 and l.sheet_date <= $2) or (l.t >= $1 and l.t <= $2))
     group by l.book, l.lib, l.store
  ), window_seq as (
    select max(h.STOCK_SEQ) as seq from INV_CHECK h
     where $1 is not null and $2 is not null and h.INVFLAG = '1' and h.STOCK_SEQ is distinct from 0
       and ((h.ORDER_DATE >= $1 and h.ORDER_DATE <= $2) or (coalesce(h.INVDATE, h.ORDER_DATE) >= $1
                                                            and coalesce(h.INVDATE, h.ORDER_DATE) <= $2))
  ), events as (
    -- each booking of counts, each snapshot, the latest clearing, and (when
    -- named) the full stocktake over every key of its scope
    select l.book, l.lib, l.store, l.t, max(l.seq) as seq, sum(l.qty)::bigint as qty, 0 as pref
      from lines l group by l.book, l.lib, l.store, l.t
    union all
    select sn.book, sn.lib, sn.store, sn.t, sn.seq, sn.qty, 0 from snaps sn
    union all
    select k.book, k.lib, k.store, c.t, c.seq, 0, 0 from keys k cross join cleared c
    union all
    select k.book, k.lib, k.store, $2, (select ws.seq from window_seq ws), coalesce(w.qty, 0), 1
      from keys k
      left join in_window w on w.book = k.book and w.lib = k.lib and w.store = k.store
     where $1 is not null and $2 is not null and ($3 is null or k.lib = $3) and ($4 is null or k.store = $4)
  ), last_count as (
    select distinct on (e.book, e.lib, e.store) e.book, e.lib, e.store, e.t, e.seq, e.qty
      from events e
     order by e.book, e.lib, e.store, e.seq desc nulls last, e.t desc, e.pref
  )
  select k.book, k.lib::smallint, k.store::varchar,
         (coalesce(max(lc.qty), 0)
          + coalesce(sum(mv.qty) filter (where zandor_stock_after(mv.seq, mv.t, lc.seq, lc.t)), 0))::bigint
    from keys k
    left join last_count lc on lc.book = k.book and lc.lib = k.lib and lc.store = k.store
    left join moves mv on mv.book = k.book and mv.lib = k.lib and mv.store = k.store
   group by k.book, k.lib, k.store
  $q$, books) using p_full_from, p_full_to, p_lib, p_store, zandor_stock_store(null);
end $$;

-- Every book, no full stocktake named: what the live rules must equal.
create or replace function zandor_recalc_stock()
  returns table (BOOK_ID integer, LIB_NO smallint, STORE_NO varchar, LIB bigint)
  language sql stable as $$
    select * from zandor_recalc_stock_books(null, null)
  $$;

-- Sales saved before the rule above kept the last-sale time: taken once from
-- the sales lines (SYS_CONFIG 'sts_time_sales' marks it done, so a later
-- install does not read every sales line again).
do $$
begin
  if not exists (select 1 from SYS_CONFIG where KEY1 = 'sts_time_sales') then
    update BAS_BOOKINFO b set STS_TIME = x.t
      from (select d.BOOK_ID as book, max(m.ORDER_DATE) as t
              from SAL_SELLDETAIL d join SAL_SELLMASTER m on m.ORDER_NO = d.ORDER_NO
             where d.BOOK_ID is not null and d.NUMBER > 0 and m.CTYPE in ('L', 'T', '2', '4')
             group by d.BOOK_ID) x
     where b.BOOK_ID = x.book and (b.STS_TIME is null or b.STS_TIME < x.t);
    insert into SYS_CONFIG (KEY1, VALUE1) values ('sts_time_sales', '1') on conflict do nothing;
  end if;
end $$;
