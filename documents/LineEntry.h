#pragma once
// How a typed key becomes a book on a bill: the key's classification (ISBN,
// price, "/" self code, title, pinyin initials), the exact and the wide
// lookups over the catalogue with its stock row, the narrowing lookup, the
// party-box cascade, the history discount and the values a new line starts
// with for each kind. Plain code over a connection; the bill window wires it
// to its boxes and dialogs.
#include <QDateTime>
#include <QHash>
#include <QVariantMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "documents/BillKinds.h"
#include "documents/BillRecord.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::documents {

enum class EntryColumn { Isbn, Price, SelfNo, Title, Initials };

struct EntryKey {
  EntryColumn column = EntryColumn::Isbn;
  QString value;  // what is compared (the self code without its "/")
};

// The column a key is looked up in, by its first character (and the second
// for letters). The key is expected trimmed and upper case.
EntryKey classifyEntry(const QString& key);
QString entryColumnName(EntryColumn c);

// The text typed into the entry box as it is looked up: upper case,
// trimmed, an EAN-13 of the Chinese group turned into its ISBN-10 form when
// the shop keeps 10-digit ISBNs. A sub-barcode is replaced by its book's ISBN
// separately (BookLookup::barcodeToIsbn).
QString normalizeEntryText(const QString& text, bool useIsbn13);

// A "like" pattern for containment where "%" typed by the operator stays a
// wildcard ("_" and "\" mean themselves).
QString likeContainsKeepPercent(const QString& text);

// One lookup: a condition over the chooser's list (bas_bookinfo b with its
// stock row a of one warehouse), its values and its order.
struct BookQuery {
  QString condition;
  QVariantList params;
  // The same condition without the cap on containment matches (what a
  // narrowing lookup builds on); `params` serve both.
  QString match;
  QString orderBy;
  int stockLibNo = 1;  // warehouse of the joined stock row
};

// Order of the lists: by title while bills are entered alphabetically
// (AddBillFlag), else the newest book first.
QString entryOrder(bool byTitle);

// The exact lookup: the key equals the column, among this shop's books.
// For an ISBN key, `barcodeIsbnExpr` (SQL, such as kEntryBarcodeIsbn) names
// the ISBN behind a sub-barcode: when it is set and other than the key, the
// books are those of that ISBN instead; `barcodeIsbnParams` are bound at
// each of the two places the expression stands.
BookQuery exactBookQuery(const EntryKey& key, int libNo, const QString& storeNo, bool byTitle,
                         const QString& barcodeIsbnExpr = QString(), const QVariantList& barcodeIsbnParams = {});
// The wide lookup: the column contains the key ("%" a wildcard), any shop.
BookQuery wideBookQuery(const EntryKey& key, bool byTitle);
// The narrowing lookup: the condition of `previous` and the second key by
// containment (its "%" escaped), this shop's books.
BookQuery narrowBookQuery(const BookQuery& previous, const EntryKey& key, const QString& storeNo, bool byTitle);

// The book chooser shows at most this many matches (the newest first, or
// by title); a longer list is not read in full. A containment lookup takes
// the first this many matches the indexes give, in no order, and sorts only
// those: a common character in a million titles is never sorted as a whole.
inline constexpr int kMaxListedMatches = 1000;

// --- history discount -----------------------------------------------------

struct HistoryRequest {
  QString view;        // VWPUR_LOADDETAIL / VWSAL_SELLDETAIL
  QString ctype;       // "L" or "R"
  int kind = 0;
  long long bookId = 0;
  QString isbn;
  QString party;       // party box text
  bool byIsbn = false; // HistoryByIsbn setting
  QDateTime now = QDateTime::currentDateTime();
};

// The lowest discount the party got for the book on the latest day it was
// traded, searching the windows of the last 45, 90, 180, 360 days and then
// everything older; 1 when nothing is found (or a lookup fails).
Decimal GetHistoryDiscount(const HistoryRequest& r, QSqlDatabase db = zandor::db::main());

// The history view whose discount a new line of that kind may start from
// (always of ctype "L"); empty for kinds that use none.
QString historyViewOf(int kind);

// The history discount as one SQL expression (null when nothing is found),
// with the book given by `bookIdExpr` and `isbnExpr` (SQL over the caller's
// row, or "?" with the key appended to `params` by the caller). The values
// it binds are appended to `params` in the order they occur; `key` is bound
// where a "?" key is used. Empty for a view that is not a history view.
QString historyDiscountSql(const HistoryRequest& r, const QString& bookIdExpr, const QString& isbnExpr,
                           QVariantList& params);

// --- new lines --------------------------------------------------------------

struct LineDefaultsInput {
  const BillKindInfo* kind = nullptr;
  BillRecord book;       // a row of the chooser's list (LIBDEF added)
  BillRecord header;
  QStringList lineFields;     // the line columns the window stores
  QVariant partyDefDiscount;  // party's DEF_DISCOUNT
  QVariant partyAddDiscount;  // client's markup (FFLOAT1)
  long long qty = 0;          // SelectedBookQty
  bool useSellDiscount = false;
  bool openingStockQty = false;
  QString addPoint;           // kind 12's "统一加点" box
  QDateTime now = QDateTime::currentDateTime();
  // Looked up only when a rule needs it.
  std::function<Decimal(const QString& view, const QString& ctype)> history;
};

// The values of a new line of that kind (without its line numbers). Empty
// for kinds that add nothing.
BillRecord lineDefaults(const LineDefaultsInput& in);

// A client's cost-plus discount of a sales line: the book's cost discount
// `costDiscount` plus the client's markup (BAS_CLIENT.FFLOAT1). Nothing when
// the client has no markup (0 is what every client row holds until one is
// set) or there is no cost discount to add it to. Every path that makes a
// sales line (entry, pickers) asks this one rule.
std::optional<Decimal> clientCostPlusDiscount(const QVariant& markup, const QVariant& costDiscount);

// --- the stock display ------------------------------------------------------

// The stock shown under a bill's grid for the current line's book: its stock
// in warehouse `libNo` of shop `storeNo`, then the sum over all warehouses
// when there are several. As select-list items (stock_lib, stock_countlib,
// stock_libs) over the book id `bookIdExpr`; "?" there binds `bookId`.
// stock_countlib is null when there is one warehouse.
// `ownStockExpr`, when given, is the stock row of that warehouse and shop
// already at hand in the caller's row (null without one).
QString stockShownSql(const QString& bookIdExpr, const QVariant& bookId, int libNo, const QString& storeNo,
                      QVariantList& params, const QString& ownStockExpr = QString());
QString stockShownText(const QVariant& lib, const QVariant& countLib, const QVariant& libs);

// --- the entry's one statement -------------------------------------------------

// A fact a kind of bill checks for each book it adds (open orders of the
// book, its stock where the bill takes it from, a setting its rule follows):
// an SQL expression over the book id `m.book_id`, a boolean for a yes/no
// question. The entry's lookup asks it with the book, so the kind's rule
// needs no statement of its own for it.
struct EntryProbe {
  QString name;
  QString sql;
  QVariantList params;
};

// What the entry's lookup asks beside the books: what the new line's rules,
// the kind's checks and the stock display need of the book.
struct EntryExtras {
  int kind = 0;
  QString partyTable;            // the kind's party table, empty for none
  QString party;                 // the party box (trimmed)
  bool historyByIsbn = false;    // HistoryByIsbn setting
  QDateTime now = QDateTime::currentDateTime();
  int stockLibNo = 1;            // the warehouse the stock display shows
  QString storeNo;
  QStringList attributeFields;   // book attributes the line takes (bookAttributeFields)
  QList<EntryProbe> probes;
  QString barcode;               // also ask for the ISBN behind this sub-barcode
  QString settingKey;            // also read this SYS_CONFIG value
};

// One book as the entry found it, with what its line needs.
struct EntryFacts {
  BillRecord book;                // as a row of the chooser's list (LIBDEF added)
  QString party;                  // the party the facts were read for
  QVariant partyDefDiscount;      // party's DEF_DISCOUNT (null: none)
  QVariant partyAddDiscount;      // party's FFLOAT1
  QString historyView;            // the view `history` comes from, empty for none
  Decimal history{1};
  QVariantMap attributes;         // by field name
  QVariantMap stock;              // stock_lib, stock_countlib, stock_libs
  int stockLibNo = 1;
  QString storeNo;
  QHash<QString, QVariant> probes;  // by probe name
};

struct EntryLookup {
  bool ok = false;        // false when the statement failed
  int matches = 0;        // 0, 1, or 2 for "several"
  QString barcodeIsbn;    // the ISBN behind the sub-barcode, empty when none
  bool barcodeFollowed = false;  // the books are those of barcodeIsbn (set by the caller)
  QVariant setting;       // the SYS_CONFIG value asked for (null: no row)
  EntryFacts facts;       // the book when exactly one matched
};

// `selectBooks(q, limit, leading, params)` gives the chooser list's
// statement for `q` at shop x.storeNo, with the select items `leading`
// (over the book as "b") before the list's own columns.
using SelectBooks = std::function<QString(const BookQuery&, int limit, const QString& leading, QVariantList& params)>;

// The ISBN behind the sub-barcode x.barcode as the condition of the books in
// lookupEntry may name it (see exactBookQuery).
inline constexpr char kEntryBarcodeIsbn[] = "x.zx_barcode_isbn";

// The books of `q` (the chooser's list, at most two read) with the facts of
// `x`, in one statement.
EntryLookup lookupEntry(const BookQuery& q, const EntryExtras& x, const SelectBooks& selectBooks,
                        QSqlDatabase db = zandor::db::main());

// --- party box --------------------------------------------------------------

struct PartyMatch {
  QString code;
  QString name;
  QStringList items;  // "code-name" entries for the choice list (may be empty)
  bool found = false;
};

// The cascade of the party box: code, code containment, name, initials,
// contact; kinds 5, 6, 7 (13 from the second step) skip client "1".
PartyMatch lookupParty(const QString& partyTable, int kind, const QString& text, QSqlDatabase db = zandor::db::main());

}  // namespace zandor::documents
