/*
 * Builds the product window on TMDL_BasFrm: edit pages bound by field name, a sub-barcode grid,
 * and print, batch and price commands. Typing moves from the controls to the edit buffer through
 * StoreControls, and LoadControls shows the buffer again. During a save, CheckData, BeforePost and
 * AfterPost work from adding_, pushPrice_ and the values acEditExecute kept when the edit began.
 * Sub-barcodes sit in their own table model with their own transaction, so a new book, refresh,
 * cancel or close first settles them through askAboutCodes. showCost_ decides whether purchase
 * figures are shown, computed and passed on to stock.
 */
#include "masterdata/BAS_Bookinfofrm.h"

#include "masterdata/Bas_Bookimp.h"
#include "masterdata/PriceSet.h"

#include "foundation/LookupCombo.h"
#include "foundation/PartyPickers.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/RuleRefusal.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "foundation/SmallDialogs.h"
#include "masterdata/BookRules.h"

using namespace zandor::masterdata;

namespace {

// RecordKey is asked under this name for the book another window wants shown here.
const QString kBookWindow = QStringLiteral("TBAS_Bookinfofrm");
const QString kPrintFail =
    QStringLiteral("尚未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!");

// The sort box is filled from this list in order, and cbxorderChange uses the box's index to find
// the clause, so a caption and its clause must stay in one pair.
const QList<std::pair<const char*, const char*>>& orders() {
  static const QList<std::pair<const char*, const char*>> o = {
      {"ISBN", " order by isbn"},           {"建立时间", " order by build_time"},
      {"版别", " order by publish"},         {"名称", " order by book_name"},
      {"商品类别", " order by goods_class"}, {"统计分类", " order by busi_class"},
      {"自编码", " order by SELF_NO"},       {"内部序号", " order by book_id"},
      {"最后更新时间", " order by ftime2"},  {"建立时间降序", " order by build_time desc"}};
  return o;
}

// Allows an optional minus, digits and one point: "-12.5" passes, "1e3" does not. An empty text,
// "-" and "." pass too, so code that reads such a box still has to check the conversion. The
// parent owns the validator.
QValidator* numberValidator(QObject* parent) {
  return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^-?[0-9]*(\\.[0-9]*)?$")), parent);
}

// Price and discount fields take only numbers.
bool isNumberField(const QString& field) {
  // Kept in lower case, since the lookup lowers the name it is given: "PRICE" from addEdit matches
  // "price".
  static const QStringList f = {"price", "sell_discount", "sell_price", "retail_price", "in_price", "spec_price",
                                "fst_lib", "lib_low", "lib_high", "pack", "weight", "ffloat1", "fint1", "ffloat2",
                                "ffloat3"};
  return f.contains(field.toLower());
}

}  // namespace

namespace {
// A derived price: list price x discount, only for a set discount.
QString derivedPriceText(const Decimal& price, const Decimal& discount, bool discountOk) {
  // With a list price of 50 and a discount of 0.8 the result is 40. An unreadable or zero discount
  // gives an empty text, so the box does not claim a price of 0.
  return discountOk && !discount.isZero() ? (price * discount).toString() : QString();
}
}  // namespace

TBAS_Bookinfofrm::TBAS_Bookinfofrm(QWidget* parent) : TMDL_BasFrm(parent) {
  SetDataKind(27);
  setWindowTitle(QStringLiteral("商品资料"));
  lblTitle->setText(QStringLiteral("商品资料"));
  MasterTable = QStringLiteral("bas_bookinfo");
  KeyField = QStringLiteral("book_id");
  FieldLabels = bookFieldLabels();
  cbxAutoAdd->show();
  // Must run before fillDictionaries, which fills combo boxes created here.
  buildPanel();
  buildPrintMenu();
  fillDictionaries();
  acPriceSet = new QAction(QStringLiteral("批量设定&W"), this);
  acPriceSet->setObjectName(QStringLiteral("acPriceSet"));
  ToolBar1->insertAction(acReturn, acPriceSet);
  connectValidated(acPriceSet, &QAction::triggered, this, &TBAS_Bookinfofrm::ToolBtnPriceSetClick);
  // 书目接口 stays in the layout but hidden and disabled: the catalogue
  // exchange is offered to a shop by enabling it, not to every clerk
  ToolButton17 = new QAction(QStringLiteral("书目接口"), this);
  ToolButton17->setObjectName(QStringLiteral("ToolButton17"));
  ToolButton17->setVisible(false);
  ToolButton17->setEnabled(false);
  ToolBar1->insertAction(acReturn, ToolButton17);
  connect(ToolButton17, &QAction::triggered, this, [this] { ToolButton17Click(); });
}

// The result tells whether the exchange dialog was opened, not what was done in it.
bool TBAS_Bookinfofrm::ToolButton17Click() {
  if (IsEditing()) {
    ShowMsgBox(QStringLiteral("请先保存资料"), QStringLiteral("系统提示"), 0);
    return false;
  }
  if (!CheckRight(QStringLiteral("BAS_BOOKINFO_MODI"))) return false;
  TFBas_Bookimp dlg(this);
  dlg.exec();
  return true;
}

// Collects the key of each book in the current list. SQL models load rows in portions, so the
// fetchMore loop has to drain the model before rowCount is used; otherwise books further down
// would be left out. A list without the key column gives no ids.
QList<long long> TBAS_Bookinfofrm::ListedIds() const {
  QList<long long> ids;
  const auto model = FullListModel(false);
  const int c = model->record().indexOf(KeyField.toLower());
  if (c < 0) return ids;
  while (model->canFetchMore()) model->fetchMore();
  for (int r = 0; r < model->rowCount(); ++r) ids << model->data(model->index(r, c)).toLongLong();
  return ids;
}

void TBAS_Bookinfofrm::ToolBtnPriceSetClick() {
  // the batch works on the saved list, never on a book being typed
  if (IsEditing()) {
    ShowMsgBox(QStringLiteral("请先保存资料"), QStringLiteral("系统提示"), 0);
    return;
  }
  TFPriceSet dlg(this);
  // Handed over as a function, so the ids are read when the dialog asks for them, not when it is
  // created.
  dlg.SetBookSource([this] { return ListedIds(); });
  dlg.exec();
  // Runs however the dialog was closed, because the batch may already have changed listed books.
  acRefreshExecute();
}

void TBAS_Bookinfofrm::buildPrintMenu() {
  // 打印&P prints the catalogue preview; its drop-down offers the other prints.
  PrintMenu = new QMenu(this);
  PrintMenu->setObjectName(QStringLiteral("PrintMenu"));
  N1 = PrintMenu->addAction(QStringLiteral("书目预览"));
  N2 = PrintMenu->addAction(QStringLiteral("条码"));
  N1Basbookinfo = PrintMenu->addAction(QStringLiteral("资料合并"));
  N1->setObjectName(QStringLiteral("N1"));
  N2->setObjectName(QStringLiteral("N2"));
  N1Basbookinfo->setObjectName(QStringLiteral("N1Basbookinfo"));
  connect(N1, &QAction::triggered, this, [this] { runValidated([this] { acPrintExecute(); }); });
  connect(N2, &QAction::triggered, this, [this] { runValidated([this] { N2Click(); }); });
  // the merge dialog opens once its window is built and registered
  connect(PrintMenu, &QMenu::aboutToShow, this, [this] {
    N1Basbookinfo->setEnabled(zandor::isFormRegistered(QStringLiteral("TFpubJoinBasBookinfo")));
  });
  N1Basbookinfo->setEnabled(false);
  connect(N1Basbookinfo, &QAction::triggered, this, [this] {
    // CreateForm may return nothing. A dialog runs modally and is deleted here afterwards; any
    // other widget is shown and deletes itself when closed.
    if (QWidget* w = zandor::CreateForm(QStringLiteral("TFpubJoinBasBookinfo"), this)) {
      if (auto* d = qobject_cast<QDialog*>(w)) {
        d->exec();
        delete d;
      } else {
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
      }
    }
  });
  if (auto* b = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(acPrint))) {
    b->setMenu(PrintMenu);
    // Splits the button: its face still prints, and the arrow beside it opens the menu.
    b->setPopupMode(QToolButton::MenuButtonPopup);
  }
}

// Adds a caption and box as one logical column: col 0 uses grid columns 0 and 1, col 1 uses 2 and
// 3. With an empty field name the box stays unbound, as the derived prices need, since they are
// computed and not stored.
QLineEdit* TBAS_Bookinfofrm::addEdit(QWidget* page, QGridLayout* grid, int row, int col, const QString& caption,
                                     const QString& field) {
  auto* e = new QLineEdit(page);
  grid->addWidget(new QLabel(caption, page), row, col * 2);
  grid->addWidget(e, row, col * 2 + 1);
  if (!field.isEmpty()) {
    if (isNumberField(field)) e->setValidator(numberValidator(e));
    BindField(field, e);
  }
  return e;
}

namespace {
// Tab (and Enter) go through the panel's boxes row by row, left to right, as
// they stand on the page, whatever order they were made in.
void setTabOrderByGrid(QGridLayout* g) {
  QWidget* prev = nullptr;
  QSet<QLayoutItem*> seen;
  for (int r = 0; r < g->rowCount(); ++r)
    for (int c = 0; c < g->columnCount(); ++c) {
      QLayoutItem* item = g->itemAtPosition(r, c);
      if (!item || seen.contains(item)) continue;  // a box spanning columns counts once
      seen.insert(item);
      QList<QWidget*> widgets;
      if (item->widget()) widgets << item->widget();
      // A box sharing its cell with a button sits in an inner layout, as the supplier does. One
      // level is searched, so widgets nested deeper would get no place in the order.
      if (QLayout* inner = item->layout())
        for (int i = 0; i < inner->count(); ++i)
          if (QWidget* w = inner->itemAt(i)->widget()) widgets << w;
      for (QWidget* w : widgets) {
        if (w->focusPolicy() == Qt::NoFocus) continue;  // captions
        if (prev) QWidget::setTabOrder(prev, w);
        prev = w;
      }
    }
}
}  // namespace

void TBAS_Bookinfofrm::buildPanel() {
  auto* outer = new QVBoxLayout(pnlControl);
  auto* bar = new QHBoxLayout;
  outer->addLayout(bar);
  cbxorder = new QComboBox(pnlControl);
  for (const auto& o : orders()) cbxorder->addItem(QString::fromUtf8(o.first));
  // No order is chosen at the start. The activated signal comes only from the clerk's choice, so
  // this line does not trigger a query.
  cbxorder->setCurrentIndex(-1);
  btnShowAll = new QPushButton(QStringLiteral("显示当天资料"), pnlControl);
  btnShowAll->setToolTip(QStringLiteral("显示所有数据会太慢,只能显示当天数据"));
  bar->addWidget(new QLabel(QStringLiteral("排序方式"), pnlControl));
  bar->addWidget(cbxorder);
  bar->addWidget(btnShowAll);
  connectValidated(cbxorder, &QComboBox::activated, this, &TBAS_Bookinfofrm::cbxorderChange);
  connectValidated(btnShowAll, &QPushButton::clicked, this, &TBAS_Bookinfofrm::btnShowAllClick);
  cbxorder->setProperty("zandorListControl", true);
  btnShowAll->setProperty("zandorListControl", true);

  PageControl1 = new QTabWidget(pnlControl);
  outer->addWidget(PageControl1, 1);

  // basic data
  auto* p1 = new QWidget;
  auto* g = new QGridLayout(p1);
  PageControl1->addTab(p1, QStringLiteral("基本信息"));
  // The left box of a row passes r and the right one r++, so the increment closes the row.
  // Swapping two such calls would put the boxes in different rows.
  int r = 0;
  DBEdtBookName = addEdit(p1, g, r, 0, QStringLiteral("商品名称"), "BOOK_NAME");
  DBEdtPrice = addEdit(p1, g, r++, 1, QStringLiteral("定价"), "PRICE");
  DBEdtISBN = addEdit(p1, g, r, 0, QStringLiteral("条码"), "ISBN");
  DBcbxPublish = new QComboBox(p1);
  DBcbxPublish->setEditable(true);
  g->addWidget(new QLabel(QStringLiteral("单位"), p1), r, 2);
  g->addWidget(DBcbxPublish, r++, 3);
  BindField("PUBLISH", DBcbxPublish);
  DBcbxGoodsClass = new QComboBox(p1);
  DBcbxGoodsClass->setEditable(true);
  DBcbxBusiClass = new QComboBox(p1);
  DBcbxBusiClass->setEditable(true);
  g->addWidget(new QLabel(QStringLiteral("商品类别"), p1), r, 0);
  g->addWidget(DBcbxGoodsClass, r, 1);
  g->addWidget(new QLabel(QStringLiteral("统计分类"), p1), r, 2);
  g->addWidget(DBcbxBusiClass, r++, 3);
  BindField("GOODS_CLASS", DBcbxGoodsClass);
  BindField("BUSI_CLASS", DBcbxBusiClass);
  DBEdtIsbnClass = addEdit(p1, g, r, 0, QStringLiteral("ISBN分类"), "ISBN_CLASS");
  DBEdtAuthor = addEdit(p1, g, r++, 1, QStringLiteral("作者"), "AUTHOR");
  DBEdtPublishDate = addEdit(p1, g, r, 0, QStringLiteral("出版日期"), "PUBLISH_DATE");
  DBEdtSelfNo = addEdit(p1, g, r++, 1, QStringLiteral("自编码"), "SELF_NO");
  DBEdtSellDiscount = addEdit(p1, g, r, 0, QStringLiteral("批销折扣"), "SELL_DISCOUNT");
  DBNumCal1 = addEdit(p1, g, r++, 1, QStringLiteral("批销价"), QString());
  // SELL_PRICE, RETAIL_PRICE and IN_PRICE hold discounts, as the captions say, not amounts. The
  // amount beside each is computed from PRICE.
  DBEdtSellPrice = addEdit(p1, g, r, 0, QStringLiteral("零售折扣"), "SELL_PRICE");
  DBNumCal2 = addEdit(p1, g, r++, 1, QStringLiteral("零售价"), QString());
  DBEdtRetailPrice = addEdit(p1, g, r, 0, QStringLiteral("会员折扣"), "RETAIL_PRICE");
  DBNumCal3 = addEdit(p1, g, r++, 1, QStringLiteral("会员价"), QString());
  DBEdtInPrice = addEdit(p1, g, r, 0, QStringLiteral("进货折扣"), "IN_PRICE");
  DBNumCal4 = addEdit(p1, g, r++, 1, QStringLiteral("进货价"), QString());
  const char* hints[] = {"回车产生批销价格", "回车产生零售价格", "回车产生会员价格", "回车产生进货价格"};
  int which = 1;
  for (QLineEdit* e : {DBNumCal1, DBNumCal2, DBNumCal3, DBNumCal4}) {
    e->setValidator(numberValidator(e));
    e->setToolTip(QString::fromUtf8(hints[which - 1]));
    // The number is captured by value, so each box keeps its own 1 to 4; DBNumCalKeyDown uses it
    // to find the discount field.
    connect(e, &QLineEdit::returnPressed, this, [this, which] { runValidated([this, which] { DBNumCalKeyDown(which); }); });
    ++which;
  }
  addEdit(p1, g, r, 0, QStringLiteral("特价"), "SPEC_PRICE");
  addEdit(p1, g, r++, 1, QStringLiteral("库存下限"), "LIB_LOW");
  addEdit(p1, g, r, 0, QStringLiteral("初始库存"), "FST_LIB");
  addEdit(p1, g, r++, 1, QStringLiteral("包装系数"), "PACK");
  addEdit(p1, g, r, 0, QStringLiteral("重量"), "WEIGHT");
  // LIB_HIGH carries the number of volumes in a set here, not an upper stock limit; acEditExecute
  // turns 0 into 1.
  addEdit(p1, g, r++, 1, QStringLiteral("套装册数"), "LIB_HIGH");
  addEdit(p1, g, r, 0, QStringLiteral("开本"), "BOOK_SIZE");
  addEdit(p1, g, r++, 1, QStringLiteral("装帧"), "BOOK_SET");
  cbxOldLevel = new QComboBox(p1);
  cbxOldLevel->addItems({QString(), QStringLiteral("全新"), QStringLiteral("接近全新"), QStringLiteral("九成新以上"),
                         QStringLiteral("八成新以上"), QStringLiteral("七成新以上"), QStringLiteral("六成新以上"),
                         QStringLiteral("六成新以下")});
  g->addWidget(new QLabel(QStringLiteral("新旧程度"), p1), r, 0);
  g->addWidget(cbxOldLevel, r, 1);
  BindField("OLDLEVEL", cbxOldLevel);
  wwDBDlgClient = new QLineEdit(p1);
  btnClient = new QPushButton(QStringLiteral("..."), p1);
  auto* sup = new QHBoxLayout;
  sup->addWidget(wwDBDlgClient);
  sup->addWidget(btnClient);
  g->addWidget(new QLabel(QStringLiteral("主要供应商"), p1), r, 2);
  g->addLayout(sup, r++, 3);
  BindField("CLIENT_ID", wwDBDlgClient);
  connectValidated(btnClient, &QPushButton::clicked, this, &TBAS_Bookinfofrm::wwDBDlgClientCustomDlg);
  DBEdtRemark = addEdit(p1, g, r++, 0, QStringLiteral("备注"), "REMARK");
  // Enter in the remark saves the book, but only during an edit; while browsing it does nothing.
  connect(DBEdtRemark, &QLineEdit::returnPressed, this, [this] {
    if (IsEditing()) runValidated([this] { acSaveExecute(); });
  });
  addEdit(p1, g, r, 0, QStringLiteral("借阅租金"), "FFLOAT1");
  addEdit(p1, g, r++, 1, QStringLiteral("租期天数"), "FINT1");
  addEdit(p1, g, r, 0, QStringLiteral("续阅系数"), "FFLOAT2");
  addEdit(p1, g, r++, 1, QStringLiteral("续阅租金"), "FFLOAT3");
  for (auto [caption, field] : {std::pair{"操作员", "OPERATOR_NAME"}, std::pair{"生成时间", "BUILD_TIME"}}) {
    // The first letter picks the column: OPERATOR_NAME goes left and BUILD_TIME right. Both share
    // row r, which is why the row is advanced after the loop.
    auto* e = addEdit(p1, g, r, field[0] == 'O' ? 0 : 1, QString::fromUtf8(caption), QString::fromLatin1(field));
    e->setReadOnly(true);
  }
  ++r;
  auto* buttons = new QHBoxLayout;
  btnCopyPrior = new QPushButton(QStringLiteral("&Z复制上一条"), p1);
  btnGetDiscount = new QPushButton(QStringLiteral("获取折扣策略"), p1);
  btnShowmessgae = new QPushButton(QStringLiteral("说明"), p1);
  btnUpprice = new QPushButton(QStringLiteral("价格更新单据"), p1);
  btnUpprice->setToolTip(QStringLiteral("用最新价格更新所有单据"));
  for (QPushButton* b : {btnCopyPrior, btnGetDiscount, btnShowmessgae, btnUpprice}) buttons->addWidget(b);
  g->addLayout(buttons, r++, 0, 1, 4);
  connectValidated(btnCopyPrior, &QPushButton::clicked, this, &TBAS_Bookinfofrm::btnCopyPriorClick);
  connectValidated(btnGetDiscount, &QPushButton::clicked, this, &TBAS_Bookinfofrm::btnGetDiscountClick);
  connectValidated(btnShowmessgae, &QPushButton::clicked, this, &TBAS_Bookinfofrm::btnShowmessgaeClick);
  connectValidated(btnUpprice, &QPushButton::clicked, this, &TBAS_Bookinfofrm::btnUppriceClick);
  // Called once the page is complete; a box added after this line would not be in the order.
  setTabOrderByGrid(g);

  // sub-barcodes
  auto* p2 = new QWidget;
  auto* v2 = new QVBoxLayout(p2);
  PageControl1->addTab(p2, QStringLiteral("附加信息"));
  btnbarcode = new QPushButton(QStringLiteral("编辑子条码"), p2);
  v2->addWidget(btnbarcode);
  btQryBillNo = new QSqlTableModel(this, zandor::db::main());
  // Edits, additions and deletions stay in the model until submitAll, which lets saveCodes write
  // them in one transaction and lets cancel undo them.
  btQryBillNo->setEditStrategy(QSqlTableModel::OnManualSubmit);
  gridBarcode = new QTableView(p2);
  gridBarcode->setModel(btQryBillNo);
  v2->addWidget(gridBarcode, 1);
  auto* nav = new QHBoxLayout;
  v2->addLayout(nav);
  bcAdd = new QPushButton(QStringLiteral("增加"), p2);
  bcDel = new QPushButton(QStringLiteral("删除"), p2);
  bcPost = new QPushButton(QStringLiteral("保存"), p2);
  bcCancel = new QPushButton(QStringLiteral("取消"), p2);
  for (QPushButton* b : {bcAdd, bcDel, bcPost, bcCancel}) nav->addWidget(b);
  connectValidated(btnbarcode, &QPushButton::clicked, this, &TBAS_Bookinfofrm::btnbarcodeClick);
  connect(bcAdd, &QPushButton::clicked, this, [this] {
    // The model has no table until btnbarcodeClick has listed a book's codes, so there is nothing
    // to add to before that.
    if (btQryBillNo->tableName().isEmpty()) return;
    const int row = btQryBillNo->rowCount();
    btQryBillNo->insertRow(row);
    const QModelIndex cell = btQryBillNo->index(row, btQryBillNo->fieldIndex(QStringLiteral("barcode")));
    gridBarcode->setCurrentIndex(cell);
    // the clerk types or scans the new code at once, without a click into the cell
    gridBarcode->setFocus();
    gridBarcode->edit(cell);
  });
  connect(bcDel, &QPushButton::clicked, this, [this] {
    const QModelIndex cur = gridBarcode->currentIndex();
    // For a stored code this only marks the row; it leaves the table when the codes are saved.
    if (cur.isValid()) btQryBillNo->removeRow(cur.row());
  });
  connect(bcPost, &QPushButton::clicked, this, [this] { saveCodes(); });
  connect(bcCancel, &QPushButton::clicked, this, [this] {
    // Closes an open cell first; its text could otherwise reach the model after the revert.
    takeTypedCodes();
    btQryBillNo->revertAll();
  });

  // introduction and picture
  auto* p3 = new QWidget;
  auto* v3 = new QGridLayout(p3);
  PageControl1->addTab(p3, QStringLiteral("简介和图片"));
  DBMemoBrief = new QPlainTextEdit(p3);
  BindField("BRIEF", DBMemoBrief);
  DBImage1 = new QLabel(p3);
  DBImage1->setMinimumSize(160, 200);
  DBImage1->setFrameShape(QFrame::Box);
  // QLabel has no double-click signal, so eventFilter catches the event.
  DBImage1->installEventFilter(this);
  DBImage1->setToolTip(QStringLiteral("双击放大"));
  BtnCopyImage = new QPushButton(QStringLiteral("粘贴图片"), p3);
  BtnClearImage = new QPushButton(QStringLiteral("清除图片"), p3);
  DBEdtClientIdStr = new QLineEdit(p3);
  BindField("CLIENT_ID_STR", DBEdtClientIdStr);
  auto* btnClientStr = new QPushButton(QStringLiteral("..."), p3);
  v3->addWidget(new QLabel(QStringLiteral("简介"), p3), 0, 0);
  v3->addWidget(DBMemoBrief, 1, 0, 1, 3);
  v3->addWidget(DBImage1, 2, 0, 1, 3);
  v3->addWidget(BtnCopyImage, 3, 0);
  v3->addWidget(BtnClearImage, 3, 1);
  v3->addWidget(new QLabel(QStringLiteral("客户专属销售字符串"), p3), 4, 0);
  v3->addWidget(DBEdtClientIdStr, 4, 1);
  v3->addWidget(btnClientStr, 4, 2);
  connectValidated(BtnCopyImage, &QPushButton::clicked, this, &TBAS_Bookinfofrm::BtnCopyImageClick);
  connectValidated(BtnClearImage, &QPushButton::clicked, this, &TBAS_Bookinfofrm::BtnClearImageClick);
  connectValidated(btnClientStr, &QPushButton::clicked, this, &TBAS_Bookinfofrm::btnClient_id_strClick);

  // the ISBN class is kept in upper case
  connect(DBEdtIsbnClass, &QLineEdit::editingFinished, this, [this] {
    DBEdtIsbnClass->setText(DBEdtIsbnClass->text().toUpper());
    // setText raises no textEdited, so the changed text is moved to the buffer by hand, and only
    // while there is an edit to take it.
    if (IsEditing()) StoreControls();
  });
  connect(DBEdtISBN, &QLineEdit::textEdited, this, [this](const QString& t) {
    // Rewrites the box only if something changes. setText moves the cursor to the end, so its
    // place is restored: an "x" typed after "12" in "123" gives "12X3" with the cursor still
    // behind the X.
    if (t != t.toUpper()) {
      const int pos = DBEdtISBN->cursorPosition();
      DBEdtISBN->setText(t.toUpper());
      DBEdtISBN->setCursorPosition(pos);
      StoreControls();
    }
  });
}

void TBAS_Bookinfofrm::fillDictionaries() {
  BindLookup(DBcbxGoodsClass, DM().DictList(QStringLiteral("GOODS_CLASS"), DictOrder::ByWord),
             QStringLiteral("key_word"));
  if (DBcbxGoodsClass->count() > 0) DBcbxGoodsClass->setCurrentIndex(0);
  BindLookup(DBcbxBusiClass, DM().DictList(QStringLiteral("BUSI_CLASS"), DictOrder::ByWord), QStringLiteral("key_word"));
}

// The first showing prepares the list; later ones leave it as it is. The statement, condition and
// hidden columns are set before the base FormShow, and the code after that call already reads the
// opened list's columns.
void TBAS_Bookinfofrm::FormShow() {
  if (ListOpened()) {  // brought to the front again: the list stays
    TMDL_BasFrm::FormShow();
    return;
  }
  // Once the list is open this is not read again, so the masking stays the same while the window
  // lives.
  showCost_ = HasRight(QStringLiteral("DISC_FIND"));
  HiddenFields = showCost_ ? QStringList() : bookCostFields();
  // The columns are taken from the database itself, and both the statement and the hidden grid
  // columns are built from them.
  const QSqlRecord table = zandor::db::main().record(QStringLiteral("bas_bookinfo"));
  SQL = bookListSql(table, showCost_);
  GridHiddenColumns = bookGridHiddenColumns(table);
  // the record handed over by another window, else an empty list
  bool ok = false;
  // A blank or non-numeric key leaves ok false, and the window opens on the condition that yields
  // the empty list.
  const long long key = RecordKey(kBookWindow).trimmed().toLongLong(&ok);
  if (ok) {
    Where = QStringLiteral(" where book_id = ?");
    WhereParams = {key};
  } else {
    Where = QStringLiteral(" where book_id=-1 ");
    WhereParams.clear();
  }
  Orderby = QStringLiteral(" ");
  QueryFields = QStringLiteral(",0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,24,33,41,49,50,51,52,58,63,42,");
  // No book has been added in this window yet; acSaveExecute sets this, and btnCopyPriorClick
  // hands it to previousBookValues.
  lastAdded_ = 0;
  TMDL_BasFrm::FormShow();
  // a price of eight digits and four decimals shows whole, never "12345678.…"
  const int priceWidth = DBGridEh1->fontMetrics().horizontalAdvance(QStringLiteral("12345678.0000")) + 16;
  for (const char* f : {"price", "spec_price", "csellprice", "cretailprice", "cmemprice", "cinprice"}) {
    // A column missing from the list is skipped, and a present one is only ever widened.
    const int c = Qry_Master()->record().indexOf(QString::fromLatin1(f));
    if (c >= 0) DBGridEh1->setColumnWidth(c, std::max(DBGridEh1->columnWidth(c), priceWidth));
  }
  // the derived prices follow the list price and discounts as they are typed
  const auto typedDerived = [this] {
    const Decimal price = Decimal::fromString(DBEdtPrice->text().trimmed());
    const QList<std::pair<QLineEdit*, QLineEdit*>> pairs = {
        {DBEdtSellDiscount, DBNumCal1}, {DBEdtSellPrice, DBNumCal2}, {DBEdtRetailPrice, DBNumCal3}, {DBEdtInPrice, DBNumCal4}};
    for (const auto& [discountBox, priceBox] : pairs) {
      // Leaves the mask in the purchase price box when the operator may not see costs.
      if (priceBox == DBNumCal4 && !showCost_) continue;
      bool ok = false;
      const Decimal d = Decimal::fromString(discountBox->text().trimmed(), &ok);
      priceBox->setText(derivedPriceText(price, d, ok));
    }
  };
  // Connected behind the early return above, so bringing the window to the front again does not
  // connect the boxes twice. textEdited reports typing only, so filling the boxes from a record
  // does not set off the calculation.
  for (QLineEdit* e : {DBEdtPrice, DBEdtSellDiscount, DBEdtSellPrice, DBEdtRetailPrice, DBEdtInPrice})
    connect(e, &QLineEdit::textEdited, this, typedDerived);
  // without the right the purchase discount and price are masked
  if (!showCost_) {
    DBEdtInPrice->setText(QStringLiteral("*"));
    DBNumCal4->setText(QStringLiteral("*"));
  }
}

// Brings the unbound parts of the panel in line with the current record: the derived prices, the
// picture and the sub-barcode grid. Without this they would still show the previous book.
void TBAS_Bookinfofrm::RecordShown() {
  const Decimal price = Decimal::fromVariant(FieldValue(QStringLiteral("price")));
  auto show = [&](QLineEdit* box, const char* discountField) {
    bool ok = false;
    const Decimal d = Decimal::fromVariant(FieldValue(QString::fromLatin1(discountField)), &ok);
    box->setText(derivedPriceText(price, d, ok));
  };
  show(DBNumCal1, "sell_discount");
  show(DBNumCal2, "sell_price");
  show(DBNumCal3, "retail_price");
  if (showCost_) show(DBNumCal4, "in_price");
  else DBNumCal4->setText(QStringLiteral("*"));
  showImage();
  // the sub-barcode grid holds the codes of the book shown or none: codes
  // of the book shown before would be taken for this one's and saved to it
  if (barcodeBook_ != 0 && FieldValue(QStringLiteral("book_id")).toLongLong() != barcodeBook_) {
    // Clearing also drops the model's table name, so the add button does nothing until the codes
    // are listed again.
    btQryBillNo->clear();
    barcodeBook_ = 0;
  }
}

void TBAS_Bookinfofrm::showImage() {
  const QByteArray bytes = FieldValue(QStringLiteral("b_image")).toByteArray();
  QImage img;
  // The picture is scaled to fit the label: 400 x 400 becomes 160 x 160 in a label of 160 x 200.
  // Empty or unreadable bytes clear the label, so the previous book's picture does not remain.
  if (!bytes.isEmpty() && img.loadFromData(bytes))
    DBImage1->setPixmap(QPixmap::fromImage(img.scaled(DBImage1->size(), Qt::KeepAspectRatio)));
  else
    DBImage1->clear();
}

bool TBAS_Bookinfofrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBImage1 && event->type() == QEvent::MouseButtonDblClick) {
    const QByteArray bytes = FieldValue(QStringLiteral("b_image")).toByteArray();
    if (!bytes.isEmpty()) {
      TFpubImageFrm viewer(bytes, this);
      // Stored bytes that are not a readable picture open no viewer. The double-click counts as
      // handled either way.
      if (viewer.hasImage()) viewer.exec();
    }
    return true;
  }
  return TMDL_BasFrm::eventFilter(watched, event);
}

// --- the cycle ---------------------------------------------------------------------

void TBAS_Bookinfofrm::acInsertExecute() { startNewBook(); }

// Returns true only when the buffer really holds a new book; InsertWithKey relies on this so as
// not to write its code into a book the clerk chose to stay with. The right, the branch setting,
// typed sub-barcodes and a pending edit are settled in that order before anything changes.
bool TBAS_Bookinfofrm::startNewBook() {
  if (!CheckRight(QStringLiteral("BAS_BOOKINFO_IN"))) return false;
  if (zandor::settings::settingOn(zandor::settings::IsSub)) {
    ShowMsgBox(QStringLiteral("您是连锁分部,为保持数据一致,不能新增图书资料,要通过导入总部调拨单新增！"),
               zandor::appTitle(), 0);
    return false;
  }
  // a new book empties the sub-barcode grid
  if (!askAboutCodes(true)) return false;
  // the book being typed stays as it is when the clerk chooses to stay with it
  bool started = false;
  const auto begin = [&] {
    if (!AskSavePending()) return;
    BeginInsert();
    started = true;
  };
  // runGuarded alone does not tell whether the clerk declined, so started and the edit state are
  // tested as well.
  if (!runGuarded(begin) || !started || !IsEditing() || EditMode() != zandor::EditState::Insert) return false;
  const QVariantMap defaults = newBookDefaults(AppState().OperatorName, QDateTime::currentDateTime());
  // The defaults go straight into the buffer; the controls show them only after LoadControls.
  for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) Buffer().insert(it.key(), it.value());
  LoadControls();
  PageControl1->setCurrentIndex(0);
  DBEdtISBN->setFocus();
  DBEdtPrice->setEnabled(true);
  DBNumCal4->setEnabled(showCost_);
  // The supplier cannot be chosen for a new book; acEditExecute opens the box again.
  wwDBDlgClient->setEnabled(false);
  btnClient->setEnabled(false);
  // Set only after every refusal is past. Saving the previous book inside AskSavePending still
  // needs the old value.
  adding_ = true;
  return true;
}

void TBAS_Bookinfofrm::InsertWithKey(const QString& key) {
  if (!startNewBook()) return;
  // setText raises no textEdited, so the upper-casing and StoreControls that typing would bring
  // are done here. The code is then selected, so the next scan replaces it.
  DBEdtISBN->setText(key.trimmed().toUpper());
  StoreControls();
  DBEdtISBN->setFocus();
  DBEdtISBN->selectAll();
}

void TBAS_Bookinfofrm::acEditExecute() {
  if (!CurrentKey().isValid()) return;
  if (!CheckRight(QStringLiteral("BAS_BOOKINFO_MODI"))) return;
  // The base edit may end without opening one, so IsEditing is tested before the panel is changed.
  if (!runGuarded([this] { TMDL_BasFrm::acEditExecute(); }) || !IsEditing()) return;
  PageControl1->setCurrentIndex(0);
  DBEdtISBN->setFocus();
  wwDBDlgClient->setEnabled(true);
  btnClient->setEnabled(true);
  DBNumCal4->setEnabled(showCost_);
  if (FieldValue(QStringLiteral("lib_high")).toInt() == 0) SetFieldValue(QStringLiteral("lib_high"), 1);
  // Price, purchase discount and key are kept as they stand before typing. BeforePost compares the
  // price with this copy, AfterPost the discount.
  editPrice_ = FieldValue(QStringLiteral("price"));
  editInPrice_ = showCost_ ? Decimal::fromVariant(FieldValue(QStringLiteral("in_price"))).toString() : QString();
  editBookId_ = FieldValue(QStringLiteral("book_id")).toLongLong();
  adding_ = false;
}

void TBAS_Bookinfofrm::acRefreshExecute() {
  // another window (a merge) asks for the list again while a book may be
  // typed: its codes are part of the question
  if (!askAboutCodes(true)) return;
  TMDL_BasFrm::acRefreshExecute();
}

// Passes false because the clerk has already chosen to give up the book; only the sub-barcodes are
// still in question.
void TBAS_Bookinfofrm::asCancelDSExecute() {
  // the grid is shut with the edit: its typed codes are asked about first
  if (!askAboutCodes(false)) return;
  TMDL_BasFrm::asCancelDSExecute();
}

bool TBAS_Bookinfofrm::FormCloseQuery() {
  // Choosing to stay, or a save that fails, keeps the window open; the base check runs only once
  // the codes are settled.
  if (!askAboutCodes(true)) return false;
  return TMDL_BasFrm::FormCloseQuery();
}

// Each failed test overwrites the message, so the last one wins: with both name and ISBN empty,
// the clerk is told about the ISBN. Reordering the tests changes which box is reported first.
bool TBAS_Bookinfofrm::CheckData() {
  QString msg;
  if (FieldText(QStringLiteral("BOOK_NAME")).isEmpty()) msg = QStringLiteral("名称为空，不能存盘！");
  if (DBcbxPublish->currentText().trimmed().isEmpty()) msg = QStringLiteral("版别为空，不能存盘！");
  if (FieldValue(QStringLiteral("PRICE")).isNull() || FieldText(QStringLiteral("PRICE")).isEmpty())
    msg = QStringLiteral("定价为空，不能存盘！");
  if (FieldText(QStringLiteral("ISBN_CLASS")).isEmpty()) msg = QStringLiteral("ISBN分类为空，不能存盘！");
  if (FieldText(QStringLiteral("ISBN")).isEmpty()) msg = QStringLiteral("ISBN为空，不能存盘！");
  if (msg.isEmpty()) return true;
  ShowWarning(msg);
  return false;
}

// Completes the record before it is written; false stops the save. The title and derived fields
// are settled first, because the duplicate search compares the values that would be stored.
bool TBAS_Bookinfofrm::BeforePost(QVariantMap& rec) {
  // A yes given during an earlier save attempt must not carry over to this one.
  pushPrice_ = false;
  const QString typedTitle = rec.value(QStringLiteral("book_name")).toString();
  rec.insert(QStringLiteral("book_name"),
             adding_ ? newBookTitle(typedTitle, cbxOldLevel->currentText()) : typedTitle.trimmed());
  deriveBookFields(rec, AppState().StoreNo);
  const QString title = rec.value(QStringLiteral("book_name")).toString();
  const QString isbn = rec.value(QStringLiteral("isbn")).toString();
  const Decimal price = Decimal::fromVariant(rec.value(QStringLiteral("price")));

  if (adding_) {
    if (const auto twin = findDuplicateBook(title, isbn, price)) {
      ShowMsgBox(QStringLiteral("请注意，已存在相同资料，不能进行保存！"),
                 QStringLiteral("重复信息(ISBN，书名，定价相同资料)"), 0);
      // Enabling the disabled twin replaces adding the book: the new record is refused whatever
      // the answer.
      if (twin->disabled &&
          AskYesNo(QStringLiteral("发现相同的资料状态已停用，是否立即启用？"), QStringLiteral("相同资料"))) {
        TbtAdoQuery q;
        if (q.RunSQLMsg(QStringLiteral("update bas_bookinfo set allowuse = 1, lastuptime = getdate() where book_id = ?"),
                        {twin->bookId}))
          ShowInfo(QStringLiteral("已成功启用!"));
      }
      return false;
    }
  }
  if (adding_) {
    // The number is drawn only after the duplicate check, so a refused duplicate does not use one
    // up.
    const long long id = DM().VavIdizID();
    rec.insert(QStringLiteral("book_id"), id);
    rec.insert(QStringLiteral("operator_name"), AppState().OperatorName);
  } else if (Decimal::fromVariant(editPrice_) != price || editPrice_.isNull()) {
    // Reached when the price differs from the one kept at the start of the edit, or when there was
    // none. Only the answer is stored here; the documents are updated in AfterPost.
    pushPrice_ = AskYesNo(
        QStringLiteral("发现定价已修改，是否更新早期单据，建议不要去更新早期单据价格，因为已扎帐，会影响早期结算金额！"
                       "确实要修改的，修改后请通知管理员!是否更新早期单据价格?"),
        QStringLiteral("修改定价,点是就更新早期单据价格,点否则不更新"));
  }
  return true;
}

QStringList TBAS_Bookinfofrm::ServerTimeFields(bool inserting) const {
  // build_time and sts_time are listed for a new record only, so a later edit does not replace
  // them.
  if (inserting) return {QStringLiteral("ftime2"), QStringLiteral("build_time"), QStringLiteral("sts_time")};
  return {QStringLiteral("ftime2")};
}

bool TBAS_Bookinfofrm::AfterPost(QSqlDatabase db, const QVariantMap& rec) {
  // A new book has no earlier price or discount to compare with, so both steps below are skipped.
  if (adding_) return true;
  if (showCost_) {
    // a new purchase discount becomes the cost discount of the book's stock
    const QVariant inPrice = rec.value(QStringLiteral("in_price"));
    const Decimal d = Decimal::fromVariant(inPrice);
    // Both sides come from Decimal::toString, so they compare as equal texts. Changing 0.6 to 0.65
    // updates the stock; emptying the discount or setting it to 0 leaves the stock's discount as
    // it was.
    if (!inPrice.isNull() && !d.isZero() && d.toString() != editInPrice_) {
      TbtAdoQuery q(db);
      if (!q.RunSQLMsg(QStringLiteral("update inv_libup set discount = ? where book_id = ?"),
                       {d.toVariant(), editBookId_}))
        return false;
    }
  }
  if (pushPrice_ && !pushBookPrice(Decimal::fromVariant(rec.value(QStringLiteral("price"))), editBookId_)) return false;
  return true;
}

bool TBAS_Bookinfofrm::acSaveExecute() {
  // the book's 保存 takes the codes typed for it along; a refused code
  // keeps the book open with everything typed
  if (codesPending() && !saveCodes()) return false;
  // Read before the save; the steps after it still need to know whether this book was new.
  const bool wasAdding = adding_;
  bool saved = false;
  // Two failures are kept apart: runGuarded returning false, and a base save that ran but reported
  // no success. Either one leaves adding_ untouched, so the next attempt is still treated as the
  // same kind of save.
  if (!runGuarded([&] { saved = TMDL_BasFrm::acSaveExecute(); })) return false;
  if (!saved) return false;
  if (wasAdding) lastAdded_ = FieldValue(QStringLiteral("book_id")).toLongLong();
  // Reported only after the save has succeeded, and reset so that the next save does not repeat
  // it.
  if (pushPrice_) ShowInfo(QStringLiteral("更新价格已完成！"));
  pushPrice_ = false;
  // With the box ticked the next new book starts at once and acInsertExecute sets adding_ itself.
  if (wasAdding && cbxAutoAdd->isChecked()) acInsertExecute();
  else adding_ = false;
  return true;
}

void TBAS_Bookinfofrm::acExcelExecute() {
  if (!CheckRight(QStringLiteral("BAS_BOOKINFO_XLS"))) return;
  TMDL_BasFrm::acExcelExecute();
}

void TBAS_Bookinfofrm::acPrintExecute() { PrintTemplate(QStringLiteral("书目预览"), kPrintFail); }

void TBAS_Bookinfofrm::N2Click() { PrintTemplate(QStringLiteral("条码"), kPrintFail); }

// --- commands ------------------------------------------------------------------------

void TBAS_Bookinfofrm::cbxorderChange() {
  const int i = cbxorder->currentIndex();
  // The index is a position in orders(); -1 means nothing is chosen.
  if (i < 0 || i >= orders().size()) return;
  Orderby = QString::fromUtf8(orders()[i].second);
  RefreshData();
}

void TBAS_Bookinfofrm::btnShowAllClick() {
  const QDate today = QDate::currentDate();
  // The range runs from midnight today up to, but not including, midnight tomorrow, so a book
  // entered in the last second of the day is found. The date comes from this computer's clock.
  Where = QStringLiteral(" where BUILD_TIME >= ? and BUILD_TIME < ?");
  WhereParams = {QDateTime(today, QTime(0, 0)), QDateTime(today.addDays(1), QTime(0, 0))};
  OpenQuery(SQL + Where, WhereParams);
}

void TBAS_Bookinfofrm::btnCopyPriorClick() {
  // Only a book being added may take over the previous one's values; an existing book would have
  // its own overwritten.
  if (!adding_ || !IsEditing()) return;
  const QVariantMap values = previousBookValues(lastAdded_);
  for (auto it = values.begin(); it != values.end(); ++it) Buffer().insert(it.key(), it.value());
  LoadControls();
}

void TBAS_Bookinfofrm::btnGetDiscountClick() {
  if (!IsEditing()) return;
  const PolicyDiscounts d =
      policyDiscounts(FieldValue(QStringLiteral("book_id")).toLongLong(), FieldText(QStringLiteral("busi_class")));
  // The field names cross over: the retail discount goes into sell_price, the wholesale one into
  // sell_discount and the member one into retail_price. They stay in the buffer until the book is
  // saved.
  Buffer().insert(QStringLiteral("sell_price"), d.retail.toString());
  Buffer().insert(QStringLiteral("sell_discount"), d.wholesale.toString());
  Buffer().insert(QStringLiteral("retail_price"), d.member.toString());
  LoadControls();
}

void TBAS_Bookinfofrm::btnShowmessgaeClick() {
  ShowInfo(QStringLiteral("本功能需保存好图书资料，已有进货折扣，并设好统计分类和折扣策略才起作用!可以获取零售折扣和批销折扣！"));
}

void TBAS_Bookinfofrm::btnUppriceClick() {
  // the price of the book as saved, never one still being typed
  const QVariant key = CurrentKey();
  if (!key.isValid() || key.isNull()) return;
  if (refuseWhileEditing()) return;
  TbtAdoQuery q;
  // A failed query, or a book gone from the table since it was listed, ends the command here with
  // no price pushed.
  if (!q.OpenSQLMsg(QStringLiteral("select price from bas_bookinfo where book_id = ?"), {key}) || q.eof()) return;
  if (pushBookPrice(q.dec(QStringLiteral("price")), key.toLongLong()))
    ShowInfo(QStringLiteral("更新价格已完成！"));
}

void TBAS_Bookinfofrm::btnbarcodeClick() {
  bool ok = false;
  const long long id = FieldValue(QStringLiteral("book_id")).toLongLong(&ok);
  // Without a numeric book_id there is no book whose codes could be listed.
  if (!ok) return;
  // listing again reads the codes afresh and would drop the ones typed
  if (!askAboutCodes(false)) return;
  // Changed only after the question above, because saving the old codes there still needs the old
  // book's number.
  barcodeBook_ = id;
  btQryBillNo->setTable(QStringLiteral("bas_barcode"));
  btQryBillNo->setFilter(QStringLiteral("book_id = %1").arg(id));  // a number read from the catalogue
  btQryBillNo->select();
  // The field positions used from here on are known only after setTable has read the table's
  // columns.
  btQryBillNo->setHeaderData(btQryBillNo->fieldIndex(QStringLiteral("barcode")), Qt::Horizontal,
                             QStringLiteral("子条码"));
  gridBarcode->setColumnHidden(btQryBillNo->fieldIndex(QStringLiteral("self_addid")), true);
  gridBarcode->setColumnHidden(btQryBillNo->fieldIndex(QStringLiteral("book_id")), true);
  // the site exchange's stamp and mark, which the database keeps
  for (const char* c : {"lastuptime", "tranflag"})
    if (const int i = btQryBillNo->fieldIndex(QString::fromLatin1(c)); i >= 0) gridBarcode->setColumnHidden(i, true);
}

void TBAS_Bookinfofrm::takeTypedCodes() {
  // a code still in its open cell is typed work as much as a posted one
  if (QWidget* editor = gridBarcode->indexWidget(gridBarcode->currentIndex())) {
    // Emitting the delegate's signals makes the view write the open editor's text into the model
    // and then close it.
    emit gridBarcode->itemDelegate()->commitData(editor);
    emit gridBarcode->itemDelegate()->closeEditor(editor);
  }
  // a row added and left empty is none: it is neither asked about nor written
  const int col = btQryBillNo->fieldIndex(QStringLiteral("barcode"));
  // Runs from the bottom up, because reverting an added row removes it and moves the rows below
  // it. QSqlTableModel marks added rows with "*" in the vertical header.
  for (int row = btQryBillNo->rowCount() - 1; col >= 0 && row >= 0; --row)
    if (btQryBillNo->headerData(row, Qt::Vertical).toString() == u"*" &&
        btQryBillNo->index(row, col).data().toString().trimmed().isEmpty())
      btQryBillNo->revertRow(row);
}

// Not a pure question: it closes an open cell and drops empty added rows first, so a code still
// being typed counts and a blank row does not.
bool TBAS_Bookinfofrm::codesPending() {
  takeTypedCodes();
  return barcodeBook_ != 0 && btQryBillNo->isDirty();
}

// Writes the listed codes in one transaction and returns true only after the commit. On failure
// the table is read again and the typed changes are laid over it, so the clerk can correct them
// and save once more.
bool TBAS_Bookinfofrm::saveCodes() {
  takeTypedCodes();
  if (barcodeBook_ == 0 || btQryBillNo->tableName().isEmpty()) return false;
  // every row belongs to the book the codes were listed for
  const int col = btQryBillNo->fieldIndex(QStringLiteral("book_id"));
  for (int row = 0; col >= 0 && row < btQryBillNo->rowCount(); ++row) {
    const QModelIndex i = btQryBillNo->index(row, col);
    // An added row gets its book here; rows that already carry it are left alone.
    if (i.data().toLongLong() != barcodeBook_) btQryBillNo->setData(i, barcodeBook_);
  }
  // The model counts each row written before a refused one as saved, while
  // the rollback takes it back out of the table: the typed rows are kept as
  // they stand, to be put back on the table as it is and written all by the
  // next save.
  struct Typed {
    QSqlRecord values;  // the fields typed are the generated ones
    bool inserted;
    bool deleted;
  };
  QList<Typed> typed;
  for (int row = 0; row < btQryBillNo->rowCount(); ++row) {
    // The header shows "*" for an added row and "!" for one marked for deletion. The marks are
    // read now, because the submit changes them.
    const QString mark = btQryBillNo->headerData(row, Qt::Vertical).toString();
    typed.append({btQryBillNo->record(row), mark == u"*", mark == u"!"});
  }
  // all rows or none: a row refused half-way leaves no other row written
  zandor::db::Transaction t(btQryBillNo->database());
  if (t.isActive() && btQryBillNo->submitAll() && t.commit()) return true;
  // Both texts are taken before the rollback and the new select, which can replace the model's
  // last error.
  const QString refusal = zandor::db::ruleRefusal(btQryBillNo->lastError());
  const QString error = t.errorString().isEmpty() ? btQryBillNo->lastError().text() : t.errorString();
  t.rollback();
  btQryBillNo->select();
  const int key = btQryBillNo->fieldIndex(QStringLiteral("self_addid"));
  // Rows are found again by self_addid, since positions may have shifted when the table was read
  // anew.
  const auto rowOf = [&](const QVariant& id) {
    for (int row = 0; row < btQryBillNo->rowCount(); ++row)
      if (btQryBillNo->index(row, key).data() == id) return row;
    return -1;
  };
  for (const Typed& r : typed) {
    // Added rows go to the end: with two stored codes, the first typed one returns at row 2 and
    // the next at row 3. Changed and deleted rows are matched by key.
    const int row = r.inserted ? btQryBillNo->rowCount() : rowOf(r.values.value(key));
    if (row < 0) continue;  // deleted at another desk meanwhile
    if (r.inserted) btQryBillNo->insertRow(row);
    // Only typed fields are put back, and in a stored row only those that differ from the table,
    // so untouched rows do not become pending.
    for (int c = 0; c < r.values.count(); ++c)
      if (r.values.isGenerated(c) && (r.inserted || btQryBillNo->index(row, c).data() != r.values.value(c)))
        btQryBillNo->setData(btQryBillNo->index(row, c), r.values.value(c));
    if (r.deleted) btQryBillNo->removeRow(row);
  }
  if (!refusal.isEmpty()) {
    // A refusal by a database rule is shown in its own words; any other error is logged and shown
    // as a data error.
    ShowMsgBox(refusal, zandor::appTitle(), 0);
    return false;
  }
  zandor::db::logError(QStringLiteral("sub-barcodes"), error);
  ShowMsgBox(QStringLiteral("系统数据出错:") + error, QString(), -1);
  return false;
}

// True means the caller may go on: nothing was pending, it was saved, or the clerk dropped it.
// False means stay, because of a cancel or a save that failed.
bool TBAS_Bookinfofrm::askAboutCodes(bool withBook) {
  if (!codesPending()) return true;
  // with the book's edit the question covers both, so the clerk is asked once
  const bool book = withBook && IsEditing();
  switch (AskYesNoCancel(QStringLiteral("是否保存数据？"), QStringLiteral("请选择"))) {
    case 0:
      // acSaveExecute saves the codes first and then the book, so one yes covers both.
      return book ? acSaveExecute() : saveCodes();
    case 1:
      btQryBillNo->revertAll();
      // The base cancel is called directly, since the codes have just been reverted and need no
      // second question.
      if (book) TMDL_BasFrm::asCancelDSExecute();
      return true;
    default:
      return false;
  }
}

void TBAS_Bookinfofrm::BtnCopyImageClick() {
  if (!IsEditing()) acEditExecute();
  // acEditExecute may refuse, for instance without the right to modify, so the state is tested
  // again before the buffer is touched.
  if (!IsEditing()) return;
  const QImage img = QApplication::clipboard()->image();
  if (img.isNull()) return;
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  // Whatever format the clipboard held, the picture is stored as PNG. It goes into the buffer and
  // reaches the table only when the book is saved.
  img.save(&buf, "PNG");
  Buffer().insert(QStringLiteral("b_image"), bytes);
  showImage();
}

void TBAS_Bookinfofrm::BtnClearImageClick() {
  if (!IsEditing()) acEditExecute();
  if (!IsEditing()) return;
  // A null value typed as bytes, not an empty array, so the field counts as having no picture.
  Buffer().insert(QStringLiteral("b_image"), QVariant(QMetaType(QMetaType::QByteArray)));
  showImage();
}


void TBAS_Bookinfofrm::wwDBDlgClientCustomDlg() {
  if (!IsEditing()) return;
  // Closing the picker without a choice returns nothing and leaves the supplier as it was.
  if (const auto code = zandor::PickParty(zandor::PartyKind::Supplier, QString(), this))
    SetFieldValue(QStringLiteral("client_id"), code->code);
}

void TBAS_Bookinfofrm::btnClient_id_strClick() {
  if (!IsEditing()) return;
  // Each pick is appended behind a star: an empty field and code 12 give "*12", and picking 15
  // next gives "*12*15". A code already present is not looked for.
  if (const auto code = zandor::PickParty(zandor::PartyKind::Client, QString(), this))
    SetFieldValue(QStringLiteral("client_id_str"), FieldValue(QStringLiteral("client_id_str")).toString() + u'*' + code->code);
}

// Works the derived price backwards: the amount typed in box 1 to 4 becomes the discount in the
// matching field. Box 2, for example, writes sell_price.
void TBAS_Bookinfofrm::DBNumCalKeyDown(int which) {
  static const char* fields[] = {"sell_discount", "sell_price", "retail_price", "in_price"};
  QLineEdit* boxes[] = {DBNumCal1, DBNumCal2, DBNumCal3, DBNumCal4};
  if (which < 1 || which > 4 || !IsEditing()) return;
  if (which == 4 && !showCost_) return;  // the purchase discount is not this operator's to see or set
  const QString typed = boxes[which - 1]->text().trimmed();
  if (typed.isEmpty()) return;
  bool ok = false;
  const Decimal amount = Decimal::fromString(typed, &ok);
  // The validator lets a lone "-" or "." through, so an unreadable amount is dropped here.
  if (!ok) return;
  // Moves a list price that was just typed into the buffer, since the next line reads it from
  // there.
  StoreControls();
  const auto d = discountFromPrice(amount, Decimal::fromVariant(FieldValue(QStringLiteral("price"))));
  // No discount can be worked out from a list price of zero; the clerk is warned and the stored
  // discount stays.
  if (!d) {
    ShowWarning(QString::fromUtf8(kZeroPriceMsg));
    return;
  }
  SetFieldValue(QString::fromLatin1(fields[which - 1]), d->toString());
}

// Returns true when the caller must stop; the message has then already been shown.
bool TBAS_Bookinfofrm::refuseWhileEditing() {
  if (!IsEditing()) return false;
  ShowMsgBox(QStringLiteral("请先保存书目信息"), QStringLiteral("系统提示"), 0);
  return true;
}
