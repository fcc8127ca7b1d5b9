/*
 * Enters, edits, prints and settles one receipt or payment document at a time; kind_ picks the
 * captions, rights, tables and window names for the two uses. The data lives in doc_, a
 * SettlementDocument that is also the grid's model, and its signals lead back here: headerChanged
 * fills the boxes, linesChanged the totals, stateChanged the buttons. Typed header text travels
 * the other way when HeaderToDocument copies it, as a save does first. The constructor opens a
 * document before the combos have their lists, so FormShow binds the lists and shows the header
 * again. showing_ keeps ShowHeader from running while the boxes are being filled.
 */
#include "sales/F_multi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "documents/BillPrinting.h"
#include "foundation/GridDisplay.h"
#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "foundation/SmallDialogs.h"

using namespace zandor::settlement;

namespace {

// The shortcut context limits a key to the window holding the focus, so two open windows can both
// use Ctrl+S without clashing. Adding the action to the owner is what makes its key work even if
// it sits on no tool bar, and an empty key leaves the action without a shortcut.
QAction* makeAction(QWidget* owner, const QString& text, const QKeySequence& key = {}) {
  auto* a = new QAction(text, owner);
  if (!key.isEmpty()) a->setShortcut(key);
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  owner->addAction(a);
  return a;
}
}  // namespace

// Builds the widgets first, then connects the document's signals, and opens a document last, so
// that whatever ShowHeader, ShowFooter and UpdateButtons touch already exists when the first
// signal comes.
TF_multi::TF_multi(SettleKind kind, QWidget* parent)
    : TRootFrm(parent), kind_(kind), doc_(new SettlementDocument(kind, this)) {
  const bool rece = kind == SettleKind::Receipt;
  setObjectName(rece ? QStringLiteral("F_rece") : QStringLiteral("F_pay"));
  setWindowTitle(rece ? QStringLiteral("收款单") : QStringLiteral("付款单"));
  SQL = rece ? QStringLiteral("select * from arp_Rece ") : QStringLiteral("select * from arp_Pay ");
  Orderby = QStringLiteral(" order by billno");

  ToolBar1 = new QToolBar(this);
  acInsert = makeAction(this, QStringLiteral("增加&A"), QKeySequence(Qt::CTRL | Qt::Key_A));
  acEdit = makeAction(this, QStringLiteral("修改&E"), QKeySequence(Qt::CTRL | Qt::Key_E));
  acSave = makeAction(this, QStringLiteral("保存&S"), QKeySequence(Qt::CTRL | Qt::Key_S));
  btnCancel = makeAction(this, QStringLiteral("取消&Z"));
  acDelete = makeAction(this, QStringLiteral("删除&D"));
  acPrior = makeAction(this, QStringLiteral("前条&R"), QKeySequence(Qt::CTRL | Qt::Key_R));
  acNext = makeAction(this, QStringLiteral("后条&T"), QKeySequence(Qt::CTRL | Qt::Key_T));
  acRefresh = makeAction(this, QStringLiteral("刷新&R"), QKeySequence(Qt::Key_F5));
  acSearch = makeAction(this, QStringLiteral("查询&F"), QKeySequence(Qt::Key_F3));
  acPrint = makeAction(this, QStringLiteral("打印&P"), QKeySequence(Qt::CTRL | Qt::Key_P));
  acExcel = makeAction(this, QStringLiteral("导出&O"), QKeySequence(Qt::CTRL | Qt::Key_O));
  acClose = makeAction(this, QStringLiteral("关闭&Q"), QKeySequence(Qt::ALT | Qt::Key_F4));
  N2Audit = makeAction(this, QStringLiteral("审核"));
  for (QAction* a : {acInsert, acEdit, acSave, btnCancel, acDelete, acPrior, acNext, acRefresh, acSearch, acPrint,
                     acExcel, acClose})
    ToolBar1->addAction(a);
  // 审核 lives on the tool bar's pop-up menu only
  auto* popup = new QMenu(this);
  popup->addAction(N2Audit);
  ToolBar1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ToolBar1, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->popup(ToolBar1->mapToGlobal(at)); });
  acPrintPlain = new QAction(QStringLiteral("无明细打印格式"), this);
  acPrintDetail = new QAction(kind == SettleKind::Receipt ? QStringLiteral("含明细打印格式")
                                                          : QStringLiteral("有进货明细打印格式"),
                              this);
  PrintMenu = new QMenu(this);
  PrintMenu->addAction(acPrintPlain);
  PrintMenu->addAction(acPrintDetail);
  // With MenuButtonPopup the arrow opens the two formats while a press on the button itself still
  // triggers acPrint, which runs the same method as the plain format.
  if (auto* button = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(acPrint))) {
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setMenu(PrintMenu);
  }

  // The lambda copies the method pointer because guard's own arguments are gone by the time the
  // action fires. It takes methods returning void; acSaveExecute returns bool for closeEvent to
  // read, so it is connected through connectValidated instead.
  auto guard = [this](QAction* a, void (TF_multi::*fn)()) {
    connect(a, &QAction::triggered, this, [this, fn] { runValidated([this, fn] { (this->*fn)(); }); });
  };
  guard(acInsert, &TF_multi::acInsertExecute);
  guard(acEdit, &TF_multi::acEditExecute);
  connectValidated(acSave, &QAction::triggered, this, &TF_multi::acSaveExecute);
  guard(btnCancel, &TF_multi::btnCancelClick);
  guard(acDelete, &TF_multi::acDeleteExecute);
  guard(acPrior, &TF_multi::acPriorExecute);
  guard(acNext, &TF_multi::acNextExecute);
  guard(acRefresh, &TF_multi::acRefreshExecute);
  guard(acSearch, &TF_multi::acSearchExecute);
  guard(acPrint, &TF_multi::acPrintExecute);
  guard(acPrintPlain, &TF_multi::acPrintExecute);
  guard(acPrintDetail, &TF_multi::acPrintDetailExecute);
  guard(acExcel, &TF_multi::acExcelExecute);
  guard(N2Audit, &TF_multi::N2AuditClick);
  connect(acClose, &QAction::triggered, this, &QWidget::close);

  // header
  EdtParty = new QLineEdit(this);
  btnParty = new QPushButton(QStringLiteral("…"), this);
  cbxParty = new QComboBox(this);
  cbxParty->setMinimumWidth(200);
  lblPartyInfo = new QLabel(this);
  DBEdtBillNo = new QLineEdit(this);
  DBEdtBillNo->setReadOnly(true);
  DBBillDate = new QDateTimeEdit(this);
  DBBillDate->setCalendarPopup(true);
  DBEdtInvoice = new QLineEdit(this);
  DBEdtInvoice->setMaxLength(15);
  DBEdtRemark = new QLineEdit(this);
  DBEdtRemark->setMaxLength(50);
  DBcbxMoneyId = new QComboBox(this);
  DBInsertDate = new QDateTimeEdit(this);
  DBInsertDate->setCalendarPopup(true);
  DBcbxLibno = new QComboBox(this);
  lblLibName = new QLabel(this);
  DBEdtAmount = new QLineEdit(this);
  DBEdtAmount->setReadOnly(true);
  auto* head = new QGridLayout;
  int c = 0;
  // Puts the caption in column c and its box in c + 1. c is captured by reference and has to be
  // set before each call: with c = 3 in row 1 the date caption lands in column 3 and the date box
  // in column 4.
  auto add = [&](int row, const QString& caption, QWidget* w) {
    head->addWidget(new QLabel(caption, this), row, c);
    head->addWidget(w, row, c + 1);
  };
  add(0, rece ? QStringLiteral("客户代码") : QStringLiteral("供应商代码"), EdtParty);
  head->addWidget(btnParty, 0, 2);
  head->addWidget(cbxParty, 0, 3, 1, 2);
  head->addWidget(lblPartyInfo, 0, 5, 1, 5);
  c = 0;
  add(1, rece ? QStringLiteral("收款单号") : QStringLiteral("付款单号"), DBEdtBillNo);
  c = 3;
  add(1, rece ? QStringLiteral("收款日期") : QStringLiteral("付款日期"), DBBillDate);
  c = 5;
  add(1, QStringLiteral("票据号码"), DBEdtInvoice);
  c = 7;
  add(1, rece ? QStringLiteral("收款方式") : QStringLiteral("付款方式"), DBcbxMoneyId);
  c = 0;
  add(2, QStringLiteral("备注"), DBEdtRemark);
  c = 3;
  add(2, QStringLiteral("开单日期"), DBInsertDate);
  c = 5;
  add(2, QStringLiteral("仓号"), DBcbxLibno);
  head->addWidget(lblLibName, 2, 7);
  c = 8;
  add(2, QStringLiteral("本单总金额"), DBEdtAmount);

  // list conditions
  cbxStart = new QCheckBox(QStringLiteral("起始时间"), this);
  dtpStart = new QDateEdit(this);
  dtpStart->setCalendarPopup(true);
  cbxEnd = new QCheckBox(QStringLiteral("结束时间"), this);
  dtpEnd = new QDateEdit(this);
  dtpEnd->setCalendarPopup(true);
  cbxState = new QComboBox(this);
  // The position in this list is what btnQryClick passes on as the filter's state, so the order
  // carries meaning: 0 is open bills plus prepayments, 3 is everything. Both kinds must keep the
  // same order, and a new entry must not shift the others.
  cbxState->addItems(rece ? QStringList{QStringLiteral("未收+预付款"), QStringLiteral("已收款"), QStringLiteral("预收款"),
                                        QStringLiteral("所有"), QStringLiteral("未收")}
                          : QStringList{QStringLiteral("未付+预付款"), QStringLiteral("已付款"), QStringLiteral("预付款"),
                                        QStringLiteral("所有"), QStringLiteral("未付款")});
  cbxMode = new QComboBox(this);
  cbxUseLib = new QCheckBox(QStringLiteral("查询结果时使用仓号条件"), this);
  cbxMultiSel = new QCheckBox(QStringLiteral("多选"), this);
  btnQry = new QPushButton(QStringLiteral("查询结果&L"), this);
  btnCalc = new QPushButton(QStringLiteral("计算器&C"), this);
  btnHistoryQry = new QPushButton(QStringLiteral("历史查询&W"), this);
  btnDel = new QPushButton(QStringLiteral("删除明细&X"), this);
  auto* cond = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{cbxStart, dtpStart, cbxEnd, dtpEnd}) cond->addWidget(w);
  cond->addWidget(new QLabel(QStringLiteral("款项状态"), this));
  cond->addWidget(cbxState);
  cond->addWidget(new QLabel(QStringLiteral("结算方式"), this));
  cond->addWidget(cbxMode);
  for (QWidget* w : std::initializer_list<QWidget*>{cbxUseLib, cbxMultiSel, btnQry, btnCalc, btnHistoryQry, btnDel})
    cond->addWidget(w);
  cond->addStretch();

  DBGridEh1 = new QTableView(this);
  DBGridEh1->setModel(doc_);
  DBGridEh1->setEditTriggers(QAbstractItemView::AllEditTriggers);
  DBGridEh1->installEventFilter(this);
  DBGridEh1->viewport()->installEventFilter(this);
  // Enter in a cell editor goes down as Enter in the grid does; the grid's
  // delegate is given here, so the one it is shown with is the one heard
  DBGridEh1->setItemDelegate(new zandor::TGridDelegate(DBGridEh1));
  // Qt's item delegates send SubmitModelCache when Enter ends the editor, but RevertModelCache for
  // Esc and EditNextItem for Tab, so testing the hint lets Enter alone move the cursor down.
  connect(DBGridEh1->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::SubmitModelCache) MoveToNextRow();
          });
  lblFooter = new QLabel(this);

  EdtTotal = new QLineEdit(this);
  cbxYFK = new QCheckBox(QStringLiteral("预付款"), this);
  cbxFirstMoney = new QCheckBox(QStringLiteral("期初余额)"), this);
  cbxYFKAuto = new QCheckBox(QStringLiteral("预付款自动冲减"), this);
  CheckBox1 = new QCheckBox(rece ? QStringLiteral("自动收款") : QStringLiteral("自动付款"), this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(rece ? QStringLiteral("收款总金额") : QStringLiteral("付款总金额"), this));
  bottom->addWidget(EdtTotal);
  bottom->addWidget(cbxYFK);
  bottom->addWidget(new QLabel(QStringLiteral("("), this));
  bottom->addWidget(cbxFirstMoney);
  bottom->addWidget(cbxYFKAuto);
  bottom->addWidget(CheckBox1);
  bottom->addStretch();

  auto* root = new QVBoxLayout(this);
  root->addWidget(ToolBar1);
  root->addLayout(head);
  root->addLayout(cond);
  root->addWidget(DBGridEh1, 1);
  root->addWidget(lblFooter);
  root->addLayout(bottom);

  connectValidated(btnParty, &QPushButton::clicked, this, &TF_multi::PartyPickerClick);
  // textActivated comes from a choice by the user and not from setCurrentIndex, so ShowHeader can
  // select an entry without coming back here. An entry reads code-name, and the part before the
  // first dash is the code: "1001-新华书店" gives "1001". The document gets the code later, through
  // HeaderToDocument.
  connect(cbxParty, &QComboBox::textActivated, this, [this](const QString& t) {
    if (doc_->isEditing()) EdtParty->setText(t.section(QLatin1Char('-'), 0, 0));
  });
  connectValidated(btnQry, &QPushButton::clicked, this, &TF_multi::btnQryClick);
  connect(btnCalc, &QPushButton::clicked, this, [this] { OpenCalculator(this); });
  connectValidated(btnHistoryQry, &QPushButton::clicked, this, &TF_multi::btnHistoryQryClick);
  connectValidated(btnDel, &QPushButton::clicked, this, &TF_multi::btnDelClick);
  connectValidated(DBGridEh1, &QTableView::doubleClicked, this, &TF_multi::DBGridEh1DblClick);
  // These four boxes are bound to clicked, which setChecked() does not send. The code can
  // therefore clear a tick, as acInsertExecute and btnQryClick do, without setting off settleAll
  // or prepaymentOffset on the lines.
  connectValidated(cbxYFK, &QCheckBox::clicked, this, &TF_multi::cbxYFKClick);
  connectValidated(cbxFirstMoney, &QCheckBox::clicked, this, &TF_multi::cbxFirstMoneyClick);
  connectValidated(cbxYFKAuto, &QCheckBox::clicked, this, &TF_multi::cbxYFKAutoClick);
  connectValidated(CheckBox1, &QCheckBox::clicked, this, &TF_multi::CheckBox1Click);
  // Multiple selection works on whole rows, because btnDelClick reads selectedRows(), which
  // reports a row when all its cells are selected. Cell editing is switched off meanwhile, so a
  // click extends the selection and does not open an editor.
  connect(cbxMultiSel, &QCheckBox::toggled, this, [this](bool on) {
    DBGridEh1->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    DBGridEh1->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    DBGridEh1->setEditTriggers(on ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
  });
  // Shows the name beside the warehouse number. Text that is not a number skips the query, and a
  // failed query or an unknown number empties the label, so the name of the previous warehouse
  // never stays behind.
  connect(DBcbxLibno, &QComboBox::currentTextChanged, this, [this](const QString& lib) {
    TbtAdoQuery q;
    bool ok = false;
    const int n = lib.toInt(&ok);
    lblLibName->setText(ok && q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where lib_no = ?"),
                                         QVariantList{n}) && !q.eof()
                            ? q.str(QStringLiteral("lib_name"))
                            : QString());
  });
  connect(doc_, &SettlementDocument::headerChanged, this, &TF_multi::ShowHeader);
  connect(doc_, &SettlementDocument::linesChanged, this, &TF_multi::ShowFooter);
  connect(doc_, &SettlementDocument::stateChanged, this, &TF_multi::UpdateButtons);

  // Ticked from the start, so the first query is limited by date and btnQryClick does not ask its
  // question about a long search.
  cbxStart->setChecked(true);
  // the newest document, or the one another window asked for
  const auto requested = TakeOpenBill(ClassName());
  const QString no = requested ? *requested : doc_->locate(QStringLiteral("<>"));
  runValidated([this, no] { doc_->open(no); });
  EnterBrowse();
}

// The key under which other windows leave a request for this one: TakeOpenBill looks it up in the
// constructor and in LocateBillByInsertDate. The two kinds need different names, or a receipt's
// number could be taken by the payment window.
QString TF_multi::ClassName() const {
  return kind_ == SettleKind::Receipt ? QStringLiteral("TF_rece") : QStringLiteral("TF_pay");
}

// The context handed to the document for new bills, saves, deletions and audits. It is built
// afresh for each call, so it follows the current application state; the station code is added
// from what FormShow read.
zandor::documents::BillContext TF_multi::Context() const {
  auto c = zandor::documents::BillContext::fromAppState();
  c.stationBillCode = stationCode_;
  return c;
}

// Runs on each showing: rereads the station's settings, binds the combos to their lists and sets
// both dates to today. A party list narrowed by a search is replaced by the full one here.
void TF_multi::FormShow() {
  TRootFrm::FormShow();
  stationCode_ = zandor::settings::settingText(zandor::settings::BillNo);
  if (stationCode_.trimmed().isEmpty()) stationCode_ = QStringLiteral("0");
  cbxUseLib->setChecked(zandor::settings::settingOn(zandor::settings::ArpLibNo));
  // Held until all lists are bound. A ShowHeader during that time would look for the document's
  // values in half-filled combos; the call after the flag is cleared does it once, with the lists
  // complete.
  showing_ = true;
  BindLookup(cbxMode, DM().qryJxcMode(), QStringLiteral("key_word"), true);
  BindLookup(DBcbxMoneyId, DM().qryMoneyClass(), QStringLiteral("key_word"));
  BindLookup(DBcbxLibno, DM().qryLib(), QStringLiteral("lib_no"));
  const bool rece = kind_ == SettleKind::Receipt;
  BindLookup(cbxParty, DM().PartyList(rece ? QStringLiteral("bas_client") : QStringLiteral("bas_provide"), rece, true),
             QStringLiteral("entry"));
  // Takes away whatever entry the binding selected, so that no party appears chosen before
  // ShowHeader selects the document's own.
  cbxParty->setCurrentIndex(-1);
  dtpStart->setDate(QDate::currentDate());
  dtpEnd->setDate(QDate::currentDate());
  showing_ = false;
  ShowHeader();
  UpdateButtons();
}

void TF_multi::FillPartyCombo(const QString& sql, const QVariantList& params) {
  // the parties a search found, until the window is shown again
  UnbindLookup(cbxParty);
  cbxParty->clear();
  TbtAdoQuery q;
  // Entries are built as code-name with the code trimmed, the same form TakeParty and ShowHeader
  // search for with findText; another form would make them miss the entry. If the query fails the
  // combo stays empty.
  if (q.OpenSQL(sql, params))
    for (; !q.eof(); q.next())
      cbxParty->addItem(q.str(QStringLiteral("client_no")).trimmed() + QStringLiteral("-") +
                        q.str(QStringLiteral("name")));
}

// Reloads the document on screen. The number is copied to a local first, so it does not depend on
// the header that open() fills again, and a failed reload leaves through Abort().
void TF_multi::OpenBill() {
  const QString no = doc_->header().billNo;
  if (!doc_->open(no)) Abort();
}

// Brings the window to browsing whatever state the document is in, dropping an edit in progress
// without a question. The buttons are set explicitly, so they are right even if no state change
// was signalled.
void TF_multi::EnterBrowse() {
  if (doc_->isEditing()) doc_->cancel();
  UpdateButtons();
}

// Browsing and editing each have their set of commands and editable boxes.
void TF_multi::UpdateButtons() {
  // Inserting is the narrower state: listing open bills and marking a document as prepayment or
  // opening balance are offered for a new document and not for one being modified. 审核 is in none
  // of these lists, since N2AuditClick handles browsing and editing alike.
  const bool editing = doc_->isEditing();
  const bool inserting = doc_->state() == zandor::EditState::Insert;
  for (QAction* a : {acInsert, acEdit, acDelete, acPrior, acNext, acRefresh, acSearch, acPrint, acExcel})
    a->setEnabled(!editing);
  // the query and history windows come with the reports
  acSearch->setEnabled(!editing && zandor::isFormRegistered(QStringLiteral("TFReport_Arp")));
  btnHistoryQry->setEnabled(zandor::isFormRegistered(QStringLiteral("TFARPHistory")));
  acSave->setEnabled(editing);
  btnCancel->setEnabled(editing);
  for (QWidget* w : std::initializer_list<QWidget*>{EdtParty, btnParty, cbxParty, btnDel, EdtTotal, CheckBox1,
                                                    cbxYFKAuto})
    w->setEnabled(editing);
  for (QLineEdit* e : {DBEdtInvoice, DBEdtRemark}) e->setReadOnly(!editing);
  // The date of a payment cannot be changed by hand in either state, while a receipt's date opens
  // up with editing.
  DBBillDate->setReadOnly(!editing || kind_ == SettleKind::Payment);
  DBInsertDate->setReadOnly(!editing);
  DBcbxMoneyId->setEnabled(editing);
  // A user tied to one warehouse sees the number but cannot change it; LocateBillByInsertDate
  // applies the same setting when it looks for a neighbour.
  DBcbxLibno->setEnabled(editing && AppState().LibNoFree);
  btnQry->setEnabled(inserting);
  cbxYFK->setEnabled(inserting);
  cbxFirstMoney->setEnabled(inserting);
}

// Copies the document's header into the boxes, overwriting what is typed there. Text that must
// survive has to reach the document first, which is why N2AuditClick calls HeaderToDocument and
// TakeParty sets custNo before this runs.
void TF_multi::ShowHeader() {
  if (showing_) return;
  showing_ = true;
  const SettleHeader& h = doc_->header();
  DBEdtBillNo->setText(h.billNo);
  EdtParty->setText(h.custNo);
  // A date box ignores an invalid date and would go on showing the previous document's, so a
  // missing date is shown as 2000-01-01 00:00.
  DBBillDate->setDateTime(h.billDate.isValid() ? h.billDate : QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
  DBInsertDate->setDateTime(h.insertDate.isValid() ? h.insertDate : QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
  DBEdtInvoice->setText(h.invoiceNo);
  DBEdtRemark->setText(h.remark);
  // A stored value that has left the lookup list is added back, so an old document still shows
  // what it was saved with. An empty value gets no entry of its own; the warehouse below is
  // treated the same way.
  if (!h.moneyId.isEmpty() && DBcbxMoneyId->findText(h.moneyId) < 0) DBcbxMoneyId->addItem(h.moneyId);
  DBcbxMoneyId->setCurrentIndex(DBcbxMoneyId->findText(h.moneyId));
  const QString lib = h.libNo.toString();
  if (!lib.isEmpty() && DBcbxLibno->findText(lib) < 0) DBcbxLibno->addItem(lib);
  DBcbxLibno->setCurrentIndex(DBcbxLibno->findText(lib));
  DBEdtAmount->setText(h.amount.toString(4));
  // While editing, the two ticks are the clerk's input, read by acSaveExecute, and must not be
  // reset from the stored header. In browsing an opening balance ticks both boxes, since it counts
  // as a kind of prepayment.
  if (!doc_->isEditing()) {
    cbxYFK->setChecked(h.fstr1 == kPrepayment || h.fstr1 == kOpeningBalance);
    cbxFirstMoney->setChecked(h.fstr1 == kOpeningBalance);
  }
  QString info;
  if (!h.custNo.isEmpty()) {
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select name, address, postcode, phone, contact, fax, ffloat4 from ") +
                      doc_->kindInfo().partyTable + QStringLiteral(" where client_no = ?"),
                  QVariantList{h.custNo}) &&
        !q.eof()) {
      info = q.str(QStringLiteral("name")) + QStringLiteral("  地址：") + q.str(QStringLiteral("address")) +
             QStringLiteral("  邮编：") + q.str(QStringLiteral("postcode")) + QStringLiteral("  电话：") +
             q.str(QStringLiteral("phone")) + QStringLiteral("  联系人：") + q.str(QStringLiteral("contact")) +
             QStringLiteral("  传真：") + q.str(QStringLiteral("fax"));
      // the client's amount owed as the database keeps it
      if (kind_ == SettleKind::Receipt)
        info += QStringLiteral("  尚欠：") + q.dec(QStringLiteral("ffloat4")).toString(2);
      // Selects the entry matching both code and name. If the list lacks it, findText returns -1
      // and the combo shows no choice, which is better than the party of the document shown
      // before.
      const int i = cbxParty->findText(h.custNo + QStringLiteral("-") + q.str(QStringLiteral("name")));
      cbxParty->setCurrentIndex(i);
    }
  }
  lblPartyInfo->setText(info);
  showing_ = false;
  ShowFooter();
}

// Builds the totals line from the columns that have a footer. The column whose footer is the label
// 总计： is skipped, as the label is put in front once: a column headed 金额 with footer 120.00 gives
// "总计：金额:120.00".
void TF_multi::ShowFooter() {
  QStringList parts;
  for (int c = 0; c < doc_->columnCount(); ++c) {
    const QString f = doc_->footer(c);
    if (!f.isEmpty() && f != QStringLiteral("总计："))
      parts << doc_->headerData(c, Qt::Horizontal).toString() + QStringLiteral(":") + f;
  }
  lblFooter->setText(QStringLiteral("总计：") + parts.join(QStringLiteral("  ")));
  // In an ordinary document the header amount follows the sum paid on the lines after each change.
  // A prepayment's amount is not derived that way and is left alone. The box is tested besides the
  // document because a fresh tick reaches the document only when it is saved.
  if (doc_->isEditing() && !doc_->isPrepayment() && !cbxYFK->isChecked()) {
    doc_->editHeader().amount = doc_->linesPaidSum();
    DBEdtAmount->setText(doc_->header().amount.toString(4));
  }
}

// Moves the typed header into the document; callers make sure it is being edited. The amount is
// left out, as ShowFooter keeps it, and the prepayment ticks travel in SaveInput. Call it before
// anything that may trigger ShowHeader, or the typed text is replaced.
void TF_multi::HeaderToDocument() {
  SettleHeader& h = doc_->editHeader();
  h.custNo = EdtParty->text().trimmed();
  h.billDate = DBBillDate->dateTime();
  h.insertDate = DBInsertDate->dateTime();
  h.invoiceNo = DBEdtInvoice->text().trimmed();
  h.remark = DBEdtRemark->text();
  h.moneyId = DBcbxMoneyId->currentText();
  bool ok = false;
  // Text that is not a number, such as an empty box, leaves the document's warehouse as it was
  // instead of turning it into 0.
  const int lib = DBcbxLibno->currentText().toInt(&ok);
  if (ok) h.libNo = lib;
}

void TF_multi::LocateBillByInsertDate(const QString& op) {
  // a request of another window takes the place of the neighbour
  if (const auto requested = TakeOpenBill(ClassName())) {
    doc_->open(*requested);
    return;
  }
  // A user free to choose warehouses passes a null value, others their default number, so the
  // search for the neighbour can be limited to it.
  const QVariant lib = AppState().LibNoFree ? QVariant() : QVariant(AppState().DefaultLibNo);
  const QString no = doc_->locate(op, lib);
  // An empty number means there is no neighbour in that direction; the document on screen then
  // stays.
  if (!no.isEmpty()) doc_->open(no);
}

void TF_multi::acInsertExecute() {
  const bool rece = kind_ == SettleKind::Receipt;
  if (doc_->isEditing() || !CheckRight(rece ? QStringLiteral("ARP_RECEIVE_IN") : QStringLiteral("ARP_PAYMENT_IN")))
    return;
  // When startNew refuses, nothing on screen has been touched yet, so the document being browsed
  // remains as it was.
  if (!doc_->startNew(Context())) return;
  // ShowHeader leaves the ticks alone during editing, so those of the document browsed before
  // would carry over into the new one if they were not cleared here.
  cbxYFK->setChecked(false);
  cbxFirstMoney->setChecked(false);
  cbxYFKAuto->setChecked(false);
  CheckBox1->setChecked(false);
  EdtTotal->setText(QStringLiteral("0"));
  UpdateButtons();
  EdtParty->setFocus();
}

void TF_multi::acEditExecute() {
  const bool rece = kind_ == SettleKind::Receipt;
  if (doc_->isEditing() || !CheckRight(rece ? QStringLiteral("ARP_RECEIVE_MODI") : QStringLiteral("ARP_PAYMENT_MODI")))
    return;
  // editRefusal gives the reason as text, and an empty text means the document may be changed. It
  // is asked before beginModify, so a refused document stays in browsing.
  const QString refusal = doc_->editRefusal(Context());
  if (!refusal.isEmpty()) {
    ShowWarning(refusal);
    return;
  }
  doc_->beginModify();
  EdtTotal->setText(doc_->header().amount.toString(4));
  UpdateButtons();
}

// Returns true once the document is stored. A false result leaves it in editing with the input
// intact, and closeEvent relies on that to keep the window open.
bool TF_multi::acSaveExecute() {
  if (!doc_->isEditing()) return false;
  // Moving the focus from the cell editor to the grid makes the editor hand over its value. This
  // has to come before the save, or the last amount typed would be missing from it.
  if (QWidget* editor = QApplication::focusWidget(); editor && DBGridEh1->isAncestorOf(editor))
    DBGridEh1->setFocus();  // ends a pending cell edit
  HeaderToDocument();
  SettlementDocument::SaveInput in;
  in.party = EdtParty->text();
  in.prepayment = cbxYFK->isChecked();
  in.openingBalance = cbxFirstMoney->isChecked();
  in.totalText = EdtTotal->text();
  if (!doc_->save(in, Context())) {
    if (EdtParty->text().trimmed().isEmpty()) EdtParty->setFocus();
    return false;
  }
  UpdateButtons();
  return true;
}

void TF_multi::btnCancelClick() {
  if (!doc_->isEditing()) return;
  doc_->cancel();
  UpdateButtons();
}

void TF_multi::acDeleteExecute() {
  if (doc_->isEditing() || doc_->header().billNo.isEmpty()) return;
  // The refusal is checked before the question, so the clerk is not asked to confirm a deletion
  // that cannot take place.
  if (const QString refusal = doc_->deleteRefusal(Context()); !refusal.isEmpty()) {
    ShowWarning(refusal);
    return;
  }
  if (!AskYesNo(QStringLiteral("真的要删除这张单据吗？"), QStringLiteral("确认"))) return;
  doc_->remove(Context());
}

void TF_multi::acPriorExecute() { LocateBillByInsertDate(QStringLiteral("<")); }
void TF_multi::acNextExecute() { LocateBillByInsertDate(QStringLiteral(">")); }
void TF_multi::acRefreshExecute() { OpenBill(); }

void TF_multi::acSearchExecute() {
  if (CheckRight(QStringLiteral("BILL_LIST"))) zandor::ShowOrCreateForm(QStringLiteral("TFReport_Arp"), parentWidget());
}

// The document with its lines on the kind's template (收款单 / 付款单).
void TF_multi::acPrintExecute() { PrintDocument(doc_->kindInfo().docName, false); }

void TF_multi::acPrintDetailExecute() { PrintDocument(doc_->kindInfo().docName + QStringLiteral("明细"), true); }

// Fills the report with the datasets header, lines and company, plus books for the detailed
// format, then shows it. It works on a stored document in browsing only, so the paper matches the
// database and not a half-typed edit.
void TF_multi::PrintDocument(const QString& name, bool books) {
  const SettleHeader& h = doc_->header();
  if (h.billNo.isEmpty() || doc_->isEditing()) return;
  using namespace zandor::platform;
  ReportEngine engine;
  QString error;
  // Failed is the starting value, so a template that does not load ends in the same warning as a
  // failed print. A result that is neither Failed nor Printed passes both tests below and changes
  // nothing.
  PrintResult result = PrintResult::Failed;
  // the bill whose books the detailed format lists: the current line's
  const QModelIndex cur = DBGridEh1->currentIndex();
  // With no current cell the first line stands in, and a document without lines gives an empty
  // number.
  const QString outNo =
      doc_->lineCount() > 0 ? doc_->line(cur.isValid() ? cur.row() : 0).outNo : QString();
  std::shared_ptr<TableDataset> bookLines;
  if (books) {
    const bool rece = kind_ == SettleKind::Receipt;
    TbtAdoQuery q;
    // The join through the detail table limits the books to a bill that this document settles:
    // outNo has to appear among the lines of this billno. If the query fails the method returns
    // before any report is built.
    if (!q.OpenSQLMsg(QStringLiteral("select b.book_id, b.book_name, b.price, b.seq_no, b.number, b.publish, "
                                     "b.discount, b.money_dm, b.money_ds from ") +
                          (rece ? QStringLiteral("arp_recedetail a, vwsal_selldetail b, arp_rece c ")
                                : QStringLiteral("arp_paydetail a, vwpur_loaddetail b, arp_pay c ")) +
                          QStringLiteral("where c.billno = a.billno and a.outno = b.order_no and b.order_no = ? "
                                         "and a.billno = ? order by b.seq_no"),
                      QVariantList{outNo, h.billNo}))
      return;
    // One list serves both as column names and as the order in which values are read, so names and
    // values cannot drift apart when a field is added.
    const QStringList fields{QStringLiteral("BOOK_ID"), QStringLiteral("BOOK_NAME"), QStringLiteral("PRICE"),
                             QStringLiteral("SEQ_NO"), QStringLiteral("NUMBER"), QStringLiteral("PUBLISH"),
                             QStringLiteral("DISCOUNT"), QStringLiteral("MONEY_DM"), QStringLiteral("MONEY_DS")};
    QVector<QVariantList> rows;
    for (; !q.eof(); q.next()) {
      QVariantList row;
      for (const QString& f : fields) row << q.value(f);
      rows << row;
    }
    bookLines = std::make_shared<TableDataset>(fields, rows);
  }
  if (engine.loadTemplate(zandor::documents::templateFolder(), name, &error)) {
    // The client's name is everything after the first dash of the combo entry, so a dash inside
    // the name is kept: "1001-新华-东店" gives "新华-东店".
    QVariantMap head{{QStringLiteral("BILLNO"), h.billNo},
                     {QStringLiteral("BILLDATE"), h.billDate},
                     {QStringLiteral("MONEY_ID"), h.moneyId},
                     {QStringLiteral("CUSTNO"), h.custNo},
                     {QStringLiteral("CLIENTNAME"), cbxParty->currentText().section(QLatin1Char('-'), 1)},
                     {QStringLiteral("INVOICENO"), h.invoiceNo},
                     {QStringLiteral("REMARK"), h.remark},
                     {QStringLiteral("AMOUNT"), h.amount.toDouble()},
                     {QStringLiteral("OPERATOR"), h.operatorName},
                     {QStringLiteral("FAUDIT_NAME"), h.auditName},
                     {QStringLiteral("OUTNO"), outNo}};
    engine.setDataset(QStringLiteral("header"), std::make_shared<TableDataset>(TableDataset::fromRecord(head)));
    if (bookLines) engine.setDataset(QStringLiteral("books"), bookLines);
    // Maps each field name to its column number, so the template asks for line values by name and
    // does not depend on the order of the grid's columns.
    QHash<QString, int> cols;
    for (int c = 0; c < doc_->columnCount(); ++c)
      cols.insert(doc_->headerField(c), c);
    engine.setDataset(QStringLiteral("lines"), std::make_shared<ModelDataset>(doc_, cols));
    // STORE_NAME goes in first and the fields of the company's first row after it; a company field
    // of the same name would replace it, as insert overwrites an existing key. Without a company
    // row the shop name is still there.
    QVariantMap shop{{QStringLiteral("STORE_NAME"), AppState().StoreName}};
    TLookupQuery* company = DM().Qry_company();
    if (company->rowCount() > 0)
      for (int c = 0; c < company->record(0).count(); ++c)
        shop.insert(company->record(0).fieldName(c).toUpper(), company->record(0).value(c));
    engine.setDataset(QStringLiteral("company"), std::make_shared<TableDataset>(TableDataset::fromRecord(shop)));
    result = zandor::documents::ShowReport(engine, this);
  }
  if (result == PrintResult::Failed) {
    ShowWarning(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
                QStringLiteral("安装打印机"));
    return;
  }
  // Counts completed prints only. coalesce makes the first one work on a row whose counter is
  // null: null becomes 0 and then 1, where null + 1 would stay null.
  if (result == PrintResult::Printed) {
    TbtAdoQuery q;
    q.RunSQL(QStringLiteral("update ") + doc_->kindInfo().table +
                 QStringLiteral(" set print_num = coalesce(print_num, 0) + 1 where billno = ?"),
             QVariantList{h.billNo});
  }
}

void TF_multi::acExcelExecute() { ExportGrid(DBGridEh1, QStringLiteral("收付款单")); }

void TF_multi::N2AuditClick() {
  if (doc_->header().billNo.isEmpty()) return;
  // the boxes being edited are shown again with the audit mark
  if (doc_->isEditing()) HeaderToDocument();
  doc_->audit(Context());
}

// Goes one line down in the same column and stays put on the last line: of 3 lines, row 1 moves to
// row 2, and from row 2 the test 2 + 1 < 3 fails. Both Enter in the grid and Enter in a cell
// editor end here.
void TF_multi::MoveToNextRow() {
  const QModelIndex cur = DBGridEh1->currentIndex();
  if (cur.isValid() && cur.row() + 1 < doc_->lineCount()) DBGridEh1->setCurrentIndex(cur.siblingAtRow(cur.row() + 1));
}

void TF_multi::btnQryClick() {
  if (!cbxStart->isChecked() &&
      !AskYesNo(QStringLiteral("您没有选中“起始时间”,查询可能需要一段时间,是否继续?"), QStringLiteral("是否继续?")))
    return;
  if (doc_->state() != zandor::EditState::Insert) return;
  // The filter is taken from the boxes as they stand, so a party code typed but not yet confirmed
  // with Enter counts too. A warehouse box without a number gives 0, and useLib tells whether the
  // warehouse condition is wanted.
  OpenBillFilter f;
  f.party = EdtParty->text().trimmed();
  f.useStart = cbxStart->isChecked();
  f.start = dtpStart->date();
  f.useEnd = cbxEnd->isChecked();
  f.end = dtpEnd->date();
  f.state = cbxState->currentIndex();
  f.mode = cbxMode->currentText();
  f.useLib = cbxUseLib->isChecked();
  f.libNo = DBcbxLibno->currentText().toInt();
  f.storeNo1 = AppState().StoreNo1;
  // the start date keeps older bills out of the list: the clerk is told how many
  if (doc_->listOpenBills(f)) {
    if (const int older = doc_->openBillsBefore(f); older > 0)
      ShowInfo(QStringLiteral("起始时间%1以前还有%2张符合条件的单据没有列出，要列出请把起始时间改早或不选“起始时间”再查询。")
                   .arg(f.start.toString(QStringLiteral("yyyy/MM/dd")))
                   .arg(older));
    // the party's balance counts every shop's bills; the list only this one's
    if (const int elsewhere = doc_->openBillsOfOtherDepartments(f); elsewhere > 0)
      ShowInfo(QStringLiteral("还有%1张符合条件的单据是其他门店的，没有列出，只能在其所属门店收款。").arg(elsewhere));
  }
  // The ticks belonged to the earlier lines. Cleared, they let the next click on either box act on
  // the new list as a fresh choice.
  CheckBox1->setChecked(false);
  cbxYFKAuto->setChecked(false);
}

void TF_multi::btnDelClick() {
  if (!doc_->isEditing() || doc_->lineCount() == 0) return;
  if (cbxMultiSel->isChecked()) {
    if (!AskYesNo(QStringLiteral("真的要删除选中的明细吗"), QStringLiteral("确认"))) return;
    QList<int> rows;
    for (const QModelIndex& i : DBGridEh1->selectionModel()->selectedRows()) rows << i.row();
    // Rows go from the bottom up, since a removal moves the rows below it. With rows 2 and 5
    // selected, removing 2 first would turn row 5 into row 4, and the second removal would hit a
    // different line.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    bool all = true;
    // removeLine stands before the && so that it runs for each row even after one was refused; the
    // other way round the first refusal would stop the remaining removals.
    for (int r : rows) all = doc_->removeLine(r) && all;
    // done only when every selected line went (a prepayment's line stays)
    if (all) ShowInfo(QStringLiteral("操作已完成!"));
    return;
  }
  // Without a current cell the first line is meant; the check at the top has made sure there is
  // one.
  const int row = DBGridEh1->currentIndex().isValid() ? DBGridEh1->currentIndex().row() : 0;
  if (!AskYesNo(QStringLiteral("真的要删除这条明细吗"), QStringLiteral("确认"))) return;
  doc_->removeLine(row);
}

void TF_multi::btnHistoryQryClick() {
  QWidget* w = zandor::CreateForm(QStringLiteral("TFARPHistory"), this);
  // No window comes back when the form cannot be created. The line's bill and the kind are set as
  // properties before exec(), which blocks until the dialog closes, so the window can be deleted
  // straight after.
  if (!w) return;
  const QModelIndex cur = DBGridEh1->currentIndex();
  if (cur.isValid()) w->setProperty("OutNo", doc_->line(cur.row()).outNo);
  w->setProperty("Kind", static_cast<int>(kind_));
  if (auto* d = qobject_cast<QDialog*>(w)) d->exec();
  delete w;
}

// The settled bill in its own window, through the open-a-given-bill request.
void TF_multi::DBGridEh1DblClick() {
  const QModelIndex cur = DBGridEh1->currentIndex();
  if (doc_->lineCount() == 0 || !cur.isValid()) return;
  WarnIfStocktaking();
  const SettleLine& l = doc_->line(cur.row());
  const bool rece = kind_ == SettleKind::Receipt;
  // The line's type picks the window and the right needed for it: L leads to the sale or the
  // purchase, R to the matching return. Other types leave cls empty and open nothing.
  QString cls, right;
  if (l.ctype == QStringLiteral("L")) {
    cls = rece ? QStringLiteral("TSAL_SellFrm") : QStringLiteral("TPUR_LoadingFrm");
    right = rece ? QStringLiteral("SAL_SELL_IN") : QStringLiteral("PUR_LOADING_IN");
  } else if (l.ctype == QStringLiteral("R")) {
    cls = rece ? QStringLiteral("TSAL_RejectFrm") : QStringLiteral("TPUR_RejectFrm");
    right = rece ? QStringLiteral("SAL_REJECT_IN") : QStringLiteral("PUR_REJECT_IN");
  }
  if (cls.isEmpty() || !CheckRight(right)) return;
  // The request is left before the window is shown, because a window may take it while it is being
  // created, as this class does in its own constructor.
  RequestOpenBill(cls, l.outNo);
  zandor::ShowOrCreateForm(cls, parentWidget());
}

// Enter in the total box spreads the typed sum over the lines. Nothing happens while browsing, on
// an empty box, without lines, or when the current line, or the first if none is current, has no
// bill number.
void TF_multi::EdtTotalEnter() {
  if (!doc_->isEditing()) return;
  // a receipt marked 预付款 is not spread; a payment is, over its prepayment line
  if (kind_ == SettleKind::Receipt && (doc_->isPrepayment() || cbxYFK->isChecked())) return;
  const QModelIndex cur = DBGridEh1->currentIndex();
  const int row = cur.isValid() ? cur.row() : 0;
  if (doc_->lineCount() == 0 || doc_->line(row).outNo.isEmpty()) return;
  const QString t = EdtTotal->text().trimmed();
  if (t.isEmpty()) return;
  bool ok = false;
  const Decimal total = Decimal::fromString(t, &ok);
  // Text that is not a number goes back to the clerk before the lines are touched. A valid sum is
  // rounded to two places first, so 100.128 is spread as 100.13.
  if (!ok) {
    ShowWarning(QStringLiteral("请输入有效数字！"));
    EdtTotal->setFocus();
    return;
  }
  doc_->spread(total.rounded(2));  // amounts are kept in cents
}

void TF_multi::cbxYFKClick() {
  // An opening balance cannot stand without the prepayment mark, so taking off the one takes off
  // the other; cbxFirstMoneyClick keeps the same rule from its side.
  if (!cbxYFK->isChecked()) {
    cbxFirstMoney->setChecked(false);
    return;
  }
  if (doc_->state() == zandor::EditState::Insert) {
    // One line of another mode is enough to undo the tick, so a new document cannot mix settled
    // bills with a prepayment. With no lines yet the loop finds nothing and the tick stays.
    for (const SettleLine& l : doc_->lines())
      if (l.billMode != QStringLiteral("预付款")) {
        cbxYFK->setChecked(false);
        ShowWarning(QStringLiteral("预付款只能自动产生明细，请点取消，重新增加一张单据！"));
        return;
      }
  }
}

void TF_multi::cbxFirstMoneyClick() {
  if (cbxFirstMoney->isChecked() && !cbxYFK->isChecked()) {
    cbxFirstMoney->setChecked(false);
    ShowWarning(QStringLiteral("期初余额必须选中预付款才能选中!"));
  }
}

void TF_multi::cbxYFKAutoClick() {
  // The document changes its lines first; the total box is then filled from the header, so it
  // shows the amount after the offset. CheckBox1Click works in the same order.
  doc_->prepaymentOffset(cbxYFKAuto->isChecked());
  EdtTotal->setText(doc_->header().amount.toString(4));
}

void TF_multi::CheckBox1Click() {
  doc_->settleAll(CheckBox1->isChecked());
  EdtTotal->setText(doc_->header().amount.toString(4));
}

// The common end of the searches and the picker. custNo is set before ShowHeader, which would
// otherwise put the old code back into the box. A party missing from the combo is added so that it
// can be selected. Returns true, so callers can pass the result on.
bool TF_multi::TakeParty(const QString& code, const QString& name) {
  EdtParty->setText(code.trimmed());
  doc_->editHeader().custNo = code.trimmed();
  const QString entry = code.trimmed() + QStringLiteral("-") + name;
  if (cbxParty->findText(entry) < 0) cbxParty->addItem(entry);
  cbxParty->setCurrentIndex(cbxParty->findText(entry));
  ShowHeader();
  return true;
}

// Code, then code contained, name contained, initials, contact: the first
// look-up that finds something decides.
bool TF_multi::PartyBoxEnter() {
  const QString t = EdtParty->text().trimmed();
  if (t.isEmpty() || !doc_->isEditing()) return false;
  const bool rece = kind_ == SettleKind::Receipt;
  // Shared start of the look-ups, ending in "and " so that each adds just its own condition;
  // disabled parties are left out of them all. As order sorts by build_date, the earliest party
  // wins where several match.
  const QString base = QStringLiteral("select client_no, name from ") + doc_->kindInfo().partyTable +
                       QStringLiteral(" where allowuse = 1 and ");
  const QString order = QStringLiteral(" order by build_date, client_no");
  // The escape clause names the backslash as escape character for this pattern; the doubled
  // backslash in the C++ text reaches the database as a single one.
  const QString like = zandor::likeContains(t);
  TbtAdoQuery q;
  if (q.OpenSQL(base + QStringLiteral("client_no = ?") +
                    (rece ? QStringLiteral(" and client_no <> '1'") : QString()) + order,
                QVariantList{t}) &&
      q.recordCount() == 1)
    return TakeParty(q.str(QStringLiteral("client_no")), q.str(QStringLiteral("name")));
  if (q.OpenSQL(base + QStringLiteral("client_no like ? escape '\\'") + order, QVariantList{like}) && !q.eof())
    return TakeParty(q.str(QStringLiteral("client_no")), q.str(QStringLiteral("name")));
  // Initials are compared in capitals on both sides, so "xh" finds XH. Where several parties
  // match, the first is taken at once and the combo lists them all by name, so another can be
  // picked from it.
  for (const QString& field : {QStringLiteral("name"), QStringLiteral("upper(name_jp)")}) {
    const QVariant pattern = field == QStringLiteral("name") ? like : zandor::likeContains(t.toUpper());
    if (q.OpenSQL(base + field + QStringLiteral(" like ? escape '\\'") + order, QVariantList{pattern}) && !q.eof()) {
      const QString code = q.str(QStringLiteral("client_no"));
      const QString name = q.str(QStringLiteral("name"));
      // Has to come before TakeParty, because filling clears the combo and would lose the entry
      // that TakeParty selects.
      FillPartyCombo(base + field + QStringLiteral(" like ? escape '\\' order by name"), QVariantList{pattern});
      return TakeParty(code, name);
    }
  }
  if (q.OpenSQL(base + QStringLiteral("contact like ? escape '\\'") + order, QVariantList{like}) && !q.eof())
    return TakeParty(q.str(QStringLiteral("client_no")), q.str(QStringLiteral("name")));
  ShowWarning(QStringLiteral("不存在此对方单位或已停用"));
  // Empties the combo so that it does not offer parties from an earlier search; the full list
  // returns with the next FormShow.
  UnbindLookup(cbxParty);
  cbxParty->clear();
  EdtParty->setFocus();
  return false;
}

void TF_multi::PartyPickerClick() {
  if (!doc_->isEditing()) return;
  const auto pick = zandor::PickParty(kind_ == SettleKind::Receipt ? zandor::PartyKind::Client
                                                                   : zandor::PartyKind::Supplier,
                                      EdtParty->text().trimmed(), this);
  // A cancelled picker or an empty code leaves the party as it was.
  if (pick && !pick->code.isEmpty()) TakeParty(pick->code, pick->name);
}

// Returning true ends the event here, so Enter is not also handled by the box or the grid. In the
// party box it runs the search and moves on to the invoice number if a party was taken; in the two
// amount boxes it spreads the total.
bool TF_multi::eventFilter(QObject* watched, QEvent* event) {
  if (zandor::isEditorEnter(DBGridEh1, watched, event)) return true;
  if (watched == DBGridEh1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      MoveToNextRow();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress && (watched == EdtParty || watched == EdtTotal || watched == DBEdtAmount)) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      if (watched == EdtParty)
        runValidated([this] {
          if (PartyBoxEnter()) DBEdtInvoice->setFocus();
        });
      else
        runValidated([this] { EdtTotalEnter(); });
      return true;
    }
  }
  return TRootFrm::eventFilter(watched, event);
}

// An unsaved document asks first: 0 saves, 1 drops the changes, and any other answer keeps the
// window open. A save that fails keeps it open as well, so the input is not lost.
void TF_multi::closeEvent(QCloseEvent* e) {
  if (doc_->isEditing()) {
    bool keep = false;
    switch (AskYesNoCancel(QStringLiteral("是否保存数据？"), QStringLiteral("请选择"))) {
      case 0: runValidated([&] { keep = !acSaveExecute(); }); break;
      case 1: doc_->cancel(); break;
      default: keep = true;
    }
    if (keep) {
      e->ignore();
      return;
    }
  }
  // Stored only once the window really closes; FormShow reads it back to set the same tick.
  zandor::settings::setSettingOn(zandor::settings::ArpLibNo, cbxUseLib->isChecked());
  TRootFrm::closeEvent(e);
}
