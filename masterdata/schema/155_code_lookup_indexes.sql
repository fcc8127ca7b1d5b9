-- Codes are stored as typed but looked up without regard to case (the entry
-- box gives upper case, a scanner or a clerk may type lower case): the
-- lookups compare upper(...) and these indexes serve them.
create index if not exists IX_BAS_BOOKINFO_ISBN_UPPER on BAS_BOOKINFO (upper(ISBN));
create index if not exists IX_BAS_BARCODE_BARCODE_UPPER on BAS_BARCODE (upper(BARCODE));
