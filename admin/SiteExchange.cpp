#include "admin/SiteExchange.h"

#include "admin/ExchangeClash.h"
#include "admin/OlderRows.h"
#include "admin/TouchedAccounts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "foundation/Db.h"
#include "foundation/PgCopy.h"
#include "foundation/Query.h"
#include "foundation/RuleRefusal.h"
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
          ExchangeKind::Lines, QString::fromUtf8(header), QStringLiteral("seq_no")};
}
// Receipt and payment lines: one per settled bill of their document.
ExchangeTable settleLines(const char* t, const char* progress, const char* label, const char* header) {
  return {QString::fromUtf8(t), QStringLiteral("billno"), QString::fromUtf8(progress), QString::fromUtf8(label),
          ExchangeKind::Lines, QString::fromUtf8(header), QStringLiteral("outno"), true};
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
      keyed("ARP_PAY", "billno", "付款单ok!", "付款单:"),
      settleLines("ARP_PAYDETAIL", "付款单明细ok!", "付款单明细:", "ARP_PAY"),
      keyed("ARP_RECE", "billno", "收款单ok!", "收款单:"),
      settleLines("ARP_RECEDETAIL", "收款单明细ok!", "收款单明细:", "ARP_RECE"),
      keyed("BAS_MEMBER", "member_id", "会员资料ok!", "会员资料:"),
      keyed("SAL_ADDMONEY", "order_no", "充值单ok!", "会员充值:"),
      keyed("INV_EXCHMASTER", "order_no", "调拨单ok!", "调拨单:"),
      lines("INV_EXCHDETAIL", "order_no", "调拨单明细ok!", "调拨单明细:", "INV_EXCHMASTER"),
      keyed("SAL_HIREMASTER", "order_no", "租书单ok!", "租书还书单:"),
      lines("SAL_HIREDETAIL", "order_no", "租书单明细ok!", "租书还书明细:", "SAL_HIREMASTER"),
      // what a rounding settlement wrote off per bill: its rule moves the
      // bill's PAID here as it did at the sender; moved, not counted
      keyed("PAID_ROUNDING", "key1", "收付款平帐ok!", ""),
      // a book's sub-barcodes, scanned at either shop: each site numbers
      // its own rows, so a row is told apart by its book and code, and is
      // the site's whose book it is; moved, not counted
      {QStringLiteral("BAS_BARCODE"), QStringLiteral("book_id"), QStringLiteral("图书子条码ok!"), QString(),
       ExchangeKind::Lines, QStringLiteral("BAS_BOOKINFO"), QStringLiteral("barcode")},
  };
  return t;
}

const ExchangeTable* exchangeTable(const QString& name) {
  for (const auto& t : exchangeTables())
    if (t.table.compare(name, Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

QStringList fullExchangeSteps() {
  return {QStringLiteral("BAS_BOOKINFO"),     QStringLiteral("BAS_BARCODE"),     QStringLiteral("BAS_CLIENT"),
          QStringLiteral("BAS_PROVIDE"),
          QStringLiteral("PUR_LOADMASTER"),   QStringLiteral("PUR_LOADDETAIL"),  QStringLiteral("PUR_ORDERMASTER"),
          QStringLiteral("PUR_ORDERDETAIL"),  QStringLiteral("SAL_SELLMASTER"),  QStringLiteral("SAL_SELLDETAIL"),
          QStringLiteral("SAL_ORDERMASTER"),  QStringLiteral("SAL_ORDERDETAIL"), QStringLiteral("INV_CHECK"),
          QStringLiteral("INV_CHECKDETAIL1"),
          // receipts and payments after the bills they settle
          QStringLiteral("ARP_PAY"), QStringLiteral("ARP_PAYDETAIL"), QStringLiteral("ARP_RECE"),
          QStringLiteral("ARP_RECEDETAIL"), QStringLiteral("PAID_ROUNDING"),
          QStringLiteral("BAS_MEMBER"),      QStringLiteral("SAL_ADDMONEY"),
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
       l({"BAS_BOOKINFO", "BAS_BARCODE", "BAS_CLIENT", "BAS_PROVIDE", "BAS_MEMBER", "SAL_ADDMONEY"}),
       QStringLiteral("资料传送")},
      {QStringLiteral("BitBtn2"), QStringLiteral("采购发送"), true,
       l({"PUR_LOADMASTER", "PUR_LOADDETAIL", "PUR_ORDERMASTER", "PUR_ORDERDETAIL"}), QStringLiteral("进货传送")},
      {QStringLiteral("BitBtn3"), QStringLiteral("销售发送"), true,
       l({"SAL_SELLMASTER", "SAL_SELLDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("销售发送")},
      {QStringLiteral("btnOrderbill"), QStringLiteral("报订收订发送"), true,
       l({"PUR_ORDERMASTER", "PUR_ORDERDETAIL", "SAL_ORDERMASTER", "SAL_ORDERDETAIL"}), QStringLiteral("报订收订发送")},
      {QStringLiteral("BitBtn11"), QStringLiteral("库存发送"), true, l({"INV_LIBUP"}), QStringLiteral("库存发送")},
      {QStringLiteral("btnExchsend"), QStringLiteral("调拨发送"), true, l({"INV_EXCHMASTER", "INV_EXCHDETAIL"}),
       QStringLiteral("调拨发送")},
      {QStringLiteral("BitBtn4"), QStringLiteral("资料接收"), false,
       l({"BAS_BOOKINFO", "BAS_BARCODE", "BAS_CLIENT", "BAS_PROVIDE"}), QStringLiteral("资料接收")},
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
  using namespace settings;
  PeerSite p;
  p.host = settingText(PeerHost).trimmed();
  p.database = settingText(PeerDatabase).trimmed();
  bool ok = false;
  const int port = settingText(PeerPort).toInt(&ok);
  if (ok && port > 0) p.port = port;
  p.user = settingText(PeerUser).trimmed();
  if (const int t = settingText(PeerConnectTimeout).trimmed().toInt(); t > 0) p.connectTimeout = t;
  // The password is kept only in the data-source file, which is private to
  // the workstation's account.
  if (auto ds = platform::readDataSource(kPeerDataSource)) {
    if (ds->user == p.user) p.password = ds->password;
  }
  return p;
}

bool savePeerSite(const PeerSite& peer, QString* error) {
  using namespace settings;
  setSettingText(PeerHost, peer.host);
  setSettingText(PeerDatabase, peer.database);
  setSettingText(PeerPort, QString::number(peer.port));
  setSettingText(PeerUser, peer.user);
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
  QStringList identity;  // identity or generated columns and the stock booking number: the destination fills them
  QString pk;            // single primary key column, lower case
  QString pkType;
  bool hasStoreNo1 = false;
};

// The marks of a run's rows made while the run goes on. A mark is an update
// of a row and of each of its index entries, and a shop's first send marks
// millions of rows: made after the other site's commit, the marks were a
// sixth of the send. Once the other site has written a step, the step's keys
// are handed over to a list the marking connections see (zx_mark: the run's
// own list is in its transaction, not committed before the other site's),
// and its parts are marked by a few connections of their own, each part in
// a transaction of its own, while this connection goes on with the next
// steps. Each part notes its
// transaction in SYS_EXCHMARK, so that the marks of a run that does not end
// well are taken back (zandor_exchange_unmark): by the run itself when the
// other site failed, or by the next run when this program stopped first.
struct EarlyMarks {
  EarlyMarks(QString source, int markers, int lateMarkers)
      : source(std::move(source)), markers(markers), lateMarkers(std::max(markers, lateMarkers)) {
    pool.setMaxThreadCount(this->lateMarkers);
  }
  ~EarlyMarks();
  EarlyMarks(const EarlyMarks&) = delete;
  EarlyMarks& operator=(const EarlyMarks&) = delete;
  // The hand-over connection and an empty list (at the first hand-over).
  bool open(QString* err);
  // The keys of a take (its parts firstPart .. firstPart + rows / partRows
  // of zx_sent at src) handed over, and its parts queued for the markers.
  bool handOver(QSqlDatabase src, int firstPart, qint64 rows, int partRows, const QString& table, QString* err);
  // Waits for the markers. `kept`: the other site has committed, so the
  // marks stand; otherwise the parts not begun are dropped and every mark
  // of the run is taken back. False when some rows were left unmarked.
  bool finish(bool kept);
  // A marker's work on its connection: parts from the queue until it is
  // closed; the error it stopped at, or an empty text.
  QString work(QSqlDatabase db);

  // Starts markers, each on a connection of its own, until upTo run.
  void startMarkers(int upTo);

  const QString source;  // the sending site's connection, cloned by each marker
  // Markers while the other site writes (they write the log beside it, and
  // have its whole time to mark in), and once it has committed.
  const int markers;
  const int lateMarkers;
  QString keysName;  // the connection the keys are handed over on
  QThreadPool pool;  // the markers' own, so that each starts at once
  std::mutex m;
  std::condition_variable ready;
  std::deque<QPair<QString, int>> parts;
  qint64 queued = 0;  // rows
  bool closed = false;
  bool dropped = false;
  bool finished = false;
  QVector<QFuture<QString>> running;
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

namespace {

// A connection to the other site's server as typed, not opened yet.
QSqlDatabase peerConnection(const PeerSite& peer, const QString& name, const QString& database) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
  db.setHostName(peer.host.trimmed());
  db.setPort(peer.port);
  db.setDatabaseName(database);
  db.setUserName(peer.user.trimmed());
  db.setPassword(peer.password);
  db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(qMax(1, peer.connectTimeout)));
  return db;
}

bool missingDatabase(const QString& error) { return error.contains(QLatin1String("does not exist"), Qt::CaseInsensitive); }

// What the window says when the other site's server would not let us in.
QString peerOpenFailed(const QString& error) {
  db::logError(QStringLiteral("site exchange"), error);
  QString why = QStringLiteral("连接不上对方服务器，请检查机器名或IP和端口。");
  if (error.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
      error.contains(QLatin1String("authentication"), Qt::CaseInsensitive) ||
      error.contains(QLatin1String("role"), Qt::CaseInsensitive))
    why = QStringLiteral("对方数据库的登录名或密码不对。");
  else if (missingDatabase(error))
    why = QStringLiteral("对方服务器上没有这个数据库。");
  return kPeerNotReady + QLatin1Char('\n') + why;
}

}  // namespace

std::optional<QStringList> peerDatabases(const PeerSite& peer, QString* message) {
  if (peer.host.trimmed().isEmpty() || peer.user.trimmed().isEmpty() || peer.password.isEmpty()) {
    if (message) *message = kPeerNotReady + QStringLiteral("\n请填写对方服务器、登录名和密码。");
    return std::nullopt;
  }
  const QString name = QStringLiteral("zandor_peer_list_") + QUuid::createUuid().toString(QUuid::Id128);
  std::optional<QStringList> names;
  {
    const QString typed = peer.database.trimmed();
    QSqlDatabase db = peerConnection(peer, name, typed.isEmpty() ? QStringLiteral("postgres") : typed);
    // Only a database that is not there sends us to the server's own one: a
    // server that does not answer is not asked twice.
    if (!db.open() && !typed.isEmpty() && missingDatabase(db.lastError().text())) {
      db.setDatabaseName(QStringLiteral("postgres"));
      db.open();
    }
    if (!db.isOpen()) {
      if (message) *message = peerOpenFailed(db.lastError().text());
    } else {
      TbtQuery q(db);
      if (q.OpenSQL(QStringLiteral("select datname::text from pg_database where datallowconn and not datistemplate "
                                   "and has_database_privilege(datname, 'CONNECT') order by 1"))) {
        names.emplace();
        for (; !q.eof(); q.next()) *names << q.value(0).toString();
      } else if (message) {
        *message = kPeerNotReady;
      }
      dropKeptStatements(db);
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return names;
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
  QSqlDatabase db = peerConnection(peer, peerConnection_, peer.database.trimmed());
  if (!db.open()) {
    if (message) *message = peerOpenFailed(db.lastError().text());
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
  localShop_ = shopOf(local_);
  peerShop_ = shopOf(peer_);
  if (!localShop_ || !peerShop_) {
    if (message) *message = kPeerNotReady + QStringLiteral("\n对方数据库不是本系统的数据库。");
    return false;
  }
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
  // Bills and stock of two shops with one shop number could not be told
  // apart: the numbers they draw would be the same (whatever the setting
  // says of equal department codes).
  if (*peerShop_ == *localShop_) {
    if (message) *message = kSameShop.arg(*localShop_);
    return false;
  }
  return true;
}

std::optional<QString> SiteExchange::shopOf(QSqlDatabase db) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select zandor_shop_no()")) || q.eof()) return std::nullopt;
  return q.value(0).toString().trimmed();
}

bool SiteExchange::shapeOf(QSqlDatabase db, const QString& table, TableShape& shape, QString* error) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select a.attname::text as name, (a.attidentity <> '' or a.attgenerated <> '' or a.attname = 'stock_seq') as fill, "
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
// `marksUnsent`: a row marked by a run whose end is not known yet (its
// part's transaction noted in SYS_EXCHMARK, taken back by the next run)
// counts as waiting, as it will be sent again.
Sql exchangeFilter(const ExchangeTable& t, bool hasStoreNo1, bool stock, const QString& code, const QDateTime& from,
                   const QDateTime& toExclusive, int stockLib, const QString& shop = {}, bool marksUnsent = false) {
  const QString waitingRow =
      marksUnsent ? QStringLiteral(" and (coalesce(t.tranflag, '') <> '1' or t.xmin::text::bigint in "
                                   "(select m.xid % 4294967296 from sys_exchmark m where m.tbl = '") +
                        t.table + QStringLiteral("'))")
                  : QStringLiteral(" and coalesce(t.tranflag, '') <> '1'");
  Sql f;
  f << QStringLiteral(" t.lastuptime >= ");
  f.bind(from);
  f << QStringLiteral(" and t.lastuptime < ");
  f.bind(toExclusive);
  if (stock) {
    // The warehouse's stock of the sending shop that changed since it was
    // last sent.
    f << QStringLiteral(" and t.lib_no = ");
    f.bind(stockLib);
    f << QStringLiteral(" and t.store_no = ");
    f.bind(shop);
    f << waitingRow;
    return f;
  }
  if (hasStoreNo1 && !t.deptFromHeader) {
    f << QStringLiteral(" and coalesce(nullif(t.store_no1, ''), ");
    f.bind(code);
    f << QStringLiteral(") = ");
    f.bind(code);
  } else {
    // A line is the sending site's unless its header names another
    // department. Asked as "no such header", the headers of other
    // departments are found once (a site's first send has millions of lines
    // and few or none of those), where a lookup of each line's header took
    // longer than reading the lines.
    const QString hk = t.orderBy;  // order_no or billno joins a line to its header
    f << QStringLiteral(" and not exists (select 1 from ") + t.header + QStringLiteral(" h where h.") + hk +
             QStringLiteral(" = t.") + hk + QStringLiteral(" and coalesce(nullif(h.store_no1, ''), ");
    f.bind(code);
    f << QStringLiteral(") <> ");
    f.bind(code);
    f << QStringLiteral(")");
  }
  f << waitingRow;
  // The retail client "1" is every site's own system row.
  if (t.table == QLatin1String("BAS_CLIENT")) f << QStringLiteral(" and t.client_no <> '1'");
  return f;
}

bool runOn(QSqlDatabase db, const Sql& s, QString* error, QString* refusal = nullptr) {
  TbtQuery q(db);
  if (q.RunSQL(s.text, s.params)) return true;
  if (error) *error = q.lastError();
  if (refusal) *refusal = db::ruleRefusal(q.query().lastError());
  return false;
}

}  // namespace

namespace {

// Columns a site's own rules keep from the rows of its bills and
// settlements: what a member has paid in and spent, what a client bought
// and owes, what a bill was paid. A received row never overwrites them (the
// received bills and settlement lines move them through this site's rules);
// a new one arrives with the sender's figure less what the sender's rows not
// yet across will add here when they come. `pending` holds that as grouped
// selections over the sender's rows, each giving a key (k, as text) and an
// amount (v) to take off; their sum for the row's key is the figure. Each
// ? is the sending site's department code. They are taken for every sent
// row of the table at once: a selection per row read the sender's bills
// once per client or member, which a shop's hundreds of clients and
// thousands of members over a year of bills never finished.
//
// A bill's PAID also moves without a settlement line (a repair), so its
// part that no line and no rounding record explains travels: `pending`
// takes off every line that acted at the sender and its rounding record,
// and `here` (with %K for the bill's number) adds every line that acted here
// and this site's record, on an insert and on an update alike. The lines
// and records still on their way add themselves when they come.
struct KeptColumn {
  QString column;
  QStringList pending;
  QString here;
};

// A row of the sender's department at table `table` (alias x, key column
// `key`) that waits to be sent and is not among this run's rows yet (the
// list of this run's keys has an index for the tables asked about here).
QString waiting(const QString& x, const QString& table, const QString& key) {
  return QStringLiteral("coalesce(%1.tranflag, '') <> '1' and coalesce(nullif(%1.store_no1, ''), ?) = ? "
                        "and not exists (select 1 from zx_sent y where y.tbl = '%2' and y.k = %1.%3::text)")
      .arg(x, table, key);
}
// The tables `waiting` asks the list of this run's keys about.
const QString kWaitingTables = QStringLiteral("'SAL_SELLMASTER', 'SAL_ADDMONEY'");
// The same for a settlement line, whose document decides whose it is.
// Every list of steps moves settlement lines after the bills and partners
// they change, so none of this run's rows is a settlement line yet.
QString lineWaiting(const QString& x, const QString& header) {
  return QStringLiteral("coalesce(%1.tranflag, '') <> '1' and coalesce((select nullif(h.store_no1, '') from %2 h "
                        "where h.billno = %1.billno limit 1), ?) = ?")
      .arg(x, header);
}
// A stored receipt line (alias l) that acted on its bill at this database.
QString receiptActed() {
  return QStringLiteral("zandor_rece_applied(l.store_no1, (select r.store_no1 from ARP_RECE r where r.billno = l.billno))");
}

const QVector<KeptColumn>& keptColumns(const QString& table) {
  // the amounts of `from` per key, as `pending` holds them
  auto by = [](const QString& key, const QString& what, const QString& from, const QString& where) {
    return QStringLiteral("select (") + key + QStringLiteral(")::text as k, sum(") + what + QStringLiteral(") as v from ") +
           from + QStringLiteral(" where ") + where + QStringLiteral(" group by 1");
  };
  // the amount of one row, %K its key, as `here` holds it
  auto sum = [](const QString& what, const QString& from, const QString& where) {
    return QStringLiteral("(select sum(") + what + QStringLiteral(") from ") + from + QStringLiteral(" where ") + where +
           QLatin1Char(')');
  };
  const QString topUp = waiting(QStringLiteral("x"), QStringLiteral("SAL_ADDMONEY"), QStringLiteral("order_no"));
  const QString retail = QStringLiteral("zandor_is_retail(x.ctype) and ") +
                         waiting(QStringLiteral("x"), QStringLiteral("SAL_SELLMASTER"), QStringLiteral("order_no"));
  const QString credit = QStringLiteral("not zandor_is_retail(x.ctype) and ") +
                         waiting(QStringLiteral("x"), QStringLiteral("SAL_SELLMASTER"), QStringLiteral("order_no"));
  const QString creditLine = QStringLiteral("not zandor_is_retail(x.ctype) and ") + receiptActed();
  const QString member = QStringLiteral("x.member_id");
  const QString client = QStringLiteral("x.client_id");
  static const QVector<KeptColumn> members = {
      {QStringLiteral("memberkeepmoney"),
       {by(member, QStringLiteral("x.money_keep"), QStringLiteral("SAL_ADDMONEY x"), topUp)}},
      {QStringLiteral("yajin"), {by(member, QStringLiteral("x.money_yj"), QStringLiteral("SAL_ADDMONEY x"), topUp)}},
      // The points are the member's purchases, his top-ups' points and an
      // adjustment no row records (积分清零): a received row brings the
      // sender's adjustment on this site's two parts, which the rows here
      // keep (the parts travel less the rows on their way, so the received
      // points less the received parts are the adjustment).
      {QStringLiteral("money1"),
       {by(member, QStringLiteral("x.ffloat1"), QStringLiteral("SAL_ADDMONEY x"), topUp),
        by(member, QStringLiteral("x.money_s"), QStringLiteral("SAL_SELLMASTER x"), retail)},
       QStringLiteral("coalesce((select m.buybookmoney + m.addmoneypoints from BAS_MEMBER m where m.member_id = %K), "
                      "s.buybookmoney + s.addmoneypoints) - s.buybookmoney - s.addmoneypoints")},
      {QStringLiteral("buybookmoney"),
       {by(member, QStringLiteral("x.money_s"), QStringLiteral("SAL_SELLMASTER x"), retail)}},
      // the top-up part of the points, kept beside them by the same rows
      {QStringLiteral("addmoneypoints"),
       {by(member, QStringLiteral("x.ffloat1"), QStringLiteral("SAL_ADDMONEY x"), topUp)}},
  };
  // A rounding record moves its bill's PAID by its own rule, at the sender
  // and here alike (without moving the client's account): the bill travels
  // without the sender's write-off and is written with this site's, and a
  // record on its way adds itself when it comes.
  auto rounding = [&](const char* side) {
    return by(QStringLiteral("r.order_no"), QStringLiteral("r.amount"), QStringLiteral("PAID_ROUNDING r"),
              QStringLiteral("r.side = '") + QLatin1String(side) + QLatin1Char('\''));
  };
  auto roundingHere = [&](const char* side) {
    return QStringLiteral(" + coalesce(") +
           sum(QStringLiteral("r.amount"), QStringLiteral("PAID_ROUNDING r"),
               QStringLiteral("r.side = '") + QLatin1String(side) + QStringLiteral("' and r.order_no = %K")) +
           QStringLiteral(", 0)");
  };
  auto orZero = [](const QString& e) { return QStringLiteral("coalesce(") + e + QStringLiteral(", 0)"); };
  static const QVector<KeptColumn> clients = {
      {QStringLiteral("ffloat3"),
       {by(client, QStringLiteral("x.money_s + x.other_fee"), QStringLiteral("SAL_SELLMASTER x"), credit)}},
      {QStringLiteral("ffloat4"),
       {by(client, QStringLiteral("x.money_s + x.other_fee - x.paid"), QStringLiteral("SAL_SELLMASTER x"), credit),
        // a waiting credit bill arrives without its write-off, which stays
        // off the client's account when its record comes
        by(client, QStringLiteral("r.amount"),
           QStringLiteral("PAID_ROUNDING r join SAL_SELLMASTER x on x.order_no = r.order_no"),
           QStringLiteral("r.side = 'S' and ") + credit),
        // a waiting bill arrives paid by the lines that acted here, and the
        // waiting lines take theirs off when they come: what the sender's
        // lines did to the client is added back for the waiting bills and
        // taken off for the waiting lines
        by(client,
           QStringLiteral("l.paid * ((case when ") +
               waiting(QStringLiteral("x"), QStringLiteral("SAL_SELLMASTER"), QStringLiteral("order_no")) +
               QStringLiteral(" then 1 else 0 end) - (case when ") +
               lineWaiting(QStringLiteral("l"), QStringLiteral("ARP_RECE")) + QStringLiteral(" then 1 else 0 end))"),
           QStringLiteral("ARP_RECEDETAIL l join SAL_SELLMASTER x on x.order_no = l.outno"), creditLine)}},
  };
  static const QVector<KeptColumn> sale = {
      {QStringLiteral("paid"),
       {by(QStringLiteral("l.outno"), QStringLiteral("l.paid"), QStringLiteral("ARP_RECEDETAIL l"), receiptActed()),
        rounding("S")},
       orZero(sum(QStringLiteral("l.paid"), QStringLiteral("ARP_RECEDETAIL l"), QStringLiteral("l.outno = %K and ") + receiptActed())) +
           roundingHere("S")},
  };
  static const QVector<KeptColumn> purchase = {
      {QStringLiteral("paid"),
       {by(QStringLiteral("l.outno"), QStringLiteral("l.paid"), QStringLiteral("ARP_PAYDETAIL l"), QStringLiteral("true")),
        rounding("P")},
       orZero(sum(QStringLiteral("l.paid"), QStringLiteral("ARP_PAYDETAIL l"), QStringLiteral("l.outno = %K"))) +
           roundingHere("P")},
  };
  static const QVector<KeptColumn> none;
  if (table == QLatin1String("BAS_MEMBER")) return members;
  if (table == QLatin1String("BAS_CLIENT")) return clients;
  if (table == QLatin1String("SAL_SELLMASTER")) return sale;
  if (table == QLatin1String("PUR_LOADMASTER")) return purchase;
  return none;
}

// Columns this site's rules derive from other rows, which a received update
// of the row does not simply overwrite (the balances above are the others):
// a bill's settled mark follows its PAID here and is never taken back; a
// customer order line's delivered quantity and a purchase order line's
// received one are what the sales and receipt lines here brought (summed
// again after each run, `rederiveDeliveries`); a book's last sale is the
// latest of either site's sales, each taken from its lines. A customer
// order line's INQTY is not among them: the receipt window writes it off on
// the order line itself, which no other row records. The expression is the
// column's new value in the update (d the row here, s the received one),
// empty: left as it is.
struct DerivedColumn {
  QString column;
  QString onUpdate;
};
const QVector<DerivedColumn>& derivedColumns(const QString& table) {
  static const QVector<DerivedColumn> sale = {
      {QStringLiteral("sts"), QStringLiteral("case when d.sts = '1' then d.sts else s.sts end")}};
  static const QVector<DerivedColumn> orderLine = {{QStringLiteral("outqty"), {}}};
  static const QVector<DerivedColumn> purchaseOrderLine = {{QStringLiteral("inqty"), {}}};
  static const QVector<DerivedColumn> book = {{QStringLiteral("sts_time"), QStringLiteral("greatest(d.sts_time, s.sts_time)")}};
  static const QVector<DerivedColumn> none;
  if (table == QLatin1String("BAS_BOOKINFO")) return book;
  if (table == QLatin1String("SAL_SELLMASTER")) return sale;
  if (table == QLatin1String("SAL_ORDERDETAIL")) return orderLine;
  if (table == QLatin1String("PUR_ORDERDETAIL")) return purchaseOrderLine;
  return none;
}

QString sqlText(const QString& s) {
  QString q = s;
  q.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}

}  // namespace

namespace {

// An order line's delivered (SAL_ORDERDETAIL.OUTQTY) and received
// (PUR_ORDERDETAIL.INQTY) quantities here are what the sales and receipt
// lines here that name it bring (the data dump derives them alike, through
// the same database functions). A sales line names its order line by the
// order line's SELF_ADDID, which each site gives itself, so a sales line
// travels naming its order line by the line's SEQ_NO in the order instead
// (the key both sites share, as the exchange matches lines by it); here it
// names the line of that order and sequence again. A received sales line
// whose order line is not here yet (its order comes later in the run) is
// given it at the end of the run (`zx_deliv` holds what each named), then
// the orders the run touched (`zx_orders`, `zx_porders`) are summed again
// line by line. A line named at the end of the run names an order line
// that came in the same run, with the sender's figure, which the sum
// replaces: the delivery rule stays out of the naming.
bool rederiveDeliveries(QSqlDatabase dst, QString* err) {
  return runOn(dst,
               Sql() << QStringLiteral("select zandor_name_order_lines(array_agg(o), array_agg(q), array_agg(fo), "
                                       "array_agg(oseq)) from zx_deliv"),
               err) &&
         runOn(dst, Sql() << QStringLiteral("select zandor_rederive_deliveries(array(select o from zx_orders))"), err) &&
         runOn(dst, Sql() << QStringLiteral("select zandor_rederive_received(array(select o from zx_porders))"), err);
}

// The key of the first received row this site's rules refuse, found again
// row by row from the savepoint taken before the rows were written (the
// rules see the rows in the order they were written, as in one statement);
// empty when no single row is refused.
QString refusedRow(QSqlDatabase dst, const QString& table, const Sql* update, const Sql& insert,
                   const QStringList& match, const QStringList& keys) {
  QString err;
  if (!runOn(dst, Sql() << QStringLiteral("rollback to savepoint zx_rows"), &err)) return {};
  QStringList keyText;
  for (const QString& k : keys) keyText << QStringLiteral("coalesce(s.") + k + QStringLiteral("::text, '')");
  TbtQuery rows(dst);
  if (!rows.OpenSQL(QStringLiteral("select s.ctid::text, ") + keyText.join(QStringLiteral(" || '/' || ")) +
                    QStringLiteral(" from zx_in s order by s.ctid limit 5000")))
    return {};
  QVector<QPair<QString, QString>> all;
  for (; !rows.eof(); rows.next()) all.append({rows.value(0).toString(), rows.value(1).toString()});
  const QString notHere = QStringLiteral(" and not exists (select 1 from ") +
                          table + QStringLiteral(" d where ") +
                          match.join(QStringLiteral(" and ")) + QLatin1Char(')');
  for (const auto& [tid, key] : all) {
    Sql one;
    if (update) {
      one = *update;
      one << QStringLiteral(" and s.ctid = ");
      one.bind(tid);
      one << QStringLiteral("::tid");
    }
    Sql add = insert;
    add << QStringLiteral(" where s.ctid = ");
    add.bind(tid);
    add << QStringLiteral("::tid") + notHere;
    if (!runOn(dst, Sql() << QStringLiteral("savepoint zx_row"), &err)) return {};
    if ((update && !runOn(dst, one, &err)) || !runOn(dst, add, &err)) return key;
    if (!runOn(dst, Sql() << QStringLiteral("release savepoint zx_row"), &err)) return {};
  }
  return {};
}

// A selection of the rows to move that fails stops the run with what every
// failed query shows: "系统数据出错:" and its statement.
bool selectionFailed(ExchangeResult& r, const QString& what, const QString& statement, const QString& error) {
  db::logError(what, error);
  r.error = QStringLiteral("系统数据出错:") + db::redactSql(statement);
  return false;
}

}  // namespace

namespace {

// The members of the renames this run followed (both ids), once their
// rows are written: their balances, deposits and points are summed again
// from the rows here. A new member under a renamed one's id arrives with
// his site's figure less its rows still on their way, and that figure
// counts this site's own top-ups or sales its site received naming the old
// id, which here followed the renamed member; a renamed member whose new
// id was here already takes this site's rows without their money.
bool rebuildRenamedMembers(QSqlDatabase src, QSqlDatabase dst, QString* err) {
  TbtQuery q(src);
  if (!q.OpenSQL(QStringLiteral("select distinct unnest(array[s.key1, s.key2]) from zx_sentdel s "
                                "join sys_exchdel x on x.id = s.id where x.tbl = 'BAS_MEMBER' and coalesce(s.key2, '') <> ''"))) {
    *err = q.lastError();
    return false;
  }
  QStringList ids;
  for (; !q.eof(); q.next()) ids << q.value(0).toString();
  if (ids.isEmpty()) return true;
  Sql touched;
  touched << QStringLiteral("insert into zd_touched select x.kind, i from unnest(");
  touched.bind(textArrayParam(ids));
  // (as members whose rows a load took away: rebuilt also without a row)
  touched << QStringLiteral("::text[]) i cross join (values ('a'), ('b')) x(kind)");
  return runOn(dst, Sql() << QStringLiteral("drop table if exists pg_temp.zd_touched"), err) &&
         startTouchedAccounts(dst, err) && runOn(dst, touched, err) && rebuildTouchedAccounts(dst, err) &&
         runOn(dst, Sql() << QStringLiteral("drop table pg_temp.zd_touched"), err);
}

}  // namespace

namespace {
// What the window says when a step failed: nothing of the run was written.
QString stepFailed(const QString& table) {
  return QStringLiteral("数据交换失败（") + table + QStringLiteral("），这次交换的数据一条也没有写入，下次会全部重新交换。");
}
}  // namespace

bool SiteExchange::copyStep(QSqlDatabase src, QSqlDatabase dst, const Sides& sd, const ExchangeTable& t, bool stock,
                            const QVariantMap& fp, ExchangeResult& r) {
  TableShape ss, ds;
  QString err;
  const QString T = t.table;
  auto fail = [&](const QString& e) {
    db::logError(QStringLiteral("site exchange ") + T, e);
    r.error = stepFailed(T);
    return false;
  };
  if (!shapeOf(src, t.table, ss, &err) || !shapeOf(dst, t.table, ds, &err)) return fail(err);
  const bool lines = t.kind == ExchangeKind::Lines;
  const bool sameDept = sd.srcCode == sd.dstCode;
  Sql filter = exchangeFilter(t, ss.hasStoreNo1, stock, sd.srcCode, fp.value(QStringLiteral("from")).toDateTime(),
                              fp.value(QStringLiteral("to")).toDateTime(), fp.value(QStringLiteral("lib")).toInt(),
                              sd.srcShop);

  // Rows deleted at the source since they were sent go first, so a line
  // removed and a new one given its place arrive in that order.
  if (!stock && !applyDeletions(src, dst, sd, t, ds, fp, r)) return false;

  // The keys to move, taken once in this run's snapshot, in parts of the
  // order they were read in (much as they lie in the table), so that the
  // marks of a large table are spread over several connections. The parts
  // are numbered on through the run, so the list lies in the order of its
  // part numbers and a summary index of a few pages finds each part.
  //
  // A table whose rows carry kept figures also lists this take's keys on
  // their own: the list's small sample may hold none of a few hundred
  // clients among a million books, and the planner then took them for one
  // row and summed every bill still on its way once per client (28 s for
  // 500 clients, where the sums over a list it counts right take 0.4 s).
  const QVector<KeptColumn>& kept = keptColumns(T);
  if (!kept.isEmpty() && (!runOn(src, Sql() << QStringLiteral("drop table if exists zx_keys"), &err) ||
                          !runOn(src, Sql() << QStringLiteral("create temp table zx_keys (k text primary key)"), &err)))
    return fail(err);
  Sql take;
  if (!kept.isEmpty()) take << QStringLiteral("with s as (");
  take << QStringLiteral("insert into zx_sent (tbl, k, xm, part) select ");
  take.bind(T);
  take << QStringLiteral(", t.") + ss.pk + QStringLiteral("::text, t.xmin, (row_number() over ()) / ") +
              QString::number(qMax(1, markPartRows)) + QStringLiteral(" + ") + QString::number(nextPart_) +
              QStringLiteral(" from ") + T + QStringLiteral(" t where");
  take.append(filter);
  if (!kept.isEmpty()) take << QStringLiteral(" returning k) insert into zx_keys select k from s");
  qint64 taken = 0;
  {
    TbtQuery q(src);
    if (!q.RunSQL(take.text, take.params))
      return selectionFailed(r, QStringLiteral("site exchange ") + T, take.text, q.lastError());
    taken = qMax(0, q.rowsAffected());
    sentRows_[T] += taken;
    takes_.append({T, nextPart_, taken});
    nextPart_ += int(taken / qMax(1, markPartRows)) + 1;
  }
  // Nothing to send: the rest of the step (the list analysed again, the
  // staging table, an empty copy) cost a site's first send 0.2 - 0.5 s for
  // each of its many empty tables once the list held millions of keys.
  // (members renamed at the source are rebuilt here even when no member row moves)
  const bool member = T == QLatin1String("BAS_MEMBER");
  const auto nothingMoved = [&] { return !member || rebuildRenamedMembers(src, dst, &err) || fail(err); };
  if (taken == 0) return nothingMoved();
  // the planner sees how many keys there are (a temporary table has no
  // statistics of its own), or it scans the table once per key
  if (!runOn(src, Sql() << QStringLiteral("analyze zx_sent"), &err)) return fail(err);

  // What the sender's bills still on their way will add to a new member's
  // or client's figures (those sent in this run already were written here
  // before their partner existed, so the sender's figure holds them), for
  // all the rows taken at once: one left join per amount.
  QStringList keptNames;
  for (const KeptColumn& k : kept)
    if (!keptNames.contains(k.column)) keptNames << k.column;
  if (!kept.isEmpty()) {
    // keyed, so the rows sent find their figures by key whatever the
    // planner takes the list's part for
    QStringList pendCols{QStringLiteral("k text primary key")};
    for (const QString& c : keptNames) pendCols << c + QStringLiteral(" numeric");
    if (!runOn(src, Sql() << QStringLiteral("drop table if exists zx_pend"), &err) ||
        !runOn(src, Sql() << QStringLiteral("create temp table zx_pend (") + pendCols.join(QStringLiteral(", ")) + QStringLiteral(")"),
               &err))
      return fail(err);
  }
  if (!kept.isEmpty() && taken > 0) {
    Sql sums;
    QStringList columns;
    int n = 0;
    for (const QString& c : keptNames) {
      QString col = QStringLiteral("0::numeric");
      for (const KeptColumn& k : kept) {
        if (k.column != c) continue;
        for (const QString& g : k.pending) {
          const QString alias = QStringLiteral("p") + QString::number(n++);
          col += QStringLiteral(" + coalesce(") + alias + QStringLiteral(".v, 0)");
          sums << QStringLiteral(" left join (");
          const QStringList parts = g.split(QLatin1Char('?'));
          for (int i = 0; i < parts.size(); ++i) {
            if (i) sums.bind(sd.srcCode);
            sums << parts[i];
          }
          sums << QStringLiteral(") ") + alias + QStringLiteral(" on ") + alias + QStringLiteral(".k = z.k");
        }
      }
      columns << col;
    }
    Sql pend;
    pend << QStringLiteral("insert into zx_pend select z.k, ") + columns.join(QStringLiteral(", ")) +
                QStringLiteral(" from zx_keys z");
    pend.append(sums);
    if (!runOn(src, Sql() << QStringLiteral("analyze zx_keys"), &err) || !runOn(src, pend, &err)) return fail(err);
    if (!runOn(src, Sql() << QStringLiteral("analyze zx_pend"), &err)) return fail(err);
  }

  // The destination's columns in its order; one the source lacks arrives empty.
  QStringList fields;
  for (const QString& c : ds.columns) {
    if (!ss.columns.contains(c)) {
      fields << QStringLiteral("null");
    } else if (keptNames.contains(c)) {
      fields << QStringLiteral("t.") + c + QStringLiteral(" - coalesce(p.") + c + QStringLiteral(", 0)");
    } else if (T == QLatin1String("SAL_SELLDETAIL") && c == QLatin1String("order_line")) {
      // the order line as both sites know it: its sequence in its order
      // (0: a line deleted from its order)
      fields << QStringLiteral("case when t.order_line is not null then coalesce((select o.seq_no from SAL_ORDERDETAIL o "
                               "where o.self_addid = t.order_line and o.order_no = t.fstr1), 0) end");
    } else {
      fields << QStringLiteral("t.") + c;
    }
  }
  const QString select = QStringLiteral("select ") + fields.join(QStringLiteral(", ")) + QStringLiteral(" from ") + T +
                         QStringLiteral(" t join zx_sent s on s.tbl = ") + sqlText(T) + QStringLiteral(" and t.") + ss.pk +
                         QStringLiteral(" = s.k::") + ss.pkType +
                         (kept.isEmpty() ? QString() : QStringLiteral(" left join zx_pend p on p.k = s.k"));
  if (!runOn(dst, Sql() << QStringLiteral("drop table if exists zx_in"), &err) ||
      !runOn(dst, Sql() << QStringLiteral("create temp table zx_in as select * from ") + T + QStringLiteral(" where false"),
             &err))
    return fail(err);
  qint64 moved = 0;
  const bool piped = db::copyRows(src, QStringLiteral("copy (") + select + QStringLiteral(") to stdout"), dst,
                                  QStringLiteral("copy zx_in from stdin"), qMax(1, batchRows),
                                  [&](qint64 n) {
                                    if (afterBatch) afterBatch(T, n);
                                  },
                                  &moved, &err);
  if (!piped) return fail(err);
  if (moved == 0) return nothingMoved();
  if (!runOn(dst, Sql() << QStringLiteral("analyze zx_in"), &err)) return fail(err);
  // A stock row of a book this site does not have (merged away here after
  // the sender last wrote the row) names nothing and is left out, as the
  // dump and table files leave it: the sender folds it into the kept book
  // when it replays the merge, and sends that row.
  if (stock && !runOn(dst,
                      Sql() << QStringLiteral("delete from zx_in s where not exists "
                                              "(select 1 from bas_bookinfo b where b.book_id = s.book_id)"),
                      &err))
    return fail(err);
  // A received row naming a book, client or supplier merged away or given
  // another key here (written at the sender before it replayed the step)
  // names the record it went into, as every road names it.
  if (!stock) {
    Sql named;
    named << QStringLiteral("select zandor_name_kept_records('pg_temp.zx_in'::regclass, ");
    named.bind(T);
    named << QStringLiteral(")");
    if (!runOn(dst, named, &err)) return fail(err);
  }
  // A line of a bill of this site's own that comes back (the other site
  // read this site's table files and offers their lines as its own; a bill
  // that really clashed stopped at its header) stays as it is here.
  if (lines && !sameDept) {
    Sql back;
    back << QStringLiteral("delete from zx_in s using ") + t.header + QStringLiteral(" h where h.") + t.orderBy +
                QStringLiteral(" = s.") + t.orderBy + QStringLiteral(" and coalesce(nullif(h.store_no1, ''), ");
    back.bind(sd.dstCode);
    back << QStringLiteral(") = ");
    back.bind(sd.dstCode);
    if (!runOn(dst, back, &err)) return fail(err);
  }
  // The customer orders whose deliveries received rows may change. A
  // received sales line names its order line by the line's sequence: here
  // it names this site's line of that order and sequence, when it is here
  // already (`rederiveDeliveries` places the others once the run is over).
  // The staged lines are read once for both (a shop's first send stages
  // millions of them, few of which deliver an order).
  if (T == QLatin1String("SAL_ORDERDETAIL") &&
      !runOn(dst, Sql() << QStringLiteral("insert into zx_orders select distinct order_no from zx_in"), &err))
    return fail(err);
  if (T == QLatin1String("PUR_ORDERDETAIL") &&
      !runOn(dst, Sql() << QStringLiteral("insert into zx_porders select distinct order_no from zx_in"), &err))
    return fail(err);
  if (T == QLatin1String("SAL_SELLDETAIL")) {
    TbtQuery named(dst);
    if (!named.RunSQL(QStringLiteral("insert into zx_deliv select order_no, seq_no, fstr1, order_line from zx_in "
                                     "where coalesce(fstr1, '') <> ''")))
      return fail(named.lastError());
    if (named.rowsAffected() > 0 &&
        (!runOn(dst, Sql() << QStringLiteral("insert into zx_orders select distinct fo from zx_deliv"), &err) ||
         !runOn(dst, Sql() << QStringLiteral("update zx_in s set order_line = (select o.self_addid from SAL_ORDERDETAIL o "
                                            "where o.order_no = s.fstr1 and o.seq_no = s.order_line and o.book_id = s.book_id "
                                            "order by o.self_addid limit 1) where s.order_line is not null"),
                &err)))
      return fail(err);
  }

  // A received row never takes the place of one of this site's own, also
  // between two databases of one department code (where every row here is
  // this site's own, so only rows it does not hold arrive).
  {
    const auto held = ownRowsHeld(dst, t, QStringLiteral("zx_in"), sd.dstCode, sd.dstShop, &err,
                                  sameDept ? QStringLiteral("zx_heads") : QString());
    if (!held) return fail(err);
    if (!held->isEmpty()) {
      db::logError(QStringLiteral("site exchange ") + T, QStringLiteral("own rows: ") + held->join(QLatin1Char(',')));
      r.error = ownRowsHeldText(dst, T, *held);
      return false;
    }
  }
  // (with one department code the bills this run brings are told from this
  // site's own by this list, so that their lines may follow them)
  if (sameDept && !stock && !lines &&
      std::any_of(exchangeTables().begin(), exchangeTables().end(), [&](const ExchangeTable& x) { return x.header == T; })) {
    Sql heads;
    heads << QStringLiteral("insert into zx_heads select ");
    heads.bind(T);
    heads << QStringLiteral(", s.") + ds.pk + QStringLiteral("::text from zx_in s");
    if (!runOn(dst, heads, &err)) return fail(err);
  }

  // A statement number is one bill's only (the sites' numbers differ by
  // their shop numbers; bills numbered before a site had its own can meet).
  if (!stock && !lines && ds.columns.contains(QStringLiteral("accountno")) && ds.pk == QLatin1String("order_no")) {
    TbtQuery q(dst);
    if (!q.OpenSQL(QStringLiteral("select s.order_no || '/' || d.order_no || '（' || s.accountno || '）' from zx_in s join ") + T +
                   QStringLiteral(" d on d.accountno = s.accountno and d.order_no <> s.order_no "
                                  "where coalesce(s.accountno, '') <> '' order by 1 limit 5")))
      return fail(q.lastError());
    QStringList clash;
    for (; !q.eof(); q.next()) clash << q.value(0).toString();
    if (!clash.isEmpty()) {
      db::logError(QStringLiteral("site exchange ") + T, QStringLiteral("statement numbers: ") + clash.join(QLatin1Char(',')));
      r.error = kStatementNoHeld.arg(T, clash.join(QStringLiteral("、")));
      return false;
    }
  }

  // One statement for the rows already here, one for the new ones.
  QStringList keys;
  if (stock)
    keys = {QStringLiteral("book_id"), QStringLiteral("lib_no"), QStringLiteral("store_no")};
  else if (lines && ds.identity.contains(ds.pk))
    keys = {t.orderBy, t.lineKey};
  else
    keys = {ds.pk};
  QStringList match;
  for (const QString& k : keys)
    match << (k == QLatin1String("seq_no")   ? QStringLiteral("coalesce(d.seq_no, -1) = coalesce(s.seq_no, -1)")
              : k == t.lineKey && lines ? QStringLiteral("d.") + k + QStringLiteral(" is not distinct from s.") + k
                                        : QStringLiteral("d.") + k + QStringLiteral(" = s.") + k);
  if (!leaveOutOlder(dst, t, ss, ds, stock, match.join(QStringLiteral(" and ")), r, &err)) return fail(err);
  QStringList cols;
  for (const QString& c : ds.columns)
    if (!ds.identity.contains(c)) cols << c;
  auto hereOf = [&](const QString& c) {
    for (const KeptColumn& k : kept)
      if (k.column == c && !k.here.isEmpty()) return k.here;
    return QString();
  };
  auto value = [&](Sql& s, const QString& c) {
    // A row without a department code belongs to the site that sent it.
    if (const QString here = hereOf(c); !here.isEmpty()) {
      s << QStringLiteral("s.") + c + QStringLiteral(" + coalesce(") +
               QString(here).replace(QStringLiteral("%K"), QStringLiteral("s.") + ds.pk) + QStringLiteral(", 0)");
    } else if (c == QLatin1String("tranflag") && sameDept) {
      // between two databases of one department code a received row would
      // look like this site's news and go back where it came from
      s << QStringLiteral("'1'");
    } else if (c == QLatin1String("store_no1") && !stock && !t.deptFromHeader) {
      s << QStringLiteral("coalesce(nullif(s.store_no1, ''), ");
      s.bind(sd.srcCode);
      s << QStringLiteral(")");
    } else {
      s << QStringLiteral("s.") + c;
    }
  };
  // The received rows pass this site's rules, which may refuse one: they
  // are written after a savepoint, so that a refusal can be traced to the
  // row that met it.
  if (!runOn(dst, Sql() << QStringLiteral("savepoint zx_rows"), &err)) return fail(err);
  Sql up;
  up << QStringLiteral("update ") + T + QStringLiteral(" d set ");
  bool first = true;
  const QVector<DerivedColumn>& derived = derivedColumns(T);
  for (const QString& c : cols) {
    if (keys.contains(c) || (keptNames.contains(c) && hereOf(c).isEmpty())) continue;
    const auto d = std::find_if(derived.begin(), derived.end(), [&](const DerivedColumn& x) { return x.column == c; });
    if (d != derived.end() && d->onUpdate.isEmpty()) continue;
    if (!first) up << QStringLiteral(", ");
    first = false;
    up << c + QStringLiteral(" = ");
    if (d != derived.end())
      up << d->onUpdate;
    else
      value(up, c);
  }
  up << QStringLiteral(" from zx_in s where ") + match.join(QStringLiteral(" and "));
  Sql ins;
  ins << QStringLiteral("insert into ") + T + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
             QStringLiteral(") select ");
  for (int i = 0; i < cols.size(); ++i) {
    if (i) ins << QStringLiteral(", ");
    value(ins, cols[i]);
  }
  ins << QStringLiteral(" from zx_in s");
  QString refusal;
  auto refused = [&]() {
    if (refusal.isEmpty()) return fail(err);
    db::logError(QStringLiteral("site exchange ") + T, err);
    r.error = kRuleRefused.arg(T, refusal, refusedRow(dst, T, first ? nullptr : &up, ins, match, keys));
    return false;
  };
  if (!first && !runOn(dst, up, &err, &refusal)) return refused();
  // The rows already here are taken out of the staging table before any is
  // written: an insert that looked for each row in the table it writes
  // would read, for every row, the rows written before it in the same
  // statement (a table empty when planned is scanned, not looked up by key),
  // which grows with the square of the rows a first exchange brings.
  if (!runOn(dst, Sql() << QStringLiteral("delete from zx_in s using ") + T + QStringLiteral(" d where ") +
                               match.join(QStringLiteral(" and ")),
             &err))
    return fail(err);
  if (!runOn(dst, ins, &err, &refusal)) return refused();
  if (!runOn(dst, Sql() << QStringLiteral("release savepoint zx_rows"), &err) ||
      !runOn(dst, Sql() << QStringLiteral("drop table zx_in"), &err) ||
      (member && !rebuildRenamedMembers(src, dst, &err)))
    return fail(err);
  r.rows += moved;
  if (!t.progress.isEmpty() && !r.progress.contains(t.progress)) r.progress << t.progress;
  return true;
}

// A row the sender sends is its newest, but the version here may have come
// by another road since (a dump or a stock file of the sender's written
// later than this run's rows were changed there): the older one is not put
// back. The times compared are both the sender's own; a bill is judged by
// its header (zx_older lists the headers left out), its lines with it.
bool SiteExchange::leaveOutOlder(QSqlDatabase dst, const ExchangeTable& t, const TableShape& ss, const TableShape& ds,
                                 bool stock, const QString& match, ExchangeResult& r, QString* err) {
  const QString T = t.table;
  const QString lastUp = QStringLiteral("lastuptime");
  const bool lines = t.kind == ExchangeKind::Lines;
  TbtQuery q(dst);
  bool ok = true;
  if (lines) {
    ok = q.RunSQL(QStringLiteral("delete from zx_in s using zx_older o where o.tbl = ") + sqlText(t.header) +
                  QStringLiteral(" and o.k = s.") + t.orderBy + QStringLiteral("::text"));
  } else if (stock || (ds.hasStoreNo1 && !t.deptFromHeader)) {
    if (!ss.columns.contains(lastUp) || !ds.columns.contains(lastUp)) return true;
    const QString older = QStringLiteral(" from zx_in s join ") + T + QStringLiteral(" d on ") + match +
                          QStringLiteral(" where ") + olderThanHere(QStringLiteral("s.lastuptime"), QStringLiteral("d.lastuptime"));
    ok = stock ? q.RunSQL(QStringLiteral("delete from zx_in s using ") + T + QStringLiteral(" d where ") + match +
                          QStringLiteral(" and ") + olderThanHere(QStringLiteral("s.lastuptime"), QStringLiteral("d.lastuptime")))
               : q.RunSQL(QStringLiteral("insert into zx_older select ") + sqlText(T) + QStringLiteral(", s.") + ds.pk +
                          QStringLiteral("::text") + older) &&
                     q.RunSQL(QStringLiteral("delete from zx_in s using zx_older o where o.tbl = ") + sqlText(T) +
                              QStringLiteral(" and o.k = s.") + ds.pk + QStringLiteral("::text"));
  } else {
    return true;
  }
  if (!ok) {
    if (err) *err = q.lastError();
    return false;
  }
  r.older += qMax(0, q.rowsAffected());
  return true;
}

std::optional<QStringList> SiteExchange::ownRowsHeld(QSqlDatabase db, const ExchangeTable& t, const QString& staging,
                                                     const QString& code, const QString& shop, QString* error,
                                                     const QString& arrived) {
  TableShape ds;
  if (!shapeOf(db, t.table, ds, error)) return std::nullopt;
  Sql own;
  if (t.kind == ExchangeKind::Stock) {
    own << QStringLiteral("select s.book_id || '/' || s.lib_no from ") + staging + QStringLiteral(" s where s.store_no = ");
    own.bind(shop);
  } else if (t.kind == ExchangeKind::Lines && !t.header.isEmpty()) {
    own << QStringLiteral("select s.") + t.orderBy + QStringLiteral(" || '/' || coalesce(s.") + t.lineKey +
               QStringLiteral("::text, '') from ") +
               staging + QStringLiteral(" s join ") + t.header + QStringLiteral(" h on h.") + t.orderBy +
               QStringLiteral(" = s.") + t.orderBy + QStringLiteral(" where coalesce(nullif(h.store_no1, ''), ");
    own.bind(code);
    own << QStringLiteral(") = ");
    own.bind(code);
    if (!arrived.isEmpty()) {
      own << QStringLiteral(" and not exists (select 1 from ") + arrived + QStringLiteral(" a where a.tbl = ");
      own.bind(t.header);
      own << QStringLiteral(" and a.k = s.") + t.orderBy + QStringLiteral("::text)");
    }
  } else if (ds.hasStoreNo1) {
    own << QStringLiteral("select s.") + ds.pk + QStringLiteral("::text from ") + staging + QStringLiteral(" s join ") +
               t.table + QStringLiteral(" d on d.") + ds.pk + QStringLiteral(" = s.") + ds.pk +
               QStringLiteral(" where coalesce(nullif(d.store_no1, ''), ");
    own.bind(code);
    own << QStringLiteral(") = ");
    own.bind(code);
  } else {
    return QStringList();
  }
  own << QStringLiteral(" order by 1 limit 5");
  TbtQuery q(db);
  if (!q.OpenSQL(own.text, own.params)) {
    if (error) *error = q.lastError();
    return std::nullopt;
  }
  QStringList keys;
  for (; !q.eof(); q.next()) keys << q.value(0).toString();
  return keys;
}

bool SiteExchange::applyDeletions(QSqlDatabase src, QSqlDatabase dst, const Sides& sd, const ExchangeTable& t,
                                  const TableShape& ds, const QVariantMap& fp, ExchangeResult& r) {
  const QString T = t.table;
  const bool lines = t.kind == ExchangeKind::Lines;
  QString err;
  auto fail = [&](const QString& e) {
    db::logError(QStringLiteral("site exchange deletions ") + T, e);
    r.error = stepFailed(T);
    return false;
  };
  // Deletions of the source's own rows, whose key is not in use there again.
  Sql take;
  take << QStringLiteral("insert into zx_sentdel (id, key1, seq_no, key2) select x.id, x.key1, x.seq_no, x.key2 "
                         "from sys_exchdel x where x.tbl = ");
  take.bind(T);
  take << QStringLiteral(" and coalesce(x.tranflag, '') <> '1' and x.lastuptime >= ");
  take.bind(fp.value(QStringLiteral("from")).toDateTime());
  take << QStringLiteral(" and x.lastuptime < ");
  take.bind(fp.value(QStringLiteral("to")).toDateTime());
  take << QStringLiteral(" and coalesce(x.store_no1, ");
  take.bind(sd.srcCode);
  take << QStringLiteral(") = ");
  take.bind(sd.srcCode);
  // a line's own key: its sequence, or (a settlement line) the bill it settles
  const QString lineKeyOf = t.lineKey == QLatin1String("seq_no") ? QStringLiteral("seq_no") : QStringLiteral("key2");
  const QString lineKeyIn = t.lineKey == QLatin1String("seq_no") ? QStringLiteral("q") : QStringLiteral("k2");
  if (lines)
    take << QStringLiteral(" and not exists (select 1 from ") + T + QStringLiteral(" t where t.") + t.orderBy +
                QStringLiteral("::text = x.key1 and t.") + t.lineKey + QStringLiteral(" is not distinct from x.") + lineKeyOf +
                QStringLiteral(")");
  else
    // A member renamed travels as a rename even when a new member holds
    // the old id again: his rows there follow him before the new member
    // arrives under the old id (without it, the row there would become the
    // new member with the renamed one's money).
    take << QStringLiteral(" and (") +
                (T == QLatin1String("BAS_MEMBER") ? QStringLiteral("x.key2 is not null or ") : QString()) +
                QStringLiteral("not exists (select 1 from ") + T + QStringLiteral(" t where t.") + ds.pk +
                QStringLiteral(" = x.key1::") + ds.pkType + QStringLiteral("))");
  // (and the time of the deletion, which the other site notes)
  take << QStringLiteral(" returning key1, seq_no, key2, id, "
                         "(select y.lastuptime from sys_exchdel y where y.id = zx_sentdel.id)");
  TbtQuery q(src);
  if (!q.OpenSQL(take.text, take.params))
    return selectionFailed(r, QStringLiteral("site exchange deletions ") + T, take.text, q.lastError());
  if (q.isEmpty()) return true;
  QJsonArray gone;
  QStringList goneKeys;  // what a refusal names
  // A member renamed at the sending site (the new id in KEY2), in the order
  // of the renames: renamed here as well before the deletions, so that
  // this site's own bills and top-ups follow him. So are books, clients and
  // suppliers merged into another or given another key there: the merge or
  // the rename is made here too, before this table's rows arrive.
  const bool member = T == QLatin1String("BAS_MEMBER");
  const bool follows = member || T == QLatin1String("BAS_BOOKINFO") || T == QLatin1String("BAS_CLIENT") ||
                       T == QLatin1String("BAS_PROVIDE");
  struct Rename {
    QString from, to, at;
  };
  QMap<qint64, Rename> renamed;
  // (a renamed member whose old id a new member holds at the sending site
  // is renamed here, never deleted: the new member arrives under that id)
  QSet<QString> heldAgain;
  if (member) {
    TbtQuery again(src);
    if (!again.OpenSQL(QStringLiteral("select s.key1 from zx_sentdel s join sys_exchdel x on x.id = s.id "
                                      "where x.tbl = 'BAS_MEMBER' and s.key2 is not null and exists "
                                      "(select 1 from BAS_MEMBER m where m.member_id = s.key1)")))
      return fail(again.lastError());
    for (; !again.eof(); again.next()) heldAgain.insert(again.value(0).toString());
  }
  for (; !q.eof(); q.next()) {
    if (follows && !q.value(2).isNull()) {
      renamed.insert(q.value(3).toLongLong(), {q.value(0).toString(), q.value(2).toString(),
                                               q.value(4).toDateTime().toString(Qt::ISODateWithMs)});
      if (heldAgain.contains(q.value(0).toString())) continue;
    }
    if (goneKeys.size() < 5)
      goneKeys << q.value(0).toString() +
                      (q.value(1).isNull() && q.value(2).isNull()
                           ? QString()
                           : QLatin1Char('/') + (q.value(1).isNull() ? q.value(2).toString() : q.value(1).toString()));
    QJsonObject o;
    o.insert(QStringLiteral("k"), q.value(0).toString());
    o.insert(QStringLiteral("q"), q.value(1).isNull() ? QJsonValue() : QJsonValue(q.value(1).toLongLong()));
    o.insert(QStringLiteral("k2"), q.value(2).isNull() ? QJsonValue() : QJsonValue(q.value(2).toString()));
    o.insert(QStringLiteral("t"), q.value(4).toDateTime().toString(Qt::ISODateWithMs));
    gone.append(o);
  }
  const QString json = QString::fromUtf8(QJsonDocument(gone).toJson(QJsonDocument::Compact));
  if (!renamed.isEmpty()) {
    QStringList from, to, at;
    for (const Rename& n : std::as_const(renamed)) {
      from << n.from;
      to << n.to;
      at << n.at;
    }
    Sql follow;
    if (member) {
      follow << QStringLiteral("select zandor_follow_member_renames(");
    } else {
      follow << QStringLiteral("select zandor_follow_renames(");
      follow.bind(T);
      follow << QStringLiteral(", ");
    }
    follow.bind(textArrayParam(from));
    follow << QStringLiteral("::text[], ");
    follow.bind(textArrayParam(to));
    follow << QStringLiteral("::text[], ");
    if (member) {
      // (the site's time of each rename: one followed here already is not
      // followed again)
      follow.bind(textArrayParam(at));
      follow << QStringLiteral("::timestamp[], ");
    }
    follow.bind(sd.dstCode);
    follow << QStringLiteral(")");
    QString refusal;
    if (!runOn(dst, follow, &err, &refusal)) {
      if (refusal.isEmpty()) return fail(err);
      db::logError(QStringLiteral("site exchange deletions ") + T, err);
      r.error = kRuleRefused.arg(T, refusal, from.join(QStringLiteral("、")));
      return false;
    }
  }
  // Only rows of the sending site go; this site's own stay whatever the
  // other site deleted.
  Sql del;
  del << QStringLiteral("delete from ") + T + QStringLiteral(" d using json_to_recordset(");
  del.bind(json);
  del << QStringLiteral("::json) x(k text, q integer, k2 text) where ");
  if (lines) {
    del << QStringLiteral("d.") + t.orderBy + QStringLiteral("::text = x.k and d.") + t.lineKey +
               QStringLiteral(" is not distinct from x.") + lineKeyIn +
               QStringLiteral(" and not exists (select 1 from ") +
               t.header + QStringLiteral(" h where h.") + t.orderBy + QStringLiteral(" = d.") + t.orderBy +
               QStringLiteral(" and coalesce(nullif(h.store_no1, ''), ");
    del.bind(sd.dstCode);
    del << QStringLiteral(") = ");
    del.bind(sd.dstCode);
    del << QStringLiteral(")");
  } else {
    del << QStringLiteral("d.") + ds.pk + QStringLiteral(" = x.k::") + ds.pkType;
    if (ds.hasStoreNo1) {
      del << QStringLiteral(" and coalesce(nullif(d.store_no1, ''), ");
      del.bind(sd.dstCode);
      del << QStringLiteral(") <> ");
      del.bind(sd.dstCode);
    }
  }
  QString refusal;
  if (!runOn(dst, del, &err, &refusal)) {
    if (refusal.isEmpty()) return fail(err);
    db::logError(QStringLiteral("site exchange deletions ") + T, err);
    if (gone.size() > goneKeys.size()) goneKeys << QStringLiteral("…");
    r.error = kRuleRefused.arg(T, refusal, goneKeys.join(QStringLiteral("、")));
    return false;
  }
  // An older copy of a row gone here (a dump or a table file written before
  // the deletion) is not put back by a later road.
  if (!lines) {
    Sql note;
    note << QStringLiteral("select zandor_note_gone(");
    note.bind(T);
    note << QStringLiteral(", ");
    note.bind(json);
    note << QStringLiteral("::json, ");
    note.bind(sd.srcCode);
    note << QStringLiteral(")");
    if (!runOn(dst, note, &err, nullptr)) return fail(err);
  }
  return true;
}

namespace {

// The transaction that writes the rows is a bulk step at the site it writes
// (this one when receiving, the other when sending): a merge, a cleanup or
// a stocktake's begin or end there waits for it, and it waits for them
// before it writes anything, so no received line names a book or client
// merged away under it, and the merges it replays itself go on under the
// same lock. The clerks' saves never take that lock and do not wait for it.
bool beginApplying(QSqlDatabase dst, const Sql& exchanging, QString* err) {
  return runOn(dst, Sql() << QStringLiteral("select zandor_bulk_begin('数据交换')"), err) && runOn(dst, exchanging, err);
}

}  // namespace

ExchangeResult SiteExchange::run(ExchangeDirection dir, const QStringList& steps, const QDateTime& from,
                                 const QDateTime& to, int stockLib) {
  ExchangeResult r;
  if (!peer_.isOpen()) {
    r.error = kPeerNotReady;
    return r;
  }
  if (!takeLocks(&r.error)) return r;
  const bool send = dir == ExchangeDirection::Send;
  QSqlDatabase src = send ? local_ : peer_;
  QSqlDatabase dst = send ? peer_ : local_;
  const QString localShop = localShop_.value_or(QString());
  const QString peerShop = peerShop_.value_or(QString());
  const Sides sd{send ? localCode_ : peerCode_, send ? peerCode_ : localCode_, send ? localShop : peerShop,
                 send ? peerShop : localShop};
  QVariantMap fp{{QStringLiteral("from"), from},
                 {QStringLiteral("to"), to.addSecs(1)},
                 {QStringLiteral("lib"), stockLib}};
  QString err;
  struct Unlock {
    SiteExchange* self;
    ~Unlock() { self->releaseLocks(); }
  } unlock{this};

  // The list of what went is a table of the database (not of this session)
  // so that the marks can be set by several connections at once; one run at
  // a time holds a database (the exchange's lock), so one list serves. A
  // login that may not make tables there (not the database's owner) keeps
  // the list in its session and sets the marks alone.
  const QString sentColumns =
      QStringLiteral(" zx_sent (tbl text not null, k text not null, xm xid not null, part integer not null default 0)");
  sharedSentList_ = runOn(src, Sql() << QStringLiteral("create unlogged table if not exists") + sentColumns, &err) &&
                    runOn(src, Sql() << QStringLiteral("alter table zx_sent add column if not exists part integer not null default 0"),
                          &err);
  sentRows_.clear();
  takes_.clear();
  nextPart_ = 0;
  if ((!sharedSentList_ && !runOn(src, Sql() << QStringLiteral("create temp table if not exists") + sentColumns, &err)) ||
      // the marks' index is made for them (built whole, it costs a fraction
      // of keeping it up while millions of keys are taken)
      !runOn(src,
             Sql() << (sharedSentList_ ? QStringLiteral("drop index if exists zx_sent_part")
                                       : QStringLiteral("drop index if exists pg_temp.zx_sent_part")),
             &err) ||
      !runOn(src, Sql() << QStringLiteral("create temp table if not exists zx_sentdel (id bigint not null, key1 text, "
                                         "seq_no integer, key2 text)"),
             &err) ||
      !runOn(src, Sql() << QStringLiteral("truncate zx_sent, zx_sentdel"), &err) ||
      // the keys the kept figures ask about, row by row, while the list
      // grows: a few tables' keys, kept up cheaply as they are taken
      !runOn(src, Sql() << QStringLiteral("create index if not exists zx_sent_waiting on zx_sent (tbl, k) where tbl in (") +
                               kWaitingTables + QStringLiteral(")"),
             &err)) {
    db::logError(QStringLiteral("site exchange"), err);
    r.error = kPeerNotReady;
    return r;
  }
  // Each step analyses the list for its join: a small sample tells a large
  // take from a small one, where the full one read 30,000 rows of the whole
  // run's list each time. (Left as it is where the login does not own the
  // list: it is a figure for the planner only.)
  {
    QString ignored;
    runOn(src,
          Sql() << QStringLiteral("alter table zx_sent alter tbl set statistics 10, alter k set statistics 10, "
                                  "alter xm set statistics 10, alter part set statistics 10"),
          &ignored);
  }
  // What a run that did not end well marked is taken back before anything
  // is selected (see EarlyMarks). Where that cannot be done (a database
  // set up before the marks were noted), the rows are marked after the
  // other site's commit, as they were then.
  const bool earlyMarks = sharedSentList_ && runOn(src, Sql() << QStringLiteral("select zandor_exchange_unmark()"), &err);
  if (sharedSentList_ && !earlyMarks) db::logError(QStringLiteral("site exchange marking"), err);
  // A run that loses a deadlock to a clerk's save here is rolled back whole
  // and tried again, as a save is.
  for (int attempt = 1;; ++attempt) {
    db::DeadlockWatch watch(dst);
    const auto again = [&] {
      if (!watch.hit() || attempt >= db::kDeadlockAttempts) return false;
      db::logError(QStringLiteral("site exchange"), QStringLiteral("lost a deadlock, attempt %1").arg(attempt));
      r = ExchangeResult();
      sentRows_.clear();
      return true;
    };
    db::Transaction readTx(src);
    db::Transaction writeTx(dst);
    // (left before the transactions, so a run that failed has taken its
    // marks back, as EarlyMarks does when it goes, before the next attempt
    // selects)
    struct EarlyEnd {
      std::shared_ptr<EarlyMarks>& marks;
      bool kept = false;
      ~EarlyEnd() {
        if (!kept) marks.reset();
      }
    } earlyEnd{early_};
    if (earlyMarks)
      early_ = std::make_shared<EarlyMarks>(src.connectionName(), std::clamp(earlyMarkConnections, 1, 8), sideConnections());
    // The receiving site's rules act on every received row (stock, members'
    // and clients' accounts); what they and the exchange write keeps its
    // flag and time there, so it does not travel back.
    Sql exchanging;
    exchanging << QStringLiteral("select set_config('zandor.exchanging', 'on', true), set_config('zandor.exchange_site', ");
    exchanging.bind(sd.srcCode);
    exchanging << QStringLiteral(", true), set_config('zandor.exchange_shop', ");
    exchanging.bind(sd.srcShop);
    exchanging << QStringLiteral(", true), set_config('zandor.exchange_lib', ");
    exchanging.bind(QString::number(stockLib));
    exchanging << QStringLiteral(", true)");
    if (!runOn(src, Sql() << QStringLiteral("set transaction isolation level repeatable read"), &err) ||
        !beginApplying(dst, exchanging, &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_orders (o text) on commit delete rows"), &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_porders (o text) on commit delete rows"), &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_heads (tbl text, k text) on commit delete rows"),
               &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_older (tbl text, k text) on commit delete rows"),
               &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_deliv (o text, q integer, fo text, oseq integer) "
                                           "on commit delete rows"),
               &err)) {
      db::logError(QStringLiteral("site exchange"), err);
      r.error = kPeerNotReady;
      if (again()) continue;
      return r;
    }
    int done = 0;
    bool copied = true;
    for (const QString& step : steps) {
      const ExchangeTable* t = exchangeTable(step);
      if (!t) continue;
      if (stepStarted) stepStarted(t->table, done, steps.size());
      const int takesBefore = takes_.size();
      if (!(copied = copyStep(src, dst, sd, *t, t->kind == ExchangeKind::Stock, fp, r))) break;
      // The step's rows are marked once the other site has written them,
      // while it writes the next steps: marked while it wrote them, its
      // writing of the same table met the marks' writing in the log.
      if (early_ && takes_.size() > takesBefore && takes_.back().rows > 0 &&
          !early_->handOver(src, takes_.back().firstPart, takes_.back().rows, qMax(1, markPartRows), t->table, &err)) {
        db::logError(QStringLiteral("site exchange marking"), err);
        r.error = stepFailed(t->table);
        copied = false;
        break;
      }
      ++done;
    }
    if (!copied) {
      r.progress.clear();
      r.rows = 0;
      if (again()) continue;
      return r;
    }
    if (r.older > 0) r.progress << olderRowsLine(r.older);
    if (!rederiveDeliveries(dst, &err)) {
      db::logError(QStringLiteral("site exchange deliveries"), err);
      r.progress.clear();
      r.rows = 0;
      r.error = stepFailed(QStringLiteral("SAL_ORDERDETAIL"));
      if (again()) continue;
      return r;
    }
    if (!writeTx.commit()) {
      db::logError(QStringLiteral("site exchange commit"), writeTx.errorString());
      r.progress.clear();
      r.rows = 0;
      r.error = QStringLiteral("数据交换失败，这次交换的数据一条也没有写入，下次会全部重新交换。");
      if (again()) continue;
      return r;
    }
    earlyEnd.kept = true;
    readTx.commit();
    break;
  }
  r.ok = true;
  if (markingStarted) markingStarted();
  // Mark exactly the rows that went across and have not changed since: one
  // statement per table, the tables spread over a few connections of their
  // own (marking a large site's rows is an update of every one of them, and
  // its tables do not touch each other while the rules are off).
  if (!(early_ ? endEarlyMarks(src) : markSent(src)))
    r.markWarning = QStringLiteral("数据已传送，但未能标记为已传送，下次会重新传送。");
  return r;
}

namespace {

// `work` on a connection of its own, cloned from the connection `from`,
// opened, used and closed in a thread of the pool; the error it met, or an
// empty text.
QFuture<QString> onClone(const QString& from, std::function<QString(QSqlDatabase)> work, QThreadPool* pool = nullptr) {
  return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [from, work = std::move(work)]() -> QString {
    const QString name = QStringLiteral("zandor_exchange_side_") + QUuid::createUuid().toString(QUuid::Id128);
    QString e;
    {
      QSqlDatabase db = QSqlDatabase::cloneDatabase(from, name);
      if (!db.open())
        e = db.lastError().text();
      else
        e = work(db);
      dropKeptStatements(db);
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return e;
  });
}

// The marks of the exchange's own session: nothing travels back because of
// them, and no rule acts on them.
bool beginMarking(QSqlDatabase db, QString* err) {
  // A part's keys are looked up one by one by the table's key: a hash of the
  // whole table for each part would read it once per part. zandor.marking
  // tells the kept sums that these updates change the flag alone.
  return runOn(db, Sql() << QStringLiteral("select set_config('zandor.triggers_off', 'on', true), "
                                           "set_config('zandor.exchanging', 'on', true), "
                                           "set_config('zandor.marking', 'on', true), "
                                           "set_config('enable_hashjoin', 'off', true), "
                                           "set_config('enable_mergejoin', 'off', true)"),
               err);
}

}  // namespace

EarlyMarks::~EarlyMarks() {
  if (!finished) finish(false);
  if (!keysName.isEmpty()) {
    {
      QSqlDatabase keys = QSqlDatabase::database(keysName, false);
      dropKeptStatements(keys);
      keys.close();
    }
    QSqlDatabase::removeDatabase(keysName);
  }
}

bool EarlyMarks::open(QString* err) {
  keysName = QStringLiteral("zandor_exchange_keys_") + QUuid::createUuid().toString(QUuid::Id128);
  QSqlDatabase keys = QSqlDatabase::cloneDatabase(source, keysName);
  if (!keys.open()) {
    if (err) *err = keys.lastError().text();
    return false;
  }
  // (the part numbers only grow, so their index is written at its end)
  return runOn(keys,
               Sql() << QStringLiteral("create unlogged table if not exists zx_mark (tbl text not null, k text not null, "
                                       "xm xid not null, part integer not null)"),
               err) &&
         runOn(keys, Sql() << QStringLiteral("truncate zx_mark"), err) &&
         runOn(keys,
               Sql() << QStringLiteral("create index if not exists zx_mark_part on zx_mark (part)"),
               err);
}

bool EarlyMarks::handOver(QSqlDatabase src, int firstPart, qint64 rows, int partRows, const QString& table,
                          QString* err) {
  if (keysName.isEmpty() && !open(err)) return false;
  QSqlDatabase keys = QSqlDatabase::database(keysName, false);
  qint64 moved = 0;
  if (!db::copyRows(src,
                    QStringLiteral("copy (select tbl, k, xm, part from zx_sent where part >= ") + QString::number(firstPart) +
                        QStringLiteral(") to stdout"),
                    keys, QStringLiteral("copy zx_mark (tbl, k, xm, part) from stdin"), 100000, {}, &moved, err))
    return false;
  {
    std::lock_guard lock(m);
    for (qint64 part = 0; part <= rows / partRows; ++part) parts.emplace_back(table, firstPart + int(part));
    queued += rows;
  }
  ready.notify_all();
  // a marker for each part's worth of rows so far (a run of a few rows
  // opens one connection, not one per table)
  startMarkers(int(std::min<qint64>(markers, queued / partRows + 1)));
  return true;
}

void EarlyMarks::startMarkers(int upTo) {
  while (running.size() < upTo) running << onClone(source, [this](QSqlDatabase db) { return work(db); }, &pool);
}

QString EarlyMarks::work(QSqlDatabase db) {
  for (;;) {
    QPair<QString, int> part;
    {
      std::unique_lock lock(m);
      ready.wait(lock, [this] { return dropped || closed || !parts.empty(); });
      if (dropped || parts.empty()) return {};
      part = parts.front();
      parts.pop_front();
    }
    QString e;
    if (!SiteExchange::markTables(db, {part}, false, &e, QStringLiteral("zx_mark"), true))
      return e.isEmpty() ? QStringLiteral("marking failed") : e;
  }
}

bool EarlyMarks::finish(bool kept) {
  finished = true;
  qint64 left = 0;
  {
    std::lock_guard lock(m);
    closed = true;
    dropped = !kept;
    left = qint64(parts.size());
  }
  ready.notify_all();
  // what is left to mark once the other site has committed, on every
  // connection the marks may have
  if (kept && left > 0) startMarkers(int(std::min<qint64>(lateMarkers, left)));
  bool ok = true;
  for (QFuture<QString>& f : running) {
    const QString e = f.result();
    if (!e.isEmpty()) {
      db::logError(QStringLiteral("site exchange marking"), e);
      ok = false;
    }
  }
  running.clear();
  {
    std::lock_guard lock(m);
    // parts no marker got to (every marker stopped at an error)
    if (!parts.empty()) ok = false;
    parts.clear();
  }
  if (keysName.isEmpty()) return kept;  // nothing was taken
  QSqlDatabase keys = QSqlDatabase::database(keysName, false);
  QString err;
  // The other site has every row: the marks stand, and the next run takes
  // none of them back. Otherwise they are taken back now; should that fail,
  // the next run does it before it selects anything.
  if (!runOn(keys,
             Sql() << (kept ? QStringLiteral("delete from sys_exchmark") : QStringLiteral("select zandor_exchange_unmark()")),
             &err))
    db::logError(QStringLiteral("site exchange marking"), err);
  runOn(keys, Sql() << QStringLiteral("truncate zx_mark"), &err);
  return ok && kept;
}

// The marks of `parts` on db, each part in a transaction of its own: the
// rows went across already, so a part marked stays right whatever becomes
// of the next, and a clerk's save that meets a row being marked waits for
// one part, not for the whole send. `deletions` marks the deletions sent as
// well (their list is this session's own).
bool SiteExchange::markTables(QSqlDatabase db, const QVector<MarkPart>& parts, bool deletions, QString* err,
                              const QString& list, bool noted) {
  auto inTransaction = [&](const Sql& m) {
    db::Transaction tx(db);
    if (!beginMarking(db, err) || !runOn(db, m, err)) return false;
    if (!tx.commit()) {
      if (err) *err = tx.errorString();
      return false;
    }
    return true;
  };
  if (deletions &&
      !inTransaction(Sql() << QStringLiteral("update sys_exchdel x set tranflag = '1' from zx_sentdel s where x.id = s.id")))
    return false;
  QMap<QString, TableShape> shapes;
  for (const auto& [table, part] : parts) {
    if (!shapes.contains(table) && !shapeOf(db, table, shapes[table], err)) return false;
    const TableShape& ss = shapes[table];
    Sql m;
    if (noted) {
      // the part's transaction, so that its marks can be taken back
      m << QStringLiteral("with noted as (insert into sys_exchmark (xid, tbl) values (pg_current_xact_id()::text::bigint, ");
      m.bind(table);
      m << QStringLiteral(")) ");
    }
    m << QStringLiteral("update ") + table + QStringLiteral(" t set tranflag = '1' from ") + list +
             QStringLiteral(" s where s.tbl = ");
    m.bind(table);
    m << QStringLiteral(" and s.part = ");
    m.bind(part);
    m << QStringLiteral(" and t.") + ss.pk + QStringLiteral(" = s.k::") + ss.pkType + QStringLiteral(" and t.xmin = s.xm");
    if (!inTransaction(m)) return false;
  }
  return true;
}

int SiteExchange::sideConnections() const { return sharedSentList_ ? std::clamp(markConnections, 1, 8) : 1; }

// A large send's marks leave the planner's figures of a table saying that
// nearly every row waits to be sent, so the next send's selection read the
// whole table instead of its index of unsent rows until the server analysed
// the table again by itself (at a million books the first send with nothing
// new took 8 s, the next one a fraction of it). A table that sent many rows
// is analysed right after its marks. Failing here leaves nothing wrong (a
// login that does not own the tables is not let analyse them and is told
// so in a warning).
//
// The tables are analysed side by side, the first on this connection, as
// their marks were made (one after another they took 2 s at a million
// books).
void SiteExchange::readyNextSelection(QSqlDatabase src) {
  QStringList tables;
  for (auto it = sentRows_.cbegin(); it != sentRows_.cend(); ++it)
    if (it.value() >= largeSendRows) tables << it.key();
  const int side = sideConnections();
  QVector<QStringList> groups(side);
  for (int i = 0; i < tables.size(); ++i) groups[i % side] << tables[i];
  const auto analyse = [](QSqlDatabase db, const QStringList& names) {
    QString e;
    for (const QString& t : names)
      if (!runOn(db, Sql() << QStringLiteral("analyze ") + t, &e)) return e;
    return QString();
  };
  QVector<QFuture<QString>> others;
  for (int i = 1; i < side; ++i)
    if (!groups[i].isEmpty())
      others << onClone(src.connectionName(), [analyse, names = groups[i]](QSqlDatabase db) { return analyse(db, names); });
  QStringList errors{analyse(src, groups[0])};
  for (QFuture<QString>& f : others) errors << f.result();
  for (const QString& e : std::as_const(errors))
    if (!e.isEmpty()) db::logError(QStringLiteral("site exchange marking"), e);
}

bool SiteExchange::markSent(QSqlDatabase src) {
  QString err;
  // the parts of the tables that sent rows (the n-th row of a take is in
  // its first part + n / markPartRows), the largest first
  QVector<QPair<MarkPart, qint64>> sent;
  const qint64 per = qMax(1, markPartRows);
  for (const SentTake& take : std::as_const(takes_)) {
    const qint64 n = take.rows;
    for (qint64 part = 0; part <= n / per; ++part) {
      const qint64 rows = std::min(n, (part + 1) * per - 1) - std::max<qint64>(1, part * per) + 1;
      if (rows > 0) sent.append({{take.table, take.firstPart + int(part)}, rows});
    }
  }
  std::stable_sort(sent.begin(), sent.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // A summary of each few pages' part numbers (the list lies in their
  // order): built in one read of the list, where a sorted index of millions
  // of keys took seconds of its own.
  if (!sent.isEmpty() &&
      !runOn(src,
             Sql() << QStringLiteral("create index if not exists zx_sent_part on zx_sent using brin (part) "
                                     "with (pages_per_range = 4)"),
             &err)) {
    db::logError(QStringLiteral("site exchange marking"), err);
    return false;
  }
  // Each part to the connection with the fewest rows so far. A mark is an
  // update of a row and of each of its indexes' entries, and a large site's
  // first send marks millions of rows: one connection alone took as long as
  // half of the rest of the run.
  const int markers = sideConnections();
  QVector<QVector<MarkPart>> groups(markers);
  QVector<qint64> load(markers, 0);
  for (const auto& [part, rows] : sent) {
    const int i = int(std::min_element(load.cbegin(), load.cend()) - load.cbegin());
    groups[i] << part;
    load[i] += rows;
  }
  // The first group on this connection, with the deletions' marks; the
  // others on connections of their own, opened, used and closed in their
  // threads.
  QVector<QFuture<QString>> others;
  for (int i = 1; i < markers; ++i) {
    if (groups[i].isEmpty()) continue;
    const QVector<MarkPart> tables = groups[i];
    others << onClone(src.connectionName(), [tables](QSqlDatabase db) {
      QString e;
      if (!markTables(db, tables, false, &e) && e.isEmpty()) e = QStringLiteral("marking failed");
      return e;
    });
  }
  bool ok = markTables(src, groups[0], true, &err);
  for (QFuture<QString>& f : others) {
    const QString e = f.result();
    if (!e.isEmpty()) {
      db::logError(QStringLiteral("site exchange marking"), e);
      ok = false;
    }
  }
  if (!ok && !err.isEmpty()) db::logError(QStringLiteral("site exchange marking"), err);
  if (ok) readyNextSelection(src);
  // the list is not kept between runs
  runOn(src, Sql() << QStringLiteral("truncate zx_sent"), &err);
  return ok;
}

bool SiteExchange::endEarlyMarks(QSqlDatabase src) {
  bool ok = early_->finish(true);
  early_.reset();
  QString err;
  if (!markTables(src, {}, true, &err)) {
    db::logError(QStringLiteral("site exchange marking"), err);
    ok = false;
  }
  if (ok) readyNextSelection(src);
  // the list is not kept between runs
  runOn(src, Sql() << QStringLiteral("truncate zx_sent"), &err);
  return ok;
}

std::optional<QVector<QPair<QString, qint64>>> SiteExchange::count(ExchangeDirection dir, const QDateTime& from,
                                                                  const QDateTime& to, QString* error, int stockLib) {
  const bool send = dir == ExchangeDirection::Send;
  QSqlDatabase src = send ? local_ : peer_;
  const QString code = send ? localCode_ : peerCode_;
  // the stock a send moves: the sending shop's one warehouse
  const QString shop = (send ? localShop_ : peerShop_).value_or(QString());
  QVector<QPair<QString, qint64>> out;
  for (const auto& t : exchangeTables()) {
    if (t.countLabel.isEmpty()) continue;
    TableShape s;
    if (!shapeOf(src, t.table, s, error)) return std::nullopt;
    Sql q;
    q << QStringLiteral("select count(*) from ") + t.table + QStringLiteral(" t where");
    q.append(exchangeFilter(t, s.hasStoreNo1, t.kind == ExchangeKind::Stock, code, from, to.addSecs(1), stockLib,
                            shop, true));
    TbtQuery c(src);
    if (!c.OpenSQL(q.text, q.params)) {
      if (error) *error = QStringLiteral("系统数据出错:") + db::redactSql(q.text);
      return std::nullopt;
    }
    const qint64 n = c.value(0).toLongLong();
    if (n > 0) out.append({t.countLabel, n});
  }
  return out;
}

ExchangeJobResult runExchangeJob(const ExchangeJob& job,
                                 const std::function<void(const QString&, int, int)>& stepStarted,
                                 const std::function<void(const QString&, qint64)>& afterBatch) {
  ExchangeJobResult out;
  if (job.kind == ExchangeJob::Kind::Databases) {
    // the other server alone: nothing of this site is read
    const auto names = peerDatabases(job.peer, &out.message);
    out.connected = names.has_value();
    if (names) out.databases = *names;
    return out;
  }
  const QString name = QStringLiteral("zandor_exchange_") + QUuid::createUuid().toString(QUuid::Id128);
  {
    QSqlDatabase local = QSqlDatabase::cloneDatabase(job.mainConnection, name);
    if (!local.open()) {
      db::logError(QStringLiteral("site exchange"), local.lastError().text());
      out.message = kPeerNotReady;
    } else {
      // the engine goes (and takes the other site's connection with it)
      // before this site's connection closes
      SiteExchange ex(local, job.localCode, job.sameCodeAllowed);
      ex.stepStarted = stepStarted;
      ex.afterBatch = afterBatch;
      out.connected = ex.connectPeer(job.peer, &out.message);
      if (out.connected) {
        switch (job.kind) {
          case ExchangeJob::Kind::Connect:
          case ExchangeJob::Kind::Databases:
            break;
          case ExchangeJob::Kind::Run: {
            const int lib = job.dir == ExchangeDirection::Send ? job.sendLib : ex.peerRetailLib().toInt();
            out.run = ex.run(job.dir, job.steps, job.from, job.to, lib);
            break;
          }
          case ExchangeJob::Kind::Count: {
            const int lib = job.dir == ExchangeDirection::Send ? job.sendLib : ex.peerRetailLib().toInt();
            const auto c = ex.count(job.dir, job.from, job.to, &out.message, lib);
            out.counted = c.has_value();
            if (c) out.counts = *c;
            break;
          }
        }
      }
    }
    dropKeptStatements(local);
    local.close();
  }
  QSqlDatabase::removeDatabase(name);
  return out;
}

}  // namespace zandor::admin
