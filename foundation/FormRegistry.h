#pragma once
// Registry of window classes. A window that must open a window of a higher
// layer (the main window opens everything, a bill opens the book window, the
// finder adds to a bill) asks the registry by class name instead of
// including that layer. Each layer registers its windows' factories at
// start-up (see the registerXxxForms() function of each folder).
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace zandor {

using FormFactory = std::function<QWidget*(QWidget* owner)>;

// How a child window is shown (the main window installs its MDI area here;
// without a host, windows are shown as top-level windows).
using MdiHost = std::function<void(QWidget* child)>;
void setMdiHost(MdiHost host);

void registerForm(const QString& className, FormFactory factory);
bool isFormRegistered(const QString& className);

// The open instance of that class (the original's global instance
// variable), or nullptr.
QWidget* FindForm(const QString& className);

// Brings an open window of exactly that class to the front, or creates one
// with the given owner and shows it as a child window. Returns nullptr when
// no factory is registered.
QWidget* ShowOrCreateForm(const QString& className, QWidget* owner = nullptr);

// Creates a new instance (for modal dialogs: the caller runs exec() and
// deletes it). The instance is known to FindForm while it lives.
QWidget* CreateForm(const QString& className, QWidget* owner = nullptr);

}  // namespace zandor
