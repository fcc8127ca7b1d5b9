/*
 * Runs a list statement and holds its rows in memory for a table view. runListStatement hands the
 * work to the installed runner, or to runHere when there is none, and both answer with a ListRows.
 * ListRowsModel takes that over as a whole through setRows and serves cells, captions and records
 * from it.
 */
#include "foundation/ListQuery.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include "foundation/Db.h"

namespace zandor {

namespace {
// A static inside the function is built on first use, so a runner can be installed even during
// static initialisation.
ListRunner& runner() {
  static ListRunner r;
  return r;
}

// Copies every row before returning. On failure `ok` stays false and `error` holds the database's
// text.
ListRows runHere(const QString& sql, const QVariantList& params) {
  ListRows out;
  QSqlQuery q(db::main());
  // The rows are read once, so the driver need not keep them for moving back.
  q.setForwardOnly(true);
  q.prepare(sql);
  for (const QVariant& v : params) q.addBindValue(v);
  if (!q.exec()) {
    out.error = q.lastError().text();
    return out;
  }
  const QSqlRecord rec = q.record();
  for (int i = 0; i < rec.count(); ++i) out.fields << rec.fieldName(i);
  while (q.next()) {
    QVariantList row;
    row.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i) row << q.value(i);
    out.rows << row;
  }
  out.ok = true;
  return out;
}
}  // namespace

void setListRunner(ListRunner r) { runner() = std::move(r); }

ListRows runListStatement(const QString& sql, const QVariantList& params, QWidget* parent) {
  if (runner()) return runner()(sql, params, parent);
  return runHere(sql, params);
}

void ListRowsModel::setRows(ListRows rows) {
  beginResetModel();
  rows_ = std::move(rows);
  // Captions are kept by column number and would land on the wrong columns of another statement,
  // so they must be set again after each setRows().
  captions_.clear();
  endResetModel();
}

QSqlRecord ListRowsModel::record() const {
  QSqlRecord rec;
  for (const QString& f : rows_.fields) rec.append(QSqlField(f));
  return rec;
}

QSqlRecord ListRowsModel::record(int row) const {
  QSqlRecord rec = record();
  // A row out of range gives the columns without values.
  if (row < 0 || row >= rows_.rows.size()) return rec;
  const QVariantList& values = rows_.rows[row];
  for (int i = 0; i < rec.count() && i < values.size(); ++i) rec.setValue(i, values[i]);
  return rec;
}

int ListRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.rows.size());
}

int ListRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.fields.size());
}

QVariant ListRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  // value() gives an empty list for a row out of range, so the column test below then returns an
  // empty QVariant.
  const QVariantList& row = rows_.rows.value(index.row());
  return index.column() < row.size() ? row[index.column()] : QVariant();
}

QVariant ListRowsModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
    if (captions_.contains(section)) return captions_.value(section);
    return rows_.fields.value(section);
  }
  return QAbstractTableModel::headerData(section, o, role);
}

bool ListRowsModel::setHeaderData(int section, Qt::Orientation o, const QVariant& value, int role) {
  if (o != Qt::Horizontal || section < 0 || section >= rows_.fields.size() ||
      (role != Qt::DisplayRole && role != Qt::EditRole))
    return false;
  captions_[section] = value;
  emit headerDataChanged(o, section, section);
  return true;
}

}  // namespace zandor
