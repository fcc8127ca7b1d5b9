/*
 * Exports the stock list to a counting terminal's DBF table in three steps: choose the file, write
 * the rows, look at the result. file_ carries the choice from btnSelectClick to the other two
 * steps, which return false while it is empty. The stock rows arrive through the constructor or
 * SetStockRows and wait in rows_ until the export hands them to writeStoreTable. The grid is
 * filled by readStoreTable, so it shows what the file holds and not what rows_ holds.
 */
#include "inventory/TerminalExportDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/Messages.h"
#include "platform/files/Files.h"

using namespace zandor::inventory;

TF_pubCheckMachineSel::TF_pubCheckMachineSel(QList<StoreRow> rows, QWidget* parent)
    : QDialog(parent), rows_(std::move(rows)) {
  setWindowTitle(QStringLiteral("库存数据导入到盘点机"));
  auto* root = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  btnSelect = new QPushButton(QStringLiteral("第一步：选择数据库"), this);
  btnExport = new QPushButton(QStringLiteral("第二步：开始导出库存数据到盘点机"), this);
  btnView = new QPushButton(QStringLiteral("第三步：查看盘点机数据"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  cbxDelete = new QCheckBox(QStringLiteral("选中则删除早期数据"), this);
  for (QPushButton* b : {btnSelect, btnExport, btnView, btnClose}) buttons->addWidget(b);
  buttons->addWidget(cbxDelete);
  root->addLayout(buttons);
  auto* pages = new QTabWidget(this);
  grid = new QTableWidget(this);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Count and order of the captions must match the cells built in btnViewClick; they differ from
  // the field order of the table itself.
  grid->setColumnCount(6);
  grid->setHorizontalHeaderLabels({QStringLiteral("isbn"), QStringLiteral("书名"), QStringLiteral("定价"),
                                   QStringLiteral("库存"), QStringLiteral("出版社"), QStringLiteral("内码")});
  pages->addTab(grid, QStringLiteral("振中，厚宽盘点机"));
  root->addWidget(pages);
  // The lambda drops the bool that clicked carries, so btnSelectClick runs with its empty default
  // and opens the chooser.
  connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnView, &QPushButton::clicked, this, [this] { btnViewClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

bool TF_pubCheckMachineSel::btnSelectClick(const QString& file) {
  const QString chosen =
      file.isEmpty() ? ChooseSaveFile(QStringLiteral("选择盘点机数据库"),
                                      QDir(zandor::platform::exportFolderPath()).filePath(QStringLiteral("store.dbf")),
                                      QStringLiteral("*.dbf"))
                     : file;
  if (chosen.isEmpty()) return false;
  file_ = chosen;
  // A file that does not exist yet is accepted, since the export creates it; an existing one must
  // read as a store table. file_ is set before this because btnViewClick takes its path from
  // there.
  if (QFileInfo::exists(file_) && !btnViewClick()) {
    ShowWarning(QStringLiteral("连接失败!"));
    return false;
  }
  ShowInfo(QStringLiteral("连接成功!"));
  return true;
}

bool TF_pubCheckMachineSel::btnExportClick() {
  if (file_.isEmpty()) return false;
  // the terminal's earlier records go only after the clerk said so, and
  // only in the file chosen
  const bool replace = cbxDelete->isChecked() && QFileInfo::exists(file_) &&
                       AskYesNo(QStringLiteral("是否删除盘点机文件“%1”中的早期数据？").arg(QFileInfo(file_).fileName()),
                                QStringLiteral("确认"));
  // Ticked, present and not confirmed means the clerk answered no, so nothing is written.
  // Unticked, or with a new file, no question is asked and the rows are appended.
  if (cbxDelete->isChecked() && QFileInfo::exists(file_) && !replace) return false;
  QString error;
  if (!writeStoreTable(file_, rows_, replace, &error)) {
    ShowWarning(error);
    return false;
  }
  btnViewClick();
  ShowInfo(QStringLiteral("导出成功！"));
  return true;
}

bool TF_pubCheckMachineSel::btnViewClick() {
  if (file_.isEmpty()) return false;
  QString error;
  const auto table = readStoreTable(file_, &error);
  // Emptied before the result is checked, so an unreadable file leaves an empty grid and not the
  // rows of the last reading.
  grid->setRowCount(0);
  if (!table) return false;
  grid->setRowCount(static_cast<int>(table->size()));
  for (int r = 0; r < table->size(); ++r) {
    const StoreRow& s = table->at(r);
    const QStringList cells{s.isbn, s.title, s.price, s.stock ? QString::number(*s.stock) : QString(), s.publisher,
                            QString::number(s.bookId)};
    for (int c = 0; c < cells.size(); ++c) grid->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  return true;
}

void TF_pubCheckMachineSel::SetStockRows(const QVariantList& rows) {
  rows_.clear();
  for (const QVariant& v : rows) {
    const QVariantMap m = v.toMap();
    StoreRow r;
    r.bookId = m.value(QStringLiteral("book_id")).toLongLong();
    r.isbn = m.value(QStringLiteral("isbn")).toString().trimmed();
    r.title = m.value(QStringLiteral("book_name")).toString().trimmed();
    r.price = m.value(QStringLiteral("price")).toString().trimmed();
    r.publisher = m.value(QStringLiteral("publish")).toString().trimmed();
    // A null or absent lib leaves stock unset, which keeps "unknown" apart from a real 0 through
    // the export and back into the grid.
    if (!m.value(QStringLiteral("lib")).isNull()) r.stock = m.value(QStringLiteral("lib")).toLongLong();
    rows_ << r;
  }
}
