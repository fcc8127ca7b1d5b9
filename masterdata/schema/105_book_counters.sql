-- A book's stock totals and movement counters: 各仓总库存 (FINT2),
-- 默认仓_库存数 (FINT3) and the sales and purchase counters of the last
-- refresh (进销存更新, the book statistics' and the stock list's stock
-- refresh). They are this site's snapshots, read by the book window, the
-- stock list and the statistics, and they live in a table of their own,
-- keyed by book: a refresh of every book writes a narrow row with one
-- index, not the catalogue's wide row with its many indexes (a rewritten
-- catalogue row is a new entry in each of them). The catalogue's columns of
-- the same names are no longer written or read.
--
-- A book without a row here has never been refreshed: its totals are empty
-- and its counters 0, as a new catalogue row's were.

-- Made once; the figures a shop's catalogue held move over as it is made
-- (a book never refreshed has nothing to move).
do $$
begin
  if to_regclass('zandor_book_counters') is not null then
    return;
  end if;
  create table ZANDOR_BOOK_COUNTERS (
    BOOK_ID     integer primary key references BAS_BOOKINFO (BOOK_ID) on update cascade on delete cascade,
    FINT2       integer,
    FINT3       integer,
    SAL_SELL    numeric(14,2),
    SAL_REJECT  numeric(14,2),
    SAL_RETAIL  numeric(14,2),
    SAL_ALL     numeric(14,2),
    PUR_LOAD    numeric(14,2),
    PUR_REJECT  numeric(14,2),
    PUR_ALL     numeric(14,2)
  ) with (fillfactor = 90);
  insert into ZANDOR_BOOK_COUNTERS (BOOK_ID, FINT2, FINT3, SAL_SELL, SAL_REJECT, SAL_RETAIL, SAL_ALL, PUR_LOAD,
                                    PUR_REJECT, PUR_ALL)
  select BOOK_ID, FINT2, FINT3, SAL_SELL, SAL_REJECT, SAL_RETAIL, SAL_ALL, PUR_LOAD, PUR_REJECT, PUR_ALL
    from BAS_BOOKINFO
   where FINT2 is not null or FINT3 is not null
      or coalesce(SAL_SELL, 0) <> 0 or coalesce(SAL_REJECT, 0) <> 0 or coalesce(SAL_RETAIL, 0) <> 0
      or coalesce(SAL_ALL, 0) <> 0 or coalesce(PUR_LOAD, 0) <> 0 or coalesce(PUR_REJECT, 0) <> 0
      or coalesce(PUR_ALL, 0) <> 0;
end $$;
