#include "platform/export/GridExport.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDateTime>
#include <QSaveFile>

#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::platform {

namespace {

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

QVector<int> effectiveColumns(const QAbstractItemModel& model, const QVector<int>& columns) {
  if (!columns.isEmpty()) return columns;
  QVector<int> all;
  for (int c = 0; c < model.columnCount(); ++c) all << c;
  return all;
}

bool exportText(const QAbstractItemModel& model, const QVector<int>& cols, const QString& path, bool csv,
                QString* error) {
  QSaveFile f(path);
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("写入文件 %1 失败: %2").arg(path, why);
    f.cancelWriting();
    return false;
  };
  if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString());
  const QString sep = csv ? QStringLiteral(",") : QStringLiteral("\t");
  const QString eol = QStringLiteral("\r\n");
  QByteArray out;
  if (csv) out.append("\xEF\xBB\xBF");  // lets spreadsheet programs recognise UTF-8
  auto line = [&](const QStringList& cells) {
    QStringList esc;
    esc.reserve(cells.size());
    for (const QString& c : cells) esc << (csv ? csvField(c) : tabField(c));
    out.append((esc.join(sep) + eol).toUtf8());
  };
  QStringList caps;
  for (int c : cols) caps << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  line(caps);
  const int rows = model.rowCount();
  for (int r = 0; r < rows; ++r) {
    QStringList cells;
    for (int c : cols) cells << gridCellText(model.data(model.index(r, c), Qt::DisplayRole));
    line(cells);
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

}  // namespace

QString gridFormatExtension(GridFormat f) {
  switch (f) {
    case GridFormat::Xlsx: return QStringLiteral("xlsx");
    case GridFormat::Text: return QStringLiteral("txt");
    case GridFormat::Csv: return QStringLiteral("csv");
  }
  return {};
}

QString gridCellText(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy/MM/dd"))
                                      : dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default: return v.toString();
  }
}

bool exportModel(QAbstractItemModel& model, const QVector<int>& columns, const QString& path,
                 GridFormat format, QString* error) {
  // Models that fetch in blocks (QSqlQueryModel) are read to the end first:
  // an export holds every row, not the ones scrolled into view.
  while (model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
  const QVector<int> cols = effectiveColumns(model, columns);
  if (format != GridFormat::Xlsx) return exportText(model, cols, path, format == GridFormat::Csv, error);

  XlsxWriter w;
  bool ok = w.open(path) && w.addSheet(QStringLiteral("Sheet1"));
  CellStyle head;
  head.bold = true;
  for (int i = 0; ok && i < cols.size(); ++i)
    ok = w.write(0, i, model.headerData(cols[i], Qt::Horizontal, Qt::DisplayRole).toString(), &head);
  const int rows = model.rowCount();
  for (int r = 0; ok && r < rows; ++r)
    for (int i = 0; ok && i < cols.size(); ++i) ok = w.write(r + 1, i, model.data(model.index(r, cols[i]), Qt::DisplayRole));
  ok = ok && w.close();
  if (!ok && error) *error = w.errorString();
  return ok;
}

}  // namespace zandor::platform
