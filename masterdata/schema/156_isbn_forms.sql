-- The forms under which the entry box looks a book code up: the code itself
-- (trimmed, upper case) and, for an ISBN of the Chinese group, its other
-- form (978-7 thirteen digits <-> ten characters). Lets one statement look
-- up the books of the ISBN behind a sub-barcode, which the program learns
-- only from that same statement. Agrees with IsbnForms of the program; a
-- test holds the two together.
create or replace function zandor_isbn_forms(code text) returns text[]
  language plpgsql immutable parallel safe as $$
declare
  c text := upper(btrim(coalesce(code, ''), E' \t\n\r\f\v'));
  d text;
  s integer := 0;
  r integer;
  other text;
begin
  if char_length(c) = 13 and c like '9787%' then
    -- the ten-character ISBN: nine digits and the mod-11 check (weights 10..2)
    d := substr(c, 4, 9);
    if d ~ '^[0-9]{9}$' then
      for i in 1 .. 9 loop
        s := s + (11 - i) * (ascii(substr(d, i, 1)) - 48);
      end loop;
      r := s % 11;
      other := d || case when r = 1 then 'X' when r = 0 then '0' else chr(48 + 11 - r) end;
    end if;
  elsif char_length(c) = 10 and left(c, 1) = '7' and position('.' in c) = 0 then
    -- the thirteen digits: 978, the first nine, the EAN check (weights 1, 3)
    d := left(c, 9);
    if d ~ '^[0-9]{9}$' then
      d := '978' || d;
      for i in 1 .. 12 loop
        s := s + (case when i % 2 = 1 then 1 else 3 end) * (ascii(substr(d, i, 1)) - 48);
      end loop;
      other := d || chr(48 + (10 - s % 10) % 10);
    end if;
  end if;
  if other is null or other = c then
    return array[c];
  end if;
  return array[c, other];
end $$;
