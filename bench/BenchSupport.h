#pragma once
// Shared by the clerk-path benchmarks (save, scan, title search, export):
//
//  - the catalogue sizes come from the command line (default 100000 and
//    1000000 books);
//  - each size has its own database "zandor_bench_<books>" on the bench
//    server, made once (schema, generated catalogue) and reused by later
//    runs; the server is the test server unless ZANDOR_BENCH_PORT (and
//    ZANDOR_BENCH_PASSWORD) name another one (bench/run.sh starts a durable
//    instance for that);
//  - the generated titles draw their characters with the skew of real
//    Chinese titles (a few characters occur in most titles), and their
//    initials are the titles' own pinyin initials, so common terms are tried;
//  - every figure is printed with the bare SQL of the same run, the ratio,
//    the target and "meets" or "misses". Nothing fails on speed.
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/resource.h>

#include "foundation/Conversions.h"
#include "foundation/Db.h"
#include "foundation/SchemaInstaller.h"
#include "foundation/StageTap.h"
#include "tests/support/TestSupport.h"

namespace zandor::bench {

// The most memory the process has held so far, in KB.
inline long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Bump when the generated rows change: older bench databases are made anew.
inline constexpr int kCatalogueVersion = 4;

inline QList<int> catalogueSizes(int argc, char** argv) {
  QList<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const int n = QString::fromLocal8Bit(argv[i]).toInt();
    if (n > 0) sizes << n;
  }
  if (sizes.isEmpty()) sizes = {100000, 1000000};
  return sizes;
}

inline platform::DataSource benchServer(const QString& database = QString()) {
  platform::DataSource ds = test::testServer(database);
  const QByteArray port = qgetenv("ZANDOR_BENCH_PORT");
  if (!port.isEmpty()) {
    ds.port = port.toInt();
    ds.password = QString::fromLocal8Bit(qgetenv("ZANDOR_BENCH_PASSWORD"));
  }
  if (qEnvironmentVariableIsSet("ZANDOR_BENCH_HOST")) ds.server = qEnvironmentVariable("ZANDOR_BENCH_HOST");
  return ds;
}

// A database for a bench that makes its own rows on each run: on the bench
// server (durable, see bench/run.sh) when ZANDOR_BENCH_PORT names one,
// made anew under `name` and kept after the run for a look at its plans;
// else a throw-away clone of the test server's template.
class BenchDatabase {
 public:
  // `keep`: a database of that name left by an earlier run is opened with
  // its rows (and this build's schema applied to them) instead of made anew.
  explicit BenchDatabase(const QString& name, bool keep = false) {
    if (!qEnvironmentVariableIsSet("ZANDOR_BENCH_PORT")) {
      test_.emplace();
      ok_ = test_->ok();
      error_ = test_->error();
      return;
    }
    name_ = name;
    ok_ = SchemaInstaller::createDatabase(benchServer(), name, !keep, &error_) &&
          db::open(benchServer(name), &error_) && SchemaInstaller::apply(db::main(), &error_);
  }
  bool ok() const { return ok_; }
  QString error() const { return error_; }
  QSqlDatabase db() const { return test_ ? test_->db() : db::main(); }
  // A further connection to the same database.
  QSqlDatabase openExtra(const QString& connectionName) {
    if (test_) return test_->openExtra(connectionName);
    db::open(benchServer(name_), &error_, connectionName);
    return QSqlDatabase::database(connectionName, false);
  }

 private:
  std::optional<test::TestDatabase> test_;
  QString name_, error_;
  bool ok_ = false;
};

// Common characters of book titles, most frequent first; the generator
// picks character i with a probability falling like 1/sqrt(i).
inline const QString& titleCharacters() {
  static const QString chars = QStringLiteral(
      "的中国学与第版文人生集新史一大全论研究教程理学理世界小说选代实用经典基础编古技术"
      "社会科学心理故事记书语言汉英法日传化之计算机设方作品现诗歌育儿童读本美术音乐电影"
      "艺管经济商业营销金融投资会计财务法律政治哲思想宗教历代地图旅游城市建筑工程材料物"
      "化学数学医药健康养保食营养农业林业环境生态自然天文宇宙信息网络系统软件程序数据库"
      "通信电子机械制造汽车交通运输能源军事战争武器体育运动游戏休闲家庭生活婚姻女性男人"
      "青年老人职场成功励志人际关系沟通演讲写作阅读书法绘画摄影设计服装时尚园艺宠物烹饪"
      "名家散文随笔杂文日记书信回忆录传记纪实报告文学童话寓言神话民间传说戏剧剧本评论鉴"
      "赏词典辞海手册指南大全入门进阶高级初级中级考试辅导习题练习试卷答案解析精讲题库真"
      "题模拟冲刺复习课堂教案课本教材讲义丛书系列套装卷册上下篇章节部分原著译注释校点");
  return chars;
}

// The pinyin initial of each of titleCharacters(), by the program's own table.
inline QString titleInitials() {
  QString out;
  for (QChar c : titleCharacters()) {
    const QString i = GetPYInitials(QString(c)).trimmed().toUpper();
    out += i.isEmpty() || !i.at(0).isLetter() ? QChar(u'X') : i.at(0);
  }
  return out;
}

namespace detail {
inline bool run(QSqlDatabase db, const QString& sql, const QVariantList& params = {});
}  // namespace detail

// Fresh statistics of the tables the benchmarks read and write.
inline bool analyze(QSqlDatabase db) {
  for (const char* t : {"bas_bookinfo", "bas_barcode", "inv_libup", "pur_loadmaster", "pur_loaddetail",
                        "sal_sellmaster", "sal_selldetail", "trade_history"})
    if (!detail::run(db, QStringLiteral("analyze ") + QString::fromLatin1(t))) return false;
  return true;
}

namespace detail {
inline bool run(QSqlDatabase db, const QString& sql, const QVariantList& params) {
  QSqlQuery q(db);
  bool ok = params.isEmpty() ? q.exec(sql) : (q.prepare(sql) && [&] {
    for (int i = 0; i < params.size(); ++i) q.bindValue(i, params[i]);
    return q.exec();
  }());
  if (!ok) std::fprintf(stderr, "bench: %s\n  %s\n", qPrintable(q.lastError().text()), qPrintable(sql.left(300)));
  return ok;
}
}  // namespace detail

// Fills an empty catalogue set-based: `books` books (ISBN 978 + the id,
// titles of 3 to 10 skewed characters, a third of them ending in
// "第<n>册", initials from the titles), a sub-barcode "BC<id>" for every
// fourth book, one stock row per book in warehouse 1, two suppliers. The
// catalogue's indexes are dropped while it is filled and built again after.
inline bool generateCatalogue(QSqlDatabase db, int books) {
  using detail::run;
  QStringList indexDefs;
  {
    QSqlQuery q(db);
    if (!q.exec("select indexdef, indexname from pg_indexes where tablename = 'bas_bookinfo' "
                "and indexname not in (select conname from pg_constraint)"))
      return false;
    while (q.next()) indexDefs << q.value(0).toString() << q.value(1).toString();
  }
  if (!run(db, "select dis_tr()") || !run(db, "set maintenance_work_mem = '512MB'")) return false;
  for (int i = 1; i < indexDefs.size(); i += 2)
    if (!run(db, QStringLiteral("drop index if exists ") + indexDefs[i])) return false;
  const bool ok =
      run(db,
          "insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, NAME_JP, PRICE, PACK, STORE_NO, BUILD_TIME) "
          "select g, '978' || lpad(g::text, 10, '0'), t.title, "
          "       regexp_replace(translate(t.title, ?, ?), '[^A-Z]', '', 'g'), "
          "       10 + g % 90, 10, '01', timestamp '2000-01-01' + g * interval '1 minute' "
          "  from generate_series(1, ?) g "
          "  cross join lateral ("
          "    select string_agg(substr(?, 1 + floor(? * power(random(), 2))::int, 1), '') || "
          "           case when random() < 0.33 then '第' || (1 + g % 12) || '册' else '' end as title "
          "      from generate_series(1, 3 + (g % 8)) k) t",
          {titleCharacters(), titleInitials(), books, titleCharacters(), int(titleCharacters().size())}) &&
      run(db, "insert into BAS_BARCODE (BOOK_ID, BARCODE) select g, 'BC' || g from generate_series(1, ?, 4) g",
          {books}) &&
      run(db, "insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG) "
              "select g, 1, '01', g % 7, 0.65, '0', '0' from generate_series(1, ?) g",
          {books}) &&
      run(db, "update PUB_MAXID set MAX_ID = (select max(BOOK_ID) from BAS_BOOKINFO) where CTYPE = 'BOOKINFO'") &&
      run(db, "insert into SYS_CONFIG (KEY1, VALUE1) values ('isbn13', '1') "
              "on conflict (KEY1) do update set VALUE1 = '1'") &&
      run(db, "insert into BAS_PROVIDE (CLIENT_NO, NAME, ALLOWUSE) values ('S1', '新华书店', 1) "
              "on conflict do nothing");
  for (int i = 0; ok && i < indexDefs.size(); i += 2)
    if (!run(db, indexDefs[i])) return false;
  return ok && run(db, "select en_tr()") && analyze(db);
}

// Opens the bench catalogue of `books` books as the main connection,
// making it first when it is missing or older than this generator.
inline bool openCatalogue(int books, QString* error) {
  const QString name = QStringLiteral("zandor_bench_%1").arg(books);
  db::closeConnection();
  if (db::open(benchServer(name), error)) {
    bool current = false;
    {
      QSqlQuery q(db::main());
      current = q.exec("select version from bench_catalogue") && q.next() && q.value(0).toInt() == kCatalogueVersion;
    }
    // the schema of this build (new indexes, changed rules) on the kept rows
    if (current) return SchemaInstaller::apply(db::main(), error) && analyze(db::main());
    db::closeConnection();
  }
  std::printf("making the bench catalogue of %d books (once) ...\n", books);
  std::fflush(stdout);
  QElapsedTimer t;
  t.start();
  if (!SchemaInstaller::createDatabase(benchServer(), name, true, error)) return false;
  if (!db::open(benchServer(name), error)) return false;
  if (!SchemaInstaller::apply(db::main(), error)) return false;
  if (!generateCatalogue(db::main(), books)) {
    *error = QStringLiteral("generating the catalogue failed");
    return false;
  }
  if (!detail::run(db::main(), "create table bench_catalogue (version integer)") ||
      !detail::run(db::main(), "insert into bench_catalogue values (?)", {kCatalogueVersion}))
    return false;
  std::printf("made in %.1f s\n", t.elapsed() / 1000.0);
  return true;
}

// The trading history of a busy shop, made once per catalogue (kept with
// it), its books skewed as sales are (book i drawn with a probability
// falling steeply with i, so a few bestsellers are on thousands of lines):
//  - the supplier "S9" with 10,000 earlier receipts of 30 lines each (over
//    the last two years), beside "S1", the supplier of the scans without
//    history;
//  - a year of sales: 10,000 bills of 30 lines for 500 clients "C1" ..
//    "C500" whose sizes fall steeply too (the first has thousands of
//    bills), plus the client "C9" with 2,500 bills of its own; "C0" has none.
// The rows go in with the rules off: they are history, not stock
// movements (the trade history the scans read follows them all the same).
inline constexpr const char* kHistorySupplier = "S9";
inline constexpr int kHistoryReceipts = 10000;
inline constexpr const char* kHistoryClient = "C9";
inline constexpr const char* kNewClient = "C0";
inline constexpr int kHistoryClientBills = 2500;
// the book of a history line: 1 + books * random()^3
inline constexpr const char* kSkewedBook = "1 + floor(? * power(random(), 3))::int";
inline bool ensurePartnerHistory(QSqlDatabase db, int books) {
  using detail::run;
  {
    QSqlQuery q(db);
    if (q.exec("select 1 from bench_history") && q.next()) return true;
  }
  std::printf("making the trading history (once) ...\n");
  std::fflush(stdout);
  const QString book = QString::fromLatin1(kSkewedBook);
  const bool ok =
      run(db, "select dis_tr()") &&
      run(db, "insert into BAS_PROVIDE (CLIENT_NO, NAME, ALLOWUSE) values (?, '老供应商', 1) on conflict do nothing",
          {QString::fromLatin1(kHistorySupplier)}) &&
      run(db, "insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, STORE_NO, LIB_NO) "
              "select 'HIST' || g, 'L', ?, now() - (g * interval '100 minutes'), '01', 1 "
              "from generate_series(1, ?) g",
          {QString::fromLatin1(kHistorySupplier), kHistoryReceipts}) &&
      run(db, "insert into PUR_LOADDETAIL (ORDER_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, SEQ_NO, FINT4) "
              "select 'HIST' || g, " + book + ", 1 + k % 5, 20, 0.5 + (k % 10) / 100.0, k, k "
              "from generate_series(1, ?) g cross join generate_series(1, 30) k",
          {books, kHistoryReceipts}) &&
      run(db, "insert into BAS_CLIENT (CLIENT_NO, NAME, ALLOWUSE) select 'C' || g, '客户' || g, 1 "
              "from generate_series(0, 500) g on conflict do nothing") &&
      run(db, "insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, STORE_NO, LIB_NO) "
              "select 'SH' || g, case when g % 20 = 0 then 'R' else 'L' end, "
              "       'C' || (1 + floor(500 * power(random(), 4)))::int, now() - g * interval '52 minutes', '01', 1 "
              "from generate_series(1, 10000) g") &&
      run(db, "insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, STORE_NO, LIB_NO) "
              "select 'SC' || g, 'L', ?, now() - g * interval '3 hours', '01', 1 from generate_series(1, ?) g",
          {QString::fromLatin1(kHistoryClient), kHistoryClientBills}) &&
      run(db, "insert into SAL_SELLDETAIL (ORDER_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, SEQ_NO, LIB_NO) "
              "select m.ORDER_NO, " + book + ", 1 + k % 3, 20, 0.6 + (k % 10) / 100.0, k, 1 "
              "from SAL_SELLMASTER m cross join generate_series(1, 30) k "
              "where m.ORDER_NO like 'SH%' or m.ORDER_NO like 'SC%'",
          {books}) &&
      run(db, "select en_tr()") && run(db, "create table bench_history (made timestamp default now())") &&
      run(db, "insert into bench_history default values") && analyze(db);
  return ok;
}

inline double percentile(QList<double> v, double p) {
  if (v.isEmpty()) return 0;
  std::sort(v.begin(), v.end());
  const int i = std::min<int>(int(v.size()) - 1, int(p * v.size()));
  return v[i];
}

// The width of a measure's name at the start of each printed line (the
// lines of one measure line up under it).
inline constexpr int kLabelWidth = 36;

// One line per measure: the real path, the bare SQL of the same run, their
// ratio, the target and whether it is met. A target below 0 is not set.
// A `targetRatio` above 0 is a bound on the ratio of the medians as well.
inline void report(const char* what, int books, const QList<double>& real, const QList<double>& bare,
                   double targetMedian, double targetP99 = -1, double targetRatio = -1) {
  const double med = percentile(real, 0.5), p99 = percentile(real, 0.99);
  const double bmed = percentile(bare, 0.5), bp99 = percentile(bare, 0.99);
  const bool meets = med <= targetMedian && (targetP99 < 0 || p99 <= targetP99) &&
                     (targetRatio <= 0 || (bmed > 0 && med / bmed <= targetRatio));
  QString target = QStringLiteral("median <= %1 ms").arg(targetMedian);
  if (targetP99 >= 0) target += QStringLiteral(", p99 <= %1 ms").arg(targetP99);
  if (targetRatio > 0) target += QStringLiteral(", ratio <= %1").arg(targetRatio);
  std::printf("%-*s %8d books  n=%-4d median %8.3f ms  p99 %8.3f ms | bare SQL median %8.3f ms  p99 %8.3f ms | "
              "ratio %6.1f | target %s: %s\n",
              kLabelWidth, what, books, int(real.size()), med, p99, bmed, bp99, bmed > 0 ? med / bmed : 0.0, qPrintable(target),
              meets ? "meets" : "misses");
  std::fflush(stdout);
}

inline double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// A period a report is timed over, its name and its target in ms.
struct Period {
  const char* what;
  QDate from, to;
  double target;
};

// Where a key's time goes: listens to the windows' named spans
// (foundation/StageTap.h) between begin() and end() and charges each moment
// to the innermost span open, the moments outside every span to "rest".
// The parts of one key add up to its total. print() gives, per part, the
// mean and the median over the keys (the means add up to the mean total,
// the medians need not) and how often the part was entered per key (the
// statements sent, for "statement").
class StageClock : public StageListener {
 public:
  StageClock() { setStageListener(this); }
  ~StageClock() override { setStageListener(nullptr); }
  StageClock(const StageClock&) = delete;
  StageClock& operator=(const StageClock&) = delete;

  void begin() {
    key_.clear();
    stack_.clear();
    running_ = true;
    t_.start();
    last_ = 0;
  }
  // The key's total in ms.
  double end() {
    charge();
    running_ = false;
    const qint64 total = last_;
    for (auto& [name, part] : key_) {
      parts_[name].ns.resize(keys_, 0);
      parts_[name].ns.push_back(part.ns);
      parts_[name].entered += part.entered;
    }
    ++keys_;
    totals_.push_back(total);
    return total / 1e6;
  }
  void enter(const char* stage) override {
    if (!running_) return;
    charge();
    // a span within one of its own name (an override calling its base) is
    // one entry
    if (stack_.empty() || std::strcmp(stack_.back(), stage) != 0) ++key_[stage].entered;
    stack_.push_back(stage);
  }
  void leave() override {
    if (!running_) return;
    charge();
    if (!stack_.empty()) stack_.pop_back();
  }
  // Resets what print() reports.
  void clear() {
    parts_.clear();
    totals_.clear();
    keys_ = 0;
  }
  // One line under a measure; `after` (ms per key, may be empty) is what
  // followed the timed key outside it (the window painted).
  void print(const QList<double>& after = {}) const {
    if (keys_ == 0) return;
    static const char* const order[] = {"statement",  "lookup",      "line values", "grid model",   "line rules",
                                        "totals",     "current line", "stock shown", "cursor",      "statement tap"};
    std::vector<std::string> names(std::begin(order), std::end(order));
    for (const auto& [name, part] : parts_)
      if (name != "rest" && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    names.push_back("rest");
    std::printf("%-*s where it goes, mean (median) ms:", kLabelWidth, "");
    for (const std::string& name : names) {
      const auto it = parts_.find(name);
      if (it == parts_.end()) continue;
      QList<double> ms;
      for (int k = 0; k < keys_; ++k) ms << (k < int(it->second.ns.size()) ? it->second.ns[k] : 0) / 1e6;
      const long long entered = name == "rest" ? 0 : it->second.entered;
      double sum = 0;
      for (double v : ms) sum += v;
      std::printf(" %s %.3f (%.3f)", name.c_str(), sum / keys_, percentile(ms, 0.5));
      if (entered > 0) std::printf(" x%.1f", double(entered) / keys_);
      std::printf(";");
    }
    QList<double> totals;
    double sum = 0;
    for (qint64 t : totals_) {
      totals << t / 1e6;
      sum += t / 1e6;
    }
    std::printf(" = total %.3f (%.3f)", sum / keys_, percentile(totals, 0.5));
    if (!after.isEmpty()) {
      double a = 0;
      for (double v : after) a += v;
      std::printf("; then painted %.3f (%.3f), outside the timed key", a / after.size(), percentile(after, 0.5));
    }
    std::printf("\n");
    std::fflush(stdout);
  }

 private:
  struct Part {
    qint64 ns = 0;
    long long entered = 0;
  };
  struct Parts {
    std::vector<qint64> ns;  // per key
    long long entered = 0;
  };
  void charge() {
    const qint64 now = t_.nsecsElapsed();
    key_[stack_.empty() ? std::string("rest") : std::string(stack_.back())].ns += now - last_;
    last_ = now;
  }
  QElapsedTimer t_;
  qint64 last_ = 0;
  bool running_ = false;
  std::vector<const char*> stack_;
  std::map<std::string, Part> key_;
  std::map<std::string, Parts> parts_;
  std::vector<qint64> totals_;
  int keys_ = 0;
};

}  // namespace zandor::bench
