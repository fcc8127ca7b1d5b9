-- Stock rules: every line of a receipt, sale, rental or transfer moves the
-- stock row of its book, warehouse and department (INV_LIBUP) inside the
-- writing transaction. The rules that book whole bills (new receipt, sales
-- and transfer lines; deleted sales and transfer lines) run once per
-- statement over all of its lines, each stock row written once and the
-- books locked in key order; the others work row by row.

-- The department whose stock a bill moves: the bill's own, else the highest
-- department number (a bill saved without one).
create or replace function zandor_stock_store(p_store text) returns varchar
  language sql stable as $$
    select coalesce(nullif(trim(p_store), ''), (select max(STORE_NO) from BAS_DEPARTMENT), '')::varchar
  $$;

-- The same with the default department already read (zandor_stock_store(null)):
-- without a subquery the planner writes it into the statement, where the
-- one above runs as a statement of its own for every line it is given.
create or replace function zandor_stock_store_or(p_store text, p_default text) returns varchar
  language sql immutable as $$
    select coalesce(nullif(trim(p_store), ''), p_default)::varchar
  $$;

-- Cost discount of a new stock row: the lowest of the book's rows, 0.65
-- when that is 0 or there is none.
create or replace function zandor_stock_discount(p_book integer) returns numeric
  language sql stable as $$
    select coalesce(nullif(min(DISCOUNT), 0), 0.65) from INV_LIBUP where BOOK_ID = p_book
  $$;

-- Lock order of every stock movement: the books' catalogue rows, then the
-- stock rows it moves. A save locks all the books it touches up front
-- (BillSaver), every rule below locks its own book again (a no-op inside such
-- a save), so two transactions never hold these rows crosswise: a receipt
-- into warehouse 1 and one into warehouse 2 of the same book queue on the
-- book instead of deadlocking on each other's stock rows. The book's other
-- stock rows are not held: a stocktake of warehouse 2, which holds that
-- warehouse's rows and no book, never stops a till selling from warehouse 1.
create or replace function zandor_lock_books(p_books integer[]) returns void
  language plpgsql as $$
begin
  if p_books is null or cardinality(p_books) = 0 then
    return;
  end if;
  perform 1 from BAS_BOOKINFO where BOOK_ID = any(p_books) order by BOOK_ID for no key update;
end $$;

-- The statement a rule of bills runs to hold, in order, the books of the
-- lines (in p_detail) of the bills its statement deleted or moved (p_op is
-- its TG_OP, p_cols the bills' columns it compares before and after), as a
-- save holds them before it writes their lines, so the two never wait for
-- what the other holds.
create or replace function zandor_lock_bill_books_sql(p_detail text, p_op text, p_cols text) returns text
  language sql immutable as $$
  select format('select zandor_lock_books(array(select distinct l.BOOK_ID from %s l '
                'where l.ORDER_NO in (select ORDER_NO from %s) order by 1))',
                p_detail,
                case when p_op = 'DELETE' then 'old_rows'
                     else format('(select %1$s from old_rows except select %1$s from new_rows) x', p_cols) end) $$;

-- One truth for stock ---------------------------------------------------------
-- The live stock is what these rules booked, movement by movement, and the
-- recalculation (zandor_recalc_stock_books) must give exactly that. It
-- therefore orders the movements as the rules booked them, not by their
-- bills' dates: every line that moves stock carries STOCK_SEQ, drawn from
-- one sequence when the line is written, a booked count sheet carries the
-- number drawn when it was booked, and a count is a snapshot at that
-- number. A bill dated yesterday and saved after today's count therefore
-- moves stock after the count in both truths. Lines written before the
-- stamps existed (STOCK_SEQ null) are ordered by their bill's date, as
-- before.
--
-- What moves stock outside bill lines is written to INV_STOCKJOURNAL in the
-- same transaction: KIND 'S' sets a row's stock from here on (a merge, a
-- cleanup; BOOK_ID null: every row to LIB, as clearing all stock rows does),
-- KIND 'M' adds LIB to a row (see zandor_stock_late).
create sequence if not exists zandor_stock_seq;
do $$
declare
  t text;
begin
  -- no default at first: existing lines keep null instead of every line of
  -- a large table being rewritten with a number
  -- (the sales and rental lines get theirs in 310_sales_stock_rules.sql)
  foreach t in array array['pur_loaddetail', 'inv_exchdetail', 'inv_check'] loop
    execute format('alter table %I add column if not exists STOCK_SEQ bigint', t);
  end loop;
  foreach t in array array['pur_loaddetail', 'inv_exchdetail'] loop
    execute format('alter table %I alter column STOCK_SEQ set default nextval(''zandor_stock_seq'')', t);
  end loop;
end $$;
create index if not exists IX_INV_CHECK_STOCK_SEQ on INV_CHECK (STOCK_SEQ);

create table if not exists INV_STOCKJOURNAL (
  SELF_ADDID bigint generated by default as identity primary key,
  KIND       varchar(1) not null,        -- 'S' stock set to LIB, 'M' LIB added
  BOOK_ID    integer,                    -- null (KIND 'S'): every stock row
  LIB_NO     smallint,
  STORE_NO   varchar(10),
  LIB        bigint not null default 0,
  STOCK_SEQ  bigint not null default nextval('zandor_stock_seq'),
  OP_DATE    timestamp(3) not null default getdate(),
  OP_TYPE    varchar(20)
);
-- LIB_BEFORE: what the row held when a stocktake end or its undo set it
-- (for reading; the undo reads what an end replaced from INV_CHECKBEFORE,
-- which later snapshots leave alone).
alter table INV_STOCKJOURNAL add column if not exists LIB_BEFORE bigint;
create index if not exists IX_INV_STOCKJOURNAL_KEY on INV_STOCKJOURNAL (BOOK_ID, LIB_NO, STORE_NO, STOCK_SEQ);
create index if not exists IX_INV_STOCKJOURNAL_SNAP on INV_STOCKJOURNAL (STOCK_SEQ) where KIND = 'S';


-- Whether a movement (its number, else its bill's date) counts after a
-- snapshot (its number, else its count time). A movement dated exactly at
-- an unnumbered count's time is not in the count.
create or replace function zandor_stock_after(p_mv_seq bigint, p_mv_t timestamp, p_snap_seq bigint, p_snap_t timestamp)
  returns boolean language sql immutable as $$
    select case when p_mv_seq is not null and p_snap_seq is not null then p_mv_seq > p_snap_seq
                else p_snap_t is null or p_mv_t is null or p_mv_t >= p_snap_t end
  $$;

-- The number of the latest snapshot of any row: a movement numbered above
-- it cannot lie before a snapshot, and is not looked at further.
create or replace function zandor_stock_last_snapshot() returns bigint
  language sql stable as $$
    select greatest((select max(STOCK_SEQ) from INV_CHECK),
                    (select max(STOCK_SEQ) from INV_STOCKJOURNAL where KIND = 'S'))
  $$;

-- Whether a snapshot of the row (a booked count, a journal snapshot) lies
-- after the movement numbered p_seq (dated p_t).
create or replace function zandor_stock_snapped_since(p_book integer, p_lib integer, p_store text, p_seq bigint,
                                                      p_t timestamp, p_default text)
  returns boolean language sql stable as $$
    select exists (select 1 from INV_STOCKJOURNAL j
                    where j.KIND = 'S' and j.BOOK_ID is null and not zandor_stock_after(p_seq, p_t, j.STOCK_SEQ, j.OP_DATE))
        or exists (select 1 from INV_STOCKJOURNAL j
                    where j.KIND = 'S' and j.BOOK_ID = p_book and j.LIB_NO = p_lib and j.STORE_NO = p_store
                      and not zandor_stock_after(p_seq, p_t, j.STOCK_SEQ, j.OP_DATE))
        or exists (select 1 from INV_CHECKDETAIL1 d join INV_CHECK h on h.ORDER_NO = d.ORDER_NO
                    where d.BOOK_ID = p_book and h.INVFLAG = '1' and h.STOCK_SEQ is distinct from 0 and h.LIB_NO = p_lib
                      and zandor_stock_store_or(h.STORE_NO, p_default) = p_store
                      and not zandor_stock_after(p_seq, p_t, h.STOCK_SEQ, coalesce(h.INVDATE, h.ORDER_DATE)))
  $$;

-- A rule moved p_qty on a row for a line numbered p_seq (dated p_t) after
-- it held the row's book. When a snapshot of the row lies between the
-- line's number and now (an old bill changed or deleted after a count, or a
-- new line that waited for a count to commit), the recalculation would put
-- the movement before the snapshot and drop it: the journal books it now,
-- after the snapshot, where the live stock took it. p_existing: the rule
-- moves only an existing row (a given-back line), so a missing row is
-- journalled as unmoved.
create or replace function zandor_stock_late(p_book integer, p_lib integer, p_store text, p_qty bigint,
                                             p_seq bigint, p_t timestamp, p_existing boolean default false)
  returns void language plpgsql as $$
begin
  if p_book is null or p_lib is null or coalesce(p_qty, 0) = 0 then
    return;
  end if;
  if p_seq is not null and p_seq > coalesce(zandor_stock_last_snapshot(), 0) then
    return;
  end if;
  if p_existing and not exists (select 1 from INV_LIBUP where BOOK_ID = p_book and LIB_NO = p_lib
                                                           and STORE_NO = coalesce(p_store, '')) then
    return;
  end if;
  if zandor_stock_snapped_since(p_book, p_lib, coalesce(p_store, ''), p_seq, p_t, zandor_stock_store(null)) then
    -- The row's earlier late movements go into this one: those a snapshot
    -- came after are read by nothing, the others all lie after the row's
    -- latest snapshot, where only their sum counts. A row keeps at most one
    -- such movement however many late bills it takes.
    with gone as (
      delete from INV_STOCKJOURNAL j
       where j.KIND = 'M' and j.BOOK_ID = p_book and j.LIB_NO = p_lib and j.STORE_NO = coalesce(p_store, '')
      returning j.LIB, j.STOCK_SEQ, j.OP_DATE)
    select p_qty + coalesce(sum(g.LIB) filter (
             where not zandor_stock_snapped_since(p_book, p_lib, coalesce(p_store, ''), g.STOCK_SEQ, g.OP_DATE,
                                                  zandor_stock_store(null))), 0)
      into p_qty from gone g;
    if p_qty <> 0 then
      insert into INV_STOCKJOURNAL (KIND, BOOK_ID, LIB_NO, STORE_NO, LIB, OP_TYPE)
      values ('M', p_book, p_lib, coalesce(p_store, ''), p_qty, '单据晚于盘点记帐');
    end if;
  end if;
end $$;

-- Every stock row set to 0 from here on (clearing all stock rows): one
-- snapshot without a book. Whatever the journal held before it is read by
-- nothing any more (the recalculation starts every row from the latest
-- clearing) and goes, so clearing again and again leaves one row.
create or replace function zandor_stock_clear_all(p_what text) returns void
  language plpgsql as $$
declare
  s bigint;
begin
  insert into INV_STOCKJOURNAL (KIND, LIB, OP_TYPE) values ('S', 0, left(p_what, 20)) returning STOCK_SEQ into s;
  delete from INV_STOCKJOURNAL where STOCK_SEQ < s;
end $$;

-- Every stock row of the books, as it stands, booked as a snapshot: what a
-- step that rewrites documents with the rules off (a merge, a cleanup)
-- leaves the rows at. The books are locked first as every stock rule locks
-- them, so a movement under way either is in the rows read here or waits
-- and comes after the snapshot. What the snapshot supersedes (the rows'
-- earlier snapshots and late movements, numbered below it) is read by
-- nothing any more and goes, so the journal holds one snapshot per row
-- however often the books are merged or cleaned up.
create or replace function zandor_stock_snapshot(p_books integer[], p_what text) returns integer
  language plpgsql as $$
declare
  n integer;
  first_seq bigint;
begin
  if p_books is null or cardinality(p_books) = 0 then
    return 0;
  end if;
  perform zandor_lock_books(array(select distinct b from unnest(p_books) b where b is not null order by 1));
  with snap as (
    insert into INV_STOCKJOURNAL (KIND, BOOK_ID, LIB_NO, STORE_NO, LIB, OP_TYPE)
    select 'S', s.BOOK_ID, s.LIB_NO, s.STORE_NO, s.LIB, left(p_what, 20)
      from INV_LIBUP s where s.BOOK_ID = any(p_books)
     order by s.BOOK_ID, s.LIB_NO, s.STORE_NO
    returning STOCK_SEQ)
  select count(*), min(STOCK_SEQ) into n, first_seq from snap;
  perform zandor_stocktake_superseded(p_books, p_what, first_seq);
  delete from INV_STOCKJOURNAL j
   using INV_LIBUP s
   where s.BOOK_ID = any(p_books) and j.BOOK_ID = s.BOOK_ID and j.LIB_NO = s.LIB_NO and j.STORE_NO = s.STORE_NO
     and j.STOCK_SEQ < first_seq;
  return n;
end $$;

-- A rule that refuses a write raises SQLSTATE ZR001 with a message for the
-- clerk; the program shows that message as it stands.

-- A line may move stock only for a book that exists. The books are locked
-- (zandor_lock_books) before this is asked, so a book merged away by a
-- transaction that held it is seen gone here, and the line is refused
-- instead of booking stock to a deleted record.
create or replace function zandor_require_books(p_books integer[]) returns void
  language plpgsql as $$
declare
  gone integer;
begin
  select min(b) into gone from unnest(p_books) b
   where b is not null and not exists (select 1 from BAS_BOOKINFO k where k.BOOK_ID = b);
  if gone is not null then
    raise exception '内部序号%的图书资料已不存在（可能刚被合并或删除），这张单据不能保存，请重新选书！', gone
      using errcode = 'ZR001';
  end if;
end $$;

-- Both at once for a rule that read its books once: p_books (distinct) are
-- held in key order, and p_others (books only required to exist) looked
-- for; when one of p_books was not found to hold, all of them are looked
-- for together, so the refusal names the lowest book gone, as one
-- zandor_require_books over all would.
drop function if exists zandor_lock_require_books(integer[]);
create or replace function zandor_lock_require_books(p_books integer[], p_others integer[] default null) returns void
  language plpgsql as $$
declare
  held integer := 0;
begin
  if p_books is not null and cardinality(p_books) > 0 then
    perform 1 from BAS_BOOKINFO where BOOK_ID = any(p_books) order by BOOK_ID for no key update;
    get diagnostics held = row_count;
  end if;
  if held < coalesce(cardinality(p_books), 0) then
    perform zandor_require_books(p_books || p_others);
  elsif p_others is not null and cardinality(p_others) > 0 then
    perform zandor_require_books(p_others);
  end if;
end $$;

-- Adds p_qty (may be negative) to one stock row, creating the row when
-- missing. One statement with a relative increment: concurrent sessions
-- queue on the row and neither change is lost.
create or replace function zandor_stock_add(p_book integer, p_lib integer, p_store text, p_qty integer)
  returns void language plpgsql as $$
begin
  if p_book is null or p_lib is null or coalesce(p_qty, 0) = 0 then
    return;
  end if;
  perform zandor_lock_books(array[p_book]);
  perform zandor_require_books(array[p_book]);
  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
  values (p_book, p_lib, coalesce(p_store, ''), p_qty, zandor_stock_discount(p_book), '0', '0', getdate())
  on conflict (BOOK_ID, LIB_NO, STORE_NO)
  do update set LIB = INV_LIBUP.LIB + excluded.LIB, LASTUPTIME = excluded.LASTUPTIME;
end $$;

-- Gives back what a removed line took: only an existing row changes.
create or replace function zandor_stock_giveback(p_book integer, p_lib integer, p_store text, p_qty integer)
  returns void language plpgsql as $$
begin
  if p_book is null or p_lib is null or coalesce(p_qty, 0) = 0 then
    return;
  end if;
  perform zandor_lock_books(array[p_book]);
  update INV_LIBUP set LIB = LIB + p_qty, LASTUPTIME = getdate()
   where BOOK_ID = p_book and LIB_NO = p_lib and STORE_NO = coalesce(p_store, '');
end $$;

-- Moves a line's effect from its old (book, warehouse, department) to its
-- new one; p_old_qty and p_new_qty are the signed stock effects, p_old_seq
-- and p_new_seq the line's numbers (and p_old_t, p_new_t its bill's dates)
-- before and after, for the journal (zandor_stock_late).
drop function if exists zandor_stock_change(integer, integer, text, integer, integer, integer, text, integer);
create or replace function zandor_stock_change(p_old_book integer, p_old_lib integer, p_old_store text, p_old_qty integer,
                                               p_old_seq bigint, p_old_t timestamp,
                                               p_new_book integer, p_new_lib integer, p_new_store text, p_new_qty integer,
                                               p_new_seq bigint, p_new_t timestamp)
  returns void language plpgsql as $$
begin
  perform zandor_lock_books(array(select b from unnest(array[p_old_book, p_new_book]) b where b is not null order by b));
  if p_old_book is not distinct from p_new_book and p_old_lib is not distinct from p_new_lib
     and p_old_store is not distinct from p_new_store and p_old_seq is not distinct from p_new_seq then
    perform zandor_stock_add(p_new_book, p_new_lib, p_new_store, coalesce(p_new_qty, 0) - coalesce(p_old_qty, 0));
    perform zandor_stock_late(p_new_book, p_new_lib, p_new_store, coalesce(p_new_qty, 0) - coalesce(p_old_qty, 0),
                              p_new_seq, p_new_t);
  else
    perform zandor_stock_giveback(p_old_book, p_old_lib, p_old_store, -coalesce(p_old_qty, 0));
    perform zandor_stock_late(p_old_book, p_old_lib, p_old_store, -coalesce(p_old_qty, 0), p_old_seq, p_old_t, true);
    perform zandor_stock_add(p_new_book, p_new_lib, p_new_store, p_new_qty);
    perform zandor_stock_late(p_new_book, p_new_lib, p_new_store, p_new_qty, p_new_seq, p_new_t);
  end if;
end $$;

-- Stock procedures called by the program and the maintenance tools.

create or replace function INS_INVLIBUP1(fbook_id text, fstore_no text, flibno text) returns void
  language plpgsql as $$
begin
  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, LIB_POSITION, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
  values (trim(fbook_id)::integer, trim(flibno)::smallint, coalesce(trim(fstore_no), ''), 0, '0',
          zandor_stock_discount(trim(fbook_id)::integer), '0', '0', getdate())
  on conflict do nothing;
end $$;

create or replace function INS_INVLIBUPEW(fbook_id text, fstore_no text, flibno text) returns void
  language plpgsql as $$
begin
  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, LIB_POSITION, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
  values (trim(fbook_id)::integer, trim(flibno)::smallint, coalesce(trim(fstore_no), ''), 0, '0', 0.65, '0', '0', getdate())
  on conflict do nothing;
end $$;

-- The stock rows a book lacks in a department, one per warehouse.
create or replace function INS_INVLIBUP(fbook_id text, fstore_no text) returns void
  language plpgsql as $$
declare
  l smallint;
begin
  for l in select LIB_NO from BAS_LIBINFO order by LIB_NO loop
    perform INS_INVLIBUP1(fbook_id, fstore_no, l::text);
  end loop;
end $$;

-- Re-reads a book's cost discount from its purchase lines: the lowest in
-- the warehouse, else the lowest anywhere; written to every row of the book.
create or replace function REGET_INVDISCOUNT(fbook_id text, flibno integer) returns void
  language plpgsql as $$
declare
  b integer := trim(fbook_id)::integer;
  d numeric;
begin
  select min(DISCOUNT) into d from PUR_LOADDETAIL where BOOK_ID = b and LIB_NO = flibno;
  if coalesce(d, 0) = 0 then
    select min(DISCOUNT) into d from PUR_LOADDETAIL where BOOK_ID = b;
  end if;
  if coalesce(d, 0) <> 0 then
    update INV_LIBUP set DISCOUNT = d where BOOK_ID = b;
  end if;
end $$;

-- Transfer effects for the maintenance recalculation: one department's rows
-- (the given one, else the default department), never every department's.
create or replace function spCalLibINVEXCH_IN(bookid integer, number integer, inlib_no smallint, p_store text default null)
  returns void language plpgsql as $$
begin
  perform zandor_stock_add(bookid, inlib_no, zandor_stock_store(p_store), number);
end $$;

create or replace function spCalLibINVEXCH_OUT(bookid integer, number integer, outlib_no smallint, p_store text default null)
  returns void language plpgsql as $$
begin
  perform zandor_stock_add(bookid, outlib_no, zandor_stock_store(p_store), -number);
end $$;

create or replace function spCalLibINVEXCH(bookid integer, number integer, inlib_no smallint, outlib_no smallint,
                                           p_store text default null)
  returns void language plpgsql as $$
begin
  if inlib_no is not distinct from outlib_no then
    return;
  end if;
  perform spCalLibINVEXCH_IN(bookid, number, inlib_no, p_store);
  perform spCalLibINVEXCH_OUT(bookid, number, outlib_no, p_store);
end $$;

-- The date a transfer line is ordered by when it carries no number: its
-- bill's, else its own.
create or replace function zandor_exch_date(p_order text, p_line_date timestamp) returns timestamp
  language sql stable as $$
    select coalesce((select ORDER_DATE from INV_EXCHMASTER where ORDER_NO = p_order), p_line_date)
  $$;

-- A line as zandor_stock_late_lines reads it: book, warehouse, department,
-- quantity, number, bill number, line date.
do $$
begin
  if not exists (select 1 from pg_type where typname = 'zandor_stock_line') then
    create type zandor_stock_line as (book integer, lib integer, store text, qty bigint, seq bigint, ord text,
                                      d timestamp);
  end if;
end $$;

-- zandor_stock_late for the lines of one statement: each line moved
-- p_sign * quantity. Only lines numbered below the latest snapshot are
-- looked at (a new line that waited for a count, or an old one changed);
-- the date of an unnumbered line is its bill's (p_header).
drop function if exists zandor_stock_late_lines(text, integer, integer[], integer[], text[], bigint[], bigint[], text[],
                                                timestamp[], boolean);
create or replace function zandor_stock_late_lines(p_header text, p_sign integer, p_lines zandor_stock_line[],
                                                   p_existing boolean)
  returns void language plpgsql as $$
declare
  last bigint := coalesce(zandor_stock_last_snapshot(), 0);
  x record;
  t timestamp;
begin
  for x in select * from unnest(p_lines) l
            where l.book is not null and l.lib is not null and coalesce(l.qty, 0) <> 0
              and (l.seq is null or l.seq < last) loop
    t := x.d;
    if x.seq is null then
      execute format('select coalesce((select ORDER_DATE from %I where ORDER_NO = $1), $2)', p_header)
         into t using x.ord, x.d;
    end if;
    perform zandor_stock_late(x.book, x.lib, x.store, p_sign * x.qty, x.seq, t, p_existing);
  end loop;
end $$;

-- Receipt lines ------------------------------------------------------------

-- Fills a line's department and warehouse from its bill when the writer left
-- them empty. The trigger names the bill's header table (one of the fixed
-- header tables of the schema, never outside input).
create or replace function zandor_line_fill() returns trigger
  language plpgsql as $$
declare
  m record;
begin
  if zandor_trigger_off(TG_NAME) then return new; end if;
  if coalesce(new.STORE_NO, '') = '' or new.LIB_NO is null then
    execute format('select STORE_NO, LIB_NO from %I where ORDER_NO = $1', TG_ARGV[0]) into m using new.ORDER_NO;
    if coalesce(new.STORE_NO, '') = '' then new.STORE_NO := zandor_stock_store(m.STORE_NO); end if;
    if new.LIB_NO is null then new.LIB_NO := m.LIB_NO; end if;
  end if;
  return new;
end $$;
drop trigger if exists TR_LOADDETAIL_FILL on PUR_LOADDETAIL;
create trigger TR_LOADDETAIL_FILL before insert or update on PUR_LOADDETAIL
  for each row when (coalesce(new.STORE_NO, '') = '' or new.LIB_NO is null)
  execute function zandor_line_fill('pur_loadmaster');
drop function if exists zandor_loaddetail_fill();

-- Whether a receipt of department p_dept names the main supplier of book
-- p_book: at a site of a chain only a receipt of the book's own site does
-- (a receipt at another shop keeps its supplier to itself, or the two
-- sites would disagree on the book), at a single shop every receipt.
-- (p_site: this site's code, which a statement over many lines reads once
-- and gives each line: asked of the settings each time, it was read up to
-- three times a call, 2.4 s for a million received lines at a single shop
-- and more at a site of a chain)
create or replace function zandor_receipt_sets_supplier(p_dept text, p_book_dept text, p_site text) returns boolean
  language sql immutable as $$
    select p_site is null
        or coalesce(nullif(trim(p_dept), ''), p_site) = coalesce(nullif(trim(p_book_dept), ''), p_site)
  $$;
create or replace function zandor_receipt_sets_supplier(p_dept text, p_book_dept text) returns boolean
  language sql stable as $$ select zandor_receipt_sets_supplier(p_dept, p_book_dept, zandor_site_code()) $$;

-- What a receipt line tells the catalogue and the stock rows, each row
-- written once: the line's quantity (and shelf position) on its own stock
-- row, the book's distribution discount always; for goods receipts ('L')
-- also the main supplier, the cost discount of every stock row of the book
-- (at a site of a chain: of the rows of the receipt's shop, since each
-- shop's rows carry what that shop paid; the others are that shop's own),
-- and the last receipt date (which only moves forward). p_qty is 0 when the
-- caller moved the quantity itself.
create or replace function zandor_receipt_apply(p_book integer, p_lib integer, p_store text, p_qty integer,
                                                p_position text, p_discount numeric, p_ctype text, p_client text,
                                                p_date timestamp, p_last timestamp)
  returns void language plpgsql as $$
declare
  goods  boolean := p_ctype = 'L';
  newer  boolean := p_ctype = 'L' and p_date is not null and (p_last is null or p_date > p_last);
  pos    text := nullif(p_position, '');
  chain  boolean := zandor_site_code() is not null;
begin
  if p_book is null then
    return;
  end if;
  if p_lib is not null and coalesce(p_qty, 0) <> 0 then
    insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
    values (p_book, p_lib, coalesce(p_store, ''), 0, zandor_stock_discount(p_book), '0', '0', getdate())
    on conflict do nothing;
  end if;
  update INV_LIBUP
     set LIB = LIB + case when LIB_NO = p_lib and STORE_NO = p_store then coalesce(p_qty, 0) else 0 end,
         LASTUPTIME = getdate(),
         LIB_POSITION = case when pos is not null and LIB_NO = p_lib and STORE_NO = p_store then pos
                             else LIB_POSITION end,
         DISCOUNT = case when goods and (not chain or STORE_NO = p_store) then p_discount
                         else DISCOUNT end,
         STS_TIME = case when newer and LIB_NO = p_lib and STORE_NO = p_store then p_date else STS_TIME end
   where BOOK_ID = p_book;
  update BAS_BOOKINFO
     set DISTRIB_DISCOUNT = case when STORE_NO = p_store then p_discount else DISTRIB_DISCOUNT end,
         CLIENT_ID = case when goods and p_client is not null then p_client else CLIENT_ID end,
         FTIME1 = case when newer then p_date else FTIME1 end
   where BOOK_ID = p_book and (STORE_NO = p_store or goods);
end $$;

drop function if exists zandor_receipt_marks(integer, integer, text, numeric, text, text, timestamp, timestamp);

-- New receipt lines arrive in sets (a bill's lines in one insert), so the
-- rule runs once per statement over all of them: every stock and catalogue
-- row of a book is written once, however many lines name it. Within the
-- statement the lines count in their insertion order (SELF_ADDID), so the
-- last line of a book leaves its discount and shelf position, as writing
-- the lines one after another would; the receipt date moves a book's
-- STS_TIME/FTIME1 forward once (the latest date, its first line's row).
create or replace function zandor_tr_loaddetail_ins() returns trigger
  language plpgsql as $$
declare
  -- the department of lines saved without one (zandor_stock_store), read
  -- once for all lines instead of once per line
  dflt varchar := zandor_stock_store(null);
  -- at a site of a chain a receipt's cost discount goes to its shop's rows
  site varchar := zandor_site_code();
  chain boolean := site is not null;
  stamped text;
  -- the sending shop's warehouse whose rows the exchange brings itself
  own_shop varchar;
  own_lib integer;
begin
  if zandor_trigger_off('TR_LOADDETAIL_INS') then return null; end if;
  select o.shop, o.lib into own_shop, own_lib from zandor_exchange_stock_rows() o;
  perform zandor_lock_require_books(array(select distinct BOOK_ID from new_lines where BOOK_ID is not null order by 1));

  -- The statements that read the lines with other tables go through
  -- EXECUTE, so that each is planned for this statement's lines. A
  -- statement of a rule is read once per session, and with it the number
  -- of lines of its first call, which every later plan of it assumes (the
  -- variables' values do not change that): after a one-line receipt, a
  -- 20,000-line import joined its lines to each other line by line and
  -- took four minutes; after a large import, each one-line receipt read
  -- every stock row to find the missing ones.
  execute $q$
  update PUR_ORDERDETAIL o set INQTY = o.INQTY + w.qty
    from (select FSTR1, BOOK_ID, sum(NUMBER) as qty from new_lines
           where coalesce(FSTR1, '') <> '' group by FSTR1, BOOK_ID) w
   where o.ORDER_NO = w.FSTR1 and o.BOOK_ID = w.BOOK_ID $q$;

  -- the stock rows that lines with a quantity need (the cost discount is
  -- looked up only for rows still missing; received lines' rows take the
  -- exchange's stamp in this statement, see zandor_stamp_rows)
  stamped := zandor_stamp_rows('inv_libup');
  execute $q$
  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME, TRANFLAG)
  select distinct on (k.BOOK_ID, k.LIB_NO, k.st) k.BOOK_ID, k.LIB_NO, k.st, 0, zandor_stock_discount(k.BOOK_ID),
         '0', '0', zandor_stamped_time(zandor_other_shop(k.st, (select zandor_chain_shop())), getdate()), zandor_stamped_flag(null)
    from (select BOOK_ID, LIB_NO, coalesce(nullif(trim(STORE_NO), ''), $1)::varchar as st from new_lines
           where BOOK_ID is not null and LIB_NO is not null and coalesce(NUMBER, 0) <> 0) k
   where not exists (select 1 from INV_LIBUP s where s.BOOK_ID = k.BOOK_ID and s.LIB_NO = k.LIB_NO and s.STORE_NO = k.st)
     and ($2::varchar is null or k.st <> $2 or k.LIB_NO <> $3)
   order by k.BOOK_ID, k.LIB_NO, k.st
  on conflict do nothing $q$ using dflt, own_shop, own_lib;
  perform zandor_stamp_rows_done(stamped);

  execute $q$
  with l as (
    select n.SELF_ADDID as id, n.BOOK_ID as book, n.LIB_NO as lib,
           coalesce(nullif(trim(n.STORE_NO), ''), $1)::varchar as st,
           coalesce(n.NUMBER, 0) as qty, nullif(n.LIB_POSITION, '') as pos, n.DISCOUNT as disc,
           coalesce(m.CTYPE = 'L', false) as goods, m.CLIENT_ID as client, m.ORDER_DATE as d, m.STORE_NO1 as dept
      from new_lines n left join PUR_LOADMASTER m on m.ORDER_NO = n.ORDER_NO
     where n.BOOK_ID is not null),
  books as (select distinct book from l),
  last as (select s.BOOK_ID as book, max(s.STS_TIME) as t from INV_LIBUP s
            where s.BOOK_ID in (select book from books) group by s.BOOK_ID),
  newer as (select distinct on (l.book) l.book, l.lib, l.st, l.d
              from l left join last on last.book = l.book
             where l.goods and l.d is not null and (last.t is null or l.d > last.t)
             order by l.book, l.d desc, l.id),
  -- (a data-modifying part runs exactly once)
  catalogue as (
    update BAS_BOOKINFO b
       set DISTRIB_DISCOUNT = case when x.has_d then x.d_disc else b.DISTRIB_DISCOUNT end,
           CLIENT_ID = case when x.has_g then x.client else b.CLIENT_ID end,
           FTIME1 = coalesce(x.ftime, b.FTIME1)
      from (select l.book,
                   coalesce(bool_or(l.st = bk.STORE_NO), false) as has_d,
                   (array_agg(l.disc order by l.id desc) filter (where l.st = bk.STORE_NO))[1] as d_disc,
                   coalesce(bool_or(l.goods and zandor_receipt_sets_supplier(l.dept, bk.STORE_NO1, $5)), false) as has_g,
                   (array_agg(l.client order by l.id desc)
                      filter (where l.goods and zandor_receipt_sets_supplier(l.dept, bk.STORE_NO1, $5)))[1] as client,
                   max(nw.d) as ftime
              from l join BAS_BOOKINFO bk on bk.BOOK_ID = l.book
              left join newer nw on nw.book = l.book
             group by l.book) x
     where b.BOOK_ID = x.book and (x.has_d or x.has_g)
       -- a book that already says what the lines say is left as it is (and
       -- is not stamped as changed): a site receiving another's receipts
       -- finds its books carrying them already
       and (case when x.has_d then x.d_disc else b.DISTRIB_DISCOUNT end,
            case when x.has_g then x.client else b.CLIENT_ID end,
            coalesce(x.ftime, b.FTIME1)) is distinct from (b.DISTRIB_DISCOUNT, b.CLIENT_ID, b.FTIME1)
    returning 1)
  update INV_LIBUP s
     set LIB = s.LIB + coalesce(p.qty, 0),
         LASTUPTIME = getdate(),
         LIB_POSITION = coalesce(p.pos, s.LIB_POSITION),
         DISCOUNT = case when p.has_g then p.g_disc else s.DISCOUNT end,
         STS_TIME = coalesce(p.sts, s.STS_TIME)
    from (select s2.SELF_ADDID, q.qty, q.pos, g.book is not null as has_g, g.disc as g_disc, nw.d as sts
            from INV_LIBUP s2
            join books on books.book = s2.BOOK_ID
            left join (select book, lib, st, sum(qty) as qty,
                              (array_agg(pos order by id desc) filter (where pos is not null))[1] as pos
                         from l where lib is not null group by book, lib, st) q
                   on q.book = s2.BOOK_ID and q.lib = s2.LIB_NO and q.st = s2.STORE_NO
            left join (select book, case when $2 then st end as st, (array_agg(disc order by id desc))[1] as disc
                         from l where goods group by 1, 2) g
                   on g.book = s2.BOOK_ID and (g.st is null or g.st = s2.STORE_NO)
            left join newer nw on nw.book = s2.BOOK_ID and nw.lib = s2.LIB_NO and nw.st = s2.STORE_NO
           where $3::varchar is null or s2.STORE_NO <> $3 or s2.LIB_NO <> $4) p
   where s.SELF_ADDID = p.SELF_ADDID
     -- a row the lines leave as it is keeps its time
     and (s.LIB + coalesce(p.qty, 0), coalesce(p.pos, s.LIB_POSITION),
          case when p.has_g then p.g_disc else s.DISCOUNT end, coalesce(p.sts, s.STS_TIME))
         is distinct from (s.LIB, s.LIB_POSITION, s.DISCOUNT, s.STS_TIME) $q$ using dflt, chain, own_shop, own_lib, site;
  -- only lines numbered below the latest snapshot can lie before one
  if exists (select 1 from new_lines where STOCK_SEQ is null or STOCK_SEQ < (select coalesce(zandor_stock_last_snapshot(), 0))) then
    perform zandor_stock_late_lines('pur_loadmaster', 1,
                                    array(select row(BOOK_ID, LIB_NO, coalesce(nullif(trim(STORE_NO), ''), dflt), NUMBER,
                                                     STOCK_SEQ, ORDER_NO, ORDER_DATED)::zandor_stock_line from new_lines),
                                    false);
  end if;
  return null;
end $$;
drop trigger if exists TR_LOADDETAIL_INS on PUR_LOADDETAIL;
create trigger TR_LOADDETAIL_INS after insert on PUR_LOADDETAIL
  referencing new table as new_lines
  for each statement execute function zandor_tr_loaddetail_ins();

-- A changed receipt line: stock moves off the old (book, warehouse) onto the
-- new one, purchase-order and customer-order write-offs follow the line.
create or replace function zandor_tr_in_upd() returns trigger
  language plpgsql as $$
declare
  m         record;
  st_old    varchar;
  st        varchar;
  last      timestamp;
  co_old    varchar;
  co_new    varchar;
begin
  if zandor_trigger_off('TR_IN_UPD') then return null; end if;
  perform zandor_lock_books(array(select b from unnest(array[old.BOOK_ID, new.BOOK_ID]) b where b is not null order by b));
  if new.BOOK_ID is distinct from old.BOOK_ID then
    perform zandor_require_books(array[new.BOOK_ID]);
  end if;
  st_old := zandor_stock_store(old.STORE_NO);
  st := zandor_stock_store(new.STORE_NO);
  select CLIENT_ID, CTYPE, ORDER_DATE, STORE_NO1 into m from PUR_LOADMASTER where ORDER_NO = new.ORDER_NO;
  select max(STS_TIME) into last from INV_LIBUP where BOOK_ID = new.BOOK_ID;

  if new.BOOK_ID is not null and new.LIB_NO is not null then
    insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, LIB_POSITION, DISCOUNT, STS, STS_TIME, TRANS_FLAG, LASTUPTIME)
    values (new.BOOK_ID, new.LIB_NO, st, 0, new.LIB_POSITION, zandor_stock_discount(new.BOOK_ID), '0', m.ORDER_DATE, '0', getdate())
    on conflict do nothing;
  end if;
  perform zandor_stock_change(old.BOOK_ID, old.LIB_NO, st_old, old.NUMBER, old.STOCK_SEQ, coalesce(m.ORDER_DATE, old.ORDER_DATED),
                              new.BOOK_ID, new.LIB_NO, st, new.NUMBER, new.STOCK_SEQ, coalesce(m.ORDER_DATE, new.ORDER_DATED));

  -- purchase-order write-off follows the line's order, book and quantity
  if old.FSTR1 is distinct from new.FSTR1 or old.BOOK_ID is distinct from new.BOOK_ID
     or old.NUMBER is distinct from new.NUMBER then
    if coalesce(old.FSTR1, '') <> '' then
      update PUR_ORDERDETAIL set INQTY = INQTY - old.NUMBER where ORDER_NO = old.FSTR1 and BOOK_ID = old.BOOK_ID;
    end if;
    if coalesce(new.FSTR1, '') <> '' then
      update PUR_ORDERDETAIL set INQTY = INQTY + new.NUMBER where ORDER_NO = new.FSTR1 and BOOK_ID = new.BOOK_ID;
    end if;
  end if;

  -- customer orders this receipt served
  if old.NUMBER is distinct from new.NUMBER or old.BOOK_ID is distinct from new.BOOK_ID
     or old.ORDER_NO is distinct from new.ORDER_NO then
    select max(ORDER_NO) into co_old from SAL_ORDERDETAIL where BOOK_ID = old.BOOK_ID and PURNO = old.ORDER_NO;
    select max(ORDER_NO) into co_new from SAL_ORDERDETAIL where BOOK_ID = new.BOOK_ID and PURNO = new.ORDER_NO;
    if co_old is not null then
      update SAL_ORDERDETAIL set INQTY = INQTY - old.NUMBER
       where ORDER_NO = co_old and BOOK_ID = old.BOOK_ID and PURNO = old.ORDER_NO;
    end if;
    if co_new is not null then
      update SAL_ORDERDETAIL set INQTY = INQTY + new.NUMBER
       where ORDER_NO = co_new and BOOK_ID = new.BOOK_ID and PURNO = new.ORDER_NO;
    end if;
  end if;

  perform zandor_receipt_apply(new.BOOK_ID, new.LIB_NO, st, 0, new.LIB_POSITION, new.DISCOUNT, m.CTYPE,
                               case when zandor_receipt_sets_supplier(m.STORE_NO1,
                                                                      (select STORE_NO1 from BAS_BOOKINFO where BOOK_ID = new.BOOK_ID))
                                    then m.CLIENT_ID end,
                               m.ORDER_DATE, last);
  return null;
end $$;
drop trigger if exists TR_IN_UPD on PUR_LOADDETAIL;
create trigger TR_IN_UPD after update on PUR_LOADDETAIL
  for each row execute function zandor_tr_in_upd();

create or replace function zandor_tr_loaddetail_del() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_LOADDETAIL_DEL') then return null; end if;
  perform zandor_stock_giveback(old.BOOK_ID, old.LIB_NO, zandor_stock_store(old.STORE_NO), -old.NUMBER);
  perform zandor_stock_late(old.BOOK_ID, old.LIB_NO, zandor_stock_store(old.STORE_NO), -old.NUMBER, old.STOCK_SEQ,
                            coalesce((select ORDER_DATE from PUR_LOADMASTER where ORDER_NO = old.ORDER_NO), old.ORDER_DATED),
                            true);
  if coalesce(old.FSTR1, '') <> '' then
    update PUR_ORDERDETAIL set INQTY = INQTY - old.NUMBER where ORDER_NO = old.FSTR1 and BOOK_ID = old.BOOK_ID;
  end if;
  return null;
end $$;
drop trigger if exists TR_LOADDETAIL_DEL on PUR_LOADDETAIL;
create trigger TR_LOADDETAIL_DEL after delete on PUR_LOADDETAIL
  for each row execute function zandor_tr_loaddetail_del();

-- Transfer lines ------------------------------------------------------------

create or replace function zandor_exchdetail_fill() returns trigger
  language plpgsql as $$
declare
  m record;
begin
  if zandor_trigger_off('TR_EXCHDETAIL_FILL') then return new; end if;
  if coalesce(new.STORE_NO, '') = '' or new.OUTLIB_NO is null or new.INLIB_NO is null then
    select STORE_NO, OUTLIB_NO, INLIB_NO into m from INV_EXCHMASTER where ORDER_NO = new.ORDER_NO;
    if coalesce(new.STORE_NO, '') = '' then new.STORE_NO := zandor_stock_store(m.STORE_NO); end if;
    new.OUTLIB_NO := coalesce(new.OUTLIB_NO, m.OUTLIB_NO);
    new.INLIB_NO := coalesce(new.INLIB_NO, m.INLIB_NO);
  end if;
  return new;
end $$;
drop trigger if exists TR_EXCHDETAIL_FILL on INV_EXCHDETAIL;
create trigger TR_EXCHDETAIL_FILL before insert or update on INV_EXCHDETAIL
  for each row execute function zandor_exchdetail_fill();

-- Stock effect of one transfer line on one warehouse: in +n, out -n; a line
-- whose two warehouses are the same moves nothing.
create or replace function zandor_exch_effect(p_lib integer, p_in integer, p_out integer, p_qty integer)
  returns integer language sql immutable as $$
    select case when p_in is not distinct from p_out then 0
                when p_lib = p_in then coalesce(p_qty, 0)
                when p_lib = p_out then -coalesce(p_qty, 0)
                else 0 end
  $$;

-- New transfer lines arrive in sets (a bill's lines in one insert), so the
-- rule runs once per statement over all of them, as the sales and receipt
-- rules do: each line takes its quantity out of its OUTLIB_NO and puts it
-- into its INLIB_NO (nothing when the two are the same), each stock row is
-- written once with the summed effect of its lines, and the books are
-- locked first, in key order.
create or replace function zandor_tr_exchdetail_ins() returns trigger
  language plpgsql as $$
declare
  -- the department of lines saved without one, read once for all lines
  dflt varchar := zandor_stock_store(null);
  moves zandor_stock_line[];
begin
  if zandor_trigger_off('TR_EXCHDETAIL_INS') then return null; end if;
  -- both sides of every line that moves stock, with the date the journal
  -- orders an unnumbered line by (its bill's, else its own)
  moves := array(
    select row(n.BOOK_ID, x.lib, coalesce(nullif(trim(n.STORE_NO), ''), dflt), x.qty, n.STOCK_SEQ, n.ORDER_NO,
               coalesce(m.ORDER_DATE, n.ORDER_DATED))::zandor_stock_line
      from new_lines n
      left join INV_EXCHMASTER m on m.ORDER_NO = n.ORDER_NO
     cross join lateral (values (n.INLIB_NO::integer, zandor_exch_effect(n.INLIB_NO, n.INLIB_NO, n.OUTLIB_NO, n.NUMBER)),
                                (n.OUTLIB_NO::integer, zandor_exch_effect(n.OUTLIB_NO, n.INLIB_NO, n.OUTLIB_NO, n.NUMBER)))
                        as x(lib, qty)
     where n.BOOK_ID is not null and x.lib is not null and x.qty <> 0);
  perform zandor_lock_books(array(select distinct book from unnest(moves) order by 1));
  perform zandor_require_books(array(select distinct book from unnest(moves)));
  -- a missing row starts at the moved quantity with the book's cost discount,
  -- an existing one moves by it (relative: concurrent sessions queue on it)
  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
  select k.book, k.lib, k.store, k.qty, zandor_stock_discount(k.book), '0', '0', getdate()
    from (select book, lib, store::varchar as store, sum(qty) as qty from unnest(moves) group by 1, 2, 3) k
   order by k.book, k.lib, k.store
  on conflict (BOOK_ID, LIB_NO, STORE_NO)
  do update set LIB = INV_LIBUP.LIB + excluded.LIB, LASTUPTIME = excluded.LASTUPTIME;
  -- only lines numbered below the latest snapshot can lie before one
  if exists (select 1 from unnest(moves) where seq is null or seq < (select coalesce(zandor_stock_last_snapshot(), 0))) then
    perform zandor_stock_late_lines('inv_exchmaster', 1, moves, false);
  end if;
  return null;
end $$;

-- Each side of a changed line moves on its own, so swapped or changed
-- warehouses end where a delete and a fresh insert would leave them.
create or replace function zandor_tr_exchdetail_upd() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_EXCHDETAIL_UPD') then return null; end if;
  perform zandor_stock_change(old.BOOK_ID, old.INLIB_NO, zandor_stock_store(old.STORE_NO),
                              zandor_exch_effect(old.INLIB_NO, old.INLIB_NO, old.OUTLIB_NO, old.NUMBER),
                              old.STOCK_SEQ, zandor_exch_date(old.ORDER_NO, old.ORDER_DATED),
                              new.BOOK_ID, new.INLIB_NO, zandor_stock_store(new.STORE_NO),
                              zandor_exch_effect(new.INLIB_NO, new.INLIB_NO, new.OUTLIB_NO, new.NUMBER),
                              new.STOCK_SEQ, zandor_exch_date(new.ORDER_NO, new.ORDER_DATED));
  perform zandor_stock_change(old.BOOK_ID, old.OUTLIB_NO, zandor_stock_store(old.STORE_NO),
                              zandor_exch_effect(old.OUTLIB_NO, old.INLIB_NO, old.OUTLIB_NO, old.NUMBER),
                              old.STOCK_SEQ, zandor_exch_date(old.ORDER_NO, old.ORDER_DATED),
                              new.BOOK_ID, new.OUTLIB_NO, zandor_stock_store(new.STORE_NO),
                              zandor_exch_effect(new.OUTLIB_NO, new.INLIB_NO, new.OUTLIB_NO, new.NUMBER),
                              new.STOCK_SEQ, zandor_exch_date(new.ORDER_NO, new.ORDER_DATED));
  return null;
end $$;

-- Deleted transfer lines give back what they moved, once per statement as
-- the insert rule books them: only stock rows that exist change.
create or replace function zandor_tr_exchdetail_del() returns trigger
  language plpgsql as $$
declare
  dflt varchar := zandor_stock_store(null);
  moves zandor_stock_line[];
begin
  if zandor_trigger_off('TR_EXCHDETAIL_DEL') then return null; end if;
  moves := array(
    select row(o.BOOK_ID, x.lib, coalesce(nullif(trim(o.STORE_NO), ''), dflt), x.qty, o.STOCK_SEQ, o.ORDER_NO,
               coalesce(m.ORDER_DATE, o.ORDER_DATED))::zandor_stock_line
      from old_lines o
      left join INV_EXCHMASTER m on m.ORDER_NO = o.ORDER_NO
     cross join lateral (values (o.INLIB_NO::integer, -zandor_exch_effect(o.INLIB_NO, o.INLIB_NO, o.OUTLIB_NO, o.NUMBER)),
                                (o.OUTLIB_NO::integer, -zandor_exch_effect(o.OUTLIB_NO, o.INLIB_NO, o.OUTLIB_NO, o.NUMBER)))
                        as x(lib, qty)
     where o.BOOK_ID is not null and x.lib is not null and x.qty <> 0);
  perform zandor_lock_books(array(select distinct book from unnest(moves) order by 1));
  update INV_LIBUP s set LIB = s.LIB + k.qty, LASTUPTIME = getdate()
    from (select book, lib, store, sum(qty) as qty from unnest(moves) group by 1, 2, 3) k
   where s.BOOK_ID = k.book and s.LIB_NO = k.lib and s.STORE_NO = k.store;
  if exists (select 1 from unnest(moves) where seq is null or seq < (select coalesce(zandor_stock_last_snapshot(), 0))) then
    perform zandor_stock_late_lines('inv_exchmaster', 1, moves, true);
  end if;
  return null;
end $$;
drop trigger if exists TR_EXCHDETAIL_INS on INV_EXCHDETAIL;
create trigger TR_EXCHDETAIL_INS after insert on INV_EXCHDETAIL
  referencing new table as new_lines
  for each statement execute function zandor_tr_exchdetail_ins();
drop trigger if exists TR_EXCHDETAIL_UPD on INV_EXCHDETAIL;
create trigger TR_EXCHDETAIL_UPD after update on INV_EXCHDETAIL
  for each row execute function zandor_tr_exchdetail_upd();
drop trigger if exists TR_EXCHDETAIL_DEL on INV_EXCHDETAIL;
create trigger TR_EXCHDETAIL_DEL after delete on INV_EXCHDETAIL
  referencing old table as old_lines
  for each statement execute function zandor_tr_exchdetail_del();

-- Count sheets ----------------------------------------------------------------

-- A sheet booked into stock (INVFLAG '1') draws its number then: the count
-- is a snapshot at that number (see "One truth for stock" above). The
-- stocktake end, which writes its rows in batches and journals each row as
-- a snapshot numbered in its batch, books its sheets with the number it
-- drew before its first batch instead (this rule switched off for that
-- statement): a counted row's batch snapshot, numbered later, is what the
-- recalculation reads for it.
-- STOCK_SEQ 0 marks a sheet booked in another database (read from a table
-- file): history here, never a snapshot, since nothing it counted moved
-- this database's stock. It keeps its 0 when inserted.
create or replace function zandor_tr_check_booked() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off(TG_NAME) then return new; end if;
  if tg_op = 'INSERT' and new.STOCK_SEQ = 0 then return new; end if;
  new.STOCK_SEQ := nextval('zandor_stock_seq');
  return new;
end $$;
drop trigger if exists TR_INV_CHECK_BOOKED_INS on INV_CHECK;
create trigger TR_INV_CHECK_BOOKED_INS before insert on INV_CHECK
  for each row when (new.INVFLAG = '1') execute function zandor_tr_check_booked();
drop trigger if exists TR_INV_CHECK_BOOKED_UPD on INV_CHECK;
create trigger TR_INV_CHECK_BOOKED_UPD before update of INVFLAG on INV_CHECK
  for each row when (new.INVFLAG = '1' and old.INVFLAG is distinct from '1') execute function zandor_tr_check_booked();

-- The begin and the end of a stocktake hold the mode row (SYS_CONFIG
-- 'check') for their whole transaction. A count sheet written meanwhile is
-- refused at once with a message instead of slipping in between two steps
-- of the end (booked half, or flagged without being booked); once the end
-- has committed the clerk saves again. Saves that come first are waited for
-- by the end, which then books them. An end writes its stock in batches
-- between its first and its last transaction, with the mode row at
-- 'ending' meanwhile (and after a crash until it is called again): a sheet
-- is refused then too. The gate is not switched off with the rules: only a
-- bulk step's own writes pass it, and a bulk step waits for the begin or
-- the end (they hold the batch lock too).
create or replace function zandor_tr_check_gate() returns trigger
  language plpgsql as $$
declare
  v text;
begin
  if zandor_in_bulk_step() then return null; end if;
  begin
    select VALUE1 into v from SYS_CONFIG where KEY1 = 'check' for key share nowait;
  exception when lock_not_available then
    v := 'ending';
  end;
  if trim(coalesce(v, '')) = 'ending' then
    raise exception '正在开始或结束盘点，盘点单现在不能保存，请等盘点操作完成后再保存！' using errcode = 'ZR001';
  end if;
  return null;
end $$;
select zandor_make_trigger(t, n, 'before insert or update or delete', 'statement', 'zandor_tr_check_gate()')
  from (values ('INV_CHECK', 'TR_INV_CHECK_GATE'), ('INV_CHECKDETAIL1', 'TR_CHECKDETAIL1_GATE')) v (t, n);

-- A book another site of the chain may hold is retired instead of deleted
-- at its owner (zandor_may_be_elsewhere): the other site's stock rows and
-- bills name it, and its sales of it come here. The book window says so.
drop trigger if exists TR_RETIRE_INSTEAD on BAS_BOOKINFO;
create trigger TR_RETIRE_INSTEAD before delete on BAS_BOOKINFO
  for each row execute function zandor_tr_retire_instead('book_id');

-- A book deleted here (its window, any single delete with the rules on)
-- takes its stock rows with it: a stock row of a book that is gone names
-- nothing, no recalculation or stocktake finds it again, and the exchange
-- would carry it to a site that never had the book. Rows at 0 go; a book
-- that still holds stock anywhere here is not deleted, as its copies would
-- leave the stock value without a bill. Runs after the retire rule (by
-- name): a book another site may hold is retired and keeps its rows. Bulk
-- steps (merges, 系统初始化), the exchange and the loads handle stock rows
-- themselves.
create or replace function zandor_tr_stock_rows_with_book() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_STOCK_ROWS_WITH_BOOK') or zandor_exchanging() or zandor_receiving()
     or zandor_in_bulk_step() then
    return old;
  end if;
  -- (the delete holds the book: no line books stock to it meanwhile)
  if exists (select 1 from INV_LIBUP where BOOK_ID = old.BOOK_ID and coalesce(LIB, 0) <> 0) then
    raise exception '内部序号%的图书还有库存，不能删除！请先把它的库存处理为0；不再经营的图书可以停用。', old.BOOK_ID
      using errcode = 'ZR001';
  end if;
  delete from INV_LIBUP where BOOK_ID = old.BOOK_ID;
  return old;
end $$;
drop trigger if exists TR_STOCK_ROWS_WITH_BOOK on BAS_BOOKINFO;
create trigger TR_STOCK_ROWS_WITH_BOOK before delete on BAS_BOOKINFO
  for each row execute function zandor_tr_stock_rows_with_book();
