/*
 * Lists a supplier's purchase-order lines beside an open receipt and turns chosen ones into
 * receipt lines. Query builds the SQL from the filter boxes, fills model_ and remembers the
 * supplier, so that the button and the Return key can repeat it. The select, auto and double-click
 * paths all end in AddRows, which reads the rows back from model_ by column name and hands them to
 * the receipt. Row numbers refer to the current result and lose their meaning once Query runs
 * again.
 */
#include "purchasing/PubOrderPurSH.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/GridExport.h"
#include "platform/export/GridExport.h"
#include "platform/files/Files.h"
#include "foundation/Query.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "purchasing/PUR_LoadingFrm.h"

using namespace zandor::documents;

TF_PubOrder_PurSH::TF_PubOrder_PurSH(QWidget* parent) : TRootFrm(parent) {
  setObjectName(QStringLiteral("F_PubOrder_PurSH"));
  setWindowTitle(QStringLiteral("收货情况(根据报订单)按住CTRL键多选"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* root = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  cbxAll = new QCheckBox(QStringLiteral("显示所有本客户所有收订记录(包含已完成的)"), this);
  cbxMulti = new QCheckBox(QStringLiteral("多选"), this);
  btnQuery = new QPushButton(QStringLiteral("查询"), this);
  btnSelect = new QPushButton(QStringLiteral("选中"), this);
  btnAuto = new QPushButton(QStringLiteral("自动"), this);
  for (QWidget* w : {static_cast<QWidget*>(cbxAll), static_cast<QWidget*>(cbxMulti), static_cast<QWidget*>(btnQuery),
                     static_cast<QWidget*>(btnSelect), static_cast<QWidget*>(btnAuto)})
    bar->addWidget(w);
  bar->addStretch();
  root->addLayout(bar);
  auto* filters = new QGridLayout;
  // A label and its edit share one logical column, so col takes grid columns col * 2 and col * 2 +
  // 1: 自编码 at col 3 lands in 6 and 7. Return in a box repeats the query for the supplier last
  // asked for.
  auto box = [this, filters](const QString& label, int row, int col) {
    auto* e = new QLineEdit(this);
    filters->addWidget(new QLabel(label, this), row, col * 2);
    filters->addWidget(e, row, col * 2 + 1);
    connect(e, &QLineEdit::returnPressed, this, [this] { Query(supplier_); });
    return e;
  };
  edtISBN = box(QStringLiteral("书号"), 0, 0);
  edtBookName = box(QStringLiteral("书名"), 0, 1);
  edtPrice = box(QStringLiteral("定价"), 0, 2);
  edtSelfNo = box(QStringLiteral("自编码"), 0, 3);
  edtAuthor = box(QStringLiteral("作者"), 1, 0);
  edtPublish = box(QStringLiteral("版别"), 1, 1);
  edtRemark = box(QStringLiteral("整单备注"), 1, 2);
  edtDRemark = box(QStringLiteral("明细备注"), 1, 3);
  cbxAllYears = new QCheckBox(QStringLiteral("显示所有年份报订备注，默认只显示8个月内的"), this);
  filters->addWidget(cbxAllYears, 2, 0, 1, 4);
  btnExport = new QPushButton(QStringLiteral("输出excel"), this);
  // The stretch is the bar's last item; inserting at count() - 1, here index 5 of 6, keeps the
  // button in front of it.
  bar->insertWidget(bar->count() - 1, btnExport);
  root->addLayout(filters);
  DBGrid1 = new QTableView(this);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  model_ = new QSqlQueryModel(this);
  DBGrid1->setModel(model_);
  root->addWidget(DBGrid1, 1);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setMaximumHeight(70);
  root->addWidget(new QLabel(QStringLiteral("收订备注"), this));
  root->addWidget(Memo1);
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(cbxMulti, &QCheckBox::toggled, this, [this](bool on) {
    DBGrid1->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  });
  // toggled fires on a change and the box starts unticked, so the single-row mode has to be set
  // once by hand.
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(btnQuery, &QPushButton::clicked, this, [this] { Query(supplier_); });
  connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(btnAuto, &QPushButton::clicked, this, [this] { btnAutoClick(); });
  connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { AddRows({i.row()}); });
}

// receipt_ is a QPointer and turns null when its window is destroyed; the search by form name then
// takes over. The result is null when neither gives a receipt window, so callers must test it.
TPUR_LoadingFrm* TF_PubOrder_PurSH::Receipt() const {
  if (receipt_) return receipt_;
  return qobject_cast<TPUR_LoadingFrm*>(zandor::FindForm(QStringLiteral("TPUR_LoadingFrm")));
}

void TF_PubOrder_PurSH::FormShow() {
  TRootFrm::FormShow();
  if (TPUR_LoadingFrm* r = Receipt()) Query(r->wwDBProvide->text().trimmed());
}

// Conditions are added to the text and to params in step, since the ? marks are bound by position.
// A false return, for a price that is no number or a failed statement, comes before model_ is
// touched, so the previous list stays in the grid.
bool TF_PubOrder_PurSH::Query(const QString& supplier) {
  supplier_ = supplier;
  // LIB_NO picks the warehouse whose stock the lib column sums; without a receipt it is warehouse
  // 1.
  const int lib = Receipt() ? Receipt()->Document()->header().value(QStringLiteral("LIB_NO")).toInt() : 1;
  QString sql = QStringLiteral(
      "select o.order_date, o.order_no, o.book_name, o.publish, o.author, o.price, o.number, o.inqty, "
      "o.number - o.inqty as diffqty, (select coalesce(sum(l.lib), 0) from inv_libup l "
      "where l.book_id = o.book_id and l.lib_no = ?) as lib, o.isbn, o.discount, o.seq_no, o.remark, o.dremark, "
      // the customers' order remarks of the book, 8 months back unless all years are asked for
      "(select string_agg(coalesce(s.dremark, '') || '*' || to_char(s.order_date, 'YYYY/MM/DD') || '*' || "
      "coalesce(s.name, '') || '。', '' order by s.order_date, s.order_no, s.seq_no) from vwsal_orderdetaild s "
      "where s.book_id = o.book_id and (? or s.order_date > ?)) as salremark, o.book_id, o.name "
      "from vwpur_orderdetaild o where o.client_id = ?");
  // These four follow the ? marks in the text above: warehouse, all-years flag, cut-off date,
  // supplier. A ticked flag makes the "? or ..." test true whatever the date; 240 days stand for
  // the 8 months.
  QVariantList params{lib, cbxAllYears->isChecked(), QDateTime::currentDateTime().addDays(-240), supplier};
  // Fully received lines drop out: 10 ordered and 10 received is not listed, 10 and 9 is.
  if (!cbxAll->isChecked()) sql += QStringLiteral(" and o.number > o.inqty");
  // An empty box adds no condition. The column name comes from the literals below, while the typed
  // text is bound as a value.
  const auto contains = [&](QLineEdit* e, const char* column) {
    const QString t = e->text().trimmed();
    if (t.isEmpty()) return;
    sql += QStringLiteral(" and o.") + QString::fromLatin1(column) + QStringLiteral(" like ?");
    params << zandor::likeContains(t);
  };
  contains(edtISBN, "isbn");
  contains(edtBookName, "book_name");
  if (!edtPrice->text().trimmed().isEmpty()) {
    bool ok = false;
    const Decimal price = Decimal::fromString(edtPrice->text().trimmed(), &ok);
    if (!ok) {
      ShowWarning(QStringLiteral("请输入数字！"));
      edtPrice->setFocus();
      return false;
    }
    // Compared as a number, not as text, so 25.5 also finds 25.50.
    sql += QStringLiteral(" and o.price = cast(? as numeric)");
    params << price.toString();
  }
  if (!edtSelfNo->text().trimmed().isEmpty()) {
    sql += QStringLiteral(" and upper(o.self_no) = upper(?)");
    params << edtSelfNo->text().trimmed();
  }
  contains(edtAuthor, "author");
  contains(edtPublish, "publish");
  contains(edtRemark, "remark");
  contains(edtDRemark, "dremark");
  sql += QStringLiteral(" order by o.order_date, o.order_no, o.seq_no");
  QSqlQuery q(zandor::db::main());
  q.prepare(sql);
  for (const QVariant& v : params) q.addBindValue(v);
  if (!q.exec()) {
    qWarning("receipt status: %s", qPrintable(q.lastError().text()));
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return false;
  }
  // The model may load its rows in batches. Fetching to the end makes rowCount() the full count,
  // on which the auto pick relies.
  model_->setQuery(std::move(q));
  while (model_->canFetchMore()) model_->fetchMore();
  const QStringList captions{QStringLiteral("报订日期"), QStringLiteral("报订单号"), QStringLiteral("书名"),
                             QStringLiteral("版别"),     QStringLiteral("作者"),     QStringLiteral("定价"),
                             QStringLiteral("报订数"),   QStringLiteral("已收货数"), QStringLiteral("未收货数"),
                             QStringLiteral("当前仓库存"), QStringLiteral("书号"),   QStringLiteral("报订折扣"),
                             QStringLiteral("明细号"),   QStringLiteral("整单备注"), QStringLiteral("明细备注"),
                             QStringLiteral("收订备注")};
  // Captions go by position, so their order must match the select list. The 16 of them cover
  // order_date to salremark; book_id and name behind them are hidden but stay readable through
  // record().
  for (int i = 0; i < captions.size(); ++i) model_->setHeaderData(i, Qt::Horizontal, captions[i]);
  for (int i = static_cast<int>(captions.size()); i < model_->columnCount(); ++i) DBGrid1->setColumnHidden(i, true);
  // The name goes into the export's file name. An empty list has no row to read it from, so the
  // supplier table is asked instead.
  supplierName_ = model_->rowCount() > 0 ? model_->record(0).value(QStringLiteral("name")).toString() : QString();
  if (supplierName_.isEmpty()) {
    TbtAdoQuery n;
    if (n.OpenSQL(QStringLiteral("select name from bas_provide where client_no = ?"), {supplier}) && !n.eof())
      supplierName_ = n.str(QStringLiteral("name"));
  }
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowMemo(); },
          Qt::UniqueConnection);
  if (model_->rowCount() > 0) DBGrid1->setCurrentIndex(model_->index(0, 0));
  ShowMemo();
  return true;
}

void TF_PubOrder_PurSH::ShowMemo() {
  const QModelIndex cur = DBGrid1->currentIndex();
  Memo1->setPlainText(cur.isValid() ? model_->record(cur.row()).value(QStringLiteral("salremark")).toString()
                                    : QString());
}

bool TF_PubOrder_PurSH::btnExportClick() {
  const QString folder = zandor::platform::exportFolderPath();
  const QString chosen = ChooseSaveFile(QStringLiteral("输出excel"), folder + QStringLiteral("/发货情况"),
                                        QStringLiteral("Excel (*.xlsx)"));
  if (chosen.isEmpty()) return false;
  // the chosen name with the supplier's code and name behind it
  QFileInfo fi(chosen);
  QString base = fi.fileName();
  // The ending is cut off so that the supplier lands in front of it: 发货情况.xlsx with code A01 and
  // name North becomes 发货情况A01North.xlsx. A typed .xls also ends up as .xlsx.
  for (const QString& ext : {QStringLiteral(".xlsx"), QStringLiteral(".xls")})
    if (base.endsWith(ext, Qt::CaseInsensitive)) base.chop(ext.size());
  const QString path = zandor::platform::fileInFolder(
      fi.absolutePath(), base + supplier_.trimmed() + supplierName_.trimmed() + QStringLiteral(".xlsx"));
  if (path.isEmpty()) return false;
  QVector<int> cols;
  for (int c = 0; c < model_->columnCount(); ++c)
    if (!DBGrid1->isColumnHidden(c)) cols << c;
  QVector<zandor::platform::GridColumn> columns = zandor::gridExportColumns(*model_, cols, DBGrid1);
  QString error;
  if (!zandor::platform::exportModelColumns(*model_, columns, path, zandor::platform::GridFormat::Xlsx, &error)) {
    ShowWarning(QStringLiteral("导出文件失败或没安装Excel！\n") + error);
    return false;
  }
  ShowInfo(QStringLiteral("导出成功！"));
  return true;
}

int TF_PubOrder_PurSH::btnSelectClick() {
  QList<int> rows;
  if (cbxMulti->isChecked()) {
    // selectedRows() need not follow the list, so the rows are sorted to reach the receipt in list
    // order.
    for (const QModelIndex& i : DBGrid1->selectionModel()->selectedRows()) rows << i.row();
    std::sort(rows.begin(), rows.end());
  } else if (DBGrid1->currentIndex().isValid()) {
    rows << DBGrid1->currentIndex().row();
  }
  return AddRows(rows);
}

int TF_PubOrder_PurSH::btnAutoClick() {
  QList<int> rows;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const QSqlRecord rec = model_->record(r);
    // Equal amounts count as short: stock 5 with 5 outstanding is picked, stock 6 is not.
    if (rec.value(QStringLiteral("lib")).toLongLong() <= rec.value(QStringLiteral("diffqty")).toLongLong()) rows << r;
  }
  return AddRows(rows);
}

// Adds nothing without a receipt, while the receipt is in Browse state, or when the list is empty.
// A line the receipt refuses is skipped and not counted, so the result can be smaller than the
// number of rows. With 10 ordered and 4 received, 10 is passed on, not the outstanding 6.
int TF_PubOrder_PurSH::AddRows(const QList<int>& rows) {
  TPUR_LoadingFrm* r = Receipt();
  if (!r || r->BillState() == EditState::Browse || model_->rowCount() == 0) return 0;
  int added = 0;
  for (int row : rows) {
    const QSqlRecord rec = model_->record(row);
    // the ordered quantity, as the order was placed
    if (r->AddOrderLine(rec.value(QStringLiteral("book_id")).toLongLong(), rec.value(QStringLiteral("number")).toLongLong(),
                        rec.value(QStringLiteral("discount")), rec.value(QStringLiteral("order_no")).toString()))
      ++added;
  }
  return added;
}
