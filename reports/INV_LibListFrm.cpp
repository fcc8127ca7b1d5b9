/*
 * Runs the stock query window, from its filter boxes to the commands on the listed books. Filter()
 * reads the boxes, BuildQuery() turns them into a statement and keeps it in last_, and requery()
 * runs that same statement again after a command has changed something. listedLib_ remembers the
 * warehouse of that query, so a command acts on what is listed and not on what the box shows now.
 * Long commands go through runOverListedBooks(), which works on a second thread and connection,
 * and told() reports how they ended. A small dialog for changing a shelf position completes the
 * window.
 */
#include "reports/INV_LibListFrm.h"

#include <QEventLoop>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QProgressDialog>
#include <QSet>
#include <QShortcut>
#include <QSqlError>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <memory>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "platform/files/Files.h"
#include "masterdata/BookBatch.h"
#include "purchasing/PriceSetInv.h"
#include "reports/BookClip.h"
#include "reports/PubBookClipFrm.h"
#include "reports/ReportOutput.h"

using namespace zandor::reports;
using namespace zandor::purchasing;

namespace {

const char* const kNothingWritten = "没有数据，没有输出文件！";

// The blank first entry means "no condition" and stays the only one when the query fails. The
// entries are taken from the first column of the result, whatever it is called.
void fill(QComboBox* box, const QString& sql) {
  box->addItem(QString());
  TbtAdoQuery q;
  if (!q.OpenSQL(sql)) return;
  for (; !q.eof(); q.next()) box->addItem(q.value(0).toString());
}

}  // namespace

TINV_LibListFrm::TINV_LibListFrm(QWidget* parent) : TMDL_ReportFrm(parent) {
  setWindowTitle(QStringLiteral("库存查询"));
  // the whole catalogue's stock is one click away: read it as it is scrolled
  SetPaged(true);
  auto* panel = new QWidget(FilterPanel);
  auto* g = new QGridLayout(panel);
  g->setContentsMargins(0, 0, 0, 0);
  FilterLayout->addWidget(panel, 1);
  // Position in a grid of four caption and control pairs per row. A pair at col uses the grid
  // columns col * 2 and col * 2 + 1, so the fourth takes 6 and 7 and the fifth starts the next row
  // at 0. The order of the calls below is therefore the order on screen.
  int row = 0, col = 0;
  auto next = [&] {
    if (++col == 4) {
      col = 0;
      ++row;
    }
  };
  auto place = [&](const QString& caption, QWidget* w) {
    g->addWidget(new QLabel(caption, panel), row, col * 2);
    g->addWidget(w, row, col * 2 + 1);
    next();
  };
  auto edit = [&](const QString& caption, const char* name) {
    auto* e = new QLineEdit(panel);
    e->setObjectName(QString::fromLatin1(name));
    place(caption, e);
    return e;
  };
  // a pair of bounds in one cell: "from < to"
  auto range = [&](const QString& caption, const char* fromName, const char* toName, QLineEdit** from,
                   QLineEdit** to) {
    // The two edits are children of this cell widget and are handed back through the pointers, so
    // the members are valid only after this call.
    auto* w = new QWidget(panel);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    *from = new QLineEdit(w);
    *to = new QLineEdit(w);
    (*from)->setObjectName(QString::fromLatin1(fromName));
    (*to)->setObjectName(QString::fromLatin1(toName));
    h->addWidget(*from);
    h->addWidget(new QLabel(QStringLiteral("<"), w));
    h->addWidget(*to);
    place(caption, w);
  };
  auto combo = [&](const QString& caption, const char* name, const QString& sql) {
    auto* c = new QComboBox(panel);
    c->setObjectName(QString::fromLatin1(name));
    fill(c, sql);
    place(caption, c);
    return c;
  };
  // Each date has a check box that decides whether it counts; Filter() ignores the date of an
  // unticked one. The name part "Pub" gives the object names chkPubFrom, dtPubFrom, chkPubTo and
  // dtPubTo.
  auto dates = [&](const QString& caption, const char* name, QCheckBox** fromCheck, QDateEdit** from,
                   QCheckBox** toCheck, QDateEdit** to) {
    auto* w = new QWidget(panel);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    *fromCheck = new QCheckBox(w);
    *toCheck = new QCheckBox(w);
    *from = new QDateEdit(w);
    *to = new QDateEdit(w);
    for (QDateEdit* d : {*from, *to}) {
      d->setCalendarPopup(true);
      d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
    }
    (*fromCheck)->setObjectName(QStringLiteral("chk%1From").arg(QLatin1String(name)));
    (*toCheck)->setObjectName(QStringLiteral("chk%1To").arg(QLatin1String(name)));
    (*from)->setObjectName(QStringLiteral("dt%1From").arg(QLatin1String(name)));
    (*to)->setObjectName(QStringLiteral("dt%1To").arg(QLatin1String(name)));
    h->addWidget(*fromCheck);
    h->addWidget(*from);
    h->addWidget(new QLabel(QStringLiteral("到"), w));
    h->addWidget(*toCheck);
    h->addWidget(*to);
    place(caption, w);
  };

  edtBookInfo = edit(QStringLiteral("商品名称"), "edtBookInfo");
  edtISBN = edit(QStringLiteral("ISBN"), "edtISBN");
  edtAuthor = edit(QStringLiteral("供应商电\n话或编码"), "edtAuthor");
  EdtPrice = edit(QStringLiteral("定价"), "EdtPrice");
  edtDiscount = edit(QStringLiteral("折扣"), "edtDiscount");
  range(QStringLiteral("库 存 数>="), "edtLibFrom", "edtLibTo", &edtLibFrom, &edtLibTo);
  range(QStringLiteral("总库存>="), "edtTotalFrom", "edtTotalTo", &edtTotalFrom, &edtTotalTo);
  range(QStringLiteral("折扣>="), "edtDiscFrom", "edtDiscTo", &edtDiscFrom, &edtDiscTo);
  range(QStringLiteral("价格>="), "edtPriceFrom", "edtPriceTo", &edtPriceFrom, &edtPriceTo);
  range(QStringLiteral("内部序号>="), "edtIdFrom", "edtIdTo", &edtIdFrom, &edtIdTo);
  cbxPublish = combo(QStringLiteral("供 应 商"), "cbxPublish",
                     QStringLiteral("select shortname from bas_publish order by name"));
  cbxBusiClass = combo(QStringLiteral("商品分类"), "cbxBusiClass",
                       QStringLiteral("select KEY_WORD from pub_dict where name='BUSI_CLASS'"));
  cbxStoreNo = combo(QStringLiteral("部门"), "cbxStoreNo", QStringLiteral("select store_no from bas_department"));
  cbxGoodsClass = combo(QStringLiteral("商品类别"), "cbxGoodsClass",
                        QStringLiteral("select KEY_WORD from pub_dict where name='GOODS_CLASS' order by key_id"));
  {
    auto* w = new QWidget(panel);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    cbxLib = new QComboBox(w);
    cbxLib->setObjectName(QStringLiteral("cbxLib"));
    cbxLib->setEditable(true);
    fill(cbxLib, QStringLiteral("select LIB_NO from bas_libinfo order by LIB_NO"));
    lblLibName = new QLabel(w);
    h->addWidget(cbxLib);
    h->addWidget(lblLibName, 1);
    place(QStringLiteral("仓    库"), w);
  }
  edtPosition = edit(QStringLiteral("货位号"), "edtPosition");
  {
    auto* w = new QWidget(panel);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    wwDBDlgClient = new QLineEdit(w);
    wwDBDlgClient->setObjectName(QStringLiteral("wwDBDlgClient"));
    wwDBDlgClient->setToolTip(QStringLiteral("此功能只能作参考"));
    btnClient = new QPushButton(QStringLiteral("..."), w);
    btnClient->setAutoDefault(false);
    lblClientName = new QLabel(w);
    h->addWidget(wwDBDlgClient);
    h->addWidget(btnClient);
    h->addWidget(lblClientName, 1);
    place(QStringLiteral("主要供应商"), w);
  }
  edtSelfNo = edit(QStringLiteral("自编码"), "edtSelfNo");
  dates(QStringLiteral("出版日期"), "Pub", &chkPubFrom, &dtPubFrom, &chkPubTo, &dtPubTo);
  dates(QStringLiteral("商品建立 从"), "Build", &chkBuildFrom, &dtBuildFrom, &chkBuildTo, &dtBuildTo);
  dates(QStringLiteral("退货报警，最后进货时间"), "Sts", &chkStsFrom, &dtStsFrom, &chkStsTo, &dtStsTo);
  cbxShortage = new QCheckBox(QStringLiteral("缺货记录(库存低于库存下限)"), panel);
  cbxShortage->setObjectName(QStringLiteral("cbxShortage"));
  // The check box carries its own caption and spans both columns of a pair, so it does not go
  // through place() and has to move the position on itself.
  g->addWidget(cbxShortage, row, col * 2, 1, 2);
  next();
  cbxSort = new QComboBox(panel);
  cbxSort->setObjectName(QStringLiteral("cbxSort"));
  // The blank entry shifts the sort items by one, which Filter() takes back with currentIndex() -
  // 1.
  cbxSort->addItem(QString());
  cbxSort->addItems(stockListSortItems());
  place(QStringLiteral("排序"), cbxSort);

  for (QLineEdit* e : {edtBookInfo, edtISBN}) {
    // textEdited is sent for typing only, so the setText() below does not call this handler again.
    // setText() also moves the cursor to the end, which is why the position is saved and put back;
    // otherwise typing in the middle of the text would jump.
    connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      const int pos = e->cursorPosition();
      e->setText(t.toUpper());
      e->setCursorPosition(pos);
    });
  }
  // Enter in the title, ISBN and price boxes runs the query
  connect(edtISBN, &QLineEdit::returnPressed, this, [this] {
    // With the 13-digit setting off, the number is converted in the box first, because
    // ToolBtnFindClick() is to see the converted text.
    if (!zandor::settings::settingOn(zandor::settings::Isbn13)) edtISBN->setText(Ean13ToIsbn10(edtISBN->text().trimmed()));
    ToolBtnFindClick();
  });
  connect(edtBookInfo, &QLineEdit::returnPressed, this, [this] { ToolBtnFindClick(); });
  // F3 is the query key wherever the focus is in the window
  auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(f3, &QShortcut::activated, this, [this] { ToolBtnFindClick(); });
  connect(EdtPrice, &QLineEdit::returnPressed, this, [this] { ToolBtnFindClick(); });
  // Connected after the box was filled, so filling it causes no lookup of the warehouse name.
  connect(cbxLib, &QComboBox::currentTextChanged, this, &TINV_LibListFrm::cbxLibChange);
  connect(btnClient, &QPushButton::clicked, this, &TINV_LibListFrm::wwDBDlgClientCustomDlg);

  // --- grid
  Model()->setColumns({{"LIB_NO", "仓号", Fmt::Int},
                       {"STORE_NO", "部门"},
                       {"ISBN", "ISBN", Fmt::Text, Footer::Label, QStringLiteral("总计：")},
                       {"BOOK_NAME", "商品名称", Fmt::Text, Footer::Count},
                       {"PUBLISH", "版别"},
                       {"LIB", "库存", Fmt::Int, Footer::Sum},
                       {"FINT2", "各仓总库存", Fmt::Int},
                       {"PRICE", "零售价", Fmt::Price},
                       {"DISCOUNT", "进货折扣", Fmt::Discount},
                       {"MONEY_M", "金额", Fmt::Money, Footer::Sum},
                       {"MONEY_S", "实收金额", Fmt::Money, Footer::Sum},
                       {"SELL_DISCOUNT", "批销折扣", Fmt::Discount},
                       {"SELLPRICE", "批销价", Fmt::Price},
                       {"LIB_POSITION", "货位号"},
                       {"CLIENT_ID", "主要供应商"},
                       {"STS_TIME", "最后进货时间", Fmt::DateTime},
                       {"LIB_LOW", "库存下限", Fmt::Int},
                       {"AUTHOR", "作者"},
                       {"LIB_HIGH", "每套册数", Fmt::Int},
                       {"FST_LIB", "期初库存", Fmt::Int},
                       {"CSPACK", "套装册数", Fmt::Int, Footer::Sum},
                       {"PACK", "包册数", Fmt::Int},
                       {"BUSI_CLASS", "统计分类"},
                       {"BOOK_SET", "装帧"},
                       {"BOOK_SIZE", "开本"},
                       {"PUBLISH_DATE", "出版日期", Fmt::Date},
                       {"GOODS_CLASS", "商品类别"},
                       {"BUILD_TIME", "建立时间", Fmt::DateTime},
                       {"REMARK", "备注"},
                       {"SELF_NO", "自编码"},
                       {"FFLOAT1", "本仓批销折扣", Fmt::Discount},
                       {"FFLOAT2", "本仓零售折扣", Fmt::Discount},
                       {"FFLOAT3", "本仓会员折扣", Fmt::Discount},
                       {"BOOK_ID", "内部序号", Fmt::Int},
                       {"FTIME", "FTIME", Fmt::DateTime},
                       {"LASTUPTIME", "最后修改时间", Fmt::DateTime}});
  // Hidden in the view only. The column stays in the result, and cspack is worked out from
  // lib_high in the SQL of BuildQuery(), so it does not depend on this.
  DBGridEh1->setColumnHidden(QStringLiteral("LIB_HIGH"), true);

  // --- commands
  PrintMenu = new QMenu(ToolBtnPrint);
  N11 = PrintMenu->addAction(QStringLiteral("打印格式1"));
  N21 = PrintMenu->addAction(QStringLiteral("打印格式2"));
  N2 = PrintMenu->addAction(QStringLiteral("征订目录"));
  ToolBtnPrint->setMenu(PrintMenu);
  ToolBtnPrint->setPopupMode(QToolButton::MenuButtonPopup);
  connect(N11, &QAction::triggered, this, [this] { N11Click(); });
  connect(N21, &QAction::triggered, this, [this] { N21Click(); });
  connect(N2, &QAction::triggered, this, [this] { N2Click(); });

  ExportMenu = new QMenu(ToolBtnExport);
  ddt1 = ExportMenu->addAction(QStringLiteral("输出为Zandor接口文件"));
  NOutMachine = ExportMenu->addAction(QStringLiteral("输出到盘点机接口"));
  ToolBtnExport->setMenu(ExportMenu);
  ToolBtnExport->setPopupMode(QToolButton::MenuButtonPopup);
  connect(ddt1, &QAction::triggered, this, [this] { ddt1Click(); });
  connect(NOutMachine, &QAction::triggered, this, [this] { NOutMachineClick(); });
  // the terminal export is another module's dialog: offered once it is there
  connect(ExportMenu, &QMenu::aboutToShow, this, [this] {
    NOutMachine->setEnabled(zandor::isFormRegistered(QStringLiteral("TF_pubCheckMachineSel")));
  });
  NOutMachine->setEnabled(zandor::isFormRegistered(QStringLiteral("TF_pubCheckMachineSel")));

  // Inserts each button before the last action of the toolbar, so that action stays at the end and
  // the new buttons stand in the order of the calls below.
  auto tool = [&](const QString& caption, const char* name) {
    auto* b = new QToolButton(ToolBar);
    b->setText(caption);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar->insertWidget(ToolBar->actions().last(), b);
    return b;
  };
  ToolButton4 = tool(QStringLiteral("总库存更新"), "ToolButton4");
  ToolButton4->setToolTip(QStringLiteral("有多个仓库时，如果需要看总库存，则先要点击这个按钮刷新总库存"));
  ToolBtnPosition = tool(QStringLiteral("改货位号&G"), "ToolBtnPosition");
  ToolBtnNoUseBook = tool(QStringLiteral("书目停用"), "ToolBtnNoUseBook");
  ToolBtnNoUse = tool(QStringLiteral("批量设定&P"), "ToolBtnNoUse");
  ToolButton9 = tool(QStringLiteral("单店折扣设置"), "ToolButton9");
  ToolButton1 = tool(QStringLiteral("历史查询&W"), "ToolButton1");
  ToolBtnClip = tool(QStringLiteral("粘贴板(书目夹)"), "ToolBtnClip");
  ToolBtnReget = tool(QStringLiteral("重新获取库存进货折扣"), "ToolBtnReget");
  acPosition = new QAction(QStringLiteral("改货位号&G"), this);
  acNoUse = new QAction(QStringLiteral("书目停用"), this);
  acClipNameShow = new QAction(QStringLiteral("粘贴板(书目夹)"), this);
  NRegetDiscount = new QAction(QStringLiteral("重新获取库存进货折扣"), this);
  connect(ToolButton4, &QToolButton::clicked, this, [this] { ToolButton4Click(); });
  connect(ToolBtnPosition, &QToolButton::clicked, this, [this] { acPositionExecute(); });
  connect(ToolBtnNoUseBook, &QToolButton::clicked, this, [this] { acNoUseExecute(); });
  connect(ToolBtnNoUse, &QToolButton::clicked, this, &TINV_LibListFrm::ToolBtnNoUseClick);
  connect(ToolButton9, &QToolButton::clicked, this, &TINV_LibListFrm::ToolButton9Click);
  connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
  connect(ToolBtnClip, &QToolButton::clicked, this, &TINV_LibListFrm::acClipNameShowExecute);
  connect(ToolBtnReget, &QToolButton::clicked, this, [this] { NRegetDiscountClick(); });
  connect(acPosition, &QAction::triggered, this, [this] { acPositionExecute(); });
  connect(acNoUse, &QAction::triggered, this, [this] { acNoUseExecute(); });
  connect(acClipNameShow, &QAction::triggered, this, &TINV_LibListFrm::acClipNameShowExecute);
  connect(NRegetDiscount, &QAction::triggered, this, [this] { NRegetDiscountClick(); });
  // With this policy Qt builds the context menu from the actions added to the view, here the shelf
  // change and the stop of a title.
  DBGridEh1->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
  DBGridEh1->view()->addAction(acPosition);
  DBGridEh1->view()->addAction(acNoUse);

  if (zandor::settings::settingOn(zandor::settings::InvLibNo)) {
    // Entry 0 is the blank one, so 1 is the first real warehouse and a count above 1 means that
    // there is one. FormShow() later puts the default warehouse into cbxLib, while the department
    // chosen here is left alone.
    if (cbxLib->count() > 1) cbxLib->setCurrentIndex(1);
    if (cbxStoreNo->count() > 1) cbxStoreNo->setCurrentIndex(1);
  }
}

void TINV_LibListFrm::FormShow() {
  const QDate today = QDate::currentDate();
  // These are only proposals: a date takes part in the query once its check box is ticked.
  dtPubFrom->setDate(today.addDays(-180));
  dtPubTo->setDate(today);
  dtBuildFrom->setDate(today.addDays(-180));
  dtBuildTo->setDate(today);
  dtStsFrom->setDate(today.addDays(-90));
  dtStsTo->setDate(today);
  // cost discounts and what is paid for the stock are for the right holders only
  const bool cost = HasRight(QStringLiteral("DISC_FIND"));
  DBGridEh1->setColumnHidden(QStringLiteral("DISCOUNT"), !cost);
  DBGridEh1->setColumnHidden(QStringLiteral("MONEY_S"), !cost);
  cbxLib->setCurrentText(AppState().DefaultLibNo);
}

// Copies the texts as typed, without trimming or checking them. Numbers that cannot be read are
// left to buildStockListQuery(), which reports its objection through its error text.
StockListFilter TINV_LibListFrm::Filter() const {
  StockListFilter f;
  f.book = edtBookInfo->text();
  f.isbn = edtISBN->text();
  f.author = edtAuthor->text();
  f.price = EdtPrice->text();
  f.discount = edtDiscount->text();
  f.libFrom = edtLibFrom->text();
  f.libTo = edtLibTo->text();
  f.totalFrom = edtTotalFrom->text();
  f.totalTo = edtTotalTo->text();
  f.discountFrom = edtDiscFrom->text();
  f.discountTo = edtDiscTo->text();
  f.priceFrom = edtPriceFrom->text();
  f.priceTo = edtPriceTo->text();
  f.idFrom = edtIdFrom->text();
  f.idTo = edtIdTo->text();
  f.publish = cbxPublish->currentText();
  f.busiClass = cbxBusiClass->currentText();
  f.storeNo = cbxStoreNo->currentText();
  f.goodsClass = cbxGoodsClass->currentText();
  f.libNo = cbxLib->currentText();
  f.shelf = edtPosition->text();
  f.clientId = wwDBDlgClient->text();
  f.selfNo = edtSelfNo->text();
  // An empty optional means that this end of the range is open, so a single ticked box gives a
  // one-sided condition.
  auto date = [](QCheckBox* c, QDateEdit* d) { return c->isChecked() ? std::optional<QDate>(d->date()) : std::nullopt; };
  f.publishFrom = date(chkPubFrom, dtPubFrom);
  f.publishTo = date(chkPubTo, dtPubTo);
  f.buildFrom = date(chkBuildFrom, dtBuildFrom);
  f.buildTo = date(chkBuildTo, dtBuildTo);
  f.receiptFrom = date(chkStsFrom, dtStsFrom);
  f.receiptTo = date(chkStsTo, dtStsTo);
  f.shortage = cbxShortage->isChecked();
  // The blank entry gives -1, no chosen order, and the first real sort item gives 0.
  f.sort = cbxSort->currentIndex() - 1;
  return f;
}

ReportStatement TINV_LibListFrm::BuildQuery() {
  StockListStatement st;
  QString error;
  // The lines below rely on RaiseError() not returning, because st is of use only after the
  // builder has succeeded.
  if (!buildStockListQuery(Filter(), &st, &error)) RaiseError(error, ToolBtnFind);
  // the computed columns come with the rows, so the footer sums them on
  // the server over every row, read or not
  static const QString from = QStringLiteral("select * from VIEW_INV_LIBLIST");
  // Only the select list at the front is exchanged, so the conditions and the positions of the
  // bound values stay as they were. Nulls count as 0. For lib 3, price 20, discount 0.65,
  // sell_discount 0.8 and lib_high 2 the row gets money_m 60.00, money_s 39.00, sellprice 16.0000
  // and cspack 6.
  if (st.sql.startsWith(from))
    st.sql.replace(0, from.size(),
                   QStringLiteral("select *, round(coalesce(lib, 0) * coalesce(price, 0), 2) as money_m, "
                                  "round(coalesce(lib, 0) * coalesce(price, 0) * coalesce(discount, 0), 2) as money_s, "
                                  "round(coalesce(price, 0) * coalesce(sell_discount, 0), 4) as sellprice, "
                                  "coalesce(lib, 0) * coalesce(lib_high, 0) as cspack from VIEW_INV_LIBLIST"));
  last_ = {st.sql, st.params};
  last_.lateFields = QStringList{QStringLiteral("money_m"), QStringLiteral("money_s"), QStringLiteral("cspack")};
  // Sums do not depend on the order of the rows, so the sort is taken off the statement they are
  // computed from.
  last_.lateRows = withoutFinalOrder(st.sql);
  last_.lateParams = st.params;
  if (!st.stockRows.isEmpty()) {
    // the count and the stock beside the first page from the stock rows
    // alone; the amounts, which need every listed book's price, after it
    last_.sumsRows = st.stockRows;
    last_.sumsParams = st.stockParams;
  } else {
    // A filter's count and sums cost a pass over every listed row (seconds
    // for a common word or a large publisher): all of them come after the
    // first page, which a cursor gives as soon as its rows are found.
    last_.lateFields << QStringLiteral("zcount") << QStringLiteral("lib");
  }
  // Remembered with the statement, because the box may be changed while this result is still
  // listed; the discount and batch commands use this value.
  listedLib_ = cbxLib->currentText().trimmed();
  return last_;
}

// A book can be listed in several rows, one for each stock row, so each id is taken once, in the
// order of its first appearance. Without a book_id column the list is empty.
QList<long long> TINV_LibListFrm::ListedBookIds() const {
  QList<long long> ids;
  QSet<long long> seen;
  const ReportResult& r = Result();
  const int c = r.fieldIndex(QStringLiteral("book_id"));
  if (c < 0) return ids;
  for (const QVariantList& row : r.rows) {
    const long long id = row.value(c).toLongLong();
    if (!seen.contains(id)) {
      seen.insert(id);
      ids << id;
    }
  }
  return ids;
}

// 0 stands for "no current row"; the callers test for it before they act on a book.
long long TINV_LibListFrm::currentBookId() const {
  const int row = DBGridEh1->currentRow();
  if (row < 0) return 0;
  return Model()->value(row, QStringLiteral("book_id")).toLongLong();
}

// Runs the stored statement and not the boxes, so a filter changed meanwhile has no effect. Before
// the first query there is nothing to run.
void TINV_LibListFrm::requery() {
  if (!last_.sql.isEmpty()) OpenQuery(last_);
}

void TINV_LibListFrm::cbxLibChange() {
  // Cleared first, so that a number without a match, or text that is no number, does not keep the
  // name of the previous warehouse. The box is editable, so this runs on each change while typing.
  lblLibName->clear();
  bool ok = false;
  const int lib = cbxLib->currentText().trimmed().toInt(&ok);
  if (!ok) return;
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where lib_no = ?"), QVariantList{lib}) && !q.eof())
    lblLibName->setText(q.str(QStringLiteral("lib_name")));
}

void TINV_LibListFrm::wwDBDlgClientCustomDlg() {
  const auto pick = zandor::PickParty(zandor::PartyKind::Supplier, wwDBDlgClient->text(), this);
  // A cancelled pick leaves the code and the name as they were; both are set together further down
  // so they keep belonging to one supplier.
  if (!pick) return;
  wwDBDlgClient->setText(pick->code);
  lblClientName->setText(pick->name);
}

void TINV_LibListFrm::RowDoubleClicked(int row) {
  const QVariant id = Model()->value(row, QStringLiteral("book_id"));
  if (id.isNull() || !CheckRight(QStringLiteral("BAS_BOOKINFO_IN"))) return;
  // The key is set before the form is shown, so that it is in place when the form looks for the
  // book to open.
  SetRecordKey(QStringLiteral("TBAS_Bookinfofrm"), id.toString());
  zandor::ShowOrCreateForm(QStringLiteral("TBAS_Bookinfofrm"));
}

// --- print and export ----------------------------------------------------------------------

bool TINV_LibListFrm::ToolBtnPrintClick() { return printLayout(TemplateName(), true); }

// Printing needs a current row with a warehouse number; without one it stops silently.
// needsDiscountRight lets the caller decide whether the layout requires the right to see cost
// discounts.
bool TINV_LibListFrm::printLayout(const QString& name, bool needsDiscountRight) {
  if (needsDiscountRight && !HasRight(QStringLiteral("DISC_FIND"))) {
    ShowMsgBox(QStringLiteral("你无查看库存折扣权限,同时不能直接打印!"), zandor::appTitle(), 0);
    return false;
  }
  const int row = DBGridEh1->currentRow();
  if (row < 0 || Model()->value(row, QStringLiteral("lib_no")).isNull()) return false;
  return PrintResult(name, {});
}

bool TINV_LibListFrm::ToolBtnExportClick() {
  if (!CheckRight(ExportRight())) return false;
  if (Result().rows.isEmpty()) {
    ShowMsgBox(QString::fromUtf8(kNothingWritten), zandor::appTitle(), 0);
    return false;
  }
  return ExportResult(ExportName());
}

// Writes the listed rows as an interface file into the export folder, under a name made from
// today's date. Unlike the scanner export it writes one line for each listed row and does not
// merge the rows of a book.
bool TINV_LibListFrm::ddt1Click() {
  const ReportResult& r = Result();
  if (r.rows.isEmpty()) {
    ShowMsgBox(QString::fromUtf8(kNothingWritten), zandor::appTitle(), 0);
    return false;
  }
  QVector<StockDdtRow> rows;
  rows.reserve(r.rows.size());
  for (int i = 0; i < r.rows.size(); ++i) {
    // An unknown price goes out as an empty text, so that it can be told from a price of 0.
    const QVariant price = r.value(i, QStringLiteral("price"));
    rows.push_back({r.value(i, QStringLiteral("book_id")).toLongLong(), r.value(i, QStringLiteral("isbn")).toString(),
                    r.value(i, QStringLiteral("book_name")).toString(), r.value(i, QStringLiteral("publish")).toString(),
                    price.isNull() ? QString() : Decimal::fromVariant(price).toString(),
                    r.value(i, QStringLiteral("lib")).toLongLong()});
  }
  const QString folder = zandor::platform::exportFolderPath();
  const QString name = stockListDdtName(QDate::currentDate());
  const QString path = zandor::platform::fileInFolder(folder, name);
  QString error;
  // The order matters: the folder has to exist before the file is written, and an empty path stops
  // the chain before the writer is called.
  if (!zandor::platform::ensureFolder(folder, &error) || path.isEmpty() || !writeStockListDdt(rows, path, &error)) {
    zandor::db::logError(QStringLiteral("stock list interface file"), error);
    ShowMsgBox(QStringLiteral("输出不成功！"), zandor::appTitle(), 0);
    return false;
  }
  ShowMsgBox(QStringLiteral("输出成功！输出位置") + path, zandor::appTitle(), 2);
  return true;
}

bool TINV_LibListFrm::NOutMachineClick() {
  if (Result().rows.isEmpty()) {
    ShowMsgBox(QStringLiteral("请先查询数据!"), zandor::appTitle(), 0);
    return false;
  }
  QWidget* w = zandor::CreateForm(QStringLiteral("TF_pubCheckMachineSel"), this);
  if (!w) return false;
  // one row per listed book: the terminal counts a book, not its stock rows,
  // so the stock of the book's listed rows is added up
  const ReportResult& r = Result();
  const int cId = r.fieldIndex(QStringLiteral("book_id"));
  const int cLib = r.fieldIndex(QStringLiteral("lib"));
  // Maps a book id to the index of its entry in rows. A book listed with stock 3 and then 5 gets
  // one entry, whose lib goes from 3 to 8; its title, price and publisher are those of the first
  // row.
  QHash<long long, int> at;
  QVariantList rows;
  for (int i = 0; i < r.rows.size(); ++i) {
    const long long id = r.rows[i].value(cId).toLongLong();
    const QVariant lib = r.rows[i].value(cLib);
    auto it = at.find(id);
    if (it == at.end()) {
      QVariantMap m;
      m.insert(QStringLiteral("book_id"), QVariant(id));
      for (const char* f : {"isbn", "book_name", "price", "publish"})
        m.insert(QLatin1String(f), r.value(i, QLatin1String(f)));
      m.insert(QStringLiteral("lib"), lib);
      at.insert(id, rows.size());
      rows << m;
    } else if (!lib.isNull()) {
      // toMap() gives a copy, so the changed map has to be written back into the list. A null
      // stock on the first row counts as 0 here, and a later null row does not come this far.
      QVariantMap m = rows[*it].toMap();
      m.insert(QStringLiteral("lib"), m.value(QStringLiteral("lib")).toLongLong() + lib.toLongLong());
      rows[*it] = m;
    }
  }
  // The dialog is known here only by its registered name, so its method is called by name through
  // Qt's meta system. This has to happen before exec(), which does not return until the dialog is
  // closed.
  QMetaObject::invokeMethod(w, "SetStockRows", Q_ARG(QVariantList, rows));
  if (auto* d = qobject_cast<QDialog*>(w)) d->exec();
  delete w;
  return true;
}

// --- stock commands --------------------------------------------------------------------

namespace {

// How long a batch waits for a stock row another session holds. A clerk's
// save holds its rows for moments; a holder that keeps them longer (a
// transaction left open, in the worst case on this program's own main
// connection, which waits here for the worker) would otherwise hold the
// window for ever.
const char* const kListedBooksLockWait = "set lock_timeout = '30s'";

// A command over the listed books on a worker with a connection of its own,
// batch by batch (each batch one short transaction), while the window keeps
// painting behind its progress; 取消 stops it after the batch under way, or
// at once when that batch waits for a row another session holds.
StockBatchResult runOverListedBooks(QWidget* window, const QString& label,
                                    const std::function<StockBatchResult(const StockBatchRun&)>& command) {
  // The window and the worker share these four values across two threads, hence atomics. Shared
  // ownership by each lambda keeps them alive for as long as either side may still use them.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<int>>(0);
  auto total = std::make_shared<std::atomic<int>>(1);
  auto workerPid = std::make_shared<std::atomic<int>>(0);
  QProgressDialog progress(label, QStringLiteral("取消"), 0, 1, window);
  progress.setWindowTitle(QStringLiteral("请稍候,正在处理...."));
  progress.setWindowModality(Qt::WindowModal);
  // Without these two settings the dialog would reset or close itself when the value reaches the
  // maximum, though the command may not have returned yet.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(800);
  // The flag is raised before the backend is cancelled, so that the worker already sees it when
  // its statement comes back with an error. The cancel request goes over the main connection,
  // because the worker's own one is busy with the statement to be stopped. A pid of 0 means that
  // there is nothing to interrupt.
  QObject::connect(&progress, &QProgressDialog::canceled, window, [stop, workerPid] {
    stop->store(true);
    if (const int pid = workerPid->load())
      TbtAdoQuery(zandor::db::main()).RunSQL(QStringLiteral("select pg_cancel_backend(?)"), QVariantList{pid});
  });
  QTimer tick;
  // The worker only stores numbers and this timer on the window's thread shows them, since widgets
  // may be touched from the GUI thread only.
  QObject::connect(&tick, &QTimer::timeout, &progress, [&progress, done, total] {
    progress.setMaximum(total->load());
    progress.setValue(done->load());
  });
  tick.start(100);
  const QString mainName = zandor::db::main().connectionName();
  QFutureWatcher<StockBatchResult> watcher;
  QEventLoop loop;
  // Connected before setFuture(), so that even a worker that finishes at once cannot end
  // unnoticed.
  QObject::connect(&watcher, &QFutureWatcher<StockBatchResult>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(QtConcurrent::run([command, mainName, stop, done, total, workerPid] {
    StockBatchResult r;
    // Qt keeps connection names for the whole process, so a fresh id gives each run a name of its
    // own.
    const QString name = QStringLiteral("zandor_stocklist_") + QUuid::createUuid().toString(QUuid::Id128);
    {
      // made on the worker's own thread, the only one that uses it
      QSqlDatabase db = QSqlDatabase::cloneDatabase(mainName, name);
      if (!db.open()) {
        r.error = db.lastError().text();
      } else {
        {
          // The lock timeout is a session setting, so it holds for the batches that follow on this
          // connection. The query sits in its own block to be gone before the connection closes.
          TbtAdoQuery setUp(db);
          if (setUp.RunSQL(QLatin1String(kListedBooksLockWait)) &&
              setUp.OpenSQL(QStringLiteral("select pg_backend_pid()")) && !setUp.eof())
            workerPid->store(setUp.value(0).toInt());
          else
            r.error = setUp.lastError();
        }
        if (r.error.isEmpty()) {
          StockBatchRun run;
          run.db = db;
          run.cancel = stop.get();
          run.progress = [done, total](int n, int all, int) {
            // At least 1, because a maximum of 0 would turn the progress bar into a busy indicator
            // without a value.
            total->store(std::max(all, 1));
            done->store(n);
          };
          r = command(run);
          // From here on a click on cancel must not reach the backend, as no batch is running any
          // more.
          workerPid->store(0);
          // a batch 取消 broke off in its wait is a cancel, not a failure
          if (stop->load() && !r.ok) r.cancelled = true;
        }
        // Statements kept for this connection are let go while it is still open; after close()
        // they could not be used.
        zandor::dropKeptStatements(db);
        db.close();
      }
    }
    // Stands outside the block above because Qt wants no QSqlDatabase object of this name, nor a
    // query on it, to be left when the connection is removed.
    QSqlDatabase::removeDatabase(name);
    return r;
  }));
  // Keeps the window painting and returns only when the worker has finished. The callers depend on
  // this: their commands capture local variables by reference, which would be gone if this
  // function returned earlier.
  loop.exec();
  tick.stop();
  progress.reset();
  return watcher.result();
}

// What the run says: the batches done before 取消 stay done.
bool told(const StockBatchResult& r, const QString& cancelled, const QString& done) {
  // Cancel is tested first, because a cancelled run can also have ok false and is not to be
  // reported as a failure. Books belonging to other shops or sites get their own message in place
  // of the plain one.
  if (r.cancelled)
    ShowMsgBox(cancelled, zandor::appTitle(), 2);
  else if (!r.ok)
    ShowMsgBox(QStringLiteral("操作不成功!") + (r.error.isEmpty() ? QString() : QStringLiteral("\n") + r.error),
               zandor::appTitle(), 0);
  else if (r.otherShopBooks > 0 || r.otherSiteBooks > 0)
    zandor::masterdata::tellBatchDone(r.otherSiteBooks, r.otherShopBooks);
  else
    ShowMsgBox(done, zandor::appTitle(), 2);
  // Says only whether the run succeeded; callers that care about a cancelled run have to look at
  // r.cancelled themselves.
  return r.ok;
}

}  // namespace

// Needs a current row only as a sign that something is listed; the refresh then covers every id
// from ListedBookIds().
bool TINV_LibListFrm::ToolButton4Click() {
  if (currentBookId() == 0) return false;
  bool ok = false;
  const int defLib = AppState().DefaultLibNo.toInt(&ok);
  const QList<long long> books = ListedBookIds();
  const StockBatchResult r = runOverListedBooks(this, QStringLiteral("正在更新总库存，请稍候...."),
                                                [&](const StockBatchRun& run) {
                                                  // Warehouse 1 is used when the default warehouse is
                                                  // not a number.
                                                  return refreshTotalStock(books, ok ? defLib : 1, run);
                                                });
  const bool done = told(r, QStringLiteral("已取消，取消前已更新的图书保持新的总库存。"), QStringLiteral("操作已成功!"));
  // The list is read again after a cancel as well, since the batches finished before it have
  // already changed stored figures.
  if (done || r.cancelled) requery();
  return done;
}

bool TINV_LibListFrm::NRegetDiscountClick() {
  if (Result().rows.isEmpty()) return false;
  bool ok = false;
  // Taken from the query that made the list. A query over several warehouses leaves no single
  // number here, and the command then asks for one to be chosen.
  const int lib = listedLib_.toInt(&ok);
  if (!ok) {
    ShowMsgBox(QStringLiteral("请先选择仓库再查询！"), zandor::appTitle(), 0);
    return false;
  }
  const QList<long long> books = ListedBookIds();
  const StockBatchResult r = runOverListedBooks(this, QStringLiteral("正在重新获取进货折扣，请稍候...."),
                                                [&](const StockBatchRun& run) { return regetCostDiscounts(books, lib, run); });
  const bool done = told(r, QStringLiteral("已取消，取消前已处理的图书保持新的进货折扣。"), QStringLiteral("操作成功!"));
  if (done || r.cancelled) requery();
  return done;
}

bool TINV_LibListFrm::acPositionExecute() {
  const int row = DBGridEh1->currentRow();
  // Gives 0 when no row is current, so the test below also protects the reads from that row
  // further down.
  const long long id = currentBookId();
  if (id == 0) return false;
  const ReportResult& r = Result();
  // The book, warehouse and department tell the dialog which stock row to change, and the listed
  // position goes along so that a change made since can be noticed.
  TFINVPosition dlg(id, r.value(row, QStringLiteral("lib_no")).toInt(), r.value(row, QStringLiteral("store_no")).toString(),
                    r.value(row, QStringLiteral("lib_position")).toString(), this);
  dlg.exec();
  // Run after the dialog has closed, so the list is read once, and only when something was
  // changed.
  if (dlg.Changed) requery();
  return dlg.Changed;
}

bool TINV_LibListFrm::acNoUseExecute() {
  const long long id = currentBookId();
  if (id == 0) return false;
  if (!AskYesNo(QStringLiteral("即将停止该书目的使用，是否继续！"), QStringLiteral("书目停用"))) return false;
  return disableBook(id);
}

void TINV_LibListFrm::ToolBtnNoUseClick() {
  TFPriceSetInv_libup dlg(this);
  dlg.SetBooks(ListedBookIds(), listedLib_);
  dlg.exec();
}

void TINV_LibListFrm::ToolButton9Click() {
  TFPriceSetInv_libup1 dlg(this);
  dlg.SetBooks(ListedBookIds());
  // lblLibName follows the box, so its text names the listed warehouse only while the box still
  // shows that one; otherwise the number goes without a name.
  dlg.SetLib(listedLib_, listedLib_ == cbxLib->currentText().trimmed() ? lblLibName->text() : QString());
  dlg.exec();
}

bool TINV_LibListFrm::ToolButton1Click() { return showBookHistory(this, Result(), DBGridEh1->currentRow()); }

void TINV_LibListFrm::acClipNameShowExecute() {
  AppState().BookClipCaller = QStringLiteral("INVLIBUP");
  ShowBookClipWindow();
}

// Works on a copy of the result, so the added column does not appear in the grid. A listed row
// with stock 5 becomes a clipboard line with number 5; a result that already has a number column
// keeps its own. Without a default clipboard the lines go to "A".
void TINV_LibListFrm::copyToClip(const QVector<int>& rows) {
  // the stock is the quantity a clipboard line takes
  ReportResult r = Result();
  if (!r.hasField(QStringLiteral("number")))
    addCalcField(r, QStringLiteral("number"), [](const ReportResult& x, int i) { return x.value(i, QStringLiteral("lib")); });
  const QString name = AppState().DefaultClipName.isEmpty() ? QStringLiteral("A") : AppState().DefaultClipName;
  copyRowsToClip(r, rows, name);
}

void TINV_LibListFrm::acCopyToClipExecute() {
  QVector<int> rows;
  for (int i = 0; i < Result().rows.size(); ++i) rows << i;
  copyToClip(rows);
}

void TINV_LibListFrm::acCopyToClipSingleExecute() {
  const int row = DBGridEh1->currentRow();
  // No current row means nothing to copy, and the negative index must not reach copyToClip().
  if (row >= 0) copyToClip({row});
}

// --- shelf change dialog ---------------------------------------------------------------

TFINVPosition::TFINVPosition(long long bookId, int libNo, const QString& storeNo, const QString& oldPosition,
                             QWidget* parent)
    : TRootNewFrm(parent), bookId_(bookId), libNo_(libNo), storeNo_(storeNo), shown_(oldPosition) {
  setWindowTitle(QStringLiteral("更改货位号"));
  auto* form = new QFormLayout(this);
  edtOld = new QLineEdit(oldPosition, this);
  edtOld->setReadOnly(true);
  edtNew = new QLineEdit(this);
  edtNew->setObjectName(QStringLiteral("edtNew"));
  form->addRow(QStringLiteral("旧货位号"), edtOld);
  form->addRow(QStringLiteral("新货位号"), edtNew);
  auto* buttons = new QHBoxLayout;
  btnChange = new QPushButton(QStringLiteral("&A改货位号"), this);
  btnClose = new QPushButton(QStringLiteral("&C关闭"), this);
  btnChange->setObjectName(QStringLiteral("btnChange"));
  for (QPushButton* b : {btnChange, btnClose}) {
    // Qt would otherwise let Enter in an edit box press one of these buttons.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  form->addRow(buttons);
  // btnChangeClick() raises an error for an empty box, so it is connected through
  // connectValidated(); closing has nothing to check and uses a plain connect.
  connectValidated(btnChange, &QPushButton::clicked, this, &TFINVPosition::btnChangeClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFINVPosition::btnChangeClick() {
  if (edtNew->text().trimmed().isEmpty()) RaiseError(QStringLiteral("请输入新的货位号!"), edtNew);
  // shown_ is the position as it was listed. Passing it along lets another user's change be
  // reported and not overwritten.
  switch (changeShelf(bookId_, libNo_, storeNo_, shown_, edtNew->text())) {
    case ShelfChange::Failed:
      return false;
    // the row listed may be gone since (merged, cleaned up, cleared)
    case ShelfChange::Gone:
      ShowWarning(kShelfRowGone);
      return false;
    case ShelfChange::ChangedSince:
      ShowWarning(kShelfChangedSince);
      return false;
    case ShelfChange::Changed:
      break;
  }
  // The dialog stays open after a change, so the caller learns of it from this flag once exec()
  // has returned.
  Changed = true;
  ShowMsgBox(QStringLiteral("更改货位号成功！"), zandor::appTitle(), 2);
  return true;
}

// Makes the window available under its class name; the owner passed to the factory becomes its Qt
// parent.
void registerStockListForms() {
  zandor::registerForm(QStringLiteral("TINV_LibListFrm"), [](QWidget* o) -> QWidget* { return new TINV_LibListFrm(o); });
}
