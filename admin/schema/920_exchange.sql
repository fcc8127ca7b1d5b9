-- Site exchange and table files.

-- The execution password of the trigger switch of the single-table window:
-- a setting with the shipped default, kept as a salted hash.
insert into SYS_CONFIG (KEY1, VALUE1)
values ('exec_pass_triggers', crypt('kvm7051', gen_salt('bf')))
on conflict (KEY1) do nothing;

-- The stock table file of one warehouse's changed rows.
create index if not exists IX_INV_LIBUP_LASTUP on INV_LIBUP (LIB_NO, LASTUPTIME);
-- The exchange finds the rows waiting to be sent through the index of the
-- unsent rows of each table (925_exchange_rules.sql); an index of every
-- bill's and line's time served nothing else and cost a write on every
-- save and every mark.
drop index if exists IX_SAL_SELLDETAIL_LASTUP;
drop index if exists IX_SAL_SELLMASTER_LASTUP;
drop index if exists IX_PUR_LOADDETAIL_LASTUP;
drop index if exists IX_PUR_LOADMASTER_LASTUP;
