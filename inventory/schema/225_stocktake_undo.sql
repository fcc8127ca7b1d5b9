-- What a stocktake end replaced, kept for its undo (盘点恢复).
--
-- An end sets each row it writes to the sum of its sheets' counts (0 for a
-- row of a full end's scope that no sheet counted). What each sheet added
-- is read back from the sheet's own count lines, which stay as they were
-- booked; what the end cannot read back is kept here: which end it was
-- (a full one and its warehouse: what it sets to 0 without a count), and
-- what each row held before it. These are apart from the stock journal on
-- purpose: the journal's entries go whenever a later snapshot supersedes
-- them (a merge, a cleanup, a later count), and such a step that only
-- recorded the stock must not take the undo away.

create table if not exists INV_CHECKEND (
  END_DATE  timestamp(3) not null,   -- the end's count time: its sheets' INVDATE
  STORE_NO  varchar(10) not null,    -- its department: its sheets' STORE_NO
  FULL_END  boolean not null,        -- uncounted rows of its scope set to 0
  LIB_NO    smallint,                -- a full end's warehouse; null: every one
  STOCK_SEQ bigint not null default nextval('zandor_stock_seq')
);
create index if not exists IX_INV_CHECKEND on INV_CHECKEND (END_DATE, STORE_NO);
create index if not exists IX_INV_CHECKEND_SEQ on INV_CHECKEND (STOCK_SEQ);

-- One row per (end, stock row) it wrote, and more after a book merge (the
-- old book's rows then name the kept book and add up with its own) or an
-- undo of an earlier end (what that undo moves is what this end would have
-- replaced instead). SET_SEQ/SET_BY: a later step that set the row's
-- stock outright (read from a file, a data transfer); from then on the
-- end is not undone on the row.
create table if not exists INV_CHECKBEFORE (
  END_DATE   timestamp(3) not null,
  STORE_NO   varchar(10) not null,
  BOOK_ID    integer not null,
  LIB_NO     smallint not null,
  LIB_BEFORE bigint not null,
  SET_SEQ    bigint,
  SET_BY     varchar(20)
);
create index if not exists IX_INV_CHECKBEFORE_END on INV_CHECKBEFORE (END_DATE, STORE_NO);
-- What the end's sheets counted on the row (0: a full end zeroed it) and
-- in how many count lines, less what undoing some of them took back since;
-- the row's records add up to them. When the count lines of the end's
-- booked sheets no longer do, a sheet that counted the row is gone
-- (系统数据整理 deletes old count sheets): its count still stands, and it
-- can never be undone with the others. Null: not known (not compared);
-- ends booked before these were kept get them from their sheets below.
select zandor_add_columns('inv_checkbefore', array['LIB_SET bigint', 'LIB_LINES integer']);
create index if not exists IX_INV_CHECKBEFORE_ROW on INV_CHECKBEFORE (BOOK_ID, LIB_NO, STORE_NO);

-- Ends booked before these tables existed left what they replaced in their
-- journal entries: taken over once, each end as a full one of every
-- warehouse when any entry says so (its warehouse was not kept).
do $$
begin
  if not exists (select 1 from INV_CHECKEND) then
    insert into INV_CHECKEND (END_DATE, STORE_NO, FULL_END, LIB_NO, STOCK_SEQ)
    select j.OP_DATE, j.STORE_NO, bool_or(j.OP_TYPE = '结束全部盘点'), null, min(j.STOCK_SEQ)
      from INV_STOCKJOURNAL j
     where j.KIND = 'S' and j.OP_TYPE in ('结束全部盘点', '结束部分盘点') and j.LIB_BEFORE is not null
       and j.BOOK_ID is not null and j.STORE_NO is not null
     group by j.OP_DATE, j.STORE_NO;
    insert into INV_CHECKBEFORE (END_DATE, STORE_NO, BOOK_ID, LIB_NO, LIB_BEFORE)
    select j.OP_DATE, j.STORE_NO, j.BOOK_ID, j.LIB_NO, j.LIB_BEFORE
      from INV_STOCKJOURNAL j
     where j.KIND = 'S' and j.OP_TYPE in ('结束全部盘点', '结束部分盘点') and j.LIB_BEFORE is not null
       and j.BOOK_ID is not null and j.STORE_NO is not null and j.LIB_NO is not null;
  end if;
end $$;

-- Records of ends booked before what they set was kept: taken from their
-- booked sheets' count lines as they stand (a sheet deleted before this ran
-- cannot be seen any more; one deleted after it can), on one record of each
-- row, the others 0. Run by this file on every install; fills only what is
-- empty.
create or replace function zandor_stocktake_fill_set() returns void
  language sql as $$
    with g as (
      select x.ctid as id, x.END_DATE, x.STORE_NO, x.BOOK_ID, x.LIB_NO,
             row_number() over (partition by x.END_DATE, x.STORE_NO, x.BOOK_ID, x.LIB_NO order by x.ctid) as k
        from INV_CHECKBEFORE x
       where x.LIB_SET is null or x.LIB_LINES is null),
    c as (
      select h.INVDATE, h.STORE_NO, d.BOOK_ID, h.LIB_NO::integer as LIB_NO, sum(d.NUMBER) as s, count(*) as n
        from INV_CHECK h join INV_CHECKDETAIL1 d on d.ORDER_NO = h.ORDER_NO
       where h.INVFLAG = '1' and h.STOCK_SEQ is distinct from 0 and d.BOOK_ID is not null and h.LIB_NO is not null
         and exists (select 1 from g where g.END_DATE = h.INVDATE and g.STORE_NO = h.STORE_NO)
       group by 1, 2, 3, 4)
    update INV_CHECKBEFORE x
       set LIB_SET = case when g.k = 1 then coalesce(c.s, 0) else 0 end,
           LIB_LINES = case when g.k = 1 then coalesce(c.n, 0) else 0 end
      from g left join c on c.INVDATE = g.END_DATE and c.STORE_NO = g.STORE_NO and c.BOOK_ID = g.BOOK_ID
                        and c.LIB_NO = g.LIB_NO
     where x.ctid = g.id
  $$;
select zandor_stocktake_fill_set();

-- A snapshot of the books' stock rows (p_what, numbered p_seq) that set
-- the stock rather than record it: the earlier ends stand no more on those
-- rows. A merge and a cleanup only record what the rows hold (the stock is
-- what it was); an import or a data transfer replaces it. Stock read from
-- a file replaces only the rows the file holds, which this transaction
-- wrote: a row of the books it left as it was still stands on its count.
create or replace function zandor_stocktake_superseded(p_books integer[], p_what text, p_seq bigint) returns void
  language sql as $$
    update INV_CHECKBEFORE x set SET_SEQ = p_seq, SET_BY = left(p_what, 20)
     where x.BOOK_ID = any(p_books) and x.SET_SEQ is null and p_seq is not null
       and coalesce(p_what, '') not in ('合并图书', '系统数据整理')
       and (coalesce(p_what, '') <> '导入库存' or not exists (
             select 1 from INV_LIBUP s
              where s.BOOK_ID = x.BOOK_ID and s.LIB_NO = x.LIB_NO
                and s.STORE_NO = zandor_stock_store_or(x.STORE_NO, zandor_stock_store(null))
                and s.xmin::text <> (txid_current() % 4294967296)::text))
  $$;
