-- What every writer of an exchanged table shares, kept here once instead of
-- in each writer: a changed row is stamped with the time of the change
-- (LASTUPTIME) and waits to be sent again (TRANFLAG other than '1'); a
-- deleted row leaves a line in SYS_EXCHDEL, which the site exchange sends so
-- that the other site deletes it as well.
--
-- The stamp holds for every writer, whatever it switches off: it asks no
-- rules switch (zandor.triggers_off, dis_tr, a trigger's own switch) and is
-- enabled `always`. A step that rewrites rows with the rules off (a repair
-- of 系统设置, a join, a cleanup) would otherwise leave a row the exchange
-- had marked sent reading "sent" while the other site never got this
-- version: a failed run takes back only the marks of rows still as it
-- marked them. What keeps a row's flag and time is who writes it, not a
-- switch:
-- - the exchange (zandor.exchanging on for its transaction): the rows it
--   writes (and what this site's rules change because of them) keep their
--   flag and time, so nothing it received travels back, and the marks it
--   sets do not make a row look changed;
-- - a road's received rows (the statement of 数据转入 or a table file that
--   writes them, zandor.receiving on) keep the time and flag their site gave;
-- - a write that changes nothing the exchange sends is no change: a row
--   written as it was, a book's last sale and its movement counters (this
--   site's figures, see zandor_stamp_quiet_columns) call no stamp at all.

create or replace function zandor_exchanging() returns boolean
  language sql stable as $$ select coalesce(current_setting('zandor.exchanging', true), '') = 'on' $$;
-- The exchange's marks of sent rows (zandor.marking on for their
-- transactions) change TRANFLAG alone, which no kept sum reads: the sums'
-- update rules return at once.
create or replace function zandor_exchange_marking() returns boolean
  language sql stable as $$ select coalesce(current_setting('zandor.marking', true), '') = 'on' $$;

-- A load with the rules off (a table file, the data dump's 数据转入) keeps
-- its rows as they came, like every other rule.
--
-- Another site's row (tg_argv[0] 'dept': a row stamped with another site's
-- department; 'shop': a stock row of another shop) keeps the time its own
-- site gave its version: what this site's rules and rebuilds derive on it
-- (a client's amount owed, a member's balance, a bill's PAID, stock) is not
-- a version of the owner's, and a time stamped here would make the owner's
-- next, genuinely newer version look older when it comes. A row of another
-- site that a rule makes here carries no time at all, as no version of its
-- site's is here yet. Only the rows a road brings (written by the road's own
-- statement with zandor.receiving on) carry their site's time in, with the
-- rules on (a table file read through them) as with the rules off.
create or replace function zandor_receiving() returns boolean
  language sql stable as $$ select coalesce(current_setting('zandor.receiving', true), '') = 'on' $$;

create or replace function zandor_tr_exchange_stamp() returns trigger
  language plpgsql as $$
declare
  others  boolean := false;
  kept    timestamp(3);
  site    text[];
begin
  if pg_trigger_depth() = 1 and zandor_receiving() then
    return new;  -- as the road brings it
  end if;
  if tg_nargs > 0 then
    -- (this site's code and shop as the transaction first asked them: see
    -- zandor_tx_site; none is '-')
    site := zandor_tx_site();
    if tg_argv[0] = 'shop' then
      others := zandor_other_shop(new.STORE_NO, nullif(site[2], '-'));
    elsif site[1] <> '-' then
      others := zandor_other_site(new.STORE_NO1);
    end if;
    if others and tg_op = 'UPDATE' then
      kept := old.LASTUPTIME;
    end if;
  end if;
  if zandor_exchanging() then
    -- A row this site's rules make because of a received row (the empty
    -- stock row of a received book) is made by the other site as well: it
    -- is not this site's news.
    if tg_op = 'INSERT' and pg_trigger_depth() > 1 then
      new.TRANFLAG := '1';
    end if;
  else
    new.TRANFLAG := '0';
    new.LASTUPTIME := getdate();
    -- A change is newer than the version it replaces, also when the clock
    -- stamped that one ahead (a clock set back since, two changes within
    -- one millisecond): every road keeps the newer version by its time.
    if tg_op = 'UPDATE' and old.LASTUPTIME >= new.LASTUPTIME then
      new.LASTUPTIME := old.LASTUPTIME + interval '1 millisecond';
    end if;
  end if;
  if others then
    new.LASTUPTIME := kept;
  end if;
  return new;
end $$;

-- The columns of a table whose change alone is no news for the other sites
-- (the stamp is not called for it): a book's last sale (each site takes it
-- from the sales lines, which travel) and its movement counters (this
-- site's figures of a period a manager chose). Stamped, every sold book's
-- whole row would travel again and its indexed LASTUPTIME kept the write
-- from staying on the row's page.
create or replace function zandor_stamp_quiet_columns(p_table text) returns text[]
  language sql immutable as $$
    select case lower(p_table)
             when 'bas_bookinfo' then array['sts_time', 'fint2', 'fint3', 'sal_sell', 'sal_reject', 'sal_retail',
                                            'sal_all', 'pur_load', 'pur_reject', 'pur_all']
             else array[]::text[] end
  $$;

-- What makes an update of p_table a change for the stamp: any column
-- written otherwise than it was, but the quiet ones and the generated ones
-- (not generated yet when a rule before the write reads them). Compared in
-- the trigger's condition, so a write that changes nothing the exchange
-- sends costs no call.
create or replace function zandor_stamp_changed(p_table text) returns text
  language sql stable as $$
    select case when cardinality(zandor_stamp_quiet_columns(p_table)) = 0
                     and not exists (select 1 from pg_attribute a where a.attrelid = to_regclass(p_table)
                                        and a.attnum > 0 and not a.attisdropped and a.attgenerated <> '')
                then 'old.* is distinct from new.*'
                else (select string_agg(format('old.%1$I is distinct from new.%1$I', a.attname), ' or ' order by a.attnum)
                        from pg_attribute a
                       where a.attrelid = to_regclass(p_table) and a.attnum > 0 and not a.attisdropped
                         and a.attgenerated = '' and a.attname <> all (zandor_stamp_quiet_columns(p_table))) end
  $$;

-- What the stamp gives a new row that a rule makes during an exchange, for
-- all of a statement's rows at once: the flag '1', and no time on a row of
-- another site (p_others) where the rule gave it p_time. A rule that makes
-- many rows at once (a received catalogue's first stock rows, the stock rows
-- received receipt lines need) writes them with these values and names the
-- table in zandor.stamped for that statement, so the stamp is not asked for
-- each row: it finds this site's shop again for every row, which cost a first
-- send more than writing the rows. The rule returns zandor.stamped to what it
-- was (zandor_stamp_rows_done) before anything else is written.
create or replace function zandor_stamped_rows(p_table text) returns boolean
  language sql stable as $$
    select zandor_exchanging() and coalesce(current_setting('zandor.stamped', true), '') = p_table
  $$;
create or replace function zandor_stamp_rows(p_table text) returns text
  language plpgsql as $$
declare
  was text := coalesce(current_setting('zandor.stamped', true), '');
begin
  if zandor_exchanging() then
    perform set_config('zandor.stamped', p_table, true);
  end if;
  return was;
end $$;
create or replace function zandor_stamp_rows_done(p_was text) returns void
  language sql as $$ select set_config('zandor.stamped', p_was, true) $$;
create or replace function zandor_stamped_flag(p_flag text) returns text
  language sql stable as $$ select case when zandor_exchanging() then '1' else p_flag end $$;
create or replace function zandor_stamped_time(p_others boolean, p_time timestamp) returns timestamp
  language sql stable as $$ select case when zandor_exchanging() and p_others then null else p_time end $$;

-- Rows deleted at this site, for the exchange. KEY1 is the row's key (a
-- line's bill number), SEQ_NO a line's sequence, STORE_NO1 the department
-- the row (a line: its bill) belonged to.
create table if not exists SYS_EXCHDEL (
  ID          bigint generated always as identity primary key,
  TBL         varchar(30) not null,
  KEY1        varchar(60) not null,
  SEQ_NO      integer,
  STORE_NO1   varchar(20),
  LASTUPTIME  timestamp(3) not null default getdate(),
  TRANFLAG    varchar(2)
);
create index if not exists IX_SYS_EXCHDEL_WAIT on SYS_EXCHDEL (TBL, LASTUPTIME) where coalesce(TRANFLAG, '') <> '1';
-- A settlement line is told apart within its document by the bill it
-- settles (KEY2), not by a sequence number. A row given another key (a
-- renamed member) names its new key in KEY2, so that the other site renames
-- it too and its own rows naming the old key follow.
select zandor_add_columns('sys_exchdel', array['KEY2 varchar(30)']);
-- (as long as KEY1: a new key is a key)
alter table SYS_EXCHDEL alter column KEY2 type varchar(60);

-- The exchange marks what it sent while the other site is still writing it,
-- each part of the marks in a transaction of its own that notes its
-- transaction number here. The other site keeps nothing until it commits,
-- so marks whose run did not end well (the other site failed, or this
-- program stopped before it knew) are taken back: the rows a part marked
-- still carry that part's transaction number, unless they were changed
-- since, and then they wait to be sent anyway. A run that ended well empties
-- the list; the next run takes back whatever a run left in it before it
-- selects anything.
create table if not exists SYS_EXCHMARK (
  XID  bigint      not null,
  TBL  varchar(40) not null
);

create or replace function zandor_exchange_unmark() returns bigint
  language plpgsql as $$
declare
  r record;
  n bigint := 0;
  c bigint;
begin
  -- as the marks were made: the rules leave the flag alone, stamp nothing
  -- and send nothing back
  perform set_config('zandor.triggers_off', 'on', true), set_config('zandor.exchanging', 'on', true),
          set_config('zandor.marking', 'on', true);
  for r in select lower(TBL) as tbl, array_agg(XID % 4294967296) as xs from SYS_EXCHMARK group by 1 loop
    if to_regclass(r.tbl) is null then
      continue;
    end if;
    execute format('update %I set TRANFLAG = ''0'' where TRANFLAG = ''1'' and xmin::text::bigint = any($1)', r.tbl)
      using r.xs;
    get diagnostics c = row_count;
    n := n + c;
  end loop;
  delete from SYS_EXCHMARK;
  return n;
end $$;

-- tg_argv[0]: the key column; tg_argv[1]: the header table of a line table;
-- tg_argv[2]: a line's own key column when it is not SEQ_NO.
create or replace function zandor_tr_exchange_deleted() returns trigger
  language plpgsql as $$
declare
  r     jsonb;
  dept  text;
begin
  if zandor_exchanging() or zandor_trigger_off('TR_EXCHANGE_DELETED') then
    return null;
  end if;
  r := to_jsonb(old);
  if tg_nargs > 1 then
    -- (the key compared as text: a sub-barcode's book is a number)
    execute format('select STORE_NO1 from %I where %I::text = $1 limit 1', tg_argv[1], tg_argv[0])
       into dept using r ->> tg_argv[0];
  else
    dept := r ->> 'store_no1';
  end if;
  insert into SYS_EXCHDEL (TBL, KEY1, SEQ_NO, KEY2, STORE_NO1, TRANFLAG)
  values (upper(tg_table_name), r ->> tg_argv[0],
          case when tg_nargs = 2 then (r ->> 'seq_no')::integer end,
          case when tg_nargs > 2 then r ->> tg_argv[2]
               when tg_nargs = 1 and tg_op = 'UPDATE' then to_jsonb(new) ->> tg_argv[0] end,
          nullif(dept, ''), '0');
  return null;
end $$;

-- A book's sub-barcodes travel with the book: each site numbers its own
-- rows (SELF_ADDID), so a row is told apart by its book and its code, and
-- belongs to the site whose book it is.
select zandor_add_columns('bas_barcode', array['LASTUPTIME timestamp(3) default getdate()', 'TRANFLAG varchar(2)']);

-- Bills and master rows carry the department of the site that made them;
-- at the other site a row without one would count as made there. Stamped
-- here once for every writer (the clerks' windows, the tills, top-ups,
-- imports through the rules) instead of in each. A row that has one keeps
-- it: a received row, a row of a table file or a dump, a row of the other
-- site changed here. Lines take their bill's.
create or replace function zandor_tr_site_dept() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_EXCHANGE_DEPT') then
    return new;
  end if;
  new.STORE_NO1 := zandor_site_code();
  return new;
end $$;

do $$
declare
  t      record;
  args   text;
  owner  text;
begin
  for t in
    select * from (values
      ('bas_bookinfo', 'book_id', null, null), ('bas_barcode', 'book_id', 'bas_bookinfo', 'barcode'),
      ('bas_client', 'client_no', null, null),
      ('bas_provide', 'client_no', null, null),
      ('pur_loadmaster', 'order_no', null, null), ('pur_loaddetail', 'order_no', 'pur_loadmaster', 'seq_no'),
      ('pur_ordermaster', 'order_no', null, null), ('pur_orderdetail', 'order_no', 'pur_ordermaster', 'seq_no'),
      ('sal_sellmaster', 'order_no', null, null), ('sal_selldetail', 'order_no', 'sal_sellmaster', 'seq_no'),
      ('sal_ordermaster', 'order_no', null, null), ('sal_orderdetail', 'order_no', 'sal_ordermaster', 'seq_no'),
      ('inv_libup', null, null, null),
      ('inv_check', 'order_no', null, null), ('inv_checkdetail1', 'order_no', 'inv_check', 'seq_no'),
      ('arp_pay', 'billno', null, null), ('arp_paydetail', 'billno', 'arp_pay', 'outno'),
      ('arp_rece', 'billno', null, null), ('arp_recedetail', 'billno', 'arp_rece', 'outno'),
      ('bas_member', 'member_id', null, null), ('sal_addmoney', 'order_no', null, null),
      ('inv_exchmaster', 'order_no', null, null), ('inv_exchdetail', 'order_no', 'inv_exchmaster', 'seq_no'),
      ('sal_hiremaster', 'order_no', null, null), ('sal_hiredetail', 'order_no', 'sal_hiremaster', 'seq_no'),
      ('paid_rounding', 'key1', null, null)
    ) v(tbl, keycol, header, linekey)
  loop
    if to_regclass(t.tbl) is null then
      continue;
    end if;
    -- what waits to be sent, found without reading what was sent already
    -- (a send with nothing new reads nothing)
    -- (not the stock rows: see 920_exchange.sql)
    if t.tbl <> 'inv_libup' then
      execute format('create index if not exists %I on %I (LASTUPTIME) where coalesce(TRANFLAG, '''') <> ''1''',
                     'ix_' || t.tbl || '_unsent', t.tbl);
    end if;
    execute format('drop trigger if exists tr_exchange_stamp on %I', t.tbl);
    execute format('drop trigger if exists tr_exchange_stamp_new on %I', t.tbl);
    -- asked only when it may change the row: the exchange's own writes and
    -- marks leave flag and time as they are, and a call per row of a site's
    -- first exchange (millions of rows, each written and then marked) is time.
    -- The condition sees the writer's depth, one less than the function does.
    -- (whose row it is: a row's own department, a stock row's shop; a
    -- line's version is its bill's)
    owner := case when t.tbl = 'inv_libup' then '''shop'''
                  when t.header is null and t.keycol is not null
                       and exists (select 1 from pg_attribute a where a.attrelid = to_regclass(t.tbl)
                                      and a.attname = 'store_no1' and not a.attisdropped) then '''dept'''
                  else '' end;
    -- (two rules, as only an update has a version to compare with; both
    -- named to run after the department rule, which the owner is read from)
    execute format('create trigger tr_exchange_stamp before update on %I for each row '
                   'when ((not zandor_exchanging() or pg_trigger_depth() > 0) and not zandor_stamped_rows(%L) '
                   'and (%s)) execute function zandor_tr_exchange_stamp(%s)',
                   t.tbl, t.tbl, zandor_stamp_changed(t.tbl), owner);
    execute format('create trigger tr_exchange_stamp_new before insert on %I for each row '
                   'when ((not zandor_exchanging() or pg_trigger_depth() > 0) and not zandor_stamped_rows(%L)) '
                   'execute function zandor_tr_exchange_stamp(%s)', t.tbl, t.tbl, owner);
    execute format('alter table %I enable always trigger tr_exchange_stamp', t.tbl);
    execute format('alter table %I enable always trigger tr_exchange_stamp_new', t.tbl);
    execute format('drop trigger if exists tr_exchange_dept on %I', t.tbl);
    if t.header is null and t.keycol is not null
       and exists (select 1 from pg_attribute a where a.attrelid = to_regclass(t.tbl) and a.attname = 'store_no1'
                      and not a.attisdropped) then
      execute format('create trigger tr_exchange_dept before insert or update on %I for each row '
                     'when (coalesce(new.STORE_NO1, '''') = '''' and not zandor_exchanging()) '
                     'execute function zandor_tr_site_dept()', t.tbl);
    end if;
    execute format('drop trigger if exists tr_exchange_deleted on %I', t.tbl);
    execute format('drop trigger if exists tr_exchange_rekeyed on %I', t.tbl);
    if t.keycol is not null then
      args := case when t.header is null then format('%L', t.keycol)
                   when t.linekey = 'seq_no' then format('%L, %L', t.keycol, t.header)
                   else format('%L, %L, %L', t.keycol, t.header, t.linekey) end;
      execute format('create trigger tr_exchange_deleted after delete on %I '
                     'for each row execute function zandor_tr_exchange_deleted(%s)', t.tbl, args);
      -- a row given another key (a renumbered book, a moved line) is gone
      -- under its old one
      execute format('create trigger tr_exchange_rekeyed after update on %I for each row '
                     'when (old.%I is distinct from new.%I%s) execute function zandor_tr_exchange_deleted(%s)',
                     t.tbl, t.keycol, t.keycol,
                     case when t.header is null then ''
                          else format(' or old.%I is distinct from new.%I', t.linekey, t.linekey) end, args);
    end if;
  end loop;
end $$;

-- The stock rows of the sending shop's warehouse travel themselves (the
-- exchange's stock step sends every one that changed there), so the received lines that
-- named them do not move them here as well: a row sent before its lines
-- (库存发送, then 销售发送) would count the lines twice, and one sent after
-- them would be overwritten anyway. What this site's rules would write to
-- such a row because of a received row is left out; an empty row of a
-- received book is made as before, and the shop's other warehouses, whose
-- rows do not travel, follow the lines. zandor.exchange_shop and
-- zandor.exchange_lib name the sending shop and its warehouse for the
-- exchange's transaction.
-- Table files hold the same for every stock row of another shop at a site
-- of a chain, while their rows are read (zandor.receiving): that shop's
-- stock arrives as its own rows, by its stock file, so its sales, receipt
-- or transfer lines read here do not move it, whichever file is read first
-- (a stock file read before the sales file would otherwise count the sale
-- twice).
-- The sending shop and its warehouse while the exchange writes (nulls
-- otherwise). The stock rules of received lines leave that warehouse's rows
-- out of their statements altogether (neither made empty nor moved: the
-- stock step makes or writes them as they come); the trigger below keeps
-- every other writer off them.
create or replace function zandor_exchange_stock_rows(out shop varchar, out lib integer)
  language sql stable as $$
    select nullif(current_setting('zandor.exchange_shop', true), '')::varchar,
           nullif(current_setting('zandor.exchange_lib', true), '')::integer
     where zandor_exchanging() and nullif(current_setting('zandor.exchange_shop', true), '') is not null
       and nullif(current_setting('zandor.exchange_lib', true), '') is not null
  $$;
create or replace function zandor_tr_exchange_foreign_stock() returns trigger
  language plpgsql as $$
begin
  if pg_trigger_depth() > 1
     and (tg_op = 'UPDATE' or coalesce(new.LIB, 0) <> 0)
     -- (the exchange asked first: the function is a call per row, which a
     -- table file's read, the other road here, need not pay)
     and ((zandor_exchanging()
           and (new.STORE_NO, new.LIB_NO) = (select o.shop, o.lib from zandor_exchange_stock_rows() o))
          or (zandor_receiving() and zandor_other_shop(new.STORE_NO, nullif((zandor_tx_site())[2], '-')))) then
    return null;
  end if;
  return new;
end $$;
-- (named to run before tr_exchange_stamp)
-- (the road's own statement, one trigger level below the rule's, keeps its rows)
-- (a new row without stock, a received book's first, is let through before
-- the function is called: asked for each of a received catalogue's
-- 1,000,000 books, it cost 1 to 1.5 s)
drop trigger if exists tr_exchange_foreign_stock on INV_LIBUP;
create trigger tr_exchange_foreign_stock before update on INV_LIBUP
  for each row when (pg_trigger_depth() > 0 and (zandor_exchanging() or zandor_receiving()))
  execute function zandor_tr_exchange_foreign_stock();
drop trigger if exists tr_exchange_foreign_stock_new on INV_LIBUP;
create trigger tr_exchange_foreign_stock_new before insert on INV_LIBUP
  for each row when (pg_trigger_depth() > 0 and coalesce(new.LIB, 0) <> 0 and (zandor_exchanging() or zandor_receiving()))
  execute function zandor_tr_exchange_foreign_stock();

-- Order figures a received row leaves to this site. An order line's
-- delivered (SAL_ORDERDETAIL.OUTQTY) and received (PUR_ORDERDETAIL.INQTY)
-- quantities are kept by this site's rules from the sales and receipt
-- lines here, so a row received from another site (through the site
-- exchange or the data dump's 数据转入) never sets them: they are summed
-- again from the lines here once the rows are in, for the orders the rows
-- touched. Not stamped (each site derives its own). The exchange and the
-- dump both call these.

-- A sales line travels naming its customer order line by that line's
-- SEQ_NO in its order, since ORDER_LINE (the line's SELF_ADDID) is each
-- database's own number. The received lines, given as (bill, line
-- sequence, order, order line sequence), name this database's line of that
-- order, sequence and book again; one whose line is not here (any more)
-- names none, so that the delivery rule, when the line changes later,
-- finds a line of its book instead of a number nobody holds. The delivery
-- rule stays out: the order's figures are summed again after
-- (zandor_rederive_deliveries).
create or replace function zandor_name_order_lines(p_sale text[], p_seq integer[], p_order text[], p_oseq integer[])
  returns bigint language plpgsql as $$
declare
  was text := coalesce(current_setting('zandor.off.tr_selldetail_upd', true), '');
  n bigint;
begin
  perform set_config('zandor.off.tr_selldetail_upd', 'on', true);
  update SAL_SELLDETAIL l set ORDER_LINE = o.SELF_ADDID
    from unnest(p_sale, p_seq, p_order, p_oseq) z(o, q, fo, oseq)
    join SAL_ORDERDETAIL o on o.ORDER_NO = z.fo and o.SEQ_NO = z.oseq
   where l.ORDER_NO = z.o and coalesce(l.SEQ_NO, -1) = coalesce(z.q, -1) and l.FSTR1 = z.fo
     and o.BOOK_ID = l.BOOK_ID and l.ORDER_LINE is distinct from o.SELF_ADDID;
  get diagnostics n = row_count;
  -- A line that named an order line no longer in its order (deleted with
  -- what was delivered on it; the sender writes its sequence as 0) names
  -- none of them: 0, which no line has, so no sum counts it, as none does
  -- at the site where the order line was deleted. A line that never named
  -- one stays without (null).
  update SAL_SELLDETAIL l set ORDER_LINE = case when z.oseq is null then null else 0 end
    from unnest(p_sale, p_seq, p_order, p_oseq) z(o, q, fo, oseq)
   where l.ORDER_NO = z.o and coalesce(l.SEQ_NO, -1) = coalesce(z.q, -1) and l.FSTR1 = z.fo
     and l.ORDER_LINE is distinct from (case when z.oseq is null then null else 0 end)
     and not exists (select 1 from SAL_ORDERDETAIL o where o.SELF_ADDID = l.ORDER_LINE and o.ORDER_NO = l.FSTR1
                        and o.BOOK_ID = l.BOOK_ID);
  perform set_config('zandor.off.tr_selldetail_upd', was, true);
  return n;
end $$;

-- A customer order line's OUTQTY: what the sales lines here that name it
-- deliver. Sales lines that name no order line (saved before lines named
-- theirs, or typed without the order picker) count on the book's only
-- line; a line naming one that was deleted counts on none; where the order holds the book on several
-- lines, the delivery rule put them on the line that owed when each was
-- saved, which no sum can tell again, so those lines keep what they have.
create or replace function zandor_rederive_deliveries(p_orders text[]) returns void
  language sql as $$
  with orders as (select distinct o from unnest(p_orders) o where o <> ''),
  -- (FSTR1 <> '': the lines' index of FSTR1 holds only the lines naming one)
  sold as (
    select l.FSTR1 as ORDER_NO, l.BOOK_ID, l.ORDER_LINE, sum(l.NUMBER) as n from SAL_SELLDETAIL l
     where l.FSTR1 in (select o from orders) and l.FSTR1 <> '' group by 1, 2, 3),
  lines as (
    select d.SELF_ADDID, d.ORDER_NO, d.BOOK_ID, coalesce(s.n, 0) as placed,
           count(*) over (partition by d.ORDER_NO, d.BOOK_ID) as cnt
      from SAL_ORDERDETAIL d left join sold s on s.ORDER_NO = d.ORDER_NO and s.BOOK_ID = d.BOOK_ID
       and s.ORDER_LINE = d.SELF_ADDID
     where d.ORDER_NO in (select o from orders)),
  -- (a line naming an order line that is gone delivered on that line)
  loose as (
    select s.ORDER_NO, s.BOOK_ID, sum(s.n) as u from sold s
     where s.ORDER_LINE is null group by 1, 2),
  due as (
    select x.SELF_ADDID, x.placed + coalesce(g.u, 0) as q
      from lines x left join loose g on g.ORDER_NO = x.ORDER_NO and g.BOOK_ID = x.BOOK_ID
     where x.cnt = 1 or g.ORDER_NO is null)
  update SAL_ORDERDETAIL d set OUTQTY = x.q from due x
   where d.SELF_ADDID = x.SELF_ADDID and d.OUTQTY is distinct from x.q
$$;

-- A purchase order line's INQTY: what the receipt lines here naming its
-- order (FSTR1) and book bring, as the receipt rules count it (every line
-- of the book in the order counts them all).
create or replace function zandor_rederive_received(p_orders text[]) returns void
  language sql as $$
  with orders as (select distinct o from unnest(p_orders) o where o <> ''),
  brought as (
    select l.FSTR1 as ORDER_NO, l.BOOK_ID, sum(l.NUMBER) as n from PUR_LOADDETAIL l
     where l.FSTR1 in (select o from orders) and l.FSTR1 <> '' group by 1, 2),
  due as (
    select d.SELF_ADDID, coalesce(b.n, 0) as q
      from PUR_ORDERDETAIL d left join brought b on b.ORDER_NO = d.ORDER_NO and b.BOOK_ID = d.BOOK_ID
     where d.ORDER_NO in (select o from orders))
  update PUR_ORDERDETAIL d set INQTY = x.q from due x
   where d.SELF_ADDID = x.SELF_ADDID and d.INQTY is distinct from x.q
$$;

-- Books, clients and suppliers another site merged away or gave another key
-- (its deletion log names the old key and the new one, oldest first; the
-- merge and the renumber log them themselves, their rules being off),
-- replayed here before that table's rows arrive, through the functions that
-- did it there: a record whose new key is here already is merged into it
-- (its rows, its stock and its totals follow), one whose new key is not is
-- renamed (a book through UPVAVIDIZID, so every row naming it follows).
-- Only records of another site than p_own; this site's own stay as they
-- are. A chain of them (3 to 10000003, then into 2) is followed in order.
-- The site exchange and the data dump's 数据转入 both call this. What the
-- replay moves is the other site's step, not this site's news: it runs as
-- the exchange's own writes do (nothing stamped, logged or sent back, and
-- the other site's record may be merged or renamed here), whichever road
-- brought it.
--
-- The old key stays with the record it went to here as it does at its
-- site (ZANDOR_MERGED_AWAY), also when the record never reached this site:
-- rows of its site written before the step (an older table file, a bill
-- sent after the partner send) still name it and arrive here later, and
-- they belong to the kept record: not refused for a book that is not here,
-- nor taken by a client or supplier this site would give the code to
-- meanwhile (the kept-codes rule refuses that). Noted once: every road
-- carries the site's whole log again, and the step noted again would look
-- newer than a later step of this site's own under the same key.
create or replace function zandor_follow_renames(p_table text, p_old text[], p_new text[], p_own text) returns void
  language plpgsql as $$
declare
  i     integer;
  dept  text;
  here  boolean;
  rec   text := case upper(p_table) when 'BAS_BOOKINFO' then 'BOOK' else upper(p_table) end;
  was   text := coalesce(current_setting('zandor.exchanging', true), '');
begin
  if upper(p_table) not in ('BAS_BOOKINFO', 'BAS_CLIENT', 'BAS_PROVIDE') then
    raise exception 'no renames are followed for %', p_table;
  end if;
  perform set_config('zandor.exchanging', 'on', true);
  for i in 1 .. coalesce(array_length(p_old, 1), 0) loop
    continue when coalesce(p_new[i], '') = '' or p_new[i] = p_old[i];
    if upper(p_table) = 'BAS_BOOKINFO' then
      continue when p_old[i] !~ '^[0-9]+$' or p_new[i] !~ '^[0-9]+$';
      select b.STORE_NO1, true into dept, here from BAS_BOOKINFO b where b.BOOK_ID = p_old[i]::integer;
    else
      execute format('select STORE_NO1, true from %s where CLIENT_NO = $1', p_table) into dept, here using p_old[i];
    end if;
    -- (this site's own record under the key is its own to keep or merge)
    continue when coalesce(here, false) and coalesce(nullif(nullif(trim(dept), ''), '0'), p_own) = p_own;
    insert into ZANDOR_MERGED_AWAY (KIND, OLD_KEY, KEEP_KEY) values (rec, p_old[i], p_new[i])
    on conflict (KIND, OLD_KEY) do nothing;
    continue when not coalesce(here, false);
    if upper(p_table) = 'BAS_BOOKINFO' then
      if exists (select 1 from BAS_BOOKINFO where BOOK_ID = p_new[i]::integer) then
        perform zandor_merge_book(p_old[i]::integer, p_new[i]::integer);
      else
        perform UPVAVIDIZID(p_old[i]::integer, p_new[i]::integer);
      end if;
    else
      execute format('select exists (select 1 from %s where CLIENT_NO = $1)', p_table) into here using p_new[i];
      if here then
        perform zandor_merge_partner(p_table, p_old[i], p_new[i]);
      else
        execute format('update %s set CLIENT_NO = $2 where CLIENT_NO = $1', p_table) using p_old[i], p_new[i];
      end if;
    end if;
    here := null;
  end loop;
  perform set_config('zandor.exchanging', was, true);
end $$;

-- Whether a row's version that a road brings from another site is older
-- than the one here: every road (the exchange, the data dump, table files)
-- asks this before it replaces a row, and keeps the newer version (a dump
-- made before a correction the exchange has since carried must not put the
-- old bill back). Both times are the owning site's own (the stamp keeps
-- them so); a row without a time is not judged.
create or replace function zandor_older_than_here(p_received timestamp, p_here timestamp) returns boolean
  language sql immutable as $$ select coalesce(p_received < p_here, false) $$;

-- Books, clients and suppliers gone from this site under a key that rows of
-- another site may still name: merged away here or given another key here
-- (this site's merges and renumbers, as its deletion log keeps them with the
-- new key, and the merges it replayed from another site). A row the other
-- site wrote before it learnt of them names the record it went into, as
-- this site's own rows do since, and as the other site's will once it
-- replays the step: every road (the exchange, 数据转入, table files) names
-- it so before the row is written, through this one list. A key a record
-- holds again is that record's; a chain (4 to 10000004, then into 10000001)
-- is followed to its end. For each column of p_table that names such a
-- record (as the merge finds them, zandor_merge_ref_columns), its old keys
-- and the key each goes by now. A stock row is left out: the row of a book
-- gone from here is its shop's to fold into the kept book's, which that
-- shop does when it replays the merge, and sends.
create index if not exists IX_SYS_EXCHDEL_REKEYED on SYS_EXCHDEL (TBL, KEY1)
  where TBL in ('BAS_BOOKINFO', 'BAS_CLIENT', 'BAS_PROVIDE') and KEY2 is not null;

create or replace function zandor_kept_names(p_table text)
  returns table (col text, old_key text, kept_key text)
  language plpgsql stable as $$
declare
  kinds text[];
begin
  if to_regclass(p_table) is null or to_regclass(p_table) = 'inv_libup'::regclass then
    return;
  end if;
  select array_agg(distinct k.kind) into kinds
    from unnest(array['BOOK', 'BAS_CLIENT', 'BAS_PROVIDE']) k(kind), zandor_merge_ref_columns(k.kind) r
   where r.tab = to_regclass(p_table);
  if kinds is null then
    return;
  end if;
  return query
  with recursive moved as (
    select distinct on (m.kind, m.old_key) m.kind, m.old_key, m.kept_key
      from (select a.KIND::text as kind, a.OLD_KEY::text as old_key, a.KEEP_KEY::text as kept_key, a.MERGED_AT as at
              from ZANDOR_MERGED_AWAY a where a.KIND = any(kinds)
            union all
            select case x.TBL when 'BAS_BOOKINFO' then 'BOOK' else x.TBL::text end, x.KEY1::text, x.KEY2::text,
                   x.LASTUPTIME
              from SYS_EXCHDEL x
             where x.TBL in ('BAS_BOOKINFO', 'BAS_CLIENT', 'BAS_PROVIDE') and x.KEY2 is not null and x.KEY2 <> ''
               and (case x.TBL when 'BAS_BOOKINFO' then 'BOOK' else x.TBL::text end) = any(kinds)) m
     order by m.kind, m.old_key, m.at desc),
  gone as (
    select m.* from moved m
     where m.kept_key <> m.old_key
       and case m.kind
             when 'BOOK' then m.old_key !~ '^[0-9]{1,9}$'
                              or not exists (select 1 from BAS_BOOKINFO b where b.BOOK_ID = m.old_key::integer)
             when 'BAS_CLIENT' then not exists (select 1 from BAS_CLIENT c where c.CLIENT_NO = m.old_key)
             else not exists (select 1 from BAS_PROVIDE p where p.CLIENT_NO = m.old_key) end),
  chain as (
    select g.kind, g.old_key, g.kept_key, 0 as depth from gone g
    union all
    select c.kind, c.old_key, g.kept_key, c.depth + 1 from chain c
      join gone g on g.kind = c.kind and g.old_key = c.kept_key
     where c.depth < 16),
  last as (
    select distinct on (c.kind, c.old_key) c.kind, c.old_key, c.kept_key from chain c
     order by c.kind, c.old_key, c.depth desc)
  select r.col, l.old_key, l.kept_key
    from last l
    join (select k.kind, r.col from unnest(kinds) k(kind), zandor_merge_ref_columns(k.kind) r
           where r.tab = to_regclass(p_table)) r on r.kind = l.kind;
end $$;

-- The rows of p_table a road has staged in p_rows (a table of p_table's
-- columns) name the records merged away or given another key here by the
-- keys those went to (zandor_kept_names): the rows renamed.
create or replace function zandor_name_kept_records(p_rows regclass, p_table text) returns bigint
  language plpgsql as $$
declare
  c    record;
  typ  text;
  n    bigint := 0;
  k    bigint;
begin
  for c in select m.col, array_agg(m.old_key) as olds, array_agg(m.kept_key) as kepts
             from zandor_kept_names(p_table) m group by m.col loop
    select format_type(a.atttypid, a.atttypmod) into typ
      from pg_attribute a where a.attrelid = p_rows and a.attname = c.col and not a.attisdropped;
    continue when typ is null;
    execute format('update %s s set %I = m.kept::%s from unnest($1::text[], $2::text[]) m(old, kept) '
                   'where s.%I::text = m.old', p_rows, c.col, typ, c.col)
      using c.olds, c.kepts;
    get diagnostics k = row_count;
    n := n + k;
  end loop;
  return n;
end $$;
