-- The purchase and sales lines summed ahead for the reports of long periods:
--  - ZANDOR_DAY_MOVES: per day and kind (PURL, PURR, SALL, SALR, SALT) over
--    every warehouse, what 经理日报 / 经理月报 list;
--  - ZANDOR_GROUP_MONTH: per month, warehouse and combination of the book's
--    statistics class, publisher and main supplier, the purchase and sales
--    list and net amounts the group summaries (统计分类汇总, 版别汇总,
--    供应商汇总) add up.
-- A year then reads a few thousand kept rows instead of millions of lines;
-- a group summary reads lines only for the part months at its period's ends.
-- LINES counts the lines summed (a day or group with lines is listed even
-- where its amounts come to 0), NUMBER their quantities, MONEY_M / PUR_M /
-- SAL_M their list amounts (quantity x price) and MONEY_S / PUR_S / SAL_S
-- their net amounts (each line's rounded to 0.01), as the reports have
-- always computed them from the lines. Only the kinds the reports count:
-- receipts and returns to suppliers (CTYPE L, R), wholesale, sales returns
-- and retail (L, R, T); archived bills and bills without a date count in
-- none.
--
-- Every change appends rows of its own to the tables ending in _NEW, never
-- updates a shared row: a row per day would make every till's sale wait for
-- every other till's. A fold adds what was appended into the kept rows now
-- and then; the figure is the kept rows plus what waits. The rules fire
-- whatever the session's switches say (dis_tr(), a bulk step's rules off,
-- the exchange): they are sums of the lines, as SAL_BOOKMONTH is.
--
-- The groups are the books' keys as ZANDOR_GROUP_BOOK holds them (the copy
-- the kept stock value uses, brought to the catalogue at the commit of each
-- change, for a book the site exchange adds when its statement ends): a
-- line is summed under its book's copy, and a book whose keys change, or
-- that comes or goes, moves the sums of all its lines from the old keys to
-- the new with that copy (zandor_group_month_rekey).

create table if not exists ZANDOR_DAY_MOVES (
  DAY      date not null,
  KIND     varchar(4) not null,
  LINES    bigint not null,
  NUMBER   bigint not null,
  MONEY_M  numeric not null,
  MONEY_S  numeric not null
);
create unique index if not exists UX_ZANDOR_DAY_MOVES on ZANDOR_DAY_MOVES (DAY, KIND);
create table if not exists ZANDOR_DAY_MOVES_NEW (like ZANDOR_DAY_MOVES);

create table if not exists ZANDOR_GROUP_MONTH (
  MONTH        date not null,
  LIB_NO       smallint,
  GRP_CLASS    varchar,
  GRP_PUBLISH  varchar,
  GRP_SUPPLIER varchar,
  LINES        bigint not null,
  PUR_M        numeric not null,
  PUR_S        numeric not null,
  SAL_M        numeric not null,
  SAL_S        numeric not null
);
create unique index if not exists UX_ZANDOR_GROUP_MONTH
  on ZANDOR_GROUP_MONTH (MONTH, LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER) nulls not distinct;
create table if not exists ZANDOR_GROUP_MONTH_NEW (like ZANDOR_GROUP_MONTH);

-- Whether this session reads the reports' periods from the lines alone
-- (zandor.kept_sums = 'off'), so the kept figures can be compared with the
-- lines they sum.
create or replace function zandor_kept_sums_off() returns boolean
  language sql stable parallel safe as $$ select coalesce(current_setting('zandor.kept_sums', true), '') = 'off' $$;

-- The lines of the purchase ('pur') or sales ('sal') bills the sums count,
-- as `p_from` yields them (an expression of lines `l` joined to bills `b`),
-- with their sign p_sign: kind, book, bill date and warehouse, quantity,
-- list and net amount.
create or replace function zandor_movement_sums_pick(p_family text, p_sign text, p_from text) returns text
  language sql immutable as $$
  select format('select %s as SG, %L || b.CTYPE as KIND, l.BOOK_ID, b.ORDER_DATE, b.LIB_NO, l.NUMBER, '
                'l.NUMBER * l.PRICE as MONEY_M, round(l.NUMBER * l.PRICE * l.DISCOUNT, 2) as MONEY_S from %s '
                'where b.CTYPE in (%s) and b.ORDER_DATE is not null',
                p_sign, upper(p_family), p_from,
                case p_family when 'sal' then '''L'', ''R'', ''T''' else '''L'', ''R''' end) $$;

-- The statement that appends what the lines `p_source` yields
-- (zandor_movement_sums_pick's columns) add to the kept sums: per day and
-- kind, and per month, warehouse and the group keys of the book's copy. The
-- copies are read under a share of their rows: a change of one of those
-- books moves its lines' sums once this has committed, or this waits for
-- that change and sums under the new keys. (Run by the rules themselves:
-- the statement's transition tables are seen only there.)
drop function if exists zandor_movement_sums_append(text);
create or replace function zandor_movement_sums_sql(p_source text) returns text
  language sql immutable as $$
  select format($q$
    with x as materialized (%s),
    days as (
      insert into ZANDOR_DAY_MOVES_NEW (DAY, KIND, LINES, NUMBER, MONEY_M, MONEY_S)
      select x.ORDER_DATE::date, x.KIND, sum(x.SG), coalesce(sum(x.SG * x.NUMBER), 0), coalesce(sum(x.SG * x.MONEY_M), 0),
             coalesce(sum(x.SG * x.MONEY_S), 0)
        from x
       group by 1, 2
      having sum(x.SG) <> 0 or coalesce(sum(x.SG * x.NUMBER), 0) <> 0 or coalesce(sum(x.SG * x.MONEY_M), 0) <> 0
          or coalesce(sum(x.SG * x.MONEY_S), 0) <> 0),
    v as (
      select b.* from ZANDOR_GROUP_BOOK b where b.VALUED_BOOK = any(array(select distinct BOOK_ID from x))
       order by b.VALUED_BOOK for key share)
    insert into ZANDOR_GROUP_MONTH_NEW (MONTH, LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, LINES, PUR_M, PUR_S, SAL_M, SAL_S)
    select g.* from (
      select date_trunc('month', x.ORDER_DATE)::date, x.LIB_NO, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER, sum(x.SG) as n,
             coalesce(sum(x.SG * x.MONEY_M) filter (where x.KIND like 'PUR%%'), 0) as pm,
             coalesce(sum(x.SG * x.MONEY_S) filter (where x.KIND like 'PUR%%'), 0) as ps,
             coalesce(sum(x.SG * x.MONEY_M) filter (where x.KIND like 'SAL%%'), 0) as sm,
             coalesce(sum(x.SG * x.MONEY_S) filter (where x.KIND like 'SAL%%'), 0) as ss
        from x join v on v.VALUED_BOOK = x.BOOK_ID
       group by 1, 2, 3, 4, 5) g
     where g.n <> 0 or g.pm <> 0 or g.ps <> 0 or g.sm <> 0 or g.ss <> 0 $q$, p_source) $$;

-- Lines written (tg_argv[1] 'lines'): their own rows joined to their bills
-- (a line whose bill is not there yet is summed when the bill comes); a
-- change moves only the lines whose bill, book, quantity, price or discount
-- changed. Bills written ('bills'): a new bill takes in lines written before
-- it, a removed bill's lines no longer count, and a bill whose number, day,
-- kind or warehouse changed moves its lines from the old keys to the new;
-- a save that rewrites only a bill's totals moves nothing. tg_argv[0] is
-- the family: 'sal' or 'pur'.
create or replace function zandor_movement_sums_rows() returns trigger
  language plpgsql as $$
declare
  fam constant text := tg_argv[0];
  of_lines constant boolean := tg_argv[1] = 'lines';
  master constant text := case fam when 'sal' then 'SAL_SELLMASTER' else 'PUR_LOADMASTER' end;
  detail constant text := case fam when 'sal' then 'SAL_SELLDETAIL' else 'PUR_LOADDETAIL' end;
  cols constant text := case when of_lines then 'SELF_ADDID, ORDER_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT'
                             else 'ORDER_NO, date_trunc(''day'', ORDER_DATE) as ORDER_DATE, CTYPE, LIB_NO' end;
  joined constant text := case when of_lines then '%s l join ' || master || ' b on b.ORDER_NO = l.ORDER_NO'
                                else '%s b join ' || detail || ' l on l.ORDER_NO = b.ORDER_NO' end;
  many_rows bigint;
  many boolean;
  was_sort text;
begin
  -- the site exchange's marks of sent rows change their TRANFLAG alone
  if tg_op = 'UPDATE' and zandor_exchange_marking() then
    return null;
  end if;
  -- A bill deleted or moved ahead of its lines: its books are held first,
  -- in order, as a save holds them before it writes their lines, before
  -- the books' copies are read below (the order every writer takes).
  if not of_lines and tg_op <> 'INSERT' then
    execute zandor_lock_bill_books_sql(detail, tg_op, cols);
  end if;
  -- Many lines at once (a site's first exchange brings millions) fall into
  -- a few thousand groups, but the planner cannot count the groups the
  -- copies' keys make: it took them for as many as the lines and sorted
  -- the lines twice on disk, by book to meet the copies and by group, where
  -- hashing both takes a quarter less time (4,550,000 lines: 33 s against
  -- 46 s). Such a statement is planned without sorts (the copies are read
  -- in their key's order either way); a small one keeps its plan. The rows
  -- that make a statement large: zandor.sums_many_rows, 100,000 when not
  -- set or not a count (a mistyped setting must not stop every sale).
  many_rows := greatest(coalesce(substring(current_setting('zandor.sums_many_rows', true)
                                            from '^\s*([0-9]{1,18})\s*$')::bigint, 100000), 1);
  if tg_op = 'DELETE' then
    many := (select count(*) from (select from old_rows limit many_rows) n) >= many_rows;
  else
    many := (select count(*) from (select from new_rows limit many_rows) n) >= many_rows;
  end if;
  if many then
    was_sort := current_setting('enable_sort');
    perform set_config('enable_sort', 'off', true);
  end if;
  if tg_op = 'INSERT' then
    execute zandor_movement_sums_sql(zandor_movement_sums_pick(fam, '1', format(joined, 'new_rows')));
  elsif tg_op = 'DELETE' then
    execute zandor_movement_sums_sql(zandor_movement_sums_pick(fam, '-1', format(joined, 'old_rows')));
  else
    execute zandor_movement_sums_sql(
      zandor_movement_sums_pick(fam, '1', format(joined, format('(select %1$s from new_rows except select %1$s from old_rows)', cols)))
      || ' union all ' ||
      zandor_movement_sums_pick(fam, '-1', format(joined, format('(select %1$s from old_rows except select %1$s from new_rows)', cols))));
  end if;
  if many then
    perform set_config('enable_sort', was_sort, true);
  end if;
  return null;
end $$;

-- TR_SUMS_<table>_INS / _UPD / _DEL. A table's statement rules run in the
-- order of their names: these come after the stock rules, which hold the
-- lines' books, so the copies are read once the books are held, in the
-- order every writer takes (books, then their copies).
select zandor_make_row_set_triggers(t, 'tr_sums_' || t || '_%s',
                                    format('zandor_movement_sums_rows(%L, %L)', left(t, 3),
                                           case when t like '%detail' then 'lines' else 'bills' end),
                                    true)
  from unnest(array['sal_selldetail', 'sal_sellmaster', 'pur_loaddetail', 'pur_loadmaster']) t;

-- What the lines and bills hold, summed afresh: per day and kind, and per
-- month, warehouse and the catalogue's group keys of the book (lines of
-- books not in the catalogue count in no group).
create or replace function zandor_day_moves_of_lines()
  returns table (DAY date, KIND varchar, LINES bigint, NUMBER bigint, MONEY_M numeric, MONEY_S numeric)
  language sql stable as $$
  select x.ORDER_DATE::date, x.KIND::varchar, count(*), coalesce(sum(x.NUMBER), 0), coalesce(sum(x.MONEY_M), 0),
         coalesce(sum(x.MONEY_S), 0)
    from (select 'PUR' || b.CTYPE as KIND, b.ORDER_DATE, l.NUMBER, l.NUMBER * l.PRICE as MONEY_M,
                 round(l.NUMBER * l.PRICE * l.DISCOUNT, 2) as MONEY_S
            from PUR_LOADDETAIL l join PUR_LOADMASTER b on b.ORDER_NO = l.ORDER_NO
           where b.CTYPE in ('L', 'R') and b.ORDER_DATE is not null
          union all
          select 'SAL' || b.CTYPE, b.ORDER_DATE, l.NUMBER, l.NUMBER * l.PRICE, round(l.NUMBER * l.PRICE * l.DISCOUNT, 2)
            from SAL_SELLDETAIL l join SAL_SELLMASTER b on b.ORDER_NO = l.ORDER_NO
           where b.CTYPE in ('L', 'R', 'T') and b.ORDER_DATE is not null) x
   group by 1, 2
$$;

-- p_copy: group by the books' copy (ZANDOR_GROUP_BOOK) rather than the
-- catalogue; the two agree once every change has committed.
create or replace function zandor_group_month_of_lines(p_copy boolean default false)
  returns table (MONTH date, LIB_NO smallint, GRP_CLASS varchar, GRP_PUBLISH varchar, GRP_SUPPLIER varchar,
                 LINES bigint, PUR_M numeric, PUR_S numeric, SAL_M numeric, SAL_S numeric)
  language sql stable as $$
  with g as (
    select v.VALUED_BOOK as BOOK_ID, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER from ZANDOR_GROUP_BOOK v where p_copy
    union all
    select k.BOOK_ID, k.BUSI_CLASS::varchar, k.PUBLISH::varchar, k.CLIENT_ID::varchar from BAS_BOOKINFO k where not p_copy)
  select date_trunc('month', x.ORDER_DATE)::date, x.LIB_NO::smallint, g.GRP_CLASS, g.GRP_PUBLISH, g.GRP_SUPPLIER,
         count(*), coalesce(sum(x.MONEY_M) filter (where x.PUR), 0), coalesce(sum(x.MONEY_S) filter (where x.PUR), 0),
         coalesce(sum(x.MONEY_M) filter (where not x.PUR), 0), coalesce(sum(x.MONEY_S) filter (where not x.PUR), 0)
    from (select true as PUR, l.BOOK_ID, b.ORDER_DATE, b.LIB_NO, l.NUMBER * l.PRICE as MONEY_M,
                 round(l.NUMBER * l.PRICE * l.DISCOUNT, 2) as MONEY_S
            from PUR_LOADDETAIL l join PUR_LOADMASTER b on b.ORDER_NO = l.ORDER_NO
           where b.CTYPE in ('L', 'R') and b.ORDER_DATE is not null
          union all
          select false, l.BOOK_ID, b.ORDER_DATE, b.LIB_NO, l.NUMBER * l.PRICE, round(l.NUMBER * l.PRICE * l.DISCOUNT, 2)
            from SAL_SELLDETAIL l join SAL_SELLMASTER b on b.ORDER_NO = l.ORDER_NO
           where b.CTYPE in ('L', 'R', 'T') and b.ORDER_DATE is not null) x
    join g on g.BOOK_ID = x.BOOK_ID
   group by 1, 2, 3, 4, 5
$$;

-- The books p_books names, about to be brought to the catalogue in their
-- copy (its rows held for update by the caller): the sums of all their
-- lines leave the keys the copy holds and join the catalogue's, for each
-- book whose keys differ, that came or that went. A price alone moves
-- nothing here (the lines carry their own). The lines are read in a
-- statement of their own, after the copies are held: a line written under
-- the old copy has committed by then and is read here, a later one waits
-- and sums under the new copy.
create or replace function zandor_group_month_rekey(p_books integer[]) returns void
  language plpgsql as $$
begin
  execute $q$
  with ids as (select distinct u.id from unnest($1) u(id) where u.id is not null),
  cur as (
    select b.BOOK_ID, b.BUSI_CLASS::varchar as GRP_CLASS, b.PUBLISH::varchar as GRP_PUBLISH,
           b.CLIENT_ID::varchar as GRP_SUPPLIER
      from ids join BAS_BOOKINFO b on b.BOOK_ID = ids.id),
  val as (select v.VALUED_BOOK as BOOK_ID, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER
            from ids join ZANDOR_GROUP_BOOK v on v.VALUED_BOOK = ids.id),
  sides as materialized (
    select coalesce(c.BOOK_ID, v.BOOK_ID) as BOOK_ID, s.SIGN, s.GRP_CLASS, s.GRP_PUBLISH, s.GRP_SUPPLIER
      from cur c full join val v on v.BOOK_ID = c.BOOK_ID
     cross join lateral (select -1 as SIGN, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER where v.BOOK_ID is not null
                         union all
                         select 1, c.GRP_CLASS, c.GRP_PUBLISH, c.GRP_SUPPLIER where c.BOOK_ID is not null) s
     where (c.BOOK_ID, c.GRP_CLASS, c.GRP_PUBLISH, c.GRP_SUPPLIER)
           is distinct from (v.BOOK_ID, v.GRP_CLASS, v.GRP_PUBLISH, v.GRP_SUPPLIER)),
  h as (
    select l.BOOK_ID, date_trunc('month', b.ORDER_DATE)::date as MONTH, b.LIB_NO, count(*) as LINES,
           coalesce(sum(l.NUMBER * l.PRICE), 0) as PUR_M, coalesce(sum(round(l.NUMBER * l.PRICE * l.DISCOUNT, 2)), 0) as PUR_S,
           0::numeric as SAL_M, 0::numeric as SAL_S
      from PUR_LOADDETAIL l join PUR_LOADMASTER b on b.ORDER_NO = l.ORDER_NO
     where l.BOOK_ID in (select BOOK_ID from sides) and b.CTYPE in ('L', 'R') and b.ORDER_DATE is not null
     group by 1, 2, 3
    union all
    select l.BOOK_ID, date_trunc('month', b.ORDER_DATE)::date, b.LIB_NO, count(*), 0, 0,
           coalesce(sum(l.NUMBER * l.PRICE), 0), coalesce(sum(round(l.NUMBER * l.PRICE * l.DISCOUNT, 2)), 0)
      from SAL_SELLDETAIL l join SAL_SELLMASTER b on b.ORDER_NO = l.ORDER_NO
     where l.BOOK_ID in (select BOOK_ID from sides) and b.CTYPE in ('L', 'R', 'T') and b.ORDER_DATE is not null
     group by 1, 2, 3)
  insert into ZANDOR_GROUP_MONTH_NEW (MONTH, LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, LINES, PUR_M, PUR_S, SAL_M, SAL_S)
  select g.* from (
    select h.MONTH, h.LIB_NO, s.GRP_CLASS, s.GRP_PUBLISH, s.GRP_SUPPLIER, sum(s.SIGN * h.LINES) as n,
           sum(s.SIGN * h.PUR_M) as pm, sum(s.SIGN * h.PUR_S) as ps, sum(s.SIGN * h.SAL_M) as sm, sum(s.SIGN * h.SAL_S) as ss
      from sides s join h on h.BOOK_ID = s.BOOK_ID
     group by 1, 2, 3, 4, 5) g
   where g.n <> 0 or g.pm <> 0 or g.ps <> 0 or g.sm <> 0 or g.ss <> 0 $q$ using p_books;
end $$;

-- Adds what was appended into the kept rows, when at least p_least rows
-- wait in either table. One statement per table takes the rows it folds,
-- so a row appended meanwhile (by a save not yet committed when it began)
-- waits for the next fold, and a report reading at any moment sees each
-- change once. Two folds never run together: the second finds the first at
-- work and leaves. Returns the rows folded.
create or replace function zandor_movement_sums_fold(p_least integer default 0) returns integer
  language plpgsql as $$
declare
  n integer;
  m integer;
begin
  if (select count(*) from (select 1 from ZANDOR_DAY_MOVES_NEW limit greatest(p_least, 1)) w) < greatest(p_least, 1)
     and (select count(*) from (select 1 from ZANDOR_GROUP_MONTH_NEW limit greatest(p_least, 1)) w) < greatest(p_least, 1) then
    return 0;
  end if;
  if not pg_try_advisory_xact_lock(hashtext('zandor-movement-sums')) then
    return 0;
  end if;
  with gone as (delete from ZANDOR_DAY_MOVES_NEW returning *),
  per as (
    select DAY, KIND, sum(LINES) as l, sum(NUMBER) as q, sum(MONEY_M) as mm, sum(MONEY_S) as ms, count(*) as folded
      from gone group by 1, 2),
  kept as (
    insert into ZANDOR_DAY_MOVES as k (DAY, KIND, LINES, NUMBER, MONEY_M, MONEY_S)
    select DAY, KIND, l, q, mm, ms from per
    on conflict (DAY, KIND)
    do update set LINES = k.LINES + excluded.LINES, NUMBER = k.NUMBER + excluded.NUMBER,
                  MONEY_M = k.MONEY_M + excluded.MONEY_M, MONEY_S = k.MONEY_S + excluded.MONEY_S)
  select coalesce(sum(folded), 0) into n from per;
  delete from ZANDOR_DAY_MOVES where LINES = 0 and NUMBER = 0 and MONEY_M = 0 and MONEY_S = 0;
  with gone as (delete from ZANDOR_GROUP_MONTH_NEW returning *),
  per as (
    select MONTH, LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, sum(LINES) as l, sum(PUR_M) as pm, sum(PUR_S) as ps,
           sum(SAL_M) as sm, sum(SAL_S) as ss, count(*) as folded
      from gone group by 1, 2, 3, 4, 5),
  kept as (
    insert into ZANDOR_GROUP_MONTH as k (MONTH, LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, LINES, PUR_M, PUR_S, SAL_M, SAL_S)
    select MONTH, LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER, l, pm, ps, sm, ss from per
    on conflict (MONTH, LIB_NO, GRP_CLASS, GRP_PUBLISH, GRP_SUPPLIER)
    do update set LINES = k.LINES + excluded.LINES, PUR_M = k.PUR_M + excluded.PUR_M, PUR_S = k.PUR_S + excluded.PUR_S,
                  SAL_M = k.SAL_M + excluded.SAL_M, SAL_S = k.SAL_S + excluded.SAL_S)
  select coalesce(sum(folded), 0) into m from per;
  delete from ZANDOR_GROUP_MONTH where LINES = 0 and PUR_M = 0 and PUR_S = 0 and SAL_M = 0 and SAL_S = 0;
  return n + m;
end $$;

-- The kept sums computed again from the lines, the groups by the books'
-- copy, held meanwhile so no change of a book's keys can commit. Each table
-- in one statement (one snapshot): what was appended before it is dropped
-- with the old figures, what a save commits after it stays appended on
-- top. Returns the rows kept.
create or replace function zandor_movement_sums_rebuild() returns integer
  language plpgsql as $$
declare
  n integer;
begin
  perform zandor_kept_rebuild_hold('zandor-movement-sums');
  with k as (delete from ZANDOR_DAY_MOVES), m as (delete from ZANDOR_DAY_MOVES_NEW)
  insert into ZANDOR_DAY_MOVES_NEW select * from zandor_day_moves_of_lines();
  with k as (delete from ZANDOR_GROUP_MONTH), m as (delete from ZANDOR_GROUP_MONTH_NEW)
  insert into ZANDOR_GROUP_MONTH_NEW select * from zandor_group_month_of_lines(true);
  perform zandor_movement_sums_fold();
  select (select count(*) from ZANDOR_DAY_MOVES) + (select count(*) from ZANDOR_GROUP_MONTH) into n;
  return n;
end $$;

-- Lines or bills emptied at once (system initialisation): summed again from
-- what is left; the catalogue emptied takes every group with it.
create or replace function zandor_movement_sums_emptied() returns trigger
  language plpgsql as $$
begin
  if TG_TABLE_NAME = 'bas_bookinfo' then
    delete from ZANDOR_GROUP_MONTH;
    delete from ZANDOR_GROUP_MONTH_NEW;
  else
    perform zandor_movement_sums_rebuild();
  end if;
  return null;
end $$;
select zandor_make_trigger(t, 'tr_sums_' || t || '_trunc', 'after truncate', 'statement',
                           'zandor_movement_sums_emptied()', p_always => true)
  from unnest(array['sal_selldetail', 'sal_sellmaster', 'pur_loaddetail', 'pur_loadmaster', 'bas_bookinfo']) t;

-- a database that had lines before the sums were kept: summed once
do $$
begin
  if not exists (select 1 from ZANDOR_DAY_MOVES) and not exists (select 1 from ZANDOR_DAY_MOVES_NEW)
     and (exists (select 1 from SAL_SELLDETAIL) or exists (select 1 from PUR_LOADDETAIL)) then
    perform zandor_movement_sums_rebuild();
  end if;
end $$;
