#pragma once
// The till receipt: its text in the wide (39-column) and narrow (32-column)
// layouts and the raw spooler form, and printing it through the
// receipt-printer channel or as one raw job. Columns are counted in GBK
// bytes; a cut never splits a character (the column is padded instead).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "retail/RetailSale.h"

namespace zandor::retail {

struct ReceiptData {
  QString shopName, shopPhone, shopAddress;
  QString billNo;
  QString memberId;    // empty: no member entered
  QString memberName;
  int recNum = 0;
  int bookSum = 0;
  QList<RetailLine> lines;
  Decimal received, tendered, change;
  Decimal points, balance;  // the member's, read after the commit
  QString footer;           // retailstr, or the default text
  QString operatorId;
  QDateTime printedAt = QDateTime::currentDateTime();
  // settings of the payment dialog
  bool small = false;        // possmall
  bool moneyDisc = false;    // moneydisc
  bool showIsbn = false;     // prnshowisbn
  bool showPoints = false;   // SYS_CONFIG retailnojf = "yes"
  int headIndent = 9;        // retailhead
  int tailLines = 6;         // retailtail
};

// One printed row: its parts in order, the last one ends the line.
using ReceiptRow = QStringList;

QList<ReceiptRow> receiptWide(const ReceiptData& d);
QList<ReceiptRow> receiptNarrow(const ReceiptData& d);
// The raw form's rows, and the same as one text with line feeds, the
// trailing blank lines included.
QList<ReceiptRow> receiptRawRows(const ReceiptData& d);
QString receiptRaw(const ReceiptData& d);

// The first `bytes` GBK bytes of `text`; a double-byte character that would
// be cut is replaced by a space, so the column keeps its width.
QString fitGbk(const QString& text, int bytes);

// Through the receipt-printer channel to `port` (PrintOpen ... PrintClose),
// then `tailLines` empty lines. False with the reason in `error`.
bool printReceiptRows(const QList<ReceiptRow>& rows, int tailLines, const QString& port, QString* error);
// As one raw job to UsbPrinterName, built in the global print buffer
// (PrintBufAppendLine ... PrintBufFlush), then `tailLines` line feeds. The
// buffer is empty afterwards whether the printer took the job or not.
bool printRowsRaw(const QList<ReceiptRow>& rows, int tailLines, QString* error);

}  // namespace zandor::retail
