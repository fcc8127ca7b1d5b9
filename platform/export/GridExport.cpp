/*
 * Writes the rows of an item model to a workbook, a tab-separated text or a CSV file. exportModel
 * and exportModelColumns meet in one path, which loads the remaining rows, settles the columns and
 * branches to exportText or exportXlsx. Both branches read display values and share
 * gridWorkbookValue, which gives cells their type, and gridCellText, which gives them their
 * written form. The text branch also guards against values that a spreadsheet would take for
 * formulas.
 */
#include "platform/export/GridExport.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDateTime>
#include <QSaveFile>
#include <algorithm>

#include "platform/devices/Devices.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "platform/text/NumberText.h"

namespace zandor::platform {

namespace {

// Quotes a field that holds a separator, quote or line break, or has blanks at either end that a
// reader might trim. Inner quotes are doubled: a"b becomes "a""b".
QString csvField(const QString& s) {
  if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r') &&
      s.trimmed() == s)
    return s;
  QString q = s;
  q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return u'"' + q + u'"';
}

QString tabField(QString s) {
  // A tab or line break inside a value would shift the columns.
  for (QChar& c : s)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return s;
}

// An empty list means every column of the model, each with the default GridColumn settings.
QVector<GridColumn> effectiveColumns(const QAbstractItemModel& model, const QVector<GridColumn>& columns) {
  if (!columns.isEmpty()) return columns;
  QVector<GridColumn> all;
  for (int c = 0; c < model.columnCount(); ++c) {
    GridColumn g;
    g.column = c;
    all << g;
  }
  return all;
}

// Judges the stored type, not the content: a string of digits is not a number here.
bool isNumberType(int type) {
  switch (type) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Double: case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

// The first character GBK cannot hold, or a null QChar.
QString firstNonGbk(const QString& s) {
  for (int i = 0; i < s.size(); ++i) {
    // A surrogate pair is tested as one character, since half a pair never survives the
    // conversion.
    const int n = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
    const QString ch = s.mid(i, n);
    if (fromGbk(toGbk(ch)) != ch) return ch;
    i += n - 1;
  }
  return {};
}

bool exportText(const QAbstractItemModel& model, const QVector<GridColumn>& cols, const QString& path, bool csv,
                TextEncoding encoding, QString* error) {
  // QSaveFile writes to a temporary file, so an existing file at path stays as it was unless
  // commit() succeeds.
  QSaveFile f(path);
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("写入文件 %1 失败: %2").arg(path, why);
    f.cancelWriting();
    return false;
  };
  if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString());
  // The encoding applies to tab-separated text only; CSV is written as UTF-8 whatever was asked
  // for.
  const bool gbk = !csv && encoding == TextEncoding::Gbk;
  const QString sep = csv ? QStringLiteral(",") : QStringLiteral("\t");
  const QString eol = QStringLiteral("\r\n");
  QByteArray out;
  if (!gbk) out.append("\xEF\xBB\xBF");  // lets spreadsheet programs recognise UTF-8
  int lineNo = 0;
  auto line = [&](const QStringList& cells) {
    QStringList esc;
    esc.reserve(cells.size());
    // The formula guard runs before the quoting, so its apostrophe lands inside the quotes: =1,2
    // becomes "'=1,2" in CSV.
    for (const QString& c : cells) esc << (csv ? csvField(guardFormulaText(c)) : tabField(guardFormulaText(c)));
    const QString text = esc.join(sep) + eol;
    ++lineNo;
    if (!gbk) {
      out.append(text.toUtf8());
      return true;
    }
    const QByteArray bytes = toGbk(text);
    if (fromGbk(bytes) != text) {
      if (error)
        *error = QStringLiteral("文件 %1 第 %2 行的字符 \"%3\" 无法用GBK编码保存, 请改存为UTF-8文本")
                     .arg(path)
                     .arg(lineNo)
                     .arg(firstNonGbk(text));
      return false;
    }
    out.append(bytes);
    return true;
  };
  QStringList caps;
  for (const GridColumn& c : cols) caps << model.headerData(c.column, Qt::Horizontal, Qt::DisplayRole).toString();
  // line() has already set its own message, so the file is dropped here without fail(), which
  // would overwrite it.
  if (!line(caps)) {
    f.cancelWriting();
    return false;
  }
  const int rows = model.rowCount();
  for (int r = 0; r < rows; ++r) {
    QStringList cells;
    for (const GridColumn& c : cols) {
      QVariant v = model.data(model.index(r, c.column), Qt::DisplayRole);
      // Date columns take the same route as in the workbook, so text values are parsed and written
      // in one form: 2024-03-05T00:00:00 comes out as 2024/03/05.
      if (c.kind == GridColumn::Kind::Date || c.kind == GridColumn::Kind::DateTime) v = gridWorkbookValue(v, c);
      // The column's decimals go only to number columns and number values; everything else is
      // formatted with -1.
      cells << gridCellText(v, c.kind == GridColumn::Kind::Number || isNumberType(v.typeId()) ? c.decimals : -1);
    }
    if (!line(cells)) {
      f.cancelWriting();
      return false;
    }
    // Passes the buffer on after about a megabyte, so a large table is not held in memory as text
    // a second time.
    if (out.size() > (1 << 20)) {
      if (f.write(out) != out.size()) return fail(f.errorString());
      out.clear();
    }
  }
  if (f.write(out) != out.size()) return fail(f.errorString());
  if (!f.commit()) {
    if (error) *error = QStringLiteral("写入文件 %1 失败: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

bool exportXlsx(const QAbstractItemModel& model, const QVector<GridColumn>& cols, const QString& path,
                QString* error) {
  XlsxWriter w;
  // rows are written in order: each goes to disk before the next
  bool ok = w.open(path, true) && w.addSheet(QStringLiteral("Sheet1"));
  CellStyle head;
  head.bold = true;
  // widths[i]: what the content asks for; least[i]: what a date or number
  // needs so that it never turns into "###".
  QVector<double> widths(cols.size(), 0), least(cols.size(), 0);
  for (int i = 0; ok && i < cols.size(); ++i) {
    const QString cap = model.headerData(cols[i].column, Qt::Horizontal, Qt::DisplayRole).toString();
    widths[i] = gridTextWidth(cap) + 1;
    ok = w.write(0, i, cap, &head);
  }
  // each column's number format made once: a cell looks no style up
  QVector<XlsxWriter::Format> numberFormats(cols.size(), nullptr);
  for (int i = 0; ok && i < cols.size(); ++i)
    if (cols[i].decimals >= 0) {
      CellStyle style;
      style.numFormat = excelNumberFormat(cols[i].decimals);
      numberFormats[i] = w.format(style);
    }
  // The extremes of each fixed-decimal column. The lowest counts too because of the minus sign:
  // -1000.00 takes eight characters, 999.00 only six. Where seen stays false, the starting zeros
  // are not measured.
  QVector<double> highest(cols.size(), 0), lowest(cols.size(), 0);
  QVector<bool> seen(cols.size(), false);
  const int rows = model.rowCount();
  for (int r = 0; ok && r < rows; ++r)
    for (int i = 0; ok && i < cols.size(); ++i) {
      const QVariant v = gridWorkbookValue(model.data(model.index(r, cols[i].column), Qt::DisplayRole), cols[i]);
      const int type = v.typeId();
      const bool number = isNumberType(type);
      // One more than the length of the written form: yyyy/MM/dd has 10 characters, with HH:mm:ss
      // it has 19, and a time alone has 8.
      if (type == QMetaType::QDate) least[i] = std::max(least[i], 11.0);
      else if (type == QMetaType::QDateTime) least[i] = std::max(least[i], 20.0);
      else if (type == QMetaType::QTime) least[i] = std::max(least[i], 9.0);
      else if (number && cols[i].decimals >= 0) {
        // with fixed decimals the widest text is that of the largest or the
        // smallest number: measured once at the end, not per cell
        const double d = v.toDouble();
        if (!seen[i] || d > highest[i]) highest[i] = d;
        if (!seen[i] || d < lowest[i]) lowest[i] = d;
        seen[i] = true;
      } else if (number) least[i] = std::max(least[i], gridTextWidth(gridCellText(v, cols[i].decimals)) + 1);
      else if (v.isValid()) widths[i] = std::max(widths[i], gridTextWidth(v.toString()) + 1);
      // Row 0 holds the captions, so model row r goes to sheet row r + 1.
      ok = w.write(r + 1, i, v, number ? numberFormats[i] : XlsxWriter::Format(nullptr));
    }
  for (int i = 0; i < cols.size(); ++i)
    if (seen[i])
      for (const double d : {highest[i], lowest[i]})
        least[i] = std::max(least[i], gridTextWidth(gridCellText(d, cols[i].decimals)) + 1);
  for (int i = 0; ok && i < cols.size(); ++i) {
    // The grid's width where it is known, else the content's (within reason).
    const double width = cols[i].width > 0 ? cols[i].width : std::min(widths[i], 50.0);
    // Set after the rows, since least is complete only then. A grid width of 6 over dates becomes
    // 11; without a grid width, content asking for 80 is held to 50.
    ok = w.setColumnWidth(i, std::max({width, least[i], 4.0}));
  }
  ok = ok && w.close();
  if (!ok && error) *error = w.errorString();
  return ok;
}

}  // namespace

QString gridFormatExtension(GridFormat f) {
  switch (f) {
    case GridFormat::Xlsx: return QStringLiteral("xlsx");
    case GridFormat::Text: return QStringLiteral("txt");
    case GridFormat::Csv: return QStringLiteral("csv");
  }
  return {};
}

// No decimals or a negative count give "0", one gives "0.0", two give "0.00"; from the third on,
// places appear only when they are used.
QString excelNumberFormat(int decimals) {
  if (decimals <= 0) return QStringLiteral("0");
  if (decimals <= 2) return QStringLiteral("0.") + QString(decimals, u'0');
  // Prices kept to four places show as 59.80 and 12.3456.
  return QStringLiteral("0.00") + QString(decimals - 2, u'#');
}

double gridTextWidth(const QString& s) {
  double w = 0;
  // Code units from 0x1100 up count double, which covers Chinese characters: "书名A" measures 5.
  for (QChar c : s) w += c.unicode() >= 0x1100 ? 2 : 1;
  return w;
}

// Gives a cell the type its column calls for. Null values and blank text in number or date columns
// become an empty cell; text that cannot be read as the wanted type is returned unchanged, so
// nothing is lost.
QVariant gridWorkbookValue(const QVariant& v, const GridColumn& c) {
  if (!v.isValid() || v.isNull()) return {};
  switch (c.kind) {
    case GridColumn::Kind::Number:
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty()) return {};
        if (isDecimalText(t)) return t.toDouble();
      }
      return v;
    case GridColumn::Kind::Date:
    case GridColumn::Kind::DateTime: {
      // In a date-and-time column "2024/03/05 14:30:00" keeps its time; in a date column only the
      // day remains.
      QDateTime dt;
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty()) return {};
        // The formats are tried in turn and the first valid one wins. Date-only text is tried last
        // and gets midnight, which the end of this case turns back into a plain date.
        dt = QDateTime::fromString(t, Qt::ISODate);
        if (!dt.isValid()) dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid()) dt = QDateTime::fromString(t, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        if (!dt.isValid()) {
          QDate d = QDate::fromString(t, Qt::ISODate);
          if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("yyyy/MM/dd"));
          if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
        }
        if (!dt.isValid()) return v;
      } else if (v.typeId() == QMetaType::QDateTime) {
        dt = v.toDateTime();
      } else {
        return v;
      }
      // a date column holds days, whatever time of day its type can carry;
      // a time of 00:00 is a day too, as in the text files
      return c.kind == GridColumn::Kind::Date || dt.time() == QTime(0, 0) ? QVariant(dt.date()) : QVariant(dt);
    }
    case GridColumn::Kind::Text:
      // Values that are not strings are turned into text here, so the workbook stores them as
      // text, not as numbers or dates.
      return v.typeId() == QMetaType::QString ? v : QVariant(gridCellText(v, c.decimals));
    case GridColumn::Kind::Auto:
      if (v.typeId() == QMetaType::QDateTime && v.toDateTime().time() == QTime(0, 0)) return v.toDateTime().date();
      return v;
  }
  return v;
}

QString gridCellText(const QVariant& v, int decimals) {
  switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      // Midnight is taken to mean that no time was given, so only the day is written.
      return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy/MM/dd"))
                                      : dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    default: return numberText(v, decimals);
  }
}

// Spreadsheet programs may evaluate text starting with one of these characters when opening the
// file. The leading apostrophe prevents that: =1+1 becomes '=1+1.
QString guardFormulaText(const QString& text) {
  if (text.isEmpty()) return text;
  const QChar c = text[0];
  if (c != u'=' && c != u'+' && c != u'-' && c != u'@' && c != u'\t' && c != u'\r') return text;
  if (isDecimalText(text)) return text;  // -12.50 is a number, not a formula
  return u'\'' + text;
}

bool exportModel(QAbstractItemModel& model, const QVector<int>& columns, const QString& path,
                 GridFormat format, QString* error) {
  QVector<GridColumn> cols;
  for (int c : columns) {
    GridColumn g;
    g.column = c;
    cols << g;
  }
  // Only column numbers are passed on, so kinds, widths and decimals stay at their defaults, and
  // an empty list exports all columns.
  return exportModelColumns(model, cols, path, format, error);
}

bool exportModelColumns(QAbstractItemModel& model, const QVector<GridColumn>& columns, const QString& path,
                        GridFormat format, QString* error, TextEncoding encoding) {
  // Models that fetch in blocks (QSqlQueryModel) are read to the end first:
  // an export holds every row, not the ones scrolled into view.
  while (model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
  const QVector<GridColumn> cols = effectiveColumns(model, columns);
  if (format != GridFormat::Xlsx)
    return exportText(model, cols, path, format == GridFormat::Csv, encoding, error);
  return exportXlsx(model, cols, path, error);
}

}  // namespace zandor::platform
