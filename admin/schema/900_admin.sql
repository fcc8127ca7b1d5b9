-- Administration: the old operation log, personal retail discounts and the
-- lowest value a number counter may be set to.

-- The log of earlier versions; nothing writes to it any more, the log viewer
-- still shows it.
create table if not exists SYS_LOG (
  OP_TYPE   varchar(50),
  ORDER_NO  varchar(50),
  OP_NAME   varchar(50),
  OP_DATE   timestamp(3) default getdate()
);

-- The lowest retail and wholesale discount an operator may give, one row
-- per operator (the till's schema creates the same table; whichever runs
-- first makes it).
create table if not exists PUB_OPERATORDISCOUNT (
  OPERATOR_ID      varchar(15) not null primary key,
  RETAIL_DISCOUNT  numeric(12,4),
  SELL_DISCOUNT    numeric(12,4),
  LASTUPTIME       timestamp(3) default getdate()
);

-- The highest running number a stored bill already carries for one bill
-- number counter (kind, prefix, month). A bill number is the prefix, the
-- shop, yymm and five digits, so the digits of the numbers with that prefix
-- and month are compared. Setting the counter below this would hand out a
-- number twice. Most counters are named after the header table and number
-- its ORDER_NO; the member top-ups ('ADDMONEY') number SAL_ADDMONEY and the
-- receipts and payments number their BILLNO. A counter whose bills cannot be
-- found is refused rather than given a floor of 0.
create or replace function zandor_counter_floor(p_ctype text, p_types text, p_month text)
  returns bigint language plpgsql stable as $$
declare
  tname text;
  cname text := 'order_no';
  t regclass;
  n bigint;
begin
  if p_ctype !~ '^[A-Za-z_][A-Za-z0-9_]*$' then
    raise exception '未知的单号类型：%', p_ctype using errcode = 'invalid_parameter_value';
  end if;
  tname := case upper(p_ctype) when 'ADDMONEY' then 'sal_addmoney' else lower(p_ctype) end;
  if upper(p_ctype) in ('ARP_RECE', 'ARP_PAY') then
    cname := 'billno';
  end if;
  t := to_regclass(tname);
  if t is null or not exists (select 1 from pg_attribute
                               where attrelid = t and attname = cname and not attisdropped) then
    raise exception '未知的单号类型：%', p_ctype using errcode = 'invalid_parameter_value';
  end if;
  -- past 99999 a letter stands before the five digits (A: 1xxxxx, B: 2xxxxx, ...)
  execute format('select max(case when right(%2$I, 6) ~ ''^[A-Z][0-9]{5}$'' '
                 '  then (ascii(left(right(%2$I, 6), 1)) - 64) * 100000 + right(%2$I, 5)::bigint '
                 '  else right(%2$I, 5)::bigint end) from %1$s '
                 'where %2$I like $1 escape ''\'' and ('
                 '  (right(%2$I, 5) ~ ''^[0-9]{5}$'' and substr(%2$I, length(%2$I) - 8, 4) = $2) '
                 '  or (right(%2$I, 6) ~ ''^[A-Z][0-9]{5}$'' and substr(%2$I, length(%2$I) - 9, 4) = $2))', t, cname)
    into n
    using replace(replace(replace(coalesce(p_types, ''), '\', '\\'), '%', '\%'), '_', '\_') || '%',
          right(coalesce(p_month, ''), 4);
  return coalesce(n, 0);
end $$;

-- The same for the id counters: the highest book id in use for 'BOOKINFO'.
create or replace function zandor_maxid_floor(p_ctype text)
  returns bigint language sql stable as $$
  select case when upper(trim(p_ctype)) = 'BOOKINFO' then coalesce((select max(BOOK_ID) from BAS_BOOKINFO), 0)
              else 0 end
$$;
