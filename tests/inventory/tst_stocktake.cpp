#include <shapefil.h>

#include <QSemaphore>
#include <QSqlQuery>
#include <QtConcurrent>
#include <QStyle>
#include <QtTest>

#include "admin/Maintenance.h"
#include "admin/SysDel.h"
#include "admin/SysSetCheck.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "inventory/F_check.h"
#include "inventory/INVCheckAsk.h"
#include "inventory/InventoryForms.h"
#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "inventory/StocktakeRules.h"
#include "inventory/StocktakeUndo.h"
#include "inventory/TerminalExportDialog.h"
#include "inventory/TerminalFiles.h"
#include "inventory/TerminalImportDialog.h"
#include "masterdata/RecordMerge.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "reports/AnalyWindows.h"
#include "retail/RetailSaver.h"
#include "tests/support/TillSale.h"
#include "tests/admin/TableFileFixture.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::inventory;
using namespace zandor::retail;
using namespace zandor::test;

namespace {
// A terminal's count file as the terminal writes it: character columns.
bool writeDbf(const QString& path, const QStringList& fields, const QList<QStringList>& rows) {
  DBFHandle h = DBFCreateEx(QFile::encodeName(path).constData(), "CP936");
  if (!h) return false;
  for (const QString& f : fields) DBFAddField(h, ToGbk(f).constData(), FTString, 20, 0);
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c) DBFWriteStringAttribute(h, r, c, ToGbk(rows[r][c]).constData());
  DBFClose(h);
  return true;
}
}  // namespace

// What each stock row must hold (by department, book, warehouse): the
// history replayed with the counts of the undone sheets left out (an end
// undone whole, its zeroing too). A sheet deleted since still counts.
struct StockModel {
  using Key = std::tuple<QString, int, int>;  // department, book, warehouse
  struct Booking {
    QString sheet;
    QString store;
    int lib = 0;
    QList<QPair<int, int>> lines;  // book (as named when booked), count
    bool old = false;              // dated a month back
    bool undone = false;
    bool deleted = false;
  };
  struct Event {
    enum Kind { Move, End, Merge, Clear } kind = Move;
    int book = 0, lib = 0;
    long long qty = 0;
    int keep = 0;
    QString store = QStringLiteral("01");
    bool full = false;
    std::optional<int> endLib;
    QList<Booking> bookings;
    bool whole = false;  // undone whole
  };
  QList<Event> events;
  QList<Booking> open;  // sheets open, as the next end of their department books them
  QMap<int, int> mergedInto;

  int current(int book) const {
    while (mergedInto.contains(book)) book = mergedInto.value(book);
    return book;
  }
  QMap<Key, long long> stock() const {
    QMap<Key, long long> s;
    for (const Event& e : events) {
      if (e.kind == Event::Move) {
        s[{e.store, e.book, e.lib}] += e.qty;
      } else if (e.kind == Event::Merge) {
        for (const Key& k : s.keys())
          if (std::get<1>(k) == e.book) s[{std::get<0>(k), e.keep, std::get<2>(k)}] += s.take(k);
      } else if (e.kind == Event::Clear) {
        s.clear();
      } else if (!e.whole) {
        QMap<Key, long long> counted;
        for (const Booking& b : e.bookings)
          if (!b.undone)
            for (const auto& [book, n] : b.lines) counted[{e.store, book, b.lib}] += n;
        if (e.full)
          for (auto it = s.begin(); it != s.end(); ++it)
            if (std::get<0>(it.key()) == e.store && (!e.endLib || std::get<2>(it.key()) == *e.endLib) &&
                !counted.contains(it.key()))
              it.value() = 0;
        for (auto it = counted.cbegin(); it != counted.cend(); ++it) s[it.key()] = it.value();
      }
    }
    return s;
  }
  QString text() const {
    QStringList out;
    const QMap<Key, long long> s = stock();
    for (auto it = s.cbegin(); it != s.cend(); ++it)
      if (it.value() != 0)
        out << QStringLiteral("%1:%2@%3=%4").arg(std::get<0>(it.key())).arg(std::get<1>(it.key())).arg(std::get<2>(it.key()))
                   .arg(it.value());
    return out.join(u' ');
  }
  // The booked sheets numbered from..to, each with its end (index of the
  // event) and its booking.
  QList<QPair<int, int>> bookedIn(const QString& from, const QString& to) const {
    QList<QPair<int, int>> out;
    for (int e = 0; e < events.size(); ++e)
      for (int b = 0; b < events[e].bookings.size(); ++b) {
        const Booking& k = events[e].bookings[b];
        if (!events[e].whole && !k.undone && !k.deleted && k.sheet >= from && k.sheet <= to) out << qMakePair(e, b);
      }
    return out;
  }
  // Whether the range counts a row that a booked sheet of its end outside
  // it (deleted since or not) counts too (books as they are named now).
  bool splits(const QList<QPair<int, int>>& range) const {
    const Event& e = events[range.first().first];
    QSet<QPair<int, int>> in, rest;
    QSet<int> taken;
    for (const auto& r : range) taken << r.second;
    for (int b = 0; b < e.bookings.size(); ++b) {
      if (e.bookings[b].undone) continue;
      for (const auto& [book, n] : e.bookings[b].lines)
        (taken.contains(b) ? in : rest) << qMakePair(current(book), e.bookings[b].lib);
    }
    return in.intersects(rest);
  }
  // 系统数据整理 of the count sheets dated a month back: open ones are gone,
  // booked ones keep their counts.
  void cleanUpOldSheets() {
    open.erase(std::remove_if(open.begin(), open.end(), [](const Booking& b) { return b.old; }), open.end());
    for (Event& e : events)
      for (Booking& b : e.bookings)
        if (b.old && !b.undone) b.deleted = true;
  }
};

// The state of one random history of the undo walk: the model of the
// stock, the books and departments drawn from, and what the seed came to.
struct UndoWalk {
  explicit UndoWalk(int s) : seed(s), rng(static_cast<quint32>(s)) {}
  template <class List>
  auto pick(const List& list) {
    return list.at(static_cast<int>(rng.bounded(static_cast<quint32>(list.size()))));
  }
  int lib() { return 1 + static_cast<int>(rng.bounded(2u)); }
  // a count as typed: mostly a handful, at times 0, a large stock or a negative correction
  int count() {
    const int r = static_cast<int>(rng.bounded(24u));
    return r == 0 ? 100000 : r == 1 ? -2 : r % 9;
  }
  void merged(int book, int keep) {
    m.events << StockModel::Event{StockModel::Event::Merge, book, 0, 0, keep};
    m.mergedInto[book] = keep;
  }

  const int seed;
  QRandomGenerator rng;
  QSqlDatabase desk;  // another workstation
  StockModel m;
  QList<int> books{1, 2, 3};
  const QStringList shops{"01", "02"};
  int bills = 0, newBook = 100;
  bool running = false;
  // what the seed came to, printed
  int undone = 0, whole = 0, kept = 0, refusedUndos = 0, seenThenSold = 0, beside = 0, deleted = 0;
  const QString mine = "管理员";
};

// A stocktake from begin to end through the dialogs and count sheets: the
// snapshot, the counts typed, read from check.xls and from a terminal file,
// and the partial or full booking.
class TstStocktake : public BillTestBase {
  Q_OBJECT

  QString stocks() {
    return scalar("select string_agg(book_id || '@' || lib_no || '=' || lib || coalesce('/' || nullif(lib_position, ''), ''), "
                  "' ' order by book_id, lib_no) from inv_libup where store_no = '01'").toString();
  }
  QString mode() { return scalar("select value1 from sys_config where key1 = 'check'").toString(); }
  // check.xls: book 1 by its id on shelf B, a row matched by ISBN, title
  // and price (book 2, no shelf), and a row of no known book
  static bool writeCheckWorkbook(const QString& xls) {
    QString error;
    if (platform::writeXlsxTable(xls, "check", {"isbn", "book_name", "price", "number", "sts", "id", "lib_position", "内部序号"},
                                 {{"", "", "", 2, "0", 1, "B", 1},
                                  {"9787222222222", "算法", 10, 6, "0", 2, "", QVariant()},
                                  {"9780000000000", "无此书", 1, 9, "0", 3, "", QVariant()}},
                                 &error))
      return true;
    qWarning("check.xls not written: %s", qPrintable(error));
    return false;
  }
  void begin(const QString& lib = QString()) {
    TFINVCheckAsk ask;
    QVERIFY(ask.btnBeginCheck->isEnabled());
    if (!lib.isEmpty()) ask.cbxLibNo->setCurrentIndex(ask.cbxLibNo->findText(lib));
    ask.btnBeginCheck->click();
    ask.WaitForRun();
    QCOMPARE(mode(), QString("check"));
    QVERIFY(!ask.btnBeginCheck->isEnabled());
    QVERIFY(ask.btnEndCheck->isEnabled());
    // opened again during the stocktake, the dialog shows what it counts
    TFINVCheckAsk again;
    QCOMPARE(again.cbxLibNo->currentText(), lib);
    const QString shown = again.lblRunning->text();
    QVERIFY2(lib.isEmpty() ? shown == "正在盘点：所有仓库" : shown.startsWith("正在盘点的仓库：" + lib + " "), qPrintable(shown));
  }
  // Ends through the dialogs: the end dialog answered with the partial or
  // full choice (and the warehouse), the full one's warning with yes.
  void end(bool full, const QString& lib = QString(), bool missedReport = false) {
    whenModal<TFINVEndCheck>([full, lib](TFINVEndCheck* d) {
      (full ? d->rbFull : d->rbPartial)->setChecked(true);
      if (!lib.isEmpty()) d->cbxLibNo->setCurrentIndex(d->cbxLibNo->findText(lib));
      d->btnOk->click();
    });
    if (full) {
      ui_->pushButton(BtnYes);                           // the warning
      ui_->pushButton(missedReport ? BtnYes : BtnNo);    // the report of the missed books
    }
    TFINVCheckAsk ask;
    ask.btnEndCheck->click();
    ask.WaitForRun();
  }
  // Stock as the documents and the booked count lines give it, against the
  // stock rows: the rows where they differ (empty when they agree).
  QString rebuiltDiffers() {
    return scalar("select coalesce(string_agg(concat(coalesce(s.book_id, r.book_id), '@', coalesce(s.lib_no, r.lib_no), "
                  "'/', coalesce(s.store_no, r.store_no), ':', s.lib, '<>', r.lib), ' ' order by 1), '') "
                  "from inv_libup s full join zandor_recalc_stock() r "
                  "  on r.book_id = s.book_id and r.lib_no = s.lib_no and r.store_no = s.store_no "
                  "where coalesce(s.lib, 0) <> coalesce(r.lib, 0)").toString();
  }
  // A new count sheet of warehouse `lib`, open in its window.
  std::unique_ptr<TF_check> newSheet(int lib) {
    auto w = openOwned<TF_check>();
    w->acInsert->trigger();
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText(QString::number(lib)));
    return w;
  }
  // No stock rows; then a receipt of yesterday (RK01, RK02) into each of
  // departments 01 and 02 with the lines (book, quantity, warehouse), at
  // list prices of 1,000 and more.
  bool receivedInBothDepartments(const QList<std::tuple<int, int, int>>& lines) {
    if (!db_->exec("delete from inv_libup") ||
        !db_->exec("insert into bas_department (store_no, store_name) values ('02', '二店') on conflict do nothing"))
      return false;
    for (const QString& store : {QString("01"), QString("02")}) {
      const QString no = "RK" + store;
      if (!db_->exec("insert into pur_loadmaster (order_no, client_id, ctype, store_no, lib_no, order_date) "
                     "values (?, 'S1', 'L', ?, 1, getdate() - interval '1 day')", {no, store}))
        return false;
      int seq = 0;
      for (const auto& [book, qty, lib] : lines)
        if (!db_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no) "
                       "values (?, ?, ?, ?, ?, 0.6, ?, ?)",
                       {no, ++seq, book, qty, 1000 + 280 * book, lib, store}))
          return false;
    }
    return true;
  }
  static bool sell(QSqlDatabase till, int book, const QString& pos) { return tillSale(till, book, pos); }
  // True once a statement of another session waits for a row lock (each
  // round trip to the server is the pause between looks); false when
  // `running` says the work finished first.
  bool someoneWaits(const std::function<bool()>& running) {
    bool waits = false;
    pollUntil([&] {
      if (!running()) return true;
      QCoreApplication::processEvents();
      waits = scalar("select count(*) > 0 from pg_stat_activity where datname = current_database() "
                     "and wait_event in ('transactionid', 'tuple') and pid <> pg_backend_pid()").toBool();
      return waits;
    });
    return waits;
  }
  // A stocktake step on a workstation of its own ("ender") that stops once
  // it holds the rows it writes (progress step 2, releasing `holding`)
  // until `resume` is released.
  QFuture<StocktakeResult> heldAtRows(const std::function<StocktakeResult(QSqlDatabase, const StocktakeProgress&)>& step,
                                      QSemaphore& holding, QSemaphore& resume) {
    db_->openExtra("ender");
    return QtConcurrent::run([step, &holding, &resume] {
      StocktakeResult r;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("ender", "ender_thread");
        if (c.open()) {
          r = step(c, [&](int done, int) {
            if (done != 2) return;
            holding.release();
            resume.acquire();
          });
          dropKeptStatements(c);
          c.close();
        }
      }
      QSqlDatabase::removeDatabase("ender_thread");
      return r;
    });
  }
  QFuture<StocktakeResult> endHeldAtRows(const StocktakeEnd& end, QSemaphore& holding, QSemaphore& resume) {
    return heldAtRows([end](QSqlDatabase c, const StocktakeProgress& p) { return endStocktake(c, end, p); }, holding,
                      resume);
  }
  // A till sale of one copy of `book` from warehouse 1 on its own
  // workstation ("till").
  static QFuture<bool> sellOnTill(int book) {
    return QtConcurrent::run([book] {
      bool ok = false;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("till", "till_thread");
        ok = c.open() && tillSale(c, book, "1");
        dropKeptStatements(c);
        c.close();
      }
      QSqlDatabase::removeDatabase("till_thread");
      return ok;
    });
  }
  // What 重算库存 changes (its batch over every book and row).
  int recalcChanges() { return scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(); }
  int enderPid_ = 0;
  // An end in batches of one book (books 1, 2, 3 counted 7, 3, 2), run on
  // a workstation of its own ("ender"), with `between(done)` called at
  // each step of its progress: 1 the set taken, 2 + 2i batch i holds its
  // rows, 3 + 2i batch i committed.
  StocktakeResult endStepByStep(const StocktakeEnd& end, const std::function<void(int)>& between) {
    QSqlDatabase ender = db_->openExtra("ender");
    QSqlQuery pid(ender);
    enderPid_ = pid.exec("select pg_backend_pid()") && pid.next() ? pid.value(0).toInt() : 0;
    const StocktakeResult r = endStocktake(ender, end, [&](int done, int) { between(done); });
    dropKeptStatements(ender);
    ender.close();
    return r;
  }
  // Books 1, 2, 3 received 10, 4, 5 into warehouse 1, begun, and counted
  // 7, 3 and 2 on one sheet (its number).
  QString countedThree() {
    if (!receivedInBothDepartments({{1, 10, 1}, {2, 4, 1}, {3, 5, 1}})) return {};
    begin();
    return typedSheet(1, {{1, 7, ""}, {2, 3, ""}, {3, 2, ""}});
  }
  // What an end left: the stock rows, the journal, what it kept for the
  // undo, its sheets and its log.
  QString endResult() {
    return stocks() + " | " +
           scalar("select string_agg(kind || book_id || '@' || lib_no || '=' || lib || '<' || coalesce(lib_before::text, '-') "
                  "|| op_type, ' ' order by book_id, lib_no) from inv_stockjournal where store_no = '01'").toString() +
           " | " +
           scalar("select string_agg(x.book_id || '@' || x.lib_no || ':' || x.lib_before || '>' || x.lib_set || '/' || "
                  "x.lib_lines || (x.end_date = h.end_date), ' ' order by x.book_id, x.lib_no) "
                  "from inv_checkbefore x, inv_checkend h").toString() +
           " | " +
           scalar("select string_agg(m.invflag || d.invflag || (m.invdate = h.end_date) || "
                  "(m.stock_seq < (select min(stock_seq) from inv_stockjournal)), ' ') "
                  "from inv_check m join inv_checkdetail1 d on d.order_no = m.order_no, inv_checkend h").toString() +
           " | " + scalar("select string_agg(op_type, ',' order by log_id) from sys_lognew where order_no like '***结束%'").toString() +
           " | " + mode();
  }

  // A receipt into department 01, warehouse 1, saved now.
  bool receivedNow(const QString& no, int book, int qty) {
    return db_->exec("insert into pur_loadmaster (order_no, client_id, ctype, store_no, lib_no, order_date) "
                     "values (?, 'S1', 'L', '01', 1, getdate())", {no}) &&
           db_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no) "
                     "values (?, 1, ?, ?, 1280, 0.6, 1, '01')", {no, book, qty});
  }
  // A stocktake of department 01 ended in full: book 1 counted 7 in
  // warehouse 1, book 3 counted 2 in warehouse 2, book 2 zeroed; its two
  // sheets in number order.
  QStringList fullStocktake() {
    if (!receivedInBothDepartments({{1, 10, 1}, {2, 4, 1}, {3, 5, 2}})) return {};
    begin();
    const QStringList sheets{typedSheet(1, {{1, 7, ""}}), typedSheet(2, {{3, 2, ""}})};
    end(true);
    return sheets;
  }

  // A count sheet of warehouse `lib` with typed (book, count, shelf) lines.
  QString typedSheet(int lib, const QList<std::tuple<int, int, QString>>& lines, const QDateTime& dated = {}) {
    auto w = openOwned<TF_check>();
    w->acInsert->trigger();
    if (dated.isValid()) w->Document()->setHeaderValue("ORDER_DATE", dated);
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText(QString::number(lib)));
    for (const auto& [book, count, shelf] : lines) {
      if (!w->AddBookLine(book, 1)) return {};
      const int row = w->Document()->lineCount() - 1;
      w->Document()->setData(w->Document()->index(row, 5), QString::number(count));
      w->Document()->setData(w->Document()->index(row, 7), shelf);
    }
    return w->acSaveExecute() ? w->CurBillNo : QString();
  }
  // 盘点恢复 of the sheets from..to in its window, the confirmation answered
  // yes: what it said (the confirmation, then the result or the refusal).
  QStringList undoInWindow(const QString& from, const QString& to) {
    TF_SysSetCheck w;
    w.show();
    typeInto(w.EdtFromNo, from);
    typeInto(w.EdtToNo, to);
    typeInto(w.EdtPass, "kvm7051");
    ui_->clear();
    ui_->pushButton(BtnYes);
    w.btnCheck->click();
    w.WaitForRun();
    return ui_->texts;
  }
  // 系统数据整理 of the count sheets dated before ten days ago, `sheet`
  // dated a month ago the only one.
  void cleanUpSheet(const QString& sheet) {
    QVERIFY(db_->exec("update inv_check set order_date = getdate() - interval '30 days' where order_no = ?", {sheet}));
    admin::CleanupFilter f;
    f.to = QDate::currentDate().addDays(-10);
    const admin::CleanupResult r = admin::DeleteCleanup(13, f);  // 盘点
    QVERIFY2(r.ok && r.headers == 1, qPrintable(r.message));
  }
  // A partial stocktake of warehouse 1 counting `book` at `count`: its sheet.
  QString countedAgain(int book, int count) {
    begin();
    const QString sheet = typedSheet(1, {{book, count, ""}});
    end(false);
    return sheet;
  }

  // The steps of the undo walk (undoMatchesTheModel), each through its
  // real saver or engine, each telling in `what` what it did (nothing: the
  // step was not taken).

  void undoWalkReceive(UndoWalk& w, const QString& store, int book, int l, int qty) {
    const QString no = QStringLiteral("R%1").arg(++w.bills);
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, client_id, ctype, store_no, lib_no, order_date) "
                      "values (?, 'S1', 'L', ?, ?, getdate())", {no, store, l}));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no) "
                      "values (?, 1, ?, ?, 1280, 0.6, ?, ?)", {no, book, qty, l, store}));
    w.m.events << StockModel::Event{StockModel::Event::Move, book, l, qty, 0, store};
  }

  // a new book, received (its merge into `keep` is the caller's)
  void undoWalkNewReceivedBook(UndoWalk& w, int& book) {
    book = ++w.newBook;
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                      "values (?, ?, '新书', '高教', 20, '01')", {book, QStringLiteral("97875%1").arg(book, 8, 10, QChar(u'0'))}));
    undoWalkReceive(w, w.pick(w.shops), book, w.lib(), 1 + static_cast<int>(w.rng.bounded(4u)));
  }

  // a receipt, a till sale, a transfer or every stock row cleared
  void undoWalkTrades(UndoWalk& w, int roll, QString& what) {
    StockModel& m = w.m;
    if (roll < 10) {
      const QString store = w.pick(w.shops);
      const int book = w.pick(w.books), l = w.lib(), qty = w.rng.bounded(8u) == 0 ? 5000 : 1 + static_cast<int>(w.rng.bounded(6u));
      what = QStringLiteral("receive %1:%2@%3 +%4").arg(store).arg(book).arg(l).arg(qty);
      undoWalkReceive(w, store, book, l, qty);
    } else if (roll < 16) {
      const QString store = w.pick(w.shops);
      const int book = w.pick(w.books);
      what = QStringLiteral("till sells %1:%2@1").arg(store).arg(book);
      if (tillSale(db_->db(), book, "1", store)) m.events << StockModel::Event{StockModel::Event::Move, book, 1, -1, 0, store};
    } else if (roll < 22) {
      const QString store = w.pick(w.shops);
      const int book = w.pick(w.books), out = w.lib(), in = 3 - out, qty = 1 + static_cast<int>(w.rng.bounded(3u));
      what = QStringLiteral("transfer %1:%2 %3->%4 %5").arg(store).arg(book).arg(out).arg(in).arg(qty);
      const QString no = QStringLiteral("T%1").arg(++w.bills);
      QVERIFY(db_->exec("insert into inv_exchmaster (order_no, outlib_no, inlib_no, store_no, order_date) "
                        "values (?, ?, ?, ?, getdate())", {no, out, in, store}));
      QVERIFY(db_->exec("insert into inv_exchdetail (order_no, seq_no, book_id, number, price, discount) "
                        "values (?, 1, ?, ?, 1280, 0.6)", {no, book, qty}));
      m.events << StockModel::Event{StockModel::Event::Move, book, out, -qty, 0, store}
               << StockModel::Event{StockModel::Event::Move, book, in, qty, 0, store};
    } else {
      what = "删除所有库存值";
      QVERIFY(admin::DeleteAllStock().ok);
      m.events << StockModel::Event{StockModel::Event::Clear};
    }
  }

  // a begin when none runs, else a sheet of either department or an end
  void undoWalkStocktake(UndoWalk& w, int roll, QString& what) {
    StockModel& m = w.m;
    if (!w.running) {
      what = "begin";
      StocktakeBegin b;  // every department
      b.operatorName = w.mine;
      const StocktakeResult r = beginStocktake(db_->db(), b);
      QVERIFY2(r.ok, qPrintable(r.message));
      w.running = true;
    } else if (roll < 52) {
      StockModel::Booking k;
      k.store = w.pick(w.shops);
      k.lib = w.lib();
      k.old = w.rng.bounded(3u) == 0;
      QList<std::tuple<int, int, QString>> lines;
      for (int n = 1 + static_cast<int>(w.rng.bounded(3u)); n > 0; --n) {
        const int book = w.pick(w.books), c = w.count();
        if (std::any_of(k.lines.cbegin(), k.lines.cend(), [book](const auto& l) { return l.first == book; })) continue;
        k.lines << qMakePair(book, c);
        lines << std::make_tuple(book, c, QString());
      }
      AppState().StoreNo = k.store;  // a workstation of that department
      k.sheet = typedSheet(k.lib, lines, k.old ? QDateTime::currentDateTime().addDays(-30) : QDateTime());
      AppState().StoreNo = "01";
      QVERIFY(!k.sheet.isEmpty());
      what = QStringLiteral("sheet %1 of %2:%3%4").arg(k.sheet, k.store).arg(k.lib).arg(k.old ? " dated back" : "");
      m.open << k;
    } else {
      StocktakeEnd e;
      e.full = w.rng.bounded(2u) == 0;
      if (e.full && w.rng.bounded(2u) == 0) e.libNo = w.lib();
      e.shop = w.pick(w.shops);
      e.operatorName = w.mine;
      what = QStringLiteral("%1 end of %2%3").arg(e.full ? "full" : "partial", e.shop, e.libNo ? QString::number(*e.libNo) : "");
      const StocktakeResult r = endStocktake(db_->db(), e);
      QVERIFY2(r.ok, qPrintable(r.message));
      StockModel::Event ev{StockModel::Event::End};
      ev.store = e.shop;
      ev.full = e.full;
      ev.endLib = e.libNo;
      for (const StockModel::Booking& k : std::as_const(m.open))
        if (k.store == e.shop) ev.bookings << k;
      m.open.erase(std::remove_if(m.open.begin(), m.open.end(), [&e](const auto& k) { return k.store == e.shop; }),
                   m.open.end());
      m.events << ev;
      w.running = false;
    }
  }

  // a new book merged into one that may have been counted, or a cleanup of
  // the receipts or of the old count sheets
  void undoWalkMergeOrCleanup(UndoWalk& w, int roll, QString& what) {
    if (roll < 68) {
      // a new book, received, merged into one that may have been counted
      int book = 0;
      undoWalkNewReceivedBook(w, book);
      const int keep = w.pick(w.books);
      what = QStringLiteral("merge %1 into %2").arg(book).arg(keep);
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, QString::number(book), QString::number(keep), w.mine));
      w.merged(book, keep);
    } else if (roll < 71) {
      what = "cleanup of the receipts";
      admin::CleanupFilter f;
      f.to = QDate::currentDate();
      const admin::CleanupResult r = admin::DeleteCleanup(0, f);
      QVERIFY2(r.ok, qPrintable(r.message));
    } else {
      what = "cleanup of the count sheets dated back";
      admin::CleanupFilter f;
      f.to = QDate::currentDate().addDays(-10);
      const admin::CleanupResult r = admin::DeleteCleanup(13, f);  // 盘点
      QVERIFY2(r.ok, qPrintable(r.message));
      w.m.cleanUpOldSheets();
      w.deleted += r.headers;
    }
  }

  // an undo of a range of sheets next to each other in one end's booked
  // ones, refused exactly when the model says so
  void undoWalkUndo(UndoWalk& w, QString& what) {
    StockModel& m = w.m;
    QList<int> ends;
    for (int e = 0; e < m.events.size(); ++e) {
      const StockModel::Event& ev = m.events[e];
      if (ev.kind == StockModel::Event::End && !ev.whole &&
          std::any_of(ev.bookings.cbegin(), ev.bookings.cend(), [](const auto& b) { return !b.undone && !b.deleted; }))
        ends << e;
    }
    if (ends.isEmpty()) return;
    QStringList numbers;
    const StockModel::Event& e = m.events[w.pick(ends)];
    for (const auto& b : e.bookings)
      if (!b.undone && !b.deleted) numbers << b.sheet;
    numbers.sort();
    const int i = static_cast<int>(w.rng.bounded(static_cast<quint32>(numbers.size())));
    const int j = i + static_cast<int>(w.rng.bounded(static_cast<quint32>(numbers.size() - i)));
    const QString from = numbers.at(i), to = numbers.at(j);
    what = QStringLiteral("undo %1..%2").arg(from, to);
    const QList<QPair<int, int>> range = m.bookedIn(from, to);
    QSet<int> endsIn;
    for (const auto& r : range) endsIn << r.first;
    const bool refused = w.running || endsIn.size() != 1 || m.splits(range);
    const int how = static_cast<int>(w.rng.bounded(3u));
    StocktakeResult r;
    if (how == 2 && !refused) {
      undoWalkUndoBesideMergeAndSale(w, from, to, what, r);
      if (QTest::currentTestFailed()) return;
    } else if (how == 1) {
      // the user sees the plan; another desk sells; the user says yes
      const StocktakeUndoPlan seen = planStocktakeUndo(db_->db(), from, to);
      const QString store = w.pick(w.shops);
      const int sold = w.pick(w.books);
      what += QStringLiteral(" after a sale of %1:%2 seen").arg(store).arg(sold);
      if (tillSale(w.desk, sold, "1", store)) m.events << StockModel::Event{StockModel::Event::Move, sold, 1, -1, 0, store};
      r = undoStocktake(db_->db(), {from, to, w.mine, seen});
      ++w.seenThenSold;
    } else {
      if (!w.running) w.kept += static_cast<int>(planStocktakeUndo(db_->db(), from, to).kept);
      r = undoStocktake(db_->db(), {from, to, w.mine, {}});
    }
    QVERIFY2(r.ok == !refused, qPrintable(what + ": " + r.message));
    if (r.ok) undoWalkBookUndo(w, range);
    else ++w.refusedUndos;
  }

  // the undo held at its rows while a merge (another batch step) and a till
  // sale on workstations of their own come: both are done after it
  void undoWalkUndoBesideMergeAndSale(UndoWalk& w, const QString& from, const QString& to, QString& what,
                                      StocktakeResult& r) {
    int book = 0;
    undoWalkNewReceivedBook(w, book);
    const int keep = w.pick(w.books), sold = w.pick(w.books);
    what += QStringLiteral(" beside a merge of %1 into %2 and a sale of %3").arg(book).arg(keep).arg(sold);
    db_->openExtra("merger");
    QSemaphore holding, resume;
    const StocktakeUndo undo{from, to, w.mine, {}};
    QFuture<StocktakeResult> undoer = heldAtRows(
        [undo](QSqlDatabase c, const StocktakeProgress& p) { return undoStocktake(c, undo, p); }, holding, resume);
    QVERIFY(holding.tryAcquire(1, 60000));
    auto session = [](const QString& name, const std::function<bool(QSqlDatabase)>& work) {
      return QtConcurrent::run(sessionThreads(), [name, work] {
        bool ok = false;
        {
          QSqlDatabase c = QSqlDatabase::cloneDatabase(name, name + "_thread");
          ok = c.open() && work(c);
          dropKeptStatements(c);
          c.close();
        }
        QSqlDatabase::removeDatabase(name + "_thread");
        return ok;
      });
    };
    QFuture<bool> merge = session("merger", [book, keep](QSqlDatabase c) {
      return QSqlQuery(c).exec(QStringLiteral("select zandor_merge_book(%1, %2)").arg(book).arg(keep));
    });
    QFuture<bool> sale = session("till", [sold](QSqlDatabase c) { return tillSale(c, sold, "1"); });
    bool waited = false;
    pollUntil([&] {
      waited = scalar("select count(*) > 0 from pg_stat_activity where datname = current_database() "
                      "and wait_event_type = 'Lock' and wait_event = 'advisory' and pid <> pg_backend_pid()")
                   .toBool();
      return waited || merge.isFinished();
    });
    resume.release();
    r = undoer.result();
    QVERIFY(waited);
    QVERIFY(merge.result());
    if (sale.result()) w.m.events << StockModel::Event{StockModel::Event::Move, sold, 1, -1};
    w.merged(book, keep);
    ++w.beside;
  }

  // an undo done: its sheets open again (their books as merged since), its
  // end whole when no sheet of it is left
  static void undoWalkBookUndo(UndoWalk& w, const QList<QPair<int, int>>& range) {
    StockModel& m = w.m;
    StockModel::Event& end = m.events[range.first().first];
    int left = 0;
    bool lost = false;
    for (const auto& b : end.bookings) {
      left += b.undone || b.deleted ? 0 : 1;
      lost = lost || (b.deleted && !b.undone);
    }
    for (const auto& x : range) {
      StockModel::Booking k = end.bookings[x.second];
      end.bookings[x.second].undone = true;
      for (auto& [book, n] : k.lines) book = m.current(book);
      m.open << k;
    }
    // a sheet deleted since keeps its end standing
    if (left == range.size() && !lost) end.whole = true;
    ++w.undone;
    w.whole += end.whole ? 1 : 0;
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  void init() {
    startCase();
    logInAdmin(true);
    AppState().AppPath = home_.path() + "/";
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二号库', '01') on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                      "values (3, '9787333333333', '编译原理', '高教', 20, '01') on conflict do nothing"));
    QVERIFY(db_->exec("delete from inv_libup"));
    for (int b : {1, 2, 3}) QVERIFY(putInStock(*db_, b, 10));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (2, 2, '01', 5, 0.6)"));
  }
  void cleanup() { endCase(); }

  void partialEndBooksOnlyWhatWasCounted() {
    begin();
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '=' || lib_check, ' ' order by book_id, lib_no) "
                    "from inv_libup").toString(), QString("1@1=10 2@1=10 2@2=5 3@1=10"));
    // typed: book 1 on shelf A; book 3 in warehouse 2, which has no row for it
    QVERIFY(!typedSheet(1, {{1, 7, "A"}}).isEmpty());
    QVERIFY(!typedSheet(2, {{3, 2, ""}}).isEmpty());

    // check.xls: book 1 again by its id on shelf B, a row matched by ISBN,
    // title and price (book 2, no shelf), and a row of no known book
    const QString xls = home_.path() + "/check.xls";
    QVERIFY(writeCheckWorkbook(xls));
    {
      auto w = openOwned<TF_check>();
      w->acInsert->trigger();
      w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
      QVERIFY(w->btnInClick(xls));
      QCOMPARE(w->Document()->lineCount(), 2);
      // the line starts from the stock of the sheet's warehouse
      QCOMPARE(w->Document()->lineValue(1, "INVQTY").toInt(), 10);
      QCOMPARE(w->Document()->lineValue(1, "DIFFQTY").toInt(), -4);
      QVERIFY(w->acSaveExecute());
    }
    // a 厚宽 terminal file named after its shelf: book 3, counted 4
    const QString dbf = home_.path() + "/C9.dbf";
    QVERIFY(writeDbf(dbf, {"isbn", "内码", "书名", "定价", "版别", "盘点数"},
                     {{"9787333333333", "3", "编译原理", "20", "高教", "4"}}));
    {
      auto w = openOwned<TF_check>();
      w->acInsert->trigger();
      w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
      TF_pubCheckMachineSel_in dialog(w.get());
      dialog.PageControl1->setCurrentIndex(1);
      QVERIFY(dialog.btnSelectClick(dbf));
      // each page lists its terminal's file under the file's captions
      auto captions = [](QTableWidget* g) {
        QStringList c;
        for (int i = 0; i < g->columnCount(); ++i) c << g->horizontalHeaderItem(i)->text();
        return c.join(',');
      };
      QCOMPARE(captions(dialog.gridZhenzhong), QString("内码,isbn,书名,盘点数,录入时间,货架"));
      QCOMPARE(captions(dialog.gridHoukuan), QString("isbn,内码,书名,定价,版别,盘点数"));
      QCOMPARE(dialog.gridHoukuan->item(0, 2)->text() + "/" + dialog.gridHoukuan->item(0, 5)->text(), QString("编译原理/4"));
      QVERIFY(dialog.btnImportClick());
      QCOMPARE(w->Document()->lineValue(0, "LIB_POSITION").toString(), QString("C9"));
      QVERIFY(w->acSaveExecute());
    }
    // a sheet of another department is flagged but books nothing here
    QVERIFY(db_->exec("insert into inv_check (order_no, store_no, lib_no, invflag) values ('OTHER', '02', 1, '0')"));
    QVERIFY(db_->exec("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, invflag) "
                      "values ('OTHER', 1, 2, 99, 0, '0')"));

    end(false);
    QCOMPARE(mode(), QString("uncheck"));
    QCOMPARE(stocks(), QString("1@1=9/*A*B 2@1=6 2@2=5 3@1=4/*C9 3@2=2"));
    // this department's sheets are booked, all at one count time; the
    // other department's sheet stays open for its own end
    QCOMPARE(scalar("select string_agg(order_no || ':' || invflag, ',') from inv_check "
                    "where invflag <> '1' or invdate is null").toString(), QString("OTHER:0"));
    QCOMPARE(scalar("select string_agg(distinct invflag, ',') from inv_checkdetail1 where order_no = 'OTHER'").toString(),
             QString("0"));
    QCOMPARE(scalar("select count(distinct invdate) from inv_check where invflag = '1'").toInt(), 1);
    QCOMPARE(scalar("select string_agg(op_type || '|' || order_no || '|' || op_name, ',' order by log_id) from sys_lognew "
                    "where order_no like '***%'").toString(),
             QString("开始盘点|***开始盘点***|管理员,结束部分盘点管理员|***结束部分盘点***|管理员"));
    QCOMPARE(ui_->texts, QStringList({"正在处理，请不要随意退出系统!", "处理完毕!导入2行，跳过1行：1行找不到图书。",
                                      "文件“check.xls”中导入的2行已标记为已导入(sts=1)。" + checkWorkbookWriteBackLoss(),
                                      "连接成功!", "部分盘点已结束，盘点单的数量已记入库存。"}));
    // the other department's end books it there
    QVERIFY(beginStocktake(db_->db(), "管理员").ok);
    QVERIFY(endStocktake(db_->db(), {false, {}, "02", "管理员"}).ok);
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '=' || lib, ' ') from inv_libup where store_no = '02'")
                 .toString(),
             QString("2@1=99"));
    QCOMPARE(scalar("select count(*) from inv_check where invflag <> '1'").toInt(), 0);
  }

  // 结束盘点 while a clerk saves a count sheet (two workstations): the end
  // books exactly the sheets it found; the sheet saved meanwhile is refused
  // with a message and saved after the end, open for the next stocktake.
  void sheetSavedWhileTheEndRuns() {
    begin();
    const QString first = typedSheet(1, {{1, 9, ""}});
    QVERIFY(!first.isEmpty());
    // another workstation holds book 1's stock row, so the end stops there
    // (after it has taken its set) until the test lets it go on
    QVERIFY(db_->exec("select pg_advisory_lock(4502)"));
    RacingSession holder(*db_, {"select 1 from inv_libup where book_id = 1 and lib_no = 1 and store_no = '01' for update",
                                "select pg_advisory_xact_lock(4501)", "select pg_advisory_xact_lock(4502)"});
    QVERIFY(holder.waitUntilHolding(4501));
    auto enderPid = std::make_shared<std::atomic<int>>(0);
    db_->openExtra("ender");
    QFuture<StocktakeResult> ender = QtConcurrent::run([enderPid] {
      StocktakeResult r;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("ender", "ender_thread");
        if (c.open()) {
          QSqlQuery q(c);
          if (q.exec("select pg_backend_pid()") && q.next()) *enderPid = q.value(0).toInt();
          r = endStocktake(c, {false, {}, "01", "管理员"});
        }
      }
      QSqlDatabase::removeDatabase("ender_thread");
      return r;
    });
    // however the case ends, the holder and the end are let go
    struct Release {
      TestDatabase* db;
      QFuture<StocktakeResult>* ender;
      ~Release() {
        db->exec("select pg_advisory_unlock_all()");
        ender->waitForFinished();
      }
    } release{db_, &ender};
    // polls the server's lock table; each round trip is the pause
    bool blocked = false;
    pollUntil([&] { return *enderPid != 0 || ender.isFinished(); });
    pollUntil([&] {
      blocked = scalar("select cardinality(pg_blocking_pids(?)) > 0", {int(*enderPid)}).toBool();
      return blocked || ender.isFinished();
    });
    QVERIFY(blocked);

    ui_->clear();
    auto w = openOwned<TF_check>();
    w->acInsert->trigger();
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("2"));
    QVERIFY(w->AddBookLine(3, 1));
    w->Document()->setData(w->Document()->index(0, 5), "9");
    QVERIFY(!w->acSaveExecute());
    QVERIFY2(ui_->texts.contains("正在开始或结束盘点，盘点单现在不能保存，请等盘点操作完成后再保存！"),
             qPrintable(ui_->texts.join('|')));

    QVERIFY(db_->exec("select pg_advisory_unlock(4502)"));
    QCOMPARE(holder.finish(), QString());
    const StocktakeResult r = ender.result();
    QVERIFY2(r.ok, qPrintable(r.message));
    // book 1 counted 9 (not 10 + 9); nothing of book 3 in warehouse 2
    QCOMPARE(stocks(), QString("1@1=9 2@1=10 2@2=5 3@1=10"));
    QCOMPARE(scalar("select invflag || ':' || (invdate is not null) from inv_check where order_no = ?", {first}).toString(),
             QString("1:true"));
    QCOMPARE(mode(), QString("uncheck"));
    // saved again once the end is done: an open sheet for the next stocktake
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select m.invflag || '/' || d.invflag || '/' || d.book_id || '=' || d.number from inv_check m "
                    "join inv_checkdetail1 d on d.order_no = m.order_no where m.order_no = ?", {w->CurBillNo}).toString(),
             QString("0/0/3=9"));
  }

  // A till sells the counted book from the counted warehouse while the end
  // holds its row: the sale's line is numbered before the count and takes
  // its stock after it (it waited), so both the stock row and the stock
  // rebuilt from the documents take it after the count.
  void tillSaleThatWaitedForTheEnd() {
    QVERIFY(receivedInBothDepartments({{1, 10, 1}, {2, 4, 1}}));
    begin("1");
    QVERIFY(!typedSheet(1, {{1, 7, ""}, {2, 4, ""}}).isEmpty());
    QSemaphore holding, resume;
    db_->openExtra("till");
    QFuture<StocktakeResult> ender = endHeldAtRows(StocktakeEnd{false, 1, "01", "管理员"}, holding, resume);
    // however the case ends, the end is let go and waited for
    struct Release {
      QSemaphore& resume;
      QFuture<StocktakeResult>& ender;
      bool done = false;
      ~Release() {
        if (!done) resume.release();
        ender.waitForFinished();
      }
    } release{resume, ender};
    QVERIFY(holding.tryAcquire(1, 60000));
    QFuture<bool> till = sellOnTill(1);
    const bool waited = someoneWaits([&] { return !till.isFinished(); });
    resume.release();
    release.done = true;
    QVERIFY(waited);
    const StocktakeResult r = ender.result();
    QVERIFY2(r.ok, qPrintable(r.message));
    QVERIFY(till.result());
    QCOMPARE(stocks(), QString("1@1=6 2@1=4"));
    QCOMPARE(rebuiltDiffers(), QString());
  }

  // A clerk sells on a second workstation between two batches of an end
  // and while a batch of other books holds its rows: neither sale waits
  // (the till's lock wait is bounded: a wait would fail it), the one of a
  // book already written comes after its count, the one of a book not yet
  // reached is under its count, and the stock rebuilt from the documents
  // equals the live stock at every batch boundary.
  void tillSellsBetweenTheBatchesOfAnEnd() {
    QVERIFY(!countedThree().isEmpty());
    QSqlDatabase till = db_->openExtra("till");
    QVERIFY(QSqlQuery(till).exec("set lock_timeout = '5s'"));
    QStringList seen;
    const StocktakeResult r = endStepByStep({false, {}, "01", "管理员", 1}, [&](int done) {
      if (done % 2 == 1) seen << QString::number(done) + ":" + rebuiltDiffers() + ":" + stocks();
      // book 1 written, book 2 held
      if (done == 3 || done == 4) seen << QString::number(done) + (sell(till, done == 3 ? 1 : 3, "1") ? " sold" : " waited");
    });
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(seen, QStringList({"1::1@1=10 2@1=4 3@1=5", "3::1@1=7 2@1=4 3@1=5", "3 sold", "4 sold",
                                "5::1@1=6 2@1=3 3@1=4", "7::1@1=6 2@1=3 3@1=2"}));
    QCOMPARE(stocks(), QString("1@1=6 2@1=3 3@1=2"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
  }

  // An end stopped after its first transaction or between two batches (its
  // connection gone) leaves the stock rebuilt from the documents equal to
  // the live stock, count sheets, a begin and an undo refused, and the
  // dialog offering only 结束盘点; called again (with other choices), it
  // goes on as it began and leaves what one uninterrupted end leaves.
  void endStoppedBetweenBatchesGoesOn_data() {
    QTest::addColumn<int>("stopAt");
    QTest::newRow("not stopped") << 0;
    QTest::newRow("after the first transaction") << 1;
    QTest::newRow("after the first batch") << 3;
    QTest::newRow("after the last batch") << 7;
  }
  void endStoppedBetweenBatchesGoesOn() {
    QFETCH(int, stopAt);
    const QString sheet = countedThree();
    QVERIFY(!sheet.isEmpty());
    const StocktakeEnd end{false, {}, "01", "管理员", 1};
    QStringList stoppedAt;
    const StocktakeResult r = endStepByStep(end, [&](int done) {
      if (done != stopAt) return;
      stoppedAt << rebuiltDiffers() + "|" + stocks();
      QVERIFY(db_->exec("select pg_terminate_backend(?, 5000)", {enderPid_}));
    });
    if (stopAt != 0) {
      QVERIFY(!r.ok);
      QCOMPARE(mode(), QString("ending"));
      QCOMPARE(stoppedAt.size(), 1);
      QCOMPARE(rebuiltDiffers(), QString());
      ui_->clear();
      QVERIFY(typedSheet(1, {{3, 9, ""}}).isEmpty());
      QVERIFY2(ui_->texts.contains("正在开始或结束盘点，盘点单现在不能保存，请等盘点操作完成后再保存！"),
               qPrintable(ui_->texts.join('|')));
      QCOMPARE(beginStocktake(db_->db(), "管理员").message,
               QString("上次结束盘点还没有完成，不能开始盘点！请先再点一次'结束盘点'把它做完。"));
      QCOMPARE(undoStocktake(db_->db(), {sheet, sheet, "管理员", {}}).message,
               QString("上次结束盘点还没有完成，不能盘点恢复！请先再点一次'结束盘点'把它做完再恢复。"));
      // nor may a merge move the count lines the end recorded
      ui_->clear();
      QVERIFY(!masterdata::mergeRecords(masterdata::MergeKind::Book, "3", "2", "管理员"));
      QVERIFY2(ui_->texts.join('|').contains("上次结束盘点还没有完成，不能资料合并！"), qPrintable(ui_->texts.join('|')));
      TFINVCheckAsk ask;
      QVERIFY(!ask.btnBeginCheck->isEnabled());
      QVERIFY(ask.btnEndCheck->isEnabled());
      QCOMPARE(ask.lblRunning->text(), QString("上次结束盘点还没有完成，请点击'结束盘点'把它做完。"));
      const StocktakeResult again = endStocktake(db_->db(), {true, 2, "01", "别人"});
      QVERIFY2(again.ok, qPrintable(again.message));
    } else {
      QVERIFY2(r.ok, qPrintable(r.message));
    }
    QCOMPARE(endResult(), QString("1@1=7 2@1=3 3@1=2 | S1@1=7<10结束部分盘点 S2@1=3<4结束部分盘点 S3@1=2<5结束部分盘点 | "
                                  "1@1:10>7/1true 2@1:4>3/1true 3@1:5>2/1true | 11truetrue 11truetrue 11truetrue | "
                                  "结束部分盘点管理员 | uncheck"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
    // and the undo gives back what the end replaced
    const StocktakeResult undone = undoStocktake(db_->db(), {sheet, sheet, "管理员", {}});
    QVERIFY2(undone.ok, qPrintable(undone.message));
    QCOMPARE(stocks(), QString("1@1=10 2@1=4 3@1=5"));
    QCOMPARE(rebuiltDiffers(), QString());
  }

  // A full end zeroes every row of the shop nobody counted without writing a
  // count line for it: the count lines stay the counted ones, and the stock
  // journal carries what the end set (with what the row held), so stock
  // rebuilt from the documents keeps the zeros; another department's rows
  // are neither zeroed nor journalled.
  void fullEndJournalsWhatItZeroes() {
    // received 10 of book 1 into warehouses 1 and 2 of each department, 4 of book 2
    QVERIFY(receivedInBothDepartments({{1, 10, 1}, {1, 10, 2}, {2, 4, 1}}));
    QCOMPARE(rebuiltDiffers(), QString());
    begin();
    QVERIFY(!typedSheet(1, {{2, 3, ""}}).isEmpty());
    end(true);
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '/' || store_no || '=' || lib, ' ' "
                    "order by store_no, book_id, lib_no) from inv_libup").toString(),
             QString("1@1/01=0 1@2/01=0 2@1/01=3 1@1/02=10 1@2/02=10 2@1/02=4"));
    QCOMPARE(rebuiltDiffers(), QString());
    // one sheet, one line: the one counted
    QCOMPARE(scalar("select count(*) || '/' || sum(d.number) from inv_check m join inv_checkdetail1 d "
                    "on d.order_no = m.order_no").toString(),
             QString("1/3"));
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '/' || store_no || '=' || lib || '<' || lib_before "
                    "|| ':' || op_type, ' ' order by book_id, lib_no) from inv_stockjournal").toString(),
             QString("1@1/01=0<10:结束全部盘点 1@2/01=0<10:结束全部盘点 2@1/01=3<4:结束全部盘点"));
  }

  // Yes to the question after a full end opens the report of the missed books.
  void missedBooksReportAfterAFullEnd() {
    registerAnalysisForms();
    begin();
    QVERIFY(!typedSheet(1, {{1, 3, ""}}).isEmpty());
    end(true, QString(), true);
    std::unique_ptr<QWidget> report(FindForm("TFAnalyINVLeak"));
    QVERIFY(report);
    QVERIFY(!FindForm("TFAnalyINVCheck"));
  }

  void fullEndZeroesWhatWasNotCounted_data() {
    QTest::addColumn<QString>("lib");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("kept");  // FINT4: the begin's quantity on each row the end wrote
    QTest::newRow("every warehouse") << "" << "1@1=3/*A 2@1=0 2@2=0 3@1=0" << "1@1=10 2@1=10 2@2=5 3@1=10";
    QTest::newRow("warehouse 1 only") << "1" << "1@1=3/*A 2@1=0 2@2=5 3@1=0" << "1@1=10 2@1=10 2@2=- 3@1=10";
    // the sheet of warehouse 1 is booked too: its count replaces the stock
    QTest::newRow("warehouse 2 only") << "2" << "1@1=3/*A 2@1=10 2@2=0 3@1=10" << "1@1=10 2@1=- 2@2=5 3@1=-";
  }
  void fullEndZeroesWhatWasNotCounted() {
    QFETCH(QString, lib);
    QFETCH(QString, after);
    QFETCH(QString, kept);
    begin();
    QVERIFY(!typedSheet(1, {{1, 3, "A"}}).isEmpty());
    end(true, lib);
    QCOMPARE(ui_->texts.first(), QString("警告：你选择的是全部盘点，其它没有输入盘点单的图书库存将变为0！请确认做好了数据备份！"
                                         "没做数据备份库存清0后果自负！是否继续？"));
    QCOMPARE(stocks(), after);
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '=' || coalesce(fint4::text, '-'), ' ' "
                    "order by book_id, lib_no) from inv_libup").toString(), kept);
    QCOMPARE(mode(), QString("uncheck"));
    QCOMPARE(scalar("select op_type from sys_lognew order by log_id desc limit 1").toString(), QString("结束全部盘点管理员"));
  }

  // A full end zeroes every row of its scope nobody counted: a row already
  // at 0 gets no journal entry (nothing moved), a row the documents name
  // that was cleared away is made again at 0 and journalled. Stock rebuilt
  // from the documents keeps those zeros even after the bills before the
  // count are deleted with the rules off, as a cleanup deletes them;
  // department 02 is left alone.
  void fullEndZeroesRowsAtZeroAndClearedOnes() {
    QVERIFY(receivedInBothDepartments({{1, 10, 1}, {2, 4, 1}, {3, 5, 2}}));
    // book 2 sold out in warehouse 1
    QSqlDatabase till = db_->openExtra("till");
    for (int i = 0; i < 4; ++i) QVERIFY(sell(till, 2, "1"));
    QCOMPARE(rebuiltDiffers(), QString());
    // department 01's rows of warehouse 2 cleared (删除所有库存值 or the SQL box)
    QVERIFY(db_->exec("delete from inv_libup where store_no = '01' and lib_no = 2"));

    begin();
    QVERIFY(!typedSheet(1, {{1, 7, ""}}).isEmpty());
    end(true);
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '/' || store_no || '=' || lib, ' ' "
                    "order by store_no, book_id, lib_no) from inv_libup").toString(),
             QString("1@1/01=7 2@1/01=0 3@2/01=0 1@1/02=10 2@1/02=4 3@2/02=5"));
    QCOMPARE(scalar("select count(*) from inv_checkdetail1 where number = 0").toInt(), 0);
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '=' || lib || '<' || lib_before, ' ' "
                    "order by book_id, lib_no) from inv_stockjournal").toString(),
             QString("1@1=7<10 3@2=0<0"));
    QCOMPARE(rebuiltDiffers(), QString());
    // a cleanup deletes the bills before the count with the rules off
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', 'on', false)"));
    QVERIFY(db_->exec("delete from sal_selldetail"));
    QVERIFY(db_->exec("delete from pur_loaddetail where order_no = 'RK01'"));
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', 'off', false)"));
    QCOMPARE(rebuiltDiffers(), QString());
  }

  // The next full stocktake, nothing counted: a row that already holds what
  // the end would set (at 0, no shelf, FINT4 the begin's quantity) is not
  // written again, so the exchange does not send it again; a row that held
  // stock is zeroed and sent.
  void fullEndLeavesRowsAlreadyThereUnwritten() {
    QVERIFY(receivedInBothDepartments({{1, 10, 1}, {2, 4, 1}}));
    QSqlDatabase till = db_->openExtra("till");
    for (int i = 0; i < 4; ++i) QVERIFY(sell(till, 2, "1"));  // book 2 sold out in warehouse 1
    begin();
    QVERIFY(!typedSheet(1, {{1, 7, ""}}).isEmpty());
    end(true);
    begin();
    // every row sent to the other shop since (marked as the exchange marks)
    QVERIFY(db_->exec("select set_config('zandor.exchanging', 'on', false)"));
    QVERIFY(db_->exec("update inv_libup set tranflag = '1'"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', '', false)"));
    end(true);
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '/' || store_no || '=' || lib || ':' || tranflag, ' ' "
                    "order by store_no, book_id, lib_no) from inv_libup").toString(),
             QString("1@1/01=0:0 2@1/01=0:1 1@1/02=10:1 2@1/02=4:1"));
    QCOMPARE(rebuiltDiffers(), QString());
  }

  // An end writes only rows whose quantities its begin copied aside: one
  // that would write a warehouse (or department) not begun names it and
  // stops, the stocktake still running and nothing written.
  void endCoversOnlyWhatWasBegun_data() {
    QTest::addColumn<QString>("begunLib");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("endLib");
    QTest::addColumn<int>("sheetLib");  // a sheet counting book 2 there
    QTest::addColumn<QString>("refused");
    const QString lib1 = "仓库1没有开始盘点（开始盘点的是仓库2），不能结束盘点！请只结束已开始盘点的仓库；"
                         "其它仓库的盘点单请在这些仓库开始盘点后再结束。";
    QTest::newRow("full end of every warehouse") << "2" << true << "" << 2 << lib1;
    QTest::newRow("full end of another warehouse") << "2" << true << "1" << 2 << lib1;
    QTest::newRow("a sheet of another warehouse") << "2" << false << "" << 1 << lib1;
    QTest::newRow("full end of the begun one") << "2" << true << "2" << 2 << "";
    QTest::newRow("partial end of the begun one") << "2" << false << "" << 2 << "";
    QTest::newRow("every warehouse begun") << "" << true << "" << 1 << "";
  }
  void endCoversOnlyWhatWasBegun() {
    QFETCH(QString, begunLib);
    QFETCH(bool, full);
    QFETCH(QString, endLib);
    QFETCH(int, sheetLib);
    QFETCH(QString, refused);
    begin(begunLib);
    QVERIFY(!typedSheet(sheetLib, {{2, 1, ""}}).isEmpty());
    const QString before = stocks();
    ui_->clear();
    end(full, endLib);
    if (refused.isEmpty()) {
      QCOMPARE(mode(), QString("uncheck"));
      return;
    }
    QCOMPARE(ui_->last(), refused);
    QCOMPARE(mode(), QString("check"));
    QCOMPARE(stocks(), before);
    QCOMPARE(scalar("select count(*) from inv_check where invflag = '1'").toInt(), 0);
    // another department's begin covers none of this one's warehouses
    QVERIFY(db_->exec("update sys_config set value1 = '02|' where key1 = 'check_scope'"));
    StocktakeEnd other{false, {}, "01", "管理员"};
    QCOMPARE(endStocktake(db_->db(), other).message,
             QString("仓库%1没有开始盘点（开始盘点的是部门02的所有仓库），不能结束盘点！请只结束已开始盘点的仓库；"
                     "其它仓库的盘点单请在这些仓库开始盘点后再结束。").arg(sheetLib));
  }

  // The stock journal stays bounded: a row keeps one snapshot however often
  // it is counted, one late movement however many late bills it takes (their
  // sum; none when they cancel out), and clearing every row leaves one entry.
  // Stock rebuilt from the documents agrees throughout.
  void journalStaysBounded() {
    QVERIFY(receivedInBothDepartments({{1, 10, 1}, {2, 4, 1}}));
    for (int count : {7, 8}) {
      begin();
      QVERIFY(!typedSheet(1, {{1, count, ""}}).isEmpty());
      end(false);
    }
    QCOMPARE(scalar("select string_agg(kind || book_id || '=' || lib, ' ') from inv_stockjournal").toString(),
             QString("S1=8"));
    // the receipt before the counts changed three times: late each time
    for (int qty : {12, 15, 11})
      QVERIFY(db_->exec("update pur_loaddetail set number = ? where order_no = 'RK01' and book_id = 1", {qty}));
    QCOMPARE(scalar("select string_agg(kind || book_id || '=' || lib, ' ' order by kind desc) from inv_stockjournal")
                 .toString(),
             QString("S1=8 M1=1"));
    QCOMPARE(stocks(), QString("1@1=9 2@1=4"));
    QCOMPARE(rebuiltDiffers(), QString());
    QVERIFY(db_->exec("update pur_loaddetail set number = 10 where order_no = 'RK01' and book_id = 1"));
    QCOMPARE(scalar("select string_agg(kind || book_id || '=' || lib, ' ') from inv_stockjournal").toString(),
             QString("S1=8"));
    QCOMPARE(rebuiltDiffers(), QString());
    for (int i = 0; i < 2; ++i) QVERIFY(admin::DeleteAllStock().ok);
    QCOMPARE(scalar("select string_agg(kind || coalesce(book_id::text, '*') || '=' || lib, ' ') from inv_stockjournal")
                 .toString(),
             QString("S*=0"));
    QCOMPARE(rebuiltDiffers(), QString());
  }

  // Count sheets read from another database's table files: a booked one is
  // history here (it moved none of this stock): it books nothing and is no
  // snapshot, with the rules on or off; an open one waits for this shop's
  // next end.
  void countSheetsReadFromTableFiles_data() {
    QTest::addColumn<bool>("rulesOff");
    QTest::newRow("rules on") << false;
    QTest::newRow("rules off") << true;
  }
  void countSheetsReadFromTableFiles() {
    QFETCH(bool, rulesOff);
    TestDatabase other("other");
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QVERIFY(other.exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) values "
                       "(1, '9787111111111', '书1', 1280, '01'), (2, '9787222222222', '书2', 1280, '01')"));
    QVERIFY(other.exec("insert into inv_check (order_no, lib_no, store_no, order_date, invdate, invflag) values "
                       "('PDX1', 1, '01', getdate(), getdate(), '1'), ('PDX2', 1, '01', getdate(), null, '0')"));
    QVERIFY(other.exec("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, invflag) values "
                       "('PDX1', 1, 1, 3, 0, '1'), ('PDX2', 1, 2, 5, 0, '0')"));
    QTemporaryDir out;
    QCOMPARE(exportWholeTables(other, {"cbxinv_check", "cbxinv_checkdetail"}, out.path()), QString());

    QVERIFY(receivedInBothDepartments({{1, 10, 1}, {2, 4, 1}}));
    QVERIFY(sell(db_->openExtra("till"), 1, "1"));
    const QVariant lastSnapshot = scalar("select zandor_stock_last_snapshot()");
    for (const auto& [box, name] : {std::pair{"cbxinv_check", "盘点单主表"}, std::pair{"cbxinv_checkdetail", "盘点单明细"}}) {
      const admin::TableImportResult r = admin::importTableFile(
          db_->db(), *admin::tableFileEntry(box), out.path() + "/库存/" + name + "20261214.ddt", rulesOff);
      QVERIFY2(r.ok && r.added > 0, qPrintable(r.error));
    }
    QCOMPARE(scalar("select string_agg(order_no || ':' || invflag || '/' || coalesce(stock_seq::text, '-'), ' ' "
                    "order by order_no) from inv_check").toString(),
             QString("PDX1:1/0 PDX2:0/-"));
    QCOMPARE(scalar("select zandor_stock_last_snapshot()"), lastSnapshot);
    QCOMPARE(stocks(), QString("1@1=9 2@1=4"));
    QCOMPARE(rebuiltDiffers(), QString());
    // a late bill of book 1 is no late movement behind the history sheet
    QVERIFY(db_->exec("update pur_loaddetail set number = 12 where order_no = 'RK01' and book_id = 1"));
    QCOMPARE(scalar("select count(*) from inv_stockjournal").toInt(), 0);
    QCOMPARE(rebuiltDiffers(), QString());
  }

  // 盘点恢复 through its window: the sheets of the range go back to open and
  // the stock their full end set moves back by the difference it booked,
  // keeping the sales and the receipt made since, so the stock is what it
  // would be had the end never booked them; 重算库存 then changes nothing.
  void undoAStocktakeWithSalesAfterIt() {
    const QStringList sheets = fullStocktake();
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(stocks(), QString("1@1=7 2@1=0 3@2=2"));
    QSqlDatabase till = db_->openExtra("till");
    QVERIFY(sell(till, 1, "1"));
    QVERIFY(sell(till, 1, "1"));
    QVERIFY(receivedNow("RKN", 2, 3));
    QCOMPARE(stocks(), QString("1@1=5 2@1=3 3@2=2"));
    QCOMPARE(rebuiltDiffers(), QString());

    TF_SysSetCheck w;
    w.show();
    typeInto(w.EdtFromNo, sheets.first());
    typeInto(w.EdtToNo, sheets.last());
    typeInto(w.EdtPass, "wrong");
    ui_->clear();
    w.btnCheck->click();
    QCOMPARE(ui_->texts, QStringList{"执行密码不对,请重新输入!"});
    typeInto(w.EdtPass, "kvm7051");
    ui_->clear();
    ui_->pushButton(BtnYes);  // the confirmation
    ui_->pushButton(BtnOk);   // done
    w.btnCheck->click();
    QVERIFY(w.isRunning());
    w.WaitForRun();
    QCOMPARE(ui_->texts,
             QStringList({QString("将把以下2张盘点单恢复为未结束：\n%1（仓库1，1行）\n%2（仓库2，1行）\n并移动以下3行库存：\n"
                                  "内部序号1 仓库1 部门01：5 → 8\n内部序号2 仓库1 部门01：3 → 7\n"
                                  "内部序号3 仓库2 部门01：2 → 5\n是否继续？")
                              .arg(sheets.first(), sheets.last()),
                          "盘点恢复完成！2张盘点单已恢复为未结束，3行库存已恢复。"}));
    QCOMPARE(ui_->captions.first(), QString("盘点恢复"));
    QCOMPARE(w.Moves->rowCount(), 3);
    QCOMPARE(w.Totals->text(), QString("2张盘点单，移动3行库存（增加10册，减少0册），0行保持不变。"));
    QCOMPARE(stocks(), QString("1@1=8 2@1=7 3@2=5"));
    QCOMPARE(scalar("select string_agg(m.invflag || d.invflag || coalesce(m.stock_seq::text, '-') || "
                    "coalesce(m.invdate::text, '-'), ' ') from inv_check m join inv_checkdetail1 d on d.order_no = m.order_no")
                 .toString(),
             QString("00-- 00--"));
    QCOMPARE(scalar("select op_type || '|' || order_no || '|' || op_name from sys_lognew order by log_id desc limit 1")
                 .toString(),
             QString("盘点恢复|%1~%2|管理员").arg(sheets.first(), sheets.last()));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
    // the reopened sheets are booked again by the next end
    begin();
    end(false);
    QCOMPARE(stocks(), QString("1@1=7 2@1=7 3@2=2"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
  }

  // A clerk sells a book the undo moves, on a second workstation, while the
  // undo holds the rows it moves: the sale waits and is booked after the
  // undo, in the live stock and in the stock rebuilt from the documents.
  void clerkSellsDuringTheUndo() {
    const QStringList sheets = fullStocktake();
    QCOMPARE(sheets.size(), 2);
    db_->openExtra("till");
    QSemaphore holding, resume;
    StocktakeUndo undo{sheets.first(), sheets.last(), "管理员", {}};
    QFuture<StocktakeResult> undoer = heldAtRows(
        [undo](QSqlDatabase c, const StocktakeProgress& p) { return undoStocktake(c, undo, p); }, holding, resume);
    struct Release {
      QSemaphore& resume;
      QFuture<StocktakeResult>& undoer;
      bool done = false;
      ~Release() {
        if (!done) resume.release();
        undoer.waitForFinished();
      }
    } release{resume, undoer};
    QVERIFY(holding.tryAcquire(1, 60000));
    QFuture<bool> till = sellOnTill(1);
    const bool waited = someoneWaits([&] { return !till.isFinished(); });
    resume.release();
    release.done = true;
    QVERIFY(waited);
    const StocktakeResult r = undoer.result();
    QVERIFY2(r.ok, qPrintable(r.message));
    QVERIFY(till.result());
    QCOMPARE(stocks(), QString("1@1=9 2@1=4 3@2=5"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
  }

  // The window closed while it reads the plan stays open with what was
  // typed (the plan goes on to its question); "no" moves nothing.
  void closingWhileThePlanIsReadKeepsTheWindow() {
    const QStringList sheets = fullStocktake();
    TF_SysSetCheck w;
    w.show();
    typeInto(w.EdtFromNo, sheets.first());
    typeInto(w.EdtToNo, sheets.last());
    typeInto(w.EdtPass, "kvm7051");
    ui_->clear();
    ui_->pushButton(BtnOk);  // the refusal to close
    ui_->pushButton(BtnNo);  // the confirmation
    w.btnCheck->click();
    w.reject();
    QVERIFY(w.isVisible());
    w.WaitForRun();
    QCOMPARE(ui_->texts.value(0), QString("正在盘点恢复，请等操作完成后再关闭这个窗口!"));
    QVERIFY2(ui_->texts.value(1).startsWith("将把以下2张盘点单恢复为未结束"), qPrintable(ui_->texts.value(1)));
    QCOMPARE(w.EdtFromNo->text(), sheets.first());
    QCOMPARE(w.EdtToNo->text(), sheets.last());
    QCOMPARE(stocks(), QString("1@1=7 2@1=0 3@2=2"));
  }

  // What an undo refuses, writing nothing.
  void undoRefusals() {
    const QStringList sheets = fullStocktake();
    QCOMPARE(sheets.size(), 2);
    auto refused = [&](const QString& from, const QString& to) {
      const StocktakeResult r = undoStocktake(db_->db(), {from, to, "管理员", {}});
      return r.ok ? QString("ok") : r.message;
    };
    QCOMPARE(refused("X0", "X9"), QString("单号范围内没有已结束盘点的盘点单！"));
    // what the user confirmed is no longer what it would do
    StocktakeUndoPlan seen = planStocktakeUndo(db_->db(), sheets.first(), sheets.last());
    QCOMPARE(seen.moved, 3);
    QCOMPARE(seen.rows.size(), size_t(3));
    seen.digest += "0";
    QCOMPARE(undoStocktake(db_->db(), {sheets.first(), sheets.last(), "管理员", seen}).message,
             QString("盘点单或要恢复的库存已被其它操作改变，请重新核对后再恢复！"));
    // a second stocktake: its sheet and the first two are two ends
    begin();
    const QString third = typedSheet(1, {{2, 1, ""}});
    QCOMPARE(refused(sheets.first(), third), QString("正在盘点，不能盘点恢复！请先结束这次盘点再恢复。"));
    end(false);
    QCOMPARE(refused(sheets.first(), third), QString("单号范围内的盘点单不是同一次结束盘点记帐的，请一次只恢复一次盘点！"));
    QCOMPARE(stocks(), QString("1@1=7 2@1=1 3@2=2"));
    QCOMPARE(scalar("select count(*) from inv_check where invflag = '1'").toInt(), 3);
    // part of the first end, a full one of every warehouse: the row its
    // sheet counted loses that count and stands at the end's 0 for what it
    // did not count; the rest of that end stays (its other sheet is still
    // booked)
    QCOMPARE(refused(sheets.last(), sheets.last()), QString("ok"));
    QCOMPARE(stocks(), QString("1@1=7 2@1=1 3@2=0"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
  }

  // A merge asked for between two copy batches of a begin waits until the
  // copy is whole: book 3 merged into book 1 after book 1 was copied but
  // before book 3 was would add book 3's old copy to book 1's, and the
  // report of the missed books would compare with it.
  void mergeBetweenBeginBatchesWaitsForTheCopy() {
    QVERIFY(db_->exec("update inv_libup set lib_check = 0"));
    db_->openExtra("merger");
    QFuture<bool> merge;
    bool waited = false;
    StocktakeBegin b;
    b.shop = "01";
    b.libNo = 1;
    b.operatorName = "管理员";
    b.batchBooks = 1;
    const StocktakeResult r = beginStocktake(db_->db(), b, [&](int done, int) {
      if (done != 1) return;
      merge = QtConcurrent::run([] {
        bool ok = false;
        {
          QSqlDatabase c = QSqlDatabase::cloneDatabase("merger", "merger_thread");
          ok = c.open() && QSqlQuery(c).exec("select zandor_merge_book(3, 1)");
          dropKeptStatements(c);
          c.close();
        }
        QSqlDatabase::removeDatabase("merger_thread");
        return ok;
      });
      // the merge either waits for the lock of bulk steps or is done
      pollUntil([&] {
        waited = scalar("select count(*) > 0 from pg_stat_activity where datname = current_database() "
                        "and wait_event_type = 'Lock' and wait_event = 'advisory' and pid <> pg_backend_pid()")
                     .toBool();
        return waited || merge.isFinished();
      });
    });
    QVERIFY2(r.ok, qPrintable(r.message));
    QVERIFY(merge.result());
    QVERIFY(waited);
    QCOMPARE(scalar("select lib || '/' || lib_check from inv_libup where book_id = 1 and lib_no = 1 and store_no = '01'")
                 .toString(),
             QString("20/20"));
  }

  // Two sheets that counted one book are undone together: the row was set
  // to their sum, and the next end of one of them alone would set it to
  // that one's count. The refusal names the sheet to add; with it, the row
  // goes back to what it held before the count, less the sale since.
  void sheetsOfOneBookAreUndoneTogether() {
    QVERIFY(receivedInBothDepartments({{1, 10, 1}, {2, 10, 1}, {3, 10, 1}, {2, 5, 2}}));
    begin();
    const QString a = typedSheet(1, {{1, 3, ""}});
    const QString b = typedSheet(1, {{1, 5, ""}});
    const QString c = typedSheet(1, {{2, 6, ""}});
    end(false);
    QCOMPARE(stocks(), QString("1@1=8 2@1=6 2@2=5 3@1=10"));
    QVERIFY(sell(db_->openExtra("till"), 1, "1"));
    QCOMPARE(undoInWindow(a, a),
             QStringList{QString("单号范围外的盘点单%1也清点了范围内盘点单清点的图书（如内部序号1 仓库1），"
                                 "同一种书的盘点单要一起恢复，请把这些盘点单也包括在单号范围内！")
                             .arg(b)});
    QCOMPARE(stocks(), QString("1@1=7 2@1=6 2@2=5 3@1=10"));
    QCOMPARE(scalar("select string_agg(invflag, '' order by order_no) from inv_check").toString(), QString("111"));
    // a sheet of another book alone, and then the two together
    QCOMPARE(undoInWindow(c, c).value(1), QString("盘点恢复完成！1张盘点单已恢复为未结束，1行库存已恢复。"));
    QCOMPARE(undoInWindow(a, b),
             QStringList({QString("将把以下2张盘点单恢复为未结束：\n%1（仓库1，1行）\n%2（仓库1，1行）\n并移动以下1行库存：\n"
                                  "内部序号1 仓库1 部门01：7 → 9\n是否继续？")
                              .arg(a, b),
                          "盘点恢复完成！2张盘点单已恢复为未结束，1行库存已恢复。"}));
    QCOMPARE(stocks(), QString("1@1=9 2@1=10 2@2=5 3@1=10"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
    // the next end books them again, the two counts of book 1 together
    begin();
    end(false);
    QCOMPARE(stocks(), QString("1@1=8 2@1=6 2@2=5 3@1=10"));
    QCOMPARE(recalcChanges(), 0);
  }

  // A step after the end that only recorded the stock rows as they stood
  // leaves the undo whole: a cleanup of the receipts before the count, a
  // new book merged into a counted one, a later stocktake undone first.
  void stepsThatOnlyRecordedTheStockKeepTheUndo_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("after");
    QTest::newRow("系统数据整理") << "cleanup" << "1@1=10 2@1=4 3@2=5";
    QTest::newRow("合并图书") << "merge" << "1@1=11 2@1=4 3@2=5";
    QTest::newRow("later stocktake undone") << "later undone" << "1@1=10 2@1=4 3@2=5";
  }
  void stepsThatOnlyRecordedTheStockKeepTheUndo() {
    QFETCH(QString, step);
    QFETCH(QString, after);
    const QStringList sheets = fullStocktake();
    QCOMPARE(stocks(), QString("1@1=7 2@1=0 3@2=2"));
    if (step == "cleanup") {
      admin::CleanupFilter f;
      f.to = QDate::currentDate();
      const admin::CleanupResult r = admin::DeleteCleanup(0, f);  // 进货
      QVERIFY2(r.ok, qPrintable(r.message));
      QCOMPARE(scalar("select count(*) from pur_loaddetail").toInt(), 0);
    } else if (step == "merge") {
      QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                        "values (4, '9787444444444', '编译原理', '高教', 20, '01')"));
      QVERIFY(receivedNow("RKN", 4, 1));
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "4", "1", "管理员"));
      QCOMPARE(stocks(), QString("1@1=8 2@1=0 3@2=2"));
    } else {
      const QString later = countedAgain(1, 6);
      QCOMPARE(stocks(), QString("1@1=6 2@1=0 3@2=2"));
      QCOMPARE(undoInWindow(later, later).value(1), QString("盘点恢复完成！1张盘点单已恢复为未结束，1行库存已恢复。"));
      QCOMPARE(stocks(), QString("1@1=7 2@1=0 3@2=2"));
    }
    QCOMPARE(recalcChanges(), 0);
    const QStringList said = undoInWindow(sheets.first(), sheets.last());
    QCOMPARE(said.size(), 2);
    QVERIFY2(!said.first().contains("保持"), qPrintable(said.first()));
    QCOMPARE(said.last(), QString("盘点恢复完成！2张盘点单已恢复为未结束，3行库存已恢复。"));
    QCOMPARE(stocks(), after);
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
  }

  // What set the stock since the end keeps it, named row by row before the
  // user says yes: a later count of one book (and once that is undone too,
  // the row is as if neither had counted it), or clearing every stock row.
  void stepsThatSetTheStockSinceAreNamed() {
    const QStringList sheets = fullStocktake();
    const QString later = countedAgain(1, 6);
    const QString when = scalar("select to_char(invdate, 'YYYY-MM-DD HH24:MI') from inv_check where order_no = ?", {later})
                             .toString();
    QCOMPARE(undoInWindow(sheets.first(), sheets.last()),
             QStringList({QString("将把以下2张盘点单恢复为未结束：\n%1（仓库1，1行）\n%2（仓库2，1行）\n并移动以下2行库存：\n"
                                  "内部序号2 仓库1 部门01：0 → 4\n内部序号3 仓库2 部门01：2 → 5\n"
                                  "以下1行库存在这次盘点以后又被重新设置过，保持现在的库存不变：\n"
                                  "内部序号1 仓库1 部门01：6（结束部分盘点 %3）\n是否继续？")
                              .arg(sheets.first(), sheets.last(), when),
                          "盘点恢复完成！2张盘点单已恢复为未结束，2行库存已恢复。"}));
    QCOMPARE(stocks(), QString("1@1=6 2@1=4 3@2=5"));
    QCOMPARE(recalcChanges(), 0);
    // the later count undone as well: book 1 as if neither count had been
    QCOMPARE(undoInWindow(later, later).value(1), QString("盘点恢复完成！1张盘点单已恢复为未结束，1行库存已恢复。"));
    QCOMPARE(stocks(), QString("1@1=10 2@1=4 3@2=5"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
    // booked again, then every stock row cleared: nothing moves, each row named
    begin();
    end(true);
    QCOMPARE(stocks(), QString("1@1=13 2@1=0 3@2=2"));
    QVERIFY(admin::DeleteAllStock().ok);
    const QStringList said = undoInWindow(sheets.first(), later);
    QVERIFY2(said.value(0).endsWith("没有库存需要移动。\n以下3行库存在这次盘点以后又被重新设置过，保持现在的库存不变：\n"
                                    "内部序号1 仓库1 部门01：0（删除所有库存值）\n内部序号2 仓库1 部门01：0（删除所有库存值）\n"
                                    "内部序号3 仓库2 部门01：0（删除所有库存值）\n是否继续？"),
             qPrintable(said.value(0)));
    QCOMPARE(said.value(1), QString("盘点恢复完成！3张盘点单已恢复为未结束，0行库存已恢复。"));
    QCOMPARE(stocks(), QString());
    QCOMPARE(recalcChanges(), 0);
  }

  // Count sheets of an end deleted since by 系统数据整理 (dated before the
  // cleanup's date) still stand: the rest of their end is undone as a part
  // of it, and a row a deleted sheet counted with the range cannot be.
  // (also for an end recorded before what it set was kept, once the
  // installer has filled that in from its sheets)
  void fullEndWithASheetDeletedSince_data() {
    QTest::addColumn<bool>("recordedBefore");
    QTest::newRow("recorded by the end") << false;
    QTest::newRow("filled by the installer") << true;
  }
  void fullEndWithASheetDeletedSince() {
    QFETCH(bool, recordedBefore);
    const QStringList sheets = fullStocktake();
    if (recordedBefore) {
      QVERIFY(db_->exec("update inv_checkbefore set lib_set = null, lib_lines = null"));
      QVERIFY(db_->exec("select zandor_stocktake_fill_set()"));
      QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '=' || lib_set || '/' || lib_lines, ' ' "
                      "order by book_id, lib_no) from inv_checkbefore").toString(),
               QString("1@1=7/1 2@1=0/0 3@2=2/1"));
    }
    cleanUpSheet(sheets.first());
    QCOMPARE(undoInWindow(sheets.last(), sheets.last()).value(1),
             QString("盘点恢复完成！1张盘点单已恢复为未结束，1行库存已恢复。"));
    QCOMPARE(stocks(), QString("1@1=7 2@1=0 3@2=0"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
  }
  // (also when the deleted sheet counted 0 copies: its count stands all the same)
  void rowCountedByASheetDeletedSinceIsRefused_data() {
    QTest::addColumn<int>("deleted");
    QTest::newRow("3") << 3;
    QTest::newRow("0") << 0;
  }
  void rowCountedByASheetDeletedSinceIsRefused() {
    QFETCH(int, deleted);
    QVERIFY(receivedInBothDepartments({{1, 10, 1}, {2, 10, 1}}));
    begin();
    const QString a = typedSheet(1, {{1, deleted, ""}});
    const QString b = typedSheet(1, {{1, 5, ""}});
    const QString c = typedSheet(1, {{2, 6, ""}});
    end(false);
    cleanUpSheet(a);
    QCOMPARE(undoInWindow(b, c),
             QStringList{"这次盘点清点了内部序号1 仓库1图书的盘点单有的已被删除（系统数据整理），"
                         "不能和单号范围内的盘点单一起恢复，这些盘点单不能恢复！"});
    QCOMPARE(stocks(), QString("1@1=%1 2@1=6").arg(deleted + 5));
    QCOMPARE(undoInWindow(c, c).value(1), QString("盘点恢复完成！1张盘点单已恢复为未结束，1行库存已恢复。"));
    QCOMPARE(stocks(), QString("1@1=%1 2@1=10").arg(deleted + 5));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
  }

  // Stock read from a file sets the rows the file holds, not every row of
  // their books: a counted book's row of another warehouse read from a
  // file leaves the count's own row to the undo.
  void stockReadFromAFileSetsOnlyItsRows() {
    TestDatabase other("other");
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QVERIFY(other.exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) "
                       "values (1, '9787111111111', '书1', 1280, '01')"));
    // the file holds one row: book 1 in warehouse 2 (not the empty row the new book got)
    QVERIFY(other.exec("delete from inv_libup"));
    QVERIFY(other.exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (1, 2, '01', 4, 0.6)"));
    QTemporaryDir out;
    QCOMPARE(exportWholeTables(other, {"cbxInv_libup"}, out.path()), QString());
    const QStringList sheets = fullStocktake();
    const admin::TableImportResult r = admin::importTableFile(
        db_->db(), *admin::tableFileEntry("cbxInv_libup"), out.path() + "/所有库存/所有库存20261214.ddt", false);
    QVERIFY2(r.ok && r.added == 1, qPrintable(r.error));
    QCOMPARE(stocks(), QString("1@1=7 1@2=4 2@1=0 3@2=2"));
    QCOMPARE(undoInWindow(sheets.first(), sheets.last()).value(1),
             QString("盘点恢复完成！2张盘点单已恢复为未结束，3行库存已恢复。"));
    QCOMPARE(stocks(), QString("1@1=10 1@2=4 2@1=4 3@2=5"));
    QCOMPARE(rebuiltDiffers(), QString());
    QCOMPARE(recalcChanges(), 0);
  }

  // Random histories of two departments that both trade: receipts, till
  // sales, transfers, begins, sheets of either department counting books
  // of both warehouses (a book often on two sheets; counts of 0, of a large
  // stock, negative corrections; some dated a month back), partial and full
  // ends of either, a new book merged into a counted one, cleanups of the
  // receipts and of the old count sheets, every stock row cleared, and
  // undos of random ranges, each through its real saver or engine. An undo
  // runs now alone, now after the user saw its plan while another desk
  // sold, now held at its rows while a merge (a second batch step) and a
  // till wait for it. After every step the stock is what the model says
  // and the recalculation changes nothing; an undo is refused exactly when
  // the model says so. Seeds: ZANDOR_UNDO_SEEDS ("1-20" or "4,9"), a few
  // fixed ones by default.
  void undoMatchesTheModel_data() {
    QTest::addColumn<int>("seed");
    const QString spec = qEnvironmentVariable("ZANDOR_UNDO_SEEDS", "4,10,14");
    for (const QString& part : spec.split(u',', Qt::SkipEmptyParts)) {
      const int from = part.section(u'-', 0, 0).toInt();
      const int to = part.contains(u'-') ? part.section(u'-', 1, 1).toInt() : from;
      for (int seed = from; seed <= to; ++seed) QTest::addRow("seed %d", seed) << seed;
    }
  }
  void undoMatchesTheModel() {
    QFETCH(int, seed);
    UndoWalk w(seed);
    QVERIFY(db_->exec("delete from inv_libup"));
    QVERIFY(db_->exec("insert into bas_department (store_no, store_name) values ('02', '二店') on conflict do nothing"));
    w.desk = db_->openExtra("till");
    for (int step = 0; step < 60; ++step) {
      QString what;
      // a stocktake step half the time (a begin when none runs, else a
      // sheet or an end), an undo a quarter (an end instead while one runs)
      int roll = static_cast<int>(w.rng.bounded(100u));
      if (roll >= 75 && w.running && w.rng.bounded(2u) == 0) roll = 60;
      if (roll < 24) undoWalkTrades(w, roll, what);
      else if (roll < 66) undoWalkStocktake(w, roll, what);
      else if (roll < 75) undoWalkMergeOrCleanup(w, roll, what);
      else undoWalkUndo(w, what);
      if (QTest::currentTestFailed()) return;
      if (what.isEmpty()) continue;
      const QString live = scalar("select string_agg(store_no || ':' || book_id || '@' || lib_no || '=' || lib, ' ' "
                                  "order by store_no, book_id, lib_no) from inv_libup where lib <> 0").toString();
      QVERIFY2(live == w.m.text(), qPrintable(QStringLiteral("seed %1 step %2 (%3): %4 <> model %5")
                                                  .arg(seed).arg(step).arg(what, live, w.m.text())));
      QVERIFY2(recalcChanges() == 0, qPrintable(QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(what)));
    }
    qInfo("seed %d: %d undos (%d whole), %d refused; tried %d after a sale seen, %d beside a merge; %d rows kept by a "
          "later setting, %d sheets deleted", seed, w.undone, w.whole, w.refusedUndos, w.seenThenSold, w.beside, w.kept,
          w.deleted);
  }

  // Begin and end hold only what they count. A till of warehouse 1 sells
  // (its own connection, the till's saver) while a begin of warehouse 2 is
  // stuck half-way behind a row another workstation holds, and while a full
  // end of warehouse 2 holds every row it sets; neither waits on the till,
  // and the begin copies only warehouse 2.
  void tillsOfAnotherWarehouseGoOn() {
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (3, 2, '01', 4, 0.6)"));
    QSqlDatabase till = db_->openExtra("till");
    // a sale that had to wait for the stocktake fails instead of hanging
    QVERIFY(QSqlQuery(till).exec("set lock_timeout = '5s'"));

    QVERIFY(db_->exec("select pg_advisory_lock(4602)"));
    RacingSession holder(*db_, {"select 1 from inv_libup where book_id = 3 and lib_no = 2 and store_no = '01' for update",
                                "select pg_advisory_xact_lock(4601)", "select pg_advisory_xact_lock(4602)"});
    QVERIFY(holder.waitUntilHolding(4601));
    {
      TFINVCheckAsk ask;
      // however the case ends, the holder is let go before the dialog
      // waits for its begin
      struct Release {
        TestDatabase* db;
        ~Release() { db->exec("select pg_advisory_unlock_all()"); }
      } release{db_};
      ask.cbxLibNo->setCurrentIndex(ask.cbxLibNo->findText("2"));
      ask.btnBeginCheck->click();
      QVERIFY(ask.isRunning());
      QVERIFY(someoneWaits([&] { return ask.isRunning(); }));
      QVERIFY(sell(till, 1, "1"));
      QVERIFY(db_->exec("select pg_advisory_unlock(4602)"));
      QCOMPARE(holder.finish(), QString());
      ask.WaitForRun();
      QVERIFY(!ask.btnBeginCheck->isEnabled());
    }
    QCOMPARE(mode(), QString("check"));
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '=' || lib_check, ' ' "
                    "order by book_id, lib_no) from inv_libup").toString(),
             QString("1@1=0 2@1=0 2@2=5 3@1=0 3@2=4"));

    QVERIFY(!typedSheet(2, {{3, 1, ""}}).isEmpty());
    QSemaphore holding, resume;
    QFuture<StocktakeResult> ender = endHeldAtRows(StocktakeEnd{true, 2, "01", "管理员"}, holding, resume);
    QVERIFY(holding.tryAcquire(1, 60000));
    // book 3 has a row in the warehouse being counted too: its sale in
    // warehouse 1 moves only its own row and waits for nothing
    const bool sold = sell(till, 1, "2") && sell(till, 3, "3");
    resume.release();
    QVERIFY(sold);
    const StocktakeResult r = ender.result();
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(stocks(), QString("1@1=8 2@1=10 2@2=0 3@1=9 3@2=1"));
  }

  void refusals() {
    // ending what never began
    QCOMPARE(endStocktake(db_->db(), {false, {}, "01", "管理员"}).message, QString("还没有开始盘点，不能结束盘点！"));
    begin();
    // beginning twice keeps the first snapshot
    QVERIFY(db_->exec("update inv_libup set lib = 1"));
    QCOMPARE(beginStocktake(db_->db(), "管理员").message, QString("盘点已经开始，不能重复开始盘点！"));
    QCOMPARE(scalar("select sum(lib_check) from inv_libup").toInt(), 35);
    // a sheet still being typed
    registerInventoryForms();
    std::unique_ptr<TF_check> w(qobject_cast<TF_check*>(ShowOrCreateForm("TF_check")));
    QVERIFY(w);
    w->acInsert->trigger();
    TFINVCheckAsk ask;
    ask.btnEndCheck->click();
    QCOMPARE(ui_->last(), QString("盘点单还没有保存，请先保存或取消盘点单，再结束盘点！"));
    QCOMPARE(mode(), QString("check"));
    // a saved sheet under a booked stocktake is not edited again
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
    QVERIFY(w->AddBookLine(1, 1));
    QVERIFY(w->acSaveExecute());
    QVERIFY(endStocktake(db_->db(), {false, {}, "01", "管理员"}).ok);
    w->acRefresh->trigger();
    w->acEdit->trigger();
    QCOMPARE(ui_->last(), QString("已结束当时盘点，不能修改！"));
    QCOMPARE(w->BillState(), EditState::Browse);
    // the mode row gone: said so, nothing copied, switched or logged
    QVERIFY(db_->exec("delete from sys_config where key1 = 'check'"));
    QVERIFY(db_->exec("update inv_libup set lib = 7"));
    const QString before = db_->rows("select book_id, lib_no, lib_check from inv_libup order by 1, 2");
    const int logs = scalar("select count(*) from sys_lognew").toInt();
    TFINVCheckAsk gone;
    QVERIFY(gone.btnBeginCheck->isEnabled());
    gone.btnBeginCheck->click();
    gone.WaitForRun();
    QCOMPARE(ui_->last(), QString("系统参数中没有盘点状态记录，不能开始盘点！请到'设置'-'4.升级操作'运行"
                                  "'第一步：最新数据库脚本升级'重建系统参数后再试。"));
    QCOMPARE(endStocktake(db_->db(), {false, {}, "01", "管理员"}).message,
             QString("系统参数中没有盘点状态记录，不能结束盘点！请到'设置'-'4.升级操作'运行"
                     "'第一步：最新数据库脚本升级'重建系统参数后再试。"));
    QCOMPARE(db_->rows("select book_id, lib_no, lib_check from inv_libup order by 1, 2"), before);
    QCOMPARE(scalar("select count(*) from sys_lognew").toInt(), logs);
  }

  void terminalFiles_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("result");
    const QStringList zz{"h_isbn", "h_id", "h_name", "h_amount", "h_win", "input_date", "h_hj"};
    const QStringList hk{"isbn", "内码", "书名", "定价", "版别", "盘点数"};
    QTest::newRow("振中") << 0 << zz << QList<QStringList>{{"978", "2", "算法", "5", "", "", "X"}, {"978", "1", "", "", "", "", ""}}
                        << "2:5:,1:0:";
    QTest::newRow("厚宽, shelf from the file name") << 1 << hk << QList<QStringList>{{"978", "3", "编译原理", "20", "高教", "4"}}
                                                   << "3:4:SHELF";
    QTest::newRow("厚宽 file read as 振中") << 0 << hk << QList<QStringList>{{"978", "3", "", "", "", "4"}}
                                         << "文件“SHELF.dbf”不是振中盘点机的数据文件。";
    QTest::newRow("count not a number") << 1 << hk << QList<QStringList>{{"978", "3", "", "", "", "4"}, {"978", "2", "", "", "", "五"}}
                                        << "文件“SHELF.dbf”第2行的盘点数不是整数。";
    QTest::newRow("book id not a number") << 0 << zz << QList<QStringList>{{"978", "x2", "", "1", "", "", ""}}
                                          << "文件“SHELF.dbf”第1行的内码不是整数。";
    QTest::newRow("row without a book id") << 0 << zz << QList<QStringList>{{"978", "2", "", "1", "", "", ""}, {"978", "", "", "4", "", "", ""}}
                                           << "文件“SHELF.dbf”第2行没有内码。";
  }
  void terminalFiles() {
    QFETCH(int, model);
    QFETCH(QStringList, fields);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, result);
    const QString path = home_.path() + "/SHELF.dbf";
    QFile::remove(path);
    QVERIFY(writeDbf(path, fields, rows));
    QString error;
    const auto counts = readTerminalCounts(path, model ? TerminalModel::Houkuan : TerminalModel::Zhenzhong, &error);
    QStringList got;
    if (counts)
      for (const TerminalCount& c : *counts) got << QString("%1:%2:%3").arg(c.bookId).arg(c.count).arg(c.shelf);
    QCOMPARE(counts ? got.join(",") : error, result);
  }

  // A file whose header claims more records than the file holds (cut off
  // in the copy) is refused, naming the file, instead of read as empty
  // records of book 0.
  void truncatedTerminalFileIsRefused() {
    const QString path = home_.path() + "/CUT.dbf";
    QList<QStringList> rows;
    for (int i = 1; i <= 40; ++i) rows << QStringList{"978", QString::number(i), "书", "1", "", "", ""};
    QVERIFY(writeDbf(path, {"h_isbn", "h_id", "h_name", "h_amount", "h_win", "input_date", "h_hj"}, rows));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(f.size() - 30 * 141 - 1));  // 7 fields of 20 bytes + the deletion flag per record
    f.close();
    QString error;
    QVERIFY(!readTerminalCounts(path, TerminalModel::Zhenzhong, &error));
    QCOMPARE(error, QString("文件“CUT.dbf”不完整：文件头记有40行，文件只装得下10行，请重新从盘点机导出。"));
    QVERIFY(!readStoreTable(path, &error));
  }

  // check.xls rows are marked taken (sts '1') only by the save of the sheet
  // they went into: a cancelled sheet, a refused save and a window closed
  // without saving leave them to the next import. The other sheets of the
  // workbook are written back as they were.
  void checkWorkbookRowsTakenWhenTheSheetIsSaved() {
    const QString xls = home_.path() + "/check.xls";
    {
      platform::XlsxWriter out;
      QVERIFY(out.open(xls));
      QVERIFY(out.addSheet("说明"));
      QVERIFY(out.write(0, 0, QString("盘点机导入文件")) && out.write(1, 0, QString("0012")) && out.write(1, 1, 1250.5));
      QVERIFY(out.addSheet("check"));
      const QVariantList caps{"isbn", "book_name", "price", "number", "id", "lib_position", "内部序号"};  // no sts yet
      const QList<QVariantList> rows{{"", "", "", 2, 1, "B", 1},
                                     {"9787222222222", "算法", 10, 6, 2, "", QVariant()},
                                     {"9780000000000", "无此书", 1, 9, 3, "", QVariant()}};
      for (int c = 0; c < caps.size(); ++c) QVERIFY(out.write(0, c, caps[c]));
      for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
          if (rows[r][c].isValid()) QVERIFY(out.write(r + 1, c, rows[r][c]));
      QVERIFY2(out.close(), qPrintable(out.errorString()));
    }
    auto sts = [&xls] {
      platform::SheetData data;
      QString error;
      if (!platform::readWorkbookSheet(xls, "check", data, &error)) return error;
      const platform::SheetTable t(std::move(data));
      return t.text(0, "sts") + "," + t.text(1, "sts") + "," + t.text(2, "sts");
    };
    const QString skippedHere = "处理完毕!导入0行，跳过3行：2行已在本盘点单中，保存后标记为已导入；1行找不到图书。";

    // imported, imported again into the same sheet, then 取消
    {
      auto w = newSheet(1);
      QVERIFY(w->btnInClick(xls));
      QCOMPARE(w->Document()->lineCount(), 2);
      QCOMPARE(sts(), QString(",,"));
      ui_->clear();
      QVERIFY(w->btnInClick(xls));
      QCOMPARE(w->Document()->lineCount(), 2);
      QCOMPARE(ui_->last(), skippedHere);
      ui_->pushButton(BtnYes);
      w->asCancelDS->trigger();
      QCOMPARE(w->BillState(), EditState::Browse);
      QCOMPARE(sts(), QString(",,"));
    }
    // the window closed without saving
    {
      auto w = newSheet(1);
      QVERIFY(w->btnInClick(xls));
      ui_->pushButton(BtnNo);
      QVERIFY(w->close());
      QCOMPARE(sts(), QString(",,"));
    }
    QCOMPARE(scalar("select count(*) from inv_check").toInt(), 0);
    // a save refused, then the same sheet saved: its rows are taken now
    {
      auto w = newSheet(1);
      ui_->clear();
      QVERIFY(w->btnInClick(xls));
      QCOMPARE(ui_->last(), QString("处理完毕!导入2行，跳过1行：1行找不到图书。"));
      QVERIFY(!w->DBBillDateEh->isReadOnly());
      const QString day = w->DBBillDateEh->text();
      w->DBBillDateEh->setText("2026/13/45");
      QVERIFY(!w->acSaveExecute());
      QCOMPARE(ui_->last(), QString("日期格式不对，请按“年/月/日”输入！"));
      QCOMPARE(sts(), QString(",,"));
      w->DBBillDateEh->setText(day);
      QVERIFY(w->acSaveExecute());
      QCOMPARE(ui_->last(), "文件“check.xls”中导入的2行已标记为已导入(sts=1)。" + checkWorkbookWriteBackLoss());
      QCOMPARE(scalar("select string_agg(book_id || '=' || number, ',' order by seq_no) from inv_checkdetail1 "
                      "where order_no = ?", {w->CurBillNo}).toString(),
               QString("1=2,2=6"));
    }
    QCOMPARE(sts(), QString("1,1,"));
    // a later import takes nothing and says why
    {
      auto w = newSheet(1);
      ui_->clear();
      QVERIFY(w->btnInClick(xls));
      QCOMPARE(w->Document()->lineCount(), 0);
      QCOMPARE(ui_->last(), QString("处理完毕!导入0行，跳过3行：2行已由保存过的盘点单导入(sts为1)；1行找不到图书。"));
      w->Document()->cancel();
    }
    // the workbook keeps its other sheet and the counts sheet's own cells
    QString error;
    QStringList names;
    QVERIFY2(platform::workbookSheetNames(xls, names, &error), qPrintable(error));
    QCOMPARE(names, QStringList({"说明", "check"}));
    platform::SheetData notes;
    QVERIFY2(platform::readWorkbookSheet(xls, "说明", notes, &error), qPrintable(error));
    QCOMPARE(notes.cell(0, 0).toString() + "|" + notes.cell(1, 0).toString() + "|" + notes.cell(1, 1).toString(),
             QString("盘点机导入文件|0012|1250.5"));
    platform::SheetData data;
    QVERIFY2(platform::readWorkbookSheet(xls, "check", data, &error), qPrintable(error));
    const platform::SheetTable t(std::move(data));
    QCOMPARE(t.captions().join(","), QString("isbn,book_name,price,number,id,lib_position,内部序号,sts"));
    QCOMPARE(t.text(1, "isbn") + "|" + t.text(1, "book_name") + "|" + t.text(1, "price"), QString("9787222222222|算法|10"));
  }

  // The workbook is gone when the sheet is saved (moved away meanwhile):
  // the sheet stays saved and the message names the rows to mark by hand.
  void checkWorkbookThatCannotBeMarked() {
    const QString xls = home_.path() + "/check.xls";
    QVERIFY(writeCheckWorkbook(xls));
    auto w = newSheet(1);
    QVERIFY(w->btnInClick(xls));
    QVERIFY(QFile::rename(xls, home_.path() + "/moved.xls"));
    QVERIFY(w->acSaveExecute());
    QCOMPARE(ui_->last(), QString("盘点单已保存，但文件“check.xls”不能写回导入状态(sts)：Excel文件 %1 不存在或无法打开。"
                                  "导入的第2、3行没有标记为已导入(sts=1)，再次导入这个文件前，请把这些行的sts改为1，"
                                  "否则会重复计数。").arg(QFileInfo(xls).absoluteFilePath()));
    QCOMPARE(scalar("select count(*) from inv_checkdetail1 where order_no = ?", {w->CurBillNo}).toInt(), 2);
    QVERIFY(!QFile::exists(xls));
  }

  // A line scanned into the sheet shows its difference (and its amount)
  // as soon as it has its book, and follows the count typed.
  void scannedLineShowsItsDifference() {
    begin();
    QVERIFY(db_->exec("update inv_libup set lib = 7 where book_id = 1 and lib_no = 1"));
    auto w = openOwned<TF_check>();
    w->acInsert->trigger();
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
    QVERIFY(w->AddBookLine(1, 1));
    const int proposed = w->Document()->lineValue(0, "NUMBER").toInt();
    QCOMPARE(w->Document()->lineValue(0, "INVQTY").toInt(), 7);
    QCOMPARE(w->Document()->lineValue(0, "DIFFQTY").toInt(), proposed - 7);
    w->Document()->setData(w->Document()->index(0, 5), "5");
    QCOMPARE(w->Document()->lineValue(0, "DIFFQTY").toInt(), -2);
    QCOMPARE(w->Document()->index(0, 10).data().toString(), QString("-25.00"));
    w->Document()->cancel();
  }

  // The sheet's foot sums what its lines say (differences, their amount,
  // volumes, stock, count, amounts) as lines come, change and go.
  void sheetFootSumsTheLines() {
    QVERIFY(db_->exec("update bas_bookinfo set price = 1280.50 where book_id = 2"));  // a set of 3 volumes
    auto w = openOwned<TF_check>();
    w->acInsert->trigger();
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
    const auto foot = [&] {
      QStringList out;
      for (const QString caption : {"总盈亏数", "总盈亏金额", "总册数", "总库存数", "总盘点数", "总码洋", "品种合计"}) {
        QString text = "<none>";
        for (QLabel* l : w->findChildren<QLabel*>())
          if (l->text() == caption && qobject_cast<QLineEdit*>(l->buddy()) && l->isVisibleTo(w.get()))
            text = static_cast<QLineEdit*>(l->buddy())->text();
        out << caption + "=" + text;
      }
      return out.join(' ');
    };
    QVERIFY(w->AddBookLine(1, 1));
    QVERIFY(w->AddBookLine(2, 1));
    w->Document()->setData(w->Document()->index(0, 5), "7");   // stock 10: 3 short at 12.50
    w->Document()->setData(w->Document()->index(1, 5), "12");  // stock 10: 2 over at 1,280.50
    QCOMPARE(foot(), QString("总盈亏数=-1 总盈亏金额=2523.50 总册数=43 总库存数=20 总盘点数=19 总码洋=15453.50 品种合计=2"));
    // as narrow as the workspace makes the sheet, a figure reads whole: a box
    // scrolled to its end would show 15453.50 as 453.50
    w->layout()->activate();
    w->resize(w->minimumSizeHint().width(), w->height());
    QCoreApplication::processEvents();
    for (QLabel* l : w->findChildren<QLabel*>()) {
      auto* box = qobject_cast<QLineEdit*>(l->buddy());
      if (!box || !box->isReadOnly() || !l->isVisibleTo(w.get())) continue;
      const int inside = box->contentsRect().width() - 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
      QVERIFY2(box->fontMetrics().horizontalAdvance(box->text()) <= inside, qPrintable(l->text() + "=" + box->text()));
    }
    w->Document()->removeLine(0);
    QCOMPARE(foot(), QString("总盈亏数=2 总盈亏金额=2561.00 总册数=36 总库存数=10 总盘点数=12 总码洋=15366.00 品种合计=1"));
    QVERIFY(w->acSaveExecute());
    QCOMPARE(foot(), QString("总盈亏数=2 总盈亏金额=2561.00 总册数=36 总库存数=10 总盘点数=12 总码洋=15366.00 品种合计=1"));
  }

  void damagedTerminalFileAddsNothing() {
    const QString path = home_.path() + "/bad.dbf";
    QVERIFY(writeFileBytes(path, QByteArray("not a table at all")));
    auto w = openOwned<TF_check>();
    w->acInsert->trigger();
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
    TF_pubCheckMachineSel_in dialog(w.get());
    QVERIFY(!dialog.btnSelectClick(path));
    QVERIFY(!dialog.btnImportClick());
    QCOMPARE(ui_->texts, QStringList({"文件“bad.dbf”不能打开，或不是盘点机的数据文件(DBF)。", "连接失败!"}));
    QCOMPARE(w->Document()->lineCount(), 0);
    w->Document()->cancel();
  }

  void storeTableForTheTerminal() {
    const QString path = home_.path() + "/store.dbf";
    QString error;
    const QList<StoreRow> rows{{1, "9787111111111", "数据库原理", "12.5", "机械", 10}, {2, "", "", "", "", std::nullopt}};
    QVERIFY2(writeStoreTable(path, rows, false, &error), qPrintable(error));
    QVERIFY2(writeStoreTable(path, rows.mid(0, 1), false, &error), qPrintable(error));
    auto read = [&] {
      QStringList out;
      const auto table = readStoreTable(path, &error);
      if (!table) return error;
      for (const StoreRow& r : *table)
        out << QString("%1|%2|%3|%4|%5|%6").arg(r.bookId).arg(r.isbn, r.title, r.price, r.publisher,
                                                         r.stock ? QString::number(*r.stock) : "-");
      return out.join(",");
    };
    // a second export appends; empty texts are written as "0"
    QCOMPARE(read(), QString("1|9787111111111|数据库原理|12.5|机械|10,2|0|0|0|0|-,1|9787111111111|数据库原理|12.5|机械|10"));
    // what the terminal's table holds: a price of 1,000 and more as the
    // number that fits 8 characters, texts cut to their fields' bytes in
    // GBK without splitting a character
    const QString longTitle = "A" + QString(60, QChar(0x4E66));  // "A" and 60 × 书
    QVERIFY2(writeStoreTable(path, {{3, "97871111111112", longTitle, "1000.0000", "中国人民大学出版社", 12},
                                    {4, "9787111111111", "书", "123456.789", "X", 1}},
                             true, &error),
             qPrintable(error));
    const QString written = QString("3|97871111111112|A%1|1000|中国人民大|12,4|9787111111111|书|123456.8|X|1")
                                .arg(QString(49, QChar(0x4E66)));
    QCOMPARE(read(), written);
    // an ISBN wider than the terminal's field is never cut (the terminal
    // would match the scanned code to no book, or another): the export is
    // refused with the book named and the table stays as it was
    for (bool replace : {false, true}) {
      QVERIFY(!writeStoreTable(path, {{4, "9787111111111", "书", "1", "X", 1}, {5, "9787111111111-01", "套书", "2", "X", 1}},
                               replace, &error));
      QCOMPARE(error, QString("图书“套书”(内码5)的ISBN“9787111111111-01”有16位，盘点机库存表的isbn栏只有14位："
                              "没有导出任何数据，请先改正这本书的ISBN。"));
      QCOMPARE(read(), written);
    }
    QVERIFY(writeStoreTable(path, rows.mid(1), true, &error));
    QCOMPARE(read(), QString("2|0|0|0|0|-"));
    QVERIFY(!QFile::exists(home_.path() + "/~store.tmp.dbf"));

    // the dialog: a second export appends; the tick replaces only after yes
    // as the stock list hands its rows over through the registry
    TF_pubCheckMachineSel dialog({});
    const QVariantList handed{QVariantMap{{"book_id", 1}, {"isbn", "9787111111111"}, {"book_name", "数据库原理"},
                                          {"price", "12.5"}, {"publish", "机械"}, {"lib", 10}}};
    QVERIFY(QMetaObject::invokeMethod(&dialog, "SetStockRows", Q_ARG(QVariantList, handed)));
    QVERIFY(dialog.btnSelectClick(path));
    QVERIFY(dialog.btnExportClick());
    QCOMPARE(dialog.grid->rowCount(), 2);
    dialog.cbxDelete->setChecked(true);
    ui_->clear();
    ui_->pushButton(BtnNo);
    QVERIFY(!dialog.btnExportClick());
    QCOMPARE(ui_->texts, QStringList{"是否删除盘点机文件“store.dbf”中的早期数据？"});
    QCOMPARE(read(), QString("2|0|0|0|0|-,1|9787111111111|数据库原理|12.5|机械|10"));
    ui_->pushButton(BtnYes);
    QVERIFY(dialog.btnExportClick());
    QCOMPARE(read(), QString("1|9787111111111|数据库原理|12.5|机械|10"));
  }
};

QTEST_MAIN(TstStocktake)
#include "tst_stocktake.moc"
