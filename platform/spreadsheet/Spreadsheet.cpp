/*
 * Reads worksheets from .xls and .xlsx files into one cell model and writes .xlsx files. Reading
 * first refuses oversized files, then picks the reader by the file's leading bytes: libfreexl with
 * a second pass for formulas, or XlsxBook. Both fill a SheetData, whose rows and cells are kept in
 * maps so that empty ones cost nothing, and SheetTable gives access to it by column caption.
 * XlsxWriter wraps libxlsxwriter and must be used in order: open, then sheets and cells, then
 * close. It works under a temporary name, and the target is replaced only when close succeeds.
 */
#include "platform/spreadsheet/Spreadsheet.h"

#include <algorithm>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QTemporaryFile>
#include <QDir>
#include <memory>

#include <freexl.h>
#include <xlsxwriter.h>

#include "platform/files/Files.h"
#include "platform/spreadsheet/XlsFormulas.h"
#include "platform/spreadsheet/XlsxReader.h"
#include "platform/text/NumberText.h"

namespace zandor::platform {

namespace {

enum class BookKind { Missing, Xls, Xlsx, Foreign };

// Goes by content, not by extension, so an .xlsx renamed to .xls still reaches the right reader.
// Missing also stands for a file that exists but cannot be opened; an empty file is Foreign.
BookKind kindOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return BookKind::Missing;
  const QByteArray head = f.read(8);
  if (head.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) return BookKind::Xls;
  if (head.startsWith("PK\x03\x04")) return BookKind::Xlsx;
  return BookKind::Foreign;
}

// Drops one trailing $, the form in which ODBC and ADO name sheets: "Sheet1$" becomes "Sheet1".
QString normalSheetName(QString s) {
  s = s.trimmed();
  if (s.endsWith(u'$')) s.chop(1);
  return s;
}

// An empty name means the first sheet. The comparison ignores case, and -1 means no match or a
// book without sheets.
int findSheet(const QStringList& names, const QString& wanted) {
  if (wanted.isEmpty()) return names.isEmpty() ? -1 : 0;
  const QString w = normalSheetName(wanted);
  for (int i = 0; i < names.size(); ++i)
    if (names[i].trimmed().compare(w, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

// A missing file is not too large: it returns false and leaves that case to kindOf. A file of
// exactly the limit still passes.
bool tooLargeFile(const QString& path, QString* error) {
  const QFileInfo fi(path);
  if (!fi.isFile() || fi.size() <= kMaxWorkbookFileBytes) return false;
  setError(error, QStringLiteral("Excel文件 %1 ").arg(path) + workbookTooLargeText());
  return true;
}

// .xls through libfreexl, which hands out UTF-8 text.
struct XlsBook {
  const void* h = nullptr;
  std::unique_ptr<QTemporaryFile> fitted;  // the copy libfreexl reads, when one was needed
  // The destructor body runs before the members are destroyed, so libfreexl lets go of the file
  // before the temporary copy is deleted.
  ~XlsBook() {
    if (h) freexl_close(h);
  }
};

bool openXls(const QString& path, XlsBook& book, QStringList& names, QString* error) {
  // libfreexl sets aside every cell a sheet declares: a sheet that declares
  // far more than it holds is read from a copy that declares what it holds.
  QString readFrom = path;
  QByteArray fitted;
  switch (detail::fitXlsDimensions(path, kMaxSheetCells, fitted)) {
    case detail::XlsFit::TooLarge:
      setError(error, QStringLiteral("Excel文件 %1 ").arg(path) + workbookTooLargeText());
      return false;
    case detail::XlsFit::Fitted:
      book.fitted = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/zandor-xls-XXXXXX.xls"));
      // libfreexl opens the copy by name, so the bytes must have left Qt's buffer by then; hence
      // the flush. Comparing the written length catches a short write.
      if (!book.fitted->open() || book.fitted->write(fitted) != fitted.size() || !book.fitted->flush()) {
        setError(error, QStringLiteral("Excel文件 %1 不能读入：临时文件写不了").arg(path));
        return false;
      }
      readFrom = book.fitted->fileName();
      break;
    case detail::XlsFit::Unchanged:
    // When the dimensions could not be worked out the original file is tried anyway, and the cell
    // limit is checked again in readXlsSheet.
    case detail::XlsFit::Unknown: break;
  }
  if (freexl_open(QFile::encodeName(readFrom).constData(), &book.h) != FREEXL_OK) {
    // Keeps the destructor from closing a handle that was never properly opened.
    book.h = nullptr;
    setError(error, QStringLiteral("Excel文件 %1 已损坏或不是Excel 97-2003工作簿").arg(path));
    return false;
  }
  unsigned int count = 0;
  if (freexl_get_info(book.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
    setError(error, QStringLiteral("Excel文件 %1 已损坏(工作表数不可读)").arg(path));
    return false;
  }
  names.clear();
  for (unsigned short i = 0; i < count; ++i) {
    const char* n = nullptr;
    if (freexl_get_worksheet_name(book.h, i, &n) != FREEXL_OK || !n) {
      setError(error, QStringLiteral("Excel文件 %1 已损坏(工作表名不可读)").arg(path));
      return false;
    }
    names << QString::fromUtf8(n);
  }
  return true;
}

// Works in two passes: libfreexl delivers the plain cells, then the formula results fill the gaps.
// When it returns false, `out` may already hold some of the rows.
bool readXlsSheet(const QString& path, XlsBook& book, int index, const QString& name, SheetData& out,
                  QString* error) {
  auto fail = [&](const QString& what) {
    setError(error, QStringLiteral("Excel文件 %1 %2").arg(path, what));
    return false;
  };
  if (freexl_select_active_worksheet(book.h, static_cast<unsigned short>(index)) != FREEXL_OK)
    return fail(QStringLiteral("已损坏(工作表 %1 不可读)").arg(name));
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_worksheet_dimensions(book.h, &rows, &cols) != FREEXL_OK)
    return fail(QStringLiteral("已损坏(工作表 %1 的大小不可读)").arg(name));
  // Multiplied in 64 bits, because 100000 rows by 50000 columns is 5,000,000,000 and would wrap in
  // 32.
  if (qint64(rows) * cols > kMaxSheetCells) return fail(workbookTooLargeText());
  out.name = name;
  out.rows.clear();
  out.rows.resize(rows);
  for (unsigned int r = 0; r < rows; ++r) {
    SheetRow& row = out.rows[r];
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(book.h, r, c, &v) != FREEXL_OK)
        return fail(QStringLiteral("已损坏(第 %1 行第 %2 列不可读)").arg(r + 1).arg(c + 1));
      QVariant value;
      switch (v.type) {
        // Integers become doubles, so number cells have one type whichever way the file stores
        // them.
        case FREEXL_CELL_INT: value = static_cast<double>(v.value.int_value); break;
        case FREEXL_CELL_DOUBLE: value = v.value.double_value; break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: value = QString::fromUtf8(v.value.text_value); break;
        case FREEXL_CELL_DATE:
          value = QDate::fromString(QString::fromLatin1(v.value.text_value), QStringLiteral("yyyy-MM-dd"));
          break;
        case FREEXL_CELL_DATETIME: {
          const QDateTime dt =
              QDateTime::fromString(QString::fromLatin1(v.value.text_value), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
          // A date with time 00:00:00 is kept as a plain QDate, so cellText shows it without a
          // time.
          value = dt.time() == QTime(0, 0) ? QVariant(dt.date()) : QVariant(dt);
          break;
        }
        case FREEXL_CELL_TIME:
          value = QTime::fromString(QString::fromLatin1(v.value.text_value), QStringLiteral("HH:mm:ss"));
          break;
        default: break;
      }
      // Empty cells are not stored, and a row grows only as far as its last filled cell: values in
      // columns 0 and 4 give it size 5, however wide the sheet is.
      if (!value.isValid()) continue;
      if (row.size() <= c) row.resize(c + 1);
      row[c] = value;
    }
  }
  // libfreexl skips formula cells; their last calculated values are in the
  // file, and a formula that ended in an error is named, not dropped silently.
  QVector<detail::XlsFormulaCell> formulas;
  QString why;
  // Unreadable formulas do not fail the sheet: the plain cells stand, and the reason goes to
  // skippedCells for the caller to show.
  if (!detail::readXlsFormulaCells(path, index, formulas, &why)) {
    out.skippedCells << why;
    return true;
  }
  for (const detail::XlsFormulaCell& f : formulas) {
    // A formula that ended in an error reads as its error text (#DIV/0!),
    // as in an .xlsx, so a reader that wants a number refuses it.
    const QVariant value = f.error.isEmpty() ? f.value : QVariant(f.error);
    const bool emptyText = value.typeId() == QMetaType::QString && value.toString().isEmpty();
    if (!value.isValid() || emptyText) continue;
    // A formula may lie outside the rows and columns filled so far, so both are grown first.
    if (out.rows.size() <= f.row) out.rows.resize(f.row + 1);
    SheetRow& row = out.rows[f.row];
    if (row.size() <= f.col) row.resize(f.col + 1);
    // Fills gaps only; a value libfreexl has already delivered wins.
    if (!row[f.col].isValid()) row[f.col] = value;
  }
  return true;
}

}  // namespace

QString workbookTooLargeText() {
  // Sizes are shown in MB (shift by 20) and cells in units of 万, ten thousand: a limit of
  // 2,000,000 cells would read as 200.
  return QStringLiteral("太大，不能读入：文件最大 %1 MB，一个工作表最多 %2 万个单元格。请把数据分成几个文件。")
      .arg(kMaxWorkbookFileBytes >> 20)
      .arg(kMaxSheetCells / 10000);
}

bool workbookSheetNames(const QString& path, QStringList& names, QString* error) {
  if (tooLargeFile(path, error)) return false;
  switch (kindOf(path)) {
    case BookKind::Missing:
      setError(error, QStringLiteral("Excel文件 %1 不存在或无法打开").arg(path));
      return false;
    case BookKind::Foreign:
      setError(error, QStringLiteral("文件 %1 不是Excel工作簿").arg(path));
      return false;
    case BookKind::Xls: {
      XlsBook book;
      // This is the full open, including the dimension check, so a book with an oversized sheet
      // fails here too, although just the names are wanted.
      return openXls(path, book, names, error);
    }
    case BookKind::Xlsx: {
      detail::XlsxBook book;
      if (!book.open(path, error)) return false;
      names = book.sheetNames();
      return true;
    }
  }
  return false;
}

bool readWorkbookSheet(const QString& path, const QString& sheet, SheetData& out, QString* error) {
  QStringList names;
  // Holds `names` by reference, so the message lists the sheets found by the time it is called.
  const auto noSheet = [&] {
    setError(error, QStringLiteral("Excel文件 %1 中没有工作表 %2 (有: %3)")
                        .arg(path, normalSheetName(sheet), names.join(QStringLiteral(", "))));
    return false;
  };
  if (tooLargeFile(path, error)) return false;
  switch (kindOf(path)) {
    case BookKind::Missing:
    case BookKind::Foreign:
      // Called for its error message; for these two kinds it returns false.
      return workbookSheetNames(path, names, error);
    case BookKind::Xls: {
      XlsBook book;
      if (!openXls(path, book, names, error)) return false;
      const int i = findSheet(names, sheet);
      if (i < 0) return noSheet();
      return readXlsSheet(path, book, i, names[i], out, error);
    }
    case BookKind::Xlsx: {
      detail::XlsxBook book;
      if (!book.open(path, error)) return false;
      names = book.sheetNames();
      const int i = findSheet(names, sheet);
      if (i < 0) return noSheet();
      return book.readSheet(i, out, error);
    }
  }
  return false;
}

// ------------------------------------------------------------ SheetRow(s)

void SheetRow::resize(int n) {
  // A negative size counts as 0. Shrinking erases the stored cells from n on, so growing again
  // does not bring them back; growing stores nothing.
  n = std::max(n, 0);
  cells_.erase(cells_.lowerBound(n), cells_.end());
  size_ = n;
}

// Expands to a full list in which gaps are invalid QVariants. Writing by key relies on each stored
// column being below size_, which resize keeps true when it shrinks the row.
SheetRow::operator QVariantList() const {
  QVariantList l;
  l.resize(size_);
  for (auto it = cells_.cbegin(); it != cells_.cend(); ++it) l[it.key()] = it.value();
  return l;
}

void SheetRows::resize(int n) {
  n = std::max(n, 0);
  rows_.erase(rows_.lowerBound(n), rows_.end());
  size_ = n;
}

// A row that is not stored yields one shared empty row, so readers need not check first. A
// reference to a stored row lasts only until the rows are changed.
const SheetRow& SheetRows::operator[](int row) const {
  static const SheetRow empty;
  const auto it = rows_.constFind(row);
  return it == rows_.cend() ? empty : it.value();
}

// Counts stored cells, not rows times columns.
int SheetRows::cellCount() const {
  int n = 0;
  for (const SheetRow& r : rows_) n += r.cellCount();
  return n;
}

// ------------------------------------------------------------ SheetTable

SheetTable::SheetTable(SheetData data, int headerRow) : data_(std::move(data)), first_(headerRow + 1) {
  // A header row beyond the data gives no captions, and column() then finds nothing.
  const QVariantList head = headerRow < data_.rows.size() ? data_.rows[headerRow] : QVariantList();
  for (int c = 0; c < head.size(); ++c) {
    const QString cap = cellText(head[c]).trimmed();
    captions_ << cap;
    const QString key = cap.toCaseFolded();
    // The first of several equal captions wins. With "Code", "Qty", "code", the name "code" leads
    // to column 0, and column 2 can be reached by number only. Blank captions stay in captions_,
    // so that positions match, but are not indexed.
    if (!cap.isEmpty() && !index_.contains(key)) index_.insert(key, c);
  }
  // Keeps first_ within the data: for an empty sheet with headerRow 0 it would be 1 and is pulled
  // back to 0.
  if (first_ > data_.rows.size()) first_ = static_cast<int>(data_.rows.size());
}

int SheetTable::column(const QString& caption) const {
  // Must trim and fold exactly as the constructor does, or captions would not be found.
  return index_.value(caption.trimmed().toCaseFolded(), -1);
}

// An unknown caption gives an invalid value, just as an empty cell may; ask column() to tell the
// two apart.
QVariant SheetTable::value(int row, const QString& caption) const {
  const int c = column(caption);
  return c < 0 ? QVariant() : value(row, c);
}

QString SheetTable::text(int row, const QString& caption) const { return cellText(value(row, caption)); }

QString cellText(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double: return plainNumber(v.toDouble());
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default: return v.toString();
  }
}

// ------------------------------------------------------------- XlsxWriter

QString CellStyle::key() const {
  // Styles with equal keys share one format, so a new CellStyle field must be added here, or cells
  // that differ in it would look alike. Bold alone, with font size 0, gives "100|||0|".
  return QStringLiteral("%1%2%3|%4|%5|%6|%7")
      .arg(bold).arg(italic).arg(underline)
      .arg(color.isValid() ? color.name() : QString(), fontName)
      .arg(fontSize)
      .arg(numFormat);
}

// A non-null wb means the book is open and unfinished. ws is the sheet that receives the writes;
// it and the formats belong to wb and are gone once it is closed.
struct XlsxWriter::Impl {
  lxw_workbook* wb = nullptr;
  lxw_worksheet* ws = nullptr;
  QString path, temp;
  QMap<QString, lxw_format*> formats;
  QHash<int, XlsxWriter::Format> dateDefaults;  // by value type
  QByteArray tempName;
};

XlsxWriter::XlsxWriter() : d_(std::make_unique<Impl>()) {}

XlsxWriter::~XlsxWriter() {
  if (d_->wb) {
    // Unfinished: libxlsxwriter writes only at close, so closing into the
    // temporary name and removing it leaves nothing behind.
    workbook_close(d_->wb);
    QFile::remove(d_->temp);
  }
}

bool XlsxWriter::open(const QString& path, bool rowByRow) {
  d_->path = path;
  d_->temp = temporaryNameFor(path);
  d_->tempName = QFile::encodeName(d_->temp);
  if (!ensureFolder(QFileInfo(path).absolutePath(), &error_)) return false;
  if (rowByRow) {
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps just the current row in memory, so rows must be written
    // from top to bottom; an earlier row cannot be filled in later.
    options.constant_memory = LXW_TRUE;
    d_->wb = workbook_new_opt(d_->tempName.constData(), &options);
  } else {
    d_->wb = workbook_new(d_->tempName.constData());
  }
  if (!d_->wb) {
    error_ = QStringLiteral("无法建立Excel文件 %1").arg(path);
    return false;
  }
  return true;
}

bool XlsxWriter::addSheet(const QString& name) {
  if (!d_->wb) return false;
  // Excel allows 31 characters in a sheet name. Two long names that agree in the first 31
  // therefore collide, and the second is refused. An empty name lets the library choose one.
  const QByteArray n = name.left(31).toUtf8();
  d_->ws = workbook_add_worksheet(d_->wb, n.isEmpty() ? nullptr : n.constData());
  if (!d_->ws) error_ = QStringLiteral("工作表名 %1 不可用").arg(name);
  return d_->ws != nullptr;
}

// Creates one libxlsxwriter format per distinct style and reuses it for later cells. nullptr
// stands for the default style, and is also returned when no book is open.
XlsxWriter::Format XlsxWriter::format(const CellStyle& s) {
  if (!d_->wb) return nullptr;
  const QString key = s.key();
  if (key == CellStyle().key()) return nullptr;
  lxw_format* fmt = d_->formats.value(key);
  if (!fmt) {
    fmt = workbook_add_format(d_->wb);
    if (s.bold) format_set_bold(fmt);
    if (s.italic) format_set_italic(fmt);
    if (s.underline) format_set_underline(fmt, LXW_UNDERLINE_SINGLE);
    // Strips the alpha byte: opaque red 0xffff0000 becomes 0xff0000.
    if (s.color.isValid()) format_set_font_color(fmt, static_cast<lxw_color_t>(s.color.rgb() & 0xffffff));
    if (!s.fontName.isEmpty()) format_set_font_name(fmt, s.fontName.toUtf8().constData());
    if (s.fontSize > 0) format_set_font_size(fmt, s.fontSize);
    if (!s.numFormat.isEmpty()) format_set_num_format(fmt, s.numFormat.toUtf8().constData());
    d_->formats.insert(key, fmt);
  }
  return fmt;
}

namespace {
// Excel stores dates as numbers, so a date cell without a number format would show a bare serial
// number.
const char* defaultDateFormat(int type) {
  if (type == QMetaType::QDate) return "yyyy-mm-dd";
  if (type == QMetaType::QDateTime) return "yyyy-mm-dd hh:mm:ss";
  if (type == QMetaType::QTime) return "hh:mm:ss";
  return nullptr;
}
}  // namespace

// Completes the given style for dates: a bold style without a number format gives a bold date in
// the default form. The first write also creates a sheet if none was added.
bool XlsxWriter::write(int row, int col, const QVariant& value, const CellStyle* style) {
  if (!d_->ws && !addSheet(QString())) return false;
  CellStyle s = style ? *style : CellStyle();
  if (s.numFormat.isEmpty())
    if (const char* df = defaultDateFormat(value.typeId())) s.numFormat = QString::fromLatin1(df);
  return writeCell(row, col, value, const_cast<void*>(format(s)));
}

bool XlsxWriter::write(int row, int col, const QVariant& value, Format fmt) {
  if (!d_->ws && !addSheet(QString())) return false;
  // A format passed by the caller is used as it is, so for dates it must carry its own number
  // format.
  if (!fmt) {
    // the default style of a date cell, made once per workbook
    const int type = value.typeId();
    if (const char* df = defaultDateFormat(type)) {
      auto it = d_->dateDefaults.constFind(type);
      if (it == d_->dateDefaults.constEnd()) {
        CellStyle s;
        s.numFormat = QString::fromLatin1(df);
        it = d_->dateDefaults.insert(type, format(s));
      }
      fmt = it.value();
    }
  }
  return writeCell(row, col, value, const_cast<void*>(fmt));
}

bool XlsxWriter::writeCell(int row, int col, const QVariant& value, void* format) {
  auto* fmt = static_cast<lxw_format*>(format);
  const int type = value.typeId();
  const lxw_row_t r = static_cast<lxw_row_t>(row);
  const lxw_col_t c = static_cast<lxw_col_t>(col);
  lxw_error e = LXW_NO_ERROR;
  if (!value.isValid() || value.isNull()) {
    // An empty cell is written only when it has a format to show.
    e = fmt ? worksheet_write_blank(d_->ws, r, c, fmt) : LXW_NO_ERROR;
  } else {
    switch (type) {
      case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
      case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
        // Numbers are stored as doubles, so integers above 2^53 can lose their last digit:
        // 9007199254740993 becomes 9007199254740992.
        e = worksheet_write_number(d_->ws, r, c, value.toDouble(), fmt);
        break;
      case QMetaType::Bool:
        e = worksheet_write_boolean(d_->ws, r, c, value.toBool(), fmt);
        break;
      case QMetaType::QDate: case QMetaType::QDateTime: case QMetaType::QTime: {
        const QDateTime dt = type == QMetaType::QDate   ? QDateTime(value.toDate(), QTime(0, 0))
                             : type == QMetaType::QTime ? QDateTime(QDate(1899, 12, 31), value.toTime())
                                                        : value.toDateTime();
        lxw_datetime t{};
        // For a plain time the date fields stay 0 and the cell holds just the fraction of a day:
        // 06:00 is 0.25. The 1899 date above merely carries the time into dt.
        if (type != QMetaType::QTime) {
          t.year = dt.date().year();
          t.month = dt.date().month();
          t.day = dt.date().day();
        }
        t.hour = dt.time().hour();
        t.min = dt.time().minute();
        t.sec = dt.time().second() + dt.time().msec() / 1000.0;
        e = worksheet_write_datetime(d_->ws, r, c, &t, fmt);
        break;
      }
      default: {
        // Excel holds at most 32767 characters in a cell.
        const QByteArray text = value.toString().left(32767).toUtf8();
        // Written as a string whatever it contains, so "=A1+1" stays text and does not become a
        // formula.
        e = worksheet_write_string(d_->ws, r, c, text.constData(), fmt);
        break;
      }
    }
  }
  if (e != LXW_NO_ERROR) {
    error_ = QStringLiteral("写入Excel文件 %1 第 %2 行第 %3 列失败: %4")
                 .arg(d_->path).arg(row + 1).arg(col + 1).arg(QString::fromUtf8(lxw_strerror(e)));
    return false;
  }
  return true;
}

// The width is in Excel's character units. Unlike write, this does not create a sheet, so one must
// exist already.
bool XlsxWriter::setColumnWidth(int col, double width) {
  if (!d_->ws) return false;
  return worksheet_set_column(d_->ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width, nullptr) ==
         LXW_NO_ERROR;
}

bool XlsxWriter::close() {
  if (!d_->wb) return false;
  // A workbook needs at least one sheet, so an empty book gets a default one.
  if (!d_->ws) addSheet(QString());
  const lxw_error e = workbook_close(d_->wb);
  // workbook_close frees the book even when it fails. Clearing the pointer keeps the destructor
  // from closing it again, and makes a second close() return false.
  d_->wb = nullptr;
  if (e != LXW_NO_ERROR) {
    QFile::remove(d_->temp);
    error_ = QStringLiteral("写入Excel文件 %1 失败: %2").arg(d_->path, QString::fromUtf8(lxw_strerror(e)));
    return false;
  }
  // The target file is touched only here, after the library has written everything to the
  // temporary name.
  return replaceFile(d_->temp, d_->path, &error_);
}

bool writeXlsxTable(const QString& path, const QString& sheet, const QStringList& captions,
                    const QVector<QVariantList>& rows, QString* error) {
  XlsxWriter w;
  // `ok` carries the first failure through both loops to the end, and the writer's destructor then
  // discards the unfinished file. Captions take row 0, so data row r lands in sheet row r + 1;
  // rows may differ in length.
  bool ok = w.open(path) && w.addSheet(sheet);
  for (int c = 0; ok && c < captions.size(); ++c) ok = w.write(0, c, captions[c]);
  for (int r = 0; ok && r < rows.size(); ++r)
    for (int c = 0; ok && c < rows[r].size(); ++c) ok = w.write(r + 1, c, rows[r][c]);
  ok = ok && w.close();
  if (!ok && error) *error = w.errorString();
  return ok;
}

}  // namespace zandor::platform
