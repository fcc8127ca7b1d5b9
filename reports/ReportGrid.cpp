/*
 * Runs report statements behind a progress box that can cancel them, and shows the rows in a grid
 * with one footer row. A result is either held whole or opened paged, where a cursor supplies
 * further rows as the view scrolls and the footer takes its figures from the server. Those figures
 * come on the rows themselves, from a statement beside the first page, or later through a future
 * watcher, and sums_ collects them. A run number ties late figures to their result, so each new
 * result must raise it. A separate forward-only model feeds writers page by page.
 */
#include "reports/ReportGrid.h"


#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>
#include <memory>

#include "foundation/Db.h"
#include "foundation/RootForms.h"

namespace zandor::reports {

namespace {

// The progress box of a running report: window-modal, shown only when the
// statement takes a while. While the statement runs, closing the window asks
// the server to stop it and the window closes once the statement has ended:
// the callers of runReport still use the window when it returns, so it must
// not go away under them. The box is the window's child, so it is only held
// weakly (a window deleted outright takes it along, and stops the statement).
class DialogProgress : public QObject, public ReportProgress {
 public:
  explicit DialogProgress(QWidget* parent) : parent_(parent) {
    if (parent) {
      parent->installEventFilter(this);
      QObject::connect(parent, &QObject::destroyed, this, [this] { cancelNow(); });
    }
  }
  // The weak pointer is empty when the window went first, so the filter is only taken off a window
  // that still exists.
  ~DialogProgress() override {
    if (parent_) parent_->removeEventFilter(this);
  }
  void started(const std::function<void()>& cancel) override {
    cancel_ = cancel;
    running_ = true;
    // Minimum and maximum are both 0, which Qt draws as a busy bar: how far the statement has come
    // is not known.
    auto* d = new QProgressDialog(QStringLiteral("正在查询，请稍候...."), QStringLiteral("取消"), 0, 0, parent_.data());
    dialog_ = d;
    d->setWindowTitle(QStringLiteral("请稍候,正在处理...."));
    d->setWindowModality(Qt::WindowModal);
    // With closing and resetting by itself switched off, the box stays until finished() deletes
    // it.
    d->setAutoClose(false);
    d->setAutoReset(false);
    QObject::connect(d, &QProgressDialog::canceled, this, [this] { cancelNow(); });
    // The box is the timer's context object. A statement that ends after 300 ms deletes it in
    // finished(), the timer call is dropped with it and nothing flashes up.
    QTimer::singleShot(800, d, [d] { d->show(); });
  }
  // running_ goes false before anything else: the filter then lets the close posted below through,
  // and a late cancel does nothing.
  void finished() override {
    running_ = false;
    cancel_ = nullptr;
    delete dialog_.data();
    if (closeWanted_ && parent_) {
      QWidget* frame = parent_.data();
      if (auto* sub = qobject_cast<QMdiSubWindow*>(frame->parentWidget())) frame = sub;
      // Queued, so the window closes once control is back in an event loop and not underneath the
      // caller of runReport. With the frame as context the call lapses if the frame is deleted
      // first.
      QMetaObject::invokeMethod(frame, [frame] { frame->close(); }, Qt::QueuedConnection);
    }
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (running_ && watched == parent_.data() && event->type() == QEvent::Close) {
      closeWanted_ = true;
      cancelNow();
      event->ignore();
      // Returning true ends the event here, so the window's own closeEvent does not see a close
      // that is only put off.
      return true;
    }
    return false;
  }

 private:
  // Sends at most one stop request per run. The function is moved out and cleared before it is
  // called, so pressing 取消 and then closing the window, or a call that leads back here, finds
  // cancel_ empty.
  void cancelNow() {
    if (!running_ || !cancel_) return;
    const std::function<void()> cancel = std::move(cancel_);
    cancel_ = nullptr;
    cancel();
  }
  QPointer<QWidget> parent_;
  QPointer<QProgressDialog> dialog_;
  std::function<void()> cancel_;
  bool running_ = false;
  bool closeWanted_ = false;
};

}  // namespace

// The progress object lives just for this call, so its filter on the parent is gone when the
// result is returned. A null parent is allowed: there is no window to watch and the box has no
// parent.
ReportResult runReport(const ReportStatement& st, QWidget* parent) {
  DialogProgress progress(parent);
  return runReportInBackground(st, &progress);
}

ReportTableModel::ReportTableModel(QObject* parent) : QAbstractTableModel(parent) {}

ReportTableModel::~ReportTableModel() { stopLateSums(); }

void ReportTableModel::stopLateSums() {
  // nobody takes their figures any more: the server stops working them out
  if (stopLate_) stopLate_();
  stopLate_ = {};
}

// Columns may be set before or after a result. The map from grid column to result field depends on
// both, so it is rebuilt here and wherever result_ is replaced; a negative index in it reads as an
// empty cell.
void ReportTableModel::setColumns(const QVector<ReportColumn>& columns) {
  beginResetModel();
  columns_ = columns;
  footerCache_.clear();
  fieldOf_.clear();
  for (const ReportColumn& c : columns_) fieldOf_ << result_.fieldIndex(c.field);
  endResetModel();
  emit footerChanged();
}

// Replaces whatever was shown, paged or whole. The cursor is closed first, and raising lateRun_
// makes the finished handler of an older watcher drop its figures; that watcher still deletes
// itself there. result_ has to be in place before fieldOf_ is rebuilt from it.
void ReportTableModel::setResult(ReportResult r) {
  closeCursor();
  // the late sums of the result before are not this one's
  ++lateRun_;
  late_ = nullptr;
  stopLateSums();
  sums_ = ReportResult();
  beginResetModel();
  result_ = std::move(r);
  footerCache_.clear();
  fieldOf_.clear();
  for (const ReportColumn& c : columns_) fieldOf_ << result_.fieldIndex(c.field);
  endResetModel();
  emit footerChanged();
}

void ReportTableModel::clearResult() { setResult(ReportResult()); }

// With paged_ off, reading and footers rest on the held rows alone. The cursor object itself stays
// for the next openPaged.
void ReportTableModel::closeCursor() {
  if (paged_ && cursor_) cursor_->close();
  paged_ = false;
  pagedStatement_ = {};
}

// Builds the footer's select from the column list. A Sum on Qty and an Avg on Price give "select
// count(*) as zcount, sum(zs.qty) as s_qty, avg(zs.price) as a_price from (...) zs"; with inRows
// each figure gets "over ()" and stands beside zs.*. computeFooter and sum() look the figures up
// by these names, so the prefixes must agree in all three.
ReportStatement ReportTableModel::sumsStatement(const ReportStatement& st, bool inRows, SumsPart part) const {
  static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
  QStringList cols;
  // Set only when a column needs a figure. For SumsPart::All the count is wanted from the start,
  // but alone it does not justify a statement, so a grid with nothing but labels gets an empty
  // one.
  bool any = false;
  // "zcount" among the late fields: the count comes after the first page too
  const bool lateCount = st.lateFields.contains(QStringLiteral("zcount"));
  bool count = part == SumsPart::All || (part == SumsPart::Early && !lateCount);
  for (int i = 0; i < columns_.size(); ++i) {
    const ReportColumn& c = columns_[i];
    if (hiddenFooters_.contains(i)) continue;
    const QString f = c.field.toLower();
    if (c.footer == Footer::Count && part == SumsPart::Late && lateCount) count = true;
    if (c.footer == Footer::Count && count) any = true;
    // The field name is pasted into the SQL unquoted, so only names that are plain after
    // lower-casing get a server figure: Qty passes as qty, a name with a space or a Chinese
    // character does not.
    if ((c.footer != Footer::Sum && c.footer != Footer::Avg) || !plain.match(f).hasMatch()) continue;
    // Early takes the fields not listed as late and Late takes the listed ones, so no field is
    // summed in both parts. The lookup uses the lower-cased name, so lateFields has to hold
    // lower-case names.
    if (part != SumsPart::All && st.lateFields.contains(f) != (part == SumsPart::Late)) continue;
    // the field names come from the grid's fixed column list, never from input
    const QString key = (c.footer == Footer::Sum ? QStringLiteral("s_") : QStringLiteral("a_")) + f;
    const QString expr = QStringLiteral("%1(zs.%2)%3 as %4")
                             .arg(c.footer == Footer::Sum ? "sum" : "avg", f, inRows ? " over ()" : "", key);
    // Two grid columns with the same field and footer share one expression; otherwise the alias
    // would occur twice in the select.
    if (!cols.contains(expr)) cols << expr;
    any = true;
  }
  if (!any) return {};
  if (count) cols.prepend(inRows ? QStringLiteral("count(*) over () as zcount") : QStringLiteral("count(*) as zcount"));
  if (part != SumsPart::All && cols.isEmpty()) return {};
  if (part == SumsPart::Late)
    return {QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from (") + st.lateRows +
                QStringLiteral(") zs"),
            st.lateParams};
  if (part == SumsPart::Early) {
    // late fields without rows of their own for the rest: the statement's
    const bool own = st.sumsRows.isEmpty();
    return {QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from (") +
                (own ? withoutFinalOrder(st.sql) : st.sumsRows) + QStringLiteral(") zs"),
            own ? st.params : st.sumsParams};
  }
  // The inRows branch relies on this text being the front part of st.sql: mid(rows.size()) is then
  // the final order clause, which goes back on outside the wrapper.
  const QString rows = withoutFinalOrder(st.sql);
  if (inRows) {
    // the statement's rows with the sums over all of them on each, in its
    // own order (which names its output columns)
    ReportStatement out{QStringLiteral("select zs.*, ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from (") +
                            rows + QStringLiteral(") zs") + st.sql.mid(rows.size()),
                        st.params};
    // A window over all rows can give its first row only once the last one is known.
    out.wholeFirst = true;
    return out;
  }
  return {QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from (") + rows +
              QStringLiteral(") zs"),
          st.params};
}

// Clears the grid, settles where the footer figures come from, runs the statement and only then
// resets the model. Because of the clearing at the start, a failed or cancelled run leaves an
// empty grid and not the old rows.
bool ReportTableModel::openPaged(const ReportStatement& st, QWidget* progressParent, ReportResult* failure) {
  clearResult();
  if (!cursor_) cursor_ = std::make_shared<ReportCursor>();
  // a model deleted while the statement runs leaves the cursor to this call
  const std::shared_ptr<ReportCursor> cursor = cursor_;
  const QPointer<ReportTableModel> self(this);
  // A statement whose first row comes only after the last is worked out
  // gets its footer's sums on its rows (a window over all of them, a short
  // pass over the result) instead of working the result out a second time
  // on another connection.
  // A statement with rows of its own for the footer sums them beside the
  // first page, and the late fields after it.
  const bool apart = !st.sumsRows.isEmpty() || !st.lateFields.isEmpty();
  // Carried means the statement's own rows already bring the footer fields, so no aggregate is
  // built for the first page. This takes precedence over the other two ways.
  const bool carried = st.sumsInRows;
  const bool inRows = !carried && !apart && st.wholeFirst && footers_ && !sumsStatement(st).sql.isEmpty();
  // When this is not empty the cursor gets it together with the main statement and its answer
  // lands in agg.
  const ReportStatement sums = footers_ && !inRows && !carried
                                   ? sumsStatement(st, false, apart ? SumsPart::Early : SumsPart::All)
                                   : ReportStatement{};
  ReportResult agg;
  ReportResult first;
  {
    DialogProgress progress(progressParent);
    first = cursor->open(inRows ? sumsStatement(st, true) : st, kPageRows, &progress,
                         sums.sql.isEmpty() ? nullptr : &sums, &agg);
  }
  // The window, and this model with it, may be gone by now, so no member is touched before this
  // check.
  if (!self) return false;
  if (!first.ok || first.cancelled) {
    if (failure) *failure = first;
    return false;
  }
  if (apart && sums.sql.isEmpty() && footers_) {
    // every figure is late: an empty row for them to land in
    agg = ReportResult();
    agg.ok = true;
    agg.rows << QVariantList();
  }
  if (inRows || carried) {
    // every row carries the sums: the first one's (none: a count of 0)
    agg = ReportResult();
    agg.ok = true;
    QVariantList sumsRow;
    for (int c = 0; c < first.fields.size(); ++c) {
      const QString& f = first.fields[c];
      if (f != QLatin1String("zcount") && !f.startsWith(QLatin1String("s_")) && !f.startsWith(QLatin1String("a_")))
        continue;
      agg.fields << f;
      // With no rows there is nothing to copy from: zcount becomes 0 and the sums stay null, which
      // computeFooter later shows as a zero.
      sumsRow << (first.rows.isEmpty() ? (f == QLatin1String("zcount") ? QVariant(0) : QVariant()) : first.rows[0][c]);
    }
    agg.rows << sumsRow;
  }
  beginResetModel();
  result_ = std::move(first);
  paged_ = true;
  pagedStatement_ = st;
  // A failed aggregate does not fail the report: the rows are shown and the sums in the footer
  // stay blank.
  sums_ = agg.ok ? agg : ReportResult();
  footerCache_.clear();
  fieldOf_.clear();
  for (const ReportColumn& c : columns_) fieldOf_ << result_.fieldIndex(c.field);
  endResetModel();
  emit footerChanged();
  // Started last, since clearResult has already raised the run number and applyLateSums needs the
  // one row of sums_ to add its figures to.
  if ((apart || carried) && footers_ && sums_.ok) startLateSums(sumsStatement(st, false, SumsPart::Late));
  return true;
}

// Starts the second round of footer figures in the background; an empty statement means that no
// shown column waits for one.
void ReportTableModel::startLateSums(const ReportStatement& late) {
  if (late.sql.isEmpty()) return;
  auto* watch = new QFutureWatcher<ReportResult>(this);
  late_ = watch;
  const int run = lateRun_;
  connect(watch, &QFutureWatcher<ReportResult>::finished, this, [this, watch, run] {
    // If the user has run another report meanwhile, run is for example 3 and lateRun_ 4, and the
    // figures are dropped.
    if (run == lateRun_) applyLateSums(watch->result());
    if (late_ == watch) late_ = nullptr;
    watch->deleteLater();
  });
  LateReport running = runReportLater(late);
  stopLate_ = running.stop;
  // The future is set after the connection is made, so one that has already ended still reaches
  // the handler.
  watch->setFuture(running.rows);
}

// Adds the late figures as further fields to the single row of sums_. A failure is logged and the
// footers concerned stay blank.
void ReportTableModel::applyLateSums(const ReportResult& r) {
  if (!r.ok || r.rows.isEmpty() || !paged_ || sums_.rows.isEmpty()) {
    if (!r.ok && !r.error.isEmpty()) db::logError(QStringLiteral("report"), r.error);
    return;
  }
  for (int c = 0; c < r.fields.size(); ++c) {
    // After waitForLateSums the finished signal still arrives and brings the same figures again;
    // fields already present are skipped, so the second call adds nothing.
    if (sums_.hasField(r.fields[c])) continue;
    sums_.fields << r.fields[c];
    sums_.rows[0] << r.rows[0].value(c);
  }
  footerCache_.clear();
  emit footerChanged();
}

// Blocks the calling thread until the figures are there, and returns at once when none are under
// way. Call it before printing or reading a footer that must be complete.
void ReportTableModel::waitForLateSums() {
  const QPointer<QFutureWatcher<ReportResult>> watch = late_;
  if (!watch) return;
  watch->waitForFinished();
  // its signal is still to come: the figures are taken now
  applyLateSums(watch->result());
  late_ = nullptr;
}

bool ReportTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && paged_ && cursor_ && !cursor_->atEnd();
}

void ReportTableModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  ReportResult page = cursor_->next(kPageRows);
  if (!page.ok) db::logError(QStringLiteral("report"), page.error);
  // An empty page must stop here, since the insert range below would end before it starts.
  if (page.rows.isEmpty()) return;
  const int from = static_cast<int>(result_.rows.size());
  // The last index is inclusive: with 500 rows held and a page of 500, rows 500 to 999 are
  // announced. The count is taken before the append.
  beginInsertRows(QModelIndex(), from, from + static_cast<int>(page.rows.size()) - 1);
  result_.rows.append(std::move(page.rows));
  endInsertRows();
}

void ReportTableModel::fetchAll() {
  // what is read whole (print, export, list actions) goes in large pages:
  // each page is a round trip to the server
  while (canFetchMore()) {
    // That is 20 * 500 = 10000 rows a trip, so 25000 remaining rows fill three pages instead of
    // fifty.
    ReportResult page = cursor_->next(20 * kPageRows);
    if (!page.ok) db::logError(QStringLiteral("report"), page.error);
    if (page.rows.isEmpty()) continue;
    const int from = static_cast<int>(result_.rows.size());
    beginInsertRows(QModelIndex(), from, from + static_cast<int>(page.rows.size()) - 1);
    result_.rows.append(std::move(page.rows));
    endInsertRows();
  }
}

// Although const, this can block on the server and insert rows into the attached view. Code that
// wants just the rows read so far uses fetched(). The reference is to the member, so the next
// result replaces what it shows.
const ReportResult& ReportTableModel::result() const {
  // reading on changes what the grid shows, not what the result is
  if (canFetchMore()) const_cast<ReportTableModel*>(this)->fetchAll();
  return result_;
}

// Call this before openPaged. A hidden column's figure is not asked for, so one shown again
// afterwards can have a blank footer until the statement is run anew.
void ReportTableModel::setColumnFooterHidden(int column, bool hidden) {
  if (hidden == hiddenFooters_.contains(column)) return;
  if (hidden) hiddenFooters_.insert(column);
  else hiddenFooters_.remove(column);
  footerCache_.remove(column);
}

// This too belongs before openPaged, which asks the server for no figures while footers are off.
// Label texts show either way.
void ReportTableModel::setFootersEnabled(bool on) {
  footers_ = on;
  footerCache_.clear();
  emit footerChanged();
}

int ReportTableModel::columnOf(const QString& field) const {
  for (int i = 0; i < columns_.size(); ++i)
    if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

int ReportTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(result_.rows.size());
}

int ReportTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// An invalid value comes back for a column whose field the result lacks and for a row not read
// yet; this does not fetch.
QVariant ReportTableModel::raw(int row, int column) const {
  const int f = fieldOf_.value(column, -1);
  if (f < 0 || row < 0 || row >= result_.rows.size()) return {};
  return result_.rows[row].value(f);
}

namespace {
bool isNumeric(Fmt f) { return f == Fmt::Int || f == Fmt::Money || f == Fmt::Price || f == Fmt::Discount; }

// The text of a cell. Null gives an empty text and not a zero, so a missing amount can be told
// from an amount of 0.
QString shown(const QVariant& v, Fmt fmt) {
  if (v.isNull() || !v.isValid()) return {};
  switch (fmt) {
    case Fmt::Int: return Decimal::fromVariant(v).toString();
    case Fmt::Money: return Decimal::fromVariant(v).rounded(2).toString(2);
    case Fmt::Price: return Decimal::fromVariant(v).rounded(2).toString(2);
    case Fmt::Discount: return Decimal::fromVariant(v).rounded(4).toString();
    case Fmt::DateTime: return v.toDateTime().toString(QString::fromLatin1(zandor::kDateTimeFormat));
    case Fmt::Date: return v.toDate().toString(QString::fromLatin1(zandor::kDateFormat));
    case Fmt::Text: break;
  }
  return v.toString();
}

// The same choice of format as shown(), but as values for an export. Money, prices and discounts
// are not rounded here, so a written cell can hold more decimals than the grid displays.
QVariant typed(const QVariant& v, Fmt fmt) {
  if (v.isNull() || !v.isValid()) return {};
  switch (fmt) {
    case Fmt::Int: return Decimal::fromVariant(v).toLongLong();
    case Fmt::Money:
    case Fmt::Price:
    case Fmt::Discount: return Decimal::fromVariant(v).toDouble();
    case Fmt::DateTime: return v.toDateTime();
    case Fmt::Date: return v.toDate();
    case Fmt::Text: break;
  }
  return v.toString();
}
}  // namespace

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= columns_.size()) return {};
  const Fmt fmt = columns_[index.column()].fmt;
  if (role == Qt::DisplayRole) {
    const QVariant v = raw(index.row(), index.column());
    return typed_ ? typed(v, fmt) : QVariant(shown(v, fmt));
  }
  // The edit role gives the stored value, whether typed values are switched on or not.
  if (role == Qt::EditRole) return raw(index.row(), index.column());
  if (role == Qt::TextAlignmentRole && isNumeric(fmt)) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
    return columns_[section].caption;
  return QAbstractTableModel::headerData(section, o, role);
}

// Takes the server's figure when the paged footer has one. Otherwise result() reads a paged report
// to its end and the rows are added up here, which can take many trips for a field without a Sum
// footer. Nulls are skipped, and an unknown field gives a default Decimal.
Decimal ReportTableModel::sum(const QString& field) const {
  if (paged_ && sums_.hasField(QStringLiteral("s_") + field.toLower())) {
    const QVariant v = sums_.value(0, QStringLiteral("s_") + field.toLower());
    return v.isNull() ? Decimal() : Decimal::fromVariant(v);
  }
  const ReportResult& all = result();
  const int f = all.fieldIndex(field);
  Decimal s;
  if (f < 0) return s;
  for (const QVariantList& row : all.rows)
    if (!row.value(f).isNull()) s += Decimal::fromVariant(row.value(f));
  return s;
}

// Empty texts are cached as well, so whatever changes the columns, the result or sums_ has to
// clear the cache, as applyLateSums does; otherwise a blank late sum would stay blank.
QString ReportTableModel::footerText(int column) const {
  if (column < 0 || column >= columns_.size()) return {};
  if (const auto it = footerCache_.constFind(column); it != footerCache_.constEnd()) return it.value();
  return footerCache_[column] = computeFooter(column);
}

QString ReportTableModel::computeFooter(int column) const {
  const ReportColumn& c = columns_[column];
  // Before the checks below, so a label such as 合计 shows even with no result open or with footers
  // off.
  if (c.footer == Footer::Label) return c.label;
  if (!footers_ || !result_.ok || hiddenFooters_.contains(column)) return {};
  if (paged_) {
    // the server's figures over every row, read or not
    const QString f = c.field.toLower();
    switch (c.footer) {
      case Footer::Count: return sums_.value(0, QStringLiteral("zcount")).toString();
      case Footer::Sum: {
        // a late sum not come yet shows nothing, never a 0
        if (!sums_.ok || !sums_.hasField(QStringLiteral("s_") + f)) return {};
        // The field is there but null when no row had a value, and that counts as a sum of 0. A
        // Sum on a Text column is formatted as money.
        const QVariant v = sums_.value(0, QStringLiteral("s_") + f);
        return shown(v.isNull() ? QStringLiteral("0") : v.toString(),
                     c.fmt == Fmt::Int ? Fmt::Int : (c.fmt == Fmt::Text ? Fmt::Money : c.fmt));
      }
      case Footer::Avg: {
        // Unlike a sum, an average over nothing is left blank.
        const QVariant v = sums_.value(0, QStringLiteral("a_") + f);
        return v.isNull() ? QString() : Decimal::fromVariant(v).rounded(4).toString();
      }
      default: return {};
    }
  }
  switch (c.footer) {
    case Footer::Count: return QString::number(result_.rows.size());
    case Footer::Sum: return shown(sum(c.field).toString(), c.fmt == Fmt::Int ? Fmt::Int : (c.fmt == Fmt::Text ? Fmt::Money : c.fmt));
    // Divides by the number of non-null values, as SQL avg does: 10, null and 20 give 30 / 2 = 15,
    // not 10.
    case Footer::Avg: {
      const int f = result_.fieldIndex(c.field);
      Decimal s;
      int n = 0;
      for (const QVariantList& row : result_.rows)
        if (f >= 0 && !row.value(f).isNull()) {
          s += Decimal::fromVariant(row.value(f));
          ++n;
        }
      return n ? (s / Decimal(n)).rounded(4).toString() : QString();
    }
    default: return {};
  }
}

ReportStreamModel::ReportStreamModel(const QVector<ReportColumn>& columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), cursor_(std::make_unique<ReportCursor>()) {}

ReportStreamModel::ReportStreamModel(QObject* parent)
    : QAbstractTableModel(parent), raw_(true), cursor_(std::make_unique<ReportCursor>()) {}

ReportStreamModel::~ReportStreamModel() = default;

// Starts over from row 0, so one object can serve several statements in turn. After a failure the
// model has no rows and no columns, and failure tells the caller why.
bool ReportStreamModel::open(const ReportStatement& st, QWidget* progressParent, ReportResult* failure) {
  beginResetModel();
  page_ = ReportResult();
  pageStart_ = 0;
  rows_ = 0;
  fieldOf_.clear();
  ReportResult first;
  {
    DialogProgress progress(progressParent);
    cursor_->setCounting(true);
    first = cursor_->open(st, kStreamPageRows, &progress);
  }
  const bool ok = first.ok && !first.cancelled;
  if (ok) {
    page_ = std::move(first);
    // The cursor counts in 64 bits while a Qt model counts rows in int, so a larger count is
    // capped at the int maximum.
    rows_ = int(std::min<qlonglong>(cursor_->rowCount(), std::numeric_limits<int>::max()));
    if (raw_) {
      // In raw mode the columns are the statement's fields in their own order, so the map is the
      // identity.
      for (int c = 0; c < page_.fields.size(); ++c) fieldOf_ << c;
    } else {
      for (const ReportColumn& c : columns_) fieldOf_ << page_.fieldIndex(c.field);
    }
  } else if (failure) {
    *failure = first;
  }
  endResetModel();
  return ok;
}

// Moves forward until the page holds the row, and tells whether it does. For row 4500 with full
// pages of 2000, pageStart_ goes 0, 2000, 4000 and the row is number 500 of that page. Asking for
// row 1999 afterwards gives false, as its page has been dropped.
bool ReportStreamModel::advanceTo(int row) const {
  while (row >= pageStart_ + page_.rows.size() && !cursor_->atEnd()) {
    // Has to come before the rows are replaced: the step is the size of the page being left.
    pageStart_ += page_.rows.size();
    ReportResult next = cursor_->next(kStreamPageRows);
    if (!next.ok) db::logError(QStringLiteral("report"), next.error);
    // Only the rows are exchanged; the field names stay those of the first page, on which fieldOf_
    // and the headers depend.
    page_.rows = std::move(next.rows);
  }
  return row >= pageStart_ && row < pageStart_ + page_.rows.size();
}

int ReportStreamModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ReportStreamModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(fieldOf_.size());
}

// Readers must go through the rows in ascending order. A single look at a row far ahead discards
// the pages before it, and their cells read as empty from then on. Columns within one row may be
// read in any order.
QVariant ReportStreamModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= fieldOf_.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
    return {};
  if (!advanceTo(index.row())) return {};
  const int f = fieldOf_[index.column()];
  const QVariant v = f < 0 ? QVariant() : page_.rows[index.row() - pageStart_].value(f);
  return raw_ || role == Qt::EditRole ? v : typed(v, columns_[index.column()].fmt);
}

QVariant ReportStreamModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < fieldOf_.size())
    return raw_ ? page_.fields.value(section) : columns_[section].caption;
  return QAbstractTableModel::headerData(section, o, role);
}

namespace {
// A one-row model that stores nothing and asks the main model for its footer texts. It resets with
// the main model, because the column count may have changed, and on footerChanged, when late sums
// arrive.
class FooterModel : public QAbstractTableModel {
 public:
  explicit FooterModel(ReportTableModel* main) : QAbstractTableModel(main), main_(main) {
    connect(main_, &ReportTableModel::footerChanged, this, [this] {
      beginResetModel();
      endResetModel();
    });
    connect(main_, &QAbstractItemModel::modelReset, this, [this] {
      beginResetModel();
      endResetModel();
    });
  }
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 1; }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : main_->columnCount(); }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role == Qt::DisplayRole) return main_->footerText(i.column());
    if (role == Qt::TextAlignmentRole) return main_->data(main_->index(0, i.column()), role);
    return {};
  }

 private:
  ReportTableModel* main_;
};
}  // namespace

ReportGrid::ReportGrid(QWidget* parent) : QWidget(parent) {
  model_ = new ReportTableModel(this);
  view_ = new QTableView(this);
  view_->setObjectName(QStringLiteral("DBGridEh1"));
  view_->setModel(model_);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setToolTip(QStringLiteral("双击可看到详细资料"));
  view_->verticalHeader()->setDefaultSectionSize(22);
  view_->verticalHeader()->hide();
  // Created before the modelReset connection to syncFooter below. Qt calls slots in the order they
  // were connected, so the footer already has its new columns when their widths are set.
  footerModel_ = new FooterModel(model_);
  footer_ = new QTableView(this);
  footer_->setObjectName(QStringLiteral("footer"));
  footer_->setModel(footerModel_);
  footer_->horizontalHeader()->hide();
  footer_->verticalHeader()->hide();
  footer_->setFocusPolicy(Qt::NoFocus);
  footer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  footer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  footer_->setFixedHeight(24);
  footer_->setSelectionMode(QAbstractItemView::NoSelection);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(view_);
  lay->addWidget(footer_);
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int i, int, int w) { footer_->setColumnWidth(i, w); });
  // The footer's scroll bar is only hidden; setting its value still moves the row along with the
  // grid.
  connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_->horizontalScrollBar(),
          &QScrollBar::setValue);
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { syncFooter(); });
  connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
    if (i.isValid()) emit rowDoubleClicked(i.row());
  });
}

// A reset can bring new columns, so widths and hidden state are copied afresh from the grid.
// Between resets, sectionResized and setColumnHidden keep the two in step.
void ReportGrid::syncFooter() {
  for (int c = 0; c < model_->columnCount(); ++c) {
    footer_->setColumnWidth(c, view_->columnWidth(c));
    footer_->setColumnHidden(c, view_->isColumnHidden(c));
  }
}

// With no current cell the first row stands in, so an action works on row 0 without a click; -1
// comes back only for an empty grid.
int ReportGrid::currentRow() const {
  const QModelIndex i = view_->currentIndex();
  if (i.isValid()) return i.row();
  return model_->rowCount() > 0 ? 0 : -1;
}

QVector<int> ReportGrid::selectedRows() const {
  QVector<int> rows;
  if (view_->selectionModel())
    for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows << i.row();
  // The selection model gives rows in the order of its ranges, so they are sorted: rows 7 and 2
  // come back as 2, 7.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Three places have to agree: the model, which then leaves the column's sum out of its statement,
// the grid and the footer row. A field without a grid column is ignored.
void ReportGrid::setColumnHidden(const QString& field, bool hidden) {
  const int c = model_->columnOf(field);
  if (c < 0) return;
  model_->setColumnFooterHidden(c, hidden);
  view_->setColumnHidden(c, hidden);
  footer_->setColumnHidden(c, hidden);
}

}  // namespace zandor::reports
