#pragma once
// Window sizes and positions remembered per workstation, in the section
// "window" of the workstation's ini file, keyed by window class. Only where
// a window's placement is not fixed: the main window opens maximised and
// remembers the size it returns to; a child window that does not open
// maximised reopens where it was; dialogs stay fixed and centred.
#include <QSize>
#include <QString>

class QWidget;

namespace zandor {

// The main (top-level) window: restores the normal geometry saved by
// saveMainWindowGeometry (a missing or damaged value leaves it as it is).
void restoreMainWindowGeometry(QWidget* window, const QString& key);
void saveMainWindowGeometry(const QWidget* window, const QString& key);

// A child window in the multi-document area: the placement of the frame
// around it, as "x,y,width,height" within the area. Nothing happens for a
// maximised or minimised window, or one outside an MDI frame. True when a
// saved placement was applied.
bool restoreChildWindowGeometry(QWidget* child, const QString& key);
void saveChildWindowGeometry(const QWidget* child, const QString& key);

// Child windows are designed for an 800×600 screen: on another screen their
// size grows (or shrinks) by the screen's width over 800 and height over 600
// (integer arithmetic); an 800-pixel-wide screen keeps the design size.
QSize scaledDesignSize(const QSize& design, const QSize& screen);
// Resizes a child window that opens neither maximised nor at a remembered
// place from its design size (its size when first shown) to the scaled one,
// within the multi-document area.
void scaleChildWindow(QWidget* child);

}  // namespace zandor
