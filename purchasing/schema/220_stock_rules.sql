-- Stock rules: every line of a receipt, sale, rental or transfer moves the
-- stock row of its book, warehouse and department (INV_LIBUP) inside the
-- writing transaction. Each trigger works row by row, so statements that
-- touch several lines are handled line by line; within a line every stock
-- and catalogue row is written once.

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

-- Lock order of every stock movement: the books' catalogue rows, then their
-- stock rows, each by key. A save locks all the books it touches up front
-- (BillSaver), every rule below locks its own book again (a no-op inside such
-- a save), so two transactions never hold these rows crosswise: a receipt
-- into warehouse 1 and one into warehouse 2 of the same book queue on the
-- book instead of deadlocking on each other's stock rows.
create or replace function zandor_lock_books(p_books integer[]) returns void
  language plpgsql as $$
begin
  if p_books is null or cardinality(p_books) = 0 then
    return;
  end if;
  perform 1 from BAS_BOOKINFO where BOOK_ID = any(p_books) order by BOOK_ID for no key update;
  perform 1 from INV_LIBUP where BOOK_ID = any(p_books) order by BOOK_ID, LIB_NO, STORE_NO for no key update;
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
-- new one; p_old_qty and p_new_qty are the signed stock effects.
create or replace function zandor_stock_change(p_old_book integer, p_old_lib integer, p_old_store text, p_old_qty integer,
                                               p_new_book integer, p_new_lib integer, p_new_store text, p_new_qty integer)
  returns void language plpgsql as $$
begin
  perform zandor_lock_books(array(select b from unnest(array[p_old_book, p_new_book]) b where b is not null order by b));
  if p_old_book is not distinct from p_new_book and p_old_lib is not distinct from p_new_lib
     and p_old_store is not distinct from p_new_store then
    perform zandor_stock_add(p_new_book, p_new_lib, p_new_store, coalesce(p_new_qty, 0) - coalesce(p_old_qty, 0));
  else
    perform zandor_stock_giveback(p_old_book, p_old_lib, p_old_store, -coalesce(p_old_qty, 0));
    perform zandor_stock_add(p_new_book, p_new_lib, p_new_store, p_new_qty);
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

-- What a receipt line tells the catalogue and the stock rows, each row
-- written once: the line's quantity (and shelf position) on its own stock
-- row, the book's distribution discount always; for goods receipts ('L')
-- also the main supplier, the cost discount of every stock row of the book,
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
         DISCOUNT = case when goods then p_discount else DISCOUNT end,
         STS_TIME = case when newer and LIB_NO = p_lib and STORE_NO = p_store then p_date else STS_TIME end
   where BOOK_ID = p_book;
  update BAS_BOOKINFO
     set DISTRIB_DISCOUNT = case when STORE_NO = p_store then p_discount else DISTRIB_DISCOUNT end,
         CLIENT_ID = case when goods then p_client else CLIENT_ID end,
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
begin
  if zandor_trigger_off('TR_LOADDETAIL_INS') then return null; end if;
  perform zandor_lock_books(array(select distinct BOOK_ID from new_lines where BOOK_ID is not null order by 1));
  perform zandor_require_books(array(select distinct BOOK_ID from new_lines where BOOK_ID is not null));

  update PUR_ORDERDETAIL o set INQTY = o.INQTY + w.qty
    from (select FSTR1, BOOK_ID, sum(NUMBER) as qty from new_lines
           where coalesce(FSTR1, '') <> '' group by FSTR1, BOOK_ID) w
   where o.ORDER_NO = w.FSTR1 and o.BOOK_ID = w.BOOK_ID;

  -- the stock rows that lines with a quantity need (the cost discount is
  -- looked up only for rows still missing)
  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
  select distinct on (k.BOOK_ID, k.LIB_NO, k.st) k.BOOK_ID, k.LIB_NO, k.st, 0, zandor_stock_discount(k.BOOK_ID),
         '0', '0', getdate()
    from (select BOOK_ID, LIB_NO, coalesce(nullif(trim(STORE_NO), ''), dflt)::varchar as st from new_lines
           where BOOK_ID is not null and LIB_NO is not null and coalesce(NUMBER, 0) <> 0) k
   where not exists (select 1 from INV_LIBUP s where s.BOOK_ID = k.BOOK_ID and s.LIB_NO = k.LIB_NO and s.STORE_NO = k.st)
   order by k.BOOK_ID, k.LIB_NO, k.st
  on conflict do nothing;

  with l as (
    select n.SELF_ADDID as id, n.BOOK_ID as book, n.LIB_NO as lib,
           coalesce(nullif(trim(n.STORE_NO), ''), dflt)::varchar as st,
           coalesce(n.NUMBER, 0) as qty, nullif(n.LIB_POSITION, '') as pos, n.DISCOUNT as disc,
           coalesce(m.CTYPE = 'L', false) as goods, m.CLIENT_ID as client, m.ORDER_DATE as d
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
                   bool_or(l.goods) as has_g,
                   (array_agg(l.client order by l.id desc) filter (where l.goods))[1] as client,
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
            left join (select book, (array_agg(disc order by id desc))[1] as disc from l where goods group by book) g
                   on g.book = s2.BOOK_ID
            left join newer nw on nw.book = s2.BOOK_ID and nw.lib = s2.LIB_NO and nw.st = s2.STORE_NO) p
   where s.SELF_ADDID = p.SELF_ADDID
     -- a row the lines leave as it is keeps its time
     and (s.LIB + coalesce(p.qty, 0), coalesce(p.pos, s.LIB_POSITION),
          case when p.has_g then p.g_disc else s.DISCOUNT end, coalesce(p.sts, s.STS_TIME))
         is distinct from (s.LIB, s.LIB_POSITION, s.DISCOUNT, s.STS_TIME);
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
  select CLIENT_ID, CTYPE, ORDER_DATE into m from PUR_LOADMASTER where ORDER_NO = new.ORDER_NO;
  select max(STS_TIME) into last from INV_LIBUP where BOOK_ID = new.BOOK_ID;

  if new.BOOK_ID is not null and new.LIB_NO is not null then
    insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, LIB_POSITION, DISCOUNT, STS, STS_TIME, TRANS_FLAG, LASTUPTIME)
    values (new.BOOK_ID, new.LIB_NO, st, 0, new.LIB_POSITION, zandor_stock_discount(new.BOOK_ID), '0', m.ORDER_DATE, '0', getdate())
    on conflict do nothing;
  end if;
  perform zandor_stock_change(old.BOOK_ID, old.LIB_NO, st_old, old.NUMBER, new.BOOK_ID, new.LIB_NO, st, new.NUMBER);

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

  perform zandor_receipt_apply(new.BOOK_ID, new.LIB_NO, st, 0, new.LIB_POSITION, new.DISCOUNT,
                               m.CTYPE, m.CLIENT_ID, m.ORDER_DATE, last);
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

create or replace function zandor_tr_exchdetail_ins() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_EXCHDETAIL_INS') then return null; end if;
  perform zandor_stock_add(new.BOOK_ID, new.INLIB_NO, zandor_stock_store(new.STORE_NO),
                           zandor_exch_effect(new.INLIB_NO, new.INLIB_NO, new.OUTLIB_NO, new.NUMBER));
  perform zandor_stock_add(new.BOOK_ID, new.OUTLIB_NO, zandor_stock_store(new.STORE_NO),
                           zandor_exch_effect(new.OUTLIB_NO, new.INLIB_NO, new.OUTLIB_NO, new.NUMBER));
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
                              new.BOOK_ID, new.INLIB_NO, zandor_stock_store(new.STORE_NO),
                              zandor_exch_effect(new.INLIB_NO, new.INLIB_NO, new.OUTLIB_NO, new.NUMBER));
  perform zandor_stock_change(old.BOOK_ID, old.OUTLIB_NO, zandor_stock_store(old.STORE_NO),
                              zandor_exch_effect(old.OUTLIB_NO, old.INLIB_NO, old.OUTLIB_NO, old.NUMBER),
                              new.BOOK_ID, new.OUTLIB_NO, zandor_stock_store(new.STORE_NO),
                              zandor_exch_effect(new.OUTLIB_NO, new.INLIB_NO, new.OUTLIB_NO, new.NUMBER));
  return null;
end $$;

create or replace function zandor_tr_exchdetail_del() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_EXCHDETAIL_DEL') then return null; end if;
  perform zandor_stock_giveback(old.BOOK_ID, old.INLIB_NO, zandor_stock_store(old.STORE_NO),
                                -zandor_exch_effect(old.INLIB_NO, old.INLIB_NO, old.OUTLIB_NO, old.NUMBER));
  perform zandor_stock_giveback(old.BOOK_ID, old.OUTLIB_NO, zandor_stock_store(old.STORE_NO),
                                -zandor_exch_effect(old.OUTLIB_NO, old.INLIB_NO, old.OUTLIB_NO, old.NUMBER));
  return null;
end $$;
drop trigger if exists TR_EXCHDETAIL_INS on INV_EXCHDETAIL;
create trigger TR_EXCHDETAIL_INS after insert on INV_EXCHDETAIL
  for each row execute function zandor_tr_exchdetail_ins();
drop trigger if exists TR_EXCHDETAIL_UPD on INV_EXCHDETAIL;
create trigger TR_EXCHDETAIL_UPD after update on INV_EXCHDETAIL
  for each row execute function zandor_tr_exchdetail_upd();
drop trigger if exists TR_EXCHDETAIL_DEL on INV_EXCHDETAIL;
create trigger TR_EXCHDETAIL_DEL after delete on INV_EXCHDETAIL
  for each row execute function zandor_tr_exchdetail_del();

-- Count sheets ----------------------------------------------------------------

-- The begin and the end of a stocktake hold the mode row (SYS_CONFIG
-- 'check') for their whole transaction. A count sheet written meanwhile is
-- refused at once with a message instead of slipping in between two steps
-- of the end (booked half, or flagged without being booked); once the end
-- has committed the clerk saves again. Saves that come first are waited for
-- by the end, which then books them.
create or replace function zandor_tr_check_gate() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off(TG_NAME) then return null; end if;
  begin
    perform 1 from SYS_CONFIG where KEY1 = 'check' for key share nowait;
  exception when lock_not_available then
    raise exception '正在开始或结束盘点，盘点单现在不能保存，请等盘点操作完成后再保存！' using errcode = 'ZR001';
  end;
  return null;
end $$;
drop trigger if exists TR_INV_CHECK_GATE on INV_CHECK;
create trigger TR_INV_CHECK_GATE before insert or update or delete on INV_CHECK
  for each statement execute function zandor_tr_check_gate();
drop trigger if exists TR_CHECKDETAIL1_GATE on INV_CHECKDETAIL1;
create trigger TR_CHECKDETAIL1_GATE before insert or update or delete on INV_CHECKDETAIL1
  for each statement execute function zandor_tr_check_gate();
