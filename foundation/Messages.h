#pragma once
// The one seam through which business rules and windows talk to the user.
// Windows and rules never construct QMessageBox/QInputDialog/QFileDialog
// themselves; they call the functions below. Tests install a scripted
// responder (tests/support) that records every text and answers.
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace zandor {

enum class MsgIcon { None, Warning, Error, Information, Question };

// Buttons as bit flags; the answer is one of them (or Cancel/Escape).
enum MsgButton : int {
  BtnNone = 0,
  BtnOk = 1,
  BtnYes = 2,
  BtnNo = 4,
  BtnCancel = 8,
};

struct MessageRequest {
  QString text;
  QString caption;
  MsgIcon icon = MsgIcon::None;
  int buttons = BtnOk;       // combination of MsgButton
  int defaultButton = BtnOk; // one MsgButton
  int escapeButton = BtnOk;  // what Escape / the close box answers
};

struct InputRequest {
  QString text;     // prompt
  QString caption;
  QString initial;  // proposed value
  bool password = false;
  QStringList items;  // when given: one of these is chosen, nothing typed
};

struct FileRequest {
  QString caption;
  QString directory;
  QString filter;   // Qt filter string, e.g. "Excel (*.xlsx)"
  bool save = false;
  // When given, the responder stores the filter the user chose (left
  // unchanged when it cannot tell, e.g. a scripted answer).
  QString* selectedFilter = nullptr;
};

class DialogResponder {
 public:
  virtual ~DialogResponder() = default;
  // Returns the MsgButton pressed.
  virtual int message(const MessageRequest& r) = 0;
  // Returns false when the user cancelled.
  virtual bool input(const InputRequest& r, QString& value) = 0;
  // Returns the empty string when the user cancelled.
  virtual QString file(const FileRequest& r) = 0;
};

// Installs a responder (tests); nullptr restores the interactive one.
void setDialogResponder(DialogResponder* responder);
DialogResponder& dialogResponder();

// The application title used as caption by most callers.
QString appTitle();
void setAppTitle(const QString& title);
// Loads Qt's Chinese texts for its standard dialogs; false when the files are
// not installed (the program's own message boxes are Chinese regardless).
bool installChineseTranslations();

}  // namespace zandor

// The message-box helpers every window uses. Text first, caption second.
bool AskYesNo(const QString& text, const QString& caption = zandor::appTitle());
// 0 Yes, 1 No, 2 Cancel (also Escape and the close box).
int AskYesNoCancel(const QString& text, const QString& caption = zandor::appTitle());
int AskYesNoCancelDefNo(const QString& text, const QString& caption = zandor::appTitle());
// kind 0 warning/OK, 1 error/OK, 2 information/OK, 3 question Yes/No, else OK without icon.
// Returns the zandor::MsgButton pressed.
int ShowMsgBox(const QString& text, const QString& caption, int kind);
int ShowWarning(const QString& text, const QString& caption = zandor::appTitle());
int ShowError(const QString& text, const QString& caption = zandor::appTitle());
// Plain information box (the many "保存成功！"-style notices).
void ShowInfo(const QString& text, const QString& caption = zandor::appTitle());
// Prompt for a text; false when cancelled.
bool InputQuery(const QString& caption, const QString& prompt, QString& value, bool password = false);
// One of `items`, `value` proposed (the first when it is not among them);
// false when cancelled.
bool ChooseItem(const QString& caption, const QString& prompt, const QStringList& items, QString& value);
QString ChooseOpenFile(const QString& caption, const QString& dir, const QString& filter);
QString ChooseSaveFile(const QString& caption, const QString& dir, const QString& filter);
// The same, also reporting the filter the user chose in `selectedFilter`.
QString ChooseSaveFile(const QString& caption, const QString& dir, const QString& filter, QString* selectedFilter);
