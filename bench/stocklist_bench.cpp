// The stock list over the bench catalogue (one stock row per book): the
// unfiltered search through the window's statement and result reader, the
// first page of a title word (a rare, a middling and a common word, one character)
// through a cursor as the window reads it, beside the former condition,
// under the stock rows' statistics before and after they were rewritten, a
// batch setting over the first 100,000 books in one statement, and the
// merge of two books with 1,000 bill lines each. Each beside the bare
// statement of the same run. The batch and the merge run inside a
// transaction that is rolled back, so the kept catalogue stays as it was.
//
//   stocklist_bench [books ...]      default: 100000 1000000
// STOCKLIST_BENCH_WORDS_ONLY=1 times the title words alone (million_bench
// times the unfiltered list's first page through the window).
#include <QApplication>

#include "bench/BenchSupport.h"
#include "foundation/Messages.h"
#include "foundation/TitleWord.h"
#include "masterdata/BookBatch.h"
#include "masterdata/RecordMerge.h"
#include "purchasing/StockList.h"
#include "reports/ReportQuery.h"

#include <QRegularExpression>

using namespace zandor;

namespace {

class QuietResponder : public DialogResponder {
 public:
  int message(const MessageRequest& r) override {
    std::printf("  message: %s\n", qPrintable(r.text));
    return BtnYes;
  }
  bool input(const InputRequest&, QString&) override { return false; }
  QString file(const FileRequest&) override { return {}; }
};

void benchSearch(int books) {
  purchasing::StockListStatement st;
  QString error;
  purchasing::buildStockListQuery({}, &st, &error);
  QList<double> real, bare;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    const reports::ReportResult r = reports::runReportStatement(db::main(), {st.sql, st.params});
    real << bench::msSince(t);
    if (!r.ok) std::printf("  search failed: %s\n", qPrintable(r.error));
    t.restart();
    QSqlQuery q(db::main());
    q.setForwardOnly(true);
    q.exec(QStringLiteral("select * from VIEW_INV_LIBLIST where allowuse = 1 order by book_id, lib_no, store_no"));
    while (q.next()) {
    }
    bare << bench::msSince(t);
  }
  bench::report("stock list, no filter, all rows", books, real, bare, 300);
}

// The title word's condition as it was written before the matching books
// were found first ("in (select ...)"), for the figures of the same run.
QString formerWordForm(QString sql) {
  static const QRegularExpression any(QStringLiteral("= any\\(array\\((select zw\\.book_id from bas_bookinfo zw where .*\\))\\)"));
  return sql.replace(any, QStringLiteral("in (\\1"));
}

// `cursor`: one for every run, as a window keeps its own (its connection
// is made once, not timed with each word)
double firstPageMs(reports::ReportCursor& cursor, const reports::ReportStatement& st, qsizetype* rows) {
  QElapsedTimer t;
  t.start();
  const reports::ReportResult r = cursor.open(st, 500, nullptr);
  const double ms = bench::msSince(t);
  cursor.close();
  if (!r.ok) std::printf("  search failed: %s\n", qPrintable(r.error));
  *rows = r.rows.size();
  return ms;
}

// The first page of a title word: the window's statement through a
// cursor; the former condition the same way; bare: the statement run
// plainly with every row read; the footer's count and stock beside.
// `state` names the statistics the stock rows have at the time.
void benchWords(int books, const char* state) {
  std::printf("stock rows' statistics: %s\n", state);
  std::fflush(stdout);
  // a rare pair, a pair of a few thousand titles, a pair in about one
  // title of nine ("第1": the volume numbers 1 and 10 - 12), one character
  const char* const words[] = {"管理", "中国", "第1", "的"};
  reports::ReportCursor cursor;
  for (const char* w : words) {
    purchasing::StockListFilter f;
    f.book = QString::fromUtf8(w);
    purchasing::StockListStatement st;
    QString error;
    purchasing::buildStockListQuery(f, &st, &error);
    const reports::ReportStatement now{st.sql, st.params}, former{formerWordForm(st.sql), st.params};
    // every matching book gathered before the first row, as a word of any
    // frequency once was
    QVariantList gatheredParams;
    const QString gatheredSql = QStringLiteral("select * from VIEW_INV_LIBLIST where allowuse = 1 and ") +
                                bookIdWithTextContaining(QStringLiteral("book_id"), QStringLiteral("book_name"),
                                                         BookText::Title, f.book.toUpper(), &gatheredParams) +
                                QStringLiteral(" order by book_id, lib_no, store_no");
    const reports::ReportStatement gathered{gatheredSql, gatheredParams};
    const reports::ReportStatement footer{
        QStringLiteral("select count(*), sum(lib) from (") + reports::withoutFinalOrder(st.sql) + QStringLiteral(") z"),
        st.params};
    QList<double> real, old, all, bare, sums;
    qsizetype rows = 0;
    for (int i = 0; i < 3; ++i) {
      // the statement made again each time: for a word it may count the
      // word's books first, as the window's query key does
      QElapsedTimer built;
      built.start();
      purchasing::StockListStatement again;
      purchasing::buildStockListQuery(f, &again, &error);
      const double buildMs = bench::msSince(built);
      real << buildMs + firstPageMs(cursor, {again.sql, again.params}, &rows);
      if (former.sql != now.sql) old << firstPageMs(cursor, former, &rows);
      if (gathered.sql != now.sql) all << firstPageMs(cursor, gathered, &rows);
      QElapsedTimer t;
      t.start();
      const reports::ReportResult r = reports::runReportStatement(db::main(), footer);
      sums << bench::msSince(t);
      if (i == 0 && r.ok) std::printf("  %s: %s rows\n", w, qPrintable(r.value(0, QStringLiteral("count")).toString()));
      t.restart();
      QSqlQuery q(db::main());
      q.setForwardOnly(true);
      q.prepare(st.sql);
      for (const QVariant& v : st.params) q.addBindValue(v);
      q.exec();
      while (q.next()) {
      }
      bare << bench::msSince(t);
    }
    const QByteArray label = QByteArray("stock list, title ") + w + ", first page";
    bench::report(label.constData(), books, real, bare, 1000);
    if (!old.isEmpty()) bench::report("  former condition, first page", books, old, bare, 1000);
    if (!all.isEmpty()) bench::report("  every match gathered first, first page", books, all, bare, 1000);
    bench::report("  footer: count and stock", books, sums, bare, 1000);
  }
}

void benchBatch(int books) {
  const int n = std::min(books, 100000);
  QList<long long> ids;
  ids.reserve(n);
  for (int i = 1; i <= n; ++i) ids << i;
  masterdata::BookBatch b;
  b.retailDiscount = Decimal::fromString(QStringLiteral("0.85"));
  QList<double> real, bare;
  for (int i = 0; i < 3; ++i) {
    {
      db::Transaction outer;
      QElapsedTimer t;
      t.start();
      masterdata::applyBookBatch(b, ids);
      real << bench::msSince(t);
      outer.rollback();
    }
    db::Transaction outer;
    QElapsedTimer t;
    t.start();
    bench::detail::run(db::main(), "update bas_bookinfo set sell_price = 0.85 where book_id <= ?", {n});
    bare << bench::msSince(t);
    outer.rollback();
  }
  bench::report("batch setting, 100,000 books", books, real, bare, 5000);
}

void benchMerge(int books) {
  QList<double> real, bare;
  for (int i = 0; i < 3; ++i) {
    const long long o = books - 1, k = books;
    auto seed = [&] {
      bench::detail::run(db::main(), "select dis_tr()");
      bench::detail::run(db::main(),
                         "insert into SAL_SELLDETAIL (ORDER_NO, BOOK_ID, NUMBER, SEQ_NO) "
                         "select 'MERGE' || g, case when g % 2 = 0 then ? else ? end, 1, g from generate_series(1, 2000) g",
                         {o, k});
      bench::detail::run(db::main(), "select en_tr()");
    };
    {
      db::Transaction outer;
      seed();
      QElapsedTimer t;
      t.start();
      masterdata::mergeRecords(masterdata::MergeKind::Book, QString::number(o), QString::number(k),
                               QStringLiteral("bench"));
      real << bench::msSince(t);
      outer.rollback();
    }
    db::Transaction outer;
    seed();
    QElapsedTimer t;
    t.start();
    bench::detail::run(db::main(), "update SAL_SELLDETAIL set BOOK_ID = ? where BOOK_ID = ?", {k, o});
    bench::detail::run(db::main(), "delete from BAS_BOOKINFO where BOOK_ID = ?", {o});
    bare << bench::msSince(t);
    outer.rollback();
  }
  bench::report("merge, 2 x 1,000 bill lines", books, real, bare, 1000);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QuietResponder responder;
  setDialogResponder(&responder);
  for (int books : bench::catalogueSizes(argc, argv)) {
    QString error;
    if (!bench::openCatalogue(books, &error)) {
      std::fprintf(stderr, "catalogue not ready: %s\n", qPrintable(error));
      return 1;
    }
    const bool wordsOnly = qEnvironmentVariableIsSet("STOCKLIST_BENCH_WORDS_ONLY");
    if (!wordsOnly) benchSearch(books);
    // The words under two statistics of the stock rows: as they stand (the
    // catalogue analysed), then after every row was rewritten as 重算库存
    // rewrites them (a new version of each, out of its former place) and
    // analysed again. The plan must not depend on which of them it meets.
    if (!bench::detail::run(db::main(), "analyze inv_libup")) return 1;
    benchWords(books, "as the catalogue stands, analysed");
    if (!bench::detail::run(db::main(), "select dis_tr()") ||
        !bench::detail::run(db::main(), "update inv_libup set lib = lib, lastuptime = getdate()") ||
        !bench::detail::run(db::main(), "select en_tr()") ||
        !bench::detail::run(db::main(), "vacuum analyze inv_libup"))
      return 1;
    benchWords(books, "every row rewritten as a recalculation does, analysed again");
    if (wordsOnly) continue;
    benchBatch(books);
    benchMerge(books);
  }
  return 0;
}
