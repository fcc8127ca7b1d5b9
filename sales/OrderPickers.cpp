/*
 * Finds client order lines with copies still to deliver and passes them on to sales entry. In the
 * first dialog the search boxes become a filter, orderPickQuery turns that into SQL, and the rows
 * in Qry serve the grid, the purchase remarks, the Excel export and AddRows, which puts chosen
 * rows on the bill open in the sales window. The second dialog picks one open order line for a
 * given book and client. It talks to its caller through dynamic properties: BookId and ClientId
 * must be set before it is shown, and OrderNo, OrderLine and Qty are there once it is accepted.
 */
#include "sales/OrderPickers.h"

#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QVBoxLayout>

#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/export/GridExport.h"
#include "platform/files/Files.h"
#include "sales/SAL_SellFrm.h"

namespace zandor::sales {

// A caption and its box take two grid columns, so c counts pairs: c = 3 puts the label in column 6
// and the box in column 7. The owner becomes the Qt parent of both and deletes them.
QLineEdit* addCaptionedEdit(QWidget* owner, QGridLayout* grid, const QString& caption, int r, int c) {
  grid->addWidget(new QLabel(caption, owner), r, c * 2);
  auto* e = new QLineEdit(owner);
  grid->addWidget(e, r, c * 2 + 1);
  return e;
}

// Returns either a refusal to show or SQL with its parameters. Test refusal first, since a bad
// price is found when part of the SQL is already built. The parameters are positional, so each one
// must be appended in the same order as its question mark appears in the text.
OrderPickQuery orderPickQuery(const OrderPickFilter& f) {
  OrderPickQuery q;
  const QList<QString> conditions = {f.isbn, f.title, f.price, f.author, f.remark, f.dremark};
  bool any = false;
  for (const QString& c : conditions) any = any || !c.trimmed().isEmpty();
  if (f.allClients && !any) {
    q.refusal = QStringLiteral("选中所有单位后，至少要一个条件，因为数据量太大！");
    return q;
  }
  // The fixed condition on book_id also gives the statement its "where", so each optional
  // condition below can simply start with " and ".
  q.sql = QStringLiteral(
      "select d.book_id, m.client_id, c.name, d.order_no, m.order_date, d.seq_no, b.isbn, b.author, b.book_name, "
      "b.publish, d.price, d.discount, d.number, d.outqty, d.number - d.outqty as diffnumber, "
      "(select coalesce(sum(l.lib), 0) from inv_libup l where l.book_id = d.book_id and l.lib_no = ?) as lib, "
      "m.remark, d.dremark, d.self_addid as order_line "
      "from sal_orderdetail d join sal_ordermaster m on m.order_no = d.order_no "
      "left join bas_client c on c.client_no = m.client_id left join bas_bookinfo b on b.book_id = d.book_id "
      "where d.book_id <> 0");
  // Goes in before the other parameters because the stock subquery in the select list holds the
  // first question mark.
  q.params << f.libNo;
  // Without allLines a line ordered 10 and sent 10 drops out, while one ordered 10 and sent 4
  // stays.
  if (!f.allLines) q.sql += QStringLiteral(" and d.number > d.outqty");
  if (!f.allClients) {
    q.sql += QStringLiteral(" and m.client_id = ?");
    q.params << f.client;
  }
  const QList<QPair<QString, QString>> likes = {{QStringLiteral("b.isbn"), f.isbn},
                                                {QStringLiteral("b.book_name"), f.title},
                                                {QStringLiteral("b.author"), f.author},
                                                {QStringLiteral("b.publish"), f.publish},
                                                {QStringLiteral("m.remark"), f.remark},
                                                {QStringLiteral("d.dremark"), f.dremark}};
  for (const auto& [col, text] : likes) {
    // Blanks alone count as no condition; otherwise they would search for an empty text.
    if (text.trimmed().isEmpty()) continue;
    q.sql += QStringLiteral(" and ") + col + QStringLiteral(" ilike ?");
    q.params << zandor::likeContains(text.trimmed());
  }
  if (!f.price.trimmed().isEmpty()) {
    bool ok = false;
    const double p = f.price.trimmed().toDouble(&ok);
    if (!ok) {
      q.refusal = QStringLiteral("请输入数字！");
      return q;
    }
    q.sql += QStringLiteral(" and d.price = ?");
    q.params << p;
  }
  if (!f.selfNo.trimmed().isEmpty()) {
    // Compared exactly, unlike the text columns above, which match with ilike.
    q.sql += QStringLiteral(" and b.self_no = ?");
    q.params << f.selfNo.trimmed();
  }
  // Oldest order first. The grid shows this order, and the two selection buttons add rows to the
  // bill in it.
  q.sql += QStringLiteral(" order by m.order_date, d.order_no, d.seq_no");
  return q;
}

// Joins the purchase remarks on a book into one text, a remark reading like "加急*2024-03-05*name。".
// Unless allYears is set, orders older than 240 days are left out. A failed query gives an empty
// text, the same as a book without remarks.
QString PurchaseOrderRemarks(long long bookId, bool allYears) {
  TbtAdoQuery q;
  QString sql = QStringLiteral("select order_date, name, dremark from vwpur_orderdetaild where book_id = ?");
  QVariantList params{bookId};
  if (!allYears) {
    sql += QStringLiteral(" and order_date > ?");
    params << QDateTime::currentDateTime().addDays(-240);
  }
  if (!q.OpenSQL(sql + QStringLiteral(" order by order_date"), params)) return {};
  QString text;
  for (; !q.eof(); q.next())
    text += q.str(QStringLiteral("dremark")).trimmed() + QStringLiteral("*") +
            q.value(QStringLiteral("order_date")).toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("*") +
            q.str(QStringLiteral("name")).trimmed() + QStringLiteral("。");
  // Cuts at 1000 characters. The rows come in date order, so it is the latest remarks that fall
  // off the end.
  return text.left(1000);
}

}  // namespace zandor::sales

using namespace zandor::sales;

namespace {
// Null when the form is not found or is of another class, so callers test the result before using
// it.
TSAL_SellFrm* sellWindow() { return qobject_cast<TSAL_SellFrm*>(zandor::FindForm(QStringLiteral("TSAL_SellFrm"))); }
}  // namespace

TF_PubOrder_salFH::TF_PubOrder_salFH(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("发货情况(根据收订记录)按住CTRL键多选"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Closing destroys the dialog, so it has to be created with new, and a pointer kept to it is
  // dead after the close.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(900, 520);
  auto* lay = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  const auto edit = [this, boxes](const QString& caption, int r, int c) {
    return addCaptionedEdit(this, boxes, caption, r, c);
  };
  edtISBN = edit(QStringLiteral("书号"), 0, 0);
  edtName = edit(QStringLiteral("书名"), 0, 1);
  edtPrice = edit(QStringLiteral("定价"), 0, 2);
  edtAuthor = edit(QStringLiteral("作者"), 0, 3);
  edtPublish = edit(QStringLiteral("版别"), 1, 0);
  edtRemark = edit(QStringLiteral("整单备注"), 1, 1);
  edtDRemark = edit(QStringLiteral("明细备注"), 1, 2);
  edtSelfNo = edit(QStringLiteral("自编码"), 1, 3);
  lay->addLayout(boxes);
  auto* checks = new QHBoxLayout;
  cbxIsbnClear = new QCheckBox(QStringLiteral("扫入书号后自动清除书号框"), this);
  cbxAll = new QCheckBox(QStringLiteral("显示所有本客户所有收订记录(包含已完成的)"), this);
  cbxAllClient = new QCheckBox(QStringLiteral("显示所有客户订单(要有书号或书名等至少一个条件)"), this);
  cbxAllYears = new QCheckBox(QStringLiteral("显示所有年份报订备注，默认只显示8个月内的"), this);
  cbxMultiSel = new QCheckBox(QStringLiteral("多选"), this);
  cbxMultiSel->setToolTip(QStringLiteral("按住CTRL键多选"));
  for (QCheckBox* c : {cbxIsbnClear, cbxAll, cbxAllClient, cbxAllYears, cbxMultiSel}) checks->addWidget(c);
  lay->addLayout(checks);
  Qry = new QSqlQueryModel(this);
  DBGridEh1 = new QTableView(this);
  DBGridEh1->setModel(Qry);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lay->addWidget(DBGridEh1, 1);
  memoPurRemark = new QPlainTextEdit(this);
  memoPurRemark->setReadOnly(true);
  memoPurRemark->setMaximumHeight(60);
  lay->addWidget(memoPurRemark);
  auto* buttons = new QHBoxLayout;
  auto* find = new QPushButton(QStringLiteral("&F查询"), this);
  auto* sel = new QPushButton(QStringLiteral("&S选中"), this);
  auto* autoSel = new QPushButton(QStringLiteral("&A自动"), this);
  auto* excel = new QPushButton(QStringLiteral("&E输出excel"), this);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  buttons->addStretch();
  for (QPushButton* b : {find, sel, autoSel, excel, close}) buttons->addWidget(b);
  connect(excel, &QPushButton::clicked, this, [this] { btnExcelOutClick(); });
  lay->addLayout(buttons);
  connect(find, &QPushButton::clicked, this, &TF_PubOrder_salFH::btnFindClick);
  connect(sel, &QPushButton::clicked, this, [this] { btnSelClick(); });
  connect(autoSel, &QPushButton::clicked, this, [this] { btnSelAutoClick(); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(DBGridEh1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { AddRows({i.row()}); });
  connect(cbxMultiSel, &QCheckBox::toggled, this, [this](bool on) {
    DBGridEh1->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  });
  // Set by hand because the check box starts unticked and toggled has not fired yet.
  DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
  // The query runs before the box is cleared, because btnFindClick reads the number from it. The
  // focus then returns to the box for the next scan.
  connect(edtISBN, &QLineEdit::returnPressed, this, [this] {
    btnFindClick();
    if (cbxIsbnClear->isChecked()) {
      edtISBN->clear();
      edtISBN->setFocus();
    }
  });
  // The client is copied here once, when the dialog is built, whereas btnFindClick reads the
  // warehouse from the bill again at each query.
  if (TSAL_SellFrm* s = sellWindow()) {
    ClientId = s->Document()->header().str(QStringLiteral("CLIENT_ID")).trimmed();
    ClientName = s->dxDBEdtClientName->text();
  }
}

// The remembered ticks are restored before the first query, since btnFindClick reads them. With
// all clients ticked that query is skipped: with the search boxes still empty it would just bring
// up the refusal.
void TF_PubOrder_salFH::showEvent(QShowEvent* e) {
  cbxIsbnClear->setChecked(zandor::settings::settingOn(zandor::settings::SalFhIsbnClear));
  cbxAll->setChecked(zandor::settings::settingOn(zandor::settings::SalFhAll));
  cbxAllClient->setChecked(zandor::settings::settingOn(zandor::settings::SalFhAllClient));
  QDialog::showEvent(e);
  if (!cbxAllClient->isChecked()) btnFindClick();
}

// Stores the three ticks that showEvent restores. The all-years and multi-select boxes are not
// remembered and start unticked in a new dialog.
void TF_PubOrder_salFH::closeEvent(QCloseEvent* e) {
  zandor::settings::setSettingOn(zandor::settings::SalFhIsbnClear, cbxIsbnClear->isChecked());
  zandor::settings::setSettingOn(zandor::settings::SalFhAll, cbxAll->isChecked());
  zandor::settings::setSettingOn(zandor::settings::SalFhAllClient, cbxAllClient->isChecked());
  QDialog::closeEvent(e);
}

void TF_PubOrder_salFH::btnFindClick() {
  OrderPickFilter f;
  f.client = ClientId;
  f.allLines = cbxAll->isChecked();
  f.allClients = cbxAllClient->isChecked();
  f.isbn = edtISBN->text();
  f.title = edtName->text();
  f.price = edtPrice->text();
  f.author = edtAuthor->text();
  f.publish = edtPublish->text();
  f.remark = edtRemark->text();
  f.dremark = edtDRemark->text();
  f.selfNo = edtSelfNo->text();
  // Without a sales window, or when LIB_NO is not a number, the filter keeps its default warehouse
  // for the stock column.
  if (TSAL_SellFrm* s = sellWindow()) {
    bool ok = false;
    const int lib = s->Document()->header().value(QStringLiteral("LIB_NO")).toInt(&ok);
    if (ok) f.libNo = lib;
  }
  const OrderPickQuery q = orderPickQuery(f);
  if (!q.refusal.isEmpty()) {
    ShowWarning(q.refusal);
    return;
  }
  TbtAdoQuery query;
  // On failure the rows of the previous query stay in the grid.
  if (!query.OpenSQLMsg(q.sql, q.params)) return;
  // QSqlQueryModel loads rows in blocks when the driver cannot report the result size. All are
  // fetched at once so that rowCount covers the whole result for btnSelAutoClick and the export.
  Qry->setQuery(query.takeQuery());
  while (Qry->canFetchMore()) Qry->fetchMore();
  // Captions go by position, so a change to the select list in orderPickQuery must be repeated
  // here. They replace just the header text; column() still finds the field names of the query.
  // The last column, order_line, has no caption and is hidden below.
  const QStringList captions = {"内码", "客户编码", "客户名称", "收订单号", "收订日期", "明细号", "书号", "作者", "书名",
                                "版别", "定价", "收订折扣", "收订数", "已发数", "未发数", "库存", "整单备注", "明细备注"};
  for (int c = 0; c < captions.size() && c < Qry->columnCount(); ++c)
    Qry->setHeaderData(c, Qt::Horizontal, captions[c]);
  DBGridEh1->setColumnHidden(column(QStringLiteral("order_line")), true);
  // This runs after each successful query, and UniqueConnection keeps ShowRemark from being
  // connected again and run several times for one row change. It works with member functions, not
  // with a lambda.
  connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TF_PubOrder_salFH::ShowRemark,
          Qt::UniqueConnection);
}

// Gives -1 for an unknown name, or before a query has run. An index built from that is invalid and
// its data is an empty value, which reads as 0 or an empty text.
int TF_PubOrder_salFH::column(const QString& name) const {
  for (int c = 0; c < Qry->columnCount(); ++c)
    if (Qry->record().fieldName(c).compare(name, Qt::CaseInsensitive) == 0) return c;
  return -1;
}

void TF_PubOrder_salFH::ShowRemark() {
  const int row = DBGridEh1->currentIndex().row();
  if (row < 0) return;
  memoPurRemark->setPlainText(PurchaseOrderRemarks(
      Qry->data(Qry->index(row, column(QStringLiteral("book_id")))).toLongLong(), cbxAllYears->isChecked()));
}

// Puts the given grid rows on the bill in the sales window and returns how many were taken.
// Nothing is added unless that window is open and its bill is being edited.
int TF_PubOrder_salFH::AddRows(const QList<int>& rows) {
  TSAL_SellFrm* s = sellWindow();
  if (!s || !s->Document()->isEditing()) return 0;
  int added = 0;
  for (int row : rows) {
    const auto v = [this, row](const char* f) { return Qry->data(Qry->index(row, column(QLatin1String(f)))); };
    // what the order still owes is what this bill delivers
    const long long outstanding = v("diffnumber").toLongLong();
    // With the completed lines shown too, a row can have 0 or less outstanding: ordered 10, sent
    // 10 gives 0 and is passed over without ending the loop.
    if (outstanding <= 0) continue;
    // A refused line ends the run. Rows added before it stay on the bill and are counted in the
    // result.
    if (!s->AddOrderLine(v("book_id").toLongLong(), v("order_no").toString(), v("order_line").toLongLong(), outstanding,
                         Decimal::fromVariant(v("price")), Decimal::fromVariant(v("discount"))))
      break;
    ++added;
  }
  return added;
}

int TF_PubOrder_salFH::btnSelClick() {
  QList<int> rows;
  if (cbxMultiSel->isChecked()) {
    for (const QModelIndex& i : DBGridEh1->selectionModel()->selectedRows()) rows << i.row();
    // The selection need not come in grid order, so the rows are sorted to reach the bill in the
    // order shown.
    std::sort(rows.begin(), rows.end());
  } else if (DBGridEh1->currentIndex().isValid()) {
    rows << DBGridEh1->currentIndex().row();
  }
  return AddRows(rows);
}

// Takes the rows whose stock covers what is outstanding: with 6 outstanding, a stock of 6
// qualifies and a stock of 5 does not. Rows with nothing outstanding may pass this test too, but
// AddRows drops them.
int TF_PubOrder_salFH::btnSelAutoClick() {
  QList<int> rows;
  for (int r = 0; r < Qry->rowCount(); ++r)
    if (Qry->data(Qry->index(r, column(QStringLiteral("lib")))).toLongLong() >=
        Qry->data(Qry->index(r, column(QStringLiteral("diffnumber")))).toLongLong())
      rows << r;
  return AddRows(rows);
}

TF_puborder_logoffsal::TF_puborder_logoffsal(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("收订单注销"));
  auto* lay = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  const auto edit = [this, boxes](const QString& caption, int r) {
    return addCaptionedEdit(this, boxes, caption, r, 0);
  };
  edtPublish = edit(QStringLiteral("版别"), 0);
  edtName = edit(QStringLiteral("名称"), 1);
  edtPrice = edit(QStringLiteral("定价"), 2);
  edtQty = edit(QStringLiteral("当前发货数"), 3);
  for (QLineEdit* e : {edtPublish, edtName, edtPrice}) e->setReadOnly(true);
  // Negative quantities can be entered as well.
  edtQty->setValidator(new QIntValidator(-999999, 999999, edtQty));
  edtQty->setText(QStringLiteral("0"));
  lay->addLayout(boxes);
  Qry = new QSqlQueryModel(this);
  grid = new QTableView(this);
  grid->setModel(Qry);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setToolTip(QStringLiteral("*有多条记录时，选中那一条那一条就生效。"));
  lay->addWidget(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("确定&Y"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消&Q"), this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TF_puborder_logoffsal::btnOKClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TF_puborder_logoffsal::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Showing the dialog again keeps rows already loaded; an empty grid is queried anew.
  if (Qry->rowCount() == 0) Load();
}

// Fills the book's boxes and lists this client's order lines for it that are not fully delivered.
// A book that is not found leaves the boxes blank but does not stop the list.
void TF_puborder_logoffsal::Load() {
  const QVariant book = property("BookId");
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select publish, book_name, price from bas_bookinfo where book_id = ?"), QVariantList{book}) &&
      !q.eof()) {
    edtPublish->setText(q.str(QStringLiteral("publish")));
    edtName->setText(q.str(QStringLiteral("book_name")));
    edtPrice->setText(Decimal::fromVariant(q.value(QStringLiteral("price"))).toString(2));
  }
  if (!q.OpenSQLMsg(QStringLiteral("select order_no as 收订单号, number as 收订数量, discount as 折扣, outqty as 已发数, "
                                   "number - outqty as 未发数, self_addid from vwsal_orderdetaild "
                                   "where book_id = ? and client_id = ? and number > outqty order by order_date, seq_no"),
                    QVariantList{book, property("ClientId")}))
    return;
  Qry->setQuery(q.takeQuery());
  // Column 5 is self_addid. btnOKClick reads columns 0 and 5 by number, so the select list above
  // must keep its order.
  grid->setColumnHidden(5, true);  // the order line, handed back with the order
  // The rows are sorted by order date, so the oldest open order is the one preselected.
  if (Qry->rowCount() > 0) grid->selectRow(0);
}

void TF_puborder_logoffsal::btnOKClick() {
  const int row = grid->currentIndex().isValid() ? grid->currentIndex().row() : 0;
  // With an empty list row is 0 and rowCount is 0, so the button does nothing and the dialog stays
  // open until it is cancelled.
  if (row >= Qry->rowCount()) return;
  // The properties are set before accept() so that they are in place when the caller gets control
  // back.
  setProperty("OrderNo", Qry->data(Qry->index(row, 0)).toString().trimmed());
  setProperty("OrderLine", Qry->data(Qry->index(row, 5)).toLongLong());
  setProperty("Qty", edtQty->text().trimmed().isEmpty() ? 0 : edtQty->text().trimmed().toInt());
  accept();
}

// Exports the rows of the last query, whatever the search boxes hold by now. Returns true only
// once the file is written; an empty choice or an empty path ends it without a message.
bool TF_PubOrder_salFH::btnExcelOutClick() {
  const QString chosen = ChooseSaveFile(QStringLiteral("输出excel"),
                                        zandor::platform::exportFolderPath() + QStringLiteral("/发货情况"),
                                        QStringLiteral("Excel (*.xlsx)"));
  if (chosen.isEmpty()) return false;
  // the chosen name with the client's code and name behind it
  const QFileInfo fi(chosen);
  // The ending is cut off so that the client goes before it: "发货情况.xlsx" for client 1001 named 甲
  // becomes "发货情况1001甲.xlsx".
  QString base = fi.fileName();
  for (const QString& ext : {QStringLiteral(".xlsx"), QStringLiteral(".xls")})
    if (base.endsWith(ext, Qt::CaseInsensitive)) base.chop(ext.size());
  const QString path = zandor::platform::fileInFolder(
      fi.absolutePath(), base + ClientId.trimmed() + ClientName.trimmed() + QStringLiteral(".xlsx"));
  if (path.isEmpty()) return false;
  // Hidden columns are left out, which keeps the internal order_line out of the sheet.
  QVector<int> cols;
  for (int c = 0; c < Qry->columnCount(); ++c)
    if (!DBGridEh1->isColumnHidden(c)) cols << c;
  QString error;
  if (!zandor::platform::exportModelColumns(*Qry, zandor::gridExportColumns(*Qry, cols, DBGridEh1), path,
                                            zandor::platform::GridFormat::Xlsx, &error)) {
    ShowWarning(QStringLiteral("导出文件失败或没安装Excel！\n") + error);
    return false;
  }
  ShowInfo(QStringLiteral("导出成功！"));
  return true;
}
