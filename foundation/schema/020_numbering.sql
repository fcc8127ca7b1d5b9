-- Bill numbers and statement numbers.
--
-- A bill number is the kind prefix, the shop number, yymm of the login month
-- and a running number per (header table, prefix, month), for example
-- "CK_010612" + "00017". It never exceeds 20 characters: the shop part is
-- shortened when the rest needs the room. Past 99999 bills of a kind in a
-- month the running number does not wrap round (the counter, not the shop,
-- is what keeps numbers apart): it keeps its five digits behind a letter,
-- "A00000" for the 100000th, "B00000" for the 200000th and so on to
-- "Z99999", so a later number always sorts after an earlier one as text
-- (lists ordered by number stay in order; a digit more would sort the
-- 100000th before the 99999th) and the last five characters stay digits.
-- When even without the shop it would not fit, or past Z, the draw is
-- refused.

create or replace function zandor_format_billno(p_storeno text, p_types text, p_month text, p_seq bigint)
  returns varchar(20) language plpgsql immutable as $$
declare
  seq   text := case when p_seq <= 99999 then lpad(p_seq::text, 5, '0')
                     when p_seq < 2700000 then chr(64 + (p_seq / 100000)::integer) || lpad((p_seq % 100000)::text, 5, '0')
                end;
  types text := coalesce(p_types, '');
  mon   text := right(coalesce(p_month, ''), 4);
  room  integer;
begin
  room := 20 - length(types) - length(mon) - coalesce(length(seq), 99);
  if room < 0 then
    raise exception '单号已用完：% 本月的单号超过 20 位', types using errcode = 'program_limit_exceeded';
  end if;
  return types || left(coalesce(p_storeno, ''), room) || mon || seq;
end $$;

-- Hands out the next final bill number. One atomic statement, so two
-- workstations asking at the same moment get different numbers.
create or replace function SPBILLNO(pmstoreno varchar, pmtablename varchar, pmtypes varchar, pmmonth varchar)
  returns varchar(20) language plpgsql as $$
declare
  n integer;
begin
  insert into PUB_ORDERMAXID (CTYPE, TYPES, ORDER_MONTH, MAX_ID, LASTUPTIME)
       values (upper(pmtablename), coalesce(pmtypes, ''), pmmonth, 1, getdate())
  on conflict (CTYPE, TYPES, ORDER_MONTH)
  do update set MAX_ID = PUB_ORDERMAXID.MAX_ID + 1, LASTUPTIME = getdate()
  returning MAX_ID into n;
  return zandor_format_billno(pmstoreno, pmtypes, pmmonth, n);
end $$;

-- The provisional number shown while a new bill is entered: the number the
-- next draw would give. It only peeks and never advances the counter.
create or replace function DEBILLNO(pmstoreno varchar, pmtablename varchar, pmtypes varchar, pmmonth varchar)
  returns varchar(20) language plpgsql stable as $$
declare
  n integer;
begin
  select MAX_ID into n from PUB_ORDERMAXID
   where CTYPE = upper(pmtablename) and TYPES = coalesce(pmtypes, '') and ORDER_MONTH = pmmonth;
  return zandor_format_billno(pmstoreno, pmtypes, pmmonth, coalesce(n, 0) + 1);
end $$;

-- The statement numbers this site has handed out, per bill table. A number
-- freed since (its bill deleted, or moved to another partner and numbered
-- again) is never handed out a second time: the other site of a chain may
-- still hold the earlier copy of that bill under it, and a new bill with the
-- same number would then be refused there, and with it the whole file or
-- exchange that carries it. A row is written in the drawing transaction, so
-- a draw whose save is rolled back frees its number. Local to the site: the
-- numbers carry the site's part, so no other site hands out the same.
-- A database that had bills before this table takes their numbers once.
do $$
begin
  if to_regclass('accountno_drawn') is null then
    create table ACCOUNTNO_DRAWN (
      BILL_TABLE varchar(20) not null,
      ACCOUNTNO varchar(30) collate "C" not null,
      primary key (BILL_TABLE, ACCOUNTNO)
    );
    if to_regclass('sal_sellmaster') is not null then
      insert into ACCOUNTNO_DRAWN select distinct 'sal_sellmaster', ACCOUNTNO from SAL_SELLMASTER
       where ACCOUNTNO <> '' on conflict do nothing;
    end if;
    if to_regclass('pur_loadmaster') is not null then
      insert into ACCOUNTNO_DRAWN select distinct 'pur_loadmaster', ACCOUNTNO from PUR_LOADMASTER
       where ACCOUNTNO <> '' on conflict do nothing;
    end if;
  end if;
end $$;

-- Statement number of a bill: partner + "." + yy (+ the shop number at a
-- site of a chain, see 095_site.sql) + five digits, where the
-- digits are one more than the partner's earlier bills of that year (more
-- digits past 99999). A count can repeat after deletions or back-dated bills,
-- so the first number from there on neither used by a bill of that table
-- nor handed out before (ACCOUNTNO_DRAWN) is taken: it is the count's own
-- number or one after a taken number, found in one query over the table's
-- statement numbers and the handed-out ones with that prefix (index of 335,
-- and the key of ACCOUNTNO_DRAWN). The advisory lock (held until the saving
-- transaction ends) keeps two workstations from taking the same one. The
-- result fits the ACCOUNTNO column (30) for every partner code (at most 22)
-- of a single shop; at a site of a chain a number longer than 30 is refused.
create or replace function zandor_accountno_format(p_prefix text, p_n bigint) returns text
  language sql immutable as $$
    select p_prefix || case when p_n <= 99999 then lpad(p_n::text, 5, '0') else p_n::text end
  $$;

create or replace function SPACCOUNTNO1(pmtype varchar, pmno varchar, pmorder_date varchar)
  returns varchar(30) language plpgsql as $$
declare
  d       timestamp := coalesce(nullif(trim(pmorder_date), '')::timestamp, getdate());
  y0      timestamp := date_trunc('year', d);
  tbl     text := case when upper(coalesce(pmtype, '')) = 'CLIENT' then 'sal_sellmaster' else 'pur_loadmaster' end;
  -- the sites of a chain each keep their own run of numbers for a partner
  prefix  text := coalesce(pmno, '') || '.' || to_char(d, 'YY') || zandor_site_part();
  n       bigint := 0;
  cand    text;
  used    boolean;
begin
  perform pg_advisory_xact_lock(hashtext('accountno:' || tbl || ':' || prefix));
  if to_regclass(tbl) is null then
    return zandor_accountno_format(prefix, 1);
  end if;
  execute format('select count(*) from %I where CLIENT_ID = $1 and ORDER_DATE >= $2 and ORDER_DATE < $3', tbl)
     into n using pmno, y0, d;
  -- the usual case, today's bill: the count's own number is free
  cand := zandor_accountno_format(prefix, n + 1);
  execute format('select exists (select 1 from %I where ACCOUNTNO <> '''' and ACCOUNTNO = $1) '
                 '    or exists (select 1 from ACCOUNTNO_DRAWN where BILL_TABLE = $2 and ACCOUNTNO = $1)', tbl)
     into used using cand, tbl;
  if used or length(cand) > 30 then
    execute format(
      'with s as materialized ('
      '  select case when substr(ACCOUNTNO, $3) ~ ''^[0-9]{5,17}$'' then substr(ACCOUNTNO, $3)::bigint end as k'
      '    from %1$I where ACCOUNTNO like $4 escape ''\'' and ACCOUNTNO <> '''''
      '  union all'
      '  select case when substr(ACCOUNTNO, $3) ~ ''^[0-9]{5,17}$'' then substr(ACCOUNTNO, $3)::bigint end'
      '    from ACCOUNTNO_DRAWN where BILL_TABLE = $5 and ACCOUNTNO like $4 escape ''\'')'
      'select zandor_accountno_format($1, min(c.k)) from ('
      '   select $2::bigint as k union all select s.k + 1 from s where s.k >= $2'
      ' ) c where not exists (select 1 from s u where u.k = c.k)', tbl)
      into cand using prefix, n + 1, length(prefix) + 1,
                      replace(replace(replace(prefix, '\', '\\'), '%', '\%'), '_', '\_') || '%', tbl;
    if length(cand) > 30 then
      raise exception '对帐单号超过 30 位：%', cand using errcode = 'program_limit_exceeded';
    end if;
  end if;
  insert into ACCOUNTNO_DRAWN (BILL_TABLE, ACCOUNTNO) values (tbl, cand) on conflict do nothing;
  return cand;
end $$;

-- The earlier form that the upgrade keeps; nothing in the program calls it.
create or replace function SPACCOUNTNO(pmtype varchar, pmno varchar, pmorder_date varchar)
  returns varchar(20) language sql as $$ select SPACCOUNTNO1(pmtype, pmno, pmorder_date) $$;
