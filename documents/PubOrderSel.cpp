/*
 * Makes a new bill out of an existing one of another kind. ConvertSourceBill lets the operator
 * choose the source bill in TFPubOrderSel, then ConvertSourceBillNo reads its header and lines and
 * enters them into the open bill window. A tag ties the parts together: it selects the source
 * list, the kind of partner and any extra condition, while a ConversionSpec adds the tables to
 * copy from and how to treat quantities and order numbers. The target window has to be in Browse
 * state, since the conversion starts a bill of its own.
 */
#include "documents/PubOrderSel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "documents/MDL_BillFrm.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"

namespace zandor::documents {

namespace {
// One entry per tag, found by position, so the order of kTags is part of the contract. source is
// spliced in after "from" and may be a subselect with an alias; extra is appended to the where
// part and so starts with " and".
struct TagInfo {
  const char* source;
  SourcePartner partner;
  const char* extra;
};
// The source lists offer ORDER_DATE, ORDER_NO, CLIENT_ID, NAME and REC_NUM;
// transfers have no partner name, so NAME is empty there.
const TagInfo kTags[] = {
    {"VWPUR_ORDERMASTER", SourcePartner::Supplier, ""},
    {"VWSAL_ORDERMASTER", SourcePartner::Client, ""},
    {"VWSAL_SELLMASTER", SourcePartner::Client, ""},
    {"VWPUR_LOADMASTER", SourcePartner::Supplier, ""},
    {"VWSAL_SELLMASTER", SourcePartner::Client, " and client_id <> '1'"},
    {"(select ORDER_DATE, ORDER_NO, CLIENT_ID, ''::varchar as NAME, REC_NUM from INV_EXCHMASTER) x",
     SourcePartner::None, ""},
    {"VWPUR_ORDERMASTER", SourcePartner::Supplier, ""},
    {"VWPUR_LOADMASTER", SourcePartner::Supplier, ""},
    {"(select ORDER_DATE, ORDER_NO, CLIENT_ID, ''::varchar as NAME, REC_NUM from INV_EXCHMASTER) x",
     SourcePartner::None, ""},
};
// A tag outside 0 to 8 is treated as tag 0. The bound is written out and has to grow with the
// table.
const TagInfo& tagInfo(int tag) { return kTags[(tag < 0 || tag > 8) ? 0 : tag]; }

}  // namespace

SourcePartner sourcePartner(int tag) { return tagInfo(tag).partner; }

// Builds the list statement for one tag. The dialog reads the result by position, with ORDER_NO as
// column 1, so the order of the selected fields must stay. The party has to match exactly, whereas
// the number matches on a part.
SqlWithParams sourceBillQuery(const SourceBillFilter& f) {
  const TagInfo& t = tagInfo(f.tag);
  SqlWithParams q;
  // The fixed condition also supplies the "where", so that each later filter can simply start with
  // " and".
  q.sql = QStringLiteral("select ORDER_DATE, ORDER_NO, CLIENT_ID, NAME, REC_NUM from ") + QString::fromUtf8(t.source) +
          QStringLiteral(" where order_no <> 't'");
  if (!f.party.trimmed().isEmpty()) {
    q.sql += QStringLiteral(" and client_id = ?");
    q.params << f.party.trimmed();
  }
  appendNumberContains(q, QStringLiteral("order_no"), f.fragment);
  // half-open: a bill at midnight after the last day is not in the range
  if (f.from) {
    q.sql += QStringLiteral(" and order_date >= ?");
    q.params << f.from->startOfDay();
  }
  if (f.to) {
    q.sql += QStringLiteral(" and order_date < ?");
    // The last day counts in full: with 31 March as the end, the test is order_date before 1 April
    // 00:00.
    q.params << f.to->addDays(1).startOfDay();
  }
  // The extra condition has no placeholder, so it can follow the bound ones without shifting them.
  q.sql += QString::fromUtf8(t.extra) + QStringLiteral(" order by order_date");
  return q;
}

namespace conversion {
// Of the conversions here, this one alone takes just the open quantity and writes the order number
// on the new header and lines. An order line of 10 with 4 received becomes a line of 6.
const ConversionSpec kOrderToReceipt{0,
                                     QStringLiteral("报订单转进货单"),
                                     QStringLiteral("pur_ordermaster"),
                                     QStringLiteral("订单号输入错误或此单已收货完毕"),
                                     QStringLiteral("vwpurorderdetail"),
                                     true,
                                     true,
                                     true,
                                     {},
                                     {}};
// The sale's client code is entered as party of the receipt, and the closing message then asks the
// operator to change the supplier. Without a missing-header text, an unknown number ends the
// conversion silently.
const ConversionSpec kSaleToReceipt{2,     QStringLiteral("批销单转进货单"), QStringLiteral("sal_sellmaster"), {},
                                    QStringLiteral("vwsal_selldetail"), false, false, false, {},
                                    QStringLiteral("请更换供应商!")};
// Copies the full quantities and leaves no order number on the new bill. Its party is the
// customer's code until the operator changes it.
const ConversionSpec kCustomerOrderToPurchaseOrder{1,
                                                   QStringLiteral("收订单转报订单"),
                                                   QStringLiteral("sal_ordermaster"),
                                                   QStringLiteral("订单号输入错误或此单已收货完毕"),
                                                   QStringLiteral("vwsalorderdetail"),
                                                   false,
                                                   false,
                                                   false,
                                                   {},
                                                   QStringLiteral("请更换供应商!")};
// Reads the same tables as the receipt conversion but takes the ordered quantity in full, whatever
// has been received.
const ConversionSpec kOrderToReturn{6,     QStringLiteral("报订单转进货退货单"), QStringLiteral("pur_ordermaster"), {},
                                    QStringLiteral("vwpurorderdetail"), false, false, false, {}, {}};
// The party is fixed to "1" and the transfer's own client_id is not used; the closing message asks
// for the right one.
const ConversionSpec kTransferToReturn{8,     QStringLiteral("调拨单转进退单"), QStringLiteral("inv_exchmaster"), {},
                                       QStringLiteral("vwinv_exchdetail"), false, false, false, QStringLiteral("1"),
                                       QStringLiteral("请更换单位!")};
}  // namespace conversion

// Blocks until the dialog closes. An empty answer covers both a cancel and an OK on an empty list.
QString ChooseSourceBill(int tag, const QString& caption, QWidget* parent) {
  TFPubOrderSel dlg(parent);
  dlg.SetTag(tag);
  dlg.setWindowTitle(caption);
  if (dlg.exec() != QDialog::Accepted) return {};
  return dlg.SelOrderNo().trimmed();
}

// Checks the state before the dialog opens, so that nobody chooses a bill in vain.
// ConvertSourceBillNo checks again because it can be called with a number directly.
bool ConvertSourceBill(TMDL_BillFrm& w, const ConversionSpec& spec) {
  if (w.Document()->state() != EditState::Browse) {
    ShowWarning(QStringLiteral("请先将当前单据存盘或取消"));
    return false;
  }
  // Cleared first, so that an earlier choice is not left in the shared state while the dialog is
  // open.
  AppState().SelOrderNo.clear();
  const QString no = ChooseSourceBill(spec.tag, spec.caption, &w);
  AppState().SelOrderNo = no;
  if (no.isEmpty()) return false;
  return ConvertSourceBillNo(w, spec, no);
}

// Copies header, then lines, of sourceNo into a new bill in w. The warehouse and the source header
// are read before the insert, so a wrong number is turned away without starting a bill. True means
// that the copy ran to its end, even if some lines were refused.
bool ConvertSourceBillNo(TMDL_BillFrm& w, const ConversionSpec& spec, const QString& sourceNo) {
  BillDocument* doc = w.Document();
  if (doc->state() != EditState::Browse) {
    ShowWarning(QStringLiteral("请先将当前单据存盘或取消"));
    return false;
  }
  TbtAdoQuery q;
  // min() returns one row even for an empty table, with null in it, so testing eof alone would not
  // notice that there is no warehouse.
  if (!q.OpenSQLMsg(QStringLiteral("select min(lib_no) as lib_no from bas_libinfo")) || q.eof() ||
      q.value(QStringLiteral("lib_no")).isNull()) {
    ShowWarning(QStringLiteral("无法取得仓库资料"));
    return false;
  }
  // Set before the insert below, so that the lowest warehouse number is already in the shared
  // state when the bill is created.
  AppState().CurBillLibNo = q.toInt(QStringLiteral("lib_no"));

  // the table names come from the fixed conversion list
  TbtAdoQuery head;
  if (!head.OpenSQLMsg(QStringLiteral("select * from ") + spec.headerTable + QStringLiteral(" where order_no = ?"),
                       {sourceNo}))
    return false;
  if (head.eof()) {
    if (!spec.missingHeaderMsg.isEmpty()) ShowWarning(spec.missingHeaderMsg);
    return false;
  }
  // A fixed party in the spec overrides the one on the source bill.
  const QString party = spec.fixedParty.isEmpty() ? head.str(QStringLiteral("client_id")).trimmed() : spec.fixedParty;

  w.acInsertExecute();
  // acInsertExecute reports nothing back here; a refused insert shows in the document not being in
  // an editing state.
  if (!doc->isEditing()) return false;
  w.wwDBProvide->setText(party);
  // Setting the text from code does not raise editingFinished, so it is raised by hand to run what
  // is connected to the box.
  Q_EMIT w.wwDBProvide->editingFinished();
  // Written after the signal, so that the header ends up with exactly this code whatever the
  // handlers set.
  doc->setHeaderValue(QStringLiteral("CLIENT_ID"), party);
  if (spec.orderOnHeader) doc->setHeaderValue(QStringLiteral("PURNO"), sourceNo);

  TbtAdoQuery lines;
  if (!lines.OpenSQLMsg(QStringLiteral("select * from ") + spec.linesView +
                            QStringLiteral(" where order_no = ? order by seq_no"),
                        {sourceNo}))
    return false;
  // Stops repainting while lines are added. The loop must not return early, or the grid would stay
  // frozen.
  w.DBGridEh1->setUpdatesEnabled(false);
  QStringList refused;  // source lines the new bill did not take
  for (; !lines.eof(); lines.next()) {
    const QVariant book = lines.value(QStringLiteral("book_id"));
    // A line without a book is passed over and not reported as refused.
    if (book.isNull()) continue;
    long long qty = lines.toLongLong(QStringLiteral("number"));
    if (spec.outstandingOnly) {
      // Ordered 10 and received 4 leaves 6; received 10 or 12 leaves nothing, and the line is
      // skipped.
      qty -= lines.toLongLong(QStringLiteral("inqty"));
      // a fully received line has nothing left to receive
      if (qty <= 0) continue;
    }
    // A refused line is noted by title, or by book number when it has none, and the copy goes on
    // with the next one.
    if (!w.AddBookLine(book.toLongLong(), qty)) {
      const QString title = lines.str(QStringLiteral("book_name")).trimmed();
      refused << (title.isEmpty() ? book.toString() : title);
      continue;
    }
    // Relies on AddBookLine appending at the end; if it inserted elsewhere, the values below would
    // land on the wrong line.
    const int row = doc->lineCount() - 1;
    doc->setLineValue(row, QStringLiteral("NUMBER"), qty);
    // The source's price and discount replace what the new line was given. A null leaves the
    // line's own value in place.
    for (const QString& f : {QStringLiteral("PRICE"), QStringLiteral("DISCOUNT")}) {
      const QVariant v = lines.value(f);
      if (!v.isNull()) doc->setLineValue(row, f, v);
    }
    if (spec.orderOnLines) doc->setLineValue(row, QStringLiteral("FSTR1"), sourceNo);
    // The received count starts at 0 on the new bill, but is written only where the line or the
    // stored fields know it, so other kinds do not gain a field.
    if (doc->lineHas(row, QStringLiteral("INQTY")) || doc->storedLineFields().contains(QStringLiteral("inqty")))
      doc->setLineValue(row, QStringLiteral("INQTY"), 0);
  }
  w.DBGridEh1->setUpdatesEnabled(true);
  if (!refused.isEmpty())
    ShowWarning(QStringLiteral("以下%1条明细没有转入新单据：\n%2").arg(refused.size()).arg(refused.join(u'\n')));
  // Shown last, after any list of refused lines, since it tells the operator what is left to do by
  // hand.
  if (!spec.closingMsg.isEmpty()) ShowInfo(spec.closingMsg);
  return true;
}

}  // namespace zandor::documents

using namespace zandor::documents;

// Builds the dialog without running a search: the list stays empty until 查询. The date range starts
// as the last 30 days up to today.
TFPubOrderSel::TFPubOrderSel(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FPubOrderSel"));
  setWindowTitle(QStringLiteral("单据转换"));
  auto* root = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  root->addLayout(g);
  FromDateCheck = new QCheckBox(QStringLiteral("起始日期"), this);
  ToDateCheck = new QCheckBox(QStringLiteral("终止日期"), this);
  FromDateCheck->setChecked(true);
  ToDateCheck->setChecked(true);
  DatePicker1 = new QDateEdit(QDate::currentDate().addDays(-30), this);
  DatePicker2 = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {DatePicker1, DatePicker2}) {
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    d->setCalendarPopup(true);
  }
  edtClient = new QLineEdit(this);
  btnClient = new QPushButton(QStringLiteral("..."), this);
  lblClientName = new QLabel(this);
  edtOrderNo = new QLineEdit(this);
  btnQuery = new QPushButton(QStringLiteral("查询F2"), this);
  btnQuery->setShortcut(QKeySequence(Qt::Key_F2));
  g->addWidget(FromDateCheck, 0, 0);
  g->addWidget(DatePicker1, 0, 1);
  g->addWidget(ToDateCheck, 0, 2);
  g->addWidget(DatePicker2, 0, 3);
  g->addWidget(new QLabel(QStringLiteral("单位名称"), this), 1, 0);
  g->addWidget(edtClient, 1, 1);
  g->addWidget(btnClient, 1, 2);
  g->addWidget(lblClientName, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("单号"), this), 2, 0);
  g->addWidget(edtOrderNo, 2, 1);
  g->addWidget(btnQuery, 2, 3);
  DBGrid1 = new QTableView(this);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  model_ = new QSqlQueryModel(this);
  DBGrid1->setModel(model_);
  root->addWidget(DBGrid1);
  auto* buttons = new QHBoxLayout;
  btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  connect(btnQuery, &QPushButton::clicked, this, [this] { Query(); });
  connect(btnClient, &QPushButton::clicked, this, [this] { PickPartner(); });
  // Goes through the OK button, so a double-click and OK share one way of taking the number.
  connect(DBGrid1, &QTableView::doubleClicked, this, [this] { btnOK->click(); });
  connect(btnOK, &QPushButton::clicked, this, [this] {
    const QModelIndex cur = DBGrid1->currentIndex();
    // Without a current row the first one is taken. An empty list gives an empty number although
    // the dialog is accepted, and ConvertSourceBill stops on that.
    const int row = cur.isValid() ? cur.row() : 0;
    selOrderNo_ = model_->rowCount() > 0 ? model_->index(row, 1).data().toString() : QString();
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    // Cancel must leave no number behind from this dialog.
    selOrderNo_.clear();
    reject();
  });
  resize(720, 480);
}

// To be called before the dialog is shown: it decides which bills Query lists and which partners
// can be picked. Without a tag for partners the picker button is off.
void TFPubOrderSel::SetTag(int tag) {
  tag_ = tag;
  const bool hasPartner = sourcePartner(tag) != SourcePartner::None;
  btnClient->setEnabled(hasPartner);
}

// Opens the supplier or client picker, starting from the text typed so far. Only the code takes
// part in the search; the name is there to read. Closing the picker without a choice changes
// nothing.
void TFPubOrderSel::PickPartner() {
  const SourcePartner p = sourcePartner(tag_);
  if (p == SourcePartner::None) return;
  const auto pick = zandor::PickParty(p == SourcePartner::Supplier ? zandor::PartyKind::Supplier
                                                                     : zandor::PartyKind::Client,
                                      edtClient->text().trimmed(), this);
  if (!pick) return;
  edtClient->setText(pick->code);
  lblClientName->setText(pick->name);
}

bool TFPubOrderSel::Query() {
  SourceBillFilter f;
  f.tag = tag_;
  f.party = edtClient->text();
  f.fragment = edtOrderNo->text();
  // An unticked date is left unset, and the statement then has no limit on that side.
  if (FromDateCheck->isChecked()) f.from = DatePicker1->date();
  if (ToDateCheck->isChecked()) f.to = DatePicker2->date();
  const SqlWithParams q = sourceBillQuery(f);
  QSqlQuery sq(zandor::db::main());
  sq.prepare(q.sql);
  // Bound in the order in which sourceBillQuery added them, which is the order of the
  // placeholders.
  for (const QVariant& v : q.params) sq.addBindValue(v);
  if (!sq.exec()) {
    // Drops the earlier list, so that OK cannot return a bill from a search that no longer
    // applies.
    model_->clear();
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return false;
  }
  model_->setQuery(std::move(sq));
  const QStringList captions{QStringLiteral("开单时间"), QStringLiteral("单号"), QStringLiteral("单位代码"),
                             QStringLiteral("对方单位名称"), QStringLiteral("明细总数")};
  // Captions go by position and follow the five fields selected in sourceBillQuery.
  for (int i = 0; i < captions.size(); ++i) model_->setHeaderData(i, Qt::Horizontal, captions[i]);
  // Selects the first row, so OK right after a search takes the first bill in date order.
  if (model_->rowCount() > 0) DBGrid1->setCurrentIndex(model_->index(0, 0));
  return true;
}
