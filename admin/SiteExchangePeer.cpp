// The other site: its server as the window keeps it, the databases it
// offers, connecting and the checks before anything moves, and the
// window's worker that runs a command on connections of its own.
#include "admin/SiteExchange.h"
#include "admin/SiteExchangeParts.h"

#include <QSqlError>
#include <QUuid>

#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/datasource/DataSource.h"

namespace zandor::admin {

using namespace exchange;

// Starts from the defaults of PeerSite and overwrites a field only when its setting is usable. The
// text fields are trimmed, so stray blanks never reach the comparison with the stored login below.
PeerSite loadPeerSite() {
  using namespace settings;
  PeerSite p;
  p.host = settingText(PeerHost).trimmed();
  p.database = settingText(PeerDatabase).trimmed();
  bool ok = false;
  // Text that is no number, and zero or less, leaves the default port: "5433" is taken, while ""
  // and "abc" clear ok and "0" fails the second test.
  const int port = settingText(PeerPort).toInt(&ok);
  if (ok && port > 0) p.port = port;
  p.user = settingText(PeerUser).trimmed();
  if (const int t = settingText(PeerConnectTimeout).trimmed().toInt(); t > 0) p.connectTimeout = t;
  // The password is kept only in the data-source file, which is private to
  // the workstation's account.
  if (auto ds = platform::readDataSource(kPeerDataSource)) {
    // The password belongs to the login it was saved with. If the login in the settings has
    // changed since, the password stays empty, and peerDatabases and connectPeer then ask for it
    // instead of trying it with another name.
    if (ds->user == p.user) p.password = ds->password;
  }
  return p;
}

// The settings are written first and the data source last, so a false result comes from the data
// source alone and the new settings are already stored by then. The password goes only to the data
// source, never to the settings.
bool savePeerSite(const PeerSite& peer, QString* error) {
  using namespace settings;
  setSettingText(PeerHost, peer.host);
  setSettingText(PeerDatabase, peer.database);
  setSettingText(PeerPort, QString::number(peer.port));
  setSettingText(PeerUser, peer.user);
  // Without both a login and a password the data source is not touched, and this counts as
  // success. An entry written earlier stays as it was.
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


namespace {

// A connection to the other site's server as typed, not opened yet.
QSqlDatabase peerConnection(const PeerSite& peer, const QString& name, const QString& database) {
  // The handle is registered under `name`, so each caller must let go of every copy of it before
  // calling removeDatabase with that name.
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
  db.setHostName(peer.host.trimmed());
  db.setPort(peer.port);
  db.setDatabaseName(database);
  db.setUserName(peer.user.trimmed());
  db.setPassword(peer.password);
  // libpq takes a connect_timeout of zero as waiting without end, so at least 1 is passed: 0
  // becomes 1, 10 stays 10.
  db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(qMax(1, peer.connectTimeout)));
  return db;
}

bool missingDatabase(const QString& error) { return error.contains(QLatin1String("does not exist"), Qt::CaseInsensitive); }

// What the window says when the other site's server would not let us in.
QString peerOpenFailed(const QString& error) {
  // The server's own text goes to the log, and the window gets one of three plain reasons. The
  // login test must come before the database test: an unknown login reads like 'role "x" does not
  // exist', which missingDatabase would also match.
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

// An empty optional means the list could not be read and, if `message` is given, says why there. A
// list with no names is a successful answer. The connection lives only for this call, under a name
// made unique by a UUID, so calls do not disturb each other.
std::optional<QStringList> peerDatabases(const PeerSite& peer, QString* message) {
  if (peer.host.trimmed().isEmpty() || peer.user.trimmed().isEmpty() || peer.password.isEmpty()) {
    if (message) *message = kPeerNotReady + QStringLiteral("\n请填写对方服务器、登录名和密码。");
    return std::nullopt;
  }
  const QString name = QStringLiteral("zandor_peer_list_") + QUuid::createUuid().toString(QUuid::Id128);
  std::optional<QStringList> names;
  {
    // The typed database is tried first; with none typed, "postgres" is opened directly, and the
    // second attempt below is then skipped.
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
      // Templates, databases closed to connections and those this login may not connect to are
      // left out, so every name offered is one the login has the right to open.
      if (q.OpenSQL(QStringLiteral("select datname::text from pg_database where datallowconn and not datistemplate "
                                   "and has_database_privilege(datname, 'CONNECT') order by 1"))) {
        // Engaged before the loop, so that a query without rows still gives an empty list and not
        // a failure.
        names.emplace();
        for (; !q.eof(); q.next()) *names << q.value(0).toString();
      } else if (message) {
        *message = kPeerNotReady;
      }
      dropKeptStatements(db);
      db.close();
    }
  }
  // Qt wants no handle or query left on a connection when it is removed; the block above ends the
  // lives of `db` and `q` first.
  QSqlDatabase::removeDatabase(name);
  return names;
}

// Can be called again on the same object: the connection name is made once and reused, and the old
// connection is taken down before the new one is registered under it. True only if the server let
// us in and usePeer accepted the database.
bool SiteExchange::connectPeer(const PeerSite& peer, QString* message) {
  if (peer.host.trimmed().isEmpty() || peer.database.trimmed().isEmpty() || peer.user.trimmed().isEmpty() ||
      peer.password.isEmpty()) {
    if (message) *message = kPeerNotReady + QStringLiteral("\n请填写对方服务器、数据库、登录名和密码。");
    return false;
  }
  if (peerConnection_.isEmpty())
    peerConnection_ = QStringLiteral("zandor_peer_") + QUuid::createUuid().toString(QUuid::Id128);
  else {
    // The member is a handle on the old connection and must be emptied before removeDatabase.
    peer_ = QSqlDatabase();
    // The false keeps database() from opening a closed connection just to clean up after it.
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
  // The member is set before the checks, so after a false result it still holds the refused
  // connection; callers must go by the return value.
  peer_ = std::move(peer);
  // Cleared so that values of a site connected earlier cannot survive when the new one lacks the
  // rows.
  peerCode_.clear();
  peerRetailLib_.clear();
  {
    TbtQuery q(peer_);
    // Doubles as the test that this is one of our databases: without a readable sys_config the
    // query fails.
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
  // A missing row and a blank value are treated alike: the department code becomes "0" and the
  // retail stock "1".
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
    // Fresh for every table, because shapeOf appends to the lists it is given.
    TableShape a, b;
    QString err;
    if (!shapeOf(local_, t.table, a, &err) || !shapeOf(peer_, t.table, b, &err)) {
      if (message) *message = kPeerNotReady + QStringLiteral("\n对方数据库的版本与本机不同（") + t.table + QStringLiteral("）。");
      return false;
    }
    // Columns are matched by name, so their order may differ between the sites.
    for (const QString& c : a.columns) {
      if (!b.columns.contains(c)) {
        if (message)
          *message = kPeerNotReady + QStringLiteral("\n对方数据库的版本与本机不同（") + t.table + QLatin1Char('.') +
                     c.toUpper() + QStringLiteral("）。");
        return false;
      }
    }
  }
  // Equal department codes can be permitted by the setting; the shop number test below has no such
  // exception.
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

// Empty optional when the function cannot be called or gives no row, which usePeer reads as a
// foreign database. The text is trimmed so that "3 " and "3" compare as the same shop.
std::optional<QString> SiteExchange::shopOf(QSqlDatabase db) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select zandor_shop_no()")) || q.eof()) return std::nullopt;
  return q.value(0).toString().trimmed();
}

bool SiteExchange::shapeOf(QSqlDatabase db, const QString& table, TableShape& shape, QString* error) {
  TbtQuery q(db);
  // The catalog is read rather than the table itself. to_regclass gives null for an unknown table,
  // so that case shows up as no rows, not as an SQL error. System columns (attnum below 1) and
  // dropped columns, which stay in pg_attribute, are filtered out.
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
  // A table without a primary key is refused too, even though its columns were read.
  return !shape.pk.isEmpty();
}

// Whatever the outcome, the result is returned as a value: `connected` tells whether the other
// site was accepted, and `message` holds the reason if not. The connection to this site is a clone
// made and removed here, so the window's own one is not used for the work.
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
            // The stock belongs to the sending side: the job names it when we send, and when we
            // receive it is the other site's retail stock as usePeer read it, "1" giving 1.
            const int lib = job.dir == ExchangeDirection::Send ? job.sendLib : ex.peerRetailLib().toInt();
            out.run = ex.run(job.dir, job.steps, job.from, job.to, lib);
            break;
          }
          case ExchangeJob::Kind::Count: {
            const int lib = job.dir == ExchangeDirection::Send ? job.sendLib : ex.peerRetailLib().toInt();
            const auto c = ex.count(job.dir, job.from, job.to, &out.message, lib);
            // A count can fail on a good connection: `connected` is then true, `counted` false,
            // and the reason is in `message`.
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
  // Possible only here, after the block has ended the life of `local` and, before it, of the
  // engine that held a copy.
  QSqlDatabase::removeDatabase(name);
  return out;
}

}  // namespace zandor::admin
