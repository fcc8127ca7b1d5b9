// The exchanged tables, the commands of the exchange window that move a
// part of them, and the selection of the rows a run moves of each.
#include "admin/SiteExchange.h"
#include "admin/SiteExchangeParts.h"

#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/RuleRefusal.h"

namespace zandor::admin {

using namespace exchange;

namespace {

ExchangeTable keyed(const char* t, const char* order, const char* progress, const char* label) {
  return {QString::fromUtf8(t), QString::fromUtf8(order), QString::fromUtf8(progress), QString::fromUtf8(label),
          ExchangeKind::Keyed, {}};
}
ExchangeTable lines(const char* t, const char* order, const char* progress, const char* label, const char* header) {
  return {QString::fromUtf8(t),     QString::fromUtf8(order), QString::fromUtf8(progress), QString::fromUtf8(label),
          ExchangeKind::Lines, QString::fromUtf8(header), QStringLiteral("seq_no")};
}
// Receipt and payment lines: one per settled bill of their document.
ExchangeTable settleLines(const char* t, const char* progress, const char* label, const char* header) {
  return {QString::fromUtf8(t), QStringLiteral("billno"), QString::fromUtf8(progress), QString::fromUtf8(label),
          ExchangeKind::Lines, QString::fromUtf8(header), QStringLiteral("outno"), true};
}

}  // namespace

const QVector<ExchangeTable>& exchangeTables() {
  static const QVector<ExchangeTable> t = {
      keyed("BAS_BOOKINFO", "book_id", "图书资料ok!", "图书资料:"),
      keyed("BAS_CLIENT", "client_no", "客户资料ok!", "客户资料:"),
      keyed("BAS_PROVIDE", "client_no", "供应商资料ok!", "供应商资料:"),
      keyed("PUR_LOADMASTER", "order_no", "进货单ok!", "进货单:"),
      lines("PUR_LOADDETAIL", "order_no", "进货单明细ok!", "进货单明细:", "PUR_LOADMASTER"),
      keyed("PUR_ORDERMASTER", "order_no", "报订单ok!", "报订单:"),
      lines("PUR_ORDERDETAIL", "order_no", "报订单明细ok!", "报订单明细:", "PUR_ORDERMASTER"),
      keyed("SAL_SELLMASTER", "order_no", "销售单ok!", "销售单:"),
      lines("SAL_SELLDETAIL", "order_no", "销售单明细ok!", "销售单明细:", "SAL_SELLMASTER"),
      keyed("SAL_ORDERMASTER", "order_no", "收订单ok!", "收订单:"),
      lines("SAL_ORDERDETAIL", "order_no", "收订单明细ok!", "收订单明细:", "SAL_ORDERMASTER"),
      {QStringLiteral("INV_LIBUP"), QStringLiteral("book_id"), QStringLiteral("库存表ok!"), QStringLiteral("库存:"),
       ExchangeKind::Stock, {}},
      keyed("INV_CHECK", "order_no", "盘点单ok!", "盘点单:"),
      lines("INV_CHECKDETAIL1", "order_no", "盘点单明细ok!", "盘点单明细:", "INV_CHECK"),
      keyed("ARP_PAY", "billno", "付款单ok!", "付款单:"),
      settleLines("ARP_PAYDETAIL", "付款单明细ok!", "付款单明细:", "ARP_PAY"),
      keyed("ARP_RECE", "billno", "收款单ok!", "收款单:"),
      settleLines("ARP_RECEDETAIL", "收款单明细ok!", "收款单明细:", "ARP_RECE"),
      keyed("BAS_MEMBER", "member_id", "会员资料ok!", "会员资料:"),
      keyed("SAL_ADDMONEY", "order_no", "充值单ok!", "会员充值:"),
      keyed("INV_EXCHMASTER", "order_no", "调拨单ok!", "调拨单:"),
      lines("INV_EXCHDETAIL", "order_no", "调拨单明细ok!", "调拨单明细:", "INV_EXCHMASTER"),
      keyed("SAL_HIREMASTER", "order_no", "租书单ok!", "租书还书单:"),
      lines("SAL_HIREDETAIL", "order_no", "租书单明细ok!", "租书还书明细:", "SAL_HIREMASTER"),
      // what a rounding settlement wrote off per bill: its rule moves the
      // bill's PAID here as it did at the sender; moved, not counted
      keyed("PAID_ROUNDING", "key1", "收付款平帐ok!", ""),
      // a book's sub-barcodes, scanned at either shop: each site numbers
      // its own rows, so a row is told apart by its book and code, and is
      // the site's whose book it is; moved, not counted
      {QStringLiteral("BAS_BARCODE"), QStringLiteral("book_id"), QStringLiteral("图书子条码ok!"), QString(),
       ExchangeKind::Lines, QStringLiteral("BAS_BOOKINFO"), QStringLiteral("barcode")},
  };
  return t;
}

const ExchangeTable* exchangeTable(const QString& name) {
  for (const auto& t : exchangeTables())
    if (t.table.compare(name, Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

QStringList fullExchangeSteps() {
  return {QStringLiteral("BAS_BOOKINFO"),     QStringLiteral("BAS_BARCODE"),     QStringLiteral("BAS_CLIENT"),
          QStringLiteral("BAS_PROVIDE"),
          QStringLiteral("PUR_LOADMASTER"),   QStringLiteral("PUR_LOADDETAIL"),  QStringLiteral("PUR_ORDERMASTER"),
          QStringLiteral("PUR_ORDERDETAIL"),  QStringLiteral("SAL_SELLMASTER"),  QStringLiteral("SAL_SELLDETAIL"),
          QStringLiteral("SAL_ORDERMASTER"),  QStringLiteral("SAL_ORDERDETAIL"), QStringLiteral("INV_CHECK"),
          QStringLiteral("INV_CHECKDETAIL1"),
          // receipts and payments after the bills they settle
          QStringLiteral("ARP_PAY"), QStringLiteral("ARP_PAYDETAIL"), QStringLiteral("ARP_RECE"),
          QStringLiteral("ARP_RECEDETAIL"), QStringLiteral("PAID_ROUNDING"),
          QStringLiteral("BAS_MEMBER"),      QStringLiteral("SAL_ADDMONEY"),
          QStringLiteral("INV_EXCHMASTER"),   QStringLiteral("INV_EXCHDETAIL"),  QStringLiteral("SAL_HIREMASTER"),
          QStringLiteral("SAL_HIREDETAIL"),   kStockStep};
}

const QVector<PartialExchange>& partialExchanges() {
  auto l = [](std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << QString::fromLatin1(n);
    return out;
  };
  static const QVector<PartialExchange> p = {
      {QStringLiteral("BitBtn1"), QStringLiteral("资料发送"), true,
       l({"BAS_BOOKINFO", "BAS_BARCODE", "BAS_CLIENT", "BAS_PROVIDE", "BAS_MEMBER", "SAL_ADDMONEY"}),
       QStringLiteral("资料传送")},
      {QStringLiteral("BitBtn2"), QStringLiteral("采购发送"), true,
       l({"PUR_LOADMASTER", "PUR_LOADDETAIL", "PUR_ORDERMASTER", "PUR_ORDERDETAIL"}), QStringLiteral("进货传送")},
      {QStringLiteral("BitBtn3"), QStringLiteral("销售发送"), true,
       l({"SAL_SELLMASTER", "SAL_SELLDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("销售发送")},
      {QStringLiteral("btnOrderbill"), QStringLiteral("报订收订发送"), true,
       l({"PUR_ORDERMASTER", "PUR_ORDERDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("报订收订发送")},
      {QStringLiteral("BitBtn11"), QStringLiteral("库存发送"), true, l({"INV_LIBUP"}), QStringLiteral("库存发送")},
      {QStringLiteral("btnExchsend"), QStringLiteral("调拨发送"), true, l({"INV_EXCHMASTER", "INV_EXCHDETAIL"}),
       QStringLiteral("调拨发送")},
      {QStringLiteral("BitBtn4"), QStringLiteral("资料接收"), false,
       l({"BAS_BOOKINFO", "BAS_BARCODE", "BAS_CLIENT", "BAS_PROVIDE"}), QStringLiteral("资料接收")},
      {QStringLiteral("BitBtn5"), QStringLiteral("采购接收"), false,
       l({"PUR_LOADMASTER", "PUR_LOADDETAIL", "PUR_ORDERMASTER", "PUR_ORDERDETAIL"}), QStringLiteral("采购接收")},
      {QStringLiteral("BitBtn6"), QStringLiteral("销售接收"), false,
       l({"SAL_SELLMASTER", "SAL_SELLDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("销售接收")},
      {QStringLiteral("btnOrderbillRec"), QStringLiteral("报订收订接收"), false,
       l({"PUR_ORDERMASTER", "PUR_ORDERDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("报订收订接收")},
      {QStringLiteral("BitBtn7"), QStringLiteral("库存接收"), false, l({"INV_LIBUP"}), QStringLiteral("库存接收")},
      {QStringLiteral("btnExchRec"), QStringLiteral("调拨接收"), false, l({"INV_EXCHMASTER", "INV_EXCHDETAIL"}),
       QStringLiteral("调拨接收")},
  };
  return p;
}

namespace exchange {

// Rows of the source site's own department that changed inside the window
// and were not sent yet. A row without a department code was made here.
// Line tables carry no code: their bill's header decides.
Sql exchangeFilter(const ExchangeTable& t, bool hasStoreNo1, bool stock, const QString& code, const QDateTime& from,
                   const QDateTime& toExclusive, int stockLib, const QString& shop, bool marksUnsent) {
  const QString waitingRow =
      marksUnsent ? QStringLiteral(" and (coalesce(t.tranflag, '') <> '1' or t.xmin::text::bigint in "
                                   "(select m.xid % 4294967296 from sys_exchmark m where m.tbl = '") +
                        t.table + QStringLiteral("'))")
                  : QStringLiteral(" and coalesce(t.tranflag, '') <> '1'");
  Sql f;
  f << QStringLiteral(" t.lastuptime >= ");
  f.bind(from);
  f << QStringLiteral(" and t.lastuptime < ");
  f.bind(toExclusive);
  if (stock) {
    // The warehouse's stock of the sending shop that changed since it was
    // last sent.
    f << QStringLiteral(" and t.lib_no = ");
    f.bind(stockLib);
    f << QStringLiteral(" and t.store_no = ");
    f.bind(shop);
    f << waitingRow;
    return f;
  }
  if (hasStoreNo1 && !t.deptFromHeader) {
    f << QStringLiteral(" and coalesce(nullif(t.store_no1, ''), ");
    f.bind(code);
    f << QStringLiteral(") = ");
    f.bind(code);
  } else {
    // A line is the sending site's unless its header names another
    // department. Asked as "no such header", the headers of other
    // departments are found once (a site's first send has millions of lines
    // and few or none of those), where a lookup of each line's header took
    // longer than reading the lines.
    const QString hk = t.orderBy;  // order_no or billno joins a line to its header
    f << QStringLiteral(" and not exists (select 1 from ") + t.header + QStringLiteral(" h where h.") + hk +
             QStringLiteral(" = t.") + hk + QStringLiteral(" and coalesce(nullif(h.store_no1, ''), ");
    f.bind(code);
    f << QStringLiteral(") <> ");
    f.bind(code);
    f << QStringLiteral(")");
  }
  f << waitingRow;
  // The retail client "1" is every site's own system row.
  if (t.table == QLatin1String("BAS_CLIENT")) f << QStringLiteral(" and t.client_no <> '1'");
  return f;
}

bool runOn(QSqlDatabase db, const Sql& s, QString* error, QString* refusal) {
  TbtQuery q(db);
  if (q.RunSQL(s.text, s.params)) return true;
  if (error) *error = q.lastError();
  if (refusal) *refusal = db::ruleRefusal(q.query().lastError());
  return false;
}

QString sqlText(const QString& s) {
  QString q = s;
  q.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString stepFailed(const QString& table) {
  return QStringLiteral("数据交换失败（") + table + QStringLiteral("），这次交换的数据一条也没有写入，下次会全部重新交换。");
}

}  // namespace exchange

}  // namespace zandor::admin
