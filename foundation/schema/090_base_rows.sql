-- Rows every database has. Inserted once; later runs leave edited rows alone.

insert into PUB_MAXID (CTYPE, MAX_ID) values ('BOOKINFO', 0) on conflict do nothing;

insert into BAS_DEPARTMENT (STORE_NO, STORE_NAME, ADDRESS, PHONE)
select '01', '总店', null, null
 where not exists (select 1 from BAS_DEPARTMENT);

insert into BAS_LIBINFO (LIB_NO, LIB_NAME, STORE_NO)
select 1, '总仓', (select STORE_NO from BAS_DEPARTMENT order by STORE_NO limit 1)
on conflict do nothing;

insert into BAS_CLIENT (CLIENT_NO, NAME, NAME_JP, BUILD_DATE, ALLOWUSE)
values ('1', '零售客户', 'LSKH', getdate(), 1) on conflict do nothing;

-- The administrator starts with an empty password, which the first login
-- asks to change.
insert into SYS_OPERATOR (OPERATOR_ID, OPERATOR_NAME, PASS, STORE_NO, BUILD_DATE)
select '01', '管理员', zandor_password_hash(''), (select STORE_NO from BAS_DEPARTMENT order by STORE_NO limit 1), getdate()
on conflict do nothing;

insert into SYS_CONFIG (KEY1, VALUE1) values ('check', 'uncheck') on conflict do nothing;
-- A shop scans 13-digit ISBNs today: the catalogue keeps them as scanned.
insert into SYS_CONFIG (KEY1, VALUE1) values ('isbn13', '1') on conflict do nothing;

insert into PUB_DICT (NAME, KEY_ID, KEY_WORD) values
  ('JXCMODE_ID', 100, '现款'),
  ('JXCMODE_ID', 101, '记帐'),
  ('JXCMODE_ID', 105, 'POS零售'),
  ('JXCMODE_ID', 135, '预付款'),
  ('JXCMODE_ID', 136, '期初余额'),
  ('JXCMODE_ID', 110, '会员充值卡'),
  ('JXCMODE_ID', 111, '信用卡'),
  ('JXCMODE_ID', 112, '银联卡'),
  ('JXCMODE_ID', 113, '现金'),
  ('PAY_CLASS', 120, '银行转帐'),
  ('PAY_CLASS', 121, '建行'),
  ('PAY_CLASS', 122, '工行'),
  ('PAY_CLASS', 123, '农行'),
  ('PAY_CLASS', 124, '中行'),
  ('PAY_CLASS', 125, '邮政'),
  ('PAY_CLASS', 126, '预付款'),
  ('PAY_CLASS', 127, '期初余额'),
  ('GOODS_CLASS', 1, '图书'),
  ('MEMBER_CLASS', 1, '普通会员'),
  ('EXCH_CLASS', 1, '调拨'),
  ('HIRE_CLASS', 1, '租书')
on conflict do nothing;
