#pragma once
// Combos bound to the data module's shared lookup lists.
//
// A combo shows one column of a shared list (TLookupQuery) through a thin
// per-combo model: the rows are the shared list's, read once for every
// window; the combo's own leading blank row and the values the window shows
// although the list lacks them (a bill's old warehouse, "现金") are kept by
// that model, so QComboBox::addItem/insertItem/clear keep working on them.
// When the shared list is re-read (TBAS_DMFrm::RefreshLists), every combo
// bound to it shows the new rows and keeps its selected value; a value that
// left the list stays as typed text in an editable combo and is cleared in
// a fixed one.
#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>

class QComboBox;
class TLookupQuery;

class TLookupListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  TLookupListModel(TLookupQuery* source, const QString& field, bool blankFirst, QObject* parent = nullptr);
  TLookupQuery* source() const { return source_; }
  QString field() const { return field_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Rows the window adds itself (QComboBox::addItem/insertItem): inserted at
  // the top they stay on top, elsewhere they follow the list's rows. A value
  // the list itself holds is shown once.
  bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
  // Removes only rows the window added; the shared rows stay.
  bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

 private:
  struct Extra {
    QString text;
    bool top = false;
  };
  void rebuild();
  QStringList sourceValues() const;

  QPointer<TLookupQuery> source_;
  QString field_;
  QList<Extra> extras_;
  // what the combo shows, and which of it came from the window
  QStringList rows_;
  QList<int> extraOf_;  // index into extras_, -1 for a shared row
};

// Binds `box` to `list`'s column `field` (case-insensitive); with `blankFirst`
// the combo starts with an empty row. Binding again to the same list and
// column keeps the binding (and drops the rows the window added).
void BindLookup(QComboBox* box, TLookupQuery* list, const QString& field, bool blankFirst = false);
// The shared list behind `box`, nullptr when it is not bound.
TLookupQuery* BoundLookup(const QComboBox* box);
