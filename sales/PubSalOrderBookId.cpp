#include "sales/PubSalOrderBookId.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "sales/OrderPickers.h"

using namespace zandor::sales;

namespace {
enum Col { kClientNo, kClientName, kN1, kN2, kN3, kN4, kMode, kFlag, kAddress, kOwed, kCols };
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
                                        "代销包销方式", "已配标记", "客户地址", "尚欠"});
  DBGridEh1->setSortingEnabled(false);
  lay->addWidget(DBGridEh1, 1);
  lay->addWidget(new QLabel(QStringLiteral("提示：按住头可进行排序。"), this));
  auto* buttons = new QHBoxLayout;
  auto* query = new QPushButton(QStringLiteral("&Q查书"), this);
  auto* make = new QPushButton(QStringLiteral("&A产生记录表"), this);
  auto* save = new QPushButton(QStringLiteral("&S保存"), this);
  auto* rename = new QPushButton(QStringLiteral("修改名称"), this);
  auto* close = new QPushButton(QStringLiteral("&C关闭"), this);
  buttons->addStretch();
  for (QPushButton* b : {query, make, save, rename, close}) buttons->addWidget(b);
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
  if (Rows.isEmpty()) return false;
  TakeEdits();
  if (!saveRegister(Rows)) return false;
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
                               s.flagUp, s.address, s.shangqian.toString(2)};
    for (int c = 0; c < kCols; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c != kN3 && c != kMode) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      DBGridEh1->setItem(r, c, item);
    }
  }
  filling_ = false;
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
