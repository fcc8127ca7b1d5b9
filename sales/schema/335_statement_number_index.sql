-- Statement numbers by prefix: SPACCOUNTNO1 finds the first free number of
-- a partner and year in one query over the numbers starting with
-- partner + "." + yy, however many bills the partner has that year.
create index if not exists IX_SAL_SELLMASTER_ACCOUNTNO_PREFIX on SAL_SELLMASTER (ACCOUNTNO varchar_pattern_ops)
  where ACCOUNTNO is not null and ACCOUNTNO <> '';
create index if not exists IX_PUR_LOADMASTER_ACCOUNTNO_PREFIX on PUR_LOADMASTER (ACCOUNTNO varchar_pattern_ops)
  where ACCOUNTNO is not null and ACCOUNTNO <> '';
