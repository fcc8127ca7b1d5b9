/*
 * Turns the operators' search choices into SQL for the operation log and shows the rows in two
 * read-only dialogs. A button of TFsyslog builds a LogQuery, runQuery passes it to fill, and fill
 * opens it and hands the result to the model behind the grid. Typed values travel in params, in
 * the order of the question marks in the text. Captions are put on columns by position, so a
 * select list and its caption list have to change together.
 */
#include "admin/SysLog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/QueryCondition.h"
#include "foundation/QueryDialog.h"

namespace zandor::admin {

namespace {
// Ends before any where clause so that callers can append one. fill labels these columns by
// position with kNewCaptions: reorder one and the other must follow.
const QString kNewLogColumns = QStringLiteral("select op_date, op_type, order_no, op_name, log_id from sys_lognew");
}

// Starts from a condition on log_id so that every further filter can be appended with " and ",
// whichever of them are set. Text and parameter are added in the same step, which keeps the bound
// values in the order of their question marks.
LogQuery DirectLogQuery(const LogFilter& f) {
  LogQuery q{kNewLogColumns + QStringLiteral(" where log_id <> 0"), {}};
  if (!f.operatorName.isEmpty()) {
    q.sql += QStringLiteral(" and op_name = ?");
    q.params << f.operatorName;
  }
  if (!f.orderNo.isEmpty()) {
    // The doubled backslash is C++ escaping: the server receives a single backslash, named as the
    // escape character for the pattern likeContains makes.
    q.sql += QStringLiteral(" and order_no like ? escape '\\'");
    q.params << likeContains(f.orderNo);
  }
  if (!f.opType.isEmpty()) {
    q.sql += QStringLiteral(" and op_type like ? escape '\\'");
    q.params << likeContains(f.opType);
  }
  if (f.useStart) {
    q.sql += QStringLiteral(" and op_date >= ?");
    q.params << f.start.startOfDay();
  }
  if (f.useEnd) {
    // The upper bound is the start of the following day, exclusive. With an end on the 5th the
    // test is "before the 6th 00:00", so a row at 23:59:59.5 on the 5th is still found.
    q.sql += QStringLiteral(" and op_date < ?");
    q.params << f.end.addDays(1).startOfDay();
  }
  q.sql += QStringLiteral(" order by log_id");
  return q;
}

// Bounded from below at midnight of `today`, with no upper bound.
LogQuery TodayLogQuery(const QDate& today) {
  return {kNewLogColumns + QStringLiteral(" where op_date >= ? order by op_date desc"), {today.startOfDay()}};
}

}  // namespace zandor::admin

using namespace zandor::admin;

namespace {
// The view does not take ownership of the model, so both dialogs create the model with themselves
// as parent.
QTableView* grid(QWidget* parent, QSqlQueryModel* model) {
  auto* v = new QTableView(parent);
  v->setObjectName(QStringLiteral("DBGrid1"));
  v->setModel(model);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->horizontalHeader()->setStretchLastSection(true);
  return v;
}

// On a failed query the message is shown and the model is left untouched, so the rows of the
// previous search stay visible.
bool fill(QSqlQueryModel* model, const QString& sql, const QVariantList& params, const QStringList& captions) {
  TbtAdoQuery q;
  if (!q.OpenSQL(sql, params)) {
    ShowMsgBox(QStringLiteral("查询出错，请检查条件!"), zandor::appTitle(), 0);
    return false;
  }
  // The result is moved out of the local q, because the model goes on reading it after this
  // function returns. The captions come afterwards: setHeaderData refuses a section for which the
  // model has no column yet.
  model->setQuery(q.takeQuery());
  for (int i = 0; i < captions.size(); ++i) model->setHeaderData(i, Qt::Horizontal, captions[i]);
  return true;
}

QPushButton* button(QWidget* parent, const QString& text, QLayout* lay) {
  auto* b = new QPushButton(text, parent);
  // Push buttons in a dialog are auto-default, so Enter in an edit box would press one of them.
  b->setAutoDefault(false);
  lay->addWidget(b);
  return b;
}

const QStringList kNewCaptions = {QStringLiteral("时间"), QStringLiteral("操作类型"), QStringLiteral("单号"),
                                  QStringLiteral("操作员"), QStringLiteral("序号")};
}  // namespace

// No query runs here: the grid stays empty until a button asks for rows.
TFsyslog::TFsyslog(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("Fsyslog"));
  setWindowTitle(QStringLiteral("系统新日志"));
  resize(860, 560);
  Model = new QSqlQueryModel(this);
  DBGrid1 = grid(this, Model);
  auto* top = new QVBoxLayout(this);
  top->addWidget(DBGrid1, 1);
  auto* boxes = new QGridLayout;
  cbxStart = new QCheckBox(QStringLiteral("起始日期"), this);
  cbxEnd = new QCheckBox(QStringLiteral("终止日期"), this);
  DateStart = new QDateEdit(QDate::currentDate(), this);
  DateEnd = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {DateStart, DateEnd}) d->setCalendarPopup(true);
  for (QCheckBox* c : {cbxStart, cbxEnd}) c->setChecked(true);
  // The boxes were ticked before this connection and a date edit starts enabled, so the two agree
  // without a first signal.
  connect(cbxStart, &QCheckBox::toggled, DateStart, &QWidget::setEnabled);
  connect(cbxEnd, &QCheckBox::toggled, DateEnd, &QWidget::setEnabled);
  EdtOperator = new QLineEdit(this);
  EdtOrderNo = new QLineEdit(this);
  EdtOpType = new QLineEdit(this);
  // textEdited reports typing but not setText, so the correction inside the handler does not call
  // it again. setText moves the cursor to the end, hence the saved position.
  for (QLineEdit* e : {EdtOperator, EdtOrderNo, EdtOpType})
    connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      if (t != t.toUpper()) {
        const int pos = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(pos);
      }
    });
  boxes->addWidget(cbxStart, 0, 0);
  boxes->addWidget(DateStart, 0, 1);
  boxes->addWidget(cbxEnd, 1, 0);
  boxes->addWidget(DateEnd, 1, 1);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("操作员"), EdtOperator);
  form->addRow(QStringLiteral("单号"), EdtOrderNo);
  form->addRow(QStringLiteral("操作类型"), EdtOpType);
  boxes->addLayout(form, 0, 2, 3, 1);
  top->addLayout(boxes);
  auto* bar = new QHBoxLayout;
  BtnToday = button(this, QStringLiteral("显示当天新日志&S"), bar);
  BtnDirect = button(this, QStringLiteral("左边直接条件查询"), bar);
  BtnFind = button(this, QStringLiteral("新日志查询&F"), bar);
  BtnOld = button(this, QStringLiteral("显示旧日志&O"), bar);
  BtnExcel = button(this, QStringLiteral("输出Excel"), bar);
  BtnClose = button(this, QStringLiteral("关闭&C"), bar);
  top->addLayout(bar);
  connect(BtnToday, &QPushButton::clicked, this, &TFsyslog::BtnTodayClick);
  connect(BtnDirect, &QPushButton::clicked, this, &TFsyslog::BtnDirectClick);
  connect(BtnFind, &QPushButton::clicked, this, &TFsyslog::BtnFindClick);
  connect(BtnOld, &QPushButton::clicked, this, &TFsyslog::BtnOldClick);
  connect(BtnExcel, &QPushButton::clicked, this, &TFsyslog::BtnExcelClick);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFsyslog::runQuery(const LogQuery& q) { return fill(Model, q.sql, q.params, kNewCaptions); }

void TFsyslog::BtnTodayClick() { runQuery(TodayLogQuery(QDate::currentDate())); }

// Dates are copied even when their box is unticked; DirectLogQuery looks at the use flags first.
void TFsyslog::BtnDirectClick() {
  LogFilter f;
  f.operatorName = EdtOperator->text();
  f.orderNo = EdtOrderNo->text();
  f.opType = EdtOpType->text();
  f.useStart = cbxStart->isChecked();
  f.start = DateStart->date();
  f.useEnd = cbxEnd->isChecked();
  f.end = DateEnd->date();
  runQuery(DirectLogQuery(f));
}

void TFsyslog::BtnFindClick() {
  const QList<zandor::QueryField> fields = {
      {QStringLiteral("log_id"), QStringLiteral("序号"), zandor::QueryFieldClass::Numeric, true},
      {QStringLiteral("op_type"), QStringLiteral("操作类型"), zandor::QueryFieldClass::String, true},
      {QStringLiteral("order_no"), QStringLiteral("单号"), zandor::QueryFieldClass::String, true},
      {QStringLiteral("op_name"), QStringLiteral("操作员"), zandor::QueryFieldClass::String, true},
      {QStringLiteral("op_date"), QStringLiteral("时间"), zandor::QueryFieldClass::Date, true}};
  const zandor::QueryCondition c = ShowQueryDialog(this, fields, QStringLiteral(",0,1,2,3,4,"));
  // An empty condition keeps the rows already shown.
  if (c.isEmpty()) return;
  // The request for everything runs the bare select, with neither where nor order by.
  if (c.all)
    runQuery({kNewLogColumns, {}});
  else
    runQuery({kNewLogColumns + QStringLiteral(" where ") + c.where, c.params});
}

void TFsyslog::BtnOldClick() {
  TFsyslogOld dlg(this);
  dlg.exec();
}

bool TFsyslog::BtnExcelClick() { return ExportGrid(DBGrid1, QStringLiteral("输出日志")); }

TFsyslogOld::TFsyslogOld(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FsyslogOld"));
  setWindowTitle(QStringLiteral("系统旧日志"));
  resize(760, 500);
  Model = new QSqlQueryModel(this);
  DBGrid1 = grid(this, Model);
  auto* top = new QVBoxLayout(this);
  top->addWidget(DBGrid1, 1);
  auto* bar = new QHBoxLayout;
  BtnShow = button(this, QStringLiteral("显示日志&O"), bar);
  BtnExcel = button(this, QStringLiteral("输出Excel"), bar);
  BtnClose = button(this, QStringLiteral("关闭&C"), bar);
  top->addLayout(bar);
  connect(BtnShow, &QPushButton::clicked, this, &TFsyslogOld::BtnShowClick);
  connect(BtnExcel, &QPushButton::clicked, this, [this] { ExportGrid(DBGrid1, QStringLiteral("输出日志")); });
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFsyslogOld::BtnShowClick() {
  // The date is the last column here, unlike in the new log, so this query brings its own
  // captions.
  fill(Model, QStringLiteral("select op_type, order_no, op_name, op_date from sys_log order by op_date desc"), {},
       {QStringLiteral("操作类型"), QStringLiteral("单号"), QStringLiteral("操作员"), QStringLiteral("操作时间")});
}
