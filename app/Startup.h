#pragma once
// The program's start: connection, shop identity, login, then the main
// window with the navigation window.
#include <QIcon>

class TMainFrm;

// Qt's own dialogs in Chinese: Qt's Chinese translations, the texts of the
// file chooser they lack, and the Chinese locale as the default one. Called
// once at start, after the application object is made.
void SetUpChinese();

// Connects the main connection through the data source "durudid". When the
// database cannot be used: the driver's error, "数据库未设好,现进入数据库设置页面！",
// the data-source dialog, and false (the program ends).
bool ConnectAtStartup();

// Creates the main window (maximised) and its navigation window.
TMainFrm* StartMainWindow();

// The program's icon (every window shows it).
QIcon ProgramIcon();

// The whole start-up; returns the program's exit code.
int RunProgram();
