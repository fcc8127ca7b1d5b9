-- Containment of one or two characters in a title cannot use the trigram
-- index; the title's characters as an array can (a superset test that the
-- "ilike" then confirms).
create index if not exists IX_BAS_BOOKINFO_NAME_CHARS on BAS_BOOKINFO
  using gin (regexp_split_to_array(upper(BOOK_NAME), ''));
