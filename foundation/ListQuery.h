#pragma once
// Long lists of the list windows (bill finder, batch audit): their statement
// runs where the clerk sees a progress box and can stop it with 取消, the
// same box the reports show. The reports layer installs that runner when it
// registers its windows; without it (tools, tests of the lower layers) the
// statement runs here on the main connection.
#include <QAbstractTableModel>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class QWidget;

namespace zandor {

struct ListRows {
  QStringList fields;  // column names as the statement gives them
  QVector<QVariantList> rows;
  bool ok = false;
  bool cancelled = false;  // stopped by the clerk: no message, no rows
  QString error;
};

using ListRunner = std::function<ListRows(const QString& sql, const QVariantList& params, QWidget* parent)>;
void setListRunner(ListRunner runner);

// Runs a list statement (positional parameters) for the window `parent`.
ListRows runListStatement(const QString& sql, const QVariantList& params, QWidget* parent);

// The rows of a list as a read-only table; record() gives a row by column
// name as a query model would.
class ListRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ListRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void setRows(ListRows rows);
  void clear() { setRows(ListRows()); }
  QSqlRecord record() const;         // the columns, without values
  QSqlRecord record(int row) const;  // the columns with that row's values
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation o, const QVariant& value, int role = Qt::EditRole) override;

 private:
  ListRows rows_;
  QHash<int, QVariant> captions_;
};

}  // namespace zandor
