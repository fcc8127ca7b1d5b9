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

-- Reference books number themselves: their ids come from a sequence of
-- their own, never from the site's book-id band, and drawing one waits for
-- nobody (a sequence is not held by the importing transaction).
create sequence if not exists BAS_BOOKBIP_ID_SEQ as integer owned by BAS_BOOKBIP.BOOK_ID;
-- Moves the sequence past the ids in the table (rows the disc's installer
-- wrote with ids of their own); an import calls it before it starts.
create or replace function zandor_bookbip_resync() returns void language sql as $$
  select setval('bas_bookbip_id_seq', greatest(x.m, s.last_value), true)
  from (select max(BOOK_ID) as m from BAS_BOOKBIP) x, BAS_BOOKBIP_ID_SEQ s
  where x.m is not null and (not s.is_called or x.m > s.last_value);
$$;
select zandor_bookbip_resync();
alter table BAS_BOOKBIP alter column BOOK_ID set default nextval('bas_bookbip_id_seq');
