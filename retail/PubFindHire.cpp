/*
 * Queries rental and return bills into five grid tabs and works out one day's takings on a sixth.
 * A query gathers the filter boxes into a HireFilter, has hireListStatement turn it into SQL for
 * the current tab, and puts the result in that tab's model. The footer, printing, export and
 * opening of a bill then work from that tab's model or grid. The tab number ties the parts
 * together: it indexes grids, models, footers and tabColumns, so their order must agree. The
 * settlement tab has no model; its report prints the texts its labels hold.
 */
#include "retail/PubFindHire.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "documents/BillPrinting.h"
#include "documents/PubBillHistory.h"
#include "documents/PubFindBook.h"
#include "foundation/AppState.h"
#include "foundation/AreaPicker.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Rights.h"
#include "platform/report/ReportData.h"
#include "platform/report/ReportEngine.h"

using namespace zandor::retail;

namespace {
// field is looked up by name in the query result, and a column the result lacks is skipped.
// caption is UTF-8 and has to be decoded with fromUtf8 wherever it is shown.
struct Col {
  const char* field;
  const char* caption;
  bool sum;
};
// Grid columns of tabs 0 to 4: field, caption, summed in the footer.
const QList<QList<Col>>& tabColumns() {
  // The outer index is the tab number, and the order inside a list is the order of the columns on
  // screen from left to right. The lists are built on the first call and shared afterwards.
  static const QList<QList<Col>> c = {
      {{"order_date", "开单时间", false}, {"order_no", "单号", false},     {"member_id", "会员编号", false},
       {"name", "会员名称", false},       {"memberkind", "会员类型", false}, {"operator", "操作员", false},
       {"lib_no", "仓号", false},         {"book_sum", "数量总计", true},  {"rec_num", "品种总计", true},
       {"money_m", "金额", true},         {"money_no", "押金", true},      {"pos_pay", "实收", true},
       {"pos_change", "找零", true},      {"money_ss", "租金", true},      {"fstr1", "支付方式", false},
       {"areaname", "区域名称", false},   {"remark", "备注", false}},
      {{"order_date", "开单日期", false}, {"order_no", "单号", false},       {"member_id", "会员号", false},
       {"name", "会员姓名", false},       {"memberkind", "会员类型", false}, {"book_name", "书名", false},
       {"fint1", "天数", false},          {"ftime1", "租书时间", false},     {"money_ss", "租金", true},
       {"price", "价格", false},          {"money_dm", "金额", true},        {"author", "作者", false},
       {"lib_no", "仓号", false},         {"publish", "版别", false},        {"bclient_id", "主要供应商", false},
       {"self_no", "自定义编码", false},  {"areaname", "区域名称", false},   {"remark", "备注", false},
       {"goods_class", "商品类别", false}, {"busi_class", "统计分类", false}, {"operator", "操作员", false},
       {"seq_no", "明细号", false},       {"isbn", "ISBN", false},           {"number", "数量", true},
       {"discount", "折扣", false}},
      {{"isbn", "ISBN", false},
       {"book_name", "书名", false},
       {"publish", "版别", false},
       {"price", "单价", false},
       {"corder_no", "开单总计", false},
       {"number", "数量", true},
       {"book_id", "内部序号", false}},
      {{"busi_class", "统计分类", false}, {"corder_no", "单据总计", true}, {"number", "数量", true}},
      {{"member_id", "会员ID号", false},
       {"name", "名称", false},
       {"address", "地址", false},
       {"tel", "电话", false},
       {"memberkeepmoney", "余额", true},
       {"yajin", "押金", true},
       {"money1", "积分", true},
       {"buybookmoney", "购书总额", true},
       {"money", "租书总额", true},
       {"effectivedate", "有效期", false},
       {"remark", "备注", false}}};
  return c;
}

// The blank first entry lets the user choose nothing, and Filter then passes on an empty text. If
// the query fails, the box keeps just that entry. Refilling drops the earlier choice.
void fillCombo(QComboBox* box, const QString& sql) {
  box->clear();
  box->addItem(QString());
  QSqlQuery q(zandor::db::main());
  if (!q.exec(sql)) return;
  while (q.next()) box->addItem(q.value(0).toString());
}

// The order must match the figures array in btnSettleClick and the label numbers used in
// btnSettlePrintClick. The plus and minus signs are part of the caption text; they do not affect
// the calculation.
const char* kFigureCaptions[9] = {"租书押金合计：+",   "扣除 还书退押金合计：-", "租书租金合计：+",
                                  "租书租金现金收入：", "租书租金充值卡收入：",   "押金充值合计：+",
                                  "可用余额充值合计：+", "零售销售合计：+",       "今天一天合计数："};
}  // namespace

// Builds and connects the widgets without running a query. The combo boxes get their entries
// later, in FormShow.
TF_PubFindHire::TF_PubFindHire(QWidget* parent) : TRootFrm(parent) {
  setObjectName(QStringLiteral("F_PubFindHire"));
  setWindowTitle(QStringLiteral("租书还书查询"));
  auto* root = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  root->addLayout(bar);
  auto* btnQuery = new QPushButton(QStringLiteral("查询&Q"), this);
  auto* btnPrint = new QPushButton(QStringLiteral("打印&P"), this);
  auto* btnExport = new QPushButton(QStringLiteral("输出&E"), this);
  auto* btnClose = new QPushButton(QStringLiteral("退出&C"), this);
  btnHistory = new QPushButton(QStringLiteral("历史查询&W"), this);
  for (QPushButton* b : {btnQuery, btnPrint, btnExport, btnHistory, btnClose}) bar->addWidget(b);
  bar->addStretch(1);
  connectValidated(btnQuery, &QPushButton::clicked, this, &TF_PubFindHire::btnQueryClick);
  connectValidated(btnPrint, &QPushButton::clicked, this, &TF_PubFindHire::btnPrintClick);
  connectValidated(btnExport, &QPushButton::clicked, this, &TF_PubFindHire::btnExportClick);
  connectValidated(btnHistory, &QPushButton::clicked, this, &TF_PubFindHire::btnHistoryClick);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

  auto* f = new QGridLayout;
  root->addLayout(f);
  rbHire = new QRadioButton(QStringLiteral("租借单"), this);
  rbReturn = new QRadioButton(QStringLiteral("还书单"), this);
  rbHire->setChecked(true);
  wwDBDlgClient = new QLineEdit(this);
  wwDBDlgClient->setToolTip(QStringLiteral("可以输入简拼,代码,名称,联系人的部分进行模糊查询"));
  btnMember = new QPushButton(QStringLiteral("..."), this);
  chkStart = new QCheckBox(QStringLiteral("起始日期"), this);
  chkEnd = new QCheckBox(QStringLiteral("终止日期"), this);
  dtStart = new QDateEdit(this);
  dtEnd = new QDateEdit(this);
  cbxstore_no = new QComboBox(this);
  cbxjxcmode = new QComboBox(this);
  cbxlibno = new QComboBox(this);
  cbxOperator = new QComboBox(this);
  cbxgoodsclass = new QComboBox(this);
  cbxbusiclass = new QComboBox(this);
  cbxOrder = new QComboBox(this);
  cbxOrder->addItems({QStringLiteral("开单时间"), QStringLiteral("单号"), QStringLiteral("数量"), QStringLiteral("码洋"),
                      QStringLiteral("实洋"), QStringLiteral("折扣"), QStringLiteral("备注"), QStringLiteral("操作员")});
  wwMclient_id = new QLineEdit(this);
  wwMclient_id->setToolTip(QStringLiteral("可以输入简拼,代码,名称的部分进行模糊查询"));
  lblSupplierName = new QLabel(this);
  wwDBComDlgArea = new QLineEdit(this);
  wwDBComDlgArea->setClearButtonEnabled(true);
  EdtOrderno = new QLineEdit(this);
  EdtIsbn = new QLineEdit(this);
  EdtBookName = new QLineEdit(this);
  // Read-only, so that nobody can type a book that differs from SelBookId. btnFindBookClick fills
  // both boxes and the id together.
  EdtIsbn->setReadOnly(true);
  EdtBookName->setReadOnly(true);
  btnFindBook = new QPushButton(QStringLiteral("检索书目"), this);
  auto* memberRow = new QHBoxLayout;
  memberRow->addWidget(wwDBDlgClient);
  memberRow->addWidget(btnMember);
  int r = 0;
  f->addWidget(rbHire, r, 0);
  f->addWidget(rbReturn, r, 1);
  f->addWidget(new QLabel(QStringLiteral("会员编码"), this), r, 2);
  f->addLayout(memberRow, r, 3);
  f->addWidget(chkStart, r, 4);
  f->addWidget(dtStart, r, 5);
  f->addWidget(chkEnd, r, 6);
  f->addWidget(dtEnd, r, 7);
  ++r;
  // Each entry takes two grid columns, a label and its box, so four entries fill a row. The twelve
  // entries take rows 1 to 3.
  const QList<std::pair<const char*, QWidget*>> boxes = {
      {"分部", cbxstore_no},    {"结算方式", cbxjxcmode},  {"仓号", cbxlibno},      {"操作员", cbxOperator},
      {"商品类别", cbxgoodsclass}, {"统计分类", cbxbusiclass}, {"主要供应商", wwMclient_id}, {"单号", EdtOrderno},
      {"ISBN号", EdtIsbn},     {"书名", EdtBookName},     {"排序", cbxOrder},      {"地区", wwDBComDlgArea}};
  int c = 0;
  for (const auto& [caption, w] : boxes) {
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    // the book boxes come and go with the line tab, and their labels with them
    if (w == EdtIsbn) lblIsbn = label;
    if (w == EdtBookName) lblBookName = label;
    f->addWidget(label, r, c);
    f->addWidget(w, r, c + 1);
    c += 2;
    // After the fourth entry c is 8 and wraps to the next row. The loop ends with r at 4 and c at
    // 0, which is where the buttons below are placed; a number of entries not divisible by four
    // would shift them.
    if (c >= 8) {
      c = 0;
      ++r;
    }
  }
  f->addWidget(btnFindBook, r, c);
  f->addWidget(new QLabel(QStringLiteral("*模糊条件"), this), r, c + 1);
  connect(btnMember, &QPushButton::clicked, this, [this] {
    // The text already in the box is passed to the picker. If nothing is picked, the box keeps it.
    if (const auto pick = zandor::PickParty(zandor::PartyKind::Member, wwDBDlgClient->text().trimmed(), this))
      wwDBDlgClient->setText(pick->code);
  });
  connectValidated(btnFindBook, &QPushButton::clicked, this, &TF_PubFindHire::btnFindBookClick);
  auto* btnArea = new QPushButton(QStringLiteral("..."), this);
  auto* btnSupplier = new QPushButton(QStringLiteral("..."), this);
  f->addWidget(btnArea, r, c + 2);
  f->addWidget(btnSupplier, r, c + 3);
  f->addWidget(lblSupplierName, r, c + 4);
  btnArea->setToolTip(QStringLiteral("地区资料"));
  btnSupplier->setToolTip(QStringLiteral("供应商选择"));
  connect(btnArea, &QPushButton::clicked, this, [this] {
    if (const auto a = zandor::PickArea(this)) {
      // The name is kept apart from the box so that the handler below can put it back after an
      // edit by hand.
      areaName_ = a->name;
      wwDBComDlgArea->setText(a->name);
      AreaCode = a->code;
    }
  });
  // the area comes from the picker; the box can only be emptied by hand
  connect(wwDBComDlgArea, &QLineEdit::textEdited, this, [this](const QString& t) {
    // textEdited is sent for edits by the user but not for setText, so restoring the name below
    // does not call this handler again. Emptying the box drops the code with the name, so no area
    // stays selected unseen.
    if (t.isEmpty()) {
      AreaCode.clear();
      areaName_.clear();
    } else {
      // A partial edit is undone at once: deleting one letter brings the whole picked name back,
      // and typing with no area picked leaves the box empty.
      wwDBComDlgArea->setText(areaName_);
    }
  });
  connect(btnSupplier, &QPushButton::clicked, this, [this] {
    if (const auto p = zandor::PickParty(zandor::PartyKind::Supplier, wwMclient_id->text().trimmed(), this)) {
      wwMclient_id->setText(p->code);
      lblSupplierName->setText(p->name);
    }
  });

  PageControl1 = new QTabWidget(this);
  root->addWidget(PageControl1, 1);
  const char* tabs[] = {"单据列表", "单据明细", "租书统计排行榜", "统计分类分析", "会员余额合计"};
  // The pages are added in the order of tabColumns, so t is also the tab's index. The settlement
  // page is added after them and becomes index 5, which the index checks in the handlers rely on.
  for (int t = 0; t < 5; ++t) {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    grids[t] = new QTableView(page);
    models[t] = new QSqlQueryModel(this);
    grids[t]->setModel(models[t]);
    grids[t]->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grids[t]->setSelectionBehavior(QAbstractItemView::SelectRows);
    footers[t] = new QLabel(QStringLiteral("合计："), page);
    l->addWidget(grids[t], 1);
    l->addWidget(footers[t]);
    PageControl1->addTab(page, QString::fromUtf8(tabs[t]));
  }
  grids[0]->setToolTip(QStringLiteral("双击可看单据明细"));
  // OpenRow needs order_no, which of the five column lists only the first two contain.
  for (int t : {0, 1})
    connect(grids[t], &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
      runValidated([this, i] { OpenRow(i); });
    });

  auto* settle = new QWidget(this);
  auto* sl = new QGridLayout(settle);
  dtSettle = new QDateEdit(this);
  btnSettle = new QPushButton(QStringLiteral("开始结算"), settle);
  auto* btnSettlePrint = new QPushButton(QStringLiteral("打印报表"), settle);
  sl->addWidget(dtSettle, 0, 0);
  sl->addWidget(btnSettle, 0, 1);
  sl->addWidget(btnSettlePrint, 0, 2);
  // Row 0 holds the date and the buttons, so figure i goes to row i + 1. The nine figures end at
  // row 9, and the stretch on row 10 keeps them together at the top.
  for (int i = 0; i < 9; ++i) {
    // Zero goes through the same formatting as a real figure, so the labels have valid text for
    // the report even before a settlement is run.
    lblFigures[i] = new QLabel(settlementFigure(Decimal()), settle);
    lblFigures[i]->setObjectName(QStringLiteral("lblFigure%1").arg(i));
    sl->addWidget(new QLabel(QString::fromUtf8(kFigureCaptions[i]), settle), i + 1, 0);
    sl->addWidget(lblFigures[i], i + 1, 1);
  }
  sl->setRowStretch(10, 1);
  PageControl1->addTab(settle, QStringLiteral("每日结算"));
  connectValidated(btnSettle, &QPushButton::clicked, this, &TF_PubFindHire::btnSettleClick);
  connectValidated(btnSettlePrint, &QPushButton::clicked, this, &TF_PubFindHire::btnSettlePrintClick);
  // Connected once all six pages exist, so adding them does not trigger it. FormShow makes the
  // first call.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { ShowTabControls(); });

  // With today in both date boxes and both checks ticked below, the first query runs from today to
  // today.
  for (QDateEdit* d : {dtStart, dtEnd, dtSettle}) {
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    d->setCalendarPopup(true);
    d->setDate(QDate::currentDate());
  }
  chkStart->setChecked(true);
  chkEnd->setChecked(true);
  resize(1000, 640);
}

void TF_PubFindHire::FormShow() {
  TRootFrm::FormShow();
  // Reads the lists from the database each time this runs, so new stores, operators or classes
  // appear; the choices made in these boxes are reset to blank.
  fillLists();
  ShowTabControls();
}

void TF_PubFindHire::fillLists() {
  fillCombo(cbxstore_no, QStringLiteral("select store_no from bas_department order by store_no"));
  fillCombo(cbxjxcmode, QStringLiteral("select key_word from pub_dict where name = 'HIRE_CLASS' order by key_id"));
  fillCombo(cbxlibno, QStringLiteral("select lib_no from bas_libinfo order by lib_no"));
  fillCombo(cbxOperator, QStringLiteral("select operator_name from sys_operator order by operator_id"));
  fillCombo(cbxgoodsclass, QStringLiteral("select key_word from pub_dict where name = 'GOODS_CLASS' order by key_id"));
  fillCombo(cbxbusiclass, QStringLiteral("select key_word from pub_dict where name = 'BUSI_CLASS' order by key_id"));
}

// Switches the filter boxes between the bill list and the line list. The other tabs return early
// and keep whatever state was set last. Filter reads the boxes even when they are hidden or
// disabled and does not look at the tab itself.
void TF_PubFindHire::ShowTabControls() {
  const int t = PageControl1->currentIndex();
  if (t != 0 && t != 1) return;
  const bool lines = t == 1;
  for (QWidget* w : QList<QWidget*>{EdtIsbn, EdtBookName, lblIsbn, lblBookName, btnFindBook, btnHistory})
    w->setVisible(lines);
  for (QWidget* w : QList<QWidget*>{cbxgoodsclass, cbxbusiclass, wwMclient_id}) w->setEnabled(lines);
}

// Takes a snapshot of the filter boxes without changing them. Fields that are not assigned, such
// as the date of an unticked check, keep the defaults of HireFilter.
HireFilter TF_PubFindHire::Filter() const {
  HireFilter f;
  f.returns = rbReturn->isChecked();
  f.member = wwDBDlgClient->text().trimmed();
  if (chkStart->isChecked()) f.from = dtStart->date();
  if (chkEnd->isChecked()) f.to = dtEnd->date();
  // The code is passed on only while the box shows an area, so an emptied box means no area
  // restriction.
  if (!wwDBComDlgArea->text().isEmpty()) f.areaCode = AreaCode;
  f.libNo = cbxlibno->currentText();
  f.operatorName = cbxOperator->currentText();
  f.mode = cbxjxcmode->currentText();
  f.storeNo = cbxstore_no->currentText();
  f.orderNo = EdtOrderno->text();
  // The ISBN and title are there for the user to see; the filter itself goes by the id. It is set
  // only when both boxes have text and the id is above 0.
  if (!EdtIsbn->text().isEmpty() && !EdtBookName->text().isEmpty() && SelBookId > 0) f.bookId = SelBookId;
  f.busiClass = cbxbusiclass->currentText();
  f.goodsClass = cbxgoodsclass->currentText();
  f.supplier = wwMclient_id->text().trimmed();
  f.order = cbxOrder->currentText();
  return f;
}

void TF_PubFindHire::btnQueryClick() {
  const int t = PageControl1->currentIndex();
  // Keeps out the settlement tab, index 5, and -1 for no tab; neither has an entry in models or
  // tabColumns.
  if (t < 0 || t > 4) return;
  const HireFilter filter = Filter();
  const HireStatement st = hireListStatement(t, filter);
  // Cleared before the query runs, so after a failure the grid is empty and the footer counts 0
  // instead of showing the previous result under new conditions.
  models[t]->clear();
  QSqlQuery q(zandor::db::main());
  q.prepare(st.sql);
  // Values are bound by position, so params must be in the order of the placeholders in the SQL.
  for (const QVariant& p : st.params) q.addBindValue(p);
  if (!q.exec()) {
    zandor::db::logError(QStringLiteral("rental query"), q.lastError().text());
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    showFooter(t);
    return;
  }
  // The model takes over the executed query and reads its rows from it, so q must not be used
  // after this line.
  models[t]->setQuery(std::move(q));
  // Records which kind of bill tab 0 or 1 now lists. OpenRow needs this because the radio buttons
  // can change while the old rows are still on screen. Each tab has its own flag, as the two can
  // be queried with different settings.
  if (t < 2) listedReturns_[t] = filter.returns;
  const QSqlRecord rec = models[t]->record();
  const QList<Col>& cols = tabColumns().at(t);
  // Hides all columns first; the loop below shows those listed for the tab. The others stay in the
  // model, where record() still finds them.
  for (int c = 0; c < rec.count(); ++c) grids[t]->setColumnHidden(c, true);
  int shown = 0;
  for (const Col& col : cols) {
    const int c = rec.indexOf(QString::fromLatin1(col.field));
    if (c < 0) continue;
    models[t]->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(col.caption));
    grids[t]->setColumnHidden(c, false);
    // moveSection works with positions on screen, so the model column is converted first. If the
    // result starts with order_no, order_date, the first pass moves order_date from 1 to 0;
    // order_no now stands at 1, which is its target in the second pass. shown advances only for
    // columns that were found, so a missing one leaves no gap.
    grids[t]->horizontalHeader()->moveSection(grids[t]->horizontalHeader()->visualIndex(c), shown++);
  }
  showFooter(t);
}

// Writes the row count, then a total for each summed column the result contains, working from the
// rows the model holds. Quantities of 3 and 4 give a count of 2 and a total of 7. After a failed
// query the record has no fields, so the count 0 stands alone.
void TF_PubFindHire::showFooter(int t) {
  QStringList parts{QStringLiteral("合计：%1").arg(models[t]->rowCount())};
  const QSqlRecord rec = models[t]->record();
  for (const Col& col : tabColumns().at(t)) {
    if (!col.sum) continue;
    const int c = rec.indexOf(QString::fromLatin1(col.field));
    if (c < 0) continue;
    Decimal s;
    for (int row = 0; row < models[t]->rowCount(); ++row) s += Decimal::fromVariant(models[t]->index(row, c).data());
    parts << QString::fromUtf8(col.caption) + QLatin1Char(' ') + s.toString();
  }
  footers[t]->setText(parts.join(QStringLiteral("  ")));
}

void TF_PubFindHire::OpenRow(const QModelIndex& index) {
  const int t = PageControl1->currentIndex();
  if ((t != 0 && t != 1) || !index.isValid() || models[t]->rowCount() == 0) return;
  WarnIfStocktaking();
  // The number is read by field name from the model, so moving the columns on screen has no effect
  // on it.
  const QString no = models[t]->record(index.row()).value(QStringLiteral("order_no")).toString();
  // the window of the type the list was made with, whatever the radio reads now
  const QString cls = listedReturns_[t] ? QStringLiteral("TSAL_HireReFrm") : QStringLiteral("TSAL_HireFrm");
  // If that form class is not registered, the double click ends here, before the bill is
  // requested.
  if (!zandor::isFormRegistered(cls)) return;
  RequestOpenBill(cls, no);
  zandor::ShowOrCreateForm(cls, parentWidget());
}

void TF_PubFindHire::btnFindBookClick() {
  AppState().FindBookCaller = QStringLiteral("hirequery");
  TF_PubFindBook finder(this);
  finder.Caller = QStringLiteral("hirequery");
  // The finder calls this with the chosen book while exec is running. The id and both boxes are
  // set only after the lookup succeeds, so a failed lookup returns false and leaves the earlier
  // choice whole.
  finder.pickHook = [this](long long bookId, int) {
    QSqlQuery q(zandor::db::main());
    q.prepare(QStringLiteral("select isbn, book_name from bas_bookinfo where book_id = ?"));
    q.addBindValue(bookId);
    if (!q.exec() || !q.next()) return false;
    SelBookId = bookId;
    EdtIsbn->setText(q.value(0).toString());
    EdtBookName->setText(q.value(1).toString());
    return true;
  };
  finder.exec();
}

void TF_PubFindHire::btnHistoryClick() {
  const QModelIndex cur = grids[1]->currentIndex();
  // With no current line an empty record is passed, so the history window is asked for either way.
  ShowLineBookHistory(this, cur.isValid() ? models[1]->record(cur.row()) : QSqlRecord());
}

bool TF_PubFindHire::btnExportClick() {
  // The right is checked before the tab. Only tabs 0 to 2 can be exported; the others return false
  // without a message.
  if (!CheckRight(QStringLiteral("SALHIRE_FIND_XLS"))) return false;
  const int t = PageControl1->currentIndex();
  if (t < 0 || t > 2) return false;
  return ExportGrid(grids[t], QStringLiteral("单据统计"));
}

namespace {
// Loads a template, attaches its data and shows the report. master may be null for a report
// without rows, in which case vars carries the values. Returns false when the template does not
// load or ShowReport reports failure.
bool printWith(QWidget* parent, const QString& templateName, QSqlQueryModel* master, const QVariantMap& vars,
               bool warn) {
  using namespace zandor::platform;
  ReportEngine engine;
  QString error;
  TLookupQuery* company = DM().Qry_company();
  company->open();
  bool ok = engine.loadTemplate(zandor::documents::templateFolder(), templateName, &error);
  if (ok) {
    if (master) {
      // the grid shows captions; the template names the columns
      QHash<QString, int> fields;
      const QSqlRecord rec = master->record();
      for (int c = 0; c < rec.count(); ++c) {
        // Each column is registered in lower and upper case, so a template may write order_no or
        // ORDER_NO. A mixed spelling such as Order_No is not registered.
        fields.insert(rec.fieldName(c).toLower(), c);
        fields.insert(rec.fieldName(c).toUpper(), c);
      }
      engine.setDataset(QStringLiteral("master"), std::make_shared<ModelDataset>(master, fields));
    }
    engine.setDataset(QStringLiteral("company"), std::make_shared<ModelDataset>(company));
    // The map becomes a dataset of its own named vars; the list reports pass an empty map.
    engine.setDataset(QStringLiteral("vars"), std::make_shared<TableDataset>(TableDataset::fromRecord(vars)));
    // Anything other than Failed counts as success, so only a real failure reaches the log and the
    // warning below.
    ok = zandor::documents::ShowReport(engine, parent) != PrintResult::Failed;
  }
  // Failures are logged in every case; warn decides only whether the user is told as well.
  if (!ok) {
    zandor::db::logError(QStringLiteral("rental report"), error);
    if (warn)
      ShowWarning(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
                  QStringLiteral("安装打印机"));
  }
  return ok;
}
}  // namespace

// Only the two bill tabs have a report here; on the others the button does nothing. A failure on
// tab 1 is logged but not shown, since warn is false there.
void TF_PubFindHire::btnPrintClick() {
  const int t = PageControl1->currentIndex();
  if (t == 0) printWith(this, QStringLiteral("租书查询主报表"), models[0], {}, true);
  if (t == 1) printWith(this, QStringLiteral("租书查询明细报表"), models[1], {}, false);
}

void TF_PubFindHire::btnSettleClick() {
  // An empty result leaves the labels with the texts they had.
  const auto s = daySettlement(dtSettle->date());
  if (!s) return;
  // Same order as kFigureCaptions, with the total last at index 8.
  const Decimal figures[9] = {s->rentalDeposits, s->returnedDeposits, s->fees,         s->cashFees, s->balanceFees,
                              s->depositTopUps,  s->balanceTopUps,    s->retailSales, s->total()};
  for (int i = 0; i < 9; ++i) lblFigures[i]->setText(settlementFigure(figures[i]));
}

// Prints the label texts as they stand and calculates nothing, so the figures are those of the
// last successful settlement, or zeros if there was none.
void TF_PubFindHire::btnSettlePrintClick() {
  QVariantMap vars;
  vars.insert(QStringLiteral("bdate"), dtSettle->date().toString(QStringLiteral("yyyy/MM/dd")));
  // Labels 3 and 4, the cash and card parts of the rent, are left out here and passed as cash and
  // card below. The numbering therefore closes up: a4 is label 5 and a7 is label 8, the total.
  const int order[7] = {0, 1, 2, 5, 6, 7, 8};  // a1..a7
  for (int i = 0; i < 7; ++i) vars.insert(QStringLiteral("a%1").arg(i + 1), lblFigures[order[i]]->text());
  vars.insert(QStringLiteral("cash"), lblFigures[3]->text());
  vars.insert(QStringLiteral("card"), lblFigures[4]->text());
  printWith(this, QStringLiteral("租书每日结算报表"), nullptr, vars, true);
}
