-- Rows of another site that a road took away here because their site
-- deleted them (or gave them another key): the key, the site, and the
-- site's own time of the deletion. A dump or a table file written before
-- the deletion still holds the row; read here afterwards it would put the
-- row back for good, since its site has nothing left to send about it.
-- Every road that adds rows asks zandor_gone_since first and leaves such a
-- copy out as older. A row its site made again under the same key (a new
-- member under a renamed one's id) carries a later time and comes in.
create table if not exists SYS_EXCHGONE (
  TBL        varchar(30) not null,
  KEY1       varchar(60) not null,
  STORE_NO1  varchar(20),
  GONE_AT    timestamp(3) not null,
  primary key (TBL, KEY1)
);

-- Notes the deletions p_gone (json [{k, t}]: the key, the site's time of
-- the deletion) of site p_dept's rows of p_table.
create or replace function zandor_note_gone(p_table text, p_gone json, p_dept text) returns void
  language sql as $$
    insert into SYS_EXCHGONE (TBL, KEY1, STORE_NO1, GONE_AT)
    select distinct on (x.k) upper(p_table), x.k, p_dept, x.t
      from json_to_recordset(p_gone) x(k text, t timestamp)
     where x.k is not null and x.t is not null
     order by x.k, x.t desc
    on conflict (TBL, KEY1) do update set GONE_AT = greatest(SYS_EXCHGONE.GONE_AT, excluded.GONE_AT),
                                         STORE_NO1 = excluded.STORE_NO1
  $$;

-- Whether the version of time p_time of row p_key of p_table (a bill's
-- line: its bill's) was deleted by its site since: its deletion is not
-- older than the version (a version without a time is judged gone).
create or replace function zandor_gone_since(p_table text, p_key text, p_time timestamp) returns boolean
  language sql stable as $$
    select exists (select 1 from SYS_EXCHGONE g where g.TBL = upper(p_table) and g.KEY1 = p_key
                    and not zandor_older_than_here(g.GONE_AT, p_time))
  $$;

-- The bills this database deleted as its own housekeeping (系统数据整理,
-- 系统初始化 keeping the partners), by table and number. The cleanup tells
-- no road (the other site keeps its copies), and what the bills put on
-- their accounts stays there as the carried part: a table file of another
-- database, which holds the copies, never brings them back, or they would
-- be counted and booked a second time. This database's own; never travels.
create table if not exists SYS_CLEANED (
  TBL varchar(50) not null,
  KEY1 varchar(200) not null,
  primary key (TBL, KEY1)
);
