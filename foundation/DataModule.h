#pragma once
// The data module: one per running program, created before every window.
// It owns the main connection "VavIdiz", the shared lookup lists that
// windows bind to, the wrappers of the database procedures, the trigger
// switch with its log rows, the book-id counter and a few small helpers.
//
// A procedure wrapper that fails shows its message (empty caption) and
// throws ActionAborted, so the caller's remaining steps do not run.
#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>
#include <QVariantList>
#include <map>
#include <memory>
#include <optional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "platform/datasource/DataSource.h"

// A shared lookup list or record shape: a read-only model with its SQL text
// (values bound), opened on first use and re-opened when the rows behind it
// change (TBAS_DMFrm::RefreshLists). Combos bind to it (foundation/LookupCombo.h).
class TLookupQuery : public QSqlQueryModel {
  Q_OBJECT
 public:
  TLookupQuery(QString sql, QObject* parent = nullptr);
  void setSql(const QString& sql, const QVariantList& params = {});
  QString sql() const { return sql_; }
  // Opens when closed; failures are logged and leave it closed (no rows).
  bool open();
  // Reads the rows again; the views bound to it see one reset.
  bool reopen();
  void close();
  bool isActive() const { return active_; }
  // Value of `field` in `row` (case-insensitive name), invalid when absent.
  QVariant value(int row, const QString& field) const;

 private:
  bool load();

  QString sql_;
  QVariantList params_;
  bool active_ = false;
};

// The order of a dictionary list (PUB_DICT rows of one NAME).
enum class DictOrder { ById, ByIdDesc, ByWord };

// The book chooser's list: the catalogue joined with stock, plus two
// calculated columns LibDef ("库存", stock of the current warehouse) and
// libname ("仓号", that warehouse). Both are computed by the list's own
// statement (selBookCalcColumns), so reading a row runs no query.
class TSelBookQuery : public TLookupQuery {
  Q_OBJECT
 public:
  using TLookupQuery::TLookupQuery;
};

// The select-list part of LibDef and libname and the values it binds, in
// the order they come first in the statement. With FindFast: the row's own
// stock and warehouse "1"; otherwise the stock of CurLibNo at this shop (0
// without a stock row) and CurLibNo.
struct SelBookCalcColumns {
  QString sql;
  QVariantList params;
};
// The warehouse and shop of the one stock row a book list joins as "a".
struct StockRowJoined {
  int libNo = 0;
  QString storeNo;
};
// `joined`: the stock row the statement joins, when it joins one.
SelBookCalcColumns selBookCalcColumns(const std::optional<StockRowJoined>& joined = std::nullopt);
// The statement OpenSelBookAt opens, for a caller that asks it inside a
// statement of its own; its values are appended to `all`. `leading` select
// items (without values) come before the list's columns.
QString SelBookAtSql(int libNo, const QString& storeNo, const QString& condition, const QVariantList& params,
                     const QString& orderBy, int limit, QVariantList& all, const QString& leading = QString());

class TBAS_DMFrm : public QObject {
  Q_OBJECT
 public:
  explicit TBAS_DMFrm(QObject* parent = nullptr);
  ~TBAS_DMFrm() override;

  // --- connection -------------------------------------------------------
  // Closes VavIdiz and selects the data source it opens next.
  void SetConnectionDSN(const QString& dsnName);
  // Opens VavIdiz on the data source (AppState().DSNName, "durudid" when
  // empty) and runs the start-up check (select from bas_department).
  bool OpenConnection(QString* error = nullptr);
  bool OpenConnection(const zandor::platform::DataSource& ds, QString* error = nullptr);
  // The start-up check: the main connection answers a query on bas_department.
  bool DataModuleCreate();
  void CloseConnection();
  QSqlDatabase VavIdiz() const;
  // The reference-catalogue connection "bookbip": not open at start; the
  // reference-catalogue windows open it. It opens the data source the
  // workstation setting names (the business data source "durudid" unless
  // set otherwise, whatever account set is in use) with that data source's
  // own login. On failure `error` says which data source failed and why.
  bool OpenBookBip(QString* error = nullptr);
  void CloseBookBip();
  QSqlDatabase BookBip() const;
  // The autocommit side connection on which numbers are drawn, so a number
  // once handed out is never handed out again even if the save that asked
  // for it rolls back.
  QSqlDatabase CounterConnection();
  // Tells the database which operator the session works for (log rows
  // written by triggers name it). Called after opening and after login.
  void SetSessionOperator(const QString& operatorName);

  // --- shared lookup lists and record shapes ------------------------------
  TLookupQuery* Qry_company();
  TLookupQuery* qryLib();
  TLookupQuery* qryJxcMode();
  TLookupQuery* qryHireMode();
  TLookupQuery* qryExchMode();
  TLookupQuery* qryMoneyClass();
  TLookupQuery* Qry_prntail();
  TLookupQuery* Qry_purretail();
  TLookupQuery* btQryReceRemark();
  TLookupQuery* btQryPayRemark();
  TLookupQuery* qryClient();
  TLookupQuery* qryProvide();
  TLookupQuery* qryMember();
  TLookupQuery* Qry_client_in();
  TLookupQuery* Qry_provide_in();
  TLookupQuery* Qry_member_in();
  TLookupQuery* btQry_Bookinfo();
  TLookupQuery* btPub_Copy();
  TLookupQuery* btSal_RetailTemp();
  TSelBookQuery* btQrySelBook();
  // The book chooser's list restricted by `condition` (SQL written by the
  // caller, values as "?" in `params`) added to the fixed where-clause.
  // Both return false after showing the failure once; the list is then
  // empty.
  bool OpenSelBook(const QString& condition, const QVariantList& params, const QString& orderBy = QString());
  // The same list with the stock row of warehouse `libNo` at shop `storeNo`
  // joined (a book without one is listed with empty stock), at most `limit`
  // rows (0: all). Returns false when the lookup failed.
  bool OpenSelBookAt(int libNo, const QString& storeNo, const QString& condition, const QVariantList& params,
                     const QString& orderBy, int limit = 0);

  // --- lookup lists the combos of every window bind to ----------------------
  // Each is read once and shared; RefreshLists re-reads them after a master
  // window changed their table.
  // key_word of one dictionary list, `without` (when given) left out.
  TLookupQuery* DictList(const QString& name, DictOrder order = DictOrder::ById, const QString& without = {});
  // operator_name of every operator, by id or by name.
  TLookupQuery* OperatorList(bool byName = false);
  // store_no of every department.
  TLookupQuery* StoreList();
  // shortname of every publisher, by the order the window lists them in.
  TLookupQuery* PublisherList(bool byShortName = false);
  // Every client or supplier (`table` bas_client or bas_provide) by name:
  // client_no, name and entry ("code-name"); `withoutRetail` leaves out the
  // retail client "1", `inUseOnly` the parties no longer in use.
  TLookupQuery* PartyList(const QString& table, bool withoutRetail = false, bool inUseOnly = false);
  // Re-reads every open list read from `table` (case-insensitive): the master
  // windows call it after a save or delete, and the combos bound to those
  // lists follow, keeping their selected value.
  void RefreshLists(const QString& table);

 Q_SIGNALS:
  // After RefreshLists re-read the lists of `table`.
  void listsRefreshed(const QString& table);

 public:
  // --- numbers ---------------------------------------------------------------
  QString GetNewBillNo(const QString& table, const QString& types);
  QString GetTempBillNo(const QString& table, const QString& types);
  // Inside the caller's save transaction (its lock lasts until commit).
  QString GetNewAccountNo(const QString& type, const QString& partner, const QString& orderDate);
  long long VavIdizID();
  void ResyncBookIDCounter();

  // --- trigger switch ----------------------------------------------------------
  void DisableTriggers();
  void EnableTriggers();
  // The log row of a switch of the rules (`opType` 屏蔽触发器 / 还原触发器).
  void NoteTriggerSwitch(const QString& opType);

  // --- procedure wrappers ----------------------------------------------------
  void RunCalJXC(int bookId, int libNo, const QString& begin, const QString& end);
  void RunCalSum(const QString& begin, const QString& end);
  void RunGroupByProvider(const QString& begin, const QString& end, const QString& clientId, int libNo);
  void RunGroupByBusiClass(const QString& begin, const QString& end, const QString& busiClass, int libNo);
  void RunGroupByPublisher(const QString& begin, const QString& end, const QString& publisher, int libNo);
  void RunCustPurJXC(const QString& begin, const QString& end, const QString& bookName, const QString& clientNo,
                     const QString& busiClass, int libNo);
  void RunCustSalJXC(const QString& begin, const QString& end, const QString& bookName, const QString& clientNo,
                     const QString& busiClass, int libNo);
  void InsertInvLibUp(const QString& bookId, const QString& storeNo);
  void InsertInvLibUpNew(const QString& bookId, const QString& storeNo, const QString& libNo);
  void ReplaceBookID(long long oldId, long long newId);
  void RegetClientID(long long bookId);
  void RegetInvDiscount(long long bookId, int libNo);
  // which: 1 to 7, one per kind of bill that carries the list price.
  void UpdateBillPrice(int which, const Decimal& price, long long bookId, const QString& orderNo);

  // --- helpers -------------------------------------------------------------
  bool CodeExists(const QString& table, const QString& field, const QString& value);
  // The code of the master record in use that a typed code names (compared
  // without case and surrounding blanks; an exact spelling wins), as the
  // record has it; empty when there is none. Store this code, never the
  // typed text: the database rules match codes exactly.
  QString RecordCode(const QString& table, const QString& field, const QString& value,
                     QSqlDatabase db = zandor::db::main());
  void AddSelfIdentity();
  void SetOrderDated(const QString& orderNo, const QString& fromTable, const QString& toTable);
  void SetOrderDatedFromInsertDate(const QString& billNo, const QString& fromTable, const QString& toTable);
  QDateTime GetServerDate();

 private:
  // Runs "select name(?, ...)" on `db`; on failure shows `failMsg` with an
  // empty caption and throws ActionAborted.
  QVariant callProc(const QString& name, const QVariantList& params, const QString& failMsg,
                    std::optional<QSqlDatabase> db = std::nullopt);
  void switchTriggers(const char* function, const QString& opType);
  void setOrderDatedFrom(const QString& column, const QString& keyColumn, const QString& key,
                         const QString& fromTable, const QString& toTable);
  TLookupQuery* lookup(std::unique_ptr<TLookupQuery>& slot, const char* sql);
  TLookupQuery* sharedList(const QString& table, const QString& sql, const QVariantList& params = {});
  struct SharedList {
    QString table;
    std::unique_ptr<TLookupQuery> list;
  };
  bool openSelBook(const std::optional<StockRowJoined>& joined, const QString& condition,
                   const QVariantList& conditionParams, const QString& orderBy, int limit);

  std::unique_ptr<TLookupQuery> company_, prntail_, purretail_, receRemark_, payRemark_, clientIn_, provideIn_,
      memberIn_, bookinfo_, pubCopy_, retailTemp_;
  std::unique_ptr<TSelBookQuery> selBook_;
  // keyed by statement and values
  std::map<QString, SharedList> shared_;
};

// The application-wide data module (created on first use).
TBAS_DMFrm& DM();

// The site's book-id band from SYS_CONFIG "store_no1": ids lie above N and
// below N + 9999999; nullopt when the code is empty, "0" or not a number.
std::optional<long long> BookIdBandStart();
// Draws the next book id in one statement on `db` (within the band when
// there is one). nullopt when the statement failed (`failed` set) or the
// band is used up.
std::optional<long long> DrawBookId(QSqlDatabase db, std::optional<long long> bandStart, bool* failed = nullptr);
