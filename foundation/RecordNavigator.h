#pragma once
// The record navigator under a list: first, prior, next and last move the
// list's current row; insert, delete, edit, post, cancel and refresh call
// what the window gives them. A button without a handler is hidden. The
// move buttons follow the list (disabled at its ends and while a row is
// being edited, as the list itself is then locked).
#include <QAbstractItemView>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

class TRecordNavigator : public QWidget {
 public:
  enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, ButtonCount };

  explicit TRecordNavigator(QWidget* parent = nullptr);

  // The list whose current row the move buttons change.
  void setView(QAbstractItemView* view);
  // What a data button does; buttons without one stay hidden.
  void setHandler(Button b, std::function<void()> fn);
  // While a row is edited: moves, insert, delete, edit and refresh off,
  // post and cancel on; otherwise the reverse.
  void setEditing(bool editing);
  // Where the window keeps its edit state itself: asked at every refresh.
  void setEditingSource(std::function<bool()> source) { editingSource_ = std::move(source); }
  // A list that posts the edited row when another row is chosen keeps its
  // move buttons while editing.
  void setMovesWhileEditing(bool on) { movesWhileEditing_ = on; }
  void click(Button b) { buttons_[b]->click(); }
  QToolButton* button(Button b) const { return buttons_[b]; }
  // Brings the enabled state up to date with the list's current row.
  void refresh();

 private:
  void move(Button b);
  QToolButton* buttons_[ButtonCount];
  std::function<void()> handlers_[ButtonCount];
  QPointer<QAbstractItemView> view_;
  bool editing_ = false;
  bool movesWhileEditing_ = false;
  std::function<bool()> editingSource_;
};
