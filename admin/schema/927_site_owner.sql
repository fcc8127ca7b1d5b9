-- Another site's rows are changed by that site only. The exchange sends a
-- site's own rows alone, so a change made here to a book, a client, a
-- supplier, a member or a customer-order line of another site would never
-- reach its owner and would last only until the owner's next change came
-- back over it. Every writer meets the rule here, whatever window or
-- command it is: the exchange and the data dump's 数据转入 (which write with
-- zandor.exchanging or the rules off) bring the owner's rows and pass.
--
-- What this site derives on another site's row from its own bills stays
-- free: the sale-time and stock-derived figures (STS_TIME, FTIME1, the
-- running totals, the main supplier CLIENT_ID and DISTRIB_DISCOUNT a
-- receipt here sets), a client's or member's balances and points, and an
-- order line's delivered quantity (OUTQTY). Only the columns that describe
-- the row, which its owner keeps, are refused; the trigger's arguments name
-- them.

create or replace function zandor_tr_site_owner() returns trigger
  language plpgsql as $$
declare
  o  jsonb;
  n  jsonb;
  c  text;
begin
  if zandor_exchanging() or zandor_trigger_off('TR_SITE_OWNER') or not zandor_other_site(old.STORE_NO1) then
    return new;
  end if;
  o := to_jsonb(old);
  n := to_jsonb(new);
  foreach c in array tg_argv loop
    if o -> c is distinct from n -> c then
      raise exception '%', case tg_table_name
        when 'bas_bookinfo' then '这本书是其他门店的资料，只能在其所属门店修改。'
        when 'bas_member' then '这个会员是其他门店的资料，只能在其所属门店修改。'
        when 'bas_provide' then '这个供应商是其他门店的资料，只能在其所属门店修改。'
        else '这个客户是其他门店的资料，只能在其所属门店修改。' end;
    end if;
  end loop;
  return new;
end $$;

-- A customer-order line belongs to its order's site: what was ordered and
-- what receipts wrote off against it (INQTY, PURNO) are kept there.
create or replace function zandor_tr_site_owner_orderline() returns trigger
  language plpgsql as $$
declare
  r  record;
begin
  if tg_op = 'DELETE' then r := old; else r := new; end if;
  if zandor_exchanging() or zandor_trigger_off('TR_SITE_OWNER') then
    return r;
  end if;
  if tg_op = 'UPDATE'
     and old.INQTY is not distinct from new.INQTY and old.PURNO is not distinct from new.PURNO
     and old.NUMBER is not distinct from new.NUMBER and old.BOOK_ID is not distinct from new.BOOK_ID
     and old.PRICE is not distinct from new.PRICE and old.DISCOUNT is not distinct from new.DISCOUNT then
    return r;
  end if;
  if exists (select 1 from SAL_ORDERMASTER m where m.ORDER_NO = r.ORDER_NO and zandor_other_site(m.STORE_NO1)) then
    raise exception '收订单%是其他门店的资料，只能在其所属门店修改。', trim(r.ORDER_NO);
  end if;
  return r;
end $$;

drop trigger if exists tr_site_owner on BAS_BOOKINFO;
-- (the exchange passes: not asked for each of the rows its marks write)
create trigger tr_site_owner before update on BAS_BOOKINFO for each row when (not zandor_exchanging())
  execute function zandor_tr_site_owner(
    'isbn', 'self_no', 'name_jp', 'isbn_class', 'book_name', 'publish', 'author', 'publish_date', 'goods_class',
    'busi_class', 'book_size', 'book_set', 'page_word', 'paper_count', 'pub_time', 'print_time', 'print_count',
    'media', 'spec_model', 'issue_no', 'issueseq_no', 'pack', 'weight', 'remark', 'brief', 'cover', 'price',
    'store_no1');

-- clients and suppliers share one shape
do $$
declare
  t text;
begin
  foreach t in array array['bas_client', 'bas_provide'] loop
    execute format('drop trigger if exists tr_site_owner on %I', t);
    execute format('create trigger tr_site_owner before update on %I for each row '
                   'execute function zandor_tr_site_owner(%s)', t,
                   '''name'', ''name_jp'', ''class'', ''areaname'', ''areacode'', ''contact'', ''phone'', ''fax'', '
                   '''email'', ''web'', ''address'', ''postcode'', ''arr_place'', ''bank'', ''bank_name'', ''bank_no'', '
                   '''tax_no'', ''salesman'', ''compact_no'', ''def_discount'', ''fst_money'', ''allowuse'', ''remark'', '
                   '''store_no1''');
  end loop;
end $$;

drop trigger if exists tr_site_owner on BAS_MEMBER;
create trigger tr_site_owner before update on BAS_MEMBER for each row
  execute function zandor_tr_site_owner(
    'name', 'memberkind', 'english_name', 'sex', 'cardnumber', 'idn', 'birthday', 'address', 'postcode', 'tel',
    'email', 'areaname', 'areacode', 'cardcost', 'effectivedate', 'allowuse', 'remark', 'store_no1');

drop trigger if exists tr_site_owner on SAL_ORDERDETAIL;
create trigger tr_site_owner before update or delete on SAL_ORDERDETAIL for each row
  execute function zandor_tr_site_owner_orderline();
