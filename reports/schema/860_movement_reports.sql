-- Stock movement reports and the period and group summaries.
--
-- Each routine returns its rows to the statement that calls it instead of
-- filling a table every workstation shares: two managers running a report at
-- the same moment each get the figures of their own period, and a report
-- stopped half-way leaves nothing behind. Each computes all books, days or
-- groups of its period in one pass over the lines, grouped in the database,
-- rather than one call per book, day or group.
--
-- Quantities keep their signs: return lines are stored negative, so "all"
-- figures are net of returns. Amounts come from the line's own price and
-- discount (as the bill window computed them), never from today's list price.
-- Movements belong to the warehouse of their bill header; a transfer leaves
-- its OUTLIB_NO and enters its INLIB_NO. Archived bills (other CTYPEs) count
-- in none of the kinds.
--
-- Periods are half-open: a line counts when its bill's ORDER_DATE is on or
-- after the first day and before the day after the last, so a bill at 00:00
-- is neither lost nor counted twice.

-- Whether the movement lines of a period are reached through their bills:
-- the bills of p_master in [p_from, p_to) found by their date and each
-- bill's lines by its number, rather than one pass over the lines matched to
-- the period's bills. Reached bill by bill a line of the period costs three
-- to four times what a line costs in the pass, but the pass reads every line
-- of the table, the years beside the period too; so the period's share of
-- the table decides, not its length. Measured on a year of 475,000 lines,
-- the pass and the bills cost the same where the year held a quarter to a
-- third of the tables. The period's bills are counted by the date index (up
-- to that share, so a period of most of the table costs no long count)
-- against the table's size as the last analyse saw it. A table never
-- analysed counts as empty and is passed over; it is small.
-- zandor.period_read = 'bill' or 'pass' (a session setting) takes one way
-- whatever the share, so the two can be compared on the same rows.
create or replace function zandor_reads_by_bill(p_master regclass, p_from timestamp, p_to timestamp)
  returns boolean language plpgsql stable parallel safe as $$
declare
  forced text := current_setting('zandor.period_read', true);
  held double precision;
  cap bigint;
  n bigint;
begin
  if forced = 'bill' then
    return true;
  elsif forced = 'pass' then
    return false;
  end if;
  select greatest(c.reltuples, 0) into held from pg_class c where c.oid = p_master;
  cap := ceil(coalesce(held, 0) * 0.25)::bigint;
  if cap < 1 then
    return false;
  end if;
  execute format('select count(*) from (select 1 from %s where order_date >= $1 and order_date < $2 limit $3) x',
                 p_master)
     into n using p_from, p_to, cap;
  return n < cap;
end $$;

-- Every movement line of a period, one row per line, with its kind:
-- PURL receipt, PURR return to supplier, SALL wholesale, SALR sales return,
-- SALT retail, EXIN transfer in, EXOUT transfer out; of every book, or of the
-- books p_books lists. Every book's: per bill table, the period's bills by
-- their date and each bill's lines by its number, or the one pass over the
-- lines, as zandor_reads_by_bill finds cheaper for the period's share of the
-- table, so a period costs what it holds whatever the years beside it hold.
-- The listed books': their lines by the book, each line's bill by its
-- number. Only the part that applies runs: p_sales false leaves the sales
-- out, p_others false the receipts and transfers. It only reads, so a report over
-- a year of lines may share the bills out over parallel workers (a function
-- not said to be safe for them keeps its caller in one process).
drop function if exists zandor_movement_lines(timestamp, timestamp);
drop function if exists zandor_movement_lines(timestamp, timestamp, integer[]);
create or replace function zandor_movement_lines(p_from timestamp, p_to timestamp, p_books integer[] default null,
                                                 p_sales boolean default true, p_others boolean default true)
  returns table (KIND text, BOOK_ID integer, LIB_NO integer, STORE_NO varchar, ORDER_DATE timestamp,
                 NUMBER integer, MONEY_M numeric, MONEY_S numeric)
  language sql stable parallel safe as $$
  select case m.ctype when 'L' then 'PURL' else 'PURR' end, d.book_id, m.lib_no::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from pur_loadmaster m
   cross join lateral (select d.book_id, d.number, d.price, d.discount from pur_loaddetail d
                        where d.order_no = m.order_no offset 0) d
   where p_books is null and zandor_reads_by_bill('pur_loadmaster', p_from, p_to)
     and p_others and m.ctype in ('L', 'R') and m.order_date >= p_from and m.order_date < p_to
  union all
  select 'SAL' || m.ctype, d.book_id, m.lib_no::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from sal_sellmaster m
   cross join lateral (select d.book_id, d.number, d.price, d.discount from sal_selldetail d
                        where d.order_no = m.order_no offset 0) d
   where p_books is null and zandor_reads_by_bill('sal_sellmaster', p_from, p_to)
     and p_sales and m.ctype in ('L', 'R', 'T') and m.order_date >= p_from and m.order_date < p_to
  union all
  select x.kind, d.book_id, case x.kind when 'EXIN' then m.inlib_no else m.outlib_no end::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from inv_exchmaster m
   cross join lateral (select d.book_id, d.number, d.price, d.discount from inv_exchdetail d
                        where d.order_no = m.order_no offset 0) d
   cross join (values ('EXIN'), ('EXOUT')) as x(kind)
   where p_others and p_books is null and zandor_reads_by_bill('inv_exchmaster', p_from, p_to)
     and m.order_date >= p_from and m.order_date < p_to
  union all
  select case m.ctype when 'L' then 'PURL' else 'PURR' end, d.book_id, m.lib_no::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from pur_loaddetail d join pur_loadmaster m on m.order_no = d.order_no
   where p_books is not null and d.book_id = any(p_books)
     and p_others and m.ctype in ('L', 'R') and m.order_date >= p_from and m.order_date < p_to
  union all
  select 'SAL' || m.ctype, d.book_id, m.lib_no::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no
   where p_books is not null and d.book_id = any(p_books)
     and p_sales and m.ctype in ('L', 'R', 'T') and m.order_date >= p_from and m.order_date < p_to
  union all
  select x.kind, d.book_id, case x.kind when 'EXIN' then m.inlib_no else m.outlib_no end::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from inv_exchdetail d join inv_exchmaster m on m.order_no = d.order_no
   cross join (values ('EXIN'), ('EXOUT')) as x(kind)
   where p_others and p_books is not null and d.book_id = any(p_books) and m.order_date >= p_from and m.order_date < p_to
  union all
  select case m.ctype when 'L' then 'PURL' else 'PURR' end, d.book_id, m.lib_no::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from pur_loadmaster m join pur_loaddetail d on d.order_no = m.order_no
   where p_books is null and not zandor_reads_by_bill('pur_loadmaster', p_from, p_to)
     and p_others and m.ctype in ('L', 'R') and m.order_date >= p_from and m.order_date < p_to
  union all
  select 'SAL' || m.ctype, d.book_id, m.lib_no::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from sal_sellmaster m join sal_selldetail d on d.order_no = m.order_no
   where p_books is null and not zandor_reads_by_bill('sal_sellmaster', p_from, p_to)
     and p_sales and m.ctype in ('L', 'R', 'T') and m.order_date >= p_from and m.order_date < p_to
  union all
  select x.kind, d.book_id, case x.kind when 'EXIN' then m.inlib_no else m.outlib_no end::integer, m.store_no,
         m.order_date::timestamp, d.number, d.number * d.price, round(d.number * d.price * d.discount, 2)
    from inv_exchmaster m join inv_exchdetail d on d.order_no = m.order_no
   cross join (values ('EXIN'), ('EXOUT')) as x(kind)
   where p_others and p_books is null and not zandor_reads_by_bill('inv_exchmaster', p_from, p_to)
     and m.order_date >= p_from and m.order_date < p_to
$$;

-- jxc: per book, warehouse and day with movement, the quantities of each kind
-- from the first day through the whole last day (both included).
drop function if exists jxc(date, date);
create or replace function jxc(p_begindate date, p_enddate date)
  returns table (BOOK_ID integer, LIB_NO integer, ORDER_DATE timestamp, LOADLNUM integer, LOADRNUM integer,
                 SELLLNUM integer, SELLRNUM integer, SELLTNUM integer, EXCHINNUM integer, EXCHOUTNUM integer,
                 CHECKNUM integer)
  language sql stable as $$
  select l.book_id, l.lib_no, date_trunc('day', l.order_date),
         coalesce(sum(l.number) filter (where l.kind = 'PURL'), 0)::integer,
         coalesce(sum(l.number) filter (where l.kind = 'PURR'), 0)::integer,
         coalesce(sum(l.number) filter (where l.kind = 'SALL'), 0)::integer,
         coalesce(sum(l.number) filter (where l.kind = 'SALR'), 0)::integer,
         coalesce(sum(l.number) filter (where l.kind = 'SALT'), 0)::integer,
         coalesce(sum(l.number) filter (where l.kind = 'EXIN'), 0)::integer,
         coalesce(sum(l.number) filter (where l.kind = 'EXOUT'), 0)::integer,
         0
    from zandor_movement_lines(p_begindate::timestamp, (p_enddate + 1)::timestamp) l
   group by l.book_id, l.lib_no, date_trunc('day', l.order_date)
$$;

-- p_booklist: per book and warehouse, the quantity, list and net amount of one
-- kind (PURL, PURR, SALL, SALR, INVC) dated from the first date up to, not
-- including, the second. The warehouse is JLIB_NO so a report joining the
-- stock rows never sees two LIB_NO columns. INVC is the difference booked by
-- the stocktakes of the period (counted minus stock).
drop function if exists p_booklist(text, date, date);
create or replace function p_booklist(p_kind text, p_from date, p_to date)
  returns table (BOOK_ID integer, JLIB_NO integer, NUMBER integer, MONEY_M numeric, MONEY_S numeric)
  language sql stable as $$
  select l.book_id, l.lib_no, sum(l.number)::integer, sum(l.money_m), sum(l.money_s)
    from zandor_movement_lines(p_from::timestamp, p_to::timestamp) l
   where l.kind = upper(p_kind) and upper(p_kind) <> 'INVC'
   group by l.book_id, l.lib_no
  union all
  select d.book_id, m.lib_no::integer, sum(d.diffqty)::integer, sum(d.diffqty * d.price),
         sum(round(d.diffqty * d.price * d.discount, 2))
    from inv_check m join inv_checkdetail1 d on d.order_no = m.order_no
   where upper(p_kind) = 'INVC' and m.invflag = '1'
     and m.invdate >= p_from::timestamp and m.invdate < p_to::timestamp
   group by d.book_id, m.lib_no
$$;

-- CALJXC: per book of p_book_ids (null: every book), the movement counters of
-- the period [p_beg, p_end) in warehouse p_lib_no, or over every warehouse
-- when it is 0 or null (LIB_NO 0 then), next to the current stock and the
-- book's last booked stocktake in that warehouse: INV_CHECK what was counted,
-- INV_CHECKINV the computer's stock when it was counted. Books without movement, stock or
-- stocktake are left out. The columns are those of VWINV_JXCTEMP.
drop function if exists caljxc(integer[], integer, date, date);
create or replace function caljxc(p_book_ids integer[], p_lib_no integer, p_beg date, p_end date)
  returns table (BOOK_ID integer, LIB_NO integer, SAL_SELL double precision, SAL_REJECT double precision,
                 SAL_RETAIL double precision, SAL_ALL double precision, PUR_LOAD double precision,
                 PUR_REJECT double precision, PUR_ALL double precision, INV_EXCHIN double precision,
                 INV_EXCHOUT double precision, INV_LIBUP double precision, INV_CHECK double precision,
                 ISBN varchar, BOOK_NAME varchar, PRICE numeric, PUBLISH varchar, INV_CHECKINV double precision)
  language sql stable as $$
  with mv as (
    select l.book_id,
           coalesce(sum(l.number) filter (where l.kind = 'SALL'), 0) as sal_sell,
           coalesce(sum(l.number) filter (where l.kind = 'SALR'), 0) as sal_reject,
           coalesce(sum(l.number) filter (where l.kind = 'SALT'), 0) as sal_retail,
           coalesce(sum(l.number) filter (where l.kind in ('SALL', 'SALR', 'SALT')), 0) as sal_all,
           coalesce(sum(l.number) filter (where l.kind = 'PURL'), 0) as pur_load,
           coalesce(sum(l.number) filter (where l.kind = 'PURR'), 0) as pur_reject,
           coalesce(sum(l.number) filter (where l.kind in ('PURL', 'PURR')), 0) as pur_all,
           coalesce(sum(l.number) filter (where l.kind = 'EXIN'), 0) as inv_exchin,
           coalesce(sum(l.number) filter (where l.kind = 'EXOUT'), 0) as inv_exchout
      from zandor_movement_lines(p_beg::timestamp, p_end::timestamp, p_book_ids) l
     where (coalesce(p_lib_no, 0) = 0 or l.lib_no = p_lib_no)
     group by l.book_id),
  st as (
    select s.book_id, sum(s.lib) as lib
      from inv_libup s
     where (coalesce(p_lib_no, 0) = 0 or s.lib_no = p_lib_no)
       and (p_book_ids is null or s.book_id = any(p_book_ids))
     group by s.book_id),
  -- a count line holds the computer's stock as INVQTY and what was counted
  -- as NUMBER (DIFFQTY = NUMBER - INVQTY); a book counted on several lines
  -- of one sheet (two shelves) was counted as their sum
  ck as (
    select distinct on (c.book_id) c.book_id, c.counted as invqty, c.before_count
      from (select d.book_id, m.order_no, m.invdate, sum(coalesce(d.number, 0)) as counted,
                   max(coalesce(d.invqty, 0)) as before_count, max(d.self_addid) as last_line
              from inv_check m join inv_checkdetail1 d on d.order_no = m.order_no
             where m.invflag = '1' and (coalesce(p_lib_no, 0) = 0 or m.lib_no = p_lib_no)
               and (p_book_ids is null or d.book_id = any(p_book_ids))
             group by d.book_id, m.order_no, m.invdate) c
     order by c.book_id, c.invdate desc nulls last, c.last_line desc),
  k as (select mv.book_id from mv union select st.book_id from st union select ck.book_id from ck)
  select k.book_id, coalesce(p_lib_no, 0),
         coalesce(mv.sal_sell, 0), coalesce(mv.sal_reject, 0), coalesce(mv.sal_retail, 0), coalesce(mv.sal_all, 0),
         coalesce(mv.pur_load, 0), coalesce(mv.pur_reject, 0), coalesce(mv.pur_all, 0),
         coalesce(mv.inv_exchin, 0), coalesce(mv.inv_exchout, 0), coalesce(st.lib, 0),
         ck.invqty, b.isbn, b.book_name, b.price, b.publish, ck.before_count
    from k
    join bas_bookinfo b on b.book_id = k.book_id
    left join mv on mv.book_id = k.book_id
    left join st on st.book_id = k.book_id
    left join ck on ck.book_id = k.book_id
$$;

-- CALSUM: per day of [p_beg, p_end) with movement, the quantity, list and net
-- amount of each sales and purchase kind. "All" is the kinds together, returns
-- (negative) netted in. The days are whole, so every one is read from the
-- sums kept per day and kind (859_movement_sums.sql): a year reads a few
-- thousand rows, not its lines (zandor.kept_sums = 'off': the lines).
-- The day sums of [p_beg, p_end): the kept ones, or the lines' own with
-- zandor.kept_sums = 'off'. (Asked apart: a condition on the setting
-- inside one statement still had the lines' branch count the period's
-- bills to choose its way.)
create or replace function zandor_day_moves_in(p_beg date, p_end date)
  returns table (DAY date, KIND varchar, LINES bigint, NUMBER bigint, MONEY_M numeric, MONEY_S numeric)
  language plpgsql stable as $$
begin
  if zandor_kept_sums_off() then
    return query
    select l.order_date::date, l.kind::varchar, 1::bigint, l.number::bigint, l.money_m, l.money_s
      from zandor_movement_lines(p_beg::timestamp, p_end::timestamp) l where l.kind not in ('EXIN', 'EXOUT');
  else
    return query
    select k.DAY, k.KIND, k.LINES, k.NUMBER, k.MONEY_M, k.MONEY_S from ZANDOR_DAY_MOVES k
     where k.DAY >= p_beg and k.DAY < p_end
    union all
    select k.DAY, k.KIND, k.LINES, k.NUMBER, k.MONEY_M, k.MONEY_S from ZANDOR_DAY_MOVES_NEW k
     where k.DAY >= p_beg and k.DAY < p_end;
  end if;
end $$;

drop function if exists calsum(date, date);
create or replace function calsum(p_beg date, p_end date)
  returns table (ORDER_DATE timestamp,
    SAL_ALLNUM double precision, SAL_ALLM double precision, SAL_ALLS double precision,
    SAL_SELLNUM double precision, SAL_SELLM double precision, SAL_SELLS double precision,
    SAL_RETAILNUM double precision, SAL_RETAILM double precision, SAL_RETAILS double precision,
    SAL_REJECTNUM double precision, SAL_REJECTM double precision, SAL_REJECTS double precision,
    PUR_ALLNUM double precision, PUR_ALLM double precision, PUR_ALLS double precision,
    PUR_LOADNUM double precision, PUR_LOADM double precision, PUR_LOADS double precision,
    PUR_REJECTNUM double precision, PUR_REJECTM double precision, PUR_REJECTS double precision)
  language sql stable as $$
  select l.DAY::timestamp,
    coalesce(sum(l.number) filter (where l.kind in ('SALL', 'SALR', 'SALT')), 0),
    coalesce(sum(l.money_m) filter (where l.kind in ('SALL', 'SALR', 'SALT')), 0),
    coalesce(sum(l.money_s) filter (where l.kind in ('SALL', 'SALR', 'SALT')), 0),
    coalesce(sum(l.number) filter (where l.kind = 'SALL'), 0),
    coalesce(sum(l.money_m) filter (where l.kind = 'SALL'), 0),
    coalesce(sum(l.money_s) filter (where l.kind = 'SALL'), 0),
    coalesce(sum(l.number) filter (where l.kind = 'SALT'), 0),
    coalesce(sum(l.money_m) filter (where l.kind = 'SALT'), 0),
    coalesce(sum(l.money_s) filter (where l.kind = 'SALT'), 0),
    coalesce(sum(l.number) filter (where l.kind = 'SALR'), 0),
    coalesce(sum(l.money_m) filter (where l.kind = 'SALR'), 0),
    coalesce(sum(l.money_s) filter (where l.kind = 'SALR'), 0),
    coalesce(sum(l.number) filter (where l.kind in ('PURL', 'PURR')), 0),
    coalesce(sum(l.money_m) filter (where l.kind in ('PURL', 'PURR')), 0),
    coalesce(sum(l.money_s) filter (where l.kind in ('PURL', 'PURR')), 0),
    coalesce(sum(l.number) filter (where l.kind = 'PURL'), 0),
    coalesce(sum(l.money_m) filter (where l.kind = 'PURL'), 0),
    coalesce(sum(l.money_s) filter (where l.kind = 'PURL'), 0),
    coalesce(sum(l.number) filter (where l.kind = 'PURR'), 0),
    coalesce(sum(l.money_m) filter (where l.kind = 'PURR'), 0),
    coalesce(sum(l.money_s) filter (where l.kind = 'PURR'), 0)
    from zandor_day_moves_in(p_beg, p_end) l
   group by l.DAY
  having sum(l.LINES) <> 0
$$;

-- The group summaries: per key of the book (statistics class, publisher or
-- main supplier), the purchase and sales list and net amounts of its books in
-- [p_beg, p_end) and warehouse p_lib_no (null: every warehouse), and the list
-- and net value of their stock there (the stock row's cost discount). A group
-- none of whose books moved or is stocked there has no row.
-- The period's whole months are read from the sums kept per month,
-- warehouse and group (859_movement_sums.sql), and only the part months at
-- its ends from the lines (their bills by date, their lines by number),
-- joined to their books as the planner finds cheaper for their number (a
-- look-up per line cost three times the catalogue's narrow index read
-- whole for 300,000 lines): a year or a calendar month reads a few
-- thousand kept rows and no line at all. The stock has
-- no period: its value per group is kept by the stock rules
-- (ZANDOR_GROUP_STOCK, with what was appended since the last fold). The
-- parts are added per group by grouping again: a join on the key would
-- split a group whose key is null into two rows. zandor.kept_sums = 'off'
-- reads the whole period from the lines.
create or replace function zandor_group_summary(p_key text, p_beg date, p_end date, p_lib_no integer)
  returns table (GRP_KEY varchar, PUR_ALLM numeric, PUR_ALLS numeric, SAL_ALLM numeric, SAL_ALLS numeric,
                 INV_ALLM numeric, INV_ALLS numeric)
  language plpgsql stable as $$
declare
  col text := case lower(p_key) when 'busi_class' then 'busi_class' when 'publish' then 'publish'
                                when 'client_id' then 'client_id' end;
  kept text := case lower(p_key) when 'busi_class' then 'grp_class' when 'publish' then 'grp_publish'
                                 when 'client_id' then 'grp_supplier' end;
  -- the whole months [m1, m2); the lines before and after them
  m1 date := case when extract(day from p_beg) = 1 then p_beg
                  else (date_trunc('month', p_beg) + interval '1 month')::date end;
  m2 date := date_trunc('month', p_end)::date;
begin
  if col is null then
    raise exception 'unknown group key %', p_key;
  end if;
  if zandor_kept_sums_off() or m1 >= m2 then
    m1 := p_end;
    m2 := p_end;
  end if;
  return query execute format($q$
    with lines as (
      select l.book_id, l.kind, l.money_m, l.money_s
        from zandor_movement_lines($1::timestamp, $4::timestamp) l
       where l.kind not in ('EXIN', 'EXOUT') and ($3 is null or l.lib_no = $3)
      union all
      select l.book_id, l.kind, l.money_m, l.money_s
        from zandor_movement_lines($5::timestamp, $2::timestamp) l
       where l.kind not in ('EXIN', 'EXOUT') and ($3 is null or l.lib_no = $3)),
    mv as (
      select x.grp, sum(x.n) as n, sum(x.pur_m) as pur_m, sum(x.pur_s) as pur_s, sum(x.sal_m) as sal_m,
             sum(x.sal_s) as sal_s
        from (select b.%1$I as grp, 1 as n, case when l.kind like 'PUR%%' then l.money_m end as pur_m,
                     case when l.kind like 'PUR%%' then l.money_s end as pur_s,
                     case when l.kind like 'SAL%%' then l.money_m end as sal_m,
                     case when l.kind like 'SAL%%' then l.money_s end as sal_s
                from lines l join bas_bookinfo b on b.book_id = l.book_id
              union all
              select k.%2$I, k.lines, k.pur_m, k.pur_s, k.sal_m, k.sal_s
                from (select * from zandor_group_month union all select * from zandor_group_month_new) k
               where k.month >= $4 and k.month < $5 and ($3 is null or k.lib_no = $3)) x
       group by x.grp
      having sum(x.n) <> 0),
    st as (
      select k.%2$I as grp, sum(k.inv_m) as inv_m, sum(k.inv_s) as inv_s
        from (select lib_no, grp_class, grp_publish, grp_supplier, rows_held, inv_m, inv_s from zandor_group_stock
              union all
              select lib_no, grp_class, grp_publish, grp_supplier, rows_held, inv_m, inv_s
                from zandor_group_stock_moves) k
       where ($3 is null or k.lib_no = $3)
       group by k.%2$I
      having sum(k.rows_held) > 0)
    select x.grp::varchar, coalesce(sum(x.pur_m), 0), coalesce(sum(x.pur_s), 0), coalesce(sum(x.sal_m), 0),
           coalesce(sum(x.sal_s), 0), coalesce(sum(x.inv_m), 0), coalesce(sum(x.inv_s), 0)
      from (select grp, pur_m, pur_s, sal_m, sal_s, null::numeric as inv_m, null::numeric as inv_s from mv
            union all
            select grp, null, null, null, null, inv_m, inv_s from st) x
     group by x.grp$q$, col, kept)
    using p_beg, p_end, p_lib_no, m1, m2;
end $$;

-- The catalogue's price and group keys by book, narrow: where the group
-- summaries find each line's group and the kept stock figures are rebuilt
-- from. None of these columns is one the movement counters or the exchange
-- stamps write, so those rewrites stay in place.
create index if not exists IX_BAS_BOOKINFO_GROUPS on BAS_BOOKINFO (BOOK_ID) include (PRICE, BUSI_CLASS, PUBLISH, CLIENT_ID);

drop function if exists grpbusi(date, date, integer);
create or replace function grpbusi(p_beg date, p_end date, p_lib_no integer)
  returns table (BUSI_CLASS varchar, PUR_ALLM numeric, PUR_ALLS numeric, SAL_ALLM numeric, SAL_ALLS numeric,
                 INV_ALLM numeric, INV_ALLS numeric)
  language sql stable as $$ select * from zandor_group_summary('busi_class', p_beg, p_end, p_lib_no) $$;

drop function if exists grppub(date, date, integer);
create or replace function grppub(p_beg date, p_end date, p_lib_no integer)
  returns table (PUBLISH varchar, PUR_ALLM numeric, PUR_ALLS numeric, SAL_ALLM numeric, SAL_ALLS numeric,
                 INV_ALLM numeric, INV_ALLS numeric)
  language sql stable as $$ select * from zandor_group_summary('publish', p_beg, p_end, p_lib_no) $$;

drop function if exists grpprovide(date, date, integer);
create or replace function grpprovide(p_beg date, p_end date, p_lib_no integer)
  returns table (CLIENT_ID varchar, PUR_ALLM numeric, PUR_ALLS numeric, SAL_ALLM numeric, SAL_ALLS numeric,
                 INV_ALLM numeric, INV_ALLS numeric)
  language sql stable as $$ select * from zandor_group_summary('client_id', p_beg, p_end, p_lib_no) $$;

-- The groups a summary can list.
create or replace view VWGRPBUSI as select distinct BUSI_CLASS from BAS_BOOKINFO;
create or replace view VWGRPPUB as select distinct PUBLISH from BAS_BOOKINFO;
create or replace view VWGRPPROVIDE as select distinct CLIENT_ID from BAS_BOOKINFO;

-- The books not in use, few in any catalogue: the movement reports leave
-- them out of their totals without looking up every book that moved.
create index if not exists IX_BAS_BOOKINFO_NOT_IN_USE on BAS_BOOKINFO (BOOK_ID) where ALLOWUSE <> 1;
