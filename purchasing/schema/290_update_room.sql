-- Room on the catalogue and stock pages for the rows a saved bill writes
-- back (discounts, supplier, stock quantity). None of those columns is
-- indexed, so with free space on the row's own page the new row version
-- stays on that page and no index is touched (a heap-only update); without
-- it every write-back adds an entry to each of the catalogue's many indexes.
-- Pages written before this setting gain their room as they are rewritten.
-- Set only when missing, so a start does not touch the tables' definitions.
do $$
begin
  if not exists (select 1 from pg_class where oid = 'BAS_BOOKINFO'::regclass
                  and 'fillfactor=85' = any(coalesce(reloptions, '{}'))) then
    alter table BAS_BOOKINFO set (fillfactor = 85);
  end if;
  if not exists (select 1 from pg_class where oid = 'INV_LIBUP'::regclass
                  and 'fillfactor=85' = any(coalesce(reloptions, '{}'))) then
    alter table INV_LIBUP set (fillfactor = 85);
  end if;
end $$;
