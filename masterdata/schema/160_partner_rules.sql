-- Rules of the partner, member and operator tables.

-- Birthday key of a member: month and day as four digits (0201 for the first
-- of February); empty without a birthday.
create or replace function zandor_member_birth_key(p_birthday timestamp) returns varchar
  language sql immutable as $$ select coalesce(to_char(p_birthday, 'MMDD'), '') $$;

-- Whole years a member has lived on p_today (0 without a birthday or for a
-- birthday in the future); a member born on 29 February turns a year older on
-- 1 March in other years.
create or replace function zandor_member_age(p_birthday timestamp, p_today date) returns smallint
  language sql immutable as $$
    select case when p_birthday is null or p_birthday::date > p_today then 0
                else least(extract(year from age(p_today, p_birthday::date))::integer, 32767)::smallint end
  $$;

-- The birthday key and the age follow the birthday on every write, whoever
-- writes the row (the member window, the Excel import, a batch command).
create or replace function zandor_tr_member_birth() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TRIG_MEMBER_BIRTH') then return new; end if;
  new.FSTR1 := zandor_member_birth_key(new.BIRTHDAY);
  new.AGE := zandor_member_age(new.BIRTHDAY, current_date);
  return new;
end $$;
drop trigger if exists TRIG_MEMBER_BIRTH on BAS_MEMBER;
create trigger TRIG_MEMBER_BIRTH before insert or update of BIRTHDAY, FSTR1, AGE on BAS_MEMBER
  for each row execute function zandor_tr_member_birth();

-- A changed member id follows into the member's sales, rental and top-up
-- bills. The bills' own update rules are kept out of the renumbering (for
-- this transaction only): the balances, points and totals already sit on the
-- member row, which keeps them under its new id. Following another site's
-- rename (p_resend: this site's department), this site's own bills that
-- follow travel again: one the other site has already came there naming
-- the old id, which by now may be a new member's there.
drop function if exists zandor_member_bills_follow(text, text);
create or replace function zandor_member_bills_follow(p_old text, p_new text, p_resend text default null)
  returns void
  language plpgsql as $$
declare
  p1 text; p2 text; p3 text;
  t text;
  -- (a bill of this site's own)
  own constant text := '($3 is not null and coalesce(nullif(nullif(trim(STORE_NO1), ''''), ''0''), $3) = $3)';
begin
  p1 := zandor_trigger_swap('TR_SELLMASTER_UP1', 'on');
  p2 := zandor_trigger_swap('TR_HIREMASTER_UP', 'on');
  p3 := zandor_trigger_swap('TR_ADDMONEY_UP', 'on');
  foreach t in array array['sal_sellmaster', 'sal_hiremaster', 'sal_addmoney'] loop
    execute format('update %I set MEMBER_ID = $2, '
                   '  TRANFLAG = case when %s then ''0'' else TRANFLAG end, '
                   '  LASTUPTIME = case when %s then greatest(getdate(), LASTUPTIME + interval ''1 millisecond'') '
                   '                    else LASTUPTIME end '
                   'where MEMBER_ID = $1', t, own, own)
      using p_old, p_new, p_resend;
  end loop;
  perform zandor_trigger_swap('TR_SELLMASTER_UP1', p1);
  perform zandor_trigger_swap('TR_HIREMASTER_UP', p2);
  perform zandor_trigger_swap('TR_ADDMONEY_UP', p3);
end $$;

-- Two log rows name the old and the new id and the operator who made the
-- change. Another site's member is renamed at its own site only: the rename
-- travels from there (and renames him here, bills and all), while one made
-- here would never reach it.
create or replace function zandor_trig_memberid_up() returns trigger
  language plpgsql as $$
declare
  who text;
begin
  if zandor_trigger_off('TRIG_MEMBERID_UP') then return null; end if;
  if new.MEMBER_ID is not distinct from old.MEMBER_ID then return null; end if;
  if zandor_other_site(old.STORE_NO1) and not zandor_exchanging() then
    raise exception '这个会员是其他门店的资料，会员ID只能在其所属门店修改。';
  end if;
  perform zandor_member_bills_follow(old.MEMBER_ID, new.MEMBER_ID);
  who := coalesce(zandor_current_operator(), old.OPERATOR);
  insert into SYS_LOGNEW (OP_TYPE, ORDER_NO, OP_NAME, OP_DATE) values ('改ID旧会员ID', old.MEMBER_ID, who, getdate());
  insert into SYS_LOGNEW (OP_TYPE, ORDER_NO, OP_NAME, OP_DATE) values ('新会员ID', new.MEMBER_ID, who, getdate());
  return null;
end $$;

-- Renames of another site's members followed here: the old id and the
-- site's own time of the rename (its deletion log's). Every road carries a
-- site's whole log, so the same rename comes again by the next road (the
-- exchange after a dump that carried it, every later dump); followed a
-- second time, it would move to the renamed member the rows of the new
-- member his site gave the old id meanwhile.
create table if not exists SYS_EXCHRENAMED (
  TBL         varchar(30) not null,
  KEY1        varchar(60) not null,
  KEY2        varchar(60) not null,
  RENAMED_AT  timestamp(3) not null,
  primary key (TBL, KEY1, RENAMED_AT)
);

-- Members another site renamed (its deletion log names the old id, the
-- new one and the time, oldest first), applied here before its rows
-- arrive: this site's own bills and top-ups of the member follow him as
-- they do at his site, and so does the member row itself unless the new
-- id is here already (then the old row goes as a deleted one). Only
-- members of another site than p_own; a chain of renames (MA to MA2 to
-- MA3) is followed in order, and a rename followed here already (or one
-- older than a later rename of the same id followed here) is not followed
-- again. The site exchange and the data dump's 数据转入 both call this, the
-- dump with the rules off (the bills follow all the same; the dump
-- rebuilds the balances after).
drop function if exists zandor_follow_member_renames(text[], text[], text);
create or replace function zandor_follow_member_renames(p_old text[], p_new text[], p_at timestamp[], p_own text)
  returns void
  language plpgsql as $$
declare
  i integer;
  dept text;
begin
  for i in 1 .. coalesce(array_length(p_old, 1), 0) loop
    continue when coalesce(p_new[i], '') = '' or p_new[i] = p_old[i];
    continue when p_at[i] is not null and exists (
      select 1 from SYS_EXCHRENAMED r where r.TBL = 'BAS_MEMBER' and r.KEY1 = p_old[i] and r.RENAMED_AT >= p_at[i]);
    -- (noted even when the member is not here: his rows that come later
    -- already name him by his new id, and the old id's by then are the new
    -- member's)
    if p_at[i] is not null then
      insert into SYS_EXCHRENAMED (TBL, KEY1, KEY2, RENAMED_AT)
      values ('BAS_MEMBER', p_old[i], p_new[i], p_at[i]) on conflict do nothing;
    end if;
    select nullif(nullif(trim(m.STORE_NO1), ''), '0') into dept from BAS_MEMBER m where m.MEMBER_ID = p_old[i];
    continue when not found or coalesce(dept, p_own) = p_own;
    perform zandor_member_bills_follow(p_old[i], p_new[i], p_own);
    if not exists (select 1 from BAS_MEMBER m where m.MEMBER_ID = p_new[i]) then
      update BAS_MEMBER set MEMBER_ID = p_new[i] where MEMBER_ID = p_old[i];
    end if;
  end loop;
end $$;
drop trigger if exists TRIG_MEMBERID_UP on BAS_MEMBER;
create trigger TRIG_MEMBERID_UP after update of MEMBER_ID on BAS_MEMBER
  for each row execute function zandor_trig_memberid_up();

-- Codes and names of partners are compared without regard to case and
-- trailing blanks; these indexes serve the duplicate tests of the windows.
create index if not exists IX_BAS_CLIENT_UCODE on BAS_CLIENT (upper(trim(CLIENT_NO)));
create index if not exists IX_BAS_PROVIDE_UCODE on BAS_PROVIDE (upper(trim(CLIENT_NO)));
create index if not exists IX_BAS_PROVIDE_UNAME on BAS_PROVIDE (trim(NAME));
create index if not exists IX_BAS_CLIENT_UNAME on BAS_CLIENT (trim(NAME));
create index if not exists IX_BAS_MEMBER_UID on BAS_MEMBER (upper(trim(MEMBER_ID)));

-- A member written without a type is an ordinary member.
alter table BAS_MEMBER alter column MEMBERKIND set default '普通会员';
