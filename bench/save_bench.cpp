// Saving a 300-line goods receipt (采购进货单) and a 300-line sales bill
// (批销单) through their windows: the save key's handler (acSave) with the
// window's hooks (catalogue write-back; the sales bill's line costs and
// stock check) and the reload of the saved bill, 31 times per catalogue
// size. The bare SQL of the same run is the header and the same 300 lines
// written in one transaction by hand (with the stock rules).
//
//   save_bench [books ...]        default: 100000 1000000
#include <QApplication>
#include <QRandomGenerator>
#include <set>

#include "bench/BenchSupport.h"
#include "foundation/Conversions.h"
#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "sales/SAL_SellFrm.h"

using namespace zandor;
using namespace zandor::documents;

namespace {
constexpr int kLines = 300;
constexpr int kSaves = 31;

// Answers every message box with Yes, so a question raised during a save cannot halt the run. The
// last message text is kept because the failure reports in main print it as the reason.
class YesResponder : public DialogResponder {
 public:
  int message(const MessageRequest& r) override {
    last = r.text;
    return BtnYes;
  }
  bool input(const InputRequest&, QString&) override { return false; }
  QString file(const FileRequest&) override { return {}; }
  QString last;
};

// Draws kLines distinct ids from 1 to books; the upper bound of bounded() is exclusive, hence
// books + 1. The set drops duplicates and the loop draws again, so books must be at least kLines
// or the loop never ends.
QList<long long> pickBooks(int books) {
  std::set<long long> ids;
  while (int(ids.size()) < kLines) ids.insert(QRandomGenerator::global()->bounded(1, books + 1));
  QList<long long> out(ids.begin(), ids.end());
  // The set hands its ids over in ascending order; shuffling keeps the bill's lines from following
  // the order of the book ids.
  std::shuffle(out.begin(), out.end(), *QRandomGenerator::global());
  return out;
}

bool bareSave(int run, const QList<long long>& books) {
  QSqlDatabase db = db::main();
  // The millisecond clock together with the run number keeps order numbers apart between runs and
  // catalogue sizes.
  const QString no = QStringLiteral("B%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(run);
  QStringList ids;
  for (long long b : books) ids << QString::number(b);
  if (!db.transaction()) return false;
  const bool ok =
      bench::detail::run(db, "insert into pur_loadmaster (order_no, client_id, ctype, store_no, lib_no, order_date) "
                      "values (?, 'S1', 'L', '01', 1, getdate())",
                  {no}) &&
      bench::detail::run(db, "insert into pur_loaddetail (order_no, seq_no, fint4, book_id, number, price, discount, "
                      "sell_discount, lib_no, store_no) "
                      "select ?, n, n, b, 1 + n % 7, 20, 0.6, 0.7, 1, '01' from unnest(?::integer[]) with ordinality u(b, n)",
                  {no, u'{' + ids.join(u',') + u'}'});
  // The comma expression discards the rollback's own result, so a failed insert gives false, as
  // does a failed commit.
  return ok ? db.commit() : (db.rollback(), false);
}

// Works as bareSave does, on the sales tables. The cost is written as a fixed 8, so no cost lookup
// is part of this figure.
bool bareSale(int run, const QList<long long>& books) {
  QSqlDatabase db = db::main();
  const QString no = QStringLiteral("BS%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(run);
  QStringList ids;
  for (long long b : books) ids << QString::number(b);
  if (!db.transaction()) return false;
  const bool ok =
      bench::detail::run(db, "insert into sal_sellmaster (order_no, client_id, ctype, store_no, lib_no, order_date) "
                             "values (?, 'C0', 'L', '01', 1, getdate())",
                         {no}) &&
      bench::detail::run(db, "insert into sal_selldetail (order_no, seq_no, fint4, book_id, number, price, discount, "
                             "cost, lib_no, store_no) "
                             "select ?, n, n, b, 1 + n % 7, 20, 0.7, 8, 1, '01' "
                             "from unnest(?::integer[]) with ordinality u(b, n)",
                         {no, u'{' + ids.join(u',') + u'}'});
  return ok ? db.commit() : (db.rollback(), false);
}

}  // namespace

int main(int argc, char** argv) {
  pinLocalTimeZone();
  QApplication app(argc, argv);
  YesResponder yes;
  setDialogResponder(&yes);
  for (int books : bench::catalogueSizes(argc, argv)) {
    QString error;
    if (!bench::openCatalogue(books, &error)) {
      std::fprintf(stderr, "no bench catalogue: %s\n", qPrintable(error));
      return 1;
    }
    // Starts each catalogue size from a fresh state, filled before the windows below are
    // constructed. Store 01 is also the store the bare inserts write.
    AppState() = TAppState();
    AppState().StoreNo = "01";
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().LoginDate = QDate::currentDate().toString("yyyy/MM/dd");
    AppState().LibNoFree = true;
    // kSaves bills of kLines lines through the window's save key, each beside
    // the bare insert of another set of books; printed against 150 ms
    auto timeSaves = [&](auto& w, const QString& party, const QList<std::pair<QString, QString>>& lineValues,
                         bool (*bareFn)(int, const QList<long long>&), const char* what) {
      QList<double> real, bare;
      long long statements = 0;
      w.show();
      for (int run = 0; run < kSaves; ++run) {
        const QList<long long> ids = pickBooks(books);
        w.acInsert->trigger();
        w.wwDBProvide->setText(party);
        // setText alone does not emit editingFinished, so the signal is sent by hand, as if the
        // user had left the field.
        Q_EMIT w.wwDBProvide->editingFinished();
        BillDocument* doc = w.Document();
        for (long long id : ids) {
          if (!w.AddBookLine(id, 1 + id % 7)) {
            std::fprintf(stderr, "adding book %lld failed: %s\n", id, qPrintable(yes.last));
            return false;
          }
          for (const auto& [field, value] : lineValues) doc->setLineValue(doc->lineCount() - 1, field, value);
        }
        // Taken after the lines are filled in, so the difference counts the save's statements and
        // not those of building the bill.
        const long long before = statementsSent();
        QElapsedTimer t;
        t.start();
        w.acSave->trigger();
        real << bench::msSince(t);
        statements += statementsSent() - before;
        // trigger() returns no result, so success is read from the window: it must be back in
        // Browse with all 300 lines.
        if (w.BillState() != EditState::Browse || w.Document()->lineCount() != kLines) {
          std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(yes.last));
          return false;
        }
        t.restart();
        if (!bareFn(run + books, pickBooks(books))) return false;
        bare << bench::msSince(t);
      }
      bench::report(what, books, real, bare, 150);
      // The cast keeps the fraction: 320 statements over 31 saves print as 10.3.
      std::printf("%-*s %8d books  %.1f statements per save through the query classes\n", bench::kLabelWidth, "",
                  books, double(statements) / kSaves);
      return true;
    };
    {
      TPUR_LoadingFrm w;
      // The discounts match the 0.6 and 0.7 that bareSave writes.
      if (!timeSaves(w, QStringLiteral("S1"),
                     {{QStringLiteral("DISCOUNT"), QStringLiteral("0.6")},
                      {QStringLiteral("SELL_DISCOUNT"), QStringLiteral("0.7")}},
                     bareSave, "save 300-line receipt (window)"))
        return 1;
    }
    // the sales bill, to the client without history (the client exists
    // once the trading history is made)
    if (!bench::ensurePartnerHistory(db::main(), books)) return 1;
    {
      TSAL_SellFrm w;
      if (!timeSaves(w, QString::fromLatin1(bench::kNewClient), {{QStringLiteral("DISCOUNT"), QStringLiteral("0.7")}},
                     bareSale, "save 300-line sales bill (window)"))
        return 1;
    }
  }
  // The responder lives on main's stack, so the pointer to it is cleared before it goes out of
  // scope.
  setDialogResponder(nullptr);
  db::closeConnection();
  return 0;
}
