-- The trading history of every partner and book, for the discount a scanned
-- book takes from the partner's latest trade of it (sales lines with their
-- bill's client, kind and date; receipt lines likewise with the supplier).
--
-- Asked through the bills, that discount meets two indexes that cannot be
-- combined: the lines by book and the bills by partner. Whichever the
-- planner walks, a busy partner (thousands of bills) or a bestseller
-- (thousands of lines) is read whole, on every scan. Here each line carries
-- its bill's partner, kind and date, so the latest trade of one book with
-- one partner and kind is the first entry of one index, whatever the history.
--
-- The rows are an index of the lines kept by the rules below, not a record
-- of their own: they follow every insert, change and removal of lines and
-- bills, and are kept even while the user rules are switched off (a bulk
-- load with dis_tr() would otherwise leave the scan's discount wrong).
-- SIDE: 'S' sales lines (SAL_SELLDETAIL), 'P' receipt lines (PUR_LOADDETAIL).

do $$
begin
  if to_regclass('trade_history') is null then
    create table TRADE_HISTORY (
      SIDE        char(1)       not null,
      LINE_ID     integer       not null,
      ORDER_NO    varchar,
      BOOK_ID     integer,
      CLIENT_ID   varchar,
      CTYPE       varchar,
      ORDER_DATE  timestamp,
      DISCOUNT    numeric,
      primary key (SIDE, LINE_ID)
    );
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select 'S', l.SELF_ADDID, l.ORDER_NO, l.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, l.DISCOUNT
      from SAL_SELLDETAIL l join SAL_SELLMASTER b on b.ORDER_NO = l.ORDER_NO
     where l.BOOK_ID is not null;
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select 'P', l.SELF_ADDID, l.ORDER_NO, l.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, l.DISCOUNT
      from PUR_LOADDETAIL l join PUR_LOADMASTER b on b.ORDER_NO = l.ORDER_NO
     where l.BOOK_ID is not null;
  end if;
end $$;

-- the latest trade first, of two lines on that day the lower discount (a
-- line without one last). The partner leads: a scan for a partner who never
-- traded the book (the usual case) then ends in the few pages of that
-- partner's own entries, which stay in the server's buffers, instead of in a
-- page of its own per scanned book across the whole history; the kind
-- follows the book, so a kind and its archived digit sit on the same page.
create index if not exists IX_TRADE_HISTORY_PARTNER
  on TRADE_HISTORY (CLIENT_ID, SIDE, BOOK_ID, CTYPE, ORDER_DATE desc, DISCOUNT);
-- (led by the book before: the same entries, kept only once)
drop index if exists IX_TRADE_HISTORY_LATEST;
create index if not exists IX_TRADE_HISTORY_ORDER on TRADE_HISTORY (ORDER_NO, SIDE);

-- Lines written: their rows again, joined to their bills (a line whose bill
-- is not there yet gets its row when the bill comes).
create or replace function zandor_trade_history_lines() returns trigger
  language plpgsql as $$
declare
  p_side char(1) := tg_argv[0];
  lo integer;
  hi integer;
  held boolean;
begin
  -- (each statement below through EXECUTE, planned for its own lines: a
  -- plan kept for the session serves every later statement with the plan
  -- of its first. After a bill of 200,000 lines was deleted, each one-line
  -- delete read the whole history.)
  if tg_op = 'DELETE' then
    execute 'delete from TRADE_HISTORY h using old_lines o where h.SIDE = $1 and h.LINE_ID = o.SELF_ADDID' using p_side;
    return null;
  end if;
  -- New lines are this transaction's own, so no other session can give
  -- them a row meanwhile: the rows already there are left out by a lookup
  -- instead of an insert that checks each row for a conflict as it writes
  -- it, which cost a third more for a site's first exchange (millions of
  -- lines in one statement). The lookup is one range of the history's key,
  -- read whole before the first row is written (a set difference reads both
  -- sides first): asked line by line beside the insert, a history analysed
  -- while empty was scanned whole for every line, with the rows the insert
  -- had written so far (a first load of a million lines ran for hours).
  -- (After a one-line save, the kept plan looked up each line of a later
  -- import in the whole set difference: 20,000 lines took 19 s.)
  -- Usually no line of the range has a row yet (the lines are new), and
  -- the set difference is left out. And the rows go in the lines' order,
  -- which is the history key's: a hash join that outgrows the working
  -- memory hands its rows on in batches of hashed keys, and written in that
  -- order each entry of each of the history's indexes lands on a page of
  -- its own. (2.5 million lines of a site's first exchange: 25 - 31 s with
  -- the set difference in hashed order, 12 - 18 s without it in the lines'
  -- order.)
  select min(SELF_ADDID), max(SELF_ADDID) into lo, hi from new_lines;
  if lo is null then return null; end if;
  execute 'select exists (select 1 from TRADE_HISTORY h where h.SIDE = $1 and h.LINE_ID between $2 and $3)'
    into held using p_side, lo, hi;
  execute format($q$
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select $1, n.SELF_ADDID, n.ORDER_NO, n.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, n.DISCOUNT
      from new_lines n join %s b on b.ORDER_NO = n.ORDER_NO
     where n.BOOK_ID is not null %s
     order by n.SELF_ADDID $q$,
    case when p_side = 'S' then 'SAL_SELLMASTER' else 'PUR_LOADMASTER' end,
    case when held then '
       and n.SELF_ADDID in (select SELF_ADDID from new_lines
                            except
                            select h.LINE_ID from TRADE_HISTORY h
                             where h.SIDE = $1 and h.LINE_ID between $2 and $3)' else '' end)
    using p_side, lo, hi;
  return null;
end $$;

-- Bills written: a new bill takes in lines written before it, a removed
-- bill's lines no longer count (as the join through the bills would not
-- find them).
create or replace function zandor_trade_history_bills() returns trigger
  language plpgsql as $$
declare
  p_side char(1) := tg_argv[0];
begin
  if tg_op = 'DELETE' then
    -- (through EXECUTE, planned for this statement's bills: kept for the
    -- session, the plan of a cleanup of 200,000 bills was compiled to
    -- machine code again for each bill deleted after it)
    execute 'delete from TRADE_HISTORY h using old_bills o where h.ORDER_NO = o.ORDER_NO and h.SIDE = $1' using p_side;
  elsif p_side = 'S' then
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select 'S', l.SELF_ADDID, l.ORDER_NO, l.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, l.DISCOUNT
      from new_bills b join SAL_SELLDETAIL l on l.ORDER_NO = b.ORDER_NO
     where l.BOOK_ID is not null
    on conflict (SIDE, LINE_ID) do nothing;
  else
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select 'P', l.SELF_ADDID, l.ORDER_NO, l.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, l.DISCOUNT
      from new_bills b join PUR_LOADDETAIL l on l.ORDER_NO = b.ORDER_NO
     where l.BOOK_ID is not null
    on conflict (SIDE, LINE_ID) do nothing;
  end if;
  return null;
end $$;

drop trigger if exists TR_SELLDETAIL_HISTORY_INS on SAL_SELLDETAIL;
create trigger TR_SELLDETAIL_HISTORY_INS after insert on SAL_SELLDETAIL
  referencing new table as new_lines
  for each statement execute function zandor_trade_history_lines('S');
-- A changed line moves its row only when its bill, book or discount
-- changed: a row rule asked only then, so an update of many lines that
-- leaves those alone (a stamp, the site exchange's marks) costs nothing
-- here, where a statement rule would keep a copy of every line twice.
create or replace function zandor_trade_history_line_row() returns trigger
  language plpgsql as $$
begin
  delete from TRADE_HISTORY where SIDE = tg_argv[0] and LINE_ID = old.SELF_ADDID;
  if new.BOOK_ID is null then
    return null;
  end if;
  if tg_argv[0] = 'S' then
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select 'S', new.SELF_ADDID, new.ORDER_NO, new.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, new.DISCOUNT
      from SAL_SELLMASTER b where b.ORDER_NO = new.ORDER_NO
    on conflict (SIDE, LINE_ID) do nothing;
  else
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select 'P', new.SELF_ADDID, new.ORDER_NO, new.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, new.DISCOUNT
      from PUR_LOADMASTER b where b.ORDER_NO = new.ORDER_NO
    on conflict (SIDE, LINE_ID) do nothing;
  end if;
  return null;
end $$;

drop trigger if exists TR_SELLDETAIL_HISTORY_UPD on SAL_SELLDETAIL;
create trigger TR_SELLDETAIL_HISTORY_UPD after update on SAL_SELLDETAIL
  for each row when (old.SELF_ADDID is distinct from new.SELF_ADDID or old.ORDER_NO is distinct from new.ORDER_NO
                     or old.BOOK_ID is distinct from new.BOOK_ID or old.DISCOUNT is distinct from new.DISCOUNT)
  execute function zandor_trade_history_line_row('S');
drop trigger if exists TR_SELLDETAIL_HISTORY_DEL on SAL_SELLDETAIL;
create trigger TR_SELLDETAIL_HISTORY_DEL after delete on SAL_SELLDETAIL
  referencing old table as old_lines
  for each statement execute function zandor_trade_history_lines('S');

drop trigger if exists TR_LOADDETAIL_HISTORY_INS on PUR_LOADDETAIL;
create trigger TR_LOADDETAIL_HISTORY_INS after insert on PUR_LOADDETAIL
  referencing new table as new_lines
  for each statement execute function zandor_trade_history_lines('P');
drop trigger if exists TR_LOADDETAIL_HISTORY_UPD on PUR_LOADDETAIL;
create trigger TR_LOADDETAIL_HISTORY_UPD after update on PUR_LOADDETAIL
  for each row when (old.SELF_ADDID is distinct from new.SELF_ADDID or old.ORDER_NO is distinct from new.ORDER_NO
                     or old.BOOK_ID is distinct from new.BOOK_ID or old.DISCOUNT is distinct from new.DISCOUNT)
  execute function zandor_trade_history_line_row('P');
drop trigger if exists TR_LOADDETAIL_HISTORY_DEL on PUR_LOADDETAIL;
create trigger TR_LOADDETAIL_HISTORY_DEL after delete on PUR_LOADDETAIL
  referencing old table as old_lines
  for each statement execute function zandor_trade_history_lines('P');

-- A bill's save rewrites its totals on every save: only a change of what
-- the history holds moves its lines' rows (row rules, asked only then).
create or replace function zandor_trade_history_bill_row() returns trigger
  language plpgsql as $$
begin
  delete from TRADE_HISTORY where ORDER_NO = old.ORDER_NO and SIDE = tg_argv[0];
  if tg_argv[0] = 'S' then
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select 'S', l.SELF_ADDID, l.ORDER_NO, l.BOOK_ID, new.CLIENT_ID, new.CTYPE, new.ORDER_DATE, l.DISCOUNT
      from SAL_SELLDETAIL l where l.ORDER_NO = new.ORDER_NO and l.BOOK_ID is not null
    on conflict (SIDE, LINE_ID) do nothing;
  else
    insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT)
    select 'P', l.SELF_ADDID, l.ORDER_NO, l.BOOK_ID, new.CLIENT_ID, new.CTYPE, new.ORDER_DATE, l.DISCOUNT
      from PUR_LOADDETAIL l where l.ORDER_NO = new.ORDER_NO and l.BOOK_ID is not null
    on conflict (SIDE, LINE_ID) do nothing;
  end if;
  return null;
end $$;

drop trigger if exists TR_SELLMASTER_HISTORY_INS on SAL_SELLMASTER;
create trigger TR_SELLMASTER_HISTORY_INS after insert on SAL_SELLMASTER
  referencing new table as new_bills
  for each statement execute function zandor_trade_history_bills('S');
drop trigger if exists TR_SELLMASTER_HISTORY_UPD on SAL_SELLMASTER;
create trigger TR_SELLMASTER_HISTORY_UPD after update on SAL_SELLMASTER
  for each row when (old.ORDER_NO is distinct from new.ORDER_NO or old.CLIENT_ID is distinct from new.CLIENT_ID
                     or old.CTYPE is distinct from new.CTYPE or old.ORDER_DATE is distinct from new.ORDER_DATE)
  execute function zandor_trade_history_bill_row('S');
drop trigger if exists TR_SELLMASTER_HISTORY_DEL on SAL_SELLMASTER;
create trigger TR_SELLMASTER_HISTORY_DEL after delete on SAL_SELLMASTER
  referencing old table as old_bills
  for each statement execute function zandor_trade_history_bills('S');

drop trigger if exists TR_LOADMASTER_HISTORY_INS on PUR_LOADMASTER;
create trigger TR_LOADMASTER_HISTORY_INS after insert on PUR_LOADMASTER
  referencing new table as new_bills
  for each statement execute function zandor_trade_history_bills('P');
drop trigger if exists TR_LOADMASTER_HISTORY_UPD on PUR_LOADMASTER;
create trigger TR_LOADMASTER_HISTORY_UPD after update on PUR_LOADMASTER
  for each row when (old.ORDER_NO is distinct from new.ORDER_NO or old.CLIENT_ID is distinct from new.CLIENT_ID
                     or old.CTYPE is distinct from new.CTYPE or old.ORDER_DATE is distinct from new.ORDER_DATE)
  execute function zandor_trade_history_bill_row('P');
drop trigger if exists TR_LOADMASTER_HISTORY_DEL on PUR_LOADMASTER;
create trigger TR_LOADMASTER_HISTORY_DEL after delete on PUR_LOADMASTER
  referencing old table as old_bills
  for each statement execute function zandor_trade_history_bills('P');
