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

-- Bulk steps ---------------------------------------------------------------
-- A step that rewrites stock, lines or master rows in bulk, mostly with the
-- rules off (a merge, a cleanup, 系统初始化, a renumber, a table-file or
-- dump load, a repair, the stocktake's begin and end), holds one batch lock
-- for its transaction, taken before anything else it locks: two such steps
-- never overlap, the second waits for the first and then reads what the
-- first left, whatever either's rules switch says. A step already holding
-- it (a merge called by a step) goes on. zandor.bulk_step names the step
-- for its own transaction, so the gates of the clerks' saves let it through.
create or replace function zandor_in_bulk_step() returns boolean
  language sql stable as $$ select coalesce(current_setting('zandor.bulk_step', true), '') <> '' $$;

create or replace function zandor_bulk_begin(p_step text) returns void
  language plpgsql as $$
begin
  if zandor_in_bulk_step() then
    return;
  end if;
  perform pg_advisory_xact_lock(hashtext('zandor-bulk-step'));
  -- A stocktake end stopped between its batches (the program or the server
  -- ended) holds the lock again only when it is called again: until then
  -- no other bulk step may change the rows and count lines it recorded
  -- (the exchange, which brings the other shops' rows, goes on).
  if coalesce(p_step, '') not in ('盘点', '数据交换')
     and exists (select 1 from SYS_CONFIG where KEY1 = 'check' and trim(VALUE1) = 'ending') then
    raise exception '上次结束盘点还没有完成，不能%！请先再点一次''结束盘点''把它做完。',
      coalesce(nullif(trim(p_step), ''), '批量处理') using errcode = 'ZR001';
  end if;
  perform set_config('zandor.bulk_step', coalesce(nullif(trim(p_step), ''), '批量处理'), true);
end $$;

-- A step made of several transactions (the copy batches of a stocktake
-- begin and its switch) holds the lock of bulk steps from its first
-- transaction to its last, for the session: a merge, a cleanup or an undo
-- waits until the copy is whole, instead of changing rows between two
-- batches (a row copied before it would keep a stale quantity). Each
-- transaction's own zandor_bulk_begin is then granted at once.
create or replace function zandor_bulk_hold() returns void
  language plpgsql as $$
begin
  perform pg_advisory_lock(hashtext('zandor-bulk-step'));
end $$;
create or replace function zandor_bulk_release() returns void
  language plpgsql as $$
begin
  perform pg_advisory_unlock(hashtext('zandor-bulk-step'));
end $$;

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

-- A table's rule made afresh, so a schema file can be applied again:
-- dropped where it is, then created as p_when says (its time and events,
-- 'before insert or update of MONEY_SS'), for each p_each ('row' or
-- 'statement'), calling p_call (the function and its arguments); p_refs
-- names the statement's rows (transition tables) where it reads them, and
-- p_always keeps it firing whatever the session's replication role.
create or replace function zandor_make_trigger(p_table text, p_name text, p_when text, p_each text, p_call text,
                                               p_refs text default '', p_always boolean default false) returns void
  language plpgsql as $$
begin
  execute format('drop trigger if exists %s on %s', p_name, p_table);
  execute format('create trigger %s %s on %s %s for each %s execute function %s', p_name, p_when, p_table, p_refs,
                 p_each, p_call);
  if p_always then
    execute format('alter table %s enable always trigger %s', p_table, p_name);
  end if;
end $$;

-- The three statement rules of a table that read the rows each statement
-- wrote (new_rows, old_rows, both for an update), named p_name with its %s
-- as ins, upd and del.
create or replace function zandor_make_row_set_triggers(p_table text, p_name text, p_call text,
                                                        p_always boolean default false) returns void
  language plpgsql as $$
declare
  op text;
begin
  foreach op in array array['ins', 'upd', 'del'] loop
    perform zandor_make_trigger(p_table, format(p_name, op),
                                'after ' || case op when 'ins' then 'insert' when 'upd' then 'update' else 'delete' end,
                                'statement', p_call,
                                'referencing ' || case op when 'ins' then 'new table as new_rows'
                                                          when 'del' then 'old table as old_rows'
                                                          else 'old table as old_rows new table as new_rows' end,
                                p_always);
  end loop;
end $$;
