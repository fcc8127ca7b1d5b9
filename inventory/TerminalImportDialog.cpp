/*
 * Lets the user pick a counting terminal's DBF file, shows its records in a grid and hands them to
 * the count sheet. The tab in front decides through Model() both how the file is parsed and which
 * grid is filled. Selecting and viewing both end in readFile(), which alone fills counts_;
 * importing passes on what counts_ holds without touching the file. Changing tabs empties counts_
 * but keeps file_, so the file must be read again under the new layout before an import does
 * anything.
 */
#include "inventory/TerminalImportDialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/Messages.h"
#include "inventory/F_check.h"
#include "platform/files/Files.h"

using namespace zandor::inventory;

TF_pubCheckMachineSel_in::TF_pubCheckMachineSel_in(TF_check* sheet, QWidget* parent) : QDialog(parent), sheet_(sheet) {
  setWindowTitle(QStringLiteral("盘点机导入到盘点单"));
  auto* root = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  btnSelect = new QPushButton(QStringLiteral("第一步：选择数据库"), this);
  btnView = new QPushButton(QStringLiteral("第二步：查看盘点机数据"), this);
  btnImport = new QPushButton(QStringLiteral("第三步：开始导出盘点机数据到盘点单"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  for (QPushButton* b : {btnSelect, btnView, btnImport, btnClose}) buttons->addWidget(b);
  root->addLayout(buttons);
  PageControl1 = new QTabWidget(this);
  gridZhenzhong = new QTableWidget(this);
  gridHoukuan = new QTableWidget(this);
  PageControl1->addTab(gridZhenzhong, QStringLiteral("振中盘点机"));
  PageControl1->addTab(gridHoukuan, QStringLiteral("厚宽盘点机"));
  root->addWidget(PageControl1);
  // each page lists its terminal's file as it stands
  for (QTableWidget* g : {gridZhenzhong, gridHoukuan}) {
    QStringList captions;
    for (const auto& c : terminalColumns(g == gridHoukuan ? TerminalModel::Houkuan : TerminalModel::Zhenzhong))
      captions << c.second;
    // The grid only displays: an edit in it would not reach counts_, which is what gets imported.
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The column count has to be set first, because setHorizontalHeaderLabels labels only columns
    // that exist.
    g->setColumnCount(static_cast<int>(captions.size()));
    g->setHorizontalHeaderLabels(captions);
  }
  // The lambda drops the signal's checked flag, so the file name keeps its empty default and the
  // button opens the chooser.
  connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(btnView, &QPushButton::clicked, this, [this] { btnViewClick(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // another page is another layout: what was read for the first does not count
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { counts_.reset(); });
}

TerminalModel TF_pubCheckMachineSel_in::Model() const {
  // Index 1 is the second tab added in the constructor; reordering the addTab calls would swap the
  // file layouts.
  return PageControl1->currentIndex() == 1 ? TerminalModel::Houkuan : TerminalModel::Zhenzhong;
}

bool TF_pubCheckMachineSel_in::btnSelectClick(const QString& file) {
  const QString chosen =
      file.isEmpty() ? ChooseOpenFile(QStringLiteral("选择盘点机数据文件"),
                                      file_.isEmpty() ? zandor::platform::exportFolderPath() : QFileInfo(file_).absolutePath(),
                                      QStringLiteral("*.dbf"))
                     : file;
  // A cancelled chooser leaves the earlier file, its grid and counts_ as they were.
  if (chosen.isEmpty()) return false;
  file_ = chosen;
  return readFile(true);
}

bool TF_pubCheckMachineSel_in::btnViewClick() { return !file_.isEmpty() && readFile(false); }

bool TF_pubCheckMachineSel_in::readFile(bool showSuccess) {
  QString error;
  // A failed read leaves counts_ empty, so records of an earlier file cannot be imported after it.
  counts_ = readTerminalCounts(file_, Model(), &error);
  QTableWidget* g = Model() == TerminalModel::Houkuan ? gridHoukuan : gridZhenzhong;
  // Old rows go before the result is checked, so a failed read shows an empty grid.
  g->setRowCount(0);
  if (!counts_) {
    ShowWarning(error);
    ShowWarning(QStringLiteral("连接失败!"));
    return false;
  }
  g->setRowCount(static_cast<int>(counts_->size()));
  for (int r = 0; r < counts_->size(); ++r) {
    const TerminalCount& c = counts_->at(r);
    // Bounded by both the record's texts and the grid's columns, so a mismatch leaves cells blank.
    for (int col = 0; col < c.shown.size() && col < g->columnCount(); ++col)
      g->setItem(r, col, new QTableWidgetItem(c.shown.at(col)));
  }
  if (showSuccess) ShowInfo(QStringLiteral("连接成功!"));
  return true;
}

bool TF_pubCheckMachineSel_in::btnImportClick() {
  // Tests whether a read succeeded, not whether it found records: a file with zero records still
  // reaches the sheet as an empty list.
  if (!counts_ || !sheet_) return false;
  return sheet_->AddCountedLines(*counts_);
}
