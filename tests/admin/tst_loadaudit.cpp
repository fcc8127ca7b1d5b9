// The load audit: clerks at several workstations save receipts, sales,
// returns, transfers, till sales and count sheets through the program's own
// savers while, on another connection, the batch steps run among them for
// real: a stocktake begun and ended (full, for one warehouse), a book and a
// client merged away, the stock recalculated in small batches and the
// movement counters refreshed in small batches. Afterwards every stock row
// equals what the documents give, nothing names a merged-away record, the
// count sheets of the other department are still open, and the counters
// equal a fresh refresh. A save refused by a rule with its message (a book
// or client merged away meanwhile, a count sheet while the stocktake ends)
// is counted; a save that fails otherwise is a lost save and fails the test.
// The roads between shops take their turn among the steps as well: this
// site's own stock file written and read back later, another shop's bill
// files and stock file read in, and the data dump of that shop loaded twice.
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <utility>

#include "admin/DataDump.h"
#include "admin/Maintenance.h"
#include "admin/SysDel.h"
#include "admin/TableFiles.h"
#include "documents/BillDocument.h"
#include "documents/BillKinds.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "foundation/AppState.h"
#include "foundation/BulkStep.h"
#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/SchemaInstaller.h"
#include "inventory/F_check.h"
#include "inventory/INV_EXCHFrm.h"
#include "inventory/StocktakeRules.h"
#include "inventory/StocktakeUndo.h"
#include "masterdata/BookBatch.h"
#include "masterdata/RecordMerge.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "reports/MovementReports.h"
#include "retail/RetailSaver.h"
#include "sales/SAL_RejectFrm.h"
#include "sales/SAL_SellFrm.h"
#include "tests/reports/GroupStockCheck.h"
#include "tests/support/OtherDesk.h"
#include "tests/support/SystemInitRun.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

namespace {

constexpr int kBooks = 12;
constexpr int kMergedBook = 2;  // merged into book 1
// The round of the stock property test whose own step is 系统初始化.
constexpr int kInitRound = 11;
const QString kMergedClient = QStringLiteral("C3");  // merged into C2

// The rules' refusals a clerk may meet; any other failure is a lost save.
const QStringList kRuleRefusals{QStringLiteral("的图书资料已不存在（可能刚被合并或删除）"),
                                QStringLiteral("已被合并到"),
                                QStringLiteral("正在开始或结束盘点，盘点单现在不能保存"),
                                // an older bill the cleanup deleted while its clerk changed it
                                QStringLiteral("这张单已被删除或单号已改变，不能保存修改")};

qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Messages of every thread, kept per thread: each clerk reads why its own
// save failed.
class AuditResponder : public DialogResponder {
 public:
  AuditResponder() { setDialogResponder(this); }
  ~AuditResponder() override { setDialogResponder(nullptr); }
  int message(const MessageRequest& r) override {
    QMutexLocker lock(&mutex_);
    texts_[QThread::currentThread()] << r.text;
    QList<int>& queued = answers_[QThread::currentThread()];
    return queued.isEmpty() ? r.defaultButton : queued.takeFirst();
  }
  // The next questions asked on this thread are answered so; the rest take
  // their default.
  void answer(const QList<int>& buttons) {
    QMutexLocker lock(&mutex_);
    answers_[QThread::currentThread()] = buttons;
  }
  QString last() {
    QMutexLocker lock(&mutex_);
    const QStringList& t = texts_[QThread::currentThread()];
    return t.isEmpty() ? QString() : t.last();
  }
  bool input(const InputRequest&, QString&) override { return false; }
  QString file(const FileRequest&) override { return {}; }
  QStringList take() {
    QMutexLocker lock(&mutex_);
    return texts_.take(QThread::currentThread());
  }

 private:
  QMutex mutex_;
  QHash<QThread*, QStringList> texts_;
  QHash<QThread*, QList<int>> answers_;
};

// How many saves the clerks have committed; the batch steps wait for more
// so that each of them meets clerks at work.
class SaveCount {
 public:
  void add() {
    QMutexLocker lock(&mutex_);
    ++n_;
    more_.wakeAll();
  }
  void stop() {
    QMutexLocker lock(&mutex_);
    stopped_ = true;
    more_.wakeAll();
  }
  void restart() {
    QMutexLocker lock(&mutex_);
    stopped_ = false;
  }
  // Waits until `more` further saves were committed (or the clerks stopped).
  void waitFor(int more) {
    QMutexLocker lock(&mutex_);
    const int target = n_ + more;
    while (n_ < target && !stopped_) more_.wait(&mutex_);
  }

 private:
  QMutex mutex_;
  QWaitCondition more_;
  int n_ = 0;
  bool stopped_ = false;
};

struct Saved {
  qint64 endNs = 0;
  QList<int> books;
  QString billNo;
  int kind = -1;  // bill kind of a bill saved through its document
};

struct ClerkResult {
  int saved = 0, refused = 0;
  QStringList errors, refusals;
  QList<Saved> saves;
};

class Clerk {
 public:
  Clerk(QSqlDatabase db, int index, const QString& shop, AuditResponder& ui, SaveCount& count,
        const std::atomic<bool>& stop)
      : db_(std::move(db)), rng_(5300 + index), catalogueRng_(7700 + index), ui_(ui), count_(count), stop_(stop) {
    ctx_.storeNo = shop;
    ctx_.storeNo1 = QStringLiteral("0");
    ctx_.operatorId = QStringLiteral("01");
    ctx_.operatorName = QStringLiteral("管理员");
  }

  // One sales bill of `lines` (from warehouse `lib`, else one drawn) whose
  // save waits in `hold` after its lines are written, with its transaction
  // still open.
  ClerkResult heldSale(const QList<QPair<int, int>>& lines, std::function<void()> hold, int lib = 0) {
    hold_ = std::move(hold);
    trade(5, QStringLiteral("C1"), lines, lib);
    hold_ = {};
    return result_;
  }

  // A connection of this round's thread (a clerk keeps its bills from round
  // to round and changes older ones).
  void useConnection(QSqlDatabase db) { db_ = std::move(db); }
  ClerkResult takeResult() { return std::exchange(result_, {}); }

  // `n` pieces of ordinary work: receipts, sales and returns (a third of
  // them dated some days back, as paper bills typed in late are), transfers,
  // till sales, count sheets, and changes of this clerk's older bills (a
  // quantity changed, a line removed).
  void work(int n) {
    for (int i = 0; i < n; ++i) {
      backDays_ = pick(0, 2) == 0 ? pick(1, 6) : 0;
      const int what = pick(0, 11);
      if (what <= 1)
        trade(0, QStringLiteral("S1"));
      else if (what <= 3)
        trade(5, QStringLiteral("C%1").arg(pick(1, 2)));
      else if (what == 4)
        trade(6, QStringLiteral("C%1").arg(pick(1, 2)));
      else if (what == 5)
        transfer();
      else if (what == 6)
        till();
      else if (what == 7)
        countSheet();
      else
        changeOlderBill(what >= 10);
      // drawn apart, so the bills above stay those the seeds always gave
      const int catalogue = std::uniform_int_distribution<int>(0, 9)(catalogueRng_);
      if (catalogue <= 2)
        editBook();
      else if (catalogue == 3)
        foldGroupStock();
    }
    backDays_ = 0;
  }

  ClerkResult run() {
    // at most this many saves: the batch steps ask for far fewer, so the
    // clerks are still at work when the last step ends
    for (int i = 0; i < 400 && !stop_.load(); ++i) {
      const int what = pick(0, 9);
      if (what <= 1)
        trade(0, QStringLiteral("S1"));
      else if (what <= 3)
        trade(5, QStringLiteral("C%1").arg(pick(1, 3)));
      else if (what == 4)
        trade(6, QStringLiteral("C%1").arg(pick(1, 3)));
      else if (what == 5)
        transfer();
      else if (what <= 7)
        till();
      else
        countSheet();
    }
    return result_;
  }

 private:
  QSqlDatabase db_;
  std::mt19937 rng_;
  std::mt19937 catalogueRng_;
  BillContext ctx_;
  AuditResponder& ui_;
  SaveCount& count_;
  const std::atomic<bool>& stop_;
  ClerkResult result_;
  std::function<void()> hold_;
  int backDays_ = 0;
  QList<Saved> mine_;  // this clerk's bills saved through their documents

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  static QString price(int book) { return QString::number(1000 + 37 * book) + QStringLiteral(".50"); }

  QList<QPair<int, int>> someLines(int qtyHi) {
    QList<QPair<int, int>> lines;
    QList<int> used;
    for (int k = pick(1, 3); k > 0; --k) {
      int b = pick(1, kBooks);
      if (used.contains(b)) continue;
      used << b;
      lines << qMakePair(b, pick(1, qtyHi));
    }
    return lines;
  }

  // What a save ended with: committed, refused by a rule with its message,
  // or lost (an error of the test).
  int kind_ = -1;  // the kind of the bill being tallied, -1 for none
  void tally(bool ok, const QString& what, const QList<int>& books, const QString& message = {},
             const QString& billNo = {}) {
    QStringList texts = ui_.take();
    if (!message.isEmpty()) texts << message;
    if (ok) {
      ++result_.saved;
      result_.saves << Saved{nowNs(), books, billNo, kind_};
      if (kind_ >= 0) mine_ << result_.saves.last();
      count_.add();
      return;
    }
    for (const QString& t : texts)
      for (const QString& r : kRuleRefusals)
        if (t.contains(r)) {
          ++result_.refused;
          result_.refusals << t;
          return;
        }
    result_.errors << what + QStringLiteral(": ") + texts.join(QLatin1Char('|'));
  }

  // A new bill of `kind` as the bill window starts one, on this clerk's
  // connection.
  void startBill(BillDocument& doc, const QStringList& lineFields, int libNo) {
    doc.setStoredLineFields(lineFields);
    BillLoader loader(doc, ctx_, db_);
    doc.setStoredHeaderFields(loader.headerColumns());
    const BillKindInfo& k = doc.kindInfo();
    BillRecord h;
    for (const QString& f : doc.storedHeaderFields()) h.setValue(f, QVariant());
    h.setValue(QStringLiteral("ORDER_NO"), QStringLiteral("新单"));
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("select getdate() - make_interval(days => ?)"));
    q.addBindValue(backDays_);
    h.setValue(QStringLiteral("ORDER_DATE"), q.exec() && q.next() ? q.value(0) : QVariant());
    h.setIfHas(QStringLiteral("CTYPE"), k.ctype.isEmpty() ? QVariant() : QVariant(k.ctype));
    h.setIfHas(QStringLiteral("STORE_NO"), ctx_.storeNo);
    h.setIfHas(QStringLiteral("OPERATOR"), ctx_.operatorName);
    const QString mode = k.takesDefaultMode ? QStringLiteral("现结") : k.fixedMode;
    if (!mode.isEmpty()) h.setIfHas(QStringLiteral("MODE_ID"), mode);
    h.setIfHas(QStringLiteral("LIB_NO"), libNo);
    doc.startNew(h);
  }

  bool save(BillDocument& doc, QString* billNo = nullptr) {
    BillSaver saver(doc, ctx_, db_);
    drawNumbersOn(saver, db_, ctx_.storeNo);
    if (hold_)
      saver.linesWrittenHook = [this](QSqlDatabase, const QList<BillLine>&) {
        hold_();
        return true;
      };
    const bool ok = saver.save();
    // the bill's table with its number: numbers repeat across tables
    if (billNo) *billNo = doc.kindInfo().masterTable.toLower() + QLatin1Char(':') + saver.savedBillNo();
    return ok;
  }

  static QList<int> booksOf(const QList<QPair<int, int>>& lines) {
    QList<int> books;
    for (const auto& l : lines) books << l.first;
    return books;
  }

  // Goods receipt (0), sales bill (5) or sales return (6) of a few books.
  void trade(int kind, const QString& party, QList<QPair<int, int>> lines = {}, int lib = 0) {
    const QStringList fields = kind == 0   ? TPUR_LoadingFrm::LineFields()
                               : kind == 5 ? TSAL_SellFrm::LineFields()
                                           : TSAL_RejectFrm::LineFields();
    BillDocument doc(kind);
    startBill(doc, fields, lib > 0 ? lib : pick(1, 2));
    doc.setHeaderValue(QStringLiteral("CLIENT_ID"), party);
    if (lines.isEmpty()) lines = someLines(kind == 0 ? 12 : 3);
    for (const auto& [book, qty] : lines) {
      BillRecord r;
      r.setValue(QStringLiteral("BOOK_ID"), book);
      r.setValue(QStringLiteral("NUMBER"), qty);
      r.setValue(QStringLiteral("PRICE"), price(book));
      r.setValue(QStringLiteral("DISCOUNT"), QStringLiteral("0.6"));
      doc.appendLine(r);
    }
    QString no;
    const bool ok = save(doc, &no);
    kind_ = kind == 6 ? -1 : kind;
    tally(ok, QStringLiteral("bill kind %1").arg(kind), booksOf(lines), {}, no);
    kind_ = -1;
  }

  // One of this clerk's receipts or sales bills opened again in its
  // document: a line's quantity changed, or a line removed. A bill the
  // cleanup deleted meanwhile is passed over.
  void changeOlderBill(bool removeLine) {
    if (mine_.isEmpty()) return;
    const Saved old = mine_.at(pick(0, int(mine_.size()) - 1));
    BillDocument doc(old.kind);
    doc.setStoredLineFields(old.kind == 0 ? TPUR_LoadingFrm::LineFields() : TSAL_SellFrm::LineFields());
    BillLoader loader(doc, ctx_, db_);
    doc.setStoredHeaderFields(loader.headerColumns());
    const QString no = old.billNo.section(QLatin1Char(':'), 1);
    if (!loader.open(no)) {
      result_.errors << QStringLiteral("open ") + old.billNo;
      return;
    }
    if (doc.lineCount() == 0) return;
    doc.beginModify(loader.maxSeqNo(no));
    const int row = pick(0, doc.lineCount() - 1);
    QList<int> books;
    for (const BillLine& l : doc.lines()) books << l.rec.value(QStringLiteral("BOOK_ID")).toInt();
    if (removeLine && doc.lineCount() > 1) {
      doc.removeLine(row);
    } else {
      QString error;
      if (!doc.setLineValue(row, QStringLiteral("NUMBER"), pick(1, old.kind == 0 ? 12 : 3), &error)) {
        result_.errors << QStringLiteral("change ") + old.billNo + QStringLiteral(": ") + error;
        return;
      }
    }
    const bool ok = save(doc);
    tally(ok, QStringLiteral("change of ") + old.billNo, books);
  }

  void transfer() {
    BillDocument doc(12);
    const int out = pick(1, 2);
    startBill(doc, TINV_EXCHFrm::LineFields(), out);
    doc.setHeaderValue(QStringLiteral("OUTLIB_NO"), out);
    doc.setHeaderValue(QStringLiteral("INLIB_NO"), 3 - out);
    const auto lines = someLines(3);
    for (const auto& [book, qty] : lines) {
      BillRecord r;
      r.setValue(QStringLiteral("BOOK_ID"), book);
      r.setValue(QStringLiteral("NUMBER"), qty);
      r.setValue(QStringLiteral("PRICE"), price(book));
      r.setValue(QStringLiteral("DISCOUNT"), QStringLiteral("1"));
      r.setValue(QStringLiteral("OUTLIB_NO"), out);
      r.setValue(QStringLiteral("INLIB_NO"), 3 - out);
      doc.appendLine(r);
    }
    QString no;
    const bool ok = save(doc, &no);
    tally(ok, QStringLiteral("transfer"), booksOf(lines), {}, no);
  }

  // A count sheet as the sheet window writes it: the computer's stock of
  // the sheet's warehouse beside the count, and their difference.
  void countSheet() {
    BillDocument doc(11);
    const int lib = pick(1, 2);
    startBill(doc, TF_check::LineFields(), lib);
    doc.setHeaderValue(QStringLiteral("INVFLAG"), QStringLiteral("0"));
    const auto lines = someLines(15);
    for (const auto& [book, qty] : lines) {
      const inventory::CountStock s = inventory::countStock(db_, book, lib, ctx_.storeNo);
      BillRecord r;
      r.setValue(QStringLiteral("BOOK_ID"), book);
      r.setValue(QStringLiteral("NUMBER"), qty);
      r.setValue(QStringLiteral("INVQTY"), s.qty);
      r.setValue(QStringLiteral("DIFFQTY"), qty - s.qty);
      r.setValue(QStringLiteral("PRICE"), s.price);
      r.setValue(QStringLiteral("DISCOUNT"), s.discount);
      r.setValue(QStringLiteral("INVFLAG"), QStringLiteral("0"));
      doc.appendLine(r);
    }
    QString no;
    const bool ok = save(doc, &no);
    tally(ok, QStringLiteral("count sheet"), booksOf(lines), {}, no);
  }

  int cpick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(catalogueRng_); }

  // A book's list price, statistics class, publisher or main supplier
  // changed as the book window saves it (with a new purchase discount, its
  // stock rows' cost discount too), in one transaction; a book merged away
  // meanwhile is no longer there to change.
  void editBook() {
    const int book = cpick(1, kBooks);
    const QVariant none(QMetaType(QMetaType::QString));
    QStringList sql{QStringLiteral("update bas_bookinfo set %1 = ?, lastuptime = getdate() where book_id = ?")};
    QList<QVariantList> params;
    switch (cpick(0, 4)) {
      case 0:
        sql[0] = sql[0].arg(QStringLiteral("price"));
        params << QVariantList{QStringLiteral("%1.25").arg(1000 + 37 * book + 10 * cpick(0, 5)), book};
        break;
      case 1:
        sql[0] = sql[0].arg(QStringLiteral("busi_class"));
        params << QVariantList{cpick(0, 2) ? QVariant(QStringLiteral("类%1").arg(cpick(1, 3))) : none, book};
        break;
      case 2:
        sql[0] = sql[0].arg(QStringLiteral("publish"));
        params << QVariantList{cpick(0, 2) ? QVariant(QStringLiteral("出版社%1").arg(cpick(1, 3))) : none, book};
        break;
      case 3:
        sql[0] = sql[0].arg(QStringLiteral("client_id"));
        params << QVariantList{cpick(0, 2) ? QVariant(QStringLiteral("S1")) : none, book};
        break;
      default:
        sql = QStringList{QStringLiteral("update bas_bookinfo set price = ?, in_price = ?, lastuptime = getdate() "
                                         "where book_id = ?"),
                          QStringLiteral("update inv_libup set discount = ? where book_id = ?")};
        const QString discount = QStringLiteral("0.%1").arg(cpick(55, 75));
        params << QVariantList{QStringLiteral("%1.75").arg(1000 + 37 * book + 10 * cpick(0, 5)), discount, book}
               << QVariantList{discount, book};
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      QSqlQuery q(db_);
      db_.transaction();
      bool ok = true;
      for (qsizetype k = 0; ok && k < sql.size(); ++k) {
        q.prepare(sql.at(k));
        for (const QVariant& v : params.at(k)) q.addBindValue(v);
        ok = q.exec();
      }
      const QSqlError error = q.lastError();
      if (ok && db_.commit()) return;
      const QSqlError commitError = db_.lastError();
      db_.rollback();
      const QString code = error.isValid() && !ok ? error.nativeErrorCode() : commitError.nativeErrorCode();
      if (code == QLatin1String("40P01")) continue;
      result_.errors << QStringLiteral("book %1 changed: %2").arg(book).arg(ok ? commitError.text() : error.text());
      return;
    }
    result_.errors << QStringLiteral("book %1 changed: deadlocked five times").arg(book);
  }

  // The stock value waiting to be folded, folded as a group summary first
  // does (sometimes only when a few rows wait).
  void foldGroupStock() {
    if (!reports::foldGroupStock(db_, cpick(0, 1) ? 0 : 5))
      result_.errors << QStringLiteral("fold: ") + db_.lastError().text();
  }

  void till() {
    retail::RetailSale sale;
    const auto lines = someLines(2);
    const int lib = pick(1, 2);
    for (const auto& [book, qty] : lines) {
      retail::RetailLine l;
      l.bookId = book;
      l.price = Decimal::fromString(price(book));
      l.number = qty;
      l.discount = Decimal::fromString(QStringLiteral("0.9"));
      l.libNo = lib;
      l.bookName = QStringLiteral("书");
      sale.lines << l;
    }
    retail::RetailSaver saver(db_);
    saver.showMessages = false;
    QSqlDatabase c = db_;
    saver.drawNumber = [c](const QString& table, const QString& types) {
      QSqlQuery n(c);
      n.prepare(QStringLiteral("select spbillno('01', ?, ?, to_char(current_date, 'YYYYMM'))"));
      n.addBindValue(table);
      n.addBindValue(types);
      return n.exec() && n.next() ? n.value(0).toString() : QString();
    };
    retail::RetailPayment pay;
    pay.due = sale.sumS().rounded(2);
    pay.tendered = pay.due;
    pay.received = pay.due;
    retail::RetailSaveContext ctx;
    ctx.operatorId = ctx_.operatorId;
    ctx.operatorName = ctx_.operatorName;
    ctx.storeNo = ctx_.storeNo;
    ctx.posNo = QStringLiteral("1");
    ctx.libNo = lib;
    const retail::RetailSaveResult r = saver.save(sale, pay, ctx);
    tally(r.ok, QStringLiteral("till sale"), booksOf(lines), r.message, QStringLiteral("sal_sellmaster:") + r.billNo);
  }
};

// The second batch workstation's step of a round of the stock property
// test, if any, on its own connection and thread: what it does first,
// alone (a stocktake's begin), then the step the round's own step meets. A
// session of a clerk holds that step once it has the batch lock, on what it
// locks next (`hold`: the mode row for an end, as a count sheet being saved
// holds it; the book for a merge, as a sale holds it), until the round's
// own step waits for the batch lock: the two overlap every time.
struct SecondStep {
  std::function<QString(QSqlDatabase)> prepare, step;
  QString hold;
  QVariantList holdParams;
};

// The state of the stock property test's rounds: the clerks, the count
// sheet files of another database, and what the rounds came to.
struct StockRounds {
  static constexpr int kClerks = 3;
  AuditResponder ui;
  const QStringList shops{"01", "01", "02"};
  SaveCount count;
  const std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<Clerk>> staff;
  int mainPid = 0;
  std::optional<TestDatabase> sheetsDb;
  QTemporaryDir sheetFiles;
  const QStringList sheetBoxes{"cbxinv_check", "cbxinv_checkdetail"};
  int heldSales = 0;
  int undone = 0;
  // the cleanup's kinds in turn: 进货, 销售, 盘点, 调拨, 零售; bills dated
  // three days back and older
  const QList<int> cleanupKinds{0, 2, 13, 12, 4};
  int merges = 0, cleanups = 0;
  // overlapping rounds by pair: merge and end (1), cleanup and end (3),
  // 系统初始化 and merge (4), recalculation and merge (5)
  QMap<int, int> overlapped;
  int paired = 0;
  int saved = 0;
};

}  // namespace

class TstLoadAudit : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;

  QVariant scalar(const QString& sql, const QVariantList& p = {}) const { return db_->scalar(sql, p); }
  QString text(const QString& sql, const QVariantList& p = {}) const { return scalar(sql, p).toString(); }

  // Book id, then the counters the refresh writes, one line per book.
  QMap<int, QString> counters() const {
    QMap<int, QString> out;
    QSqlQuery q(db_->db());
    q.exec(QStringLiteral("select b.book_id, concat_ws('/', k.fint2, k.fint3, k.sal_sell, k.sal_reject, k.sal_retail, "
                          "k.sal_all, k.pur_load, k.pur_reject, k.pur_all) from bas_bookinfo b "
                          "left join zandor_book_counters k on k.book_id = b.book_id order by b.book_id"));
    while (q.next()) out[q.value(0).toInt()] = q.value(1).toString();
    return out;
  }

  // Every stock row whose live figure differs from the recalculation's
  // (a missing row is 0), one per line; empty when the two truths agree.
  QString stockMismatches() const {
    return text(QStringLiteral(
        "select coalesce(string_agg(concat(coalesce(s.book_id, r.book_id), '@', coalesce(s.lib_no, r.lib_no), '/', "
        "coalesce(s.store_no, r.store_no), ' live ', coalesce(s.lib, 0), ' recalculated ', coalesce(r.lib, 0)), "
        "'; ' order by 1), '') "
        "from inv_libup s full join zandor_recalc_stock() r "
        "  on r.book_id = s.book_id and r.lib_no = s.lib_no and r.store_no = s.store_no "
        "where coalesce(s.lib, 0) <> coalesce(r.lib, 0)"));
  }

  // A sales bill of `lines` a clerk saved on this case's connection: its
  // number, or nothing when it was not saved.
  static QString savedSale(AuditResponder& ui, const QList<QPair<int, int>>& lines) {
    SaveCount count;
    const std::atomic<bool> stop{false};
    Clerk clerk(db::main(), 0, QStringLiteral("01"), ui, count, stop);
    const ClerkResult sold = clerk.heldSale(lines, [] {});
    if (!sold.errors.isEmpty() || sold.saves.size() != 1) return {};
    return sold.saves.first().billNo.section(QLatin1Char(':'), 1);
  }

  // 修改 of sales bill `billNo` on `c` through its document and the bill
  // saver, as the sales window saves it: `edit` changes the document, `held`
  // runs once the lines are written, the transaction still open. What went
  // wrong, or nothing.
  static QString changeSale(QSqlDatabase c, const QString& billNo, AuditResponder& ui,
                            const std::function<void(BillDocument&)>& edit, const std::function<void()>& held = {}) {
    BillContext ctx;
    ctx.storeNo = QStringLiteral("01");
    ctx.storeNo1 = QStringLiteral("0");
    ctx.operatorId = QStringLiteral("01");
    ctx.operatorName = QStringLiteral("管理员");
    BillDocument doc(5);
    doc.setStoredLineFields(TSAL_SellFrm::LineFields());
    BillLoader loader(doc, ctx, c);
    doc.setStoredHeaderFields(loader.headerColumns());
    if (!loader.open(billNo)) return QStringLiteral("open ") + billNo;
    doc.beginModify(loader.maxSeqNo(billNo));
    edit(doc);
    BillSaver saver(doc, ctx, c);
    if (held)
      saver.linesWrittenHook = [&](QSqlDatabase, const QList<BillLine>&) {
        held();
        return true;
      };
    return saver.save() ? QString() : QStringLiteral("save: ") + ui.take().join(QLatin1Char('|'));
  }

  reports::CounterRefresh refreshOfEveryBook() const {
    reports::CounterRefresh r;
    QSqlQuery q(db_->db());
    q.exec(QStringLiteral("select book_id from bas_bookinfo order by book_id"));
    while (q.next()) {
      r.bookIds << q.value(0).toLongLong();
      r.analysed << Decimal(0);
    }
    r.from = QDate::currentDate().addDays(-1);
    r.to = QDate::currentDate();
    r.batchSize = 3;
    return r;
  }

  // Two departments, two warehouses; books of 1,000 and more with long
  // titles; the clients of the sales bills and the supplier.
  static void seedShop(const TestDatabase& db) {
    QVERIFY(db.exec("insert into bas_department (store_no, store_name) values ('01', '总店'), ('02', '分店') "
                    "on conflict do nothing"));
    QVERIFY(db.exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '一号库', '01'), "
                    "(2, '二号库', '01') on conflict do nothing"));
    QVERIFY(db.exec("insert into bas_provide (client_no, name, allowuse) values ('S1', '新华书店', 1) "
                    "on conflict do nothing"));
    QVERIFY(db.exec("insert into bas_client (client_no, name, allowuse) values ('C1', '书城', 1), ('C2', '学校', 1), "
                    "('C3', '学校（重复录入）', 1) on conflict do nothing"));
    QVERIFY(db.exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                    "select g, '978711' || lpad(g::text, 7, '0'), "
                    "       '中华人民共和国图书馆藏书分类与编目规则详解及其在现代书店经营管理中的应用第' || g || '卷', "
                    "       '机械工业出版社', 1000 + 37 * g + 0.5, '01' from generate_series(1, ?) g "
                    "on conflict do nothing",
                    {kBooks}));
  }

  // Another shop of the chain in its own database (site 3, shop 03) with
  // the same books: receipts and sales saved with its rules on, one bill of
  // several lines; `round` keeps each round's numbers apart.
  static void otherShopWork(const TestDatabase& other, int round) {
    struct Kind {
      const char *master, *lines, *prefix, *client, *days, *number;
      int bills, firstBook;
    };
    // three receipts of 8-10 a line, then two sales of 1-3 a line
    for (const Kind& k : {Kind{"pur_loadmaster", "pur_loaddetail", "JH03", "S1", "2", "7 + g", 3, 0},
                          Kind{"sal_sellmaster", "sal_selldetail", "XS03", "C1", "1", "g", 2, 1}})
      for (int i = 1; i <= k.bills; ++i) {
        const QString no = QStringLiteral("%1-%2-%3").arg(QLatin1String(k.prefix)).arg(round).arg(i);
        QVERIFY(other.exec(QStringLiteral("insert into %1 (order_no, ctype, client_id, lib_no, store_no, store_no1, "
                                          "order_date) values (?, 'L', ?, 1, zandor_shop_no(), zandor_site_code(), "
                                          "getdate() - interval '%2 days')")
                               .arg(QLatin1String(k.master), QLatin1String(k.days)),
                           {no, QString::fromLatin1(k.client)}));
        QVERIFY(other.exec(QStringLiteral("insert into %1 (order_no, seq_no, book_id, number, price, discount, lib_no) "
                                          "select ?, g, g * 3 + ?, %2, 1000 + g * 37.5, 0.62, 1 "
                                          "from generate_series(1, 3) g")
                               .arg(QLatin1String(k.lines), QLatin1String(k.number)),
                           {no, k.firstBook + i - 1}));
      }
  }
  // Every row of the boxes' tables written as table files into `folder`.
  static QString exportWhole(const TestDatabase& from, const QStringList& boxes, const QString& folder) {
    admin::TableExportOptions o;
    o.noTimeFilter = true;
    o.exportFolder = folder;
    o.dateText = QStringLiteral("20261214");
    QString error;
    admin::exportTableFiles(from.db(), boxes, o, QStringLiteral("管理员"), &error);
    return error;
  }
  // Reads the table files exportWhole wrote for the boxes, in that order,
  // with the rules on.
  static QString importFiles(QSqlDatabase db, const QStringList& boxes, const QString& folder) {
    QStringList errors;
    for (const QString& box : boxes) {
      const admin::TableFileEntry& e = *admin::tableFileEntry(box);
      const admin::TableImportResult r = admin::importTableFile(
          db, e, folder + QLatin1Char('/') + e.folder + QLatin1Char('/') + e.name + QStringLiteral("20261214.ddt"), false);
      if (!r.ok) errors << r.error;
    }
    return errors.join(QLatin1Char('|'));
  }
  // The dump's tables of bills and stock, chosen at `db`.
  static void chooseDumpTables(const TestDatabase& db) {
    QVERIFY(db.exec("update sys_tablede set sts = case when tabname = any(?::text[]) then '1' else '0' end",
                    {QStringLiteral("{PUR_LOADMASTER,PUR_LOADDETAIL,SAL_SELLMASTER,SAL_SELLDETAIL,INV_LIBUP}")}));
  }

  // The steps and rounds of the stock property test
  // (everyRoundLeavesLiveStockEqualToTheRecalculation).

  // Count sheets another database wrote to table files: an open one,
  // which this database's next end books, and a booked one, which is
  // history here and books nothing.
  void writeSheetFiles(StockRounds& w) {
    w.sheetsDb.emplace(QStringLiteral("sheets"));
    TestDatabase& sheetsDb = *w.sheetsDb;
    QVERIFY2(sheetsDb.ok(), qPrintable(sheetsDb.error()));
    seedShop(sheetsDb);
    QVERIFY(sheetsDb.exec("insert into inv_check (order_no, lib_no, store_no, order_date, invflag) values "
                          "('FILE-OPEN', 1, '01', getdate(), '0'), ('FILE-BOOKED', 1, '01', getdate(), '0')"));
    QVERIFY(sheetsDb.exec("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, diffqty, invflag) "
                          "values ('FILE-OPEN', 1, 5, 40, 0, 0, '0'), ('FILE-OPEN', 2, 6, 3, 0, 0, '0'), "
                          "('FILE-BOOKED', 1, 5, 900, 0, 0, '0'), ('FILE-BOOKED', 2, 7, 1, 0, 0, '0')"));
    QVERIFY(sheetsDb.exec("update inv_checkdetail1 set invflag = '1' where order_no = 'FILE-BOOKED'"));
    QVERIFY(sheetsDb.exec("update inv_check set invflag = '1', invdate = getdate() where order_no = 'FILE-BOOKED'"));
    QCOMPARE(exportWhole(sheetsDb, w.sheetBoxes, w.sheetFiles.path()), QString());
  }

  // `step` on this connection while a clerk's sale of `book` in warehouse
  // `lib` is under way (its lines written, its rows held): the step waits
  // for the sale, which is seen, and the sale commits first.
  QString whileASaleIsHeld(StockRounds& w, int book, int lib, const QString& what, const std::function<QString()>& step) {
    // the clerk goes on once this connection waits for it, or once the
    // step is over without having waited. The wait may be behind another
    // clerk queued on the same book first, so the chain of waits counts,
    // not only who blocks this connection directly.
    const auto over = std::make_shared<std::atomic<bool>>(false);
    QFuture<bool> letGo = holdUntil(*db_, 4740, waitsBehindAdvisory(4740), {w.mainPid}, over);
    QSemaphore written;
    QFuture<ClerkResult> sale = QtConcurrent::run(sessionThreads(), [&] {
      ClerkResult r;
      bool held = false;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(QStringLiteral("heldclerk"), QStringLiteral("heldclerkthr"));
        if (c.open()) {
          Clerk clerk(c, 40 + w.heldSales, QStringLiteral("01"), w.ui, w.count, w.stop);
          r = clerk.heldSale({{book, 1}},
                             [&] {
                               held = true;
                               written.release();
                               QSqlQuery(c).exec(QStringLiteral("select pg_advisory_xact_lock(4740)"));
                             },
                             lib);
          c.close();
        }
      }
      QSqlDatabase::removeDatabase(QStringLiteral("heldclerkthr"));
      if (!held) written.release();  // never under way: nothing to wait for
      return r;
    });
    written.acquire();
    const QString failed = step();
    *over = true;
    const bool waited = letGo.result();
    const ClerkResult sold = sale.result();
    ++w.heldSales;
    if (!failed.isEmpty()) return failed;
    if (!waited)
      return QStringLiteral("%1 did not wait for the sale of book %2 (sale saved %3, errors %4)")
          .arg(what)
          .arg(book)
          .arg(sold.saved)
          .arg(sold.errors.join(QLatin1Char('|')));
    if (sold.saved != 1) return QStringLiteral("the sale %1 waited for: ").arg(what) + sold.errors.join(QLatin1Char('|'));
    return {};
  }

  // 盘点恢复 of the sheet the last end booked last (with the sheets before
  // it that counted the same books, which are undone together), while a
  // clerk's sale of a book it moves is under way: the undo waits for the
  // sale, then books after it.
  QString undoLastSheet(StockRounds& w) {
    const QString sheetsOfLastEnd = QStringLiteral(
        "from inv_check where invflag = '1' and store_no = '01' and order_no not like 'FILE-%' and invdate = "
        "(select max(invdate) from inv_check where invflag = '1' and order_no not like 'FILE-%')");
    const QString no = text("select max(order_no) " + sheetsOfLastEnd);
    if (no.isEmpty()) return {};
    QString from = no;
    inventory::StocktakeUndoPlan plan = inventory::planStocktakeUndo(db::main(), from, no);
    if (plan.error.startsWith(QStringLiteral("单号范围外的盘点单"))) {
      from = text("select min(order_no) " + sheetsOfLastEnd);
      plan = inventory::planStocktakeUndo(db::main(), from, no);
      // another end's sheet numbered in between: that range is not one end's
      if (plan.error.startsWith(QStringLiteral("单号范围内的盘点单不是同一次"))) return {};
    }
    if (!plan.error.isEmpty()) return QStringLiteral("undo of %1..%2: %3").arg(from, no, plan.error);
    std::optional<inventory::StocktakeUndoRow> move;
    for (const inventory::StocktakeUndoRow& m : plan.rows)
      if (m.keptBy.isEmpty() && m.store.trimmed() == QLatin1String("01")) move = m;
    inventory::StocktakeUndo undo{from, no, QStringLiteral("管理员"), std::nullopt};
    auto run = [&] {
      const inventory::StocktakeResult r = inventory::undoStocktake(db::main(), undo);
      return r.ok ? QString() : QStringLiteral("undo of %1: %2").arg(no, r.message);
    };
    const QString failed =
        move ? whileASaleIsHeld(w, move->bookId, move->libNo, QStringLiteral("the undo of ") + no, run) : run();
    if (failed.isEmpty() && move) ++w.undone;
    return failed;
  }

  // 系统初始化 (bills and counts emptied, books, stock and partners kept)
  // among the clerks: no line is left without its bill.
  QString initialiseAmongClerks(StockRounds& w) {
    AuditResponder& ui = w.ui;
    if (!runSystemInitialisation([&](bool, bool) { ui.answer({BtnOk, BtnYes, BtnNo, BtnNo}); }, [&] { return ui.last(); },
                                 false, false))
      return QStringLiteral("系统初始化: ") + ui.take().join(QLatin1Char('|'));
    ui.take();
    const int orphans = scalar("select (select count(*) from sal_selldetail d where not exists (select 1 from "
                               "sal_sellmaster m where m.order_no = d.order_no)) + (select count(*) from "
                               "pur_loaddetail d where not exists (select 1 from pur_loadmaster m where "
                               "m.order_no = d.order_no))")
                            .toInt();
    return orphans == 0 ? QString() : QStringLiteral("系统初始化 left %1 lines without their bill").arg(orphans);
  }

  static QString stocktakeAmongClerks(StockRounds& w, bool full, std::optional<int> lib) {
    const inventory::StocktakeResult begun = inventory::beginStocktake(db::main(), QStringLiteral("管理员"));
    if (!begun.ok) return QStringLiteral("begin: ") + begun.message;
    w.count.waitFor(2);
    inventory::StocktakeEnd end;
    end.full = full;
    end.libNo = lib;
    end.shop = QStringLiteral("01");
    end.operatorName = QStringLiteral("管理员");
    const inventory::StocktakeResult ended = inventory::endStocktake(db::main(), end);
    // bills after the count, some of them dated before it
    w.count.waitFor(3);
    return ended.ok ? QString() : QStringLiteral("end: ") + ended.message;
  }

  // `batchLines` small sends every book of more lines to be read without
  // holding it while the clerks sell it
  static QString recalculateStock(int batchLines = admin::kStockBatchLines) {
    admin::StockRun run;
    run.batchBooks = 4;
    run.batchLines = batchLines;
    run.operatorName = QStringLiteral("管理员");
    const admin::RepairResult r = admin::RecalcStock({}, run);
    if (!r.ok) return QStringLiteral("recalculation: ") + r.error;
    return r.changed == 0 ? QString() : QStringLiteral("the recalculation changed %1 rows").arg(r.changed);
  }

  // The round's own batch step: what went wrong, if anything.
  QString batchStep(StockRounds& w, int round) {
    switch (round % 7) {
      case 0:
        if (round == 7)
          if (const QString read = importFiles(db::main(), w.sheetBoxes, w.sheetFiles.path()); !read.isEmpty())
            return QStringLiteral("count sheet files: ") + read;
        return stocktakeAmongClerks(w, true, 1 + (round / 7) % 2);
      case 1: {
        const int old = kBooks - w.merges, keep = 1 + w.merges;
        ++w.merges;
        return masterdata::mergeRecords(masterdata::MergeKind::Book, QString::number(old), QString::number(keep),
                                        QStringLiteral("管理员"))
                   ? QString()
                   : QStringLiteral("merge of book %1").arg(old);
      }
      case 2: {
        const QString counted = stocktakeAmongClerks(w, false, std::nullopt);
        return counted.isEmpty() ? undoLastSheet(w) : counted;
      }
      case 3:
      case 6: {
        admin::CleanupFilter f;
        f.to = QDate::currentDate().addDays(-3);
        const admin::CleanupResult r = admin::DeleteCleanup(w.cleanupKinds.at(w.cleanups++ % w.cleanupKinds.size()), f);
        return r.ok ? QString() : QStringLiteral("cleanup: ") + r.message;
      }
      case 4: {
        if (round == kInitRound) return initialiseAmongClerks(w);
        const admin::RepairResult r = admin::DeleteAllStock();
        if (!r.ok) return QStringLiteral("deleting every stock row: ") + r.error;
        const QString recalc = recalculateStock();
        return recalc.isEmpty() ? stocktakeAmongClerks(w, true, std::nullopt) : recalc;
      }
      default:
        return recalculateStock(3);
    }
  }

  static SecondStep secondStep(StockRounds& w, int round) {
    switch (round % 7) {
      case 1:
      case 3:
      case 6: {
        const bool full = round % 7 != 1;
        return {[](QSqlDatabase c) {
                  const inventory::StocktakeResult begun = inventory::beginStocktake(c, QStringLiteral("管理员"));
                  return begun.ok ? QString() : QStringLiteral("second begin: ") + begun.message;
                },
                [full](QSqlDatabase c) {
                  inventory::StocktakeEnd end;
                  end.full = full;
                  end.libNo = 1;
                  end.shop = QStringLiteral("01");
                  end.operatorName = QStringLiteral("管理员");
                  const inventory::StocktakeResult ended = inventory::endStocktake(c, end);
                  return ended.ok ? QString() : QStringLiteral("second end: ") + ended.message;
                },
                QStringLiteral("select 1 from sys_config where key1 = 'check' for key share"),
                {}};
      }
      case 4:
        if (round != kInitRound) return {};
        [[fallthrough]];
      case 5: {
        const int old = kBooks - w.merges, keep = 1 + w.merges;
        ++w.merges;
        return {{},
                [old, keep](QSqlDatabase c) {
                  QString error;
                  return db::runBulkStep(
                             c, {QStringLiteral("资料合并"), false},
                             [&] {
                               return TbtQuery(c).RunSQL(QStringLiteral("select zandor_merge_book(?, ?)"),
                                                         QVariantList{old, keep});
                             },
                             &error)
                             ? QString()
                             : QStringLiteral("second merge of book %1: %2").arg(old).arg(error);
                },
                QStringLiteral("select 1 from bas_bookinfo where book_id = ? for no key update"),
                {old}};
      }
      default:
        return {};
    }
  }

  // Clerk `i` at work for the round on a connection of its own thread; the
  // last one done tells the steps that no save is coming.
  static QFuture<QString> startClerk(StockRounds& w, int i, std::atomic<int>& clerksDone) {
    return QtConcurrent::run(sessionThreads(), [&w, &clerksDone, i] {
      QString error;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(QStringLiteral("clerk%1").arg(i),
                                                     QStringLiteral("clerkthr%1").arg(i));
        if (!c.open()) {
          error = c.lastError().text();
        } else {
          w.staff[i]->useConnection(c);
          w.staff[i]->work(10);
          w.staff[i]->useConnection(QSqlDatabase());
          c.close();
        }
      }
      QSqlDatabase::removeDatabase(QStringLiteral("clerkthr%1").arg(i));
      if (++clerksDone == StockRounds::kClerks)
        w.count.stop();
      else
        w.count.add();  // a clerk done wakes a step that waits for saves
      return error;
    });
  }

  // The second workstation's step started, held by a clerk's session once
  // it has the batch lock: an error when it never held it.
  QString startSecondStep(StockRounds& w, const SecondStep& second, const std::shared_ptr<std::atomic<bool>>& roundOver,
                          QFuture<QString>& secondRun, QFuture<bool>& letGo, std::unique_ptr<RacingSession>& hold) {
    ++w.paired;
    QSemaphore prepared, go;
    secondRun = QtConcurrent::run(sessionThreads(), [&] {
      QString error;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(QStringLiteral("batch2"), QStringLiteral("batch2thr"));
        if (!c.open())
          error = c.lastError().text();
        else if (second.prepare)
          error = second.prepare(c);
        prepared.release();
        go.acquire();
        if (error.isEmpty() && c.isOpen()) error = second.step(c);
        c.close();
      }
      QSqlDatabase::removeDatabase(QStringLiteral("batch2thr"));
      return error;
    });
    prepared.acquire();
    // the hold lets go once this connection waits for the batch lock
    // ... or, without that, once it waits behind the hold itself: a
    // second step that lost a deadlock to a clerk before the round's step
    // began let the batch lock go to it, and the round's step then needs
    // the book or the mode row the hold keeps
    letGo = holdUntil(*db_, 4741,
                      "select exists (select 1 from pg_locks where pid = ? and not granted and " BATCH_LOCK_ROW ")",
                      {w.mainPid}, roundOver, waitsBehindAdvisory(4741));
    hold = std::make_unique<RacingSession>(
        *db_, QStringList{second.hold, QStringLiteral("select pg_advisory_xact_lock(4741)")},
        QList<QVariantList>{second.holdParams});
    // the hold waits on its advisory lock, not behind a clerk's lock on
    // the book: a second step that took the book first would run through
    // and never hold the batch lock against this round's own step
    const bool holding =
        hold->waitUntilBlocked() && pollUntil([&] {
          return scalar("select exists (select 1 from pg_locks where pid = ? and not granted and "
                        "locktype = 'advisory' and classid = 0 and objid = 4741)",
                        {hold->pid()})
              .toBool();
        });
    go.release();
    // the second step holds the batch lock, held itself
    bool taken = false;
    if (holding) pollUntil([&] {
      taken = scalar("select exists (select 1 from pg_locks where granted and " BATCH_LOCK_ROW ")").toBool();
      return taken || secondRun.isFinished();
    });
    return taken ? QString() : QStringLiteral("the second step never held the batch lock");
  }

  // One round: the clerks at work, a class set by the batch command, the
  // second workstation's step if any and the round's own step among them;
  // after it every stock row equals the recalculation and the kept sums
  // their rows.
  void runStockRound(StockRounds& w, int round) {
    QList<QFuture<QString>> futures;
    // once every clerk of the round is done no save is coming: a step
    // still waiting for saves goes on rather than waiting for ever
    w.count.restart();
    std::atomic<int> clerksDone = 0;
    for (int i = 0; i < StockRounds::kClerks; ++i) futures << startClerk(w, i, clerksDone);
    w.count.waitFor(2);
    {
      masterdata::BookBatch batch;
      batch.busiClass = QStringLiteral("类%1").arg(1 + round % 3);
      if (!masterdata::applyBookBatch(batch, {1 + round % kBooks}))
        QFAIL(qPrintable(QStringLiteral("round %1: the class set by the batch command: ").arg(round) +
                         w.ui.take().join(QLatin1Char('|'))));
      w.ui.take();
    }
    const SecondStep second = secondStep(w, round);
    QFuture<QString> secondRun;
    QFuture<bool> letGo;
    std::unique_ptr<RacingSession> hold;
    auto roundOver = std::make_shared<std::atomic<bool>>(false);
    QString stepError;
    if (second.step) stepError = startSecondStep(w, second, roundOver, secondRun, letGo, hold);
    if (stepError.isEmpty()) stepError = batchStep(w, round);
    // a second step that lost a deadlock to a clerk let the batch lock go
    // and took it again behind this one: this round's step then never
    // waited, and the hold must not wait for it either
    *roundOver = true;
    QStringList errors;
    if (second.step) {
      errors << secondRun.result();
      if (letGo.result())
        w.overlapped[round % 7 == 6 ? 3 : round % 7] += 1;
      else
        qInfo("round %d: the second step did not hold this round's step", round);
      errors << hold->finish();
    }
    for (int i = 0; i < StockRounds::kClerks; ++i) {
      errors << futures[i].result();
      const ClerkResult r = w.staff[i]->takeResult();
      errors += r.errors;
      w.saved += r.saved;
    }
    errors.removeAll(QString());
    const QString where = QStringLiteral("round %1: ").arg(round);
    QCOMPARE(where + stepError, where);
    QCOMPARE(where + errors.join(QLatin1Char('|')), where);
    QCOMPARE(where + stockMismatches(), where);
    QCOMPARE(where + groupStockDrift(*db_), where);
    QCOMPARE(where + keptSalesDrift(*db_), where);
    // the open sheet from the file was booked by this round's end; the
    // booked one stays history, never a count of this database
    if (round == 7)
      QCOMPARE(text("select string_agg(order_no || ':' || invflag || ':' || (stock_seq > 0)::text, ',' "
                    "order by order_no) from inv_check where order_no like 'FILE-%'"),
               QStringLiteral("FILE-BOOKED:1:false,FILE-OPEN:1:true"));
  }

 private Q_SLOTS:
  void init() {
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    resetAppState({});
    AppState().StoreNo = QStringLiteral("01");
    seedShop(*db_);
    QVERIFY(db_->exec("delete from inv_libup"));
  }
  void cleanup() {
    delete db_;
    db_ = nullptr;
  }

  void randomWorkWithBatchStepsKeepsStockEqualToTheDocuments() {
    AuditResponder ui;
    // This database is the chain's first site; the third site's work
    // arrives as table files and by the data dump.
    QVERIFY(db_->exec("select zandor_set_site(1, false)"));
    TestDatabase other(QStringLiteral("other"));
    QVERIFY2(other.ok(), qPrintable(other.error()));
    seedShop(other);
    // one department there (the third site's shop), and not every book:
    // the first and the last are this site's only, and the merged-away one
    // is still there
    QVERIFY(other.exec("delete from bas_department where store_no = '02'"));
    QVERIFY(other.exec("delete from inv_libup where book_id in (1, ?)", {kBooks}));
    QVERIFY(other.exec("delete from bas_bookinfo where book_id in (1, ?)", {kBooks}));
    QVERIFY(other.exec("select zandor_set_site(3, false)"));
    otherShopWork(other, 1);
    const QStringList billFiles{"cbxpur_loadmaster", "cbxpur_loaddetail", "cbxsal_sellmaster", "cbxsal_selldetail"};
    QTemporaryDir otherFiles, ownFiles;
    QCOMPARE(exportWhole(other, billFiles + QStringList{"cbxInv_libup"}, otherFiles.path()), QString());
    const QString dumpName = other.name() + QStringLiteral("_dump");
    QString dumpMessage;
    QVERIFY2(admin::openDumpDatabase(other.db(), dumpName, QStringLiteral("dump"), &dumpMessage), qPrintable(dumpMessage));
    const auto dropDump = qScopeGuard([&] {
      db::closeConnection(QStringLiteral("dump"));
      QString e;
      SchemaInstaller::dropDatabase(testServer(), dumpName, &e);
    });
    chooseDumpTables(other);
    chooseDumpTables(*db_);
    const QDateTime dumpFrom = QDateTime::currentDateTime().addDays(-30), dumpTo = QDateTime::currentDateTime().addDays(1);
    // the third site dumps its work, then this site loads it
    auto dumpOtherShop = [&] {
      QSqlDatabase dump = QSqlDatabase::database(QStringLiteral("dump"), false);
      const admin::DumpResult out = admin::DataDump(other.db(), dump).transfer(admin::DumpDirection::Out, dumpFrom, dumpTo);
      if (!out.ok) return out;
      return admin::DataDump(db::main(), dump).transfer(admin::DumpDirection::In, dumpFrom, dumpTo);
    };

    const int clerks = 3;
    // clerk 2 works for the second department
    const QStringList shops{"01", "01", "02"};
    for (int i = 0; i < clerks; ++i) db_->openExtra(QStringLiteral("clerk%1").arg(i));
    SaveCount count;
    std::atomic<bool> stop{false};
    QList<QFuture<ClerkResult>> futures;
    for (int i = 0; i < clerks; ++i) {
      futures << QtConcurrent::run(sessionThreads(), [&, i] {
        ClerkResult r;
        {
          // a connection belongs to the thread that uses it
          QSqlDatabase c = QSqlDatabase::cloneDatabase(QStringLiteral("clerk%1").arg(i),
                                                       QStringLiteral("clerkthr%1").arg(i));
          if (!c.open()) {
            r.errors << c.lastError().text();
          } else {
            Clerk clerk(c, i, shops[i], ui, count, stop);
            r = clerk.run();
            c.close();
          }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("clerkthr%1").arg(i));
        count.stop();
        return r;
      });
    }

    // The batch steps, each among the clerks' saves, on the program's own
    // connection.
    QStringList stepErrors;
    auto step = [&](bool ok, const QString& what) {
      const QStringList texts = ui.take();
      if (!ok) stepErrors << what + QStringLiteral(": ") + texts.join(QLatin1Char('|'));
    };
    count.waitFor(10);
    const inventory::StocktakeResult begun = inventory::beginStocktake(db::main(), QStringLiteral("管理员"));
    step(begun.ok, QStringLiteral("stocktake begin: ") + begun.message);
    count.waitFor(10);
    step(masterdata::mergeRecords(masterdata::MergeKind::Book, QString::number(kMergedBook), QStringLiteral("1"),
                                  QStringLiteral("管理员")),
         QStringLiteral("book merge"));
    step(masterdata::mergeRecords(masterdata::MergeKind::Client, kMergedClient, QStringLiteral("C2"),
                                  QStringLiteral("管理员")),
         QStringLiteral("client merge"));
    count.waitFor(10);
    admin::StockRun run;
    run.batchBooks = 3;
    run.operatorName = QStringLiteral("管理员");
    const admin::RepairResult recalc = admin::RecalcStock({}, run);
    step(recalc.ok, QStringLiteral("stock recalculation: ") + recalc.error);
    count.waitFor(10);
    inventory::StocktakeEnd end;
    end.full = true;
    end.libNo = 2;
    end.shop = QStringLiteral("01");
    end.operatorName = QStringLiteral("管理员");
    const inventory::StocktakeResult ended = inventory::endStocktake(db::main(), end);
    step(ended.ok, QStringLiteral("stocktake end: ") + ended.message);
    count.waitFor(10);
    // the roads between shops: this site's stock file written now and read
    // back later (its rows are their stock from then), the other shop's
    // bills read from files, its dump loaded, its stock file read and, after
    // it received, sold and changed a line, its dump loaded again (the
    // bills it brings again were in both files' snapshots)
    step(exportWhole(*db_, {"cbxInv_libup"}, ownFiles.path()).isEmpty(), QStringLiteral("own stock file written"));
    count.waitFor(10);
    const QString billsRead = importFiles(db::main(), billFiles, otherFiles.path());
    step(billsRead.isEmpty(), QStringLiteral("bill files read: ") + billsRead);
    count.waitFor(5);
    const admin::DumpResult firstDump = dumpOtherShop();
    step(firstDump.ok, QStringLiteral("first dump: ") + firstDump.error);
    count.waitFor(5);
    const QString ownStockRead = importFiles(db::main(), {"cbxInv_libup"}, ownFiles.path());
    step(ownStockRead.isEmpty(), QStringLiteral("own stock file read: ") + ownStockRead);
    count.waitFor(5);
    const QString otherStockRead = importFiles(db::main(), {"cbxInv_libup"}, otherFiles.path());
    step(otherStockRead.isEmpty(), QStringLiteral("other shop's stock file read: ") + otherStockRead);
    otherShopWork(other, 2);
    QVERIFY(other.exec("update sal_selldetail set number = number + 2 where order_no = 'XS03-1-1' and seq_no = 2"));
    count.waitFor(5);
    const admin::DumpResult secondDump = dumpOtherShop();
    step(secondDump.ok, QStringLiteral("second dump: ") + secondDump.error);
    count.waitFor(5);
    const qint64 refreshStart = nowNs();
    QString refreshError;
    step(reports::refreshMovementCounters(refreshOfEveryBook(), &refreshError, db::main()),
         QStringLiteral("counter refresh: ") + refreshError);
    count.waitFor(5);
    stop = true;

    ClerkResult all;
    for (auto& f : futures) {
      const ClerkResult r = f.result();
      all.saved += r.saved;
      all.refused += r.refused;
      all.errors += r.errors;
      all.refusals += r.refusals;
      all.saves += r.saves;
    }
    for (int i = 0; i < clerks; ++i) QSqlDatabase::removeDatabase(QStringLiteral("clerk%1").arg(i));
    qInfo("%d saves committed, %d refused by a rule with its message (%s)", all.saved, all.refused,
          qPrintable(QStringList(all.refusals.begin(), all.refusals.begin() + std::min<qsizetype>(3, all.refusals.size()))
                         .join(QLatin1Char('|'))));
    QCOMPARE(stepErrors.join(QLatin1Char('\n')), QString());
    QCOMPARE(all.errors.join(QLatin1Char('\n')), QString());
    QVERIFY2(all.saved >= 50, qPrintable(QString::number(all.saved)));

    // Every stock row is what the documents give, with no bill forgiven:
    // also a bill dated before the stocktake's count whose save waited for
    // the end, which both truths book after the count.
    QCOMPARE(stockMismatches(), QString());
    // and the third shop's rows here are what it has itself
    QCOMPARE(db_->rows("select book_id, lib_no, lib from inv_libup where store_no = '03' and lib <> 0 order by 1, 2"),
             other.rows("select book_id, lib_no, lib from inv_libup where store_no = '03' and lib <> 0 order by 1, 2"));
    QCOMPARE(scalar("select count(*) from (select 1 from inv_libup group by book_id, lib_no, store_no "
                    "having count(*) > 1) x").toInt(), 0);
    // nothing names the merged-away book or client, and no line a book that is gone
    QVERIFY(db_->exec("create function pg_temp.rows_with(t regclass, c text, v text) returns bigint "
                      "language plpgsql as $$ declare n bigint; begin "
                      "execute format('select count(*) from %s where %I::text = $1', t, c) into n using v; "
                      "return n; end $$"));
    QVERIFY(db_->exec("create function pg_temp.rows_without_book(t regclass, c text) returns bigint "
                      "language plpgsql as $$ declare n bigint; begin "
                      "execute format('select count(*) from %s x where %I is not null and not exists "
                      "(select 1 from bas_bookinfo b where b.book_id = x.%I)', t, c, c) into n; "
                      "return n; end $$"));
    QCOMPARE(text("select coalesce(string_agg(tab::text || '.' || col, ','), '') from zandor_merge_ref_columns('BOOK') "
                  "where pg_temp.rows_with(tab, col, ?) > 0",
                  {QString::number(kMergedBook)}),
             QString());
    QCOMPARE(text("select coalesce(string_agg(tab::text || '.' || col, ','), '') from zandor_merge_ref_columns('BOOK') "
                  "where pg_temp.rows_without_book(tab, col) > 0"),
             QString());
    QCOMPARE(text("select coalesce(string_agg(tab::text || '.' || col, ','), '') "
                  "from zandor_merge_ref_columns('BAS_CLIENT') where pg_temp.rows_with(tab, col, ?) > 0",
                  {kMergedClient}),
             QString());
    // the client accounts followed every sale (none booked to a client gone)
    QCOMPARE(text("select coalesce(string_agg(c.client_no || ' ' || c.ffloat3 || '<>' || coalesce(s.t, 0), ','), '') "
                  "from bas_client c left join (select client_id, sum(money_s + other_fee) t from sal_sellmaster "
                  "where ctype not in ('T', '4') group by client_id) s on s.client_id = c.client_no "
                  "where c.client_no <> '1' and c.ffloat3 <> coalesce(s.t, 0)"),
             QString());
    // the end booked its own department's sheets only
    QCOMPARE(scalar("select count(*) from inv_check where store_no = '02' and invflag <> '0'").toInt(), 0);

    // The counters of each book no save touched after the refresh began
    // are what a fresh refresh gives.
    QSet<int> movedSince;
    for (const Saved& s : all.saves)
      if (s.endNs >= refreshStart)
        for (int b : s.books) movedSince.insert(b);
    const QMap<int, QString> refreshed = counters();
    QVERIFY(reports::refreshMovementCounters(refreshOfEveryBook(), &refreshError, db::main()));
    const QMap<int, QString> fresh = counters();
    QStringList differ;
    for (auto it = fresh.begin(); it != fresh.end(); ++it)
      if (!movedSince.contains(it.key()) && refreshed.value(it.key()) != it.value())
        differ << QStringLiteral("%1: %2 <> %3").arg(it.key()).arg(refreshed.value(it.key()), it.value());
    QCOMPARE(differ.join(QLatin1String("; ")), QString());
  }

  // The two truths of stock after every round of ordinary work: clerks of
  // two departments save on their own connections (bills of 1-3 lines, a
  // third dated some days back, changes of their older bills, till sales,
  // transfers, count sheets) while one batch step runs among them, in turn:
  // a full and a partial stocktake, a book merge, a cleanup of one kind of
  // bill, all stock rows deleted and then the stock recounted, and the
  // recalculation itself, which finds nothing to change, 盘点恢复 of a
  // sheet just booked (a clerk's sale of a book it moves under way), and
  // count sheets another database wrote to table files read in. A second
  // batch workstation runs another step at the same moment, which the
  // round's own step meets and waits for: a stocktake end during the merge
  // and during the cleanups, a merge during the recalculation and during
  // 系统初始化 among the clerks' saves (its wait for one sale under way is
  // tst_maintenance's: a sale held there while clerks queue behind it and
  // the merge's hold would wait for itself). Each such wait is seen, not
  // hoped for. After each round every stock row equals
  // the recalculation, with no bill forgiven.
  // The group summaries' stock value kept per group is a truth of its own:
  // the clerks also change books' prices, classes, publishers and main
  // suppliers (some to none) and fold the waiting values, a class is set
  // by the batch command each round, and after each round the kept value
  // of every warehouse and group equals the value reckoned from the stock
  // rows, as do the three summaries' stock columns at the end; so do the
  // sales lines' monthly sums and the trading history, their lines'.
  void everyRoundLeavesLiveStockEqualToTheRecalculation() {
    StockRounds w;
    for (int i = 0; i < StockRounds::kClerks; ++i) db_->openExtra(QStringLiteral("clerk%1").arg(i));
    QVERIFY(db_->exec("update bas_bookinfo set busi_class = case when book_id % 3 = 0 then null else '类' || book_id % 3 end, "
                      "client_id = case when book_id % 4 = 0 then null else 'S1' end, "
                      "publish = case when book_id % 5 = 0 then null else publish end"));
    db_->openExtra(QStringLiteral("batch2"));
    for (int i = 0; i < StockRounds::kClerks; ++i)
      w.staff.push_back(std::make_unique<Clerk>(QSqlDatabase(), 20 + i, w.shops[i], w.ui, w.count, w.stop));
    w.mainPid = scalar("select pg_backend_pid()").toInt();
    writeSheetFiles(w);
    if (QTest::currentTestFailed()) return;
    db_->openExtra(QStringLiteral("heldclerk"));

    for (int round = 0; round < 14; ++round) {
      runStockRound(w, round);
      if (QTest::currentTestFailed()) return;
    }
    for (int i = 0; i < StockRounds::kClerks; ++i) QSqlDatabase::removeDatabase(QStringLiteral("clerk%1").arg(i));
    qInfo("%d saves committed, %d sheets undone", w.saved, w.undone);
    QVERIFY2(w.saved >= 150, qPrintable(QString::number(w.saved)));
    // every pair met (the round's own step waited for the second), and so
    // did every paired round but one at most: a second step that loses a
    // deadlock to a clerk goes behind the round's own
    qInfo("%d paired rounds; overlapped: merge and end %d, cleanup and end %d, 系统初始化 and merge %d, "
          "recalculation and merge %d",
          w.paired, w.overlapped.value(1), w.overlapped.value(3), w.overlapped.value(4), w.overlapped.value(5));
    QCOMPARE(w.overlapped.keys(), (QList<int>{1, 3, 4, 5}));
    int overlaps = 0;
    for (int n : w.overlapped) overlaps += n;
    QVERIFY2(overlaps >= w.paired - 1, "more than one paired round did not overlap");
    QVERIFY(w.undone > 0);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '系统初始化'").toInt(), 1);
    // the steps did happen: counts booked, bills cleaned up, merges
    QVERIFY(scalar("select count(*) from inv_check where invflag = '1'").toInt() > 0);
    QCOMPARE(scalar("select count(*) from bas_bookinfo").toInt(), kBooks - w.merges);
    // the work reached groups without a key
    QVERIFY(scalar("select count(*) from (select * from zandor_group_stock union all select * from "
                   "zandor_group_stock_moves) k where grp_class is null or grp_supplier is null").toInt() > 0);
    QVERIFY(scalar("select count(*) from zandor_group_stock").toInt() > 0);  // and the folds
    // and the three summaries' stock columns, every warehouse and each
    QCOMPARE(groupStockSummariesDiffer(*db_), QString());
  }

  // A sale saved while a refresh batch waits for its book is in the
  // refreshed counters: the batch reads the documents after it holds its
  // books, not from before it waited.
  void aSaleTheRefreshWaitsForIsCounted() {
    AuditResponder ui;
    db_->openExtra(QStringLiteral("till"));
    db_->openExtra(QStringLiteral("manager"));
    SaveCount count;
    std::atomic<bool> stop{false};
    QSemaphore written, release;
    auto sale = QtConcurrent::run(sessionThreads(), [&] {
      ClerkResult r;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(QStringLiteral("till"), QStringLiteral("tillthr"));
        if (c.open()) {
          Clerk clerk(c, 0, QStringLiteral("01"), ui, count, stop);
          r = clerk.heldSale({{5, 2}, {7, 1}}, [&] {
            written.release();
            release.acquire();
          });
        }
      }
      QSqlDatabase::removeDatabase(QStringLiteral("tillthr"));
      return r;
    });
    written.acquire();
    const reports::CounterRefresh everyBook = refreshOfEveryBook();
    auto refresh = QtConcurrent::run(sessionThreads(), [&] {
      QString error;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(QStringLiteral("manager"), QStringLiteral("managerthr"));
        if (!c.open() || !reports::refreshMovementCounters(everyBook, &error, c)) error += QStringLiteral(" failed");
      }
      QSqlDatabase::removeDatabase(QStringLiteral("managerthr"));
      return error;
    });
    bool waited = false;
    while (!waited && !refresh.isFinished())
      waited = scalar("select " LOCK_WAITS_HERE).toInt() > 0;
    release.release();
    const ClerkResult r = sale.result();
    QCOMPARE(refresh.result(), QString());
    QVERIFY(waited);
    QCOMPARE(r.errors.join(QLatin1Char('|')), QString());
    QCOMPARE(r.saved, 1);
    const QMap<int, QString> refreshed = counters();
    QString error;
    QVERIFY(reports::refreshMovementCounters(everyBook, &error, db::main()));
    QCOMPARE(refreshed.value(5), counters().value(5));
    QCOMPARE(refreshed, counters());
  }

  // A bill whose header alone changes writes no stock row. The refresh
  // reaches its books while a clerk re-dates it (out of the period, or back
  // into it from days before) through the bill window's saver, with the save
  // held open after its lines, so the refresh waits for it on the books; the
  // counters end as a refresh run afterwards gives them.
  void aBillReDatedDuringTheRefreshIsCounted() {
    AuditResponder ui;
    db_->openExtra(QStringLiteral("till"));
    db_->openExtra(QStringLiteral("manager"));
    const QString billNo = savedSale(ui, {{5, 2}, {7, 1}, {11, 3}});
    QVERIFY(!billNo.isEmpty());
    const reports::CounterRefresh everyBook = refreshOfEveryBook();
    for (const int daysBack : {10, 0}) {
      QString error;
      QVERIFY(reports::refreshMovementCounters(everyBook, &error, db::main()));
      QSemaphore written, release;
      auto redate = QtConcurrent::run(sessionThreads(), [&] {
        QString outcome;
        {
          QSqlDatabase c = QSqlDatabase::cloneDatabase(QStringLiteral("till"), QStringLiteral("tillthr"));
          if (!c.open()) return QStringLiteral("no connection");
          outcome = changeSale(
              c, billNo, ui,
              [&](BillDocument& doc) {
                doc.setHeaderValue(QStringLiteral("ORDER_DATE"),
                                   QDateTime(QDate::currentDate().addDays(-daysBack), QTime(9, 30)));
              },
              [&] {
                written.release();
                release.acquire();
              });
          c.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tillthr"));
        return outcome;
      });
      written.acquire();
      auto refresh = QtConcurrent::run(sessionThreads(), [&] {
        QString refreshError;
        {
          QSqlDatabase c = QSqlDatabase::cloneDatabase(QStringLiteral("manager"), QStringLiteral("managerthr"));
          if (!c.open() || !reports::refreshMovementCounters(everyBook, &refreshError, c))
            refreshError += QStringLiteral(" failed");
        }
        QSqlDatabase::removeDatabase(QStringLiteral("managerthr"));
        return refreshError;
      });
      bool waited = false;
      while (!waited && !refresh.isFinished()) waited = scalar("select " LOCK_WAITS_HERE).toInt() > 0;
      release.release();
      QCOMPARE(redate.result(), QString());
      QCOMPARE(refresh.result(), QString());
      QVERIFY(waited);
      const QMap<int, QString> refreshed = counters();
      QVERIFY(reports::refreshMovementCounters(everyBook, &error, db::main()));
      // book 11: 3 sold in the period, or none once the bill left it
      QCOMPARE(refreshed.value(11), counters().value(11));
      QCOMPARE(refreshed, counters());
    }
  }

  // A clerk takes a line out of a bill after the refresh has done its book
  // and before the refresh ends (between two of its batches): the line's
  // book is no longer among the bill's lines, but its counters end as a
  // refresh run afterwards gives them, as do those of a line's book changed
  // to another book there, and of the books of a bill the data cleanup
  // deleted there.
  void aLineTakenOutAfterItsBookWasRefreshedIsCounted_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("line removed") << 0;
    QTest::newRow("line's book changed") << 1;
    QTest::newRow("bill cleaned up") << 2;
  }
  void aLineTakenOutAfterItsBookWasRefreshedIsCounted() {
    QFETCH(int, how);
    AuditResponder ui;
    db_->openExtra(QStringLiteral("till"));
    const QString billNo = savedSale(ui, {{11, 3}, {2, 2}, {5, 1}});
    QVERIFY(!billNo.isEmpty());
    const reports::CounterRefresh everyBook = refreshOfEveryBook();
    QString error;
    QVERIFY(reports::refreshMovementCounters(everyBook, &error, db::main()));
    QSqlDatabase till = QSqlDatabase::database(QStringLiteral("till"));
    QString changed = QStringLiteral("never changed"), refused;
    auto takeOut = [&](BillDocument& doc) {
      for (int row = 0; row < doc.lineCount(); ++row) {
        if (doc.lines().at(row).rec.value(QStringLiteral("BOOK_ID")).toInt() != 2) continue;
        if (how == 0)
          doc.removeLine(row);
        else if (!doc.setLineValue(row, QStringLiteral("BOOK_ID"), 9, &refused) && refused.isEmpty())
          refused = QStringLiteral("book not changed");
        return;
      }
    };
    // the first batch holds books 1 to 3
    QVERIFY(reports::refreshMovementCounters(everyBook, &error, db::main(), [&](int done, int) {
      if (done != 3) return true;
      if (how < 2) {
        changed = changeSale(till, billNo, ui, takeOut);
      } else {
        admin::CleanupFilter f;
        f.to = QDate::currentDate().addDays(1);
        const admin::CleanupResult r = admin::DeleteCleanup(2, f);  // 销售
        changed = r.ok ? QString() : r.message;
      }
      return true;
    }));
    QCOMPARE(changed + refused, QString());
    if (how == 2) QCOMPARE(scalar("select count(*) from sal_sellmaster where order_no = ?", {billNo}).toInt(), 0);
    const QMap<int, QString> refreshed = counters();
    QVERIFY(reports::refreshMovementCounters(everyBook, &error, db::main()));
    // book 2: 2 sold, none once the line left it
    QCOMPARE(refreshed.value(2), counters().value(2));
    QCOMPARE(refreshed, counters());
  }
};

QTEST_MAIN(TstLoadAudit)
#include "tst_loadaudit.moc"
