/*
 * Lays out a till receipt as rows of text parts and sends such rows to a printer. The wide, narrow
 * and raw forms share one header and one footer and differ in how they write the book lines; the
 * raw form uses the narrow frame. Layout and printing are separate steps joined by the list of
 * rows. The receipt channel gets the parts of a row one by one, while the raw job joins them
 * first.
 */
#include "retail/Receipt.h"

#include "documents/BillSlips.h"
#include "foundation/AppState.h"
#include "platform/devices/Devices.h"

namespace dev = zandor::platform;

namespace zandor::retail {

namespace {
QString S(int n) { return QString(qMax(0, n), QLatin1Char(' ')); }
// Pads on the left but never cuts: 12.50 in width 7 gets two blanks, while an amount longer than
// the width stays whole and pushes the rest of the row to the right.
QString F(const Decimal& v, int width) { return v.toString(2).rightJustified(width); }

// A zero discount yields two blanks, any other a blank and at least six columns, so the amount
// behind it starts further left on lines without a discount.
QString discountPart(const ReceiptData& d, const RetailLine& l) {
  if (l.discount.isZero()) return QStringLiteral("  ");
  return QStringLiteral(" ") + F(d.moneyDisc ? l.moneyDisc() : l.discount, 6);
}

QList<ReceiptRow> header(const ReceiptData& d, bool narrow) {
  QList<ReceiptRow> rows;
  rows << ReceiptRow{S(d.headIndent) + d.shopName};
  if (!d.small) {
    rows << ReceiptRow{QStringLiteral("电话:") + dev::gbkLeft(d.shopPhone, 40)};
    rows << ReceiptRow{QStringLiteral("地址:") + dev::gbkLeft(d.shopAddress, 60)};
  }
  if (!d.memberId.isEmpty()) rows << ReceiptRow{QStringLiteral("会员:") + dev::gbkLeft(d.memberId, 19)};
  rows << ReceiptRow{QStringLiteral("单号:") + d.billNo};
  rows << ReceiptRow{QStringLiteral("时间:") + d.printedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))};
  if (narrow)
    rows << ReceiptRow{d.moneyDisc ? QStringLiteral("   名称  定价 数量 优惠价 金额") : QStringLiteral("   名称  定价  数量 折扣  金额")};
  else
    rows << ReceiptRow{d.moneyDisc ? QStringLiteral(" 名称   书号   定价  数量 优惠价 金额")
                                   : QStringLiteral(" 名称   书号   定价  数量  折扣  金额")};
  rows << ReceiptRow{QString(narrow ? 32 : 39, QLatin1Char('-'))};
  return rows;
}

QList<ReceiptRow> footer(const ReceiptData& d, bool narrow) {
  const int w = narrow ? 15 : 19;
  const int gap = narrow ? 4 : 6;
  QList<ReceiptRow> rows;
  rows << ReceiptRow{QString(narrow ? 32 : 39, QLatin1Char('-'))};
  // The blanks are added before the cut because fitGbk does not pad short text. The narrow row is
  // 15 + 4 + 5 for the label + 8 for the amount = 32 columns; the wide one is 19 + 6 + 5 + 8 = 38.
  rows << ReceiptRow{fitGbk(QStringLiteral("会员名:") + d.memberName + S(16), w), S(gap) + QStringLiteral("合计:"),
                     F(d.received, 8)};
  rows << ReceiptRow{fitGbk(QStringLiteral("品种:") + QString::number(d.recNum) + S(narrow ? 16 : 20), w),
                     S(gap) + QStringLiteral("数量:") + QString::number(d.bookSum)};
  if (narrow)
    rows << ReceiptRow{fitGbk(QStringLiteral("收银:") + d.operatorId + S(8), 17), S(gap) + QStringLiteral("支付:"),
                       F(d.tendered, 8)};
  else
    rows << ReceiptRow{fitGbk(QStringLiteral("收银员:") + d.operatorId + S(15), 19), S(gap) + QStringLiteral("支付:"),
                       F(d.tendered, 8)};
  // The indent is the left cell plus the gap, 15 + 4 = 19 or 19 + 6 = 25, which puts the change
  // under the total.
  rows << ReceiptRow{S(narrow ? 19 : 25) + QStringLiteral("找零:"), F(d.change, 8)};
  if (!d.memberId.isEmpty() && d.showPoints)
    rows << ReceiptRow{QStringLiteral("积分:"), F(d.points, 8), S(6) + QStringLiteral("余额:"), F(d.balance, 8)};
  rows << ReceiptRow{(narrow ? QString() : S(3)) + d.footer};
  return rows;
}
}  // namespace

QString fitGbk(const QString& text, int bytes) {
  // Text that already fits comes back unpadded, so callers that need a full column append blanks
  // first.
  if (dev::gbkWidth(text) <= bytes) return text;
  const QString head = dev::gbkLeft(text, bytes);
  return head + S(bytes - dev::gbkWidth(head));
}

QList<ReceiptRow> receiptWide(const ReceiptData& d) {
  QList<ReceiptRow> rows = header(d, false);
  for (const auto& l : d.lines) {
    rows << ReceiptRow{fitGbk(l.bookName, 36)};
    // Nine added blanks fill the 13 columns for codes of four or more characters: a 10-character
    // code gets three, a 13-character one none.
    rows << ReceiptRow{fitGbk(l.isbn + S(9), 13), QStringLiteral(" ") + F(l.price, 7),
                       QStringLiteral("  ") + QString::number(l.number), discountPart(d, l),
                       QStringLiteral(" ") + F(l.moneyS(), 6)};
  }
  rows << footer(d, false);
  return rows;
}

QList<ReceiptRow> receiptNarrow(const ReceiptData& d) {
  QList<ReceiptRow> rows = header(d, true);
  for (const auto& l : d.lines) {
    // Name and ISBN are cut together, so a long name pushes the ISBN out: after a name of 30 bytes
    // only the asterisk and one digit remain.
    rows << ReceiptRow{fitGbk(d.showIsbn ? l.bookName + QStringLiteral("*") + l.isbn : l.bookName, 32)};
    rows << ReceiptRow{S(7), F(l.price, 7), QStringLiteral("  ") + QString::number(l.number), discountPart(d, l),
                       QStringLiteral(" ") + F(l.moneyS(), 6)};
  }
  rows << footer(d, true);
  return rows;
}

QList<ReceiptRow> receiptRawRows(const ReceiptData& d) {
  QList<ReceiptRow> rows = header(d, true);
  for (const auto& l : d.lines) {
    // The ISBN stands first and is not cut here; only the name is limited, so this row may be
    // longer than the 32 columns of the frame.
    rows << ReceiptRow{l.isbn + QStringLiteral("*") + fitGbk(l.bookName, 100)};
    rows << ReceiptRow{S(7) + F(l.price, 7) + QStringLiteral("  ") + QString::number(l.number) + discountPart(d, l) +
                       QStringLiteral(" ") + F(l.moneyS(), 6)};
  }
  rows << footer(d, true);
  return rows;
}

QString receiptRaw(const ReceiptData& d) {
  QString text;
  for (const auto& r : receiptRawRows(d)) text += r.join(QString()) + QLatin1Char('\n');
  // These feeds come on top of the one that ends the last row; a negative setting adds none.
  text += QString(qMax(0, d.tailLines), QLatin1Char('\n'));
  return text;
}

bool printReceiptRows(const QList<ReceiptRow>& rows, int tailLines, const QString& port, QString* error) {
  dev::PrintOpen(port);
  for (const auto& r : rows) {
    // All parts but the last go out without a line end. An empty row skips this loop and still
    // prints as a blank line.
    for (int i = 0; i + 1 < r.size(); ++i) dev::PrintLine(r.at(i));
    dev::PrintLineCRLF(r.isEmpty() ? QString() : r.last());
  }
  for (int i = 0; i < tailLines; ++i) dev::PrintLineCRLF(QString());
  // Success and the reason for a failure are taken from closing the channel, after everything was
  // sent.
  return dev::PrintClose(error);
}

bool printRowsRaw(const QList<ReceiptRow>& rows, int tailLines, QString* error) {
  using namespace zandor::documents;
  // The buffer is global, so anything already in it would go out in the same job ahead of these
  // rows.
  for (const auto& r : rows) PrintBufAppendLine(r.join(QString()));
  PrintBufAppend(QString(qMax(0, tailLines), QLatin1Char('\n')));
  return PrintBufFlush(AppState().PrintBuffer, error);
}

}  // namespace zandor::retail
