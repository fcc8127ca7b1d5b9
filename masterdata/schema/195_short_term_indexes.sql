-- Containment of one or two characters: trigram indexes cannot serve a term
-- shorter than three characters, so a common character or a pair of
-- initials would read the whole catalogue. Each book keeps the short terms
-- of its title (NAME_TERMS) and of its initials (JP_TERMS): every single
-- character and every adjacent pair, upper case, in one array each, with a
-- GIN index. A lookup asks for a superset with "@>" and the "ilike" then
-- decides, so the arrays need not follow every rule of "ilike"; they only
-- must never miss a match (both sides use upper()).
--
-- The arrays are stored, not computed in an index expression: an array
-- index rechecks each row it hands over, and a stored array is read where
-- a computed one is built again for every row; the planner also keeps
-- element statistics of a stored array, so it knows a common term (its
-- first matches read straight from the table) from a rare one (read
-- through the index).

-- The single characters and adjacent pairs of a text, upper case
-- ("Abc" → {A, AB, B, BC, C}); no text gives no terms.
--
-- Written out as "A|A|AB|B|BC|C|C" (each character as "X|X|X", the first two
-- and last two characters cut) and split at the "|", a control character
-- (\x01) no title holds: one pass of the text through built-in functions,
-- which the planner writes into the statement or rule that asks, where a
-- loop appending to an array cost a catalogue of 1,000,000 titles ~2.5 s
-- more. A text that does hold it takes the loop.
create or replace function zandor_short_terms_loop(t text) returns text[]
  language plpgsql immutable parallel safe as $$
declare
  u text := upper(coalesce(t, ''));
  n integer := char_length(u);
  r text[] := '{}';
begin
  for i in 1 .. n loop
    r := r || substr(u, i, 1);
    if i < n then
      r := r || substr(u, i, 2);
    end if;
  end loop;
  return r;
end $$;
create or replace function zandor_short_terms(t text) returns text[]
  language sql immutable parallel safe as $$
    select case when coalesce(t, '') = '' then '{}'::text[]
                when strpos(t, E'\x01') > 0 then zandor_short_terms_loop(t)
                else string_to_array(left(substr(regexp_replace(upper(t), '.', E'\\&\x01\\&\x01\\&', 'g'), 3), -2),
                                     E'\x01') end
  $$;

-- Kept in step on every insert and on every change of the title or the
-- initials, whatever the session's trigger switches say: a stale array
-- would hide a book from the entry box.
create or replace function zandor_book_terms_fn() returns trigger
  language plpgsql as $$
begin
  new.NAME_TERMS := zandor_short_terms(new.BOOK_NAME);
  new.JP_TERMS := zandor_short_terms(new.NAME_JP);
  return new;
end $$;

do $$
begin
  if not exists (select 1 from information_schema.columns
                  where table_schema = current_schema() and table_name = 'bas_bookinfo'
                    and column_name = 'name_terms') then
    alter table BAS_BOOKINFO add column NAME_TERMS text[], add column JP_TERMS text[];
    -- the books already there
    update BAS_BOOKINFO set NAME_TERMS = zandor_short_terms(BOOK_NAME), JP_TERMS = zandor_short_terms(NAME_JP);
    -- the planner tells a common term from a rare one by these statistics
    analyze BAS_BOOKINFO;
  end if;
end $$;

create or replace trigger TR_BAS_BOOKINFO_TERMS before insert or update of BOOK_NAME, NAME_JP on BAS_BOOKINFO
  for each row execute function zandor_book_terms_fn();

create index if not exists IX_BAS_BOOKINFO_NAME_TERMS on BAS_BOOKINFO using gin (NAME_TERMS);
create index if not exists IX_BAS_BOOKINFO_JP_TERMS on BAS_BOOKINFO using gin (JP_TERMS);

-- the computed arrays these replace
drop index if exists IX_BAS_BOOKINFO_NAME_PAIRS;
drop index if exists IX_BAS_BOOKINFO_JP_CHARS;
drop index if exists IX_BAS_BOOKINFO_JP_PAIRS;
drop function if exists zandor_bigrams(text);
-- the list's orders, walked by an earlier form of the lookup; the cap needs no order
drop index if exists IX_BAS_BOOKINFO_BUILD_ID;
drop index if exists IX_BAS_BOOKINFO_NAME_ID;
