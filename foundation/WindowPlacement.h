#pragma once
// Window sizes and positions remembered per workstation, in the section
// "window" of the workstation's ini file, keyed by window class. Only where
// a window's placement is not fixed: the main window opens maximised and
// remembers the size it returns to; a child window that does not open
// maximised reopens where it was; dialogs stay fixed and centred.
#include <QString>

class QWidget;

namespace zandor {

// The main (top-level) window: restores the normal geometry saved by
// saveMainWindowGeometry (a missing or damaged value leaves it as it is).
void restoreMainWindowGeometry(QWidget* window, const QString& key);
void saveMainWindowGeometry(const QWidget* window, const QString& key);

// A child window in the multi-document area: the placement of the frame
// around it, as "x,y,width,height" within the area. Nothing happens for a
// maximised or minimised window, or one outside an MDI frame.
void restoreChildWindowGeometry(QWidget* child, const QString& key);
void saveChildWindowGeometry(const QWidget* child, const QString& key);

}  // namespace zandor
