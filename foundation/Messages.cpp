/*
 * Puts the program's questions, notices, text prompts and file choices to the user through one
 * replaceable responder. The free functions at the end pack their arguments into a request and
 * hand it to whichever responder is current: the one set from outside, or else the built-in one
 * that opens modal Qt dialogs. Answers come back in the program's own button codes, so callers
 * never handle Qt's. The status line and the loading of Qt's translations work on the application
 * directly and bypass the responder.
 */
#include "foundation/Messages.h"
#include "foundation/FileChooser.h"
#include "foundation/StatusLine.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTranslator>

namespace zandor {
namespace {

class InteractiveResponder final : public DialogResponder {
 public:
  // Runs in three steps: the requested bits become Qt buttons, the box is shown, and the pressed
  // button is turned back into the caller's code through the same table.
  int message(const MessageRequest& r) override {
    QMessageBox box(QApplication::activeWindow());
    box.setText(r.text);
    box.setWindowTitle(r.caption);
    switch (r.icon) {
      case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
      case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    // The captions are set here rather than left to Qt's translation files, so
    // a workstation without them still shows Chinese buttons.
    struct Map { int ours; QMessageBox::StandardButton theirs; const char* caption; };
    // A button code needs a row here to be shown or returned. The codes are tested as bits, so
    // BtnYes | BtnNo picks the second and third rows.
    const Map map[] = {{BtnOk, QMessageBox::Ok, "确定"}, {BtnYes, QMessageBox::Yes, "是"},
                       {BtnNo, QMessageBox::No, "否"}, {BtnCancel, QMessageBox::Cancel, "取消"}};
    QMessageBox::StandardButtons buttons;
    for (const auto& m : map)
      if (r.buttons & m.ours) buttons |= m.theirs;
    box.setStandardButtons(buttons);
    // The buttons exist only after setStandardButtons, so captions, default and escape button are
    // set from here on; button() gives null for one that was not requested.
    for (const auto& m : map)
      if (auto* b = box.button(m.theirs)) b->setText(QString::fromUtf8(m.caption));
    for (const auto& m : map) {
      if (r.defaultButton == m.ours) box.setDefaultButton(m.theirs);
      if (r.escapeButton == m.ours) box.setEscapeButton(box.button(m.theirs));
    }
    const int res = box.exec();
    for (const auto& m : map)
      if (res == m.theirs) return m.ours;
    // A result that matches no row counts as the escape answer.
    return r.escapeButton;
  }

  // Writes `value` only when the dialog is accepted; after a cancel the caller's text is
  // unchanged.
  bool input(const InputRequest& r, QString& value) override {
    QInputDialog dlg(QApplication::activeWindow());
    dlg.setWindowTitle(r.caption);
    dlg.setLabelText(r.text);
    dlg.setTextEchoMode(r.password ? QLineEdit::Password : QLineEdit::Normal);
    // With items the prompt is a fixed drop-down list, without them a line edit. The initial text
    // is set after the items so that it can select its entry.
    if (!r.items.isEmpty()) {
      dlg.setComboBoxItems(r.items);
      dlg.setComboBoxEditable(false);
    }
    dlg.setTextValue(r.initial);
    dlg.setOkButtonText(QStringLiteral("确定"));
    dlg.setCancelButtonText(QStringLiteral("取消"));
    if (dlg.exec() != QDialog::Accepted) return false;
    value = dlg.textValue();
    return true;
  }

  // Returns an empty string on cancel. The chosen name filter is handed back only for an accepted
  // save.
  QString file(const FileRequest& r) override {
    const std::unique_ptr<QFileDialog> dlg = fileDialog(r, QApplication::activeWindow());
    if (dlg->exec() != QDialog::Accepted) return {};
    if (r.save && r.selectedFilter) *r.selectedFilter = dlg->selectedNameFilter();
    return dlg->selectedFiles().value(0);
  }
};

// Qt's own file chooser writes the dates of its 修改日期 column in the
// locale of the environment (often C or English on a workstation set up
// without a Chinese one), not in the program's: the column is written again
// in the program's locale.
class FileDatesInProgramLocale final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  // Column 3 is the modification date in QFileSystemModel. The index belongs to this proxy and
  // must be mapped before the file model is asked; an invalid date falls through to the model's
  // own text.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.column() == 3)
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
        const QDateTime modified = files->lastModified(mapToSource(index));
        if (modified.isValid()) return QLocale().toString(modified, QLocale::ShortFormat);
      }
    return QIdentityProxyModel::data(index, role);
  }
};

InteractiveResponder g_interactive;
// Null means the interactive responder answers. The pointer is not owned, so a responder set here
// must stay alive until it is replaced.
DialogResponder* g_responder = nullptr;
QString g_title = QStringLiteral("Zandor进销存5.2版(PostgreSQL)");

int ask(const QString& text, const QString& caption, MsgIcon icon, int buttons, int def, int esc) {
  MessageRequest r;
  r.text = text;
  r.caption = caption;
  r.icon = icon;
  r.buttons = buttons;
  r.defaultButton = def;
  r.escapeButton = esc;
  return dialogResponder().message(r);
}

}  // namespace

void setDialogResponder(DialogResponder* responder) { g_responder = responder; }
DialogResponder& dialogResponder() { return g_responder ? *g_responder : g_interactive; }
QString appTitle() { return g_title; }
void setAppTitle(const QString& title) { g_title = title; }

std::unique_ptr<QFileDialog> fileDialog(const FileRequest& r, QWidget* parent) {
  auto dlg = std::make_unique<QFileDialog>(parent, r.caption, r.directory, r.filter);
  dlg->setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg->setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (r.selectedFilter && !r.selectedFilter->isEmpty()) dlg->selectNameFilter(*r.selectedFilter);
  // The dialog is the proxy's parent and deletes it.
  dlg->setProxyModel(new FileDatesInProgramLocale(dlg.get()));
  return dlg;
}

// Needs the QApplication to exist, as it becomes the translator's parent and keeps it for the
// program's lifetime. Returns false, with nothing installed, when no matching file such as
// qt_zh_CN.qm is found.
bool installChineseTranslations() {
  // Qt's own standard dialogs (file chooser, colour and print dialogs, the
  // context menus of edit boxes) take their texts from these files.
  auto* qt = new QTranslator(qApp);
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"), dir)) {
    delete qt;
    return false;
  }
  QApplication::installTranslator(qt);
  return true;
}

}  // namespace zandor

using namespace zandor;

// Escape counts as No, so only an explicit Yes gives true.
bool AskYesNo(const QString& text, const QString& caption) {
  return ask(text, caption, MsgIcon::Information, BtnYes | BtnNo, BtnYes, BtnNo) == BtnYes;
}

// Yes gives 0, No gives 1, and Cancel or any other code gives 2.
static int yesNoCancelCode(int b) { return b == BtnYes ? 0 : b == BtnNo ? 1 : 2; }

int AskYesNoCancel(const QString& text, const QString& caption) {
  return yesNoCancelCode(ask(text, caption, MsgIcon::Question, BtnYes | BtnNo | BtnCancel, BtnYes, BtnCancel));
}

// Enter answers No (1) here, while Escape still means Cancel (2).
int AskYesNoCancelDefNo(const QString& text, const QString& caption) {
  return yesNoCancelCode(ask(text, caption, MsgIcon::Question, BtnYes | BtnNo | BtnCancel, BtnNo, BtnCancel));
}

// Returns the button code itself, not the 0/1/2 of the three-way questions. Only kind 3 offers a
// choice; an unknown kind shows a plain box without an icon.
int ShowMsgBox(const QString& text, const QString& caption, int kind) {
  switch (kind) {
    case 0: return ask(text, caption, MsgIcon::Warning, BtnOk, BtnOk, BtnOk);
    case 1: return ask(text, caption, MsgIcon::Error, BtnOk, BtnOk, BtnOk);
    case 2: return ask(text, caption, MsgIcon::Information, BtnOk, BtnOk, BtnOk);
    case 3: return ask(text, caption, MsgIcon::Question, BtnYes | BtnNo, BtnYes, BtnNo);
    default: return ask(text, caption, MsgIcon::None, BtnOk, BtnOk, BtnOk);
  }
}

int ShowWarning(const QString& text, const QString& caption) { return ShowMsgBox(text, caption, 0); }
int ShowError(const QString& text, const QString& caption) { return ShowMsgBox(text, caption, 1); }
void ShowInfo(const QString& text, const QString& caption) { ShowMsgBox(text, caption, 2); }

// Without any main window the text is dropped. A label named StatusLine in the status bar is
// preferred; otherwise the bar shows the text as its own message, without a timeout.
void ShowStatusLine(QWidget* from, const QString& text) {
  auto* main = from ? qobject_cast<QMainWindow*>(from->window()) : nullptr;
  if (!main) {
    // a window shown on its own: the program's main window, if there is one
    for (QWidget* w : QApplication::topLevelWidgets())
      if ((main = qobject_cast<QMainWindow*>(w))) break;
  }
  if (!main) return;
  if (auto* line = main->statusBar()->findChild<QLabel*>(QStringLiteral("StatusLine")))
    line->setText(text);
  else
    main->statusBar()->showMessage(text);
}

// `value` is both the text first shown and the place for the answer.
bool InputQuery(const QString& caption, const QString& prompt, QString& value, bool password) {
  InputRequest r;
  r.caption = caption;
  r.text = prompt;
  r.initial = value;
  r.password = password;
  return dialogResponder().input(r, value);
}

bool ChooseItem(const QString& caption, const QString& prompt, const QStringList& items, QString& value) {
  InputRequest r;
  r.caption = caption;
  r.text = prompt;
  r.items = items;
  // A value that is not in the list starts at the first item; an empty list gives an empty initial
  // text.
  r.initial = items.contains(value) ? value : items.value(0);
  return dialogResponder().input(r, value);
}

QString ChooseOpenFile(const QString& caption, const QString& dir, const QString& filter) {
  return dialogResponder().file({caption, dir, filter, false});
}

QString ChooseSaveFile(const QString& caption, const QString& dir, const QString& filter) {
  return dialogResponder().file({caption, dir, filter, true});
}

// `selectedFilter` works both ways: a non-empty one preselects that filter, and an accepted save
// may overwrite it with the filter in use.
QString ChooseSaveFile(const QString& caption, const QString& dir, const QString& filter, QString* selectedFilter) {
  return dialogResponder().file({caption, dir, filter, true, selectedFilter});
}
