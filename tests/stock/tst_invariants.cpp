#include <QtConcurrent>
#include <QtTest>
#include <random>

#include "tests/stock/StockFixture.h"

using namespace zandor;
using namespace zandor::test;

// Several workstations at once, each free to work on any bill: new sales
// bills and goods receipts, edits of any sales bill (lines, quantities,
// client), deletions, receipts of money and their removal. Every change is
// made the way the program makes it (one transaction; a saved bill is
// edited only when nobody saved it since it was read, header first, then
// the books locked, then the lines; the header totals come from the lines
// as read; a lost deadlock is tried again). Afterwards stock, client
// turnover (FFLOAT3) and amount owed (FFLOAT4), paid amounts and header
// totals must equal what the documents give.
class TstInvariants : public QObject {
  Q_OBJECT

  struct Line {
    qlonglong id = 0;  // SELF_ADDID, 0 for a new line
    int book = 0, lib = 1, qty = 0;
    QString discount = "1";
  };

  class Station {
   public:
    Station(QSqlDatabase db, int seed, int index) : db_(std::move(db)), rng_(seed), index_(index) {}

    int deadlocks = 0, refused = 0, done = 0;
    QStringList errors;

    void run(int ops) {
      for (int i = 0; i < ops; ++i) {
        const int what = pick(0, 9);
        const bool ok = what <= 1   ? newBill(false)
                        : what == 2 ? newBill(true)
                        : what <= 5 ? editSale()
                        : what == 6 ? receipt()
                        : what == 7 ? removeReceipt()
                                    : what == 8 ? deleteSale() : editSale();
        if (ok) ++done;
      }
    }

   private:
    QSqlDatabase db_;
    std::mt19937 rng_;
    int index_;
    int serial_ = 0;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // One statement; false (with the error noted) when it failed.
    bool exec(QSqlQuery& q, const QString& sql, const QVariantList& params = {}) {
      q.prepare(sql);
      for (int k = 0; k < params.size(); ++k) q.bindValue(k, params[k]);
      return q.exec();
    }

    // Runs `work` in one transaction, again after a lost deadlock (five
    // attempts, as the saver). `work` returns 1 done, 0 refused, -1 failed.
    bool transact(const std::function<int(QSqlQuery&)>& work) {
      for (int attempt = 0; attempt < 5; ++attempt) {
        QSqlQuery q(db_);
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        db_.transaction();
        const int r = work(q);
        if (r == 1 && db_.commit()) return true;
        const QSqlError err = q.lastError().isValid() ? q.lastError() : db_.lastError();
        db_.rollback();
        if (r == 0) {
          ++refused;
          return false;
        }
        if (err.nativeErrorCode() == "40P01" || err.nativeErrorCode() == "40001") {
          ++deadlocks;
          continue;
        }
        errors << err.text();
        return false;
      }
      errors << "lost five deadlocks in a row";
      return false;
    }

    QString someBill(const QString& table) {
      QSqlQuery q(db_);
      q.exec("select ORDER_NO from " + table + " where ORDER_NO like 'W%' order by random() limit 1");
      return q.next() ? q.value(0).toString() : QString();
    }

    static QString money(const QList<Line>& lines, bool net) {
      // exact cents: price (10 + book) × quantity × discount, rounded per line
      qlonglong cents = 0;
      for (const Line& l : lines) {
        const qlonglong list = qlonglong(10 + l.book) * 100 * l.qty;
        const qlonglong disc = qlonglong(std::llround(l.discount.toDouble() * 10000));
        cents += net ? (list * disc + (list * disc >= 0 ? 5000 : -5000)) / 10000 : list;
      }
      return QString::number(cents / 100.0, 'f', 2);
    }
    static int quantity(const QList<Line>& lines) {
      int n = 0;
      for (const Line& l : lines) n += l.qty;
      return n;
    }

    Line randomLine() {
      static const QStringList discounts{"1", "0.5", "0.65"};
      Line l;
      l.book = pick(1, 4);
      l.lib = pick(1, 2);
      l.qty = pick(1, 5);
      l.discount = discounts[pick(0, 2)];
      return l;
    }

    bool lockBooks(QSqlQuery& q, QList<int> books) {
      std::sort(books.begin(), books.end());
      QStringList ids;
      for (int b : books) ids << QString::number(b);
      return exec(q, "select zandor_lock_books(?::integer[])", {"{" + ids.join(',') + "}"});
    }

    bool insertLine(QSqlQuery& q, const QString& table, const QString& no, int seq, const Line& l) {
      return exec(q, "insert into " + table + " (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, STORE_NO) "
                     "values (?, ?, ?, ?, ?, ?, ?, '01')",
                  {no, seq, l.book, l.qty, 10 + l.book, l.discount, l.lib});
    }

    bool newBill(bool receipt) {
      const QString table = receipt ? "PUR_LOADMASTER" : "SAL_SELLMASTER";
      const QString no = QString("W%1-%2").arg(index_).arg(++serial_);
      QList<Line> lines;
      for (int k = pick(1, 3); k > 0; --k) lines << randomLine();
      const QString party = receipt ? "P01" : QString("C0%1").arg(pick(1, 3));
      return transact([&](QSqlQuery& q) {
        if (!exec(q, "insert into " + table + " (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, MONEY_M, MONEY_S, "
                     "BOOK_SUM, REC_NUM) values (?, 'L', ?, 1, '01', ?, ?, ?, ?)",
                  {no, party, money(lines, false), money(lines, true), quantity(lines), lines.size()}))
          return -1;
        QList<int> books;
        for (const Line& l : lines) books << l.book;
        if (!lockBooks(q, books)) return -1;
        int seq = 0;
        for (const Line& l : lines)
          if (!insertLine(q, receipt ? "PUR_LOADDETAIL" : "SAL_SELLDETAIL", no, ++seq, l)) return -1;
        return 1;
      });
    }

    // Reads a bill as a window loads it: header client and lines.
    bool load(const QString& no, QString& client, QList<Line>& lines, QString& fingerprint) {
      QSqlQuery q(db_);
      if (!exec(q, "select CLIENT_ID from SAL_SELLMASTER where ORDER_NO = ?", {no}) || !q.next()) return false;
      client = q.value(0).toString();
      if (!exec(q, "select SELF_ADDID, BOOK_ID, LIB_NO, NUMBER, DISCOUNT::text from SAL_SELLDETAIL "
                   "where ORDER_NO = ? order by SELF_ADDID", {no}))
        return false;
      QStringList parts;
      while (q.next()) {
        Line l;
        l.id = q.value(0).toLongLong();
        l.book = q.value(1).toInt();
        l.lib = q.value(2).toInt();
        l.qty = q.value(3).toInt();
        l.discount = q.value(4).toString();
        lines << l;
        parts << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString(), l.discount}.join(':');
      }
      // from the very rows read: a second statement could see an edit committed since, and the
      // save would then check against lines this copy does not hold
      fingerprint = client + "|" + parts.join(',');
      return true;
    }
    QString current(const QString& no, const QString& client, QSqlQuery* in = nullptr) {
      QSqlQuery own(db_);
      QSqlQuery& q = in ? *in : own;
      if (!exec(q, "select coalesce(string_agg(SELF_ADDID || ':' || BOOK_ID || ':' || LIB_NO || ':' || NUMBER || ':' || "
                   "DISCOUNT, ',' order by SELF_ADDID), '') from SAL_SELLDETAIL where ORDER_NO = ?", {no}) ||
          !q.next())
        return {};
      return client + "|" + q.value(0).toString();
    }

    bool editSale() {
      const QString no = someBill("SAL_SELLMASTER");
      if (no.isEmpty()) return newBill(false);
      QString client, loaded;
      QList<Line> lines;
      if (!load(no, client, lines, loaded)) return false;
      // the user's change, made on the copy
      QList<Line> removed;
      QString newClient = client;
      switch (pick(0, 3)) {
        case 0: if (!lines.isEmpty()) lines[pick(0, int(lines.size()) - 1)].qty = pick(1, 6); break;
        case 1: lines << randomLine(); break;
        case 2: if (lines.size() > 1) removed << lines.takeAt(pick(0, int(lines.size()) - 1)); break;
        case 3: newClient = QString("C0%1").arg(pick(1, 3)); break;
      }
      return transact([&](QSqlQuery& q) {
        // header first: it keeps other saves of this bill out until the commit
        if (!exec(q, "select 1 from SAL_SELLMASTER where ORDER_NO = ? for no key update", {no})) return -1;
        if (!q.next()) return 0;  // deleted meanwhile
        const QString now = current(no, client, &q);
        if (now.isEmpty()) return -1;
        if (now != loaded) return 0;  // saved by someone else since it was read
        if (!exec(q, "update SAL_SELLMASTER set CLIENT_ID = ?, MONEY_M = ?, MONEY_S = ?, BOOK_SUM = ?, REC_NUM = ? "
                     "where ORDER_NO = ?",
                  {newClient, money(lines, false), money(lines, true), quantity(lines), lines.size(), no}))
          return -1;
        QList<int> books;
        for (const Line& l : lines + removed) books << l.book;
        if (!lockBooks(q, books)) return -1;
        for (const Line& l : removed)
          if (!exec(q, "delete from SAL_SELLDETAIL where SELF_ADDID = ?", {l.id})) return -1;
        int seq = 100;
        for (const Line& l : lines) {
          if (l.id == 0) {
            if (!insertLine(q, "SAL_SELLDETAIL", no, ++seq, l)) return -1;
          } else if (!exec(q, "update SAL_SELLDETAIL set NUMBER = ? where SELF_ADDID = ? and NUMBER <> ?",
                           {l.qty, l.id, l.qty})) {
            return -1;
          }
        }
        return 1;
      });
    }

    bool receipt() {
      const QString no = someBill("SAL_SELLMASTER");
      if (no.isEmpty()) return false;
      const int paid = pick(1, 20);
      return transact([&](QSqlQuery& q) {
        return exec(q, "insert into ARP_RECEDETAIL (BILLNO, OUTNO, PAID) values ('SK1', ?, ?)", {no, paid}) ? 1 : -1;
      });
    }

    bool removeReceipt() {
      return transact([&](QSqlQuery& q) {
        if (!exec(q, "select SELF_ADDID from ARP_RECEDETAIL order by random() limit 1")) return -1;
        if (!q.next()) return 1;
        const QVariant id = q.value(0);
        return exec(q, "delete from ARP_RECEDETAIL where SELF_ADDID = ?", {id}) ? 1 : -1;
      });
    }

    bool deleteSale() {
      const QString no = someBill("SAL_SELLMASTER");
      if (no.isEmpty()) return false;
      return transact([&](QSqlQuery& q) {
        // header (and with it the client) first, then the lines' books
        if (!exec(q, "delete from SAL_SELLMASTER where ORDER_NO = ?", {no})) return -1;
        if (!exec(q, "select zandor_lock_books(array(select distinct BOOK_ID from SAL_SELLDETAIL "
                     "where ORDER_NO = ? order by 1))", {no}))
          return -1;
        return exec(q, "delete from SAL_SELLDETAIL where ORDER_NO = ?", {no}) ? 1 : -1;
      });
    }
  };

  // Rows where what is stored differs from what the documents give.
  static QString differences(const TestDatabase& db) {
    QStringList out;
    const QString stock = stockMismatches(db.db());
    if (!stock.isEmpty()) out << "stock: " + stock;
    const char* checks[] = {
        // client turnover and amount owed
        "select c.CLIENT_NO || ' stored ' || c.FFLOAT3 || '/' || c.FFLOAT4 || ' bills ' || "
        "coalesce(s.t, 0) || '/' || coalesce(s.o, 0) from BAS_CLIENT c left join "
        "(select CLIENT_ID, sum(MONEY_S + OTHER_FEE) t, sum(MONEY_S + OTHER_FEE - PAID) o from SAL_SELLMASTER "
        " group by CLIENT_ID) s on s.CLIENT_ID = c.CLIENT_NO "
        "where c.FFLOAT3 <> coalesce(s.t, 0) or c.FFLOAT4 <> coalesce(s.o, 0)",
        // paid amounts: the receipt lines of each bill
        "select m.ORDER_NO || ' paid ' || m.PAID || ' receipts ' || coalesce(r.p, 0) from SAL_SELLMASTER m "
        "left join (select OUTNO, sum(PAID) p from ARP_RECEDETAIL group by OUTNO) r on r.OUTNO = m.ORDER_NO "
        "where m.PAID <> coalesce(r.p, 0)",
        // header totals of sales bills and goods receipts
        "select m.ORDER_NO || ' header ' || m.MONEY_M || '/' || m.MONEY_S || '/' || m.BOOK_SUM || '/' || m.REC_NUM || "
        "' lines ' || coalesce(d.mm, 0) || '/' || coalesce(d.ms, 0) || '/' || coalesce(d.n, 0) || '/' || coalesce(d.c, 0) "
        "from (select ORDER_NO, MONEY_M, MONEY_S, BOOK_SUM, REC_NUM from SAL_SELLMASTER union all "
        "      select ORDER_NO, MONEY_M, MONEY_S, BOOK_SUM, REC_NUM from PUR_LOADMASTER) m left join "
        "(select ORDER_NO, sum(NUMBER * PRICE) mm, sum(round(NUMBER * PRICE * DISCOUNT, 2)) ms, sum(NUMBER) n, "
        " count(*) c from (select ORDER_NO, NUMBER, PRICE, DISCOUNT from SAL_SELLDETAIL union all "
        "                  select ORDER_NO, NUMBER, PRICE, DISCOUNT from PUR_LOADDETAIL) x group by ORDER_NO) d "
        "on d.ORDER_NO = m.ORDER_NO "
        "where m.MONEY_M <> coalesce(d.mm, 0) or m.MONEY_S <> coalesce(d.ms, 0) or m.BOOK_SUM <> coalesce(d.n, 0) "
        "   or m.REC_NUM <> coalesce(d.c, 0)",
        // lines without their bill
        "select 'orphan line ' || ORDER_NO from SAL_SELLDETAIL d "
        "where not exists (select 1 from SAL_SELLMASTER m where m.ORDER_NO = d.ORDER_NO)"};
    for (const char* sql : checks) {
      QSqlQuery q(db.db());
      if (!q.exec(sql)) {
        out << "error: " + q.lastError().text();
        continue;
      }
      while (q.next()) out << q.value(0).toString();
    }
    return out.join('\n');
  }

 private Q_SLOTS:
  void randomWorkKeepsEveryAccount() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    QVERIFY(db.exec("insert into ARP_RECE (BILLNO, CUSTNO) values ('SK1', 'C01')"));
    const int stations = 4, ops = 80;
    for (int i = 0; i < stations; ++i) db.openExtra(QString("inv%1").arg(i));
    QList<QFuture<QStringList>> futures;
    QAtomicInt deadlocks = 0, refused = 0, done = 0;
    for (int i = 0; i < stations; ++i) {
      futures << QtConcurrent::run([&, i] {
        QStringList errors;
        {
          QSqlDatabase c = QSqlDatabase::cloneDatabase(QString("inv%1").arg(i), QString("invthr%1").arg(i));
          if (!c.open()) return QStringList{c.lastError().text()};
          Station s(c, 1000 + i, i);
          s.run(ops);
          deadlocks += s.deadlocks;
          refused += s.refused;
          done += s.done;
          errors = s.errors;
          c.close();
        }
        QSqlDatabase::removeDatabase(QString("invthr%1").arg(i));
        return errors;
      });
    }
    QStringList errors;
    for (auto& f : futures) errors += f.result();
    qInfo("%d operations done, %d refused as saved meanwhile, %d deadlocks retried", done.loadRelaxed(),
          refused.loadRelaxed(), deadlocks.loadRelaxed());
    QCOMPARE(errors.join('\n'), QString());
    QVERIFY(done.loadRelaxed() > stations * ops / 2);
    const int sales = db.scalar("select count(*) from SAL_SELLMASTER").toInt();
    // how many survive depends on how the stations interleave (9 to 24 seen)
    QVERIFY2(sales > 3, qPrintable(QString("%1 sales bills left").arg(sales)));
    QCOMPARE(differences(db), QString());
  }
};

QTEST_MAIN(TstInvariants)
#include "tst_invariants.moc"
