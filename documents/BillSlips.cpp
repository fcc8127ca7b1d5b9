/*
 * Turns a bill into lines of text and prints them as a receipt slip or as the wide A4 list.
 * slipDataFor first copies the bill and settings into a SlipData, so the printing code works from
 * that copy and not from the document. Each slip function picks a Style, and printSlip writes
 * header, book lines, totals, footer and blank lines in that order to a Channel. The receipt
 * channel opens its port on construction and writes as it goes, while the spooler channel only
 * gathers text in the shared AppState().PrintBuffer and sends it on close.
 */
#include "documents/BillSlips.h"

#include <QDateTime>
#include <memory>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"

namespace zandor::documents {

namespace dev = zandor::platform;

namespace {

const QString kTenDays = QStringLiteral("提货后十天内数字如有出入,请与本公司联系.");
const QString kThreeDays = QStringLiteral("提货后三天内数字如有出入,请与本公司联系.");

QString spaces(int n) { return QString(n, QLatin1Char(' ')); }
// text followed by `pad` spaces, cut to `bytes` GBK bytes
QString padCut(const QString& text, int pad, int bytes) { return dev::gbkLeft(text + spaces(pad), bytes); }
// Pads on the left but does not cut: with width 7, 12.5 becomes "12.50" after two spaces, while a
// longer amount keeps its digits and pushes the rest of the line right.
QString num(const QVariant& v, int width) { return Decimal::fromVariant(v).toString(2).rightJustified(width); }
QString price(const BillRecord& r) { return num(r.value(QStringLiteral("PRICE")), 7); }
QString qty(const BillRecord& r) { return QString::number(r.toLongLong(QStringLiteral("NUMBER"))); }
QString total(const BillRecord& h, const char* field) { return num(h.value(QString::fromLatin1(field)), 8); }
// Kinds 2, 5 and 6 print the statement number and client name, 8 and 9 the member. A kind outside
// both groups gets neither, and its title is the shop name alone.
bool isSale(int kind) { return kind == 2 || kind == 5 || kind == 6; }
bool isRental(int kind) { return kind == 8 || kind == 9; }

// Amount column: list amounts of rentals, fees of rental returns, net
// amounts of everything else.
QString amount(int kind, const BillRecord& r) {
  const char* f = kind == 8 ? "MONEY_M" : kind == 9 ? "MONEY_SS" : "MONEY_S";
  return num(r.value(QString::fromLatin1(f)), 6);
}
// Blank for a discount of 0 and for rentals.
QString discount(int kind, const BillRecord& r) {
  const Decimal d = r.dec(QStringLiteral("DISCOUNT"));
  if (isRental(kind) || d.isZero()) return QStringLiteral(" ");
  return d.toString(2).rightJustified(6);
}
QString orderDate(const BillRecord& h) {
  return h.value(QStringLiteral("ORDER_DATE")).toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// The line sink of one channel.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void line(const QString& text) = 0;
  virtual void doubleLine(const QString& text) = 0;
  // Ends the job and tells whether it was printed. The result of the whole slip rests on this
  // call, since line() reports nothing.
  virtual bool close() = 0;
};

class LibraryChannel : public Channel {
 public:
  // The port is opened as soon as the object exists, so create it only when the lines are ready to
  // follow, and finish each one with close().
  explicit LibraryChannel(const QString& port) { dev::PrintOpen(port); }
  void line(const QString& text) override { dev::PrintLineCRLF(text); }
  void doubleLine(const QString& text) override { dev::PrintLineCRLFDouble(text); }
  bool close() override {
    QString error;
    if (dev::PrintClose(&error)) return true;
    ShowError(QStringLiteral("错误： ") + error);
    return false;
  }
};

class SpoolerChannel : public Channel {
 public:
  void line(const QString& text) override { PrintBufAppendLine(text); }
  void doubleLine(const QString& text) override { PrintBufAppendLine(text); }
  // The whole slip leaves here as one raw job. The buffer is not emptied when the channel is made,
  // so text appended to it earlier goes out ahead of the slip.
  bool close() override { return PrintBufFlush(AppState().PrintBuffer); }
};

enum class Body { Wide, Narrow, WideNoDisc, NarrowNoDisc };

// Layout of one slip. The defaults describe the wide slip with discount column, so a wide variant
// sets only what differs and narrow() overrides nearly all of them.
struct Style {
  bool spooler = false;
  int indentSale = 5, indentRental = 3, indentOther = 11;
  // Leaves the document name out of a kind 6 title. The slips without a discount column set it.
  bool plainKind6 = false;
  QString heading;
  int rule = 39;
  Body body = Body::Wide;
  bool wideTotals = true;
  bool deposit = true;
  QString footer;
  // Only a negative value defers to SlipData::tailLines, so 0 would mean no blank lines at all.
  int blankLines = -1;  // -1: sella4tail
};

QString title(const Style& s, const SlipData& d) {
  const int k = d.kind;
  const QString shop = s.spooler ? d.spoolerShop.name : d.libraryShop.name;
  QString text;
  if (k == 2) text = QStringLiteral("进货退货单");
  if (k == 5) text = QStringLiteral("批销清单");
  if (k == 6 && !s.plainKind6) text = QStringLiteral("销售退货单");
  if (k == 8) text = QStringLiteral("租书单");
  if (k == 9) text = QStringLiteral("还书单");
  const int indent = isSale(k) ? s.indentSale : isRental(k) ? s.indentRental : s.indentOther;
  return spaces(indent) + shop + text;
}

// Lays out the second row of a book, under its name. ISBN columns are cut to a fixed byte count: a
// 13-digit ISBN shows its first 10 digits in Wide and all 13 in WideNoDisc. The quantity is not
// padded, so its digits shift what follows.
QString bodyLine(const Style& s, int kind, const BillRecord& r) {
  const QString isbn = r.str(QStringLiteral("ISBN"));
  switch (s.body) {
    case Body::Wide:
      return padCut(isbn, 7, 10) + QStringLiteral(" ") + price(r) + QStringLiteral(" ") + qty(r) + QStringLiteral(" ") +
             discount(kind, r) + QStringLiteral(" ") + amount(kind, r);
    case Body::Narrow:
      return QStringLiteral("  ") + QStringLiteral(" ") + price(r) + QStringLiteral(" ") + qty(r) + QStringLiteral(" ") +
             discount(kind, r) + QStringLiteral(" ") + amount(kind, r);
    case Body::WideNoDisc:
      return padCut(isbn, 7, 14) + QStringLiteral("   ") + price(r) + QStringLiteral("   ") + qty(r) +
             QStringLiteral("   ") + amount(kind, r);
    case Body::NarrowNoDisc:
      return spaces(10) + QStringLiteral(" ") + price(r) + QStringLiteral("  ") + qty(r) + QStringLiteral("   ") +
             amount(kind, r);
  }
  // Reached only by a Body value without a case above; a new layout needs its own case or its book
  // rows print empty.
  return {};
}

// The net total's label and value: fees of rental returns, deposits of
// rentals, the net amount of everything else.
QString netTotal(const SlipData& d) {
  if (d.kind == 9) return QStringLiteral("总租金:") + total(d.header, "MONEY_SS");
  if (d.kind == 8) return QStringLiteral("总押金:") + total(d.header, "MONEY_NO");
  return QStringLiteral("总实洋:") + total(d.header, "MONEY_S");
}

bool printSlip(const Style& s, const SlipData& d) {
  const BillRecord& h = d.header;
  const SlipShop& shop = s.spooler ? d.spoolerShop : d.libraryShop;
  // Chosen at run time so that the code below is the same for both printers. From here on each
  // path must reach out->close(), or the job is never finished.
  std::unique_ptr<Channel> out;
  if (s.spooler)
    out = std::make_unique<SpoolerChannel>();
  else
    out = std::make_unique<LibraryChannel>(d.receiptPort);
  out->line(title(s, d));
  if (!d.small) {
    out->line(QStringLiteral("电话:") + dev::gbkLeft(shop.phone, 40));
    out->line(QStringLiteral("地址:") + dev::gbkLeft(shop.address, 60));
  }
  out->line(QStringLiteral("时间:") + orderDate(h));
  out->line(QStringLiteral("单号:") + h.str(QStringLiteral("ORDER_NO")));
  if (isSale(d.kind)) {
    out->line(QStringLiteral("对帐单号:") + h.str(QStringLiteral("ACCOUNTNO")));
    out->line(QStringLiteral("客户名称:") + h.str(QStringLiteral("CLIENTNAME")));
  }
  if (isRental(d.kind))
    out->line(QStringLiteral("会员号:") + h.str(QStringLiteral("MEMBER_ID")) + QStringLiteral("会员名称:") +
              h.str(QStringLiteral("MEMNAME")));
  const QString rule(s.rule, QLatin1Char('-'));
  out->line(s.heading);
  out->line(rule);
  for (const BillRecord& r : d.lines) {
    out->line(dev::gbkLeft(r.str(QStringLiteral("BOOK_NAME")), 36));
    out->line(bodyLine(s, d.kind, r));
    out->line(rule);
  }
  const QString recNum = h.str(QStringLiteral("REC_NUM"));
  const QString bookSum = h.str(QStringLiteral("BOOK_SUM"));
  // The deposit line needs both a style that carries it and a rental kind, so sales leave it out
  // on every slip.
  const bool deposit = s.deposit && isRental(d.kind);
  const QString yajin = Decimal::fromVariant(h.value(QStringLiteral("YAJIN"))).toString(2);
  const QString balance = Decimal::fromVariant(h.value(QStringLiteral("KEMONEY"))).toString(2);
  if (s.wideTotals) {
    // The left column is cut to 19 bytes so that the right one starts at a fixed place. The label
    // takes 7 bytes, "  120.00" takes 8, and 4 of the 20 pad spaces survive the cut.
    out->line(padCut(QStringLiteral("总码洋:") + total(h, "MONEY_M"), 20, 19) + spaces(6) + netTotal(d));
    out->line(padCut(QStringLiteral("品种:") + recNum, 20, 19) + spaces(8) + QStringLiteral("数量:") + bookSum);
    if (deposit)
      out->line(padCut(QStringLiteral("押金:") + yajin, 20, 19) + spaces(8) + QStringLiteral("余额:") + balance);
  } else {
    // Narrow order: the net total moves up beside the title count. The 10-byte column, 4 spaces, a
    // 7-byte label and an 8-character amount make 29, within the 32-character rule.
    out->line(padCut(QStringLiteral("品种:") + recNum, 20, 10) + spaces(4) + netTotal(d));
    out->line(padCut(QStringLiteral("数量:") + bookSum, 20, 10) + spaces(4) + QStringLiteral("总码洋:") +
              total(h, "MONEY_M"));
    if (deposit)
      out->line(padCut(QStringLiteral("押金:") + yajin, 20, 12) + spaces(6) + QStringLiteral("余额:") + balance);
  }
  // A footer setting of spaces only counts as empty and gives way to the style's text; otherwise
  // the setting prints untrimmed.
  out->line(d.footer.trimmed().isEmpty() ? s.footer : d.footer);
  const int blank = s.blankLines < 0 ? d.tailLines : s.blankLines;
  for (int i = 0; i < blank; ++i) out->line(QString());
  return out->close();
}

// Builds the four 32-column styles. Dropping the discount column also drops the deposit line and
// the kind 6 document name; the spooler choice also switches the default footer from ten days to
// three.
Style narrow(bool spooler, bool noDisc) {
  Style s;
  s.spooler = spooler;
  s.indentSale = 3;
  s.indentRental = 3;
  s.indentOther = 9;
  s.plainKind6 = noDisc;
  s.heading = noDisc ? QStringLiteral("    名称      定价  数量    金额") : QStringLiteral("名称   定价  数量  折扣  金额");
  s.rule = 32;
  s.body = noDisc ? Body::NarrowNoDisc : Body::Narrow;
  s.wideTotals = false;
  s.deposit = !noDisc;
  s.footer = spooler ? kThreeDays : kTenDays;
  s.blankLines = 6;
  return s;
}

// An empty setting takes the default silently. Text such as "2.5" or "-3" warns and takes the
// default too, while "0" is accepted and gives no indent or no blank lines.
int numberSetting(const zandor::settings::Setting& s, int def) {
  const QString v = zandor::settings::settingText(s).trimmed();
  if (v.isEmpty()) return def;
  bool ok = false;
  const int n = v.toInt(&ok);
  if (ok && n >= 0) return n;
  ShowWarning(QStringLiteral("请到系统设置--参数设置第3项进行设置！"));
  return def;
}

// Reads the first company row. A missing row, a null and an empty text all end as the same
// placeholder, so a slip never shows a bare label for these fields.
QString companyValue(const char* field) {
  TLookupQuery* c = DM().Qry_company();
  const QVariant v = c->rowCount() > 0 ? c->value(0, QString::fromLatin1(field)) : QVariant();
  return v.isNull() || v.toString().isEmpty() ? QStringLiteral("未设") : v.toString();
}

}  // namespace

void PrintBufAppend(const QString& text) { AppState().PrintBuffer += text; }
void PrintBufAppendLine(const QString& text) { AppState().PrintBuffer += text + QLatin1Char('\n'); }

// The buffer is cleared after RawPrint and not before, because SpoolerChannel::close passes the
// buffer itself as `text` by reference. It is cleared on failure too, so a failed slip is not
// printed again with the next one.
bool PrintBufFlush(const QString& text, QString* error) {
  const bool ok = dev::RawPrint(AppState().UsbPrinterName, text, error);
  AppState().PrintBuffer.clear();
  return ok;
}

bool PrintBufFlush(const QString& text) {
  QString error;
  const bool ok = PrintBufFlush(text, &error);
  if (!ok) ShowError(QStringLiteral("错误： ") + error);
  return ok;
}

SlipData slipDataFor(const BillDocument& doc) {
  SlipData d;
  d.kind = doc.kind();
  d.header = headerForPrint(doc);
  for (int row = 0; row < doc.lineCount(); ++row) {
    BillRecord r = doc.line(row).rec;
    // Both amounts come from the document's lineValue and replace what the record holds. The
    // record is a copy, so the bill stays unchanged.
    r.setValue(QStringLiteral("MONEY_M"), doc.lineValue(row, QStringLiteral("MONEY_M")));
    r.setValue(QStringLiteral("MONEY_S"), doc.lineValue(row, QStringLiteral("MONEY_S")));
    d.lines << r;
  }
  const TAppState& s = AppState();
  d.libraryShop = {s.StoreName, s.ShopPhone, s.ShopAddress};
  // Only phone and address come from the company row; the name is the same for both shops.
  d.spoolerShop = {s.StoreName, companyValue("phone"), companyValue("address")};
  d.small = zandor::settings::settingOn(zandor::settings::PosSmall);
  d.receiptPort = zandor::settings::settingText(zandor::settings::PrnPort);
  d.headIndent = numberSetting(zandor::settings::SellA4Head, 30);
  d.tailLines = numberSetting(zandor::settings::SellA4Tail, 20);
  d.footer = zandor::settings::settingText(isRental(d.kind) ? zandor::settings::RetailStr : zandor::settings::PrintTail);
  return d;
}

// Leaves blankLines at -1, so unlike the other slips its tail length follows the setting.
bool PrintSlipPort(const SlipData& d) {
  Style s;
  s.heading = QStringLiteral(" 名称        定价  数量  折扣  金额");
  s.footer = kTenDays;
  return printSlip(s, d);
}

bool PrintSlipPort33(const SlipData& d) { return printSlip(narrow(false, false), d); }

bool PrintSlipPortNoDisc(const SlipData& d) {
  Style s;
  s.plainKind6 = true;
  s.heading = QStringLiteral("     名称            定价  数量    金额");
  s.body = Body::WideNoDisc;
  s.deposit = false;
  s.footer = kTenDays;
  s.blankLines = 6;
  return printSlip(s, d);
}

bool PrintSlipPortNoDisc33(const SlipData& d) { return printSlip(narrow(false, true), d); }
bool PrintSlipDriver(const SlipData& d) { return printSlip(narrow(true, false), d); }
bool PrintSlipDriverNoDisc(const SlipData& d) { return printSlip(narrow(true, true), d); }

// Has its own layout and does not go through printSlip. The title uses the library shop, but
// address and phone come from the company row, although the output goes to the receipt port.
bool PrintA4ListPort(const SlipData& d) {
  const BillRecord& h = d.header;
  LibraryChannel out(d.receiptPort);
  out.doubleLine(spaces(d.headIndent) + d.libraryShop.name + QStringLiteral("批销清单"));
  out.line(QStringLiteral("地址:") + dev::gbkLeft(d.spoolerShop.address, 60));
  out.line(QStringLiteral("电话:") + dev::gbkLeft(d.spoolerShop.phone, 40));
  // A cell of 34 bytes. The 30 pad spaces fill it for text of 4 bytes or more, which the 9-byte
  // labels ensure, and three cells take 102 of the 106 columns.
  auto field = [](const QString& text) { return padCut(text, 30, 34); };
  out.line(field(QStringLiteral("开单时间:") + orderDate(h)) + field(QStringLiteral("结算方式:") + h.str(QStringLiteral("MODENAME"))));
  out.line(field(QStringLiteral("发货单号:") + h.str(QStringLiteral("ORDER_NO"))) +
           field(QStringLiteral("其它费用:") + Decimal::fromVariant(h.value(QStringLiteral("OTHER_FEE"))).toString(2)) +
           field(QStringLiteral("对帐单号:") + h.str(QStringLiteral("ACCOUNTNO"))));
  // Narrower than isSale: kind 6 prints no client row here.
  if (d.kind == 2 || d.kind == 5)
    out.line(field(QStringLiteral("客户名称:") + h.str(QStringLiteral("CLIENTNAME"))) +
             field(QStringLiteral("客户电话:") + h.str(QStringLiteral("C_PHONE")).trimmed()) +
             field(QStringLiteral("客户地址:") + h.str(QStringLiteral("C_ADDRESS")).trimmed()));
  const QString rule(106, QLatin1Char('-'));
  out.line(QStringLiteral("    书号        书名                                                定价  数量  折扣     码洋     实洋"));
  out.line(rule);
  for (const BillRecord& r : d.lines) {
    const QString name = r.str(QStringLiteral("BOOK_NAME"));
    // Number, ISBN and title take 3, 11 and 50 bytes, so the price starts at the same column in
    // each row. A 13-digit ISBN shows its first 11 digits.
    out.line(padCut(r.str(QStringLiteral("SEQ_NO")), 5, 3) + padCut(r.str(QStringLiteral("ISBN")), 20, 11) +
             padCut(name, 200, 50) + QStringLiteral(" ") + price(r) + QStringLiteral("  ") + qty(r) +
             QStringLiteral("   ") + (r.dec(QStringLiteral("DISCOUNT")).isZero() ? QStringLiteral("   ") : discount(d.kind, r)) +
             QStringLiteral("   ") + num(r.value(QStringLiteral("MONEY_M")), 6) + QStringLiteral("   ") +
             num(r.value(QStringLiteral("MONEY_S")), 6));
    // The part of the title cut off above goes on a second row: a 70-byte title prints 50 bytes in
    // the row and the rest beneath it.
    const QString rest = dev::gbkMid(name, 50).trimmed();
    if (!rest.isEmpty()) out.line(spaces(13) + rest);
    out.line(rule);
  }
  out.line(QStringLiteral("总码洋:") + total(h, "MONEY_M") + spaces(6) + QStringLiteral("总实洋:") + total(h, "MONEY_S") +
           spaces(6) + QStringLiteral("总品种:") + h.str(QStringLiteral("REC_NUM")) + spaces(6) + QStringLiteral("总数量:") +
           h.str(QStringLiteral("BOOK_SUM")));
  out.line(d.footer.trimmed().isEmpty() ? kTenDays : d.footer);
  for (int i = 0; i < d.tailLines; ++i) out.line(QString());
  return out.close();
}

}  // namespace zandor::documents
