#include "admin/PubUnCab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "admin/Maintenance.h"
#include "documents/BillListFrm.h"
#include "foundation/AppState.h"
#include "foundation/BulkStep.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::admin {

const QList<UnCabKind>& unCabKinds() {
  static const QList<UnCabKind> kinds = {
      {QStringLiteral("进货"), QStringLiteral("pur_loadmaster"), QStringLiteral("0"), QStringLiteral("L")},
      {QStringLiteral("进货退货"), QStringLiteral("pur_loadmaster"), QStringLiteral("1"), QStringLiteral("R")},
      {QStringLiteral("批销"), QStringLiteral("sal_sellmaster"), QStringLiteral("2"), QStringLiteral("L")},
      {QStringLiteral("批销退货"), QStringLiteral("sal_sellmaster"), QStringLiteral("3"), QStringLiteral("R")},
      {QStringLiteral("零售"), QStringLiteral("sal_sellmaster"), QStringLiteral("4"), QStringLiteral("T")}};
  return kinds;
}

namespace {

// "order_no <> '' and ctype = ? ..." of the archived bills the filter
// matches. At a site of a chain only this site's own bills come back:
// another site's bill is archived or live as its site decides, and the
// exchange never sends a change of it from here, so restoring it here would
// leave the two shops counting it apart. `otherSites` asks for those instead.
QString conditionOf(const UnCabKind& k, const UnCabFilter& f, QVariantList& params, bool otherSites = false) {
  QString sql = QStringLiteral("order_no <> '' and ctype = ? and ");
  sql += otherSites ? QStringLiteral("zandor_other_site(store_no1)") : QStringLiteral("not zandor_other_site(store_no1)");
  params << k.archived;
  if (f.from && f.from->isValid()) {
    sql += QStringLiteral(" and order_date >= ?");
    params << f.from->startOfDay();
  }
  if (f.to && f.to->isValid()) {
    sql += QStringLiteral(" and order_date < ?");
    params << f.to->addDays(1).startOfDay();
  }
  const std::pair<const std::optional<Decimal>*, const char*> bounds[] = {
      {&f.minM, " and money_m >= ?"}, {&f.maxM, " and money_m < ?"},
      {&f.minS, " and money_s >= ?"}, {&f.maxS, " and money_s < ?"}};
  for (const auto& [v, term] : bounds)
    if (*v) {
      sql += QString::fromLatin1(term);
      params << (*v)->toVariant();
    }
  return sql;
}

}  // namespace

int CountArchived(int kind, const UnCabFilter& f, bool otherSites) {
  QVariantList params;
  const UnCabKind& k = unCabKinds().at(kind);
  const QString where = conditionOf(k, f, params, otherSites);
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select count(*) from %1 where ").arg(k.table) + where, params) || q.eof()) return -1;
  return q.value(0).toInt();
}

int RestoreArchived(int kind, const UnCabFilter& f, QSqlDatabase db, QString* error) {
  if (!db.isValid()) db = db::main();
  const UnCabKind& k = unCabKinds().at(kind);
  QVariantList params{k.live};
  const QString where = conditionOf(k, f, params);
  const QString op = AppState().OperatorName;
  // A bulk step, so a cleanup choosing bills by their kind never sees them
  // change kind halfway (it would delete restored bills whose books it had
  // not snapshotted). The rules stay on, as for archiving: a kind change
  // keeps a bill retail or not, so no account moves, and the change is
  // stamped for the exchange, so the other shop restores it too.
  // The archived kind is a condition on the row itself: a second run at the
  // same time waits for this one and then finds the bills live, so each
  // run counts only the bills it restored.
  const QString sql = QStringLiteral("update %1 set ctype = ? where ").arg(k.table) + where;
  int n = -1;
  const bool ok = db::runBulkStep(
      db, {QStringLiteral("数据还原"), false},
      [&] {
        TbtAdoQuery q(db);
        if (!q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                     "values (?, ?, ?, getdate())"),
                      {QStringLiteral("数据还原"), k.caption, op}) ||
            !q.RunSQL(sql, params))
          return false;
        n = q.rowsAffected();
        return true;
      },
      error);
  return ok ? n : -1;
}

}  // namespace zandor::admin

using namespace zandor::admin;

TFpubunCab::TFpubunCab(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("数据还原"));
  auto* lay = new QVBoxLayout(this);
  auto* kinds = new QHBoxLayout;
  RadioBillName = new QButtonGroup(this);
  for (int i = 0; i < unCabKinds().size(); ++i) {
    auto* b = new QRadioButton(unCabKinds().at(i).caption, this);
    RadioBillName->addButton(b, i);
    kinds->addWidget(b);
  }
  RadioBillName->button(0)->setChecked(true);
  lay->addLayout(kinds);
  auto* g = new QGridLayout;
  makePeriodBoxes(this, FromDateCheck, ToDateCheck, DatePicker1, DatePicker2);
  EdtMinMoney_m = new QLineEdit(this);
  EdtMaxMoney_m = new QLineEdit(this);
  EdtMinMoney_s = new QLineEdit(this);
  EdtMaxMoney_s = new QLineEdit(this);
  EdtPass = new QLineEdit(this);
  EdtPass->setEchoMode(QLineEdit::Password);
  g->addWidget(FromDateCheck, 0, 0);
  g->addWidget(DatePicker1, 0, 1);
  g->addWidget(ToDateCheck, 0, 2);
  g->addWidget(DatePicker2, 0, 3);
  g->addWidget(new QLabel(QStringLiteral("码洋>="), this), 1, 0);
  g->addWidget(EdtMinMoney_m, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("<"), this), 1, 2);
  g->addWidget(EdtMaxMoney_m, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("实洋>="), this), 2, 0);
  g->addWidget(EdtMinMoney_s, 2, 1);
  g->addWidget(new QLabel(QStringLiteral("<"), this), 2, 2);
  g->addWidget(EdtMaxMoney_s, 2, 3);
  g->addWidget(new QLabel(QStringLiteral("执行密码"), this), 3, 0);
  g->addWidget(EdtPass, 3, 1);
  lay->addLayout(g);
  btnUnCab = new QPushButton(QStringLiteral("数据还原"), this);
  btnUnCab->setAutoDefault(false);
  lay->addWidget(btnUnCab);
  // The restore runs with the rules on (see RestoreArchived): the note says so.
  auto* warn = new QLabel(QStringLiteral("提示：数据还原不屏蔽触发器，只把单据恢复为未归档，库存和往来不变；"
                                         "其它电脑可以照常开单。"),
                          this);
  warn->setStyleSheet(QStringLiteral("color: blue"));
  lay->addWidget(warn);
  connect(btnUnCab, &QPushButton::clicked, this, &TFpubunCab::btnUnCabClick);
}

void TFpubunCab::btnUnCabClick() {
  if (AppState().OperatorID != QLatin1String("01")) {
    ShowWarning(QStringLiteral("只有管理员才能执行这个操作!"));
    return;
  }
  if (!ExecPasswordOk(QString::fromLatin1(kExecPassShort), EdtPass->text())) {
    ShowWarning(QStringLiteral("请输入准确的执行密码!"));
    return;
  }
  UnCabFilter f;
  if (FromDateCheck->isChecked()) f.from = DatePicker1->date();
  if (ToDateCheck->isChecked()) f.to = DatePicker2->date();
  const std::pair<QLineEdit*, std::optional<Decimal>*> amounts[] = {
      {EdtMinMoney_m, &f.minM}, {EdtMaxMoney_m, &f.maxM}, {EdtMinMoney_s, &f.minS}, {EdtMaxMoney_s, &f.maxS}};
  for (const auto& [edit, out] : amounts) {
    if (edit->text().trimmed().isEmpty()) continue;
    bool ok = false;
    const Decimal v = Decimal::fromString(edit->text().trimmed(), &ok);
    if (!ok) {
      ShowWarning(QStringLiteral("码洋、实洋必须是数字!"));
      edit->setFocus();
      return;
    }
    *out = v;
  }
  const int kind = RadioBillName->checkedId();
  const int n = CountArchived(kind, f);
  const int others = CountArchived(kind, f, true);
  if (n < 0 || others < 0) {
    ShowError(QStringLiteral("操作不成功！"));
    return;
  }
  const QString othersLeft =
      others > 0 ? QStringLiteral("另有其他门店的压缩单据%1张，只能在其所属门店还原。").arg(others) : QString();
  if (n == 0) {
    ShowInfo(QStringLiteral("没有符合条件的压缩单据。") + othersLeft);
    return;
  }
  if (!AskYesNo(QStringLiteral("将还原%1单据%2张，是否继续？").arg(unCabKinds().at(kind).caption).arg(n) +
                (othersLeft.isEmpty() ? QString() : QStringLiteral("\n") + othersLeft)))
    return;
  QString why;
  const int restored = RestoreArchived(kind, f, {}, &why);
  if (restored < 0)
    ShowError(why.isEmpty() ? QStringLiteral("操作不成功！") : why);
  else
    ShowInfo(QStringLiteral("操作成功！共还原%1张单据。").arg(restored));
}
