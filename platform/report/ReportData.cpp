/*
 * Gives the report named fields over rows held in memory or in an item model. Both classes fold
 * field names into a hash when built; a reader asks fieldIndex once for a number and passes it to
 * value with a row.
 */
#include "platform/report/ReportData.h"

#include <QAbstractItemModel>

namespace zandor::platform {

TableDataset::TableDataset(QStringList fields, QVector<QVariantList> rows)
    : fields_(std::move(fields)), rows_(std::move(rows)) {
  // If two names differ only in case, the later column takes the name; ModelDataset keeps the
  // earlier one when it reads captions.
  for (int i = 0; i < fields_.size(); ++i) index_.insert(fields_[i].toCaseFolded(), i);
}

TableDataset TableDataset::fromRecord(const QVariantMap& record) {
  QStringList f;
  QVariantList row;
  for (auto it = record.begin(); it != record.end(); ++it) f << it.key(), row << it.value();
  return TableDataset(f, {row});
}

int TableDataset::fieldIndex(const QString& name) const { return index_.value(name.toCaseFolded(), -1); }

QVariant TableDataset::value(int row, int field) const {
  // Field -1 from a failed lookup, or a row shorter than the field list, gives an invalid
  // QVariant.
  if (row < 0 || row >= rows_.size() || field < 0 || field >= rows_[row].size()) return {};
  return rows_[row][field];
}

ModelDataset::ModelDataset(QAbstractItemModel* model, QHash<QString, int> fieldColumns, int role, Access access)
    : model_(model), role_(role), access_(access) {
  // Without a model the index stays empty, so there are no rows and every lookup gives -1.
  if (!model_) return;
  if (access_ == Access::Random)
    while (model_->canFetchMore(QModelIndex())) model_->fetchMore(QModelIndex());
  if (fieldColumns.isEmpty()) {
    for (int c = 0; c < model_->columnCount(); ++c) {
      const QString key = model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toCaseFolded();
      if (!index_.contains(key)) index_.insert(key, c);
    }
  } else {
    for (auto it = fieldColumns.begin(); it != fieldColumns.end(); ++it) index_.insert(it.key().toCaseFolded(), it.value());
  }
}

int ModelDataset::rowCount() const { return model_ ? model_->rowCount() : 0; }

int ModelDataset::fieldIndex(const QString& name) const { return index_.value(name.toCaseFolded(), -1); }

QVariant ModelDataset::value(int row, int field) const {
  if (!model_) return {};
  if (access_ == Access::Forward && row == 0) {
    // The model may hand out row 0 only once, so the first request copies all its columns, and
    // later ones are answered from the copy.
    if (!firstRead_) {
      firstRead_ = true;
      for (int c = 0; c < model_->columnCount(); ++c) firstRow_ << model_->data(model_->index(0, c), role_);
    }
    return field >= 0 && field < firstRow_.size() ? firstRow_[field] : QVariant();
  }
  return model_->data(model_->index(row, field), role_);
}

}  // namespace zandor::platform
