/*
 * Builds three dialogs through which a user chooses the database the program works with. The first
 * edits one data source and writes or tests it, the second connects to a server and location and
 * stores both after success, and the third switches between two fixed account sets. The first uses
 * the platform's data-source functions, the others go through ConnectToLocation and
 * SwitchAccountSet. When a connect or switch fails, the dialog stays open with a general warning
 * and the detailed error text goes to the log.
 */
#include "app/ConnectionDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "app/ConnectionSetup.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Settings.h"

using zandor::platform::DataSource;

namespace {
// The list offers the two known sets, but the box is editable so that another name can be typed.
// It starts on the business set.
QComboBox* setCombo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setEditable(true);
  c->addItems({QString::fromLatin1(kBusinessSet), QString::fromLatin1(kPracticeSet)});
  c->setCurrentText(QString::fromLatin1(kBusinessSet));
  return c;
}

// Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text box would
// then press one of them. Here a button has to be pressed on purpose.
QPushButton* button(QWidget* parent, const QString& text, const char* name) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setAutoDefault(false);
  return b;
}
}  // namespace

// ---------------------------------------------------------------- data source

TFpubODBC::TFpubODBC(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FpubODBC"));
  setWindowTitle(QStringLiteral("系统数据库ODBC期初设置"));
  auto* form = new QFormLayout;
  EdtODBCName = setCombo(this, "EdtODBCName");
  EdtServerName = new QLineEdit(QString::fromLatin1(kLocalServer), this);
  EdtServerName->setObjectName(QStringLiteral("EdtServerName"));
  EdtPort = new QSpinBox(this);
  EdtPort->setObjectName(QStringLiteral("EdtPort"));
  EdtPort->setRange(1, 65535);
  // This port and the server text above are only proposals; a stored business data source replaces
  // both at the end of the constructor.
  EdtPort->setValue(kLocalPort);
  EdtDBName = setCombo(this, "EdtDBName");
  EdtDBuser = new QLineEdit(zandor::platform::defaultDbUser(), this);
  EdtDBuser->setObjectName(QStringLiteral("EdtDBuser"));
  // The password is never shown: empty keeps the one the data source holds
  // (the built-in default for a new one).
  EdtPass = new QLineEdit(this);
  EdtPass->setObjectName(QStringLiteral("EdtPass"));
  EdtPass->setPlaceholderText(QStringLiteral("不修改请留空"));
  EdtPass->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("ODBC名称"), EdtODBCName);
  form->addRow(QStringLiteral("服务器名称或IP"), EdtServerName);
  form->addRow(QStringLiteral("端口"), EdtPort);
  form->addRow(QStringLiteral("数据库名称"), EdtDBName);
  form->addRow(QStringLiteral("用户名"), EdtDBuser);
  form->addRow(QStringLiteral("密码"), EdtPass);
  Button1 = button(this, QStringLiteral("ODBC写入"), "Button1");
  Button2 = button(this, QStringLiteral("ODBC连接测试"), "Button2");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(form);
  lay->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &TFpubODBC::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TFpubODBC::Button2Click);

  // An existing business data source pre-fills where the server is.
  if (auto ds = zandor::platform::readDataSource(QString::fromLatin1(kBusinessSet)); ds && !ds->server.isEmpty()) {
    // Only the server, port and user are taken over. The two name boxes keep the business set they
    // start with, and the password box stays empty, because entered() fetches a stored password
    // when it is needed.
    EdtServerName->setText(ds->server);
    EdtPort->setValue(ds->port);
    if (!ds->user.isEmpty()) EdtDBuser->setText(ds->user);
  }
}

namespace {
// Collects the boxes into one data source, for writing as well as for testing, so a test uses just
// what a write would store. Names, server and user are trimmed; the password is not, since a space
// may be part of it.
DataSource entered(const TFpubODBC& f) {
  DataSource ds;
  ds.name = f.EdtODBCName->currentText().trimmed();
  ds.description = ds.name;
  ds.server = f.EdtServerName->text().trimmed();
  ds.port = f.EdtPort->value();
  ds.database = f.EdtDBName->currentText().trimmed();
  ds.lastUser = f.EdtDBuser->text().trimmed();
  ds.user = ds.lastUser;
  ds.password = f.EdtPass->text();
  // The stored password is looked up under the name now in the box. Typing the name of another
  // stored source therefore picks up that source's password, and a name with nothing stored leaves
  // it empty.
  if (ds.password.isEmpty() && !ds.name.isEmpty())
    if (auto stored = zandor::platform::readDataSource(ds.name)) ds.password = stored->password;
  return ds;
}
}  // namespace

// Checks the name first because the source is stored and found again by it. An empty name or a
// failed write leaves the dialog open with the entries as they were.
void TFpubODBC::Button1Click() {
  const DataSource ds = entered(*this);
  if (ds.name.isEmpty()) {
    ShowWarning(QStringLiteral("ODBC名称不能为空！"));
    EdtODBCName->setFocus();
    return;
  }
  QString error;
  if (!zandor::platform::writeDataSource(ds, &error)) {
    ShowError(error);
    return;
  }
  ShowInfo(QStringLiteral("ODBC设置已完成."));
  // Opened from the settings dialog the flag keeps its default false, so the window stays and the
  // new source can be tested next.
  if (AcceptOnWrite) accept();
}

void TFpubODBC::Button2Click() {
  // A private connection: the one in use is never touched by a test.
  const QString name = QStringLiteral("ADOTest_") + QUuid::createUuid().toString(QUuid::Id128);
  QString error;
  // Tests what the boxes hold now, whether or not it has been written.
  const bool ok = zandor::db::open(entered(*this), &error, name);
  // Each test registers a connection under a fresh name, so it has to be removed again after
  // success and failure alike, or the registered connections would pile up. No handle to it is
  // held here at this point.
  QSqlDatabase::removeDatabase(name);
  ShowInfo(ok ? QStringLiteral("ODBC测试成功!") : QStringLiteral("ODBC测试失败!"));
}

// ---------------------------------------------------------------- settings

QPointer<TLogNetSetFrm> LogNetSetFrm;

TLogNetSetFrm::TLogNetSetFrm(QWidget* parent) : TRootNewFrm(parent) {
  // The global is a QPointer, so it becomes null by itself when this dialog is destroyed.
  LogNetSetFrm = this;
  setObjectName(QStringLiteral("LogNetSetFrm"));
  setWindowTitle(QStringLiteral("数据库设置"));
  Rbn_local = new QRadioButton(QStringLiteral("本地"), this);
  Rbn_local->setObjectName(QStringLiteral("Rbn_local"));
  Rbn_network = new QRadioButton(QStringLiteral("网络"), this);
  Rbn_network->setObjectName(QStringLiteral("Rbn_network"));
  Rbn_local->setChecked(true);
  DB_ServerIP = new QLineEdit(this);
  DB_ServerIP->setObjectName(QStringLiteral("DB_ServerIP"));
  Db_SetupPath = new QLineEdit(QString::fromLatin1(kBusinessSet), this);
  Db_SetupPath->setObjectName(QStringLiteral("Db_SetupPath"));
  BtnOpen = new QToolButton(this);
  BtnOpen->setObjectName(QStringLiteral("BtnOpen"));
  BtnOpen->setText(QStringLiteral("..."));
  BtnOpen->setToolTip(QStringLiteral("指定数据库位置"));
  cbx_defaultpath = new QCheckBox(QStringLiteral("保存"), this);
  cbx_defaultpath->setObjectName(QStringLiteral("cbx_defaultpath"));
  cbx_defaultpath->setChecked(true);
  Btn_connect = button(this, QStringLiteral("连接&W"), "Btn_connect");
  btnsetODBC = button(this, QStringLiteral("数据库ODBC设置"), "btnsetODBC");
  Btn_quit = button(this, QStringLiteral("返回&Q"), "Btn_quit");
  LabState = new QLabel(this);
  LabState->setObjectName(QStringLiteral("LabState"));

  auto* radios = new QHBoxLayout;
  radios->addWidget(Rbn_local);
  radios->addWidget(Rbn_network);
  radios->addStretch();
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(Db_SetupPath);
  pathRow->addWidget(BtnOpen);
  auto* form = new QFormLayout;
  form->addRow(radios);
  form->addRow(QStringLiteral("服务器IP或机器名："), DB_ServerIP);
  form->addRow(QStringLiteral("数据库位置(请直接输入)："), pathRow);
  form->addRow(cbx_defaultpath);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Btn_connect);
  buttons->addWidget(btnsetODBC);
  buttons->addWidget(Btn_quit);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(form);
  lay->addLayout(buttons);
  lay->addWidget(LabState);
  // Matches the 本地 button checked above; FormShow later sets both again from the stored settings.
  setServerEnabled(false);

  // Only the user's clicks write the settings (showing the dialog writes nothing).
  connect(Rbn_network, &QRadioButton::clicked, this, [this] {
    setServerEnabled(Rbn_network->isChecked());
    zandor::settings::setSettingOn(zandor::settings::ConnectNet, Rbn_network->isChecked());
  });
  connect(Rbn_local, &QRadioButton::clicked, this, [this] {
    // Going back to 本地 drops the typed server text, so choosing 网络 again starts with an empty box.
    DB_ServerIP->clear();
    setServerEnabled(false);
    zandor::settings::setSettingOn(zandor::settings::ConnectNet, false);
  });
  connect(cbx_defaultpath, &QCheckBox::clicked, this, [this] {
    zandor::settings::setSettingOn(zandor::settings::ConnectServerSet, cbx_defaultpath->isChecked());
  });
  connect(BtnOpen, &QToolButton::clicked, this, [this] {
    const QString f = ChooseOpenFile(QStringLiteral("指定数据库位置"), QString(), QString());
    // Only the name is kept, without folder and last suffix: "/data/shop.v2.db" gives "shop.v2".
    // An empty answer leaves the box as it was.
    if (!f.isEmpty()) Db_SetupPath->setText(QFileInfo(f).completeBaseName());
  });
  connect(Btn_connect, &QPushButton::clicked, this, &TLogNetSetFrm::Btn_connectClick);
  connect(btnsetODBC, &QPushButton::clicked, this, [this] {
    TFpubODBC dlg(this);
    dlg.exec();
  });
  connect(Btn_quit, &QPushButton::clicked, this, &QDialog::reject);
}

TLogNetSetFrm::~TLogNetSetFrm() = default;

// Enables the server box and colours it to match: the dialog's own base colour when on, teal when
// off. The colour is read from the dialog and not from the box, whose own palette may still hold
// the teal of an earlier call.
void TLogNetSetFrm::setServerEnabled(bool on) {
  DB_ServerIP->setEnabled(on);
  QPalette p = DB_ServerIP->palette();
  p.setColor(QPalette::Base, on ? palette().color(QPalette::Base) : QColor(0x00, 0x80, 0x80));
  DB_ServerIP->setPalette(p);
}

// Loads the stored settings into the controls. setChecked emits toggled but not clicked, so the
// handlers connected to clicked do not run and nothing is written back or cleared here. The server
// text is filled in for 本地 too, although the box is then disabled.
void TLogNetSetFrm::FormShow() {
  using namespace zandor::settings;
  cbx_defaultpath->setChecked(settingOn(ConnectServerSet));
  const bool net = settingOn(ConnectNet);
  (net ? Rbn_network : Rbn_local)->setChecked(true);
  setServerEnabled(net);
  DB_ServerIP->setText(settingText(ConnectServerName));
  Db_SetupPath->setText(settingText(ConnectPath));
}

void TLogNetSetFrm::Btn_connectClick() {
  // The server box counts only when 网络 is chosen: with 本地 it is disabled
  // and may still hold a stored or default text the user cannot change.
  const QString server = Rbn_network->isChecked() ? DB_ServerIP->text().trimmed() : QString();
  const QString path = Db_SetupPath->text().trimmed();
  QString error;
  // An empty server lets the data source keep its own. An empty path falls back to the data source
  // in use, or to the business set when there is none.
  if (!ConnectToLocation(server, path, &error)) {
    if (!error.isEmpty()) zandor::db::logError(QStringLiteral("connect"), error);
    ShowWarning(QStringLiteral("数据库设置错误，请确认服务器IP地址和路径已填对！"));
    return;
  }
  // The settings are written only after the connection has opened, so a mistyped server or path
  // never replaces the stored ones. After a 本地 connection the stored server name becomes empty.
  LabState->setText(QStringLiteral("连接成功！"));
  zandor::settings::setSettingText(zandor::settings::ConnectServerName, server);
  zandor::settings::setSettingText(zandor::settings::ConnectPath, path);
}

// ---------------------------------------------------------------- account sets

TF_PubSelectZT::TF_PubSelectZT(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_PubSelectZT"));
  setWindowTitle(QStringLiteral("帐套管理"));
  BitBtn1 = button(this, QStringLiteral("选取练习帐套&A"), "BitBtn1");
  BtnSelOK = button(this, QStringLiteral("选取业务帐套&B"), "BtnSelOK");
  BitBtn2 = button(this, QStringLiteral("取消&C"), "BitBtn2");
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(BitBtn1);
  lay->addWidget(BtnSelOK);
  lay->addWidget(BitBtn2);
  connect(BitBtn1, &QPushButton::clicked, this, &TF_PubSelectZT::BitBtn1Click);
  connect(BtnSelOK, &QPushButton::clicked, this, &TF_PubSelectZT::BtnSelOKClick);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Passes true for the practice set. On failure the chooser stays open, so the business set can
// still be picked in the same window.
void TF_PubSelectZT::BitBtn1Click() {
  QString error;
  if (!SwitchAccountSet(true, &error)) {
    zandor::db::logError(QStringLiteral("account set"), error);
    ShowWarning(QStringLiteral("练习帐套未设好，请选取业务帐套！"));
    return;
  }
  // Read after the switch, which has just set this name.
  ShowInfo(QStringLiteral("当前帐套：") + AppState().AccountSetName);
  accept();
}

// The counterpart for the business set. The dialog is accepted only once the connection has really
// changed; after a failure the user can try again or cancel.
void TF_PubSelectZT::BtnSelOKClick() {
  QString error;
  if (!SwitchAccountSet(false, &error)) {
    zandor::db::logError(QStringLiteral("account set"), error);
    ShowWarning(QStringLiteral("帐套未设好,请退出系统重新进入！"));
    return;
  }
  ShowInfo(QStringLiteral("当前帐套:业务帐套!"));
  accept();
}
