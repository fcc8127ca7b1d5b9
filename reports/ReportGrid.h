#pragma once
// The result grid of the report and analysis windows: the rows of a report
// statement, shown with captions and formats per column, and one footer row
// below (sum, count, average or a label per column) that follows the grid's
// column widths and scrolling. A small result is held whole (setResult); a
// report that may run to a year of lines is opened paged (openPaged): the
// grid holds the pages scrolled to, and the footer comes from one aggregate
// statement over the same rows.
#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>

#include "foundation/Decimal.h"
#include "reports/ReportQuery.h"

namespace zandor::reports {

enum class Footer { None, Sum, Count, Avg, Label };
enum class Fmt { Text, Int, Money, Price, Discount, DateTime, Date };

struct ReportColumn {
  QString field;      // result field (any case)
  QString caption;
  Fmt fmt = Fmt::Text;
  Footer footer = Footer::None;
  QString label;      // Footer::Label text ("合计：")
};

// Runs the statement on a worker thread (runReportInBackground) with a
// progress box over `parent` that appears when it takes long and whose
// "取消" stops the statement on the server.
ReportResult runReport(const ReportStatement& st, QWidget* parent);

class ReportTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ReportTableModel(QObject* parent = nullptr);
  ~ReportTableModel() override;

  void setColumns(const QVector<ReportColumn>& columns);
  const QVector<ReportColumn>& columns() const { return columns_; }
  void setResult(ReportResult r);
  void clearResult();
  // Runs `st` paged: the first page shows at once, scrolling fetches the
  // next; the footer's sums, averages and count are worked out by the
  // server (unless the footers are off). Progress box and cancel as
  // runReport. False when it failed or was cancelled (the grid is empty).
  bool openPaged(const ReportStatement& st, QWidget* progressParent, ReportResult* failure = nullptr);
  bool isPaged() const { return paged_; }
  // The statement of the paged result shown (empty when not paged).
  const ReportStatement& pagedStatement() const { return pagedStatement_; }
  // True while the grid holds only part of the result.
  bool isPartial() const { return canFetchMore(); }
  // A statement with late footer fields (ReportStatement::lateFields) shows
  // their sums once they come, after the first page; this waits for them.
  void waitForLateSums();
  static constexpr int kPageRows = 500;
  // The whole result: a paged one is read to its end first (prints,
  // exports and list actions see every row).
  const ReportResult& result() const;
  // The rows read so far, and one value of them (never reads on).
  const ReportResult& fetched() const { return result_; }
  QVariant value(int row, const QString& field) const { return result_.value(row, field); }
  bool isOpen() const { return result_.ok; }
  // Typed values (numbers as numbers) instead of shown texts: what an
  // export writes.
  void setTypedValues(bool typed) { typed_ = typed; }
  void setFootersEnabled(bool on);
  bool footersEnabled() const { return footers_; }
  // A hidden grid column shows no footer, so a paged result does not ask the
  // server for its sum (its field may be one the statement leaves out).
  void setColumnFooterHidden(int column, bool hidden);

  int columnOf(const QString& field) const;  // grid column of a field, -1
  // The footer's text of a grid column ("" when none).
  QString footerText(int column) const;
  // Sum of a result field over all rows.
  Decimal sum(const QString& field) const;

  bool canFetchMore(const QModelIndex& parent = {}) const override;
  void fetchMore(const QModelIndex& parent = {}) override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 signals:
  void footerChanged();

 private:
  QVariant raw(int row, int column) const;
  QString computeFooter(int column) const;
  void closeCursor();
  void fetchAll();
  // the footer's aggregate statement over `st`'s rows (empty: nothing to
  // sum); `inRows`: `st`'s rows in its order, each with those figures;
  // `part`: of a statement with rows of its own for the footer, the sums
  // beside the first page (Early) or the late fields (Late)
  enum class SumsPart { All, Early, Late };
  ReportStatement sumsStatement(const ReportStatement& st, bool inRows = false, SumsPart part = SumsPart::All) const;
  void startLateSums(const ReportStatement& late);
  void applyLateSums(const ReportResult& r);
  void stopLateSums();
  QVector<ReportColumn> columns_;
  QVector<int> fieldOf_;  // result field index per grid column
  ReportResult result_;
  // the paged results' cursor, kept with its connection for the next run
  std::shared_ptr<ReportCursor> cursor_;
  bool paged_ = false;
  ReportStatement pagedStatement_;
  ReportResult sums_;                     // the server's footer figures, one row
  // the late footer sums under way, and the run they belong to
  QPointer<QFutureWatcher<ReportResult>> late_;
  int lateRun_ = 0;
  std::function<void()> stopLate_;  // stops the late sums under way
  // footer texts per grid column, worked out once per result (a repaint
  // asks for them again and again)
  mutable QHash<int, QString> footerCache_;
  bool typed_ = false;
  bool footers_ = true;
  QSet<int> hiddenFooters_;
};

// Every row of a statement, read forward from a cursor of its own in large
// pages while a writer asks for them in row order; only the current page is
// held, so an export or a print of a year of lines costs the memory of one
// page, and the grid that listed them keeps only what it showed. rowCount()
// is counted in the cursor's snapshot before the first row. A row already
// passed reads as empty.
class ReportStreamModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Columns: the grid's, typed values as an export writes them.
  explicit ReportStreamModel(const QVector<ReportColumn>& columns, QObject* parent = nullptr);
  // No columns: every field of the statement under its own name, raw values
  // (what a print template reads).
  explicit ReportStreamModel(QObject* parent = nullptr);
  ~ReportStreamModel() override;

  // Runs `st` with the progress box and 取消 of runReport over
  // `progressParent`; false when it failed or was cancelled.
  bool open(const ReportStatement& st, QWidget* progressParent, ReportResult* failure = nullptr);
  // The field names of the statement (after open).
  const QStringList& fields() const { return page_.fields; }
  static constexpr int kStreamPageRows = 2000;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  bool advanceTo(int row) const;
  QVector<ReportColumn> columns_;
  bool raw_ = false;
  QVector<int> fieldOf_;
  std::unique_ptr<ReportCursor> cursor_;
  mutable ReportResult page_;
  mutable qsizetype pageStart_ = 0;
  int rows_ = 0;
};

// Grid + footer row.
class ReportGrid : public QWidget {
  Q_OBJECT
 public:
  explicit ReportGrid(QWidget* parent = nullptr);
  ReportTableModel* model() const { return model_; }
  QTableView* view() const { return view_; }
  QTableView* footerView() const { return footer_; }
  int currentRow() const;
  QVector<int> selectedRows() const;
  void setColumnHidden(const QString& field, bool hidden);

 signals:
  void rowDoubleClicked(int row);

 private:
  void syncFooter();
  ReportTableModel* model_;
  QTableView* view_;
  QTableView* footer_;
  QAbstractTableModel* footerModel_;
};

}  // namespace zandor::reports
