/*
 * Builds the window bases for reports: a toolbar, a strip for filters and a result grid, stacked
 * in one layout. A query runs from ToolBtnFindClick() through the descendant's BuildQuery() into
 * OpenQuery(), which hands the rows to the grid's model; print and export then work from that
 * grid. The analysis base adds a date row to the same layout, and commands that copy rows to a
 * book clipboard or write them to a .ddt file. While a statement runs, running_ keeps a second one
 * from starting on the same window.
 */
#include "reports/MDL_ReportFrm.h"

#include <QDate>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "platform/ddt/DdtFile.h"
#include "platform/files/Files.h"
#include "reports/BookClip.h"
#include "reports/ReportOutput.h"
#include "reports/PubBookClipFrm.h"

using namespace zandor::reports;

QToolButton* TMDL_ReportFrm::AddToolButton(QToolBar* bar, const QString& caption, const char* name) {
  auto* b = new QToolButton(bar);
  b->setText(caption);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->addWidget(b);
  return b;
}

TMDL_ReportFrm::TMDL_ReportFrm(QWidget* parent) : TRootFrm(parent) {
  MainLayout = new QVBoxLayout(this);
  ToolBar = new QToolBar(this);
  ToolBtnFind = AddToolButton(ToolBar, QStringLiteral("查询&F"), "ToolBtnFind");
  ToolBtnPrint = AddToolButton(ToolBar, QStringLiteral("打印预览&P"), "ToolBtnPrint");
  ToolBtnExport = AddToolButton(ToolBar, QStringLiteral("输出&E"), "ToolBtnExport");
  ToolBtnHelp = AddToolButton(ToolBar, QStringLiteral("帮助&H"), "ToolBtnHelp");
  ToolBtnHelp->setVisible(false);
  ToolBtnHelp->setEnabled(false);
  ToolBtnClose = AddToolButton(ToolBar, QStringLiteral("关闭&Q"), "ToolBtnClose");
  MainLayout->addWidget(ToolBar);
  FilterPanel = new QWidget(this);
  FilterLayout = new QHBoxLayout(FilterPanel);
  FilterLayout->setContentsMargins(0, 0, 0, 0);
  MainLayout->addWidget(FilterPanel);
  DBGridEh1 = new ReportGrid(this);
  MainLayout->addWidget(DBGridEh1, 1);
  // The find, print and export lambdas call virtual slots, so a descendant's override answers the
  // click without a connection of its own.
  connect(ToolBtnFind, &QToolButton::clicked, this, [this] { ToolBtnFindClick(); });
  connect(ToolBtnPrint, &QToolButton::clicked, this, [this] { ToolBtnPrintClick(); });
  connect(ToolBtnExport, &QToolButton::clicked, this, [this] { ToolBtnExportClick(); });
  connect(ToolBtnClose, &QToolButton::clicked, this, [this] { ToolBtnCloseClick(); });
  connect(DBGridEh1, &ReportGrid::rowDoubleClicked, this, [this](int row) { RowDoubleClicked(row); });
}

bool TMDL_ReportFrm::OpenQuery(const ReportStatement& st) {
  // Clicks can still arrive while a statement runs, so a second call is turned away here. An empty
  // sql also ends here, before the old rows are cleared.
  if (running_ || st.sql.isEmpty()) return false;
  running_ = true;
  lastSql_ = st.sql;
  // Cleared before the run, so that rows of an earlier query do not stand under a statement that
  // failed or was cancelled.
  Model()->clearResult();
  // a window deleted outright while the statement ran is gone on return
  const QPointer<TMDL_ReportFrm> self(this);
  if (paged_) {
    ReportResult failure;
    const bool ok = Model()->openPaged(st, this, &failure);
    // Tested before running_ is touched: with the window gone, that write would go into freed
    // memory.
    if (!self) return false;
    running_ = false;
    if (!ok && !failure.cancelled) ShowMsgBox(QueryErrorText(), zandor::appTitle(), 0);
    return ok;
  }
  ReportResult r = runReport(st, this);
  if (!self) return false;
  running_ = false;
  // A cancel is the user's own doing and gets no message, but it returns false like a failure.
  if (r.cancelled) return false;
  if (!r.ok) {
    ShowMsgBox(QueryErrorText(), zandor::appTitle(), 0);
    return false;
  }
  // The computed fields have to be added before the next step, because the move gives the rows
  // away to the model.
  CalcFields(r);
  Model()->setResult(std::move(r));
  return true;
}

bool TMDL_ReportFrm::ToolBtnFindClick() {
  bool ok = false;
  // ok is set only when OpenQuery() returns, so a check that breaks off BuildQuery() counts as no
  // query.
  runValidated([&] { ok = OpenQuery(BuildQuery()); });
  return ok;
}

bool TMDL_ReportFrm::ToolBtnPrintClick() {
  const QString name = TemplateName();
  if (name.isEmpty()) return false;
  return PrintResult(name, ReportVariables());
}

bool TMDL_ReportFrm::PrintResult(const QString& templateName, const QMap<QString, QString>& vars) {
  return printReportGrid(this, templateName, DBGridEh1, vars);
}

bool TMDL_ReportFrm::ToolBtnExportClick() {
  const QString right = ExportRight();
  if (!right.isEmpty() && !CheckRight(right)) return false;
  return ExportResult(ExportName());
}

bool TMDL_ReportFrm::ExportResult(const QString& proposedName) { return exportReportGrid(DBGridEh1, proposedName); }

// --- TMDL_Analyse ----------------------------------------------------------------------

TMDL_Analyse::TMDL_Analyse(QWidget* parent) : TMDL_ReportFrm(parent) {
  auto* datePanel = new QWidget(this);
  DateLayout = new QHBoxLayout(datePanel);
  DateLayout->setContentsMargins(0, 0, 0, 0);
  FromDateCheck = new QCheckBox(QStringLiteral("起始日期"), datePanel);
  FromDateCheck->setObjectName(QStringLiteral("FromDateCheck"));
  dtBegin = new QDateEdit(QDate::currentDate(), datePanel);
  dtBegin->setObjectName(QStringLiteral("dtBegin"));
  ToDateCheck = new QCheckBox(QStringLiteral("终止日期"), datePanel);
  ToDateCheck->setObjectName(QStringLiteral("ToDateCheck"));
  dtEnd = new QDateEdit(QDate::currentDate(), datePanel);
  dtEnd->setObjectName(QStringLiteral("dtEnd"));
  for (QDateEdit* d : {dtBegin, dtEnd}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
  }
  FromDateCheck->setChecked(true);
  ToDateCheck->setChecked(true);
  cbxOrder = new QComboBox(datePanel);
  cbxOrder->setObjectName(QStringLiteral("cbxOrder"));
  DateLayout->addWidget(FromDateCheck);
  DateLayout->addWidget(dtBegin);
  DateLayout->addWidget(ToDateCheck);
  DateLayout->addWidget(dtEnd);
  lblOrder = new QLabel(QStringLiteral("排序方式"), datePanel);
  DateLayout->addWidget(lblOrder);
  DateLayout->addWidget(cbxOrder);
  DateLayout->addStretch(1);
  // Position 2 is below the toolbar (0) and the filter panel (1) and above the grid.
  MainLayout->insertWidget(2, datePanel);
  // Both boxes were ticked before these connections exist, which fits the date edits because they
  // start enabled. A box left unticked at the start would need its edit disabled by hand.
  connect(FromDateCheck, &QCheckBox::toggled, dtBegin, &QWidget::setEnabled);
  connect(ToDateCheck, &QCheckBox::toggled, dtEnd, &QWidget::setEnabled);

  acCopyToClip = new QAction(QStringLiteral("复制到粘贴版"), this);
  acCopyToClipSingle = new QAction(QStringLiteral("复制当前记录到粘贴版"), this);
  acClipNameShow = new QAction(QStringLiteral("粘贴版(书目夹)"), this);
  acExportDdt = new QAction(QStringLiteral("输出为Zandor接口文件"), this);
  connect(acCopyToClip, &QAction::triggered, this, [this] { acCopyToClipExecute(); });
  connect(acCopyToClipSingle, &QAction::triggered, this, [this] { acCopyToClipSingleExecute(); });
  connect(acClipNameShow, &QAction::triggered, this, [this] { acClipNameShowExecute(); });
  connect(acExportDdt, &QAction::triggered, this, [this] { acExportDdtExecute(); });
  auto* menu = new QMenu(ToolBtnExport);
  menu->addAction(acExportDdt);
  menu->addAction(acClipNameShow);
  ToolBtnExport->setMenu(menu);
  // A click on the button itself still runs ToolBtnExportClick(); only the arrow beside it opens
  // the menu.
  ToolBtnExport->setPopupMode(QToolButton::MenuButtonPopup);
}

void TMDL_Analyse::HideOrder() {
  cbxOrder->setVisible(false);
  lblOrder->setVisible(false);
}

// Both pieces start with "and", so sql must already be inside a where clause, and params must
// already hold a value for each ? before them. The column is pasted into the text, not bound, so
// it must be a fixed name from code. An end on the 31st gives < the 1st at 00:00, so a line
// stamped 18:30 on the 31st is still counted.
void TMDL_Analyse::AppendDateBounds(QString& sql, QVariantList& params, const QString& column) const {
  if (FromDateCheck->isChecked()) {
    sql += QStringLiteral(" and %1 >= ?").arg(column);
    params << dtBegin->date().startOfDay();
  }
  if (ToDateCheck->isChecked()) {
    sql += QStringLiteral(" and %1 < ?").arg(column);
    params << dtEnd->date().addDays(1).startOfDay();
  }
}

void TMDL_Analyse::acCopyToClipExecute() {
  QVector<int> rows;
  for (int i = 0; i < Result().rows.size(); ++i) rows << i;
  QString name = AppState().DefaultClipName.isEmpty() ? QStringLiteral("A") : AppState().DefaultClipName;
  copyRowsToClip(Result(), rows, name);
}

void TMDL_Analyse::acCopyToClipSingleExecute() {
  const int row = DBGridEh1->currentRow();
  if (row < 0) return;
  QString name = AppState().DefaultClipName.isEmpty() ? QStringLiteral("A") : AppState().DefaultClipName;
  copyRowsToClip(Result(), {row}, name);
}

void TMDL_Analyse::acClipNameShowExecute() {
  const QString key = ClipKey();
  // A window without a key leaves the caller noted earlier as it is; the clipboard window opens
  // either way.
  if (!key.isEmpty()) AppState().BookClipCaller = key;
  ShowBookClipWindow();
}

bool TMDL_Analyse::ExportLinesToDdt(const QString& fileName, QString* error) {
  using namespace zandor::platform;
  const ReportResult& r = Result();
  if (r.rows.isEmpty()) return true;
  struct Src {
    int index;
    DdtField field;
  };
  // the result's own order; PostgreSQL gives the names in lower case
  static const QStringList names{QStringLiteral("BOOK_ID"), QStringLiteral("ISBN"),   QStringLiteral("BOOK_NAME"),
                                 QStringLiteral("PUBLISH"), QStringLiteral("NUMBER"), QStringLiteral("PRICE")};
  // Pairs each kept field with its column in the result, so the field list and the rows below are
  // written in the same order.
  QVector<Src> src;
  for (int c = 0; c < r.fields.size(); ++c) {
    const QString up = r.fields[c].toUpper();
    if (!names.contains(up)) continue;
    DdtField f;
    f.name = up;
    if (up == QLatin1String("BOOK_ID") || up == QLatin1String("NUMBER")) f.type = DdtType::Integer;
    else if (up == QLatin1String("PRICE")) f.type = DdtType::Decimal;
    else {
      f.type = DdtType::Text;
      f.size = up == QLatin1String("BOOK_NAME") ? 200 : 50;
    }
    src.push_back({c, f});
  }
  QVector<DdtField> fields;
  for (const Src& s : src) fields << s.field;
  DdtWriter w;
  bool ok = w.open(fileName, QStringLiteral("lines"), fields);
  // The first row that fails ends the loop, and finish() is then skipped; the writer's own text
  // becomes the error.
  for (int i = 0; ok && i < r.rows.size(); ++i) {
    QVariantList row;
    for (const Src& s : src) {
      const QVariant v = r.rows[i].value(s.index);
      // A null stays a null instead of turning into 0 or an empty text. The price is handed over
      // as text made from a Decimal, which keeps it out of binary floating point.
      if (v.isNull()) row << QVariant();
      else if (s.field.type == DdtType::Integer) row << QVariant(Decimal::fromVariant(v).toLongLong());
      else if (s.field.type == DdtType::Decimal) row << QVariant(Decimal::fromVariant(v).toString());
      else row << QVariant(v.toString());
    }
    ok = w.writeRow(row);
  }
  ok = ok && w.finish();
  if (!ok && error) *error = w.errorString();
  return ok;
}

bool TMDL_Analyse::acExportDdtExecute() {
  const QString base = DdtBaseName();
  if (base.isEmpty()) return false;
  const QString folder = zandor::platform::exportFolderPath();
  QString error;
  const QString name = base + TodayYYYYMMDD() + QStringLiteral(".ddt");
  const QString path = zandor::platform::fileInFolder(folder, name);
  // The order matters: the folder must exist before the writer opens a file in it, and an empty
  // path is refused before it gets that far. The first failing step skips the rest.
  if (!zandor::platform::ensureFolder(folder, &error) || path.isEmpty() || !ExportLinesToDdt(path, &error)) {
    zandor::db::logError(QStringLiteral("interface file"), error);
    ShowMsgBox(QStringLiteral("输出不成功！"), zandor::appTitle(), 0);
    return false;
  }
  ShowMsgBox(QStringLiteral("输出成功！输出位置") + folder + u'/' + name, zandor::appTitle(), 2);
  return true;
}

// --- TMDL_ReportFrmNew -----------------------------------------------------------------

TMDL_ReportFrmNew::TMDL_ReportFrmNew(QWidget* parent) : TMDL_ReportFrm(parent) {}

// Replaces the base command whole: the grid goes out directly under ExportName(), not through
// ExportResult(), and ExportRight() plays no part here.
bool TMDL_ReportFrmNew::ToolBtnExportClick() { return exportReportWorkbook(DBGridEh1, ExportName(), false); }
