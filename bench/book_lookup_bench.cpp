// Lookup speed over a catalogue of 1,000,000 books: by ISBN, by sub-barcode,
// by the start of the initials and by a piece of the title, through the
// lookups the windows use. Prints the figures; asserts nothing about time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench/BookCatalogue.h"
#include "documents/BookLookup.h"
#include "tests/support/TestSupport.h"

using namespace zandor;

namespace {

// Fills a test database with generated books, then times five kinds of lookup against it, each
// with fresh random keys. One helper runs and times the rounds of a kind and passes the times to
// the other, which prints them. The keys are built from the same book count the generator is
// given, so the catalogue must be complete before the first lookup.
constexpr int kBooks = 1000000;
constexpr int kRounds = 1000;

void report(const char* what, QList<double> ms, long long found) {
  // The figures below are read by position: of 1000 sorted times the median is index 500 and p95
  // index 950. The list must not be empty.
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf("%-22s n=%d  mean %.3f ms  median %.3f ms  p95 %.3f ms  max %.3f ms  rows %lld\n", what,
              int(ms.size()), sum / ms.size(), ms[ms.size() / 2], ms[int(ms.size() * 0.95)], ms.last(), found);
}

void measure(const char* what, const std::function<QList<int>(int)>& lookup) {
  QList<double> ms;
  long long found = 0;
  QElapsedTimer t;
  for (int i = 0; i < kRounds; ++i) {
    t.restart();
    // The lookup builds its random key inside this call, so that small cost is part of the time.
    found += lookup(i).size();
    ms << t.nsecsElapsed() / 1e6;
  }
  report(what, ms, found);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  test::TestDatabase db;
  if (!db.ok()) {
    std::fprintf(stderr, "no database: %s\n", qPrintable(db.error()));
    return 1;
  }
  QElapsedTimer t;
  t.start();
  // Stock rows are not part of this measure.
  const bool ok = bench::generateCatalogue(db, kBooks, false);
  if (!ok) {
    std::fprintf(stderr, "generating the catalogue failed\n");
    return 1;
  }
  std::printf("generated %d books and %d sub-barcodes in %.1f s\n", kBooks, kBooks / 4 + 1, t.elapsed() / 1000.0);

  documents::BookLookup lookup;
  auto* rnd = QRandomGenerator::global();
  // The upper bound is exclusive, hence the plus one to reach the last book.
  auto book = [rnd] { return rnd->bounded(1, kBooks + 1); };
  measure("ISBN", [&](int) { return lookup.byIsbn(QStringLiteral("978%1").arg(book(), 10, 10, QChar('0'))); });
  // Rounds down to a multiple of four and adds one: book 7 gives BC5.
  measure("sub-barcode", [&](int) { return lookup.byBarcode(QStringLiteral("BC%1").arg((book() / 4) * 4 + 1)); });
  const QString letters = QStringLiteral("ABCDEFGHJKLMNPQR");
  measure("initials prefix (3)", [&](int) {
    QString p;
    for (int k = 0; k < 3; ++k) p += letters[rnd->bounded(letters.size())];
    return lookup.byInitials(p);
  });
  measure("title contains (rare)", [&](int) { return lookup.byTitle(QStringLiteral("第%1册").arg(book())); });
  measure("title contains (1 char)", [&](int) {
    // 19968 is U+4E00, where the CJK ideographs start; a character drawn here may occur in no
    // title.
    return lookup.byTitle(QString(QChar(char16_t(19968 + rnd->bounded(20000)))));
  });
  return 0;
}
