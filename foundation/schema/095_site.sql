-- The identity of a site of a chain.
--
-- Site n of a chain has the department code n * 10000000 (SYS_CONFIG
-- store_no1, which also bounds the site's book ids to code+1 .. code+9999999)
-- and the shop number n written with two digits (the first BAS_DEPARTMENT
-- row). The shop number is part of every bill number the site draws and the
-- department of every stock row its bills move, so two sites never draw the
-- same number and never share a stock row. A database without a department
-- code is a single shop.

-- The shop number of this database: the one place that says which it is.
create or replace function zandor_shop_no() returns varchar
  language sql stable as $$
    select coalesce((select STORE_NO from BAS_DEPARTMENT order by STORE_NO limit 1), '')::varchar
  $$;

-- What a statement number carries to tell the sites of a chain apart: the
-- shop number once a department code is set, nothing for a single shop.
create or replace function zandor_site_part() returns text
  language sql stable as $$
    select case when coalesce(nullif(trim((select VALUE1 from SYS_CONFIG where KEY1 = 'store_no1')), ''), '0') = '0'
                then '' else zandor_shop_no() end
  $$;

-- Makes this database site p_site of a chain: its department code, its shop
-- number and its book-id band. The shop number can change only while the
-- site has no bill and no stock yet (the stock rows and bills of the shop
-- number it had would otherwise be left behind); the department code alone
-- can change any time.
create or replace function zandor_set_site(p_site integer) returns void
  language plpgsql as $$
declare
  code  text;
  shop  text;
  cur   text := zandor_shop_no();
  used  boolean := false;
  t     text;
begin
  if p_site is null or p_site < 1 or p_site > 99 then
    raise exception '分店序号应在 1 到 99 之间' using errcode = 'invalid_parameter_value';
  end if;
  code := (p_site::bigint * 10000000)::text;
  shop := lpad(p_site::text, 2, '0');
  perform pg_advisory_xact_lock(hashtext('zandor-site'));
  if cur is distinct from shop then
    -- a new book's empty stock row is no stock yet: it moves with the shop
    select exists (select 1 from INV_LIBUP where LIB <> 0) into used;
    foreach t in array array['sal_sellmaster', 'pur_loadmaster', 'pur_ordermaster', 'sal_ordermaster',
                             'inv_exchmaster', 'inv_check', 'sal_hiremaster', 'sal_addmoney'] loop
      if to_regclass(t) is not null then
        exit when used;
        execute format('select exists (select 1 from %I)', t) into used;
      end if;
    end loop;
    if used then
      raise exception '本店已有单据或库存，店号不能再改为%（现为%）', shop, cur using errcode = 'object_in_use';
    end if;
    if cur = '' then
      insert into BAS_DEPARTMENT (STORE_NO, STORE_NAME) values (shop, case when p_site = 1 then '总店' else '分店' || shop end);
    else
      update BAS_DEPARTMENT set STORE_NO = shop,
                                STORE_NAME = case when STORE_NAME = '总店' and p_site <> 1 then '分店' || shop else STORE_NAME end
       where STORE_NO = cur;
      update BAS_LIBINFO set STORE_NO = shop where STORE_NO = cur;
      update SYS_OPERATOR set STORE_NO = shop where STORE_NO = cur;
      update INV_LIBUP set STORE_NO = shop where STORE_NO = cur;
      update BAS_BOOKINFO set STORE_NO = shop where STORE_NO = cur;
    end if;
  end if;
  insert into SYS_CONFIG (KEY1, VALUE1) values ('store_no1', code)
  on conflict (KEY1) do update set VALUE1 = excluded.VALUE1;
  -- new books of this site take ids of its band
  update PUB_MAXID set MAX_ID = code::bigint, LASTUPTIME = getdate()
   where CTYPE = 'BOOKINFO' and (MAX_ID < code::bigint or MAX_ID >= code::bigint + 10000000);
end $$;
