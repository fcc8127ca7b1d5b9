-- Merging duplicate records: a book, client or supplier entered twice is
-- folded into the one kept. Each merge is one function, so it runs as one
-- statement inside the caller's transaction: a failure anywhere leaves both
-- records as they were.
--
-- The user triggers stay off for this transaction only while rows are
-- repointed: moving a bill line from one book to another is not a stock
-- movement, and moving a bill from one client to another is not a sale. The
-- stock and the running totals are carried over by the functions themselves.

-- Which tables name a record is read from the schema's catalogue at each
-- merge, so a table added later is repointed without being listed: every
-- table of the schema with a column BOOK_ID names a book; every table with
-- a column CLIENT_ID, CLIENT_NO or CUSTNO names a partner, a supplier in the
-- purchase side's tables and in catalogue rows (a book's main supplier),
-- a client elsewhere (zandor_partner_table_kind). Three tables are left out:
-- the reference catalogue BAS_BOOKBIP, whose ids are its own, and
-- TRADE_HISTORY and SAL_BOOKMONTH, which their own rules keep in step with
-- the bills and lines (TRADE_HISTORY holds clients and suppliers side by
-- side; SAL_BOOKMONTH moves its sums when the lines are repointed, and
-- repointing it as well would count them twice).
drop function if exists zandor_book_ref_tables();

create or replace function zandor_partner_table_kind(p_table text) returns text
  language sql immutable as $$
    select case when lower(p_table) like 'pur\_%' or lower(p_table) like '%\_pur\_%'
                  or lower(p_table) like 'arp\_pay%' or lower(p_table) like '%provide%'
                  or lower(p_table) in ('bas_bookinfo', 'temp_fromexcel')
                then 'BAS_PROVIDE' else 'BAS_CLIENT' end $$;

-- The (table, column) pairs naming a record of p_kind: 'BOOK', 'BAS_CLIENT'
-- or 'BAS_PROVIDE'. Plain and partitioned tables of the current schema,
-- without the record's own table; partitions are reached through their
-- parent.
create or replace function zandor_merge_ref_columns(p_kind text)
  returns table (tab regclass, col text)
  language sql stable as $$
    select c.oid::regclass, a.attname::text
      from pg_class c
      join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
     where c.relnamespace = current_schema()::regnamespace
       and c.relkind in ('r', 'p') and not c.relispartition
       and c.relname not in ('bas_bookbip', 'trade_history', 'sal_bookmonth')
       and case when upper(p_kind) = 'BOOK' then a.attname = 'book_id' and c.relname <> 'bas_bookinfo'
                else a.attname in ('client_id', 'client_no', 'custno')
                     and c.relname not in ('bas_client', 'bas_provide')
                     and zandor_partner_table_kind(c.relname) = upper(p_kind) end
     order by c.relname, a.attname $$;

-- Records merged away, so a save that still names one (typed before the
-- merge, saved after it) is refused with a message instead of booking to a
-- record that is gone. A code later given to a new record is that record's
-- again: only a code missing from its table is refused.
create table if not exists ZANDOR_MERGED_AWAY (
  KIND      varchar(12) not null,   -- 'BOOK', 'BAS_CLIENT', 'BAS_PROVIDE'
  OLD_KEY   varchar(40) not null,
  KEEP_KEY  varchar(40) not null,
  MERGED_AT timestamp not null default getdate(),
  primary key (KIND, OLD_KEY)
);

create or replace function zandor_note_merged_away(p_kind text, p_old text, p_keep text) returns void
  language sql as $$
    insert into ZANDOR_MERGED_AWAY (KIND, OLD_KEY, KEEP_KEY, MERGED_AT) values (upper(p_kind), p_old, p_keep, getdate())
    on conflict (KIND, OLD_KEY) do update set KEEP_KEY = excluded.KEEP_KEY, MERGED_AT = excluded.MERGED_AT $$;

-- A client or supplier a bill names must not be one merged away. The
-- partner's row is held (key share) before it is looked for: a merge that
-- holds it is waited for and then seen, and a merge that comes later waits
-- for this save and then moves its bill with the rest.
create or replace function zandor_require_partner(p_table text, p_code text) returns void
  language plpgsql as $$
declare
  found_it boolean;
  keep     text;
begin
  if coalesce(trim(p_code), '') = '' then
    return;
  end if;
  if upper(p_table) = 'BAS_CLIENT' then
    perform 1 from BAS_CLIENT where CLIENT_NO = p_code for key share;
  else
    perform 1 from BAS_PROVIDE where CLIENT_NO = p_code for key share;
  end if;
  found_it := found;
  if found_it then
    return;
  end if;
  select KEEP_KEY into keep from ZANDOR_MERGED_AWAY where KIND = upper(p_table) and OLD_KEY = p_code;
  if keep is not null then
    if upper(p_table) = 'BAS_CLIENT' then
      raise exception '客户%已被合并到%，这张单据不能保存，请重新选择客户！', p_code, keep using errcode = 'ZR001';
    else
      raise exception '供应商%已被合并到%，这张单据不能保存，请重新选择供应商！', p_code, keep using errcode = 'ZR001';
    end if;
  end if;
end $$;

-- Points every row of p_tab whose p_col holds p_old at p_keep. A row that
-- would then repeat, under a unique key of the table, a row the kept record
-- already has is dropped: the kept record's own row stays. A moved row of an
-- exchanged table waits to be sent again (the rules that would mark it are
-- off), unless the exchange itself replays the merge here.
drop function if exists zandor_repoint_column(regclass, text, text, text);
create or replace function zandor_repoint_column(p_tab regclass, p_col text, p_old text, p_keep text)
  returns void language plpgsql as $$
declare
  att   smallint;
  typ   text;
  ix    record;
  same  text;
  mark  text := '';
begin
  if not zandor_exchanging()
     and (select count(*) from pg_attribute a where a.attrelid = p_tab and not a.attisdropped
             and a.attname in ('tranflag', 'lastuptime')) = 2 then
    mark := ', TRANFLAG = ''0'', LASTUPTIME = getdate()';
  end if;
  select a.attnum, format_type(a.atttypid, a.atttypmod) into att, typ
    from pg_attribute a where a.attrelid = p_tab and a.attname = p_col and not a.attisdropped;
  if att is null then
    return;
  end if;
  for ix in select i.indkey::smallint[] as cols from pg_index i
             where i.indrelid = p_tab and i.indisunique and att = any(i.indkey::smallint[]) loop
    select string_agg(format('k.%1$I is not distinct from o.%1$I', a.attname), ' and ') into same
      from pg_attribute a where a.attrelid = p_tab and a.attnum = any(ix.cols) and a.attnum <> att;
    execute format('delete from %s o where o.%I = $1::%s and exists (select 1 from %s k where k.%I = $2::%s%s)',
                   p_tab, p_col, typ, p_tab, p_col, typ, coalesce(' and ' || same, ''))
      using p_old, p_keep;
  end loop;
  execute format('update %s set %I = $2::%s%s where %I = $1::%s', p_tab, p_col, typ, mark, p_col, typ) using p_old, p_keep;
end $$;

-- A record merged away or given another key leaves a line in the exchange's
-- deletion log with the key it went to (KEY2), for the rules that would
-- write it are off: the other site replays the merge or the rename
-- (zandor_follow_renames). The exchange's own replay logs nothing.
-- (SYS_EXCHDEL is made with the exchange's rules, after this file)
create or replace function zandor_log_rekeyed(p_table text, p_old text, p_new text, p_dept text) returns void
  language plpgsql as $$
begin
  if not zandor_exchanging() then
    insert into SYS_EXCHDEL (TBL, KEY1, KEY2, STORE_NO1, TRANFLAG)
    values (upper(p_table), p_old, p_new, nullif(trim(p_dept), ''), '0');
  end if;
end $$;

-- A site of a chain merges or renumbers only its own records: the other
-- site replays what this one did to its own, and a record of the other
-- site changed here would differ there for good.
create or replace function zandor_require_own_record(p_table text, p_key text, p_dept text) returns void
  language plpgsql as $$
begin
  if zandor_other_site(p_dept) and not zandor_exchanging() then
    raise exception '%是其他门店的资料（部门%），只能在其所属门店合并或更改编号。',
      case upper(p_table) when 'BAS_BOOKINFO' then '图书' || p_key when 'BAS_CLIENT' then '客户' || p_key
                          else '供应商' || p_key end, trim(p_dept)
      using errcode = 'ZR001';
  end if;
end $$;

create or replace function zandor_merge_book(p_old integer, p_keep integer) returns void
  language plpgsql as $$
declare
  r        record;
  was_off  text := coalesce(current_setting('zandor.triggers_off', true), '');
  o        BAS_BOOKINFO%rowtype;
begin
  if p_old is null or p_keep is null or p_old = p_keep then
    raise exception 'a book cannot be merged into itself';
  end if;
  -- a bulk step, before anything is locked: a stocktake end or a cleanup
  -- under way is waited for, and one that comes later waits for the merge
  perform zandor_bulk_begin('资料合并');
  -- both rows locked in key order, as every rule that touches two books does
  perform 1 from BAS_BOOKINFO where BOOK_ID in (p_old, p_keep) order by BOOK_ID for update;
  select * into o from BAS_BOOKINFO where BOOK_ID = p_old;
  if not found then
    raise exception 'book % does not exist', p_old;
  end if;
  perform zandor_require_own_record('BAS_BOOKINFO', p_old::text, o.STORE_NO1);
  if not exists (select 1 from BAS_BOOKINFO where BOOK_ID = p_keep) then
    raise exception 'book % does not exist', p_keep;
  end if;
  perform set_config('zandor.triggers_off', 'on', true);

  update BAS_BOOKINFO
     set ALLOWUSE = 1,
         FST_LIB = coalesce(FST_LIB, 0) + coalesce(o.FST_LIB, 0),
         STS_TIME = greatest(STS_TIME, o.STS_TIME),
         LASTUPTIME = getdate(),
         TRANFLAG = case when zandor_exchanging() then TRANFLAG else '0' end
   where BOOK_ID = p_keep;

  -- the old book's movement counters (kept beside the catalogue) added in
  insert into ZANDOR_BOOK_COUNTERS as k (BOOK_ID, SAL_SELL, SAL_REJECT, SAL_RETAIL, SAL_ALL, PUR_LOAD, PUR_REJECT,
                                         PUR_ALL)
  select p_keep, c.SAL_SELL, c.SAL_REJECT, c.SAL_RETAIL, c.SAL_ALL, c.PUR_LOAD, c.PUR_REJECT, c.PUR_ALL
    from ZANDOR_BOOK_COUNTERS c where c.BOOK_ID = p_old
  on conflict (BOOK_ID) do update
     set SAL_SELL = coalesce(k.SAL_SELL, 0) + coalesce(excluded.SAL_SELL, 0),
         SAL_REJECT = coalesce(k.SAL_REJECT, 0) + coalesce(excluded.SAL_REJECT, 0),
         SAL_RETAIL = coalesce(k.SAL_RETAIL, 0) + coalesce(excluded.SAL_RETAIL, 0),
         SAL_ALL = coalesce(k.SAL_ALL, 0) + coalesce(excluded.SAL_ALL, 0),
         PUR_LOAD = coalesce(k.PUR_LOAD, 0) + coalesce(excluded.PUR_LOAD, 0),
         PUR_REJECT = coalesce(k.PUR_REJECT, 0) + coalesce(excluded.PUR_REJECT, 0),
         PUR_ALL = coalesce(k.PUR_ALL, 0) + coalesce(excluded.PUR_ALL, 0);

  -- Stock rows meet on book, warehouse and department: the old book's
  -- quantity is added to the kept book's row of the same place, and the
  -- kept row takes the old book's cost discount (the newer receipt).
  insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, LIB_CHECK, DISCOUNT, LIB_POSITION, STS_TIME)
  select p_keep, s.LIB_NO, s.STORE_NO, s.LIB, s.LIB_CHECK, s.DISCOUNT, s.LIB_POSITION, s.STS_TIME
    from INV_LIBUP s where s.BOOK_ID = p_old
  on conflict (BOOK_ID, LIB_NO, STORE_NO) do update
     set LIB = INV_LIBUP.LIB + excluded.LIB,
         LIB_CHECK = INV_LIBUP.LIB_CHECK + excluded.LIB_CHECK,
         DISCOUNT = coalesce(excluded.DISCOUNT, INV_LIBUP.DISCOUNT),
         LIB_POSITION = coalesce(INV_LIBUP.LIB_POSITION, excluded.LIB_POSITION),
         STS_TIME = greatest(INV_LIBUP.STS_TIME, excluded.STS_TIME),
         -- another shop's row keeps its owner's time: the owner's next
         -- figure of it, made after its own merge, must not look older
         LASTUPTIME = case when zandor_exchanging() or zandor_other_shop(INV_LIBUP.STORE_NO)
                           then INV_LIBUP.LASTUPTIME else getdate() end;
  -- this shop's rows of the kept book that took the old one's stock travel
  -- again, also when the merge is another site's replayed here: this shop
  -- is their owner, and the other site, which kept its copies of them,
  -- has only the figures this shop sent before
  update INV_LIBUP k set TRANFLAG = '0', LASTUPTIME = getdate()
   where k.BOOK_ID = p_keep and not zandor_other_shop(k.STORE_NO)
     and exists (select 1 from INV_LIBUP s where s.BOOK_ID = p_old
                                          and s.LIB_NO = k.LIB_NO and s.STORE_NO = k.STORE_NO);
  delete from INV_LIBUP where BOOK_ID = p_old;

  -- every other row naming the old book: bill lines of every kind,
  -- sub-barcodes, the subscription register, parked sales, clipboards, ...
  for r in select * from zandor_merge_ref_columns('BOOK') loop
    if r.tab <> 'inv_libup'::regclass then
      perform zandor_repoint_column(r.tab, r.col, p_old::text, p_keep::text);
    end if;
  end loop;
  delete from BAS_BOOKINFO where BOOK_ID = p_old;
  perform zandor_note_merged_away('BOOK', p_old::text, p_keep::text);
  perform zandor_log_rekeyed('BAS_BOOKINFO', p_old::text, p_keep::text, o.STORE_NO1);
  -- The kept book's stock after the merge is a snapshot: the old book's
  -- lines and counts now name the kept book, and without it the
  -- recalculation would read the old book's last count as the kept book's
  -- and drop the kept book's own movements before it.
  perform zandor_stock_snapshot(array[p_keep], '合并图书');

  perform set_config('zandor.triggers_off', was_off, true);
end $$;

-- Client or supplier (p_table 'BAS_CLIENT' or 'BAS_PROVIDE'): every row
-- naming the old code (bills, orders, settlements, subscriptions, a book's
-- main supplier, ...) moves to the kept one, and so do its opening balance,
-- turnover and amount owed.
create or replace function zandor_merge_partner(p_table text, p_old text, p_keep text) returns void
  language plpgsql as $$
declare
  was_off  text := coalesce(current_setting('zandor.triggers_off', true), '');
  r        record;
  i        integer;
  o_code   text;
  o_fst    numeric;
  o_turn   numeric;
  o_owed   numeric;
  o_dept   text;
begin
  if upper(p_table) not in ('BAS_CLIENT', 'BAS_PROVIDE') then
    raise exception 'unknown partner table %', p_table;
  end if;
  if p_old is null or p_keep is null or p_old = p_keep then
    raise exception 'a partner cannot be merged into itself';
  end if;
  if upper(p_table) = 'BAS_CLIENT' and p_old = '1' then
    raise exception 'the walk-in client is never merged away';
  end if;
  perform zandor_bulk_begin('资料合并');
  -- both rows locked in code order
  execute format('select count(*) from (select 1 from %s where CLIENT_NO in ($1, $2) order by CLIENT_NO for update) x',
                 p_table) into i using p_old, p_keep;
  execute format('select CLIENT_NO, FST_MONEY, FFLOAT3, FFLOAT4, STORE_NO1 from %s where CLIENT_NO = $1', p_table)
    into o_code, o_fst, o_turn, o_owed, o_dept using p_old;
  if o_code is null then
    raise exception 'partner % does not exist', p_old;
  end if;
  perform zandor_require_own_record(p_table, p_old, o_dept);
  execute format('select count(*) from %s where CLIENT_NO = $1', p_table) into i using p_keep;
  if i = 0 then
    raise exception 'partner % does not exist', p_keep;
  end if;
  perform set_config('zandor.triggers_off', 'on', true);

  execute format('update %s set ALLOWUSE = 1, FST_MONEY = FST_MONEY + $2, FFLOAT3 = FFLOAT3 + $3, '
                 'FFLOAT4 = FFLOAT4 + $4, LASTUPTIME = getdate(), '
                 'TRANFLAG = case when zandor_exchanging() then TRANFLAG else ''0'' end where CLIENT_NO = $1', p_table)
    using p_keep, coalesce(o_fst, 0), coalesce(o_turn, 0), coalesce(o_owed, 0);
  -- what the old client carries from bills no longer here goes with him
  if upper(p_table) = 'BAS_CLIENT' then
    update BAS_CLIENT k set CARRIEDTURNOVER = k.CARRIEDTURNOVER + o.CARRIEDTURNOVER,
                            CARRIEDOWED = k.CARRIEDOWED + o.CARRIEDOWED
      from BAS_CLIENT o
     where k.CLIENT_NO = p_keep and o.CLIENT_NO = p_old;
  end if;
  for r in select * from zandor_merge_ref_columns(upper(p_table)) loop
    perform zandor_repoint_column(r.tab, r.col, p_old, p_keep);
  end loop;
  -- Where another site's merge is made again (a road's replay, exchanging),
  -- the kept client's turnover and amount owed are his bills here, the old
  -- client's among them, on top of both carried parts, as every rebuild has
  -- them: the kept row may have come already holding the merged totals (a
  -- dump of the days after the merge, without the merge), and adding the
  -- old client's figures would count his bills twice. A merge made here
  -- adds them (above), keeping what neither client's bills hold.
  if upper(p_table) = 'BAS_CLIENT' and zandor_exchanging() then
    update BAS_CLIENT k set FFLOAT3 = k.CARRIEDTURNOVER + coalesce(x.turnover, 0),
                            FFLOAT4 = k.CARRIEDOWED + coalesce(x.owed, 0)
      from (select sum(MONEY_S + OTHER_FEE) as turnover, sum(MONEY_S + OTHER_FEE - PAID) as owed
              from SAL_SELLMASTER where CLIENT_ID = p_keep and not zandor_is_retail(CTYPE)) x
     where k.CLIENT_NO = p_keep;
  end if;
  execute format('delete from %s where CLIENT_NO = $1', p_table) using p_old;
  perform zandor_note_merged_away(p_table, p_old, p_keep);
  perform zandor_log_rekeyed(p_table, p_old, p_keep, o_dept);

  perform set_config('zandor.triggers_off', was_off, true);
end $$;
