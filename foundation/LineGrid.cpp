/*
 * Table view that skips Qt's own scrollbar handlers when no hover mark can follow the pointer, and
 * then does only their fetching of further rows.
 */
#include "foundation/LineGrid.h"

#include <QScrollBar>

// underMouse() reads a flag the widget already holds, so this test itself does not ask the display
// server.
bool TLineGrid::hoverFollowsPointer() const {
  const QWidget* v = viewport();
  return v->underMouse() && (v->testAttribute(Qt::WA_Hover) || v->hasMouseTracking());
}

void TLineGrid::verticalScrollbarValueChanged(int value) {
  if (hoverFollowsPointer())
    QTableView::verticalScrollbarValueChanged(value);
  else
    fetchMoreAtEnd(verticalScrollBar(), value);
}

void TLineGrid::horizontalScrollbarValueChanged(int value) {
  if (hoverFollowsPointer())
    QTableView::horizontalScrollbarValueChanged(value);
  else
    fetchMoreAtEnd(horizontalScrollBar(), value);
}

void TLineGrid::fetchMoreAtEnd(const QScrollBar* bar, int value) {
  // what Qt's handler does besides: a model read in parts reads on at the end
  if (model() && value == bar->maximum() && model()->canFetchMore(rootIndex())) model()->fetchMore(rootIndex());
}
