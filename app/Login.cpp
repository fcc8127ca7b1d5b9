/*
 * Shows the login window and leads the user from the account box through the password to the login
 * itself. Enter in the account box looks the operator up and greets them, while the confirm button
 * hands both texts to PerformLogin and acts on its outcome. Until AppState says a login has
 * succeeded, the window refuses to close except through the cancel button. RunLoginWindow creates
 * the window, runs it and returns how it ended.
 */
#include "app/Login.h"

#include <QCloseEvent>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ConnectionDialogs.h"
#include "app/LoginService.h"
#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/RootForms.h"
#include "foundation/Settings.h"
#include "foundation/SmallDialogs.h"

QPointer<TLoginFrm> LoginFrm;

namespace {
// Password characters show as "#".
class HashPasswordStyle : public QProxyStyle {
 public:
  // Answers just the one hint that asks for the mask character and passes the others on to the
  // base style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_LineEdit_PasswordCharacter) return u'#';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Return is the main key and Enter the one on the number pad; both must count.
bool isEnter(QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  const int k = static_cast<QKeyEvent*>(e)->key();
  return k == Qt::Key_Return || k == Qt::Key_Enter;
}
}  // namespace

TLoginFrm::TLoginFrm(QWidget* parent) : QDialog(parent) {
  LoginFrm = this;
  setObjectName(QStringLiteral("LoginFrm"));
  setWindowTitle(QStringLiteral("用户登录[Zandor图书业务系统]"));
  setModal(true);

  EdtUser = new QLineEdit(this);
  EdtUser->setObjectName(QStringLiteral("EdtUser"));
  EdtPass = new QLineEdit(this);
  EdtPass->setObjectName(QStringLiteral("EdtPass"));
  EdtPass->setEchoMode(QLineEdit::Password);
  auto* hashStyle = new HashPasswordStyle;
  // setStyle does not take ownership, so the box is made the parent and deletes the style with
  // itself.
  hashStyle->setParent(EdtPass);
  EdtPass->setStyle(hashStyle);
  EdtDate = new QLineEdit(this);
  EdtDate->setObjectName(QStringLiteral("EdtDate"));
  EdtDate->setReadOnly(true);
  EdtTime = new QLineEdit(this);
  EdtTime->setObjectName(QStringLiteral("EdtTime"));
  EdtTime->setReadOnly(true);
  btnOK = new QPushButton(QStringLiteral("确定&A"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  BitBtn2 = new QPushButton(QStringLiteral("取消&C"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BtnSet = new QPushButton(QStringLiteral("帐套设置&Z"), this);
  BtnSet->setObjectName(QStringLiteral("BtnSet"));
  BtnSet->setToolTip(QStringLiteral("系统默认为业务帐套,如果进入练习帐套,必须每次都要选取练习帐套"));
  BtnNetSet = new QPushButton(QStringLiteral("网络设置&Q"), this);
  BtnNetSet->setObjectName(QStringLiteral("BtnNetSet"));
  btnAbout = new QToolButton(this);
  btnAbout->setObjectName(QStringLiteral("btnAbout"));
  btnAbout->setText(QStringLiteral("?"));
  btnAbout->setToolTip(QStringLiteral("关于软件"));
  btnAbout->setFocusPolicy(Qt::NoFocus);
  Lbl_UserName = new QLabel(this);
  Lbl_UserName->setObjectName(QStringLiteral("Lbl_UserName"));
  LabLastLog = new QLabel(QStringLiteral("你上次的登录时间是："), this);
  LabLastLog->setObjectName(QStringLiteral("LabLastLog"));
  LabLibno = new QLabel(this);
  LabLibno->setObjectName(QStringLiteral("LabLibno"));
  for (QPushButton* b : {btnOK, BitBtn2, BtnSet, BtnNetSet}) {
    // Otherwise Enter could press a button that does not have the focus.
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  btnOK->setAutoDefault(true);  // Enter on the focused 确定 presses it

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("帐号："), this), 0, 0);
  grid->addWidget(EdtUser, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("密码："), this), 1, 0);
  grid->addWidget(EdtPass, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("日期："), this), 2, 0);
  grid->addWidget(EdtDate, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("时间："), this), 3, 0);
  grid->addWidget(EdtTime, 3, 1);
  auto* buttons = new QHBoxLayout;
  for (QWidget* b : {static_cast<QWidget*>(btnOK), static_cast<QWidget*>(BitBtn2), static_cast<QWidget*>(BtnSet),
                     static_cast<QWidget*>(BtnNetSet), static_cast<QWidget*>(btnAbout)})
    buttons->addWidget(b);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(Lbl_UserName);
  lay->addLayout(grid);
  lay->addWidget(LabLastLog);
  lay->addWidget(LabLibno);
  lay->addLayout(buttons);
  // Keeps the window at its size hint, so it grows when the greeting, the last login time or the
  // warehouse text is filled in later.
  lay->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(EdtUser, EdtPass);
  setTabOrder(EdtPass, EdtDate);
  setTabOrder(EdtDate, EdtTime);
  setTabOrder(EdtTime, btnOK);
  setTabOrder(btnOK, BitBtn2);
  setTabOrder(BitBtn2, BtnSet);
  setTabOrder(BtnSet, BtnNetSet);
  // The filter sees key presses before the boxes do; eventFilter relies on this to give Enter its
  // own meaning in each box.
  for (QLineEdit* e : {EdtUser, EdtPass, EdtDate, EdtTime}) e->installEventFilter(this);

  connect(btnOK, &QPushButton::clicked, this, &TLoginFrm::BtnOkClick);
  connect(BitBtn2, &QPushButton::clicked, this, &TLoginFrm::BitBtn2Click);
  connect(btnAbout, &QToolButton::clicked, this, &TLoginFrm::btnAboutClick);
  connect(BtnNetSet, &QPushButton::clicked, this, &TLoginFrm::BtnNetSetClick);
  connect(BtnSet, &QPushButton::clicked, this, &TLoginFrm::BtnSetClick);
}

TLoginFrm::~TLoginFrm() = default;

void TLoginFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window. Skipping them keeps the window where the user moved it and the focus where it was.
  if (!e->spontaneous()) FormShow();
}

void TLoginFrm::FormShow() {
  // Centres the window on the free part of its screen. With 1920 x 1040 free from the origin and a
  // window of 400 x 300, (959, 519) minus (199, 149) puts the corner at (760, 370).
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  EdtUser->setFocus();
  EdtDate->setText(zandor::formatDate(QDate::currentDate()));
  EdtTime->setText(zandor::formatTime(QTime::currentTime()));
  // A set chosen earlier keeps its name; only an empty one becomes the business set.
  if (AppState().AccountSetName.isEmpty()) AppState().AccountSetName = QStringLiteral("业务帐套");
  setWindowTitle(zandor::appTitle() + QStringLiteral("[用户登录]"));
  AppState().AppPath = DefaultAppPath();
}

bool TLoginFrm::eventFilter(QObject* watched, QEvent* event) {
  if (isEnter(event)) {
    if (watched == EdtUser) EdtUserEnter();
    // the date and time boxes only show: from the password, the last box
    // typed in, Enter reaches 确定 (and Enter there logs in)
    else if (watched == EdtPass) btnOK->setFocus(Qt::TabFocusReason);
    else if (watched == EdtDate) EdtTime->setFocus();
    else if (watched == EdtTime) BtnOkClick();
    else return QDialog::eventFilter(watched, event);
    // The key ends here, so neither the box nor the dialog handles the same Enter a second time.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Looks the operator up for display and moves on to the password. It logs nobody in: BtnOkClick
// passes the typed account to PerformLogin again, so this step may be skipped by using the mouse
// or Tab.
void TLoginFrm::EdtUserEnter() {
  const QString id = EdtUser->text().trimmed();
  // An account of three or more characters counts as unknown without a lookup: "12" is searched
  // for, "123" is not.
  const auto op = id.size() >= 3 ? std::nullopt : FindOperator(id);
  if (!op) {
    EdtUser->clear();
    ShowInfo(QStringLiteral("不存在此用户，请重新输入"));
    return;
  }
  Lbl_UserName->setText(op->name + QStringLiteral(",你好!"));
  Lbl_UserName->setStyleSheet(QStringLiteral("color: rgb(0, 255, 64);"));
  LabLastLog->setText(QStringLiteral("上次你的登录时间是：") +
                      (op->lastLogin.isValid() ? zandor::formatDateTime(op->lastLogin) : QString()));
  EdtPass->setFocus();
  // Only shown here; the logged-in state takes the warehouse when the login succeeds.
  LabLibno->setText(DefaultLibCaption(zandor::settings::settingText(zandor::settings::RetailLib)));
}

// Only an Ok outcome closes the window. The other outcomes return early, with the focus put on the
// box to correct when the account or the password was wrong.
void TLoginFrm::BtnOkClick() {
  const LoginOutcome out = PerformLogin(EdtUser->text(), EdtPass->text());
  switch (out.result) {
    case LoginResult::UnknownOperator:
      ShowInfo(QStringLiteral("不存在此用户，请重新输入！"));
      EdtUser->setFocus();
      return;
    case LoginResult::WrongPassword:
      ShowInfo(QStringLiteral("密码不对,请重新输入！"));
      EdtPass->clear();
      EdtPass->setFocus();
      return;
    case LoginResult::Failed:
      return;  // the failing step showed its message; the window stays open
    case LoginResult::Ok:
      break;
  }
  // An empty password does not stop the login; the user is only urged to set one before the window
  // closes.
  if (out.emptyPassword)
    ShowInfo(QStringLiteral("您的登录密码为空，为了数据安全，请尽快在“系统”-“更改密码”中设置密码！"));
  accept();
}

void TLoginFrm::BitBtn2Click() {
  // Set before done() so that the guards in reject() and closeEvent() no longer hold the window.
  ending_ = true;
  done(EndProgram);
}

// Esc in a dialog ends up here. Once LoginOK is set, as when the window is opened again later, it
// may be dismissed normally.
void TLoginFrm::reject() {
  // Before the first login only "取消&C" leaves the window.
  if (!AppState().LoginOK && !ending_) return;
  QDialog::reject();
}

// The title bar's close button comes this way, so it needs the same guard as reject().
void TLoginFrm::closeEvent(QCloseEvent* e) {
  if (!AppState().LoginOK && !ending_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TLoginFrm::btnAboutClick() {
  TAboutFrm about(this);
  about.exec();
}

void TLoginFrm::BtnNetSetClick() {
  TLogNetSetFrm dlg(this);
  dlg.exec();
}

void TLoginFrm::BtnSetClick() {
  TF_PubSelectZT dlg(this);
  dlg.exec();
  // Whether or not a set was chosen, the user goes on with the account box.
  EdtUser->setFocus();
}

// Returns EndProgram after the cancel button and QDialog::Accepted after a login. A window that
// already exists is used again, and it is deleted after it has run.
int RunLoginWindow(QWidget* parent) {
  if (!LoginFrm) new TLoginFrm(parent);
  // Becomes null if the window is destroyed while it runs, and the delete below then does nothing.
  QPointer<TLoginFrm> dlg = LoginFrm;
  const int r = dlg->exec();
  delete dlg.data();
  return r;
}
