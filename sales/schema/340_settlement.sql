-- Returns and settlement documents.

-- A sales return may be left out of the client's return-rate figures.
select zandor_add_columns('sal_sellmaster', array['IS_RATE smallint default 0']);

-- The header view lists every header column before the client's name; a view
-- made before the column came is made again, so the view of the sales views
-- file keeps the same columns whenever the schema is applied again.
do $$
begin
  if not exists (select 1 from information_schema.columns
                  where table_name = 'vwsal_sellmaster' and column_name = 'is_rate') then
    drop view if exists VWSAL_SELLMASTER;
    create view VWSAL_SELLMASTER as
      select m.*, c.NAME from SAL_SELLMASTER m left join BAS_CLIENT c on c.CLIENT_NO = m.CLIENT_ID;
  end if;
end $$;

-- Settlement documents are browsed in the order they were started; two
-- documents started in the same instant are told apart by number.
create index if not exists IX_ARP_RECE_INSERT_BILL on ARP_RECE (INSERTDATE, BILLNO);
create index if not exists IX_ARP_PAY_INSERT_BILL on ARP_PAY (INSERTDATE, BILLNO);
