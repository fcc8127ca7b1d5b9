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

-- Whether a stock row of shop p_store_no is another site's shop's: its
-- shelf and its discounts are set at that shop and travel with its stock
-- from there, so a change made here would last only until its next send.
create or replace function zandor_other_shop(p_store_no text) returns boolean
  language sql stable as $$
    select zandor_site_code() is not null and coalesce(nullif(trim(p_store_no), ''), zandor_shop_no()) <> zandor_shop_no()
  $$;

-- What a statement number carries to tell the sites of a chain apart: the
-- shop number once a department code is set, nothing for a single shop.
create or replace function zandor_site_part() returns text
  language sql stable as $$
    select case when coalesce(nullif(trim((select VALUE1 from SYS_CONFIG where KEY1 = 'store_no1')), ''), '0') = '0'
                then '' else zandor_shop_no() end
  $$;

-- Makes this database site p_site of a chain: its department code, its shop
-- number and its book-id band. A shop that already trades takes the new
-- number from now on: the numbers it draws carry it and its stock rows are
-- keyed by it, while the bills it has keep their numbers. So that stock has
-- one truth, everything that names the shop by its former number (stock
-- rows, bills and lines, warehouses, operators) takes the new one, and its
-- rows stamped with its former department code the new code, in this
-- transaction and with the rules off (nothing is booked or re-sent twice
-- because of it). Rows of other sites keep theirs.
create or replace function zandor_set_site(p_site integer) returns void
  language plpgsql as $$
declare
  code     text;
  shop     text;
  cur      text := zandor_shop_no();
  old_code text := zandor_site_code();
  was_off  text := coalesce(current_setting('zandor.triggers_off', true), '');
  t        text;
begin
  if p_site is null or p_site < 1 or p_site > 99 then
    raise exception '分店序号应在 1 到 99 之间' using errcode = 'invalid_parameter_value';
  end if;
  code := (p_site::bigint * 10000000)::text;
  shop := lpad(p_site::text, 2, '0');
  perform pg_advisory_xact_lock(hashtext('zandor-site'));
  perform set_config('zandor.triggers_off', 'on', true);
  if cur is distinct from shop then
    if cur = '' then
      insert into BAS_DEPARTMENT (STORE_NO, STORE_NAME) values (shop, case when p_site = 1 then '总店' else '分店' || shop end);
    else
      -- another department of this shop already has the number
      if exists (select 1 from BAS_DEPARTMENT where STORE_NO = shop) then
        raise exception '店号%已是本店另一个部门的代码，请换一个分店序号', shop using errcode = 'object_in_use';
      end if;
      -- stock of another shop already kept here under that number
      if exists (select 1 from INV_LIBUP where STORE_NO = shop) then
        raise exception '店号%已是另一个分店的店号（本店有它的库存），请换一个分店序号', shop using errcode = 'object_in_use';
      end if;
      update BAS_DEPARTMENT set STORE_NO = shop,
                                STORE_NAME = case when STORE_NAME = '总店' and p_site <> 1 then '分店' || shop else STORE_NAME end
       where STORE_NO = cur;
      for t in
        select c.relname::text from pg_attribute a join pg_class c on c.oid = a.attrelid
         where a.attname = 'store_no' and not a.attisdropped and c.relkind = 'r'
           and c.relnamespace = to_regnamespace(current_schema())
           -- the key renumbered above; the reference catalogue is no shop's
           and c.relname not in ('bas_department', 'bas_bookbip')
         order by c.relname
      loop
        execute format('update %I set STORE_NO = $1 where STORE_NO = $2', t) using shop, cur;
      end loop;
    end if;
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
  -- A single shop's receipt lines carry no department (its bills have
  -- none), and every one of them acted. Lines without one act at no site
  -- of a chain, so the shop's own repair and deletions and the other shop's
  -- copies of its bills would drop the money it took; they become this
  -- site's lines, which act here and wherever they travel.
  if old_code is null then
    update ARP_RECEDETAIL set STORE_NO1 = code where coalesce(trim(STORE_NO1), '') = '';
  end if;
  perform set_config('zandor.triggers_off', was_off, true);
  insert into SYS_CONFIG (KEY1, VALUE1) values ('store_no1', code)
  on conflict (KEY1) do update set VALUE1 = excluded.VALUE1;
  -- new books of this site take ids of its band
  update PUB_MAXID set MAX_ID = code::bigint, LASTUPTIME = getdate()
   where CTYPE = 'BOOKINFO' and (MAX_ID < code::bigint or MAX_ID >= code::bigint + 10000000);
end $$;
