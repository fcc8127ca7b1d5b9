#include "admin/SysDel.h"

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
#include <functional>

#include "admin/Maintenance.h"
#include "admin/TouchedAccounts.h"
#include "foundation/AppState.h"
#include "foundation/BulkStep.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"

namespace zandor::admin {

namespace {

using Check = CleanupKind::Check;

struct Sql {
  QString text;
  QVariantList params;
};

// " and <date> >= ? and <date> < ? ..." for the filter's dates (the end day
// whole), number and partner.
void addTerms(Sql& s, const QString& dateColumn, std::optional<QDate> from, std::optional<QDate> to) {
  if (from && from->isValid()) {
    s.text += QStringLiteral(" and %1 >= ?").arg(dateColumn);
    s.params << from->startOfDay();
  }
  if (to && to->isValid()) {
    s.text += QStringLiteral(" and %1 < ?").arg(dateColumn);
    s.params << to->addDays(1).startOfDay();
  }
}

// The cleanup is this database's own housekeeping and logs nothing for the
// exchange. At a site of a chain it deletes this site's own bills only:
// another site's bills are that site's history, which only it cleans, and
// one deleted here would come back with its next change, or its accounts
// here would miss the change. This site's own bills stay at the other site
// as its copy, and no road brings a site its own rows back. (The log has no
// department: it is this database's own.)
QString ownBillsOnly(const CleanupKind& k) {
  return k.lines.isEmpty() ? QString() : QStringLiteral(" and not zandor_other_site(store_no1)");
}

Sql whereOf(const CleanupKind& k, const CleanupFilter& f) {
  Sql s{QStringLiteral(" from %1 where %2").arg(k.table, k.condition) + ownBillsOnly(k), {}};
  addTerms(s, k.dateColumn, f.from, f.to);
  if (!f.number.trimmed().isEmpty()) {
    s.text += QStringLiteral(" and %1 = ?").arg(k.numberColumn);
    s.params << f.number.trimmed();
  }
  if (!k.partnerColumn.isEmpty() && !f.partner.trimmed().isEmpty()) {
    s.text += QStringLiteral(" and upper(%1) = upper(?)").arg(k.partnerColumn);
    s.params << f.partner.trimmed();
  }
  return s;
}

const QString kLogSql =
    QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())");

// The settlement lines (and rounding rests) that name a bill of `table`:
// they go with the bill, so no receipt or payment line points at nothing.
struct Settled {
  QString lines;  // settlement line table, empty for none
  QString side;   // PAID_ROUNDING.SIDE
};
Settled settledBy(const QString& table) {
  if (table.compare(QLatin1String("sal_sellmaster"), Qt::CaseInsensitive) == 0)
    return {QStringLiteral("arp_recedetail"), QStringLiteral("S")};
  if (table.compare(QLatin1String("pur_loadmaster"), Qt::CaseInsensitive) == 0)
    return {QStringLiteral("arp_paydetail"), QStringLiteral("P")};
  return {};
}

// Line tables whose lines the stock rules book (counts included).
bool movesStock(const QString& lines) {
  static const QStringList tables{QStringLiteral("pur_loaddetail"), QStringLiteral("sal_selldetail"),
                                  QStringLiteral("sal_hiredetail"), QStringLiteral("inv_exchdetail"),
                                  QStringLiteral("inv_checkdetail1")};
  return tables.contains(lines.toLower());
}
// Deletes the headers `where` selects and, when the kind has them, their
// lines and the settlement lines that name them.
bool deleteWithLines(TbtAdoQuery& q, const CleanupKind& k, const Sql& where, CleanupResult& r) {
  if (k.lines.isEmpty()) {
    if (!q.OpenSQL(QStringLiteral("with h as (delete%1 returning 1) select count(*) from h").arg(where.text),
                   where.params) ||
        q.eof())
      return false;
    r.headers += q.value(0).toInt();
    return true;
  }
  // The bills are taken once, held in the order a save of a changed bill
  // takes them; what follows deletes exactly these. Their lines go first, in
  // a statement of their own: the rules that keep the lines' sums per bill
  // read a line's bill as the line goes (and a bill's lines as the bill
  // goes), and in one statement each finds the other gone already, so the
  // monthly sums kept the deleted sales.
  const QString bills = QStringLiteral("zandor_cleanup_bills");
  const QString taken = QStringLiteral(" in (select n from ") + bills + u')';
  if (!q.RunSQL(QStringLiteral("drop table if exists pg_temp.") + bills) ||
      !q.RunSQL(QStringLiteral("create temporary table %1 (n varchar) on commit drop").arg(bills)) ||
      !q.RunSQL(QStringLiteral("insert into %1 select n from (select %2 as n%3 order by %2 for update) x")
                    .arg(bills, k.numberColumn, where.text),
                where.params) ||
      // (no table file brings them back: SYS_CLEANED)
      !q.RunSQL(QStringLiteral("insert into sys_cleaned (tbl, key1) select upper(?), n from %1 on conflict do nothing")
                    .arg(bills),
                {k.table}))
    return false;
  // Deleted lines give no stock back, so the stock rows stay as they are;
  // what they stand at is booked as a snapshot of every row of the books
  // on the deleted lines (counts included), or the recalculation would
  // rebuild them from what is left.
  if (movesStock(k.lines) &&
      !q.RunSQL(QStringLiteral("select zandor_stock_snapshot(array(select distinct book_id from %1 where %2%3 "
                               "and book_id is not null), '系统数据整理')")
                    .arg(k.lines, k.numberColumn, taken)))
    return false;
  // what the deleted sales put on their members and clients stays there
  if (!carrySalesBeforeDeletion(q, k.table, QStringLiteral(" from %1 where %2%3").arg(k.table, k.numberColumn, taken), {}))
    return false;
  // what deleted receipts and payments paid stays paid on the bills they
  // paid, through a rebuild of the paid amounts too
  const bool receipts = k.table.compare(QLatin1String("arp_rece"), Qt::CaseInsensitive) == 0;
  if ((receipts || k.table.compare(QLatin1String("arp_pay"), Qt::CaseInsensitive) == 0) &&
      !q.RunSQL(QStringLiteral("select zandor_carry_paid(?, array(select n from %1))").arg(bills), {receipts}))
    return false;
  // a return's fee taken from the balance stays as the member paid it
  if (k.table.compare(QLatin1String("sal_hiremaster"), Qt::CaseInsensitive) == 0 &&
      !q.RunSQL(QStringLiteral("select zandor_mark_bill_money(array(select n from %1))").arg(bills)))
    return false;
  if (!q.OpenSQL(QStringLiteral("with l as (delete from %1 where %2%3 returning 1) select count(*) from l")
                     .arg(k.lines, k.numberColumn, taken)) ||
      q.eof())
    return false;
  r.lines += q.value(0).toInt();
  QString sql;
  const Settled st = settledBy(k.table);
  if (st.lines.isEmpty())
    sql = QStringLiteral("with h as (delete from %1 where %2%3 returning 1) select count(*) as heads, 0 as settled from h")
              .arg(k.table, k.numberColumn, taken);
  else
    sql = QStringLiteral("with h as (delete from %1 where %2%3 returning %2), "
                         "s as (delete from %4 where outno in (select %2 from h) returning 1), "
                         "r as (delete from paid_rounding where side = '%5' and order_no in (select %2 from h)), "
                         "c as (delete from paid_carried where side = '%5' and order_no in (select %2 from h)) "
                         "select (select count(*) from h) as heads, (select count(*) from s) as settled")
              .arg(k.table, k.numberColumn, taken, st.lines, st.side);
  if (!q.OpenSQL(sql) || q.eof()) return false;
  r.headers += q.toInt(QStringLiteral("heads"));
  r.settled += q.toInt(QStringLiteral("settled"));
  return true;
}

// What the bills `where` selects still carry: unpaid amounts (sales bills
// other than retail, goods receipts), open order lines, books on them.
QStringList carriesOf(const CleanupKind& k, const Sql& where) {
  QStringList out;
  TbtAdoQuery q;
  const QString t = k.table.toLower();
  if (t == QLatin1String("sal_sellmaster") || t == QLatin1String("pur_loadmaster")) {
    const QString retail = t == QLatin1String("sal_sellmaster") ? QStringLiteral(" and not zandor_is_retail(ctype)")
                                                                : QString();
    if (q.OpenSQL(QStringLiteral("select count(*) filter (where money_s + other_fee - paid <> 0%1) as n, "
                                 "coalesce(sum(money_s + other_fee - paid) filter (where money_s + other_fee - paid <> 0%1), 0)::text as owed, "
                                 "coalesce(sum(book_sum), 0) as books")
                      .arg(retail) + where.text,
                  where.params) &&
        !q.eof()) {
      if (q.toInt(QStringLiteral("n")) > 0)
        out << QStringLiteral("%1张单据还有未结金额，合计%2元").arg(q.toInt(QStringLiteral("n"))).arg(q.str(QStringLiteral("owed")));
      if (q.toLongLong(QStringLiteral("books")) != 0)
        out << QStringLiteral("单据上的图书数量合计%1册（删除后不退回库存）").arg(q.toLongLong(QStringLiteral("books")));
    }
  } else if (t == QLatin1String("pur_ordermaster") || t == QLatin1String("sal_ordermaster")) {
    const QString lines = t == QLatin1String("pur_ordermaster") ? QStringLiteral("pur_orderdetail") : QStringLiteral("sal_orderdetail");
    const QString done = t == QLatin1String("pur_ordermaster") ? QStringLiteral("inqty") : QStringLiteral("outqty");
    if (q.OpenSQL(QStringLiteral("select count(distinct d.order_no) as n, count(*) as l, coalesce(sum(d.number - d.%1), 0) as qty "
                                 "from %2 d where d.number > d.%1 and d.order_no in (select order_no%3)")
                      .arg(done, lines, where.text),
                  where.params) &&
        !q.eof() && q.toInt(QStringLiteral("n")) > 0)
      out << QStringLiteral("%1张订单还有未完成的订单明细%2行，共%3册")
                 .arg(q.toInt(QStringLiteral("n")))
                 .arg(q.toInt(QStringLiteral("l")))
                 .arg(q.toLongLong(QStringLiteral("qty")));
  }
  return out;
}

// One bulk step with this transaction's rules off: deleting a bill gives
// no stock back and moves no account, as the warning says; other
// workstations keep their rules, and a stocktake's begin or end, a merge or
// another cleanup waits for this one (or this one for it).
CleanupResult inCleanupTransaction(const QString& what, const std::function<bool(TbtAdoQuery&, CleanupResult&)>& work) {
  CleanupResult r;
  const QString op = AppState().OperatorName;
  QString error;
  const bool ok = db::runBulkStep(
      db::main(), {QStringLiteral("系统数据整理"), true},
      [&] {
        r = CleanupResult{};
        TbtAdoQuery q;
        // written after the deletes, so a run that deletes today's log keeps its own rows
        const bool done =
            work(q, r) && q.RunSQL(kLogSql, {QStringLiteral("屏蔽触发器"), QStringLiteral("***屏蔽触发器***"), op}) &&
            q.RunSQL(kLogSql, {QStringLiteral("系统数据整理"),
                               QStringLiteral("%1:%2单%3行").arg(what).arg(r.headers).arg(r.lines).left(50), op}) &&
            q.RunSQL(kLogSql, {QStringLiteral("还原触发器"), QStringLiteral("***还原触发器***"), op});
        // a refusal the work gave (a bill that still has books) is said as it is
        if (!done && r.message.isEmpty() && !db::lostDeadlock(db::main()))
          error = QStringLiteral("操作不成功!\n") + q.lastError();
        return done;
      },
      &error);
  if (!ok) {
    if (r.message.isEmpty()) r.message = error;
    r.headers = r.lines = r.settled = 0;
    return r;
  }
  r.ok = true;
  return r;
}

QList<CleanupKind> allSteps() {
  auto step = [](const char* table, const char* cond, const char* date, const char* number, const char* lines) {
    CleanupKind k;
    k.table = QString::fromLatin1(table);
    k.condition = QString::fromLatin1(cond);
    k.dateColumn = QString::fromLatin1(date);
    k.numberColumn = QString::fromLatin1(number);
    k.lines = QString::fromLatin1(lines);
    return k;
  };
  return {step("pur_loadmaster", "ctype<>'0'", "order_date", "order_no", "pur_loaddetail"),
          step("sal_sellmaster", "ctype<>'0'", "order_date", "order_no", "sal_selldetail"),
          step("pur_ordermaster", "order_no<>'1'", "order_date", "order_no", "pur_orderdetail"),
          step("sal_ordermaster", "order_no<>'1'", "order_date", "order_no", "sal_orderdetail"),
          step("sal_hiremaster", "ctype='L'", "order_date", "order_no", "sal_hiredetail"),
          step("sal_hiremaster", "ctype='R'", "order_date", "order_no", "sal_hiredetail"),
          step("arp_pay", "billno<>'1'", "InsertDate", "billno", "arp_paydetail"),
          step("arp_rece", "billno<>'1'", "InsertDate", "billno", "arp_recedetail"),
          step("SYS_LOGNEW", "log_id<>0", "op_date", "order_no", ""),
          step("inv_exchmaster", "order_no<>'0'", "order_date", "order_no", "inv_exchdetail"),
          step("inv_check", "order_no<>'0'", "order_date", "order_no", "inv_checkdetail1")};
}

}  // namespace

const QList<CleanupKind>& cleanupKinds() {
  static const QList<CleanupKind> kinds = [] {
    auto k = [](const char* caption, const char* table, const char* cond, const char* date, const char* number,
                Check check, const char* partner, PartyKind picker, const char* lines) {
      return CleanupKind{QString::fromUtf8(caption), QString::fromLatin1(table), QString::fromLatin1(cond),
                         QString::fromLatin1(date),  QString::fromLatin1(number), check,
                         QString::fromLatin1(partner), picker, QString::fromLatin1(lines)};
    };
    const auto S = PartyKind::Supplier, C = PartyKind::Client, N = PartyKind::None;
    return QList<CleanupKind>{
        k("进货", "pur_loadmaster", "ctype='L'", "order_date", "order_no", Check::Quantity, "CLIENT_ID", S, "pur_loaddetail"),
        k("进退", "pur_loadmaster", "ctype='R'", "order_date", "order_no", Check::Quantity, "CLIENT_ID", S, "pur_loaddetail"),
        k("销售", "sal_sellmaster", "ctype='L'", "order_date", "order_no", Check::Quantity, "CLIENT_ID", C, "sal_selldetail"),
        k("销退", "sal_sellmaster", "ctype='R'", "order_date", "order_no", Check::Quantity, "CLIENT_ID", C, "sal_selldetail"),
        k("零售", "sal_sellmaster", "ctype='T'", "order_date", "order_no", Check::Quantity, "CLIENT_ID", C, "sal_selldetail"),
        k("收款", "arp_rece", "billno<>'1'", "InsertDate", "billno", Check::Amount, "CUSTNO", C, "arp_recedetail"),
        k("付款", "arp_pay", "billno<>'1'", "InsertDate", "billno", Check::Amount, "CUSTNO", S, "arp_paydetail"),
        k("报订", "pur_ordermaster", "order_no<>'1'", "order_date", "order_no", Check::Quantity, "CLIENT_ID", S,
          "pur_orderdetail"),
        k("收订", "sal_ordermaster", "order_no<>'1'", "order_date", "order_no", Check::Quantity, "CLIENT_ID", C,
          "sal_orderdetail"),
        k("租书", "sal_hiremaster", "ctype='L'", "order_date", "order_no", Check::Quantity, "", N, "sal_hiredetail"),
        k("还书", "sal_hiremaster", "ctype='R'", "order_date", "order_no", Check::Quantity, "", N, "sal_hiredetail"),
        // the log keeps a bill's number in ORDER_NO: a number narrows to its rows
        k("日志", "SYS_LOGNEW", "log_id<>0", "op_date", "order_no", Check::None, "", N, ""),
        k("调拨", "inv_exchmaster", "order_no<>'1'", "order_date", "order_no", Check::Quantity, "", N, "inv_exchdetail"),
        k("盘点", "inv_check", "order_no<>'1'", "order_date", "order_no", Check::Quantity, "", N, "inv_checkdetail1")};
  }();
  return kinds;
}

int CountCleanup(int kind, const CleanupFilter& f) {
  const Sql w = whereOf(cleanupKinds().at(kind), f);
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select count(*)") + w.text, w.params) || q.eof()) return -1;
  return q.value(0).toInt();
}

namespace {
// The refusal of a bill deleted by number while its quantity (or amount)
// total is not 0, read on `q` (inside the delete's transaction, with the
// bill locked, when `lock`).
QString checkOn(TbtAdoQuery& q, const CleanupKind& k, const CleanupFilter& f, bool lock) {
  if (f.number.trimmed().isEmpty() || k.check == Check::None) return {};
  if (!q.OpenSQL(QStringLiteral("select exists (select 1 from %1 where %2 and %3 = ? and zandor_other_site(store_no1))")
                     .arg(k.table, k.condition, k.numberColumn),
                 {f.number.trimmed()}) ||
      q.eof())
    return QStringLiteral("操作不成功!");
  if (q.value(0).toBool())
    return QStringLiteral("单据%1是其他门店的单据，只能在其所属门店删除！").arg(f.number.trimmed());
  const QString column = k.check == Check::Amount ? QStringLiteral("amount") : QStringLiteral("book_sum");
  // the number as it will be deleted (trimmed); no match sums to 0
  if (lock && !q.OpenSQL(QStringLiteral("select 1 from %1 where %2 and %3 = ? for update")
                             .arg(k.table, k.condition, k.numberColumn),
                         {f.number.trimmed()}))
    return QStringLiteral("操作不成功!");
  if (!q.OpenSQL(QStringLiteral("select coalesce(sum(%1), 0) <> 0 as open from %2 where %3 and %4 = ?")
                     .arg(column, k.table, k.condition, k.numberColumn),
                 {f.number.trimmed()}) ||
      q.eof())
    return QStringLiteral("操作不成功!");
  if (!q.value(0).toBool()) return {};
  return k.check == Check::Amount ? QStringLiteral("请先把收款总金额改为0!") : QStringLiteral("请先把数量改为0!");
}
}  // namespace

QString CleanupCheck(int kind, const CleanupFilter& f) {
  TbtAdoQuery q;
  return checkOn(q, cleanupKinds().at(kind), f, false);
}

QStringList CleanupCarries(int kind, const CleanupFilter& f) {
  const CleanupKind& k = cleanupKinds().at(kind);
  return carriesOf(k, whereOf(k, f));
}

CleanupResult DeleteCleanup(int kind, const CleanupFilter& f) {
  const CleanupKind& k = cleanupKinds().at(kind);
  return inCleanupTransaction(k.caption, [&](TbtAdoQuery& q, CleanupResult& r) {
    // decided inside the delete's transaction with the bill locked: a save
    // that gives it books back meanwhile waits, or is seen here
    r.message = checkOn(q, k, f, true);
    if (!r.message.isEmpty()) return false;
    return deleteWithLines(q, k, whereOf(k, f), r);
  });
}

int CountCleanupAll(std::optional<QDate> from, std::optional<QDate> to) {
  int n = 0;
  TbtAdoQuery q;
  for (const CleanupKind& k : allSteps()) {
    Sql s{QStringLiteral("select count(*) from %1 where %2").arg(k.table, k.condition) + ownBillsOnly(k), {}};
    addTerms(s, k.dateColumn, from, to);
    if (!q.OpenSQL(s.text, s.params) || q.eof()) return -1;
    n += q.value(0).toInt();
  }
  return n;
}

QStringList CleanupCarriesAll(std::optional<QDate> from, std::optional<QDate> to) {
  QStringList out;
  for (const CleanupKind& k : allSteps()) {
    Sql s{QStringLiteral(" from %1 where %2").arg(k.table, k.condition) + ownBillsOnly(k), {}};
    addTerms(s, k.dateColumn, from, to);
    out << carriesOf(k, s);
  }
  return out;
}

CleanupResult DeleteCleanupAll(std::optional<QDate> from, std::optional<QDate> to) {
  return inCleanupTransaction(QStringLiteral("按时间一键删除"), [&](TbtAdoQuery& q, CleanupResult& r) {
    for (const CleanupKind& k : allSteps()) {
      Sql s{QStringLiteral(" from %1 where %2").arg(k.table, k.condition) + ownBillsOnly(k), {}};
      addTerms(s, k.dateColumn, from, to);
      if (!deleteWithLines(q, k, s, r)) return false;
    }
    return true;
  });
}

}  // namespace zandor::admin

using namespace zandor::admin;

TFSysDel::TFSysDel(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("系统数据整理"));
  auto* lay = new QVBoxLayout(this);
  auto* kinds = new QGridLayout;
  RadioBillName = new QButtonGroup(this);
  for (int i = 0; i < cleanupKinds().size(); ++i) {
    auto* b = new QRadioButton(cleanupKinds().at(i).caption, this);
    RadioBillName->addButton(b, i);
    kinds->addWidget(b, i / 7, i % 7);
  }
  RadioBillName->button(0)->setChecked(true);
  lay->addLayout(kinds);

  auto* grid = new QGridLayout;
  FromDateCheck = new QCheckBox(QStringLiteral("从"), this);
  dtBegin = new QDateEdit(QDate::currentDate(), this);
  ToDateCheck = new QCheckBox(QStringLiteral("到"), this);
  dtEnd = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {dtBegin, dtEnd}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    d->setEnabled(false);
  }
  connect(FromDateCheck, &QCheckBox::toggled, dtBegin, &QWidget::setEnabled);
  connect(ToDateCheck, &QCheckBox::toggled, dtEnd, &QWidget::setEnabled);
  edtBillno = new QLineEdit(this);
  wwDBDlgClient = new QLineEdit(this);
  wwDBDlgClient->setToolTip(QStringLiteral("可以输入简拼,代码,名称的部分进行模糊查询"));
  btnClient = new QPushButton(QStringLiteral("对方单位"), this);
  btnClient->setAutoDefault(false);
  DBClientTxt = new QLabel(this);
  EdtPass = new QLineEdit(this);
  EdtPass->setEchoMode(QLineEdit::Password);
  grid->addWidget(FromDateCheck, 0, 0);
  grid->addWidget(dtBegin, 0, 1);
  grid->addWidget(ToDateCheck, 0, 2);
  grid->addWidget(dtEnd, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("单号"), this), 1, 0);
  grid->addWidget(edtBillno, 1, 1);
  grid->addWidget(btnClient, 1, 2);
  grid->addWidget(wwDBDlgClient, 1, 3);
  grid->addWidget(DBClientTxt, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("执行密码"), this), 2, 0);
  grid->addWidget(EdtPass, 2, 1);
  lay->addLayout(grid);

  auto* bar = new QHBoxLayout;
  btnBackup = new QPushButton(QStringLiteral("先备份数据"), this);
  btnDelete = new QPushButton(QStringLiteral("开始删除"), this);
  btnDeleteAll = new QPushButton(QStringLiteral("按时间一键删除以上所有单据"), this);
  for (QPushButton* b : {btnBackup, btnDelete, btnDeleteAll}) {
    b->setAutoDefault(false);
    bar->addWidget(b);
  }
  bar->addStretch();
  lay->addLayout(bar);
  btnBackup->setEnabled(zandor::isFormRegistered(QStringLiteral("TFBackCab")));
  for (const char* note : {"1.删除单个单据前先将数量改为0再删除!否则系统会提示改为0",
                           "再删除！按单号删除单张单可以回滚到开单以前的库存！",
                           "2.此操作会影响书店的库存历史查询，数据不准本公司概不负责！",
                           "删除以前请先备份数据。"}) {
    auto* l = new QLabel(QString::fromUtf8(note), this);
    l->setStyleSheet(QStringLiteral("color: red"));
    lay->addWidget(l);
  }
  connect(btnDelete, &QPushButton::clicked, this, &TFSysDel::btnDeleteClick);
  connect(btnDeleteAll, &QPushButton::clicked, this, &TFSysDel::btnDeleteAllClick);
  connect(btnClient, &QPushButton::clicked, this, &TFSysDel::btnClientClick);
  connect(btnBackup, &QPushButton::clicked, this, [this] {
    QWidget* w = zandor::CreateForm(QStringLiteral("TFBackCab"), this);
    if (auto* d = qobject_cast<QDialog*>(w)) d->exec();
    delete w;
  });
}

CleanupFilter TFSysDel::filter() const {
  CleanupFilter f;
  if (FromDateCheck->isChecked()) f.from = dtBegin->date();
  if (ToDateCheck->isChecked()) f.to = dtEnd->date();
  f.number = edtBillno->text();
  f.partner = wwDBDlgClient->text();
  return f;
}

bool TFSysDel::allowed(const char* passwordKey) {
  if (AppState().OperatorID != QLatin1String("01")) {
    ShowWarning(QStringLiteral("只有管理员才能执行这个操作!"));
    return false;
  }
  if (!ExecPasswordOk(QString::fromLatin1(passwordKey), EdtPass->text())) {
    ShowWarning(QStringLiteral("请输入准确的执行密码!"));
    return false;
  }
  return true;
}

namespace {
// "\n要删除的单据中：" and what they still carry, one per line; empty when nothing.
QString carriesText(const QStringList& carries) {
  if (carries.isEmpty()) return {};
  return QStringLiteral("\n要删除的单据中：\n") + carries.join(QStringLiteral("；\n")) + QStringLiteral("。");
}
QString doneText(const CleanupResult& r) {
  QString t = QStringLiteral("操作成功!已删除%1张（条），明细%2行").arg(r.headers).arg(r.lines);
  if (r.settled > 0) t += QStringLiteral("，收付款明细%1行").arg(r.settled);
  return t + QStringLiteral("。");
}
const QString kWarning = QStringLiteral(
    "是否进行永久性数据删除,数据删除后将不能恢复！您执行这个操作本公司已默认你接受以下红字警告！");
}

void TFSysDel::btnDeleteClick() {
  if (!allowed(kExecPassShort)) return;
  const int kind = RadioBillName->checkedId();
  const CleanupFilter f = filter();
  const QString refused = CleanupCheck(kind, f);
  if (!refused.isEmpty()) {
    ShowWarning(refused);
    return;
  }
  const int n = CountCleanup(kind, f);
  if (n < 0) {
    ShowError(QStringLiteral("操作不成功!"));
    return;
  }
  if (!AskYesNo(kWarning + carriesText(CleanupCarries(kind, f)) +
                    QStringLiteral("\n将删除%1：%2张（条）。").arg(cleanupKinds().at(kind).caption).arg(n),
                QStringLiteral("警告")))
    return;
  const CleanupResult r = DeleteCleanup(kind, f);
  if (r.ok)
    ShowInfo(doneText(r));
  else if (r.message == QLatin1String("请先把数量改为0!") || r.message == QLatin1String("请先把收款总金额改为0!"))
    ShowWarning(r.message);
  else
    ShowError(r.message);
}

void TFSysDel::btnDeleteAllClick() {
  if (!allowed(kExecPassLong)) return;
  const CleanupFilter f = filter();
  const int n = CountCleanupAll(f.from, f.to);
  if (n < 0) {
    ShowError(QStringLiteral("操作不成功!"));
    return;
  }
  if (!AskYesNo(kWarning + carriesText(CleanupCarriesAll(f.from, f.to)) +
                    QStringLiteral("\n将删除所有单据和日志：%1张（条）。").arg(n),
                QStringLiteral("警告")))
    return;
  const CleanupResult r = DeleteCleanupAll(f.from, f.to);
  if (r.ok)
    ShowInfo(doneText(r));
  else
    ShowError(r.message);
}

void TFSysDel::btnClientClick() {
  const zandor::PartyKind picker = cleanupKinds().at(RadioBillName->checkedId()).picker;
  if (picker == zandor::PartyKind::None) return;
  if (auto pick = zandor::PickParty(picker, wwDBDlgClient->text().trimmed(), this)) {
    wwDBDlgClient->setText(pick->code);
    DBClientTxt->setText(pick->name);
  }
}
