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
