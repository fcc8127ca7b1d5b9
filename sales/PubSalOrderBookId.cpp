#include "sales/PubSalOrderBookId.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlField>
#include <QSqlRecord>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "documents/PubBillHistory.h"
#include "sales/OrderPickers.h"

using namespace zandor::sales;

namespace {
enum Col {
  kClientNo, kClientName, kN1, kN2, kN3, kN4, kMode, kFlag, kAddress, kOwed,
  kBookName, kIsbn, kBookId, kPrice, kDiscount, kNameJp, kGoodsClass, kCols
};
const int kSellHistory = 3;  // 批销 in the history window's list
}

TFpubSal_orderBook_id::TFpubSal_orderBook_id(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("期刊报纸*预订录入(按品种)"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(900, 560);
  auto* lay = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  const auto edit = [this, boxes](const QString& caption, int r, int c) {
    return addCaptionedEdit(this, boxes, caption, r, c);
  };
  edtName = edit(QStringLiteral("书名部分字"), 0, 0);
  edtISBN = edit(QStringLiteral("书号"), 0, 1);
  edtSelfNo = edit(QStringLiteral("自编码"), 0, 2);
  edtPrice = edit(QStringLiteral("价格"), 1, 0);
  EdtJP = edit(QStringLiteral("简拼部分字"), 1, 1);
  edtGoodsClass = edit(QStringLiteral("商品类别"), 1, 2);
  edtGoodsClass->setReadOnly(true);
  boxes->addWidget(new QLabel(QStringLiteral("到货时间"), this), 2, 0);
  dtpArrive = new QDateEdit(QDate::currentDate(), this);
  dtpArrive->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  dtpArrive->setEnabled(false);
  boxes->addWidget(dtpArrive, 2, 1);
  cbxNewsPaper = new QCheckBox(QStringLiteral("报纸"), this);
  cbxNewsPaper->setToolTip(QStringLiteral("报纸商品类别是报纸总名"));
  boxes->addWidget(cbxNewsPaper, 2, 2);
  lay->addLayout(boxes);
  lay->addWidget(new QLabel(QStringLiteral("书号定位F2，选中报纸F3。报纸新增第一个品种时商品类别是报纸总名，书名不用加日期，方便自动新增。"), this));
  DBGridEh1 = new QTableWidget(0, kCols, this);
  DBGridEh1->setHorizontalHeaderLabels({"客户编码", "客户名称", "上期订数", "本期已订", "本期增减", "本期应发",
                                        "代销包销方式", "已配标记", "客户地址", "尚欠", "书名", "书号", "内码", "价格",
                                        "折扣", "简拼", "商品类别"});
  DBGridEh1->setSortingEnabled(false);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->installEventFilter(this);
  lay->addWidget(DBGridEh1, 1);
  auto* nav = new QHBoxLayout;
  const auto navButton = [this, nav](const QString& text, auto slot) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    nav->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  navButton(QStringLiteral("首条"), [this] { DBGridEh1->setCurrentCell(0, std::max(0, DBGridEh1->currentColumn())); });
  navButton(QStringLiteral("上条"), [this] {
    DBGridEh1->setCurrentCell(std::max(0, DBGridEh1->currentRow() - 1), std::max(0, DBGridEh1->currentColumn()));
  });
  navButton(QStringLiteral("下条"), [this] { NextRow(); });
  navButton(QStringLiteral("末条"), [this] {
    DBGridEh1->setCurrentCell(DBGridEh1->rowCount() - 1, std::max(0, DBGridEh1->currentColumn()));
  });
  navButton(QStringLiteral("删除"), [this] { DeleteRow(); });
  nav->addSpacing(20);
  nav->addWidget(new QLabel(QStringLiteral("经销模式"), this));
  cbxMode = new QComboBox(this);
  cbxMode->addItems({QString(), QStringLiteral("代销"), QStringLiteral("包销")});
  nav->addWidget(cbxMode);
  nav->addStretch();
  lay->addLayout(nav);
  lay->addWidget(new QLabel(QStringLiteral("提示：按住头可进行排序。"), this));
  auto* buttons = new QHBoxLayout;
  auto* query = new QPushButton(QStringLiteral("&Q查书"), this);
  auto* make = new QPushButton(QStringLiteral("&A产生记录表"), this);
  auto* save = new QPushButton(QStringLiteral("&S保存"), this);
  auto* rename = new QPushButton(QStringLiteral("修改名称"), this);
  auto* history = new QPushButton(QStringLiteral("历史查询"), this);
  auto* close = new QPushButton(QStringLiteral("&C关闭"), this);
  buttons->addStretch();
  for (QPushButton* b : {query, make, save, rename, history, close}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  connect(history, &QPushButton::clicked, this, [this] { btnHistoryClick(); });
  lay->addLayout(buttons);
  connect(query, &QPushButton::clicked, this, &TFpubSal_orderBook_id::btnQueryClick);
  connect(make, &QPushButton::clicked, this, &TFpubSal_orderBook_id::acInsertOrderExecute);
  connect(save, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(rename, &QPushButton::clicked, this, &TFpubSal_orderBook_id::btnEdtbook_nameClick);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(cbxNewsPaper, &QCheckBox::toggled, dtpArrive, &QDateEdit::setEnabled);
  connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, edtISBN,
          [this] { edtISBN->setFocus(); });
  connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this, [this] {
    if (AskYesNo(QStringLiteral("是否选中报纸"), QStringLiteral("选中"))) cbxNewsPaper->setChecked(true);
  });
  connect(EdtJP, &QLineEdit::editingFinished, this, [this] {
    if (EdtJP->text().trimmed().isEmpty()) return;
    btnQueryClick();
    if (Issue.found() && Rows.isEmpty() && AskYesNo(QStringLiteral("是否马上产生记录表"), QStringLiteral("记录表")))
      acInsertOrderExecute();
  });
  connect(DBGridEh1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem*) {
    if (!filling_) TakeEdits();
  });
  connect(DBGridEh1, &QTableWidget::currentCellChanged, this, [this] { ShowCurrentMode(); });
  connect(cbxMode, &QComboBox::currentTextChanged, this, [this](const QString& mode) {
    const int r = DBGridEh1->currentRow();
    if (filling_ || mode.isEmpty() || r < 0 || r >= Rows.size()) return;
    DBGridEh1->item(r, kMode)->setText(mode);  // taken as a typed mode
  });
  // Enter that ends typing in a cell goes on to the same column of the next
  // row, as Enter outside an editor does (see eventFilter)
  connect(DBGridEh1->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::SubmitModelCache) NextRow();
          });
}

bool TFpubSal_orderBook_id::eventFilter(QObject* o, QEvent* e) {
  if (o == DBGridEh1 && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // (from an open cell editor the key only ends the typing; see the
    // delegate's closeEditor above)
    const QWidget* focus = QApplication::focusWidget();
    const bool editing = focus && focus != DBGridEh1 && DBGridEh1->isAncestorOf(focus);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !editing) {
      NextRow();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

void TFpubSal_orderBook_id::NextRow() {
  const int r = DBGridEh1->currentRow();
  if (r + 1 < DBGridEh1->rowCount()) DBGridEh1->setCurrentCell(r + 1, std::max(0, DBGridEh1->currentColumn()));
}

void TFpubSal_orderBook_id::ShowCurrentMode() {
  const int r = DBGridEh1->currentRow();
  filling_ = true;
  cbxMode->setCurrentText(r >= 0 && r < Rows.size() ? Rows[r].modeId.trimmed() : QString());
  filling_ = false;
}

void TFpubSal_orderBook_id::DeleteRow() {
  const int r = DBGridEh1->currentRow();
  if (r < 0 || r >= Rows.size()) return;
  TakeEdits();
  if (Rows[r].id != 0) DeletedIds << Rows[r].id;
  Rows.removeAt(r);
  ShowRows();
  if (!Rows.isEmpty()) DBGridEh1->setCurrentCell(std::min<int>(r, Rows.size() - 1), 0);
}

bool TFpubSal_orderBook_id::btnHistoryClick() {
  QSqlRecord line;
  if (Issue.found()) {
    const auto field = [&line](const QString& name, const QVariant& v) {
      QSqlField f(name, v.metaType());
      f.setValue(v);
      line.append(f);
    };
    field(QStringLiteral("book_id"), Issue.bookId);
    field(QStringLiteral("book_name"), edtName->text().trimmed());
    field(QStringLiteral("isbn"), edtISBN->text().trimmed());
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select publish from bas_bookinfo where book_id = ?"), QVariantList{Issue.bookId}) &&
        !q.eof())
      field(QStringLiteral("publish"), q.str(QStringLiteral("publish")));
  }
  return ShowLineBookHistory(this, line, kSellHistory);
}

void TFpubSal_orderBook_id::ShowIssue() {
  edtISBN->setText(Issue.isbn);
  edtName->setText(Issue.title);
  edtSelfNo->setText(Issue.selfNo);
  edtPrice->setText(Issue.price.toString(2));
  EdtJP->setText(Issue.nameJp);
  edtGoodsClass->setText(Issue.goodsClass);
}

void TFpubSal_orderBook_id::btnQueryClick() {
  if (cbxNewsPaper->isChecked()) {
    const IssueBook issue = newspaperIssue(edtISBN->text(), dtpArrive->date(), AppState().OperatorName);
    if (!issue.found()) {
      ShowWarning(QStringLiteral("请先增加报纸资料!"));
      return;
    }
    Issue = issue;
  } else {
    const IssueBook issue =
        findIssue(edtName->text(), edtISBN->text(), edtSelfNo->text(), edtPrice->text(), EdtJP->text());
    if (!issue.found()) return;
    Issue = issue;
  }
  ShowIssue();
  Rows = registerRows(Issue.bookId);
  DeletedIds.clear();
  ShowRows();
  if (cbxNewsPaper->isChecked() && Rows.isEmpty() &&
      AskYesNo(QStringLiteral("是否马上产生记录表"), QStringLiteral("记录表")))
    acInsertOrderExecute();
}

void TFpubSal_orderBook_id::acInsertOrderExecute() {
  if (!Issue.found()) return;
  // rows made and not yet saved are open rows too: a second press makes
  // nothing more
  for (const SubscriptionRow& r : Rows)
    if (r.id == 0 || r.flagUp.trimmed() == QStringLiteral("0")) return;
  IssueBook shown = Issue;
  shown.title = edtName->text().trimmed();
  shown.isbn = edtISBN->text().trimmed();
  shown.price = Decimal::fromString(edtPrice->text().trimmed());
  const QList<SubscriptionRow> made = makeRegister(shown);
  Rows << made;
  ShowRows();
}

bool TFpubSal_orderBook_id::btnSaveClick() {
  // deleting every row of the grid is a change to store too
  if (Rows.isEmpty() && DeletedIds.isEmpty()) return false;
  TakeEdits();
  if (!saveRegister(Rows, DeletedIds)) return false;
  DeletedIds.clear();
  ShowRows();
  return true;
}

void TFpubSal_orderBook_id::btnEdtbook_nameClick() {
  if (!Issue.found()) return;
  if (!Rows.isEmpty()) {
    ShowWarning(QStringLiteral("已产生记录表，请先关闭窗口，重新进入一下"));
    return;
  }
  const QString title = edtName->text().trimmed();
  zandor::db::Transaction tx;
  TbtAdoQuery q;
  const bool ok = tx.isActive() &&
                  q.RunSQLMsg(QStringLiteral("update bas_bookinfo set book_name = ?, name_jp = ? where book_id = ?"),
                              QVariantList{title, GetPYInitials(title), Issue.bookId}) &&
                  q.RunSQLMsg(QStringLiteral("update pub_salorder_bookid set book_name = ?, name_jp = ? where book_id = ?"),
                              QVariantList{title, GetPYInitials(title), Issue.bookId}) &&
                  tx.commit();
  if (ok) ShowInfo(QStringLiteral("操作已成功!"));
}

void TFpubSal_orderBook_id::ShowRows() {
  filling_ = true;
  DBGridEh1->setRowCount(static_cast<int>(Rows.size()));
  for (int r = 0; r < Rows.size(); ++r) {
    const SubscriptionRow& s = Rows[r];
    const QStringList cells = {s.clientNo, s.clientName, QString::number(s.number1), QString::number(s.number2),
                               QString::number(s.number3), QString::number(s.number2 + s.number3), s.modeId,
                               s.flagUp, s.address, s.shangqian.toString(2), s.bookName, s.isbn,
                               QString::number(s.bookId), s.price.toString(2), s.discount.toString(2), s.nameJp,
                               s.goodsClass};
    for (int c = 0; c < kCols; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c != kN3 && c != kMode) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      DBGridEh1->setItem(r, c, item);
    }
  }
  filling_ = false;
  ShowCurrentMode();
}

void TFpubSal_orderBook_id::TakeEdits() {
  for (int r = 0; r < Rows.size() && r < DBGridEh1->rowCount(); ++r) {
    SubscriptionRow& s = Rows[r];
    bool ok = false;
    const long long n3 = DBGridEh1->item(r, kN3)->text().trimmed().toLongLong(&ok);
    QString mode = DBGridEh1->item(r, kMode)->text().trimmed();
    if (mode != QStringLiteral("代销") && mode != QStringLiteral("包销")) mode = s.modeId;
    if ((ok && n3 != s.number3) || mode != s.modeId) {
      if (ok) s.number3 = n3;
      s.modeId = mode;
      s.number4 = s.number2 + s.number3;
      s.changed = true;
    }
  }
  filling_ = true;
  for (int r = 0; r < Rows.size() && r < DBGridEh1->rowCount(); ++r)
    DBGridEh1->item(r, kN4)->setText(QString::number(Rows[r].number2 + Rows[r].number3));
  filling_ = false;
}
