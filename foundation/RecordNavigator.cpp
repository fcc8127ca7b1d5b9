/*
 * Drives a row of ten buttons that move through a list or call functions supplied by the window. A
 * click goes either to move(), which sets the view's current row, or to the stored handler, and
 * then to refresh(). refresh() works out every enabled state anew from the view, its model and the
 * edit state, and also runs on row changes, model resets and inserted or removed rows.
 */
#include "foundation/RecordNavigator.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>

TRecordNavigator::TRecordNavigator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DBNavigator1"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  static const struct {
    const char* text;
    const char* hint;
    const char* name;
  } kinds[ButtonCount] = {
      {"|<", "第一条", "navFirst"}, {"<", "上一条", "navPrior"},   {">", "下一条", "navNext"},
      {">|", "最后一条", "navLast"}, {"+", "增加", "navInsert"},  {"-", "删除", "navDelete"},
      {"▲", "修改", "navEdit"},      {"✓", "保存", "navPost"},    {"✗", "取消", "navCancel"},
      {"↻", "刷新", "navRefresh"},
  };
  for (int i = 0; i < ButtonCount; ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(kinds[i].text));
    b->setToolTip(QString::fromUtf8(kinds[i].hint));
    b->setObjectName(QString::fromLatin1(kinds[i].name));
    // Without a focus policy a click leaves the keyboard focus where it was, for example in the
    // list.
    b->setFocusPolicy(Qt::NoFocus);
    b->setVisible(i <= Last);
    row->addWidget(b);
    buttons_[i] = b;
    const auto which = static_cast<Button>(i);
    connect(b, &QToolButton::clicked, this, [this, which] {
      if (which <= Last)
        move(which);
      else if (handlers_[which])
        handlers_[which]();
      // Nothing signals a change in what editingSource_ reports, so the states are read again
      // after each handler.
      refresh();
    });
  }
  row->addStretch(1);
  refresh();
}

void TRecordNavigator::setView(QAbstractItemView* view) {
  view_ = view;
  // The view needs its model before this call: the connections go to the model and selection model
  // it holds now.
  if (view && view->selectionModel())
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { refresh(); });
  if (view && view->model()) {
    connect(view->model(), &QAbstractItemModel::modelReset, this, &TRecordNavigator::refresh);
    connect(view->model(), &QAbstractItemModel::rowsInserted, this, &TRecordNavigator::refresh);
    connect(view->model(), &QAbstractItemModel::rowsRemoved, this, &TRecordNavigator::refresh);
  }
  refresh();
}

void TRecordNavigator::setHandler(Button b, std::function<void()> fn) {
  handlers_[b] = std::move(fn);
  // An empty function hides a data button again; the four move buttons stay visible and do not run
  // a handler.
  buttons_[b]->setVisible(b <= Last || static_cast<bool>(handlers_[b]));
  refresh();
}

void TRecordNavigator::setEditing(bool editing) {
  editing_ = editing;
  refresh();
}

void TRecordNavigator::refresh() {
  const QAbstractItemModel* m = view_ ? view_->model() : nullptr;
  const int rows = m ? m->rowCount() : 0;
  const int row = view_ ? view_->currentIndex().row() : -1;
  // A source set by the window takes precedence over the flag from setEditing().
  const bool editing = editingSource_ ? editingSource_() : editing_;
  const bool moves = !editing || movesWhileEditing_;
  // With 5 rows, row 0 turns off First and Prior, and row 4 turns off Next and Last. With no
  // current row (-1) all four stay on, and with a single current row all are off.
  buttons_[First]->setEnabled(moves && rows > 0 && row != 0);
  buttons_[Prior]->setEnabled(moves && rows > 0 && row != 0);
  buttons_[Next]->setEnabled(moves && rows > 0 && row != rows - 1);
  buttons_[Last]->setEnabled(moves && rows > 0 && row != rows - 1);
  buttons_[Insert]->setEnabled(moves);
  buttons_[Delete]->setEnabled(!editing && row >= 0);
  buttons_[Edit]->setEnabled(!editing && row >= 0);
  buttons_[Post]->setEnabled(editing);
  buttons_[Cancel]->setEnabled(editing);
  buttons_[Refresh]->setEnabled(!editing);
}

void TRecordNavigator::move(Button b) {
  if (!view_ || !view_->model()) return;
  const QAbstractItemModel* m = view_->model();
  const int rows = m->rowCount();
  if (rows == 0) return;
  const QModelIndex cur = view_->currentIndex();
  // With no current row, Prior gives max(0, -2) = 0 and Next gives min(rows - 1, 0) = 0, so both
  // land on the first row.
  const int row = cur.isValid() ? cur.row() : -1;
  int target = row;
  switch (b) {
    case First: target = 0; break;
    case Prior: target = qMax(0, row - 1); break;
    case Next: target = qMin(rows - 1, row + 1); break;
    case Last: target = rows - 1; break;
    default: return;
  }
  view_->setCurrentIndex(m->index(target, cur.isValid() ? cur.column() : 0));
}
