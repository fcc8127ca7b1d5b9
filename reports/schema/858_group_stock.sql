-- The stock's value per group, kept for the group summaries (统计分类汇总,
-- 版别汇总, 供应商汇总): per warehouse and combination of the catalogue's
-- statistics class, publisher and main supplier, the stock rows holding
-- stock (LIB <> 0) of existing books, their list value (LIB x PRICE) and
-- net value (each row's LIB x PRICE x its cost discount, rounded to 0.01,
-- a missing discount counting as 1). A summary reads these instead of
-- valuing every stock row of the shop whatever its period.
--
-- Every change of that value appends rows of its own to
-- ZANDOR_GROUP_STOCK_MOVES, never updates a shared one: a row per group
-- would make every till sale of a class wait for every other sale of it in
-- the warehouse. A fold adds what was appended into ZANDOR_GROUP_STOCK now
-- and then; the kept figure is the folded rows plus what waits.
--
-- The rules that append never ask whether rules are switched off for the
-- session, and fire whatever the session's replication role: a bulk step
-- that writes stock or the catalogue with the other rules off (stocktake,
-- 重算库存, merge, renumber, 系统初始化, table files, the dump, the exchange)
-- still moves the kept figure by what it wrote. Emptying either table
-- (truncate) empties the kept figure.
--

create table if not exists ZANDOR_GROUP_STOCK (
  LIB_NO       smallint not null,
  GRP_CLASS    varchar,
  GRP_PUBLISH  varchar,
  GRP_SUPPLIER varchar,
  ROWS_HELD    bigint not null,
  INV_M        numeric not null,
  INV_S        numeric not null
);
create unique index if not exists UX_ZANDOR_GROUP_STOCK
  on ZANDOR_GROUP_STOCK (LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER) nulls not distinct;

create table if not exists ZANDOR_GROUP_STOCK_MOVES (like ZANDOR_GROUP_STOCK including defaults);

-- A stock row's list value and its net value at its cost discount (none:
-- the whole price), as the summaries have always valued it; a book without
-- a price adds nothing.
create or replace function zandor_stock_list_value(p_lib integer, p_price numeric) returns numeric
  language sql immutable parallel safe as $$ select p_lib * coalesce(p_price, 0) $$;
create or replace function zandor_stock_net_value(p_lib integer, p_price numeric, p_discount numeric) returns numeric
  language sql immutable parallel safe as $$ select round(p_lib * coalesce(p_price, 0) * coalesce(p_discount, 1), 2) $$;

-- Each book's price and group keys as the kept figures value its stock. A
-- stock write is valued with these, and a change of the catalogue's own
-- (a new price, class, publisher or supplier, a book added, removed or
-- renumbered) revalues the book's stock from these to the catalogue's and
-- then copies them, once the statements that made the change are done
-- (at the commit; a book the site exchange adds, at the end of its
-- statement). So a statement that writes a book's supplier and its
-- stock at once (a goods receipt does) counts the stock's move at the old
-- keys and the keys' move with the stock as it ends, each once, whichever
-- of its rules runs first.
create table if not exists ZANDOR_GROUP_BOOK (
  VALUED_BOOK  integer primary key,
  PRICE        numeric,
  GRP_CLASS    varchar,
  GRP_PUBLISH  varchar,
  GRP_SUPPLIER varchar
);

-- Books added or removed by a statement, waiting for the commit to be
-- valued (an array per statement: an import adds a million in one).
create table if not exists ZANDOR_GROUP_BOOK_PENDING (
  BOOKS integer[] not null
);
-- the transaction that noted them: its first valuation at the commit takes
-- all of its own at once
alter table ZANDOR_GROUP_BOOK_PENDING add column if not exists NOTED_BY xid8 not null default pg_current_xact_id();
-- in the order the session wrote them: a note at or below the transaction's
-- mark of what it valued was valued with the others
alter table ZANDOR_GROUP_BOOK_PENDING add column if not exists NOTE_ID bigint generated always as identity;

-- Stock rows written: what the statement's rows were worth before (old)
-- and after (new). An update that left a row's book, warehouse, stock and
-- discount as they were (a stamp, a mark, a shelf) appends nothing. The
-- books' copies are read under a share of their rows: a change of one of
-- those books revalues its stock once this has committed, or this waits
-- for that change and reads its new copy. Stock writers that hold no lock
-- on the catalogue (a stocktake's end) are thereby ordered with the book's
-- change as the others are.
-- The statements go through EXECUTE so that each is planned for the rows
-- this statement wrote. A plan kept for the session was made for the size of
-- the first statement it served: after a one-row save, a stocktake or an
-- import of 200,000 stock rows in the same session re-read all its rows for
-- each of its books (hours), and after a large one every till sale read the
-- whole table of books' copies.
create or replace function zandor_group_stock_rows() returns trigger
  language plpgsql as $$
begin
  -- The site exchange's marks of sent stock rows change their TRANFLAG
  -- alone: a site's first send marks a million of them, and comparing each
  -- part's rows before and after took 0.65 s a part.
  if TG_OP = 'UPDATE' and zandor_exchange_marking() then
    return null;
  end if;
  if TG_OP = 'INSERT' then
    execute $q$
    with v as (
      select b.* from ZANDOR_GROUP_BOOK b where b.VALUED_BOOK in (select BOOK_ID from new_rows where LIB <> 0)
       order by b.VALUED_BOOK for key share)
    insert into ZANDOR_GROUP_STOCK_MOVES (LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, ROWS_HELD, INV_M, INV_S)
    select n.LIB_NO, b.GRP_CLASS, b.GRP_PUBLISH, b.GRP_SUPPLIER, count(*), sum(zandor_stock_list_value(n.LIB, b.PRICE)),
           sum(zandor_stock_net_value(n.LIB, b.PRICE, n.DISCOUNT))
      from new_rows n join v b on b.VALUED_BOOK = n.BOOK_ID
     where n.LIB <> 0
     group by 1, 2, 3, 4 $q$;
  elsif TG_OP = 'DELETE' then
    execute $q$
    with v as (
      select b.* from ZANDOR_GROUP_BOOK b where b.VALUED_BOOK in (select BOOK_ID from old_rows where LIB <> 0)
       order by b.VALUED_BOOK for key share)
    insert into ZANDOR_GROUP_STOCK_MOVES (LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, ROWS_HELD, INV_M, INV_S)
    select o.LIB_NO, b.GRP_CLASS, b.GRP_PUBLISH, b.GRP_SUPPLIER, -count(*), -sum(zandor_stock_list_value(o.LIB, b.PRICE)),
           -sum(zandor_stock_net_value(o.LIB, b.PRICE, o.DISCOUNT))
      from old_rows o join v b on b.VALUED_BOOK = o.BOOK_ID
     where o.LIB <> 0
     group by 1, 2, 3, 4 $q$;
  else
    execute $q$
    with changed as materialized (
      select o.BOOK_ID as o_book, o.LIB_NO as o_lib_no, o.LIB as o_lib, o.DISCOUNT as o_discount,
             n.BOOK_ID as n_book, n.LIB_NO as n_lib_no, n.LIB as n_lib, n.DISCOUNT as n_discount
        from old_rows o full join new_rows n on n.SELF_ADDID = o.SELF_ADDID
       where (o.BOOK_ID, o.LIB_NO, o.LIB, o.DISCOUNT) is distinct from (n.BOOK_ID, n.LIB_NO, n.LIB, n.DISCOUNT)),
    x as (
      select o_book as BOOK_ID, o_lib_no as LIB_NO, o_lib as LIB, o_discount as DISCOUNT, -1 as SIGN
        from changed where o_book is not null and o_lib <> 0
      union all
      select n_book, n_lib_no, n_lib, n_discount, 1 from changed where n_book is not null and n_lib <> 0),
    -- (the books looked up by key: the transition tables carry no
    -- statistics, and a batch of a few thousand rows planned as a join
    -- read every book of a large catalogue, statement after statement)
    v as (
      select b.* from ZANDOR_GROUP_BOOK b where b.VALUED_BOOK = any(array(select distinct BOOK_ID from x))
       order by b.VALUED_BOOK for key share)
    insert into ZANDOR_GROUP_STOCK_MOVES (LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, ROWS_HELD, INV_M, INV_S)
    select x.LIB_NO, b.GRP_CLASS, b.GRP_PUBLISH, b.GRP_SUPPLIER, sum(x.SIGN), sum(x.SIGN * zandor_stock_list_value(x.LIB, b.PRICE)),
           sum(x.SIGN * zandor_stock_net_value(x.LIB, b.PRICE, x.DISCOUNT))
      from x join v b on b.VALUED_BOOK = x.BOOK_ID
     group by 1, 2, 3, 4
    having sum(x.SIGN) <> 0 or sum(x.SIGN * zandor_stock_list_value(x.LIB, b.PRICE)) <> 0
        or sum(x.SIGN * zandor_stock_net_value(x.LIB, b.PRICE, x.DISCOUNT)) <> 0 $q$;
  end if;
  return null;
end $$;

create or replace trigger TR_GROUP_STOCK_INS after insert on INV_LIBUP
  referencing new table as new_rows for each statement execute function zandor_group_stock_rows();
create or replace trigger TR_GROUP_STOCK_UPD after update on INV_LIBUP
  referencing old table as old_rows new table as new_rows for each statement execute function zandor_group_stock_rows();
create or replace trigger TR_GROUP_STOCK_DEL after delete on INV_LIBUP
  referencing old table as old_rows for each statement execute function zandor_group_stock_rows();

-- The books p_books named brought to the catalogue as it stands: the stock
-- of each book whose price or keys differ from those it was valued with
-- leaves the old figures and joins the new (a book gone from the catalogue
-- takes its stock out; a book added brings the stock its id already holds).
-- Through EXECUTE, each call is planned for its own books: after five calls
-- a session keeps one plan for an array of any size, so the valuation of a
-- million received books and a clerk's price change of one would share the
-- plan of whichever came first.
create or replace function zandor_group_book_revalue(p_books integer[]) returns void
  language plpgsql as $$
begin
  -- the copies held first, then the stock read in a statement of its own:
  -- a stock write valued with the old copy has committed by then and is
  -- read here, a later one waits and values with the new copy
  execute 'select 1 from ZANDOR_GROUP_BOOK where VALUED_BOOK = any($1) order by VALUED_BOOK for update' using p_books;
  -- the books' lines summed per group move with the keys, read from the
  -- copy before this rewrites it (859_movement_sums.sql)
  if to_regproc('zandor_group_month_rekey') is not null then
    perform zandor_group_month_rekey(p_books);
  end if;
  execute $q$
  with ids as (select distinct u.id from unnest($1) u(id) where u.id is not null),
  cur as (
    select b.BOOK_ID, b.PRICE::numeric as PRICE, b.BUSI_CLASS::varchar as GRP_CLASS, b.PUBLISH::varchar as GRP_PUBLISH,
           b.CLIENT_ID::varchar as GRP_SUPPLIER
      from ids join BAS_BOOKINFO b on b.BOOK_ID = ids.id),
  val as (select v.VALUED_BOOK as BOOK_ID, v.PRICE, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER
              from ids join ZANDOR_GROUP_BOOK v on v.VALUED_BOOK = ids.id),
  diff as materialized (
    select coalesce(c.BOOK_ID, v.BOOK_ID) as BOOK_ID, c.BOOK_ID is not null as here, v.BOOK_ID is not null as valued,
           c.PRICE as c_price, c.GRP_CLASS as c_class, c.GRP_PUBLISH as c_publish, c.GRP_SUPPLIER as c_supplier,
           v.PRICE as v_price, v.GRP_CLASS as v_class, v.GRP_PUBLISH as v_publish, v.GRP_SUPPLIER as v_supplier
      from cur c full join val v on v.BOOK_ID = c.BOOK_ID
     where (c.BOOK_ID, c.PRICE, c.GRP_CLASS, c.GRP_PUBLISH, c.GRP_SUPPLIER)
           is distinct from (v.BOOK_ID, v.PRICE, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER)),
  sides as (
    select BOOK_ID, -1 as SIGN, v_price as PRICE, v_class as GRP_CLASS, v_publish as GRP_PUBLISH,
           v_supplier as GRP_SUPPLIER
      from diff where valued
    union all
    select BOOK_ID, 1, c_price, c_class, c_publish, c_supplier from diff where here),
  copied as (
    insert into ZANDOR_GROUP_BOOK as v (VALUED_BOOK, PRICE, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER)
    select BOOK_ID, c_price, c_class, c_publish, c_supplier from diff where here
    on conflict (VALUED_BOOK) do update
       set PRICE = excluded.PRICE, GRP_CLASS = excluded.GRP_CLASS, GRP_PUBLISH = excluded.GRP_PUBLISH,
           GRP_SUPPLIER = excluded.GRP_SUPPLIER),
  gone as (delete from ZANDOR_GROUP_BOOK v using diff d where v.VALUED_BOOK = d.BOOK_ID and not d.here)
  insert into ZANDOR_GROUP_STOCK_MOVES (LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, ROWS_HELD, INV_M, INV_S)
  select s.LIB_NO, d.GRP_CLASS, d.GRP_PUBLISH, d.GRP_SUPPLIER, sum(d.SIGN), sum(d.SIGN * zandor_stock_list_value(s.LIB, d.PRICE)),
         sum(d.SIGN * zandor_stock_net_value(s.LIB, d.PRICE, s.DISCOUNT))
    from sides d join INV_LIBUP s on s.BOOK_ID = d.BOOK_ID
   where s.LIB <> 0
   group by 1, 2, 3, 4
  having sum(d.SIGN) <> 0 or sum(d.SIGN * zandor_stock_list_value(s.LIB, d.PRICE)) <> 0
      or sum(d.SIGN * zandor_stock_net_value(s.LIB, d.PRICE, s.DISCOUNT)) <> 0 $q$ using p_books;
end $$;

-- Books added or removed: noted per statement, valued at the commit. The
-- site exchange's books are valued as the statement that adds them ends:
-- its transaction writes nothing else in that statement, and with their
-- copies made then, the lines and stock it writes for them afterwards (a
-- site's first exchange brings a million books, then their lines and
-- stock) are summed under their keys as they are written, instead of
-- every line being read again at the commit. A later change of their keys
-- in the transaction is noted as any change is.
create or replace function zandor_group_stock_books() returns trigger
  language plpgsql as $$
begin
  if TG_OP = 'INSERT' and zandor_exchanging() then
    perform zandor_group_book_revalue(b) from (select array_agg(BOOK_ID) as b from new_books) n where b is not null;
  elsif TG_OP = 'INSERT' then
    insert into ZANDOR_GROUP_BOOK_PENDING (BOOKS) select array_agg(BOOK_ID) from new_books having count(*) > 0;
  else
    insert into ZANDOR_GROUP_BOOK_PENDING (BOOKS) select array_agg(BOOK_ID) from old_books having count(*) > 0;
  end if;
  return null;
end $$;

create or replace trigger TR_GROUP_STOCK_BOOKS_INS after insert on BAS_BOOKINFO
  referencing new table as new_books for each statement execute function zandor_group_stock_books();
create or replace trigger TR_GROUP_STOCK_BOOKS_DEL after delete on BAS_BOOKINFO
  referencing old table as old_books for each statement execute function zandor_group_stock_books();

-- Every book a transaction noted is valued at its first note's turn, in
-- one statement: a receipt that gave 200,000 books their supplier valued
-- them one by one for minutes at its commit. Its later notes were valued
-- with it, which the transaction's mark (the last note valued) tells without
-- a look at the table: a look-up of each note's own row was planned as a
-- read of the whole table whenever the table had last been seen nearly
-- empty, and then read every note the valuation had removed, once for each
-- note (a 50,000-book receipt's commit ran from 5 s to minutes). The mark is
-- the transaction's setting, so a savepoint rolled back takes it back with
-- the valuation; notes written after a valuation (constraints made
-- immediate on the way) lie above it and are valued at their turn.
create or replace function zandor_group_book_pending_fn() returns trigger
  language plpgsql as $$
declare
  v_books integer[];
  v_upto bigint;
begin
  if new.NOTE_ID <= coalesce(nullif(current_setting('zandor.group_book_valued', true), '')::bigint, 0) then
    return null;
  end if;
  with noted as (delete from ZANDOR_GROUP_BOOK_PENDING where NOTED_BY = pg_current_xact_id() returning NOTE_ID, BOOKS)
  select (select max(NOTE_ID) from noted),
         (select array_agg(distinct b) from noted, unnest(noted.BOOKS) b where b is not null)
    into v_upto, v_books;
  if v_upto is not null then
    perform set_config('zandor.group_book_valued', v_upto::text, true);
  end if;
  if v_books is not null then
    perform zandor_group_book_revalue(v_books);
  end if;
  return null;
end $$;
drop trigger if exists TR_GROUP_BOOK_PENDING on ZANDOR_GROUP_BOOK_PENDING;
create constraint trigger TR_GROUP_BOOK_PENDING after insert on ZANDOR_GROUP_BOOK_PENDING
  deferrable initially deferred for each row execute function zandor_group_book_pending_fn();

-- A book's price, group keys or id changed: asked per changed book only, so
-- the catalogue's many other updates (counters, a till's last-sale time,
-- the exchange's marks) never reach it; noted, and valued at the commit
-- with the transaction's other notes.
create or replace function zandor_group_book_changed() returns trigger
  language plpgsql as $$
begin
  insert into ZANDOR_GROUP_BOOK_PENDING (BOOKS) values (array[old.BOOK_ID, new.BOOK_ID]);
  return null;
end $$;
drop trigger if exists TR_GROUP_STOCK_BOOK_UPD on BAS_BOOKINFO;
create trigger TR_GROUP_STOCK_BOOK_UPD after update of BOOK_ID, PRICE, BUSI_CLASS, PUBLISH, CLIENT_ID
  on BAS_BOOKINFO for each row
  when (old.BOOK_ID is distinct from new.BOOK_ID or old.PRICE is distinct from new.PRICE
        or old.BUSI_CLASS is distinct from new.BUSI_CLASS or old.PUBLISH is distinct from new.PUBLISH
        or old.CLIENT_ID is distinct from new.CLIENT_ID)
  execute function zandor_group_book_changed();

-- Either table emptied at once.
create or replace function zandor_group_stock_emptied() returns trigger
  language plpgsql as $$
begin
  delete from ZANDOR_GROUP_STOCK;
  delete from ZANDOR_GROUP_STOCK_MOVES;
  if TG_TABLE_NAME = 'bas_bookinfo' then
    delete from ZANDOR_GROUP_BOOK;
  end if;
  return null;
end $$;
create or replace trigger TR_GROUP_STOCK_TRUNC after truncate on INV_LIBUP
  for each statement execute function zandor_group_stock_emptied();
create or replace trigger TR_GROUP_STOCK_BOOKS_TRUNC after truncate on BAS_BOOKINFO
  for each statement execute function zandor_group_stock_emptied();

do $$
declare
  t text;
begin
  foreach t in array array['inv_libup tr_group_stock_ins', 'inv_libup tr_group_stock_upd', 'inv_libup tr_group_stock_del',
                           'inv_libup tr_group_stock_trunc', 'bas_bookinfo tr_group_stock_books_ins',
                           'bas_bookinfo tr_group_stock_books_del', 'bas_bookinfo tr_group_stock_book_upd',
                           'bas_bookinfo tr_group_stock_books_trunc',
                           'zandor_group_book_pending tr_group_book_pending'] loop
    execute format('alter table %I enable always trigger %I', split_part(t, ' ', 1), split_part(t, ' ', 2));
  end loop;
end $$;

-- Adds what was appended into the kept rows, when at least p_least rows
-- wait. One statement takes the rows it folds, so a row appended meanwhile
-- (by a sale not yet committed when it began) waits for the next fold, and
-- a summary reading at any moment sees each change once. Two folds never
-- run together: the second finds the first at work and leaves. Returns the
-- rows folded.
create or replace function zandor_group_stock_fold(p_least integer default 0) returns integer
  language plpgsql as $$
declare
  n integer;
begin
  if (select count(*) from (select 1 from ZANDOR_GROUP_STOCK_MOVES limit greatest(p_least, 1)) w)
     < greatest(p_least, 1) then
    return 0;
  end if;
  if not pg_try_advisory_xact_lock(hashtext('zandor-group-stock')) then
    return 0;
  end if;
  with gone as (
    delete from ZANDOR_GROUP_STOCK_MOVES
    returning LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, ROWS_HELD, INV_M, INV_S
  ), per as (
    select LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, sum(ROWS_HELD) as r, sum(INV_M) as m, sum(INV_S) as s,
           count(*) as folded
      from gone group by 1, 2, 3, 4
  ), kept as (
    insert into ZANDOR_GROUP_STOCK as k (LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, ROWS_HELD, INV_M, INV_S)
    select LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, r, m, s from per
    on conflict (LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER)
    do update set ROWS_HELD = k.ROWS_HELD + excluded.ROWS_HELD, INV_M = k.INV_M + excluded.INV_M,
                  INV_S = k.INV_S + excluded.INV_S
  )
  select coalesce(sum(folded), 0) into n from per;
  delete from ZANDOR_GROUP_STOCK where ROWS_HELD = 0 and INV_M = 0 and INV_S = 0;
  return n;
end $$;

-- A rebuild of kept figures held for its transaction: against another
-- rebuild of the same figures (p_kept names them), and with the books'
-- copy held so no change of a book's group keys can commit meanwhile.
create or replace function zandor_kept_rebuild_hold(p_kept text) returns void
  language plpgsql as $$
begin
  perform pg_advisory_xact_lock(hashtext(p_kept));
  lock table ZANDOR_GROUP_BOOK in share row exclusive mode;
end $$;

-- The kept figures computed again from the catalogue and the stock rows.
-- The books' copy first, while no change of a book can commit (its own
-- revaluation waits for this lock); then the figures in one statement (one
-- snapshot): what was appended before it is dropped with the old figures,
-- what a sale commits after it stays appended on top. Returns the groups
-- kept.
create or replace function zandor_group_stock_rebuild() returns integer
  language plpgsql as $$
declare
  n integer;
begin
  perform zandor_kept_rebuild_hold('zandor-group-stock');
  -- a copy that drifted from the catalogue takes its books' line sums along
  if to_regproc('zandor_group_month_rekey') is not null then
    perform zandor_group_month_rekey(array(
      select coalesce(b.BOOK_ID, v.VALUED_BOOK)
        from BAS_BOOKINFO b full join ZANDOR_GROUP_BOOK v on v.VALUED_BOOK = b.BOOK_ID
       where (b.BOOK_ID, b.BUSI_CLASS::varchar, b.PUBLISH::varchar, b.CLIENT_ID::varchar)
             is distinct from (v.VALUED_BOOK, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER)));
  end if;
  with gone as (delete from ZANDOR_GROUP_BOOK v
                 where not exists (select 1 from BAS_BOOKINFO b where b.BOOK_ID = v.VALUED_BOOK))
  insert into ZANDOR_GROUP_BOOK as v (VALUED_BOOK, PRICE, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER)
  select BOOK_ID, PRICE, BUSI_CLASS, PUBLISH, CLIENT_ID from BAS_BOOKINFO
  on conflict (VALUED_BOOK) do update
     set PRICE = excluded.PRICE, GRP_CLASS = excluded.GRP_CLASS, GRP_PUBLISH = excluded.GRP_PUBLISH,
         GRP_SUPPLIER = excluded.GRP_SUPPLIER
   where (v.PRICE, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER)
         is distinct from (excluded.PRICE, excluded.GRP_CLASS, excluded.GRP_PUBLISH, excluded.GRP_SUPPLIER);
  with k as (delete from ZANDOR_GROUP_STOCK), m as (delete from ZANDOR_GROUP_STOCK_MOVES)
  insert into ZANDOR_GROUP_STOCK_MOVES (LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, ROWS_HELD, INV_M, INV_S)
  select s.LIB_NO, b.GRP_CLASS, b.GRP_PUBLISH, b.GRP_SUPPLIER, count(*), sum(zandor_stock_list_value(s.LIB, b.PRICE)),
         sum(zandor_stock_net_value(s.LIB, b.PRICE, s.DISCOUNT))
    from INV_LIBUP s join ZANDOR_GROUP_BOOK b on b.VALUED_BOOK = s.BOOK_ID
   where s.LIB <> 0
   group by 1, 2, 3, 4;
  perform zandor_group_stock_fold();
  select count(*) into n from ZANDOR_GROUP_STOCK;
  return n;
end $$;

-- A database that had books before these figures were kept.
do $$
begin
  if not exists (select 1 from ZANDOR_GROUP_BOOK) and exists (select 1 from BAS_BOOKINFO) then
    perform zandor_group_stock_rebuild();
  end if;
end $$;
