-- The lending desk: views over rentals ('L') and returns ('R') of
-- SAL_HIREMASTER/SAL_HIREDETAIL, and the rules a saved return sets off.

create or replace view VWHIRE_DETAIL as
select m.ORDER_NO, m.MEMBER_ID, m.ORDER_DATE, m.MODE_ID, m.OTHER_FEE, m.RATE, m.REMARK, m.MONEY_NO,
       m.OPERATOR, m.STORE_NO, m.LIB_NO, m.CTYPE,
       p.NAME, p.AREACODE, p.AREANAME, p.MEMBERKIND, p.ALLOWUSE,
       b.ISBN, b.BOOK_NAME, b.PUBLISH, b.PACK, b.BUSI_CLASS, d.PRICE, b.PUBLISH_DATE, b.AUTHOR,
       b.CLIENT_ID as BCLIENT_ID, b.SELF_NO, b.PAPER_COUNT, b.LIB_LOW, b.LIB_HIGH, b.ISBN_CLASS, b.GOODS_CLASS,
       d.BOOK_ID, d.SEQ_NO, d.NUMBER, d.DISCOUNT, d.LIB_POSITION, d.MONEY_SS, d.FINT1, d.FTIME1, d.STS, d.STS_TIME,
       d.PRICE * d.NUMBER as MONEY_DM
  from SAL_HIREMASTER m
  join SAL_HIREDETAIL d on d.ORDER_NO = m.ORDER_NO
  left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID
  left join BAS_MEMBER p on p.MEMBER_ID = m.MEMBER_ID;

create or replace view VWHIRE_DETAIL1 as select * from VWHIRE_DETAIL;

create or replace view VWHIRE_MASTER_AU as
select m.ORDER_NO, m.MEMBER_ID, m.ORDER_DATE, m.MODE_ID, m.OTHER_FEE, m.RATE, m.TO_DATE, m.RESP_NO, m.REMARK,
       m.MONEY_NO, m.OPERATOR, m.STORE_NO, m.LIB_NO, m.ACCOUNTNO, m.PURNO, m.BOOK_SUM, m.MONEY_M, m.REC_NUM,
       m.CTYPE, m.POS_PAY, m.POS_CHANGE, m.FAUDIT_FLAG, m.FAUDIT_TIME, m.FAUDIT_NAME,
       p.NAME, p.AREACODE, p.AREANAME, p.MEMBERKIND, p.ALLOWUSE
  from SAL_HIREMASTER m left join BAS_MEMBER p on p.MEMBER_ID = m.MEMBER_ID;

create or replace view VWHIRE_MASTER as
select m.ORDER_NO, m.MEMBER_ID, m.ORDER_DATE, m.CTYPE, m.OPERATOR, m.LIB_NO, m.MODE_ID, m.STORE_NO,
       m.BOOK_SUM, m.REC_NUM, m.MONEY_M, m.MONEY_S, m.MONEY_SS, m.MONEY_NO, m.POS_PAY, m.POS_CHANGE, m.REMARK,
       m.PURNO, m.FSTR1, m.FSTR2, m.PRINT_NUM,
       p.NAME, p.MEMBERKIND, p.AREACODE, p.AREANAME
  from SAL_HIREMASTER m left join BAS_MEMBER p on p.MEMBER_ID = m.MEMBER_ID;

-- Every rental and return line with its fee; quantities count copies
-- (a return's stored negative quantity counts as the copies it brought back).
create or replace view VWHIRE_DETAILCNT as
select m.ORDER_NO, m.CTYPE, m.MEMBER_ID, m.ORDER_DATE, m.LIB_NO, m.OPERATOR, m.MODE_ID,
       d.BOOK_ID, b.ISBN, b.BOOK_NAME, b.PUBLISH, d.PRICE, b.BUSI_CLASS, abs(d.NUMBER) as NUMBER, d.MONEY_SS
  from SAL_HIREMASTER m
  join SAL_HIREDETAIL d on d.ORDER_NO = m.ORDER_NO
  left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID;

create index if not exists IX_SAL_HIREMASTER_PURNO on SAL_HIREMASTER (PURNO) where PURNO is not null;

-- Every rule of a return takes the rental's header row first (then the
-- member's row through the fee), so two desks returning copies of one
-- rental, or a desk modifying the rental while another returns from it,
-- queue there and each decides on what the other committed.
create or replace function zandor_hire_lock_rental(p_rental text) returns boolean
  language plpgsql as $$
begin
  if p_rental is null then return false; end if;
  perform 1 from SAL_HIREMASTER where ORDER_NO = p_rental and CTYPE = 'L' for update;
  return found;
end $$;

-- The deposit of a rental goes back once, with the return that brings its
-- last copy in, and stays on that return: the day it was handed over keeps
-- it in its figures. `p_return` (a return of the rental whose lines have
-- just come in) carries the deposit when nothing is out any more and no
-- other return carries it; otherwise it carries none. Only that return's
-- row is written. Called with the rental's header locked.
create or replace function zandor_hire_settle_deposit(p_rental text, p_return text) returns void
  language plpgsql as $$
declare
  v_deposit numeric(14,2);
  v_due numeric(14,2) := 0;
begin
  select coalesce(MONEY_NO, 0) into v_deposit from SAL_HIREMASTER where ORDER_NO = p_rental and CTYPE = 'L';
  if not found or p_return is null then return; end if;
  if v_deposit <> 0
     and not exists (select 1 from SAL_HIREDETAIL where ORDER_NO = p_rental and coalesce(STS, '0') = '0')
     and not exists (select 1 from SAL_HIREMASTER where PURNO = p_rental and CTYPE = 'R'
                        and ORDER_NO <> p_return and coalesce(MONEY_NO, 0) <> 0) then
    v_due := v_deposit;
  end if;
  update SAL_HIREMASTER set MONEY_NO = v_due
   where ORDER_NO = p_return and PURNO = p_rental and CTYPE = 'R' and MONEY_NO is distinct from v_due;
end $$;

-- A copy of return `p_return` goes back out on its rental. The return that
-- handed the deposit back may give it back with the copy (it no longer
-- brings the last copy in); while another return carries it, no copy goes
-- out again: the member has had the deposit back.
create or replace function zandor_hire_unsettle_deposit(p_rental text, p_return text) returns void
  language plpgsql as $$
declare
  v_carrier text;
begin
  select ORDER_NO into v_carrier from SAL_HIREMASTER
   where PURNO = p_rental and CTYPE = 'R' and ORDER_NO is distinct from p_return and coalesce(MONEY_NO, 0) <> 0
   order by ORDER_NO limit 1;
  if v_carrier is not null then
    raise exception '这张租借单的押金已随还书单%退还，不能再从还书单上取下已还的书！', v_carrier;
  end if;
  update SAL_HIREMASTER set MONEY_NO = 0
   where ORDER_NO = p_return and CTYPE = 'R' and coalesce(MONEY_NO, 0) <> 0;
end $$;

-- A return line takes its copy off the rental it names (PURNO): the rental
-- line of that book must still be out. Two desks returning the same copy
-- queue on the rental's header lock; the second finds it returned and its
-- whole save is rolled back, balance movement included.
create or replace function zandor_tr_hiredetail_return() returns trigger
  language plpgsql as $$
declare
  v_rental text;
  n integer;
begin
  if zandor_trigger_off('TR_HIREDETAIL_RETURN') then return null; end if;
  select PURNO into v_rental from SAL_HIREMASTER where ORDER_NO = new.ORDER_NO and CTYPE = 'R';
  if v_rental is null then return null; end if;
  perform zandor_hire_lock_rental(v_rental);
  update SAL_HIREDETAIL d set STS = '1', STS_TIME = getdate()
   where d.ORDER_NO = v_rental and d.BOOK_ID = new.BOOK_ID and coalesce(d.STS, '0') = '0'
     and exists (select 1 from SAL_HIREMASTER r where r.ORDER_NO = v_rental and r.CTYPE = 'L');
  get diagnostics n = row_count;
  -- A return received from another site of the chain was decided there:
  -- its rental line arrives already marked returned.
  if n = 0 and not zandor_exchanging() then
    raise exception '租借单%中没有未还的这本书（书号%），不能还书', v_rental, new.BOOK_ID;
  end if;
  perform zandor_hire_settle_deposit(v_rental, new.ORDER_NO);
  return null;
end $$;
drop trigger if exists TR_HIREDETAIL_RETURN on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_RETURN after insert on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_return();

-- A return line taken off its bill puts the copy back on loan; a deposit
-- its return handed back goes with it (see zandor_hire_unsettle_deposit).
create or replace function zandor_tr_hiredetail_unreturn() returns trigger
  language plpgsql as $$
declare
  v_rental text;
begin
  if zandor_trigger_off('TR_HIREDETAIL_RETURN') then return null; end if;
  select PURNO into v_rental from SAL_HIREMASTER where ORDER_NO = old.ORDER_NO and CTYPE = 'R';
  if v_rental is null then return null; end if;
  perform zandor_hire_lock_rental(v_rental);
  update SAL_HIREDETAIL set STS = '0', STS_TIME = null
   where ORDER_NO = v_rental and BOOK_ID = old.BOOK_ID and STS = '1';
  if found then
    perform zandor_hire_unsettle_deposit(v_rental, old.ORDER_NO);
  end if;
  return null;
end $$;
drop trigger if exists TR_HIREDETAIL_UNRETURN on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_UNRETURN after delete on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_unreturn();

-- A rental line: a title the member still has out on another rental is not
-- lent to him again; the member's row is locked first, so two desks lending
-- to one member queue and the second sees what the first committed. A
-- rental with a copy back takes no new line (its deposit was settled
-- without it).
create or replace function zandor_tr_hiredetail_onecopy() returns trigger
  language plpgsql as $$
declare
  v_member text;
begin
  if zandor_trigger_off('TR_HIREDETAIL_ONECOPY') then return new; end if;
  -- the site that lent it decided (a received line is not lent again here)
  if zandor_exchanging() then return new; end if;
  select MEMBER_ID into v_member from SAL_HIREMASTER where ORDER_NO = new.ORDER_NO and CTYPE = 'L';
  if v_member is null then return new; end if;
  -- the rental first, as every rule of a return takes it
  perform zandor_hire_lock_rental(new.ORDER_NO);
  if exists (select 1 from SAL_HIREDETAIL where ORDER_NO = new.ORDER_NO and STS = '1') then
    raise exception '这张租借单已有书归还，不能修改！';
  end if;
  perform 1 from BAS_MEMBER where MEMBER_ID = v_member for update;
  if exists (select 1 from SAL_HIREDETAIL d join SAL_HIREMASTER m on m.ORDER_NO = d.ORDER_NO
              where m.CTYPE = 'L' and m.MEMBER_ID = v_member and d.BOOK_ID = new.BOOK_ID
                and coalesce(d.STS, '0') = '0' and d.ORDER_NO <> new.ORDER_NO) then
    raise exception '租书单一本书只能选一次！';
  end if;
  return new;
end $$;
drop trigger if exists TR_HIREDETAIL_ONECOPY on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_ONECOPY before insert on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_onecopy();

-- A rental line already returned is neither changed nor taken off its
-- rental (the return names it), and once any copy of a rental is back no
-- line of it is taken off or changed to another book or quantity: the
-- returns were settled, deposit included, against the lines as they were.
-- Decided with the rental's header locked, inside the save, so a desk that
-- opened the rental before a return was saved elsewhere is refused here.
-- The returns' own marking of STS passes, and so does a new list price on a
-- copy still out.
create or replace function zandor_tr_hiredetail_returned() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_HIREDETAIL_RETURNED') then
    return case when tg_op = 'DELETE' then old else new end;
  end if;
  -- (a change the other site of the chain made was checked there)
  if not zandor_exchanging() and (tg_op = 'DELETE' or new.BOOK_ID is distinct from old.BOOK_ID or new.NUMBER is distinct from old.NUMBER
     or new.ORDER_NO is distinct from old.ORDER_NO
     or (coalesce(old.STS, '0') = '1' and new.PRICE is distinct from old.PRICE)) then
    -- locked before it is read: a return committed meanwhile is seen
    if zandor_hire_lock_rental(old.ORDER_NO) then
      if exists (select 1 from SAL_HIREDETAIL where ORDER_NO = old.ORDER_NO and STS = '1') then
        raise exception '这张租借单已有书归还，不能修改！';
      end if;
    end if;
  end if;
  return case when tg_op = 'DELETE' then old else new end;
end $$;
drop trigger if exists TR_HIREDETAIL_RETURNED on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_RETURNED before update or delete on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_returned();

-- A fee is never below 0: typed negative it would be credited to the
-- member (to his balance, or off the deposit handed back in cash). Every
-- writer of a fee meets this rule, whatever its transaction has switched
-- off; a stored negative fee from before it stays as it is until it is
-- changed, and a return received from another site was decided there.
create or replace function zandor_tr_hire_fee_floor() returns trigger
  language plpgsql as $$
begin
  if new.MONEY_SS < 0 and (tg_op = 'INSERT' or new.MONEY_SS is distinct from old.MONEY_SS)
     and not zandor_exchanging()
     and coalesce(current_setting('zandor.receiving', true), '') <> 'on' then
    raise exception '租金不能小于0！';
  end if;
  return new;
end $$;
select zandor_make_trigger(t, n, 'before insert or update of MONEY_SS', 'row', 'zandor_tr_hire_fee_floor()')
  from (values ('SAL_HIREDETAIL', 'TR_HIREDETAIL_FEE_FLOOR'), ('SAL_HIREMASTER', 'TR_HIREMASTER_FEE_FLOOR')) v (t, n);

-- The key of the stored-value row that carries a return's fee.
create or replace function zandor_hire_fee_key(p_return text) returns text
  language sql immutable as $$ select '租金' || p_return $$;

-- A return's fee paid from the member's balance is a SAL_ADDMONEY row of
-- its own (MONEY_KEEP = -fee; 0 while the fee is paid in cash), so the
-- balance always equals the sum of the member's rows, and the top-up
-- recalculation keeps it. The row follows the return: its fee, its payment
-- way (FSTR2 '1' or empty: balance; '2': cash) and its deletion; the top-up
-- rules move the balance by the row's change, so switching the payment way
-- twice moves it once. A fee is never taken from a balance that does not
-- cover it: the save (or the switch) is refused, with the member's row
-- locked, as a top-up that would overdraw the balance is.
create or replace function zandor_tr_hiremaster_up() returns trigger
  language plpgsql as $$
declare
  v_keep numeric(14,2);
  v_old numeric(14,2);
  v_balance numeric(14,2);
begin
  if zandor_trigger_off('TR_HIREMASTER_UP') then return null; end if;
  if tg_op = 'DELETE' then
    if old.CTYPE = 'R' then
      perform zandor_hire_lock_rental(old.PURNO);
      update SAL_ADDMONEY set MONEY_KEEP = 0 where ORDER_NO = zandor_hire_fee_key(old.ORDER_NO);
      delete from SAL_ADDMONEY where ORDER_NO = zandor_hire_fee_key(old.ORDER_NO);
      update SAL_HIREDETAIL r set STS = '0', STS_TIME = null
       where r.ORDER_NO = old.PURNO and r.STS = '1'
         and r.BOOK_ID in (select d.BOOK_ID from SAL_HIREDETAIL d where d.ORDER_NO = old.ORDER_NO);
      if found then
        perform zandor_hire_unsettle_deposit(old.PURNO, old.ORDER_NO);
      end if;
    end if;
    return null;
  end if;
  if new.CTYPE = 'L' then
    -- the deposit and the member of a rental with copies back are those its
    -- returns were settled with
    if tg_op = 'UPDATE' and not zandor_exchanging() and (new.MONEY_NO is distinct from old.MONEY_NO or new.MEMBER_ID is distinct from old.MEMBER_ID)
       and exists (select 1 from SAL_HIREDETAIL where ORDER_NO = new.ORDER_NO and STS = '1') then
      raise exception '这张租借单已有书归还，不能修改！';
    end if;
    return null;
  end if;
  if new.CTYPE is distinct from 'R' then return null; end if;
  perform zandor_hire_lock_rental(new.PURNO);
  -- Lines read before their header (a table file of lines read first)
  -- found no return to take their copies off the rental: the header does
  -- it when it comes, as they would have. A desk writes its header first,
  -- so it has no lines here yet.
  if tg_op = 'INSERT' and new.PURNO is not null then
    update SAL_HIREDETAIL r set STS = '1', STS_TIME = getdate()
     where r.ORDER_NO = new.PURNO and coalesce(r.STS, '0') = '0'
       and r.BOOK_ID in (select d.BOOK_ID from SAL_HIREDETAIL d where d.ORDER_NO = new.ORDER_NO)
       and exists (select 1 from SAL_HIREMASTER l where l.ORDER_NO = new.PURNO and l.CTYPE = 'L');
    if found then
      perform zandor_hire_settle_deposit(new.PURNO, new.ORDER_NO);
    end if;
  end if;
  v_keep := case when coalesce(new.FSTR2, '') = '2' then 0 else -coalesce(new.MONEY_SS, 0) end;
  select case when a.MEMBER_ID is not distinct from new.MEMBER_ID then a.MONEY_KEEP else 0 end into v_old
    from SAL_ADDMONEY a where a.ORDER_NO = zandor_hire_fee_key(new.ORDER_NO);
  -- a fee received from another site was taken from the balance there
  if v_keep < coalesce(v_old, 0) and not zandor_exchanging() then
    select coalesce(MEMBERKEEPMONEY, 0) into v_balance from BAS_MEMBER where MEMBER_ID = new.MEMBER_ID for update;
    if coalesce(v_balance, 0) + v_keep - coalesce(v_old, 0) < 0 then
      raise exception '会员余额不足!';
    end if;
  end if;
  insert into SAL_ADDMONEY (ORDER_NO, MEMBER_ID, ORDER_DATE, MONEY_KEEP, REMARK, OPERATOR, STORE_NO, FSTR1, LASTUPTIME)
  values (zandor_hire_fee_key(new.ORDER_NO), new.MEMBER_ID, coalesce(new.ORDER_DATE, getdate()), v_keep, '还书单租金',
          new.OPERATOR, new.STORE_NO, new.ORDER_NO, getdate())
  on conflict (ORDER_NO) do update
     set MONEY_KEEP = excluded.MONEY_KEEP, MEMBER_ID = excluded.MEMBER_ID, LASTUPTIME = getdate()
   where SAL_ADDMONEY.MONEY_KEEP is distinct from excluded.MONEY_KEEP
      or SAL_ADDMONEY.MEMBER_ID is distinct from excluded.MEMBER_ID;
  return null;
end $$;
drop trigger if exists TR_HIREMASTER_UP on SAL_HIREMASTER;
create trigger TR_HIREMASTER_UP after insert or update or delete on SAL_HIREMASTER
  for each row execute function zandor_tr_hiremaster_up();

-- The deposit a return hands back is the one its writer showed. The writer
-- puts the deposit it showed in MONEY_NO; the rules above then settle it on
-- what other desks committed (a copy taken off another return puts a copy
-- back out, a deposit changed on the rental). Checked once the whole save
-- is in (deferred; the bill save brings it forward so its message shows),
-- with the rental locked: a settled deposit other than the one shown
-- refuses the save, naming the refund to hand over now (the deposit, less
-- the fee when it is paid in cash). Only what the writer itself wrote is
-- compared (the rules' own updates run nested); a return received from
-- another site, by the exchange or a table file, was decided and handed
-- over there (a file never changes the rental this site holds, so its
-- deposit may be older here), and a load with the rules off keeps its
-- rows as they came: all are left out when the row is written (the marks
-- are read as zandor_exchanging() and zandor_receiving() read them, which
-- the later exchange rules define), not at the commit.
create or replace function zandor_tr_hirereturn_shown() returns trigger
  language plpgsql as $$
declare
  v_deposit numeric(14,2);
  v_refund numeric(14,2);
begin
  perform zandor_hire_lock_rental(PURNO) from SAL_HIREMASTER where ORDER_NO = new.ORDER_NO and CTYPE = 'R';
  select coalesce(MONEY_NO, 0), coalesce(MONEY_NO, 0) - case when coalesce(FSTR2, '') = '2' then coalesce(MONEY_SS, 0) else 0 end
    into v_deposit, v_refund
    from SAL_HIREMASTER where ORDER_NO = new.ORDER_NO and CTYPE = 'R';
  -- gone again within the same transaction: nothing was handed over
  if not found then return null; end if;
  if v_deposit <> coalesce(new.MONEY_NO, 0) then
    raise exception '押金已变动(现应退押金%元),请重新退款！', to_char(v_refund, 'FM9999999999990.00');
  end if;
  return null;
end $$;
drop trigger if exists TR_HIRERETURN_SHOWN on SAL_HIREMASTER;
create constraint trigger TR_HIRERETURN_SHOWN after insert on SAL_HIREMASTER
  deferrable initially deferred
  for each row when (new.CTYPE = 'R' and pg_trigger_depth() = 0 and not zandor_trigger_off('TR_HIREDETAIL_RETURN')
                     and coalesce(current_setting('zandor.exchanging', true), '') <> 'on'
                     and coalesce(current_setting('zandor.receiving', true), '') <> 'on')
  execute function zandor_tr_hirereturn_shown();
drop trigger if exists TR_HIRERETURN_SHOWN_UP on SAL_HIREMASTER;
create constraint trigger TR_HIRERETURN_SHOWN_UP after update on SAL_HIREMASTER
  deferrable initially deferred
  for each row when (new.CTYPE = 'R' and pg_trigger_depth() = 0 and new.MONEY_NO is distinct from old.MONEY_NO
                     and not zandor_trigger_off('TR_HIREDETAIL_RETURN')
                     and coalesce(current_setting('zandor.exchanging', true), '') <> 'on'
                     and coalesce(current_setting('zandor.receiving', true), '') <> 'on')
  execute function zandor_tr_hirereturn_shown();

-- The two rows of a points exchange are one event: 'JF*' + n takes the
-- points off ('积分兑换') and 'CZ*' + n credits their money ('积分变余额').
-- Either row alone changed or deleted would give the points back while the
-- money stays, or the reverse: points from nothing. The partner's key of
-- an exchange row, or null for any other row.
create or replace function zandor_points_pair(p_order text, p_remark text) returns text
  language sql immutable as $$
    select case when left(p_order, 3) = 'JF*' and p_remark = '积分兑换' then 'CZ*' || substr(p_order, 4)
                when left(p_order, 3) = 'CZ*' and p_remark = '积分变余额' then 'JF*' || substr(p_order, 4) end
  $$;

-- The fee row of a return belongs to the return: the rental rules above
-- write it from inside their own triggers. A statement of its own that
-- changes its money or deletes it is refused, so no window or typed
-- statement gives the fee back while the return still reads 余额支付 (the
-- return's payment way moves it), nor once a cleanup or a system
-- initialisation deleted the return: the member paid it all the same. A
-- till's deduction belongs to its sale (FSTR1) the same way: changing or
-- deleting it while the sale stands would give the member back money the
-- sale was paid with, and so would it once a cleanup deleted the sale.
create or replace function zandor_tr_addmoney_hirefee() returns trigger
  language plpgsql as $$
begin
  -- the rules write it (nested), and so does the site exchange, carrying
  -- what the other shop's rules wrote
  if zandor_trigger_off('TR_ADDMONEY_HIREFEE') or pg_trigger_depth() > 1 or zandor_exchanging() then
    return case when tg_op = 'DELETE' then old else new end;
  end if;
  -- A row of another site of the chain (a top-up taken there, a deduction
  -- of its till or its return desk, come by table file or dump) is that
  -- site's: its sale or return may not be held here to guard it, and a
  -- change made here would never reach the site it belongs to.
  if zandor_other_site(old.STORE_NO1) then
    raise exception '这条充值单是其他门店的资料，只能在其所属门店修改。';
  end if;
  if old.ORDER_NO = zandor_hire_fee_key(coalesce(old.FSTR1, ''))
     and (tg_op = 'DELETE' or new.ORDER_NO is distinct from old.ORDER_NO or new.FSTR1 is distinct from old.FSTR1
          or new.MONEY_KEEP is distinct from old.MONEY_KEEP or new.MONEY_YJ is distinct from old.MONEY_YJ
          or new.FFLOAT1 is distinct from old.FFLOAT1) then
    if exists (select 1 from SAL_HIREMASTER where ORDER_NO = old.FSTR1 and CTYPE = 'R') then
      raise exception '这是还书单%的租金，只能在还书单中修改！', old.FSTR1;
    end if;
    raise exception '这是还书单%的租金，还书单已整理删除，租金不能再修改或删除！', old.FSTR1;
  end if;
  -- The till's rows stay the till's whatever became of the sale: one a
  -- cleanup deleted on purpose (STS '1') was paid all the same, and keeps
  -- its mark (unmarked, 较验 would take it for a lost sale's and give it
  -- back). The one change left is the repair's own, 较验 zeroing a
  -- deduction whose sale is missing without a cleanup having deleted it.
  if old.REMARK = '零售减余额' and coalesce(old.FSTR1, '') <> ''
     and (tg_op = 'DELETE' or new.FSTR1 is distinct from old.FSTR1 or new.MONEY_KEEP is distinct from old.MONEY_KEEP
          or new.MONEY_YJ is distinct from old.MONEY_YJ or new.FFLOAT1 is distinct from old.FFLOAT1
          or new.REMARK is distinct from old.REMARK or (old.STS = '1' and new.STS is distinct from '1'))
     and not (tg_op = 'UPDATE' and old.MONEY_KEEP < 0 and new.MONEY_KEEP = 0
              and new.FSTR1 is not distinct from old.FSTR1 and new.MONEY_YJ is not distinct from old.MONEY_YJ
              and new.FFLOAT1 is not distinct from old.FFLOAT1 and new.REMARK is not distinct from old.REMARK and old.STS is distinct from '1'
              and not exists (select 1 from SAL_SELLMASTER where ORDER_NO = old.FSTR1)) then
    raise exception '这是零售单%的余额付款，不能在会员充值中修改或删除！', old.FSTR1;
  end if;
  -- an exchange row keeps its amounts, its key and what marks it; the pair
  -- goes together (TR_ADDMONEY_PAIR)
  if tg_op = 'UPDATE' and zandor_points_pair(old.ORDER_NO, old.REMARK) is not null
     and (new.ORDER_NO is distinct from old.ORDER_NO or new.REMARK is distinct from old.REMARK
          or new.MONEY_KEEP is distinct from old.MONEY_KEEP or new.MONEY_YJ is distinct from old.MONEY_YJ
          or new.FFLOAT1 is distinct from old.FFLOAT1) then
    raise exception '这是积分兑换的记录，积分和余额两条记录只能一起删除，不能修改或单独删除！';
  end if;
  return case when tg_op = 'DELETE' then old else new end;
end $$;
drop trigger if exists TR_ADDMONEY_HIREFEE on SAL_ADDMONEY;
create trigger TR_ADDMONEY_HIREFEE before update or delete on SAL_ADDMONEY
  for each row execute function zandor_tr_addmoney_hirefee();

-- A statement that deletes one row of a points exchange deletes its
-- partner too, or is refused: both in one statement give back the points
-- and take back the money, together.
create or replace function zandor_tr_addmoney_pair() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_ADDMONEY_HIREFEE') or pg_trigger_depth() > 1 or zandor_exchanging() then
    return null;
  end if;
  if exists (select 1 from gone g join SAL_ADDMONEY a on a.ORDER_NO = zandor_points_pair(g.ORDER_NO, g.REMARK)) then
    raise exception '这是积分兑换的记录，积分和余额两条记录只能一起删除，不能修改或单独删除！';
  end if;
  return null;
end $$;
drop trigger if exists TR_ADDMONEY_PAIR on SAL_ADDMONEY;
create trigger TR_ADDMONEY_PAIR after delete on SAL_ADDMONEY
  referencing old table as gone
  for each statement execute function zandor_tr_addmoney_pair();

-- A member's top-ups, till sales and rentals are his account: deleted while
-- they stay, they would be summed onto whoever is given his code next. The
-- member window asks before it deletes; this holds for every road (a
-- top-up committed at another desk after the window asked, a typed
-- statement). Checked at the commit, so one transaction that deletes the
-- rows with their member passes in either order (系统初始化 with its rules
-- off, the dump emptying its transfer copy); a member put back under the
-- same code meanwhile keeps them. The exchange and the loads carry the
-- owning site's deletion as it was decided there.
create or replace function zandor_tr_member_rows_kept() returns trigger
  language plpgsql as $$
begin
  if zandor_trigger_off('TR_MEMBER_ROWS_KEPT') or zandor_exchanging() or zandor_receiving()
     or coalesce(trim(old.MEMBER_ID), '') = '' then
    return null;
  end if;
  if not exists (select 1 from BAS_MEMBER where MEMBER_ID = old.MEMBER_ID)
     and (exists (select 1 from SAL_ADDMONEY where MEMBER_ID = old.MEMBER_ID)
          or exists (select 1 from SAL_SELLMASTER where MEMBER_ID = old.MEMBER_ID)
          or exists (select 1 from SAL_HIREMASTER where MEMBER_ID = old.MEMBER_ID)) then
    raise exception '会员%已有充值、零售或租书记录，不能删除，可将其停用。', trim(old.MEMBER_ID);
  end if;
  return null;
end $$;
-- A member another site of the chain may hold (it tops him up and sells
-- to him there) is retired instead of deleted at his own site
-- (zandor_may_be_elsewhere), before the check above is asked.
drop trigger if exists TR_RETIRE_INSTEAD on BAS_MEMBER;
create trigger TR_RETIRE_INSTEAD before delete on BAS_MEMBER
  for each row execute function zandor_tr_retire_instead('member_id');
drop trigger if exists TR_MEMBER_ROWS_KEPT on BAS_MEMBER;
create constraint trigger TR_MEMBER_ROWS_KEPT after delete on BAS_MEMBER
  deferrable initially deferred
  for each row execute function zandor_tr_member_rows_kept();
