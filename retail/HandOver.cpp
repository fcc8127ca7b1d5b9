/*
 * Totals retail sales per operator for the cashier hand-over slip and rebuilds the receipt of a
 * saved sale for a reprint. Data for either one is read from the sales tables into plain structs,
 * which row builders turn into text rows. The same SlipVariant must go to the row builder and to
 * printSlip, because it sets the rule width and layout as well as the output route. A reprint can
 * instead go through a report template, depending on the PosType setting.
 */
#include "retail/HandOver.h"

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"
#include "platform/report/ReportEngine.h"
#include "retail/TillDevices.h"

namespace dev = zandor::platform;

namespace zandor::retail {

namespace {
// A negative count gives an empty string.
QString S(int n) { return QString(qMax(0, n), QLatin1Char(' ')); }
// Pads on the left and never cuts: "12.50" at width 7 gets two leading spaces, while "1234567.00"
// keeps its 10 characters and pushes the rest of the row to the right.
QString F(const Decimal& v, int width) { return v.toString(2).rightJustified(width); }
// Raw shares the 32 columns of Narrow; only Wide has 39.
QString dashes(SlipVariant v) { return QString(v == SlipVariant::Wide ? 39 : 32, QLatin1Char('-')); }
QString dateTime(const QDateTime& t) {
  return t.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral("*") + t.toString(QStringLiteral("HH:mm:ss"));
}
}  // namespace

// Each condition with a "?" appends its value in the same step, because the values are bound by
// position. A start time and warehouse "3" give "order_date >= ? and lib_no = ?" with the values
// start, 3. On nullopt the list may already hold values, so the caller must drop it too.
std::optional<QString> handOverWhere(const HandOverFilter& f, QVariantList* p) {
  QString where = QStringLiteral(" where ctype = 'T'");
  if (f.from) {
    where += QStringLiteral(" and order_date >= ?");
    *p << *f.from;
  }
  if (f.to) {
    // half-open: the chosen second is counted whole
    where += QStringLiteral(" and order_date < ?");
    *p << f.to->addSecs(1);
  }
  if (!f.operatorName.trimmed().isEmpty()) {
    where += QStringLiteral(" and operator = ?");
    *p << f.operatorName.trimmed();
  }
  if (!f.libNo.trimmed().isEmpty()) {
    bool ok = false;
    const int lib = f.libNo.trimmed().toInt(&ok);
    // Text such as "3a" stops the whole query rather than being skipped, which would widen the
    // slip to every warehouse.
    if (!ok) return std::nullopt;
    where += QStringLiteral(" and lib_no = ?");
    *p << lib;
  }
  return where;
}

// An empty list means that no sale matched; nullopt means a bad condition or a failed query, and
// the warning has been shown by then.
std::optional<QList<HandOverRow>> Qry_PrintSK(const HandOverFilter& f, QSqlDatabase db) {
  QVariantList p;
  const auto where = handOverWhere(f, &p);
  if (!where) {
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return std::nullopt;
  }
  // Sums one payment mode within the operator's group; coalesce turns the null of a mode without
  // sales into 0. The name is pasted into the SQL text, not bound, so pass only fixed literals.
  auto mode = [](const char* m) {
    return QStringLiteral("coalesce(sum(money_s + other_fee) filter (where mode_id = '%1'), 0)")
        .arg(QString::fromUtf8(m));
  };
  // money_ds leaves out other_fee, while money_ss and the mode columns include it: a cash sale of
  // 95 with a fee of 5 gives 95, 100 and 100 in sk_cash1. A sale with another mode_id counts in
  // money_ss but in none of the four mode columns. Null and empty operators fall into one group,
  // since the grouping uses the same coalesce as the select.
  const QString sql =
      QStringLiteral("select coalesce(operator, '') as operator, count(order_no) as corder_no, "
                     "coalesce(sum(book_sum), 0) as number, coalesce(sum(money_m), 0) as money_dm, "
                     "coalesce(sum(money_s), 0) as money_ds, coalesce(sum(money_s + other_fee), 0) as money_ss, ") +
      mode("现金") + QStringLiteral(" as sk_cash1, ") + mode("银联卡") + QStringLiteral(" as sk_cash2, ") +
      mode("信用卡") + QStringLiteral(" as sk_cash3, ") + mode("会员充值卡") +
      QStringLiteral(" as sk_cash4 from sal_sellmaster") + *where +
      QStringLiteral(" group by coalesce(operator, '') order by 1");
  TbtAdoQuery q(db);
  if (!q.OpenSQL(sql, p)) {
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return std::nullopt;
  }
  QList<HandOverRow> rows;
  for (; !q.eof(); q.next()) {
    HandOverRow r;
    r.operatorName = q.str(QStringLiteral("operator"));
    r.bills = q.value(QStringLiteral("corder_no")).toInt();
    r.quantity = q.value(QStringLiteral("number")).toLongLong();
    r.moneyM = q.dec(QStringLiteral("money_dm"));
    r.moneyS = q.dec(QStringLiteral("money_ds"));
    r.moneySS = q.dec(QStringLiteral("money_ss"));
    r.cash = q.dec(QStringLiteral("sk_cash1"));
    r.unionPay = q.dec(QStringLiteral("sk_cash2"));
    r.credit = q.dec(QStringLiteral("sk_cash3"));
    r.memberCard = q.dec(QStringLiteral("sk_cash4"));
    rows << r;
  }
  return rows;
}

// The raw setting is tested first, so it wins over the paper width. Each call also refreshes
// UseUsbPrint in the application state.
SlipVariant slipVariant() {
  const bool raw = zandor::settings::settingOn(zandor::settings::UseUsbPrint);
  AppState().UseUsbPrint = raw;
  if (raw) return SlipVariant::Raw;
  return zandor::settings::settingOn(zandor::settings::PaperCol) ? SlipVariant::Narrow
                                                                                                : SlipVariant::Wide;
}

int slipTailLines() {
  bool ok = false;
  const int n = zandor::settings::settingText(zandor::settings::SellA4Tail).trimmed().toInt(&ok);
  // 0 is accepted and means no blank lines; an empty, negative or non-numeric setting falls
  // through to the warning.
  if (ok && n >= 0) return n;
  ShowWarning(QStringLiteral("请到系统设置--参数设置第3项进行设置！"));
  return 20;
}

// The closing totals are added up from the rows printed here, not queried again: operators with
// moneyS 100.00 and 50.50 end in 150.50.
QList<ReceiptRow> handOverSlipRows(const HandOverSlip& s, SlipVariant v) {
  QList<ReceiptRow> rows;
  rows << ReceiptRow{S(9) + QStringLiteral("收款交接单")};
  rows << ReceiptRow{QStringLiteral("开始时间") + dateTime(s.from)};
  rows << ReceiptRow{QStringLiteral("终止时间") + dateTime(s.to)};
  rows << ReceiptRow{dashes(v)};
  Decimal totalS, totalSS;
  for (const HandOverRow& r : s.rows) {
    // The colon is added before trimming, so leading spaces of the name go and an empty name
    // prints just ":".
    rows << ReceiptRow{QStringLiteral("收银员：") + (r.operatorName + QStringLiteral(":")).trimmed() +
                       QStringLiteral("(单位：元)")};
    rows << ReceiptRow{QStringLiteral("现金：") + F(r.cash, 7)};
    rows << ReceiptRow{QStringLiteral("银联卡：") + F(r.unionPay, 7)};
    rows << ReceiptRow{QStringLiteral("会员充值卡：") + F(r.memberCard, 7)};
    // Raw draws the rule between the payment modes and the totals; the other variants draw it
    // after the operator's block.
    if (v == SlipVariant::Raw) rows << ReceiptRow{dashes(v)};
    rows << ReceiptRow{QStringLiteral("总码洋：") + F(r.moneyM, 7)};
    rows << ReceiptRow{QStringLiteral("总实洋：") + F(r.moneyS, 7)};
    rows << ReceiptRow{QStringLiteral("总收款：") + F(r.moneySS, 7)};
    if (v != SlipVariant::Raw) rows << ReceiptRow{dashes(v)};
    totalS += r.moneyS;
    totalSS += r.moneySS;
  }
  rows << ReceiptRow{QStringLiteral("合计实洋：") + F(totalS, 7)};
  rows << ReceiptRow{QStringLiteral("合计收款：") + F(totalSS, 7)};
  rows << ReceiptRow{QStringLiteral("打印时间:") + s.printedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))};
  return rows;
}

// The left join keeps sales without a member, whose name then comes back empty. A sale without
// detail lines is still returned, with an empty list.
std::optional<ReprintData> loadRetailSale(const QString& orderNo, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQLMsg(QStringLiteral("select m.order_no, m.order_date, coalesce(m.member_id, '') as member_id, "
                                   "coalesce(b.name, '') as name from sal_sellmaster m left join bas_member b on "
                                   "b.member_id = m.member_id where m.ctype = 'T' and m.order_no = ?"),
                    {orderNo.trimmed()}) ||
      q.eof())
    return std::nullopt;
  ReprintData d;
  d.orderNo = q.str(QStringLiteral("order_no"));
  d.orderDate = q.value(QStringLiteral("order_date")).toDateTime();
  d.memberId = q.str(QStringLiteral("member_id"));
  d.memberName = q.str(QStringLiteral("name"));
  // The header fields must be copied out before this, as the same query object is reused and its
  // first result is lost. A failure here drops the whole sale, so no receipt is printed without
  // its lines.
  if (!q.OpenSQLMsg(QStringLiteral("select book_id, isbn, book_name, number, price, discount from sal_selldetail "
                                   "where order_no = ? order by seq_no, self_addid"),
                    {d.orderNo}))
    return std::nullopt;
  for (; !q.eof(); q.next()) {
    RetailLine l;
    l.bookId = q.value(QStringLiteral("book_id")).toLongLong();
    l.isbn = q.str(QStringLiteral("isbn"));
    l.bookName = q.str(QStringLiteral("book_name"));
    l.number = q.value(QStringLiteral("number")).toInt();
    l.price = q.dec(QStringLiteral("price"));
    l.discount = q.dec(QStringLiteral("discount"));
    d.lines << l;
  }
  fillReprintShop(d);
  return d;
}

// Touches only the shop fields, footer and small switch, so it can complete a ReprintData whose
// sale fields were filled elsewhere.
void fillReprintShop(ReprintData& d) {
  const TAppState& s = AppState();
  d.shopName = s.StoreName;
  d.shopPhone = s.ShopPhone;
  d.shopAddress = s.ShopAddress;
  d.footer = zandor::settings::settingText(zandor::settings::RetailStr);
  if (d.footer.isEmpty()) d.footer = QStringLiteral("提货后三天内数字如有出入,请与本公司联系.");
  d.small = zandor::settings::settingOn(zandor::settings::PosSmall);
}

// Totals given by the caller win, even when their texts are empty. Otherwise titles counts lines,
// not distinct books: two lines with 2 and 3 copies give titles "2" and quantity "5".
ReprintTotals reprintTotals(const ReprintData& d) {
  if (d.totals) return *d.totals;
  Decimal sumS, sumM;
  long long quantity = 0;
  for (const RetailLine& l : d.lines) {
    sumS += l.moneyS();
    sumM += l.moneyM();
    quantity += l.number;
  }
  return {QString::number(d.lines.size()), sumS.toString(2), QString::number(quantity), sumM.toString(2)};
}

// Narrow and Raw share one layout here; only Wide differs, in the title indent, column heading,
// rule length and ISBN.
QList<ReceiptRow> reprintRows(const ReprintData& d, SlipVariant v) {
  const bool wide = v == SlipVariant::Wide;
  QList<ReceiptRow> rows;
  rows << ReceiptRow{S(wide ? 5 : 3) + d.shopName + QStringLiteral("*重打小票")};
  if (!d.small) {
    rows << ReceiptRow{QStringLiteral("电话:") + d.shopPhone.left(40)};
    rows << ReceiptRow{QStringLiteral("地址:") + d.shopAddress.left(60)};
  }
  rows << ReceiptRow{QStringLiteral("时间:") + d.orderDate.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))};
  rows << ReceiptRow{QStringLiteral("单号:") + d.orderNo};
  rows << ReceiptRow{QStringLiteral("会员号:") + d.memberId, QStringLiteral("会员名称:") + d.memberName};
  rows << ReceiptRow{wide ? QStringLiteral(" 名称        定价  数量  折扣  金额") : QStringLiteral("名称   定价  数量  折扣  金额")};
  rows << ReceiptRow{dashes(v)};
  for (const RetailLine& l : d.lines) {
    rows << ReceiptRow{l.bookName.left(36)};
    // The wide form shows at most ten characters of the ISBN: 13 digits lose the last three, and 8
    // characters get two spaces. The other forms indent by two spaces instead. A zero discount
    // prints as a blank, not as 0.00.
    rows << ReceiptRow{wide ? (l.isbn + S(7)).left(10) : S(2), QStringLiteral(" ") + F(l.price, 7),
                       QStringLiteral(" ") + QString::number(l.number),
                       l.discount.isZero() ? QStringLiteral(" ") : QStringLiteral(" ") + F(l.discount, 6),
                       QStringLiteral(" ") + F(l.moneyS(), 6)};
    rows << ReceiptRow{dashes(v)};
  }
  const ReprintTotals t = reprintTotals(d);
  // Padding and then cutting to ten characters lines up the second column in both total rows:
  // "品种:3" gets six spaces. The label takes three characters, so a number longer than seven digits
  // would be cut.
  rows << ReceiptRow{(QStringLiteral("品种:") + t.titles + S(20)).left(10), S(4) + QStringLiteral("总实洋:"), t.net};
  rows << ReceiptRow{(QStringLiteral("数量:") + t.quantity + S(20)).left(10), S(4) + QStringLiteral("总码洋:") + t.list};
  rows << ReceiptRow{d.footer};
  return rows;
}

// Raw does not use receiptPort(); the variant alone picks the route.
bool printSlip(const QList<ReceiptRow>& rows, SlipVariant v, int tailLines, QString* error) {
  if (v != SlipVariant::Raw) return printReceiptRows(rows, tailLines, receiptPort(), error);
  return printRowsRaw(rows, tailLines, error);
}

namespace {
std::shared_ptr<dev::TableDataset> varsDataset(const QVariantMap& m) {
  return std::make_shared<dev::TableDataset>(dev::TableDataset::fromRecord(m));
}

// The dataset and field names set here are the ones the template can refer to, so renaming one
// means changing the template as well.
bool printReprintTemplate(const ReprintData& d, QWidget* parent) {
  dev::ReportEngine engine;
  QString error;
  bool ok = engine.loadTemplate(zandor::documents::templateFolder(), QStringLiteral("零售_重打小票"), &error);
  if (ok) {
    QVariantMap h;
    h.insert(QStringLiteral("ORDER_NO"), d.orderNo);
    h.insert(QStringLiteral("ORDER_DATE"), d.orderDate);
    h.insert(QStringLiteral("MEMBER_ID"), d.memberId);
    h.insert(QStringLiteral("MEMNAME"), d.memberName);
    engine.setDataset(QStringLiteral("header"), varsDataset(h));
    // The values of each row below stand in this order; a new column has to be added at the same
    // place in both lists.
    const QStringList fields = {"ISBN", "BOOK_NAME", "PRICE", "NUMBER", "DISCOUNT", "MONEY_M", "MONEY_S"};
    QVector<QVariantList> rows;
    for (const RetailLine& l : d.lines)
      rows << QVariantList{l.isbn, l.bookName, l.price.toString(2), l.number, l.discount.toString(),
                           l.moneyM().toString(2), l.moneyS().toString(2)};
    engine.setDataset(QStringLiteral("lines"), std::make_shared<dev::TableDataset>(fields, rows));
    engine.setDataset(QStringLiteral("company"), zandor::documents::companyDataset());
    const ReprintTotals t = reprintTotals(d);
    QVariantMap v;
    v.insert(QStringLiteral("a1"), t.titles);
    v.insert(QStringLiteral("a2"), t.net);
    v.insert(QStringLiteral("a3"), t.quantity);
    v.insert(QStringLiteral("a4"), t.list);
    v.insert(QStringLiteral("FOOTER"), d.footer);
    engine.setDataset(QStringLiteral("vars"), varsDataset(v));
    // Any result but Failed counts as success, so only a real failure leads to the warning below.
    ok = zandor::documents::ShowReport(engine, parent) != dev::PrintResult::Failed;
  }
  if (!ok) {
    zandor::db::logError(QStringLiteral("receipt reprint template"), error);
    ShowWarning(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
                QStringLiteral("安装打印机"));
  }
  return ok;
}
}  // namespace

// PosType is tested first, so the slip settings are neither read nor warned about when the
// template is used.
bool printReprint(const ReprintData& d, QWidget* parent) {
  if (!zandor::settings::settingIs(zandor::settings::PosType, "0")) return printReprintTemplate(d, parent);
  const SlipVariant v = slipVariant();
  // only the wide receipt takes its blank lines from the shop setting; the
  // narrow and raw forms end with six
  const int tail = v == SlipVariant::Wide ? slipTailLines() : 6;
  QString error;
  if (printSlip(reprintRows(d, v), v, tail, &error)) return true;
  zandor::db::logError(QStringLiteral("receipt reprint"), error);
  // The message names the device that was tried: the USB printer for Raw, otherwise the receipt
  // port.
  ShowError(receiptFailureText(v == SlipVariant::Raw ? AppState().UsbPrinterName : receiptPort(), error));
  return false;
}

}  // namespace zandor::retail
