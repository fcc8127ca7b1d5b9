/*
 * Takes rented books back. TFPubHireSel searches the rental lines and hands on only the number of
 * the rental picked; TSAL_HireReFrm loads that rental, opens a new return bill on the shared bill
 * engine and fills it with the copies still out. From then on the fee total, the payment way and
 * the deposit decide the refund, and ShowReturnHeader redraws these whenever the document signals
 * a change. Ctrl+Z settles the payment way, rereads the deposit for a new return and shows the
 * refund; saving goes through the same payment check and refuses a refund box that no longer
 * agrees. The deposit and copy count last read from the rental, and the member last shown, are
 * kept in fields that must be refreshed when the database moves on.
 */
#include "retail/SAL_HireReFrm.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/GridExport.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "retail/SAL_HireFrm.h"

using namespace zandor::documents;
using namespace zandor::retail;

namespace {
// Returns live in the same master table as the rentals, so a query for rentals has to filter on
// ctype, as the finder does with 'L'.
const QString kHireMaster = QStringLiteral("sal_hiremaster");
const QString kNotBrowsing = QStringLiteral("此功能需在浏览状态操作！");

// like-pattern of a typed text, its wildcards taken literally
QString containing(const QString& text) {
  // The backslash must be doubled first: done last, it would also double the ones just put before
  // % and _. Typed 5%_a ends as %5\%\_a%, which finds that very text anywhere in the column.
  QString t = text;
  t.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("\\%"));
  t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  return QLatin1Char('%') + t + QLatin1Char('%');
}
}  // namespace

// --- rental-lines finder --------------------------------------------------------

TFPubHireSel::TFPubHireSel(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FPubHireSel"));
  setWindowTitle(QStringLiteral("借书查询生成还书单"));
  auto* root = new QVBoxLayout(this);
  auto* f = new QGridLayout;
  root->addLayout(f);
  edtMember = new QLineEdit(this);
  chkStart = new QCheckBox(QStringLiteral("起始日期"), this);
  chkEnd = new QCheckBox(QStringLiteral("终止日期"), this);
  dtStart = new QDateEdit(QDate::currentDate().addDays(-90), this);
  dtEnd = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {dtStart, dtEnd}) {
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    d->setCalendarPopup(true);
  }
  chkStart->setChecked(true);
  chkEnd->setChecked(true);
  edtIsbn = new QLineEdit(this);
  edtName = new QLineEdit(this);
  cbxStatus = new QComboBox(this);
  cbxStatus->addItems({QStringLiteral("未还"), QStringLiteral("已还")});
  // the member picker: its first column into the box, the name beside it
  btnMember = new QPushButton(QStringLiteral("..."), this);
  btnMember->setToolTip(QStringLiteral("会员查找"));
  btnMember->setAutoDefault(false);
  lblMemberName = new QLabel(this);
  auto* memberRow = new QHBoxLayout;
  memberRow->addWidget(edtMember, 1);
  memberRow->addWidget(btnMember);
  memberRow->addWidget(lblMemberName);
  connect(btnMember, &QPushButton::clicked, this, [this] {
    if (const auto pick = zandor::PickParty(zandor::PartyKind::Member, edtMember->text().trimmed(), this)) {
      edtMember->setText(pick->code);
      lblMemberName->setText(pick->name);
    }
  });
  // textEdited fires for typing but not for setText, so the name set by the picker stays, while a
  // code changed by hand drops the name that belonged to the old one.
  connect(edtMember, &QLineEdit::textEdited, lblMemberName, &QLabel::clear);
  f->addWidget(new QLabel(QStringLiteral("会员编码"), this), 0, 0);
  f->addLayout(memberRow, 0, 1);
  f->addWidget(chkStart, 0, 2);
  f->addWidget(dtStart, 0, 3);
  f->addWidget(chkEnd, 0, 4);
  f->addWidget(dtEnd, 0, 5);
  f->addWidget(new QLabel(QStringLiteral("ISBN"), this), 1, 0);
  f->addWidget(edtIsbn, 1, 1);
  f->addWidget(new QLabel(QStringLiteral("书名"), this), 1, 2);
  f->addWidget(edtName, 1, 3);
  f->addWidget(new QLabel(QStringLiteral("还书状态"), this), 1, 4);
  f->addWidget(cbxStatus, 1, 5);
  cbxBusiClass = new QComboBox(this);
  cbxGoodsClass = new QComboBox(this);
  for (auto [box, dict] : {std::pair{cbxBusiClass, "BUSI_CLASS"}, std::pair{cbxGoodsClass, "GOODS_CLASS"}}) {
    // The blank first entry stands for no filter; BtnQueryClick adds a condition only for a
    // non-empty choice. If the dictionary query fails, the box keeps just this entry and the
    // search still works.
    box->addItem(QString());
    QSqlQuery q(zandor::db::main());
    q.prepare(QStringLiteral("select key_word from pub_dict where name = ? order by key_id"));
    q.addBindValue(QString::fromLatin1(dict));
    if (q.exec())
      while (q.next()) box->addItem(q.value(0).toString());
  }
  f->addWidget(new QLabel(QStringLiteral("统计分类"), this), 2, 0);
  f->addWidget(cbxBusiClass, 2, 1);
  f->addWidget(new QLabel(QStringLiteral("商品类别"), this), 2, 2);
  f->addWidget(cbxGoodsClass, 2, 3);
  grid = new QTableView(this);
  model = new QSqlQueryModel(this);
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  root->addWidget(grid, 1);
  auto* buttons = new QHBoxLayout;
  auto* query = new QPushButton(QStringLiteral("查询&F"), this);
  auto* ok = new QPushButton(QStringLiteral("&Y 确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("&C 取消"), this);
  auto* exportButton = new QPushButton(QStringLiteral("输出&E"), this);
  buttons->addStretch(1);
  for (QPushButton* b : {query, exportButton, ok, cancel}) {
    // Without this a dialog lets Enter in a text box press a button as well, so returnPressed
    // would run the query and a button could act, or close the finder, on the same key.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  root->addLayout(buttons);
  connect(query, &QPushButton::clicked, this, &TFPubHireSel::BtnQueryClick);
  connect(ok, &QPushButton::clicked, this, &TFPubHireSel::BtnOkClick);
  connect(cancel, &QPushButton::clicked, this, &TFPubHireSel::BtnCancelClick);
  connect(edtMember, &QLineEdit::returnPressed, this, &TFPubHireSel::BtnQueryClick);
  connect(exportButton, &QPushButton::clicked, this, &TFPubHireSel::BtnExportClick);
  connect(edtIsbn, &QLineEdit::returnPressed, this, &TFPubHireSel::EdtIsbnKeyPress);
  connect(edtName, &QLineEdit::returnPressed, this, &TFPubHireSel::BtnQueryClick);
  connect(grid, &QTableView::doubleClicked, this, &TFPubHireSel::BtnOkClick);
  resize(900, 520);
  edtMember->setFocus();
}

// Each optional condition appends its SQL and its parameter together, because the values are bound
// by position: a placeholder added without its value, or in another order, would shift the ones
// after it. All typed text goes in as bound values.
void TFPubHireSel::BtnQueryClick() {
  // The column order is a contract: the captions below are matched by position, and BtnOkClick
  // reads the rental number from column 5, m.order_no. The left joins keep lines whose book or
  // member record is gone, though a filter on a book field drops those without a book.
  QString sql = QStringLiteral(
      "select m.order_date, b.book_name, b.price, m.member_id, p.name, m.order_no, d.seq_no, p.memberkind, b.isbn, "
      "b.publish, b.busi_class, b.publish_date, b.author, b.goods_class, m.operator, d.number, d.discount, "
      "d.lib_position, d.sts, m.money_no "
      "from sal_hiremaster m join sal_hiredetail d on d.order_no = m.order_no "
      "left join bas_bookinfo b on b.book_id = d.book_id left join bas_member p on p.member_id = m.member_id "
      "where m.ctype = 'L'");
  QVariantList params;
  if (!edtMember->text().trimmed().isEmpty()) {
    sql += QStringLiteral(" and upper(m.member_id) = upper(?)");
    params << edtMember->text().trimmed();
  }
  if (chkStart->isChecked()) {
    sql += QStringLiteral(" and m.order_date >= ?");
    params << dtStart->date().startOfDay();
  }
  // The end is exclusive at the next midnight, so the whole last day counts: an end date of
  // 2024/03/31 becomes order_date < 2024/04/01 00:00 and still finds a rental made at 18:30 on the
  // 31st.
  if (chkEnd->isChecked()) {
    sql += QStringLiteral(" and m.order_date < ?");
    params << dtEnd->date().addDays(1).startOfDay();
  }
  if (!edtIsbn->text().trimmed().isEmpty()) {
    sql += QStringLiteral(" and b.isbn like ?");
    params << containing(edtIsbn->text().trimmed());
  }
  // Only the first character picks the column searched; the rest of the text is not looked at. The
  // initials are compared without regard to case.
  const QString name = edtName->text().trimmed();
  if (!name.isEmpty()) {
    // Latin letters are pinyin initials
    sql += name.at(0) >= QLatin1Char('A') && name.at(0) <= QLatin1Char('z') ? QStringLiteral(" and b.name_jp ilike ?")
                                                                              : QStringLiteral(" and b.book_name like ?");
    params << containing(name);
  }
  if (!cbxBusiClass->currentText().isEmpty()) {
    sql += QStringLiteral(" and b.busi_class = ?");
    params << cbxBusiClass->currentText();
  }
  if (!cbxGoodsClass->currentText().isEmpty()) {
    sql += QStringLiteral(" and b.goods_class = ?");
    params << cbxGoodsClass->currentText();
  }
  // A line whose status was never filled in counts as still out, hence the coalesce; the returned
  // side needs an explicit '1'.
  sql += cbxStatus->currentText() == QStringLiteral("未还") ? QStringLiteral(" and coalesce(d.sts, '0') = '0'")
                                                             : QStringLiteral(" and d.sts = '1'");
  sql += QStringLiteral(" order by d.order_no desc, d.seq_no");
  QSqlQuery q(zandor::db::main());
  q.prepare(sql);
  for (const QVariant& p : params) q.addBindValue(p);
  // The old rows are cleared on failure, so the operator cannot pick a rental that does not answer
  // the conditions now on screen.
  if (!q.exec()) {
    model->clear();
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return;
  }
  model->setQuery(std::move(q));
  const char* captions[] = {"租借日期", "书名",   "单价",   "会员ID", "会员姓名", "单号",   "明细号",
                            "会员类型", "ISBN",   "版别",   "统计分类", "出版日期", "作者",   "商品类别",
                            "操作员",   "数量",   "折扣",   "货位号", "租书状态", "押金"};
  // Captions can be set only once the query is in the model, since setHeaderData refuses a section
  // beyond the current column count.
  for (int c = 0; c < model->columnCount() && c < int(std::size(captions)); ++c)
    model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]));
  // Makes the first row current, so OK works straight after a search without a click in the grid.
  if (model->rowCount() > 0) grid->selectRow(0);
}

void TFPubHireSel::EdtIsbnKeyPress() {
  // a shop on 10-digit ISBNs keeps them so in the catalogue
  if (!AppState().UseIsbn13Flag) {
    const QString isbn10 = Ean13ToIsbn10(edtIsbn->text().trimmed());
    // An empty conversion result leaves the typed text alone, so the search still runs on what the
    // operator entered.
    if (!isbn10.isEmpty()) edtIsbn->setText(isbn10);
  }
  BtnQueryClick();
}

bool TFPubHireSel::BtnExportClick() { return ExportGrid(grid, QStringLiteral("租书查询")); }

// Hands over the rental of the current row, also on a double click. The choice is emptied first
// and the dialog is accepted even with nothing chosen, so the caller has to test the number, not
// the dialog's result.
void TFPubHireSel::BtnOkClick() {
  ChosenRentalNo.clear();
  const QModelIndex cur = grid->currentIndex();
  // a returned line starts nothing
  if (cbxStatus->currentText() != QStringLiteral("已还") && cur.isValid())
    ChosenRentalNo = model->index(cur.row(), 5).data().toString();
  accept();
}

void TFPubHireSel::BtnCancelClick() {
  ChosenRentalNo.clear();
  reject();
}

// --- return window -----------------------------------------------------------------

TSAL_HireReFrm::TSAL_HireReFrm(QWidget* parent) : TMDL_BillFrm(9, parent) {
  setObjectName(QStringLiteral("SAL_HireReFrm"));
  setWindowTitle(QStringLiteral("还书单"));
  lblTitleName->setText(QStringLiteral("还书单"));
  MasterTable = QStringLiteral("SAL_HIREMASTER");
  // The captions tell what the generic field names hold on a return line: FINT1 the days rented,
  // FINT1_1 the rental period, FFLOAT1 the first fee, FFLOAT2 the renewal factor, FFLOAT3 the
  // renewal fee and MONEY_SS the fee charged. BtnRecalcClick reads them under these names.
  SetLineFields(returnLineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                                     {QStringLiteral("ISBN"), QStringLiteral("ISBN"), false},
                                     {QStringLiteral("PUBLISH"), QStringLiteral("版别"), false},
                                     {QStringLiteral("BOOK_NAME"), QStringLiteral("书名"), false},
                                     {QStringLiteral("PRICE"), QStringLiteral("定价"), false},
                                     {QStringLiteral("NUMBER"), QStringLiteral("数量"), false},
                                     {QStringLiteral("FTIME1"), QStringLiteral("租书时间"), false},
                                     {QStringLiteral("FINT1"), QStringLiteral("已租天数"), true},
                                     {QStringLiteral("MONEY_SS"), QStringLiteral("租金"), true},
                                     {QStringLiteral("FINT1_1"), QStringLiteral("租期"), false},
                                     {QStringLiteral("FFLOAT1"), QStringLiteral("借阅租金"), false},
                                     {QStringLiteral("FFLOAT2"), QStringLiteral("续阅系数"), false},
                                     {QStringLiteral("FFLOAT3"), QStringLiteral("续阅租金"), false},
                                     {QStringLiteral("LIB_POSITION"), QStringLiteral("货位号"), false},
                                     {QStringLiteral("AUTHOR"), QStringLiteral("作者"), false}});
  // The engine's labels are found by their caption text, so a caption changed in the base window
  // would slip through here: the party label would keep its old word and the labels of the two
  // hidden boxes would stay.
  for (QLabel* l : findChildren<QLabel*>()) {
    if (l->text() == QStringLiteral("单位：")) l->setText(QStringLiteral("会员："));
    if (l->text() == QStringLiteral("统一折扣") || l->text() == QStringLiteral("统一数量")) l->hide();
  }
  edtPubDiscount->hide();
  edtPublicQty->hide();
  cbxclient_id->hide();
  // The lines of a return come from the rental alone, so picking books is shut off here; Enter in
  // the ISBN box gets a warning from eventFilter.
  btnISBNFind->setEnabled(false);
  EdtISBN->setReadOnly(true);
  // a fee typed over, or set by 统一租金, is held as the line stores it, so
  // the total, the refund and the balance charge add the stored cents
  Document()->setLineCheck([this](int row, const QString& field, const QVariant& value) {
    // Other fields and an emptied fee pass unchecked; only a fee with text in it has to be a
    // number of zero or more.
    if (field != QStringLiteral("MONEY_SS") || value.isNull() || value.toString().trimmed().isEmpty()) return true;
    const auto fee = parseAmount(value.toString());
    if (!fee) {
      ShowWarning(kMsgNotNumber);
      return false;
    }
    if (fee->isNegative()) {
      ShowWarning(kMsgNegativeFee);
      return false;
    }
    // When rounding changes the fee, the rounded value is written here and the raw one refused by
    // returning false; returning true would let the unrounded fee stand. A fee already in its
    // stored form passes straight through.
    const Decimal stored = storedFee(*fee);
    if (stored == *fee) return true;
    Document()->setLineValue(row, field, stored.toVariant());
    return false;
  });
  EdtISBN->installEventFilter(this);

  auto* root = qobject_cast<QVBoxLayout*>(layout());
  auto* payRow = new QHBoxLayout;
  DBTextPayWay = new QLabel(this);
  BtnBalance = new QPushButton(QStringLiteral("本单用余额支付"), this);
  BtnCash = new QPushButton(QStringLiteral("本单用现金支付"), this);
  acAbout = new QAction(QStringLiteral("租书说明"), this);
  auto* about = new QToolButton(this);
  about->setDefaultAction(acAbout);
  payRow->addWidget(new QLabel(QStringLiteral("支付方式："), this));
  payRow->addWidget(DBTextPayWay);
  payRow->addWidget(BtnBalance);
  payRow->addWidget(BtnCash);
  payRow->addWidget(about);
  payRow->addStretch(1);
  MemberPanel = new THireMemberPanel(this);
  // The positions count the rows already laid out by the base window, so the payment row and the
  // member panel depend on its order.
  if (root) {
    root->insertLayout(2, payRow);
    root->insertWidget(3, MemberPanel);
  }
  connect(acAbout, &QAction::triggered, this, [this] {
    TAboutHire dlg(this);
    dlg.exec();
  });
  connect(BtnBalance, &QPushButton::clicked, this, [this] { runValidated([this] { PayWayClick(FeePayWay::Balance); }); });
  connect(BtnCash, &QPushButton::clicked, this, [this] { runValidated([this] { PayWayClick(FeePayWay::Cash); }); });

  EdtAllFee = new QLineEdit(this);
  EdtAllFee->setObjectName(QStringLiteral("EdtAllFee"));
  EdtAllFee->setMaximumWidth(80);
  BtnRecalc = new QPushButton(QStringLiteral("租金重算&W"), this);
  LinePanel->addWidget(new QLabel(QStringLiteral("统一租金"), this));
  LinePanel->addWidget(EdtAllFee);
  LinePanel->addWidget(BtnRecalc);
  EdtAllFee->installEventFilter(this);
  connect(EdtAllFee, &QLineEdit::returnPressed, this, [this] { runValidated([this] { EdtAllFeeKeyPress(); }); });
  connect(BtnRecalc, &QPushButton::clicked, this, [this] { runValidated([this] { BtnRecalcClick(); }); });

  auto* bottom = new QHBoxLayout;
  DBTextMoneyNo = new QLabel(this);
  DBTextFee = new QLabel(this);
  DBTextPurNo = new QLabel(this);
  EdtPos = new QLineEdit(this);
  EdtPos->setObjectName(QStringLiteral("EdtPos"));
  EdtPos->installEventFilter(this);
  for (auto [caption, w] : {std::pair<const char*, QWidget*>{"押金", DBTextMoneyNo}, {"总租金", DBTextFee},
                            {"借书单号", DBTextPurNo}, {"退押金(已减租金)", EdtPos}}) {
    bottom->addWidget(new QLabel(QString::fromUtf8(caption), this));
    bottom->addWidget(w);
  }
  bottom->addWidget(new QLabel(QStringLiteral("Ctrl+X租金定位"), this));
  bottom->addWidget(new QLabel(QStringLiteral("Ctrl+Z退押金定位"), this));
  bottom->addStretch(1);
  if (root) root->addLayout(bottom);

  // The action is added to the window because a shortcut works only on an action some widget owns.
  // The context limits the keys to focus inside this window, so another open window may use the
  // same ones.
  auto shortcut = [this](const QKeySequence& k, void (TSAL_HireReFrm::*fn)()) {
    auto* a = new QAction(this);
    a->setShortcut(k);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, [this, fn] { runValidated([this, fn] { (this->*fn)(); }); });
    return a;
  };
  acZJFocus = shortcut(QKeySequence(Qt::CTRL | Qt::Key_X), &TSAL_HireReFrm::acZJFocusExecute);
  acAllZJ = shortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z), &TSAL_HireReFrm::acAllZJExecute);
  acfocus = shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TSAL_HireReFrm::acfocusExecute);

  PrintMenu = new QMenu(this);
  connect(PrintMenu->addAction(QStringLiteral("打印")), &QAction::triggered, this,
          [this] { runValidated([this] { acPrintExecute(); }); });
  connect(PrintMenu->addAction(QStringLiteral("小票打印")), &QAction::triggered, this,
          [this] { runValidated([this] { PrintSmallTemplate(); }); });
  connect(PrintMenu->addAction(QStringLiteral("小票打印机打印")), &QAction::triggered, this,
          [this] { runValidated([this] { PrintSlipPrinter(); }); });
  acPrint->setMenu(PrintMenu);

  wwDBProvide->installEventFilter(this);
  connect(Document(), &BillDocument::headerChanged, this, &TSAL_HireReFrm::ShowReturnHeader);
  // The totals matter here too, as both the fee sum and the deposit of a new return, which depends
  // on its line count, change with the lines.
  connect(Document(), &BillDocument::totalsChanged, this, &TSAL_HireReFrm::ShowReturnHeader);
  // The member comes from the rental and may not be changed on the return, so the box is locked
  // again after each change of state.
  connect(Document(), &BillDocument::stateChanged, this, [this] { wwDBProvide->setReadOnly(true); });

  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
  wwDBProvide->setReadOnly(true);
}

// Redraws the header from the document. The member's figures are read again only when the member
// differs from shownMember_; a caller that knows the balance has changed for the same member
// clears shownMember_ first, as the save and PayWayClick do.
void TSAL_HireReFrm::ShowReturnHeader() {
  const BillRecord& h = Document()->header();
  DBTextPayWay->setText(h.str(QStringLiteral("FSTR1")));
  DBTextMoneyNo->setText(ShownDeposit().toString());
  DBTextPurNo->setText(h.str(QStringLiteral("PURNO")));
  DBTextFee->setText(Document()->totals().feeSum.toString());
  const QString m = h.str(QStringLiteral("MEMBER_ID")).trimmed();
  if (wwDBProvide->text() != m) wwDBProvide->setText(m);
  if (m != shownMember_) {
    shownMember_ = m;
    MemberPanel->showMember(m);
  }
}

// With no member figures the factor is 1, which leaves the fee undiscounted.
Decimal TSAL_HireReFrm::memberDiscount() const {
  const auto& f = MemberPanel->figures();
  return f ? f->discount : Decimal(1);
}

// The dialog's result is ignored on purpose of the empty string: cancelling, or confirming with
// nothing picked, gives an empty number and the caller stops.
QString TSAL_HireReFrm::ChooseRental() {
  TFPubHireSel finder(this);
  finder.exec();
  return finder.ChosenRentalNo.trimmed();
}

// Starting a return this way takes two rights: SAL_HIRERE_MODI before the finder opens and
// SAL_HIRERE_IN in StartReturn.
void TSAL_HireReFrm::acInsertExecute() {
  if (Document()->isEditing()) return;
  if (!CheckRight(QStringLiteral("SAL_HIRERE_MODI"))) return;
  const QString rental = ChooseRental();
  if (rental.isEmpty()) return;
  StartReturn(rental);
}

// Opens a new return for the given rental and tells whether it is being edited. Whatever can
// refuse it, the warehouse, the rental's own state and the right, is tried before the insert, so a
// refusal leaves the bill on screen as it was.
bool TSAL_HireReFrm::StartReturn(const QString& rentalNo) {
  if (Document()->isEditing()) return false;
  TbtAdoQuery q;
  // min over an empty table still yields one row, holding null, so testing for the end of the rows
  // would not be enough.
  if (!q.OpenSQL(QStringLiteral("select min(lib_no) as lib from bas_libinfo")) || q.eof() ||
      q.isNull(QStringLiteral("lib"))) {
    ShowWarning(QStringLiteral("无法取得仓库资料"));
    DBcbxLibno->setFocus();
    return false;
  }
  AppState().CurBillLibNo = q.toInt(QStringLiteral("lib"));
  const ReturnStart s = loadRentalForReturn(rentalNo, QDateTime::currentDateTime());
  if (!s.message.isEmpty()) {
    ShowWarning(s.message);
    EdtISBN->setFocus();
    return false;
  }
  if (!CheckRight(QStringLiteral("SAL_HIRERE_IN"))) return false;
  // The base method is named outright, since this class's own acInsertExecute would open the
  // finder again. It returns nothing, so only the editing state tells whether the insert took
  // place.
  TMDL_BillFrm::acInsertExecute();
  if (!Document()->isEditing()) return false;
  // Both figures must be set before the lines are filled in: that changes the document, and
  // ShownDeposit works from them for a new return. Left over from the previous rental, they would
  // show its deposit.
  rentalDepositRead_ = s.deposit;
  copiesOutRead_ = int(s.lines.size());
  applyReturnStart(*Document(), rentalNo, s);
  ShowReturnHeader();
  // nothing typed for the return shown before carries over
  EdtPos->clear();
  EdtAllFee->clear();
  return true;
}

void TSAL_HireReFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("SAL_HIRERE_MODI"))) return;
  TMDL_BillFrm::acEditExecute();
  // a refund shown for the bill before is no refund of this one
  if (Document()->isEditing()) {
    EdtPos->clear();
    EdtAllFee->clear();
  }
}

void TSAL_HireReFrm::acSearchExecute() { zandor::ShowOrCreateForm(QStringLiteral("TF_PubFindHire"), parentWidget()); }

// Saves in a fixed order: close the open cell, settle the payment way, compare the refund, then
// write. Each step needs the one before, as the fee sum must include the cell being typed and the
// refund depends on both sum and payment way.
bool TSAL_HireReFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  DBGridEh1->commitOpenEditor();
  if (!FeeWayAccepted()) return false;
  // The refund box holds what the clerk was shown and handed over: a fee
  // typed over since Ctrl+Z, or fees moved to cash just now, would record
  // another refund. Refused so, the box shows the refund as it stands.
  if (!EdtPos->text().trimmed().isEmpty()) {
    const Decimal now = depositRefund(ShownDeposit(), Document()->totals().feeSum,
                                      payWayOf(Document()->header().str(QStringLiteral("FSTR2"))));
    if (parseAmount(EdtPos->text()) != std::optional<Decimal>(now)) {
      ShowRefund();
      ShowWarning(QStringLiteral("退押金已变动(现应退%1元),请重新退款！").arg(now.toString(2)));
      return false;
    }
  }
  // The save carries the deposit the desk shows; the rental rules settle it
  // again with the rental locked, on what other desks committed meanwhile
  // (a copy taken off another return, a deposit changed on the rental), and
  // refuse a figure other than the one shown: the money handed over is the
  // money recorded. Refused so, the desk shows the deposit as it is now.
  const Decimal shown = ShownDeposit();
  // Noted before the save, because a successful one ends the insert state. The deposit is written
  // only for a new return; a modified one keeps the figure in its header.
  const bool inserting = BillState() == EditState::Insert;
  if (inserting) Document()->setHeaderValue(QStringLiteral("MONEY_NO"), shown.toVariant());
  if (TMDL_BillFrm::acSaveExecute()) {
    // the member box shows the balance the fee has just been taken from
    shownMember_.clear();
    ShowReturnHeader();
    return true;
  }
  // After a refused save the deposit is worked out afresh, a vanished rental counting as zero.
  // Only a changed figure updates the desk; a save refused for another reason leaves the refund
  // box untouched.
  if (inserting && BillState() == EditState::Insert) {
    const auto s = rentalDepositState(Document()->header().str(QStringLiteral("PURNO")));
    const Decimal now = s ? returnDeposit(s->deposit, s->copiesOut, Document()->lineCount()) : Decimal();
    if (now != shown) {
      ReadRentalDeposit();
      ShowRefund();
    }
  }
  return false;
}

// Rereads the rental's deposit and its copies out, for a return not yet saved. The two fields are
// set before the header value, since ShownDeposit computes that value from them.
void TSAL_HireReFrm::ReadRentalDeposit() {
  // a rental gone meanwhile hands nothing back; its return's save says why
  const auto s = rentalDepositState(Document()->header().str(QStringLiteral("PURNO")));
  rentalDepositRead_ = s ? s->deposit : Decimal();
  copiesOutRead_ = s ? s->copiesOut : 0;
  Document()->setHeaderValue(QStringLiteral("MONEY_NO"), ShownDeposit().toVariant());
  ShowReturnHeader();
}

// The deposit going back, by state. A new return works it out from the figures last read and its
// present line count, so removing a line can change it without another read; a modified return
// with a line removed gives zero; otherwise the stored MONEY_NO stands.
Decimal TSAL_HireReFrm::ShownDeposit() const {
  const BillRecord& h = Document()->header();
  if (BillState() == EditState::Insert) return returnDeposit(rentalDepositRead_, copiesOutRead_, Document()->lineCount());
  // a copy taken off a saved return is out again: no deposit goes back with it
  if (BillState() == EditState::Modify && !Document()->deletedLines().isEmpty()) return {};
  return h.dec(QStringLiteral("MONEY_NO"));
}

// Makes sure the fee can be paid the way the bill says. Cash, or a fee total of zero or less,
// passes at once; a balance that falls short is offered as cash, and a no returns false, on which
// both the save and Ctrl+Z stop.
bool TSAL_HireReFrm::FeeWayAccepted() {
  if (!Document()->isEditing()) return true;
  const BillRecord& h = Document()->header();
  if (payWayOf(h.str(QStringLiteral("FSTR2"))) == FeePayWay::Cash) return true;
  const Decimal fees = Document()->totals().feeSum;
  if (fees.isZero() || fees.isNegative()) return true;
  // a modified return gives back what it took before it takes the new fee
  Decimal taken;
  const BillRecord& saved = Document()->originalHeader();
  // The old fee counts only if it came from this same member's balance. With 5 left, and an old
  // fee of 10 raised to 12, the 10 given back makes 15, so the new fee can be paid.
  if (BillState() == EditState::Modify && payWayOf(saved.str(QStringLiteral("FSTR2"))) == FeePayWay::Balance &&
      saved.str(QStringLiteral("MEMBER_ID")).trimmed() == h.str(QStringLiteral("MEMBER_ID")).trimmed())
    taken = saved.dec(QStringLiteral("MONEY_SS"));
  if (feeBalanceShortfall(h.str(QStringLiteral("MEMBER_ID")), fees, taken).isZero()) return true;
  if (!AskYesNo(kMsgFeeInCash, QStringLiteral("提示"))) return false;
  // FSTR1 is the text shown and FSTR2 the flag the code tests, so the two must be set together.
  // The switch to cash stays on the bill even if the save then fails.
  Document()->setHeaderValue(QStringLiteral("FSTR1"), payWayText(FeePayWay::Cash));
  Document()->setHeaderValue(QStringLiteral("FSTR2"), payWayFlag(FeePayWay::Cash));
  return true;
}

// Works out each line's fee again from the days, price and fee settings held on that line, with
// the member's discount. Fees typed by hand are overwritten without a question.
void TSAL_HireReFrm::BtnRecalcClick() {
  if (!Document()->isEditing()) return;
  const Decimal d = memberDiscount();
  for (int r = 0; r < Document()->lineCount(); ++r) {
    auto v = [&](const char* f) { return Decimal::fromVariant(Document()->lineValue(r, QString::fromLatin1(f))); };
    const RentalFeeSettings s{Document()->lineValue(r, QStringLiteral("FINT1_1")).toInt(), v("FFLOAT1"), v("FFLOAT2"),
                              v("FFLOAT3")};
    const int days = Document()->lineValue(r, QStringLiteral("FINT1")).toInt();
    Document()->setLineValue(r, QStringLiteral("MONEY_SS"), lineRentalFee(days, v("PRICE"), s, d).toVariant());
  }
}

void TSAL_HireReFrm::EdtAllFeeKeyPress() {
  if (!Document()->isEditing() || EdtAllFee->text().trimmed().isEmpty()) return;
  if (!AskYesNo(QStringLiteral("使用统一租金？"), QStringLiteral("提示"))) return;
  // Checked once before the loop, so bad input changes no line and brings one warning instead of
  // one per line.
  const auto fee = parseAmount(EdtAllFee->text());
  if (!fee) {
    ShowWarning(kMsgNotNumber);
    return;
  }
  if (fee->isNegative()) {
    ShowWarning(kMsgNegativeFee);
    return;
  }
  // The amount goes on each line and is not shared out: 5 on a return of three lines makes a total
  // of 15.
  for (int r = 0; r < Document()->lineCount(); ++r)
    Document()->setLineValue(r, QStringLiteral("MONEY_SS"), fee->toVariant());
}

void TSAL_HireReFrm::acZJFocusExecute() {
  if (Document()->lineCount() == 0) return;
  int col = 0;
  // The fee column is looked up by field name, so reordering the line fields does not send the
  // cursor to the wrong cell.
  for (int c = 0; c < Document()->columns().size(); ++c)
    if (Document()->columns().at(c).field == QStringLiteral("MONEY_SS")) col = c;
  DBGridEh1->setCurrentIndex(Document()->index(0, col));
  DBGridEh1->setFocus();
}

void TSAL_HireReFrm::acAllZJExecute() {
  if (Document()->isEditing()) EdtAllFee->setFocus();
}

// The payment way is settled before the refund is shown, because it decides how the fees count in
// it. Only a new return rereads the rental.
void TSAL_HireReFrm::acfocusExecute() {
  if (Document()->lineCount() > 0) DBGridEh1->commitOpenEditor();
  // a fee the balance cannot pay is taken in cash, and kept out of the refund
  if (!FeeWayAccepted()) return;
  // the refund the clerk hands over is worked out on the rental as it is now
  if (BillState() == EditState::Insert) ReadRentalDeposit();
  ShowRefund();
}

void TSAL_HireReFrm::ShowRefund() {
  const BillRecord& h = Document()->header();
  const Decimal refund =
      depositRefund(ShownDeposit(), Document()->totals().feeSum, payWayOf(h.str(QStringLiteral("FSTR2"))));
  // The box is filled, focused and selected, so Enter there confirms the refund and saves.
  EdtPos->setText(refund.toString());
  EdtPos->setFocus();
  EdtPos->selectAll();
}

void TSAL_HireReFrm::EdtPosKeyPress() {
  if (!parseAmount(EdtPos->text())) {
    ShowWarning(kMsgNotNumber);
    return;
  }
  if (acSaveExecute()) EdtISBN->setFocus();
}

// Changes the payment way of a saved return directly in the database, hence the refusal while a
// bill is being edited.
void TSAL_HireReFrm::PayWayClick(FeePayWay way) {
  const QString no = Document()->header().str(QStringLiteral("ORDER_NO")).trimmed();
  if (Document()->isEditing()) {
    ShowWarning(kNotBrowsing);
    return;
  }
  if (no.isEmpty()) return;
  if (setReturnPayWay(no, way)) {
    // The bill is reopened because the document still holds the old payment way. The member is the
    // same, so shownMember_ has to be cleared for the panel to read the changed balance.
    CurBillNo = no;
    OpenBill();
    shownMember_.clear();
    ShowReturnHeader();
  }
}

bool TSAL_HireReFrm::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+X and Ctrl+Z are the fee and refund keys here, not a box's cut and undo
  if (event->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit*>(watched)) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if ((k->key() == Qt::Key_Z || k->key() == Qt::Key_X) && k->modifiers() == Qt::ControlModifier) {
      // A line edit claims these keys by accepting the override, and the shortcut would then never
      // fire. Ignoring the event and keeping it from the box leaves the key to the window's
      // actions. Ctrl+Alt+Z has other modifiers and passes by.
      event->ignore();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Returning true swallows the key, so the box does not handle Enter a second time after the
    // save.
    if (watched == EdtPos && (enter || key == Qt::Key_Down)) {
      runValidated([this] { EdtPosKeyPress(); });
      return true;
    }
    // The text //// is the one entry let through to the base window; any other Enter here ends in
    // the warning.
    if (watched == EdtISBN && enter && EdtISBN->text() != QStringLiteral("////")) {
      ShowWarning(QStringLiteral("还书单在这个地方选书无效！请点增加进行还书！"));
      return true;
    }
    if (watched == wwDBProvide && enter) {
      DBEdtRemark->setFocus();
      return true;
    }
  }
  return TMDL_BillFrm::eventFilter(watched, event);
}

// With the PosPrint setting on, the ordinary print command goes to the slip printer and the
// full-page template is not used.
void TSAL_HireReFrm::acPrintExecute() {
  if (zandor::settings::settingOn(zandor::settings::PosPrint)) {
    PrintSlipPrinter();
    return;
  }
  PrintTemplate(QStringLiteral("还书单1"));
}

void TSAL_HireReFrm::PrintSmallTemplate() { PrintTemplate(QStringLiteral("还书单小票")); }

void TSAL_HireReFrm::PrintSlipPrinter() {
  bool ok = false;
  // The USB setting wins over PaperCol, and the plain port is the fallback. The print count rises
  // only when the chosen routine reports success, so a failed slip is not counted.
  if (AppState().UseUsbPrint)
    ok = PrintSlipDriver();
  else if (zandor::settings::settingOn(zandor::settings::PaperCol))
    ok = PrintSlipPort33();
  else
    ok = PrintSlipPort();
  if (ok) IncPrintCount(kHireMaster);
}
