/*
 * Builds the common parts of the bill list windows and runs the finder's export, history and print
 * actions. The Make methods create widgets and keep them in members, while the Place methods only
 * lay out what already exists, so each Make has to run before its Place. The finder shows bills
 * and bill lines on two tabs, and the current tab decides which of them is exported or which
 * template is printed. The date boxes feed PeriodVars, whose texts PrintPage passes to the report.
 */
#include "documents/BillListFrm.h"

#include <QHBoxLayout>
#include <QRadioButton>

#include "documents/BillPrinting.h"
#include "documents/PubBillHistory.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/GridExport.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Rights.h"
#include "platform/report/ReportEngine.h"

using zandor::documents::ShowReport;
using zandor::documents::templateFolder;

namespace {
const QString kDay = QStringLiteral("yyyy/MM/dd");
}  // namespace

// Each radio button's id in the group is its position in captions, so checkedId gives the index of
// the chosen caption. The window deletes itself on closing and must therefore be created with new.
// The returned layout is where the caller adds the rest.
QVBoxLayout* TBillListFrm::MakeFrame(const char* name, const QString& title, QButtonGroup*& kinds,
                                     const QStringList& captions, bool stretch) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* root = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  kinds = new QButtonGroup(this);
  for (int i = 0; i < captions.size(); ++i) {
    auto* rb = new QRadioButton(captions.at(i), this);
    kinds->addButton(rb, i);
    row->addWidget(rb);
  }
  // captions needs at least one entry, since button(0) would otherwise be null.
  kinds->button(0)->setChecked(true);
  if (stretch) row->addStretch();
  root->addLayout(row);
  return root;
}

// Creates the boxes as children of owner and returns them through the reference parameters. Both
// ends start checked and set to today, so the initial period is the current day.
void makePeriodBoxes(QWidget* owner, QCheckBox*& fromCheck, QCheckBox*& toCheck, QDateEdit*& from, QDateEdit*& to) {
  fromCheck = new QCheckBox(QStringLiteral("起始日期"), owner);
  toCheck = new QCheckBox(QStringLiteral("终止日期"), owner);
  fromCheck->setChecked(true);
  toCheck->setChecked(true);
  from = new QDateEdit(QDate::currentDate(), owner);
  to = new QDateEdit(QDate::currentDate(), owner);
  for (QDateEdit* d : {from, to}) {
    d->setDisplayFormat(kDay);
    d->setCalendarPopup(true);
  }
}

void TBillListFrm::MakePeriod() { makePeriodBoxes(this, FromDateCheck, ToDateCheck, DatePicker1, DatePicker2); }

void TBillListFrm::PlacePeriod(QGridLayout* g, int row) {
  g->addWidget(FromDateCheck, row, 0);
  g->addWidget(DatePicker1, row, 1);
  g->addWidget(ToDateCheck, row, 2);
  g->addWidget(DatePicker2, row, 3);
}

// col counts pairs of caption and box, not grid columns: col 1 puts the label in grid column 2 and
// the box in column 3. The label is returned so the caller can change it later.
QLabel* TBillListFrm::Place(QGridLayout* g, int row, int col, const QString& caption, QWidget* box) {
  auto* l = new QLabel(caption, this);
  g->addWidget(l, row, col * 2);
  g->addWidget(box, row, col * 2 + 1);
  return l;
}

// An unchecked end gives an empty text under its key, so both names exist in the result either
// way.
QVariantMap TBillListFrm::PeriodVars() const {
  return {{QStringLiteral("bdate"), FromDateCheck->isChecked() ? DatePicker1->date().toString(kDay) : QString()},
          {QStringLiteral("edate"), ToDateCheck->isChecked() ? DatePicker2->date().toString(kDay) : QString()}};
}

// --- TBillFinderFrm ----------------------------------------------------------------

void TBillFinderFrm::MakePartyBoxes() {
  wwDBDlgClient = new QLineEdit(this);
  wwDBDlgClient->setToolTip(QStringLiteral("可以输入简拼,代码,名称,联系人的部分进行模糊查询"));
  btnClient = new QPushButton(QStringLiteral("..."), this);
  cbxclient_id = new QComboBox(this);
  // activated fires only when the user picks an entry, not when code fills or changes the box. The
  // part before the first dash is copied: "A01-North" puts "A01" in the edit.
  connect(cbxclient_id, &QComboBox::activated, this,
          [this] { wwDBDlgClient->setText(cbxclient_id->currentText().section(QLatin1Char('-'), 0, 0)); });
}

void TBillFinderFrm::PlaceParty(QGridLayout* g, int row) {
  Place(g, row, 0, QStringLiteral("对方单位"), SideBySide(wwDBDlgClient, btnClient));
  Place(g, row, 1, QString(), cbxclient_id);
}

QComboBox* TBillFinderFrm::MakeChoice() {
  auto* c = new QComboBox(this);
  c->setEditable(true);
  // Typed text serves as a value but is not added to the list.
  c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}

void TBillFinderFrm::MakeTextBoxes() {
  for (QLineEdit** e : {&EdtRemark, &EdtOrderno, &EdtResNo, &EdtAccNo, &edtISBN, &edtbook_name})
    *e = new QLineEdit(this);
  // the book finder fills these two by name
  edtISBN->setObjectName(QStringLiteral("edtISBN"));
  edtbook_name->setObjectName(QStringLiteral("edtbook_name"));
}

void TBillFinderFrm::MakeOrderBox() {
  cbxOrder = new QComboBox(this);
  cbxOrder->addItem(QString());
  cbxOrder->addItems({QStringLiteral("开单时间"), QStringLiteral("单号"), QStringLiteral("数量"), QStringLiteral("码洋"),
                      QStringLiteral("实洋"), QStringLiteral("折扣"), QStringLiteral("备注"), QStringLiteral("操作员"),
                      QStringLiteral("单位编码"), QStringLiteral("对方单位")});
}

void TBillFinderFrm::MakePages(QAbstractItemModel* bills, QAbstractItemModel* lines) {
  PageControl1 = new QTabWidget(this);
  gridBills = new QTableView(this);
  gridLines = new QTableView(this);
  for (QTableView* v : {gridBills, gridLines}) {
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
  // The views do not take ownership of the models, so the caller must keep both alive as long as
  // the window uses them.
  gridBills->setModel(bills);
  gridLines->setModel(lines);
  // The order of the tabs matters: export and printing take index 1 to be the lines page.
  PageControl1->addTab(gridBills, QStringLiteral("单据列表"));
  PageControl1->addTab(gridLines, QStringLiteral("单据明细"));
}

QWidget* TBillFinderFrm::SideBySide(QWidget* a, QWidget* b) {
  auto* w = new QWidget(this);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(a);
  l->addWidget(b);
  return w;
}

void TBillFinderFrm::FillLists() {
  BindLookup(cbxjxcmode, DM().DictList(QStringLiteral("JXCMODE_ID")), QStringLiteral("key_word"), true);
  BindLookup(cbxlibno, DM().qryLib(), QStringLiteral("lib_no"), true);
  BindLookup(cbxOperator, DM().OperatorList(), QStringLiteral("operator_name"), true);
  for (QComboBox* c : {cbxjxcmode, cbxOperator}) c->setCurrentIndex(0);
  // Set after the lists are bound, so that filling the box does not replace the default.
  cbxlibno->setCurrentText(AppState().DefaultLibNo);
  cbxlibno->setEnabled(!HasRight(QStringLiteral("SYS_LIBNO_EDIT")));
}

void TBillFinderFrm::btnExportClick() {
  if (!CheckRight(QStringLiteral("BILL_LIST_XLS"))) return;
  QTableView* v = PageControl1->currentIndex() == 1 ? gridLines : gridBills;
  // A model without columns has nothing to export, so the click ends quietly.
  if (v->model()->columnCount() == 0) return;
  ExportGrid(v, QStringLiteral("单据统计"));
}

void TBillFinderFrm::btnHistoryClick() {
  const QModelIndex cur = gridLines->currentIndex();
  // Uses the current row of the lines grid whichever tab is showing; without one an empty record
  // is passed.
  ShowLineBookHistory(this, cur.isValid() ? LineRecord(cur.row()) : QSqlRecord());
}

// Fills the report with three datasets: master holds the given rows, company the company record,
// and vars the period plus cname. The rows must belong to the current tab, because the tab alone
// picks the template.
bool TBillFinderFrm::PrintPage(const QStringList& fields, const QVector<QVariantList>& rows, const QString& cname,
                               const char* what) {
  using namespace zandor::platform;
  const bool lines = PageControl1->currentIndex() == 1;
  QVariantMap vars = PeriodVars();
  vars.insert(QStringLiteral("cname"), cname);
  TLookupQuery* company = DM().Qry_company();
  company->open();
  ReportEngine engine;
  QString error;
  bool ok = engine.loadTemplate(templateFolder(), lines ? QStringLiteral("单据查询明细报表") : QStringLiteral("单据查询主报表"),
                                &error);
  if (ok) {
    engine.setDataset(QStringLiteral("master"), std::make_shared<TableDataset>(fields, rows));
    engine.setDataset(QStringLiteral("company"), std::make_shared<ModelDataset>(company));
    engine.setDataset(QStringLiteral("vars"), std::make_shared<TableDataset>(TableDataset::fromRecord(vars)));
    // Only Failed counts as an error; with another result the method returns true and shows no
    // warning.
    ok = ShowReport(engine, this) != PrintResult::Failed;
  }
  if (!ok) {
    zandor::db::logError(QString::fromLatin1(what), error);
    ShowWarning(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
                QStringLiteral("安装打印机"));
  }
  return ok;
}
