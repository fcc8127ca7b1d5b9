#pragma once
// The settings window's tabs "2.SQL语句执行器", "5.维护操作" and the
// department-code commands of "6.连锁设置", and the dialogs they open: the
// SQL executor, the stock recalculation windows and the paid-amount, bill
// total and gross-profit repairs. The rules are in admin/Maintenance.
#include <QWidget>

#include <atomic>
#include <memory>

#include "admin/Maintenance.h"
#include "foundation/RootForms.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTimeEdit;

namespace zandor::admin {

// Adds the SQL and maintenance tabs to the settings window's tabs (at their
// places "2." and "5.") and the department-code commands to its chain page;
// `storeCode` is the chain page's department-code list.
void addMaintenanceTabs(QTabWidget* tabs, QWidget* chainPage, QComboBox* storeCode);

class SqlExecutorPanel : public QWidget {
  Q_OBJECT
 public:
  explicit SqlExecutorPanel(QWidget* parent = nullptr);
  QPlainTextEdit* SqlText;
  QPushButton* BtnExec;
  QPushButton* BtnChangePass;
  void BtnExecClick();
  void BtnChangePassClick();
};

class MaintenancePanel : public QWidget {
  Q_OBJECT
 public:
  explicit MaintenancePanel(QWidget* parent = nullptr);
  QPushButton* btnReSelf;
  QPushButton* btnSal_Detail;
  QPushButton* btnRedetail;
  QPushButton* btnLoadDate;
  QPushButton* btnReindex;
  QPushButton* btnRegMidas;
  QPushButton* btnExecAdd_SelfID;
  void btnReSelfClick();
  void btnSal_DetailClick();
  void btnRedetailClick();
  void btnLoadDateClick();
  void btnReindexClick();
  void btnRegMidasClick();
  void btnExecAdd_SelfIDClick();
};

class ChainCodePanel : public QWidget {
  Q_OBJECT
 public:
  ChainCodePanel(QComboBox* storeCode, QWidget* parent = nullptr);
  QComboBox* cbxStoreNo1;  // the chain page's list
  QLineEdit* EdtPass;
  QPushButton* btnExecRepair;
  QComboBox* cbxEarlyStoreNo1;
  QPushButton* btnUpdate;
  void btnExecRepairClick();
  void btnUpdateClick();
};

}  // namespace zandor::admin

// "输入密码": runs the statements of the SQL tab after the execution password.
class TF_SysSetPass : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_SysSetPass(const QString& statements, QWidget* parent = nullptr);
  QLineEdit* EdtPass;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QTableView* Grid;
  QStandardItemModel* Result;
  void BitBtn1Click();

 private:
  QString statements_;
};

// "重算库存": stock from the last booked count and the movements after it,
// in batches of books on a worker thread with its own connection, with
// progress, the book ids being processed and 取消.
class StockRecalcRun;

class TF_SysSetUpCalLib : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_SysSetUpCalLib(QWidget* parent = nullptr);
  ~TF_SysSetUpCalLib() override;
  QComboBox* cbxLibNo;
  QComboBox* cbxStoreNo;
  QLineEdit* EdtPass;
  QLineEdit* EdtBookFrom;
  QLineEdit* EdtBookTo;
  QDateEdit* dtFullBegin;
  QTimeEdit* tmFullBegin;
  QDateEdit* dtFullEnd;
  QTimeEdit* tmFullEnd;
  QCheckBox* cbxFull;  // "全部盘点(最近一次全部盘点)"
  QCheckBox* cbxA;
  QCheckBox* cbxB;
  QCheckBox* cbxC;
  QPushButton* btnCalLib;
  QPushButton* btnJXCRelib;
  QPushButton* btn11;
  QPushButton* btnPartCheck;
  QPushButton* btnRecalNew;
  QPushButton* btnReclientID;
  QPushButton* btnCancel;
  QProgressBar* Progress;
  QTableView* GridBooks;
  QStandardItemModel* Books;
  void btnCalLibClick();
  void btnJXCRelibClick();
  void btn11Click();
  void btnPartCheckClick();
  void btnRecalNewClick();
  void btnReclientIDClick();
  void btnCancelClick();
  bool isRunning() const;
  // Returns once the recalculation started last has ended (for tests).
  void WaitForRun();
  // Batch size of the next run (tests use small ones).
  void setBatchBooks(int n) { batchBooks_ = n; }

  void done(int r) override;

 private:
  bool bounds(std::optional<int>& from, std::optional<int>& to, bool required);
  bool allowed();
  QDateTime fullBegin() const;
  QDateTime fullEnd() const;
  void scopeOf(zandor::admin::StockScope& s) const;
  void start(const zandor::admin::StockScope& s, const QString& logNo);
  void batchDone(int done, int total, int firstBook, int lastBook, int changed);
  void finished(const zandor::admin::RepairResult& r);
  bool closing_ = false;
  int batchBooks_ = zandor::admin::kStockBatchBooks;
  StockRecalcRun* run_;
};

// A stock recalculation on a worker thread with a connection of its own, in
// batches that cancel() stops between (the batches done stay done). What
// it tells arrives through queued calls, which a run gone meanwhile never
// receives.
class StockRecalcRun : public QObject {
  Q_OBJECT
 public:
  explicit StockRecalcRun(QObject* parent = nullptr);
  ~StockRecalcRun() override;  // cancels and waits for the batch under way
  void start(const zandor::admin::StockScope& scope, const QString& logNo, int batchBooks);
  void cancel();
  bool isRunning() const { return running_; }
  // Returns once the run has ended.
  void wait();

 Q_SIGNALS:
  void batchDone(int done, int total, int firstBook, int lastBook, int changed);
  void finished(const zandor::admin::RepairResult& result);

 private:
  bool running_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

// "重新计算进销明细表库存(用存储过程实现)": stock from the lines, deleting all
// stock rows, and the line dates from their bills.
class TF_syssetupReCallib : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_syssetupReCallib(QWidget* parent = nullptr);
  ~TF_syssetupReCallib() override;
  QComboBox* cbxLibNo;
  QLineEdit* EdtPass;
  QDateEdit* dtBegin;
  QTimeEdit* tmBegin;
  QDateEdit* dtEnd;
  QTimeEdit* tmEnd;
  QPushButton* btncalPur;
  QPushButton* btncalSal;
  QPushButton* btnRecalINVEXCH;
  QPushButton* btnLibTO0;
  QPushButton* btnUpdate;
  QPushButton* btnCancel;
  QProgressBar* Progress;
  QLabel* lblDone;
  void recalcByLines();
  void btnLibTO0Click();
  void btnUpdateClick();
  void btnCancelClick();
  bool isRunning() const { return run_->isRunning(); }
  // Returns once the recalculation started last has ended (for tests).
  void WaitForRun() { run_->wait(); }
  // Batch size of the next run (tests use small ones).
  void setBatchBooks(int n) { batchBooks_ = n; }
  void done(int r) override;

 private:
  void finished(const zandor::admin::RepairResult& r);
  StockRecalcRun* run_;
  bool closing_ = false;
  int batchBooks_ = zandor::admin::kStockBatchBooks;
};

// "设置库存期初时间".
class TF_SysSetUpINVFirstTime : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_SysSetUpINVFirstTime(QWidget* parent = nullptr);
  QDateEdit* dtFirst;
  QTimeEdit* tmFirst;
  QLineEdit* EdtLibNo;
  QLineEdit* EdtPass;
  QPushButton* btnFirstLib;
  void btnFirstLibClick();
};

// "收付款单重算": rounding rests of sales bills and goods receipts.
class TF_syssetupRePayCAL : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_syssetupRePayCAL(QWidget* parent = nullptr);
  QPushButton* btnReceAuto;
  QPushButton* btnPryAuto;
  void settle(bool sales);
};

// "重算收付款": paid amounts from the settlement lines.
class TF_SysReCalReceFrm : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_SysReCalReceFrm(QWidget* parent = nullptr);
  QLineEdit* EdtFirst;
  QLineEdit* EdtEnd;
  QPushButton* btnCalRece;
  QPushButton* btncalPay;
  QLabel* lblProgress;
  QCheckBox* cbxFrom;
  QDateEdit* dtFrom;
  QCheckBox* cbxTo;
  QDateEdit* dtTo;
  QLineEdit* EdtOrderNo;
  QPushButton* btnBillRece;
  QPushButton* btnBillPay;
  QProgressBar* ProgressBills;
  void byLines(bool receipts);
  void byBills(bool receipts);
};

// "更新各单单据列表": header totals from the lines.
class TF_SysSetUpMaster : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_SysSetUpMaster(QWidget* parent = nullptr);
  QDateEdit* dtBegin;
  QDateEdit* dtEnd;
  QPushButton* btnUpMaster;
  QTableView* GridBills;  // the bill numbers being processed
  QStandardItemModel* Bills;
  void btnUpMasterClick();
};

// "利润重算": cost of the sales lines.
class TF_SysSetReCalLiYun : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_SysSetReCalLiYun(QWidget* parent = nullptr);
  QPushButton* btnReCalNew;
  void btnReCalNewClick();
};
