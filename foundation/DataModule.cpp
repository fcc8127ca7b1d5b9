/*
 * Holds what the program's windows share on the database: the main connection, cached lookup
 * lists, the book selection list, wrappers around stored procedures, and the drawing of bill
 * numbers and book ids. Lists are created and read on first request, then served from memory until
 * RefreshLists re-reads them or CloseConnection drops their rows. Procedures run through callProc,
 * which reports a failure and aborts the caller. Permanent bill numbers and single book ids are
 * drawn on a separate counter connection cloned from the main one, so that they commit
 * independently of a bill being saved.
 */
#include "foundation/DataModule.h"

#include "foundation/BookIds.h"

#include <QCoreApplication>
#include <atomic>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

namespace {

const QString kCounterConnection = QStringLiteral("VavIdiz_counter");
const QString kBusy = QStringLiteral("网络繁忙，请稍后再试");
const QString kRetry = QStringLiteral("操作不能成功!请重试!");
constexpr long long kBandWidth = kBookIdBandWidth;

// Tells whether the cached counter connection still points at the database the main connection
// uses, after the main one may have been reopened elsewhere.
bool sameTarget(const QSqlDatabase& a, const QSqlDatabase& b) {
  return a.hostName() == b.hostName() && a.port() == b.port() && a.databaseName() == b.databaseName() &&
         a.userName() == b.userName();
}

QString upperName(const QString& s) { return s.trimmed().toUpper(); }

// Header tables and the line tables that take their date.
const QHash<QString, QString>& orderDatedPairs() {
  // Besides pairing the tables, this is the list of names setOrderDatedFrom may put into its SQL.
  // Keys and values must be upper case, because names are compared after upperName.
  static const QHash<QString, QString> pairs = {
      {"PUR_LOADMASTER", "PUR_LOADDETAIL"}, {"PUR_ORDERMASTER", "PUR_ORDERDETAIL"},
      {"SAL_SELLMASTER", "SAL_SELLDETAIL"}, {"SAL_ORDERMASTER", "SAL_ORDERDETAIL"},
      {"SAL_HIREMASTER", "SAL_HIREDETAIL"}, {"INV_EXCHMASTER", "INV_EXCHDETAIL"},
      {"INV_CHECK", "INV_CHECKDETAIL"}};
  return pairs;
}
const QHash<QString, QString>& insertDatePairs() {
  static const QHash<QString, QString> pairs = {{"ARP_RECE", "ARP_RECEDETAIL"}, {"ARP_PAY", "ARP_PAYDETAIL"}};
  return pairs;
}

// Tables whose codes are checked with CodeExists (all have ALLOWUSE).
const QStringList& codeTables() {
  static const QStringList t = {"BAS_CLIENT", "BAS_PROVIDE",    "BAS_MEMBER",  "BAS_PUBLISH",
                                "BAS_LIBINFO", "BAS_DEPARTMENT", "BAS_BOOKINFO"};
  return t;
}

bool isIdentifier(const QString& s) {
  // Column names cannot be bound as parameters and are spliced into the statement, so only plain
  // identifiers pass. One leading character plus up to 62 more makes 63, PostgreSQL's usual limit
  // for a name.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
  return re.match(s).hasMatch();
}

QString billMonth() {
  // Cuts year and month out by position: 2024/03/15 gives 202403. A login date too short to hold a
  // month is replaced by the workstation's date in the same layout.
  QString d = AppState().LoginDate;
  if (d.size() < 7) d = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
  return d.mid(0, 4) + d.mid(5, 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// TLookupQuery

TLookupQuery::TLookupQuery(QString sql, QObject* parent) : QSqlQueryModel(parent), sql_(std::move(sql)) {}

void TLookupQuery::setSql(const QString& sql, const QVariantList& params) {
  // Nothing is read here. Closing resets the active flag, without which the next open() would keep
  // the rows of the old statement.
  close();
  sql_ = sql;
  params_ = params;
}

bool TLookupQuery::open() {
  // Opening a loaded list costs nothing and shows the rows as they were last read; reopen() is the
  // way to get fresh ones.
  if (active_) return true;
  return load();
}

bool TLookupQuery::reopen() { return load(); }

bool TLookupQuery::load() {
  // The new rows replace the old in one reset, so a combo bound to the list
  // never passes through an empty list on the way.
  QSqlQuery q(zandor::db::main());
  // Has numeric columns delivered as text instead of double, so prices and discounts keep their
  // exact digits. It must be set before the statement is executed.
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  bool ok = q.prepare(sql_);
  for (int i = 0; ok && i < params_.size(); ++i) q.bindValue(i, params_[i]);
  ok = ok && q.exec();
  if (!ok) {
    zandor::db::logError(QStringLiteral("lookup"), q.lastError().text() + QStringLiteral(" | ") + sql_);
    // A transaction in progress on the main connection has to learn that one of its statements
    // failed. The list is then emptied and left inactive, so the next open() tries again.
    zandor::db::Transaction::noteFailure(zandor::db::kMainConnection);
    clear();
    active_ = false;
    return false;
  }
  setQuery(std::move(q));
  active_ = !lastError().isValid();
  return active_;
}

void TLookupQuery::close() {
  // The second test covers a result the model has taken over although load() ended with active_
  // false.
  if (active_ || query().isActive()) clear();
  active_ = false;
}

QVariant TLookupQuery::value(int row, const QString& field) const {
  // Field names are matched without regard to case. An unknown field gives an invalid QVariant,
  // not an error.
  const QSqlRecord r = record(row);
  for (int i = 0; i < r.count(); ++i)
    if (r.fieldName(i).compare(field, Qt::CaseInsensitive) == 0) return r.value(i);
  return {};
}

// ---------------------------------------------------------------------------
// TSelBookQuery

SelBookCalcColumns selBookCalcColumns(const std::optional<StockRowJoined>& joined) {
  // Supplies the last two columns of the selection list, LibDef and libname, with the values for
  // their placeholders. In fast search they come from the joined row and a constant, so there is
  // nothing to bind.
  if (AppState().FindFast)
    return {QStringLiteral("coalesce(a.lib, 0) as \"LibDef\", cast('1' as varchar) as libname"), {}};
  bool ok = false;
  const int lib = AppState().CurLibNo.trimmed().toInt(&ok);
  // the stock row already joined is the one asked for (one row at most per
  // book, warehouse and shop): no second read of it
  if (ok && joined && joined->libNo == lib && joined->storeNo == AppState().StoreNo)
    return {QStringLiteral("coalesce(a.lib, 0) as \"LibDef\", cast(? as varchar) as libname"), {AppState().CurLibNo}};
  // Otherwise a subquery reads the stock of the current warehouse and shop. A warehouse number
  // that does not parse is bound as a typed null; it equals no lib_no, so the stock becomes 0. The
  // three values must stay in the order of the three question marks.
  return {QStringLiteral("coalesce((select s.lib from inv_libup s where s.book_id = b.book_id and s.lib_no = ? "
                         "and s.store_no = ?), 0) as \"LibDef\", cast(? as varchar) as libname"),
          {ok ? QVariant(lib) : QVariant(QMetaType::fromType<int>()), AppState().StoreNo, AppState().CurLibNo}};
}

// ---------------------------------------------------------------------------
// TBAS_DMFrm

TBAS_DMFrm& DM() {
  static TBAS_DMFrm* dm = [] {
    auto* d = new TBAS_DMFrm;
    // The module is deleted while the application object shuts down, not during static
    // destruction, when Qt's database layer may be gone. The static pointer is not reset, so DM()
    // must not be called after that.
    qAddPostRoutine([] { delete &DM(); });
    return d;
  }();
  return *dm;
}

TBAS_DMFrm::TBAS_DMFrm(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("BAS_DMFrm"));
  // the shared lists hold results on the main connection: let go of them
  // whenever that connection is replaced or removed
  zandor::db::addMainConnectionCloseHook(this, [this] { CloseConnection(); });
}

TBAS_DMFrm::~TBAS_DMFrm() {
  CloseConnection();
}

QSqlDatabase TBAS_DMFrm::VavIdiz() const { return zandor::db::main(); }

void TBAS_DMFrm::SetConnectionDSN(const QString& dsnName) {
  // Only the name changes here; the main connection stays on its database until OpenConnection is
  // called. The lists are closed already and would be read from the old database if requested in
  // between.
  CloseConnection();
  AppState().DSNName = dsnName;
}

bool TBAS_DMFrm::OpenConnection(QString* error) {
  const QString name = AppState().DSNName.isEmpty() ? QStringLiteral("durudid") : AppState().DSNName;
  zandor::platform::DataSource ds;
  ds.name = name;
  if (auto found = zandor::platform::readDataSource(name)) ds = *found;
  return OpenConnection(ds, error);
}

bool TBAS_DMFrm::OpenConnection(const zandor::platform::DataSource& ds, QString* error) {
  if (!QSqlDatabase::contains(zandor::db::kMainConnection)) {
    // No connection in use (start-up): the one connection the program keeps
    // is checked itself, and closed again when the database cannot serve.
    CloseConnection();
    if (!zandor::db::open(ds, error)) return false;
    if (!DataModuleCreate()) {
      if (error) *error = QStringLiteral("database %1 holds no shop tables").arg(ds.effectiveDatabase());
      zandor::db::closeConnection(zandor::db::kMainConnection);
      return false;
    }
    // The operator name is a setting of the database session, so it has to be sent again on every
    // newly opened connection.
    SetSessionOperator(AppState().OperatorName);
    return true;
  }
  // The new database is checked on a side connection first, so one that
  // cannot serve the program leaves the connection in use as it was.
  const QString check = zandor::db::kMainConnection + QStringLiteral("_check");
  if (!zandor::db::open(ds, error, check)) return false;
  bool fits = false;
  {
    // The inner block destroys the query before the side connection is closed below; a connection
    // must not be removed while a query still uses it.
    TbtAdoQuery q(QSqlDatabase::database(check, false));
    fits = q.OpenSQL(QStringLiteral("select * from bas_department"));
  }
  zandor::db::closeConnection(check);
  if (!fits) {
    if (error) *error = QStringLiteral("database %1 holds no shop tables").arg(ds.effectiveDatabase());
    return false;
  }
  // From here on the connection in use is given up. The cached lists and the counter connection
  // belong to the old database and are dropped first; each list is read again from the new one
  // when it is next requested.
  CloseConnection();
  if (!zandor::db::open(ds, error)) return false;
  SetSessionOperator(AppState().OperatorName);
  return DataModuleCreate();
}

bool TBAS_DMFrm::OpenBookBip(QString* error) {
  const QString name = zandor::settings::settingText(zandor::settings::BookBipDataSource).trimmed();
  QString why;
  const auto ds = zandor::platform::readDataSource(name, &why);
  if (!ds) {
    if (error) *error = QStringLiteral("书目库连接失败：") + why;
    return false;
  }
  if (!zandor::db::open(*ds, &why, zandor::db::kBookBipConnection)) {
    if (error) *error = QStringLiteral("书目库连接失败（数据源 %1）：").arg(name) + why;
    return false;
  }
  return true;
}

void TBAS_DMFrm::CloseBookBip() { zandor::db::closeConnection(zandor::db::kBookBipConnection); }

// False hands back the connection as it stands, without trying to open it, so callers must check
// that it is open.
QSqlDatabase TBAS_DMFrm::BookBip() const { return QSqlDatabase::database(zandor::db::kBookBipConnection, false); }

bool TBAS_DMFrm::DataModuleCreate() {
  TbtAdoQuery q;
  // Only the success of the query matters: it shows that the shop tables exist. The rows are not
  // looked at, so an empty table passes.
  return q.OpenSQL(QStringLiteral("select * from bas_department"));
}

void TBAS_DMFrm::CloseConnection() {
  // The list objects stay alive and only their rows are dropped, so pointers and combo boxes bound
  // to them remain valid across a reconnect. Slots that were never requested are still null and
  // are skipped.
  for (auto* p : {&company_, &prntail_, &purretail_, &receRemark_, &payRemark_, &clientIn_, &provideIn_, &memberIn_,
                  &bookinfo_, &pubCopy_, &retailTemp_})
    if (*p) (*p)->close();
  for (auto& [key, l] : shared_) l.list->close();
  if (selBook_) selBook_->close();
  if (QSqlDatabase::contains(kCounterConnection)) {
    { QSqlDatabase::database(kCounterConnection, false).close(); }
    QSqlDatabase::removeDatabase(kCounterConnection);
  }
}

QSqlDatabase TBAS_DMFrm::CounterConnection() {
  // A number drawn here is committed at once, even while the main connection is inside a
  // transaction. The counter row is therefore not locked for the length of a save, and a rollback
  // on the main connection leaves a gap instead of giving the number out twice.
  const QSqlDatabase mainDb = VavIdiz();
  if (QSqlDatabase::contains(kCounterConnection)) {
    QSqlDatabase c = QSqlDatabase::database(kCounterConnection, false);
    if (c.isOpen() && sameTarget(c, mainDb)) return c;
    c.close();
    // The local handle must let go of the connection before it can be removed; after that the name
    // is free for the new clone.
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase(kCounterConnection);
  }
  QSqlDatabase c = QSqlDatabase::cloneDatabase(mainDb, kCounterConnection);
  // If opening fails the closed connection is returned all the same; the caller's statement then
  // fails on it and shows the message to the user.
  if (!c.open()) {
    zandor::db::logError(QStringLiteral("counter connection"), c.lastError().text());
  } else {
    // A drawn number need not wait for the disk: the bill that uses it
    // commits later and durably, which writes this earlier commit to disk
    // too; a number lost in a crash was used by no saved bill.
    QSqlQuery(c).exec(QStringLiteral("set synchronous_commit = off"));
  }
  return c;
}

void TBAS_DMFrm::SetSessionOperator(const QString& operatorName) {
  TbtAdoQuery q;
  // The last argument false makes the setting last for the whole session; true would end it with
  // the current transaction.
  q.OpenSQL(QStringLiteral("select set_config('zandor.operator_name', ?, false)"), {operatorName});
}

// --- lookup lists -----------------------------------------------------------

TLookupQuery* TBAS_DMFrm::lookup(std::unique_ptr<TLookupQuery>& slot, const char* sql) {
  // The statement is used only when the slot is first filled, so each slot must always be called
  // with the same text.
  if (!slot) slot = std::make_unique<TLookupQuery>(QString::fromUtf8(sql));
  slot->open();
  return slot.get();
}

TLookupQuery* TBAS_DMFrm::Qry_company() {
  // The shop row: this workstation's department first.
  if (!company_) {
    company_ = std::make_unique<TLookupQuery>(QString());
  }
  if (!company_->isActive()) {
    // True sorts after false, hence desc puts this workstation's shop first. The shop number is
    // taken when the list is loaded; a change of StoreNo shows only after the list has been
    // closed, because a plain reopen reuses the bound value.
    company_->setSql(QStringLiteral("select * from bas_department order by (store_no = ?) desc, store_no"),
                     {AppState().StoreNo});
    company_->open();
  }
  return company_.get();
}
TLookupQuery* TBAS_DMFrm::qryLib() {
  return sharedList(QStringLiteral("bas_libinfo"),
                    QStringLiteral("select lib_no, store_no, lib_name from bas_libinfo order by lib_no"));
}
TLookupQuery* TBAS_DMFrm::qryJxcMode() {
  return DictList(QStringLiteral("JXCMODE_ID"), DictOrder::ById, QStringLiteral("POS零售"));
}
TLookupQuery* TBAS_DMFrm::qryHireMode() { return DictList(QStringLiteral("HIRE_CLASS"), DictOrder::ByWord); }
TLookupQuery* TBAS_DMFrm::qryExchMode() { return DictList(QStringLiteral("EXCH_CLASS"), DictOrder::ByWord); }
TLookupQuery* TBAS_DMFrm::qryMoneyClass() { return DictList(QStringLiteral("PAY_CLASS")); }
TLookupQuery* TBAS_DMFrm::Qry_prntail() {
  return lookup(prntail_, "select value1 from sys_config where key1 = 'printtail'");
}
TLookupQuery* TBAS_DMFrm::Qry_purretail() {
  return lookup(purretail_, "select value1 from sys_config where key1 = 'purretail'");
}
TLookupQuery* TBAS_DMFrm::btQryReceRemark() {
  return lookup(receRemark_, "select * from sys_config where key1 = 'receremark'");
}
TLookupQuery* TBAS_DMFrm::btQryPayRemark() {
  return lookup(payRemark_, "select * from sys_config where key1 = 'payremark'");
}
TLookupQuery* TBAS_DMFrm::qryClient() {
  return sharedList(QStringLiteral("bas_client"),
                    QStringLiteral("select * from bas_client where client_no <> '1' order by client_no"));
}
TLookupQuery* TBAS_DMFrm::qryProvide() {
  return sharedList(QStringLiteral("bas_provide"), QStringLiteral("select * from bas_provide order by client_no"));
}
TLookupQuery* TBAS_DMFrm::qryMember() {
  return sharedList(QStringLiteral("bas_member"), QStringLiteral("select * from bas_member order by member_id"));
}
// A condition that is never true gives a list with all columns of the table and no rows.
TLookupQuery* TBAS_DMFrm::Qry_client_in() { return lookup(clientIn_, "select * from bas_client where 1 = 2"); }
TLookupQuery* TBAS_DMFrm::Qry_provide_in() { return lookup(provideIn_, "select * from bas_provide where 1 = 2"); }
TLookupQuery* TBAS_DMFrm::Qry_member_in() { return lookup(memberIn_, "select * from bas_member where 1 = 2"); }
TLookupQuery* TBAS_DMFrm::btQry_Bookinfo() { return lookup(bookinfo_, "select * from bas_bookinfo where 1 = 2"); }
TLookupQuery* TBAS_DMFrm::btPub_Copy() { return lookup(pubCopy_, "select * from pub_copydetail where 1 = 2"); }
TLookupQuery* TBAS_DMFrm::btSal_RetailTemp() {
  return lookup(retailTemp_, "select * from temp_saldetail_hang where 1 = 2");
}

TLookupQuery* TBAS_DMFrm::sharedList(const QString& table, const QString& sql, const QVariantList& params) {
  // Statement and parameters together identify a list, so callers asking for the same thing share
  // one object. The separator keeps the parameters a, bc apart from ab, c, which would otherwise
  // run together into the same key.
  QString key = sql;
  for (const QVariant& p : params) key += QLatin1Char('\x1f') + p.toString();
  auto it = shared_.find(key);
  if (it == shared_.end()) {
    auto list = std::make_unique<TLookupQuery>(sql);
    list->setSql(sql, params);
    // The table name is stored in lower case because RefreshLists compares it that way. The list
    // sits behind a unique_ptr, so pointers handed out stay valid as further lists are added.
    it = shared_.emplace(key, SharedList{table.toLower(), std::move(list)}).first;
  }
  it->second.list->open();
  return it->second.list.get();
}

TLookupQuery* TBAS_DMFrm::DictList(const QString& name, DictOrder order, const QString& without) {
  QString sql = QStringLiteral("select key_word from pub_dict where name = ?");
  // Values go in the order their question marks appear in the text: the name first, the excluded
  // word after it when there is one. The ordering is part of the statement, so each order has a
  // cached list of its own.
  QVariantList params{name};
  if (!without.isEmpty()) {
    sql += QStringLiteral(" and key_word <> ?");
    params << without;
  }
  switch (order) {
    case DictOrder::ById: sql += QStringLiteral(" order by key_id, zdrid"); break;
    case DictOrder::ByIdDesc: sql += QStringLiteral(" order by key_id desc, zdrid desc"); break;
    case DictOrder::ByWord: sql += QStringLiteral(" order by key_word"); break;
  }
  return sharedList(QStringLiteral("pub_dict"), sql, params);
}

TLookupQuery* TBAS_DMFrm::OperatorList(bool byName) {
  return sharedList(QStringLiteral("sys_operator"),
                    QStringLiteral("select operator_name from sys_operator order by ") +
                        (byName ? QStringLiteral("operator_name") : QStringLiteral("operator_id")));
}

TLookupQuery* TBAS_DMFrm::StoreList() {
  return sharedList(QStringLiteral("bas_department"),
                    QStringLiteral("select store_no from bas_department order by store_no"));
}

TLookupQuery* TBAS_DMFrm::PublisherList(bool byShortName) {
  return sharedList(QStringLiteral("bas_publish"),
                    QStringLiteral("select shortname from bas_publish order by ") +
                        (byShortName ? QStringLiteral("shortname") : QStringLiteral("name")));
}

TLookupQuery* TBAS_DMFrm::PartyList(const QString& table, bool withoutRetail, bool inUseOnly) {
  const QString t = table.trimmed().toLower();
  // The table name is spliced into the statement, so only these two are accepted. Any other name
  // gives a null pointer, which the caller has to expect.
  if (t != u"bas_client" && t != u"bas_provide") return nullptr;
  QStringList where;
  if (withoutRetail) where << QStringLiteral("client_no <> '1'");
  if (inUseOnly) where << QStringLiteral("allowuse = 1");
  const QString filter = where.isEmpty() ? QString() : QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
  // The entry column joins number and name for display, such as 12-Name. coalesce is needed
  // because joining with a null name would make the whole entry null; here it becomes 12- instead.
  return sharedList(t,
                    QStringLiteral("select client_no, name, btrim(client_no) || '-' || coalesce(name, '') as entry from ") +
                        t + filter + QStringLiteral(" order by name"));
}

void TBAS_DMFrm::RefreshLists(const QString& table) {
  // To be called after a change to the table. Lists already loaded are read again in place, while
  // closed ones are left alone and read at their next request. The signal goes out even when no
  // list matched, so that windows can refresh data of their own.
  const QString t = table.trimmed().toLower();
  for (auto& [key, l] : shared_)
    if (l.table == t && l.list->isActive()) l.list->reopen();
  // the shop row list carries the departments
  if (t == u"bas_department" && company_ && company_->isActive()) company_->reopen();
  Q_EMIT listsRefreshed(t);
}

namespace {
// the list's columns, after any leading items of the caller
const char* const kSelBookColumns =
    "b.book_id, b.pack, b.book_name, b.isbn, b.publish, b.self_no, b.name_jp, b.allowuse, b.publish_date, "
    "b.isbn_class, b.retail_price, b.sell_price, a.lib, a.lib_check, b.fst_lib, a.sts_time, a.lib_position, "
    "b.price, a.lib_no, a.discount, b.sell_discount, b.author, b.store_no, b.lib_low, b.client_id, b.in_price, ";
const char* const kSelBookFrom =
    " from bas_bookinfo b left join inv_libup a on b.book_id = a.book_id where b.allowuse = 1";
const char* const kSelBookAtFrom =
    " from bas_bookinfo b left join inv_libup a on a.book_id = b.book_id and a.lib_no = ? and a.store_no = ? "
    "where b.allowuse = 1";
}  // namespace

namespace {
// The list's statement; `joined`: the warehouse and shop of the one stock
// row joined as "a" (without it, every stock row of the book).
QString selBookSql(const std::optional<StockRowJoined>& joined, const QString& condition,
                   const QVariantList& conditionParams, const QString& orderBy, int limit, QVariantList& all,
                   const QString& leading = QString()) {
  // the calculated columns come first in the statement, so do their values
  const SelBookCalcColumns calc = selBookCalcColumns(joined);
  // Builds text and values side by side. Values are appended to `all`, so a caller whose leading
  // items contain placeholders must have put their values there beforehand.
  QString sql = QStringLiteral("select ");
  if (!leading.isEmpty()) sql += leading + QStringLiteral(", ");
  sql += QString::fromUtf8(kSelBookColumns);
  sql += calc.sql + QString::fromUtf8(joined ? kSelBookAtFrom : kSelBookFrom);
  // The parentheses keep an "or" inside the condition from bypassing the test on allowuse.
  if (!condition.trimmed().isEmpty()) sql += QStringLiteral(" and (") + condition + u')';
  if (!orderBy.trimmed().isEmpty()) sql += QStringLiteral(" order by ") + orderBy;
  // The order must follow the question marks through the text: calculated columns, then warehouse
  // and shop of the join, then the condition, and last the limit. Moving one part without the
  // other would bind values to the wrong places without any error being certain.
  all += calc.params;
  if (joined) all << joined->libNo << joined->storeNo;
  all += conditionParams;
  if (limit > 0) {
    sql += QStringLiteral(" limit ?");
    all << limit;
  }
  return sql;
}
}  // namespace

TSelBookQuery* TBAS_DMFrm::btQrySelBook() {
  if (!selBook_) {
    QVariantList all;
    // The first request uses a condition meant to find no book, so a window can bind to the list
    // and its columns before any search has run.
    const QString sql = selBookSql(std::nullopt, QStringLiteral("b.book_id = 0"), {}, QString(), 0, all);
    selBook_ = std::make_unique<TSelBookQuery>(QString());
    selBook_->setSql(sql, all);
  }
  selBook_->open();
  return selBook_.get();
}

QString SelBookAtSql(int libNo, const QString& storeNo, const QString& condition, const QVariantList& params,
                     const QString& orderBy, int limit, QVariantList& all, const QString& leading) {
  return selBookSql(StockRowJoined{libNo, storeNo}, condition, params, orderBy, limit, all, leading);
}

bool TBAS_DMFrm::openSelBook(const std::optional<StockRowJoined>& joined, const QString& condition,
                             const QVariantList& conditionParams, const QString& orderBy, int limit) {
  // Makes sure the list object exists before its statement is replaced. It is the same object for
  // every search, so a new search by one window replaces the rows any other user of the list sees.
  btQrySelBook();
  QVariantList all;
  const QString sql = selBookSql(joined, condition, conditionParams, orderBy, limit, all);
  selBook_->setSql(sql, all);
  if (selBook_->open()) return true;
  // the one report of this failure: the rows read from the list stay quiet
  ShowMsgBox(QStringLiteral("系统数据出错:") + zandor::db::redactSql(sql), QString(), -1);
  return false;
}

bool TBAS_DMFrm::OpenSelBookAt(int libNo, const QString& storeNo, const QString& condition,
                               const QVariantList& params, const QString& orderBy, int limit) {
  return openSelBook(StockRowJoined{libNo, storeNo}, condition, params, orderBy, limit);
}

bool TBAS_DMFrm::OpenSelBook(const QString& condition, const QVariantList& params, const QString& orderBy) {
  return openSelBook(std::nullopt, condition, params, orderBy, 0);
}

// --- procedure wrappers -----------------------------------------------------

QVariant TBAS_DMFrm::callProc(const QString& name, const QVariantList& params, const QString& failMsg,
                              std::optional<QSqlDatabase> db) {
  // One question mark per parameter: CALSUM with two dates becomes select CALSUM(?, ?). The
  // procedure name is spliced in and must come from the code, never from input.
  QStringList marks;
  for (int i = 0; i < params.size(); ++i) marks << QStringLiteral("?");
  TbtAdoQuery q(db.value_or(VavIdiz()));
  if (!q.OpenSQL(QStringLiteral("select %1(%2)").arg(name, marks.join(QStringLiteral(", "))), params) || q.eof()) {
    // inside a save that lost a deadlock the saver retries and speaks
    if (!zandor::db::DeadlockWatch::hitOn(q.database().connectionName())) ShowMsgBox(failMsg, QString(), -1);
    // Abort must not return to this point: the read below, like the callers, relies on a row being
    // there.
    Abort();
  }
  return q.value(0);
}

QString TBAS_DMFrm::GetNewBillNo(const QString& table, const QString& types) {
  // The permanent number is drawn on the counter connection and stays used even if saving the bill
  // fails. The temporary number below is drawn on the main connection and so belongs to whatever
  // transaction is open there.
  return callProc(QStringLiteral("SPBILLNO"), {AppState().StoreNo, table, types, billMonth()}, kBusy,
                  CounterConnection())
      .toString();
}

QString TBAS_DMFrm::GetTempBillNo(const QString& table, const QString& types) {
  return callProc(QStringLiteral("DEBILLNO"), {AppState().StoreNo, table, types, billMonth()}, kBusy).toString() +
         QStringLiteral("新单");
}

QString TBAS_DMFrm::GetNewAccountNo(const QString& type, const QString& partner, const QString& orderDate) {
  return callProc(QStringLiteral("SPACCOUNTNO1"), {type, partner, orderDate},
                  QStringLiteral("对帐单号获取失败，请稍后再试"))
      .toString();
}

void TBAS_DMFrm::switchTriggers(const char* function, const QString& opType) {
  // A failed switch aborts here, so the log receives only switches that took place.
  callProc(QString::fromLatin1(function), {}, kBusy);
  NoteTriggerSwitch(opType);
}

void TBAS_DMFrm::NoteTriggerSwitch(const QString& opType) {
  TbtAdoQuery q;
  // The result is not checked: a log entry that cannot be written neither reports an error nor
  // reverses the switch.
  q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
           {opType, QStringLiteral("***") + opType + QStringLiteral("***"), AppState().OperatorName});
}

void TBAS_DMFrm::DisableTriggers() { switchTriggers("dis_tr", QStringLiteral("屏蔽触发器")); }
void TBAS_DMFrm::EnableTriggers() { switchTriggers("en_tr", QStringLiteral("还原触发器")); }

void TBAS_DMFrm::RunCalJXC(int bookId, int libNo, const QString& begin, const QString& end) {
  // This and the wrappers below pass their arguments by position and drop the returned value. They
  // return only if the procedure ran; otherwise callProc has shown the message and aborted.
  callProc(QStringLiteral("CALJXC"), {bookId, libNo, begin, end}, kBusy);
}
void TBAS_DMFrm::RunCalSum(const QString& begin, const QString& end) {
  callProc(QStringLiteral("CALSUM"), {begin, end}, kBusy);
}
void TBAS_DMFrm::RunGroupByProvider(const QString& begin, const QString& end, const QString& clientId, int libNo) {
  callProc(QStringLiteral("GRPPROVIDE"), {begin, end, clientId, libNo}, kBusy);
}
void TBAS_DMFrm::RunGroupByBusiClass(const QString& begin, const QString& end, const QString& busiClass, int libNo) {
  callProc(QStringLiteral("GRPBUSI"), {begin, end, busiClass, libNo}, kBusy);
}
void TBAS_DMFrm::RunGroupByPublisher(const QString& begin, const QString& end, const QString& publisher, int libNo) {
  callProc(QStringLiteral("GRPPUB"), {begin, end, publisher, libNo}, kBusy);
}
void TBAS_DMFrm::RunCustPurJXC(const QString& begin, const QString& end, const QString& bookName,
                               const QString& clientNo, const QString& busiClass, int libNo) {
  callProc(QStringLiteral("CALJXCCUST_PUR"), {begin, end, bookName, clientNo, busiClass, libNo}, kBusy);
}
void TBAS_DMFrm::RunCustSalJXC(const QString& begin, const QString& end, const QString& bookName,
                               const QString& clientNo, const QString& busiClass, int libNo) {
  callProc(QStringLiteral("CALJXCCUST_SAL"), {begin, end, bookName, clientNo, busiClass, libNo}, kBusy);
}
void TBAS_DMFrm::InsertInvLibUp(const QString& bookId, const QString& storeNo) {
  callProc(QStringLiteral("INS_INVLIBUP"), {bookId, storeNo}, kBusy);
}
void TBAS_DMFrm::InsertInvLibUpNew(const QString& bookId, const QString& storeNo, const QString& libNo) {
  callProc(QStringLiteral("INS_INVLIBUPEW"), {bookId, storeNo, libNo}, kBusy);
}
void TBAS_DMFrm::ReplaceBookID(long long oldId, long long newId) {
  callProc(QStringLiteral("UPVAVIDIZID"), {oldId, newId}, kBusy);
}
void TBAS_DMFrm::RegetClientID(long long bookId) { callProc(QStringLiteral("REGET_CLIENTID"), {bookId}, kBusy); }
void TBAS_DMFrm::RegetInvDiscount(long long bookId, int libNo) {
  callProc(QStringLiteral("REGET_INVDISCOUNT"), {bookId, libNo}, kBusy);
}
void TBAS_DMFrm::UpdateBillPrice(int which, const Decimal& price, long long bookId, const QString& orderNo) {
  const QString failMsg = QStringLiteral("更新单据定价失败！");
  // The number becomes part of the procedure name, UPPRICE1 to UPPRICE7, so anything outside that
  // range is refused before a statement is built.
  if (which < 1 || which > 7) {
    ShowMsgBox(failMsg, QString(), -1);
    Abort();
  }
  callProc(QStringLiteral("UPPRICE%1").arg(which), {price.toVariant(), bookId, orderNo}, failMsg);
}

// --- book ids ------------------------------------------------------------------

std::optional<long long> BookIdBandStart() {
  const QString code = zandor::settings::settingText(zandor::settings::StoreNo1).trimmed();
  // An empty or zero shop code means the site has no band of its own, and ids come from the whole
  // range. A code that is negative or not a number is treated the same way.
  if (code.isEmpty() || code == u"0") return std::nullopt;
  bool ok = false;
  const long long n = code.toLongLong(&ok);
  if (!ok || n < 0) return std::nullopt;
  return n;
}

namespace {
QVariant bandParam(std::optional<long long> bandStart) {
  // A missing band is sent as a null typed as a 64-bit integer, so the database can tell the
  // parameter's type without a value.
  return bandStart ? QVariant(*bandStart) : QVariant(QMetaType::fromType<qlonglong>());
}

std::optional<long long> DrawBookIds(QSqlDatabase db, std::optional<long long> bandStart, long long count,
                                     bool* failed) {
  // One call under the counter row's lock: no other workstation's draw can
  // come between the increment and the read, and the ids never include one
  // a book holds (books moved into the band by a join or a renumber). A
  // used-up band gives none.
  TbtAdoQuery q(db);
  const bool ok = q.OpenSQL(QStringLiteral("select zandor_draw_book_ids(?, ?, ?) as first"),
                            {bandParam(bandStart), count, kBandWidth});
  // Both a failed call and a used-up band return no id; this flag is what lets the caller tell
  // them apart.
  if (failed) *failed = !ok;
  if (!ok || q.eof() || q.isNull(QStringLiteral("first"))) return std::nullopt;
  return q.value(0).toLongLong();
}
}  // namespace

std::optional<long long> DrawBookId(QSqlDatabase db, std::optional<long long> bandStart, bool* failed) {
  return DrawBookIds(db, bandStart, 1, failed);
}

std::optional<long long> DrawBookIdBlock(QSqlDatabase db, std::optional<long long> bandStart, long long count,
                                         bool* failed) {
  if (failed) *failed = false;
  // Asking for no ids is not a failure: the result is empty and the flag stays false.
  if (count <= 0) return std::nullopt;
  // Inside a transaction the counter row would stay locked until it ends:
  // draw on a connection of our own instead.
  QString own;
  QSqlDatabase on = db;
  if (zandor::db::Transaction::isOpenOn(db.connectionName())) {
    static std::atomic<int> serial{0};
    // Connection names are shared by the whole process, so each clone takes a number of its own;
    // the atomic counter keeps two threads from choosing the same name.
    own = QStringLiteral("zandor_bookids_%1").arg(++serial);
    on = QSqlDatabase::cloneDatabase(db, own);
    if (!on.open()) {
      zandor::db::logError(QStringLiteral("book id block"), on.lastError().text());
      // The handle is emptied before removeDatabase here and again below, since a connection still
      // held by a handle cannot be removed cleanly.
      on = QSqlDatabase();
      QSqlDatabase::removeDatabase(own);
      if (failed) *failed = true;
      return std::nullopt;
    }
  }
  // Only the first id of the block is returned; the caller must remember how many it asked for. On
  // a separate connection the draw stays valid if the caller's transaction is rolled back, so
  // unused ids are lost.
  const std::optional<long long> first = DrawBookIds(on, bandStart, count, failed);
  if (!own.isEmpty()) {
    on.close();
    on = QSqlDatabase();
    QSqlDatabase::removeDatabase(own);
  }
  return first;
}

long long TBAS_DMFrm::VavIdizID() {
  QSqlDatabase db = CounterConnection();
  bool failed = false;
  const auto id = DrawBookId(db, BookIdBandStart(), &failed);
  if (!id) {
    // A failed call may succeed on another try, a used-up band will not, so the user gets
    // different messages. The id is dereferenced below, which relies on Abort leaving the method.
    ShowMsgBox(failed ? kBusy : QStringLiteral("本部门的书号已用完，请与管理员联系！"), QString(), -1);
    Abort();
  }
  return *id;
}

void TBAS_DMFrm::ResyncBookIDCounter() {
  // Moves the counter up to the highest id of the site's band, never down:
  // an id drawn for a book not yet saved must not come again.
  TbtAdoQuery q(CounterConnection());
  // Band ids lie strictly between lo and lo plus the width; without a band every id counts. A
  // counter inside the band is kept, one outside it is replaced by lo, and the larger of that and
  // the highest book id is stored. With both inside the band, counter 1000040 and highest book
  // 1000055 give 1000055, while highest book 1000030 leaves 1000040.
  if (!q.RunSQLMsg(
          QStringLiteral(
              "with b as (select cast(? as bigint) as lo), "
              "m as (select max(k.book_id) as mx from bas_bookinfo k, b "
              "      where b.lo is null or (k.book_id > b.lo and k.book_id < b.lo + %1)) "
              "update pub_maxid p set max_id = greatest(case when b.lo is null or (p.max_id > b.lo and p.max_id < b.lo + %1) "
              "then p.max_id else b.lo end, coalesce(m.mx, 0)), lastuptime = getdate() "
              "from b, m where p.ctype = 'BOOKINFO'")
              .arg(kBandWidth),
          {bandParam(BookIdBandStart())}))
    Abort();
}

// --- helpers -----------------------------------------------------------------

bool TBAS_DMFrm::CodeExists(const QString& table, const QString& field, const QString& value) {
  // Records no longer in use do not count as existing, because RecordCode looks only at rows with
  // allowuse = 1.
  return !RecordCode(table, field, value).isEmpty();
}

QString TBAS_DMFrm::RecordCode(const QString& table, const QString& field, const QString& value, QSqlDatabase db) {
  // Table and field are spliced into the statement, so the table must be in the fixed list and the
  // field a plain identifier. A refusal is logged and looks to the caller like a code that was not
  // found.
  if (!codeTables().contains(upperName(table)) || !isIdentifier(field)) {
    zandor::db::logError(QStringLiteral("RecordCode"), QStringLiteral("refused table/field ") + table + u'.' + field);
    return {};
  }
  if (value.trimmed().isEmpty()) return {};
  // a record spelt exactly as typed wins over one that differs in case only
  TbtAdoQuery q(db);
  // Returns the code as the record spells it, ignoring case and outer blanks in the comparison.
  // With ab1 and AB1 both stored, typing ab1 finds ab1, since the exact match sorts first. The
  // value is bound twice, for the filter and for the ordering. A failed query also gives an empty
  // result.
  if (!q.OpenSQL(QStringLiteral("select %2::text as code from %1 where allowuse = 1 and upper(trim(%2)) = upper(trim(?)) "
                                "order by (trim(%2) = trim(?)) desc limit 1")
                     .arg(upperName(table), field),
                 {value, value}) ||
      q.eof())
    return {};
  return q.str(QStringLiteral("code"));
}

void TBAS_DMFrm::AddSelfIdentity() {
  // The same check runs before and after the procedure, so success is reported only when the
  // column can really be seen in the current schema.
  auto hasIdentity = [] {
    TbtAdoQuery q;
    return q.OpenSQL(QStringLiteral("select 1 from information_schema.columns where table_schema = current_schema() "
                                    "and table_name = 'bas_client' and column_name = 'self_addid'")) &&
           !q.eof();
  };
  if (hasIdentity()) {
    ShowMsgBox(QStringLiteral("系统已有自增号，不需要再增加！"), zandor::appTitle(), 2);
    Abort();
  }
  callProc(QStringLiteral("add_selfid"), {}, kBusy);
  if (hasIdentity()) ShowMsgBox(QStringLiteral("增加自增号成功！"), zandor::appTitle(), 2);
}

void TBAS_DMFrm::setOrderDatedFrom(const QString& column, const QString& keyColumn, const QString& key,
                                   const QString& fromTable, const QString& toTable) {
  // The date column selects the behaviour: order_date uses the bill pairs and the variants that
  // show a message on a database error, insertdate uses the payment pairs and the quiet variants.
  const bool withMsg = column == u"order_date";
  const auto& pairs = withMsg ? orderDatedPairs() : insertDatePairs();
  const QString from = upperName(fromTable), to = upperName(toTable);
  // An unknown source table yields an empty string, which would equal an empty target name; the
  // second test refuses that case. Table names reach the SQL below only after passing here.
  if (pairs.value(from) != to || to.isEmpty()) {
    zandor::db::logError(QStringLiteral("SetOrderDated"), QStringLiteral("refused tables ") + fromTable + u'/' + toTable);
    ShowMsgBox(kRetry, zandor::appTitle(), 0);
    return;
  }
  TbtAdoQuery q;
  const QString select = QStringLiteral("select %1 from %2 where %3 = ?").arg(column, from, keyColumn);
  if (!(withMsg ? q.OpenSQLMsg(select, {key}) : q.OpenSQL(select, {key}))) return;
  if (q.eof()) {
    ShowMsgBox(kRetry, zandor::appTitle(), 0);
    return;
  }
  // The date is copied out before the same query object is reused for the update, which would
  // discard the row. The update then sets it on all lines with this key.
  const QVariant date = q.value(0);
  const QString update = QStringLiteral("update %1 set order_dated = ? where %2 = ?").arg(to, keyColumn);
  if (withMsg) q.RunSQLMsg(update, {date, key});
  else q.RunSQL(update, {date, key});
}

void TBAS_DMFrm::SetOrderDated(const QString& orderNo, const QString& fromTable, const QString& toTable) {
  setOrderDatedFrom(QStringLiteral("order_date"), QStringLiteral("order_no"), orderNo, fromTable, toTable);
}

void TBAS_DMFrm::SetOrderDatedFromInsertDate(const QString& billNo, const QString& fromTable, const QString& toTable) {
  setOrderDatedFrom(QStringLiteral("insertdate"), QStringLiteral("billno"), billNo, fromTable, toTable);
}

QDateTime TBAS_DMFrm::GetServerDate() {
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select getdate() as fdate")) || q.eof()) Abort();
  const QVariant v = q.value(0);
  // A failed query has already aborted above; only a null answer falls back to the workstation's
  // clock.
  return v.isNull() ? QDateTime::currentDateTime() : v.toDateTime();
}
