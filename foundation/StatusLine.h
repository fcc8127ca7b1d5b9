#pragma once
// A line in the main window's status bar that stays until the next one: work
// done without a dialog (an automatic save) is still named somewhere. Shown
// by the same module as the message boxes (foundation/Messages.cpp).
#include <QString>

class QWidget;

void ShowStatusLine(QWidget* from, const QString& text);
