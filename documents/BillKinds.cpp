/*
 * Builds one fixed description per bill kind and answers lookups on it. The first lookup fills a
 * hash: literal texts come from a list of rows, the flags are worked out from the kind number, and
 * the book finder windows are added in a second pass. After that the hash is read-only, so the
 * pointers and references handed out stay valid until the program's static objects are destroyed.
 * The remaining functions turn a description into an SQL condition or a bill-number text, or check
 * a column name.
 */
#include "documents/BillKinds.h"

#include <QHash>
#include <QRegularExpression>
#include <QVariant>
#include <cstdlib>

namespace zandor::documents {
namespace {

// The text arguments are all plain char pointers, so two swapped ones still compile; keep the
// order of the signature. Whatever is not an argument is derived from `kind` below, so a new kind
// has to be considered in each of those conditions as well as in the row list.
BillKindInfo make(int kind, const char* cls, const char* caption, const char* master, const char* detail,
                  const char* ctype, PartyKind party, const char* logName, const char* auditText,
                  const char* exchangeName, const char* finderCaller, const char* clipKey) {
  BillKindInfo k;
  k.kind = kind;
  k.windowClass = QString::fromUtf8(cls);
  k.caption = QString::fromUtf8(caption);
  k.masterTable = QString::fromUtf8(master);
  k.detailTable = QString::fromUtf8(detail);
  k.ctype = QString::fromUtf8(ctype);
  k.party = party;
  // Only suppliers and clients get a partyTable, which is what hasPartyTable() tests. Members get
  // just the message for an empty party, and the last two cases leave both texts empty.
  switch (party) {
    case PartyKind::Supplier:
      k.partyTable = QStringLiteral("bas_provide");
      k.emptyPartyMsg = QStringLiteral("供应商不可为空");
      break;
    case PartyKind::Client:
      k.partyTable = QStringLiteral("bas_client");
      k.emptyPartyMsg = QStringLiteral("客户不可为空");
      break;
    case PartyKind::Member:
      k.emptyPartyMsg = QStringLiteral("会员不可为空");
      break;
    case PartyKind::Publisher:
    case PartyKind::None:
      break;
  }
  k.logName = QString::fromUtf8(logName);
  k.auditText = QString::fromUtf8(auditText);
  k.exchangeName = QString::fromUtf8(exchangeName);
  k.finderCaller = QString::fromUtf8(finderCaller);
  k.clipKey = QString::fromUtf8(clipKey);
  k.negativeQty = kind == 2 || kind == 6 || kind == 9;
  // Kinds 13 and 14 also have a client or supplier as party but get no accountType, so it cannot
  // be derived from `party`.
  if (kind == 0 || kind == 2) k.accountType = QStringLiteral("PROVIDE");
  if (kind == 5 || kind == 6) k.accountType = QStringLiteral("CLIENT");
  if (kind == 0 || kind == 2 || kind == 3 || kind == 14) k.historyView = QStringLiteral("VWPUR_LOADDETAIL");
  if (kind == 5 || kind == 6 || kind == 7 || kind == 13) k.historyView = QStringLiteral("VWSAL_SELLDETAIL");
  if (kind == 8 || kind == 9)
    k.modeDictName = QStringLiteral("HIRE_CLASS");
  else if (kind == 12)
    k.modeDictName = QStringLiteral("EXCH_CLASS");
  else
    k.modeDictName = QStringLiteral("JXCMODE_ID");
  k.hasPacks = kind == 0 || kind == 2 || kind == 5 || kind == 6 || kind == 13 || kind == 14;
  // Reads hasPacks, so it must come after that assignment. Kind 12 ends with hasPacks false and
  // hasPackColumn true.
  k.hasPackColumn = k.hasPacks || kind == 12;
  k.rental = kind == 8 || kind == 9;
  k.hasFee = kind == 9;
  k.takesDefaultMode = kind == 0 || kind == 2 || kind == 5 || kind == 6;
  if (kind == 13 || kind == 14) k.fixedMode = QStringLiteral("其它");
  if (kind == 13) k.prefix = QStringLiteral("CK_");
  if (kind == 14) k.prefix = QStringLiteral("RK_");
  k.hasLibPair = kind == 12;
  k.headerLibNo = kind == 0 || kind == 2 || kind == 5 || kind == 6 || kind == 8 || kind == 11 || kind == 13 ||
                  kind == 14;
  k.historyByIsbn = kind == 0 || kind == 3 || kind == 5 || kind == 7 || kind == 11 || kind == 12 || kind == 13 ||
                    kind == 14;
  // Maps the kind to the history window's own numbering, for example 3 to 1 and 5 to 3. Kinds 0,
  // 8, 9, 11 and 12 have no entry and get 0.
  static const QHash<int, int> historyBillTypes = {{2, 10}, {3, 1}, {5, 3}, {6, 11}, {7, 4}, {13, 13}, {14, 12}};
  k.historyBillType = historyBillTypes.value(kind, 0);
  return k;
}

const QHash<int, BillKindInfo>& table() {
  using P = PartyKind;
  // The lambda runs once, on the first call, and later calls return the same hash.
  static const QHash<int, BillKindInfo> t = [] {
    QHash<int, BillKindInfo> h;
    const BillKindInfo rows[] = {
        make(0, "TPUR_LoadingFrm", "采购进货单", "PUR_LOADMASTER", "PUR_LOADDETAIL", "L", P::Supplier,
             "采购进货单", "采购单", "采购进货单", "Pur_loadingFrm", "PUR_LOAD"),
        make(2, "TPUR_RejectFrm", "采购退货单", "PUR_LOADMASTER", "PUR_LOADDETAIL", "R", P::Supplier,
             "采购退货单", "采购单", "采购退货单", "PUR_REJECTFRM", "PUR_REJECT"),
        make(3, "TPUR_OrderFrm", "采购报订单", "PUR_ORDERMASTER", "PUR_ORDERDETAIL", "", P::Supplier, "报订单",
             "报订单", "采购报订单", "Pur_orderFrm", "PUR_ORDER"),
        make(5, "TSAL_SellFrm", "销售批销单", "SAL_SELLMASTER", "SAL_SELLDETAIL", "L", P::Client, "销售批销单",
             "销售单", "销售批销单", "sal_sellFRM", "SAL_SELL"),
        make(6, "TSAL_RejectFrm", "销售退货单", "SAL_SELLMASTER", "SAL_SELLDETAIL", "R", P::Client, "销售退货单",
             "销售单", "销售退货单", "SAL_REJECTFRM", "SAL_REJECT"),
        make(7, "TSAL_OrderFrm", "销售收订单", "SAL_ORDERMASTER", "SAL_ORDERDETAIL", "", P::Client, "收订单",
             "收订单", "销售收订单", "sal_orderFRM", "SAL_ORDER"),
        make(8, "TSAL_HireFrm", "租借单", "SAL_HIREMASTER", "SAL_HIREDETAIL", "L", P::Member, "租书单", "租借单",
             "Zandor单据", "SAL_HIREFRM", "SAL_HIRE"),
        make(9, "TSAL_HireReFrm", "还书单", "SAL_HIREMASTER", "SAL_HIREDETAIL", "R", P::Member, "还书单",
             "租借单", "Zandor单据", "", "SAL_HIRERE"),
        make(11, "TF_check", "盘点单", "INV_CHECK", "INV_CHECKDETAIL1", "", P::None, "盘点单", "盘点单",
             "Zandor单据", "F_check", "INV_CHECK"),
        make(12, "TINV_EXCHFrm", "调拨单", "INV_EXCHMASTER", "INV_EXCHDETAIL", "", P::None, "调拨单", "调拨单",
             "Zandor单据", "INV_EXCHFRM", "INV_EXCH"),
        make(13, "TINV_BillOutFrm", "其他出库单", "SAL_SELLMASTER", "SAL_SELLDETAIL", "O", P::Client, "出库单",
             "出库单", "出库单", "INV_BillOutFrm", "INV_BILLOUT"),
        make(14, "TINV_BillInFrm", "其他入库单", "PUR_LOADMASTER", "PUR_LOADDETAIL", "O", P::Supplier, "入库单",
             "入库单", "入库单", "INV_BillInFrm", "INV_BILLIN"),
    };
    for (const auto& r : rows) h.insert(r.kind, r);
    // each kind's book finder, numbered as the windows have always been
    const QPair<int, const char*> finders[] = {
        {5, "TF_PubFindBook1"},  {6, "TF_PubFindBook2"},   {7, "TF_PubFindBook3"},  {8, "TF_PubFindBook4"},
        {0, "TF_PubFindBook5"},  {3, "TF_PubFindBook6"},   {2, "TF_PubFindBook7"},  {12, "TF_PubFindBook8"},
        {11, "TF_PubFindBook9"}, {14, "TF_PubFindBook10"}, {13, "TF_PubFindBook11"}};
    // operator[] would insert a default row with kind -1 for a number missing from the rows above,
    // and billKinds() would then list it. Each number here must therefore have a row. Kind 9 is
    // not listed and keeps an empty finderClass.
    for (const auto& [kind, cls] : finders) h[kind].finderClass = QString::fromUtf8(cls);
    return h;
  }();
  return t;
}

}  // namespace

// The pointer refers into the shared table; callers must not delete it.
const BillKindInfo* findBillKind(int kind) {
  auto it = table().constFind(kind);
  return it == table().constEnd() ? nullptr : &*it;
}

const BillKindInfo& billKind(int kind) {
  const BillKindInfo* k = findBillKind(kind);
  // A reference cannot express "not found", so a number that may be unknown belongs in
  // findBillKind().
  if (!k) std::abort();
  return *k;
}

QList<int> billKinds() {
  QList<int> kinds = table().keys();
  // QHash returns its keys in no defined order.
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

// Kinds 0, 2 and 14 share PUR_LOADMASTER and differ only in ctype L, R and O, so a query on that
// table without this condition would mix them. Kinds 3, 7, 11 and 12 have an empty ctype and a
// header table of their own, and get an empty condition with no values.
KindFilter kindFilter(const BillKindInfo& k) {
  if (k.ctype.isEmpty()) return {};
  return {QStringLiteral("ctype = ?"), {k.ctype}};
}

// With station code "A", kind 13 gives "CK_A" and kind 0 gives "A". With code "0" or an empty one,
// kind 13 gives "CK_" and kind 0 an empty text. The code is trimmed first, so " 0 " counts as "0".
QString billNumberTypes(const BillKindInfo& k, const BillContext& ctx) {
  const QString code = ctx.stationBillCode.trimmed();
  return k.prefix + (code == QStringLiteral("0") ? QString() : code);
}

// Accepts ASCII letters, digits and underscores, not starting with a digit: "LIB_NO" passes, while
// "a.b", "1X" and an empty name fail. Qualified or quoted column names are therefore refused.
bool isPlainIdentifier(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return re.match(name).hasMatch();
}

}  // namespace zandor::documents
