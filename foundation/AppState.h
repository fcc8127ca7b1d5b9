#pragma once
// The logged-in state: application-wide variables set at start-up and login
// and read everywhere. One instance per running program (AppState()).
#include <QHash>
#include <QString>
#include <optional>

struct TAppState {
  QString OperatorID;
  QString OperatorName;
  QString LoginDate;  // "yyyy/MM/dd", workstation's date at login
  QString StoreNo;
  QString StoreName;
  QString StoreNo1;
  QString ShopAddress;
  QString ShopPhone;
  QString DefaultLibNo = QStringLiteral("1");
  int CurBillLibNo = 1;
  QString CurLibNo = QStringLiteral("1");
  bool LibNoFree = false;
  bool FindFast = false;
  bool UseUsbPrint = false;
  QString UsbPrinterName;
  QString ComPortFile;
  bool UseLocalCom = false;
  bool UseLocalDiscount = false;
  bool UseIsbn13Flag = false;
  QString PosNo;
  QString AccountSetName;
  QString DSNName;
  QString AppPath;  // program folder, with trailing separator
  bool LoginOK = false;
  QString SqlScratch;

  // Hand-over variables of the window protocols.
  QString FindBookCaller;
  int SelectedBookQty = 0;
  QString BookClipCaller;
  QString DefaultClipName;
  QString SelOrderNo;
  bool ImportingLines = false;
  bool AddBillFlag = false;
  bool UseJPFlag = false;
  int FindBillAnalysisMode = 0;
  QString PrintBuffer;
};

TAppState& AppState();

// Open-a-given-bill: keyed by the target window class, so no other window
// can consume a request meant for it.
void RequestOpenBill(const QString& windowClass, const QString& billNo);
// Takes (and clears) the pending request of `windowClass`, if any.
std::optional<QString> TakeOpenBill(const QString& windowClass);
bool HasOpenBillRequest(const QString& windowClass);

// Open-a-record: a window that wants a master window on one record passes
// the record's key (never a where-clause). The key stays, so a later opening
// shows the same record again.
void SetRecordKey(const QString& windowClass, const QString& key);
QString RecordKey(const QString& windowClass);
