// Writes and reads an exchange file of 1,000,000 book-like rows and prints
// the time of each step and the peak memory of the process.
//   ddt_bench [rows] [file]
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

#include "platform/ddt/DdtFile.h"

using namespace zandor::platform;

namespace {
long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
  QTemporaryDir dir;
  const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("书目导出.ddt"));

  const QVector<DdtField> fields = {
      {QStringLiteral("BOOK_ID"), DdtType::Integer, 0, true},     {QStringLiteral("STORE_NO"), DdtType::Text, 5, false},
      {QStringLiteral("ISBN"), DdtType::Text, 20, false},         {QStringLiteral("BOOK_NAME"), DdtType::Text, 100, false},
      {QStringLiteral("PUBLISH"), DdtType::Text, 20, false},      {QStringLiteral("PRICE"), DdtType::Decimal, 0, false},
      {QStringLiteral("NAME_JP"), DdtType::Text, 80, false},      {QStringLiteral("PUBLISH_DATE"), DdtType::Date, 0, false},
      {QStringLiteral("AUTHOR"), DdtType::Text, 50, false},       {QStringLiteral("BUILD_TIME"), DdtType::DateTime, 0, false},
      {QStringLiteral("SELL_PRICE"), DdtType::Decimal, 0, false}, {QStringLiteral("LIB_LOW"), DdtType::Integer, 0, false},
  };
  const QDateTime built(QDate(2024, 5, 1), QTime(9, 30));
  QElapsedTimer t;
  t.start();
  DdtWriter w;
  if (!w.open(path, QStringLiteral("bas_bookinfo"), fields)) {
    std::fprintf(stderr, "%s\n", qPrintable(w.errorString()));
    return 1;
  }
  for (qint64 i = 0; i < rows; ++i) {
    const QVariantList row = {i + 1,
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
    if (!w.writeRow(row)) {
      std::fprintf(stderr, "%s\n", qPrintable(w.errorString()));
      return 1;
    }
  }
  if (!w.finish()) {
    std::fprintf(stderr, "%s\n", qPrintable(w.errorString()));
    return 1;
  }
  const qint64 writeMs = t.restart();
  const long afterWrite = peakKb();

  DdtReader r;
  if (!r.open(path)) {
    std::fprintf(stderr, "%s\n", qPrintable(r.errorString()));
    return 1;
  }
  QVariantList row;
  qint64 n = 0, chars = 0;
  while (r.readRow(row)) {
    ++n;
    chars += row[3].toString().size();
  }
  if (r.hasError()) {
    std::fprintf(stderr, "%s\n", qPrintable(r.errorString()));
    return 1;
  }
  const qint64 readMs = t.elapsed();
  std::printf("rows %lld, file %.1f MB\n", static_cast<long long>(n), QFileInfo(path).size() / 1048576.0);
  std::printf("write %lld ms, read %lld ms (%lld title characters)\n", static_cast<long long>(writeMs),
              static_cast<long long>(readMs), static_cast<long long>(chars));
  std::printf("peak memory after write %ld KB, after read %ld KB\n", afterWrite, peakKb());
  return n == rows ? 0 : 1;
}
