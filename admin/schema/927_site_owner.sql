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

-- The rule is asked only by an update that names one of the columns it
-- keeps: an update of derived figures alone (the movement counters of every
-- book, the last-sale time of a till's books) cannot change them, and a call
-- per row of such an update is most of its rules' time. (No earlier rule
-- changes one of them unasked: the department is only filled in on a row
-- that has none, which is this site's.)
create or replace function zandor_site_owner_trigger(p_table text, p_columns text[]) returns void
  language plpgsql as $$
begin
  execute format('drop trigger if exists tr_site_owner on %I', p_table);
  -- (the exchange passes: not asked for each of the rows it writes or marks)
  execute format('create trigger tr_site_owner before update of %s on %I for each row '
                 'when (not zandor_exchanging()) execute function zandor_tr_site_owner(%s)',
                 (select string_agg(format('%I', c), ', ') from unnest(p_columns) c), p_table,
                 (select string_agg(format('%L', c), ', ') from unnest(p_columns) c));
end $$;

select zandor_site_owner_trigger('bas_bookinfo', array[
    'isbn', 'self_no', 'name_jp', 'isbn_class', 'book_name', 'publish', 'author', 'publish_date', 'goods_class',
    'busi_class', 'book_size', 'book_set', 'page_word', 'paper_count', 'pub_time', 'print_time', 'print_count',
    'media', 'spec_model', 'issue_no', 'issueseq_no', 'pack', 'weight', 'remark', 'brief', 'cover', 'price',
    -- whether the book is in use, its reorder level and its rental terms:
    -- set by its book window and the batch settings at its own site (which
    -- leave another site's books alone), and carried with the row from there
    'allowuse', 'lib_low', 'ffloat1', 'ffloat2', 'ffloat3', 'fint1',
    'store_no1']);

-- clients and suppliers share one shape
select zandor_site_owner_trigger(t, array[
    'name', 'name_jp', 'class', 'areaname', 'areacode', 'contact', 'phone', 'fax', 'email', 'web', 'address',
    'postcode', 'arr_place', 'bank', 'bank_name', 'bank_no', 'tax_no', 'salesman', 'compact_no', 'def_discount',
    'fst_money', 'allowuse', 'remark',
    -- the discount points and the credit limit
    'ffloat1', 'ffloat2', 'store_no1'])
  from unnest(array['bas_client', 'bas_provide']) t;

select zandor_site_owner_trigger('bas_member', array[
    'name', 'memberkind', 'english_name', 'sex', 'cardnumber', 'idn', 'birthday', 'address', 'postcode', 'tel',
    'email', 'areaname', 'areacode', 'cardcost', 'effectivedate', 'allowuse', 'remark',
    -- the member window's other fields (折上折, level, school, ...); the
    -- password stays free, as checking it rehashes an old one in place
    'ffloat2', 'memberlevelid', 'edulevel', 'workcompany', 'hobby', 'fstr2', 'fstr3', 'intromember',
    'callnumber', 'enrollmentdate', 'store_no1']);

-- Another site's book, client, supplier or member is deleted at its own
-- site only: the exchange sends a site's deletions of its own rows, so one
-- made here would part the shops until the owner's next change brought the
-- row back. Why p_table's row stamped p_store_no1 may not be changed in the
-- way p_act names here (修改, 删除), naming its shop; null when it may (the
-- windows ask it before the clerk types or confirms).
create or replace function zandor_site_owner_refusal(p_table text, p_store_no1 text, p_act text) returns text
  language sql stable as $$
    select case when zandor_other_site(nullif(trim(p_store_no1), '0')) then
             case lower(p_table) when 'bas_bookinfo' then '这本书' when 'bas_member' then '这个会员'
                                 when 'bas_provide' then '这个供应商' when 'bas_client' then '这个客户'
                                 else '这个资料' end
             || '是门店' || zandor_stamp_shop(p_store_no1) || '的资料,不是你所属部门的,你不能' || p_act || '！' end
  $$;

drop function if exists zandor_site_owner_delete_refusal(text, text);

create or replace function zandor_tr_site_owner_delete() returns trigger
  language plpgsql as $$
declare
  why  text;
begin
  -- the roads bring the owner's deletions; a merge here is replayed there
  if zandor_exchanging() or zandor_receiving() or zandor_trigger_off('TR_SITE_OWNER') then
    return old;
  end if;
  why := zandor_site_owner_refusal(tg_table_name, old.STORE_NO1, '删除');
  if why is not null then
    raise exception '%', why;
  end if;
  return old;
end $$;

do $$
declare
  t  text;
begin
  foreach t in array array['bas_bookinfo', 'bas_client', 'bas_provide', 'bas_member'] loop
    execute format('drop trigger if exists tr_site_owner_delete on %I', t);
    execute format('create trigger tr_site_owner_delete before delete on %I for each row '
                   'when (not zandor_exchanging()) execute function zandor_tr_site_owner_delete()', t);
  end loop;
end $$;

-- A book's sub-barcodes are its site's, as the book is: the exchange
-- sends the codes of a site's own books, and their deletions, alone, so a
-- code added, changed or deleted here on another site's book would be
-- known here only, and the two shops would find the book by different
-- codes. A code moved from one book to another is asked about both.
create or replace function zandor_tr_site_owner_barcode() returns trigger
  language plpgsql as $$
declare
  why  text;
begin
  -- the roads bring the owner's codes and deletions (a book deleted there
  -- takes its codes along); a merge or a renumber here is replayed there
  if zandor_exchanging() or zandor_receiving() or zandor_trigger_off('TR_SITE_OWNER') then
    return case when tg_op = 'DELETE' then old else new end;
  end if;
  if tg_op = 'UPDATE' and old.BOOK_ID = new.BOOK_ID and old.BARCODE is not distinct from new.BARCODE then
    return new;
  end if;
  if tg_op <> 'INSERT' then
    select zandor_site_owner_refusal('bas_bookinfo', b.STORE_NO1, '修改') into why
      from BAS_BOOKINFO b where b.BOOK_ID = old.BOOK_ID;
  end if;
  if why is null and tg_op <> 'DELETE' then
    select zandor_site_owner_refusal('bas_bookinfo', b.STORE_NO1, '修改') into why
      from BAS_BOOKINFO b where b.BOOK_ID = new.BOOK_ID;
  end if;
  if why is not null then
    raise exception '%', why;
  end if;
  return case when tg_op = 'DELETE' then old else new end;
end $$;
drop trigger if exists tr_site_owner on BAS_BARCODE;
-- (asked only by what names the code or its book: the exchange's marks pass)
create trigger tr_site_owner before insert or delete or update of BOOK_ID, BARCODE on BAS_BARCODE for each row
  when (not zandor_exchanging()) execute function zandor_tr_site_owner_barcode();

drop trigger if exists tr_site_owner on SAL_ORDERDETAIL;
create trigger tr_site_owner before update or delete on SAL_ORDERDETAIL for each row
  execute function zandor_tr_site_owner_orderline();

-- A member's points are his purchases, his top-ups' points and an
-- adjustment no row records (积分清零, 先清0再重算, a figure typed). The
-- first two this site derives from its own rows, and they stay free; the
-- adjustment travels with the member row from his own site, so one made
-- here to another site's member would be undone by his next change there,
-- or leave the shops disagreeing meanwhile.
create or replace function zandor_tr_site_owner_points() returns trigger
  language plpgsql as $$
begin
  if zandor_exchanging() or zandor_receiving() or zandor_trigger_off('TR_SITE_OWNER')
     or not zandor_other_site(old.STORE_NO1) then
    return new;
  end if;
  if coalesce(new.MONEY1, 0) - coalesce(new.BUYBOOKMONEY, 0) - coalesce(new.ADDMONEYPOINTS, 0)
     <> coalesce(old.MONEY1, 0) - coalesce(old.BUYBOOKMONEY, 0) - coalesce(old.ADDMONEYPOINTS, 0) then
    raise exception '会员%是门店%的资料，积分只能在其所属门店清零或调整。',
      trim(old.MEMBER_ID), zandor_stamp_shop(old.STORE_NO1);
  end if;
  return new;
end $$;
drop trigger if exists tr_site_owner_points on BAS_MEMBER;
-- (on every update: a column list would tie the columns to the trigger)
create trigger tr_site_owner_points before update on BAS_MEMBER for each row
  execute function zandor_tr_site_owner_points();
