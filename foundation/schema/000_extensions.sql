-- Extensions and compatibility functions the rest of the schema relies on.
create extension if not exists pgcrypto;
create extension if not exists pg_trgm;

-- The server's clock, to the millisecond, as the SQL texts of the program expect.
create or replace function getdate() returns timestamp(3)
  language sql volatile as $$ select clock_timestamp()::timestamp(3) $$;

create or replace function isnull(anycompatible, anycompatible) returns anycompatible
  language sql immutable as $$ select coalesce($1, $2) $$;

-- Triggers are switched off per session, never for the whole database:
-- zandor.triggers_off switches every trigger of this session off,
-- zandor.off.<trigger_name> one trigger by name.
create or replace function zandor_trigger_off(trigger_name text) returns boolean
  language sql stable as $$
    select coalesce(current_setting('zandor.triggers_off', true), '') = 'on'
        or coalesce(current_setting('zandor.off.' || lower(trigger_name), true), '') = 'on'
  $$;

create or replace function dis_tr() returns integer
  language plpgsql as $$
begin
  perform set_config('zandor.triggers_off', 'on', false);
  return 0;
end $$;

create or replace function en_tr() returns integer
  language plpgsql as $$
declare
  n text;
begin
  perform set_config('zandor.triggers_off', 'off', false);
  foreach n in array string_to_array(coalesce(nullif(current_setting('zandor.off_list', true), ''), ''), ',') loop
    if n <> '' then
      perform set_config('zandor.off.' || n, 'off', false);
    end if;
  end loop;
  perform set_config('zandor.off_list', '', false);
  return 0;
end $$;

-- Switches one trigger of this session off or on by name.
create or replace function zandor_disable_trigger(trigger_name text) returns void
  language plpgsql as $$
begin
  perform set_config('zandor.off.' || lower(trigger_name), 'on', false);
  -- remembered so en_tr() can switch every named trigger on again
  perform set_config('zandor.off_list',
                     coalesce(current_setting('zandor.off_list', true), '') || ',' || lower(trigger_name), false);
end $$;
create or replace function zandor_enable_trigger(trigger_name text) returns void
  language sql as $$ select set_config('zandor.off.' || lower(trigger_name), 'off', false); $$;

-- The operator the session works for (set by the program after login), so
-- log rows written by triggers can name the person who made the change.
create or replace function zandor_current_operator() returns text
  language sql stable as $$ select nullif(current_setting('zandor.operator_name', true), '') $$;
