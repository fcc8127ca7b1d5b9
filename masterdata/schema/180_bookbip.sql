-- The reference catalogue: published titles the shop may take into its own
-- catalogue, not goods of its own. Same columns as the catalogue.
create table if not exists BAS_BOOKBIP (like BAS_BOOKINFO including defaults including identity);
do $$
begin
  if not exists (select 1 from pg_index where indrelid = 'bas_bookbip'::regclass and indisprimary) then
    alter table BAS_BOOKBIP add primary key (BOOK_ID);
  end if;
end $$;
create index if not exists IX_BAS_BOOKBIP_ISBN on BAS_BOOKBIP (ISBN);
create index if not exists IX_BAS_BOOKBIP_NAME_TRGM on BAS_BOOKBIP using gin (BOOK_NAME gin_trgm_ops);
