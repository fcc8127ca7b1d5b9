/*
 * Holds one receipt or payment document, a header plus lines that each pay on a bill, as an
 * editable table model and moves it between memory and the database. kindInfo() gives the table
 * names, so both kinds run through the same code with a few branches on kind_. open() fills the
 * header, the lines and a snapshot of both; startNew() or beginModify() then allows editing, and
 * the listing, spreading and payment methods change memory alone. save() checks the input, runs
 * writeDocument() in one transaction with retries, and opens the stored result again. The snapshot
 * is what unchangedSinceOpened() compares with the locked rows, and deleted_ gathers the ids of
 * stored lines that the next save removes. A bill's PAID is not updated by statements here: the
 * database's line rules move it when detail rows change.
 */
#include "sales/SettlementDocument.h"

#include <QHash>
#include <algorithm>

#include "documents/BillSaver.h"
#include "foundation/Action.h"
#include "foundation/DataModule.h"
#include "foundation/Formats.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::settlement {

namespace {
const QString kRollback = QStringLiteral("保存失败，请重试！");
// These two texts are stored in mode_id of the credit bills. isCreditMode() and the bill deletion
// in remove() match them exactly, so a changed text would no longer match the credit bills already
// stored.
const QString kModePrepay = QStringLiteral("预付款");
const QString kModeOpening = QStringLiteral("期初余额");
// Another site's document, held here as the exchange brings it, changes only
// at its own site: only there does a change or deletion travel (each site
// sends the rows of its own department), so one made here would leave this
// site's copies of the settled bills apart from the other site's. A document
// of department "0" is this shop's own from before it joined the chain, as
// the window counts it.
const QString kOtherDepartment = QStringLiteral("这张单不是你所属部门的,你不能修改！");
const QString kOtherDepartmentDelete = QStringLiteral("这张单不是你所属部门的,你不能删除！");
const QString kNotAdministrator = QStringLiteral("你不是管理员,不能执行这个操作,请与管理员联系!");
// The header column that tells another site's document, read with its lock.
const QString kOtherSiteColumn = QStringLiteral("zandor_other_site(nullif(trim(store_no1), '0')) as other_site");
const QString kPrepaymentLineStays = QStringLiteral("预付款单的明细不能删除，如要取消预付款请删除整张单据！");

bool isCreditMode(const QString& mode) { return mode == kModePrepay || mode == kModeOpening; }

QString money(const Decimal& d) { return d.toString(2); }

// The side under which a cleanup keeps what deleted lines paid on a bill.
QString carriedSide(const SettleKindInfo& k) {
  // Cleanup records are kept apart by side, so a sales bill and a purchase bill with the same
  // number don't share one.
  return k.kind == SettleKind::Receipt ? QStringLiteral("S") : QStringLiteral("P");
}
// Whether documents a cleanup deleted spent part of credit bill `bill`.
bool spentByCleaned(TbtAdoQuery& q, const SettleKindInfo& k, const QString& bill) {
  return q.OpenSQL(QStringLiteral("select 1 from paid_carried where side = ? and order_no = ? and amount <> 0"),
                   {carriedSide(k), bill}) &&
         !q.eof();
}
}  // namespace

SettlementDocument::SettlementDocument(SettleKind kind, QObject* parent, QSqlDatabase db)
    : QAbstractTableModel(parent), kind_(kind), db_(std::move(db)) {}

// Credits count as negative payments: lines paying 300 and -100 give 200. save() takes this sum as
// the amount of an ordinary document.
Decimal SettlementDocument::linesPaidSum() const {
  Decimal s;
  for (const SettleLine& l : lines_) s += l.paid;
  return s;
}

// A call with the state already set does nothing and sends no signal.
void SettlementDocument::setState(EditState s) {
  if (state_ == s) return;
  beginResetModel();  // the PAID column's editability follows the state
  state_ = s;
  endResetModel();
  Q_EMIT stateChanged();
}

// linesChanged follows the end of the reset, so a listener that reads totals sees the new lines.
void SettlementDocument::resetLines(QList<SettleLine> lines) {
  beginResetModel();
  lines_ = std::move(lines);
  endResetModel();
  Q_EMIT linesChanged();
}

// --- browsing ----------------------------------------------------------------

QString SettlementDocument::locate(const QString& op, const QVariant& libNo) const {
  // Finds the number of the document before ("<") or after (">") the open one in order of entry;
  // with another op, such as "<>", it finds the newest. An empty result means no row or a failed
  // read.
  const SettleKindInfo& k = kindInfo();
  QString sql = QStringLiteral("select billno from ") + k.table + QStringLiteral(" where true");
  QVariantList params;
  // Rows without an entry date sort as the earliest ones, and an invalid date in the header is
  // replaced by the same value below. Without this the comparison would meet a null and such
  // documents could not be reached by browsing.
  const QString at = QStringLiteral("coalesce(insertdate, timestamp '1800-01-01')");
  const QDateTime from =
      header_.insertDate.isValid() ? header_.insertDate : QDateTime(QDate(1800, 1, 1), QTime(0, 0));
  QString order = QStringLiteral(" order by ") + at + QStringLiteral(" desc, billno desc");
  if (op == QStringLiteral("<")) {
    // The pair is compared as a whole, so the number decides between documents entered at the same
    // instant. From A2 with the same date as A1, this still finds A1 and does not skip it.
    sql += QStringLiteral(" and (") + at + QStringLiteral(", billno) < (?, ?)");
    params << from << header_.billNo;
  } else if (op == QStringLiteral(">")) {
    sql += QStringLiteral(" and (") + at + QStringLiteral(", billno) > (?, ?)");
    params << from << header_.billNo;
    // Going forward needs ascending order: with "limit 1" the first row is then the nearest later
    // document, where the descending order would jump to the newest.
    order = QStringLiteral(" order by ") + at + QStringLiteral(", billno");
  }
  // Documents with no warehouse pass the filter too, so they stay reachable whatever warehouse is
  // asked for.
  if (libNo.isValid() && !libNo.isNull()) {
    sql += QStringLiteral(" and (lib_no = ? or lib_no is null)");
    params << libNo;
  }
  TbtAdoQuery q(db_);
  if (!q.OpenSQLMsg(sql + order + QStringLiteral(" limit 1"), params) || q.eof()) return {};
  return q.str(QStringLiteral("billno"));
}

// Reads the stored lines together with their bills as they are now. The left joins keep a line
// whose bill or party record is gone; its bill fields then come out empty. Ordering by self_addid
// gives the same line order at each load. On failure the caller must drop what `out` holds.
bool SettlementDocument::loadLines(const QString& billNo, QList<SettleLine>* out) const {
  const SettleKindInfo& k = kindInfo();
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(QStringLiteral("select d.self_addid, d.outno, d.totalamount, d.prepaid, d.outamount, d.paid, d.fstr1, "
                                "d.ftime1, d.order_dated, d.store_no1, m.client_id, m.accountno, m.money_s, "
                                "m.other_fee, m.remark, m.ctype, m.mode_id, m.order_date, p.name "
                                "from ") +
                     k.detailTable + QStringLiteral(" d left join ") + k.billTable +
                     QStringLiteral(" m on m.order_no = d.outno left join ") + k.partyTable +
                     QStringLiteral(" p on p.client_no = m.client_id where d.billno = ? order by d.self_addid"),
                 QVariantList{billNo})) {
    ShowWarning(QStringLiteral("打开不成功!") + q.sql());
    return false;
  }
  for (; !q.eof(); q.next()) {
    SettleLine l;
    l.id = q.toLongLong(QStringLiteral("self_addid"));
    l.outNo = q.str(QStringLiteral("outno"));
    l.total = q.dec(QStringLiteral("totalamount"));
    // prepaid, outamount and totalamount come from the line itself: they are the figures stored
    // with the line, while money_s and other_fee are the bill's present ones.
    l.prepaid = q.dec(QStringLiteral("prepaid"));
    l.outAmount = q.dec(QStringLiteral("outamount"));
    // savedPaid keeps the stored payment while paid may be edited. The save compares the two to
    // see whether the line moves the bill's PAID.
    l.paid = l.savedPaid = q.dec(QStringLiteral("paid"));
    l.mode = q.str(QStringLiteral("fstr1"));
    l.billDate = q.value(QStringLiteral("ftime1")).toDateTime();
    // The bill's own date wins over the copy on the line; the copy serves when the bill row is
    // missing or has no date.
    if (!q.isNull(QStringLiteral("order_date"))) l.billDate = q.value(QStringLiteral("order_date")).toDateTime();
    l.listed = q.value(QStringLiteral("order_dated")).toDateTime();
    l.storeNo1 = q.str(QStringLiteral("store_no1"));
    l.client = q.str(QStringLiteral("client_id")).trimmed();
    l.accountNo = q.str(QStringLiteral("accountno"));
    l.moneyS = q.dec(QStringLiteral("money_s"));
    l.otherFee = q.dec(QStringLiteral("other_fee"));
    l.billRemark = q.str(QStringLiteral("remark"));
    l.ctype = q.str(QStringLiteral("ctype"));
    l.billMode = q.str(QStringLiteral("mode_id"));
    l.partyName = q.str(QStringLiteral("name"));
    out->append(l);
  }
  return true;
}

// Everything is read into locals first, so a failed read returns false and leaves the document on
// screen as it was. An empty number, or one that is not found, is no failure: it ends in an empty
// document in Browse state.
bool SettlementDocument::open(const QString& billNo) {
  SettleHeader h;
  QList<SettleLine> lines;
  if (!billNo.isEmpty()) {
    TbtAdoQuery q(db_);
    if (!q.OpenSQL(QStringLiteral("select billno, custno, billdate, insertdate, amount, money_id, invoiceno, remark, "
                                  "operator, lib_no, fstr1, coalesce(faudit_flag, 0) as faudit_flag, faudit_name, store_no1 from ") +
                       kindInfo().table + QStringLiteral(" where billno = ?"),
                   QVariantList{billNo})) {
      ShowWarning(QStringLiteral("打开不成功!") + q.sql());
      return false;
    }
    if (!q.eof()) {
      h.billNo = q.str(QStringLiteral("billno"));
      h.custNo = q.str(QStringLiteral("custno")).trimmed();
      h.billDate = q.value(QStringLiteral("billdate")).toDateTime();
      h.insertDate = q.value(QStringLiteral("insertdate")).toDateTime();
      h.amount = q.dec(QStringLiteral("amount"));
      h.moneyId = q.str(QStringLiteral("money_id"));
      h.invoiceNo = q.str(QStringLiteral("invoiceno")).trimmed();
      h.remark = q.str(QStringLiteral("remark"));
      h.operatorName = q.str(QStringLiteral("operator"));
      h.libNo = q.value(QStringLiteral("lib_no"));
      h.fstr1 = q.str(QStringLiteral("fstr1"));
      h.auditFlag = q.toInt(QStringLiteral("faudit_flag"));
      h.auditName = q.str(QStringLiteral("faudit_name"));
      h.storeNo1 = q.str(QStringLiteral("store_no1")).trimmed();
      if (!loadLines(h.billNo, &lines)) return false;
    }
  }
  // The header and line snapshots are replaced together with the live data, and pending deletions
  // are dropped. Snapshots of one document beside the data of another would make the next save
  // compare the wrong rows.
  header_ = savedHeader_ = h;
  savedLines_ = lines;
  deleted_.clear();
  setState(EditState::Browse);
  resetLines(lines);
  Q_EMIT headerChanged();
  return true;
}

// --- editing -------------------------------------------------------------------

bool SettlementDocument::startNew(const documents::BillContext& ctx) {
  if (isEditing()) return false;
  SettleHeader h;
  try {
    // This number is provisional: writeDocument() draws the final one when the new document is
    // saved. If no number can be had, the open document stays untouched.
    h.billNo = DM().GetTempBillNo(kindInfo().table, settleNumberTypes(kindInfo(), ctx.stationBillCode));
  } catch (const ActionAborted&) {
    return false;
  }
  TbtAdoQuery q(db_);
  // The entry date comes from the database clock because locate() orders documents by it, and the
  // clocks of several workstations may differ. The local clock is used only when that read fails.
  h.insertDate = q.OpenSQL(QStringLiteral("select getdate() as now")) && !q.eof()
                     ? q.value(QStringLiteral("now")).toDateTime()
                     : QDateTime::currentDateTime();
  h.billDate = QDateTime::currentDateTime();
  h.fstr1 = kOrdinary;
  h.libNo = ctx.defaultLibNo;
  h.operatorName = ctx.operatorName;
  h.moneyId = QStringLiteral("现金");
  header_ = h;
  deleted_.clear();
  resetLines({});
  setState(EditState::Insert);
  Q_EMIT headerChanged();
  return true;
}

// Returns the reason why the document may not be modified, or an empty text when it may.
// unchangedSinceOpened() repeats the site test on the locked row, so this one serves to tell the
// user early.
QString SettlementDocument::editRefusal(const documents::BillContext& ctx) const {
  if (header_.billNo.isEmpty()) return QStringLiteral("没有可修改的单据！");
  const QString s1 = header_.storeNo1;
  // An empty department and "0" pass everywhere. Otherwise the codes must be equal: a document of
  // "02" is refused where the context says "01".
  if (!s1.isEmpty() && s1 != QStringLiteral("0") && s1 != ctx.storeNo1.trimmed())
    return kOtherDepartment;
  // A flag above 0 means audited at least once, as audit() counts it up. An administrator may
  // still modify such a document, though remove() refuses to delete it.
  if (header_.auditFlag > 0 && !ctx.isAdministrator())
    return QStringLiteral("对不起，你没有这个权限！这张单已审核，必须要01帐号才能修改！");
  return {};
}

// The snapshot is taken from what is on screen, not read again. A change made by someone else
// since the document was opened therefore shows up as a difference when the save compares.
void SettlementDocument::beginModify() {
  if (state_ != EditState::Browse || header_.billNo.isEmpty()) return;
  savedHeader_ = header_;
  savedLines_ = lines_;
  deleted_.clear();
  setState(EditState::Modify);
}

void SettlementDocument::cancel() {
  // Read before the state is overwritten, because it decides what is opened: an unsaved document
  // has no stored row to go back to, a modified one is read again under its saved number.
  const bool inserting = state_ == EditState::Insert;
  state_ = EditState::Browse;
  // a new document drops back to the newest saved one
  open(inserting ? locate(QStringLiteral("<>")) : savedHeader_.billNo);
}

// Builds the "from ... where" part that the list and both counts share, so that they apply the
// same filter. Values are appended to `params` in the order of their "?" marks; a caller that adds
// a condition behind this text must append its value after this call.
QString SettlementDocument::openBillsFrom(const OpenBillFilter& f, QVariantList& params) const {
  const SettleKindInfo& k = kindInfo();
  QString sql = QStringLiteral(" from ") + k.billTable + QStringLiteral(" m left join ") + k.partyTable +
                QStringLiteral(" p on p.client_no = m.client_id where m.ctype <> 'O'");
  // retail bills of the counter client are never on an account
  if (kind_ == SettleKind::Receipt) sql += QStringLiteral(" and m.client_id <> '1'");
  const QString s1 = f.storeNo1.trimmed();
  // An empty department or "0" means no department filter at all.
  if (!s1.isEmpty() && s1 != QStringLiteral("0")) {
    sql += QStringLiteral(" and m.store_no1 = ?");
    params << s1;
  }
  if (!f.party.trimmed().isEmpty()) {
    sql += QStringLiteral(" and m.client_id = ?");
    params << f.party.trimmed();
  }
  if (f.useStart) {
    sql += QStringLiteral(" and m.order_date >= ?");
    params << QDateTime(f.start, QTime(0, 0));
  }
  if (f.useEnd) {
    sql += QStringLiteral(" and m.order_date < ?");
    // The end day counts in full: an end on the 31st becomes "before the 1st, 00:00", so a bill
    // written at 18:00 on the 31st is included.
    params << QDateTime(f.end.addDays(1), QTime(0, 0));
  }
  // The amount still owed, from the bill's present figures. It is the same formula listOpenBills()
  // selects as outamount, so the filter and the column shown agree.
  const QString owed = QStringLiteral("(m.money_s + m.other_fee - m.paid)");
  // State 0 lists bills that still owe, 1 settled ones, 2 those whose balance has the reverse sign
  // for their type, and 4 those with the usual sign. An 'L' bill with 100 of goods, a fee of 5 and
  // 120 paid stands at -15, so it appears under 0 and 2 but not under 4. Other values add no
  // condition.
  switch (f.state) {
    case 0: sql += QStringLiteral(" and ") + owed + QStringLiteral(" <> 0"); break;
    case 1: sql += QStringLiteral(" and ") + owed + QStringLiteral(" = 0"); break;
    case 2:
      sql += QStringLiteral(" and ((") + owed + QStringLiteral(" < 0 and m.ctype = 'L') or (") + owed +
             QStringLiteral(" > 0 and m.ctype = 'R'))");
      break;
    case 4:
      sql += QStringLiteral(" and ((") + owed + QStringLiteral(" > 0 and m.ctype = 'L') or (") + owed +
             QStringLiteral(" < 0 and m.ctype = 'R'))");
      break;
    default: break;
  }
  if (!f.mode.trimmed().isEmpty()) {
    sql += QStringLiteral(" and m.mode_id = ?");
    params << f.mode.trimmed();
  }
  if (f.useLib) {
    sql += QStringLiteral(" and m.lib_no = ?");
    params << f.libNo;
  }
  return sql;
}

// Counts the bills that the start date hides from the list, with the other conditions kept.
// Without a start date nothing is hidden, so the answer is 0; a failed read also gives 0.
int SettlementDocument::openBillsBefore(const OpenBillFilter& f) const {
  if (!f.useStart) return 0;
  OpenBillFilter before = f;
  before.useStart = false;
  before.useEnd = true;
  // openBillsFrom() includes the whole end day, so the end is the day before the start. With a
  // start on the 10th this counts bills before the 10th at 00:00, exactly where the list begins:
  // no bill is counted in both or missed between them.
  before.end = f.start.addDays(-1);
  QVariantList params;
  const QString sql = QStringLiteral("select count(*)") + openBillsFrom(before, params);
  TbtAdoQuery q(db_);
  return q.OpenSQL(sql, params) && !q.eof() ? q.value(0).toInt() : 0;
}

// Counts bills that match the filter but belong to another named department. The department is
// taken out of the filter first, as it would otherwise exclude the very bills to be counted.
int SettlementDocument::openBillsOfOtherDepartments(const OpenBillFilter& f) const {
  const QString s1 = f.storeNo1.trimmed();
  if (s1.isEmpty() || s1 == QStringLiteral("0")) return 0;
  OpenBillFilter all = f;
  all.storeNo1.clear();
  QVariantList params;
  const QString sql = QStringLiteral("select count(*)") + openBillsFrom(all, params) +
                      QStringLiteral(" and coalesce(nullif(trim(m.store_no1), ''), '0') not in ('0', ?)");
  // Appended after openBillsFrom() has added its own values, because the "?" it fills stands last
  // in the statement. Bills with a null, blank or "0" department are all read as '0' and left out.
  params << s1;
  TbtAdoQuery q(db_);
  return q.OpenSQL(sql, params) && !q.eof() ? q.value(0).toInt() : 0;
}

// Replaces all lines of the document by the bills found; nothing is stored until the save. When
// the query fails the present lines stay.
bool SettlementDocument::listOpenBills(const OpenBillFilter& f) {
  if (!isEditing()) return false;
  const SettleKindInfo& k = kindInfo();
  QVariantList params;
  QString sql = QStringLiteral(
                    "select m.lib_no, m.order_no, m.order_date, m.accountno, m.mode_id, m.other_fee, m.client_id, "
                    "m.money_s, m.paid as prepaid, m.money_s + m.other_fee - m.paid as outamount, m.remark, "
                    "m.store_no1, m.ctype, p.name") +
                openBillsFrom(f, params);
  sql += QStringLiteral(" order by m.order_date, m.order_no");
  TbtAdoQuery q(db_);
  if (!q.OpenSQLMsg(sql, params)) return false;
  QList<SettleLine> lines;
  // One time for the whole listing, so the lines of one query carry the same listing time.
  const QDateTime now = QDateTime::currentDateTime();
  for (; !q.eof(); q.next()) {
    SettleLine l;
    l.outNo = q.str(QStringLiteral("order_no"));
    // These are the bill's figures at this moment. outAmount matters later: the save refuses a new
    // line with a payment if the bill no longer owes exactly this amount.
    l.total = l.moneyS = q.dec(QStringLiteral("money_s"));
    l.prepaid = q.dec(QStringLiteral("prepaid"));
    l.outAmount = q.dec(QStringLiteral("outamount"));
    l.mode = l.billMode = q.str(QStringLiteral("mode_id"));
    l.billDate = q.value(QStringLiteral("order_date")).toDateTime();
    l.listed = now;
    // Only kinds whose lines keep a department fill it here, and the save stores none for the
    // others.
    if (k.linesKeepDepartment) l.storeNo1 = q.str(QStringLiteral("store_no1"));
    l.client = q.str(QStringLiteral("client_id")).trimmed();
    l.accountNo = q.str(QStringLiteral("accountno"));
    l.otherFee = q.dec(QStringLiteral("other_fee"));
    l.billRemark = q.str(QStringLiteral("remark"));
    l.ctype = q.str(QStringLiteral("ctype"));
    l.partyName = q.str(QStringLiteral("name"));
    lines << l;
  }
  // saved lines of a modified document are replaced as well
  for (const SettleLine& l : lines_)
    if (l.id != 0) deleted_ << l.id;
  // The ids had to be collected above, while the old lines were still there. Lines listed by this
  // method have id 0, so a second listing adds none of them to deleted_.
  resetLines(lines);
  return true;
}

// Sets the payment of one row; a row out of range is ignored. It does not test the editing state,
// which setData() does before calling.
void SettlementDocument::setLinePaid(int row, const Decimal& paid) {
  if (row < 0 || row >= lineCount()) return;
  SettleLine& l = lines_[row];
  // The warning starts when the payment exceeds the amount owed by more than 100: on a bill owing
  // 50, paying 150 is silent and 151 warns. The amount is taken either way.
  if (paid > Decimal() && paid - l.outAmount > Decimal(100))
    ShowWarning(kind_ == SettleKind::Receipt ? QStringLiteral("收款金额大于欠款,大于部分将转为预收款!")
                                             : QStringLiteral("付款金额大于欠款,大于部分将转为预付款!"));
  l.paid = paid;
  Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
  Q_EMIT linesChanged();
}

bool SettlementDocument::removeLine(int row) {
  if (!isEditing() || row < 0 || row >= lineCount()) return false;
  // the line carries the credit bill the prepayment made; without it the
  // credit would stay on the account with no document behind it
  if (isPrepayment() && lines_[row].id != 0) {
    ShowWarning(kPrepaymentLineStays);
    return false;
  }
  beginRemoveRows({}, row, row);
  // Only a stored line has an id, and it must be noted before the line is removed. The row itself
  // is deleted by the next save; cancelling clears the note and brings the line back.
  if (lines_[row].id != 0) deleted_ << lines_[row].id;
  lines_.removeAt(row);
  endRemoveRows();
  Q_EMIT linesChanged();
  return true;
}

// In the listed order: a bill the rest covers is settled in full, the first
// it does not cover gets the rest, and the spreading stops there. Credits
// (negative amounts owed) are taken in full and add to the rest.
void SettlementDocument::spread(const Decimal& total) {
  if (!isEditing() || lines_.isEmpty()) return;
  // A prepayment's one line is its own credit bill: it becomes the credit of
  // the amount now paid and settles nothing. Spread as a debt, it would take
  // the old credit in full and leave the bill owing the difference.
  if (isPrepayment()) {
    // The number is looked up once before the loop; only the line of the credit bill is changed.
    const QString prepayNo = prepayBillNoOf();
    for (SettleLine& l : lines_)
      if (l.outNo == prepayNo) {
        // A prepayment of 500 makes the line owe -500, that is, a credit of 500. The payment goes
        // back to its stored value, so the line uses up none of its own credit.
        l.outAmount = -total;
        l.paid = l.savedPaid;
      }
    Q_EMIT dataChanged(index(0, 0), index(lineCount() - 1, columnCount() - 1));
    Q_EMIT linesChanged();
    return;
  }
  // With 150 to spread over lines owing 100, -30 and 200, the first is paid 100 (rest 50), the
  // credit is taken as -30 (rest 80), and the third gets the remaining 80. The payments add up to
  // 150 again.
  Decimal rest = total;
  int lastOwing = -1;
  bool stopped = false;
  for (int row = 0; row < lineCount(); ++row) {
    SettleLine& l = lines_[row];
    if (!l.outAmount.isZero()) {
      l.paid = rest - l.outAmount >= Decimal() ? l.outAmount : rest;
      // Only a line with a debt can take an excess, so credits don't count here.
      if (l.outAmount > Decimal()) lastOwing = row;
    }
    rest -= l.outAmount;
    // A rest of exactly 0 also ends the spreading, so a credit listed further down is not drawn in
    // once the money is used up.
    if (rest <= Decimal()) {
      stopped = true;
      break;
    }
  }
  // more than every bill owes: the excess stays on the account as credit
  if (!stopped && rest > Decimal() && lastOwing >= 0) {
    // With 400 for lines owing 100 and 200, the last line gets 300, which puts 100 of credit on
    // its bill. When the list has credits alone there is no such line, and the excess is not
    // placed.
    lines_[lastOwing].paid += rest;
    ShowWarning(kind_ == SettleKind::Receipt ? QStringLiteral("收款金额大于欠款,大于部分将转为预收款!")
                                             : QStringLiteral("付款金额大于欠款,大于部分将转为预付款!"));
  }
  Q_EMIT dataChanged(index(0, 0), index(lineCount() - 1, columnCount() - 1));
  Q_EMIT linesChanged();
}

// Pays each line in full, credits included, or sets all payments to zero. The header amount
// follows at once, so it matches the lines.
void SettlementDocument::settleAll(bool on) {
  if (!isEditing()) return;
  for (SettleLine& l : lines_) l.paid = on ? l.outAmount : Decimal();
  header_.amount = linesPaidSum();
  // With no lines the last row would be -1 and the range invalid, hence the test.
  if (!lines_.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(lineCount() - 1, columnCount() - 1));
  Q_EMIT linesChanged();
  Q_EMIT headerChanged();
}

// Settles the ordinary bills in full and pays for them out of the party's credit bills as far as
// those reach. The header amount is what remains to be paid in money.
void SettlementDocument::prepaymentOffset(bool on) {
  if (!isEditing()) return;
  Decimal s;
  if (on) {
    // The debts go first in a pass of their own: how much credit is needed is known only when all
    // of them are summed, wherever the credits stand in the list.
    for (SettleLine& l : lines_)
      if (!isCreditMode(l.billMode)) {
        l.paid = l.outAmount;
        s += l.paid;
      }
    for (SettleLine& l : lines_)
      if (isCreditMode(l.billMode)) {
        // A credit that covers the remaining sum is used just that far, a smaller one in full. For
        // debts of 300 and credits of -200 and -150, the first pays -200 (100 left) and the second
        // -100, so the amount ends at 0 and 50 of credit stays unspent.
        l.paid = -l.outAmount >= s ? -s : l.outAmount;
        s += l.paid;
      }
  } else {
    for (SettleLine& l : lines_) l.paid = Decimal();
  }
  header_.amount = s;
  if (!lines_.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(lineCount() - 1, columnCount() - 1));
  Q_EMIT linesChanged();
  Q_EMIT headerChanged();
}

// --- saving --------------------------------------------------------------------

bool SettlementDocument::checkParty(const SaveInput& in, QString* code) const {
  // On success `code` holds the party's code as its record spells it. save() passes that on in
  // place of the typed text, and it becomes the document's custno.
  const bool rece = kind_ == SettleKind::Receipt;
  const QString party = in.party.trimmed();
  if (party.isEmpty()) {
    ShowWarning(rece ? QStringLiteral("客户代号不可为空,请选择任意客户!")
                     : QStringLiteral("供应商代号不可为空,请选择任意供应商!"));
    return false;
  }
  // the party as its record spells it: the account rules match codes exactly
  *code = DM().RecordCode(kindInfo().partyTable, QStringLiteral("client_no"), party, db_);
  if (code->isEmpty()) {
    ShowMsgBox(rece ? QStringLiteral("--无此客户代码--") : QStringLiteral("--无此供应商代码--"), QStringLiteral("信息"), 2);
    return false;
  }
  return true;
}

// The first line with a bill number names it. For a prepayment that is the credit bill of its
// single line; an empty result means the line is missing.
QString SettlementDocument::prepayBillNoOf() const {
  for (const SettleLine& l : lines_)
    if (!l.outNo.isEmpty()) return l.outNo;
  return {};
}

bool SettlementDocument::save(const SaveInput& in, const documents::BillContext& ctx) {
  if (!isEditing()) return false;
  // A copy, because checkParty() writes the recorded code into it while the caller's input stays
  // as typed.
  SaveInput input = in;
  if (!checkParty(in, &input.party)) return false;
  Decimal total = linesPaidSum();
  if (in.prepayment) {
    bool ok = false;
    // A prepayment has no bills to add up, so its amount is the one typed, rounded to two
    // decimals. It replaces the sum of the lines.
    total = Decimal::fromString(in.totalText.trimmed(), &ok).rounded(2);
    if (!ok) {
      ShowWarning(QStringLiteral("请在总金额处输入数值!"));
      return false;
    }
    // writeDocument() makes the single line of a new prepayment itself, so bills listed beforehand
    // would be lost from the document.
    if (state_ == EditState::Insert && !lines_.isEmpty()) {
      ShowWarning(QStringLiteral("预付款只能自动产生明细，请点取消，重新增加一张单据！"));
      return false;
    }
    // Without its line a stored prepayment no longer tells which credit bill has to take the new
    // amount.
    if (state_ == EditState::Modify && prepayBillNoOf().isEmpty()) {
      ShowWarning(kPrepaymentLineStays);
      return false;
    }
  }
  QString billNo, prepayBill;
  // The whole write may run more than once, as a lost deadlock undoes it. The output numbers are
  // therefore cleared at the start of each attempt and read only after success.
  const bool saved = zandor::db::retryOnDeadlock(
      db_, QStringLiteral("settlement save"),
      [&] { return writeDocument(input, ctx, total, &billNo, &prepayBill); }, [] { ShowError(kRollback); });
  if (!saved) return false;
  state_ = EditState::Browse;
  // Reading the document again replaces the provisional number, gives new lines their ids and
  // takes a fresh snapshot for the next modification.
  open(billNo);
  if (!prepayBill.isEmpty())
    ShowInfo(kind_ == SettleKind::Receipt ? QStringLiteral("自动增加批销单成功!批销单号") + prepayBill
                                          : QStringLiteral("自动增加进货单成功!进货单号") + prepayBill);
  return true;
}

// Tells whether the stored document is still the one that was opened. It must run inside the
// save's transaction, since the header lock taken here lasts until that ends. Before returning
// false for a missing, foreign or changed document it tells the user why.
bool SettlementDocument::unchangedSinceOpened(TbtAdoQuery& q) const {
  const SettleKindInfo& k = kindInfo();
  // The header's lock keeps every other save of this document out until the
  // commit, so what is compared here is what this save builds on.
  if (!q.OpenSQLMsg(QStringLiteral("select custno, amount, fstr1, coalesce(faudit_flag, 0) as faudit_flag, money_id, "
                                   "invoiceno, remark, ") +
                        kOtherSiteColumn + QStringLiteral(" from ") + k.table + QStringLiteral(" where billno = ? for update"),
                    QVariantList{savedHeader_.billNo}))
    return false;
  if (q.eof()) {
    ShowWarning(QStringLiteral("这张单已被删除，不能保存修改！"));
    return false;
  }
  if (q.value(QStringLiteral("other_site")).toBool()) {
    ShowWarning(kOtherDepartment);
    return false;
  }
  // The party and invoice number are trimmed here because open() trims them too; otherwise
  // trailing blanks in the table would look like a change.
  bool same = q.str(QStringLiteral("custno")).trimmed() == savedHeader_.custNo &&
              q.dec(QStringLiteral("amount")) == savedHeader_.amount &&
              q.str(QStringLiteral("fstr1")) == savedHeader_.fstr1 &&
              q.toInt(QStringLiteral("faudit_flag")) == savedHeader_.auditFlag &&
              q.str(QStringLiteral("money_id")) == savedHeader_.moneyId &&
              q.str(QStringLiteral("invoiceno")).trimmed() == savedHeader_.invoiceNo &&
              q.str(QStringLiteral("remark")) == savedHeader_.remark;
  // The lines are read only if the header matches, since one difference is enough for refusal.
  if (same && !q.OpenSQLMsg(QStringLiteral("select self_addid, outno, outamount, paid from ") + k.detailTable +
                                QStringLiteral(" where billno = ?"),
                            QVariantList{savedHeader_.billNo}))
    return false;
  int seen = 0;
  for (; same && !q.eof(); q.next()) {
    const qint64 id = q.toLongLong(QStringLiteral("self_addid"));
    const auto was = std::find_if(savedLines_.begin(), savedLines_.end(), [id](const SettleLine& l) { return l.id == id; });
    // Compared with savedPaid, the payment as it was stored, and not with the edited one. A line
    // added elsewhere fails too, because its id is not in the snapshot.
    if (was == savedLines_.end() || was->outNo != q.str(QStringLiteral("outno")) ||
        was->outAmount != q.dec(QStringLiteral("outamount")) || was->savedPaid != q.dec(QStringLiteral("paid")))
      same = false;
    ++seen;
  }
  // The loop above sees only rows that exist. A line deleted elsewhere shows in the count alone:
  // with three lines in the snapshot and two read, both may match and the document has still
  // changed.
  if (same && seen != savedLines_.size()) same = false;
  if (!same) ShowWarning(documents::BillSaver::kChangedMeanwhile);
  return same;
}

// One attempt at the whole save. It locks the header, then the bills, makes its checks, and only
// then writes the header, the removed lines, the remaining lines and the log rows. Each early
// return happens before the commit, so a refused or failed attempt must not leave anything in
// members that a retry would build on.
bool SettlementDocument::writeDocument(const SaveInput& in, const documents::BillContext& ctx, const Decimal& total,
                                       QString* billNoOut, QString* prepayBillOut) {
  const SettleKindInfo& k = kindInfo();
  const bool inserting = state_ == EditState::Insert;
  const QString party = in.party;
  // A former attempt may have filled the prepayment number before it was undone. Left in place, it
  // would announce and log a bill that does not exist.
  billNoOut->clear();
  prepayBillOut->clear();
  // an attempt that lost a deadlock is retried; save() speaks if it gives up
  auto fail = [this](const QString& message) {
    if (!zandor::db::lostDeadlock(db_)) ShowError(message);
    return false;
  };
  auto refuse = [this](const QString& message) {
    if (!zandor::db::lostDeadlock(db_)) ShowWarning(message);
    return false;
  };
  zandor::db::Transaction tx(db_);
  if (!tx.isActive()) return fail(kRollback);
  TbtAdoQuery q(db_);
  if (!inserting && !unchangedSinceOpened(q)) return false;
  // A working copy: the prepayment branches change or replace these lines, while lines_ stays as
  // the user left it for a possible retry.
  QList<SettleLine> lines = lines_;

  // Every bill the save touches (those of its lines, and those of saved
  // lines it removes, whose PAID the line rules lower) is locked first, in
  // number order, before any line is written; so two saves never deadlock
  // on bills. Each bill of a line must belong to the party and, where this
  // save changes what the line pays, still owe what it owed when it was
  // listed, so two clerks never settle the same debt twice.
  QHash<QString, QString> billDepartment;  // as read under the lock
  QStringList moved;  // bills whose PAID this save changes
  QStringList nos;
  for (const SettleLine& l : lines)
    if (!l.outNo.isEmpty() && !nos.contains(l.outNo)) nos << l.outNo;
  // A modified document also touches the bills of its saved lines, even if those lines have since
  // been removed: deleting such a line changes its bill as well.
  QStringList touched = nos;
  if (!inserting)
    for (const SettleLine& l : savedLines_)
      if (!l.outNo.isEmpty() && !touched.contains(l.outNo)) touched << l.outNo;
  std::sort(touched.begin(), touched.end());
  for (const QString& no : touched) {
    const BillDue b = readBillDue(k, no, db_, true);
    // Tested before the result is used, as a bill that could not be read because of a deadlock
    // would otherwise be reported as no longer existing.
    if (zandor::db::lostDeadlock(db_)) return false;
    if (!nos.contains(no)) continue;  // only a removed line's bill
    if (!b.found) return refuse(QStringLiteral("单据") + no + QStringLiteral("已不存在，不能保存！"));
    // Checked for unpaid lines as well, so a party changed after the listing cannot be saved with
    // the former party's bills.
    if (b.client != party.trimmed())
      return refuse(QStringLiteral("单据") + no + QStringLiteral("不是此对方单位的单据，不能保存！"));
    billDepartment.insert(no, b.storeNo1);
    for (const SettleLine& l : lines) {
      if (l.outNo != no) continue;
      // A new line moves its bill when it pays anything, a stored one when its payment differs
      // from the stored payment.
      if (l.id == 0 ? !l.paid.isZero() : l.paid != l.savedPaid) moved << no;
      bool stale = false;
      if (l.id == 0) {
        // A new line must find the bill exactly as listed. One that pays nothing cannot settle a
        // debt twice and passes.
        stale = !l.paid.isZero() && b.owed() != l.outAmount;
      } else if (l.paid != l.savedPaid) {
        // A changed line: the bill's PAID holds the line's saved payment.
        // When other documents settled the bill since the line was listed,
        // the line may pay at most what they left owing.
        const Decimal owedWithoutLine = b.owed() + l.savedPaid;
        // Say the line was listed at 100 with 60 paid, and another document has since paid 30. The
        // bill owes 10, or 70 without this line, so the line may pay up to 70 and 80 is refused.
        // For a credit the comparison is turned round: with -70 left, -80 goes too far. While the
        // figure still equals the listed one, an overpayment remains possible.
        const bool beyond = owedWithoutLine.isNegative() ? l.paid < owedWithoutLine : l.paid > owedWithoutLine;
        stale = owedWithoutLine != l.outAmount && beyond;
      }
      if (stale)
        return refuse(QStringLiteral("单据") + no +
                      QStringLiteral("的欠款已被其他收付款单改变，请重新查询结果后再保存！"));
    }
  }

  // A receipt line moves PAID only at the site of its bill's department
  // (the receipt rules), and a received line acts as it did where it was
  // written: a receipt taken here on another department's bill would be
  // counted at neither site. The window lists only this department's bills;
  // the save holds to it too, by the department the bill has now.
  if (k.linesKeepDepartment && !moved.isEmpty()) {
    // Applies only where the database has a site code. Bills whose payment stays the same are not
    // in `moved`, so they don't hold up a change to other parts of the document. One offending
    // bill is enough for the message.
    if (!q.OpenSQLMsg(QStringLiteral("select m.order_no from sal_sellmaster m where m.order_no = any(?::text[]) "
                                     "and zandor_site_code() is not null and not zandor_rece_applies(m.store_no1) "
                                     "order by m.order_no limit 1"),
                      QVariantList{textArrayParam(moved)}))
      return fail(kRollback);
    if (!q.eof())
      return refuse(QStringLiteral("销售单") + q.str(QStringLiteral("order_no")) +
                    QStringLiteral("不是你所属部门的,不能在这里收款！"));
  }

  QString billNo = header_.billNo;
  if (inserting) {
    try {
      // The final number is drawn only after the bill checks have passed, so a refusal there does
      // not use one up.
      billNo = DM().GetNewBillNo(k.table, settleNumberTypes(k, ctx.stationBillCode));
    } catch (const ActionAborted&) {
      return false;
    }
  }
  // The values to store are set on a copy; header_ keeps the screen's values if this attempt
  // fails.
  SettleHeader h = header_;
  h.billNo = billNo;
  h.custNo = party;
  h.amount = total;
  if (in.prepayment) h.fstr1 = in.openingBalance ? kOpeningBalance : kPrepayment;

  // the prepayment bill: a credit of the party with no lines
  if (in.prepayment && inserting) {
    // A station code of "0" is passed on as an empty text when the credit bill's number is drawn.
    const QString code = ctx.stationBillCode.trimmed();
    QString prepayNo;
    try {
      prepayNo = DM().GetNewBillNo(k.billTable, code == QStringLiteral("0") ? QString() : code);
    } catch (const ActionAborted&) {
      return false;
    }
    const QString mode = in.openingBalance ? kModeOpening : kModePrepay;
    const QString remark = kind_ == SettleKind::Receipt
                               ? QStringLiteral("收款单预付款自动产生。此单明细为空！本单不能修改！")
                               : QStringLiteral("付款单预付款自动产生。此单明细为空！本单不能修改！");
    // The credit bill is of this department ("0" at a single shop): at a
    // site of a chain the open-bill list shows, and the receipt rules settle,
    // only this department's bills, so a bill of none would never be spent.
    if (!q.RunSQLMsg(QStringLiteral("insert into ") + k.billTable +
                         QStringLiteral(" (order_no, ctype, client_id, lib_no, order_date, operator, mode_id, remark, "
                                        "store_no, store_no1, other_fee, money_m, money_s, rec_num, print_num, "
                                        "book_sum, paid, lastuptime) "
                                        "values (?, 'L', ?, ?, getdate(), ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0, "
                                        "getdate())"),
                     QVariantList{prepayNo, party, ctx.defaultLibNo, ctx.operatorName, mode, remark, ctx.storeNo,
                                  ctx.storeNo1, (-total).toVariant()})) {
      return fail(kRollback);
    }
    SettleLine l;
    l.outNo = prepayNo;
    // The bill just written has other_fee -total and nothing else: for a prepayment of 500 it
    // stands at 0 - 500 - 0 = -500. The line shows the same figures and pays nothing, which leaves
    // the entire credit open for later documents.
    l.total = l.outAmount = -total;
    l.mode = l.billMode = mode;
    l.billDate = l.listed = QDateTime::currentDateTime();
    // The document consists of this single line; with id 0 it is inserted by the loop further down
    // like any new line.
    lines = {l};
    *prepayBillOut = prepayNo;
  } else if (in.prepayment && !lines.isEmpty()) {
    // a modified prepayment moves its bill's credit to the new amount
    const QString prepayNo = prepayBillNoOf();
    // What other receipts or payments spent of the credit (the bill is
    // held since the lines were checked) stays spent: the amount is not
    // lowered below it, as the prepayment is not deleted once spent. A
    // spending document a cleanup deleted spent it all the same (its part
    // is kept beside the bill).
    if (!q.OpenSQLMsg(QStringLiteral("select coalesce(-sum(paid), 0) - coalesce((select amount from paid_carried "
                                     "where side = ? and order_no = ?), 0) as spent from ") +
                          k.detailTable + QStringLiteral(" where outno = ? and billno <> ?"),
                      QVariantList{carriedSide(k), prepayNo, prepayNo, header_.billNo}) ||
        q.eof())
      return fail(kRollback);
    // Spending a credit is stored as a negative payment, so the sum is negated. If other documents
    // paid -200 and the cleanup record holds -50, 250 is spent: a new amount of 300 is accepted
    // and 240 refused.
    if (const Decimal spent = q.dec(QStringLiteral("spent")); spent > Decimal() && total < spent)
      return refuse(QStringLiteral("此预付款已被其他单据冲减%1元，金额不能小于%1元！").arg(spent.toString(2)));
    // The credit sits in other_fee, so this alone changes what the bill stands at. Exactly one row
    // must be hit; with none, the document would state a credit that no bill holds.
    if (!q.RunSQLMsg(QStringLiteral("update ") + k.billTable +
                         QStringLiteral(" set other_fee = ?, lastuptime = getdate() where order_no = ?"),
                     QVariantList{(-total).toVariant(), prepayNo}) ||
        q.rowsAffected() != 1) {
      return fail(kRollback);
    }
    // the line keeps what it paid when saved (nothing): the credit bill then
    // owes exactly the new amount, whatever the grid's buttons did to the line
    for (SettleLine& l : lines)
      if (l.outNo == prepayNo) {
        // The line's amount follows the bill's new credit: a prepayment raised from 500 to 800 now
        // shows -800.
        l.outAmount = -total;
        l.paid = l.savedPaid;
      }
  }

  bool ok = false;
  if (inserting) {
    // The invoice number is cut to 15 characters and the remark to 50 before storing. Because
    // save() opens the document again, the user and the snapshot get the shortened texts.
    ok = q.RunSQLMsg(QStringLiteral("insert into ") + k.table +
                         QStringLiteral(" (billno, custno, billdate, insertdate, amount, money_id, invoiceno, remark, "
                                        "operator, lib_no, fstr1, lastuptime) "
                                        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, getdate())"),
                     QVariantList{h.billNo, h.custNo, h.billDate, h.insertDate, h.amount.toVariant(), h.moneyId,
                                  h.invoiceNo.left(15), h.remark.left(50), h.operatorName, h.libNo, h.fstr1});
  } else {
    // operator is not in this list, so a modified document keeps the name of the one who entered
    // it; who changed it is told by the log row. tranflag goes back to '0' with each update.
    ok = q.RunSQLMsg(QStringLiteral("update ") + k.table +
                         QStringLiteral(" set custno = ?, billdate = ?, insertdate = ?, amount = ?, money_id = ?, "
                                        "invoiceno = ?, remark = ?, lib_no = ?, fstr1 = ?, lastuptime = getdate(), "
                                        "tranflag = '0' where billno = ?"),
                     QVariantList{h.custNo, h.billDate, h.insertDate, h.amount.toVariant(), h.moneyId,
                                  h.invoiceNo.left(15), h.remark.left(50), h.libNo, h.fstr1, h.billNo}) &&
         q.rowsAffected() == 1;
    // No error text and still no row updated means that the document is gone, which calls for a
    // plain message and not for the one about a failed save.
    if (!ok && q.lastError().isEmpty()) return refuse(QStringLiteral("这张单已被删除，不能保存修改！"));
  }
  if (!ok) return fail(kRollback);

  // The removed rows go before new ones are inserted, so a bill that was listed again gives up its
  // former payment before the new one is added. The condition on billno confines the deletion to
  // this document. deleted_ itself is left alone, as a retry needs it; open() clears it after the
  // save.
  for (qint64 id : deleted_) {
    if (!q.RunSQLMsg(QStringLiteral("delete from ") + k.detailTable + QStringLiteral(" where self_addid = ? and billno = ?"),
                     QVariantList{id, h.billNo})) {
      return fail(kRollback);
    }
  }
  for (const SettleLine& l : lines) {
    if (l.id != 0) {
      const SettleLine* was = nullptr;
      for (const SettleLine& s : lines_)
        if (s.id == l.id) was = &s;
      // The update below also sets lastuptime and tranflag, so a line skipped here keeps both.
      if (was && l.paid == l.savedPaid && l.outAmount == was->outAmount) continue;
      if (!q.RunSQLMsg(QStringLiteral("update ") + k.detailTable +
                           QStringLiteral(" set paid = ?, outamount = ?, lastuptime = getdate(), tranflag = '0' "
                                          "where self_addid = ? and billno = ?"),
                       QVariantList{l.paid.toVariant(), l.outAmount.toVariant(), l.id, h.billNo}) ||
          q.rowsAffected() != 1) {
        // More or fewer than one row hit ends the whole save: the document's amount would
        // otherwise disagree with its stored lines.
        return fail(kRollback);
      }
      continue;
    }
    // The department stored is the one the bill had when it was locked, not the one shown at the
    // listing; the listed one serves when the bill was not among those read. Kinds that keep no
    // department store null.
    if (!q.RunSQLMsg(QStringLiteral("insert into ") + k.detailTable +
                         QStringLiteral(" (billno, outno, totalamount, prepaid, outamount, paid, fstr1, ftime1, "
                                        "order_dated, store_no1) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     QVariantList{h.billNo, l.outNo, l.total.toVariant(), l.prepaid.toVariant(),
                                  l.outAmount.toVariant(), l.paid.toVariant(), l.mode, l.billDate, l.listed,
                                  k.linesKeepDepartment ? QVariant(billDepartment.value(l.outNo, l.storeNo1))
                                                        : QVariant()})) {
      return fail(kRollback);
    }
  }
  // the log rows go with the save (one commit, and no saved document without them)
  const QString logSql =
      QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())");
  if (!prepayBillOut->isEmpty() &&
      !q.RunSQLMsg(logSql, QVariantList{kind_ == SettleKind::Receipt ? QStringLiteral("新增批销单预付款")
                                                                     : QStringLiteral("新增进货单预付款"),
                                        *prepayBillOut, ctx.operatorName}))
    return fail(kRollback);
  if (!q.RunSQLMsg(logSql, QVariantList{inserting ? QStringLiteral("新增收付款单") : QStringLiteral("修改收付款单"),
                                        h.billNo, ctx.operatorName}))
    return fail(kRollback);
  // The document number is handed out after this point, so the caller has one only for a document
  // that is really stored.
  if (!tx.commit()) return fail(kRollback);
  *billNoOut = h.billNo;
  return true;
}

// Returns the reason why the document may not be deleted, or an empty text. remove() tests the
// site once more on the locked row, since header_ may be older than the table.
QString SettlementDocument::deleteRefusal(const documents::BillContext& ctx) const {
  if (!ctx.isAdministrator()) return kNotAdministrator;
  TbtAdoQuery q(db_);
  if (q.OpenSQL(QStringLiteral("select zandor_other_site(nullif(trim(?), '0')) as other_site"), {header_.storeNo1}) &&
      !q.eof() && q.value(QStringLiteral("other_site")).toBool())
    return kOtherDepartmentDelete;
  return {};
}

bool SettlementDocument::remove(const documents::BillContext& ctx) {
  if (state_ != EditState::Browse || header_.billNo.isEmpty()) return false;
  if (const QString refusal = deleteRefusal(ctx); !refusal.isEmpty()) {
    ShowWarning(refusal);
    return false;
  }
  const SettleKindInfo& k = kindInfo();
  const QString no = header_.billNo;
  {
    // The block ends the transaction and its locks before the next document is looked up and
    // opened.
    QSqlDatabase db = db_;
    zandor::db::Transaction tx(db);
    if (!tx.isActive()) return false;
    TbtAdoQuery q(db);
    // The row is locked and its state read again: it may have been audited, changed or deleted
    // since it was opened. The decisions below use these values and not header_.
    if (!q.OpenSQLMsg(QStringLiteral("select coalesce(faudit_flag, 0) as faudit_flag, fstr1, ") + kOtherSiteColumn +
                          QStringLiteral(" from ") + k.table + QStringLiteral(" where billno = ? for update"),
                      QVariantList{no}))
      return false;
    if (q.eof()) {
      ShowWarning(QStringLiteral("这张单已被删除！"));
      return false;
    }
    if (q.value(QStringLiteral("other_site")).toBool()) {
      ShowWarning(kOtherDepartmentDelete);
      return false;
    }
    // This holds for administrators too, unlike modifying, where editRefusal() lets them through.
    if (q.toInt(QStringLiteral("faudit_flag")) > 0) {
      ShowWarning(QStringLiteral("这张单已审核，不能删除！"));
      return false;
    }
    const QString fstr1 = q.str(QStringLiteral("fstr1"));
    QStringList nos;
    // Each bill once and in number order, so the locks in the loop below are taken in a fixed
    // sequence.
    if (!q.OpenSQLMsg(QStringLiteral("select distinct outno from ") + k.detailTable +
                          QStringLiteral(" where billno = ? and outno is not null order by outno"),
                      QVariantList{no}))
      return false;
    for (; !q.eof(); q.next()) nos << q.str(QStringLiteral("outno"));
    // The result is ignored: the call is made for the lock on the bill, which keeps its payments
    // still while the checks and deletions run.
    for (const QString& o : nos) readBillDue(k, o, db, true);
    const bool prepay = fstr1 == kPrepayment || fstr1 == kOpeningBalance;
    if (prepay) {
      for (const QString& o : nos) {
        if (!q.OpenSQLMsg(QStringLiteral("select count(*) as n from ") + k.detailTable +
                              QStringLiteral(" where outno = ? and billno <> ?"),
                          QVariantList{o, no}))
          return false;
        // Any line of another document on the credit bill blocks the deletion, even one that pays
        // nothing. Parts spent by documents that a cleanup deleted have no line left, so they are
        // looked up separately.
        if (q.toInt(QStringLiteral("n")) > 0 || spentByCleaned(q, k, o)) {
          ShowWarning(QStringLiteral("此预付款已被其他单据冲减，不能删除！"));
          return false;
        }
      }
    }
    // The lines are deleted first, then the header. For a prepayment its credit bill follows, and
    // only if it has no goods value and one of the two credit modes, so an ordinary bill named by
    // a line stays.
    bool ok = q.RunSQLMsg(QStringLiteral("delete from ") + k.detailTable + QStringLiteral(" where billno = ?"),
                          QVariantList{no}) &&
              q.RunSQLMsg(QStringLiteral("delete from ") + k.table + QStringLiteral(" where billno = ?"),
                          QVariantList{no});
    // the credit bill made for a prepayment goes with it
    if (ok && prepay)
      for (const QString& o : nos)
        ok = ok && q.RunSQLMsg(QStringLiteral("delete from ") + k.billTable +
                                   QStringLiteral(" where order_no = ? and money_s = 0 and mode_id in (?, ?)"),
                               QVariantList{o, kModePrepay, kModeOpening});
    // the log row goes with the deletion
    ok = ok && q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                          "values (?, ?, ?, getdate())"),
                           QVariantList{QStringLiteral("删除收付款单"), no, ctx.operatorName});
    // One failed step, the log row included, keeps the document: nothing is committed.
    if (!ok || !tx.commit()) {
      ShowError(QStringLiteral("删除失败，数据回滚！"));
      return false;
    }
  }
  // The deleted number can't be shown any more, so the newest remaining document is opened, or an
  // empty one if there is none.
  const QString next = locate(QStringLiteral("<>"));
  open(next);
  return true;
}

// The stored document is audited in any state. A new document is not stored
// yet and has nothing to audit; a document being modified keeps its edits
// and takes the new audit mark, so its save does not see the audit as a
// change made elsewhere.
bool SettlementDocument::audit(const documents::BillContext& ctx) {
  if (header_.billNo.isEmpty() || state_ == EditState::Insert) return false;
  const SettleKindInfo& k = kindInfo();
  int flag = 0;
  {
    zandor::db::Transaction tx(db_);
    TbtAdoQuery q(db_);
    const bool ok =
        tx.isActive() &&
        q.OpenSQLMsg(QStringLiteral("update ") + k.table +
                         QStringLiteral(" set faudit_flag = coalesce(faudit_flag, 0) + 1, faudit_time = getdate(), "
                                        "faudit_name = ? where billno = ? returning faudit_flag"),
                     QVariantList{ctx.operatorName, header_.billNo}) &&
        !q.eof();
    // The update raises the flag in the database and returns the new value in the same statement,
    // so audits made at two workstations both count. A second audit takes it from 1 to 2; other
    // methods ask only whether it is above 0.
    if (ok) flag = q.toInt(QStringLiteral("faudit_flag"));
    if (!ok ||
        !q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                    "values (?, ?, ?, getdate())"),
                     QVariantList{QStringLiteral("审核") + k.docName, header_.billNo, ctx.operatorName}) ||
        !tx.commit())
      return false;
  }
  if (state_ == EditState::Browse) return open(header_.billNo);
  // Set in the snapshot too, because unchangedSinceOpened() compares the flag with the stored one.
  // The lines and edits on screen stay, which opening the document again would discard.
  header_.auditFlag = savedHeader_.auditFlag = flag;
  header_.auditName = savedHeader_.auditName = ctx.operatorName;
  Q_EMIT headerChanged();
  return true;
}

// --- model -----------------------------------------------------------------------

QList<SettlementDocument::Column> SettlementDocument::columns() const {
  // The order here is the order on screen, and paidColumn() depends on it. The department column
  // is added last, so the other columns have the same positions in both kinds.
  const bool rece = kind_ == SettleKind::Receipt;
  QList<Column> c = {
      {QStringLiteral("ORDER_DATE"), QStringLiteral("开单时间")},
      {QStringLiteral("MODE_ID"), QStringLiteral("结算方式")},
      {QStringLiteral("OUTNO"), rece ? QStringLiteral("销售单号") : QStringLiteral("进货单号")},
      {QStringLiteral("CLIENT_ID"), QStringLiteral("编码")},
      {QStringLiteral("ACCOUNTNO"), QStringLiteral("对帐单号")},
      {QStringLiteral("MONEY_S"), rece ? QStringLiteral("应收实洋") : QStringLiteral("应付实洋")},
      {QStringLiteral("OTHER_FEE"), QStringLiteral("其它费用")},
      {QStringLiteral("PREPAID"), rece ? QStringLiteral("已收") : QStringLiteral("已付")},
      {QStringLiteral("OUTAMOUNT"), rece ? QStringLiteral("未收") : QStringLiteral("未付总计")},
      {QStringLiteral("PAID"), rece ? QStringLiteral("本次收款") : QStringLiteral("本次付款")},
      {QStringLiteral("shanqian"), QStringLiteral("尚欠")},
      {QStringLiteral("cname"), QStringLiteral("单位名称")},
      {QStringLiteral("REMARK"), rece ? QStringLiteral("销售单备注") : QStringLiteral("采购单备注")},
  };
  if (rece) c << Column{QStringLiteral("STORE_NO1"), QStringLiteral("部门代码")};
  return c;
}

// The position of PAID in columns(), counted from 0. A column added or removed before it must
// change this number too, or editing would move to another column.
int SettlementDocument::paidColumn() const { return 9; }

QString SettlementDocument::headerField(int column) const {
  return column >= 0 && column < columnCount() ? columns().at(column).field : QString();
}

// The table is flat: a valid parent is a cell, and cells have no rows or columns beneath them.
int SettlementDocument::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : lineCount(); }
int SettlementDocument::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns().size());
}

QVariant SettlementDocument::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= lineCount()) return {};
  // Display and edit share the same values, so an editor starts with the payment as shown, with
  // two decimals.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const SettleLine& l = lines_.at(index.row());
  const QString f = columns().at(index.column()).field;
  if (f == QStringLiteral("ORDER_DATE")) return zandor::formatDateTime(l.billDate);
  // The mode of the bill as it is now, or the copy kept on the line when the bill gives none.
  if (f == QStringLiteral("MODE_ID")) return l.billMode.isEmpty() ? l.mode : l.billMode;
  if (f == QStringLiteral("OUTNO")) return l.outNo;
  if (f == QStringLiteral("CLIENT_ID")) return l.client;
  if (f == QStringLiteral("ACCOUNTNO")) return l.accountNo;
  // Shows the total stored with the line, not the bill's present money_s, and the footer adds up
  // the same figure.
  if (f == QStringLiteral("MONEY_S")) return money(l.total);
  if (f == QStringLiteral("OTHER_FEE")) return money(l.otherFee);
  if (f == QStringLiteral("PREPAID")) return money(l.prepaid);
  if (f == QStringLiteral("OUTAMOUNT")) return money(l.outAmount);
  if (f == QStringLiteral("PAID")) return money(l.paid);
  if (f == QStringLiteral("shanqian")) return money(l.owing());
  if (f == QStringLiteral("cname")) return l.partyName;
  if (f == QStringLiteral("REMARK")) return l.billRemark;
  if (f == QStringLiteral("STORE_NO1")) return l.storeNo1;
  return {};
}

QVariant SettlementDocument::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
  return columns().at(section).caption;
}

Qt::ItemFlags SettlementDocument::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // A prepayment's payment can't be typed, since its line must leave its own credit bill unspent.
  if (index.isValid() && index.column() == paidColumn() && isEditing() && !isPrepayment()) f |= Qt::ItemIsEditable;
  return f;
}

bool SettlementDocument::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != paidColumn() || !isEditing()) return false;
  const QString t = value.toString().trimmed();
  // An emptied cell counts as a payment of 0; text that is no number is refused and the old value
  // stays.
  bool ok = t.isEmpty();
  const Decimal paid = ok ? Decimal() : Decimal::fromString(t, &ok);
  if (!ok) {
    ShowWarning(QStringLiteral("请输入有效数字！"));
    return false;
  }
  setLinePaid(index.row(), paid.rounded(2));
  return true;
}

// Returns the text under a column: a caption under the bill number, the number of lines under the
// account number, sums under the money columns and nothing elsewhere.
QString SettlementDocument::footer(int column) const {
  if (column < 0 || column >= columnCount()) return {};
  const QString f = columns().at(column).field;
  if (f == QStringLiteral("OUTNO")) return QStringLiteral("总计：");
  if (f == QStringLiteral("ACCOUNTNO")) return QString::number(lineCount());
  Decimal s;
  bool sum = true;
  for (const SettleLine& l : lines_) {
    if (f == QStringLiteral("MONEY_S")) s += l.total;
    else if (f == QStringLiteral("OTHER_FEE")) s += l.otherFee;
    else if (f == QStringLiteral("PREPAID")) s += l.prepaid;
    else if (f == QStringLiteral("OUTAMOUNT")) s += l.outAmount;
    else if (f == QStringLiteral("PAID")) s += l.paid;
    else if (f == QStringLiteral("shanqian")) s += l.owing();
    else sum = false;
  }
  // The fields are tested again because the loop does not run for an empty document: sum would
  // stay true and text columns would show a zero amount.
  if (f != QStringLiteral("MONEY_S") && f != QStringLiteral("OTHER_FEE") && f != QStringLiteral("PREPAID") &&
      f != QStringLiteral("OUTAMOUNT") && f != QStringLiteral("PAID") && f != QStringLiteral("shanqian"))
    sum = false;
  return sum ? money(s) : QString();
}

}  // namespace zandor::settlement
