#pragma once
// Another workstation whose transaction overlaps this one's for real: its
// work runs on a clone of a test connection in a thread of its own, inside
// a transaction it keeps open, holding its locks, until a given backend
// (this desk's) waits for one of them, or this desk says it is done; then
// it commits.
#include <QFuture>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QThread>
#include <QtConcurrent>
#include <atomic>
#include <functional>

#include "documents/BillSaver.h"
#include "tests/support/TestSupport.h"
#include "foundation/Db.h"

namespace zandor::test {

class OtherDesk {
 public:
  ~OtherDesk() { finish(); }

  // Runs `work` on a clone of `connection`; held until backend `holdFor`
  // waits for it (or release()).
  void start(const QString& connection, int holdFor, std::function<bool(QSqlDatabase)> work) {
    done_ = QtConcurrent::run([this, connection, holdFor, work] {
      bool ok = false;
      const QString name = connection + QStringLiteral("_desk");
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(connection, name);
        if (c.open()) {
          zandor::db::Transaction tx(c);
          ok = work(c);
          holding_ = true;
          QSqlQuery w(c);
          if (ok) pollUntil([&] {
            if (released_) return true;
            w.prepare(QStringLiteral("select cardinality(pg_blocking_pids(?)) > 0"));
            w.addBindValue(holdFor);
            return w.exec() && w.next() && w.value(0).toBool();
          });
          ok = ok && tx.commit();
        }
        holding_ = true;
      }
      QSqlDatabase::removeDatabase(name);
      return ok;
    });
  }
  // Waits until the work ran (its transaction still open).
  void waitHolding() {
    pollUntil([&] { return holding_ || done_.isFinished(); });
  }
  // This desk is done (it never waited): the other desk commits now.
  void release() { released_ = true; }
  // Whether the other desk's work was committed.
  bool finish() {
    release();
    done_.waitForFinished();
    return done_.isValid() && done_.result();
  }

 private:
  QFuture<bool> done_;
  std::atomic<bool> holding_{false}, released_{false};
};

// A bill saver on connection `c` (of another thread) draws its numbers
// there, as shop `shop`.
inline void drawNumbersOn(zandor::documents::BillSaver& saver, QSqlDatabase c, const QString& shop = QStringLiteral("01")) {
  saver.drawBillNo = [c, shop](const QString& table, const QString& types) {
    QSqlQuery n(c);
    n.prepare(QStringLiteral("select spbillno(?, ?, ?, to_char(current_date, 'YYYYMM'))"));
    n.addBindValue(shop);
    n.addBindValue(table);
    n.addBindValue(types);
    return n.exec() && n.next() ? n.value(0).toString() : QString();
  };
  saver.drawAccountNo = [c](const QString& type, const QString& party, const QString& date) {
    QSqlQuery n(c);
    n.prepare(QStringLiteral("select spaccountno1(?, ?, ?)"));
    n.addBindValue(type);
    n.addBindValue(party);
    n.addBindValue(date);
    return n.exec() && n.next() ? n.value(0).toString() : QString();
  };
}

}  // namespace zandor::test
