/*
 * Builds a three-tab window that writes ticked tables to files in the export folder for a date
 * range and reads one chosen file back into its table. The table list from tableFileEntries()
 * drives the tick boxes: a box's object name goes to the export, while its caption picks the table
 * for an import and is checked against the file name. Both directions run on the main connection,
 * and the text they report lands in one list box. A password-guarded switch held in the window,
 * together with a text field, decides whether an import runs with the rules off.
 */
#include "admin/PubDataTransFile.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "admin/TableFiles.h"
#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/files/Files.h"

using namespace zandor;
using namespace zandor::admin;

TFPubDataTransFile::TFPubDataTransFile(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("数据库单表导入和导出"));
  const QDate today = QDate::currentDate();
  DatePicker1 = new QDateEdit(today, this);
  DTime1 = new QTimeEdit(QTime(0, 0, 0), this);
  DatePicker2 = new QDateEdit(today, this);
  // The default range covers the whole current day, from 00:00:00 to 23:59:59, so an export
  // started without touching the dates asks for today's rows.
  DTime2 = new QTimeEdit(QTime(23, 59, 59), this);
  for (auto* d : {DatePicker1, DatePicker2}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  }
  for (auto* t : {DTime1, DTime2}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));

  auto* columns = new QHBoxLayout;
  QVBoxLayout* col[3];
  for (int i = 0; i < 3; ++i) {
    auto* g = new QGroupBox(this);
    col[i] = new QVBoxLayout(g);
    columns->addWidget(g);
  }
  cbxAll1 = new QCheckBox(QStringLiteral("本列全部选中"), this);
  cbxAll2 = new QCheckBox(QStringLiteral("本列全部选中"), this);
  cbxAll3 = new QCheckBox(QStringLiteral("本列全部选中"), this);
  QCheckBox* alls[3] = {cbxAll1, cbxAll2, cbxAll3};
  // The whole-column boxes go in before the table groups, which keeps each one at the top of its
  // column.
  for (int i = 0; i < 3; ++i) col[i]->addWidget(alls[i]);
  DBNumLib = new QSpinBox(this);
  DBNumLib->setRange(0, 32767);
  DBEdtLibNew = new QLineEdit(QStringLiteral("0"), this);
  DBEdtLibNew->setToolTip(QStringLiteral("1代表只更新新的库存，按以上时间段，其它代表所有库存"));
  // The boxes stand in their groups: the master data in the first column,
  // purchase and sales in the second, settlement and stock in the third.
  QString group;
  // Null until the first group exists. The test below therefore opens a group for the first entry
  // even if its folder text is empty and equals the initial group.
  QVBoxLayout* in = nullptr;
  for (const auto& t : tableFileEntries()) {
    // Column 1 shares one title whatever the folder, so its entries fall into one group; the other
    // columns get a group per folder. A new group starts whenever the title changes, so entries of
    // one group must stand next to each other in the table list, or the same title appears twice.
    const QString g = t.column == 1 ? QStringLiteral("资料系统") : t.folder;
    if (g != group || !in) {
      group = g;
      auto* box = new QGroupBox(g, this);
      in = new QVBoxLayout(box);
      col[t.column - 1]->addWidget(box);
    }
    auto* b = new QCheckBox(t.caption, this);
    // The object name is the key that box() searches by and that btnTransOutClick hands to the
    // export, so it must stay equal to the entry's box name.
    b->setObjectName(t.box);
    // Boxes are appended in table list order, and the export collects them in that order, not in
    // the order they were ticked.
    TableBoxes << b;
    // The stock box shares its row with the warehouse number and the field that limits the export
    // to changed stock, since both apply to stock alone.
    if (t.box == QLatin1String("cbxInv_libup")) {
      auto* h = new QHBoxLayout;
      h->addWidget(b);
      h->addWidget(DBNumLib);
      h->addWidget(DBEdtLibNew);
      in->addLayout(h);
    } else {
      in->addWidget(b);
    }
  }
  for (int i = 0; i < 3; ++i) {
    col[i]->addStretch();
    QCheckBox* all = alls[i];
    // clicked fires on the user's action only, not on setChecked from code. The handler uses the
    // result of box() without a null test, which holds because the loop above made a box for each
    // entry. Column numbers start at 1 and i at 0, so the box with i = 0 sets the tables of column
    // 1.
    connect(all, &QCheckBox::clicked, this, [this, all, i](bool on) {
      Q_UNUSED(all);
      for (const auto& t : tableFileEntries())
        if (t.column == i + 1) box(t.box)->setChecked(on);
    });
  }
  cbxusedate = new QCheckBox(QStringLiteral("导出时不要时间条件"), this);
  btnTransOut = new QPushButton(QStringLiteral("数据导出"), this);
  btnTransIn = new QPushButton(QStringLiteral("数据导入"), this);
  BtnInactiveArg = new QPushButton(QStringLiteral("屏蔽触发器"), this);
  BtnactiveArg = new QPushButton(QStringLiteral("还原系统缺省触发器"), this);
  btnGetDDate = new QPushButton(QStringLiteral("明细表获取时间,第一次使用这个功能点击"), this);
  btnExpolor = new QPushButton(QStringLiteral("文件浏览"), this);
  ListBoxTrans = new QListWidget(this);
  Edit1 = new QLineEdit(QStringLiteral("1"), this);

  // The controls were created on the window itself; adding their layouts to a page moves them
  // under that page. They remain descendants of the window, so a recursive child search still
  // finds them.
  auto* page1 = new QWidget(this);
  auto* p1 = new QVBoxLayout(page1);
  auto* range = new QGridLayout;
  range->addWidget(new QLabel(QStringLiteral("起始日期"), page1), 0, 0);
  range->addWidget(DatePicker1, 0, 1);
  range->addWidget(DTime1, 0, 2);
  range->addWidget(new QLabel(QStringLiteral("终止日期"), page1), 1, 0);
  range->addWidget(DatePicker2, 1, 1);
  range->addWidget(DTime2, 1, 2);
  p1->addLayout(range);
  p1->addLayout(columns);
  auto* cmds = new QHBoxLayout;
  cmds->addWidget(cbxusedate);
  cmds->addWidget(btnTransOut);
  cmds->addWidget(btnTransIn);
  cmds->addWidget(new QLabel(QStringLiteral("(导出到") + QDir::toNativeSeparators(platform::exportFolderPath()) +
                                 QStringLiteral(")"),
                             page1));
  p1->addLayout(cmds);
  p1->addWidget(new QLabel(QStringLiteral("下面为数据数据导出提示"), page1));
  p1->addWidget(ListBoxTrans, 1);
  auto* page2 = new QWidget(this);
  auto* p2 = new QVBoxLayout(page2);
  p2->addWidget(BtnInactiveArg);
  p2->addWidget(BtnactiveArg);
  p2->addWidget(btnGetDDate);
  p2->addWidget(btnExpolor);
  p2->addStretch();
  auto* page3 = new QWidget(this);
  auto* p3 = new QVBoxLayout(page3);
  p3->addWidget(new QLabel(QStringLiteral("1.此功能可以将数据导出导入。"), page3));
  auto* h3 = new QHBoxLayout;
  h3->addWidget(new QLabel(QStringLiteral("2.同一部门数据处理，后面输入框为1，导入数据时会自动计算库存。"), page3));
  h3->addWidget(Edit1);
  p3->addLayout(h3);
  p3->addStretch();
  auto* tabs = new QTabWidget(this);
  tabs->addTab(page1, QStringLiteral("1.数据导出导入"));
  tabs->addTab(page2, QStringLiteral("2.辅助工具"));
  tabs->addTab(page3, QStringLiteral("3.功能说明"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(tabs);

  // The stock warehouse: the workstation's retail warehouse.
  bool ok = false;
  const int lib = zandor::settings::settingText(zandor::settings::RetailLib).toInt(&ok);
  // A setting that is empty or not a number selects warehouse 1. A number outside the box's range
  // is clamped, so 40000 would show as 32767.
  DBNumLib->setValue(ok ? lib : 1);

  connect(btnTransOut, &QPushButton::clicked, this, [this] { btnTransOutClick(); });
  connect(btnTransIn, &QPushButton::clicked, this, [this] { btnTransInClick(); });
  connect(btnGetDDate, &QPushButton::clicked, this, &TFPubDataTransFile::btnGetDDateClick);
  connect(BtnInactiveArg, &QPushButton::clicked, this, &TFPubDataTransFile::BtnInactiveArgClick);
  connect(BtnactiveArg, &QPushButton::clicked, this, &TFPubDataTransFile::BtnactiveArgClick);
  connect(btnExpolor, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl::fromLocalFile(platform::programFolderPath())); });
}

// Finds a table's box by object name with a linear search; an unknown name gives nullptr, so
// callers must pass a listed name or test the result.
QCheckBox* TFPubDataTransFile::box(const QString& name) const {
  for (QCheckBox* b : TableBoxes)
    if (b->objectName() == name) return b;
  return nullptr;
}

// Gathers the ticked boxes and the window's settings into one options object and hands them to
// exportTableFiles. Returns false only after a warning was shown; with nothing ticked it returns
// true, having just emptied the list.
bool TFPubDataTransFile::btnTransOutClick() {
  ListBoxTrans->clear();
  QStringList boxes;
  for (QCheckBox* b : TableBoxes)
    if (b->isChecked()) boxes << b->objectName();
  if (boxes.isEmpty()) return true;
  TableExportOptions o;
  o.from = QDateTime(DatePicker1->date(), DTime1->time());
  o.to = QDateTime(DatePicker2->date(), DTime2->time());
  o.noTimeFilter = cbxusedate->isChecked();
  o.stockLib = DBNumLib->value();
  // Only the text 1, with surrounding spaces ignored, limits stock to changed rows; 0, an empty
  // field or 01 takes all stock.
  o.stockOnlyChanged = DBEdtLibNew->text().trimmed() == QLatin1String("1");
  o.exportFolder = platform::exportFolderPath();
  o.dateText = TodayYYYYMMDD();
  QString error;
  // The folder has to exist before any file is written, so a failure here ends the command before
  // the export is called.
  if (!platform::ensureFolder(o.exportFolder, &error)) {
    ShowWarning(error);
    return false;
  }
  error.clear();
  const QStringList lines = exportTableFiles(db::main(), boxes, o, AppState().OperatorName, &error);
  // The lines are shown before the error is looked at, so whatever the export reported stays
  // visible when it fails.
  ListBoxTrans->addItems(lines);
  if (!error.isEmpty()) {
    ShowWarning(error);
    return false;
  }
  return true;
}

// Counts ticked boxes over the whole window, not just TableBoxes, so the whole-column boxes and
// the no-date-filter box count too. One table plus the no-date-filter box makes n = 2 and is
// refused. CheckedCaption changes only on success; otherwise it keeps its earlier value.
bool TFPubDataTransFile::SingleBoxChecked() {
  int n = 0;
  QCheckBox* only = nullptr;
  for (QCheckBox* b : findChildren<QCheckBox*>()) {
    if (!b->isChecked()) continue;
    ++n;
    only = b;
  }
  if (n != 1) return false;
  CheckedCaption = only->text();
  return true;
}

bool TFPubDataTransFile::btnTransInClick() {
  static const QString failed = QStringLiteral("单表导入失败！");
  if (!SingleBoxChecked()) {
    ShowWarning(QStringLiteral("选择框不能多选也不能不选!只能选择一个要导入的表!"));
    return false;
  }
  // The pointer is used after the loop ends, so tableFileEntries() must return a lasting list, not
  // a temporary. It stays null when the single ticked box is not a table box, such as a
  // whole-column box, and the same warning is then shown.
  const TableFileEntry* entry = nullptr;
  for (const auto& t : tableFileEntries())
    if (t.caption == CheckedCaption) entry = &t;
  if (!entry) {
    ShowWarning(QStringLiteral("选择框不能多选也不能不选!只能选择一个要导入的表!"));
    return false;
  }
  const QString file = ChooseOpenFile(QStringLiteral("数据导入"), platform::exportFolderPath(), QStringLiteral("*.ddt"));
  // An empty name means no file was chosen; the command ends without a message.
  if (file.isEmpty()) return false;
  // Guards against loading one table's file into another: the caption must occur in the file name
  // itself. The folder part is left out, so a caption found only there does not count.
  if (!QFileInfo(file).fileName().contains(CheckedCaption)) {
    ShowWarning(QStringLiteral("文件名不对,请重新选择！"));
    ShowWarning(failed);
    return false;
  }
  const TableImportResult r =
      importTableFile(db::main(), *entry, file, rulesOffForReads || Edit1->text() != QLatin1String("1"));
  // Import lines are added below what the list already holds; unlike the export, this command does
  // not clear it first.
  ListBoxTrans->addItems(r.lines);
  if (!r.ok) {
    ShowWarning(r.error + QLatin1Char('\n') + failed);
    return false;
  }
  // The log row is written only after a successful import, with the table's name and the operator.
  TbtAdoQuery log;
  log.RunSQL(QStringLiteral("insert into sys_lognew(OP_TYPE,ORDER_NO,op_name,OP_DATE) values('单表数据导入', ?, ?, getdate())"),
             {entry->name, AppState().OperatorName});
  // why rows were skipped, in the words of the table's own rows: only rows
  // of books, stock and bill lines can name a book this site does not have
  const bool ofBooks = entry->table == u"bas_bookinfo" || entry->table == u"inv_libup" ||
                       entry->table.contains(QLatin1String("detail"));
  QString done = ofBooks ? QStringLiteral("单表导入成功！\n导入%1条，跳过%2条（本地已有、本地已删除或没有这种图书）。")
                               .arg(r.added)
                               .arg(r.skipped)
                         : QStringLiteral("单表导入成功！\n导入%1条，跳过%2条%3（本地已有或本地已删除）。")
                               .arg(r.added)
                               .arg(r.skipped)
                               .arg(entry->caption);
  // Replaced rows are mentioned only when there are some, so with replaced = 0 the message ends
  // after the added and skipped counts.
  if (r.replaced > 0) done += QStringLiteral("导入的库存中有%1条替换了原有的库存。").arg(r.replaced);
  ShowInfo(done);
  return true;
}

// Clears the list so it shows this run's lines alone, then records the operation in the log under
// the operator's name.
void TFPubDataTransFile::btnGetDDateClick() {
  ListBoxTrans->clear();
  ListBoxTrans->addItems(fillLineDates(db::main()));
  TbtAdoQuery log;
  log.RunSQL(QStringLiteral("insert into sys_lognew(OP_TYPE,ORDER_NO,op_name,OP_DATE) values('获取时间','获取明细时间操作', ?, getdate())"),
             {AppState().OperatorName});
  ShowInfo(QStringLiteral("明细表获取时间操作已全部完成!"));
}

void TFPubDataTransFile::BtnInactiveArgClick() {
  QString typed;
  if (!InputQuery(QStringLiteral("请输入执行密码"), QStringLiteral("请输入执行密码"), typed, true)) return;
  TbtAdoQuery q;
  // The database checks the password, which travels as a bound parameter. If the query fails, the
  // value is never read, and the refusal is the same as for a wrong password.
  if (!q.OpenSQL(QStringLiteral("select zandor_exec_password_ok('exec_pass_triggers', ?)"), {typed}) ||
      !q.value(0).toBool()) {
    ShowWarning(QStringLiteral("执行密码不对!"));
    return;
  }
  // The rules go off for this window's reads, each in its own
  // transaction, not for the connection: a save made on this workstation
  // afterwards, in whatever window, would otherwise move no stock and pass
  // every gate a batch step shuts.
  rulesOffForReads = true;
  DM().NoteTriggerSwitch(QStringLiteral("屏蔽触发器"));
}

// Needs no password, since it only brings the rules back. It does not touch Edit1: with anything
// but 1 in that field, the next import still passes true for its last argument.
void TFPubDataTransFile::BtnactiveArgClick() {
  rulesOffForReads = false;
  DM().NoteTriggerSwitch(QStringLiteral("还原触发器"));
  ShowInfo(QStringLiteral("操作成功!"));
}
