#pragma once
// The login window "用户登录". A modal dialog that can only be left by
// logging in, by "取消&C" (which ends the program) or, on a re-login, by the
// close box (which keeps the operator logged in before).
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TLoginFrm : public QDialog {
  Q_OBJECT

 public:
  // exec() result when "取消&C" was pressed: the program ends.
  static constexpr int EndProgram = 2;

  explicit TLoginFrm(QWidget* parent = nullptr);
  ~TLoginFrm() override;

  QLineEdit* EdtUser = nullptr;
  QLineEdit* EdtPass = nullptr;
  QLineEdit* EdtDate = nullptr;
  QLineEdit* EdtTime = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BtnSet = nullptr;
  QPushButton* BtnNetSet = nullptr;
  QToolButton* btnAbout = nullptr;
  QLabel* Lbl_UserName = nullptr;
  QLabel* LabLastLog = nullptr;
  QLabel* LabLibno = nullptr;

  void EdtUserEnter();
  void BtnOkClick();
  void BitBtn2Click();
  void btnAboutClick();
  void BtnNetSetClick();
  void BtnSetClick();

  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  bool ending_ = false;
};

// The open login window (empty when none is open).
extern QPointer<TLoginFrm> LoginFrm;

// Shows the login window modally (creating it when none is open); returns
// QDialog::Accepted after a login, QDialog::Rejected when closed by the
// close box, or TLoginFrm::EndProgram.
int RunLoginWindow(QWidget* parent = nullptr);
