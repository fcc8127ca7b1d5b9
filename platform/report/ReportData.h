#pragma once
// Datasets a report reads: named tables of rows whose fields are found by
// name (without regard to case). A bill prints its header (one row), its
// lines and the shop row; a list prints the rows of its grid's model.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QAbstractItemModel;

namespace zandor::platform {

class ReportDataset {
 public:
  virtual ~ReportDataset() = default;
  virtual int rowCount() const = 0;
  // -1 when the dataset has no such field.
  virtual int fieldIndex(const QString& name) const = 0;
  virtual QVariant value(int row, int field) const = 0;
};

// Rows held in memory.
class TableDataset : public ReportDataset {
 public:
  TableDataset(QStringList fields, QVector<QVariantList> rows);
  // One row from a record (header of a bill, the shop row).
  static TableDataset fromRecord(const QVariantMap& record);
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  int fieldIndex(const QString& name) const override;
  QVariant value(int row, int field) const override;

 private:
  QStringList fields_;
  QHash<QString, int> index_;
  QVector<QVariantList> rows_;
};

// The rows of a model (e.g. a QSqlQueryModel, whose header captions are the
// column names), or with an explicit field -> column map. The model must
// outlive the dataset. Models that fetch in blocks are read to the end.
class ModelDataset : public ReportDataset {
 public:
  explicit ModelDataset(QAbstractItemModel* model, QHash<QString, int> fieldColumns = {},
                        int role = Qt::DisplayRole);
  int rowCount() const override;
  int fieldIndex(const QString& name) const override;
  QVariant value(int row, int field) const override;

 private:
  QAbstractItemModel* model_;
  QHash<QString, int> index_;
  int role_;
};

}  // namespace zandor::platform
