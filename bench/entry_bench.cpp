// Line entry in the goods receipt window, through the entry box's Enter
// handler (EdtISBNKeyPress) as the key calls it:
//  - a scanned ISBN or sub-barcode to the line added (before repaint; the
//    window's pending events are processed between keys, untimed), with the
//    cursor going to the new line's quantity and, with 光标跳动 ticked,
//    back to the entry box;
//  - a scanned ISBN to the line added on a sales bill, for the client with
//    2,500 earlier bills in a year of sales and for a new client, half the
//    books bestsellers (on thousands of earlier lines);
//  - a one- or two-character title term and two-letter initials, common
//    ones included, to the book chooser shown with its first rows.
// The bare SQL of the same run: for a scan the window's own lookup
// statement, as the window sent it for that scan (its text and values, seen
// through the query classes' tap), run again as one reused prepared
// statement; for the searches the list's own capped query, read to its end.
//
//   entry_bench [books ...]       default: 100000 1000000
// ZANDOR_BENCH_SCANS=<n> changes the number of scans of each kind (a small
// run under a profiler); ZANDOR_BENCH_SCANS_ONLY=1 leaves out the searches.
// ZANDOR_BENCH_IDLE_BARE=1 prints beside a receipt's ISBN scans one more
// figure: the same lookup for another random book run after the connection
// stood idle as long as the window's repaint before that scan took, as the
// scan's own statement does (the server's process woken, caches cold).
#include <QApplication>
#include <QDialog>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <optional>

#include "app/MainFrm.h"
#include "bench/BenchSupport.h"
#include "bench/PaintClock.h"
#include "documents/LineEntry.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "foundation/StatementTap.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "sales/SAL_SellFrm.h"

using namespace zandor;
using namespace zandor::documents;

namespace {
constexpr int kScans = 500;
constexpr int kSearches = 300;
constexpr int kLinesPerBill = 100;

// Cancelling a full bill is confirmed; a book that is not found is not made.
class Responder : public DialogResponder {
 public:
  int message(const MessageRequest& r) override {
    return r.text.contains(QStringLiteral("新增")) ? BtnNo : BtnYes;
  }
  bool input(const InputRequest&, QString&) override { return false; }
  QString file(const FileRequest&) override { return {}; }
};

struct Terms {
  QStringList oneChar, twoChars, initials;
};

// A key the entry box takes for a title: a piece of "…第2册" that starts
// with a digit is looked up as a code, so a clerk after a title never types
// one.
bool isTitleKey(const QString& key) { return classifyEntry(normalizeEntryText(key, true)).column == EntryColumn::Title; }

// Search keys as clerks type them: characters and pairs taken from random
// titles (so the common ones come up as often as they occur) that the box
// takes for a title, plus the commonest characters and "第" with a digit;
// initials pairs from random books' initials.
Terms pickTerms(int books) {
  Terms t;
  auto* rnd = QRandomGenerator::global();
  QSqlQuery q(db::main());
  q.prepare("select book_name, name_jp from bas_bookinfo where book_id = ?");
  const QString common = bench::titleCharacters().left(10);
  while (t.oneChar.size() < kSearches || t.twoChars.size() < kSearches || t.initials.size() < kSearches) {
    q.bindValue(0, rnd->bounded(1, books + 1));
    if (!q.exec() || !q.next()) continue;
    const QString title = q.value(0).toString(), jp = q.value(1).toString();
    if (title.size() >= 2) {
      const int i = rnd->bounded(int(title.size()) - 1);
      const QString one = rnd->bounded(4) == 0 ? QString(common[rnd->bounded(10)]) : title.mid(i, 1);
      const QString two = rnd->bounded(6) == 0 ? QStringLiteral("第%1").arg(rnd->bounded(1, 10)) : title.mid(i, 2);
      if (t.oneChar.size() < kSearches && isTitleKey(one)) t.oneChar << one;
      if (t.twoChars.size() < kSearches && isTitleKey(two)) t.twoChars << two;
    }
    if (jp.size() >= 2 && t.initials.size() < kSearches) t.initials << jp.mid(rnd->bounded(int(jp.size()) - 1), 2);
  }
  return t;
}

// The statements the query classes send while it listens.
struct Tap {
  struct Sent {
    QString sql;
    QVariantList params;
  };
  QList<Sent> sent;
  Tap() {
    setStatementTap([this](const QString& sql, const QVariant& params) { sent << Sent{sql, params.toList()}; });
  }
  ~Tap() { setStatementTap({}); }
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;
  // The entry's lookup among what a scan sent (the statement that reads
  // the books with the facts of their line), nullptr when there was none.
  const Sent* lookup() const {
    for (const Sent& s : sent)
      if (s.sql.contains(QStringLiteral("zx_barcode_isbn"))) return &s;
    return nullptr;
  }
};

// A statement run as a reused prepared statement, read to its end.
class Bare {
 public:
  double time(const QString& sql, const QVariantList& params) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      QSqlQuery q(db::main());
      q.setNumericalPrecisionPolicy(QSql::HighPrecision);
      q.prepare(sql);
      it = prepared_.insert(sql, q);
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < params.size(); ++i) it->bindValue(i, params[i]);
    it->exec();
    while (it->next()) {
    }
    return bench::msSince(t);
  }

 private:
  QHash<QString, QSqlQuery> prepared_;
};

// The values of a scan's lookup with the scanned ISBN (in either form) put
// in place of another book's.
QVariantList withIsbn(QVariantList params, const QString& scanned, const QString& other) {
  const QStringList from = IsbnForms(scanned), to = IsbnForms(other);
  for (QVariant& v : params)
    if (v.typeId() == QMetaType::QString)
      for (int i = 0; i < from.size() && i < to.size(); ++i)
        if (v.toString() == from[i]) {
          v = to[i];
          break;
        }
  return params;
}

}  // namespace

int main(int argc, char** argv) {
  pinLocalTimeZone();  // as the program does at start
  QApplication app(argc, argv);
  Responder responder;
  setDialogResponder(&responder);
  // the windows a line's rules may open are there, as in the program
  registerAppForms();
  auto* rnd = QRandomGenerator::global();
  for (int books : bench::catalogueSizes(argc, argv)) {
    QString error;
    if (!bench::openCatalogue(books, &error) || !bench::ensurePartnerHistory(db::main(), books)) {
      std::fprintf(stderr, "no bench catalogue: %s\n", qPrintable(error));
      return 1;
    }
    AppState() = TAppState();
    AppState().StoreNo = "01";
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().LoginDate = QDate::currentDate().toString("yyyy/MM/dd");
    AppState().LibNoFree = true;
    AppState().SelectedBookQty = 1;
    zandor::settings::setSettingText(zandor::settings::Isbn13, "1");
    auto w = std::make_unique<TPUR_LoadingFrm>();
    w->show();
    QString supplier = QStringLiteral("S1");
    w->acInsert->trigger();
    w->wwDBProvide->setText(supplier);
    Q_EMIT w->wwDBProvide->editingFinished();

    // Enter in the entry box; for a chooser the time until it is shown
    double shownAt = -1;
    QElapsedTimer clock;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (shownAt < 0) shownAt = bench::msSince(clock);
        d->reject();
      }
    });
    closer.start();
    double repaintMs = 0;  // how long the last scan's connection stood idle before it
    bench::StageClock* stages = nullptr;  // where a scan's time goes, while set
    bench::PaintClock* paints = nullptr;  // where the repaint before a scan goes, while set
    auto enter = [&](const QString& text) -> TMDL_BillFrm::EntryOutcome {
      if (w->Document()->lineCount() >= kLinesPerBill) {
        w->asCancelDS->trigger();
        w->acInsert->trigger();
        w->wwDBProvide->setText(supplier);
        Q_EMIT w->wwDBProvide->editingFinished();
      }
      // what happens between two keys, outside the timed span: the entry box
      // takes the focus back (the clerk's quantity was typed and the cursor
      // moved on, which closes the cell editor; a key reaches the box only
      // when it has the focus), the repaints, the closed editors deleted
      QElapsedTimer idle;
      if (paints) paints->begin();
      idle.start();
      w->EdtISBN->setFocus();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      repaintMs = bench::msSince(idle);
      if (paints) paints->end();
      w->EdtISBN->setText(text);
      shownAt = -1;
      if (stages) stages->begin();
      clock.restart();
      const auto outcome = w->EdtISBNKeyPress();
      if (stages) stages->end();
      return outcome;
    };

    // --- scans
    Bare bare;
    const bool idleBare = qEnvironmentVariableIntValue("ZANDOR_BENCH_IDLE_BARE") == 1;
    const int scans = qEnvironmentVariableIsSet("ZANDOR_BENCH_SCANS") ? qEnvironmentVariableIntValue("ZANDOR_BENCH_SCANS")
                                                                       : kScans;
    // both places the cursor goes after an add: the new line's quantity or,
    // with 光标跳动 ticked as for a stack of books scanned one after
    // another, back to the entry box
    // the last pass scans for the supplier with 10,000 earlier receipts
    // (ISBN, cursor to the quantity): the history discount must cost the
    // same as for the supplier without history
    struct Pass {
      bool jump, barcode, history;
    };
    for (const Pass pass : {Pass{false, false, false}, Pass{false, true, false}, Pass{true, false, false},
                            Pass{true, true, false}, Pass{false, false, true}}) {
      const bool jump = pass.jump, barcode = pass.barcode;
      const QString wanted = QString::fromLatin1(pass.history ? bench::kHistorySupplier : "S1");
      if (wanted != supplier) {
        supplier = wanted;
        w->asCancelDS->trigger();
        w->acInsert->trigger();
        w->wwDBProvide->setText(supplier);
        Q_EMIT w->wwDBProvide->editingFinished();
      }
      w->cbxbill->setChecked(jump);
      QList<double> real, barems, coldBare, idleColdBare, painted;
      bench::StageClock passStages;
      stages = &passStages;
      bench::PaintClock passPaints;
      long long statements = 0, added = 0;
      for (int i = 0; i < scans; ++i) {
        const int book = barcode ? (rnd->bounded(1, books + 1) / 4) * 4 + 1 : rnd->bounded(1, books + 1);
        const QString isbn = QStringLiteral("978%1").arg(book, 10, 10, QChar('0'));
        const QString code = barcode ? QStringLiteral("BC%1").arg(book) : isbn;
        std::optional<Tap> tap(std::in_place);
        const long long before = statementsSent();
        // the repaint before the first scan is the previous pass's
        paints = i > 0 ? &passPaints : nullptr;
        const auto result = enter(code);
        real << bench::msSince(clock);
        // the previous scan's repaint, done before this one's key
        if (i > 0) painted << repaintMs;
        statements += statementsSent() - before;
        added += result == TMDL_BillFrm::EntryOutcome::Added;
        const Tap::Sent* lookup = tap->lookup();
        if (!lookup) continue;
        const Tap::Sent sent = *lookup;
        tap.reset();
        // the scanned book's pages were just read by the scan: warm
        barems << bare.time(sent.sql, sent.params);
        // another random book, whose pages are as cold as a scanned one's
        if (!barcode)
          coldBare << bare.time(sent.sql,
                                withIsbn(sent.params, isbn,
                                         QStringLiteral("978%1").arg(rnd->bounded(1, books + 1), 10, 10, QChar('0'))));
        if (!barcode && idleBare) {
          QThread::usleep(static_cast<unsigned long>(repaintMs * 1000));
          idleColdBare << bare.time(
              sent.sql, withIsbn(sent.params, isbn,
                                 QStringLiteral("978%1").arg(rnd->bounded(1, books + 1), 10, 10, QChar('0'))));
        }
      }
      const char* what[2][2] = {{"scan ISBN -> line, qty cell", "scan sub-barcode -> line, qty cell"},
                                {"scan ISBN -> line, entry box", "scan sub-barcode -> line, entry box"}};
      bench::report(pass.history ? "scan ISBN -> line, 10,000-receipt supplier" : what[jump][barcode], books, real,
                    barems, 1.0, -1, pass.history ? 3 : -1);
      std::sort(coldBare.begin(), coldBare.end());
      std::printf("%-*s %8d books  %lld of %d added, %.1f statements per scan through the query classes",
                  bench::kLabelWidth, "", books, added, scans, double(statements) / std::max(scans, 1));
      // (an ISBN scan's lookup only: a sub-barcode is not put in its place)
      if (!coldBare.isEmpty())
        std::printf("; the same lookup for another random book (cold pages) median %.3f ms",
                    coldBare[coldBare.size() / 2]);
      std::sort(idleColdBare.begin(), idleColdBare.end());
      if (!idleColdBare.isEmpty())
        std::printf(", after an idle gap as long as the repaint %.3f ms", idleColdBare[idleColdBare.size() / 2]);
      std::printf("\n");
      passStages.print(painted);
      passPaints.print(bench::kLabelWidth);
      stages = nullptr;
      paints = nullptr;
    }
    // --- scans on a sales bill: the history discount of a client with
    // thousands of earlier bills must cost what a new client's does, for a
    // bestseller as for a book the client never bought
    {
      auto s = std::make_unique<TSAL_SellFrm>();
      s->show();
      for (const char* client : {bench::kNewClient, bench::kHistoryClient}) {
        auto start = [&] {
          s->asCancelDS->trigger();
          s->acInsert->trigger();
          s->wwDBProvide->setText(QString::fromLatin1(client));
          Q_EMIT s->wwDBProvide->editingFinished();
        };
        start();
        QList<double> real, barems, painted;
        bench::StageClock scanStages;
        bench::PaintClock scanPaints;
        long long added = 0, statements = 0;
        for (int i = 0; i < scans; ++i) {
          if (s->Document()->lineCount() >= kLinesPerBill) start();
          const int book = i % 2 ? rnd->bounded(1, 101) : rnd->bounded(1, books + 1);
          const QString isbn = QStringLiteral("978%1").arg(book, 10, 10, QChar('0'));
          // the previous scan's repaint, outside the timed span
          QElapsedTimer idle;
          if (i > 0) scanPaints.begin();
          idle.start();
          s->EdtISBN->setFocus();
          QCoreApplication::processEvents();
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          if (i > 0) painted << bench::msSince(idle);
          scanPaints.end();
          s->EdtISBN->setText(isbn);
          std::optional<Tap> tap(std::in_place);
          const long long before = statementsSent();
          scanStages.begin();
          clock.restart();
          const auto outcome = s->EdtISBNKeyPress();
          scanStages.end();
          real << bench::msSince(clock);
          added += outcome == TMDL_BillFrm::EntryOutcome::Added;
          statements += statementsSent() - before;
          const Tap::Sent* lookup = tap->lookup();
          if (!lookup) continue;
          const Tap::Sent sent = *lookup;
          tap.reset();
          barems << bare.time(sent.sql, sent.params);
        }
        const bool history = QString::fromLatin1(client) == QString::fromLatin1(bench::kHistoryClient);
        bench::report(history ? "sales scan -> line, 2,500-bill client" : "sales scan -> line, new client", books,
                      real, barems, 20, -1, 3);
        std::printf("%-*s %8d books  %lld of %d added, %.1f statements per scan through the query classes\n",
                    bench::kLabelWidth, "", books, added, scans, double(statements) / std::max(scans, 1));
        scanStages.print(painted);
        scanPaints.print(bench::kLabelWidth);
      }
      s->asCancelDS->trigger();
    }

    if (qEnvironmentVariableIntValue("ZANDOR_BENCH_SCANS_ONLY") == 1) {
      closer.stop();
      w->asCancelDS->trigger();
      continue;
    }

    // --- searches
    const Terms terms = pickTerms(books);
    const std::pair<const char*, const QStringList*> kinds[] = {{"title contains 1 char -> chooser", &terms.oneChar},
                                                                 {"title contains 2 chars -> chooser", &terms.twoChars},
                                                                 {"initials 2 letters -> chooser", &terms.initials}};
    for (const auto& [what, list] : kinds) {
      QList<double> real, barems;
      long long listed = 0;
      for (const QString& term : *list) {
        enter(term);
        real << (shownAt >= 0 ? shownAt : bench::msSince(clock));
        listed += DM().btQrySelBook()->rowCount();
        const BookQuery bq = wideBookQuery(classifyEntry(normalizeEntryText(term, true)), false);
        QSqlQuery q(db::main());
        QElapsedTimer t;
        t.start();
        q.prepare("select b.book_id from bas_bookinfo b where b.allowuse = 1 and (" + bq.condition + ") order by " +
                  bq.orderBy);
        for (int i = 0; i < bq.params.size(); ++i) q.bindValue(i, bq.params[i]);
        q.exec();
        while (q.next()) {
        }
        barems << bench::msSince(t);
      }
      bench::report(what, books, real, barems, 100, 250);
      std::printf("%-*s %8d books  %.0f rows listed on average\n", bench::kLabelWidth, "", books,
                  double(listed) / list->size());
    }
    closer.stop();
    w->asCancelDS->trigger();
    w.reset();
  }
  setDialogResponder(nullptr);
  DM().CloseConnection();
  db::closeConnection();
  return 0;
}
