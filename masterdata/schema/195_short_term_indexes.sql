-- Containment of one or two characters: trigram indexes cannot serve a term
-- shorter than three characters, so a common character or a pair of
-- initials would read the whole catalogue. Titles and initials keep two
-- arrays in GIN indexes: their characters (titles: 150_book_entry_indexes)
-- and their adjacent pairs. A lookup asks for a superset with "@>" and the
-- "ilike" then decides, so the arrays need not follow every rule of
-- "ilike"; they only must never miss a match (both sides use upper()).

-- The adjacent character pairs of a text ("ABC" → {AB, BC}). An index scan
-- on an array rechecks every row it hands over by computing this again, so
-- it is a plain loop (a set-returning SQL body costs ten times as much).
create or replace function zandor_bigrams(t text) returns text[]
  language plpgsql immutable strict parallel safe as $$
declare
  r text[] := '{}';
begin
  for i in 1 .. char_length(t) - 1 loop
    r := r || substr(t, i, 2);
  end loop;
  return r;
end $$;

create index if not exists IX_BAS_BOOKINFO_NAME_PAIRS on BAS_BOOKINFO using gin (zandor_bigrams(upper(BOOK_NAME)));
create index if not exists IX_BAS_BOOKINFO_JP_CHARS on BAS_BOOKINFO using gin (regexp_split_to_array(upper(NAME_JP), ''));
create index if not exists IX_BAS_BOOKINFO_JP_PAIRS on BAS_BOOKINFO using gin (zandor_bigrams(upper(NAME_JP)));
