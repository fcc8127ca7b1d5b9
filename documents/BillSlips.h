#pragma once
// Text slips of a bill on the receipt printer and the wide A4 list on a
// line printer. Two channels: the receipt-printer channel (PrintOpen ...
// PrintClose of platform/devices, to the workstation's receipt port) and the
// raw spooler buffer (PrintBufAppend ... PrintBufFlush, to the printer named
// by UsbPrinterName). Columns are counted in GBK bytes.
#include <QList>
#include <QString>

#include "documents/BillDocument.h"
#include "documents/BillRecord.h"

namespace zandor::documents {

struct SlipShop {
  QString name, phone, address;
};

// Everything a slip prints, read once before printing.
struct SlipData {
  int kind = 0;
  BillRecord header;        // with CLIENTNAME, C_PHONE, C_ADDRESS, MODENAME, MEMNAME
  QList<BillRecord> lines;  // with MONEY_M, MONEY_S and the book's fields
  SlipShop libraryShop;     // shop of the logged-in state
  SlipShop spoolerShop;     // shop row of the data module ("未设" for a missing value)
  bool small = false;       // no phone and address lines
  int headIndent = 30;      // A4 title indent
  int tailLines = 20;       // blank lines after the wide slip and the A4 list
  QString footer;           // footer text; empty: the slip's default footer
  QString receiptPort;      // device of the receipt-printer channel
};

// Reads the bill shown and the settings (vavidiz.ini possmall and prnport,
// SYS_CONFIG sella4head, sella4tail, printtail / retailstr). A setting that
// is not a number shows "请到系统设置--参数设置第3项进行设置！" and its default
// is used.
SlipData slipDataFor(const BillDocument& doc);

// The seven slips; each is true when the printer took the job (a failure
// shows "错误： " with the reason).
bool PrintSlipPort(const SlipData& d);
bool PrintSlipPort33(const SlipData& d);
bool PrintSlipPortNoDisc(const SlipData& d);
bool PrintSlipPortNoDisc33(const SlipData& d);
bool PrintSlipDriver(const SlipData& d);
bool PrintSlipDriverNoDisc(const SlipData& d);
bool PrintA4ListPort(const SlipData& d);

// The global raw print buffer (AppState().PrintBuffer).
void PrintBufAppend(const QString& text);
void PrintBufAppendLine(const QString& text);
// Sends `text` as one raw document to UsbPrinterName and empties the buffer
// in any case. A printer that cannot be opened shows "错误： " and the reason.
bool PrintBufFlush(const QString& text);
// The same without the message: the reason in `error`, for callers that
// report a failed receipt in their own words.
bool PrintBufFlush(const QString& text, QString* error);

}  // namespace zandor::documents
