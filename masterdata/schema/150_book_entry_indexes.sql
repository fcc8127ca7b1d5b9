-- The title's characters are kept with its pairs in NAME_TERMS
-- (195_short_term_indexes); the computed array this index held is gone.
drop index if exists IX_BAS_BOOKINFO_NAME_CHARS;
