#pragma once
// The grid of a document's lines (a bill, the till's sale): lines are added
// one at a time at the bottom, and the grid scrolls to each.
#include <QTableView>

class QScrollBar;

class TLineGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TLineGrid(QWidget* parent = nullptr) : QTableView(parent) {}

 protected:
  // After every scroll Qt asks where the pointer is, to move the hover mark
  // to the row now under a mouse that stands still; on X11 that is a round
  // trip to the display server, at every line added to a full grid. It is
  // asked only where the mark follows the pointer at all: over the grid,
  // with a style that tracks hovering (the default style does not).
  void verticalScrollbarValueChanged(int value) override;
  void horizontalScrollbarValueChanged(int value) override;

 private:
  bool hoverFollowsPointer() const;
  void fetchMoreAtEnd(const QScrollBar* bar, int value);
};
