// Plans a rule keeps for its session: a statement rule that reads the rows
// its statement wrote (a transition table) and plans a statement only once
// per session plans it for the row count of the first call. For each rule
// this covers, on one connection six one-row writes and then the large
// write (default 200,000 rows), beside the same large write on a fresh
// connection (the bare figure); and one-row writes after a large write
// beside one-row writes on a fresh connection. Every write is rolled back,
// so each starts from the same rows. The tables are filled once per size
// (database zandor_session_plans_<rows> on the bench server, kept for later
// runs). A write that outlasts the statement limit (ZANDOR_BENCH_LIMIT_S,
// default 600 s) is printed as cut off. Prints the figures, their ratios,
// the targets and "meets" or "misses"; never fails on speed. The targets:
// a plan a rule kept for one row costs the large write at most half again
// its fresh time (a plan made for one row and used for 200,000 took minutes
// where the fresh one took seconds), and one kept for a large write costs a
// one-row write at most twice its fresh median plus 1 ms (timer and
// scheduling noise at a millisecond; a plan kept for the large write read
// whole tables, 10 - 270 times the fresh figure). The size: the first argument; "generate"
// as the second makes the tables and stops (so that a timed run need not
// wait for them).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

#include "bench/BenchSupport.h"

using namespace zandor;

namespace {

bool run(QSqlDatabase c, const QString& sql) {
  QSqlQuery q(c);
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql.left(300)));
  return false;
}

// One rule's table: what a writer does in one statement, for one row and
// for many; `pre` runs first in the same transaction, untimed.
struct Case {
  const char* what;
  QString pre, small, large;
};

// One kind of bill: `rows` one-line bills (<p>1 ..), a bill of `rows`
// lines (<p>BIG), an empty one (<p>NEW) and one of one line (<p>ONE).
bool bills(QSqlDatabase c, int rows, const QString& master, const QString& detail, const QString& p,
           const QString& partner, const QString& year, int qty, const QString& discount) {
  const QString n = QString::number(rows);
  const QString head = QStringLiteral("insert into %1 (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) ").arg(master);
  const QString line =
      QStringLiteral("insert into %1 (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, STORE_NO) ").arg(detail);
  const QString values = QStringLiteral(", %1, 10, %2, 1, '01'").arg(qty).arg(discount);
  return run(c, head + QStringLiteral("select '%1' || g, 'L', '%2', 1, '01', timestamp '%3-01-01' + g * interval '1 min' "
                                      "from generate_series(1, %4) g").arg(p, partner, year, n)) &&
         run(c, head + QStringLiteral("values ('%1BIG', 'L', '%2', 1, '01', timestamp '%3-06-01'), ('%1NEW', 'L', '%2', 1, "
                                      "'01', timestamp '%3-07-01'), ('%1ONE', 'L', '%2', 1, '01', timestamp '%3-07-02')")
                           .arg(p, partner, year)) &&
         run(c, line + QStringLiteral("select '%1' || g, 1, 3 + g % %2").arg(p, n) + values +
                    QStringLiteral(" from generate_series(1, %1) g").arg(n)) &&
         run(c, line + QStringLiteral("select '%1BIG', g, 3 + g % %2").arg(p, n) + values +
                    QStringLiteral(" from generate_series(1, %1) g").arg(n)) &&
         run(c, line + QStringLiteral("values ('%1ONE', 1, 77").arg(p) + values + ")");
}

// Tables of `rows` rows each: books 3 .. rows + 2 with two stock rows each,
// sales bills (S..) and receipts (R..) as bills() makes them.
bool generate(QSqlDatabase c, int rows) {
  const QString top = QString::number(rows + 2);
  return run(c, "select set_config('zandor.triggers_off', 'on', false)") &&
         run(c, "insert into BAS_LIBINFO (LIB_NO, LIB_NAME, STORE_NO) values (2, '二仓', '01') on conflict do nothing") &&
         run(c, "insert into BAS_CLIENT (CLIENT_NO, NAME) values ('C01', '客户'), ('S1', '供应商') on conflict do nothing") &&
         run(c, QStringLiteral("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) "
                               "select g, '978' || lpad(g::text, 10, '0'), '书' || g, 10, '01' "
                               "from generate_series(3, %1) g on conflict do nothing").arg(top)) &&
         run(c, "select set_config('zandor.triggers_off', 'off', false)") &&
         run(c, QStringLiteral("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG) "
                               "select b, l, '01', 50, 0.6, '0', '0' from generate_series(3, %1) b, generate_series(1, 2) l "
                               "on conflict do nothing").arg(top)) &&
         bills(c, rows, "SAL_SELLMASTER", "SAL_SELLDETAIL", "S", "C01", "2025", 1, "0.8") &&
         bills(c, rows, "PUR_LOADMASTER", "PUR_LOADDETAIL", "R", "S1", "2024", 5, "0.6") && bench::analyze(c);
}

QList<Case> cases(int rows) {
  const QString n = QString::number(rows);
  const QString sell = QStringLiteral("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, STORE_NO) ");
  const QString load = QStringLiteral("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, STORE_NO) ");
  return {
      {"sales lines, a bill's insert", {}, sell + "values ('SNEW', 1, 77, 1, 10, 0.8, 1, '01')",
       sell + QStringLiteral("select 'SNEW', g, 3 + g % %1, 1, 10, 0.8, 1, '01' from generate_series(1, %1) g").arg(n)},
      {"sales lines, a bill's delete", {}, "delete from SAL_SELLDETAIL where ORDER_NO = 'SONE'",
       "delete from SAL_SELLDETAIL where ORDER_NO = 'SBIG'"},
      {"sales bills, a cleanup's delete", {}, "delete from SAL_SELLMASTER where ORDER_NO = 'S5'",
       "delete from SAL_SELLMASTER where ORDER_NO ~ '^S[0-9]+$'"},
      {"receipt bills, a cleanup's delete", {}, "delete from PUR_LOADMASTER where ORDER_NO = 'R5'",
       "delete from PUR_LOADMASTER where ORDER_NO ~ '^R[0-9]+$'"},
      {"receipt lines, a bill's insert", {}, load + "values ('RNEW', 1, 77, 5, 10, 0.6, 1, '01')",
       load + QStringLiteral("select 'RNEW', g, 3 + g % %1, 5, 10, 0.6, 1, '01' from generate_series(1, %1) g").arg(n)},
      {"books, an import", {},
       QStringLiteral("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) "
                      "values (%1, '9790000000000', '新书', 10, '01')").arg(2 * rows + 3),
       QStringLiteral("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) "
                      "select g, '979' || lpad(g::text, 10, '0'), '新书' || g, 10, '01' from generate_series(%1, %2) g")
           .arg(rows + 3).arg(2 * rows + 2)},
  };
}

// A fresh connection to the bench database.
QSqlDatabase fresh(bench::BenchDatabase& db, int& serial) {
  QSqlDatabase c = db.openExtra(QStringLiteral("plans_%1").arg(++serial));
  const int limit = qEnvironmentVariableIsSet("ZANDOR_BENCH_LIMIT_S") ? qEnvironmentVariableIntValue("ZANDOR_BENCH_LIMIT_S") : 600;
  run(c, QStringLiteral("set statement_timeout = '%1s'").arg(limit));
  return c;
}

void close(QSqlDatabase& c) {
  const QString name = c.connectionName();
  c.close();
  c = QSqlDatabase();
  QSqlDatabase::removeDatabase(name);
}

// One write in a transaction of its own, rolled back: its time in ms, or
// -1 when it failed or was cut off.
double timed(QSqlDatabase c, const Case& k, const QString& sql) {
  if (!c.transaction()) return -1;
  if (!k.pre.isEmpty() && !run(c, k.pre)) {
    c.rollback();
    return -1;
  }
  QElapsedTimer t;
  t.start();
  QSqlQuery q(c);
  const bool ok = q.exec(sql);
  const double ms = bench::msSince(t);
  if (!ok) std::fprintf(stderr, "  %s\n", qPrintable(q.lastError().text()));
  q.finish();
  c.rollback();
  return ok ? ms : -1;
}

QString ms(double v) { return v < 0 ? QStringLiteral("cut off") : QStringLiteral("%1 ms").arg(v, 0, 'f', v < 100 ? 2 : 0); }

constexpr double kLargeRatio = 1.5;  // large write after one-row writes / fresh
constexpr double kSmallRatio = 2.0;  // one-row write after a large write / fresh
constexpr double kSmallSlackMs = 1.0;

// A figure beside its fresh one, the target `real <= ratio * bare + slack`
// and whether it is met (a write cut off or failed misses it).
void line(const char* what, double real, double bare, double ratio, double slackMs) {
  const bool meets = real >= 0 && bare > 0 && real <= ratio * bare + slackMs;
  const QString target = slackMs > 0 ? QStringLiteral("<= %1 x fresh + %2 ms").arg(ratio).arg(slackMs)
                                     : QStringLiteral("<= %1 x fresh").arg(ratio);
  std::printf("  %-44s %12s | fresh connection %12s | ratio %s | target %s: %s\n", what, qPrintable(ms(real)),
              qPrintable(ms(bare)), real < 0 || bare <= 0 ? "-" : qPrintable(QString::number(real / bare, 'f', 2)),
              qPrintable(target), meets ? "meets" : "misses");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
  if (rows <= 0) rows = 200000;
  bench::BenchDatabase db(QStringLiteral("zandor_session_plans_%1").arg(rows), true);
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  {
    QSqlQuery q(db.db());
    if (!q.exec("select count(*) from SAL_SELLMASTER where ORDER_NO = 'SBIG'") || !q.next()) return 1;
    if (q.value(0).toInt() == 0) {
      QElapsedTimer gen;
      gen.start();
      if (!generate(db.db(), rows)) return 1;
      std::printf("generated %d rows per table in %.0f s\n", rows, bench::msSince(gen) / 1000);
    }
  }
  if (argc > 2 && qstrcmp(argv[2], "generate") == 0) return 0;
  std::printf("rows per large write: %d\n", rows);
  std::printf("targets: a large write after one-row writes <= %.1f x its fresh time; a one-row write after a large "
              "write <= %.1f x its fresh median + %.0f ms\n",
              kLargeRatio, kSmallRatio, kSmallSlackMs);
  int serial = 0;
  for (const Case& k : cases(rows)) {
    std::printf("%s\n", k.what);
    // six one-row writes first: a rule's statement that names a variable
    // is planned anew for its first five calls and may keep a plan at the
    // sixth
    QSqlDatabase c = fresh(db, serial);
    for (int i = 0; i < 6; ++i) timed(c, k, k.small);
    const double afterSmall = timed(c, k, k.large);
    close(c);
    c = fresh(db, serial);
    const double bareLarge = timed(c, k, k.large);
    close(c);
    line("large write after one-row writes", afterSmall, bareLarge, kLargeRatio, 0);

    QList<double> afterLarge, bareSmall;
    c = fresh(db, serial);
    timed(c, k, k.large);
    for (int i = 0; i < 6; ++i) afterLarge << timed(c, k, k.small);
    close(c);
    c = fresh(db, serial);
    for (int i = 0; i < 6; ++i) bareSmall << timed(c, k, k.small);
    close(c);
    // the first call of a fresh connection also plans: the later ones compared
    afterLarge.removeFirst();
    bareSmall.removeFirst();
    line("one-row write after a large write (median)", bench::percentile(afterLarge, 0.5), bench::percentile(bareSmall, 0.5),
         kSmallRatio, kSmallSlackMs);
  }
  return 0;
}
