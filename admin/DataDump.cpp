#include "admin/DataDump.h"
#include "admin/ExchangeClash.h"
#include "admin/ReceivedRows.h"
#include "admin/TouchedAccounts.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>


#include "foundation/BookIds.h"
#include "foundation/BulkStep.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/PgCopy.h"
#include "foundation/Query.h"
#include "foundation/SchemaInstaller.h"
#include "foundation/Settings.h"

namespace zandor::admin {

namespace {

constexpr qint64 kDumpLockKey = 0x5A5844554D50LL;  // one dump run per destination at a time
const QString kFrom = QStringLiteral("current_setting('zandor.dump_from')::timestamp");
const QString kTo = QStringLiteral("current_setting('zandor.dump_to')::timestamp");

bool plainName(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
  return re.match(s).hasMatch();
}

// What a copy needs to know of a table at one database.
struct Shape {
  QStringList columns;  // lower case, table order
  QStringList fill;     // identity, generated, the stock booking number: each database numbers its own
  QList<QStringList> uniques;  // primary key first
  bool has(const QString& c) const { return columns.contains(c.toLower()); }
};

bool shapeOf(QSqlDatabase db, const QString& table, Shape& s, QString* error) {
  s = Shape();
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select a.attname::text as name, (a.attidentity <> '' or a.attgenerated <> '' or a.attname = 'stock_seq') as fill "
                                "from pg_attribute a where a.attrelid = to_regclass(?) and a.attnum > 0 "
                                "and not a.attisdropped order by a.attnum"),
                 {table.toLower()}) ||
      q.isEmpty()) {
    if (error) *error = q.lastError().isEmpty() ? table : q.lastError();
    return false;
  }
  for (; !q.eof(); q.next()) {
    s.columns << q.str(QStringLiteral("name"));
    if (q.value(QStringLiteral("fill")).toBool()) s.fill << s.columns.last();
  }
  if (!q.OpenSQL(QStringLiteral("select array_to_string(array(select a.attname::text from unnest(i.indkey) with ordinality k(n, o) "
                                "join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.n order by k.o), ',') as cols "
                                "from pg_index i where i.indrelid = to_regclass(?) and i.indisunique "
                                "and i.indpred is null and i.indexprs is null order by i.indisprimary desc, i.indexrelid"),
                 {table.toLower()})) {
    if (error) *error = q.lastError();
    return false;
  }
  for (; !q.eof(); q.next()) s.uniques << q.str(QStringLiteral("cols")).split(QLatin1Char(','));
  return true;
}

// A department code as rows carry it: blank and "0" mean none.
QString departmentOf(const QString& code) {
  const QString c = code.trimmed();
  return c == QLatin1String("0") ? QString() : c;
}

QString prefixed(const QStringList& cols, const QString& prefix) {
  QStringList out;
  for (const QString& c : cols) out << prefix + c;
  return out.join(QStringLiteral(", "));
}

bool run(QSqlDatabase db, const QString& sql, const QVariantList& params, QString* error) {
  TbtQuery q(db);
  if (q.RunSQL(sql, params)) return true;
  if (error) *error = q.lastError();
  return false;
}

// The order figures a load leaves to this database's rules: a customer
// order line's OUTQTY and a purchase order line's INQTY are what the sales
// and receipt lines here bring (admin/schema/925_exchange_rules.sql, as the
// site exchange derives them). A sales line names its order line
// (ORDER_LINE) by the order line's SELF_ADDID, each database's own number:
// in the dump database it names the line by its SEQ_NO in the order, and on
// loading it names this database's line again. A bill's lines are replaced
// as a whole, so a customer order's lines come back with new numbers here;
// this site's sales lines naming them are named again as well. Before the
// received rows of `table` (staged as s, `received` their selection) are
// written: the orders they touch (zd_orders, side S or P), and the sales
// lines to be named (zd_deliv: bill, sequence, order, order line sequence).
bool noteOrderFigures(QSqlDatabase db, const QString& table, const QString& received, QString* error) {
  const auto orders = [&](const char* side, const QString& from, const QString& column) {
    return run(db,
               QStringLiteral("insert into zd_orders select distinct '") + QLatin1String(side) +
                   QStringLiteral("', x.o from (select ") + column + QStringLiteral(" as o ") + from +
                   QStringLiteral(") x where coalesce(x.o, '') <> ''"),
               {}, error);
  };
  // the lines of the received bills that the load replaces
  const auto replaced = [&](const QString& t) {
    return QStringLiteral(" from ") + t + QStringLiteral(" d where d.order_no in (select s.order_no") + received +
           QLatin1Char(')');
  };
  if (table == QLatin1String("SAL_SELLDETAIL"))
    return orders("S", replaced(table), QStringLiteral("d.fstr1")) && orders("S", received, QStringLiteral("s.fstr1")) &&
           run(db,
               QStringLiteral("insert into zd_deliv select s.order_no, s.seq_no, s.fstr1, s.order_line") + received +
                   QStringLiteral(" and coalesce(s.fstr1, '') <> '' and s.order_line is not null"),
               {}, error) &&
           run(db, QStringLiteral("update zd_stage set order_line = null where order_line is not null"), {}, error);
  if (table == QLatin1String("SAL_ORDERDETAIL"))
    return orders("S", received, QStringLiteral("s.order_no")) &&
           run(db,
               QStringLiteral("insert into zd_deliv select l.order_no, l.seq_no, l.fstr1, o.seq_no from sal_selldetail l "
                              "join sal_orderdetail o on o.self_addid = l.order_line and o.order_no = l.fstr1 "
                              "where l.fstr1 <> '' and o.order_no in (select s.order_no") +
                   received + QLatin1Char(')'),
               {}, error);
  if (table == QLatin1String("PUR_LOADDETAIL"))
    return orders("P", replaced(table), QStringLiteral("d.fstr1")) && orders("P", received, QStringLiteral("s.fstr1"));
  if (table == QLatin1String("PUR_ORDERDETAIL")) return orders("P", received, QStringLiteral("s.order_no"));
  return true;
}

// Once every table is in: the sales lines named, the orders summed again.
bool rederiveOrderFigures(QSqlDatabase db, QString* error) {
  return run(db,
             QStringLiteral("select zandor_name_order_lines(array_agg(o), array_agg(q), array_agg(fo), array_agg(oseq)) "
                            "from zd_deliv"),
             {}, error) &&
         run(db,
             QStringLiteral("select zandor_rederive_deliveries(array(select o from zd_orders where side = 'S')), "
                            "zandor_rederive_received(array(select o from zd_orders where side = 'P'))"),
             {}, error);
}

// The rows the other site deleted (its deletion log, zd_gone, as the dump
// carries it) go here as well, before this site's figures are rebuilt: a
// row of `table` whose key the log names and that still carries the
// deleting site's department, unless a row of that key came in again
// (staged as zd_stage); a line of a bill whose deletion the log names once
// the bill is gone here. This site's own rows are never deleted. The
// accounts they moved are noted for the rebuild.
bool deleteGone(QSqlDatabase db, const QString& table, const QString& master, const QString& key, bool lines,
                bool hasDept, bool hasBook, QString* error) {
  QString rows;
  if (lines) {
    rows = QStringLiteral(" from ") + table + QStringLiteral(" s where s.") + key +
           QStringLiteral("::text in (select g.key1 from zd_gone g where g.tbl = '") + master +
           QStringLiteral("') and not exists (select 1 from ") + master + QStringLiteral(" h where h.") + key +
           QStringLiteral(" = s.") + key + QLatin1Char(')');
  } else if (hasDept) {
    const QString dept = departmentIn(QStringLiteral("s.store_no1"));
    rows = QStringLiteral(" from ") + table + QStringLiteral(" s join zd_gone g on g.tbl = '") + table +
           QStringLiteral("' and g.key1 = s.") + key + QStringLiteral("::text and g.store_no1 = ") + dept +
           QStringLiteral(" where ") + dept + QStringLiteral(" <> current_setting('zandor.dump_own') "
           "and not exists (select 1 from zd_stage x where x.") + key + QStringLiteral(" = s.") + key + QLatin1Char(')') +
           QStringLiteral(" and not exists (select 1 from pg_temp.zd_older o where o.tbl = '") + table +
           QStringLiteral("' and o.k = s.") + key + QStringLiteral("::text)");
  } else {
    return true;
  }
  // lines of a deleted bill go with the rules off: their books' stock rows
  // are booked in the load's snapshot, as the lines it writes are
  if (lines && hasBook &&
      !run(db, QStringLiteral("insert into zd_books select s.book_id") + rows + QStringLiteral(" and s.book_id is not null"),
           {}, error))
    return false;
  for (const auto& [kind, k] : accountsMoved(table))
    if (!run(db, QStringLiteral("insert into zd_touched select ?, k from (select ") + k + QStringLiteral(" as k") + rows +
                     QStringLiteral(") x where k is not null"),
             {QString(accountLeft(table, kind))}, error))
      return false;
  return run(db, QStringLiteral("delete from ") + table + QStringLiteral(" d where d.ctid in (select s.ctid") + rows +
                     QLatin1Char(')'),
             {}, error);
}

// Books, clients and suppliers the other site merged away or gave another
// key (its deletion log, zd_gone, names the new key in KEY2): the merge or
// the rename is made here as well, through the rules the site exchange
// replays it with, before any row of the dump is written: the received
// stock rows and lines then name the kept record, and none is counted
// twice by a merge made after them.
bool followRenames(QSqlDatabase db, QString* error) {
  return run(db,
             QStringLiteral("select zandor_follow_renames(tbl, array_agg(key1 order by id), array_agg(key2 order by id), "
                            "current_setting('zandor.dump_own')) from zd_gone "
                            "where tbl in ('BAS_BOOKINFO', 'BAS_CLIENT', 'BAS_PROVIDE') and coalesce(key2, '') <> '' "
                            "group by tbl order by tbl"),
             {}, error);
}

// The received rows (zd_stage s, not this site's own) that their site
// deleted after the version dumped, as this site was told by an earlier
// road (zandor_gone_since): left out as older. `here` is the table whose
// deletion counts (a line's bill's), `key` its key column in the stage.
bool leaveOutGone(QSqlDatabase db, const QString& here, const QString& key, const QString& recvOwn, qint64* older,
                  QString* error) {
  *older = 0;
  if (key.isEmpty()) return true;
  TbtQuery q(db);
  if (!q.RunSQL(QStringLiteral("delete from zd_stage s where not ") + recvOwn + QStringLiteral(" and zandor_gone_since('") +
                here + QStringLiteral("', s.") + key + QStringLiteral("::text, s.zd_age)"))) {
    if (error) *error = q.lastError();
    return false;
  }
  *older = qMax(0, q.rowsAffected());
  return true;
}

// The other site's deletions of rows of `table` (key column `key`; not a
// bill's lines, which go with their bill) the dump carried (zd_gone), once
// the load is written, are noted here for the keys gone here, so that a
// dump or a table file older than they are does not put the rows back
// later. (A logged key the site holds again, or a row this site holds
// under it, is no deletion of a row here.)
bool noteGone(QSqlDatabase db, const QString& table, const QString& key, QString* error) {
  return run(db,
             QStringLiteral("select zandor_note_gone(g.tbl, json_agg(json_build_object('k', g.key1, 't', g.t)), g.store_no1) "
                            "from zd_gone g where g.tbl = '") + table +
                 QStringLiteral("' and g.store_no1 is distinct from current_setting('zandor.dump_own') "
                                "and not exists (select 1 from zd_stage x where x.") + key +
                 QStringLiteral("::text = g.key1) and not exists (select 1 from ") + table + QStringLiteral(" d where d.") + key +
                 QStringLiteral("::text = g.key1) group by g.tbl, g.store_no1"),
             {}, error);
}

// One row of SYS_TABLEDE.
struct Entry {
  QString table;
  QString caption;
  bool hasDate = false;
  QString dateColumn;
  QString master;
};

// The received rows (zd_stage s, not this site's own) whose version here
// is newer are left out before anything is noted or written: a dump made
// before a correction that a later road has carried since must not put the
// old row back. `here` is the table whose row is the version (a line's is
// its bill's), `match` finds it (d); s.zd_age is the dumped version's time.
// The keys left out (`key` of `table`) are listed in zd_older: such a row
// did come in again, so a deletion of its key the other site logged before
// is not one of the row here.
bool leaveOutOlder(QSqlDatabase db, const QString& table, const QString& key, const QString& here, const QString& match,
                   const QString& recvOwn, qint64* older, QString* error) {
  TbtQuery q(db);
  if (!q.RunSQL(QStringLiteral("with gone as (delete from zd_stage s where not ") + recvOwn +
                QStringLiteral(" and exists (select 1 from ") + here + QStringLiteral(" d where ") + match +
                QStringLiteral(" and ") + olderThanHere(QStringLiteral("s.zd_age"), QStringLiteral("d.lastuptime")) +
                QStringLiteral(") returning ") + (key.isEmpty() ? QStringLiteral("null::text") : QStringLiteral("s.") + key + QStringLiteral("::text")) +
                QStringLiteral(" as k) insert into zd_older select ") + QStringLiteral("'") + table + QStringLiteral("', k from gone"))) {
    if (error) *error = q.lastError();
    return false;
  }
  *older = qMax(0, q.rowsAffected());
  return true;
}

}  // namespace

const QStringList& dumpTableNames() {
  static const QStringList names = {
      QStringLiteral("BAS_BOOKINFO"),    QStringLiteral("BAS_CLIENT"),       QStringLiteral("BAS_PROVIDE"),
      QStringLiteral("BAS_MEMBER"),      QStringLiteral("PUR_LOADMASTER"),   QStringLiteral("PUR_LOADDETAIL"),
      QStringLiteral("SAL_SELLMASTER"),  QStringLiteral("SAL_SELLDETAIL"),   QStringLiteral("SAL_ORDERMASTER"),
      QStringLiteral("SAL_ORDERDETAIL"), QStringLiteral("PUR_ORDERMASTER"),  QStringLiteral("PUR_ORDERDETAIL"),
      QStringLiteral("INV_CHECK"),       QStringLiteral("INV_CHECKDETAIL1"), QStringLiteral("INV_EXCHMASTER"),
      QStringLiteral("INV_EXCHDETAIL"),  QStringLiteral("ARP_PAY"),          QStringLiteral("ARP_PAYDETAIL"),
      QStringLiteral("ARP_RECE"),        QStringLiteral("ARP_RECEDETAIL"),   QStringLiteral("SAL_ADDMONEY"),
      QStringLiteral("INV_LIBUP"),       QStringLiteral("SYS_LOGNEW")};
  return names;
}

QString dumpDatabaseName(QSqlDatabase business) {
  const QString v = settings::settingText(settings::DumpDatabase, business).trimmed();
  if (!v.isEmpty()) return v;
  return business.databaseName() + QStringLiteral("_temp");
}

bool openDumpDatabase(QSqlDatabase business, const QString& name, const QString& connection, QString* message) {
  auto say = [&](const QString& why, const QString& detail) {
    db::logError(QStringLiteral("data dump"), detail);
    if (message) *message = why;
    return false;
  };
  if (!plainName(name) || name.compare(business.databaseName(), Qt::CaseInsensitive) == 0)
    return say(QStringLiteral("临时数据库的名称不对：") + name, name);
  platform::DataSource server;
  server.server = business.hostName();
  server.port = business.port() > 0 ? business.port() : 5432;
  server.user = business.userName();
  server.password = business.password();
  server.database = name;
  QString err;
  if (!SchemaInstaller::createDatabase(server, name, false, &err))
    return say(QStringLiteral("不能建立临时数据库") + name + QStringLiteral("，请检查登录名是否有建库的权限。"), err);
  if (!db::open(server, &err, connection))
    return say(QStringLiteral("连接不上临时数据库") + name + QStringLiteral("。"), err);
  // A dump database made by an older program gets this program's tables.
  if (!SchemaInstaller::apply(QSqlDatabase::database(connection, false), &err)) {
    db::closeConnection(connection);
    return say(QStringLiteral("临时数据库") + name + QStringLiteral("的表不能建立。"), err);
  }
  return true;
}

DataDump::DataDump(QSqlDatabase business, QSqlDatabase dump) : business_(std::move(business)), dump_(std::move(dump)) {}

void DataDump::selectTable(const QString& name, bool chosen) {
  TbtQuery(business_).RunSQL(QStringLiteral("update sys_tablede set sts = ? where tabname = ?"),
                             {chosen ? QStringLiteral("1") : QStringLiteral("0"), name.toUpper()});
}

void DataDump::deselectAll() {
  TbtQuery(business_).RunSQL(QStringLiteral("update sys_tablede set sts = '0' where tabname = any(?::text[])"),
                             {QStringLiteral("{") + dumpTableNames().join(QLatin1Char(',')) + QStringLiteral("}")});
}

QStringList DataDump::chosenTables() {
  QStringList out;
  TbtQuery q(business_);
  if (q.OpenSQL(QStringLiteral("select tabname from sys_tablede where sts = '1' order by tabid")))
    for (; !q.eof(); q.next()) out << q.value(0).toString();
  return out;
}

DumpResult DataDump::clearDump() {
  DumpResult r;
  QStringList tables;
  {
    TbtQuery q(business_);
    if (!q.OpenSQL(QStringLiteral("select tabname from sys_tablede where trans_flag = '1' order by tabid"))) {
      r.error = q.lastError();
      return r;
    }
    for (; !q.eof(); q.next()) tables << q.value(0).toString().trimmed();
  }
  db::Transaction tx(dump_);
  QString err;
  // The dump's rows are a copy on its way, emptied whole: no rule has
  // anything to guard or follow here (a book's stock, a till's or a
  // return's rows, a member's rows), and clearing the copy deletes nothing
  // of any site's, so it logs no deletion (a site loading the next dump
  // would take its own copies of the last one's rows away as deleted by
  // their site). The rules stay off for this transaction alone; the
  // deletions carried by the last dump go with its rows.
  if (!run(dump_, QStringLiteral("select set_config('zandor.triggers_off', 'on', true)"), {}, &err) ||
      !run(dump_, QStringLiteral("delete from sys_exchdel"), {}, &err)) {
    r.error = err;
    return r;
  }
  for (const QString& t : tables) {
    if (!plainName(t)) {
      r.error = QStringLiteral("表名不对：") + t;
      return r;
    }
    if (!run(dump_, QStringLiteral("delete from ") + t, {}, &err)) {
      r.error = err;
      return r;
    }
    r.lines << t;
  }
  if (!tx.commit()) {
    r.error = tx.errorString();
    r.lines.clear();
    return r;
  }
  r.ok = true;
  return r;
}

DumpResult DataDump::transfer(DumpDirection dir, const QDateTime& from, const QDateTime& to) {
  DumpResult r;
  db::retryOnDeadlock(
      dir == DumpDirection::Out ? dump_ : business_, QStringLiteral("data dump"),
      [&] {
        r = transferOnce(dir, from, to);
        return r.ok;
      },
      [&] {
        r.error = db::bulkStepGaveUp(dir == DumpDirection::In ? QStringLiteral("数据转入") : QStringLiteral("数据转出"));
        r.lines.clear();
        r.rows = 0;
      });
  return r;
}

namespace {

// The run's choice of tables, read once when it starts, and each header's
// date column, for its lines.
bool readEntries(QSqlDatabase business, QList<Entry>& entries, QHash<QString, QString>& dateOf, QString* error) {
  TbtQuery q(business);
  if (!q.OpenSQL(QStringLiteral("select tabname, tabvalue, havedate, datevalue, trans_flag, mastertab, sts "
                                "from sys_tablede order by tabid"))) {
    *error = QStringLiteral("系统表sys_tablede不能读取：") + q.lastError();
    return false;
  }
  for (; !q.eof(); q.next()) {
    Entry e;
    e.table = q.str(QStringLiteral("tabname")).trimmed().toUpper();
    e.caption = q.str(QStringLiteral("tabvalue")).trimmed();
    if (e.caption.isEmpty()) e.caption = QStringLiteral("系统表");
    e.hasDate = q.value(QStringLiteral("havedate")).toInt() == 1;
    e.dateColumn = q.str(QStringLiteral("datevalue")).trimmed().toLower();
    e.master = q.str(QStringLiteral("mastertab")).trimmed().toUpper();
    if (e.hasDate) dateOf.insert(e.table, e.dateColumn);
    if (q.str(QStringLiteral("sts")).trimmed() == QLatin1String("1")) entries << e;
  }
  return true;
}

// What a loading run keeps at the destination for its tables, before any
// row is written: the orders and sales lines it names again, the other
// site's deletions (zd_gone, its merges and renames made here first), the
// books whose stock it books, the rows it leaves out as older.
bool startLoading(QSqlDatabase src, QSqlDatabase dst, int batchRows, QString* err) {
  return startTouchedAccounts(dst, err) &&
         run(dst, QStringLiteral("create temp table zd_orders (side char(1) not null, o text not null) on commit drop"), {},
             err) &&
         run(dst, QStringLiteral("create temp table zd_deliv (o text, q integer, fo text, oseq integer) on commit drop"), {},
             err) &&
         run(dst, QStringLiteral("create temp table zd_gone (tbl text, key1 text, store_no1 text, key2 text, id bigint, "
                                 "t timestamp) on commit drop"),
             {}, err) &&
         db::copyRows(src,
                      QStringLiteral("copy (select upper(tbl), key1, ") + departmentIn(QStringLiteral("store_no1")) +
                          QStringLiteral(", key2, id, lastuptime from sys_exchdel) to stdout"),
                      dst, QStringLiteral("copy zd_gone from stdin"), qMax(1, batchRows), {}, nullptr, err) &&
         run(dst, QStringLiteral("analyze pg_temp.zd_gone"), {}, err) &&
         run(dst, QStringLiteral("create temp table zd_books (b integer not null) on commit drop"), {}, err) &&
         run(dst, QStringLiteral("create temp table zd_older (tbl text not null, k text) on commit drop"), {}, err) &&
         followRenames(dst, err);
}

const QString kOwn = QStringLiteral("current_setting('zandor.dump_own')");
const QString kSite = QStringLiteral("nullif(current_setting('zandor.dump_site'), '')");

// One run of the dump, and one table of it as it goes.
struct Run {
  QSqlDatabase src, dst;
  bool in = false;  // loading into the business database
  std::optional<long long> band;  // this site's book-id band, loading in
  int batchRows = 2000;
  const std::function<void(const QString&, qint64)>& afterBatch;
  const QHash<QString, QString>& dateOf;
};
struct TableRun {
  const Entry& e;
  Shape ss, ds, hs, hd;  // the table and (lines) its bills' table, at the source and the destination
  bool lines = false, stock = false, aged = false;
  QStringList cols;
  QString colList;
  // whose rows are whose, loading in (SQL over the staged s and the row here d)
  QString recvOwn = QStringLiteral("false"), heldOwn = QStringLiteral("false");
  QStringList target;     // the key a row finds its twin by
  QString match, heldBy;  // s's twin d, and the row of this site that holds its key
  QString received;       // the staged rows the load writes (" from zd_stage s where …")
  qint64 older = 0;
  QString err;
};

// The table's rows of the time window copied into zd_stage at the
// destination, each with its department (zd_dept) and its version's time
// (zd_age). An empty text, or why it failed.
QString stageTable(const Run& run_, TableRun& t) {
  const Entry& e = t.e;
  const bool out = !run_.in;
  if (!plainName(e.table) || (!e.dateColumn.isEmpty() && !plainName(e.dateColumn)) ||
      (!e.master.isEmpty() && !plainName(e.master)))
    return QStringLiteral("sys_tablede的设置不对");
  if (!shapeOf(run_.src, e.table, t.ss, &t.err) || !shapeOf(run_.dst, e.table, t.ds, &t.err))
    return QStringLiteral("没有这个表：") + t.err;
  for (const QString& c : t.ds.columns)
    if (!t.ds.fill.contains(c) && !t.ss.has(c)) return QStringLiteral("两个数据库的表不同：") + e.table + QLatin1Char('.') + c.toUpper();

  // A line table is chosen through its bill: its rows go with their bill,
  // and its bill's department is theirs.
  t.lines = !e.hasDate && !e.master.isEmpty() && !e.dateColumn.isEmpty();
  if (t.lines && (!shapeOf(run_.src, e.master, t.hs, &t.err) || !shapeOf(run_.dst, e.master, t.hd, &t.err) ||
                  !t.hs.has(e.dateColumn) || !t.hd.has(e.dateColumn) || !t.ss.has(e.dateColumn) || !t.ds.has(e.dateColumn)))
    return QStringLiteral("sys_tablede的设置不对：") + e.master;

  // The rows of the time window.
  QString source = e.table + QStringLiteral(" t");
  QString where;
  if (!e.dateColumn.isEmpty()) {
    if (!t.ss.has(e.dateColumn)) return QStringLiteral("没有这个列：") + e.dateColumn;
    if (e.hasDate) {
      where = QStringLiteral(" where t.") + e.dateColumn + QStringLiteral(" >= ") + kFrom + QStringLiteral(" and t.") +
              e.dateColumn + QStringLiteral(" < ") + kTo;
    } else if (t.lines) {
      const QString hdate = run_.dateOf.value(e.master, QStringLiteral("order_date"));
      if (!plainName(hdate) || !t.hs.has(hdate)) return QStringLiteral("sys_tablede的设置不对：") + e.master;
      // joined to its bill, which gives the window and the department
      source += QStringLiteral(" join ") + e.master + QStringLiteral(" h on h.") + e.dateColumn + QStringLiteral(" = t.") +
                e.dateColumn;
      where = QStringLiteral(" where h.") + hdate + QStringLiteral(" >= ") + kFrom + QStringLiteral(" and h.") + hdate +
              QStringLiteral(" < ") + kTo;
    }
  }

  // Every database has its own counter client; it never travels.
  if (e.table == QLatin1String("BAS_CLIENT") && t.ss.has(QStringLiteral("client_no")))
    where += (where.isEmpty() ? QStringLiteral(" where ") : QStringLiteral(" and ")) + QStringLiteral("t.client_no <> '1'");

  // The columns both databases fill from the row (identities are each
  // database's own) and the department each row belongs to.
  for (const QString& c : t.ds.columns)
    if (!t.ds.fill.contains(c)) t.cols << c;
  const bool ownColumn = !t.lines && t.ss.has(QStringLiteral("store_no1")) && t.ds.has(QStringLiteral("store_no1"));
  const QString dept = [&] {
    if (t.lines)
      return t.hs.has(QStringLiteral("store_no1")) ? departmentIn(QStringLiteral("h.store_no1")) : QStringLiteral("null::text");
    return ownColumn ? departmentIn(QStringLiteral("t.store_no1")) : QStringLiteral("null::text");
  }();
  QStringList picked;
  for (const QString& c : std::as_const(t.cols)) {
    if (ownColumn && c == QLatin1String("store_no1"))
      picked << QStringLiteral("coalesce(") + departmentIn(QStringLiteral("t.store_no1")) + QStringLiteral(", ") + kSite +
                    QStringLiteral(", t.store_no1)");
    else if (out && e.table == QLatin1String("SAL_SELLDETAIL") && c == QLatin1String("order_line"))
      // the order line as every database knows it: its sequence in its order
      // (0: a line deleted from its order)
      picked << QStringLiteral("case when t.order_line is not null then coalesce((select o.seq_no from sal_orderdetail o "
                               "where o.self_addid = t.order_line and o.order_no = t.fstr1), 0) end");
    else
      picked << QStringLiteral("t.") + c;
  }
  picked << QStringLiteral("coalesce(") + dept + QStringLiteral(", ") + kSite + QStringLiteral(") as zd_dept");
  // The version's time, where it is its owning site's: a bill's or a
  // master row's of a department, a stock row's; a line's is its bill's.
  const QString lastUp = QStringLiteral("lastuptime");
  t.aged = t.lines ? t.hs.has(lastUp) && t.hd.has(lastUp) && t.hd.has(QStringLiteral("store_no1"))
                   : t.ss.has(lastUp) && t.ds.has(lastUp) &&
                         (t.ds.has(QStringLiteral("store_no1")) || e.table == QLatin1String("INV_LIBUP"));
  picked << (!t.aged ? QStringLiteral("null") : t.lines ? QStringLiteral("h.lastuptime") : QStringLiteral("t.lastuptime"));
  t.colList = t.cols.join(QStringLiteral(", "));

  // The rows travel in bulk: COPY out of the source into a staging table
  // at the destination, then one statement per table.
  if (!run(run_.dst, QStringLiteral("drop table if exists pg_temp.zd_stage"), {}, &t.err) ||
      !run(run_.dst, QStringLiteral("create temp table zd_stage on commit drop as select ") + t.colList +
                         QStringLiteral(", null::text as zd_dept, null::timestamp as zd_age from ") + e.table +
                         QStringLiteral(" with no data"),
           {}, &t.err))
    return t.err;
  qint64 staged = 0;
  if (!db::copyRows(run_.src,
                    QStringLiteral("copy (select ") + picked.join(QStringLiteral(", ")) + QStringLiteral(" from ") + source +
                        where + QStringLiteral(") to stdout"),
                    run_.dst, QStringLiteral("copy zd_stage (") + t.colList + QStringLiteral(", zd_dept, zd_age) from stdin"),
                    qMax(1, run_.batchRows),
                    [&](qint64 n) {
                      if (run_.afterBatch) run_.afterBatch(e.table, n);
                    },
                    &staged, &t.err) ||
      !run(run_.dst, QStringLiteral("analyze pg_temp.zd_stage"), {}, &t.err))
    return t.err;
  t.stock = e.table == QLatin1String("INV_LIBUP") && t.ds.has(QStringLiteral("store_no"));
  return {};
}

// Loading into the business database: what is this site's own, and how a
// row finds its twin here. A received row whose key is held by a row of
// this site's own department stops the run: neither may replace the other.
// An empty text, or the message that stops the run (`clash`: a row held).
QString sortOwnRows(const Run& run_, TableRun& t, bool* clash) {
  const Entry& e = t.e;
  *clash = false;
  // A stock row is its shop's, whoever wrote it: a row of another shop
  // that this site's rules made (its bills read here from table files, a
  // stock file) is still that shop's, as the site exchange has it.
  if (run_.in && t.stock) {
    t.recvOwn = QStringLiteral("coalesce(s.store_no = zandor_shop_no(), false)");
    t.heldOwn = QStringLiteral("d.store_no = zandor_shop_no()");
  } else if (run_.in) {
    t.recvOwn = QStringLiteral("coalesce(s.zd_dept = ") + kOwn + QStringLiteral(", false)");
    if (run_.band && e.table == QLatin1String("BAS_BOOKINFO")) {
      const QString inBand = QStringLiteral("(%1.book_id > %2 and %1.book_id < %3)");
      t.recvOwn = QStringLiteral("(") + t.recvOwn + QStringLiteral(" or ") +
                  inBand.arg(QStringLiteral("s")).arg(*run_.band).arg(*run_.band + kBookIdBandWidth) + QStringLiteral(")");
      t.heldOwn = inBand.arg(QStringLiteral("d")).arg(*run_.band).arg(*run_.band + kBookIdBandWidth);
    }
  }

  // How a row finds its twin at the destination: by a unique key of
  // values both databases share; a bill's lines, numbered by each
  // database itself, as a whole by their bill; anything else by being
  // equal.
  for (const QStringList& u : t.ds.uniques) {
    bool shared = true;
    for (const QString& c : u) shared = shared && !t.ds.fill.contains(c);
    if (shared) {
      t.target = u;
      break;
    }
  }
  if (t.lines) {
    t.match = QStringLiteral("d.") + e.dateColumn + QStringLiteral(" = s.") + e.dateColumn;
    t.heldBy = QStringLiteral("select s.") + e.dateColumn + QStringLiteral("::text as k from zd_stage s join ") + e.master +
               QStringLiteral(" d on ") + t.match;
    if (run_.in && t.hd.has(QStringLiteral("store_no1")))
      t.heldOwn = ownRowHere(QStringLiteral("d.store_no1"), kOwn);
  } else if (!t.target.isEmpty()) {
    QStringList m, k;
    for (const QString& c : std::as_const(t.target)) {
      m << QStringLiteral("d.") + c + QStringLiteral(" = s.") + c;
      k << QStringLiteral("'") + c + QStringLiteral("=' || coalesce(s.") + c + QStringLiteral("::text, '')");
    }
    t.match = m.join(QStringLiteral(" and "));
    // (the key as the clash's text names the record: a stock row's book
    // and warehouse, a record's own key)
    const QString named = t.stock ? QStringLiteral("s.book_id || '/' || s.lib_no")
                          : t.target.size() == 1 ? QStringLiteral("s.") + t.target.first() + QStringLiteral("::text")
                                                 : k.join(QStringLiteral(" || ', ' || "));
    t.heldBy = QStringLiteral("select ") + named + QStringLiteral(" as k from zd_stage s join ") + e.table +
               QStringLiteral(" d on ") + t.match;
    // A row made here without a department is this site's own as well.
    if (run_.in && !t.stock && t.ds.has(QStringLiteral("store_no1")))
      t.heldOwn = QStringLiteral("(") + t.heldOwn + QStringLiteral(" or ") + ownRowHere(QStringLiteral("d.store_no1"), kOwn) +
                  QStringLiteral(")");
  }
  if (!run_.in || t.heldBy.isEmpty()) return {};
  TbtQuery q(run_.dst);
  if (!q.OpenSQL(t.heldBy + QStringLiteral(" where not ") + t.recvOwn + QStringLiteral(" and ") + t.heldOwn +
                 QStringLiteral(" group by 1 order by 1 limit 6")))
    return q.lastError();
  if (q.isEmpty()) return {};
  QStringList keys;
  for (; !q.eof(); q.next()) keys << q.value(0).toString();
  const bool more = keys.size() > 5;
  if (more) keys.removeLast();
  db::logError(QStringLiteral("data dump ") + e.table,
               QStringLiteral("own rows held: ") + keys.join(QStringLiteral("; ")) + (more ? QStringLiteral("; …") : QString()));
  *clash = true;
  return ownRowsHeldText(run_.dst, e.table, keys, true);
}

// Loading in, before the received rows are written: those older than
// their version here or deleted by their site since are left out, and what
// the rows move is noted (the orders they deliver, the books whose stock
// the load books, the accounts they leave and the members renamed).
bool beforeWriting(const Run& run_, TableRun& t, qint64* olderRows) {
  const Entry& e = t.e;
  QSqlDatabase dst = run_.dst;
  if (t.aged && !t.match.isEmpty() &&
      !leaveOutOlder(dst, e.table, t.lines ? QString() : t.target.value(0), t.lines ? e.master : e.table, t.match,
                     t.recvOwn, &t.older, &t.err))
    return false;
  *olderRows += t.older;
  qint64 gone = 0;
  if (t.aged && !leaveOutGone(dst, t.lines ? e.master : e.table,
                              t.lines ? e.dateColumn : t.target.size() == 1 ? t.target.value(0) : QString(), t.recvOwn,
                              &gone, &t.err))
    return false;
  t.older = gone;
  *olderRows += gone;
  // This site's own rows coming back are left as this site has them.
  t.received = QStringLiteral(" from zd_stage s where not ") + t.recvOwn;
  if (!noteOrderFigures(dst, e.table, t.received, &t.err)) return false;
  // The books whose stock rows or lines the load writes, and the lines it
  // replaces, for the snapshot at the end.
  if ((t.stock || t.lines) && t.ds.has(QStringLiteral("book_id")) &&
      (!run(dst, QStringLiteral("insert into zd_books select s.book_id") + t.received + QStringLiteral(" and s.book_id is not null"),
            {}, &t.err) ||
       (t.lines && !run(dst,
                        QStringLiteral("insert into zd_books select d.book_id from ") + e.table + QStringLiteral(" d where d.") +
                            e.dateColumn + QStringLiteral(" in (select s.") + e.dateColumn + t.received +
                            QStringLiteral(") and d.book_id is not null"),
                        {}, &t.err))))
    return false;
  // The accounts the rows here name before the received ones replace
  // them: a bill or top-up that now names another client or member has
  // left its old one, which is rebuilt as well (the account's own row
  // may be this site's, which the load leaves as it is). A row that names
  // the same account leaves nothing.
  if (!t.match.isEmpty() && e.table != QLatin1String("BAS_MEMBER") && e.table != QLatin1String("BAS_CLIENT")) {
    // (the key expression reads its row as s: here once the row here,
    // once the received one)
    for (const auto& [kind, key] : accountsMoved(e.table)) {
      const auto of = [&](const char* row) {
        return QStringLiteral("(select ") + key + QStringLiteral(" from (select ") + QLatin1String(row) +
               QStringLiteral(".*) s)");
      };
      if (!run(dst, QStringLiteral("insert into zd_touched select ?, k from (select ") + of("d") +
                        QStringLiteral(" as k from ") + e.table + QStringLiteral(" d where exists (select 1") + t.received +
                        QStringLiteral(" and ") + t.match + QStringLiteral(" and ") + of("s") +
                        QStringLiteral(" is distinct from ") + of("d") + QStringLiteral(")) x where k is not null"),
               {QString(accountLeft(e.table, kind))}, &t.err))
        return false;
    }
  }
  // Members renamed at the other site are renamed here before its rows
  // come, this site's own bills and top-ups with them. The balances of
  // both ids are rebuilt at the end from the rows, also without a row
  // here: a new member under the old id comes with his site's figure,
  // which counts this site's own top-ups his site received naming the
  // old id, and here they followed the renamed member.
  return e.table != QLatin1String("BAS_MEMBER") ||
         (run(dst,
              QStringLiteral("select zandor_follow_member_renames(array_agg(key1 order by id), array_agg(key2 order by id), "
                             "array_agg(t order by id), ") +
                  kOwn + QStringLiteral(") from zd_gone where tbl = 'BAS_MEMBER' and coalesce(key2, '') <> '' having count(*) > 0"),
              {}, &t.err) &&
          run(dst,
              QStringLiteral("insert into zd_touched select x.kind, i from (select key1 from zd_gone where tbl = 'BAS_MEMBER' "
                             "and coalesce(key2, '') <> '' union select key2 from zd_gone where tbl = 'BAS_MEMBER' "
                             "and coalesce(key2, '') <> '') g(i) cross join (values ('a'), ('b')) x(kind)"),
              {}, &t.err));
}

// The staged rows written (all of them dumping out; loading in, those
// `received`), with their sites' times: the rows written, or -1.
qint64 writeStaged(const Run& run_, TableRun& t) {
  const Entry& e = t.e;
  const QString received = run_.in ? t.received : QStringLiteral(" from zd_stage s where not false");
  TbtQuery w(run_.dst);
  bool ok = w.RunSQL(receivingStatement(true));
  if (ok && t.lines) {
    // The bill's lines are replaced as a whole: a changed line is not
    // doubled, a removed one goes.
    ok = w.RunSQL(QStringLiteral("delete from ") + e.table + QStringLiteral(" d where d.") + e.dateColumn +
                  QStringLiteral(" in (select s.") + e.dateColumn + received + QStringLiteral(")")) &&
         w.RunSQL(QStringLiteral("insert into ") + e.table + QStringLiteral(" (") + t.colList + QStringLiteral(") select ") +
                  prefixed(t.cols, QStringLiteral("s.")) + received);
  } else if (ok && !t.target.isEmpty()) {
    QStringList set;
    for (const QString& c : std::as_const(t.cols))
      if (!t.target.contains(c) && !isSiteOwnColumn(e.table, c)) set << c + QStringLiteral(" = excluded.") + c;
    ok = w.RunSQL(QStringLiteral("insert into ") + e.table + QStringLiteral(" (") + t.colList + QStringLiteral(") select ") +
                  prefixed(t.cols, QStringLiteral("s.")) + received + QStringLiteral(" on conflict (") +
                  t.target.join(QStringLiteral(", ")) + QStringLiteral(") do ") +
                  (set.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("update set ") + set.join(QStringLiteral(", "))));
  } else if (ok) {
    ok = w.RunSQL(QStringLiteral("insert into ") + e.table + QStringLiteral(" (") + t.colList + QStringLiteral(") select ") +
                  prefixed(t.cols, QStringLiteral("s.")) + received + QStringLiteral(" except select ") + t.colList +
                  QStringLiteral(" from ") + e.table);
  }
  if (!ok) {
    t.err = w.lastError();
    return -1;
  }
  const qint64 written = w.rowsAffected();
  if (!run(run_.dst, receivingStatement(false), {}, &t.err)) return -1;
  return written;
}

// Loading in, once the rows are written: the accounts they move noted for
// the rebuild at the end, the other site's deletions of the table made and
// noted here.
bool afterWriting(const Run& run_, TableRun& t) {
  const Entry& e = t.e;
  for (const auto& [kind, key] : accountsMoved(e.table))
    if (!run(run_.dst, QStringLiteral("insert into zd_touched select ?, k from (select ") + key + QStringLiteral(" as k") +
                           t.received + QStringLiteral(") x where k is not null"),
             {QString(kind)}, &t.err))
      return false;
  const bool keyed = !t.lines && t.target.size() == 1 && t.ds.has(QStringLiteral("store_no1"));
  return deleteGone(run_.dst, e.table, e.master, t.lines ? e.dateColumn : t.target.value(0), t.lines, keyed,
                    t.ds.has(QStringLiteral("book_id")), &t.err) &&
         (!t.aged || !keyed || noteGone(run_.dst, e.table, t.target.value(0), &t.err));
}

// The line the window shows for the table.
QString tableLine(const Run& run_, const TableRun& t, qint64 written) {
  QString line = t.e.caption + QStringLiteral("：") + QString::number(written) + QStringLiteral("条");
  if (!run_.in) return line;
  TbtQuery n(run_.dst);
  if (n.OpenSQL(QStringLiteral("select count(*) from zd_stage s where ") + t.recvOwn) && n.value(0).toLongLong() > 0)
    line += QStringLiteral("（本店自己的") + QString::number(n.value(0).toLongLong()) + QStringLiteral("条不变）");
  if (t.older > 0) line += QStringLiteral("（") + QString::number(t.older) + QStringLiteral("条较旧的未写入）");
  return line;
}

// Dumping out, this site's deletions in the window go with the rows, for
// the chosen tables and the lines of the chosen bills.
bool carryDeletions(QSqlDatabase src, QSqlDatabase dst, const QList<Entry>& entries, int batchRows, QString* err) {
  QStringList chosen;
  for (const Entry& e : entries) chosen << e.table;
  return run(src, QStringLiteral("select set_config('zandor.dump_tables', ?, true)"), {textArrayParam(chosen)}, err) &&
         db::copyRows(src,
                      QStringLiteral("copy (select tbl, key1, seq_no, key2, store_no1, lastuptime, tranflag from sys_exchdel "
                                     "where upper(tbl) = any(current_setting('zandor.dump_tables')::text[]) "
                                     "and lastuptime >= ") +
                          kFrom + QStringLiteral(" and lastuptime < ") + kTo + QStringLiteral(" and ") +
                          departmentIn(QStringLiteral("store_no1")) + QStringLiteral(" = ") + kSite +
                          // (in the order they were made: renames are followed in it)
                          QStringLiteral(" order by id) to stdout"),
                      dst, QStringLiteral("copy sys_exchdel (tbl, key1, seq_no, key2, store_no1, lastuptime, tranflag) from stdin"),
                      qMax(1, batchRows), {}, nullptr, err);
}

}  // namespace

DumpResult DataDump::transferOnce(DumpDirection dir, const QDateTime& from, const QDateTime& to) {
  DumpResult r;
  QList<Entry> entries;
  QHash<QString, QString> dateOf;  // a header's date column, for its lines
  if (!readEntries(business_, entries, dateOf, &r.error)) return r;
  const bool in = dir == DumpDirection::In;
  QSqlDatabase src = in ? dump_ : business_;
  QSqlDatabase dst = in ? business_ : dump_;
  const QDateTime toExclusive = to.addSecs(1);
  QString err;

  // Whose rows are whose. Loading into the business database, rows of this
  // site's own department are never changed: the site's code is needed to
  // tell them apart. Dumping out, rows without a department are stamped
  // with this site's code in the dump, so the site that loads them knows
  // where they came from.
  const QString siteCode = departmentOf(settings::settingText(settings::StoreNo1, business_));
  if (in && siteCode.isEmpty()) {
    r.error = QStringLiteral("本店还没有设定部门编码（系统设置），分不清哪些是本店的数据，不能转入！");
    return r;
  }
  std::optional<long long> band;
  if (in) {
    bool ok = false;
    const long long n = siteCode.toLongLong(&ok);
    if (ok && n > 0) band = n;
  }

  if (!db::pgConnection(src) || !db::pgConnection(dst)) {
    r.error = QStringLiteral("数据库连接不上。");
    return r;
  }

  db::Transaction readTx(src);
  db::Transaction writeTx(dst);
  // One consistent picture of the source, bills and their lines alike. A
  // COPY cannot take bound values; the time window and the site's code
  // reach it as settings of the reading transaction.
  if (!run(src, QStringLiteral("set transaction isolation level repeatable read"), {}, &err) ||
      !run(src, QStringLiteral("select set_config('zandor.dump_from', ?, true), set_config('zandor.dump_to', ?, true), "
                               "set_config('zandor.dump_site', ?, true)"),
           {from.toString(Qt::ISODateWithMs), toExclusive.toString(Qt::ISODateWithMs), in ? QString() : siteCode}, &err) ||
      !run(dst, QStringLiteral("select set_config('zandor.triggers_off', 'on', true), set_config('zandor.dump_own', ?, true)"),
           {in ? siteCode : QString()}, &err)) {
    r.error = err;
    return r;
  }
  {
    TbtQuery lock(dst);
    if (!lock.OpenSQL(QStringLiteral("select pg_try_advisory_xact_lock(?)"), {kDumpLockKey}) || !lock.value(0).toBool()) {
      r.error = QStringLiteral("另一个数据转存正在进行，请等它结束后再试！");
      return r;
    }
  }
  // Loading in is a bulk step: a merge, a cleanup or a stocktake end waits
  // for it, and it for them. The members and clients are held before any
  // row is written, as a clerk's save holds his member or client before
  // his books: a save under way ends first, one that comes later waits for
  // the load, and neither is made to lose a deadlock to the other.
  if (in && (!run(dst, QStringLiteral("select zandor_bulk_begin('数据转入')"), {}, &err) ||
             !run(dst, QStringLiteral("lock table bas_member, bas_client in exclusive mode"), {}, &err) ||
             !startLoading(src, dst, batchRows, &err))) {
    r.error = err;
    return r;
  }
  const Run run_{src, dst, in, band, batchRows, afterBatch, dateOf};
  qint64 olderRows = 0;  // received rows older than their version here
  for (const Entry& e : entries) {
    auto fail = [&](const QString& why) {
      db::logError(QStringLiteral("data dump ") + e.table, why);
      r.error = e.caption + QStringLiteral("（") + e.table + QStringLiteral("）转存失败，这次转存的数据一条也没有写入：\n") + why;
      r.lines.clear();
      r.rows = 0;
      return r;
    };
    TableRun t{e};
    if (const QString why = stageTable(run_, t); !why.isEmpty()) return fail(why);
    // What happens to every received row, whatever road brings it (the
    // gate): keys merged away here named as the kept record, stock rows of
    // books not here left out, this site's own columns kept (a sender's
    // cleanup tells no road: this site keeps its copies of those bills, and
    // they hold their money here).
    if (in && ((!t.stock && !nameKeptRecords(dst, e.table, QStringLiteral("pg_temp.zd_stage"), &err)) ||
               (t.stock && !leaveOutBooksNotHere(dst, QStringLiteral("pg_temp.zd_stage"), &err)) ||
               !fitSiteOwnColumns(dst, e.table, QStringLiteral("pg_temp.zd_stage"), &err)))
      return fail(err);
    bool clash = false;
    if (const QString why = sortOwnRows(run_, t, &clash); !why.isEmpty()) {
      if (!clash) return fail(why);
      r.error = why;
      r.lines.clear();
      r.rows = 0;
      return r;
    }
    if (in && !beforeWriting(run_, t, &olderRows)) return fail(t.err);
    const qint64 written = writeStaged(run_, t);
    if (written < 0) return fail(t.err);
    r.rows += written;
    r.lines << tableLine(run_, t, written);
    if (in && !afterWriting(run_, t)) return fail(t.err);
    if (!run(dst, QStringLiteral("drop table pg_temp.zd_stage"), {}, &err)) return fail(err);
  }
  // a step after the tables failed: nothing of the run is written
  auto failedAfterTables = [&](const QString& step, const QString& why) {
    db::logError(QStringLiteral("data dump ") + step, why);
    r.error = QStringLiteral("转存失败，这次转存的数据一条也没有写入：\n") + why;
    r.lines.clear();
    r.rows = 0;
    return r;
  };
  if (!in && !carryDeletions(src, dst, entries, batchRows, &err)) return failedAfterTables(QStringLiteral("deletions"), err);
  // The load writes lines and stock rows with the rules off: the stock rows
  // of the books it touched are their stock from now on, booked as a
  // snapshot as a merge's are. Otherwise the recalculation would count a
  // bill loaded again (its lines written anew, with new booking numbers)
  // once more after a snapshot that already held it (a stock file read, a
  // count), and lines that arrived without their stock rows as moving them.
  if (in && !run(dst, QStringLiteral("select zandor_stock_snapshot(array(select distinct b from zd_books order by 1), '数据转入')"),
                 {}, &err))
    return failedAfterTables(QStringLiteral("stock"), err);
  if (in && (!rebuildTouchedAccounts(dst, &err) || !rederiveOrderFigures(dst, &err)))
    return failedAfterTables(QStringLiteral("accounts"), err);
  if (olderRows > 0) r.lines << olderRowsLine(olderRows);
  if (!writeTx.commit()) return failedAfterTables(QStringLiteral("commit"), writeTx.errorString());
  readTx.commit();
  r.ok = true;
  return r;
}

}  // namespace zandor::admin
