#pragma once
// The dialogs that let a workstation reach its database: the data-source
// dialog, the database settings dialog and the account-set chooser.
#include <QPointer>

#include "foundation/RootForms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

// "系统数据库ODBC期初设置": writes a data source into the data-source file.
class TFpubODBC : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFpubODBC(QWidget* parent = nullptr);

  QComboBox* EdtODBCName = nullptr;
  QLineEdit* EdtServerName = nullptr;
  QSpinBox* EdtPort = nullptr;
  QComboBox* EdtDBName = nullptr;
  QLineEdit* EdtDBuser = nullptr;
  QLineEdit* EdtPass = nullptr;
  QPushButton* Button1 = nullptr;  // "ODBC写入"
  QPushButton* Button2 = nullptr;  // "ODBC连接测试"

  // At start-up a written data source closes the dialog (accepted), so the
  // program can go on to the login.
  bool AcceptOnWrite = false;

  void Button1Click();
  void Button2Click();
};

// "数据库设置": connects the running program to another server/database.
class TLogNetSetFrm : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TLogNetSetFrm(QWidget* parent = nullptr);
  ~TLogNetSetFrm() override;

  QRadioButton* Rbn_local = nullptr;
  QRadioButton* Rbn_network = nullptr;
  QLineEdit* DB_ServerIP = nullptr;
  QLineEdit* Db_SetupPath = nullptr;
  QToolButton* BtnOpen = nullptr;
  QCheckBox* cbx_defaultpath = nullptr;
  QPushButton* Btn_connect = nullptr;
  QPushButton* btnsetODBC = nullptr;
  QPushButton* Btn_quit = nullptr;
  QLabel* LabState = nullptr;

  void Btn_connectClick();

 protected:
  void FormShow() override;

 private:
  void setServerEnabled(bool on);
};
extern QPointer<TLogNetSetFrm> LogNetSetFrm;

// "帐套管理": business or practice account set.
class TF_PubSelectZT : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TF_PubSelectZT(QWidget* parent = nullptr);

  QPushButton* BitBtn1 = nullptr;   // "选取练习帐套&A"
  QPushButton* BtnSelOK = nullptr;  // "选取业务帐套&B"
  QPushButton* BitBtn2 = nullptr;   // "取消&C"

  void BitBtn1Click();
  void BtnSelOKClick();
};
