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
  // A forward-only dataset hands out each row once, in order (a list read
  // from a server cursor): the engine must not look ahead or sum it. The
  // first row stays readable after it has passed, so titles and footers
  // that name a field outside the detail band still print it.
  virtual bool forwardOnly() const { return false; }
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
// outlive the dataset. Models that fetch in blocks are read to the end,
// unless the dataset is Forward: then the model is one that streams its rows
// (rowCount known, cells read in row order) and nothing is fetched ahead.
class ModelDataset : public ReportDataset {
 public:
  enum class Access { Random, Forward };
  explicit ModelDataset(QAbstractItemModel* model, QHash<QString, int> fieldColumns = {},
                        int role = Qt::DisplayRole, Access access = Access::Random);
  int rowCount() const override;
  int fieldIndex(const QString& name) const override;
  QVariant value(int row, int field) const override;
  bool forwardOnly() const override { return access_ == Access::Forward; }

 private:
  QAbstractItemModel* model_;
  QHash<QString, int> index_;
  int role_;
  Access access_;
  mutable QVariantList firstRow_;  // Forward: the first row, kept once read
  mutable bool firstRead_ = false;
};

}  // namespace zandor::platform
