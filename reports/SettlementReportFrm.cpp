/*
 * Builds the settlement windows: receipt and payment lists with their history, statements of
 * account, one-sheet settlements, settlement totals and member top-ups. Radio buttons choose
 * between clients and suppliers, and that side then settles the partner table, the statement, the
 * print template and the document a double click opens. Filter boxes are gathered into a filter
 * record, a statement builder turns it into a query, and the rows land in the grid's model.
 * Printing, batch audit, row deletion and the member repairs work from those shown rows, so a
 * query has to come first. The statement window also hands its listed bills to the detail window,
 * and the one-sheet window needs an opening balance before it can run its balance down the rows.
 */
#include "reports/SettlementReportFrm.h"

#include <QButtonGroup>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "documents/LineEntry.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "masterdata/AreaTreeFrm.h"
#include "reports/ReportOutput.h"

using namespace zandor::reports;

namespace {

using C = ReportColumn;
// Footer label shared by the grids, also used as the text of the foot node in the grouped bill
// tree.
const QString kTotal = QStringLiteral("合计：");

// The parent owns the box, so callers keep a plain pointer and don't delete it. The name becomes
// the object name and is read as Latin-1, so it has to be plain ASCII.
QLineEdit* edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}
// Editable by default, so a filter may hold text its list lacks. Boxes with fixed choices pass
// false; several of those are read by index, which makes the order of their items part of the
// filter's meaning.
QComboBox* combo(QWidget* parent, const char* name, const QStringList& items = {}, bool editable = true) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setEditable(editable);
  c->addItems(items);
  return c;
}
// A filter box on a shared list, an empty row first for "any".
void bindFilter(QComboBox* box, TLookupQuery* list, const QString& field) {
  // The text is taken before the binding and put back after it, so a value already typed or chosen
  // survives the refill. In an editable box it stays even when the new list does not contain it.
  const QString keep = box->currentText();
  BindLookup(box, list, field, true);
  box->setCurrentText(keep);
}
void addLabeled(QHBoxLayout* lay, QWidget* parent, const QString& caption, QWidget* w) {
  lay->addWidget(new QLabel(caption, parent));
  lay->addWidget(w);
}
// Dates as the print templates get them: 3 May 2024 becomes 2024/05/03. An invalid date gives an
// empty text.
QString dateText(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }

const QString kNoPrinter = QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!");

// Every partner of the side as code-name, for the drop-down beside a party box.
void fillPartyList(QComboBox* list, ArpSide side) {
  BindLookup(list, DM().PartyList(arpPartyTable(side), side == ArpSide::Client), QStringLiteral("entry"));
  // Nothing stays chosen after a fill. The statement windows print this box's text as the partner
  // (bclient), so a first entry left selected would name a partner nobody picked.
  list->setCurrentIndex(-1);
}

// Enter in a settlement report's party box: code, name, initials, contact
// (clients without the retail client "1"). The box gets the code found and
// the drop-down the partners the search found; nothing found says so.
std::optional<zandor::documents::PartyMatch> lookupPartyInto(QLineEdit* box, QComboBox* list, ArpSide side) {
  // Blank input ends here without a message. The caller gets nullopt both for this and for a
  // partner that was not found; only the second case warns.
  const QString t = box->text().trimmed();
  if (t.isEmpty()) return std::nullopt;
  const auto m = zandor::documents::lookupParty(arpPartyTable(side), side == ArpSide::Client ? 5 : 0, t);
  if (!m.found) {
    // The typed text is left in the box and the focus goes back to it, so the clerk can correct
    // it; only the choice in the drop-down is dropped.
    ShowWarning(QStringLiteral("不存在此对方单位或已停用"));
    list->setCurrentIndex(-1);
    list->setEditText(QString());
    box->setFocus();
    return std::nullopt;
  }
  if (!m.items.isEmpty()) {
    // the box offers the parties the search found until the side is chosen again
    UnbindLookup(list);
    // The box has to be off the shared lookup list before its entries are replaced by this
    // search's own. fillPartyList binds it to the shared list again. A search that returns no
    // items skips this block and leaves the entries as they are.
    list->clear();
    list->addItems(m.items);
  }
  // Setting the text fires textChanged, so in the windows built on TSettleReportFrm the name label
  // follows at once.
  box->setText(m.code);
  const QString entry = m.code + QLatin1Char('-') + m.name;
  // Entries read code-name, so code 1001 with name Abc is looked for as "1001-Abc". A match the
  // list does not hold is appended first, which gives the selection below an entry to land on.
  if (list->findText(entry) < 0) list->addItem(entry);
  list->setCurrentIndex(list->findText(entry));
  return m;
}

// The party picker of the side: the picked code into the box, its entry
// chosen in the drop-down.
std::optional<zandor::PartyPick> pickPartyInto(QWidget* parent, QLineEdit* box, QComboBox* list, ArpSide side) {
  auto p = zandor::PickParty(side == ArpSide::Client ? zandor::PartyKind::Client : zandor::PartyKind::Supplier,
                             box->text(), parent);
  // A closed picker without a choice leaves the box and the drop-down untouched.
  if (!p) return std::nullopt;
  box->setText(p->code);
  // The filters read the code in the box, so the pick counts even when the list has no such entry;
  // the drop-down is then left alone. lookupPartyInto, by contrast, adds a missing entry.
  const int i = list->findText(p->code + QLatin1Char('-') + p->name);
  if (i >= 0) list->setCurrentIndex(i);
  return p;
}

}  // namespace

// --- shared party box ------------------------------------------------------------------------

TSettleReportFrm::TSettleReportFrm(const QString& clientCaption, const QString& supplierCaption, bool clientFirst,
                                   QWidget* parent)
    : TMDL_Analyse(parent) {
  RadioOut = new QRadioButton(clientCaption, FilterPanel);
  RadioOut->setObjectName(QStringLiteral("RadioOut"));
  RadioIN = new QRadioButton(supplierCaption, FilterPanel);
  RadioIN->setObjectName(QStringLiteral("RadioIN"));
  auto* group = new QButtonGroup(this);
  group->addButton(RadioOut);
  group->addButton(RadioIN);
  // clientFirst decides both the order of the two buttons and the side the window starts on. The
  // two statement windows pass true and start with clients; TFAnalyArp passes false and starts
  // with suppliers.
  if (clientFirst) {
    FilterLayout->addWidget(RadioOut);
    FilterLayout->addWidget(RadioIN);
    RadioOut->setChecked(true);
  } else {
    FilterLayout->addWidget(RadioIN);
    FilterLayout->addWidget(RadioOut);
    RadioIN->setChecked(true);
  }
  wwDBDlgClient = edit(FilterPanel, "wwDBDlgClient");
  wwDBDlgClient->setToolTip(QStringLiteral("可以输入简拼,代码,名称的部分进行模糊查询"));
  btnPickParty = new QPushButton(QStringLiteral("..."), FilterPanel);
  cbxclient_id = combo(FilterPanel, "cbxclient_id", {}, false);
  cbxclient_id->setMinimumWidth(160);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("供应商或客户"), wwDBDlgClient);
  FilterLayout->addWidget(btnPickParty);
  lblPartyName = new QLabel(FilterPanel);
  lblPartyName->setObjectName(QStringLiteral("lblPartyName"));
  FilterLayout->addWidget(lblPartyName);
  FilterLayout->addWidget(cbxclient_id);
  // textChanged also reports text set by code, so the name follows typing, a picked partner and a
  // choice in the drop-down alike. The price is one query for each change to a filled box.
  connect(wwDBDlgClient, &QLineEdit::textChanged, this, [this] { ShowPartyName(); });
  // The starting side was checked before the toggled signal is connected, so SideChanged has not
  // run for it. The table is therefore set here and the partner list filled at the end of the
  // constructor.
  PartyTable = Side() == ArpSide::Client ? QStringLiteral("bas_client") : QStringLiteral("bas_provide");
  // One button is enough to watch: the two share an exclusive group, so a change of side toggles
  // RadioOut exactly once.
  connect(RadioOut, &QRadioButton::toggled, this, [this] { SideChanged(); });
  connect(wwDBDlgClient, &QLineEdit::returnPressed, this, [this] { wwDBDlgClientKeyDown(); });
  connect(btnPickParty, &QPushButton::clicked, this, [this] { PartyPicked(pickPartyInto(this, wwDBDlgClient, cbxclient_id, Side())); });
  // Takes the text before the first hyphen, so "1001-Abc-Def" gives 1001 and a hyphen in the name
  // does no harm. activated fires only when the user chooses, so the selections made by
  // lookupPartyInto and pickPartyInto do not write back into the box.
  connect(cbxclient_id, &QComboBox::activated, this,
          [this] { wwDBDlgClient->setText(cbxclient_id->currentText().section(QLatin1Char('-'), 0, 0)); });
  RefillPartyList();
}

// The buttons exclude each other, so testing one is enough: RadioIN unchecked means clients.
ArpSide TSettleReportFrm::Side() const { return RadioIN->isChecked() ? ArpSide::Supplier : ArpSide::Client; }

// Gives the code as the partner's record spells it. When RecordCode finds none, the typed text is
// passed on instead, so an unknown code still narrows the query rather than dropping the party
// filter and listing everybody.
QString TSettleReportFrm::PartyCode() const {
  const QString typed = wwDBDlgClient->text().trimmed();
  const QString code = DM().RecordCode(arpPartyTable(Side()), QStringLiteral("client_no"), typed);
  return code.isEmpty() ? typed : code;
}

// Looks the code up without regard to case, and the sort puts an exact match first: with both a1
// and A1 on record, typing a1 shows the name of a1. The typed text is bound twice for that, once
// for the condition and once for the sort. The table name cannot be bound and comes from
// arpPartyTable, not from the box. A blank box, a failed query or an unknown code empties the
// label.
void TSettleReportFrm::ShowPartyName() {
  QString name;
  const QString typed = wwDBDlgClient->text().trimmed();
  TbtAdoQuery q;
  if (!typed.isEmpty() &&
      q.OpenSQL(QStringLiteral("select name from ") + arpPartyTable(Side()) +
                    QStringLiteral(" where upper(trim(client_no)) = upper(?) order by (trim(client_no) = ?) desc limit 1"),
                {typed, typed}) &&
      !q.eof())
    name = q.str(QStringLiteral("name"));
  lblPartyName->setText(name);
}

// The date of an unticked box is handed over as well; the flag in front of it tells whether it
// counts.
DateRange TSettleReportFrm::Dates() const {
  return {FromDateCheck->isChecked(), dtBegin->date(), ToDateCheck->isChecked(), dtEnd->date()};
}

void TSettleReportFrm::RefillPartyList() { fillPartyList(cbxclient_id, Side()); }

// A code belongs to one side's table, so it goes when the side changes, and the name label empties
// with it through textChanged. The refill also puts the shared partner list back in place of
// entries left by a search.
void TSettleReportFrm::SideChanged() {
  PartyTable = arpPartyTable(Side());
  wwDBDlgClient->clear();
  RefillPartyList();
}

// PartyLookedUp is called whatever the outcome, so a derived window has to expect nullopt for
// blank input and for a partner not found. The result is true only for a partner found.
bool TSettleReportFrm::wwDBDlgClientKeyDown() {
  const auto m = lookupPartyInto(wwDBDlgClient, cbxclient_id, Side());
  PartyLookedUp(m);
  return m.has_value();
}

// Opens a bill in its entry form, or does nothing when the class or number is empty or the right
// is refused. The right is checked first, so a refusal leaves no request behind. The request is
// then placed before the form is shown, so that it is already waiting when the form comes up.
void TSettleReportFrm::OpenDocument(const QString& cls, const QString& right, const QString& billNo) {
  if (cls.isEmpty() || billNo.isEmpty() || !CheckRight(right)) return;
  RequestOpenBill(cls, billNo);
  zandor::ShowOrCreateForm(cls, parentWidget());
}

// --- 收付款单查询 -----------------------------------------------------------------------------

TFReport_Arp::TFReport_Arp(QWidget* parent) : TMDL_ReportFrm(parent) {
  setObjectName(QStringLiteral("FReport_Arp"));
  setWindowTitle(QStringLiteral("收付款单查询"));
  btnAudit = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("批量审核&A"), "btnAudit");
  RadioRece = new QRadioButton(QStringLiteral("收款单"), FilterPanel);
  RadioPay = new QRadioButton(QStringLiteral("付款单"), FilterPanel);
  auto* g = new QButtonGroup(this);
  g->addButton(RadioRece);
  g->addButton(RadioPay);
  RadioRece->setChecked(true);
  auto* grid = new QGridLayout;
  FilterLayout->addWidget(RadioRece);
  FilterLayout->addWidget(RadioPay);
  FilterLayout->addLayout(grid, 1);
  FromDateCheck = new QCheckBox(QStringLiteral("起始时间"), FilterPanel);
  ToDateCheck = new QCheckBox(QStringLiteral("终止时间"), FilterPanel);
  FromDateCheck->setChecked(true);
  ToDateCheck->setChecked(true);
  DatePicker1 = new QDateEdit(QDate::currentDate(), FilterPanel);
  DatePicker2 = new QDateEdit(QDate::currentDate(), FilterPanel);
  for (QDateEdit* d : {DatePicker1, DatePicker2}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
  }
  wwDBDlgClient = edit(FilterPanel, "wwDBDlgClient");
  wwDBDlgClient->setToolTip(QStringLiteral("可以输入简拼,代码,名称,联系人的部分进行模糊查询"));
  EdtOrderno = edit(FilterPanel, "EdtOrderno");
  EdtINVOICENO = edit(FilterPanel, "EdtINVOICENO");
  edtPurSal = edit(FilterPanel, "edtPurSal");
  edtPurSal->setToolTip(QStringLiteral("批销进货单号"));
  wwDBComDlgArea = edit(FilterPanel, "wwDBComDlgArea");
  cbxMan = combo(FilterPanel, "cbxMan");
  cbxOperator = combo(FilterPanel, "cbxOperator");
  cbxMoneyId = combo(FilterPanel, "cbxMoneyId");
  DBcbxlibno = combo(FilterPanel, "DBcbxlibno");
  cbxjxcmode = combo(FilterPanel, "cbxjxcmode");
  // Filter() hands on the index and not the text: 0 for all, 1 for business of the same day, 2 for
  // earlier business, both judged by the end date. Reordering these items would change what the
  // statement filters.
  cbxjxdate = combo(FilterPanel, "cbxjxdate",
                    {QStringLiteral("所有"), QStringLiteral("当天发生的业务这天付款(以终止时间为准)"),
                     QStringLiteral("以前发生的业务这天付款(以终止时间为准)")},
                    false);
  cbxOrder = combo(FilterPanel, "cbxOrder",
                   {QStringLiteral("开单时间"), QStringLiteral("单号"), QStringLiteral("金额"), QStringLiteral("操作员")}, false);
  // Starts without a choice, so Filter() passes -1 until the user picks a sort order.
  cbxOrder->setCurrentIndex(-1);
  int r = 0, c = 0;
  // Places a caption and its box side by side and moves two columns on. The wrap is tested only
  // after placing, so a pair is never split over two rows: in the second row the area button makes
  // the count odd, the payment method starts at column 9, fills 9 and 10, and the count of 11 then
  // starts the next row. Widgets added directly with c++ do not wrap by themselves.
  auto put = [&](const QString& caption, QWidget* w) {
    grid->addWidget(new QLabel(caption, FilterPanel), r, c);
    grid->addWidget(w, r, c + 1);
    c += 2;
    if (c >= 10) { c = 0; ++r; }
  };
  grid->addWidget(FromDateCheck, r, c++);
  grid->addWidget(DatePicker1, r, c++);
  grid->addWidget(ToDateCheck, r, c++);
  grid->addWidget(DatePicker2, r, c++);
  put(QStringLiteral("单位名称"), wwDBDlgClient);
  btnPickParty = new QPushButton(QStringLiteral("..."), FilterPanel);
  cbxclient_id = combo(FilterPanel, "cbxclient_id", {}, false);
  cbxclient_id->setMinimumWidth(160);
  grid->addWidget(btnPickParty, r, c++);
  grid->addWidget(cbxclient_id, r, c++);
  put(QStringLiteral("收付单号"), EdtOrderno);
  put(QStringLiteral("票据号码"), EdtINVOICENO);
  put(QStringLiteral("地区"), wwDBComDlgArea);
  auto* btnArea = new QPushButton(QStringLiteral("..."), FilterPanel);
  grid->addWidget(btnArea, r, c++);
  connect(btnArea, &QPushButton::clicked, this, [this] {
    TF_tree tree(this);
    tree.setTableName(QStringLiteral("bas_area"));
    // The conditions are tested in order, so the dialog does not open when the tree cannot be
    // loaded. A failed load, a cancel and an empty pick all keep the area chosen before.
    if (!tree.LoadTree(QStringLiteral("select * from bas_area order by parent, areaname")) || tree.exec() != QDialog::Accepted ||
        tree.PickedName().isEmpty())
      return;
    // The box shows the area's name, but the filter uses the code kept in AreaCode, so the two
    // have to be set together.
    wwDBComDlgArea->setText(tree.PickedName().trimmed());
    AreaCode = tree.Cat().trimmed();
  });
  // The area is chosen in the tree; an emptied box drops it.
  connect(wwDBComDlgArea, &QLineEdit::textEdited, this, [this](const QString& t) {
    // textEdited reports only the user's own typing, so the setText after a pick does not come
    // through here.
    if (t.trimmed().isEmpty()) AreaCode.clear();
  });
  put(QStringLiteral("负责人"), cbxMan);
  put(QStringLiteral("操作员"), cbxOperator);
  put(QStringLiteral("收付方式"), cbxMoneyId);
  put(QStringLiteral("仓号"), DBcbxlibno);
  EdtLibName = edit(FilterPanel, "EdtLibName");
  EdtLibName->setReadOnly(true);
  grid->addWidget(EdtLibName, r, c++);
  put(QStringLiteral("结算方式"), cbxjxcmode);
  put(QStringLiteral("批进时间"), cbxjxdate);
  put(QStringLiteral("批进单号"), edtPurSal);
  put(QStringLiteral("排序"), cbxOrder);
  PageControl1 = new QTabBar(this);
  PageControl1->addTab(QStringLiteral("单据列表"));
  PageControl1->addTab(QStringLiteral("单据明细"));
  MainLayout->insertWidget(2, PageControl1);
  bindFilter(cbxMan, DM().OperatorList(), QStringLiteral("operator_name"));
  bindFilter(cbxOperator, DM().OperatorList(), QStringLiteral("operator_name"));
  bindFilter(cbxMoneyId, DM().qryMoneyClass(), QStringLiteral("key_word"));
  bindFilter(cbxjxcmode, DM().DictList(QStringLiteral("JXCMODE_ID")), QStringLiteral("key_word"));
  bindFilter(DBcbxlibno, DM().qryLib(), QStringLiteral("lib_no"));
  DBcbxlibno->setCurrentText(AppState().DefaultLibNo);
  DBcbxlibno->setEnabled(!HasRight(QStringLiteral("SYS_LIBNO_EDIT")));
  connect(PageControl1, &QTabBar::currentChanged, this, [this] { PageControl1Change(); });
  connect(btnAudit, &QToolButton::clicked, this, [this] { btnAuditClick(); });
  // The choices are long sentences that the box may cut off, so the chosen one can be read in full
  // as its tooltip.
  connect(cbxjxdate, &QComboBox::currentTextChanged, cbxjxdate, &QWidget::setToolTip);
  connect(wwDBDlgClient, &QLineEdit::returnPressed, this, [this] { wwDBDlgClientKeyDown(); });
  connect(btnPickParty, &QPushButton::clicked, this, [this] { pickPartyInto(this, wwDBDlgClient, cbxclient_id, Side()); });
  connect(cbxclient_id, &QComboBox::activated, this,
          [this] { wwDBDlgClient->setText(cbxclient_id->currentText().section(QLatin1Char('-'), 0, 0)); });
  connect(DBcbxlibno, &QComboBox::currentTextChanged, this, [this] { DBcbxlibnoChange(); });
  connect(RadioPay, &QRadioButton::toggled, this, [this] {
    // The other side's rows go at once. Batch audit and double click take the side from the radio
    // buttons, so receipts left in the grid would be handled as payments.
    Model()->clearResult();
    PartyTable = arpPartyTable(Side());
    fillPartyList(cbxclient_id, Side());
  });
  // The starting side and the default warehouse were set before their signals were connected, so
  // no handler has run yet. These calls bring the partner list, the warehouse name and the columns
  // into their first state.
  PartyTable = arpPartyTable(Side());
  fillPartyList(cbxclient_id, Side());
  DBcbxlibnoChange();
  PageControl1Change();
}

bool TFReport_Arp::wwDBDlgClientKeyDown() { return lookupPartyInto(wwDBDlgClient, cbxclient_id, Side()).has_value(); }

// The warehouse's name beside its number, and the shared warehouse list read again.
void TFReport_Arp::DBcbxlibnoChange() {
  bool ok = false;
  const int lib = DBcbxlibno->currentText().trimmed().toInt(&ok);
  TbtAdoQuery q;
  // Text that is not a whole number, blank included, fails the conversion and the query is
  // skipped. In that case, and for an unknown warehouse or a failed query, the name box is
  // emptied, so it never keeps the name of the previous number.
  EdtLibName->setText(ok && q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where lib_no = ?"), {lib}) &&
                              !q.eof()
                          ? q.str(QStringLiteral("lib_name"))
                          : QString());
}

ArpSide TFReport_Arp::Side() const { return RadioPay->isChecked() ? ArpSide::Supplier : ArpSide::Client; }

ArpFilter TFReport_Arp::Filter() const {
  ArpFilter f;
  // the record's own spelling of a typed code: the statement matches codes exactly
  const QString code = DM().RecordCode(arpPartyTable(Side()), QStringLiteral("client_no"), wwDBDlgClient->text());
  // The same fallback as in PartyCode: a code without a record is passed as typed, so the party
  // filter stays filled.
  f.party = code.isEmpty() ? wwDBDlgClient->text() : code;
  f.dates = {FromDateCheck->isChecked(), DatePicker1->date(), ToDateCheck->isChecked(), DatePicker2->date()};
  f.billNo = EdtOrderno->text();
  f.invoiceNo = EdtINVOICENO->text();
  f.areaCode = AreaCode;
  f.salesman = cbxMan->currentText();
  f.operatorName = cbxOperator->currentText();
  f.moneyId = cbxMoneyId->currentText();
  f.libNo = DBcbxlibno->currentText();
  f.jxcMode = cbxjxcmode->currentText();
  f.jxDate = cbxjxdate->currentIndex();
  f.purSalNo = edtPurSal->text();
  f.order = cbxOrder->currentIndex();
  return f;
}

void TFReport_Arp::PageControl1Change() {
  const bool lines = PageControl1->currentIndex() == 1;
  // These three are open to input on the lines page only. Disabling them does not empty them, so
  // their contents are still there when the user comes back to that page.
  for (QWidget* w : std::initializer_list<QWidget*>{cbxjxcmode, cbxjxdate, edtPurSal}) w->setEnabled(lines);
  // SHANGQIN is filled in by CalcFields, which recognises a lines result by its totalamount field.
  // A change to either name has to be made in both places.
  if (lines)
    Model()->setColumns({{"BILLNO", "单号", Fmt::Text, Footer::Label, kTotal},
                         {"INSERTDATE", "收付单开单时间", Fmt::DateTime, Footer::Count},
                         {"TOTALAMOUNT", "应收应付金额", Fmt::Money, Footer::Sum},
                         {"PAID", "本次付款", Fmt::Money, Footer::Sum},
                         {"NAME", "名称"},
                         {"FTIME1", "开单时间", Fmt::DateTime},
                         {"SHANGQIN", "尚欠", Fmt::Money, Footer::Sum},
                         {"CUSTNO", "客户编码"},
                         {"OUTNO", "进货或销售单号"},
                         {"AREANAME", "区域名称"},
                         {"MONEY_ID", "收款方式"},
                         {"INVOICENO", "票据号码"},
                         {"FSTR1", "结算方式"},
                         {"SALESMAN", "业务员"},
                         {"OPERATOR", "操作员"},
                         {"REMARK", "备注"},
                         {"PREPAID", "上次已付", Fmt::Money},
                         {"ACCOUNTNO", "对帐单号"}});
  else
    Model()->setColumns({{"LIB_NO", "仓号"},
                         {"BILLNO", "单号", Fmt::Text, Footer::Label, QStringLiteral("总计：")},
                         {"INSERTDATE", "收付单开单时间", Fmt::DateTime, Footer::Count},
                         {"AMOUNT", "总金额", Fmt::Money, Footer::Sum},
                         {"CUSTNO", "客户编码"},
                         {"NAME", "名称"},
                         {"AREANAME", "区域名称"},
                         {"MONEY_ID", "收款方式"},
                         {"INVOICENO", "票据号码"},
                         {"SALESMAN", "业务员"},
                         {"OPERATOR", "操作员"},
                         {"REMARK", "备注"},
                         {"FAUDIT_FLAG", "审核标记", Fmt::Int},
                         {"FAUDIT_TIME", "审核时间", Fmt::DateTime},
                         {"FAUDIT_NAME", "审核人"}});
  // The two pages have different columns, so rows fetched for the other page cannot stay. The grid
  // is empty after a switch until the next query.
  Model()->clearResult();
}

ReportStatement TFReport_Arp::BuildQuery() {
  return PageControl1->currentIndex() == 1 ? arpLinesStatement(Side(), Filter()) : arpListStatement(Side(), Filter());
}

void TFReport_Arp::CalcFields(ReportResult& r) {
  // The bill list has AMOUNT but no totalamount, so its results pass through unchanged; only the
  // lines page gets the extra field.
  if (!r.hasField(QStringLiteral("totalamount"))) return;
  // What is still owed after this payment: the bill's amount less this payment less what was paid
  // before. With 1000.00, 300.00 and 200.00 the row gets the text "500.00". The sum is done in
  // Decimal, so cents do not pick up binary rounding errors.
  addCalcField(r, QStringLiteral("shangqin"), [](const ReportResult& res, int row) {
    return QVariant((decimalAt(res, row, "totalamount") - decimalAt(res, row, "paid") - decimalAt(res, row, "prepaid")).toString(2));
  });
}

QString TFReport_Arp::TemplateName() const {
  return PageControl1->currentIndex() == 1 ? QStringLiteral("收付查询明细报表") : QStringLiteral("收付查询主报表");
}

// A bound that is not ticked prints as an empty text, so the sheet does not show a date that did
// not limit the rows.
QMap<QString, QString> TFReport_Arp::ReportVariables() const {
  return {{QStringLiteral("bdate"), FromDateCheck->isChecked() ? dateText(DatePicker1->date()) : QString()},
          {QStringLiteral("edate"), ToDateCheck->isChecked() ? dateText(DatePicker2->date()) : QString()}};
}

bool TFReport_Arp::btnAuditClick() {
  // Only the bill list can be audited, and only after a query. The bill numbers are taken from the
  // shown rows, so bills that match the filter but were entered since the query are not audited
  // unseen.
  if (PageControl1->currentIndex() != 0 || !Model()->isOpen()) return false;
  QStringList bills;
  for (int i = 0; i < Result().rows.size(); ++i) bills << Result().value(i, QStringLiteral("billno")).toString();
  const AuditOutcome out = batchAuditArp(Side(), bills, AppState().OperatorName);
  if (!out.ok) {
    ShowWarning(out.error);
    return false;
  }
  // This runs with the boxes as they stand now, so the new listing can differ from the bills just
  // audited if a filter was changed in between.
  OpenQuery(BuildQuery());  // the new audit marks
  return true;
}

// Does for this window what OpenDocument does for those built on TSettleReportFrm: check the
// right, place the request, then show the form. Both pages have a BILLNO column, so a double click
// works on either of them.
void TFReport_Arp::RowDoubleClicked(int row) {
  if (row < 0 || row >= Result().rows.size()) return;
  const bool rece = Side() == ArpSide::Client;
  if (!CheckRight(rece ? QStringLiteral("ARP_RECEIVE_IN") : QStringLiteral("ARP_PAYMENT_IN"))) return;
  const QString cls = rece ? QStringLiteral("TF_rece") : QStringLiteral("TF_pay");
  RequestOpenBill(cls, Result().value(row, QStringLiteral("billno")).toString());
  zandor::ShowOrCreateForm(cls, parentWidget());
}

// --- 收付款历史 -----------------------------------------------------------------------------

TFARPHistory::TFARPHistory(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("收付款历史"));
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  root->addLayout(top);
  RadioPay = new QRadioButton(QStringLiteral("付款单"), this);
  RadioRece = new QRadioButton(QStringLiteral("收款单"), this);
  auto* g = new QButtonGroup(this);
  g->addButton(RadioPay);
  g->addButton(RadioRece);
  RadioPay->setChecked(true);
  FromDateCheck = new QCheckBox(QStringLiteral("起始时间"), this);
  ToDateCheck = new QCheckBox(QStringLiteral("终止时间"), this);
  ToDateCheck->setChecked(true);
  // The start date is preset to 90 days back, but its box is left unticked. The first query
  // therefore has no lower bound; ticking the box applies the date.
  FromDate = new QDateEdit(QDate::currentDate().addDays(-90), this);
  ToDate = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {FromDate, ToDate}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
  }
  EdtOrderno = edit(this, "EdtOrderno");
  for (QWidget* w : std::initializer_list<QWidget*>{RadioPay, RadioRece, FromDateCheck, FromDate, ToDateCheck, ToDate})
    top->addWidget(w);
  addLabeled(top, this, QStringLiteral("进销单据号码："), EdtOrderno);
  auto* q = new QPushButton(QStringLiteral("&Q查询"), this);
  auto* e = new QPushButton(QStringLiteral("&E导出"), this);
  auto* c = new QPushButton(QStringLiteral("&C关闭"), this);
  top->addWidget(q);
  top->addWidget(e);
  top->addWidget(c);
  DBGridEh1 = new ReportGrid(this);
  // TOTALAMOUNT is averaged in the footer while PAID is summed. If one bill of 1000 was paid with
  // 300 and 200 and both rows carry the 1000, the footer shows 1000 and 500; a sum would count the
  // bill twice.
  DBGridEh1->model()->setColumns({{"BILLDATE", "开单时间", Fmt::DateTime, Footer::Label, kTotal},
                                  {"BILLNO", "收付款单号", Fmt::Text, Footer::Count},
                                  {"OUTNO", "进销单据号码"},
                                  {"TOTALAMOUNT", "总金额", Fmt::Money, Footer::Avg},
                                  {"PAID", "当次付款", Fmt::Money, Footer::Sum},
                                  {"MONEY_ID", "收付款方式"},
                                  {"INVOICENO", "票据号码"},
                                  {"OPERATOR", "操作员"}});
  root->addWidget(DBGridEh1, 1);
  resize(800, 420);
  connect(q, &QPushButton::clicked, this, [this] { btnQryClick(); });
  connect(e, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(c, &QPushButton::clicked, this, &QDialog::reject);
}

// Receipts are kind 15 and payments 16. SetKind takes every number other than 15 as a payment.
int TFARPHistory::Kind() const { return RadioRece->isChecked() ? 15 : 16; }
void TFARPHistory::SetKind(int settleKind) { (settleKind == 15 ? RadioRece : RadioPay)->setChecked(true); }

bool TFARPHistory::btnQryClick() {
  // A number typed in the box wins; a blank box falls back to the bill kept in HistoryOutNo.
  const QString outNo = EdtOrderno->text().trimmed().isEmpty() ? HistoryOutNo : EdtOrderno->text();
  const ArpSide side = RadioRece->isChecked() ? ArpSide::Client : ArpSide::Supplier;
  ReportResult r = runReport(arpHistoryStatement(side, outNo, {FromDateCheck->isChecked(), FromDate->date(),
                                                               ToDateCheck->isChecked(), ToDate->date()}),
                             this);
  // Cancelling is tested before failure: it keeps the earlier rows and says nothing. A failed run
  // clears the grid, so that old rows are not taken for the answer to the new question.
  if (r.cancelled) return false;
  if (!r.ok) {
    ShowMsgBox(QStringLiteral("查询出错，请检查条件!"), zandor::appTitle(), 0);
    DBGridEh1->model()->clearResult();
    return false;
  }
  DBGridEh1->model()->setResult(std::move(r));
  return true;
}

bool TFARPHistory::btnExportClick() { return exportReportGrid(DBGridEh1, QStringLiteral("历史查询")); }

// The query runs by itself on each show event, so the kind and HistoryOutNo have to be set before
// the dialog is shown.
void TFARPHistory::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  btnQryClick();
}

// --- 打印收付款对帐单 --------------------------------------------------------------------------

TFAnanlyPayRece::TFAnanlyPayRece(QWidget* parent)
    : TSettleReportFrm(QStringLiteral("批销单，批销退货单(收款)"), QStringLiteral("进货,进货退货单(付款单)"), true, parent) {
  setObjectName(QStringLiteral("FAnanlyPayRece"));
  setWindowTitle(QStringLiteral("打印收付款对帐单"));
  // BuildQuery passes the index of the choice, so the order of these items has to stay in step
  // with the states statementOfAccount knows. The first one, unpaid and prepaid together, is the
  // state the window starts with.
  cbxstate = combo(FilterPanel, "cbxstate",
                   {QStringLiteral("未付+预付款"), QStringLiteral("已付款"), QStringLiteral("预付款"), QStringLiteral("所有"),
                    QStringLiteral("未付款")},
                   false);
  cbxjxcmode = combo(FilterPanel, "cbxjxcmode");
  bindFilter(cbxjxcmode, DM().DictList(QStringLiteral("JXCMODE_ID")), QStringLiteral("key_word"));
  EdtOrderno = edit(FilterPanel, "EdtOrderno");
  EdtRemark = edit(FilterPanel, "EdtRemark");
  for (QLineEdit* e : {EdtOrderno, EdtRemark}) e->setToolTip(QStringLiteral("可模糊查询"));
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("款项状态"), cbxstate);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("结算方式"), cbxjxcmode);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("进销单号"), EdtOrderno);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("备注"), EdtRemark);
  EdtReceRemark = edit(this, "EdtReceRemark");
  EdtPayRemark = edit(this, "EdtPayRemark");
  // The remarks start from the saved settings but are printed from the boxes. A remark can
  // therefore be changed for one print and is kept only when the save button is pressed.
  EdtReceRemark->setText(zandor::settings::settingText(zandor::settings::ReceRemark));
  EdtPayRemark->setText(zandor::settings::settingText(zandor::settings::PayRemark));
  auto* remarks = new QHBoxLayout;
  addLabeled(remarks, this, QStringLiteral("收款备注"), EdtReceRemark);
  addLabeled(remarks, this, QStringLiteral("付款备注"), EdtPayRemark);
  MainLayout->insertLayout(3, remarks);
  cbxOrder->addItems({QStringLiteral("开单日期"), QStringLiteral("单号"), QStringLiteral("对帐单号"), QStringLiteral("对方单位"),
                      QStringLiteral("实收金额"), QStringLiteral("已付款"), QStringLiteral("未付款")});
  cbxOrder->setCurrentIndex(-1);
  dtBegin->setDate(QDate::currentDate());
  btnDetailOut = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("导出对帐明细"), "ToolButton1");
  btnSaveRemark = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("保存收付款备注"), "btnSaveRemark");
  btnDelRow = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("删除明细&B"), "btnDelRow");
  auto* menu = new QMenu(ToolBtnPrint);
  const QStringList layouts{QStringLiteral("无明细打印格式"), QStringLiteral("含明细打印格式"),
                            QStringLiteral("不含退货明细打印格式"), QStringLiteral("打印销售(进货)列表")};
  // The position in this list is the layout number PrintLayout gets, so the order has to match its
  // two lists of template names. i is captured by value; each action thus keeps its own number
  // after the loop has moved on.
  for (int i = 0; i < layouts.size(); ++i)
    connect(menu->addAction(layouts[i]), &QAction::triggered, this, [this, i] { PrintLayout(i); });
  ToolBtnPrint->setMenu(menu);
  // With this mode the button itself still prints as usual, and only its arrow opens the menu of
  // layouts.
  ToolBtnPrint->setPopupMode(QToolButton::MenuButtonPopup);
  connect(btnDetailOut, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
  connect(btnSaveRemark, &QToolButton::clicked, this, [this] { btnSaveRemarkClick(); });
  connect(btnDelRow, &QToolButton::clicked, this, [this] { btnDelRowClick(); });
  Model()->setColumns({{"ORDER_DATE", "开单日期", Fmt::DateTime, Footer::Label, kTotal},
                       {"OPERATOR", "操作员"},
                       {"ORDER_NO", "单号", Fmt::Text, Footer::Count},
                       {"MODE_ID", "结算方式"},
                       {"CLIENT_ID", "单位编码"},
                       {"MONEY_M", "金额", Fmt::Money, Footer::Sum},
                       {"MONEY_S", "实收金额", Fmt::Money, Footer::Sum},
                       {"OTHER_FEE", "其它费用", Fmt::Money, Footer::Sum},
                       {"PREPAID", "已付款", Fmt::Money, Footer::Sum},
                       {"OUTAMOUNT", "未付款", Fmt::Money, Footer::Sum},
                       {"NAME", "单位名称"},
                       {"CONTACT", "联系人"},
                       {"PHONE", "联系电话"},
                       {"ADDRESS", "地址"},
                       {"ACCOUNTNO", "对帐单号"},
                       {"REC_NUM", "明细总计", Fmt::Int},
                       {"BOOK_SUM", "总数量", Fmt::Int, Footer::Sum},
                       {"RESP_NO", "对方单号"},
                       {"REMARK", "备注"},
                       {"TO_DATE", "发货日期", Fmt::Date}});
}

ReportStatement TFAnanlyPayRece::BuildQuery() {
  StatementFilter f;
  f.party = PartyCode();
  f.dates = Dates();
  f.state = cbxstate->currentIndex();
  f.mode = cbxjxcmode->currentText();
  f.billNo = EdtOrderno->text();
  f.remark = EdtRemark->text();
  f.order = cbxOrder->currentIndex();
  return statementOfAccount(Side(), f);
}

QString TFAnanlyPayRece::TemplateName() const {
  return Side() == ArpSide::Client ? QStringLiteral("对帐单客户") : QStringLiteral("对帐单供应商");
}

QMap<QString, QString> TFAnanlyPayRece::ReportVariables() const {
  return {{QStringLiteral("bdate"), FromDateCheck->isChecked() ? dateText(dtBegin->date()) : QString()},
          {QStringLiteral("edate"), ToDateCheck->isChecked() ? dateText(dtEnd->date()) : QString()},
          {QStringLiteral("receremark"), EdtReceRemark->text()},
          {QStringLiteral("payremark"), EdtPayRemark->text()},
          {QStringLiteral("bclient"), cbxclient_id->currentText()}};
}

bool TFAnanlyPayRece::PrintLayout(int layout) {
  if (!Model()->isOpen() || Result().rows.isEmpty()) return false;
  const bool client = Side() == ArpSide::Client;
  static const QStringList clientNames{QStringLiteral("对帐单客户"), QStringLiteral("对帐单明细客户"),
                                       QStringLiteral("对帐单客户无退"), QStringLiteral("对帐单列表销售")};
  static const QStringList supplierNames{QStringLiteral("对帐单供应商"), QStringLiteral("对帐单明细供应商"),
                                         QStringLiteral("对帐单供应商无退"), QStringLiteral("对帐单列表进货")};
  // value() gives an empty name for a number outside the list, where operator[] would run past its
  // end.
  const QString name = (client ? clientNames : supplierNames).value(layout);
  // Layouts 1 and 2 need the lines of the bills, which the listing does not hold, so they are
  // fetched now; 0 and 3 print the listed rows as they are.
  if (layout == 1 || layout == 2) {
    // The lines of the listed bills; without return lines, a return is one
    // row of its header totals.
    QStringList bills;
    // The bills are read from the shown rows, so one taken out with the delete button stays off
    // the printed sheet too.
    for (int i = 0; i < Result().rows.size(); ++i) bills << Result().value(i, QStringLiteral("order_no")).toString();
    ReportResult lines = runReport(statementDetailLines(Side(), bills, layout == 2), this);
    if (!lines.ok) return false;
    return printReportResult(this, name, lines, ReportVariables());
  }
  return PrintResult(name, ReportVariables());
}

void TFAnanlyPayRece::btnSaveRemarkClick() {
  // The one-sheet window reads the same two settings when it is created, so a window already open
  // keeps its earlier text.
  zandor::settings::setSettingText(zandor::settings::ReceRemark, EdtReceRemark->text());
  zandor::settings::setSettingText(zandor::settings::PayRemark, EdtPayRemark->text());
}

bool TFAnanlyPayRece::btnDelRowClick() {
  const int row = DBGridEh1->currentRow();
  if (!Model()->isOpen() || row < 0) return false;
  if (!AskYesNo(QStringLiteral("真的要删除这条明细吗"), QStringLiteral("确认"))) return false;
  // Takes the row out of a copy and hands the copy back, so the model learns of the change through
  // setResult. No statement runs here: the bill itself is untouched and returns with the next
  // query. Until then printing and the detail export leave it out.
  ReportResult r = Result();
  r.rows.removeAt(row);
  Model()->setResult(std::move(r));
  return true;
}

bool TFAnanlyPayRece::ToolButton1Click() {
  if (!Model()->isOpen() || Result().rows.isEmpty()) return false;
  QStringList bills;
  for (int i = 0; i < Result().rows.size(); ++i) bills << Result().value(i, QStringLiteral("order_no")).toString();
  auto* w = qobject_cast<TFAnanlyPayReceDetailOut*>(zandor::ShowOrCreateForm(QStringLiteral("TFAnanlyPayReceDetailOut"), parentWidget()));
  // The cast gives null when the form could not be created or is of another class; nothing has
  // been changed by then.
  if (!w) return false;
  // the bills just listed, of the side they were listed for
  w->SetSide(Side());
  // The side and the bill numbers both have to be in place before the call below, because the
  // detail window's BuildQuery reads just these two.
  w->orderNos = bills;
  return w->ToolBtnFindClick();
}

void TFAnanlyPayRece::RowDoubleClicked(int row) {
  if (row < 0 || row >= Result().rows.size()) return;
  // This comes before the right is checked, and its outcome does not keep the document from
  // opening.
  WarnIfStocktaking();
  const bool client = Side() == ArpSide::Client;
  // The type "R" marks a return; every other value, an empty one included, is treated as an
  // ordinary bill. Class and right are chosen by the same two conditions and must stay paired: a
  // client's return opens TSAL_RejectFrm under SAL_REJECT_IN, a supplier's ordinary bill
  // TPUR_LoadingFrm under PUR_LOADING_IN.
  const bool ret = Result().value(row, QStringLiteral("ctype")).toString() == QStringLiteral("R");
  const QString cls = client ? (ret ? QStringLiteral("TSAL_RejectFrm") : QStringLiteral("TSAL_SellFrm"))
                             : (ret ? QStringLiteral("TPUR_RejectFrm") : QStringLiteral("TPUR_LoadingFrm"));
  const QString right = client ? (ret ? QStringLiteral("SAL_REJECT_IN") : QStringLiteral("SAL_SELL_IN"))
                               : (ret ? QStringLiteral("PUR_REJECT_IN") : QStringLiteral("PUR_LOADING_IN"));
  OpenDocument(cls, right, Result().value(row, QStringLiteral("order_no")).toString());
}

TFAnanlyPayReceDetailOut::TFAnanlyPayReceDetailOut(QWidget* parent) : TMDL_ReportFrm(parent) {
  setWindowTitle(QStringLiteral("导出对帐单明细"));
  ToolBtnFind->setText(QStringLiteral("  查询&F  "));
  RadioOut = new QRadioButton(QStringLiteral("批销单，批销退货单(收款)（这两个选项自动从打印对帐单中进行选中）"), FilterPanel);
  RadioIN = new QRadioButton(QStringLiteral("进货,进货退货单(付款单)"), FilterPanel);
  auto* sides = new QButtonGroup(this);
  for (QRadioButton* b : {RadioOut, RadioIN}) {
    sides->addButton(b);
    // The buttons only show the side. It is set by SetSide from the window that listed the bills,
    // so the user cannot switch it here and ask for one side's numbers in the other side's bills.
    b->setEnabled(false);
    FilterLayout->addWidget(b);
  }
  RadioOut->setChecked(true);
  tlGroups = new QTreeWidget(this);
  tlGroups->setObjectName(QStringLiteral("tlGroups"));
  // ToolBtnFindClick fills these columns by number, 0 for the bill up to 15 for its unpaid amount.
  // A column put in between shifts every later number there.
  tlGroups->setHeaderLabels({QStringLiteral("单号"), QStringLiteral("开单日期"), QStringLiteral("明细号"),
                             QStringLiteral("ISBN"), QStringLiteral("书名"), QStringLiteral("出版社"),
                             QStringLiteral("定价"), QStringLiteral("数量"), QStringLiteral("折扣"),
                             QStringLiteral("结算方式"), QStringLiteral("单位名称"), QStringLiteral("单位编码"),
                             QStringLiteral("整单码洋"), QStringLiteral("整单实洋"), QStringLiteral("整单已付"),
                             QStringLiteral("整单未付")});
  // the grouped view is what the clerk reads; the flat grid stays behind it for the export
  MainLayout->insertWidget(MainLayout->indexOf(DBGridEh1), tlGroups, 1);
  DBGridEh1->hide();
  Model()->setColumns({{"ORDER_NO", "单号", Fmt::Text, Footer::Label, kTotal},
                       {"ORDER_DATE", "开单日期", Fmt::DateTime},
                       {"SEQ_NO", "明细号", Fmt::Int},
                       {"ISBN", "ISBN"},
                       {"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
                       {"PUBLISH", "出版社"},
                       {"PRICE", "定价", Fmt::Price},
                       {"NUMBER", "数量", Fmt::Int, Footer::Sum},
                       {"DISCOUNT", "折扣", Fmt::Discount},
                       {"MODE_ID", "结算方式"},
                       {"NAME", "单位名称"},
                       {"CLIENT_ID", "单位编码"},
                       {"MONEY_M", "整单码洋", Fmt::Money},
                       {"MONEY_S", "整单实洋", Fmt::Money},
                       {"PAID", "整单已付", Fmt::Money},
                       {"OUTAMOUNT", "整单未付", Fmt::Money},
                       {"REMARK", "整单备注"}});
}

// No filter box is read: the query button of this window fetches the lines of the same bills again
// until another list is handed over.
ReportStatement TFAnanlyPayReceDetailOut::BuildQuery() { return statementDetailLines(side, orderNos); }

// The side the statement is built for and the button that shows it are set together, so the
// display cannot drift from the query.
void TFAnanlyPayReceDetailOut::SetSide(ArpSide s) {
  side = s;
  (s == ArpSide::Client ? RadioOut : RadioIN)->setChecked(true);
}

// One node per bill (its totals and the sum of its lines' quantities), the
// lines as its children, and the whole statement's sums at the foot.
bool TFAnanlyPayReceDetailOut::ToolBtnFindClick() {
  // The base class runs the query and fills the hidden grid first; the tree is then built from
  // that result. The tree is cleared even after a failure, so the bills of an earlier query do not
  // stay on view.
  const bool ok = TMDL_ReportFrm::ToolBtnFindClick();
  tlGroups->clear();
  if (!ok) return false;
  const ReportResult& r = Result();
  auto money = [&r](int row, const char* f) { return Decimal::fromVariant(r.value(row, QString::fromLatin1(f))).toString(2); };
  QTreeWidgetItem* group = nullptr;
  QString bill;
  long long groupQty = 0, totalQty = 0;
  // Writes the summed quantity into the bill now ending. The test for a null group covers the
  // first row, when no bill has been started, and a result without rows.
  auto closeGroup = [&] {
    if (group) group->setText(7, QString::number(groupQty));
  };
  for (int i = 0; i < r.rows.size(); ++i) {
    const QString no = r.value(i, QStringLiteral("order_no")).toString();
    // A new node starts when the bill number changes, so the rows of one bill have to come one
    // after the other. Rows A 3, A 2, B 4 give A with 5, B with 4 and a foot of 9. Testing for a
    // null group as well starts a node for the first row even if its number is empty.
    if (!group || no != bill) {
      // The previous bill has to be closed before the counter is set back, or its quantity would
      // be lost.
      closeGroup();
      bill = no;
      groupQty = 0;
      group = new QTreeWidgetItem(tlGroups);
      group->setText(0, no);
      group->setText(1, r.value(i, QStringLiteral("order_date")).toDateTime().toString(QStringLiteral("yyyy/MM/dd")));
      group->setText(9, r.value(i, QStringLiteral("mode_id")).toString());
      group->setText(10, r.value(i, QStringLiteral("name")).toString());
      group->setText(11, r.value(i, QStringLiteral("client_id")).toString());
      // The bill's totals come from its first row and are set once per node. They are not added up
      // over the lines, which would multiply them by the number of lines.
      group->setText(12, money(i, "money_m"));
      group->setText(13, money(i, "money_s"));
      group->setText(14, money(i, "paid"));
      group->setText(15, money(i, "outamount"));
    }
    if (r.value(i, QStringLiteral("seq_no")).isNull()) continue;  // a bill without lines
    auto* line = new QTreeWidgetItem(group);
    line->setText(2, r.value(i, QStringLiteral("seq_no")).toString());
    line->setText(3, r.value(i, QStringLiteral("isbn")).toString());
    line->setText(4, r.value(i, QStringLiteral("book_name")).toString());
    line->setText(5, r.value(i, QStringLiteral("publish")).toString());
    line->setText(6, money(i, "price"));
    const long long qty = r.value(i, QStringLiteral("number")).toLongLong();
    line->setText(7, QString::number(qty));
    line->setText(8, r.value(i, QStringLiteral("discount")).toString());
    groupQty += qty;
    totalQty += qty;
  }
  // The last bill is not followed by a change of number, so it is closed here.
  closeGroup();
  // The foot is added even when there are no rows, and then shows a quantity of 0.
  auto* foot = new QTreeWidgetItem(tlGroups);
  foot->setText(0, kTotal);
  foot->setText(7, QString::number(totalQty));
  tlGroups->expandAll();
  return true;
}

// --- 打印一纸结算单 -----------------------------------------------------------------------------

TFAnanlyPayReceNew::TFAnanlyPayReceNew(QWidget* parent)
    : TSettleReportFrm(QStringLiteral("批销单，批销退货单(收款)"), QStringLiteral("进货,进货退货单(付款单)"), true, parent) {
  setObjectName(QStringLiteral("FAnanlyPayReceNew"));
  setWindowTitle(QStringLiteral("打印一纸结算单(必须要选一个客户或供应商，含预付款)"));
  // Holds the partner's phone, or the name handed over by the picker. It can be edited, and
  // whatever stands in it is printed as bphone.
  ClientPhone = edit(FilterPanel, "ClientPhone");
  FilterLayout->addWidget(ClientPhone);
  EdtoldYUE = edit(FilterPanel, "EdtoldYUE");
  EdtoldYUE->setText(QStringLiteral("0"));
  // With neither box ticked, the opening balance is calculated by oneSheetOpening. This box forces
  // it to 0 and wins over the next one, which keeps the figure the clerk typed.
  cbxYUE = new QCheckBox(QStringLiteral("此前余额计0开始"), FilterPanel);
  cbxYUESelf = new QCheckBox(QStringLiteral("此前余额自已输入"), FilterPanel);
  lblYUE = new QLabel(QStringLiteral("0"), FilterPanel);
  lblYUE->setVisible(false);
  LabEndYUE = new QLabel(QStringLiteral("最终累计欠款：0"), this);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("此前余额："), EdtoldYUE);
  FilterLayout->addWidget(cbxYUE);
  FilterLayout->addWidget(cbxYUESelf);
  FilterLayout->addWidget(lblYUE);
  EdtReceRemark = edit(this, "EdtReceRemark");
  EdtPayRemark = edit(this, "EdtPayRemark");
  EdtReceRemark->setText(zandor::settings::settingText(zandor::settings::ReceRemark));
  EdtPayRemark->setText(zandor::settings::settingText(zandor::settings::PayRemark));
  // The limit also cuts a longer text loaded from the settings just above; the statement window's
  // boxes for the same remarks have no such limit.
  for (QLineEdit* e : {EdtReceRemark, EdtPayRemark}) e->setMaxLength(100);
  auto* bottom = new QHBoxLayout;
  addLabeled(bottom, this, QStringLiteral("收款备注"), EdtReceRemark);
  addLabeled(bottom, this, QStringLiteral("付款备注"), EdtPayRemark);
  bottom->addWidget(LabEndYUE);
  MainLayout->addLayout(bottom);
  dtBegin->setDate(QDate::currentDate().addDays(-180));
  // The running balance depends on the order of the rows, so this window offers no choice of
  // sorting.
  HideOrder();
  btnPrintRemark = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("打印一纸结算单(含备注)"), "btnPrintRemark");
  btnSaveRemark = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("保存收付款备注"), "btnSaveRemark");
  btnSaveRemark->setToolTip(QStringLiteral("中文最多一百个字"));
  btnDel = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("删除明细"), "btnDel");
  btnRecal = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("删除明细后重算余额"), "btnRecal");
  ToolBtnPrint->setText(QStringLiteral("打印一纸结算单"));
  connect(btnPrintRemark, &QToolButton::clicked, this, [this] { PrintLayout(true); });
  connect(btnSaveRemark, &QToolButton::clicked, this, [this] {
    zandor::settings::setSettingText(zandor::settings::ReceRemark, EdtReceRemark->text());
    zandor::settings::setSettingText(zandor::settings::PayRemark, EdtPayRemark->text());
  });
  connect(btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
  connect(btnRecal, &QToolButton::clicked, this, [this] { btnRecalClick(); });
  // Ticking sets the opening to 0 at once. Unticking does not bring the former figure back; the
  // next query fills it in again unless the clerk's own figure is chosen.
  connect(cbxYUE, &QCheckBox::toggled, this, [this](bool on) {
    if (on) EdtoldYUE->setText(QStringLiteral("0"));
  });
  // The base constructor connected the same signal earlier, and slots run in the order they were
  // connected. The chosen code is therefore already in the party box when the phone is looked up
  // by it.
  connect(cbxclient_id, &QComboBox::activated, this, [this] { ShowPartyPhone(); });
  Model()->setColumns({{"ORDER_DATE", "开单时间", Fmt::DateTime, Footer::Label, kTotal},
                       {"ORDER_NO", "单号", Fmt::Text, Footer::Count},
                       {"TITLE", "摘要"},
                       {"MONEY_M", "码洋", Fmt::Money, Footer::Sum},
                       {"YISHOUZJ", "实洋(应收增加)", Fmt::Money, Footer::Sum},
                       {"YISHOUJS", "付款(应收减少)", Fmt::Money, Footer::Sum},
                       {"YUE", "累计欠款", Fmt::Money},
                       {"REMARK", "备注"}});
}

// The phone or name shown belongs to a partner of the side just left, so it goes together with the
// code.
void TFAnanlyPayReceNew::SideChanged() {
  TSettleReportFrm::SideChanged();
  ClientPhone->clear();
}

// The partner's phone for the printed statement; a partner without one
// leaves the text as it was.
void TFAnanlyPayReceNew::ShowPartyPhone() {
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select phone from ") + arpPartyTable(Side()) + QStringLiteral(" where client_no = ?"),
                {wwDBDlgClient->text().trimmed()}) &&
      !q.eof() && !q.isNull(QStringLiteral("phone")))
    ClientPhone->setText(q.str(QStringLiteral("phone")));
}

// The picker hands its second column, the partner's name, to the text
// beside the box.
void TFAnanlyPayReceNew::PartyPicked(const std::optional<zandor::PartyPick>& p) {
  if (p) ClientPhone->setText(p->name);
}

void TFAnanlyPayReceNew::PartyLookedUp(const std::optional<zandor::documents::PartyMatch>& m) {
  // lookupPartyInto has put the found code into the party box by now, and that is where
  // ShowPartyPhone reads it.
  if (m && !wwDBDlgClient->text().trimmed().isEmpty() && !cbxclient_id->currentText().isEmpty()) ShowPartyPhone();
}

bool TFAnanlyPayReceNew::ToolBtnFindClick() {
  // A running balance only makes sense for a single partner, so unlike in the other windows the
  // party is required here.
  const QString party = PartyCode();
  if (party.isEmpty()) {
    ShowWarning(QStringLiteral("请选择供应商或客户！"));
    return false;
  }
  Decimal typedOpening;
  // A figure typed by the clerk is checked before anything is queried, so a bad one stops the run
  // with the old sheet still in place. The value itself is not used here, since btnRecalClick
  // reads the box again. With the zero box ticked the typed text does not matter and is not
  // checked.
  if (cbxYUESelf->isChecked() && !cbxYUE->isChecked() && !TypedOpening(&typedOpening)) return false;
  bool ok = false;
  const Decimal opening = oneSheetOpening(Side(), party, dtBegin->date(), &ok);
  if (!ok) {
    ShowMsgBox(QStringLiteral("查询出错，请检查条件!"), zandor::appTitle(), 0);
    return false;
  }
  // The label keeps the calculated opening in full, while the box gets it with two decimals, and
  // only when the clerk has not chosen to type it. The balance later starts from the box.
  lblYUE->setText(opening.toString());
  if (!cbxYUESelf->isChecked()) EdtoldYUE->setText(opening.toString(2));
  // Zero comes last, so it overrides both the calculated and the typed opening.
  if (cbxYUE->isChecked()) {
    EdtoldYUE->setText(QStringLiteral("0"));
    lblYUE->setText(QStringLiteral("0"));
  }
  // By now the box holds the opening that counts. btnRecalClick reads it from there and works the
  // balance into the rows just opened, so neither step can be moved behind it.
  if (!OpenQuery(oneSheetRows(Side(), party, dtBegin->date(), dtEnd->date()))) return false;
  btnRecalClick();
  return true;
}

void TFAnanlyPayReceNew::btnRecalClick() {
  if (!Model()->isOpen()) return;
  // Repeated here because the recalculation also has its own button, and the opening box may have
  // been edited since the last query.
  if (cbxYUE->isChecked()) {
    EdtoldYUE->setText(QStringLiteral("0"));
    lblYUE->setText(QStringLiteral("0"));
  }
  Decimal opening;
  // A figure that cannot be read leaves the rows, the closing label and RunningBalance as they
  // were.
  if (!TypedOpening(&opening)) return;
  ReportResult r = Result();
  // Starts at the opening and goes down the rows, adding what raises the debt and taking off what
  // was paid: from 100, a bill of 50 gives 150 and a payment of 30 then gives 120. If the
  // payment's row is deleted first, the sheet closes at 150. The closing figure is kept for the
  // label and for the printed endyue.
  RunningBalance = applyRunningBalance(r, opening);
  Model()->setResult(std::move(r));
  LabEndYUE->setText(closingBalanceLabel(RunningBalance));
}

bool TFAnanlyPayReceNew::TypedOpening(Decimal* out) {
  // The target is written even when the text is no number, so callers have to go by the returned
  // value.
  bool ok = false;
  *out = Decimal::fromString(EdtoldYUE->text().trimmed(), &ok);
  if (ok) return true;
  // never a balance the clerk did not type: "1,000" is no number here
  ShowWarning(QStringLiteral("此前余额请输入数字！"));
  EdtoldYUE->setFocus();
  // With the whole text selected, the next key replaces the wrong figure.
  EdtoldYUE->selectAll();
  return false;
}

bool TFAnanlyPayReceNew::btnDelClick() {
  const int row = DBGridEh1->currentRow();
  if (!Model()->isOpen() || row < 0 || row >= Result().rows.size()) {
    ShowWarning(QStringLiteral("删除失败!"));
    return false;
  }
  // Only the shown sheet changes; the document behind the row stays. The balances of the rows
  // below and the closing label keep their old figures until the recalculation button is pressed,
  // so several rows can be removed before recalculating once.
  ReportResult r = Result();
  r.rows.removeAt(row);
  Model()->setResult(std::move(r));
  ShowInfo(QStringLiteral("成功删除!"));
  return true;
}

QString TFAnanlyPayReceNew::TemplateName() const {
  return Side() == ArpSide::Client ? QStringLiteral("打印对帐单新销售") : QStringLiteral("打印对帐单新进货");
}

// endyue is the closing figure of the last recalculation, while byue is the text in the box now.
// After a change to the opening or the rows, recalculate before printing so that the two agree.
QMap<QString, QString> TFAnanlyPayReceNew::ReportVariables() const {
  return {{QStringLiteral("bdate"), FromDateCheck->isChecked() ? dateText(dtBegin->date()) : QString()},
          {QStringLiteral("edate"), ToDateCheck->isChecked() ? dateText(dtEnd->date()) : QString()},
          {QStringLiteral("endyue"), RunningBalance.toString()},
          {QStringLiteral("bclient"), cbxclient_id->currentText()},
          {QStringLiteral("byue"), EdtoldYUE->text()},
          {QStringLiteral("bphone"), ClientPhone->text()},
          {QStringLiteral("receremark"), EdtReceRemark->text()},
          {QStringLiteral("payremark"), EdtPayRemark->text()}};
}

bool TFAnanlyPayReceNew::PrintLayout(bool withRemarks) {
  // Needs a current row besides an open result, so an empty sheet is not printed.
  if (!Model()->isOpen() || DBGridEh1->currentRow() < 0) return false;
  // The sheet with remarks is a template of its own, named like the plain one with a suffix:
  // 打印对帐单新销售 becomes 打印对帐单新销售含备注. Both have to exist for each side.
  return PrintResult(TemplateName() + (withRemarks ? QStringLiteral("含备注") : QString()), ReportVariables());
}

void TFAnanlyPayReceNew::RowDoubleClicked(int row) {
  if (row < 0 || row >= Result().rows.size()) return;
  const bool client = Side() == ArpSide::Client;
  const Decimal m = decimalAt(Result(), row, QStringLiteral("money_m"));
  const Decimal paid = decimalAt(Result(), row, QStringLiteral("yishoujs"));
  const QString no = Result().value(row, QStringLiteral("order_no")).toString();
  // The row has no type field that is read here, so the document is told by the sign of its
  // amount: above zero a sale or purchase, below zero a return. A row without an amount but with a
  // payment is a receipt or payment. For a client, -80 opens TSAL_RejectFrm. With both at zero
  // nothing opens.
  if (m > Decimal())
    OpenDocument(client ? QStringLiteral("TSAL_SellFrm") : QStringLiteral("TPUR_LoadingFrm"),
                 client ? QStringLiteral("SAL_SELL_IN") : QStringLiteral("PUR_LOADING_IN"), no);
  else if (m < Decimal())
    OpenDocument(client ? QStringLiteral("TSAL_RejectFrm") : QStringLiteral("TPUR_RejectFrm"),
                 client ? QStringLiteral("SAL_REJECT_IN") : QStringLiteral("PUR_REJECT_IN"), no);
  else if (!paid.isZero())
    OpenDocument(client ? QStringLiteral("TF_rece") : QStringLiteral("TF_pay"),
                 client ? QStringLiteral("ARP_RECEIVE_IN") : QStringLiteral("ARP_PAYMENT_IN"), no);
}

// --- 结算统计 -----------------------------------------------------------------------------------

TFAnalyArp::TFAnalyArp(QWidget* parent) : TSettleReportFrm(QStringLiteral("收款"), QStringLiteral("付款"), false, parent) {
  setObjectName(QStringLiteral("FAnalyArp"));
  setWindowTitle(QStringLiteral("结算统计"));
  cbxISallPaid = new QCheckBox(QStringLiteral("不显示已付清的单位"), FilterPanel);
  cbxISallPaid->setObjectName(QStringLiteral("cbxISallPaid"));
  FilterLayout->addWidget(cbxISallPaid);
  cbxOrder->addItems({QStringLiteral("对方单位"), QStringLiteral("实洋"), QStringLiteral("其它费用"), QStringLiteral("已付款")});
  cbxOrder->setCurrentIndex(-1);
  // One row per partner. ORDER_NO does not hold a bill number here but the count of bills, which
  // is why it is formatted as a whole number and summed.
  Model()->setColumns({{"CLIENT_ID", "对方单位", Fmt::Text, Footer::Label, kTotal},
                       {"NAME", "单位名称", Fmt::Text, Footer::Count},
                       {"CONTACT", "联系人"},
                       {"MONEY_S", "金额", Fmt::Money, Footer::Sum},
                       {"OTHER_FEE", "其它费用", Fmt::Money, Footer::Sum},
                       {"PREPAID", "共计应付款", Fmt::Money, Footer::Sum},
                       {"PAID", "已付款", Fmt::Money, Footer::Sum},
                       {"OUTPAID", "未付款", Fmt::Money, Footer::Sum},
                       {"PHONE", "联系电话"},
                       {"ORDER_NO", "开单总计", Fmt::Int, Footer::Sum}});
}

ReportStatement TFAnalyArp::BuildQuery() {
  SettleStatsFilter f;
  f.party = PartyCode();
  f.dates = Dates();
  f.hidePaid = cbxISallPaid->isChecked();
  f.order = cbxOrder->currentIndex();
  return settlementStats(Side(), f);
}

QMap<QString, QString> TFAnalyArp::ReportVariables() const {
  return {{QStringLiteral("bdate"), FromDateCheck->isChecked() ? dateText(dtBegin->date()) : QString()},
          {QStringLiteral("edate"), ToDateCheck->isChecked() ? dateText(dtEnd->date()) : QString()}};
}

// --- 会员充值查询 ------------------------------------------------------------------------------

TFAnalyAddMoney::TFAnalyAddMoney(QWidget* parent) : TMDL_Analyse(parent) {
  setObjectName(QStringLiteral("FAnalyAddMoney"));
  setWindowTitle(QStringLiteral("会员充值查询"));
  wwDBMember = edit(FilterPanel, "wwDBMember");
  EdtOrderNo = edit(FilterPanel, "EdtOrderNo");
  edtRemark = edit(FilterPanel, "edtRemark");
  EdtKeepFrom = edit(FilterPanel, "EdtKeepFrom");
  EdtKeepTo = edit(FilterPanel, "EdtKeepTo");
  cbxOperator = combo(FilterPanel, "cbxOperator");
  bindFilter(cbxOperator, DM().OperatorList(), QStringLiteral("operator_name"));
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("会员号"), wwDBMember);
  auto* pick = new QPushButton(QStringLiteral("..."), FilterPanel);
  FilterLayout->addWidget(pick);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("单号"), EdtOrderNo);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("备注"), edtRemark);
  // The range takes in its lower end and leaves out the upper one: 100 to 200 finds a top-up of
  // 100 but not one of 200. Both boxes are free text and are passed on as typed.
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("余额充值>="), EdtKeepFrom);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("到<"), EdtKeepTo);
  addLabeled(FilterLayout, FilterPanel, QStringLiteral("操作员"), cbxOperator);
  // The preset times cover whole days, from the first second of the start date to the last second
  // of the end date.
  DTime1 = new QTimeEdit(QTime(0, 0, 0), this);
  DTime2 = new QTimeEdit(QTime(23, 59, 59), this);
  for (QTimeEdit* t : {DTime1, DTime2}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  // The order matters: position 5 already counts the time box put in at position 2.
  DateLayout->insertWidget(2, DTime1);
  DateLayout->insertWidget(5, DTime2);
  cbxOrder->addItems({QStringLiteral("开单时间"), QStringLiteral("单号"), QStringLiteral("会员号"), QStringLiteral("押金充值"),
                      QStringLiteral("余额充值"), QStringLiteral("操作员"), QStringLiteral("备注")});
  cbxOrder->setCurrentIndex(-1);
  EdtPass = edit(this, "EdtPass");
  EdtPass->setEchoMode(QLineEdit::Password);
  auto* repair = new QHBoxLayout;
  addLabeled(repair, this, QStringLiteral("零售消费较验执行密码"), EdtPass);
  repair->addWidget(new QLabel(QStringLiteral("较验功能仅适用于有零售消费记录，但没有零售单的情况！"), this));
  repair->addStretch(1);
  MainLayout->insertLayout(3, repair);
  btnCheck = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("较验&H"), "btnCheck");
  btnCheck->setToolTip(QStringLiteral("没有零售单的可以进行较验，将充值金额改为0，也就是没有消费的改回0。"));
  btnRecalc = TMDL_ReportFrm::AddToolButton(ToolBar, QStringLiteral("充值重算"), "btnRecalc");
  btnRecalc->setToolTip(QStringLiteral("重新该增加的增加，减少的减少"));
  connect(btnCheck, &QToolButton::clicked, this, [this] { btnCheckClick(); });
  connect(btnRecalc, &QToolButton::clicked, this, [this] { btnRecalcClick(); });
  // Enter runs the query straight away; no member search comes first, as it does in the party
  // boxes of the other windows.
  connect(wwDBMember, &QLineEdit::returnPressed, this, [this] { ToolBtnFindClick(); });
  connect(pick, &QPushButton::clicked, this, [this] {
    if (const auto p = zandor::PickParty(zandor::PartyKind::Member, wwDBMember->text(), this)) wwDBMember->setText(p->code);
  });
  Model()->setColumns({{"ORDER_DATE", "开单日期", Fmt::DateTime, Footer::Label, kTotal},
                       {"ORDER_NO", "单号", Fmt::Text, Footer::Count},
                       {"MEMBER_ID", "会员号"},
                       {"NAME", "会员姓名"},
                       {"MONEY_YJ", "押金充值", Fmt::Money, Footer::Sum},
                       {"MONEY_KEEP", "余额充值", Fmt::Money, Footer::Sum},
                       {"FFLOAT1", "积分充值", Fmt::Money},
                       {"OPERATOR", "操作员"},
                       {"REMARK", "备注"},
                       {"MEMBERKEEPMONEY", "充值后余额", Fmt::Money},
                       {"YAJIN", "充值后押金", Fmt::Money},
                       {"MEMBERKIND", "会员类型"},
                       {"EFFECTIVEDATE", "有效日期", Fmt::Date},
                       {"MONEY1", "积分", Fmt::Money},
                       {"CARDCOST", "会员折扣", Fmt::Discount},
                       {"MREMARK", "会员备注"}});
}

ReportStatement TFAnalyAddMoney::BuildQuery() {
  AddMoneyFilter f;
  f.member = wwDBMember->text();
  f.orderNo = EdtOrderNo->text().toUpper();
  f.remark = edtRemark->text().toUpper();
  f.keepFrom = EdtKeepFrom->text();
  f.keepTo = EdtKeepTo->text();
  f.operatorName = cbxOperator->currentText();
  f.useFrom = FromDateCheck->isChecked();
  f.from = dtBegin->date();
  f.fromTime = DTime1->time();
  f.useTo = ToDateCheck->isChecked();
  f.to = dtEnd->date();
  f.toTime = DTime2->time();
  f.order = cbxOrder->currentIndex();
  ReportStatement st;
  QString error;
  // The builder can refuse what was typed. Its message is then shown and an empty statement
  // returned, so a partly filled one never leaves this method.
  if (!addMoneyStatement(f, &st, &error)) {
    ShowWarning(error);
    return {};
  }
  return st;
}

bool TFAnalyAddMoney::btnCheckClick() {
  // Asked for before anything is changed. A wrong password stays in the box for correcting; a
  // right one is cleared at once, so each further repair needs it typed again.
  if (!checkExecPassword(QString::fromLatin1(kExecPassMemberCheck), EdtPass->text())) {
    ShowWarning(QStringLiteral("执行密码不对!"));
    return false;
  }
  EdtPass->clear();
  QStringList rows;
  // The repair is limited to the listed top-ups, so the filter of the last query decides what can
  // be changed. Without a query the list is empty.
  for (int i = 0; i < Result().rows.size(); ++i) rows << Result().value(i, QStringLiteral("order_no")).toString();
  const RepairOutcome out = repairDeductionsWithoutBill(rows);
  if (!out.ok) {
    ShowWarning(QStringLiteral("系统数据出错:") + out.error);
    return false;
  }
  // The grid is not queried again here, so it shows the amounts from before the repair until the
  // next query.
  ShowInfo(QStringLiteral("较验完成，共改正%1条记录！").arg(out.changed));
  return true;
}

bool TFAnalyAddMoney::btnRecalcClick() {
  QString typed;
  // Closing the prompt ends the action silently; only a wrong password gets a warning. It is
  // checked under a different key from the one used by btnCheckClick.
  if (!InputQuery(QStringLiteral("密码确认框"), QStringLiteral("请输入执行密码"), typed, true)) return false;
  if (!checkExecPassword(QString::fromLatin1(kExecPassMemberRecalc), typed)) {
    ShowWarning(QStringLiteral("执行密码不对!"));
    return false;
  }
  QStringList members;
  for (int i = 0; i < Result().rows.size(); ++i) {
    const QString m = Result().value(i, QStringLiteral("member_id")).toString();
    // A member with several top-ups is listed once per top-up but needs recomputing only once:
    // rows for M1, M2, M1 give the list M1, M2. Rows without a member number are passed over.
    if (!m.isEmpty() && !members.contains(m)) members << m;
  }
  const RepairOutcome out = recomputeMemberBalances(members);
  if (!out.ok) {
    ShowWarning(QStringLiteral("系统数据出错:") + out.error);
    return false;
  }
  ShowInfo(QStringLiteral("充值重算完成，共改正%1个会员！").arg(out.changed));
  return true;
}

// Has to run before one of these windows is opened by name. The texts are the keys given to
// ShowOrCreateForm, as with "TFAnanlyPayReceDetailOut" in the statement window, so they must match
// letter for letter. Each function builds its window only when called and gives it the passed
// widget as parent.
void registerSettlementReportForms() {
  using zandor::registerForm;
  registerForm(QStringLiteral("TFReport_Arp"), [](QWidget* o) { return new TFReport_Arp(o); });
  registerForm(QStringLiteral("TFARPHistory"), [](QWidget* o) { return new TFARPHistory(o); });
  registerForm(QStringLiteral("TFAnanlyPayRece"), [](QWidget* o) { return new TFAnanlyPayRece(o); });
  registerForm(QStringLiteral("TFAnanlyPayReceDetailOut"), [](QWidget* o) { return new TFAnanlyPayReceDetailOut(o); });
  registerForm(QStringLiteral("TFAnanlyPayReceNew"), [](QWidget* o) { return new TFAnanlyPayReceNew(o); });
  registerForm(QStringLiteral("TFAnalyArp"), [](QWidget* o) { return new TFAnalyArp(o); });
  registerForm(QStringLiteral("TFAnalyAddMoney"), [](QWidget* o) { return new TFAnalyAddMoney(o); });
}
