#pragma once
// Rows the bill tests need: a supplier and two books of the shop "01",
// catalogued with 13-digit ISBNs (so the shop keeps ISBN-13); the login of
// the administrator; the steps a clerk takes in every bill window; and the
// case set-up the bill window tests share.
#include <QList>
#include <QPair>
#include <QtTest>

#include "documents/BillContext.h"
#include "documents/INV_BillInFrm.h"
#include "documents/MDL_BillFrm.h"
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

// `qty` of `book` in warehouse 1 of shop "01", bought at `discount`.
inline bool putInStock(const TestDatabase& db, int book, int qty, const QString& discount = "0.6") {
  return db.exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (?, 1, '01', ?, ?) "
                 "on conflict (book_id, lib_no, store_no) do update set lib = excluded.lib, discount = excluded.discount",
                 {book, qty, discount});
}

// What the administrator's login at shop "01" in the login month above
// sets; `libNoFree` lets the bills pick any warehouse.
inline void logInAdmin(bool libNoFree = true) {
  testContext("01");
  AppState().OperatorID = "01";
  AppState().OperatorName = "管理员";
  AppState().LibNoFree = libNoFree;
}

// The line columns of the other in bill.
inline QStringList inBillLineFields() { return TINV_BillInFrm::LineFields(); }

// The first columns of a trade bill's grid (goods receipt, sales bill, ...).
inline constexpr int kPriceCol = 4;
inline constexpr int kPacksCol = 5;
inline constexpr int kNumberCol = 6;
inline constexpr int kDiscountCol = 7;

// The party's code typed into the bill's header and left.
inline void setBillParty(TMDL_BillFrm& w, const QString& code) {
  w.wwDBProvide->setText(code);
  Q_EMIT w.wwDBProvide->editingFinished();
}

// A new bill for `party`: 新增, then the party's code.
inline void startBill(TMDL_BillFrm& w, const QString& party = "S1") {
  w.acInsert->trigger();
  setBillParty(w, party);
}

// The bill saved: its number, or empty when the save was refused.
inline QString saveBillNo(TMDL_BillFrm& w) { return w.acSaveExecute() ? w.CurBillNo : QString(); }

// Lines of (book, quantity) as a clerk types them into a trade bill's grid:
// the quantity and `discount` in their columns.
inline void typeLines(TMDL_BillFrm& w, const QList<QPair<int, int>>& books, const QString& discount) {
  for (const auto& [book, qty] : books) {
    w.AddBookLine(book, qty);
    const int row = w.Document()->lineCount() - 1;
    w.Document()->setData(w.Document()->index(row, kNumberCol), QString::number(qty));
    w.Document()->setData(w.Document()->index(row, kDiscountCol), discount);
  }
}

// The world of one bill window test case: the shared case set-up with the
// bill rows above in its database.
class BillTestBase : public DbTestBase {
 protected:
  void startCase() {
    DbTestBase::startCase();
    if (!QTest::currentTestFailed()) QVERIFY(prepareBillFixture(*db_));
  }
};

}  // namespace zandor::test
