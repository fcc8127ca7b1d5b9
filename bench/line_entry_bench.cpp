// Line entry over a catalogue of 1,000,000 books: from Enter in the entry
// box of a bill to the line added, for a scanned ISBN and a sub-barcode, and
// the containment lists (title, initials) the chooser shows. Prints median
// and 99th percentile; asserts nothing about time.
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench/BookCatalogue.h"
#include "documents/DocumentForms.h"
#include "documents/INV_BillInFrm.h"
#include "documents/LineEntry.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Settings.h"

using namespace zandor;
using namespace zandor::documents;

namespace {

constexpr int kBooks = 1000000;
// With 500 samples the p99 that report prints is sorted index 495, the fifth largest time, so four
// slower rounds show only in the max.
constexpr int kRounds = 500;
// A bill is started anew after this many lines.
constexpr int kLinesPerBill = 100;

// Takes the list by value, so sorting leaves the caller's samples in their order. The list must
// not be empty: the median is read at index size / 2 (250 of 500, the upper of the two middle
// values) and the max with last().
void report(const char* what, QList<double> ms, long long rows) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s n=%d  median %.3f ms  p99 %.3f ms  max %.3f ms  rows %lld\n", what, int(ms.size()),
              ms[ms.size() / 2], ms[int(ms.size() * 0.99)], ms.last(), rows);
}

// The step's return value is summed over the rounds and printed as rows: lines added for the entry
// measures, rows listed for the chooser ones. An entry count below n therefore means some codes
// added no line.
void measure(const char* what, const std::function<long long()>& step) {
  QList<double> ms;
  long long rows = 0;
  QElapsedTimer t;
  for (int i = 0; i < kRounds; ++i) {
    t.restart();
    rows += step();
    ms << t.nsecsElapsed() / 1e6;
  }
  report(what, ms, rows);
}

// Answers every question with Yes (cancelling a full bill).
class YesResponder : public DialogResponder {
 public:
  int message(const MessageRequest&) override { return BtnYes; }
  bool input(const InputRequest&, QString&) override { return false; }
  QString file(const FileRequest&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  test::TestDatabase db;
  if (!db.ok()) {
    std::fprintf(stderr, "no database: %s\n", qPrintable(db.error()));
    return 1;
  }
  QElapsedTimer gen;
  gen.start();
  if (!bench::generateCatalogue(db, kBooks, true)) {
    std::fprintf(stderr, "generating the catalogue failed\n");
    return 1;
  }
  std::printf("generated %d books with stock rows in %.1f s\n", kBooks, gen.elapsed() / 1000.0);

  YesResponder yes;
  setDialogResponder(&yes);
  AppState().StoreNo = "01";
  AppState().OperatorID = "01";
  AppState().LoginDate = "2026/12/01";
  AppState().SelectedBookQty = 1;
  zandor::settings::setSettingText(zandor::settings::Isbn13, "1");
  registerDocumentForms();
  auto* w = qobject_cast<TINV_BillInFrm*>(ShowOrCreateForm("TINV_BillInFrm"));
  w->acInsert->trigger();
  w->wwDBProvide->setText("S1");

  auto* rnd = QRandomGenerator::global();
  auto enter = [&](const QString& text) -> long long {
    // The changeover to a new bill falls inside the timed step. If each entry adds one line, it
    // happens before entries 101, 201, 301 and 401 of the first measure, and those rounds carry
    // its cost.
    if (w->Document()->lineCount() >= kLinesPerBill) {
      w->asCancelDS->trigger();
      w->acInsert->trigger();
    }
    w->EdtISBN->setText(text);
    return w->EdtISBNKeyPress() == TMDL_BillFrm::EntryOutcome::Added ? 1 : 0;
  };
  measure("ISBN typed -> line", [&] {
    // The upper bound of bounded is exclusive, hence the + 1. The number is padded with zeros to
    // ten digits: 42 gives 9780000000042.
    return enter(QStringLiteral("978%1").arg(rnd->bounded(1, kBooks + 1), 10, 10, QChar('0')));
  });
  measure("sub-barcode typed -> line", [&] {
    // Integer division rounds down to a multiple of four before 1 is added, so 7 gives BC5.
    return enter(QStringLiteral("BC%1").arg((rnd->bounded(1, kBooks + 1) / 4) * 4 + 1));
  });
  // containment lists: what the chooser is shown
  auto list = [&](const QString& key) -> long long {
    const BookQuery q = wideBookQuery(classifyEntry(normalizeEntryText(key, true)), false);
    DM().OpenSelBookAt(q.stockLibNo, "01", q.condition, q.params, q.orderBy, kMaxListedMatches);
    TSelBookQuery* l = DM().btQrySelBook();
    while (l->canFetchMore()) l->fetchMore();
    return l->rowCount();
  };
  measure("title contains (rare)", [&] { return list(QStringLiteral("第%1册").arg(rnd->bounded(1, kBooks + 1))); });
  // Draws one code point from 19968 to 39967, within the CJK ideographs.
  measure("title contains (1 char)", [&] { return list(QString(QChar(char16_t(19968 + rnd->bounded(20000))))); });
  const QString letters = QStringLiteral("ABCDEFGHJKLMNPQR");
  measure("initials contain (3)", [&] {
    QString p;
    for (int k = 0; k < 3; ++k) p += letters[rnd->bounded(letters.size())];
    return list(p);
  });
  measure("initials contain (5)", [&] {
    QString p;
    for (int k = 0; k < 5; ++k) p += letters[rnd->bounded(letters.size())];
    return list(p);
  });
  // Cancelling comes while the responder is still set, since it answers the question with Yes. The
  // responder is a local of main and is unset before it goes out of scope.
  w->asCancelDS->trigger();
  setDialogResponder(nullptr);
  delete w;
  DM().CloseConnection();
  return 0;
}
