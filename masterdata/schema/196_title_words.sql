-- Containment of a typed word in titles at the catalogue's size
-- (foundation/TitleWord.cpp decides which searches take it): the word's
-- terms, asked of the stored short terms (195_short_term_indexes) with
-- "@>", let the terms' index hand over the candidates, and the "ilike"
-- beside them decides. A trigram index cannot serve a Chinese word: its
-- characters give no trigrams.
--
-- The terms a text must hold to contain the word: its adjacent pairs, or
-- the word itself when it is one character; upper case, as the stored
-- terms are. Only the pairs: a single character of a longer word is in one
-- of them anyway, and asking for it would read its long list in the index.
-- Computed on the server, so the word's case is folded exactly as the
-- stored terms' was.
create or replace function zandor_word_terms(w text) returns text[]
  language sql immutable strict parallel safe as $$
  select case when char_length(u) < 2 then array[u]
              else array(select distinct substr(u, i, 2) from generate_series(1, char_length(u) - 1) i) end
    from upper(w) u
$$;

-- Whether a word is common in the catalogue's titles: held (as far as its
-- terms tell) by at least p_at_least books and by one title in a hundred
-- or more. Judged from the planner's estimate, which the stored terms'
-- element statistics make close for a common pair: no row is read, where
-- counting the word's books through the index costs a common pair the
-- whole list of its books. The stock list reads a common word's rows in
-- its own order and tests each, a rarer word's books are gathered first.
create or replace function zandor_title_word_common(w text, p_at_least bigint) returns boolean
  language plpgsql volatile set jit = off as $$
declare
  plan json;
  books numeric;
begin
  execute format('explain (format json) select 1 from BAS_BOOKINFO where NAME_TERMS @> %L::text[]',
                 zandor_word_terms(w)) into plan;
  books := (plan -> 0 -> 'Plan' ->> 'Plan Rows')::numeric;
  return books >= p_at_least
         and books * 100 >= (select greatest(c.reltuples, 0) from pg_class c where c.oid = 'bas_bookinfo'::regclass);
end $$;
