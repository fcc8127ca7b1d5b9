-- The identity of a site of a chain.
--
-- Site n of a chain has the department code n * 10000000 (SYS_CONFIG
-- store_no1, which also bounds the site's book ids to code+1 .. code+9999999)
-- and the shop number n written with two digits (its BAS_DEPARTMENT row).
-- The shop number is part of every bill number the site draws and the
-- department of every stock row its bills move, so two sites never draw the
-- same number and never share a stock row. A database without a department
-- code is a single shop.

-- The department code of this site, none for a single shop.
create or replace function zandor_site_code() returns varchar
  language sql stable as $$
    select nullif(nullif(trim((select VALUE1 from SYS_CONFIG where KEY1 = 'store_no1')), ''), '0')::varchar
  $$;

-- The shop number of this database: the one place that says which it is.
-- A site of a chain is the department of its own number, though a shop
-- with several departments may hold one that sorts before it (a shop with
-- departments 01 and 02 that became site 3 is shop 03, not 02); otherwise
-- the first department.
create or replace function zandor_shop_no() returns varchar
  language sql stable as $$
    select coalesce((select STORE_NO from BAS_DEPARTMENT
                      order by STORE_NO is distinct from
                               (case when zandor_site_code() ~ '^[1-9][0-9]?0000000$'
                                     then lpad((zandor_site_code()::bigint / 10000000)::text, 2, '0') end),
                               STORE_NO
                      limit 1), '')::varchar
  $$;

-- Whether a row stamped with department p_store_no1 is another site's: a
-- site of a chain changes its own master rows only, as only its own travel
-- (an empty stamp is this site's, a single shop owns everything).
create or replace function zandor_other_site(p_store_no1 text) returns boolean
  language sql stable as $$
    select zandor_site_code() is not null and coalesce(nullif(trim(p_store_no1), ''), zandor_site_code()) <> zandor_site_code()
  $$;

-- The shop a row stamped with department p_store_no1 belongs to, as the
-- clerks know it: the two-digit shop number of a site's code (the stamp as
-- it is for any other).
create or replace function zandor_stamp_shop(p_store_no1 text) returns text
  language sql immutable as $$
    select case when trim(p_store_no1) ~ '^[1-9][0-9]?0000000$'
                then lpad((trim(p_store_no1)::bigint / 10000000)::text, 2, '0') else trim(p_store_no1) end
  $$;

-- Whether a stock row of shop p_store_no is another site's shop's: its
-- shelf and its discounts are set at that shop and travel with its stock
-- from there, so a change made here would last only until its next send.
-- p_chain_shop is this site's shop number when it is a site of a chain,
-- none for a single shop (zandor_chain_shop): a statement that asks about
-- many rows looks it up once, (select zandor_chain_shop()), where the
-- one-argument form looks it up again for every row.
create or replace function zandor_chain_shop() returns varchar
  language sql stable as $$ select case when zandor_site_code() is not null then zandor_shop_no() end $$;
create or replace function zandor_other_shop(p_store_no text, p_chain_shop text) returns boolean
  language sql immutable as $$
    select p_chain_shop is not null and coalesce(nullif(trim(p_store_no), ''), p_chain_shop) <> p_chain_shop
  $$;
create or replace function zandor_other_shop(p_store_no text) returns boolean
  language sql stable as $$ select zandor_other_shop(p_store_no, zandor_chain_shop()) $$;

-- This site's department code and shop number as a rule that runs for
-- every row written asks them ('-' for none): looked up once a transaction
-- and kept in a setting of that transaction. The stamp of a stock row asked
-- the two tables for each row, nearly half its cost when a stocktake or
-- an import writes a million rows. A change of either table in the
-- transaction forgets them (zandor_site_changed), so the next row asks
-- again.
create or replace function zandor_tx_site() returns text[]
  language plpgsql volatile as $$
declare
  kept text := current_setting('zandor.tx_site', true);
begin
  if coalesce(kept, '') = '' then
    kept := coalesce(zandor_site_code(), '-') || '|' || coalesce(zandor_chain_shop(), '-');
    perform set_config('zandor.tx_site', kept, true);
  end if;
  return string_to_array(kept, '|');
end $$;
create or replace function zandor_site_changed() returns trigger
  language plpgsql as $$
begin
  perform set_config('zandor.tx_site', '', true);
  return null;
end $$;
do $$
declare
  t text;
begin
  foreach t in array array['sys_config', 'bas_department'] loop
    if to_regclass(t) is not null then
      execute format('create or replace trigger tr_site_changed after insert or update or delete or truncate on %I '
                     'for each statement execute function zandor_site_changed()', t);
      -- (also while the rules are off or the exchange brings a department)
      execute format('alter table %I enable always trigger tr_site_changed', t);
    end if;
  end loop;
end $$;

-- What a statement number carries to tell the sites of a chain apart: the
-- shop number once a department code is set, nothing for a single shop.
create or replace function zandor_site_part() returns text
  language sql stable as $$
    select case when coalesce(nullif(trim((select VALUE1 from SYS_CONFIG where KEY1 = 'store_no1')), ''), '0') = '0'
                then '' else zandor_shop_no() end
  $$;

-- The numbers a site's bills and statements had before it joined a chain
-- (or took another number), and what they are now: a clerk who knows a
-- bill by its former number still finds it.
create table if not exists SITE_FORMER_NO (
  TBL        varchar(30) not null,   -- the table whose row had it
  COL        varchar(30) not null,   -- order_no / billno, or accountno
  FORMER_NO  varchar(60) not null,
  NOW_NO     varchar(60) not null,
  CHANGED    timestamp(3) not null default getdate(),
  primary key (TBL, COL, FORMER_NO)
);
create index if not exists IX_SITE_FORMER_NO_NOW on SITE_FORMER_NO (NOW_NO);

-- The numbers bills have now whose former number (p_col: the bill's
-- number, or accountno) holds p_no, as a finder matches a typed number.
create or replace function zandor_renumbered_like(p_col text, p_no text) returns setof varchar
  language sql stable as $$
    select NOW_NO from SITE_FORMER_NO
     where (COL = lower(p_col) or (lower(p_col) = 'order_no' and COL <> 'accountno'))
       and FORMER_NO like '%' || replace(replace(replace(p_no, '\', '\\'), '%', '\%'), '_', '\_') || '%'
  $$;

-- Joining renumbers what this shop numbered with a former shop number (see
-- zandor_set_site). p_dept maps each department's former number to its new
-- one; p_part_old / p_part_new are the statement numbers' site part before
-- and after; p_old_code the department code before (null: a single shop).
-- Only this shop's own rows not yet at another site are renumbered: a bill
-- another site holds is known there by its number. Everything that names a
-- renumbered number takes the new one: every text column of every table
-- that holds one, found in the catalogue. The number of rows renumbered.
create or replace function zandor_renumber_shop(p_dept jsonb, p_part_old text, p_part_new text, p_old_code text)
  returns bigint language plpgsql as $$
declare
  t       record;
  k       record;
  own     text;
  cols    text;
  hits    boolean[];
  names   text[];
  rules   text[];
  modes   text[];
  i       integer;
  n       bigint;
  clash   text;
begin
  drop table if exists pg_temp.zx_billpat, pg_temp.zx_renum, pg_temp.zx_renum_map;
  -- (types, month) of every number drawn here, with the shop part each
  -- department put into it: a number is types || part || yymm || seq, the
  -- part shortened to the room left in 20 characters (seq: 5 digits, or a
  -- letter and 5 digits past 99999; see zandor_format_billno)
  create temp table zx_billpat on commit drop as
    select distinct x.TYPES as types, right(x.ORDER_MONTH, 4) as mon, s.l as seqlen,
           left(d.key, 20 - length(x.TYPES) - length(right(x.ORDER_MONTH, 4)) - s.l) as op,
           left(d.value, 20 - length(x.TYPES) - length(right(x.ORDER_MONTH, 4)) - s.l) as np
      from (select distinct coalesce(TYPES, '') as TYPES, ORDER_MONTH from PUB_ORDERMAXID) x
     cross join (values (5), (6)) s(l)
     cross join jsonb_each_text(p_dept) d
     where 20 - length(x.TYPES) - length(right(x.ORDER_MONTH, 4)) - s.l >= 0;
  delete from zx_billpat where op = np;
  create temp table zx_renum (tbl text, col text, old text, new text) on commit drop;
  -- the bill tables: a key of one text column named as a bill's number
  for t in
    select c.relname::text as tbl, a.attname::text as col,
           exists (select 1 from pg_attribute x where x.attrelid = c.oid and x.attname = 'store_no1' and not x.attisdropped) as dept,
           exists (select 1 from pg_attribute x where x.attrelid = c.oid and x.attname = 'tranflag' and not x.attisdropped) as flag,
           exists (select 1 from pg_attribute x where x.attrelid = c.oid and x.attname = 'accountno' and not x.attisdropped)
             and exists (select 1 from pg_attribute x where x.attrelid = c.oid and x.attname = 'client_id' and not x.attisdropped)
             as stated
      from pg_class c join pg_index i on i.indrelid = c.oid and i.indisprimary and i.indnatts = 1
      join pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[0]
     where c.relkind = 'r' and c.relnamespace = to_regnamespace(current_schema())
       and a.attname in ('order_no', 'billno') and a.atttypid in ('varchar'::regtype, 'text'::regtype)
     order by 1
  loop
    own := case when t.dept then format(' and coalesce(nullif(nullif(trim(r.store_no1), %L), %L), %L) = %L',
                                        '', '0', coalesce(p_old_code, '-'), coalesce(p_old_code, '-')) else '' end
           || case when t.flag then ' and coalesce(r.tranflag, '''') <> ''1''' else '' end;
    for k in select distinct length(op) as pl, seqlen from zx_billpat loop
      execute format(
        'insert into zx_renum select %1$L, %2$L, r.%2$I, p.types || p.np || p.mon || right(r.%2$I, %4$s) '
        '  from %1$I r join zx_billpat p on p.seqlen = %4$s and length(p.op) = %5$s '
        '   and p.types = left(r.%2$I, length(r.%2$I) - %6$s) '
        '   and p.op = substr(r.%2$I, length(r.%2$I) - %6$s + 1, %5$s) '
        '   and p.mon = substr(r.%2$I, length(r.%2$I) - %4$s - 3, 4) '
        ' where length(r.%2$I) >= %6$s and right(r.%2$I, %4$s) ~ %7$L%3$s',
        t.tbl, t.col, own, k.seqlen, k.pl, k.seqlen + 4 + k.pl,
        case when k.seqlen = 5 then '^[0-9]{5}$' else '^[A-Z][0-9]{5}$' end);
    end loop;
    -- statement numbers: partner || '.' || yy || site part || digits;
    -- without a part the digits are five (more past 99999), so a number
    -- that has a site's part is never read as one without
    if t.stated and p_part_old is distinct from p_part_new then
      execute format(
        'insert into zx_renum select distinct %1$L, ''accountno'', r.ACCOUNTNO, '
        '       left(r.ACCOUNTNO, length(r.CLIENT_ID) + 3) || %2$L || substr(r.ACCOUNTNO, length(r.CLIENT_ID) + 4 + length(%3$L)) '
        '  from %1$I r where left(r.ACCOUNTNO, length(r.CLIENT_ID) + 1) = r.CLIENT_ID || ''.'' '
        '   and substr(r.ACCOUNTNO, length(r.CLIENT_ID) + 2, 2) ~ ''^[0-9]{2}$'' '
        '   and substr(r.ACCOUNTNO, length(r.CLIENT_ID) + 4, length(%3$L)) = %3$L '
        '   and substr(r.ACCOUNTNO, length(r.CLIENT_ID) + 4 + length(%3$L)) ~ %4$L '
        '   and length(r.ACCOUNTNO) + length(%2$L) - length(%3$L) <= 30%5$s',
        t.tbl, p_part_new, p_part_old,
        case when p_part_old = '' then '^[0-9]{5}$' else '^[0-9]{5,}$' end, own);
    end if;
  end loop;
  select count(*) into n from zx_renum;
  if n = 0 then
    return 0;
  end if;
  -- a new number already in its table would make two bills one
  for t in select distinct tbl, col from zx_renum where col <> 'accountno' loop
    execute format('select string_agg(m.old || ''→'' || m.new, ''、'') from (select m.old, m.new from zx_renum m '
                   'join %1$I r on r.%2$I = m.new where m.tbl = %1$L and m.col = %2$L order by 1 limit 5) m', t.tbl, t.col)
       into clash;
    if clash is not null then
      raise exception '本店的单据改用新店号后会与已有的单据同号（%：%），不能改店号', upper(t.tbl), clash
        using errcode = 'unique_violation';
    end if;
  end loop;
  -- what the clerk knew stays findable
  insert into SITE_FORMER_NO (TBL, COL, FORMER_NO, NOW_NO)
  select distinct on (upper(tbl), col, old) upper(tbl), col, old, new from zx_renum
  on conflict (TBL, COL, FORMER_NO) do update set NOW_NO = excluded.NOW_NO, CHANGED = getdate();
  create temp table zx_renum_map on commit drop as select distinct on (old) old, new from zx_renum order by old, new;
  alter table zx_renum_map add primary key (old);
  analyze zx_renum_map;
  update SITE_FORMER_NO f set NOW_NO = m.new from zx_renum_map m where f.NOW_NO = m.old;
  -- every text column of every table: one read of a table tells which of
  -- its columns hold a renumbered number, and only those are written. The
  -- table's rules stay out while they are: besides the rules that heed
  -- zandor.triggers_off, the figures kept live from a bill's lines (trade
  -- history, monthly sums) would be taken off and put back for each line,
  -- and their own copies of the numbers are renamed here as well. (The
  -- numbers are looked up in memory: a year's bills do not fit the
  -- default.)
  perform set_config('work_mem', '256MB', true);
  for t in
    select c.oid, c.relname::text as tbl from pg_class c
     where c.relkind = 'r' and c.relnamespace = to_regnamespace(current_schema())
       and c.relname not in ('site_former_no', 'bas_bookbip')
     order by 2
  loop
    select array_agg(a.attname::text order by a.attnum) into names
      from pg_attribute a
     where a.attrelid = t.oid and a.attnum > 0 and not a.attisdropped and a.attgenerated = ''
       and a.atttypid in ('varchar'::regtype, 'text'::regtype, 'bpchar'::regtype)
       and (a.atttypmod < 0 or a.atttypmod - 4 >= (select min(length(old)) from zx_renum_map));
    continue when names is null;
    select string_agg(format('coalesce(bool_or(%I in (select old from zx_renum_map)), false)', x), ', ')
      into cols from unnest(names) x;
    execute format('select array[%s] from %I', cols, t.tbl) into hits;
    continue when not true = any(hits);
    -- (the exchange stamp stays: a renumbered row is a changed row; so
    -- does the rule that makes the stamp ask the site's code and shop
    -- again after a write of the settings or the departments; each rule is
    -- put back as it was, one that runs always as such)
    select array_agg(g.tgname::text order by g.tgname), array_agg(g.tgenabled::text order by g.tgname)
      into rules, modes from pg_trigger g
     where g.tgrelid = t.oid and not g.tgisinternal and g.tgenabled <> 'D'
       and g.tgname not in ('tr_exchange_stamp', 'tr_exchange_stamp_new', 'tr_site_changed');
    for i in 1 .. coalesce(array_length(rules, 1), 0) loop
      execute format('alter table %I disable trigger %I', t.tbl, rules[i]);
    end loop;
    for i in 1 .. array_length(names, 1) loop
      continue when not hits[i];
      execute format('update %1$I r set %2$I = m.new from zx_renum_map m where r.%2$I = m.old', t.tbl, names[i]);
    end loop;
    for i in 1 .. coalesce(array_length(rules, 1), 0) loop
      execute format('alter table %I enable %s trigger %I', t.tbl,
                     case modes[i] when 'A' then 'always' when 'R' then 'replica' else '' end, rules[i]);
    end loop;
  end loop;
  return n;
end $$;

-- Whether this site has exchanged with another site of its chain (by the
-- exchange, 数据转入 or table files): a row of an exchanged table marked
-- sent, or a row stamped with another site's department code. One look at
-- each table, once per join.
create or replace function zandor_site_has_exchanged(p_code text) returns boolean
  language plpgsql stable as $$
declare
  t   record;
  hit boolean;
begin
  for t in
    select distinct c.relname::text as tbl,
           exists (select 1 from pg_attribute a where a.attrelid = c.oid and a.attname = 'store_no1'
                      and not a.attisdropped) as dept
      from pg_trigger g join pg_class c on c.oid = g.tgrelid
     where g.tgname = 'tr_exchange_stamp' and c.relnamespace = to_regnamespace(current_schema())
  loop
    execute format('select exists (select 1 from %I where TRANFLAG = ''1''%s)', t.tbl,
                   case when t.dept then format(' or coalesce(nullif(trim(STORE_NO1), ''''), ''0'') not in (''0'', %L)',
                                                coalesce(p_code, '0'))
                        else '' end)
       into hit;
    if hit then
      return true;
    end if;
  end loop;
  return exists (select 1 from SYS_EXCHDEL where TRANFLAG = '1');
end $$;

-- The first of p_n new book ids, the counter moved past them: in the band
-- p_lo+1 .. p_lo+p_width-1 of a site (p_lo none: a single shop, every id
-- its own). An id a book holds is never handed out: a counter left below
-- books moved into the band (a join, a renumber, a load) goes on past the
-- highest of them. None when the band has no room left.
create or replace function zandor_draw_book_ids(p_lo bigint, p_n bigint, p_width bigint) returns bigint
  language plpgsql as $$
declare
  lo    bigint := coalesce(p_lo, 0);
  hi    bigint := case when p_lo is null then 2147483648 else p_lo + p_width end;
  cur   bigint;
  first bigint;
begin
  if coalesce(p_n, 0) <= 0 then
    return null;
  end if;
  insert into PUB_MAXID (CTYPE, MAX_ID, LASTUPTIME) values ('BOOKINFO', lo, getdate())
  on conflict (CTYPE) do nothing;
  select MAX_ID into cur from PUB_MAXID where CTYPE = 'BOOKINFO' for update;
  -- inside the band the counter moves on; outside it (a new site, a
  -- counter moved elsewhere) it starts at the band's bottom
  first := case when cur >= lo and cur < hi then cur + 1 else lo + 1 end;
  if exists (select 1 from BAS_BOOKINFO where BOOK_ID >= first and BOOK_ID < first + p_n) then
    select max(BOOK_ID) + 1 into first from BAS_BOOKINFO where BOOK_ID >= first and BOOK_ID < hi;
  end if;
  if first + p_n > hi then
    return null;
  end if;
  update PUB_MAXID set MAX_ID = first + p_n - 1, LASTUPTIME = getdate() where CTYPE = 'BOOKINFO';
  return first;
end $$;

-- Joining moves this shop's own books into the site's band, as it moves its
-- bills: a book keeps its number within the band (book 5 of site 2 is
-- 20000005) unless a book holds that id already, and then takes the next
-- free one past the band's highest. Every table naming a book follows (the
-- sub-barcodes by their key; the trading history and the monthly sums by
-- their lines' rules, which no switch turns off); the former id stays
-- findable (SITE_FORMER_NO). Called with the rules off, before the rows
-- take the site's code (p_old_code: the code before, none for a single
-- shop). The number of books moved.
create or replace function zandor_move_books_into_band(p_code bigint, p_old_code text) returns bigint
  language plpgsql as $$
declare
  t     record;
  n     bigint;
  top   bigint;
begin
  drop table if exists pg_temp.zx_bookmove;
  create temp table zx_bookmove on commit drop as
    select BOOK_ID::bigint as old, p_code + BOOK_ID::bigint % 10000000 as new
      from BAS_BOOKINFO
     where coalesce(nullif(nullif(trim(STORE_NO1), ''), '0'), coalesce(p_old_code, '-')) = coalesce(p_old_code, '-')
       and not (BOOK_ID > p_code and BOOK_ID < p_code + 10000000);
  get diagnostics n = row_count;
  if n = 0 then
    return 0;
  end if;
  alter table zx_bookmove add primary key (old);
  -- an id a staying book holds, one two books would share, or the band's
  -- own code: numbered on past the highest id of the band
  select greatest(p_code, (select max(BOOK_ID) from BAS_BOOKINFO where BOOK_ID > p_code and BOOK_ID < p_code + 10000000),
                  (select max(new) from zx_bookmove))
    into top;
  with bad as (
    select m.old, row_number() over (order by m.old) as k from zx_bookmove m
     where m.new = p_code
        or exists (select 1 from BAS_BOOKINFO b where b.BOOK_ID = m.new)
        or exists (select 1 from zx_bookmove o where o.new = m.new and o.old < m.old))
  update zx_bookmove m set new = top + bad.k from bad where m.old = bad.old;
  if exists (select 1 from zx_bookmove where new >= p_code + 10000000) then
    raise exception '本店的图书资料太多，%号分店的内部序号范围放不下，不能加入连锁', p_code / 10000000
      using errcode = 'program_limit_exceeded';
  end if;
  update BAS_BOOKINFO b set BOOK_ID = m.new from zx_bookmove m where b.BOOK_ID = m.old;
  for t in
    select r.tab, format_type(a.atttypid, a.atttypmod) as typ
      from zandor_merge_ref_columns('BOOK') r
      join pg_attribute a on a.attrelid = r.tab and a.attname = r.col and not a.attisdropped
     where r.tab <> 'bas_barcode'::regclass
  loop
    execute format('update %s x set BOOK_ID = m.new::%s from zx_bookmove m where x.BOOK_ID = m.old::%s',
                   t.tab, t.typ, t.typ);
  end loop;
  insert into SITE_FORMER_NO (TBL, COL, FORMER_NO, NOW_NO)
  select 'BAS_BOOKINFO', 'book_id', old::text, new::text from zx_bookmove
  on conflict (TBL, COL, FORMER_NO) do update set NOW_NO = excluded.NOW_NO, CHANGED = getdate();
  return n;
end $$;

-- Whether a book or member of this site (p_table, its TRANFLAG and
-- STORE_NO1) may be held at another site of the chain, whose rows may name
-- it: the record is this site's own and this site sends the table's rows.
-- Such a record is retired (ALLOWUSE 0: no picker or line entry finds it,
-- the bills naming it show it as ever) instead of deleted: deleted here,
-- the next run of the exchange would stop for good on the first row of the
-- other site naming it. A database that never sent the table deletes as
-- ever. (Whether this one record left cannot be told once it changed after
-- it was sent, so any record of a table this site has sent counts.)
create or replace function zandor_may_be_elsewhere(p_table text, p_flag text, p_store_no1 text) returns boolean
  language plpgsql stable as $$
declare
  sent boolean;
begin
  if zandor_site_code() is null or zandor_other_site(p_store_no1) then
    return false;
  end if;
  if p_flag = '1' then
    return true;
  end if;
  execute format('select exists (select 1 from %I where TRANFLAG = ''1'')', p_table) into sent;
  return sent;
end $$;

-- The rule that retires instead (tg_argv[0]: the key column). Not asked by
-- the exchange and the loads (the owner's deletion, as decided there), nor
-- by a bulk step (a merge, a cleanup, 系统初始化 carry their own steps to
-- the other site).
create or replace function zandor_tr_retire_instead() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_RETIRE_INSTEAD') or zandor_exchanging() or zandor_receiving() or zandor_in_bulk_step()
     or not zandor_may_be_elsewhere(tg_table_name, old.TRANFLAG, old.STORE_NO1) then
    return old;
  end if;
  execute format('update %I set ALLOWUSE = 0 where %I::text = $1', tg_table_name, tg_argv[0])
    using to_jsonb(old) ->> tg_argv[0];
  return null;
end $$;

-- Makes this database site p_site of a chain: its department code, its shop
-- number and its book-id band. A shop that already trades takes the new
-- number from now on, and so does what it numbered before: so that two
-- shops that both traded (both drew their bills as shop 01) can exchange,
-- the bills it drew and the statement numbers it gave carry the new number
-- (the former ones stay findable, SITE_FORMER_NO) and everything naming
-- them follows. Every other department of the shop gets a number of its
-- own site: the site's number followed by the department's own (a shop of
-- departments 01 and 02 that joins as site 3 is 03 and 0302), since one
-- that kept 02 would book into site 2's stock there. So that stock has one
-- truth, everything that names a department by its former number (stock
-- rows, bills and lines, warehouses, operators) takes the new one, and the
-- rows stamped with the former department code the new code (a single
-- shop's rows, which have none, take it too), in this transaction and with
-- the rules off (nothing is booked twice because of it; the exchange stamp,
-- which no switch turns off, marks what changed to be sent). Rows of other
-- sites keep theirs. Its own books move into the site's band as well
-- (zandor_move_books_into_band). A site that has exchanged keeps its
-- number: a join under another one is refused, as the other sites would
-- keep the rows they hold under the former one. The bills and the books
-- renumbered.
-- p_books false leaves the books' ids as they are: a database set up as a
-- site whose books were given for it (a test's or a bench's catalogue).
-- (once with one argument and returning nothing: a function's result type
-- is not replaced)
do $$
begin
  if exists (select 1 from pg_proc where proname = 'zandor_set_site' and pronargs = 1
                and pronamespace = to_regnamespace(current_schema())) then
    drop function zandor_set_site(integer);
  end if;
end $$;
create or replace function zandor_set_site(p_site integer, p_books boolean default true,
                                           out bills bigint, out books bigint)
  language plpgsql as $$
declare
  code     text;
  shop     text;
  cur      text := zandor_shop_no();
  old_code text := zandor_site_code();
  old_part text := zandor_site_part();
  was_off  text := coalesce(current_setting('zandor.triggers_off', true), '');
  t        text;
  dept     jsonb := '{}';
  d        record;
  widest   integer;
begin
  if p_site is null or p_site < 1 or p_site > 99 then
    raise exception '分店序号应在 1 到 99 之间' using errcode = 'invalid_parameter_value';
  end if;
  code := (p_site::bigint * 10000000)::text;
  shop := lpad(p_site::text, 2, '0');
  perform pg_advisory_xact_lock(hashtext('zandor-site'));
  bills := 0;
  books := 0;
  -- renumbering a shop's bills and departments with the rules off is a bulk
  -- step: a merge, a cleanup or a stocktake end waits for it, and it for them
  perform zandor_bulk_begin('连锁设置');
  perform set_config('zandor.triggers_off', 'on', true);
  if cur is distinct from shop then
    if cur <> '' then
      -- another department of this shop already has the number
      if exists (select 1 from BAS_DEPARTMENT where STORE_NO = shop) then
        raise exception '店号%已是本店另一个部门的代码，请换一个分店序号', shop using errcode = 'object_in_use';
      end if;
      -- stock of another shop already kept here under that number
      if exists (select 1 from INV_LIBUP where STORE_NO = shop) then
        raise exception '店号%已是另一个分店的店号（本店有它的库存），请换一个分店序号', shop using errcode = 'object_in_use';
      end if;
    end if;
    dept := jsonb_build_object(cur, shop);
  end if;
  -- the other departments: the site's number before their own, unless
  -- they have it already (one that starts with another site's number takes
  -- this site's in its place)
  select min(a.atttypmod - 4) into widest from pg_attribute a join pg_class c on c.oid = a.attrelid
   where a.attname = 'store_no' and not a.attisdropped and c.relkind = 'r' and a.atttypmod > 0
     and c.relnamespace = to_regnamespace(current_schema()) and c.relname <> 'bas_bookbip';
  for d in
    select STORE_NO as old,
           shop || case when STORE_NO ~ '^[0-9]{2}.' then substr(STORE_NO, 3) else STORE_NO end as new
      from BAS_DEPARTMENT
     where STORE_NO <> cur and STORE_NO not like shop || '_%'
     order by 1
  loop
    if length(d.new) > coalesce(widest, 10) or exists (select 1 from BAS_DEPARTMENT where STORE_NO = d.new)
       or exists (select 1 from INV_LIBUP where STORE_NO = d.new) then
      raise exception '部门%在%号分店的代码应是%，但这个代码已被占用或太长，请先改这个部门的代码', d.old, p_site, d.new
        using errcode = 'object_in_use';
    end if;
    dept := dept || jsonb_build_object(d.old, d.new);
  end loop;
  -- (after the numbers' own refusals) A site that has exchanged is known
  -- by its number at the other sites: they hold its bills, statements and
  -- books under it, and a change here
  -- would not reach them (its rows are renumbered here, never sent again as
  -- what they were), leaving them a stale copy for good.
  if old_code is not null and old_code <> code and zandor_site_has_exchanged(old_code) then
    raise exception '本店已与连锁的其他分店交换过数据，不能改为%号分店：其他分店按本店现在的店号%保存着本店的单据和资料，改号后它们不会跟着改，两边的数据就对不上了。',
      p_site, zandor_stamp_shop(old_code) using errcode = 'object_in_use';
  end if;
  if cur = '' then
    insert into BAS_DEPARTMENT (STORE_NO, STORE_NAME) values (shop, case when p_site = 1 then '总店' else '分店' || shop end);
  end if;
  -- the bills first: they are told apart by the numbers they have now
  if dept <> '{}' or old_part is distinct from shop then
    perform zandor_renumber_shop(dept, old_part, shop, old_code);
    if to_regclass('pg_temp.zx_renum') is not null then
      select count(distinct (tbl, old)) into bills from pg_temp.zx_renum where col <> 'accountno';
    end if;
  end if;
  -- and the books (a site that exchanged already keeps its ids: the other
  -- sites know its books by them; 更新id-10000000 moves them, and that
  -- travels)
  if p_books and (old_code is null or not zandor_site_has_exchanged(old_code)) then
    books := zandor_move_books_into_band(code::bigint, old_code);
  end if;
  if dept <> '{}' then
    update BAS_DEPARTMENT b set STORE_NO = m.value,
                                STORE_NAME = case when b.STORE_NAME = '总店' and p_site <> 1 and m.key = cur
                                                  then '分店' || shop else b.STORE_NAME end
      from jsonb_each_text(dept) m where b.STORE_NO = m.key and m.key <> '';
    for t in
      select c.relname::text from pg_attribute a join pg_class c on c.oid = a.attrelid
       where a.attname = 'store_no' and not a.attisdropped and c.relkind = 'r'
         and c.relnamespace = to_regnamespace(current_schema())
         -- the key renumbered above; the reference catalogue is no shop's;
         -- a parked till sale's holds the cashier who parked it; the
         -- monthly sums move with their bills by their own rules (renamed
         -- here as well, a shop's sales counted twice under its new number)
         and c.relname not in ('bas_department', 'bas_bookbip', 'temp_salmaster_hang', 'sal_bookmonth')
       order by c.relname
    loop
      execute format('update %I r set STORE_NO = m.value from jsonb_each_text($1) m '
                     'where r.STORE_NO = m.key and m.key <> ''''', t) using dept;
    end loop;
  end if;
  if old_code is not null and old_code <> code then
    for t in
      select c.relname::text from pg_attribute a join pg_class c on c.oid = a.attrelid
       where a.attname = 'store_no1' and not a.attisdropped and c.relkind = 'r'
         and c.relnamespace = to_regnamespace(current_schema())
       order by c.relname
    loop
      execute format('update %I set STORE_NO1 = $1 where STORE_NO1 = $2', t) using code, old_code;
    end loop;
  end if;
  -- A single shop's rows carry no department (or '0'), all of them its own.
  -- At a site that would make them nobody's: a receipt on an earlier credit
  -- bill would be refused, and a rebuild of PAID would count none of the
  -- receipts taken before. They take the new code: the rows the department
  -- rule stamps, and the settlement lines, which carry their bill's.
  if old_code is null then
    for t in
      select c.relname::text from pg_trigger g join pg_class c on c.oid = g.tgrelid
       where g.tgname = 'tr_exchange_dept' and c.relnamespace = to_regnamespace(current_schema())
      union
      select c.relname::text from pg_class c
       where c.relname in ('arp_recedetail', 'arp_paydetail') and c.relkind = 'r'
         and c.relnamespace = to_regnamespace(current_schema())
       order by 1
    loop
      execute format('update %I set STORE_NO1 = $1 where coalesce(trim(STORE_NO1), '''') in ('''', ''0'')', t)
        using code;
    end loop;
  end if;
  perform set_config('zandor.triggers_off', was_off, true);
  insert into SYS_CONFIG (KEY1, VALUE1) values ('store_no1', code)
  on conflict (KEY1) do update set VALUE1 = excluded.VALUE1;
  -- new books of this site take ids of its band, past the ones it holds
  update PUB_MAXID set MAX_ID = coalesce((select max(BOOK_ID) from BAS_BOOKINFO
                                          where BOOK_ID > code::bigint and BOOK_ID < code::bigint + 10000000),
                                         code::bigint),
                       LASTUPTIME = getdate()
   where CTYPE = 'BOOKINFO' and (MAX_ID < code::bigint or MAX_ID >= code::bigint + 10000000);
end $$;
