-- A clipboard line keeps the bill line's own texts (line remark and the two
-- spare texts), so a line pasted into another bill brings them along.
alter table PUB_COPYDETAIL add column if not exists FSTR2 varchar(50);
alter table PUB_COPYDETAIL add column if not exists FSTR3 varchar(50);
alter table PUB_COPYDETAIL add column if not exists DREMARK varchar(50);
