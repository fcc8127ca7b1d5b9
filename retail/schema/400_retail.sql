-- Retail till: the member rules of the discount policy, the operators'
-- lowest retail discounts, and the member password check of balance payment.

-- Member rules (CTYPE '1') lower a member's discount by member kind and
-- statistics class; IDENC is the row number the editor shows and sorts by.
select zandor_add_columns('sys_discount', array[
  'REMARK varchar(100)',
  'MEMBERCLASS varchar(80)',
  'LESSRETAILDISCOUNT numeric(12,4)',
  'LESSMEMDISCOUNT numeric(12,4)']);
do $$
begin
  if not exists (select 1 from information_schema.columns
                  where table_name = 'sys_discount' and column_name = 'idenc') then
    alter table SYS_DISCOUNT add column IDENC integer generated always as (SELF_ADDID) stored;
  end if;
end $$;
alter table SYS_DISCOUNT alter column CLASS type varchar(80);
create index if not exists IX_SYS_DISCOUNT_MEMBER on SYS_DISCOUNT (CTYPE, MEMBERCLASS, CLASS, SELF_ADDID);

-- The lowest retail and wholesale discount an operator may give (0 or no
-- row: no limit).
create table if not exists PUB_OPERATORDISCOUNT (
  OPERATOR_ID      varchar(15) not null primary key,
  RETAIL_DISCOUNT  numeric(12,4),
  SELL_DISCOUNT    numeric(12,4),
  LASTUPTIME       timestamp(3) default getdate()
);

-- A member's password is kept as a salted bcrypt hash of cost 10 (the
-- operators' hash); this is the one place that compares it. The password is
-- optional in the member window, so a member saved without one pays with the
-- box left empty: an empty box matches an empty password, and nothing else
-- does. A hash made at a lower cost is replaced once the password matched.
-- The member window stores the password without blanks around it, so the
-- box is read the same way at every desk (till, top-up, rental): blanks and
-- a line end a clerk or a card reader adds around it (the full-width blank
-- too, as the window's trimming has it) are not part of it.
create or replace function zandor_check_member_password(p_member text, p_password text) returns boolean
  language plpgsql volatile as $$
declare
  v_pass text;
begin
  p_password := btrim(coalesce(p_password, ''), E' \t\r\n\f\v\u3000');
  select PASS into v_pass from BAS_MEMBER where MEMBER_ID = p_member;
  if not found then
    return false;
  end if;
  if coalesce(v_pass, '') = '' then
    return coalesce(p_password, '') = '';
  end if;
  if v_pass not like '$2%' or v_pass <> crypt(coalesce(p_password, ''), v_pass) then
    return false;
  end if;
  if substr(v_pass, 5, 2) < '10' then
    update BAS_MEMBER set PASS = zandor_password_hash(p_password) where MEMBER_ID = p_member and PASS = v_pass;
  end if;
  return true;
end $$;

-- Retail settings the till and the payment dialog read; inserted once with
-- the defaults the dialog would otherwise write itself.
insert into SYS_CONFIG (KEY1, VALUE1) values ('moneyset', '0') on conflict (KEY1) do nothing;
insert into SYS_CONFIG (KEY1, VALUE1) values ('retailhead', '9') on conflict (KEY1) do nothing;
