/*
 * Reads and writes the files exchanged with counting terminals: count files and the store table as
 * DBF in GBK, and the "check" workbook. The DBF readers open through openDbf, refuse a file too
 * short for its header, find fields by name and fetch values with readText. Each reader returns
 * its whole list or nothing, so one bad number rejects the file and the caller never gets half of
 * it. writeStoreTable builds a temporary table and then swaps it in. The fileRow that
 * readCheckWorkbook puts in each count is what markCheckWorkbookRows later uses to mark those rows
 * as taken over.
 */
#include "inventory/TerminalFiles.h"

#include <shapefil.h>

#include <QFile>
#include <QFileInfo>

#include "foundation/Conversions.h"
#include "foundation/Query.h"
#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::inventory {

namespace {

// Closes the table on every way out of a function, the early error returns included. For a table
// being written, the close also puts the last buffered record and the header on disk.
struct DbfCloser {
  void operator()(DBFInfo* h) const {
    if (h) DBFClose(h);
  }
};
using Dbf = std::unique_ptr<DBFInfo, DbfCloser>;

QString fileLabel(const QString& path) { return QFileInfo(path).fileName(); }

// Gives an empty pointer both when the path does not exist and when the library cannot open it;
// callers report the two alike.
Dbf openDbf(const QString& path, const char* access) {
  if (!QFileInfo::exists(path)) return Dbf();
  return Dbf(DBFOpen(QFile::encodeName(path).constData(), access));
}

// Field index by name, compared without regard to case (names are GBK).
int fieldIndex(DBFHandle h, const QString& name) {
  // The buffer is zeroed and one byte longer than the longest name, so it is terminated in any
  // case. The first match wins, and -1 tells the caller the field is absent.
  for (int i = 0; i < DBFGetFieldCount(h); ++i) {
    char n[XBASE_FLDNAME_LEN_READ + 1] = {};
    DBFGetFieldInfo(h, i, n, nullptr, nullptr);
    if (FromGbk(QByteArray(n)).trimmed().compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

// Takes the -1 of fieldIndex and answers with empty text, so optional columns need no test by the
// caller. The library hands out its own buffer, which the next read reuses, so the text is copied
// at once. Trimming removes the blanks that pad a fixed-width field.
QString readText(DBFHandle h, int rec, int field) {
  if (field < 0 || DBFIsAttributeNULL(h, rec, field)) return {};
  const char* s = DBFReadStringAttribute(h, rec, field);
  return s ? FromGbk(QByteArray(s)).trimmed() : QString();
}

// A whole number, or 0 for an empty value; nothing for anything else.
std::optional<long long> wholeNumber(const QString& text) {
  // Because empty counts as 0, a caller for whom a missing value is an error, as with a book id,
  // must test for empty text first.
  if (text.isEmpty()) return 0;
  bool ok = false;
  const long long v = text.toLongLong(&ok);
  if (ok) return v;
  // Accepts whole numbers stored with decimals: "12.0" gives 12, while "12.5" differs from its
  // truncated value and gives nothing.
  const double d = text.toDouble(&ok);
  if (ok && d == static_cast<double>(static_cast<long long>(d))) return static_cast<long long>(d);
  return std::nullopt;
}

// Field names with their widths in bytes. The position in this list is the field number used by
// writeStoreTable's put and by readStoreTable's idx, so a reordering has to be carried through
// both.
const char* kStoreFields[][2] = {{"isbn", "14"}, {"内码", "20"}, {"书名", "100"},
                                 {"定价", "8"},   {"出版社", "10"}, {"库存", "7"}};

// The text cut to `bytes` bytes of GBK without splitting a character.
QString cutGbk(const QString& text, int bytes) {
  QString out;
  int used = 0;
  for (qsizetype i = 0; i < text.size();) {
    // A surrogate pair is taken as one character, so neither half is converted alone. With 3
    // bytes, "中文" gives "中": the first character uses 2, the second would make it 4.
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString ch = text.mid(i, n);
    const int w = static_cast<int>(ToGbk(ch).size());
    if (used + w > bytes) break;
    used += w;
    out += ch;
    i += n;
  }
  return out;
}

// A price as the shortest number that fits `width` characters: trailing
// zeros dropped, then decimals rounded away while it is still too wide.
// Nothing when even the whole number does not fit or it is not a number.
std::optional<QString> priceText(const QString& price, int width) {
  bool ok = false;
  const double v = price.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  // With width 8, 12345.678 is still 9 characters at four and three decimals and fits at two as
  // "12345.68"; 12.50 becomes "12.5" at the first try.
  for (int decimals = 4; decimals >= 0; --decimals) {
    QString t = QString::number(v, 'f', decimals);
    // Zeros are dropped only behind a decimal point; otherwise 100 at no decimals would turn into
    // 1.
    if (t.contains(QLatin1Char('.'))) {
      while (t.endsWith(QLatin1Char('0'))) t.chop(1);
      if (t.endsWith(QLatin1Char('.'))) t.chop(1);
    }
    // A small negative such as -0.00001 rounds to "-0" at four decimals.
    if (t == QLatin1String("-0")) t = QStringLiteral("0");
    if (t.size() <= width) return t;
  }
  return std::nullopt;
}

// A file shorter than its header says holds fewer records than it claims:
// reading past its end would give empty records (books "0").
bool holdsItsRecords(DBFHandle h, const QString& path) {
  // Widened before multiplying, so a large record count in a damaged header cannot overflow int.
  const qint64 need = static_cast<qint64>(h->nHeaderLength) + static_cast<qint64>(h->nRecords) * h->nRecordLength;
  return h->nRecords >= 0 && QFileInfo(path).size() >= need;
}
// Works out how many whole records the file has room for. With a 225-byte header and 160-byte
// records, a file of 1000 bytes leaves 775, which is 4 rows. The test on the record length keeps a
// damaged header from dividing by zero.
QString shortFileText(DBFHandle h, const QString& path) {
  const qint64 body = QFileInfo(path).size() - h->nHeaderLength;
  const qint64 fits = h->nRecordLength > 0 && body > 0 ? body / h->nRecordLength : 0;
  return QStringLiteral("文件“%1”不完整：文件头记有%2行，文件只装得下%3行，请重新从盘点机导出。")
      .arg(fileLabel(path))
      .arg(h->nRecords)
      .arg(fits);
}

}  // namespace

// Pairs of field name and caption. readTerminalCounts fills each count's shown texts in this same
// order, so captions and texts line up by position.
QList<QPair<QString, QString>> terminalColumns(TerminalModel model) {
  if (model == TerminalModel::Zhenzhong)
    return {{QStringLiteral("h_id"), QStringLiteral("内码")},       {QStringLiteral("h_isbn"), QStringLiteral("isbn")},
            {QStringLiteral("h_name"), QStringLiteral("书名")},     {QStringLiteral("h_amount"), QStringLiteral("盘点数")},
            {QStringLiteral("input_date"), QStringLiteral("录入时间")}, {QStringLiteral("h_hj"), QStringLiteral("货架")}};
  return {{QStringLiteral("isbn"), QStringLiteral("isbn")}, {QStringLiteral("内码"), QStringLiteral("内码")},
          {QStringLiteral("书名"), QStringLiteral("书名")}, {QStringLiteral("定价"), QStringLiteral("定价")},
          {QStringLiteral("版别"), QStringLiteral("版别")}, {QStringLiteral("盘点数"), QStringLiteral("盘点数")}};
}

std::optional<QList<TerminalCount>> readTerminalCounts(const QString& path, TerminalModel model, QString* error) {
  auto fail = [&](const QString& m) {
    if (error) *error = m;
    return std::optional<QList<TerminalCount>>();
  };
  Dbf h = openDbf(path, "rb");
  if (!h) return fail(QStringLiteral("文件“%1”不能打开，或不是盘点机的数据文件(DBF)。").arg(fileLabel(path)));
  if (!holdsItsRecords(h.get(), path)) return fail(shortFileText(h.get(), path));
  const bool zz = model == TerminalModel::Zhenzhong;
  // Only the id and the count are required; their names differ between the two models, and a file
  // missing either one is taken as not from that terminal.
  const int idField = fieldIndex(h.get(), zz ? QStringLiteral("h_id") : QStringLiteral("内码"));
  const int countField = fieldIndex(h.get(), zz ? QStringLiteral("h_amount") : QStringLiteral("盘点数"));
  if (idField < 0 || countField < 0)
    return fail(QStringLiteral("文件“%1”不是%2盘点机的数据文件。")
                    .arg(fileLabel(path), zz ? QStringLiteral("振中") : QStringLiteral("厚宽")));
  // the 厚宽 terminal names its file after the shelf it counted
  const QString shelf = zz ? QString() : QFileInfo(path).completeBaseName();
  // Fields absent from the file stay in the list as -1 and read as empty text, which keeps the
  // later columns in their places.
  QList<int> shownFields;
  for (const auto& c : terminalColumns(model)) shownFields << fieldIndex(h.get(), c.first);
  QList<TerminalCount> out;
  const int n = DBFGetRecordCount(h.get());
  for (int r = 0; r < n; ++r) {
    // Records marked deleted are still in the file and still counted, so r + 1 in messages and
    // results is the physical record number.
    if (DBFIsRecordDeleted(h.get(), r)) continue;
    const QString idText = readText(h.get(), r, idField);
    // Checked before wholeNumber, which would turn the missing id into book 0.
    if (idText.isEmpty()) return fail(QStringLiteral("文件“%1”第%2行没有内码。").arg(fileLabel(path)).arg(r + 1));
    const auto id = wholeNumber(idText);
    if (!id) return fail(QStringLiteral("文件“%1”第%2行的内码不是整数。").arg(fileLabel(path)).arg(r + 1));
    // An empty count is accepted as 0; only text that is not a whole number refuses the file.
    const auto count = wholeNumber(readText(h.get(), r, countField));
    if (!count) return fail(QStringLiteral("文件“%1”第%2行的盘点数不是整数。").arg(fileLabel(path)).arg(r + 1));
    QStringList shown;
    for (int f : shownFields) shown << readText(h.get(), r, f);
    out << TerminalCount{*id, *count, shelf, r + 1, fileLabel(path), shown};
  }
  return out;
}

bool writeStoreTable(const QString& path, const QList<StoreRow>& rows, bool replaceEarlier, QString* error) {
  auto fail = [&](const QString& m) {
    if (error) *error = m;
    return false;
  };
  // The terminal matches what it scans against the whole code: a cut ISBN
  // would be another book's, or none. The field's width is the terminal's
  // table, so a longer code is refused with its book and nothing is written.
  const int isbnWidth = QByteArray(kStoreFields[0][1]).toInt();
  for (const StoreRow& r : rows) {
    const qsizetype bytes = ToGbk(r.isbn).size();
    if (bytes > isbnWidth)
      return fail(QStringLiteral("图书“%1”(内码%2)的ISBN“%3”有%4位，盘点机库存表的isbn栏只有%5位：没有导出任何数据，"
                                 "请先改正这本书的ISBN。")
                      .arg(r.title)
                      .arg(r.bookId)
                      .arg(r.isbn)
                      .arg(bytes)
                      .arg(isbnWidth));
  }
  QList<StoreRow> all;
  // Appending means reading the earlier records and writing them again ahead of the new ones.
  // Nothing is merged: a book present in both appears twice. If the earlier table cannot be read,
  // the export stops and leaves it as it was.
  if (!replaceEarlier && QFileInfo::exists(path)) {
    const auto earlier = readStoreTable(path, error);
    if (!earlier) return false;
    all = *earlier;
  }
  all += rows;
  const QFileInfo fi(path);
  // Placed in the target's own folder, so the final rename stays on one volume.
  const QString temp = fi.absolutePath() + QStringLiteral("/~") + fi.completeBaseName() + QStringLiteral(".tmp.dbf");
  QFile::remove(temp);
  {
    // The inner block ends before the files are swapped, so the table is complete on disk and no
    // longer open when it is renamed.
    Dbf h(DBFCreateEx(QFile::encodeName(temp).constData(), "CP936"));
    if (!h) return fail(QStringLiteral("文件“%1”不能写入。").arg(fi.fileName()));
    // Every column is a character field, numbers included, so the values are written as text and
    // read back as text.
    for (const auto& f : kStoreFields)
      if (DBFAddField(h.get(), ToGbk(QString::fromUtf8(f[0])).constData(), FTString, QByteArray(f[1]).toInt(), 0) < 0)
        return fail(QStringLiteral("文件“%1”不能写入。").arg(fi.fileName()));
    // a title or publisher longer than its field is cut where the
    // terminal's table ends (the ISBN was checked above)
    auto put = [&h](int rec, int field, const QString& v) {
      return DBFWriteStringAttribute(h.get(), rec, field,
                                     ToGbk(cutGbk(v, QByteArray(kStoreFields[field][1]).toInt())).constData()) != 0;
    };
    int rec = 0;
    for (const StoreRow& r : all) {
      // An empty price is written as 0, but one that is not a number, or is too wide even without
      // decimals, gives nothing and fails the row below.
      const std::optional<QString> price =
          priceText(r.price.isEmpty() ? QStringLiteral("0") : r.price, QByteArray(kStoreFields[3][1]).toInt());
      // Empty texts go out as "0". An unknown stock is written as NULL, which readText returns as
      // empty, so it stays unknown when the table is read again.
      const bool ok = price && put(rec, 0, r.isbn.isEmpty() ? QStringLiteral("0") : r.isbn) &&
                      put(rec, 1, QString::number(r.bookId)) &&
                      put(rec, 2, r.title.isEmpty() ? QStringLiteral("0") : r.title) &&
                      put(rec, 3, *price) &&
                      put(rec, 4, r.publisher.isEmpty() ? QStringLiteral("0") : r.publisher) &&
                      (r.stock ? put(rec, 5, QString::number(*r.stock)) : DBFWriteNULLAttribute(h.get(), rec, 5) != 0);
      // The number counts through the combined list: with 10 earlier records, the first new row is
      // reported as 11.
      if (!ok) return fail(QStringLiteral("文件“%1”第%2行不能写入。").arg(fi.fileName()).arg(rec + 1));
      ++rec;
    }
  }
  // Creating the table with a code page name makes the library write a .cpg file beside it; under
  // the temporary name it would be left behind.
  QFile::remove(fi.absolutePath() + QStringLiteral("/~") + fi.completeBaseName() + QStringLiteral(".tmp.cpg"));
  // QFile::rename does not overwrite, so the old table has to go first. By now the new one is
  // fully written and closed.
  if (QFileInfo::exists(path) && !QFile::remove(path)) return fail(QStringLiteral("文件“%1”不能替换。").arg(fi.fileName()));
  if (!QFile::rename(temp, path)) return fail(QStringLiteral("文件“%1”不能写入。").arg(fi.fileName()));
  return true;
}

std::optional<QList<StoreRow>> readStoreTable(const QString& path, QString* error) {
  Dbf h = openDbf(path, "rb");
  if (!h) {
    if (error) *error = QStringLiteral("文件“%1”不能打开，或不是盘点机的数据文件(DBF)。").arg(fileLabel(path));
    return std::nullopt;
  }
  if (!holdsItsRecords(h.get(), path)) {
    if (error) *error = shortFileText(h.get(), path);
    return std::nullopt;
  }
  // All six fields must be there, in whatever order the file has them; idx maps the positions of
  // kStoreFields to the file's own.
  int idx[6];
  for (int i = 0; i < 6; ++i) {
    idx[i] = fieldIndex(h.get(), QString::fromUtf8(kStoreFields[i][0]));
    if (idx[i] < 0) {
      if (error) *error = QStringLiteral("文件“%1”不是盘点机的库存表(store)。").arg(fileLabel(path));
      return std::nullopt;
    }
  }
  QList<StoreRow> out;
  for (int r = 0; r < DBFGetRecordCount(h.get()); ++r) {
    if (DBFIsRecordDeleted(h.get(), r)) continue;
    StoreRow s;
    s.isbn = readText(h.get(), r, idx[0]);
    s.bookId = readText(h.get(), r, idx[1]).toLongLong();
    s.title = readText(h.get(), r, idx[2]);
    s.price = readText(h.get(), r, idx[3]);
    s.publisher = readText(h.get(), r, idx[4]);
    const QString stock = readText(h.get(), r, idx[5]);
    // Blank leaves stock unset, while a stored "0" is a real stock of nothing.
    if (!stock.isEmpty()) s.stock = stock.toLongLong();
    out << s;
  }
  return out;
}

std::optional<QList<TerminalCount>> readCheckWorkbook(QSqlDatabase db, const QString& path, QString* error,
                                                      CheckWorkbookSkips* skipped) {
  // Counted locally and handed over at the end, so a failed read leaves the caller's numbers
  // untouched.
  CheckWorkbookSkips skips;
  zandor::platform::SheetData data;
  if (!zandor::platform::readWorkbookSheet(path, QStringLiteral("check"), data, error)) return std::nullopt;
  const zandor::platform::SheetTable t(std::move(data));
  QList<TerminalCount> out;
  for (int r = 0; r < t.rowCount(); ++r) {
    // taken over by an earlier import whose sheet was saved
    if (t.text(r, QStringLiteral("sts")).trimmed() == QLatin1String("1")) {
      ++skips.taken;
      continue;
    }
    const QString idText = t.text(r, QStringLiteral("内部序号")).trimmed();
    // Checked before the book is looked up, so a bad count refuses the file even on a row whose
    // book is unknown. The r + 2 in the messages is the sheet's row: the first data row, r = 0,
    // stands under the caption row.
    const auto count = wholeNumber(t.text(r, QStringLiteral("number")).trimmed());
    if (!count) {
      if (error) *error = QStringLiteral("文件“%1”第%2行的盘点数不是整数。").arg(fileLabel(path)).arg(r + 2);
      return std::nullopt;
    }
    TbtAdoQuery q(db);
    bool found = false;
    if (!idText.isEmpty()) {
      const auto id = wholeNumber(idText);
      if (!id) {
        if (error) *error = QStringLiteral("文件“%1”第%2行的内部序号不是整数。").arg(fileLabel(path)).arg(r + 2);
        return std::nullopt;
      }
      // The view supplies the shelf as well; a book it does not return is sought in bas_bookinfo,
      // with an empty shelf.
      found = q.OpenSQL(QStringLiteral("select book_id, lib_position from vwbookinfo where book_id = ? limit 1"),
                        QVariantList{*id}) && !q.eof();
      if (!found)
        found = q.OpenSQL(QStringLiteral("select book_id, ''::text as lib_position from bas_bookinfo where book_id = ?"),
                          QVariantList{*id}) && !q.eof();
    } else {
      bool priceOk = false;
      // Without an id, the book must match on ISBN, title and price together, so a price that is
      // not a number makes the row unknown. Among several matches the lowest book_id is taken,
      // with the shelf of its lowest lib_no.
      const double price = t.text(r, QStringLiteral("price")).toDouble(&priceOk);
      found = priceOk &&
              q.OpenSQL(QStringLiteral("select b.book_id, (select s.lib_position from inv_libup s where s.book_id = b.book_id "
                                       "order by s.lib_no limit 1) as lib_position from bas_bookinfo b "
                                       "where b.isbn = ? and b.book_name = ? and b.price = ? order by b.book_id limit 1"),
                        QVariantList{t.text(r, QStringLiteral("isbn")).trimmed(),
                                     t.text(r, QStringLiteral("book_name")).trimmed(), price}) &&
              !q.eof();
    }
    if (!found) {
      ++skips.unknown;
      continue;
    }
    // The shelf written in the workbook goes before the one found in the database.
    const QString own = t.text(r, QStringLiteral("lib_position")).trimmed();
    out << TerminalCount{q.value(QStringLiteral("book_id")).toLongLong(), *count,
                         own.isEmpty() ? q.str(QStringLiteral("lib_position")).trimmed() : own, r + 2,
                         fileLabel(path)};
  }
  if (skipped) *skipped = skips;
  return out;
}

bool markCheckWorkbookRows(const QString& path, const QList<int>& fileRows, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("文件“%1”不能写回导入状态(sts)：%2。").arg(fileLabel(path), why);
    return false;
  };
  namespace sp = zandor::platform;
  QString why;
  QStringList names;
  // Every sheet is needed, not just the counts: the writer builds a new workbook, and a sheet not
  // copied into it would be gone.
  if (!sp::workbookSheetNames(path, names, &why)) return fail(why);
  // written under a temporary name and put in place by the writer's close:
  // the workbook as it was stays until then, and an unfinished writer
  // leaves nothing behind
  sp::XlsxWriter out;
  if (!out.open(path)) return fail(out.errorString());
  for (const QString& name : names) {
    sp::SheetData data;
    if (!sp::readWorkbookSheet(path, name, data, &why)) return fail(why);
    // formula cells whose results cannot be read would be written back
    // empty: the workbook stays as it is instead
    if (!data.skippedCells.isEmpty())
      return fail(QStringLiteral("工作表“%1”的公式单元格的计算结果读不出（%2），写回会丢掉这些单元格")
                      .arg(name, data.skippedCells.join(QStringLiteral("；"))));
    if (!out.addSheet(name)) return fail(out.errorString());
    // the counts sheet gets its sts column (after the last caption when it
    // has none); the other sheets go back as they were read
    if (name.compare(QLatin1String("check"), Qt::CaseInsensitive) == 0 && data.rowCount() > 0) {
      const sp::SheetRow& captions = data.rows[0];
      // Column of the mark, shared by the caption and the rows below. File row 2 is data.rows[1];
      // rows outside the sheet, and the caption row itself, are passed over.
      int sts = -1;
      for (int c = 0; c < captions.size(); ++c)
        if (sp::cellText(captions.at(c)).trimmed().compare(QLatin1String("sts"), Qt::CaseInsensitive) == 0) sts = c;
      if (sts < 0) {
        sts = captions.size();
        data.rows[0][sts] = QStringLiteral("sts");
      }
      // TerminalCount::fileRow counts the caption row as row 1
      for (int row : fileRows)
        if (row >= 2 && row - 1 < data.rowCount()) data.rows[row - 1][sts] = QStringLiteral("1");
    }
    for (int r = 0; r < data.rowCount(); ++r) {
      const sp::SheetRow& row = data.rows[r];
      for (int c = 0; c < row.size(); ++c) {
        const QVariant v = row.at(c);
        // Cells without a value are left out, so gaps stay gaps, and the others keep their row and
        // column.
        if (v.isValid() && !out.write(r, c, v)) return fail(out.errorString());
      }
    }
  }
  if (!out.close()) return fail(out.errorString());
  return true;
}

// Describes what markCheckWorkbookRows does to a workbook, which copies cell values only; a change
// in what it carries over has to be reflected in this text.
QString checkWorkbookWriteBackLoss() {
  return QStringLiteral("写回时每个工作表只保留单元格的值：单元格格式、公式（保留其计算结果）、图表等没有保留，"
                        "文件内容改为Excel 2007(.xlsx)格式。");
}

}  // namespace zandor::inventory
