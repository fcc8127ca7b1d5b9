-- Site exchange and table files.

-- The execution password of the trigger switch of the single-table window:
-- a setting with the shipped default, kept as a salted hash.
insert into SYS_CONFIG (KEY1, VALUE1)
values ('exec_pass_triggers', crypt('kvm7051', gen_salt('bf')))
on conflict (KEY1) do nothing;

-- Marking sent rows and the selections of a run find rows changed in a time
-- window that were not sent yet.
create index if not exists IX_SAL_SELLDETAIL_LASTUP on SAL_SELLDETAIL (LASTUPTIME);
create index if not exists IX_SAL_SELLMASTER_LASTUP on SAL_SELLMASTER (LASTUPTIME);
create index if not exists IX_PUR_LOADDETAIL_LASTUP on PUR_LOADDETAIL (LASTUPTIME);
create index if not exists IX_PUR_LOADMASTER_LASTUP on PUR_LOADMASTER (LASTUPTIME);
create index if not exists IX_INV_LIBUP_LASTUP on INV_LIBUP (LIB_NO, LASTUPTIME);
