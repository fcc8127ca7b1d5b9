-- Client and member accounts kept by the sales headers, member top-ups, and
-- the paid amounts kept by receipt and payment lines.
--
-- A header's share of an account:
--   retail bills ('T', archived '4') with a member: the member's purchases
--   (BUYBOOKMONEY) and points (MONEY1) by MONEY_S;
--   every other sales header with a client: the client's turnover (FFLOAT3)
--   by MONEY_S + OTHER_FEE and amount owed (FFLOAT4) by MONEY_S + OTHER_FEE - PAID.
-- Inserts add the share, deletes take it off, updates take the old share off
-- and add the new one, all in the writing transaction.

create or replace function zandor_is_retail(p_ctype text) returns boolean
  language sql immutable as $$ select coalesce(p_ctype, '') in ('T', '4') $$;

-- Points a bill takes back (a till return, a sale lowered or deleted) must
-- still be held: once spent on an exchange or cleared they are gone, and
-- taking them again would leave the member owing points that no row pays
-- for. Decided on the member's row as the update locks it, so two tills
-- taking points back queue and the second sees the first. A bill received
-- from another site was decided there, where the member held the points,
-- whether it comes by the exchange or by a table file (read through these
-- rules, its members rebuilt from their rows after): this site may have
-- spent them meanwhile, and refusing the bill would refuse that shop's
-- whole file for good while the return stands there.
create or replace function zandor_member_add(p_member text, p_amount numeric) returns void
  language plpgsql as $$
declare
  v_points numeric(14,2);
begin
  if coalesce(p_member, '') <> '' and coalesce(p_amount, 0) <> 0 then
    -- (said with the figures, before the member's floor would say it
    -- plainly: a member below 0 already, after another shop's return came
    -- by table file, meets it on every return here)
    if p_amount < 0 and not zandor_exchanging() and not zandor_receiving() then
      select MONEY1 into v_points from BAS_MEMBER where MEMBER_ID = p_member for update;
      if v_points + p_amount < 0 then
        raise exception '会员积分不足!会员%现有积分%，这张单据要扣减%积分。可不输入会员号退货，或先在会员充值中补足积分。',
          trim(p_member), to_char(v_points, 'FM9999999999990.00'), to_char(-p_amount, 'FM9999999999990.00');
      end if;
    end if;
    update BAS_MEMBER set BUYBOOKMONEY = BUYBOOKMONEY + p_amount, MONEY1 = MONEY1 + p_amount
     where MEMBER_ID = p_member;
  end if;
end $$;

create or replace function zandor_client_add(p_client text, p_turnover numeric, p_owed numeric) returns void
  language plpgsql as $$
begin
  if coalesce(p_client, '') <> '' and (coalesce(p_turnover, 0) <> 0 or coalesce(p_owed, 0) <> 0) then
    update BAS_CLIENT set FFLOAT3 = FFLOAT3 + coalesce(p_turnover, 0), FFLOAT4 = FFLOAT4 + coalesce(p_owed, 0)
     where CLIENT_NO = p_client;
  end if;
end $$;

-- Amounts of a stored header are never empty: an empty value would empty
-- the account it is added to.
create or replace function zandor_sellmaster_amounts() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_SELLMASTER_AMOUNTS') then return new; end if;
  new.MONEY_S := coalesce(new.MONEY_S, 0);
  new.OTHER_FEE := coalesce(new.OTHER_FEE, 0);
  new.PAID := coalesce(new.PAID, 0);
  return new;
end $$;
drop trigger if exists TR_SELLMASTER_AMOUNTS on SAL_SELLMASTER;
create trigger TR_SELLMASTER_AMOUNTS before insert or update on SAL_SELLMASTER
  for each row execute function zandor_sellmaster_amounts();

-- New headers put their amounts on their members (retail) and clients
-- (every other kind). Headers come many in one statement (a site's
-- exchange, an import), so the rule runs once per statement and writes each
-- member and client once with the sum of its headers, which ends where the
-- headers one by one would. Written once per header, a wholesaler's client
-- kept a version of its row per bill within the transaction, and every later
-- write or lookup of that client walked them all (a site's first exchange:
-- 50,000 bills of one client, then each of its receipts).
create or replace function zandor_tr_sellmaster_ins() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_SELLMASTER_INS') then return null; end if;
  -- in key order, as concurrent saves take them
  perform zandor_member_add(s.MEMBER_ID, s.amt)
     from (select MEMBER_ID, sum(coalesce(MONEY_S, 0)) as amt from new_bills
            where zandor_is_retail(CTYPE) group by MEMBER_ID order by MEMBER_ID) s;
  perform zandor_client_add(s.CLIENT_ID, s.turnover, s.owed)
     from (select CLIENT_ID, sum(coalesce(MONEY_S + OTHER_FEE, 0)) as turnover,
                  sum(coalesce(MONEY_S + OTHER_FEE - PAID, 0)) as owed
             from new_bills where not zandor_is_retail(CTYPE) group by CLIENT_ID order by CLIENT_ID) s;
  return null;
end $$;
drop trigger if exists TR_SELLMASTER_INS on SAL_SELLMASTER;
create trigger TR_SELLMASTER_INS after insert on SAL_SELLMASTER
  referencing new table as new_bills
  for each statement execute function zandor_tr_sellmaster_ins();

-- The till writes its own balance deduction; this rule has nothing to do.
create or replace function zandor_tr_sellmaster_ins1() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_SELLMASTER_INS1') then return null; end if;
  return null;
end $$;
drop trigger if exists TR_SELLMASTER_INS1 on SAL_SELLMASTER;
create trigger TR_SELLMASTER_INS1 after insert on SAL_SELLMASTER
  for each row execute function zandor_tr_sellmaster_ins1();

create or replace function zandor_tr_sellmaster_del() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_SELLMASTER_DEL') then return null; end if;
  if zandor_is_retail(old.CTYPE) then
    perform zandor_member_add(old.MEMBER_ID, -old.MONEY_S);
  else
    perform zandor_client_add(old.CLIENT_ID, -(old.MONEY_S + old.OTHER_FEE), -(old.MONEY_S + old.OTHER_FEE - old.PAID));
  end if;
  insert into SYS_LOGNEW (OP_TYPE, ORDER_NO, OP_NAME, OP_DATE)
  values ('删除销售单据', old.ORDER_NO, old.OPERATOR, getdate());
  return null;
end $$;
drop trigger if exists TR_SELLMASTER_DEL on SAL_SELLMASTER;
create trigger TR_SELLMASTER_DEL after delete on SAL_SELLMASTER
  for each row execute function zandor_tr_sellmaster_del();

-- An edited header moves its share: off the old member or client, onto the
-- new one; with the partner unchanged only the difference is applied. An
-- edit of the amounts is therefore complete when the save commits.
create or replace function zandor_tr_sellmaster_up1() returns trigger
  language plpgsql as $$
declare
  om text; nm text;
  oc text; nc text;
  o3 numeric; o4 numeric; n3 numeric; n4 numeric;
begin
  if zandor_trigger_off('TR_SELLMASTER_UP1') then return null; end if;
  om := case when zandor_is_retail(old.CTYPE) then nullif(old.MEMBER_ID, '') end;
  nm := case when zandor_is_retail(new.CTYPE) then nullif(new.MEMBER_ID, '') end;
  if om is not distinct from nm then
    perform zandor_member_add(nm, new.MONEY_S - old.MONEY_S);
  else
    perform zandor_member_add(om, -old.MONEY_S);
    perform zandor_member_add(nm, new.MONEY_S);
  end if;

  oc := case when not zandor_is_retail(old.CTYPE) then nullif(old.CLIENT_ID, '') end;
  nc := case when not zandor_is_retail(new.CTYPE) then nullif(new.CLIENT_ID, '') end;
  o3 := old.MONEY_S + old.OTHER_FEE;  o4 := o3 - old.PAID;
  n3 := new.MONEY_S + new.OTHER_FEE;  n4 := n3 - new.PAID;
  if oc is not distinct from nc then
    perform zandor_client_add(nc, n3 - o3, n4 - o4);
  else
    perform zandor_client_add(oc, -o3, -o4);
    perform zandor_client_add(nc, n3, n4);
  end if;
  return null;
end $$;
drop trigger if exists TR_SELLMASTER_UP1 on SAL_SELLMASTER;
create trigger TR_SELLMASTER_UP1 after update on SAL_SELLMASTER
  for each row execute function zandor_tr_sellmaster_up1();

-- Settled mark: a change of PAID that covers the bill marks it settled; the
-- mark is never taken back. Part of the same rule, switched with it.
create or replace function zandor_tr_sellmaster_settled() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_SELLMASTER_UP1') then return new; end if;
  if new.PAID is distinct from old.PAID and abs(new.PAID) >= abs(new.MONEY_S + new.OTHER_FEE) then
    new.STS := '1';
  end if;
  return new;
end $$;
drop trigger if exists TR_SELLMASTER_UP1_STS on SAL_SELLMASTER;
create trigger TR_SELLMASTER_UP1_STS before update on SAL_SELLMASTER
  for each row execute function zandor_tr_sellmaster_settled();

-- Member top-ups: each row moves the member's balance, deposit and points,
-- and the top-up part of the points (ADDMONEYPOINTS) with them.
create or replace function zandor_addmoney_apply(p_member text, p_keep numeric, p_yj numeric, p_points numeric)
  returns void language plpgsql as $$
begin
  if coalesce(p_member, '') <> '' then
    update BAS_MEMBER set MEMBERKEEPMONEY = MEMBERKEEPMONEY + coalesce(p_keep, 0),
                          YAJIN = YAJIN + coalesce(p_yj, 0),
                          MONEY1 = MONEY1 + coalesce(p_points, 0),
                          ADDMONEYPOINTS = ADDMONEYPOINTS + coalesce(p_points, 0)
     where MEMBER_ID = p_member;
  end if;
end $$;

create or replace function zandor_tr_addmoney_ins() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_ADDMONEY_INS') then return null; end if;
  perform zandor_addmoney_apply(new.MEMBER_ID, new.MONEY_KEEP, new.MONEY_YJ, new.FFLOAT1);
  return null;
end $$;
drop trigger if exists TR_ADDMONEY_INS on SAL_ADDMONEY;
create trigger TR_ADDMONEY_INS after insert on SAL_ADDMONEY
  for each row execute function zandor_tr_addmoney_ins();

create or replace function zandor_tr_addmoney_up() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_ADDMONEY_UP') then return null; end if;
  if old.MEMBER_ID is not distinct from new.MEMBER_ID then
    perform zandor_addmoney_apply(new.MEMBER_ID, new.MONEY_KEEP - old.MONEY_KEEP,
                                  new.MONEY_YJ - old.MONEY_YJ, new.FFLOAT1 - old.FFLOAT1);
  else
    perform zandor_addmoney_apply(old.MEMBER_ID, -old.MONEY_KEEP, -old.MONEY_YJ, -old.FFLOAT1);
    perform zandor_addmoney_apply(new.MEMBER_ID, new.MONEY_KEEP, new.MONEY_YJ, new.FFLOAT1);
  end if;
  return null;
end $$;
drop trigger if exists TR_ADDMONEY_UP on SAL_ADDMONEY;
create trigger TR_ADDMONEY_UP after update on SAL_ADDMONEY
  for each row execute function zandor_tr_addmoney_up();

-- A row taken away takes its money back: whoever deletes it (the top-up
-- window, a return's fee, the site exchange applying the other site's
-- deletion) leaves the balance as if the row had never been written.
create or replace function zandor_tr_addmoney_del() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_ADDMONEY_DEL') then return null; end if;
  perform zandor_addmoney_apply(old.MEMBER_ID, -old.MONEY_KEEP, -old.MONEY_YJ, -old.FFLOAT1);
  return null;
end $$;
drop trigger if exists TR_ADDMONEY_DEL on SAL_ADDMONEY;
create trigger TR_ADDMONEY_DEL after delete on SAL_ADDMONEY
  for each row execute function zandor_tr_addmoney_del();

-- The floors of a member's money: no write here takes his balance, his
-- deposit or his points below 0, whatever switches its transaction has off
-- (a bulk step's switch covers its own bookkeeping, never the floor): the
-- top-up window, the batch top-up, the till, the lending desk's fee, a
-- repair, a typed statement. Only a write that lowers a figure is looked
-- at: a member already below 0 (from before this rule, or by the roads
-- below) keeps his figure, and money added to it passes. Rows received from
-- another site of the chain were decided there (the exchange, a table
-- file, the dump).
create or replace function zandor_tr_member_floor() returns trigger
  language plpgsql as $$
begin
  -- (nor a road's rebuild of the accounts its rows moved, which lands on
  -- what those rows say: refusing it would refuse the whole file for good)
  if zandor_exchanging() or zandor_receiving()
     or coalesce(current_setting('zandor.received_accounts', true), '') = 'on' then
    return new;
  end if;
  if new.MEMBERKEEPMONEY < 0 and new.MEMBERKEEPMONEY < old.MEMBERKEEPMONEY then
    raise exception '会员余额不足!';
  end if;
  if new.YAJIN < 0 and new.YAJIN < old.YAJIN then
    raise exception '会员押金不足!';
  end if;
  if new.MONEY1 < 0 and new.MONEY1 < old.MONEY1 then
    raise exception '会员积分不足!';
  end if;
  return new;
end $$;
drop trigger if exists TR_MEMBER_FLOOR on BAS_MEMBER;
create trigger TR_MEMBER_FLOOR before update of MEMBERKEEPMONEY, YAJIN, MONEY1 on BAS_MEMBER
  for each row execute function zandor_tr_member_floor();

-- A balance and a deposit are the sums of the member's rows, which the
-- top-up rules move as each row is written. A row written while those rules
-- are switched off moves nothing now, but the next rebuild of the member
-- (充值重算, a load's account rebuild) would: such a row may not take the
-- sums of his rows below 0 either. Decided with the member's row locked,
-- so two writers lowering it queue and the second sees the first.
create or replace function zandor_addmoney_floor(p_member text, p_keep numeric, p_yj numeric) returns void
  language plpgsql as $$
declare
  v_keep numeric;
  v_yj numeric;
begin
  if coalesce(p_member, '') = '' or (coalesce(p_keep, 0) >= 0 and coalesce(p_yj, 0) >= 0)
     or zandor_exchanging() or zandor_receiving() then
    return;
  end if;
  perform 1 from BAS_MEMBER where MEMBER_ID = p_member for update;
  select coalesce(sum(MONEY_KEEP), 0), coalesce(sum(MONEY_YJ), 0) into v_keep, v_yj
    from SAL_ADDMONEY where MEMBER_ID = p_member;
  if coalesce(p_keep, 0) < 0 and v_keep < 0 then
    raise exception '会员余额不足!';
  end if;
  if coalesce(p_yj, 0) < 0 and v_yj < 0 then
    raise exception '会员押金不足!';
  end if;
end $$;

create or replace function zandor_tr_addmoney_floor() returns trigger
  language plpgsql as $$
begin
  -- with the rule on, the member's figures moved and met their own floor
  if tg_op = 'INSERT' then
    if zandor_trigger_off('TR_ADDMONEY_INS') then
      perform zandor_addmoney_floor(new.MEMBER_ID, new.MONEY_KEEP, new.MONEY_YJ);
    end if;
  elsif tg_op = 'DELETE' then
    if zandor_trigger_off('TR_ADDMONEY_DEL') then
      perform zandor_addmoney_floor(old.MEMBER_ID, -old.MONEY_KEEP, -old.MONEY_YJ);
    end if;
  elsif not zandor_trigger_off('TR_ADDMONEY_UP') then
    null;
  elsif old.MEMBER_ID is not distinct from new.MEMBER_ID then
    perform zandor_addmoney_floor(new.MEMBER_ID, new.MONEY_KEEP - old.MONEY_KEEP, new.MONEY_YJ - old.MONEY_YJ);
  else
    perform zandor_addmoney_floor(old.MEMBER_ID, -old.MONEY_KEEP, -old.MONEY_YJ);
    perform zandor_addmoney_floor(new.MEMBER_ID, new.MONEY_KEEP, new.MONEY_YJ);
  end if;
  return null;
end $$;
drop trigger if exists TR_ADDMONEY_FLOOR on SAL_ADDMONEY;
create trigger TR_ADDMONEY_FLOOR after insert or update or delete on SAL_ADDMONEY
  for each row execute function zandor_tr_addmoney_floor();

-- Receipt and payment lines ------------------------------------------------

-- Switches a trigger of this session on or off until the transaction ends
-- and returns its previous state, so a rule can restore it afterwards.
create or replace function zandor_trigger_swap(p_name text, p_value text) returns text
  language plpgsql as $$
declare
  prev text := coalesce(current_setting('zandor.off.' || lower(p_name), true), '');
begin
  perform set_config('zandor.off.' || lower(p_name), p_value, true);
  return prev;
end $$;

-- Receipt lines act only for this database's department (or when none is
-- set). Lines the site exchange brings in act as they did at the site that
-- wrote them: the exchange names that site's department for its
-- transaction (zandor.exchange_site).
create or replace function zandor_rece_applies(p_store1 text) returns boolean
  language sql stable as $$
    select coalesce(nullif(current_setting('zandor.exchange_site', true), ''),
                    (select VALUE1 from SYS_CONFIG where KEY1 = 'store_no1'), '') in ('', coalesce(p_store1, ''))
  $$;

-- Whether a stored receipt line acted here (what a rebuild of PAID counts):
-- as the rule above decided when the line was written, here or, for a
-- received one, at the site its document came from (p_doc_store1, the
-- document's department; none for a document written here). A line and a
-- document both without a department were written while this site had
-- none, a single shop's, where every line acts: a shop that joins a chain
-- keeps the receipts it took before.
create or replace function zandor_rece_applied(p_store1 text, p_doc_store1 text) returns boolean
  language sql stable as $$
    select (coalesce(p_store1, '') = '' and coalesce(p_doc_store1, '') = '')
        or coalesce(nullif(p_doc_store1, ''),
                    (select VALUE1 from SYS_CONFIG where KEY1 = 'store_no1'), '') in ('', coalesce(p_store1, ''))
  $$;

-- A receipt of p_amount on sales bill p_outno: the bill's PAID rises and its
-- client owes less. The sales update rules stay out of the rule's own changes.
-- The client is read from the row the update locked (the bill as committed
-- by anyone who changed it meanwhile), never from an earlier unlocked read:
-- a bill moved to another client or deleted in between settles the client it
-- has now, or nobody.
-- Receipts of p_amounts on sales bills p_outnos (pairwise; a bill may come
-- more than once): each bill and each client is written once with the sum
-- of its receipts, which ends where the receipts one by one would. A client
-- written once per receipt within one transaction keeps a version of its
-- row per receipt, and each write walks them all: the time of a site's
-- first exchange grew with the square of its largest client's receipts.
-- Bills are locked in key order, as concurrent receipts take them.
create or replace function zandor_rece_apply_all(p_outnos text[], p_amounts numeric[]) returns void
  language plpgsql as $$
declare
  p1  text;
  p2  text;
  n   bigint;
begin
  p1 := zandor_trigger_swap('TR_SELLMASTER_UP1', 'on');
  p2 := zandor_trigger_swap('TR_SELLDETAIL_UPD', 'on');
  perform 1 from SAL_SELLMASTER m where m.ORDER_NO = any(p_outnos) order by m.ORDER_NO for update;
  with x as (select u.o as OUTNO, sum(coalesce(u.a, 0)) as amt from unnest(p_outnos, p_amounts) as u(o, a)
              where u.o is not null group by u.o),
  bills as (update SAL_SELLMASTER m set PAID = coalesce(m.PAID, 0) + x.amt, LASTUPTIME = getdate()
              from x where m.ORDER_NO = x.OUTNO
            returning m.ORDER_NO, m.CLIENT_ID, m.CTYPE, x.amt),
  -- The lines' stamp makes the bill travel whole from where the receipt was
  -- written; a received receipt's bill came with its own stamps, and
  -- rewriting its lines here would only cost (a site's first exchange brings
  -- every receipt of every bill).
  lines as (update SAL_SELLDETAIL d set LASTUPTIME = getdate()
             where not zandor_exchanging() and d.ORDER_NO in (select ORDER_NO from bills)
            returning 1),
  -- retail bills are not on a client's account
  clients as (update BAS_CLIENT c set FFLOAT4 = c.FFLOAT4 - s.amt
                from (select CLIENT_ID, sum(amt) as amt from bills
                       where coalesce(CLIENT_ID, '') <> '' and amt <> 0 and not zandor_is_retail(CTYPE)
                       group by CLIENT_ID) s
               where c.CLIENT_NO = s.CLIENT_ID
              returning 1)
  select count(*) into n from bills;
  perform zandor_trigger_swap('TR_SELLMASTER_UP1', p1);
  perform zandor_trigger_swap('TR_SELLDETAIL_UPD', p2);
end $$;

create or replace function zandor_rece_apply(p_outno text, p_amount numeric) returns void
  language sql as $$ select zandor_rece_apply_all(array[p_outno], array[p_amount]) $$;

-- New receipt lines arrive in sets (a receipt's lines in one insert, a
-- site's receipts in one exchange), so the rule runs once per statement.
create or replace function zandor_tr_recedetail_sal() returns trigger
  language plpgsql as $$
declare
  outnos   text[];
  amounts  numeric[];
begin
  if zandor_trigger_off('TR_RECEDETAIL_SAL') then return null; end if;
  select array_agg(OUTNO), array_agg(PAID) into outnos, amounts
    from new_lines where zandor_rece_applies(STORE_NO1);
  if outnos is not null then
    perform zandor_rece_apply_all(outnos, amounts);
  end if;
  return null;
end $$;
drop trigger if exists TR_RECEDETAIL_SAL on ARP_RECEDETAIL;
create trigger TR_RECEDETAIL_SAL after insert on ARP_RECEDETAIL
  referencing new table as new_lines
  for each statement execute function zandor_tr_recedetail_sal();

-- Whether a stored line acted here, for taking it back: a line the
-- exchange applies acts as at the site that wrote it; any other as a
-- rebuild of PAID counts it, by its receipt's department. (The other
-- site's receipt on this site's bill never acted here, so deleting it
-- here takes nothing back.)
create or replace function zandor_rece_line_acted(p_store1 text, p_billno text) returns boolean
  language sql stable as $$
    select case when nullif(current_setting('zandor.exchange_site', true), '') is not null
                then zandor_rece_applies(p_store1)
                else zandor_rece_applied(p_store1, (select r.STORE_NO1 from ARP_RECE r where r.BILLNO = p_billno)) end
  $$;

create or replace function zandor_tr_recedetail_del() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_RECEDETAIL_DEL') then return null; end if;
  if zandor_rece_line_acted(old.STORE_NO1, old.BILLNO) then
    perform zandor_rece_apply(old.OUTNO, -old.PAID);
  end if;
  return null;
end $$;
drop trigger if exists TR_RECEDETAIL_DEL on ARP_RECEDETAIL;
create trigger TR_RECEDETAIL_DEL after delete on ARP_RECEDETAIL
  for each row execute function zandor_tr_recedetail_del();

-- A changed amount applies the difference; a line moved to another bill
-- takes its amount along.
create or replace function zandor_tr_recedetail_up() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_RECEDETAIL_UP') then return null; end if;
  if old.PAID is distinct from new.PAID or old.OUTNO is distinct from new.OUTNO
     or old.STORE_NO1 is distinct from new.STORE_NO1 then
    if zandor_rece_line_acted(old.STORE_NO1, old.BILLNO) then
      perform zandor_rece_apply(old.OUTNO, -old.PAID);
    end if;
    if zandor_rece_line_acted(new.STORE_NO1, new.BILLNO) then
      perform zandor_rece_apply(new.OUTNO, new.PAID);
    end if;
  end if;
  return null;
end $$;
drop trigger if exists TR_RECEDETAIL_UP on ARP_RECEDETAIL;
create trigger TR_RECEDETAIL_UP after update on ARP_RECEDETAIL
  for each row execute function zandor_tr_recedetail_up();

-- A payment of p_amount on goods receipt p_outno raises its PAID; no
-- supplier total changes. The purchase update rules stay out of it.
create or replace function zandor_pay_apply(p_outno text, p_amount numeric) returns void
  language plpgsql as $$
declare
  p1 text;
  p2 text;
begin
  if not exists (select 1 from PUR_LOADMASTER where ORDER_NO = p_outno) then return; end if;
  p1 := zandor_trigger_swap('TR_IN_UPD', 'on');
  p2 := zandor_trigger_swap('TR_LOADMASTER_UP1', 'on');
  update PUR_LOADMASTER set PAID = coalesce(PAID, 0) + coalesce(p_amount, 0), LASTUPTIME = getdate()
   where ORDER_NO = p_outno;
  if not zandor_exchanging() then
    update PUR_LOADDETAIL set LASTUPTIME = getdate() where ORDER_NO = p_outno;
  end if;
  perform zandor_trigger_swap('TR_IN_UPD', p1);
  perform zandor_trigger_swap('TR_LOADMASTER_UP1', p2);
end $$;

create or replace function zandor_tr_paydetail_pur() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_PAYDETAIL_PUR') then return null; end if;
  perform zandor_pay_apply(new.OUTNO, new.PAID);
  return null;
end $$;
drop trigger if exists TR_PAYDETAIL_PUR on ARP_PAYDETAIL;
create trigger TR_PAYDETAIL_PUR after insert on ARP_PAYDETAIL
  for each row execute function zandor_tr_paydetail_pur();

create or replace function zandor_tr_paydetail_del() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_PAYDETAIL_DEL') then return null; end if;
  perform zandor_pay_apply(old.OUTNO, -old.PAID);
  return null;
end $$;
drop trigger if exists TR_PAYDETAIL_DEL on ARP_PAYDETAIL;
create trigger TR_PAYDETAIL_DEL after delete on ARP_PAYDETAIL
  for each row execute function zandor_tr_paydetail_del();

create or replace function zandor_tr_paydetail_up() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_PAYDETAIL_UP') then return null; end if;
  if old.PAID is distinct from new.PAID or old.OUTNO is distinct from new.OUTNO then
    perform zandor_pay_apply(old.OUTNO, -old.PAID);
    perform zandor_pay_apply(new.OUTNO, new.PAID);
  end if;
  return null;
end $$;
drop trigger if exists TR_PAYDETAIL_UP on ARP_PAYDETAIL;
create trigger TR_PAYDETAIL_UP after update on ARP_PAYDETAIL
  for each row execute function zandor_tr_paydetail_up();

-- Bills, orders and settlements name their client or supplier; one that was
-- merged away since the clerk typed it is refused with a message
-- (zandor_require_partner), so no amount is booked to a record that is gone.
-- TG_ARGV: the partner table, the column naming the partner. A changed
-- partner is asked row by row, before the row is written.
create or replace function zandor_tr_require_partner() returns trigger
  language plpgsql as $$
declare
  code text;
  was  text;
begin
  if zandor_trigger_off(TG_NAME) then return new; end if;
  -- The column is read by its name, as only the branch that runs resolves
  -- its field: turning the whole row into JSON to pick one field out of it
  -- cost an exchange's insert of 100,000 headers 1.6 s.
  case upper(TG_ARGV[1])
    when 'CLIENT_ID' then
      code := new.CLIENT_ID;
      was := old.CLIENT_ID;
    when 'CUSTNO' then
      code := new.CUSTNO;
      was := old.CUSTNO;
    else
      code := to_jsonb(new) ->> lower(TG_ARGV[1]);
      was := to_jsonb(old) ->> lower(TG_ARGV[1]);
  end case;
  if code is distinct from was then
    perform zandor_require_partner(TG_ARGV[0], code);
  end if;
  return new;
end $$;

-- New rows are asked once per statement, each partner they name once: a
-- site's first exchange inserts hundreds of thousands of bills naming a few
-- hundred partners, and the rule asked per row cost it 6 s. The partners
-- are held as the row rule holds each (key share) before the first one
-- missing is asked about. TG_ARGV as above, then the name the rule is
-- switched off by (the row rule's).
create or replace function zandor_tr_require_partners() returns trigger
  language plpgsql as $$
declare
  codes text[];
  code text;
begin
  if zandor_trigger_off(TG_ARGV[2]) then return null; end if;
  execute format('select array_agg(distinct c order by c) from (select %I::text as c from new_rows) x '
                 'where coalesce(trim(c), '''') <> ''''', lower(TG_ARGV[1]))
    into codes;
  if codes is null then
    return null;
  end if;
  if upper(TG_ARGV[0]) = 'BAS_CLIENT' then
    perform 1 from BAS_CLIENT where CLIENT_NO = any(codes) order by CLIENT_NO for key share;
    select min(c) into code from unnest(codes) c where not exists (select 1 from BAS_CLIENT k where k.CLIENT_NO = c)
       and exists (select 1 from ZANDOR_MERGED_AWAY g where g.KIND = 'BAS_CLIENT' and g.OLD_KEY = c);
  else
    perform 1 from BAS_PROVIDE where CLIENT_NO = any(codes) order by CLIENT_NO for key share;
    select min(c) into code from unnest(codes) c where not exists (select 1 from BAS_PROVIDE k where k.CLIENT_NO = c)
       and exists (select 1 from ZANDOR_MERGED_AWAY g where g.KIND = 'BAS_PROVIDE' and g.OLD_KEY = c);
  end if;
  -- (raises the row rule's refusal)
  if code is not null then
    perform zandor_require_partner(TG_ARGV[0], code);
  end if;
  return null;
end $$;
do $$
declare
  t record;
  row_rule text;
begin
  for t in select * from (values ('SAL_SELLMASTER', 'BAS_CLIENT', 'CLIENT_ID'), ('SAL_ORDERMASTER', 'BAS_CLIENT', 'CLIENT_ID'),
                                 ('ARP_RECE', 'BAS_CLIENT', 'CUSTNO'), ('PUR_LOADMASTER', 'BAS_PROVIDE', 'CLIENT_ID'),
                                 ('PUR_ORDERMASTER', 'BAS_PROVIDE', 'CLIENT_ID'), ('ARP_PAY', 'BAS_PROVIDE', 'CUSTNO'))
                          as x(tab, partner, col) loop
    row_rule := lower('TR_' || t.tab || '_PARTNER');
    execute format('drop trigger if exists %I on %I', row_rule, lower(t.tab));
    execute format('create trigger %I before update of %I on %I for each row '
                   'execute function zandor_tr_require_partner(%L, %L)',
                   row_rule, lower(t.col), lower(t.tab), t.partner, t.col);
    execute format('drop trigger if exists %I on %I', row_rule || '_ins', lower(t.tab));
    execute format('create trigger %I after insert on %I referencing new table as new_rows for each statement '
                   'execute function zandor_tr_require_partners(%L, %L, %L)',
                   row_rule || '_ins', lower(t.tab), t.partner, t.col, row_rule);
  end loop;
end $$;
