#pragma once
// Rows the bill tests need: a supplier and two books of the shop "01",
// catalogued with 13-digit ISBNs (so the shop keeps ISBN-13).
#include "documents/BillContext.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "tests/support/TestSupport.h"

namespace zandor::test {

inline bool prepareBillFixture(const TestDatabase& db) {
  return db.exec("insert into SYS_CONFIG (KEY1, VALUE1) values ('isbn13', '1') "
                 "on conflict (KEY1) do update set VALUE1 = '1'") &&
         db.exec("insert into BAS_PROVIDE (CLIENT_NO, NAME, ALLOWUSE) values ('S1', '新华书店', 1) "
                 "on conflict do nothing") &&
         db.exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PUBLISH, AUTHOR, PACK, LIB_HIGH, PRICE, STORE_NO) "
                 "values (1, '9787111111111', '数据库原理', '机械', '王', 10, 1, 12.50, '01'), "
                 "(2, '9787222222222', '算法', '清华', '李', 20, 3, 10.00, '01') on conflict do nothing");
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
