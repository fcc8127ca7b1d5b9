-- Rules of the book catalogue: the first stock row of a new book, the push
-- of a changed list price into the lines of existing bills, the stock-row
-- helpers of the batch commands, the main-supplier recomputation and the
-- renumbering of a book id.
--
-- The bill and stock tables these functions touch belong to later schema
-- files; PL/pgSQL resolves them when a function runs, not when it is made.

-- Every new book gets a stock row in warehouse 1 of its own shop, with its
-- purchase discount as cost discount (0.65 when it has none). An insert of
-- many books at once (an import, a site's first exchange) gives each of them
-- its row in one statement.
create or replace function trig_invlib_bi1_fn() returns trigger
  language plpgsql as $$
declare
  -- A book made without a shop gets its first stock row at the department
  -- that owns warehouse 1.
  dflt varchar := coalesce((select STORE_NO from BAS_LIBINFO where LIB_NO = 1), (select min(STORE_NO) from BAS_DEPARTMENT));
  -- (given to the statement as a value: asked for in it, "(select
  -- zandor_chain_shop())", it kept zandor_other_shop from being written
  -- into the statement, which then called it for every book, 1.3 s of a
  -- received catalogue of 1,000,000)
  chain varchar;
  stamped text;
begin
  if zandor_trigger_off('TRIG_INVLIB_BI1') then return null; end if;
  chain := zandor_chain_shop();
  -- (a site's first exchange brings every book: the rows take the
  -- exchange's stamp in this statement, see zandor_stamp_rows)
  stamped := zandor_stamp_rows('inv_libup');
  -- (through EXECUTE, planned for this statement's books: kept for the
  -- session, the plan of an import of 200,000 books was compiled to machine
  -- code again for every single book saved after it, ten times its work)
  execute $q$
  insert into INV_LIBUP (BOOK_ID, STORE_NO, LIB_NO, LIB, STS, STS_TIME, FTIME1, TRANS_FLAG, DISCOUNT, LIB_CHECK,
                         TRANFLAG, LASTUPTIME)
  select n.BOOK_ID, coalesce(n.STORE_NO, $1), 1, 0, '0', getdate(), getdate(), '0', coalesce(n.IN_PRICE, 0.65), 0,
         zandor_stamped_flag(null), zandor_stamped_time(zandor_other_shop(coalesce(n.STORE_NO, $1), $2), getdate())
    from new_books n
   where coalesce(n.STORE_NO, $1) is not null
   order by n.BOOK_ID
  on conflict do nothing $q$ using dflt, chain;
  perform zandor_stamp_rows_done(stamped);
  return null;
end $$;

drop trigger if exists TRIG_INVLIB_BI1 on BAS_BOOKINFO;
create trigger TRIG_INVLIB_BI1 after insert on BAS_BOOKINFO
  referencing new table as new_books
  for each statement execute function trig_invlib_bi1_fn();

-- Recomputes the totals of one bill header from its lines, the way the bill
-- window does: list amount = quantity x price, net amount per line rounded
-- half away from zero to 0.01, header totals are the sums. Amounts paid or
-- settled are not touched. Any table name outside the five bill families
-- does nothing.
create or replace function UPTABMASTER(tab_name text, order_no text) returns void
  language plpgsql as $$
declare
  hdr text := upper(trim(coalesce(tab_name, '')));
  det text;
begin
  det := case hdr
           when 'SAL_SELLMASTER'  then 'SAL_SELLDETAIL'
           when 'PUR_LOADMASTER'  then 'PUR_LOADDETAIL'
           when 'PUR_ORDERMASTER' then 'PUR_ORDERDETAIL'
           when 'SAL_ORDERMASTER' then 'SAL_ORDERDETAIL'
           when 'INV_EXCHMASTER'  then 'INV_EXCHDETAIL'
         end;
  if det is null then
    return;
  end if;
  execute format(
    'update %1$s m
        set MONEY_M = s.mm, MONEY_S = s.ms, BOOK_SUM = s.bs, REC_NUM = s.rn
       from (select coalesce(round(sum(coalesce(d.NUMBER, 0)::numeric * coalesce(d.PRICE, 0)::numeric), 2), 0) as mm,
                    coalesce(sum(round(coalesce(d.NUMBER, 0)::numeric * coalesce(d.PRICE, 0)::numeric
                                       * coalesce(d.DISCOUNT, 0)::numeric, 2)), 0) as ms,
                    coalesce(sum(d.NUMBER), 0) as bs,
                    count(*) as rn
               from %2$s d where d.ORDER_NO = $1) s
      where m.ORDER_NO = $1', hdr, det)
  using trim(coalesce(order_no, ''));
end $$;

-- Sets the list price of one book on every line of one line table and, when
-- a header table is given, recomputes each bill that holds the book once.
-- Table names come only from the UPPRICE functions below.
create or replace function zandor_push_book_price(det text, hdr text, fprice numeric, fbook_id integer)
  returns void language plpgsql as $$
declare
  bill text;
begin
  execute format('update %s set PRICE = $1 where BOOK_ID = $2', det) using fprice, fbook_id;
  if hdr is null then
    return;
  end if;
  for bill in execute format('select distinct ORDER_NO from %s where BOOK_ID = $1 and ORDER_NO is not null', det)
                using fbook_id loop
    perform UPTABMASTER(hdr, bill);
  end loop;
end $$;

-- The third argument is kept for the callers; it carries no meaning.
create or replace function UPPRICE1(fprice numeric, fbook_id integer, forder_no text default null) returns void
  language sql as $$ select zandor_push_book_price('SAL_SELLDETAIL', 'SAL_SELLMASTER', fprice, fbook_id) $$;
create or replace function UPPRICE2(fprice numeric, fbook_id integer, forder_no text default null) returns void
  language sql as $$ select zandor_push_book_price('SAL_ORDERDETAIL', 'SAL_ORDERMASTER', fprice, fbook_id) $$;
-- Rentals: only copies still out take the new price (it is their value at
-- the desk); a returned copy and the return lines were settled at the price
-- they carry, and the rental rules keep them as they are.
create or replace function UPPRICE3(fprice numeric, fbook_id integer, forder_no text default null) returns void
  language plpgsql as $$
begin
  update SAL_HIREDETAIL d set PRICE = fprice
   where d.BOOK_ID = fbook_id and coalesce(d.STS, '0') = '0' and d.PRICE is distinct from fprice
     and exists (select 1 from SAL_HIREMASTER m where m.ORDER_NO = d.ORDER_NO and m.CTYPE = 'L');
end $$;
create or replace function UPPRICE4(fprice numeric, fbook_id integer, forder_no text default null) returns void
  language sql as $$ select zandor_push_book_price('PUR_LOADDETAIL', 'PUR_LOADMASTER', fprice, fbook_id) $$;
create or replace function UPPRICE5(fprice numeric, fbook_id integer, forder_no text default null) returns void
  language sql as $$ select zandor_push_book_price('PUR_ORDERDETAIL', 'PUR_ORDERMASTER', fprice, fbook_id) $$;
create or replace function UPPRICE6(fprice numeric, fbook_id integer, forder_no text default null) returns void
  language sql as $$ select zandor_push_book_price('INV_EXCHDETAIL', 'INV_EXCHMASTER', fprice, fbook_id) $$;
create or replace function UPPRICE7(fprice numeric, fbook_id integer, forder_no text default null) returns void
  language sql as $$ select zandor_push_book_price('INV_CHECKDETAIL1', null, fprice, fbook_id) $$;

-- The book's main supplier: the lowest supplier code among its goods
-- receipt lines. A book never received keeps its supplier.
create or replace function REGET_CLIENTID(fbook_id text) returns void
  language plpgsql as $$
declare
  id integer := nullif(trim(coalesce(fbook_id, '')), '')::integer;
  c  text;
begin
  if id is null then
    return;
  end if;
  select min(CLIENT_ID) into c from VWPUR_LOADDETAIL where BOOK_ID = id;
  if coalesce(trim(c), '') <> '' then
    update BAS_BOOKINFO set CLIENT_ID = c, LASTUPTIME = getdate()
     where BOOK_ID = id and CLIENT_ID is distinct from c;
  end if;
end $$;

-- Adds the stock row of a book for one shop and warehouse when it has none.
-- discount: the cost discount of the new row.
create or replace function zandor_add_stock_row(fbook_id integer, fstore_no text, flibno integer, discount numeric)
  returns void language plpgsql as $$
begin
  insert into INV_LIBUP (BOOK_ID, STORE_NO, LIB_NO, LIB, DISCOUNT, LIB_POSITION)
  select fbook_id, fstore_no, flibno, 0, discount, '0'
   where not exists (select 1 from INV_LIBUP
                      where BOOK_ID = fbook_id and LIB_NO = flibno
                        and STORE_NO is not distinct from fstore_no)
  on conflict do nothing;
end $$;

-- The cost discount a new stock row of a book takes: the lowest of its
-- existing rows, 0.65 when that is 0 or there is none.
create or replace function zandor_book_stock_discount(fbook_id integer) returns numeric
  language plpgsql stable as $$
begin
  return coalesce(nullif((select min(DISCOUNT) from INV_LIBUP where BOOK_ID = fbook_id)::numeric, 0), 0.65);
end $$;

create or replace function INS_INVLIBUPEW(fbook_id text, fstore_no text, flibno text) returns void
  language plpgsql as $$
begin
  if nullif(trim(coalesce(fbook_id, '')), '') is null or nullif(trim(coalesce(flibno, '')), '') is null then
    return;
  end if;
  perform zandor_add_stock_row(trim(fbook_id)::integer, trim(fstore_no), trim(flibno)::integer, 0.65);
end $$;

create or replace function INS_INVLIBUP1(fbook_id text, fstore_no text, flibno text) returns void
  language plpgsql as $$
declare
  id integer := nullif(trim(coalesce(fbook_id, '')), '')::integer;
begin
  if id is null or nullif(trim(coalesce(flibno, '')), '') is null then
    return;
  end if;
  perform zandor_add_stock_row(id, trim(fstore_no), trim(flibno)::integer, zandor_book_stock_discount(id));
end $$;

-- The stock rows a book lacks in one shop: one per warehouse of the
-- warehouse list, at the book's lowest cost discount (0.65 when none).
create or replace function INS_INVLIBUP(fbook_id text, fstore_no text) returns void
  language plpgsql as $$
declare
  id   integer := nullif(trim(coalesce(fbook_id, '')), '')::integer;
  shop text := trim(fstore_no);
  d    numeric;
begin
  if id is null then
    return;
  end if;
  d := zandor_book_stock_discount(id);
  insert into INV_LIBUP (BOOK_ID, STORE_NO, LIB_NO, LIB, DISCOUNT, LIB_POSITION)
  select id, shop, l.LIB_NO, 0, d, '0'
    from BAS_LIBINFO l
   where not exists (select 1 from INV_LIBUP s
                      where s.BOOK_ID = id and s.LIB_NO = l.LIB_NO
                        and s.STORE_NO is not distinct from shop)
  on conflict do nothing;
end $$;

-- Gives a book a new id in the catalogue and in every table that refers to
-- books (every base table with a BOOK_ID column). The rows keep their
-- content, so the stock and balance triggers must not see a movement: they
-- are switched off for this call only, and the session's own switch is put
-- back afterwards. It is a bulk step (the batch lock first), and since the
-- rules that tell the exchange are off as well, it logs the rename itself
-- (the new id in KEY2) and marks the moved rows of the exchanged tables for
-- sending; the other site renames the book the same way
-- (zandor_follow_renames). A site of a chain renumbers only its own books.
create or replace function UPVAVIDIZID(oldbookid integer, vavidizid integer) returns void
  language plpgsql as $$
declare
  t        record;
  was_off  text := coalesce(current_setting('zandor.triggers_off', true), '');
  dept     text;
  mark     text;
begin
  if oldbookid is null or vavidizid is null or oldbookid = vavidizid then
    return;
  end if;
  perform zandor_bulk_begin('图书内部序号更新');
  select STORE_NO1 into dept from BAS_BOOKINFO where BOOK_ID = oldbookid for update;
  if not found then
    return;
  end if;
  if exists (select 1 from BAS_BOOKINFO where BOOK_ID = vavidizid) then
    raise exception 'book id % is already taken', vavidizid;
  end if;
  perform zandor_require_own_record('BAS_BOOKINFO', oldbookid::text, dept);
  perform set_config('zandor.triggers_off', 'on', true);
  -- the sub-barcodes follow through their foreign key
  update BAS_BOOKINFO set BOOK_ID = vavidizid, LASTUPTIME = getdate(),
                          TRANFLAG = case when zandor_exchanging() then TRANFLAG else '0' end
   where BOOK_ID = oldbookid;
  -- the tables a merge repoints: the reference catalogue's ids are its own,
  -- and the monthly sums and the trading history follow the lines by their
  -- own rules (written here as well, in whichever order the catalogue
  -- lists the tables, a restored database's sums counted the book's sales
  -- twice under its new id)
  for t in
    select r.tab, format_type(a.atttypid, a.atttypmod) as typ,
           (select count(*) from pg_attribute m
             where m.attrelid = r.tab and not m.attisdropped and m.attname in ('tranflag', 'lastuptime')) = 2 as stamped
      from zandor_merge_ref_columns('BOOK') r
      join pg_attribute a on a.attrelid = r.tab and a.attname = r.col and not a.attisdropped
     where r.tab <> 'bas_barcode'::regclass
  loop
    mark := case when t.stamped and not zandor_exchanging() then ', TRANFLAG = ''0'', LASTUPTIME = getdate()' else '' end;
    execute format('update %s set BOOK_ID = $1::%s%s where BOOK_ID = $2::%s', t.tab, t.typ, mark, t.typ)
      using vavidizid, oldbookid;
  end loop;
  if not zandor_exchanging() then
    update BAS_BARCODE set TRANFLAG = '0', LASTUPTIME = getdate() where BOOK_ID = vavidizid;
  end if;
  -- this shop's stock rows of the book travel again under the new id, also
  -- when the renumber is another site's replayed here: that site left out
  -- the rows of the old id it no longer has, and this shop is their owner
  update INV_LIBUP set TRANFLAG = '0', LASTUPTIME = getdate()
   where BOOK_ID = vavidizid and not zandor_other_shop(STORE_NO);
  perform zandor_log_rekeyed('BAS_BOOKINFO', oldbookid::text, vavidizid::text, dept);
  perform set_config('zandor.triggers_off', was_off, true);
end $$;
