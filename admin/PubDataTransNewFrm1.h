#pragma once
// The site exchange window: the other site's server and login, the time
// window, the send/receive commands (full and partial), the count lists and
// the automatic runs. The work itself is SiteExchange's.
#include <QString>
#include <QStringList>
#include <optional>

#include "admin/SiteExchange.h"

#include "foundation/RootForms.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QTimer;

class TFpubDataTransNewFrm1 : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFpubDataTransNewFrm1(QWidget* parent = nullptr);
  ~TFpubDataTransNewFrm1() override;

  QDateEdit* DatePicker1;
  QTimeEdit* DTime1;
  QDateEdit* DatePicker2;
  QTimeEdit* DTime2;
  // Off (the default): a run takes every row not exchanged yet, whatever
  // its date; on: only the rows changed between the two dates, for a run
  // by hand. The automatic runs always take every row not exchanged yet.
  QCheckBox* cbxDateRange;
  QLineEdit* DB_ServerIP;
  QSpinBox* DB_Port;
  QLineEdit* Db_SetupPath;  // the other site's database name
  QLineEdit* DB_User;
  QLineEdit* DB_Password;
  QPushButton* BtnOpen;  // the database chooser beside the database box
  QPushButton* SpeedButton1;
  QPushButton* Btn_connect;
  QLabel* LabState;
  QPushButton* btnSend;
  QPushButton* btnRec;
  QPushButton* btnSendRec;
  QCheckBox* cbxAutoTrans;
  QCheckBox* cbxAutoSend;
  QCheckBox* cbxAutoRece;
  QSpinBox* EdtTime1;
  QSpinBox* EdtTime2;
  QSpinBox* EdtTime3;
  QPushButton* btncountSend;
  QPushButton* BtnCountRecieve;
  QListWidget* ListBoxTrans1;
  QListWidget* ListBoxTrans;
  QPushButton* btninActive;
  QTabWidget* Pages;
  QTimer* Timer1;
  QTimer* Timer2;
  QTimer* Timer3;
  bool SameStoreAllowed = false;

  // The commands (also reached from the buttons).
  bool acAllExecExecute();
  bool btnRecClick();
  void btnSendRecClick();
  void btncountSendClick();
  void BtnCountRecieveClick();
  bool Btn_connectClick();
  void BtnOpenClick();
  bool RunPartial(const QString& button);
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  bool IsRunning() const { return running_; }
  // A command's message is open: the automatic runs wait for it to close.
  bool IsShowingMessage() const { return messageOpen_; }

 protected:
  void done(int r) override;

 private:
  zandor::admin::PeerSite peerFromBoxes() const;
  // Runs `job` on a worker with the please-wait dialog up; nullopt when a
  // command is already running.
  std::optional<zandor::admin::ExchangeJobResult> runJob(zandor::admin::ExchangeJob job);
  bool runCommand(bool send, const QStringList& steps, const QString& logText);
  void countSide(bool send);
  void saveSettings();
  void warn(const QString& text);
  // An automatic run: the dates follow the current day and every row not
  // exchanged yet goes, whatever its date.
  void autoRun(QPushButton* first, QPushButton* second = nullptr);
  bool canAutoRun() const { return !running_ && !messageOpen_; }

  bool running_ = false;
  bool messageOpen_ = false;
  bool autoRunning_ = false;
};
