#pragma once
// Shared set-up of the stock and account tests: a second department and
// further warehouses, a few books, partners and members, and small helpers
// to read stock and compare it with the recalculation rule.
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "tests/support/TestSupport.h"

namespace zandor::test {

inline bool seedStockWorld(const TestDatabase& db, int books = 6) {
  bool ok = db.exec("insert into BAS_DEPARTMENT (STORE_NO, STORE_NAME) values ('02', '分店') on conflict do nothing");
  ok = ok && db.exec("insert into BAS_LIBINFO (LIB_NO, LIB_NAME, STORE_NO) values (2, '二仓', '01'), (3, '三仓', '02') "
                     "on conflict do nothing");
  // The books start without stock rows, so each case sees only what its
  // bills moved.
  ok = ok && db.exec("select zandor_disable_trigger('TRIG_INVLIB_BI1')");
  ok = ok && db.exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) "
                     "select g, '978' || lpad(g::text, 10, '0'), '书' || g, 10 + g, '01' from generate_series(1, ?) g",
                     {books});
  ok = ok && db.exec("select zandor_enable_trigger('TRIG_INVLIB_BI1')");
  ok = ok && db.exec("insert into BAS_CLIENT (CLIENT_NO, NAME) values ('C01', '甲'), ('C02', '乙'), ('C03', '丙')");
  ok = ok && db.exec("insert into BAS_PROVIDE (CLIENT_NO, NAME) values ('P01', '供一'), ('P02', '供二')");
  ok = ok && db.exec("insert into BAS_MEMBER (MEMBER_ID, NAME) values ('M01', '会员一'), ('M02', '会员二')");
  return ok;
}

// Stock rows as "book/lib/store=qty", sorted; rows with 0 are left out so
// a row that was created and emptied compares like a missing one.
inline QString stockText(QSqlDatabase db, const QString& source = "INV_LIBUP") {
  QSqlQuery q(db);
  const QString sql = "select BOOK_ID, LIB_NO, STORE_NO, LIB from " + source +
                      " where LIB <> 0 order by BOOK_ID, LIB_NO, STORE_NO";
  if (!q.exec(sql)) return "error: " + q.lastError().text();
  QStringList out;
  while (q.next())
    out << QString("%1/%2/%3=%4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                      q.value(3).toString());
  return out.join(';');
}

inline QString recalcText(QSqlDatabase db) { return stockText(db, "zandor_recalc_stock()"); }

// Rows whose live stock differs from the rule, as text (empty when none).
inline QString stockMismatches(QSqlDatabase db) {
  QSqlQuery q(db);
  if (!q.exec("select coalesce(s.BOOK_ID, r.BOOK_ID), coalesce(s.LIB_NO, r.LIB_NO), coalesce(s.STORE_NO, r.STORE_NO), "
              "coalesce(s.LIB, 0), coalesce(r.LIB, 0) "
              "from INV_LIBUP s full join zandor_recalc_stock() r "
              "on r.BOOK_ID = s.BOOK_ID and r.LIB_NO = s.LIB_NO and r.STORE_NO = s.STORE_NO "
              "where coalesce(s.LIB, 0) <> coalesce(r.LIB, 0)"))
    return "error: " + q.lastError().text();
  QStringList out;
  while (q.next())
    out << QString("%1/%2/%3 live %4 rule %5").arg(q.value(0).toString(), q.value(1).toString(),
                                                   q.value(2).toString(), q.value(3).toString(), q.value(4).toString());
  return out.join("; ");
}

inline int duplicateStockRows(const TestDatabase& db) {
  return db.scalar("select count(*) from (select 1 from INV_LIBUP group by BOOK_ID, LIB_NO, STORE_NO "
                   "having count(*) > 1) x").toInt();
}

// One stock test case: a cloned database with the world above. Test
// classes derive from it and call these from their init/cleanup.
class StockTestBase : public DatabaseTestBase {
 protected:
  void startCase() {
    openDatabase();
    if (!QTest::currentTestFailed()) QVERIFY(seedStockWorld(*db_));
  }
  void endCase() { closeDatabase(); }
};

}  // namespace zandor::test
