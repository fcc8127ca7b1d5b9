#pragma once
// What the files of the site exchange share among themselves, not for other
// callers: the statement builder, a table's shape, the selection of the rows
// a run moves, and the marks made while a run goes on. The map of the files
// is in docs/architecture.md.
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "admin/SiteExchange.h"

namespace zandor::admin {

namespace exchange {

// A statement built piece by piece with its values bound in text order.
struct Sql {
  QString text;
  QVariantList params;
  Sql& operator<<(const QString& s) {
    text += s;
    return *this;
  }
  Sql& bind(const QVariant& v) {
    text += QLatin1Char('?');
    params << v;
    return *this;
  }
  Sql& append(const Sql& o) {
    text += o.text;
    params += o.params;
    return *this;
  }
};

inline QString lower(const QString& s) { return s.toLower(); }

// Runs `s` on db: false with the error (and a rule's refusal) when it failed.
bool runOn(QSqlDatabase db, const Sql& s, QString* error, QString* refusal = nullptr);
// `s` as a quoted SQL literal.
QString sqlText(const QString& s);

// Rows of the source site's own department that changed inside the window
// and were not sent yet. A row without a department code was made here.
// Line tables carry no code: their bill's header decides. `marksUnsent`:
// a row marked by a run whose end is not known yet (its part's transaction
// noted in SYS_EXCHMARK, taken back by the next run) counts as waiting, as
// it will be sent again.
Sql exchangeFilter(const ExchangeTable& t, bool hasStoreNo1, bool stock, const QString& code, const QDateTime& from,
                   const QDateTime& toExclusive, int stockLib, const QString& shop = {}, bool marksUnsent = false);

// A selection of the rows to move that fails stops the run with what every
// failed query shows: "系统数据出错:" and its statement.
bool selectionFailed(ExchangeResult& r, const QString& what, const QString& statement, const QString& error);
// Delivered and received quantities of the orders a run touched summed
// again at the receiving site (SiteExchangeCopy.cpp).
bool rederiveDeliveries(QSqlDatabase dst, QString* err);

// What the window says when a step failed: nothing of the run was written.
QString stepFailed(const QString& table);

// `work` on a connection of its own, cloned from the connection `from`,
// opened, used and closed in a thread of the pool; the error it met, or an
// empty text.
QFuture<QString> onClone(const QString& from, std::function<QString(QSqlDatabase)> work, QThreadPool* pool = nullptr);

}  // namespace exchange

struct TableShape {
  QStringList columns;   // lower case, table order
  QStringList identity;  // identity or generated columns and the stock booking number: the destination fills them
  QString pk;            // single primary key column, lower case
  QString pkType;
  bool hasStoreNo1 = false;
};

// What a step took at the sending site: its shape there, the keys taken
// and their entry in SiteExchange::takes_.
struct StepTake {
  TableShape ss;
  qint64 rows = -1;
  int index = -1;
};

// The marks of a run's rows made while the run goes on. A mark is an update
// of a row and of each of its index entries, and a shop's first send marks
// millions of rows: made after the other site's commit, the marks were a
// sixth of the send. Once the other site has written a step (or holds a
// later step's rows copied ahead), the step's keys are handed over to a
// list the marking connections see (zx_mark: the run's own list is in its
// transaction, not committed before the other site's), and its parts are
// marked by a few connections of their own, each part in a transaction of
// its own, while this connection goes on with the next steps. Each part
// notes its transaction in SYS_EXCHMARK, so that the marks of a run that
// does not end well are taken back (zandor_exchange_unmark): by the run
// itself when the other site failed, or by the next run when this program
// stopped first.
struct EarlyMarks {
  EarlyMarks(QString source, int markers, int lateMarkers)
      : source(std::move(source)), markers(markers), lateMarkers(std::max(markers, lateMarkers)) {
    pool.setMaxThreadCount(this->lateMarkers);
  }
  ~EarlyMarks();
  EarlyMarks(const EarlyMarks&) = delete;
  EarlyMarks& operator=(const EarlyMarks&) = delete;
  // The hand-over connection and an empty list (at the first hand-over).
  bool open(QString* err);
  // The keys of a take (its parts firstPart .. firstPart + rows / partRows
  // of zx_sent at src) handed over (`copyKeys`, while the other site still
  // writes), and its parts queued for the markers once its rows are there
  // (`queue`).
  bool copyKeys(QSqlDatabase src, int firstPart, qint64 rows, int partRows, QString* err);
  void queue(int firstPart, qint64 rows, int partRows, const QString& table);
  // Waits for the markers. `kept`: the other site has committed, so the
  // marks stand; otherwise the parts not begun are dropped and every mark
  // of the run is taken back. False when some rows were left unmarked.
  bool finish(bool kept);
  // A marker's work on its connection: parts from the queue until it is
  // closed; the error it stopped at, or an empty text.
  QString work(QSqlDatabase db);

  // Starts markers, each on a connection of its own, until upTo run.
  void startMarkers(int upTo);
  // The tables whose queued parts are all marked.
  QStringList markedTables();

  const QString source;  // the sending site's connection, cloned by each marker
  // Markers while the other site writes (they write the log beside it, and
  // have its whole time to mark in), and once it has committed.
  const int markers;
  const int lateMarkers;
  QString keysName;  // the connection the keys are handed over on
  QThreadPool pool;  // the markers' own, so that each starts at once
  std::mutex m;
  std::condition_variable ready;
  std::deque<QPair<QString, int>> parts;
  QHash<QString, int> partsLeft;  // each table's parts queued and not marked yet
  qint64 queued = 0;  // rows
  bool closed = false;
  bool dropped = false;
  bool finished = false;
  QVector<QFuture<QString>> running;
};

}  // namespace zandor::admin
