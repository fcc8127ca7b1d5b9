/*
 * Rings up a retail sale at the till. A key typed or scanned is resolved to a book, turned into a
 * line with its discount and appended to Sale, the one record that the grid model, the totals and
 * the payment dialogs share. Changes to a line pass through the model's setters, whose callbacks,
 * wired in buildUi, check the discount, warn about stock and refresh the totals. FormShow reads
 * the settings and opens a new bill before anything is rung up. Payment first settles the member
 * and the header fields, then hands over to the payment dialog.
 */
#include "retail/SAL_RetailFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaObject>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "documents/BookLookup.h"
#include "documents/MDL_BillFrm.h"
#include "documents/PubBillHistory.h"
#include "documents/PubFindBook.h"
#include "documents/PubSelectBookFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LineGrid.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "foundation/SmallDialogs.h"
#include "foundation/StageTap.h"
#include "retail/AddMoney.h"
#include "retail/F_posPrint.h"
#include "retail/PubSal_RetailTempHang.h"
#include "retail/RetailHandOver.h"
#include "retail/SysScreen.h"
#include "retail/TillDevices.h"

using namespace zandor::documents;

namespace zandor::retail {

namespace {
// Two decimals for the price and amount cells. The discount column does not use this, since a
// typed price can leave a discount with more digits than two.
QString money(const Decimal& d) { return d.toString(2); }
}  // namespace

// --- lines model --------------------------------------------------------------

QVariant RetailLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const RetailLine& l = sale_->lines.at(index.row());
  // Relies on the column order: price, number, discount and the two amounts stand last, so one
  // comparison right-aligns the figures and leaves the text columns alone.
  if (role == Qt::TextAlignmentRole && index.column() >= Price)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  // The edit role gets the same value as the display role, so an editor opens on the text the cell
  // shows.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    case Seq:
      return index.row() + 1;
    case Isbn:
      return l.isbn;
    case Publish:
      return l.publish;
    case BookName:
      return l.bookName;
    case Author:
      return l.author;
    case Price:
      return money(l.price);
    case Number:
      return l.number;
    case Discount:
      return l.discount.toString();
    case MoneyM:
      return money(l.moneyM());
    case MoneyS:
      return money(l.moneyS());
    default:
      return {};
  }
}

QVariant RetailLinesModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
  // The titles stand in the order of the column constants. A column added to the model needs its
  // title at the same place here, because the check below tests the section against ColumnCount
  // and not against the length of this array.
  static const char* titles[] = {"序号", "条码", "单位", "商品名称", "作者", "零售价", "数量", "折扣", "金额", "实收金额"};
  return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

// The quantity can be edited by whoever is at the till; discount and price need priceEditable,
// which readSettings sets from the right RETAIL_DISC_EDIT. NextEditableColumn reads these flags
// too, so they also decide where Enter moves the cursor.
Qt::ItemFlags RetailLinesModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.column() == Number || (priceEditable && (index.column() == Discount || index.column() == Price)))
    f |= Qt::ItemIsEditable;
  return f;
}

// Announces the whole row rather than one cell, because the amounts shown in it depend on the
// price, number or discount just changed. The changed callback then recomputes the till's totals.
void RetailLinesModel::rowChanged(int row) {
  Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
  if (changed) changed();
}

// A refused discount does not leave the old one in place: the line goes to 1. A line at 0.9 for
// which 0.5 is refused ends at 1, and false tells UnifyDiscount to stop. The purchase discount
// warning comes after the discount is stored and does not undo it.
bool RetailLinesModel::setDiscount(int row, const Decimal& d) {
  RetailLine& l = sale_->lines[row];
  const QString refusal = discountCheck ? discountCheck(row, d) : QString();
  if (!refusal.isEmpty()) {
    l.discount = Decimal(1);
    rowChanged(row);
    ShowWarning(refusal);
    return false;
  }
  l.discount = d;
  rowChanged(row);
  if (discountWarning) discountWarning(row, d);
  return true;
}

// Stores the number unchecked, so callers must have tested the range, as setData and UnifyQuantity
// do. The stock alarm runs afterwards and merely warns; the number stays.
bool RetailLinesModel::setNumber(int row, int n) {
  sale_->lines[row].number = n;
  rowChanged(row);
  if (numberChanged) numberChanged(row, n);
  return true;
}

// Typed cells arrive here as text. False means nothing was changed. A discount that can be read
// but is refused by the operator's minimum still returns true, because setDiscount has then put
// the line at 1.
bool RetailLinesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount()) return false;
  const QString text = value.toString().trimmed();
  RetailLine& l = sale_->lines[index.row()];
  switch (index.column()) {
    case Number: {
      bool ok = false;
      const int n = text.toInt(&ok);
      // Negative numbers are let through because returns are rung up as negative quantities;
      // PayEnter asks for the right to do so.
      if (!ok || n < -10000 || n > 10000) {
        ShowWarning(QStringLiteral("数量必须是-10000到10000之间的整数！"));
        return false;
      }
      return setNumber(index.row(), n);
    }
    case Discount: {
      const auto d = parseTillDiscount(text);
      if (!d) {
        ShowWarning(tillDiscountRefusal());
        return false;
      }
      setDiscount(index.row(), *d);
      return true;
    }
    case Price: {
      bool ok = false;
      const Decimal typed = Decimal::fromString(text, &ok);
      if (!ok) {
        ShowWarning(QStringLiteral("请输入有效数字！"));
        return false;
      }
      // a typed price becomes a discount on the list price, which is read
      // again: the line keeps the catalogue's price, never the typed one
      const Decimal list = listPrice ? listPrice(l.bookId, l.price) : l.price;
      // With a list price of 40 and 30 typed, the line keeps 40 and gets the discount 0.75, which
      // still goes through the operator's minimum. A list price of zero cannot be divided by, so
      // there the typed price itself becomes the line's price and the discount is left as it was.
      if (!list.isZero()) {
        l.price = list;
        setDiscount(index.row(), typed / list);
      } else {
        l.price = typed;
        rowChanged(index.row());
      }
      return true;
    }
    default:
      return false;
  }
}

namespace {
// The price cell takes a typed price only with Enter: leaving the editor
// any other way drops what was typed.
class PriceDelegate : public QStyledItemDelegate {
 public:
  // The entered callback runs after the price has been committed and the editor closed; the till
  // uses it to move on to the next cell.
  PriceDelegate(QObject* parent, std::function<void()> entered)
      : QStyledItemDelegate(parent), entered_(std::move(entered)) {}
  // The view also calls this when the editor loses focus. enter_ is false then, so the text is
  // dropped and the line keeps its price.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (enter_) QStyledItemDelegate::setModelData(editor, model, index);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // commitData makes the view call setModelData before the emit returns, so the flag needs
        // to be up for just this one signal. A queued commit would find it down again and lose the
        // price.
        enter_ = true;
        Q_EMIT commitData(editor);
        enter_ = false;
        // NoHint keeps the view from choosing a next cell itself; entered_ does that. Returning
        // true keeps the base class from handling the same Enter again.
        Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (entered_) entered_();
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  std::function<void()> entered_;
  mutable bool enter_ = false;
};
}  // namespace

// --- the till -----------------------------------------------------------------

TSAL_RetailFrm::TSAL_RetailFrm(QWidget* parent) : TRootFrm(parent) {
  setObjectName(QStringLiteral("TSAL_RetailFrm"));
  setWindowTitle(QStringLiteral("零售单"));
  setProperty("zandorOwnsFunctionKeys", true);
  buildUi();
  addActions();
  // Created stopped: FormShow starts the clock and closeEvent stops it, so it does not tick for a
  // closed till.
  Clock = new QTimer(this);
  Clock->setInterval(1000);
  connect(Clock, &QTimer::timeout, this, [this] {
    lblDate->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
  });
}

// the grid is gone before the connection would end with this object: focus
// moving while the children are deleted must not reach it
TSAL_RetailFrm::~TSAL_RetailFrm() { disconnect(focusWatch_); }

// Creates the widgets and wires the model's callbacks to the database and the pricing rules. The
// callbacks capture this and read Sale when they run, so they see the current sale and the current
// settings.
void TSAL_RetailFrm::buildUi() {
  auto* root = new QVBoxLayout(this);
  lblHeading = new QLabel(this);
  lblHeading->setAlignment(Qt::AlignCenter);
  QFont hf = lblHeading->font();
  hf.setPointSize(hf.pointSize() + 8);
  hf.setBold(true);
  lblHeading->setFont(hf);
  root->addWidget(lblHeading);

  auto* top = new QGridLayout;
  auto box = [this](const char* name, bool readOnly = false) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
  };
  edtOperator = box("edtOperator", true);
  edtPosNo = box("edtPosNo", true);
  edtLibNo = box("edtLibNo", true);
  lblDate = new QLabel(this);
  edtMember = box("edtMember");
  edtMember->setToolTip(QStringLiteral("*电话号码"));
  edtPass = box("edtPass");
  edtPass->setEchoMode(QLineEdit::Password);
  lblMemName = new QLabel(this);
  lblMemPoints = new QLabel(this);
  lblMemBalance = new QLabel(this);
  for (QLabel* l : {lblMemName, lblMemPoints, lblMemBalance}) l->setStyleSheet(QStringLiteral("background:yellow"));
  edtRemark = box("edtRemark");
  edtRemark->setMaxLength(30);
  top->addWidget(new QLabel(QStringLiteral("收银员："), this), 0, 0);
  top->addWidget(edtOperator, 0, 1);
  top->addWidget(new QLabel(QStringLiteral("收银台："), this), 0, 2);
  top->addWidget(edtPosNo, 0, 3);
  top->addWidget(new QLabel(QStringLiteral("仓号："), this), 0, 4);
  top->addWidget(edtLibNo, 0, 5);
  top->addWidget(lblDate, 0, 6, 1, 2);
  auto* btnMember = new QPushButton(QStringLiteral("..."), this);
  btnMember->setObjectName(QStringLiteral("btnMember"));
  top->addWidget(new QLabel(QStringLiteral("会员："), this), 1, 0);
  top->addWidget(edtMember, 1, 1);
  top->addWidget(btnMember, 1, 2);
  top->addWidget(new QLabel(QStringLiteral("密码："), this), 1, 3);
  top->addWidget(edtPass, 1, 4);
  top->addWidget(lblMemName, 1, 5);
  top->addWidget(lblMemPoints, 1, 6);
  top->addWidget(lblMemBalance, 1, 7);
  top->addWidget(new QLabel(QStringLiteral("备注："), this), 2, 0);
  top->addWidget(edtRemark, 2, 1, 1, 4);
  root->addLayout(top);
  lblHint = new QLabel(this);
  lblHint->setObjectName(QStringLiteral("lblHint"));
  lblHint->setStyleSheet(QStringLiteral("color:red"));
  lblHint->setWordWrap(true);
  lblHint->setVisible(false);
  root->addWidget(lblHint);
  connect(btnMember, &QPushButton::clicked, this, [this] {
    // This right forbids instead of permitting, so its holder is stopped before the picker opens.
    // SetMember tests it again for codes that come in other ways.
    if (HasRight(QStringLiteral("RETAIL_MEM_EDIT"))) {
      ShowWarning(QStringLiteral("您没这个权限"));
      return;
    }
    if (auto pick = zandor::PickParty(zandor::PartyKind::Member, QString(), this)) {
      if (SetMember(pick->code)) MemberExit();
    }
  });

  // The model keeps the address of Sale. NewBill therefore assigns a fresh sale into the same
  // object and does not replace it.
  Lines = new RetailLinesModel(&Sale, this);
  DBGridEh1 = new TLineGrid(this);
  DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
  // headers that keep their measured size while a line is added, as the
  // bills' grid has
  TBillHeader::installOn(DBGridEh1);
  // The model must be set before the selectionModel() connections below: the view makes its
  // selection model here, and setting another model later would leave those connections on the old
  // one.
  DBGridEh1->setModel(Lines);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->horizontalHeader()->setStretchLastSection(true);
  root->addWidget(DBGridEh1, 1);
  lblGridFooter = new QLabel(this);
  lblGridFooter->setObjectName(QStringLiteral("lblGridFooter"));
  root->addWidget(lblGridFooter);
  DBGridEh1->setItemDelegateForColumn(RetailLinesModel::Price, new PriceDelegate(DBGridEh1, [this] {
                                        // Cleared before the cursor moves. Otherwise
                                        // gridCurrentChanged would take this step for leaving a
                                        // clicked price without Enter and pull the cursor back.
                                        PriceClicked = false;
                                        NextEditableColumn();
                                      }));
  connect(DBGridEh1, &QAbstractItemView::pressed, this, [this](const QModelIndex& i) {
    if (i.column() == RetailLinesModel::Price) PriceClicked = true;
  });
  connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TSAL_RetailFrm::gridCurrentChanged);
  // focusChanged reports moves anywhere in the application, so the slot first tests that the
  // widget losing focus belongs to this grid. The connection is kept so that the destructor can
  // cut it early.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (old && (old == DBGridEh1 || DBGridEh1->isAncestorOf(old))) gridFocusLeft(now);
  });

  auto* entry = new QHBoxLayout;
  EdtIsbn = box("EdtIsbn");
  EdtIsbn->setToolTip(QStringLiteral(
      "可输入ISBN，书名，书名简拼，价格，自编码进行模糊查询。自编码前面加“/”,改折扣前面加*,数量前面加+。"));
  EdtJP = box("EdtJP");
  EdtJP->setToolTip(QStringLiteral(
      "输入相同书号快速检索码，在相同书号情况下，再加上一本书的书名、简拼、定价、自编码，可以快速找到这本书"));
  // Stays hidden until lookup finds several books while UseJPFlag is on; EdtJPEnter hides it
  // again.
  EdtJP->setVisible(false);
  edtNumber = box("edtNumber");
  edtDiscount = box("edtDiscount");
  cbxDiscount = new QCheckBox(QStringLiteral("使用折扣设置"), this);
  cbxJump = new QCheckBox(QStringLiteral("光标跳动"), this);
  cbxMulti = new QCheckBox(QStringLiteral("多选"), this);
  entry->addWidget(new QLabel(QStringLiteral("商品输入栏："), this));
  entry->addWidget(EdtIsbn, 2);
  entry->addWidget(EdtJP, 1);
  entry->addWidget(new QLabel(QStringLiteral("数量："), this));
  entry->addWidget(edtNumber);
  entry->addWidget(cbxDiscount);
  entry->addWidget(edtDiscount);
  entry->addWidget(cbxJump);
  entry->addWidget(cbxMulti);
  root->addLayout(entry);
  // DeleteLines looks at the same box: ticked, it removes the selected rows; unticked, the current
  // row.
  connect(cbxMulti, &QCheckBox::toggled, this, [this](bool on) {
    DBGridEh1->setSelectionMode(on ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  });

  auto* bottom = new QHBoxLayout;
  lblTotal = new QLabel(this);
  lblTotal->setObjectName(QStringLiteral("lblTotal"));
  QFont tf = lblTotal->font();
  tf.setPointSize(tf.pointSize() + 14);
  tf.setBold(true);
  lblTotal->setFont(tf);
  lblTotal->setStyleSheet(QStringLiteral("color:red"));
  lblBalanceUse = new QLabel(QStringLiteral("关"), this);
  lblLastChange = new QLabel(QStringLiteral("上单找零："), this);
  edtLastChange = box("edtLastChange", true);
  lblStock = new QLabel(this);
  btnDelete = new QPushButton(QStringLiteral("&D删明细"), this);
  btnBalance = new QPushButton(QStringLiteral("&c余额"), this);
  // Alt+C is the till's own key (acPayBalance); the caption's mnemonic bound
  // it a second time, and a key bound twice runs neither
  btnBalance->setShortcut(QKeySequence());
  btnPrinter = new QPushButton(QStringLiteral("&USB打印机选择"), this);
  btnFind = new QPushButton(QStringLiteral("查询&Z"), this);
  btnHandOver = new QPushButton(QStringLiteral("交接单/重打小票&J"), this);
  btnClose = new QPushButton(QStringLiteral("F4退出"), this);
  bottom->addWidget(new QLabel(QStringLiteral("合计："), this));
  bottom->addWidget(lblTotal, 1);
  bottom->addWidget(new QLabel(QStringLiteral("会员消费："), this));
  bottom->addWidget(lblBalanceUse);
  bottom->addWidget(lblLastChange);
  bottom->addWidget(edtLastChange);
  bottom->addWidget(lblStock);
  for (QPushButton* b : {btnDelete, btnBalance, btnPrinter, btnFind, btnHandOver, btnClose}) {
    // A click on these buttons leaves the focus where it was, so it does not count as leaving the
    // price cell in gridFocusLeft. The member box likewise gets no FocusOut from such a click,
    // which is why the balance payment calls memberSettled itself.
    b->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(b);
  }
  root->addLayout(bottom);
  lblStatus = new QLabel(QStringLiteral("F2:挂单F3:冲单F5:锁机F6:数量F7:计算器F8:开钱箱F9:输会员F10:历史查询 "
                                        "F11:新增资料F12:会员消费状态ctrl+p:定位定价Alt+c余额消费"),
                         this);
  root->addWidget(lblStatus);

  connect(btnDelete, &QPushButton::clicked, this, &TSAL_RetailFrm::DeleteLines);
  connect(btnBalance, &QPushButton::clicked, this, &TSAL_RetailFrm::PayAllFromBalance);
  connect(btnPrinter, &QPushButton::clicked, this, &TSAL_RetailFrm::ChoosePrinter);
  connect(btnFind, &QPushButton::clicked, this, &TSAL_RetailFrm::FindBook);
  connect(btnHandOver, &QPushButton::clicked, this, &TSAL_RetailFrm::ShowHandOver);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(DBGridEh1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
    if (!i.isValid() || !CheckRight(QStringLiteral("BAS_BOOKINFO_IN"))) return;
    // The key is set before the book form is opened, so that it is in place when the form comes
    // up.
    SetRecordKey(QStringLiteral("TBAS_Bookinfofrm"), QString::number(Sale.lines.at(i.row()).bookId));
    zandor::ShowOrCreateForm(QStringLiteral("TBAS_Bookinfofrm"), parentWidget());
  });
  connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex&, const QModelIndex&) { ShowLineStock(); });

  // Runs after each rowChanged, so an edit to a line reaches the total and the footer without the
  // editing code asking for it.
  Lines->changed = [this] { refreshTotals(); };
  // Falls back to the price on the line when the book id is 0, the read fails, the book is not
  // found or its price is null, so a typed price can still be turned into a discount.
  Lines->listPrice = [](long long bookId, const Decimal& linePrice) {
    TbtAdoQuery q;
    if (bookId != 0 && q.OpenSQL(QStringLiteral("select price from bas_bookinfo where book_id = ?"), {bookId}) && !q.eof() &&
        !q.value(0).isNull())
      return q.dec(QStringLiteral("price"));
    return linePrice;
  };
  // An empty text means the discount is allowed; a text is shown to the clerk as the refusal. The
  // row is not used, so the verdict depends on the discount alone.
  Lines->discountCheck = [this](int, const Decimal& d) { return Pricing(false).CheckOperatorMinimum(d); };
  // readBook_ is set just while addScanned adds its line. A later discount change on the same line
  // finds it empty and goes through PurchaseDiscountWarning.
  Lines->discountWarning = [this](int row, const Decimal& d) {
    const long long id = Sale.lines.at(row).bookId;
    // a scanned book's purchase discount came with it: a discount not below
    // it gives no warning whatever lowcost says, so lowcost is not read
    if (readBook_ && readBook_->bookId == id && !RetailPricing::belowPurchaseDiscount(d, readBook_->purchaseDiscount))
      return;
    const QString w = Pricing().PurchaseDiscountWarning(id, d);
    if (!w.isEmpty()) ShowWarning(w);
  };
  // Compares the number with the stock above the lower limit: with 10 in stock and a limit of 3, a
  // quantity of 8 warns because 7 is less than 8. When no stock is found, both figures stay 0 and
  // a quantity of 1 already warns. A freshly added line does not come through here, since its
  // number is not set by setNumber.
  Lines->numberChanged = [this](int row, int n) {
    if (NoStockAlarm) return;
    const RetailLine& l = Sale.lines.at(row);
    TbtAdoQuery q;
    Decimal stock;
    Decimal low;
    if (q.OpenSQL(QStringLiteral("select sum(lib) from vwbookinfo where book_id = ? and lib_no = ?"),
                  {l.bookId, RetailLibNo}) &&
        !q.eof() && !q.value(0).isNull()) {
      stock = Decimal::fromVariant(q.value(0));
      if (q.OpenSQL(QStringLiteral("select lib_low from view_inv_libup where book_id = ? limit 1"), {l.bookId}) &&
          !q.eof() && !q.value(0).isNull())
        low = Decimal::fromVariant(q.value(0));
    }
    if (stock - low < Decimal(n))
      ShowWarning(QStringLiteral("库存报警! 出货量:") + QString::number(n) + QStringLiteral("  现有库存只有:") +
                  stock.toString() + QStringLiteral(" 库存下限:") + low.toString());
  };
}

void TSAL_RetailFrm::addActions() {
  // Gives each action its object name and its key. The key works while the focus is in the till or
  // in one of its children, so another window can use the same key for itself.
  auto add = [this](const char* name, QKeySequence key, std::function<void()> fn) {
    auto* a = new QAction(QString::fromLatin1(name), this);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, this, [fn] { fn(); });
    QWidget::addAction(a);
  };
  add("acHang", Qt::Key_F2, [this] { ShowSuspendedSales(); });
  add("acReverse", Qt::Key_F3, [] { ShowInfo(QStringLiteral("单据冲单,请在数量框输入负数！")); });
  add("acClose", Qt::Key_F4, [this] { close(); });
  add("acLock", Qt::Key_F5, [this] { LockScreen(); });
  add("acNumber", Qt::Key_F6, [this] {
    if (Sale.lines.isEmpty()) return;
    // After a delete the grid may have no current cell and row() is -1; the first line is taken
    // then. The empty sale has been ruled out above.
    const int row = qMax(0, DBGridEh1->currentIndex().row());
    DBGridEh1->setCurrentIndex(Lines->index(row, RetailLinesModel::Number));
    DBGridEh1->setFocus();
  });
  add("acCalc", Qt::Key_F7, [this] { OpenCalculator(this); });
  add("acDrawer", Qt::Key_F8, [this] { OpenDrawer(); });
  add("acMember", Qt::Key_F9, [this] { edtMember->setFocus(); });
  add("acHistory", Qt::Key_F10, [this] { ShowBookHistory(); });
  add("acNewBook", Qt::Key_F11, [this] { NewBook(); });
  add("acBalanceUse", Qt::Key_F12, [this] { ToggleBalanceUse(); });
  add("acNewBill", Qt::Key_Insert, [this] {
    NewBill();
    EdtIsbn->setFocus();
  });
  add("acRemark", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { edtRemark->setFocus(); });
  add("acDiscount", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { edtDiscount->setFocus(); });
  // Reaching the price by this key does not set PriceClicked, so moving to another column is not
  // held up. Moving the focus to another control is, because gridFocusLeft looks at the column
  // alone.
  add("acPrice", QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
    if (Sale.lines.isEmpty()) return;
    const int row = qMax(0, DBGridEh1->currentIndex().row());
    DBGridEh1->setCurrentIndex(Lines->index(row, RetailLinesModel::Price));
    DBGridEh1->setFocus();
  });
  add("acPayBalance", QKeySequence(Qt::ALT | Qt::Key_C), [this] { PayAllFromBalance(); });
}

// The time is written once by hand because the clock's first tick comes a second after it starts.
void TSAL_RetailFrm::FormShow() {
  readSettings();
  Clock->start();
  lblDate->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
  EdtIsbn->setFocus();
}

// Runs at each showing of the till. The order matters: PosNo, RetailLibNo and SettingsRead must be
// settled before SaveContext is asked whether the till may sell, and the pricing settings before
// the first line is priced.
void TSAL_RetailFrm::readSettings() {
  TAppState& s = AppState();
  useIsbn13_ = zandor::settings::settingOn(zandor::settings::Isbn13);
  cbxJump->setChecked(zandor::settings::settingOn(zandor::settings::TillJump));
  lblBalanceUse->setText(zandor::settings::settingOn(zandor::settings::MemAuto) ? QStringLiteral("开") : QStringLiteral("关"));
  edtDiscount->setText(QStringLiteral("1"));
  bool rest = true;
  const QString disc = zandor::settings::settingText(zandor::settings::TillDiscount);
  // "1" stands for no unified discount, as closeEvent stores it. Anything else ticks the box, so a
  // till closed with 0.85 opens with 0.85 in force.
  if (disc != QStringLiteral("1")) {
    cbxDiscount->setChecked(true);
    bool ok = false;
    Decimal::fromString(disc, &ok);
    if (ok)
      edtDiscount->setText(disc);
    else
      rest = false;  // a stored value that is no number ends the reading here
  }
  PricingSettings.operatorId = s.OperatorID;
  SettingsRead = rest;
  if (!rest) s.PosNo.clear();  // not read at this opening: no code of an earlier one either
  if (rest) {
    // Kept as found at opening. OpenDrawer uses this copy but reads the PosMoney setting anew at
    // each call.
    UsbMoneyBoxAtOpen = zandor::settings::settingOn(zandor::settings::UsbMoneyBox);
    const QString usb = zandor::settings::settingText(zandor::settings::UsbPrinter);
    // "0" and "error" are not printer names; with either of them UsbPrinterName keeps the value it
    // had.
    if (usb != QStringLiteral("0") && usb != QStringLiteral("error")) s.UsbPrinterName = usb;
    s.AddBillFlag = zandor::settings::settingOn(zandor::settings::AddBill);
    s.UseJPFlag = zandor::settings::settingOn(zandor::settings::UseJp);
    RoundWhole = zandor::settings::settingOn(zandor::settings::LsJiao);
    RoundHalf = zandor::settings::settingOn(zandor::settings::LsJiao7To10);
    NoStockAlarm = zandor::settings::settingOn(zandor::settings::LibNoAlarm);
    s.UseLocalDiscount = zandor::settings::settingOn(zandor::settings::UseLocalDiscount);
    PricingSettings.useLocalDiscount = s.UseLocalDiscount;
    PricingSettings.operatorMinimumOn = zandor::settings::settingOn(zandor::settings::OpDiscount);
    const QString top = zandor::settings::settingText(zandor::settings::RetailTop);
    lblHeading->setText((top.isEmpty() ? s.StoreName : top) + QStringLiteral("收银系统"));
    edtOperator->setText(s.OperatorName);
    s.PosNo = zandor::settings::settingExists(zandor::settings::PosNo) ? zandor::settings::settingText(zandor::settings::PosNo) : QString();
    edtPosNo->setText(s.PosNo);
    bool ok = false;
    RetailLibNo = zandor::settings::settingText(zandor::settings::RetailLib).toInt(&ok);
    // A setting that is empty or no number gives warehouse 1. Lines, stock lookups and the save
    // context take their warehouse from RetailLibNo.
    if (!ok) RetailLibNo = 1;
    s.CurBillLibNo = RetailLibNo;
    s.CurLibNo = s.DefaultLibNo;
    edtLibNo->setText(s.DefaultLibNo);
    edtLastChange->setText(QStringLiteral("0"));
  }
  // Pricing uses the default warehouse, not RetailLibNo, so the two can differ. An empty,
  // unreadable, zero or negative number becomes 1.
  PricingSettings.libNo = s.DefaultLibNo.toInt() > 0 ? s.DefaultLibNo.toInt() : 1;
  // A till that may not sell shows an empty header: say why and what to do.
  const QString hint = tillNotReady(SaveContext());
  lblHint->setText(hint);
  lblHint->setVisible(!hint.isEmpty());
  for (QLineEdit* e : {edtOperator, edtPosNo, edtLibNo})
    e->setPlaceholderText(hint.isEmpty() ? QString() : QStringLiteral("未设置"));
  NewBill();
  // Without the right, the discount box and its tick are disabled but keep their state:
  // UnifiedDiscount asks whether the box is ticked, not whether it is enabled, so a stored
  // discount still applies to new lines.
  const bool discEdit = HasRight(QStringLiteral("RETAIL_DISC_EDIT"));
  edtDiscount->setEnabled(discEdit);
  cbxDiscount->setEnabled(discEdit);
  Lines->priceEditable = discEdit;
}

// No value means the box is off and the line's discount comes from the pricing rules. With the box
// on, a text that cannot be read counts as 1. The difference matters to addScanned, which skips
// the member's rules as soon as a value is given.
std::optional<Decimal> TSAL_RetailFrm::UnifiedDiscount() const {
  if (!cbxDiscount->isChecked()) return std::nullopt;
  return parseTillDiscount(edtDiscount->text()).value_or(Decimal(1));
}

// Empties the sale, the member and the entry fields together, so nothing of one customer carries
// over to the next. LastBillNo and the last change shown are left alone, because reprinting and
// the clerk still need them after the sale. The unified discount stays in force as well.
void TSAL_RetailFrm::NewBill() {
  Sale = RetailSale();
  Lines->reset();
  edtNumber->setText(QStringLiteral("1"));
  edtPass->clear();
  edtMember->clear();
  edtRemark->clear();
  lblMemName->clear();
  lblMemPoints->clear();
  lblMemBalance->clear();
  MemberName.clear();
  MemberBalance = Decimal();
  MemberPoints = Decimal();
  previousMember_.clear();
  // Forgotten with the bill, so a parked member refused once is tried again at a later recall.
  refusedParkedMember_.clear();
  CapturedMember.clear();
  Mode = QStringLiteral("INSERT");
  // Taking money from the balance is switched on for one bill at a time; ToggleBalanceUse must be
  // used again for the next one.
  zandor::settings::setSettingOn(zandor::settings::MemAuto, false);
  lblBalanceUse->setText(QStringLiteral("关"));
  // the figure of the last sale's book is no longer the stock once it sold
  lblStock->clear();
  refreshTotals();
}

// Adds up from the lines at every call. No running total is kept, so a deleted or changed line
// cannot leave one out of step.
void TSAL_RetailFrm::refreshTotals() {
  zandor::TimedStage stage("totals");
  lblTotal->setText(Sale.sumS().toString(2));
  lblGridFooter->setText(gridFooterText());
}

QString TSAL_RetailFrm::gridFooterText() const {
  // The average is taken per line and not weighted by quantity: one copy at 1 and ten copies at
  // 0.8 give 0.9. An empty sale shows 0 without dividing.
  Decimal discounts;
  for (const RetailLine& l : Sale.lines) discounts += l.discount;
  const QString average = Sale.lines.isEmpty() ? QStringLiteral("0")
                                               : (discounts / Decimal(static_cast<int>(Sale.lines.size()))).rounded(4).toString();
  return QStringLiteral("合计：%1种  数量：%2  平均折扣：%3  金额：%4  实收金额：%5")
      .arg(Sale.recNum())
      .arg(Sale.bookSum())
      .arg(average, Sale.sumM().toString(2), Sale.sumS().toString(2));
}

// Holds the cursor in a price cell that was clicked until Enter is pressed. Moving up or down
// within the price column is allowed. After a refusal PriceClicked stays set, so the next attempt
// is stopped too.
void TSAL_RetailFrm::gridCurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (revertingColumn_) return;
  const int price = RetailLinesModel::Price;
  if (PriceClicked && previous.isValid() && previous.column() == price && current.column() != price) {
    ShowWarning(QStringLiteral("2.点击单价后，请按回车键操作！"));
    // setCurrentIndex calls this slot again while it runs; the flag makes that inner call return
    // at once and keeps it from clearing or testing anything.
    revertingColumn_ = true;
    DBGridEh1->setCurrentIndex(previous);
    revertingColumn_ = false;
    return;
  }
  if (current.column() != price) PriceClicked = false;
}

void TSAL_RetailFrm::gridFocusLeft(QWidget* now) {
  // only a move to another control of the till; a message box or another
  // window taking the focus is not leaving the grid
  if (!now || now == DBGridEh1 || DBGridEh1->isAncestorOf(now) || !isAncestorOf(now)) return;
  // Tests the current column, not PriceClicked, so a price cell reached by key is covered as well.
  // An empty sale has no price to finish and lets the focus go.
  if (DBGridEh1->currentIndex().column() != RetailLinesModel::Price || Sale.lines.isEmpty()) return;
  ShowWarning(QStringLiteral("1.点击单价后，请按回车键操作！"));
  DBGridEh1->setFocus();
}

bool TSAL_RetailFrm::CheckMemberPassword() const {
  return checkMemberPassword(edtMember->text().trimmed(), edtPass->text());
}

// Adds the book at selRow_ of the shared selection list. Whoever opens that list has to leave
// selRow_ on the wanted row before calling; a row outside the list adds nothing. The record is
// captured by reference, which holds because addBook reads it before it returns.
bool TSAL_RetailFrm::ActAddDetailExecute() {
  TSelBookQuery* list = DM().btQrySelBook();
  if (selRow_ < 0 || selRow_ >= list->rowCount()) return false;
  const QSqlRecord rec = list->record(selRow_);
  return addBook([&rec](const QString& field) { return rec.value(field); });
}

// Builds a line from whatever source the field reader wraps: a record of the selection list or the
// row read by addScanned. A row without a book id gives false and leaves the sale untouched.
// memberRules is filled when the caller has already read the member's rules along with the book.
bool TSAL_RetailFrm::addBook(const std::function<QVariant(const QString& field)>& field,
                             const std::optional<MemberRules>& memberRules) {
  std::optional<zandor::TimedStage> stage(std::in_place, "line values");
  RetailLine l;
  l.bookId = field(QStringLiteral("book_id")).toLongLong();
  if (l.bookId == 0) return false;
  l.isbn = field(QStringLiteral("isbn")).toString();
  l.bookName = field(QStringLiteral("book_name")).toString();
  l.publish = field(QStringLiteral("publish")).toString();
  l.author = field(QStringLiteral("author")).toString();
  l.libPosition = field(QStringLiteral("lib_position")).toString();
  l.price = Decimal::fromVariant(field(QStringLiteral("price")));
  l.number = 1;
  // The line is sold from the till's warehouse, whichever warehouse the book was looked up in.
  l.libNo = RetailLibNo;
  l.orderDated = QDateTime::currentDateTime();
  RetailBook b;
  b.bookId = l.bookId;
  b.sellPrice = field(QStringLiteral("sell_price"));
  b.retailPrice = field(QStringLiteral("retail_price"));
  b.memberRules = memberRules;
  // Records which member the supplied rules were read for, alongside the rules themselves.
  b.rulesMember = edtMember->text().trimmed();
  l.discount = Pricing(false).NewLineDiscount(b, edtMember->text(), UnifiedDiscount());
  stage.reset();
  // the new line becomes the current row, which shows its stock
  const int row = appendLine(l);
  // The amount is taken from the stored line and not from l, because appendLine may have put a
  // refused discount back to 1.
  if (AppState().UseLocalCom) writeRemoteDisplay(QStringLiteral("s1"), Sale.lines.at(row).moneyS().toString());
  return true;
}

// Runs when the current row changes, which includes the moment appendLine moves the cursor to a
// new line. No current row clears the label.
void TSAL_RetailFrm::ShowLineStock() {
  zandor::TimedStage stage("stock shown");
  const int row = DBGridEh1->currentIndex().row();
  if (row < 0 || row >= Sale.lines.size()) {
    lblStock->clear();
    return;
  }
  const long long id = Sale.lines.at(row).bookId;
  // During a scan the stock came with the book, so no second statement is sent. At other times
  // readBook_ is empty and the figure is read afresh.
  if (readBook_ && readBook_->bookId == id) {
    lblStock->setText(QStringLiteral("库存：") + stockShownText(readBook_->here, readBook_->total, readBook_->libs));
    return;
  }
  // this warehouse's stock and, where there are several warehouses, the
  // book's stock in all of them, in one statement
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select (select lib from vwbookinfo where book_id = ? and lib_no = ? and store_no = ? "
                                "limit 1) as here, (select count(lib_no) from bas_libinfo) as libs, "
                                "(select coalesce(sum(lib), 0) from vwbookinfo where book_id = ?) as total"),
                 {id, RetailLibNo, AppState().StoreNo, id}) ||
      q.eof()) {
    lblStock->setText(QStringLiteral("请检查网络!"));
    return;
  }
  // A book without a stock row here shows 0. With two or more warehouses the total follows a
  // slash: 5 here and 12 in all of them shows 5/12.
  QString text = q.isNull(QStringLiteral("here")) ? QStringLiteral("0") : q.dec(QStringLiteral("here")).toString();
  if (q.value(1).toInt() >= 2) text += QStringLiteral("/") + Decimal::fromVariant(q.value(2)).toString();
  lblStock->setText(QStringLiteral("库存：") + text);
}

// --- entry line -------------------------------------------------------------------

void TSAL_RetailFrm::EdtIsbnEnter() {
  // The first character decides: "+" sets the number and "*" the discount of the last line. Two or
  // more other characters are a book key, and an empty box goes to payment once there are lines. A
  // single other character does nothing, which leaves "/" free as the start of an own code.
  const QString raw = EdtIsbn->text().trimmed();
  if (raw == QStringLiteral("/")) return;
  if (raw.startsWith(QLatin1Char('+'))) {
    bool ok = false;
    // "+3" gives 3, "+-2" gives -2, and "+" alone gives 1. The value then goes through setData, so
    // the range check and the stock alarm apply as if it had been typed in the cell.
    int n = raw.mid(1).toInt(&ok);
    if (!ok) n = 1;
    if (!Sale.lines.isEmpty()) Lines->setData(Lines->index(Sale.lines.size() - 1, RetailLinesModel::Number), n);
    EdtIsbn->clear();
    return;
  }
  if (raw.startsWith(QLatin1Char('*'))) {
    if (!HasRight(QStringLiteral("RETAIL_DISC_EDIT"))) {
      ShowWarning(QStringLiteral("对不起，您没有这个权限！"));
      return;
    }
    if (!Sale.lines.isEmpty()) {
      // "*" with no number after it gives the line no discount
      bool number = false;
      Decimal::fromString(raw.mid(1).trimmed(), &number);
      // "*" alone therefore puts the last line back to 1, while a number that is no valid discount
      // changes nothing and is refused with a message.
      if (const auto d = number ? parseTillDiscount(raw.mid(1)) : std::optional<Decimal>(Decimal(1)))
        Lines->setDiscount(static_cast<int>(Sale.lines.size()) - 1, *d);
      else
        ShowWarning(tillDiscountRefusal());
    }
    EdtIsbn->clear();
    return;
  }
  if (raw.size() >= 2) {
    lookup(raw);
    return;
  }
  if (raw.isEmpty() && !Sale.lines.isEmpty()) PayEnter();
}

// Tries the cheapest way first and stops at the first that finds something. One match is added
// directly; several go to the second key or to the chooser. After no match the typed text stays
// selected for correction, while a finished lookup empties the box.
void TSAL_RetailFrm::lookup(const QString& text) {
  const bool byTitle = AppState().AddBillFlag;
  // Opens the shared selection list and counts its rows. More rows are fetched until the model has
  // them, since rowCount covers just the rows fetched so far. A failed opening counts as no match
  // and lets the next step try.
  auto open = [](const BookQuery& q) {
    if (!DM().OpenSelBookAt(q.stockLibNo, AppState().StoreNo, q.condition, q.params, q.orderBy, kMaxListedMatches))
      return 0;
    TSelBookQuery* list = DM().btQrySelBook();
    while (list->canFetchMore()) list->fetchMore();
    return list->rowCount();
  };
  // A scanned code reaches its books in one statement, which follows a
  // sub-barcode to its book's ISBN on the way; a code that finds nothing so,
  // or any other key, goes the steps one by one (sub-barcode, exact, wide).
  const QString typed = normalizeEntryText(text, useIsbn13_);
  const EntryKey scanned = classifyEntry(typed);
  BookQuery q;
  int rows = 0;
  if (scanned.column == EntryColumn::Isbn) {
    q = exactBookQuery(scanned, RetailLibNo, AppState().StoreNo, byTitle,
                       u'(' + BookLookup::barcodeIsbnSql() + u')', {BookLookup::barcodeKey(typed)});
    // 1 means done. 0 falls through to the step by step search. 2 or -1 open the same lookup as a
    // list; should that list be empty, the step by step search follows as well.
    const int found = addScanned(q);
    if (found == 1) {
      EdtIsbn->clear();
      focusAfterAdd();
      return;
    }
    // several books: the chooser's list of the same lookup
    if (found != 0) rows = open(q);
  }
  if (rows == 0) {
    const EntryKey k = classifyEntry(BookLookup().scanKey(text));
    q = exactBookQuery(k, RetailLibNo, AppState().StoreNo, byTitle);
    rows = open(q);
    if (rows == 0) {
      q = wideBookQuery(k, byTitle);
      q.stockLibNo = RetailLibNo;  // the till's own stock rows, in either pass
      rows = open(q);
    }
  }
  if (rows == 0) {
    ShowError(QStringLiteral("不存在这本书"), QStringLiteral("请重新输入"));
    EdtIsbn->selectAll();
    return;
  }
  if (rows == 1) {
    selRow_ = 0;
    ActAddDetailExecute();
  } else if (AppState().UseJPFlag) {
    // The query is kept for EdtJPEnter to narrow. Leaving before the clear below is needed:
    // EdtJPEnter does nothing when the entry box is empty.
    narrowing_ = q;
    haveNarrowing_ = true;
    EdtJP->setVisible(true);
    EdtJP->setFocus();
    return;
  } else {
    showChooser();
  }
  EdtIsbn->clear();
  focusAfterAdd();
}

// Returns 1 when the book was added, 0 when none matched, 2 when there were at least two, and -1
// when the statement failed or no line could be made. One statement brings the book, its stock,
// its purchase discount and the member's rules, so adding the line needs no further reads for
// these.
int TSAL_RetailFrm::addScanned(const BookQuery& q) {
  std::optional<zandor::TimedStage> stage(std::in_place, "lookup");
  // Values are bound by position, so they must be collected in the order of the question marks in
  // the finished text: stock column, join on the stock table, member rules, then the search
  // condition. Moving a piece of the statement means moving its values too.
  QVariantList params;
  // the list's own stock column is of the warehouse shown: no second read
  const QString stock = stockShownSql(QStringLiteral("b.book_id"), {}, RetailLibNo, AppState().StoreNo, params,
                                      q.stockLibNo == RetailLibNo ? QStringLiteral("a.lib") : QString());
  params << q.stockLibNo << AppState().StoreNo;
  // a member's discount rules for the book come with it, for the new line
  const QString member = edtMember->text().trimmed();
  // A unified discount takes the place of the member's rules, so they are not read then, nor
  // without a member.
  const bool rules = !member.isEmpty() && !UnifiedDiscount();
  // The left join on true keeps the book when the member has no rule for it. The inner query must
  // give one row at most, or a single book would come back twice and be taken for several.
  const QString rulesJoin = rules ? QStringLiteral(" left join lateral (") +
                                        RetailPricing::memberRulesSql(member, QStringLiteral("b.book_id"), {}, params) +
                                        QStringLiteral(") mr on true")
                                  : QString();
  params += q.params;
  // two rows at most: one book is added, several go to the chooser
  TbtAdoQuery r;
  if (!r.OpenSQL(QStringLiteral("select b.book_id, b.isbn, b.book_name, b.publish, b.author, b.price, b.sell_price, "
                                "b.retail_price, a.lib_position, ") +
                     RetailPricing::purchaseDiscountSql(QStringLiteral("b.book_id")) +
                     QStringLiteral(" as zx_purchase_discount, ") + stock + (rules ? QStringLiteral(", mr.*") : QString()) +
                     QStringLiteral(" from bas_bookinfo b left join inv_libup a on a.book_id = b.book_id "
                                    "and a.lib_no = ? and a.store_no = ?") +
                     rulesJoin + QStringLiteral(" where b.allowuse = 1 and (") + q.condition + QStringLiteral(") limit 2"),
                 params))
    return -1;
  if (r.eof()) return 0;
  if (r.recordCount() > 1) return 2;
  // Lends the figures just read to the discount warning and the stock label, both of which run
  // inside addBook.
  readBook_ = ReadBook{r.toLongLong(QStringLiteral("book_id")), r.value(QStringLiteral("stock_lib")),
                       r.value(QStringLiteral("stock_countlib")), r.value(QStringLiteral("stock_libs")),
                       r.value(QStringLiteral("zx_purchase_discount"))};
  std::optional<MemberRules> read;
  // The rule columns are in the result just when the join was added, so they are read under the
  // same condition.
  if (rules) read = MemberRules::from([&r](const QString& field) { return r.value(field); });
  stage.reset();
  const bool added = addBook([&r](const QString& field) { return r.value(field); }, read);
  // Dropped as soon as the line is in: stock and purchase discount may change, and a later visit
  // to the line should read them again.
  readBook_.reset();
  return added ? 1 : -1;
}

// Each row the chooser reports is added through the same path as a single match. selRow_ goes back
// to 0 afterwards, the row FindBook counts on.
void TSAL_RetailFrm::showChooser() {
  TPubSelectBookFrm chooser(this, DM().btQrySelBook(), [this](int row) {
    selRow_ = row;
    ActAddDetailExecute();
  });
  chooser.exec();
  selRow_ = 0;
}

// With the jump box ticked the cursor goes to the quantity of the new line, ready for typing;
// otherwise it returns to the entry box for the next scan.
void TSAL_RetailFrm::focusAfterAdd() {
  zandor::TimedStage stage("cursor");
  if (cbxJump->isChecked() && !Sale.lines.isEmpty()) {
    DBGridEh1->setCurrentIndex(Lines->index(Sale.lines.size() - 1, RetailLinesModel::Number));
    DBGridEh1->setFocus();
  } else {
    EdtIsbn->setFocus();
  }
}

// Narrows the query that lookup kept by a second key; an empty key goes to the chooser. When
// nothing matches, the boxes and narrowing_ stay as they are, so another key is tried against the
// first query and not against the failed one.
void TSAL_RetailFrm::EdtJPEnter() {
  if (EdtIsbn->text().trimmed().isEmpty() || !AppState().UseJPFlag || !haveNarrowing_) return;
  const QString second = EdtJP->text().trimmed().toUpper();
  if (second.isEmpty()) {
    showChooser();
  } else {
    BookQuery q = narrowBookQuery(narrowing_, classifyEntry(second), AppState().StoreNo, AppState().AddBillFlag);
    q.stockLibNo = RetailLibNo;
    int rows = 0;
    if (DM().OpenSelBookAt(q.stockLibNo, AppState().StoreNo, q.condition, q.params, q.orderBy, kMaxListedMatches))
      rows = DM().btQrySelBook()->rowCount();
    if (rows == 0) {
      ShowError(QStringLiteral("不存在这本书"), QStringLiteral("请重新输入"));
      return;
    }
    if (rows == 1) {
      selRow_ = 0;
      ActAddDetailExecute();
    } else {
      showChooser();
    }
  }
  EdtIsbn->clear();
  EdtJP->clear();
  EdtJP->setVisible(false);
  haveNarrowing_ = false;
  focusAfterAdd();
}

// --- member -------------------------------------------------------------------------

void TSAL_RetailFrm::MemberEnter() {
  // A leading "*" searches by part of the telephone number and takes the lowest member code that
  // matches. That search does not look at whether the account is in use or expired; SetMember does
  // so for the code it yields.
  QString text = edtMember->text().trimmed();
  if (!memberChoiceAllowed(text)) return;
  if (text.startsWith(QLatin1Char('*'))) {
    TbtAdoQuery q;
    if (!q.OpenSQL(QStringLiteral("select member_id from bas_member where tel like ? order by member_id limit 1"),
                   {zandor::likeContains(text.mid(1))}) ||
        q.eof()) {
      ShowWarning(QStringLiteral("没找到此会员!"));
      return;
    }
    text = q.str(QStringLiteral("member_id"));
  }
  if (!SetMember(text)) return;
  MemberExit();
  edtPass->setFocus();
}

// An empty text passes, so a member can still be taken off the sale. A refusal puts the last
// accepted code back into the box before the message appears.
bool TSAL_RetailFrm::memberChoiceAllowed(const QString& typed) {
  // RETAIL_MEM_EDIT restricts: its holder may not name a member
  if (typed.trimmed().isEmpty() || !HasRight(QStringLiteral("RETAIL_MEM_EDIT"))) return true;
  edtMember->setText(previousMember_);
  ShowWarning(QStringLiteral("您没这个权限"));
  return false;
}

// previousMember_ is the last code accepted, so equal text means nothing is pending. Both ways of
// paying call this before they open the payment dialog, and false stops the payment.
bool TSAL_RetailFrm::memberSettled() {
  // a member typed and paid for without leaving the box goes through the box's checks
  if (edtMember->text().trimmed() == previousMember_) return true;
  if (!SetMember(edtMember->text())) return false;
  MemberExit();
  return true;
}

// Puts a member on the sale: box, previousMember_ and Sale.memberId change together, or none of
// them does. An empty id takes the member off. Callers follow a true result with MemberExit, which
// loads name, points and balance. Lines already in the sale keep their discounts; the new member
// counts for lines added later.
bool TSAL_RetailFrm::SetMember(const QString& id) {
  const QString typed = id.trimmed();
  if (!memberChoiceAllowed(typed)) return false;
  QString t;
  if (!typed.isEmpty()) {
    // the member's own code, whatever letters or blanks were typed
    TbtAdoQuery q;
    // Letter case and outer blanks are ignored, but an exact code wins: with both AB1 and ab1
    // stored, typing ab1 finds ab1.
    if (!q.OpenSQL(QStringLiteral("select member_id, effectivedate from bas_member where allowuse = 1 and "
                                  "upper(trim(member_id)) = upper(?) order by (member_id = ?) desc, member_id limit 1"),
                   {typed, typed}) ||
        q.eof()) {
      // The box is set back before the message is shown. The message takes the focus, and
      // eventFilter would otherwise find the refused text in the box and check it a second time.
      edtMember->setText(previousMember_);
      ShowWarning(QStringLiteral("--无此会员代码或帐号已停用--"));
      return false;
    }
    t = q.str(QStringLiteral("member_id"));
    const QVariant until = q.value(1);
    // A null date means the membership does not expire.
    if (!until.isNull() && until.toDateTime() < QDateTime::currentDateTime()) {
      edtMember->setText(previousMember_);
      ShowWarning(QStringLiteral("会员有效期已过,请延长有效期!"));
      return false;
    }
  }
  edtMember->setText(t);
  previousMember_ = t;
  Sale.memberId = t;
  return true;
}

// Clears the old figures before reading, so a member who is removed or cannot be read does not
// leave the previous one's name or balance on show.
void TSAL_RetailFrm::MemberExit() {
  const QString id = edtMember->text().trimmed();
  MemberName.clear();
  MemberBalance = Decimal();
  MemberPoints = Decimal();
  lblMemName->clear();
  lblMemPoints->clear();
  lblMemBalance->clear();
  if (id.isEmpty()) return;
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select name, memberkeepmoney, money1 from bas_member where allowuse = 1 and "
                               "member_id = ?"),
                {id}) &&
      !q.eof()) {
    MemberName = q.str(QStringLiteral("name"));
    MemberBalance = q.dec(QStringLiteral("memberkeepmoney"));
    MemberPoints = q.dec(QStringLiteral("money1"));
    lblMemName->setText(MemberName);
    lblMemPoints->setText(QStringLiteral("积分:") + MemberPoints.toString(2));
    lblMemBalance->setText(QStringLiteral("余额:") + MemberBalance.toString(2));
  }
}

// Flips the stored setting, not a field of this window, and logs the change with the operator's
// name. The switch lasts until NewBill turns it off again.
void TSAL_RetailFrm::ToggleBalanceUse() {
  if (!AskYesNo(QStringLiteral("关：将不会从会员余额里扣钱。开：将从会员余额里扣钱，并在会员充值里有一张扣钱充值单记录，"
                               "并必须输入会员密码。"),
                QStringLiteral("转变会员消费状态吗？")))
    return;
  const bool on = !zandor::settings::settingOn(zandor::settings::MemAuto);
  zandor::settings::setSettingOn(zandor::settings::MemAuto, on);
  lblBalanceUse->setText(on ? QStringLiteral("开") : QStringLiteral("关"));
  TbtAdoQuery q;
  q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values ('销售零售单', ?, ?, "
                          "getdate())"),
           {on ? QStringLiteral("开启会员消费状态") : QStringLiteral("关闭会员消费状态"), AppState().OperatorName});
}

// --- payment ------------------------------------------------------------------------

RetailSaveContext TSAL_RetailFrm::SaveContext() const {
  // Collected anew at each call, so a check made at payment sees the operator, till and warehouse
  // as they are at that moment.
  const TAppState& s = AppState();
  RetailSaveContext ctx;
  ctx.operatorId = s.OperatorID;
  ctx.storeNo = s.StoreNo;
  ctx.operatorName = s.OperatorName;
  ctx.posNo = s.PosNo;
  ctx.settingsRead = SettingsRead;
  ctx.libNo = RetailLibNo;
  return ctx;
}

bool TSAL_RetailFrm::MaySell() {
  const QString why = tillNotReady(SaveContext());
  if (!why.isEmpty()) ShowWarning(why);
  return why.isEmpty();
}

// Checks the till, the lines, the right for returns and the member before anything is written to
// the sale header. If one of them fails, the clerk is back at the till with the lines intact.
void TSAL_RetailFrm::PayEnter() {
  if (!MaySell()) return;
  for (const auto& l : Sale.lines)
    if (l.bookId == 0) {
      ShowWarning(QStringLiteral("记录不能为空,请删除空明细后再收银!"));
      return;
    }
  if (Sale.hasReturns() && !CheckRight(QStringLiteral("SAL_RETAIL_MODI"))) {
    ShowWarning(QStringLiteral("对不起,数据输入负数必须要有零售冲单权限才行!"));
    return;
  }
  if (!memberSettled()) return;
  Sale.remark = edtRemark->text().trimmed();
  CapturedMember = edtMember->text().trimmed().isEmpty() ? QStringLiteral("无") : edtMember->text().trimmed();
  refreshTotals();
  TF_posPrint dlg(this, this);
  // The dialog lives on the stack, so the pointer is valid just while it runs and is cleared right
  // after.
  PaymentDialog = &dlg;
  // Rounding to the whole yuan wins when both rounding settings are on. The figure comes from
  // Sale.sumS(), so later changes to the lines would not reach it.
  dlg.preset(presetPayment(Sale.sumS(), RoundWhole  ? TillRounding::WholeYuan
                                        : RoundHalf ? TillRounding::HalfYuan
                                                    : TillRounding::None));
  dlg.exec();
  PaymentDialog = nullptr;
  EdtIsbn->clear();
  EdtIsbn->setFocus();
}

void TSAL_RetailFrm::PayAllFromBalance() {
  // Returns without a message when a key is still waiting in the entry box, the sale is empty or
  // no member is named.
  if (!EdtIsbn->text().trimmed().isEmpty() || Sale.lines.isEmpty() || edtMember->text().trimmed().isEmpty()) return;
  if (!MaySell() || !memberSettled()) return;
  Sale.remark = edtRemark->text().trimmed();
  CapturedMember = edtMember->text().trimmed();
  refreshTotals();
  TF_posPrint dlg(this, this);
  PaymentDialog = &dlg;
  dlg.payAllFromBalance();
  PaymentDialog = nullptr;
}

void TSAL_RetailFrm::OpenDrawer() {
  // posmoney is read now: the drawer command runs only where the workstation
  // says its drawer hangs on the receipt printer; a drawer on the spooler
  // printer found at opening gets its pulse either way.
  QStringList failures;
  if (zandor::settings::settingOn(zandor::settings::PosMoney)) failures << openCashDrawer(UsbMoneyBoxAtOpen, true);
  if (UsbMoneyBoxAtOpen) failures << pulseUsbDrawer();
  // A step that went well leaves an empty text, which is dropped here. Both steps can fail for the
  // same reason, so equal messages are shown once.
  failures.removeAll(QString());
  failures.removeDuplicates();
  if (!failures.isEmpty()) ShowWarning(failures.join(QLatin1Char('\n')));
}

// --- lines ----------------------------------------------------------------------------

void TSAL_RetailFrm::DeleteLines() {
  if (cbxMulti->isChecked()) {
    if (!AskYesNo(QStringLiteral("是否批量删除明细？"), QStringLiteral("提示"))) return;
    QList<int> rows;
    for (const QModelIndex& i : DBGridEh1->selectionModel()->selectedRows()) rows << i.row();
    // Removed from the bottom up, because taking a line out shifts those below it. With rows 1 and
    // 3 selected, removing 1 first would turn 3 into 2 and delete the wrong line.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows) Sale.lines.removeAt(r);
    Lines->reset();
    refreshTotals();
    ShowInfo(QStringLiteral("操作已完成!"));
    return;
  }
  const int row = DBGridEh1->currentIndex().row();
  // Without a current row, as can happen after a delete, the command does nothing.
  if (row < 0 || row >= Sale.lines.size()) return;
  if (!AskYesNo(QStringLiteral("真的要删除这条书目信息吗"), QStringLiteral("确认"))) return;
  Sale.lines.removeAt(row);
  Lines->reset();
  refreshTotals();
}

void TSAL_RetailFrm::UnifyQuantity() {
  const QString t = edtNumber->text().trimmed();
  if (!t.isEmpty() && AskYesNo(QStringLiteral("是否统一数量？"), QStringLiteral("提示"))) {
    bool ok = false;
    const int n = t.toInt(&ok);
    // Same limits as in the quantity cell, repeated here because setNumber does not test them. A
    // bad number leaves the lines unchanged and the focus in the box.
    if (!ok || n < -10000 || n > 10000) {
      ShowWarning(QStringLiteral("请输入整数！"));
      return;
    }
    // The stock alarm runs for each line, so several warnings may follow one another.
    for (int r = 0; r < Sale.lines.size(); ++r) Lines->setNumber(r, n);
  }
  EdtIsbn->setFocus();
}

void TSAL_RetailFrm::UnifyDiscount() {
  const QString t = edtDiscount->text().trimmed();
  if (!t.isEmpty() && AskYesNo(QStringLiteral("使用统一折扣？"), QStringLiteral("提示"))) {
    const auto d = parseTillDiscount(t);
    if (!d) {
      ShowWarning(tillDiscountRefusal());
      return;
    }
    // Stops at the first refusal, so the clerk sees one message and not one per line. With lines
    // at 0.9 and 0.8 and a refused 0.5, the first ends at 1 and the second stays at 0.8.
    for (int r = 0; r < Sale.lines.size(); ++r)
      if (!Lines->setDiscount(r, *d)) break;
  }
  EdtIsbn->setFocus();
}

// --- other windows ---------------------------------------------------------------------

void TSAL_RetailFrm::ShowBookHistory() {
  const int row = DBGridEh1->currentIndex().row();
  if (row < 0 || row >= Sale.lines.size() || Sale.lines.at(row).bookId == 0) {
    ShowWarning(QStringLiteral("请选择书目！"));
    return;
  }
  const RetailLine& l = Sale.lines.at(row);
  TFPubBillHistory h(this);
  h.SetBook(l.bookId, l.publish, l.bookName, l.isbn);
  h.SetParty(QString(), true);
  h.SetBillType(6);
  // The query is run before the window opens, so it comes up with the book's history already
  // listed.
  h.btnQueryClick();
  h.exec();
}

void TSAL_RetailFrm::NewBook() {
  QWidget* w = zandor::ShowOrCreateForm(QStringLiteral("TBAS_Bookinfofrm"), parentWidget());
  // Called by name, since this file does not know the form's class. The method must stay invokable
  // under exactly this name, or the form opens without starting a new book.
  if (w) QMetaObject::invokeMethod(w, "acInsertExecute", Qt::DirectConnection);
}

void TSAL_RetailFrm::ChoosePrinter() {
  if (QWidget* w = zandor::CreateForm(QStringLiteral("TFpubPrintSet"), this)) {
    // Opened as a dialog just when the registered form is one. It is deleted here either way, so
    // it does not pile up as a child of the till.
    if (auto* d = qobject_cast<QDialog*>(w)) d->exec();
    delete w;
  }
}

void TSAL_RetailFrm::FindBook() {
  AppState().FindBookCaller = QStringLiteral("Sal_Retail");
  TF_PubFindBook finder(this);
  finder.Caller = QStringLiteral("Sal_Retail");
  // Replaces the shared selection list by the one book picked and adds it. The hook sets no row
  // itself: it needs selRow_ at 0, where lookup and showChooser leave it. The result tells the
  // finder whether a line was made.
  finder.pickHook = [this](long long bookId, int libNo) {
    if (!DM().OpenSelBookAt(libNo, AppState().StoreNo, QStringLiteral("b.book_id = ?"), {bookId}, QString()))
      return false;
    return ActAddDetailExecute();
  };
  finder.exec();
}

// --- parked sales, lock screen, hand-over --------------------------------------------

ParkedHeader TSAL_RetailFrm::acCopyMasterExecute() const {
  ParkedHeader h;
  h.memberId = edtMember->text().trimmed();
  h.remark = edtRemark->text().trimmed();
  h.libNo = RetailLibNo;  // the warehouse the sale is rung up from
  return h;
}

// Hands out a copy, so clearing the till afterwards does not touch the parked lines.
QList<RetailLine> TSAL_RetailFrm::acCopyExecute() const { return Sale.lines; }

// Takes back one parked line and is given the header with it. Member and remark fill empty boxes
// and do not overwrite what the clerk has typed. The line gets the till's current warehouse and
// time, and its discount is checked again, so one allowed when it was parked may now come back as
// 1.
void TSAL_RetailFrm::acCopyFromHangExecute(const RetailLine& parked, const ParkedHeader& header) {
  // the parked member passes the checks a typed one does, once per recall
  if (edtMember->text().trimmed().isEmpty() && !header.memberId.isEmpty() && header.memberId != refusedParkedMember_) {
    if (SetMember(header.memberId))
      MemberExit();
    else
      refusedParkedMember_ = header.memberId;
  }
  if (edtRemark->text().trimmed().isEmpty() && !header.remark.isEmpty()) edtRemark->setText(header.remark);
  RetailLine l = parked;
  l.libNo = RetailLibNo;
  l.orderDated = QDateTime::currentDateTime();
  appendLine(l);
  refreshTotals();
}

// The common way in for scanned, chosen and recalled lines; returns the row of the new line. The
// line must be in the sale and announced to the model before setDiscount, which works on an
// existing row.
int TSAL_RetailFrm::appendLine(RetailLine l) {
  // the line's discount goes through the checks, as if typed
  const Decimal d = l.discount;
  // The line enters at 1, so a refused discount leaves it at full price.
  l.discount = Decimal(1);
  {
    zandor::TimedStage stage("grid model");
    Sale.lines << l;
    Lines->appended();
  }
  const int row = static_cast<int>(Sale.lines.size()) - 1;
  {
    zandor::TimedStage stage("line rules");
    Lines->setDiscount(row, d);
  }
  // a new line is not leaving a clicked price cell
  PriceClicked = false;
  zandor::TimedStage stage("cursor");
  // Moving the cursor triggers ShowLineStock for the new line. The code column is not the price
  // column, so gridFocusLeft lets the focus go on to the entry box.
  DBGridEh1->setCurrentIndex(Lines->index(row, RetailLinesModel::Isbn));
  return row;
}

void TSAL_RetailFrm::ShowSuspendedSales() {
  TFPubSal_RetailTempHang w(this, this);
  w.exec();
  EdtIsbn->setFocus();
}

void TSAL_RetailFrm::LockScreen() {
  TFSysScreen w(this);
  w.exec();
  EdtIsbn->setFocus();
}

void TSAL_RetailFrm::ShowHandOver() {
  TFRetailHandOver w(this);
  // LastBillNo outlives NewBill, so the last receipt can be printed again while the next sale is
  // being rung up.
  w.ReprintBillNo = LastBillNo;
  w.exec();
  EdtIsbn->setFocus();
}

// --- keys and closing ------------------------------------------------------------------

void TSAL_RetailFrm::NextEditableColumn() {
  // With the discount right, Enter goes from price to number, to discount and then to the entry
  // box. Without it, number leads straight to the entry box because the discount cell is not
  // editable.
  const QModelIndex cur = DBGridEh1->currentIndex();
  for (int c = cur.column() + 1; c < RetailLinesModel::ColumnCount; ++c) {
    const QModelIndex next = Lines->index(cur.row(), c);
    if (Lines->flags(next) & Qt::ItemIsEditable) {
      DBGridEh1->setCurrentIndex(next);
      return;
    }
  }
  // nothing editable further right: back to the entry box
  EdtIsbn->setFocus();
}

bool TSAL_RetailFrm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries its own modifier, which is masked out so that both keys count.
    // With Shift, Ctrl or Alt held, the key is passed on to the base class.
    const bool enter = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                       (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter) {
      if (watched == EdtIsbn) {
        EdtIsbnEnter();
        return true;
      }
      if (watched == EdtJP) {
        EdtJPEnter();
        return true;
      }
      if (watched == edtMember) {
        MemberEnter();
        return true;
      }
      if (watched == edtPass || watched == edtRemark) {
        EdtIsbn->setFocus();
        return true;
      }
      if (watched == edtNumber) {
        UnifyQuantity();
        return true;
      }
      if (watched == edtDiscount) {
        UnifyDiscount();
        return true;
      }
      if (watched == DBGridEh1 && DBGridEh1->currentIndex().isValid()) {
        NextEditableColumn();
        return true;
      }
    }
  }
  // Checks a member typed and left without Enter. After MemberEnter has accepted a code, text and
  // previousMember_ agree, so the check is not made twice.
  if (event->type() == QEvent::FocusOut && watched == edtMember && edtMember->text().trimmed() != previousMember_) {
    if (SetMember(edtMember->text())) MemberExit();
  }
  return TRootFrm::eventFilter(watched, event);
}

void TSAL_RetailFrm::closeEvent(QCloseEvent* e) {
  // Asked whenever the sale holds a line, wherever the grid's cursor is: a
  // delete leaves no current row, yet the remaining lines are unsaved.
  const bool unsaved = std::any_of(Sale.lines.cbegin(), Sale.lines.cend(), [](const RetailLine& l) { return l.bookId != 0; });
  if (unsaved) {
    const int answer = AskYesNoCancelDefNo(QStringLiteral("是否保存数据？"), QStringLiteral("请选择"));
    if (answer != 1) {
      // the sale is saved only through payment
      e->ignore();
      EdtIsbn->setFocus();
      return;
    }
  }
  // From here on the window is closing. The settings below are written now and not when the close
  // was refused above.
  Clock->stop();
  zandor::settings::setSettingOn(zandor::settings::TillJump, cbxJump->isChecked());
  // An unticked box is stored as "1", which readSettings takes as no unified discount at the next
  // opening.
  zandor::settings::setSettingText(zandor::settings::TillDiscount, cbxDiscount->isChecked() ? edtDiscount->text() : QStringLiteral("1"));
  TRootFrm::closeEvent(e);
}

}  // namespace zandor::retail
