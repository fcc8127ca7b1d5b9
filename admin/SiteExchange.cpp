#include "admin/SiteExchange.h"

#include <QSqlError>
#include <QUuid>

#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/datasource/DataSource.h"

namespace zandor::admin {

namespace {

ExchangeTable keyed(const char* t, const char* order, const char* progress, const char* label) {
  return {QString::fromUtf8(t), QString::fromUtf8(order), QString::fromUtf8(progress), QString::fromUtf8(label),
          ExchangeKind::Keyed, {}};
}
ExchangeTable lines(const char* t, const char* order, const char* progress, const char* label, const char* header) {
  return {QString::fromUtf8(t),     QString::fromUtf8(order), QString::fromUtf8(progress), QString::fromUtf8(label),
          ExchangeKind::Lines, QString::fromUtf8(header)};
}

// A statement built piece by piece with its values bound in text order.
struct Sql {
  QString text;
  QVariantList params;
  Sql& operator<<(const QString& s) {
    text += s;
    return *this;
  }
  Sql& bind(const QVariant& v) {
    text += QLatin1Char('?');
    params << v;
    return *this;
  }
  Sql& append(const Sql& o) {
    text += o.text;
    params += o.params;
    return *this;
  }
};

QString lower(const QString& s) { return s.toLower(); }

}  // namespace

const QVector<ExchangeTable>& exchangeTables() {
  static const QVector<ExchangeTable> t = {
      keyed("BAS_BOOKINFO", "book_id", "图书资料ok!", "图书资料:"),
      keyed("BAS_CLIENT", "client_no", "客户资料ok!", "客户资料:"),
      keyed("BAS_PROVIDE", "client_no", "供应商资料ok!", "供应商资料:"),
      keyed("PUR_LOADMASTER", "order_no", "进货单ok!", "进货单:"),
      lines("PUR_LOADDETAIL", "order_no", "进货单明细ok!", "进货单明细:", "PUR_LOADMASTER"),
      keyed("PUR_ORDERMASTER", "order_no", "报订单ok!", "报订单:"),
      lines("PUR_ORDERDETAIL", "order_no", "报订单明细ok!", "报订单明细:", "PUR_ORDERMASTER"),
      keyed("SAL_SELLMASTER", "order_no", "销售单ok!", "销售单:"),
      lines("SAL_SELLDETAIL", "order_no", "销售单明细ok!", "销售单明细:", "SAL_SELLMASTER"),
      keyed("SAL_ORDERMASTER", "order_no", "收订单ok!", "收订单:"),
      lines("SAL_ORDERDETAIL", "order_no", "收订单明细ok!", "收订单明细:", "SAL_ORDERMASTER"),
      {QStringLiteral("INV_LIBUP"), QStringLiteral("book_id"), QStringLiteral("库存表ok!"), QStringLiteral("库存:"),
       ExchangeKind::Stock, {}},
      keyed("INV_CHECK", "order_no", "盘点单ok!", "盘点单:"),
      lines("INV_CHECKDETAIL1", "order_no", "盘点单明细ok!", "盘点单明细:", "INV_CHECK"),
      keyed("ARP_PAY", "billno", "", "付款单:"),
      lines("ARP_PAYDETAIL", "billno", "", "付款单明细:", "ARP_PAY"),
      keyed("ARP_RECE", "billno", "", "收款单:"),
      lines("ARP_RECEDETAIL", "billno", "", "收款单明细:", "ARP_RECE"),
      keyed("BAS_MEMBER", "member_id", "会员资料ok!", "会员资料:"),
      keyed("SAL_ADDMONEY", "order_no", "充值单ok!", "会员充值:"),
      keyed("INV_EXCHMASTER", "order_no", "调拨单ok!", "调拨单:"),
      lines("INV_EXCHDETAIL", "order_no", "调拨单明细ok!", "调拨单明细:", "INV_EXCHMASTER"),
      keyed("SAL_HIREMASTER", "order_no", "租书单ok!", "租书还书单:"),
      lines("SAL_HIREDETAIL", "order_no", "租书单明细ok!", "租书还书明细:", "SAL_HIREMASTER"),
  };
  return t;
}

const ExchangeTable* exchangeTable(const QString& name) {
  for (const auto& t : exchangeTables())
    if (t.table.compare(name, Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

QStringList fullExchangeSteps() {
  return {QStringLiteral("BAS_BOOKINFO"),     QStringLiteral("BAS_CLIENT"),      QStringLiteral("BAS_PROVIDE"),
          QStringLiteral("PUR_LOADMASTER"),   QStringLiteral("PUR_LOADDETAIL"),  QStringLiteral("PUR_ORDERMASTER"),
          QStringLiteral("PUR_ORDERDETAIL"),  QStringLiteral("SAL_SELLMASTER"),  QStringLiteral("SAL_SELLDETAIL"),
          QStringLiteral("SAL_ORDERMASTER"),  QStringLiteral("SAL_ORDERDETAIL"), QStringLiteral("INV_CHECK"),
          QStringLiteral("INV_CHECKDETAIL1"), QStringLiteral("BAS_MEMBER"),      QStringLiteral("SAL_ADDMONEY"),
          QStringLiteral("INV_EXCHMASTER"),   QStringLiteral("INV_EXCHDETAIL"),  QStringLiteral("SAL_HIREMASTER"),
          QStringLiteral("SAL_HIREDETAIL"),   kStockStep};
}

const QVector<PartialExchange>& partialExchanges() {
  auto l = [](std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << QString::fromLatin1(n);
    return out;
  };
  static const QVector<PartialExchange> p = {
      {QStringLiteral("BitBtn1"), QStringLiteral("资料发送"), true,
       l({"BAS_BOOKINFO", "BAS_CLIENT", "BAS_PROVIDE", "BAS_MEMBER", "SAL_ADDMONEY"}), QStringLiteral("资料传送")},
      {QStringLiteral("BitBtn2"), QStringLiteral("采购发送"), true,
       l({"PUR_LOADMASTER", "PUR_LOADDETAIL", "PUR_ORDERMASTER", "PUR_ORDERDETAIL"}), QStringLiteral("进货传送")},
      {QStringLiteral("BitBtn3"), QStringLiteral("销售发送"), true,
       l({"SAL_SELLMASTER", "SAL_SELLDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("销售发送")},
      {QStringLiteral("btnOrderbill"), QStringLiteral("报订收订发送"), true,
       l({"PUR_ORDERMASTER", "PUR_ORDERDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("报订收订发送")},
      {QStringLiteral("BitBtn11"), QStringLiteral("库存发送"), true, l({"INV_LIBUP"}), QStringLiteral("库存发送")},
      {QStringLiteral("btnExchsend"), QStringLiteral("调拨发送"), true, l({"INV_EXCHMASTER", "INV_EXCHDETAIL"}),
       QStringLiteral("调拨发送")},
      {QStringLiteral("BitBtn4"), QStringLiteral("资料接收"), false, l({"BAS_BOOKINFO", "BAS_CLIENT", "BAS_PROVIDE"}),
       QStringLiteral("资料接收")},
      {QStringLiteral("BitBtn5"), QStringLiteral("采购接收"), false,
       l({"PUR_LOADMASTER", "PUR_LOADDETAIL", "PUR_ORDERMASTER", "PUR_ORDERDETAIL"}), QStringLiteral("采购接收")},
      {QStringLiteral("BitBtn6"), QStringLiteral("销售接收"), false,
       l({"SAL_SELLMASTER", "SAL_SELLDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("销售接收")},
      {QStringLiteral("btnOrderbillRec"), QStringLiteral("报订收订接收"), false,
       l({"PUR_ORDERMASTER", "PUR_ORDERDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("报订收订接收")},
      {QStringLiteral("BitBtn7"), QStringLiteral("库存接收"), false, l({"INV_LIBUP"}), QStringLiteral("库存接收")},
      {QStringLiteral("btnExchRec"), QStringLiteral("调拨接收"), false, l({"INV_EXCHMASTER", "INV_EXCHDETAIL"}),
       QStringLiteral("调拨接收")},
  };
  return p;
}

PeerSite loadPeerSite() {
  PeerSite p;
  p.host = GetSysConfig(QStringLiteral("trans_deip")).trimmed();
  p.database = GetSysConfig(QStringLiteral("trans_depath")).trimmed();
  bool ok = false;
  const int port = GetSysConfig(QStringLiteral("trans_deport")).toInt(&ok);
  if (ok && port > 0) p.port = port;
  p.user = GetSysConfig(QStringLiteral("trans_deuser")).trimmed();
  // The password is kept only in the data-source file, which is private to
  // the workstation's account.
  if (auto ds = platform::readDataSource(kPeerDataSource)) {
    if (ds->user == p.user) p.password = ds->password;
  }
  return p;
}

bool savePeerSite(const PeerSite& peer, QString* error) {
  SetSysConfig(QStringLiteral("trans_deip"), peer.host);
  SetSysConfig(QStringLiteral("trans_depath"), peer.database);
  SetSysConfig(QStringLiteral("trans_deport"), QString::number(peer.port));
  SetSysConfig(QStringLiteral("trans_deuser"), peer.user);
  if (peer.user.isEmpty() || peer.password.isEmpty()) return true;  // nothing to keep
  platform::DataSource ds;
  ds.name = kPeerDataSource;
  ds.description = QStringLiteral("site exchange peer");
  ds.server = peer.host;
  ds.port = peer.port;
  ds.database = peer.database;
  ds.user = peer.user;
  ds.password = peer.password;
  return platform::writeDataSource(ds, error);
}

struct SiteExchange::TableShape {
  QStringList columns;   // lower case, table order
  QStringList identity;  // identity or generated columns (the destination fills them)
  QString pk;            // single primary key column, lower case
  QString pkType;
  bool hasStoreNo1 = false;
};

SiteExchange::SiteExchange(QSqlDatabase local, QString localCode, bool sameCodeAllowed)
    : local_(std::move(local)), localCode_(std::move(localCode)), sameCodeAllowed_(sameCodeAllowed) {}

SiteExchange::~SiteExchange() {
  releaseLocks();
  if (!peerConnection_.isEmpty()) {
    peer_ = QSqlDatabase();
    dropKeptStatements(QSqlDatabase::database(peerConnection_, false));
    QSqlDatabase::removeDatabase(peerConnection_);
  }
}

bool SiteExchange::connectPeer(const PeerSite& peer, QString* message) {
  if (peer.host.trimmed().isEmpty() || peer.database.trimmed().isEmpty() || peer.user.trimmed().isEmpty() ||
      peer.password.isEmpty()) {
    if (message) *message = kPeerNotReady + QStringLiteral("\n请填写对方服务器、数据库、登录名和密码。");
    return false;
  }
  if (peerConnection_.isEmpty())
    peerConnection_ = QStringLiteral("zandor_peer_") + QUuid::createUuid().toString(QUuid::Id128);
  else {
    peer_ = QSqlDatabase();
    dropKeptStatements(QSqlDatabase::database(peerConnection_, false));
    QSqlDatabase::removeDatabase(peerConnection_);
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), peerConnection_);
  db.setHostName(peer.host.trimmed());
  db.setPort(peer.port);
  db.setDatabaseName(peer.database.trimmed());
  db.setUserName(peer.user.trimmed());
  db.setPassword(peer.password);
  db.setConnectOptions(QStringLiteral("connect_timeout=15"));
  if (!db.open()) {
    const QString e = db.lastError().text();
    db::logError(QStringLiteral("site exchange"), e);
    QString why = QStringLiteral("连接不上对方服务器，请检查机器名或IP和端口。");
    if (e.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
        e.contains(QLatin1String("authentication"), Qt::CaseInsensitive) ||
        e.contains(QLatin1String("role"), Qt::CaseInsensitive))
      why = QStringLiteral("对方数据库的登录名或密码不对。");
    else if (e.contains(QLatin1String("does not exist"), Qt::CaseInsensitive))
      why = QStringLiteral("对方服务器上没有这个数据库。");
    if (message) *message = kPeerNotReady + QLatin1Char('\n') + why;
    return false;
  }
  return usePeer(db, message);
}

bool SiteExchange::usePeer(QSqlDatabase peer, QString* message) {
  peer_ = std::move(peer);
  peerCode_.clear();
  peerRetailLib_.clear();
  {
    TbtQuery q(peer_);
    if (!q.OpenSQL(QStringLiteral("select key1, value1 from sys_config where key1 in ('store_no1', 'retaillib')"))) {
      if (message) *message = kPeerNotReady + QStringLiteral("\n对方数据库不是本系统的数据库。");
      return false;
    }
    for (; !q.eof(); q.next()) {
      if (q.str(QStringLiteral("key1")) == QLatin1String("store_no1"))
        peerCode_ = q.str(QStringLiteral("value1")).trimmed();
      else
        peerRetailLib_ = q.str(QStringLiteral("value1")).trimmed();
    }
  }
  if (peerCode_.isEmpty()) peerCode_ = QStringLiteral("0");
  if (peerRetailLib_.isEmpty()) peerRetailLib_ = QStringLiteral("1");
  // Both sides must hold the same tables with the same columns, or rows
  // would arrive half-filled.
  for (const auto& t : exchangeTables()) {
    TableShape a, b;
    QString err;
    if (!shapeOf(local_, t.table, a, &err) || !shapeOf(peer_, t.table, b, &err)) {
      if (message) *message = kPeerNotReady + QStringLiteral("\n对方数据库的版本与本机不同（") + t.table + QStringLiteral("）。");
      return false;
    }
    for (const QString& c : a.columns) {
      if (!b.columns.contains(c)) {
        if (message)
          *message = kPeerNotReady + QStringLiteral("\n对方数据库的版本与本机不同（") + t.table + QLatin1Char('.') +
                     c.toUpper() + QStringLiteral("）。");
        return false;
      }
    }
  }
  if (peerCode_ == localCode_ && !sameCodeAllowed_) {
    if (message) *message = kSameCode;
    return false;
  }
  return true;
}

bool SiteExchange::shapeOf(QSqlDatabase db, const QString& table, TableShape& shape, QString* error) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select a.attname::text as name, (a.attidentity <> '' or a.attgenerated <> '') as fill, "
                                "format_type(a.atttypid, a.atttypmod) as typ, "
                                "coalesce((select true from pg_index i where i.indrelid = a.attrelid and i.indisprimary "
                                "and a.attnum = any(i.indkey)), false) as pk "
                                "from pg_attribute a where a.attrelid = to_regclass(?) and a.attnum > 0 "
                                "and not a.attisdropped order by a.attnum"),
                 {lower(table)}) ||
      q.isEmpty()) {
    if (error) *error = table;
    return false;
  }
  for (; !q.eof(); q.next()) {
    const QString c = q.str(QStringLiteral("name"));
    shape.columns << c;
    if (q.value(QStringLiteral("fill")).toBool()) shape.identity << c;
    if (q.value(QStringLiteral("pk")).toBool()) {
      shape.pk = c;
      shape.pkType = q.str(QStringLiteral("typ"));
    }
    if (c == QLatin1String("store_no1")) shape.hasStoreNo1 = true;
  }
  return !shape.pk.isEmpty();
}

bool SiteExchange::takeLocks(QString* message) {
  auto tryLock = [](QSqlDatabase db) {
    TbtQuery q(db);
    return q.OpenSQL(QStringLiteral("select pg_try_advisory_lock(?)"), {kLockKey}) &&
           q.value(0).toBool();
  };
  if (!tryLock(local_)) {
    if (message) *message = kExchangeBusy;
    return false;
  }
  if (!tryLock(peer_)) {
    TbtQuery(local_).RunSQL(QStringLiteral("select pg_advisory_unlock(?)"), {kLockKey});
    if (message) *message = kExchangeBusy;
    return false;
  }
  locked_ = true;
  return true;
}

void SiteExchange::releaseLocks() {
  if (!locked_) return;
  locked_ = false;
  if (local_.isOpen()) TbtQuery(local_).RunSQL(QStringLiteral("select pg_advisory_unlock(?)"), {kLockKey});
  if (peer_.isOpen()) TbtQuery(peer_).RunSQL(QStringLiteral("select pg_advisory_unlock(?)"), {kLockKey});
}

namespace {

// Rows of the source site's own department that changed inside the window
// and were not sent yet. A row without a department code was made here.
// Line tables carry no code: their bill's header decides.
Sql exchangeFilter(const ExchangeTable& t, bool hasStoreNo1, bool stock, const QString& code, const QDateTime& from,
                   const QDateTime& toExclusive, int stockLib) {
  Sql f;
  f << QStringLiteral(" t.lastuptime >= ");
  f.bind(from);
  f << QStringLiteral(" and t.lastuptime < ");
  f.bind(toExclusive);
  if (stock) {
    f << QStringLiteral(" and t.lib_no = ");
    f.bind(stockLib);
    return f;
  }
  if (hasStoreNo1) {
    f << QStringLiteral(" and coalesce(nullif(t.store_no1, ''), ");
    f.bind(code);
    f << QStringLiteral(") = ");
    f.bind(code);
  } else {
    const QString hk = t.orderBy;  // order_no or billno joins a line to its header
    f << QStringLiteral(" and coalesce((select nullif(h.store_no1, '') from ") + t.header + QStringLiteral(" h where h.") +
             hk + QStringLiteral(" = t.") + hk + QStringLiteral(" limit 1), ");
    f.bind(code);
    f << QStringLiteral(") = ");
    f.bind(code);
  }
  f << QStringLiteral(" and coalesce(t.tranflag, '') <> '1'");
  // The retail client "1" is every site's own system row.
  if (t.table == QLatin1String("BAS_CLIENT")) f << QStringLiteral(" and t.client_no <> '1'");
  return f;
}

bool runOn(QSqlDatabase db, const Sql& s, QString* error) {
  TbtQuery q(db);
  if (q.RunSQL(s.text, s.params)) return true;
  if (error) *error = q.lastError();
  return false;
}

}  // namespace

bool SiteExchange::copyStep(QSqlDatabase src, QSqlDatabase dst, const QString& srcCode, const ExchangeTable& t,
                            bool stock, const QVariantMap& fp, ExchangeResult& r) {
  TableShape ss, ds;
  QString err;
  const QString T = t.table;
  auto fail = [&](const QString& e) {
    db::logError(QStringLiteral("site exchange ") + T, e);
    r.error = QStringLiteral("数据交换失败（") + T + QStringLiteral("），这次交换的数据一条也没有写入，下次会全部重新交换。");
    return false;
  };
  if (!shapeOf(src, t.table, ss, &err) || !shapeOf(dst, t.table, ds, &err)) return fail(err);
  Sql filter = exchangeFilter(t, ss.hasStoreNo1, stock, srcCode, fp.value(QStringLiteral("from")).toDateTime(),
                              fp.value(QStringLiteral("to")).toDateTime(), fp.value(QStringLiteral("lib")).toInt());
  // The keys to move, taken once in this run's snapshot.
  Sql take;
  take << QStringLiteral("insert into zx_sent (tbl, k, xm) select ");
  take.bind(T);
  take << QStringLiteral(", t.") + ss.pk + QStringLiteral("::text, t.xmin from ") + T + QStringLiteral(" t where");
  take.append(filter);
  if (!runOn(src, take, &err)) return fail(err);
  // A cursor is planned for its first rows by default: with the key list
  // of unknown size that is a nested loop over it for every row of the
  // table, which grows with the square of the rows. The whole result is
  // read, so plan for all of it on a key list the planner has measured.
  if (!runOn(src, Sql() << QStringLiteral("analyze zx_sent"), &err) ||
      !runOn(src, Sql() << QStringLiteral("set local cursor_tuple_fraction = 1"), &err))
    return fail(err);
  // Rows travel in the text form of the destination's own row type (its
  // columns in its order; one the source lacks arrives empty): far cheaper
  // to write and to read than JSON objects with every column named.
  QStringList fields;
  for (const QString& c : ds.columns) fields << (ss.columns.contains(c) ? QStringLiteral("t.") + c : QStringLiteral("null"));
  Sql cur;
  cur << QStringLiteral("declare zx_c no scroll cursor for select to_json(row(") + fields.join(QStringLiteral(", ")) +
             QStringLiteral(")::text)::text from ") + T +
             QStringLiteral(" t join zx_sent s on s.tbl = '") + T + QStringLiteral("' and t.") + ss.pk +
             QStringLiteral(" = s.k::") + ss.pkType + QStringLiteral(" order by t.") + t.orderBy + QStringLiteral(", t.") +
             ss.pk;
  if (!runOn(src, cur, &err)) return fail(err);

  // The destination fills its own identity columns; the rest comes across.
  QStringList cols;
  for (const QString& c : ds.columns)
    if (!ds.identity.contains(c)) cols << c;
  auto value = [&](Sql& s, const QString& c) {
    // A row without a department code belongs to the site that sent it.
    if (c == QLatin1String("store_no1") && !stock) {
      s << QStringLiteral("coalesce(nullif(s.store_no1, ''), ");
      s.bind(srcCode);
      s << QStringLiteral(")");
    } else {
      s << QStringLiteral("s.") + c;
    }
  };
  auto merge = [&](const QString& json) {
    Sql m;
    // each row text is read once (the offset keeps the cast from being
    // repeated for every column)
    const QString src = QStringLiteral("(select (q.r).* from (select x::") + T +
                        QStringLiteral(" as r from json_array_elements_text(");
    const QString srcEnd = QStringLiteral("::json) x offset 0) q)");
    if (t.kind == ExchangeKind::Lines && ds.identity.contains(ds.pk)) {
      // Lines are known by their bill and sequence at both sites; their own
      // row numbers are each site's own.
      m << QStringLiteral("with s as ") + src;
      m.bind(json);
      m << srcEnd + QStringLiteral(", u as (update ") + T + QStringLiteral(" d set ");
      bool first = true;
      for (const QString& c : cols) {
        if (c == QLatin1String("order_no") || c == QLatin1String("seq_no")) continue;
        if (!first) m << QStringLiteral(", ");
        first = false;
        m << c + QStringLiteral(" = ");
        value(m, c);
      }
      m << QStringLiteral(" from s where d.") + t.orderBy + QStringLiteral(" = s.") + t.orderBy +
               QStringLiteral(" and coalesce(d.seq_no, -1) = coalesce(s.seq_no, -1) returning d.") + t.orderBy +
               QStringLiteral(" as o, d.seq_no as q) insert into ") + T + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
               QStringLiteral(") select ");
      for (int i = 0; i < cols.size(); ++i) {
        if (i) m << QStringLiteral(", ");
        value(m, cols[i]);
      }
      m << QStringLiteral(" from s where not exists (select 1 from u where u.o = s.") + t.orderBy +
               QStringLiteral(" and coalesce(u.q, -1) = coalesce(s.seq_no, -1))");
    } else {
      const QString conflict = stock ? QStringLiteral("book_id, lib_no, store_no") : ds.pk;
      const QStringList keys = conflict.split(QStringLiteral(", "));
      m << QStringLiteral("insert into ") + T + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
               QStringLiteral(") select ");
      for (int i = 0; i < cols.size(); ++i) {
        if (i) m << QStringLiteral(", ");
        value(m, cols[i]);
      }
      m << QStringLiteral(" from ") + src;
      m.bind(json);
      m << srcEnd + QStringLiteral(" s on conflict (") + conflict + QStringLiteral(") do update set ");
      bool first = true;
      for (const QString& c : cols) {
        if (keys.contains(c)) continue;
        if (!first) m << QStringLiteral(", ");
        first = false;
        m << c + QStringLiteral(" = excluded.") + c;
      }
    }
    return m;
  };

  qint64 moved = 0;
  const QString fetch = QStringLiteral("fetch forward ") + QString::number(qMax(1, batchRows)) + QStringLiteral(" from zx_c");
  for (;;) {
    TbtQuery q(src);
    if (!q.OpenSQL(fetch)) return fail(q.lastError());
    if (q.isEmpty()) break;
    QString json;
    json.reserve(q.recordCount() * 512);
    json += QLatin1Char('[');
    int n = 0;
    for (; !q.eof(); q.next()) {
      if (n++) json += QLatin1Char(',');
      json += q.value(0).toString();
    }
    json += QLatin1Char(']');
    if (!runOn(dst, merge(json), &err)) return fail(err);
    moved += n;
    if (afterBatch) afterBatch(T, moved);
  }
  if (!runOn(src, Sql() << QStringLiteral("close zx_c"), &err)) return fail(err);
  if (moved > 0) {
    r.rows += moved;
    if (!t.progress.isEmpty()) r.progress << t.progress;
  }
  return true;
}

ExchangeResult SiteExchange::run(ExchangeDirection dir, const QStringList& steps, const QDateTime& from,
                                 const QDateTime& to, int stockLib) {
  ExchangeResult r;
  if (!peer_.isOpen()) {
    r.error = kPeerNotReady;
    return r;
  }
  if (!takeLocks(&r.error)) return r;
  QSqlDatabase src = dir == ExchangeDirection::Send ? local_ : peer_;
  QSqlDatabase dst = dir == ExchangeDirection::Send ? peer_ : local_;
  const QString srcCode = dir == ExchangeDirection::Send ? localCode_ : peerCode_;
  QVariantMap fp{{QStringLiteral("from"), from},
                 {QStringLiteral("to"), to.addSecs(1)},
                 {QStringLiteral("lib"), stockLib}};
  QString err;
  struct Unlock {
    SiteExchange* self;
    ~Unlock() { self->releaseLocks(); }
  } unlock{this};

  if (!runOn(src, Sql() << QStringLiteral("create temp table if not exists zx_sent (tbl text not null, k text not null, "
                                         "xm xid not null)"),
             &err) ||
      !runOn(src, Sql() << QStringLiteral("delete from zx_sent"), &err)) {
    db::logError(QStringLiteral("site exchange"), err);
    r.error = kPeerNotReady;
    return r;
  }
  {
    db::Transaction readTx(src);
    db::Transaction writeTx(dst);
    if (!runOn(src, Sql() << QStringLiteral("set transaction isolation level repeatable read"), &err) ||
        !runOn(dst, Sql() << QStringLiteral("select set_config('zandor.triggers_off', 'on', true)"), &err)) {
      db::logError(QStringLiteral("site exchange"), err);
      r.error = kPeerNotReady;
      return r;
    }
    for (const QString& step : steps) {
      const ExchangeTable* t = exchangeTable(step);
      if (!t) continue;
      if (!copyStep(src, dst, srcCode, *t, t->kind == ExchangeKind::Stock, fp, r)) {
        r.progress.clear();
        r.rows = 0;
        return r;
      }
    }
    if (!writeTx.commit()) {
      db::logError(QStringLiteral("site exchange commit"), writeTx.errorString());
      r.progress.clear();
      r.rows = 0;
      r.error = QStringLiteral("数据交换失败，这次交换的数据一条也没有写入，下次会全部重新交换。");
      return r;
    }
    readTx.commit();
  }
  r.ok = true;
  // Mark exactly the rows that went across and have not changed since.
  {
    db::Transaction markTx(src);
    bool ok = runOn(src, Sql() << QStringLiteral("select set_config('zandor.triggers_off', 'on', true)"), &err);
    for (const QString& step : steps) {
      const ExchangeTable* t = exchangeTable(step);
      if (!ok || !t || t->kind == ExchangeKind::Stock) continue;
      TableShape ss;
      if (!shapeOf(src, t->table, ss, &err)) {
        ok = false;
        break;
      }
      Sql m;
      m << QStringLiteral("update ") + t->table + QStringLiteral(" t set tranflag = '1' from zx_sent s where s.tbl = ");
      m.bind(t->table);
      m << QStringLiteral(" and t.") + ss.pk + QStringLiteral(" = s.k::") + ss.pkType +
               QStringLiteral(" and t.xmin = s.xm");
      ok = runOn(src, m, &err);
    }
    if (!ok || !markTx.commit()) {
      db::logError(QStringLiteral("site exchange marking"), err);
      r.markWarning = QStringLiteral("数据已传送，但未能标记为已传送，下次会重新传送。");
    }
  }
  return r;
}

std::optional<QVector<QPair<QString, qint64>>> SiteExchange::count(ExchangeDirection dir, const QDateTime& from,
                                                                  const QDateTime& to, QString* error) {
  QSqlDatabase src = dir == ExchangeDirection::Send ? local_ : peer_;
  const QString code = dir == ExchangeDirection::Send ? localCode_ : peerCode_;
  QVector<QPair<QString, qint64>> out;
  for (const auto& t : exchangeTables()) {
    TableShape s;
    if (!shapeOf(src, t.table, s, error)) return std::nullopt;
    Sql q;
    q << QStringLiteral("select count(*) from ") + t.table + QStringLiteral(" t where");
    q.append(exchangeFilter(t, s.hasStoreNo1, false, code, from, to.addSecs(1), 0));
    TbtQuery c(src);
    if (!c.OpenSQL(q.text, q.params)) {
      if (error) *error = QStringLiteral("系统数据出错:") + t.table;
      return std::nullopt;
    }
    const qint64 n = c.value(0).toLongLong();
    if (n > 0) out.append({t.countLabel, n});
  }
  return out;
}

}  // namespace zandor::admin
