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

-- A return line takes its copy off the rental it names (PURNO): the rental
-- line of that book must still be out. Two desks returning the same copy
-- queue on the rental line's row lock; the second finds it returned and its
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
  update SAL_HIREDETAIL d set STS = '1', STS_TIME = getdate()
   where d.ORDER_NO = v_rental and d.BOOK_ID = new.BOOK_ID and coalesce(d.STS, '0') = '0'
     and exists (select 1 from SAL_HIREMASTER r where r.ORDER_NO = v_rental and r.CTYPE = 'L');
  get diagnostics n = row_count;
  if n = 0 then
    raise exception '租借单%中没有未还的这本书（书号%），不能还书', v_rental, new.BOOK_ID
      using errcode = 'check_violation';
  end if;
  return null;
end $$;
drop trigger if exists TR_HIREDETAIL_RETURN on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_RETURN after insert on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_return();

-- A return line taken off its bill puts the copy back on loan.
create or replace function zandor_tr_hiredetail_unreturn() returns trigger
  language plpgsql as $$
declare
  v_rental text;
begin
  if zandor_trigger_off('TR_HIREDETAIL_RETURN') then return null; end if;
  select PURNO into v_rental from SAL_HIREMASTER where ORDER_NO = old.ORDER_NO and CTYPE = 'R';
  if v_rental is null then return null; end if;
  update SAL_HIREDETAIL set STS = '0', STS_TIME = null
   where ORDER_NO = v_rental and BOOK_ID = old.BOOK_ID and STS = '1';
  return null;
end $$;
drop trigger if exists TR_HIREDETAIL_UNRETURN on SAL_HIREDETAIL;
create trigger TR_HIREDETAIL_UNRETURN after delete on SAL_HIREDETAIL
  for each row execute function zandor_tr_hiredetail_unreturn();

-- The key of the stored-value row that carries a return's fee.
create or replace function zandor_hire_fee_key(p_return text) returns text
  language sql immutable as $$ select '租金' || p_return $$;

-- A return's fee paid from the member's balance is a SAL_ADDMONEY row of
-- its own (MONEY_KEEP = -fee; 0 while the fee is paid in cash), so the
-- balance always equals the sum of the member's rows, and the top-up
-- recalculation keeps it. The row follows the return: its fee, its payment
-- way (FSTR2 '1' or empty: balance; '2': cash) and its deletion; the top-up
-- rules move the balance by the row's change, so switching the payment way
-- twice moves it once.
create or replace function zandor_tr_hiremaster_up() returns trigger
  language plpgsql as $$
declare
  v_keep numeric(14,2);
begin
  if zandor_trigger_off('TR_HIREMASTER_UP') then return null; end if;
  if tg_op = 'DELETE' then
    if old.CTYPE = 'R' then
      update SAL_ADDMONEY set MONEY_KEEP = 0 where ORDER_NO = zandor_hire_fee_key(old.ORDER_NO);
      delete from SAL_ADDMONEY where ORDER_NO = zandor_hire_fee_key(old.ORDER_NO);
      update SAL_HIREDETAIL r set STS = '0', STS_TIME = null
       where r.ORDER_NO = old.PURNO and r.STS = '1'
         and r.BOOK_ID in (select d.BOOK_ID from SAL_HIREDETAIL d where d.ORDER_NO = old.ORDER_NO);
    end if;
    return null;
  end if;
  if new.CTYPE is distinct from 'R' then return null; end if;
  v_keep := case when coalesce(new.FSTR2, '') = '2' then 0 else -coalesce(new.MONEY_SS, 0) end;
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
