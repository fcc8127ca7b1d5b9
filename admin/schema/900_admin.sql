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
-- number counter (header table, prefix, month). A bill number is the prefix,
-- the shop, yymm and five digits, so the digits of the numbers with that
-- prefix and month are compared. Setting the counter below this would hand
-- out a number twice.
create or replace function zandor_counter_floor(p_ctype text, p_types text, p_month text)
  returns bigint language plpgsql stable as $$
declare
  t regclass;
  n bigint;
begin
  if p_ctype !~ '^[A-Za-z_][A-Za-z0-9_]*$' then
    return 0;
  end if;
  t := to_regclass(lower(p_ctype));
  if t is null or not exists (select 1 from pg_attribute
                               where attrelid = t and attname = 'order_no' and not attisdropped) then
    return 0;
  end if;
  execute format('select max(right(order_no, 5)::bigint) from %s '
                 'where order_no like $1 escape ''\'' and right(order_no, 5) ~ ''^[0-9]{5}$'' '
                 'and substr(order_no, length(order_no) - 8, 4) = $2', t)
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
