/*
 * Lists bills of one ticked kind by conditions and runs batch actions on that list. A query copies
 * the edits into an AuditFilter, has auditListQuery build the statement and puts the rows in
 * model_, from which the footer, ListedBills and OpenRow read. listedKind_ ties the rows to their
 * kind: it is set after a successful query and goes back to -1 when the list is cleared. Auditing,
 * archiving and opening go by listedKind_ rather than the ticked button, and touch no bill while
 * it is -1.
 */
#include "documents/PubAuditBill.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "documents/BillAudit.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Rights.h"

using namespace zandor::documents;

TF_PubAuditBill::TF_PubAuditBill(QWidget* parent) : TBillListFrm(parent) {
  QStringList kinds;
  // The captions follow the order of auditKinds(), because Kind() uses the checked button's id as
  // an index into that list.
  for (const AuditKind& k : auditKinds()) kinds << k.item;
  QVBoxLayout* root = MakeFrame("F_PubAuditBill", QStringLiteral("单据批量审核"), RadioGroup, kinds);

  auto* g = new QGridLayout;
  root->addLayout(g);
  auto edit = [this] { return new QLineEdit(this); };
  edtClient = edit();
  btnClient = new QPushButton(QStringLiteral("..."), this);
  MakePeriod();
  cbxMode = edit();
  cbxLibNo = edit();
  cbxOperator = edit();
  edtRemark = edit();
  cbxAudited = new QComboBox(this);
  // The position of an entry is what counts: btnQueryClick passes currentIndex() on as f.audited,
  // so 0 is 未审, 1 is 已审 and 2, the starting choice, is 全部. The entries of cbxOrder go into f.order
  // the same way, so reordering either list changes what a query asks for.
  cbxAudited->addItems({QStringLiteral("未审"), QStringLiteral("已审"), QStringLiteral("全部")});
  cbxAudited->setCurrentIndex(2);
  edtMoneyMFrom = edit();
  edtMoneyMTo = edit();
  edtMoneySFrom = edit();
  edtMoneySTo = edit();
  edtRespNo = edit();
  edtAccNo = edit();
  edtOrderNo = edit();
  cbxOrder = new QComboBox(this);
  cbxOrder->addItems({QStringLiteral("开单时间"), QStringLiteral("单号"), QStringLiteral("数量"), QStringLiteral("码洋"),
                      QStringLiteral("实洋"), QStringLiteral("备注"), QStringLiteral("操作员"),
                      QStringLiteral("对方单位")});
  int r = 0;
  auto row = [&](const QString& a, QWidget* wa, const QString& b, QWidget* wb, const QString& c, QWidget* wc) {
    Place(g, r, 0, a, wa);
    Place(g, r, 1, b, wb);
    Place(g, r, 2, c, wc);
    ++r;
  };
  auto* party = new QWidget(this);
  auto* pl = new QHBoxLayout(party);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(edtClient);
  pl->addWidget(btnClient);
  row(QStringLiteral("对方单位"), party, QStringLiteral("结算方式"), cbxMode, QStringLiteral("仓号"), cbxLibNo);
  PlacePeriod(g, r);
  Place(g, r, 2, QStringLiteral("是否审核"), cbxAudited);
  ++r;
  row(QStringLiteral("操作员"), cbxOperator, QStringLiteral("备注"), edtRemark, QStringLiteral("单号"), edtOrderNo);
  row(QStringLiteral("码洋≥"), edtMoneyMFrom, QStringLiteral("码洋<"), edtMoneyMTo, QStringLiteral("实洋≥"),
      edtMoneySFrom);
  row(QStringLiteral("实洋<"), edtMoneySTo, QStringLiteral("对方单号"), edtRespNo, QStringLiteral("对帐单号"), edtAccNo);
  Place(g, r, 0, QStringLiteral("排序"), cbxOrder);

  auto* buttons = new QHBoxLayout;
  btnQuery = new QPushButton(QStringLiteral("查询"), this);
  btnAudit = new QPushButton(QStringLiteral("批量审核"), this);
  btnCab = new QPushButton(QStringLiteral("数据cab"), this);
  btnCab->setToolTip(QStringLiteral("只有01才能操作,收订，报订，盘点无法压缩"));
  btnUnCab = new QPushButton(QStringLiteral("uncab"), this);
  btnClose = new QPushButton(QStringLiteral("退出"), this);
  btnCab->hide();
  btnUnCab->hide();
  for (QPushButton* b : {btnQuery, btnAudit, btnCab, btnUnCab, btnClose}) buttons->addWidget(b);
  buttons->addStretch();
  root->addLayout(buttons);

  DBGrid1 = new QTableView(this);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setToolTip(QStringLiteral("双击可看单据明细,打开后请按前条即可定位。"));
  model_ = new zandor::ListRowsModel(this);
  DBGrid1->setModel(model_);
  root->addWidget(DBGrid1, 1);
  lblFooter = new QLabel(QStringLiteral("合计："), this);
  root->addWidget(lblFooter);

  // a list stands for the kind it was made with: another kind ticked, the
  // list goes, so no action can take its rows for bills of the new kind
  connect(RadioGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // Moving from one radio button to another reports the old id as off and the new id as on;
    // acting on the second alone clears the list once.
    if (on && id != listedKind_) ClearList();
  });
  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnAudit, &QPushButton::clicked, this, [this] { btnAuditClick(); });
  connect(btnCab, &QPushButton::clicked, this, [this] { btnCabClick(); });
  // The unique_ptr owns the created form, so the dialog is deleted when exec() returns. A form
  // that is not a QDialog is deleted without being run.
  connect(btnUnCab, &QPushButton::clicked, this, [this] { std::unique_ptr<QWidget> w(zandor::CreateForm(QStringLiteral("TFpubunCab"), this)); if (auto* d = qobject_cast<QDialog*>(w.get())) d->exec(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OpenRow(i.row()); });
  connect(btnClient, &QPushButton::clicked, this, [this] {
    const bool supplier = auditKinds().at(Kind()).supplier;
    if (auto pick = zandor::PickParty(supplier ? zandor::PartyKind::Supplier : zandor::PartyKind::Client,
                                      edtClient->text().trimmed(), this))
      edtClient->setText(pick->code);
  });
}

// Visibility is worked out at each showing from the current operator. The uncab button also needs
// its form to be registered, because its click creates that form by name.
void TF_PubAuditBill::FormShow() {
  TRootFrm::FormShow();
  const bool archiver = MayArchive(AppState().OperatorID, AppState().OperatorName);
  btnCab->setVisible(archiver);
  btnUnCab->setVisible(archiver && zandor::isFormRegistered(QStringLiteral("TFpubunCab")));
}

// With no button checked checkedId() is -1, which is out of range for auditKinds().at(), so the
// first kind is used.
int TF_PubAuditBill::Kind() const { return RadioGroup->checkedId() < 0 ? 0 : RadioGroup->checkedId(); }
void TF_PubAuditBill::SetKind(int kind) { RadioGroup->button(kind)->setChecked(true); }

// A refused right returns before ClearList, so the earlier list stays. A failure after it leaves
// the list empty and the batch actions with nothing to work on.
bool TF_PubAuditBill::btnQueryClick() {
  const AuditKind& k = auditKinds().at(Kind());
  if (!k.right.isEmpty() && !CheckRight(k.right)) return false;
  AuditFilter f;
  f.party = edtClient->text();
  f.lib = cbxLibNo->text();
  f.operatorName = cbxOperator->text();
  f.remark = edtRemark->text();
  f.mode = cbxMode->text();
  f.orderNo = edtOrderNo->text();
  f.respNo = edtRespNo->text();
  f.accountNo = edtAccNo->text();
  f.moneyMFrom = edtMoneyMFrom->text();
  f.moneyMTo = edtMoneyMTo->text();
  f.moneySFrom = edtMoneySFrom->text();
  f.moneySTo = edtMoneySTo->text();
  PeriodInto(f);
  f.audited = cbxAudited->currentIndex();
  f.order = cbxOrder->currentIndex();
  ClearList();
  const auto q = auditListQuery(Kind(), f);
  if (!q) return false;
  zandor::ListRows rows = zandor::runListStatement(q->sql, q->params, this);
  // A cancelled query is tested before ok and returns without a message, so cancelling is not
  // reported as an error.
  if (rows.cancelled) return false;
  if (!rows.ok) {
    qWarning("batch audit list: %s", qPrintable(rows.error));
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return false;
  }
  model_->setRows(std::move(rows));
  listedKind_ = Kind();
  // The map names the columns and also picks them: a field of the result without a caption here is
  // hidden. Keys are lower case to match fieldName().toLower(), so a new column needs a lower-case
  // entry to be seen.
  static const QHash<QString, QString> captions{
      {QStringLiteral("faudit_flag"), QStringLiteral("审核次数")}, {QStringLiteral("faudit_name"), QStringLiteral("审核人")},
      {QStringLiteral("faudit_time"), QStringLiteral("审核时间")}, {QStringLiteral("order_date"), QStringLiteral("开单时间")},
      {QStringLiteral("order_no"), QStringLiteral("单号")},        {QStringLiteral("client_id"), QStringLiteral("编码")},
      {QStringLiteral("name"), QStringLiteral("对方单位")},        {QStringLiteral("book_sum"), QStringLiteral("数量总计")},
      {QStringLiteral("rec_num"), QStringLiteral("明细总数")},     {QStringLiteral("money_m"), QStringLiteral("码洋")},
      {QStringLiteral("money_s"), QStringLiteral("实洋")},         {QStringLiteral("accountno"), QStringLiteral("对帐单号")},
      {QStringLiteral("resp_no"), QStringLiteral("对方单号")},     {QStringLiteral("operator"), QStringLiteral("操作员")},
      {QStringLiteral("remark"), QStringLiteral("备注")}};
  const QSqlRecord rec = model_->record();
  for (int i = 0; i < rec.count(); ++i) {
    const auto it = captions.constFind(rec.fieldName(i).toLower());
    if (it != captions.constEnd()) model_->setHeaderData(i, Qt::Horizontal, *it);
    else DBGrid1->setColumnHidden(i, true);
  }
  // Hiding belongs to the view's column position and can outlast the rows. If column 4 was hidden
  // for one kind and holds a captioned field for the next, this pass shows it again.
  for (int i = 0; i < rec.count(); ++i)
    if (captions.contains(rec.fieldName(i).toLower())) DBGrid1->setColumnHidden(i, false);
  ShowFooter();
  return true;
}

void TF_PubAuditBill::ClearList() {
  listedKind_ = -1;
  model_->clear();
  ShowFooter();
}

// Adds up the rows in the model. indexOf gives -1 for a column the list lacks, and its total then
// stays 0; a cleared list shows zeros.
void TF_PubAuditBill::ShowFooter() {
  const QSqlRecord rec = model_->record();
  const int colM = rec.indexOf(QStringLiteral("money_m"));
  const int colS = rec.indexOf(QStringLiteral("money_s"));
  const int colQ = rec.indexOf(QStringLiteral("book_sum"));
  Decimal m, s;
  long long qty = 0;
  for (int r = 0; r < model_->rowCount(); ++r) {
    if (colM >= 0) m = m + Decimal::fromVariant(model_->index(r, colM).data());
    if (colS >= 0) s = s + Decimal::fromVariant(model_->index(r, colS).data());
    if (colQ >= 0) qty += model_->index(r, colQ).data().toLongLong();
  }
  lblFooter->setText(QStringLiteral("合计：%1 单  数量 %2  码洋 %3  实洋 %4")
                         .arg(model_->rowCount())
                         .arg(qty)
                         .arg(m.toString(2), s.toString(2)));
}

QStringList TF_PubAuditBill::ListedBills() const {
  QStringList nos;
  const int col = model_->record().indexOf(QStringLiteral("order_no"));
  if (col < 0) return nos;
  for (int r = 0; r < model_->rowCount(); ++r) nos << model_->index(r, col).data().toString();
  return nos;
}

// Returns 0 when nothing is listed, otherwise the result of BatchAuditBills, where a negative
// value brings the warning. The grid is not queried again here.
int TF_PubAuditBill::btnAuditClick() {
  if (listedKind_ < 0) return 0;
  const int n = BatchAuditBills(listedKind_, ListedBills(), AppState().OperatorName);
  if (n < 0) ShowWarning(QStringLiteral("审核失败，所有单据未改变！"));
  return n;
}

// The operator id is tested first, with a message; a refusal by MayArchive or an empty list
// returns 0 silently.
int TF_PubAuditBill::btnCabClick() {
  if (AppState().OperatorID != QStringLiteral("01")) {
    ShowWarning(QStringLiteral("此操作只能01用户才能使用！"));
    return 0;
  }
  if (!MayArchive(AppState().OperatorID, AppState().OperatorName) || listedKind_ < 0) return 0;
  int others = 0;
  // others receives the number of listed bills that belong to other shops; it is reported only if
  // the archiving itself did not fail.
  const int n = ArchiveBills(listedKind_, ListedBills(), AppState().OperatorName, &others);
  if (n < 0)
    ShowWarning(QStringLiteral("压缩失败，所有单据未改变！"));
  else if (others > 0)
    ShowInfo(QStringLiteral("列出的单据中有其他门店的单据%1张，没有压缩，只能在其所属门店压缩。").arg(others));
  return n;
}

void TF_PubAuditBill::OpenRow(int row) {
  if (row < 0 || row >= model_->rowCount() || listedKind_ < 0) return;
  const AuditKind& k = auditKinds().at(listedKind_);
  if (k.windowClass.isEmpty()) return;
  WarnIfStocktaking();
  const QSqlRecord rec = model_->record(row);
  QString cls = k.windowClass;
  // A kind can have a second window for negative bills: with money_s at -35.50 that one is opened,
  // with 0 or 35.50 the usual one.
  if (!k.negativeWindowClass.isEmpty() && Decimal::fromVariant(rec.value(QStringLiteral("money_s"))).isNegative())
    cls = k.negativeWindowClass;
  if (!k.openRight.isEmpty() && !CheckRight(k.openRight)) return;
  if (!zandor::isFormRegistered(cls)) return;
  // The number is handed to RequestOpenBill before the window is shown or created, so the request
  // is already there when the window comes up.
  RequestOpenBill(cls, rec.value(QStringLiteral("order_no")).toString());
  zandor::ShowOrCreateForm(cls, parentWidget());
}

void registerAuditBillForm() {
  zandor::registerForm(QStringLiteral("TF_PubAuditBill"), [](QWidget* owner) { return new TF_PubAuditBill(owner); });
}
