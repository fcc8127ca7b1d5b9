#pragma once
// Excel workbooks. Reading: .xls through libfreexl, .xlsx through our own
// reader (zip + XML); both give rows of typed cells:
//   empty cell -> invalid QVariant, text -> QString, number -> double,
//   boolean -> bool, date -> QDate, date with time -> QDateTime.
// The sheet is chosen by name without regard to case ("sheet1" finds
// "Sheet1"; a trailing "$" as in "sheet1$" is ignored). Writing: .xlsx
// through libxlsxwriter with typed cells and simple styles.
#include <QColor>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

namespace zandor::platform {

// One row of a sheet. Only cells that hold a value take memory, so a row
// whose one cell sits in the last column (XFD) costs one cell; size() is
// the column after the last one set.
class SheetRow {
 public:
  int size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  QVariant at(int col) const { return cells_.value(col); }
  QVariant operator[](int col) const { return cells_.value(col); }
  QVariant& operator[](int col) {
    if (col >= size_) size_ = col + 1;
    return cells_[col];
  }
  void resize(int n);
  int cellCount() const { return static_cast<int>(cells_.size()); }
  // Every column up to size(), empty ones as invalid values.
  operator QVariantList() const;

 private:
  QMap<int, QVariant> cells_;
  int size_ = 0;
};

// The rows of a sheet, as sparse as its rows: a missing row reads as empty.
class SheetRows {
 public:
  int size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  void clear() {
    rows_.clear();
    size_ = 0;
  }
  void resize(int n);
  const SheetRow& operator[](int row) const;
  SheetRow& operator[](int row) {
    if (row >= size_) size_ = row + 1;
    return rows_[row];
  }
  int cellCount() const;

 private:
  QMap<int, SheetRow> rows_;
  int size_ = 0;
};

struct SheetData {
  QString name;                 // the sheet's own spelling
  SheetRows rows;               // from the sheet's first row; short rows are not padded
  // Why cells may be missing: the formula results of an .xls that could not
  // be read. (A formula that ended in an error reads as its error text,
  // "#DIV/0!", in both formats.)
  QStringList skippedCells;

  int rowCount() const { return static_cast<int>(rows.size()); }
  QVariant cell(int row, int col) const {
    if (row < 0 || row >= rows.size() || col < 0 || col >= rows[row].size()) return {};
    return rows[row][col];
  }
};

// What the readers take: past these a workbook is refused with a message
// (workbookTooLargeText) instead of being read into memory.
inline constexpr qint64 kMaxWorkbookFileBytes = 64ll << 20;  // the file itself
inline constexpr qint64 kMaxXlsxPartBytes = 256ll << 20;     // an .xlsx sheet or its shared strings, unpacked
inline constexpr int kMaxSheetCells = 2000000;               // cells of a sheet; .xls: rows × columns in use
// "太大，…": the end of the refusal, after "Excel文件 <path> ".
QString workbookTooLargeText();

// Sheet names of a workbook (.xls or .xlsx, told apart by content).
bool workbookSheetNames(const QString& path, QStringList& names, QString* error);
// Reads one sheet; an empty `sheet` reads the first one. False with a
// message naming the file and the fault (missing, foreign, damaged, no
// such sheet).
bool readWorkbookSheet(const QString& path, const QString& sheet, SheetData& out, QString* error);

// A sheet whose first row holds column captions: values by caption.
class SheetTable {
 public:
  SheetTable() = default;
  // `headerRow` is the index of the caption row in `data`.
  explicit SheetTable(SheetData data, int headerRow = 0);

  QStringList captions() const { return captions_; }
  // Caption compared trimmed and without regard to case; -1 when absent.
  int column(const QString& caption) const;
  bool hasColumn(const QString& caption) const { return column(caption) >= 0; }
  int rowCount() const { return static_cast<int>(data_.rows.size()) - first_; }
  QVariant value(int row, const QString& caption) const;
  QVariant value(int row, int column) const { return data_.cell(first_ + row, column); }
  // Text of a cell: numbers without a needless ".0", dates as yyyy-MM-dd.
  QString text(int row, const QString& caption) const;

 private:
  SheetData data_;
  QStringList captions_;
  QHash<QString, int> index_;
  int first_ = 0;
};

QString cellText(const QVariant& v);

struct CellStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  QColor color;          // font colour; invalid = automatic
  QString fontName;
  double fontSize = 0;   // 0 = default
  QString numFormat;     // e.g. "0.00"; dates get a date format by default

  QString key() const;
};

// Writes one .xlsx workbook. The file appears under its name only when
// close() succeeded.
class XlsxWriter {
 public:
  XlsxWriter();
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // `rowByRow`: rows are written in order, each row flushed to disk once
  // the next begins, so memory stays small for any number of rows (cells
  // of an earlier row can no longer be written).
  bool open(const QString& path, bool rowByRow = false);
  // Adds a sheet and makes it the one written to.
  bool addSheet(const QString& name);
  // Row and column from 0. A QString is written as text (an ISBN keeps its
  // leading zeros); numbers, booleans, dates and times keep their type.
  bool write(int row, int col, const QVariant& value, const CellStyle* style = nullptr);
  // A style made once for many cells (a column's number format), so that
  // writing a cell looks nothing up; null is the default style (dates and
  // times still get their date format).
  using Format = const void*;
  Format format(const CellStyle& style);
  bool write(int row, int col, const QVariant& value, Format format);
  bool setColumnWidth(int col, double width);
  bool close();
  QString errorString() const { return error_; }

 private:
  struct Impl;
  bool writeCell(int row, int col, const QVariant& value, void* format);
  std::unique_ptr<Impl> d_;
  QString error_;
};

// Convenience: one sheet with a caption row and the rows below it.
bool writeXlsxTable(const QString& path, const QString& sheet, const QStringList& captions,
                    const QVector<QVariantList>& rows, QString* error);

}  // namespace zandor::platform
