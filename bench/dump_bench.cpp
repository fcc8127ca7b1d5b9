// The data dump over the test server: site A gets `books` books and `bills`
// sales bills of `lines` lines each; 数据转出 of books, bills and lines into a
// dump database, a repeat of it, and 数据转入 at site B are timed, with the
// peak memory, beside a bare COPY of the same rows between the same two
// databases. Prints the figures, the target and the ratios; never fails on
// speed.
//   dump_bench [books] [bills] [lines per bill]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

#include "admin/DataDump.h"
#include "foundation/Db.h"
#include "foundation/SchemaInstaller.h"
#include "bench/BenchSupport.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::admin;

using zandor::bench::peakKb;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int books = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
  // a year of a busy shop: 1.3 million lines
  const int bills = argc > 2 ? QByteArray(argv[2]).toInt() : 26000;
  const int lines = argc > 3 ? QByteArray(argv[3]).toInt() : 50;
  test::TestDatabase a;
  test::TestDatabase b(QStringLiteral("siteB"));
  if (!a.ok() || !b.ok()) {
    std::fprintf(stderr, "no database: %s %s\n", a.error().toUtf8().constData(), b.error().toUtf8().constData());
    return 1;
  }
  a.exec("insert into sys_config (key1, value1) values ('store_no1', '10000000') "
         "on conflict (key1) do update set value1 = excluded.value1");
  b.exec("insert into sys_config (key1, value1) values ('store_no1', '20000000') "
         "on conflict (key1) do update set value1 = excluded.value1");
  a.exec("select dis_tr()");
  a.exec("insert into bas_bookinfo (book_id, isbn, book_name, price) select 10000000 + g, '978' || g, "
         "'书' || g, 10 + g % 50 from generate_series(1, ?) g",
         {books});
  a.exec("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, store_no1) "
         "select 'XS' || g, '1', 'L', 1, '01', '10000000' from generate_series(1, ?) g",
         {bills});
  a.exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
         "select 'XS' || g, s, 10000001 + (g * 7 + s) % ?, 1, 10, 1, 1 from generate_series(1, ?) g, "
         "generate_series(1, ?) s",
         {books, bills, lines});
  const QString tables = "{BAS_BOOKINFO,SAL_SELLMASTER,SAL_SELLDETAIL}";
  for (auto* db : {&a, &b})
    db->exec("update sys_tablede set sts = case when tabname = any(?::text[]) then '1' else '0' end", {tables});

  const QString dumpName = a.name() + QStringLiteral("_bench");
  QString msg;
  if (!openDumpDatabase(a.db(), dumpName, QStringLiteral("bench_dump"), &msg)) {
    std::fprintf(stderr, "%s\n", msg.toUtf8().constData());
    return 1;
  }
  QSqlDatabase dump = QSqlDatabase::database(QStringLiteral("bench_dump"), false);
  const QDateTime from = QDateTime::currentDateTime().addDays(-1), to = QDateTime::currentDateTime().addSecs(60);
  const qint64 rows = qint64(books) + bills + qint64(bills) * lines;
  std::printf("dump: %d books, %d bills, %lld lines (%lld rows)\n", books, bills, (long long)bills * lines,
              (long long)rows);
  auto timed = [&](const char* what, DumpDirection dir, QSqlDatabase business) {
    QElapsedTimer t;
    t.start();
    const DumpResult r = DataDump(business, dump).transfer(dir, from, to);
    const qint64 ms = t.elapsed();
    std::printf("%-22s %8.1f s  %s  peak %ld MB\n", what, ms / 1000.0,
                r.ok ? r.lines.join(QStringLiteral(", ")).toUtf8().constData() : r.error.toUtf8().constData(),
                peakKb() / 1024);
    return ms;
  };
  const qint64 out = timed("数据转出", DumpDirection::Out, a.db());
  timed("数据转出 (repeat)", DumpDirection::Out, a.db());
  const qint64 in = timed("数据转入 at B", DumpDirection::In, b.db());
  timed("数据转入 (repeat)", DumpDirection::In, b.db());
  db::closeConnection(QStringLiteral("bench_dump"));

  // The same rows from A into empty copies of the tables in the dump
  // database by COPY: the fastest way PostgreSQL moves rows between two
  // databases, and the floor the dump is measured against.
  const auto ads = a.dataSource();
  const QString tablesCopied[] = {QStringLiteral("bas_bookinfo"), QStringLiteral("sal_sellmaster"),
                                  QStringLiteral("sal_selldetail")};
  auto psql = [&](const QString& database) {
    return QStringLiteral("psql -h %1 -p %2 -U %3 -d %4 -X -q").arg(ads.server).arg(ads.port).arg(ads.user, database);
  };
  QStringList script;
  for (const QString& t : tablesCopied) {
    script << QStringLiteral("%1 -c 'create table bench_copy_%2 as select * from %2 with no data'")
                  .arg(psql(dumpName), t);
    script << QStringLiteral("%1 -c 'copy %3 to stdout' | %2 -c 'copy bench_copy_%3 from stdin'")
                  .arg(psql(ads.effectiveDatabase()), psql(dumpName), t);
  }
  QProcess copy;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PGPASSWORD"), ads.password);
  copy.setProcessEnvironment(env);
  QElapsedTimer t;
  t.start();
  copy.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -e; ") + script.join(QStringLiteral("; "))});
  copy.waitForFinished(-1);
  const qint64 copyMs = t.elapsed();
  const bool copied = copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
  std::printf("bare COPY of the same rows from A into the dump database: %s, %lld ms "
              "(数据转出 / COPY: %.1f, 数据转入 / COPY: %.1f)\n",
              copied ? "ok" : "failed", static_cast<long long>(copyMs),
              copyMs > 0 ? double(out) / double(copyMs) : 0.0, copyMs > 0 ? double(in) / double(copyMs) : 0.0);
  // the exchange's goal for a shop's year, and within ten times the bare copy
  std::printf("target: 数据转出 and 数据转入 of a year's 1,300,000 lines each <= 300000 ms and <= 10 x COPY "
              "(转出 %s, 转入 %s here at %lld lines), memory bounded\n",
              out <= 300000 && out <= 10 * copyMs ? "met" : "missed", in <= 300000 && in <= 10 * copyMs ? "met" : "missed",
              static_cast<long long>(bills) * lines);
  QString e;
  SchemaInstaller::dropDatabase(test::testServer(), dumpName, &e);
  return 0;
}
