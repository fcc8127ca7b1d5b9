-- A client's or supplier's code merged away here (or given another key
-- here) stays with the record it went into. The other shops' bills written
-- before they repeat the step still name the old code, and every road
-- names the kept record for it (zandor_kept_names) only while no record
-- holds the code again: a new record under it would take those bills
-- silently, and the other shop's replay of the merge would fold the new
-- record into the kept one. So no writer but the roads themselves gives
-- such a code to a new record.

-- The record (its code) a client's or supplier's code went into here,
-- followed to the end of a chain of merges; null when the code is free.
-- p_table: 'bas_client' or 'bas_provide'.
create or replace function zandor_code_kept_by(p_table text, p_code text) returns text
  language plpgsql stable as $$
declare
  k     text := upper(p_table);
  code  text := upper(trim(coalesce(p_code, '')));
  kept  text;
begin
  if k not in ('BAS_CLIENT', 'BAS_PROVIDE') or code = '' then
    return null;
  end if;
  -- (most codes were never merged: two index probes, not the whole list)
  if not exists (select 1 from ZANDOR_MERGED_AWAY a where a.KIND = k and upper(trim(a.OLD_KEY)) = code)
     and not exists (select 1 from SYS_EXCHDEL x where x.TBL = k and x.KEY2 is not null and x.KEY2 <> ''
                        and upper(trim(x.KEY1)) = code) then
    return null;
  end if;
  -- the list the roads name received rows by, as a bill header names the partner
  select n.kept_key into kept
    from zandor_kept_names(case k when 'BAS_CLIENT' then 'sal_sellmaster' else 'pur_loadmaster' end) n
   where n.col = 'client_id' and upper(trim(n.old_key)) = code
   limit 1;
  return kept;
end $$;

-- Why p_code may not be given to a new client or supplier, naming the
-- record it went into; null when it may.
create or replace function zandor_kept_code_refusal(p_table text, p_code text) returns text
  language plpgsql stable as $$
declare
  kept  text := zandor_code_kept_by(p_table, p_code);
  what  text := case upper(p_table) when 'BAS_PROVIDE' then '供应商' else '客户' end;
  name  text;
begin
  if kept is null then
    return null;
  end if;
  execute format('select trim(NAME) from %I where CLIENT_NO = $1', lower(p_table)) into name using kept;
  return format('%s编码%s已被合并到%s%s，不能再用作新%s的编码。', what, upper(trim(p_code)), trim(kept),
                case when coalesce(name, '') = '' then '' else '（' || name || '）' end, what);
end $$;

create or replace function zandor_tr_kept_code() returns trigger
  language plpgsql as $$
declare
  why  text;
begin
  if zandor_exchanging() or zandor_receiving() or zandor_trigger_off('TR_KEPT_CODE') then
    return new;
  end if;
  why := zandor_kept_code_refusal(tg_table_name, new.CLIENT_NO);
  if why is not null then
    raise exception '%', why;
  end if;
  return new;
end $$;

do $$
declare
  t  text;
begin
  foreach t in array array['bas_client', 'bas_provide'] loop
    execute format('drop trigger if exists tr_kept_code on %I', t);
    execute format('create trigger tr_kept_code before insert or update of client_no on %I for each row '
                   'when (not zandor_exchanging()) execute function zandor_tr_kept_code()', t);
  end loop;
end $$;
