#pragma once
// "系统设置": the workstation settings of vavidiz.ini and the shop-wide
// settings of SYS_CONFIG, viewed, edited and saved; the database upgrade is
// started from here too. The checks and the writing live in SaveSysSetup so
// tests and the window share them.
#include <QList>
#include <QString>

#include "foundation/RootForms.h"
#include "foundation/Settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace zandor::admin {

struct SettingValue {
  const settings::Setting* setting = nullptr;
  QString value;
  QString caption;      // names the box in a message
  bool number = false;  // the value must be a whole or decimal number
};

// Stores "0", "9", "30", "10" for the four till and A4 numbers when missing.
void EnsureNumberDefaults();
// Creates the three print footer rows with their default texts when missing
// and returns the stored texts (print tail, supplier-return tail, receipt tail).
QStringList EnsureFooterRows();

// Saves the settings: refused while the till is open and when the default
// warehouse does not exist or a number box holds no number; then the shop-wide
// values and the log row of a changed warehouse in one transaction, then the
// workstation file. Returns the message that refused the save, or empty.
// `retailLib` empty means warehouse 1.
QString SaveSysSetup(const QList<SettingValue>& values, QString retailLib, const QString& oldRetailLib);

// The longest station bill-number code ("其它单据代码") the bill numbers hold:
// with the longest kind prefix ("CK_", "RK_") it must fit the counter's
// 10-character type, and a number (at most 20 characters) must keep the whole
// shop number, yymm and a sixth digit for the 100,000th bill of a month.
int StationBillCodeMaxLength(const QString& storeNo);
// Why the code is limited, for the box's hint and the refusal.
QString StationBillCodeHint(const QString& storeNo);

// "还原缺省设置": the log row (the boxes are reset by the window).
bool LogRestoreDefaults();

}  // namespace zandor::admin

class TF_SysSetup : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TF_SysSetup(QWidget* parent = nullptr);

  bool isEditing() const { return editing_; }

  QPushButton* ToolbtnSet;
  QPushButton* ToolBtnSave;
  QPushButton* ToolBtnCancel;
  QPushButton* ToolBtnClose;
  QTabWidget* PageControl1;
  QPushButton* btnUsbPrintSel;
  QPushButton* btnDefault;
  QPushButton* btn20050615;
  QPushButton* btnAddIdentity;
  QRadioButton* RadioPosType0;
  QRadioButton* RadioPosType1;
  QComboBox* cbxComPortSet;
  QComboBox* cbxComPortBote;
  QComboBox* cbxDefModId;
  QComboBox* cbxStoreNo1;
  QLineEdit* EdtRetailLib;
  QLineEdit* EdtPrintTail;
  QLineEdit* EdtPurRetail;
  QLineEdit* EdtRetailStr;

  // The check box or text box of a setting key (tests drive the window by key).
  QCheckBox* checkBox(const QString& key) const;
  QLineEdit* textBox(const QString& key) const;

  void ToolbtnSetClick();
  void ToolBtnSaveClick();
  void ToolBtnCancelClick();
  void btnDefaultClick();
  void btnUsbPrintSelClick();
  void btn20050615Click();
  void btnAddIdentityClick();
  // Refused while editing: leave edit mode through save or cancel first.
  void reject() override;

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  struct CheckBind {
    const zandor::settings::Setting* s;
    QCheckBox* box;
    QString on, off;
  };
  enum class TextKind { Plain, Number, NumberIfFilled, NonBlank, ZeroIfEmpty, HideError, RetailTail };
  struct TextBind {
    const zandor::settings::Setting* s;
    QLineEdit* edit;
    TextKind kind;
    QString caption;
  };
  // A switch of the settings catalogue: ticked when its text is the switch's
  // on text; saving writes its on or off text.
  QCheckBox* addCheck(QWidget* page, const zandor::settings::Setting& s, const QString& caption);
  QLineEdit* addText(QWidget* page, const zandor::settings::Setting& s, const QString& caption, TextKind kind,
                     int maxLength = 0, const QString& suffix = QString());
  void setEditing(bool on);
  void load();
  QList<zandor::admin::SettingValue> collect() const;

  QList<CheckBind> checks_;
  QList<TextBind> texts_;
  QString shownRetailLib_;
  bool editing_ = false;
};
