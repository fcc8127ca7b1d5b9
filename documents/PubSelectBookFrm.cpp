/*
 * Shows a list of matching books in a grid and passes picked rows, one at a time, to the callback
 * given by the window that opened it. The buttons, a double click and Enter in the grid all end in
 * pickRow, which settles the quantity, stores it in AppState().SelectedBookQty and then calls the
 * callback with the row number. Row and column numbers mean the same in the grid and in the
 * caller's list, because the proxy between them changes header texts only. Closing the dialog
 * clears the shared quantity.
 */
#include "documents/PubSelectBookFrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/GridRows.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"

namespace {

// Column of `field` in a list whose horizontal headers are its field names.
int columnOf(const QAbstractItemModel* m, const QString& field) {
  // Case is ignored, so "BOOK_ID" also finds a header "book_id"; the first match wins.
  for (int c = 0; c < m->columnCount(); ++c)
    if (m->headerData(c, Qt::Horizontal).toString().compare(field, Qt::CaseInsensitive) == 0) return c;
  // Callers must test for -1, since a list need not carry each field.
  return -1;
}

// The list's field names shown under the chooser's captions.
class CaptionProxy : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    // Only the displayed horizontal header is translated; other roles and the row headers pass
    // through unchanged.
    if (o == Qt::Horizontal && role == Qt::DisplayRole) {
      static const QHash<QString, QString> captions = {
          {"BOOK_NAME", "商品名称"}, {"LIBDEF", "库存"},     {"PRICE", "单价"},    {"ISBN", "条码"},
          {"SELF_NO", "自编码"},     {"LIBNAME", "仓号"},    {"LIB_POSITION", "货位号"}, {"BOOK_ID", "内部序号"}};
      const QString f = sourceModel()->headerData(section, o, role).toString().toUpper();
      // A field without a caption shows its own name in upper case.
      return captions.value(f, f);
    }
    return QIdentityProxyModel::headerData(section, o, role);
  }
};

}  // namespace

TPubSelectBookFrm::TPubSelectBookFrm(QWidget* owner, QAbstractItemModel* list, std::function<void(int)> onPick)
    : QDialog(owner), list_(list), onPick_(std::move(onPick)) {
  setObjectName(QStringLiteral("PubSelectBookFrm"));
  setWindowTitle(QStringLiteral("图书选择(按住Ctrl键可多选)"));
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  root->addLayout(top);
  DBEdtNum = new QLineEdit(this);
  cbxSelNumber = new QCheckBox(QStringLiteral("弹出选数量"), this);
  cbxMultiSel = new QCheckBox(QStringLiteral("多选"), this);
  cbxCount = new QCheckBox(QStringLiteral("显示合计"), this);
  cbxCount->hide();
  top->addWidget(new QLabel(QStringLiteral("数量："), this));
  top->addWidget(DBEdtNum);
  top->addWidget(cbxSelNumber);
  top->addWidget(cbxMultiSel);
  top->addStretch();

  DBGridEh1 = new QTableView(this);
  auto* proxy = new CaptionProxy(this);
  // The list stays the caller's: the proxy only refers to it, so it has to outlive the dialog.
  proxy->setSourceModel(list_);
  DBGridEh1->setModel(proxy);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
  static const QStringList shown = {"BOOK_NAME", "LIBDEF", "PRICE", "ISBN", "SELF_NO", "LIBNAME", "LIB_POSITION", "BOOK_ID"};
  // Asks list_ rather than the grid's model, whose headers are already captions and would match no
  // field name.
  for (int c = 0; c < list_->columnCount(); ++c)
    DBGridEh1->setColumnHidden(c, !shown.contains(list_->headerData(c, Qt::Horizontal).toString().toUpper()));
  for (int i = 0; i < shown.size(); ++i) {
    const int c = columnOf(list_, shown[i]);
    // Moves the column from where it now stands to place i. Going upwards in i leaves the columns
    // placed earlier untouched. Only the visual order changes, so model column numbers stay valid.
    if (c >= 0) DBGridEh1->horizontalHeader()->moveSection(DBGridEh1->horizontalHeader()->visualIndex(c), i);
  }
  root->addWidget(DBGridEh1, 1);
  // Both widgets send their keys through eventFilter first, which gives Enter its own meaning in
  // each.
  DBGridEh1->installEventFilter(this);
  DBEdtNum->installEventFilter(this);

  auto* buttons = new QHBoxLayout;
  root->addLayout(buttons);
  btnSelect = new QPushButton(this);
  btnSelect->hide();
  btnPick = new QPushButton(QStringLiteral("&S选中"), this);
  btnAll = new QPushButton(QStringLiteral("&A全选"), this);
  btnMulti = new QPushButton(QStringLiteral("&D多选"), this);
  btnRetire = new QPushButton(QStringLiteral("&T停用"), this);
  btnClose = new QPushButton(QStringLiteral("&Z返回Esc"), this);
  btnClose->setToolTip(QStringLiteral("按Esc返回单据操作"));
  // Without autoDefault none of these buttons turns into the dialog's default button, which Enter
  // would press.
  for (QPushButton* b : {btnPick, btnAll, btnMulti, btnRetire, btnClose}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  connect(btnSelect, &QPushButton::clicked, this, [this] { PickCurrent(); });
  connect(btnPick, &QPushButton::clicked, this, [this] {
    PickCurrent();
    // The following row becomes current, so pressing Enter repeatedly walks down the list; on the
    // last row the selection stays put.
    const int next = DBGridEh1->currentIndex().row() + 1;
    if (next < rowCount()) DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(next, DBGridEh1->currentIndex().column()));
  });
  connect(btnAll, &QPushButton::clicked, this, [this] { PickAll(); });
  connect(btnMulti, &QPushButton::clicked, this, [this] { PickSelected(); });
  connect(btnRetire, &QPushButton::clicked, this, [this] { Retire(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(DBGridEh1, &QTableView::doubleClicked, this, [this] { PickCurrent(); });
  connect(cbxMultiSel, &QCheckBox::toggled, this, [this](bool on) {
    // once switched on it stays for the dialog's life
    if (on) DBGridEh1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  });
  connect(DBGridEh1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("停用"), this, [this] { Retire(); });
    // The position arrives in viewport coordinates, so the viewport has to map it; the grid itself
    // would be off by its headers.
    menu.exec(DBGridEh1->viewport()->mapToGlobal(at));
  });
  resize(760, 420);
}

TPubSelectBookFrm::~TPubSelectBookFrm() = default;

int TPubSelectBookFrm::rowCount() const { return list_->rowCount(); }

void TPubSelectBookFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  cbxCount->setChecked(rowCount() <= 1000);
  cbxSelNumber->setChecked(zandor::settings::settingOn(zandor::settings::SelectBookNumber));
  // Makes the first row current, preferably in the name column, so Enter works at once. A row that
  // is already current is kept.
  if (rowCount() > 0 && !DBGridEh1->currentIndex().isValid())
    DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(0, columnOf(list_, QStringLiteral("BOOK_NAME")) < 0 ? 0 : columnOf(list_, QStringLiteral("BOOK_NAME"))));
  DBGridEh1->setFocus();
}

// Accepting, rejecting and closing the window all come through here, so the quantity is reset and
// the prompt choice remembered whichever way the user leaves.
void TPubSelectBookFrm::done(int r) {
  AppState().SelectedBookQty = 0;
  zandor::settings::setSettingOn(zandor::settings::SelectBookNumber, cbxSelNumber->isChecked());
  QDialog::done(r);
}

bool TPubSelectBookFrm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == DBGridEh1 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      // Goes through the button so that Enter also moves on to the next row; returning true keeps
      // the key from the grid and the dialog.
      btnPick->click();
      return true;
    }
    if (watched == DBEdtNum && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      // Enter after typing a quantity leads back to the grid, where the next Enter picks.
      DBGridEh1->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Settles the quantity, then hands over the row. With "3" typed and the prompt off, the callback
// sees 3; with the prompt on and answered "5" it sees 5, and a cancelled or blank prompt leaves 3.
// An empty box gives 0. Text that is no integer stops the pick before anything is stored or handed
// over.
bool TPubSelectBookFrm::pickRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  bool ok = true;
  const QString typed = DBEdtNum->text().trimmed();
  int qty = typed.isEmpty() ? 0 : typed.toInt(&ok);
  if (!ok) {
    ShowError(QStringLiteral("'%1' is not a valid integer value").arg(typed));
    return false;
  }
  if (cbxSelNumber->isChecked()) {
    QString answer;
    if (InputQuery(QStringLiteral("请输入您的数量"), QStringLiteral("请输入您的数量"), answer) &&
        !answer.trimmed().isEmpty()) {
      qty = answer.trimmed().toInt(&ok);
      if (!ok) {
        ShowError(QStringLiteral("'%1' is not a valid integer value").arg(answer.trimmed()));
        return false;
      }
    }
  }
  // Has to be set before the callback runs, as the callback receives only the row number.
  AppState().SelectedBookQty = qty;
  if (onPick_) onPick_(row);
  return true;
}

// With no current row the index gives -1, which pickRow refuses.
bool TPubSelectBookFrm::PickCurrent() { return pickRow(DBGridEh1->currentIndex().row()); }

int TPubSelectBookFrm::PickAll() {
  // The count is fixed before the loop: 250 rows give 100 picks, 40 rows give 40.
  const int n = std::min(rowCount(), kPickAllCap);
  int picked = 0;
  for (int row = 0; row < n; ++row) {
    DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(row, 0));
    // A refused row is not counted and does not end the loop.
    if (pickRow(row)) ++picked;
  }
  return picked;
}

int TPubSelectBookFrm::PickSelected() {
  return PickSelectedRows(DBGridEh1, [this](int row) { return pickRow(row); });
}

// The row, the id, the user's right and the confirmation are checked in that order, and the first
// that fails ends it with no change. The list is not reloaded, so the book stays visible in it.
bool TPubSelectBookFrm::Retire() {
  const int row = DBGridEh1->currentIndex().row();
  const int col = columnOf(list_, QStringLiteral("BOOK_ID"));
  if (row < 0 || col < 0) return false;
  bool ok = false;
  const long long id = list_->index(row, col).data().toLongLong(&ok);
  // An id that is not a number must not reach the update.
  if (!ok) return false;
  if (!CheckRight(QStringLiteral("BAS_BOOKINFO_MODI"))) return false;
  if (!AskYesNo(QStringLiteral("即将停止该书目的使用，是否继续！"), QStringLiteral("书目停用"))) return false;
  TbtAdoQuery q;
  return q.RunSQL(QStringLiteral("update bas_bookinfo set allowuse = 0 where book_id = ?"), {id});
}
