-- Site exchange and table files.

-- The execution password of the trigger switch of the single-table window:
-- a setting with the shipped default, kept as a salted hash.
insert into SYS_CONFIG (KEY1, VALUE1)
values ('exec_pass_triggers', crypt('kvm7051', gen_salt('bf')))
on conflict (KEY1) do nothing;

-- A stock row is written by every sale, receipt, count and recalculation,
-- and each write stamps its LASTUPTIME and TRANFLAG: an index naming either
-- made every one of those writes a new entry in each of the table's
-- indexes. Without one the writes stay on their page (heap-only) and touch
-- no index; the stock table file of one warehouse and the exchange's send
-- read the table's changed rows in one pass instead (900,000 rows: a
-- fraction of a second, on a step run once a day), and the table keeps room
-- on its pages for the new versions.
drop index if exists IX_INV_LIBUP_LASTUP;
drop index if exists IX_INV_LIBUP_UNSENT;
alter table INV_LIBUP set (fillfactor = 85);
-- The exchange finds the rows waiting to be sent through the index of the
-- unsent rows of each table (925_exchange_rules.sql); an index of every
-- bill's and line's time served nothing else and cost a write on every
-- save and every mark.
drop index if exists IX_SAL_SELLDETAIL_LASTUP;
drop index if exists IX_SAL_SELLMASTER_LASTUP;
drop index if exists IX_PUR_LOADDETAIL_LASTUP;
drop index if exists IX_PUR_LOADMASTER_LASTUP;
