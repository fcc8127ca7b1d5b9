#include <QtConcurrent>
#include <QtTest>
#include <random>

#include "tests/stock/StockFixture.h"

using namespace zandor;
using namespace zandor::test;

// Several workstations save sales bills and receipts of the same books at
// the same moment. Stock rows are upserted with relative increments, so no
// change is lost and no second row appears; a deadlock between two saves
// (lines of several books in opposite order) is retried by the saver.
class TstStockConcurrency : public QObject {
  Q_OBJECT

  static bool isRetryable(const QSqlError& e) {
    const QString code = e.nativeErrorCode();
    return code == "40P01" || code == "40001";
  }

  // One bill in one transaction; returns the number of attempts or 0. With
  // `together` its lines go in as one statement, as the saver writes them.
  static int saveBill(QSqlDatabase db, const QString& no, bool receipt, const QList<int>& books, int& retries,
                      bool together = false) {
    // Under a loaded machine one bill can lose several deadlocks in a row;
    // what matters is that every bill gets through in the end.
    for (int attempt = 1; attempt <= 500; ++attempt) {
      if (!db.transaction()) {
        qWarning("begin failed: %s", qPrintable(db.lastError().text()));
        return 0;
      }
      QSqlQuery q(db);
      bool ok = q.prepare(receipt ? "insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO) "
                                    "values (?, 'L', 'P01', 1, '01')"
                                  : "insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, MONEY_S) "
                                    "values (?, 'L', 'C01', 1, '01', 10)");
      q.addBindValue(no);
      ok = ok && q.exec();
      int seq = 0;
      if (ok && together) {
        QStringList rows;
        for (int b : books) rows << QString("(?, %1, %2, %3, 1)").arg(++seq).arg(b).arg(receipt ? 5 : 1);
        QSqlQuery l(db);
        ok = l.prepare(QString("insert into %1 (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO) values ")
                           .arg(receipt ? "PUR_LOADDETAIL" : "SAL_SELLDETAIL") +
                       rows.join(", "));
        for (int i = 0; i < books.size(); ++i) l.addBindValue(no);
        ok = ok && l.exec();
        if (!ok) q = std::move(l);
      }
      for (int b : together ? QList<int>() : books) {
        if (!ok) break;
        QSqlQuery l(db);
        ok = l.prepare(QString("insert into %1 (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO) values (?, ?, ?, ?, 1)")
                           .arg(receipt ? "PUR_LOADDETAIL" : "SAL_SELLDETAIL"));
        l.addBindValue(no);
        l.addBindValue(++seq);
        l.addBindValue(b);
        l.addBindValue(receipt ? 5 : 1);
        ok = ok && l.exec();
        if (!ok) q = std::move(l);
      }
      if (ok && db.commit()) return attempt;
      const QSqlError err = q.lastError().isValid() ? q.lastError() : db.lastError();
      db.rollback();
      if (!isRetryable(err)) {
        qWarning("save failed: %s", qPrintable(err.text()));
        return 0;
      }
      ++retries;
    }
    return 0;
  }

 private Q_SLOTS:
  void sameBooksAtOnce() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    const int workers = 4, billsPerWorker = 40;
    for (int i = 0; i < workers; ++i) db.openExtra(QString("ws%1").arg(i));
    QList<QFuture<QPair<int, int>>> futures;
    for (int i = 0; i < workers; ++i) {
      futures << QtConcurrent::run([i] {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(QString("ws%1").arg(i), QString("thr%1").arg(i));
        int saved = 0, retries = 0;
        if (c.open()) {
          // (the test instance finds a deadlock after 50 ms)
          std::mt19937 rng(i);
          for (int k = 0; k < billsPerWorker; ++k) {
            // books 1-3 in a random order per bill (deadlocks possible, retried);
            // book 6 has no stock row yet: all workers race to create it
            QList<int> books{1, 2, 3};
            std::shuffle(books.begin(), books.end(), rng);
            books << 6;
            const bool receipt = k % 4 == 0;
            // half the workers write a bill's lines in one statement
            if (saveBill(c, QString("W%1-%2").arg(i).arg(k), receipt, books, retries, i % 2 == 1) > 0) ++saved;
          }
          c.close();
        }
        return qMakePair(saved, retries);
      });
    }
    int saved = 0, retries = 0;
    for (auto& f : futures) {
      saved += f.result().first;
      retries += f.result().second;
    }
    qInfo("saves retried after a deadlock: %d", retries);
    for (int i = 0; i < workers; ++i) QSqlDatabase::removeDatabase(QString("thr%1").arg(i));
    QCOMPARE(saved, workers * billsPerWorker);
    QCOMPARE(duplicateStockRows(db), 0);
    // per worker: 10 receipts of 5 and 30 sales of 1 for each book
    const int expected = workers * (10 * 5 - 30 * 1);
    for (int b : {1, 2, 3, 6})
      QCOMPARE(db.scalar("select LIB from INV_LIBUP where BOOK_ID = ? and LIB_NO = 1 and STORE_NO = '01'", {b}).toInt(),
               expected);
    QCOMPARE(stockMismatches(db.db()), QString());
    QCOMPARE(db.scalar("select FFLOAT3 from BAS_CLIENT where CLIENT_NO = 'C01'").toString(),
             QString::number(workers * 30 * 10) + ".00");
  }

  // Goods receipts of one book into two warehouses, saved at the same
  // moment by two workstations, each bill in its own transaction and never
  // retried: the stock rules lock book, then stock rows, in one order, so
  // not one of them deadlocks.
  void receiptsOfOneBookIntoTwoWarehouses() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    const int bills = 150;
    for (int i = 0; i < 2; ++i) db.openExtra(QString("rw%1").arg(i));
    QList<QFuture<QStringList>> futures;
    for (int i = 0; i < 2; ++i) {
      futures << QtConcurrent::run([i, bills] {
        QStringList errors;
        {
          QSqlDatabase c = QSqlDatabase::cloneDatabase(QString("rw%1").arg(i), QString("rthr%1").arg(i));
          if (!c.open()) return QStringList{c.lastError().text()};
          auto run = [&c](const QString& sql, const QVariantList& params) {
            QSqlQuery q(c);
            q.prepare(sql);
            for (int k = 0; k < params.size(); ++k) q.bindValue(k, params[k]);
            return q.exec() ? QString() : q.lastError().text();
          };
          for (int k = 0; k < bills; ++k) {
            const QString no = QString("G%1-%2").arg(i).arg(k);
            c.transaction();
            QString err = run("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                              "values (?, 'L', 'P01', ?, '01', getdate())", {no, i + 1});
            if (err.isEmpty())
              err = run("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO, DISCOUNT) "
                        "values (?, 1, 1, 2, ?, 0.6)", {no, i + 1});
            // every fifth bill changes a line of an earlier one
            if (err.isEmpty() && k % 5 == 4)
              err = run("update PUR_LOADDETAIL set NUMBER = NUMBER + 1 where ORDER_NO = ?",
                        {QString("G%1-%2").arg(i).arg(k - 2)});
            if (err.isEmpty() && !c.commit()) err = c.lastError().text();
            if (!err.isEmpty()) {
              c.rollback();
              errors << err;
            }
          }
          c.close();
        }
        QSqlDatabase::removeDatabase(QString("rthr%1").arg(i));
        return errors;
      });
    }
    QStringList errors;
    for (auto& f : futures) errors += f.result();
    QCOMPARE(errors.join('\n'), QString());
    // 150 receipts of 2 and 30 changes of +1 in each warehouse
    QCOMPARE(stockText(db.db()), QString("1/1/01=330;1/2/01=330"));
    QCOMPARE(stockMismatches(db.db()), QString());
  }
};

QTEST_MAIN(TstStockConcurrency)
#include "tst_stock_concurrency.moc"
