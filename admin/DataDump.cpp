#include "admin/DataDump.h"

#include <QRegularExpression>
#include <QSqlError>

#include "foundation/Db.h"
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
  QStringList fill;     // identity or generated: each database numbers its own rows
  QList<QStringList> uniques;  // primary key first
  bool has(const QString& c) const { return columns.contains(c.toLower()); }
};

bool shapeOf(QSqlDatabase db, const QString& table, Shape& s, QString* error) {
  s = Shape();
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select a.attname::text as name, (a.attidentity <> '' or a.attgenerated <> '') as fill "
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

bool run(QSqlDatabase db, const QString& sql, const QVariantList& params, QString* error) {
  TbtQuery q(db);
  if (q.RunSQL(sql, params)) return true;
  if (error) *error = q.lastError();
  return false;
}

// One row of SYS_TABLEDE.
struct Entry {
  QString table;
  QString caption;
  bool hasDate = false;
  QString dateColumn;
  QString master;
};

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
  TbtQuery q(business);
  if (q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'dump_database'")) && !q.eof()) {
    const QString v = q.value(0).toString().trimmed();
    if (!v.isEmpty()) return v;
  }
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

DumpResult DataDump::transfer(DumpDirection dir, const QDateTime& from, const QDateTime& to,
                              const std::optional<QStringList>& tables) {
  DumpResult r;
  QList<Entry> entries;
  QHash<QString, QString> dateOf;  // a header's date column, for its lines
  {
    TbtQuery q(business_);
    if (!q.OpenSQL(QStringLiteral("select tabname, tabvalue, havedate, datevalue, trans_flag, mastertab, sts "
                                  "from sys_tablede order by tabid"))) {
      r.error = QStringLiteral("系统表sys_tablede不能读取：") + q.lastError();
      return r;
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
      const bool chosen = tables ? tables->contains(e.table, Qt::CaseInsensitive)
                                 : q.str(QStringLiteral("sts")).trimmed() == QLatin1String("1");
      if (chosen) entries << e;
    }
  }
  QSqlDatabase src = dir == DumpDirection::Out ? business_ : dump_;
  QSqlDatabase dst = dir == DumpDirection::Out ? dump_ : business_;
  const QDateTime toExclusive = to.addSecs(1);
  QString err;

  db::Transaction readTx(src);
  db::Transaction writeTx(dst);
  // One consistent picture of the source, bills and their lines alike.
  // A cursor cannot take bound values; the time window reaches it as
  // settings of the reading transaction.
  if (!run(src, QStringLiteral("set transaction isolation level repeatable read"), {}, &err) ||
      !run(src, QStringLiteral("select set_config('zandor.dump_from', ?, true), set_config('zandor.dump_to', ?, true)"),
           {from.toString(Qt::ISODateWithMs), toExclusive.toString(Qt::ISODateWithMs)}, &err) ||
      !run(dst, QStringLiteral("select set_config('zandor.triggers_off', 'on', true)"), {}, &err)) {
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
  for (const Entry& e : entries) {
    auto fail = [&](const QString& why) {
      db::logError(QStringLiteral("data dump ") + e.table, why);
      r.error = e.caption + QStringLiteral("（") + e.table + QStringLiteral("）转存失败，这次转存的数据一条也没有写入：\n") + why;
      r.lines.clear();
      r.rows = 0;
      return r;
    };
    if (!plainName(e.table) || (!e.dateColumn.isEmpty() && !plainName(e.dateColumn)) ||
        (!e.master.isEmpty() && !plainName(e.master)))
      return fail(QStringLiteral("sys_tablede的设置不对"));
    Shape ss, ds;
    if (!shapeOf(src, e.table, ss, &err) || !shapeOf(dst, e.table, ds, &err))
      return fail(QStringLiteral("没有这个表：") + err);
    for (const QString& c : ds.columns)
      if (!ds.fill.contains(c) && !ss.has(c)) return fail(QStringLiteral("两个数据库的表不同：") + e.table + QLatin1Char('.') + c.toUpper());

    // The rows of the time window.
    QString where;
    if (!e.dateColumn.isEmpty()) {
      if (!ss.has(e.dateColumn)) return fail(QStringLiteral("没有这个列：") + e.dateColumn);
      if (e.hasDate) {
        where = QStringLiteral(" where t.") + e.dateColumn + QStringLiteral(" >= ") + kFrom + QStringLiteral(" and t.") +
                     e.dateColumn + QStringLiteral(" < ") + kTo;
      } else if (!e.master.isEmpty()) {
        // A line belongs to the window when its bill does.
        const QString hd = dateOf.value(e.master, QStringLiteral("order_date"));
        Shape hs;
        if (!plainName(hd) || !shapeOf(src, e.master, hs, &err) || !hs.has(hd) || !hs.has(e.dateColumn))
          return fail(QStringLiteral("sys_tablede的设置不对：") + e.master);
        where = QStringLiteral(" where t.") + e.dateColumn + QStringLiteral(" in (select h.") + e.dateColumn +
                     QStringLiteral(" from ") + e.master + QStringLiteral(" h where h.") + hd + QStringLiteral(" >= ") + kFrom +
                     QStringLiteral(" and h.") + hd + QStringLiteral(" < ") + kTo + QStringLiteral(")");
      }
    }

    // How a row finds its twin at the destination: by a unique key of
    // values both databases share; lines, numbered by each database
    // itself, by their bill and sequence; anything else by being equal.
    QStringList cols;
    for (const QString& c : ds.columns)
      if (!ds.fill.contains(c)) cols << c;
    QStringList target;
    for (const QStringList& u : ds.uniques) {
      bool shared = true;
      for (const QString& c : u) shared = shared && !ds.fill.contains(c);
      if (shared) {
        target = u;
        break;
      }
    }
    const QString rows = QStringLiteral("json_populate_recordset(null::") + e.table + QStringLiteral(", ?::json)");
    const QString colList = cols.join(QStringLiteral(", "));
    QString merge;
    if (!target.isEmpty()) {
      QStringList set;
      for (const QString& c : cols)
        if (!target.contains(c)) set << c + QStringLiteral(" = excluded.") + c;
      merge = QStringLiteral("insert into ") + e.table + QStringLiteral(" (") + colList + QStringLiteral(") select ") +
              colList + QStringLiteral(" from ") + rows + QStringLiteral(" s on conflict (") +
              target.join(QStringLiteral(", ")) + QStringLiteral(") do ") +
              (set.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("update set ") + set.join(QStringLiteral(", ")));
    } else if (!e.master.isEmpty() && ds.has(QStringLiteral("seq_no")) && ds.has(e.dateColumn)) {
      const QString k = e.dateColumn;
      QStringList set;
      for (const QString& c : cols)
        if (c != k && c != QLatin1String("seq_no")) set << c + QStringLiteral(" = s.") + c;
      merge = QStringLiteral("with s as (select * from ") + rows + QStringLiteral("), u as (update ") + e.table +
              QStringLiteral(" d set ") + set.join(QStringLiteral(", ")) + QStringLiteral(" from s where d.") + k +
              QStringLiteral(" = s.") + k + QStringLiteral(" and d.seq_no is not distinct from s.seq_no returning d.") + k +
              QStringLiteral(" as k, d.seq_no as q) insert into ") + e.table + QStringLiteral(" (") + colList +
              QStringLiteral(") select ") + colList + QStringLiteral(" from s where not exists (select 1 from u where u.k = s.") +
              k + QStringLiteral(" and u.q is not distinct from s.seq_no)");
    } else {
      QStringList same;
      for (const QString& c : cols) same << QStringLiteral("d.") + c + QStringLiteral(" is not distinct from s.") + c;
      merge = QStringLiteral("insert into ") + e.table + QStringLiteral(" (") + colList + QStringLiteral(") select ") +
              colList + QStringLiteral(" from ") + rows + QStringLiteral(" s where not exists (select 1 from ") + e.table +
              QStringLiteral(" d where ") + same.join(QStringLiteral(" and ")) + QStringLiteral(")");
    }

    if (!run(src, QStringLiteral("declare zd_c no scroll cursor for select row_to_json(t)::text from ") + e.table +
                      QStringLiteral(" t") + where,
             {}, &err))
      return fail(err);
    qint64 moved = 0;
    const QString fetch = QStringLiteral("fetch forward ") + QString::number(qMax(1, batchRows)) + QStringLiteral(" from zd_c");
    for (;;) {
      TbtQuery q(src);
      if (!q.OpenSQL(fetch)) return fail(q.lastError());
      if (q.isEmpty()) break;
      QString json;
      json += QLatin1Char('[');
      int n = 0;
      for (; !q.eof(); q.next()) {
        if (n++) json += QLatin1Char(',');
        json += q.value(0).toString();
      }
      json += QLatin1Char(']');
      q.close();
      if (!run(dst, merge, {json}, &err)) return fail(err);
      moved += n;
      if (afterBatch) afterBatch(e.table, moved);
    }
    if (!run(src, QStringLiteral("close zd_c"), {}, &err)) return fail(err);
    r.rows += moved;
    r.lines << e.caption + QStringLiteral("：") + QString::number(moved) + QStringLiteral("条");
  }
  if (!writeTx.commit()) {
    db::logError(QStringLiteral("data dump commit"), writeTx.errorString());
    r.error = QStringLiteral("转存失败，这次转存的数据一条也没有写入：\n") + writeTx.errorString();
    r.lines.clear();
    r.rows = 0;
    return r;
  }
  readTx.commit();
  r.ok = true;
  return r;
}

}  // namespace zandor::admin
