// Writes and reads an exchange file of 1,000,000 book-like rows and prints
// the time of each step against its target, beside the same values written
// and read as a plain Qt data stream (what the file costs at the least),
// and the peak memory of the process.
//   ddt_bench [rows] [file]
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>


#include <cstdio>

#include "bench/BenchSupport.h"
#include "platform/ddt/DdtFile.h"

using namespace zandor::platform;

using zandor::bench::peakKb;

// Sends the same generated rows through two formats in turn, the exchange file and then a plain
// stream, writing and reading each back. One timer serves all four steps and is restarted between
// them, so work moved across a restart changes which step pays for it. Any open, write or read
// error the code checks ends the run with exit code 1.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Text that is not a number converts to 0, which gives a run without rows.
  const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
  QTemporaryDir dir;
  // The default file disappears with the temporary directory; a file named on the command line
  // stays.
  const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("书目导出.ddt"));

  // The order here is the order of the values in makeRow, twelve of each; a field added or moved
  // must change in both places.
  const QVector<DdtField> fields = {
      {QStringLiteral("BOOK_ID"), DdtType::Integer, 0, true},     {QStringLiteral("STORE_NO"), DdtType::Text, 5, false},
      {QStringLiteral("ISBN"), DdtType::Text, 20, false},         {QStringLiteral("BOOK_NAME"), DdtType::Text, 100, false},
      {QStringLiteral("PUBLISH"), DdtType::Text, 20, false},      {QStringLiteral("PRICE"), DdtType::Decimal, 0, false},
      {QStringLiteral("NAME_JP"), DdtType::Text, 80, false},      {QStringLiteral("PUBLISH_DATE"), DdtType::Date, 0, false},
      {QStringLiteral("AUTHOR"), DdtType::Text, 50, false},       {QStringLiteral("BUILD_TIME"), DdtType::DateTime, 0, false},
      {QStringLiteral("SELL_PRICE"), DdtType::Decimal, 0, false}, {QStringLiteral("LIB_LOW"), DdtType::Integer, 0, false},
  };
  // A fixed start time, not the current one, keeps the rows the same from run to run.
  const QDateTime built(QDate(2024, 5, 1), QTime(9, 30));
  QElapsedTimer t;
  t.start();
  DdtWriter w;
  if (!w.open(path, QStringLiteral("bas_bookinfo"), fields)) {
    std::fprintf(stderr, "%s\n", qPrintable(w.errorString()));
    return 1;
  }
  // A row depends only on its index, so both formats get equal values. Index 123 gives price 43.23
  // and author 作者123; indexes divisible by 7 have a null author, so nulls are exercised too.
  auto makeRow = [&](qint64 i) {
    return QVariantList{i + 1,
                              QStringLiteral("001"),
                              QStringLiteral("978%1").arg(i, 10, 10, QChar(u'0')),
                              QStringLiteral("中国图书%1号：一本书名相当长的书").arg(i),
                              QStringLiteral("人民文学出版社"),
                              QStringLiteral("%1.%2").arg(10 + i % 90).arg(i % 100, 2, 10, QChar(u'0')),
                              QStringLiteral("ZGTS"),
                              QDate(2000, 1, 1).addDays(i % 9000),
                              i % 7 ? QVariant(QStringLiteral("作者%1").arg(i % 1000)) : QVariant(),
                              built.addSecs(i),
                              QStringLiteral("0.85"),
                              qint64(i % 10)};
  };
  for (qint64 i = 0; i < rows; ++i) {
    const QVariantList row = makeRow(i);
    if (!w.writeRow(row)) {
      std::fprintf(stderr, "%s\n", qPrintable(w.errorString()));
      return 1;
    }
  }
  // Finishing comes before the timer restart, so its cost counts as writing.
  if (!w.finish()) {
    std::fprintf(stderr, "%s\n", qPrintable(w.errorString()));
    return 1;
  }
  const qint64 writeMs = t.restart();
  // Taken before the reader starts: a peak never falls, so a later reading alone could not show
  // what writing needed.
  const long afterWrite = peakKb();

  DdtReader r;
  if (!r.open(path)) {
    std::fprintf(stderr, "%s\n", qPrintable(r.errorString()));
    return 1;
  }
  QVariantList row;
  qint64 n = 0, chars = 0;
  // The loop also ends when a row cannot be read, so the error check after it tells a failure from
  // the end of the file.
  while (r.readRow(row)) {
    ++n;
    // Index 3 is BOOK_NAME.
    chars += row[3].toString().size();
  }
  if (r.hasError()) {
    std::fprintf(stderr, "%s\n", qPrintable(r.errorString()));
    return 1;
  }
  const qint64 readMs = t.elapsed();

  // the floor: the same values through a plain data stream
  const QString plainPath = dir.filePath(QStringLiteral("plain.bin"));
  t.restart();
  {
    // The block closes the file before the timer is read, so flushing the buffered data is
    // included.
    QFile f(plainPath);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QDataStream out(&f);
    // Rows are built inside the timed loop here as in the exchange write, so both write times
    // carry that cost.
    for (qint64 i = 0; i < rows; ++i) out << makeRow(i);
  }
  const qint64 plainWriteMs = t.restart();
  qint64 plainRows = 0;
  {
    QFile f(plainPath);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    QDataStream in(&f);
    QVariantList back;
    // The plain file holds no row count, so the end of the data ends the loop.
    while (!in.atEnd()) {
      in >> back;
      ++plainRows;
    }
  }
  const qint64 plainReadMs = t.elapsed();
  QFile::remove(plainPath);

  std::printf("rows %lld, file %.1f MB\n", static_cast<long long>(n), QFileInfo(path).size() / 1048576.0);
  // a million catalogue rows in 13 s each way: what reading them from the
  // database costs, so the file never is the slower part of an exchange
  const double target = 13000.0 * double(rows) / 1e6;
  // The target is already scaled to the row count: 100,000 rows are allowed 1300 ms. Each list
  // holds one time because each step runs once.
  zandor::bench::report("ddt write", int(rows), {double(writeMs)}, {double(plainWriteMs)}, target);
  zandor::bench::report("ddt read", int(rows), {double(readMs)}, {double(plainReadMs)}, target);
  std::printf("(%lld title characters read; the bare figure is a plain QDataStream of the same %lld rows)\n",
              static_cast<long long>(chars), static_cast<long long>(plainRows));
  std::printf("peak memory after write %ld KB, after read %ld KB\n", afterWrite, peakKb());
  // Reading back a different number of rows than asked for fails the run; a missed target does
  // not.
  return n == rows ? 0 : 1;
}
