-- Merging duplicate records: a book, client or supplier entered twice is
-- folded into the one kept. Each merge is one function, so it runs as one
-- statement inside the caller's transaction: a failure anywhere leaves both
-- records as they were.
--
-- The user triggers stay off for this transaction only while rows are
-- repointed: moving a bill line from one book to another is not a stock
-- movement, and moving a bill from one client to another is not a sale. The
-- stock and the running totals are carried over by the functions themselves.

-- The tables whose rows name a book and follow it to the kept one: the bill
-- lines of every kind, the sub-barcodes, parked till sales and clipboard
-- lines. Tables of later modules are taken when they exist.
create or replace function zandor_book_ref_tables() returns text[]
  language sql immutable as $$ select array[
  'PUR_LOADDETAIL', 'SAL_SELLDETAIL', 'INV_CHECKDETAIL1', 'INV_CHECKDETAIL', 'INV_EXCHDETAIL', 'INV_IODETAIL',
  'PUR_ORDERDETAIL', 'SAL_ORDERDETAIL', 'SAL_HIREDETAIL', 'BAS_BARCODE', 'TEMP_SALDETAIL_HANG', 'PUB_COPYDETAIL'] $$;

create or replace function zandor_merge_book(p_old integer, p_keep integer) returns void
  language plpgsql as $$
declare
  t        text;
  was_off  text := coalesce(current_setting('zandor.triggers_off', true), '');
  o        BAS_BOOKINFO%rowtype;
begin
  if p_old is null or p_keep is null or p_old = p_keep then
    raise exception 'a book cannot be merged into itself';
  end if;
  -- both rows locked in key order, as every rule that touches two books does
  perform 1 from BAS_BOOKINFO where BOOK_ID in (p_old, p_keep) order by BOOK_ID for update;
  select * into o from BAS_BOOKINFO where BOOK_ID = p_old;
  if not found then
    raise exception 'book % does not exist', p_old;
  end if;
  if not exists (select 1 from BAS_BOOKINFO where BOOK_ID = p_keep) then
    raise exception 'book % does not exist', p_keep;
  end if;
  perform set_config('zandor.triggers_off', 'on', true);

  update BAS_BOOKINFO
     set ALLOWUSE = 1,
         FST_LIB = coalesce(FST_LIB, 0) + coalesce(o.FST_LIB, 0),
         SAL_SELL = coalesce(SAL_SELL, 0) + coalesce(o.SAL_SELL, 0),
         SAL_REJECT = coalesce(SAL_REJECT, 0) + coalesce(o.SAL_REJECT, 0),
         SAL_RETAIL = coalesce(SAL_RETAIL, 0) + coalesce(o.SAL_RETAIL, 0),
         SAL_ALL = coalesce(SAL_ALL, 0) + coalesce(o.SAL_ALL, 0),
         PUR_LOAD = coalesce(PUR_LOAD, 0) + coalesce(o.PUR_LOAD, 0),
         PUR_REJECT = coalesce(PUR_REJECT, 0) + coalesce(o.PUR_REJECT, 0),
         PUR_ALL = coalesce(PUR_ALL, 0) + coalesce(o.PUR_ALL, 0),
         LASTUPTIME = getdate()
   where BOOK_ID = p_keep;

  foreach t in array zandor_book_ref_tables() loop
    if to_regclass(t) is not null then
      execute format('update %s set BOOK_ID = $1 where BOOK_ID = $2', t) using p_keep, p_old;
    end if;
  end loop;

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
         LASTUPTIME = getdate();
  delete from INV_LIBUP where BOOK_ID = p_old;
  delete from BAS_BOOKINFO where BOOK_ID = p_old;

  perform set_config('zandor.triggers_off', was_off, true);
end $$;

-- Client or supplier (p_table 'BAS_CLIENT' or 'BAS_PROVIDE'): the bills,
-- orders and settlements of the old code move to the kept one, and so do
-- its opening balance, turnover and amount owed.
create or replace function zandor_merge_partner(p_table text, p_old text, p_keep text) returns void
  language plpgsql as $$
declare
  was_off  text := coalesce(current_setting('zandor.triggers_off', true), '');
  tabs     text[];
  cols     text[];
  i        integer;
  o_code   text;
  o_fst    numeric;
  o_turn   numeric;
  o_owed   numeric;
begin
  if upper(p_table) = 'BAS_CLIENT' then
    tabs := array['SAL_SELLMASTER', 'SAL_ORDERMASTER', 'ARP_RECE'];
    cols := array['CLIENT_ID', 'CLIENT_ID', 'CUSTNO'];
  elsif upper(p_table) = 'BAS_PROVIDE' then
    tabs := array['PUR_LOADMASTER', 'PUR_ORDERMASTER', 'ARP_PAY', 'BAS_BOOKINFO'];
    cols := array['CLIENT_ID', 'CLIENT_ID', 'CUSTNO', 'CLIENT_ID'];
  else
    raise exception 'unknown partner table %', p_table;
  end if;
  if p_old is null or p_keep is null or p_old = p_keep then
    raise exception 'a partner cannot be merged into itself';
  end if;
  if upper(p_table) = 'BAS_CLIENT' and p_old = '1' then
    raise exception 'the walk-in client is never merged away';
  end if;
  -- both rows locked in code order
  execute format('select count(*) from (select 1 from %s where CLIENT_NO in ($1, $2) order by CLIENT_NO for update) x',
                 p_table) into i using p_old, p_keep;
  execute format('select CLIENT_NO, FST_MONEY, FFLOAT3, FFLOAT4 from %s where CLIENT_NO = $1', p_table)
    into o_code, o_fst, o_turn, o_owed using p_old;
  if o_code is null then
    raise exception 'partner % does not exist', p_old;
  end if;
  execute format('select count(*) from %s where CLIENT_NO = $1', p_table) into i using p_keep;
  if i = 0 then
    raise exception 'partner % does not exist', p_keep;
  end if;
  perform set_config('zandor.triggers_off', 'on', true);

  execute format('update %s set ALLOWUSE = 1, FST_MONEY = FST_MONEY + $2, FFLOAT3 = FFLOAT3 + $3, '
                 'FFLOAT4 = FFLOAT4 + $4, LASTUPTIME = getdate() where CLIENT_NO = $1', p_table)
    using p_keep, coalesce(o_fst, 0), coalesce(o_turn, 0), coalesce(o_owed, 0);
  for i in 1 .. array_length(tabs, 1) loop
    if to_regclass(tabs[i]) is not null then
      execute format('update %s set %s = $1 where %s = $2', tabs[i], cols[i], cols[i]) using p_keep, p_old;
    end if;
  end loop;
  execute format('delete from %s where CLIENT_NO = $1', p_table) using p_old;

  perform set_config('zandor.triggers_off', was_off, true);
end $$;
