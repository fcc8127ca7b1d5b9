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

-- What a batch of a stock recalculation takes, written out for its
-- statements. Its books: [p_book_from, p_book_to] (null: open), only the
-- ids p_books where given; written out so each statement is planned for
-- this range and goes through the book indexes.
create or replace function zandor_stock_recalc_range(p_book_from integer, p_book_to integer, p_books integer[])
  returns text language sql immutable as $$
  select format('BOOK_ID between %s and %s', coalesce(p_book_from, -2147483648), coalesce(p_book_to, 2147483647))
         || case when p_books is null then '' else format(' and BOOK_ID = any(%L::integer[])', p_books) end $$;
-- At a site of a chain the rows of the other sites' shops are theirs:
-- their stock travels from them (their lines and counts arrive here in
-- another order than they were booked there, and their merges and cleanups
-- do not arrive at all), so only this shop's rows are rebuilt. The shop,
-- or null where every row is this database's own.
create or replace function zandor_stock_recalc_own() returns varchar
  language sql stable as $$ select case when zandor_site_code() is not null then zandor_shop_no() end $$;
-- Its stock rows besides their books: of one warehouse and department
-- (null: all), and of this shop alone at a site of a chain.
create or replace function zandor_stock_recalc_scope(p_lib integer, p_store text) returns text
  language sql stable as $$
  select case when p_lib is null then '' else format(' and LIB_NO = %s', p_lib) end
         || case when p_store is null then '' else format(' and STORE_NO = %L', p_store) end
         || coalesce(' and STORE_NO = ' || quote_literal(zandor_stock_recalc_own()), '') $$;
-- The batch's books and stock rows held as every stock rule holds them
-- (catalogue rows, then stock rows, by key).
create or replace function zandor_stock_recalc_hold(p_books text, p_scope text) returns void
  language plpgsql as $$
begin
  execute format('select count(*) from (select 1 from BAS_BOOKINFO where %s order by BOOK_ID for no key update) x',
                 p_books);
  execute format('select count(*) from (select 1 from INV_LIBUP where %s%s order by BOOK_ID, LIB_NO, STORE_NO '
                 'for no key update) x', p_books, p_scope);
end $$;

-- How many recalculation batches have set stock rows: a row a
-- recalculation set is not moved by a movement, so a best seller read
-- without holding it (below) is not corrected by what the read found it
-- off where another run has set it since.
create table if not exists ZANDOR_RECALC_EPOCH (ONE boolean primary key default true check (ONE), N bigint not null);
create or replace function zandor_recalc_epoch() returns bigint
  language sql stable as $$ select coalesce((select N from ZANDOR_RECALC_EPOCH), 0) $$;
create or replace function zandor_recalc_epoch_next() returns void
  language sql as $$
  insert into ZANDOR_RECALC_EPOCH (ONE, N) values (true, 1)
  on conflict (ONE) do update set N = ZANDOR_RECALC_EPOCH.N + 1 $$;

-- Stock rows of one batch of books brought to what the documents say
-- (zandor_recalc_stock_books), for one warehouse and department (null: all)
-- and the books in [p_book_from, p_book_to] (null: open; p_books: only
-- these ids). Rows no document
-- speaks of go to 0; missing rows with stock are added. The batch's books
-- are locked first as every stock rule locks them (catalogue rows, then
-- stock rows, by key), so a save of one of these books waits for this short
-- transaction and is then added on top, and every other save goes on. The
-- documents are read after the locks are held. Returns the rows changed.
drop function if exists zandor_stock_recalc_apply(integer, text, integer, integer);
create or replace function zandor_stock_recalc_batch(p_lib integer, p_store text, p_book_from integer,
                                                     p_book_to integer, p_full_from timestamp default null,
                                                     p_full_to timestamp default null,
                                                     p_books integer[] default null) returns integer
  -- each batch's statement is planned afresh for its range; compiling it
  -- to machine code cost more than running it (twice a batch's time, and
  -- more on a busy machine), which a till selling one of its books waits for
  language plpgsql set jit = off as $$
declare
  n integer;
  books text := zandor_stock_recalc_range(p_book_from, p_book_to, p_books);
  own varchar := zandor_stock_recalc_own();
  scope text := zandor_stock_recalc_scope(p_lib, p_store);
  -- the rows to write are reached through the batch's range as well as
  -- their keys, so no plan reads every stock row of the shop for a batch
  target text := format('s.BOOK_ID between %s and %s', coalesce(p_book_from, -2147483648),
                        coalesce(p_book_to, 2147483647));
begin
  perform zandor_stock_recalc_hold(books, scope);

  execute format($q$
  with want as (
    select r.BOOK_ID, r.LIB_NO, r.STORE_NO, r.LIB
      from zandor_recalc_stock_books($1, $2, $3, $4, $5, $6, $7) r
     where ($5 is null or r.LIB_NO = $5) and ($6 is null or r.STORE_NO = $6) and ($8 is null or r.STORE_NO = $8)
  ), ins as (
    -- a row a stocktake end inserted meanwhile is its own newer figure
    insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
    select w.BOOK_ID, w.LIB_NO, w.STORE_NO, w.LIB, zandor_stock_discount(w.BOOK_ID), '0', '0', getdate()
      from want w
     where w.LIB <> 0
       and not exists (select 1 from INV_LIBUP s
                        where s.BOOK_ID = w.BOOK_ID and s.LIB_NO = w.LIB_NO and s.STORE_NO = w.STORE_NO)
    on conflict do nothing
    returning 1
  ), upd as (
    -- rows the documents speak of take their figure
    update INV_LIBUP s set LIB = w.LIB, LASTUPTIME = getdate()
      from want w
     where s.BOOK_ID = w.BOOK_ID and s.LIB_NO = w.LIB_NO and s.STORE_NO = w.STORE_NO and %3$s
       and s.LIB is distinct from w.LIB
    returning 1
  ), zero as (
    -- the batch's other rows go to 0
    update INV_LIBUP s set LIB = 0, LASTUPTIME = getdate()
     where %1$s%2$s and s.LIB is distinct from 0
       and not exists (select 1 from want w
                        where w.BOOK_ID = s.BOOK_ID and w.LIB_NO = s.LIB_NO and w.STORE_NO = s.STORE_NO)
    returning 1
  )
  select (select count(*) from ins) + (select count(*) from upd) + (select count(*) from zero)
  $q$, books, scope, target)
  into n
  using p_book_from, p_book_to, p_full_from, p_full_to, p_lib, p_store, p_books, own;
  if n > 0 then
    perform zandor_recalc_epoch_next();
  end if;
  return n;
end $$;

-- A batch of books whose lines alone take longer to read than a till may
-- wait (a best seller's year): read first without holding anything, then
-- the rows the read found wrong corrected in a short transaction by what
-- they were off.
-- zandor_stock_recalc_read gives, for the batch as zandor_stock_recalc_batch
-- takes it, each stock row the documents or the table speak of: the figure
-- the documents give (0 where none does), and whether the row was there,
-- its LIB and its version (xmin) as the same snapshot saw them, with the
-- number of the latest snapshot of any row (a count, a merge) and of the
-- recalculation batches it saw. The caller keeps these rows in its
-- session's ZANDOR_RECALC_SEEN.
drop function if exists zandor_stock_recalc_read(integer, text, integer, integer, timestamp, timestamp, integer[]);
create or replace function zandor_stock_recalc_read(p_lib integer, p_store text, p_book_from integer,
                                                    p_book_to integer, p_full_from timestamp default null,
                                                    p_full_to timestamp default null, p_books integer[] default null)
  returns table (BOOK_ID integer, LIB_NO smallint, STORE_NO varchar, WANT bigint, SEEN boolean, SEEN_LIB integer,
                 SEEN_VERSION text, SNAP_SEQ bigint, SEEN_EPOCH bigint)
  language plpgsql stable set jit = off as $$
declare
  books text := zandor_stock_recalc_range(p_book_from, p_book_to, p_books);
  own varchar := zandor_stock_recalc_own();
  scope text := zandor_stock_recalc_scope(p_lib, p_store);
  -- (a stable function reads in its caller's snapshot: these are what the
  -- rows below saw, taken once for all of them)
  snap bigint := coalesce(zandor_stock_last_snapshot(), 0);
  epoch bigint := zandor_recalc_epoch();
begin
  return query execute format($q$
  with want as (
    select r.BOOK_ID, r.LIB_NO, r.STORE_NO, r.LIB
      from zandor_recalc_stock_books($1, $2, $3, $4, $5, $6, $7) r
     where ($5 is null or r.LIB_NO = $5) and ($6 is null or r.STORE_NO = $6) and ($8 is null or r.STORE_NO = $8)
  ), held as (
    select s.BOOK_ID, s.LIB_NO, s.STORE_NO, s.LIB, s.xmin::text as version from INV_LIBUP s where %1$s%2$s
  )
  select coalesce(w.BOOK_ID, h.BOOK_ID), coalesce(w.LIB_NO, h.LIB_NO), coalesce(w.STORE_NO, h.STORE_NO)::varchar,
         coalesce(w.LIB, 0)::bigint, h.BOOK_ID is not null, h.LIB, h.version, $9, $10
    from want w full join held h on h.BOOK_ID = w.BOOK_ID and h.LIB_NO = w.LIB_NO and h.STORE_NO = w.STORE_NO
  $q$, books, scope)
  using p_book_from, p_book_to, p_full_from, p_full_to, p_lib, p_store, p_books, own, snap, epoch;
end $$;

-- The batch read by zandor_stock_recalc_read written, its books and stock
-- rows held first as every stock rule holds them: each row the read found
-- wrong is corrected by what it was off then. Whatever moved the row since
-- is a movement the rules booked on the row and its documents alike, which
-- leaves what it is off as it was, so the row ends at the documents'
-- figure without its lines being read again while it is held: a best
-- seller a till sells while its year is read is written from that one
-- read. Not so where the stock was set since the read rather than moved:
-- a snapshot of any row (a count, its undo, a merge, a cleanup, a file
-- read), another recalculation's batch, or a wrong row gone; then nothing
-- is written and -1 returned, and the caller reads again. Nor for a row
-- the read found missing where the documents give it stock: a line deleted
-- or moved away gives back only to a row that exists
-- (zandor_stock_giveback), so its documents move while it stays missing.
-- Such rows are made at 0 (the stock their absence stood for), -1 is
-- returned, and the read that follows finds them there, moving with their
-- documents. A row the read found right is left as it stands. Returns the
-- rows changed.
create or replace function zandor_stock_recalc_write(p_lib integer, p_store text, p_book_from integer,
                                                     p_book_to integer, p_books integer[] default null) returns integer
  language plpgsql set jit = off as $$
declare
  n integer;
  books text := zandor_stock_recalc_range(p_book_from, p_book_to, p_books);
  scope text := zandor_stock_recalc_scope(p_lib, p_store);
begin
  perform zandor_stock_recalc_hold(books, scope);
  if coalesce(zandor_stock_last_snapshot(), 0) > (select coalesce(max(r.SNAP_SEQ), 0) from ZANDOR_RECALC_SEEN r)
     or zandor_recalc_epoch() > (select coalesce(max(r.SEEN_EPOCH), 0) from ZANDOR_RECALC_SEEN r)
     or exists (select 1 from ZANDOR_RECALC_SEEN r
                 where r.SEEN and r.WANT is distinct from r.SEEN_LIB
                   and not exists (select 1 from INV_LIBUP c where c.BOOK_ID = r.BOOK_ID and c.LIB_NO = r.LIB_NO
                                      and c.STORE_NO = r.STORE_NO))
  then
    return -1;
  end if;
  if exists (select 1 from ZANDOR_RECALC_SEEN r where not r.SEEN and r.WANT <> 0) then
    insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG, LASTUPTIME)
    select r.BOOK_ID, r.LIB_NO, r.STORE_NO, 0, zandor_stock_discount(r.BOOK_ID), '0', '0', getdate()
      from ZANDOR_RECALC_SEEN r
     where not r.SEEN and r.WANT <> 0
     order by r.BOOK_ID, r.LIB_NO, r.STORE_NO
    on conflict do nothing;
    return -1;
  end if;
  update INV_LIBUP s set LIB = coalesce(s.LIB, 0) + r.WANT - coalesce(r.SEEN_LIB, 0), LASTUPTIME = getdate()
    from ZANDOR_RECALC_SEEN r
   where r.SEEN and r.WANT is distinct from coalesce(r.SEEN_LIB, 0)
     and s.BOOK_ID = r.BOOK_ID and s.LIB_NO = r.LIB_NO and s.STORE_NO = r.STORE_NO;
  get diagnostics n = row_count;
  if n > 0 then
    perform zandor_recalc_epoch_next();
  end if;
  return n;
end $$;

-- The upper book id of each batch of p_size books in [p_book_from,
-- p_book_to], in id order: the set of books a recalculation works through,
-- taken once. The last batch is open upwards (books added meanwhile). Each
-- bound is found from the one before by skipping p_size entries of the
-- catalogue's key (the range written out, so the skip starts at the first
-- bound by the index): one walk of the key, no sort and no numbering of
-- every book.
create or replace function zandor_stock_recalc_bounds(p_book_from integer, p_book_to integer, p_size integer)
  returns setof integer language plpgsql stable set jit = off as $$
begin
  return query execute format($q$
    with recursive b(id) as (
      select (select BOOK_ID from BAS_BOOKINFO where BOOK_ID between %1$s and %2$s
               order by BOOK_ID offset %3$s limit 1)
      union all
      select (select BOOK_ID from BAS_BOOKINFO where BOOK_ID > b.id and BOOK_ID <= %2$s
               order by BOOK_ID offset %3$s limit 1)
        from b where b.id is not null)
    select id from b where id is not null order by id
  $q$, coalesce(p_book_from, -2147483648), coalesce(p_book_to, 2147483647), greatest(p_size, 1) - 1);
end $$;

-- The steps a recalculation works through, taken once: consecutive books
-- of the catalogue in [p_book_from, p_book_to] (or only the ids p_books)
-- in id order, cut so that a step holds at most p_step_books books and,
-- unless one book alone holds more, about p_step_lines of the lines the
-- recalculation reads for them (counts, receipts, sales, rentals,
-- transfers twice, the journal). A batch is then sized by the work it
-- holds, known before it runs: a band of best sellers is cut into short
-- steps, a band of books nobody sold into long ones. Each row: the step's
-- upper book id, its books and its lines. Each line table's book key is
-- read once in order and counted per book as it goes, merged with the
-- catalogue's key: no sort and no hash of a million books.
create or replace function zandor_stock_recalc_steps(p_book_from integer, p_book_to integer, p_books integer[],
                                                     p_step_books integer, p_step_lines integer)
  returns table (UPPER_ID integer, BOOKS integer, LINES bigint)
  language plpgsql stable set jit = off as $$
declare
  books text := zandor_stock_recalc_range(p_book_from, p_book_to, p_books);
  base text := case when p_books is null then format('select BOOK_ID from BAS_BOOKINFO where %s', books)
                    else format('select distinct u.BOOK_ID from unnest(%L::integer[]) u(BOOK_ID) where u.%s', p_books, books)
               end;
begin
  return query execute format($q$
    with per_book as (
      select k.BOOK_ID as book,
             coalesce(c.n, 0) + coalesce(p.n, 0) + coalesce(s.n, 0) + coalesce(h.n, 0) + coalesce(e.n, 0)
             + coalesce(j.n, 0) as n
        from (%2$s) k
        left join (select BOOK_ID, count(*) as n from INV_CHECKDETAIL1 where %1$s group by BOOK_ID) c
          on c.BOOK_ID = k.BOOK_ID
        left join (select BOOK_ID, count(*) as n from PUR_LOADDETAIL where %1$s group by BOOK_ID) p
          on p.BOOK_ID = k.BOOK_ID
        left join (select BOOK_ID, count(*) as n from SAL_SELLDETAIL where %1$s group by BOOK_ID) s
          on s.BOOK_ID = k.BOOK_ID
        left join (select BOOK_ID, count(*) as n from SAL_HIREDETAIL where %1$s group by BOOK_ID) h
          on h.BOOK_ID = k.BOOK_ID
        left join (select BOOK_ID, 2 * count(*) as n from INV_EXCHDETAIL where %1$s group by BOOK_ID) e
          on e.BOOK_ID = k.BOOK_ID
        left join (select BOOK_ID, count(*) as n from INV_STOCKJOURNAL where %1$s group by BOOK_ID) j
          on j.BOOK_ID = k.BOOK_ID
    ), running as (
      select b.book, b.n, row_number() over w as books_through, (sum(b.n) over w)::bigint as lines_through
        from per_book b
      window w as (order by b.book rows unbounded preceding)
    )
    select max(r.book), count(*)::integer, sum(r.n)::bigint
      from running r
     group by (r.books_through - 1) / %3$s, (r.lines_through - r.n) / %4$s
     order by 1
  $q$, books, base, greatest(p_step_books, 1), greatest(p_step_lines, 1));
end $$;

-- Main supplier and cost discount of each book in the range, as the receipt
-- rule leaves them: the supplier and line discount of the book's latest goods
-- receipt line (by bill date, then line). Books without one keep theirs.
-- The range's books are locked first as a receipt locks them, and the
-- receipt lines are read after that: a receipt saved meanwhile either
-- waits for this short transaction (and then writes its own supplier) or
-- is read by it; its supplier is never written back to an older one.
create or replace function zandor_recalc_supplier_discount(p_book_from integer, p_book_to integer) returns integer
  language plpgsql as $$
declare
  n1 integer;
  n2 integer;
begin
  perform 1 from BAS_BOOKINFO b
   where (p_book_from is null or b.BOOK_ID >= p_book_from) and (p_book_to is null or b.BOOK_ID <= p_book_to)
   order by b.BOOK_ID for no key update;
  perform 1 from INV_LIBUP s
   where (p_book_from is null or s.BOOK_ID >= p_book_from) and (p_book_to is null or s.BOOK_ID <= p_book_to)
   order by s.BOOK_ID, s.LIB_NO, s.STORE_NO for no key update;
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

-- What a rounding settlement wrote off per bill (SIDE 'S' sales bill, 'P'
-- goods receipt): PAID = the settlement lines + this, so a rebuild of PAID
-- from the lines keeps a bill the rounding settled paid in full.
create table if not exists PAID_ROUNDING (
  SIDE char(1) not null,
  ORDER_NO varchar(30) not null,
  AMOUNT numeric(14,2) not null default 0,
  LASTUPTIME timestamp(3) default getdate(),
  primary key (SIDE, ORDER_NO)
);
-- A record travels to the other site of a chain like the settlement lines,
-- so a rebuild of PAID there keeps the write-off too: a key of one column
-- (the exchange's), the department of its bill and the exchange's flag.
select zandor_add_columns('paid_rounding', array[
  'KEY1 varchar(32) generated always as (SIDE || ''/'' || ORDER_NO) stored', 'STORE_NO1 varchar(20)']);
do $$
begin
  if not exists (select 1 from pg_attribute where attrelid = 'paid_rounding'::regclass and attname = 'tranflag'
                    and not attisdropped) then
    alter table PAID_ROUNDING add column TRANFLAG varchar(2);
    -- Records written before they travelled: the other site's copy of the
    -- bill came with the write-off in its PAID, so they count as sent (sent
    -- again, their rule would add them a second time there). Each takes its
    -- bill's department.
    update PAID_ROUNDING r
       set TRANFLAG = '1',
           STORE_NO1 = coalesce(r.STORE_NO1,
                                case r.SIDE when 'S' then (select nullif(h.STORE_NO1, '') from SAL_SELLMASTER h
                                                            where h.ORDER_NO = r.ORDER_NO)
                                            else (select nullif(h.STORE_NO1, '') from PUR_LOADMASTER h
                                                   where h.ORDER_NO = r.ORDER_NO) end);
  end if;
  if not exists (select 1 from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey)
                  where i.indrelid = 'paid_rounding'::regclass and i.indisprimary and a.attname = 'key1') then
    alter table PAID_ROUNDING drop constraint if exists paid_rounding_pkey;
    alter table PAID_ROUNDING add primary key (KEY1);
  end if;
end $$;
create unique index if not exists UX_PAID_ROUNDING_BILL on PAID_ROUNDING (SIDE, ORDER_NO);

-- A record is what moves its bill's PAID by what it wrote off (and marks a
-- covered sales bill settled), whether the rounding settlement wrote it here
-- or it came from the other site of a chain: the header rules stay out of
-- it, so no client's account moves, at either site. Written off, changed
-- and deleted alike (a deleted bill takes its record along and is gone).
create or replace function zandor_paid_rounding_apply(p_side text, p_order_no text, p_amount numeric)
  returns void language plpgsql as $$
declare
  prev text;
begin
  if coalesce(p_amount, 0) = 0 then return; end if;
  if p_side = 'S' then
    prev := zandor_trigger_swap('TR_SELLMASTER_UP1', 'on');
    update SAL_SELLMASTER
       set PAID = PAID + p_amount,
           STS = case when abs(PAID + p_amount) >= abs(MONEY_S + OTHER_FEE) then '1' else STS end
     where ORDER_NO = p_order_no;
    perform zandor_trigger_swap('TR_SELLMASTER_UP1', prev);
  else
    update PUR_LOADMASTER set PAID = PAID + p_amount where ORDER_NO = p_order_no;
  end if;
end $$;

create or replace function zandor_tr_paid_rounding() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_PAID_ROUNDING') then return null; end if;
  if tg_op = 'UPDATE' and old.SIDE = new.SIDE and old.ORDER_NO = new.ORDER_NO then
    perform zandor_paid_rounding_apply(new.SIDE, new.ORDER_NO, new.AMOUNT - old.AMOUNT);
    return null;
  end if;
  if tg_op in ('UPDATE', 'DELETE') then
    perform zandor_paid_rounding_apply(old.SIDE, old.ORDER_NO, -old.AMOUNT);
  end if;
  if tg_op in ('UPDATE', 'INSERT') then
    perform zandor_paid_rounding_apply(new.SIDE, new.ORDER_NO, new.AMOUNT);
  end if;
  return null;
end $$;
drop trigger if exists TR_PAID_ROUNDING on PAID_ROUNDING;
create trigger TR_PAID_ROUNDING after insert or update or delete on PAID_ROUNDING
  for each row execute function zandor_tr_paid_rounding();

-- The bills whose PAID a rebuild from the settlement lines covers: sales
-- bills (p_rece) or goods receipts named by lines whose IDENC lies in
-- [p_first, p_end) (both null: every bill; a range names no rounding), narrowed by a period and a
-- number. Retail bills are settled at the till, not by receipt lines.
create or replace function zandor_rebuild_paid_list(p_rece boolean, p_first integer, p_end integer,
                                                    p_from timestamp default null, p_to timestamp default null,
                                                    p_order_no text default null)
  returns setof text language plpgsql stable as $$
begin
  if p_rece then
    return query
    select h.ORDER_NO::text from SAL_SELLMASTER h
     where not zandor_is_retail(h.CTYPE)
       and (p_from is null or h.ORDER_DATE >= p_from) and (p_to is null or h.ORDER_DATE < p_to)
       and (p_order_no is null or h.ORDER_NO = p_order_no)
       and ((p_first is null and p_end is null)
            or h.ORDER_NO in (select d.OUTNO from ARP_RECEDETAIL d
                               where (p_first is null or d.IDENC >= p_first) and (p_end is null or d.IDENC < p_end)))
     order by h.ORDER_NO;
  else
    return query
    select h.ORDER_NO::text from PUR_LOADMASTER h
     where (p_from is null or h.ORDER_DATE >= p_from) and (p_to is null or h.ORDER_DATE < p_to)
       and (p_order_no is null or h.ORDER_NO = p_order_no)
       and ((p_first is null and p_end is null)
            or h.ORDER_NO in (select d.OUTNO from ARP_PAYDETAIL d
                               where (p_first is null or d.IDENC >= p_first) and (p_end is null or d.IDENC < p_end)))
     order by h.ORDER_NO;
  end if;
end $$;

-- PAID of the listed bills rebuilt as the sum of the settlement lines that
-- name them plus what a rounding settlement wrote off (PAID_ROUNDING) and
-- what cleaned settlement lines paid (PAID_CARRIED). The
-- bills are locked first, in number order as a settlement locks them, and
-- the lines are summed after that: a receipt saved meanwhile either waits
-- and then adds its amount on top, or is summed here; it is never
-- overwritten. The header rules stay on: a repaired PAID moves the client's
-- amount owed by the difference, as a clerk's save of the bill would, and a
-- bill paid in full gets its settled mark from the rule (never taken back).
create or replace function zandor_rebuild_paid_bills(p_rece boolean, p_bills text[])
  returns integer language plpgsql as $$
declare
  n integer;
begin
  if p_rece then
    perform 1 from SAL_SELLMASTER where ORDER_NO = any(p_bills) order by ORDER_NO for update;
    update SAL_SELLMASTER m
       set PAID = x.paid, LASTUPTIME = getdate()
      from (select h.ORDER_NO,
                   coalesce((select sum(d.PAID) from ARP_RECEDETAIL d
                              where d.OUTNO = h.ORDER_NO
                                and zandor_rece_applied(d.STORE_NO1, (select r.STORE_NO1 from ARP_RECE r
                                                                       where r.BILLNO = d.BILLNO))), 0)
                   + coalesce((select r.AMOUNT from PAID_ROUNDING r where r.SIDE = 'S' and r.ORDER_NO = h.ORDER_NO), 0)
                   + coalesce((select c.AMOUNT from PAID_CARRIED c where c.SIDE = 'S' and c.ORDER_NO = h.ORDER_NO), 0)
                     as paid
              from SAL_SELLMASTER h
             where h.ORDER_NO = any(p_bills) and not zandor_is_retail(h.CTYPE)) x
     where m.ORDER_NO = x.ORDER_NO and m.PAID is distinct from x.paid;
    get diagnostics n = row_count;
  else
    perform 1 from PUR_LOADMASTER where ORDER_NO = any(p_bills) order by ORDER_NO for update;
    update PUR_LOADMASTER m set PAID = x.paid, LASTUPTIME = getdate()
      from (select h.ORDER_NO,
                   coalesce((select sum(d.PAID) from ARP_PAYDETAIL d where d.OUTNO = h.ORDER_NO), 0)
                   + coalesce((select r.AMOUNT from PAID_ROUNDING r where r.SIDE = 'P' and r.ORDER_NO = h.ORDER_NO), 0)
                   + coalesce((select c.AMOUNT from PAID_CARRIED c where c.SIDE = 'P' and c.ORDER_NO = h.ORDER_NO), 0)
                     as paid
              from PUR_LOADMASTER h
             where h.ORDER_NO = any(p_bills)) x
     where m.ORDER_NO = x.ORDER_NO and m.PAID is distinct from x.paid;
    get diagnostics n = row_count;
  end if;
  return n;
end $$;

-- The whole rebuild in one transaction (the maintenance window works in
-- batches through the two functions above).
create or replace function zandor_rebuild_paid(p_rece boolean, p_first integer, p_end integer,
                                               p_from timestamp default null, p_to timestamp default null,
                                               p_order_no text default null)
  returns integer language sql as $$
    select zandor_rebuild_paid_bills(p_rece, array(select zandor_rebuild_paid_list(p_rece, p_first, p_end, p_from,
                                                                                   p_to, p_order_no)))
  $$;

-- The bills of one header table dated in [p_from, p_to) whose totals a
-- rebuild covers (retail sales keep the till's amounts: its rounding and
-- member prices are not in the lines). p_table comes from the fixed list.
create or replace function zandor_rebuild_bill_totals_list(p_table text, p_from timestamp, p_to timestamp)
  returns setof text language plpgsql stable as $$
begin
  if lower(p_table) not in ('sal_sellmaster', 'pur_loadmaster', 'pur_ordermaster', 'sal_ordermaster') then
    raise exception 'not a bill header table: %', p_table;
  end if;
  return query execute format(
    'select h.ORDER_NO::text from %1$I h
      where ($1 is null or h.ORDER_DATE >= $1) and ($2 is null or h.ORDER_DATE < $2)
        and not ($3 and zandor_is_retail(h.CTYPE))
      order by h.ORDER_NO', lower(p_table)) using p_from, p_to, lower(p_table) = 'sal_sellmaster';
end $$;

-- Header totals of the listed bills rebuilt from their lines as the bill
-- window sums them: MONEY_M the list amounts rounded once, MONEY_S the net
-- line amounts each rounded to the cent, BOOK_SUM the quantities, REC_NUM
-- the lines. A bill without lines has zero totals. The headers are locked
-- first, in number order, and the lines read after that, so a bill saved
-- meanwhile either waits and then writes its own totals, or is read here.
-- As with PAID, the header rules stay on: a sales bill whose MONEY_S changes
-- moves its client's turnover and amount owed as a clerk's save would.
create or replace function zandor_rebuild_bill_totals_bills(p_table text, p_bills text[])
  returns integer language plpgsql as $$
declare
  lines text;
  n integer;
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
  execute format('select 1 from %I where ORDER_NO = any($1) order by ORDER_NO for update', lower(p_table))
    using p_bills;
  execute format(
    'update %1$I m set MONEY_M = x.money_m, MONEY_S = x.money_s, BOOK_SUM = x.book_sum, REC_NUM = x.rec_num,
            LASTUPTIME = getdate()
       from (select h.ORDER_NO,
                    coalesce(round(sum(d.PRICE * d.NUMBER), 2), 0) as money_m,
                    coalesce(sum(round(d.PRICE * d.DISCOUNT * d.NUMBER, 2)), 0) as money_s,
                    coalesce(sum(d.NUMBER), 0) as book_sum,
                    count(d.ORDER_NO) as rec_num
               from %1$I h left join %2$I d on d.ORDER_NO = h.ORDER_NO
              where h.ORDER_NO = any($1) and not ($2 and zandor_is_retail(h.CTYPE))
              group by h.ORDER_NO) x
      where m.ORDER_NO = x.ORDER_NO
        and (m.MONEY_M is distinct from x.money_m or m.MONEY_S is distinct from x.money_s
             or m.BOOK_SUM is distinct from x.book_sum or m.REC_NUM is distinct from x.rec_num)',
    lower(p_table), lines) using p_bills, lower(p_table) = 'sal_sellmaster';
  get diagnostics n = row_count;
  return n;
end $$;

create or replace function zandor_rebuild_bill_totals(p_table text, p_from timestamp, p_to timestamp)
  returns integer language sql as $$
    select zandor_rebuild_bill_totals_bills(p_table, array(select zandor_rebuild_bill_totals_list(p_table, p_from, p_to)))
  $$;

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
