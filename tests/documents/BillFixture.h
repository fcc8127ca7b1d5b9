#pragma once
// Rows the bill tests need: a supplier and two books (in a catalogue table of
// the real shape where this build's schema does not carry it yet; create ...
// if not exists leaves the real table alone).
#include <QStringList>

#include "documents/BillContext.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "tests/support/TestSupport.h"

namespace zandor::test {

inline bool prepareBillFixture(const TestDatabase& db) {
  const QStringList ddl = {
      "create table if not exists BAS_BOOKINFO (BOOK_ID integer primary key, ISBN varchar(20), "
      "BOOK_NAME varchar(100), PUBLISH varchar(20), AUTHOR varchar(50), PACK integer default 1, "
      "LIB_HIGH integer default 1, SELF_NO varchar(50), PRICE numeric(12,4), IN_PRICE numeric(12,4), "
      "SELL_DISCOUNT numeric(12,4), ALLOWUSE smallint default 1, STORE_NO varchar(10))",
      "alter table BAS_BOOKINFO add column if not exists DISTRIB_DISCOUNT numeric(12,4), "
      "add column if not exists CLIENT_ID varchar(22), add column if not exists FTIME1 timestamp(3), "
      "add column if not exists STS_TIME timestamp(3), add column if not exists LASTUPTIME timestamp(3), "
      "add column if not exists STS varchar(10), add column if not exists LIB_LOW integer default 0",
  };
  for (const QString& s : ddl)
    if (!db.exec(s)) return false;
  return db.exec("insert into BAS_PROVIDE (CLIENT_NO, NAME, ALLOWUSE) values ('S1', '新华书店', 1) "
                 "on conflict do nothing") &&
         db.exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PUBLISH, AUTHOR, PACK, LIB_HIGH, PRICE) values "
                 "(1, '9787111111111', '数据库原理', '机械', '王', 10, 1, 12.50), "
                 "(2, '9787222222222', '算法', '清华', '李', 20, 3, 10.00) on conflict do nothing");
}

inline documents::BillContext testContext(const QString& operatorId = "01") {
  documents::BillContext c;
  c.storeNo = "01";
  c.storeNo1 = "0";
  c.operatorId = operatorId;
  c.operatorName = operatorId == "01" ? "管理员" : "张三";
  // the data module draws numbers for the logged-in shop and login month
  AppState().StoreNo = c.storeNo;
  AppState().LoginDate = "2026/12/01";
  return c;
}

// The line columns of the other in bill.
inline QStringList inBillLineFields() { return TINV_BillInFrm::LineFields(); }

}  // namespace zandor::test
