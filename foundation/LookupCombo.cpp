#include "foundation/LookupCombo.h"

#include <QComboBox>
#include <QSqlRecord>
#include <memory>

#include "foundation/DataModule.h"

TLookupListModel::TLookupListModel(TLookupQuery* source, const QString& field, bool blankFirst, QObject* parent)
    : QAbstractListModel(parent), source_(source), field_(field) {
  if (blankFirst) extras_.append({QString(), true});
  connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(source, &QAbstractItemModel::modelReset, this, [this] {
    rebuild();
    endResetModel();
  });
  // rows fetched later or changed in place: shown as one reset
  auto whole = [this] {
    beginResetModel();
    rebuild();
    endResetModel();
  };
  connect(source, &QAbstractItemModel::rowsInserted, this, whole);
  connect(source, &QAbstractItemModel::rowsRemoved, this, whole);
  connect(source, &QAbstractItemModel::dataChanged, this, whole);
  connect(source, &QAbstractItemModel::layoutChanged, this, whole);
  rebuild();
}

QStringList TLookupListModel::sourceValues() const {
  QStringList out;
  if (!source_) return out;
  const int col = [&] {
    const QSqlRecord r = source_->record();
    for (int i = 0; i < r.count(); ++i)
      if (r.fieldName(i).compare(field_, Qt::CaseInsensitive) == 0) return i;
    return -1;
  }();
  if (col < 0) return out;
  const int n = source_->rowCount();
  out.reserve(n);
  for (int r = 0; r < n; ++r) out << source_->index(r, col).data().toString();
  return out;
}

void TLookupListModel::rebuild() {
  const QStringList shared = sourceValues();
  rows_.clear();
  extraOf_.clear();
  auto addExtras = [&](bool top) {
    for (int i = 0; i < extras_.size(); ++i) {
      const Extra& e = extras_[i];
      if (e.top != top || (!e.text.isEmpty() && shared.contains(e.text))) continue;
      rows_ << e.text;
      extraOf_ << i;
    }
  };
  addExtras(true);
  for (const QString& s : shared) {
    rows_ << s;
    extraOf_ << -1;
  }
  addExtras(false);
}

int TLookupListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant TLookupListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return rows_[index.row()];
  return {};
}

bool TLookupListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rows_.size() || role != Qt::EditRole) return false;
  const int e = extraOf_[index.row()];
  if (e < 0) return false;  // the shared rows are read-only
  extras_[e].text = value.toString();
  rows_[index.row()] = extras_[e].text;
  Q_EMIT dataChanged(index, index);
  return true;
}

Qt::ItemFlags TLookupListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool TLookupListModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || count <= 0 || row < 0) return false;
  int lead = 0;  // rows on top that the window added
  while (lead < extraOf_.size() && extraOf_[lead] >= 0 && extras_[extraOf_[lead]].top) ++lead;
  // an append goes to the end, below the list's rows
  const bool top = row <= lead && (row == 0 || row < rows_.size());
  if (!top && row != rows_.size()) return false;  // only on top or at the end
  // where the new extras go in extras_: after the extras shown before `row`
  int at = 0;
  for (int r = 0; r < row; ++r)
    if (extraOf_[r] >= 0) at = extraOf_[r] + 1;
  if (!top) at = int(extras_.size());
  beginInsertRows({}, row, row + count - 1);
  for (int i = 0; i < count; ++i) extras_.insert(at + i, Extra{QString(), top});
  rebuild();
  endInsertRows();
  return true;
}

bool TLookupListModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || count <= 0 || row + count > rows_.size()) return false;
  for (int r = row + count - 1; r >= row; --r) {
    const int e = extraOf_[r];
    if (e < 0) continue;
    beginRemoveRows({}, r, r);
    extras_.removeAt(e);
    rebuild();
    endRemoveRows();
  }
  return true;
}

namespace {

// Keeps the combo's value across a reset of its list; the combo tells
// nobody about the reset itself, only about a value that is gone.
void keepSelection(QComboBox* box, TLookupListModel* model) {
  auto kept = std::make_shared<QString>();
  auto blocked = std::make_shared<bool>(false);
  auto hadValue = std::make_shared<bool>(false);
  QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, box, [box, kept, blocked, hadValue] {
    *kept = box->currentText();
    *hadValue = box->currentIndex() >= 0 || (box->isEditable() && !kept->isEmpty());
    *blocked = box->blockSignals(true);
  });
  // connected after QComboBox's own handler, which has picked the first row
  QObject::connect(model, &QAbstractItemModel::modelReset, box, [box, kept, blocked, hadValue] {
    const int i = *hadValue ? box->findText(*kept) : -1;
    if (i >= 0) {
      box->setCurrentIndex(i);
    } else {
      box->setCurrentIndex(-1);
      if (box->isEditable()) box->setEditText(*kept);
    }
    box->blockSignals(*blocked);
    // a fixed combo whose value left the list now shows nothing
    if (i < 0 && !box->isEditable() && !kept->isEmpty()) {
      Q_EMIT box->currentIndexChanged(-1);
      Q_EMIT box->currentTextChanged(QString());
    }
  });
}

}  // namespace

void BindLookup(QComboBox* box, TLookupQuery* list, const QString& field, bool blankFirst) {
  if (auto* m = qobject_cast<TLookupListModel*>(box->model());
      m && m->source() == list && m->field().compare(field, Qt::CaseInsensitive) == 0) {
    // bound already: what the window added for an earlier record goes
    for (int r = m->rowCount() - 1; r >= 0; --r)
      if (!(blankFirst && r == 0 && m->index(0).data().toString().isEmpty())) m->removeRows(r, 1);
    return;
  }
  auto* model = new TLookupListModel(list, field, blankFirst, box);
  box->setModel(model);
  box->setModelColumn(0);
  keepSelection(box, model);
}

TLookupQuery* BoundLookup(const QComboBox* box) {
  auto* m = qobject_cast<TLookupListModel*>(box->model());
  return m ? m->source() : nullptr;
}
