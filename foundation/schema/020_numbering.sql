-- Bill numbers and statement numbers.
--
-- A bill number is the kind prefix, the shop number, yymm of the login month
-- and a running number per (header table, prefix, month), for example
-- "CK_010612" + "00017". It never exceeds 20 characters: the shop part is
-- shortened when the rest needs the room.

create or replace function zandor_format_billno(p_storeno text, p_types text, p_month text, p_seq bigint)
  returns varchar(20) language plpgsql immutable as $$
declare
  seq   text := lpad(p_seq::text, 5, '0');
  types text := coalesce(p_types, '');
  mon   text := right(coalesce(p_month, ''), 4);
  room  integer;
begin
  room := greatest(0, 20 - length(types) - length(mon) - length(seq));
  return left(types || left(coalesce(p_storeno, ''), room) || mon || seq, 20);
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

-- Statement number of a bill: partner + "." + yy + five digits, where the
-- digits are one more than the partner's earlier bills of that year. A count
-- can repeat after deletions or back-dated bills, so the first number not yet
-- used by a bill of that table is taken. The advisory lock (held until the
-- saving transaction ends) keeps two workstations from taking the same one.
create or replace function SPACCOUNTNO1(pmtype varchar, pmno varchar, pmorder_date varchar)
  returns varchar(20) language plpgsql as $$
declare
  d       timestamp := coalesce(nullif(trim(pmorder_date), '')::timestamp, getdate());
  y0      timestamp := date_trunc('year', d);
  tbl     text := case when upper(coalesce(pmtype, '')) = 'CLIENT' then 'sal_sellmaster' else 'pur_loadmaster' end;
  prefix  text := coalesce(pmno, '') || '.' || to_char(d, 'YY');
  n       bigint := 0;
  cand    text;
  used    boolean;
begin
  perform pg_advisory_xact_lock(hashtext('accountno:' || tbl || ':' || prefix));
  if to_regclass(tbl) is not null then
    execute format('select count(*) from %I where CLIENT_ID = $1 and ORDER_DATE >= $2 and ORDER_DATE < $3', tbl)
       into n using pmno, y0, d;
  end if;
  loop
    cand := prefix || substr((n + 1000001)::text, 3, 5);
    if (n + 1) > 99999 then
      cand := prefix || (n + 1)::text;
    end if;
    used := false;
    if to_regclass(tbl) is not null then
      execute format('select exists (select 1 from %I where ACCOUNTNO = $1)', tbl) into used using cand;
    end if;
    exit when not used;
    n := n + 1;
  end loop;
  return left(cand, 20);
end $$;

-- The earlier form that the upgrade keeps; nothing in the program calls it.
create or replace function SPACCOUNTNO(pmtype varchar, pmno varchar, pmorder_date varchar)
  returns varchar(20) language sql as $$ select SPACCOUNTNO1(pmtype, pmno, pmorder_date) $$;
