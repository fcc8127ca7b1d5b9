#include "documents/LineEntry.h"

#include "documents/BillLoader.h"
#include "documents/BookLookup.h"
#include "foundation/Conversions.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

namespace zandor::documents {
namespace {

bool inLetterRange(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('z'); }

// The comparison of each column: codes and initials as stored (upper case),
// titles without regard to case, prices as numbers.
QString exactTerm(EntryColumn c) {
  switch (c) {
    case EntryColumn::Price:
      return QStringLiteral("b.price = ?");
    case EntryColumn::SelfNo:
      return QStringLiteral("upper(b.self_no) = ?");
    case EntryColumn::Title:
      return QStringLiteral("b.book_name = ?");
    case EntryColumn::Initials:
      return QStringLiteral("b.name_jp = ?");
    case EntryColumn::Isbn:
      break;
  }
  // codes are stored as typed, the box gives upper case; either form of one ISBN
  return QStringLiteral("upper(b.isbn) in (?, ?)");
}

QString containsTerm(EntryColumn c) {
  switch (c) {
    case EntryColumn::Price:
      return QStringLiteral("cast(b.price as text) like ?");
    case EntryColumn::SelfNo:
      return QStringLiteral("b.self_no ilike ?");
    case EntryColumn::Title:
      return QStringLiteral("b.book_name ilike ?");
    case EntryColumn::Initials:
      return QStringLiteral("b.name_jp ilike ?");
    case EntryColumn::Isbn:
      break;
  }
  return QStringLiteral("b.isbn ilike ?");
}

// A typed price is bound as a number; a key that is not one matches nothing.
QVariant exactValue(const EntryKey& k) {
  if (k.column != EntryColumn::Price) return k.value;
  bool ok = false;
  const Decimal d = Decimal::fromString(k.value, &ok);
  return ok ? QVariant(d.toString()) : QVariant(QStringLiteral("-1"));
}

}  // namespace

EntryKey classifyEntry(const QString& key) {
  EntryKey k;
  k.value = key;
  if (key.isEmpty()) return k;
  const QChar c = key.at(0);
  if (c.isDigit() && c.unicode() < 128) {
    k.column = key.contains(QLatin1Char('.')) && key.size() <= 6 ? EntryColumn::Price : EntryColumn::Isbn;
  } else if (c == QLatin1Char('/')) {
    k.column = EntryColumn::SelfNo;
    k.value = key.mid(1);
  } else if (!inLetterRange(c)) {
    k.column = EntryColumn::Title;
  } else {
    k.column = key.size() < 2 || !inLetterRange(key.at(1)) ? EntryColumn::Isbn : EntryColumn::Initials;
  }
  return k;
}

QString entryColumnName(EntryColumn c) {
  switch (c) {
    case EntryColumn::Price:
      return QStringLiteral("price");
    case EntryColumn::SelfNo:
      return QStringLiteral("self_no");
    case EntryColumn::Title:
      return QStringLiteral("book_name");
    case EntryColumn::Initials:
      return QStringLiteral("name_jp");
    case EntryColumn::Isbn:
      break;
  }
  return QStringLiteral("isbn");
}

QString normalizeEntryText(const QString& text, bool useIsbn13) {
  QString t = text.trimmed().toUpper();
  if (!useIsbn13) t = Ean13ToIsbn10(t);
  return t;
}

QString likeContainsKeepPercent(const QString& text) {
  QString out;
  out.reserve(text.size() + 4);
  for (QChar c : text) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('_')) out += QLatin1Char('\\');
    out += c;
  }
  return QLatin1Char('%') + out + QLatin1Char('%');
}

QString entryOrder(bool byTitle) {
  return byTitle ? QStringLiteral("b.book_name, b.book_id") : QStringLiteral("b.build_time desc, b.book_id desc");
}

BookQuery exactBookQuery(const EntryKey& key, int libNo, const QString& storeNo, bool byTitle,
                         const QString& barcodeIsbnExpr, const QVariantList& barcodeIsbnParams) {
  BookQuery q;
  q.condition = exactTerm(key.column) + QStringLiteral(" and b.store_no = ?");
  if (key.column == EntryColumn::Isbn) {
    const QStringList forms = IsbnForms(key.value);
    q.params = {forms.first(), forms.last(), storeNo};
    if (!barcodeIsbnExpr.isEmpty()) {
      // the forms of the ISBN behind the sub-barcode when there is one other
      // than the code itself; still one array compared with the ISBN index
      q.condition = QStringLiteral("upper(b.isbn) = any(case when coalesce(") + barcodeIsbnExpr +
                    QStringLiteral(", '') in ('', ?) then array[cast(? as text), cast(? as text)] "
                                   "else zandor_isbn_forms(") +
                    barcodeIsbnExpr + QStringLiteral(") end) and b.store_no = ?");
      q.params = barcodeIsbnParams + QVariantList{key.value, forms.first(), forms.last()} + barcodeIsbnParams +
                 QVariantList{storeNo};
    }
  } else {
    q.params = {exactValue(key), storeNo};
  }
  q.orderBy = entryOrder(byTitle);
  q.match = q.condition;
  q.stockLibNo = libNo;
  return q;
}

namespace {
// The pieces of a containment key that must occur in the column as they
// are: the key split at the operator's "%" wildcards.
QStringList keyPieces(const QString& value) { return value.toUpper().split(QLatin1Char('%'), Qt::SkipEmptyParts); }

// The stored short terms of a column (masterdata/schema/195_short_term_indexes.sql).
QString termsColumn(EntryColumn c) {
  return c == EntryColumn::Title ? QStringLiteral("b.name_terms") : QStringLiteral("b.jp_terms");
}

// A containment term that the indexes can serve: trigrams from three
// characters on; pieces of one or two characters through the column's
// stored short terms (titles and initials). The terms only narrow the rows
// down; the "ilike" decides.
void addContains(BookQuery& q, const EntryKey& key, const QString& pattern, const QStringList& pieces) {
  q.match += containsTerm(key.column);
  q.params << pattern;
  if (key.column == EntryColumn::Title || key.column == EntryColumn::Initials) {
    QStringList shortPieces;
    for (const QString& p : pieces)
      if (p.size() <= 2) shortPieces << p;
    if (!shortPieces.isEmpty()) {
      q.match += QStringLiteral(" and ") + termsColumn(key.column) + QStringLiteral(" @> ?::text[]");
      q.params << textArrayParam(shortPieces);
    }
  }
}

// The capped form of a containment lookup (see kMaxListedMatches).
void capMatches(BookQuery& q, bool byTitle) {
  q.condition = QStringLiteral("b.book_id in (select b.book_id from bas_bookinfo b where b.allowuse = 1 and (") +
                q.match + QStringLiteral(") limit ") + QString::number(kMaxListedMatches) + u')';
  q.orderBy = entryOrder(byTitle);
}
}  // namespace

BookQuery wideBookQuery(const EntryKey& key, bool byTitle) {
  BookQuery q;
  const QStringList pieces = keyPieces(key.value);
  addContains(q, key, likeContainsKeepPercent(key.value), pieces);
  capMatches(q, byTitle);
  const bool shortKey = (key.column == EntryColumn::Title || key.column == EntryColumn::Initials) &&
                        pieces.size() == 1 && pieces.first().size() <= 2 && !key.value.contains(u'%');
  if (shortKey) {
    // A key of one or two characters is exactly its terms test, so the
    // capped part asks only that: the planner knows from the terms'
    // statistics how common the key is, reads a common one's first matches
    // straight from the table and a rarer one's from the terms index, and
    // stops at the cap either way. Asking for the list's order there would
    // make a key of a few thousand matches read every one of them.
    // The "ilike" then only confirms those rows: written so that no index
    // takes it (a trigram index would read itself whole for a short key) and
    // so that its guess does not shrink the estimate.
    const QString col = key.column == EntryColumn::Title ? QStringLiteral("b.book_name") : QStringLiteral("b.name_jp");
    q.condition = QStringLiteral("coalesce(") + col + QStringLiteral(", '') ilike ?") +
                  QStringLiteral(" and b.book_id in (select b.book_id from bas_bookinfo b where b.allowuse = 1 and ") +
                  termsColumn(key.column) + QStringLiteral(" @> ?::text[] limit ") + QString::number(kMaxListedMatches) +
                  u')';
  }
  q.stockLibNo = 1;
  return q;
}

BookQuery narrowBookQuery(const BookQuery& previous, const EntryKey& key, const QString& storeNo, bool byTitle) {
  BookQuery q = previous;
  q.match = QStringLiteral("(") + (previous.match.isEmpty() ? previous.condition : previous.match) +
            QStringLiteral(") and b.store_no = ? and ");
  q.params << storeNo;
  // the second key means itself, "%" included
  addContains(q, key, likeContains(key.value), {key.value.toUpper()});
  capMatches(q, byTitle);
  q.stockLibNo = 1;
  return q;
}

// --- history discount -----------------------------------------------------

QString historyViewOf(int kind) {
  const BillKindInfo* k = findBillKind(kind);
  return k ? k->historyView : QString();
}

QString historyDiscountSql(const HistoryRequest& r, const QString& bookIdExpr, const QString& isbnExpr,
                           QVariantList& params) {
  const BillKindInfo* kind = findBillKind(r.kind);
  const bool byIsbn = r.byIsbn && kind && kind->historyByIsbn;
  const QString view = r.view.toUpper();
  if (view != QStringLiteral("VWPUR_LOADDETAIL") && view != QStringLiteral("VWSAL_SELLDETAIL")) return {};
  // archived bills keep their kind as a digit
  QString archived;
  if (view == QStringLiteral("VWSAL_SELLDETAIL"))
    archived = r.ctype == QStringLiteral("L") ? QStringLiteral("2") : r.ctype == QStringLiteral("R") ? QStringLiteral("3") : QString();
  else
    archived = r.ctype == QStringLiteral("L") ? QStringLiteral("0") : r.ctype == QStringLiteral("R") ? QStringLiteral("1") : QString();
  const QString keyExpr = byIsbn ? isbnExpr : bookIdExpr;
  const QVariant key = byIsbn ? QVariant(r.isbn) : QVariant(r.bookId);
  if (keyExpr == QStringLiteral("?")) params << key;
  const QString kinds[2] = {r.ctype, archived.isEmpty() ? r.ctype : archived};
  for (const QString& k : kinds) params << r.party.trimmed() << k << r.now;
  const QString side = view == QStringLiteral("VWSAL_SELLDETAIL") ? QStringLiteral("'S'") : QStringLiteral("'P'");
  // The trade history holds each line with its bill's partner, kind and
  // date, so the latest trade of a book with a partner in one kind is the
  // first entry of its index: two index probes (the kind and its archived
  // digit), whatever the partner's history or the book's sales. Of the
  // lines at the latest date the lowest discount (a line without one last).
  // (aliases of their own: the key may be a column of the enclosing statement)
  const QString books = byIsbn ? QStringLiteral("(select hist_i.book_id from bas_bookinfo hist_i where hist_i.isbn = ") +
                                     keyExpr + u')'
                               : QStringLiteral("(select (") + keyExpr + QStringLiteral(")::integer as book_id)");
  const QString latest = QStringLiteral(
                             "(select hist_t.order_date, hist_t.discount from trade_history hist_t "
                             "where hist_t.book_id = hist_k.book_id and hist_t.client_id = ? and hist_t.ctype = ? "
                             "and hist_t.side = ") +
                         side +
                         QStringLiteral(" and hist_t.order_date <= ? "
                                        "order by hist_t.order_date desc, hist_t.discount limit 1)");
  return QStringLiteral("(select hist_h.discount from ") + books + QStringLiteral(" hist_k cross join lateral (") +
         latest + QStringLiteral(" union all ") + latest +
         QStringLiteral(") hist_h order by hist_h.order_date desc, hist_h.discount limit 1)");
}

Decimal GetHistoryDiscount(const HistoryRequest& r, QSqlDatabase db) {
  QVariantList params;
  const QString expr = historyDiscountSql(r, QStringLiteral("?"), QStringLiteral("?"), params);
  if (expr.isEmpty()) return Decimal(1);
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select ") + expr, params) || q.eof() || q.value(0).isNull()) return Decimal(1);
  return Decimal::fromVariant(q.value(0));
}

// --- the stock display --------------------------------------------------------

QString stockShownSql(const QString& bookIdExpr, const QVariant& bookId, int libNo, const QString& storeNo,
                      QVariantList& params, const QString& ownStockExpr) {
  const bool bound = bookIdExpr == QStringLiteral("?");
  QString sql;
  if (ownStockExpr.isEmpty()) {
    if (bound) params << bookId;
    params << libNo << storeNo;
    sql = QStringLiteral("(select coalesce(sum(lib), 0) from inv_libup where book_id = ") + bookIdExpr +
          QStringLiteral(" and lib_no = ? and store_no = ?)");
  } else {
    // one stock row at most per book, warehouse and shop (UX_INV_LIBUP)
    sql = QStringLiteral("coalesce(") + ownStockExpr + QStringLiteral(", 0)");
  }
  if (bound) params << bookId;
  // the sum over all warehouses is shown only beside several; with one it
  // is not read (it reaches the stock rows through another index)
  return sql + QStringLiteral(" as stock_lib, "
                              "case when (select count(lib_no) from bas_libinfo) > 1 then "
                              "(select coalesce(sum(lib), 0) from inv_libup where book_id = ") +
         bookIdExpr + QStringLiteral(") end as stock_countlib, (select count(lib_no) from bas_libinfo) as stock_libs");
}

QString stockShownText(const QVariant& lib, const QVariant& countLib, const QVariant& libs) {
  QString text = lib.toString();
  if (libs.toInt() > 1) text += QStringLiteral("/") + countLib.toString();
  return text;
}

// --- the entry's one statement -------------------------------------------------

EntryLookup lookupEntry(const BookQuery& q, const EntryExtras& x, const SelectBooks& selectBooks, QSqlDatabase db) {
  EntryLookup out;
  QVariantList params;
  // the facts, over the book row m (and the party row p)
  QStringList cols;
  const QString table = x.partyTable.toLower();
  const bool party = !x.party.isEmpty() && (table == QStringLiteral("bas_client") || table == QStringLiteral("bas_provide"));
  cols << (party ? QStringLiteral("p.def_discount as zx_party_def, p.ffloat1 as zx_party_add")
                 : QStringLiteral("null as zx_party_def, null as zx_party_add"));
  HistoryRequest h;
  h.view = historyViewOf(x.kind);
  h.ctype = QStringLiteral("L");
  h.kind = x.kind;
  h.party = x.party;
  h.byIsbn = x.historyByIsbn;
  h.now = x.now;
  const QString history = h.view.isEmpty() ? QString() : historyDiscountSql(h, QStringLiteral("m.book_id"), QStringLiteral("m.isbn"), params);
  cols << (history.isEmpty() ? QStringLiteral("null") : history) + QStringLiteral(" as zx_history");
  // the list's own stock column is of the warehouse shown: no second read
  cols << stockShownSql(QStringLiteral("m.book_id"), {}, x.stockLibNo, x.storeNo, params,
                        q.stockLibNo == x.stockLibNo ? QStringLiteral("m.lib") : QString());
  for (int i = 0; i < x.probes.size(); ++i) {
    cols << u'(' + x.probes[i].sql + QStringLiteral(") as zx_probe_") + QString::number(i);
    params += x.probes[i].params;
  }
  // the line's book attributes come first in the book's own row
  QStringList attributes;
  for (int i = 0; i < x.attributeFields.size(); ++i)
    attributes << QStringLiteral("b.") + bookAttributeColumn(x.attributeFields[i]) + QStringLiteral(" as zx_attr_") +
                      QString::number(i);
  // columns: barcode ISBN, setting, party (2), history, stock (3), probes, attributes, the book
  constexpr int kParty = 2, kHistory = 4, kStock = 5, kProbes = 8;
  const int attributeColumn = kProbes + int(x.probes.size());
  const int bookColumn = attributeColumn + int(x.attributeFields.size());

  QString sql = QStringLiteral("select x.zx_barcode_isbn, x.zx_setting, ") + cols.join(QStringLiteral(", ")) +
                QStringLiteral(", m.* from (select ");
  if (x.barcode.isEmpty()) {
    sql += QStringLiteral("cast(null as varchar)");
  } else {
    sql += u'(' + BookLookup::barcodeIsbnSql() + u')';
    params << BookLookup::barcodeKey(x.barcode);
  }
  sql += QStringLiteral(" as zx_barcode_isbn, ");
  if (x.settingKey.isEmpty()) {
    sql += QStringLiteral("cast(null as varchar)");
  } else {
    sql += zandor::settings::settingValueSql();
    params << x.settingKey;
  }
  // "offset 0" keeps x one row of its own, so the books' condition may
  // follow its ISBN (kEntryBarcodeIsbn) as one value
  sql += QStringLiteral(" as zx_setting offset 0) x left join lateral (") +
         selectBooks(q, 2, attributes.join(QStringLiteral(", ")), params) + QStringLiteral(") m on true");
  if (party) {
    sql += QStringLiteral(" left join lateral (select def_discount, ffloat1 from ") + table +
           QStringLiteral(" where client_no = ? limit 1) p on true");
    params << x.party;
  }

  TbtAdoQuery r(db);
  if (!r.OpenSQL(sql, params)) return out;
  out.ok = true;
  if (r.eof()) return out;
  out.barcodeIsbn = r.value(0).toString();
  out.setting = r.value(1);
  const QStringList& columns = r.columnNames();
  const int idColumn = int(columns.indexOf(QStringLiteral("book_id")));
  for (; !r.eof() && out.matches < 2; r.next())
    if (!r.value(idColumn).isNull()) ++out.matches;
  if (out.matches != 1) return out;
  r.first();
  EntryFacts& f = out.facts;
  for (int i = bookColumn; i < columns.size(); ++i) f.book.setValue(columns[i], r.value(i));
  // the list's calculated stock column, as a row of the chooser gives it
  f.book.setValue(QStringLiteral("LIBDEF"), r.value(int(columns.size()) - 2));
  f.party = x.party;
  f.partyDefDiscount = r.value(kParty);
  f.partyAddDiscount = r.value(kParty + 1);
  f.historyView = history.isEmpty() ? QString() : h.view;
  if (!r.value(kHistory).isNull()) f.history = Decimal::fromVariant(r.value(kHistory));
  f.stock = {{QStringLiteral("stock_lib"), r.value(kStock)},
             {QStringLiteral("stock_countlib"), r.value(kStock + 1)},
             {QStringLiteral("stock_libs"), r.value(kStock + 2)}};
  f.stockLibNo = x.stockLibNo;
  f.storeNo = x.storeNo;
  for (int i = 0; i < x.probes.size(); ++i) f.probes.insert(x.probes[i].name, r.value(kProbes + i));
  for (int i = 0; i < x.attributeFields.size(); ++i)
    f.attributes.insert(x.attributeFields[i], r.value(attributeColumn + i));
  return out;
}

// --- new lines --------------------------------------------------------------

namespace {
bool setAndNonZero(const QVariant& v) { return !v.isNull() && !Decimal::fromVariant(v).isZero(); }
}  // namespace

std::optional<Decimal> clientCostPlusDiscount(const QVariant& markup, const QVariant& costDiscount) {
  if (!setAndNonZero(markup) || !setAndNonZero(costDiscount)) return std::nullopt;
  return Decimal::fromVariant(costDiscount) + Decimal::fromVariant(markup);
}

BillRecord lineDefaults(const LineDefaultsInput& in) {
  BillRecord r;
  if (!in.kind) return r;
  const int kind = in.kind->kind;
  const BillRecord& b = in.book;
  auto has = [&](const char* f) { return in.lineFields.contains(QString::fromLatin1(f), Qt::CaseInsensitive); };
  for (const char* f : {"BOOK_ID", "ISBN", "BOOK_NAME", "PUBLISH", "AUTHOR", "SELF_NO", "LIB_HIGH"})
    r.setValue(QString::fromLatin1(f), b.value(QString::fromLatin1(f)));
  r.setValue(QStringLiteral("ORDER_DATED"), in.now);
  const QString bookPrice = b.dec(QStringLiteral("PRICE")).toString();
  const QVariant stockDiscount = b.value(QStringLiteral("DISCOUNT"));
  const long long libDef = b.toLongLong(QStringLiteral("LIBDEF"));

  if (kind == 11) {
    // a count sheet line starts from the book's stock
    r.setValue(QStringLiteral("INVQTY"), libDef);
    r.setValue(QStringLiteral("DIFFQTY"), b.toLongLong(QStringLiteral("LIB_CHECK")));
    long long counted = libDef != 0 ? libDef : 1;
    if (in.openingStockQty) counted = b.toLongLong(QStringLiteral("FST_LIB")) != 0 ? b.toLongLong(QStringLiteral("FST_LIB")) : libDef;
    r.setValue(QStringLiteral("NUMBER"), counted);
    r.setValue(QStringLiteral("PRICE"), bookPrice);
    r.setValue(QStringLiteral("LIB_POSITION"), b.value(QStringLiteral("LIB_POSITION")));
    r.setValue(QStringLiteral("DISCOUNT"), stockDiscount.isNull() ? QVariant() : QVariant(b.dec(QStringLiteral("DISCOUNT")).toString()));
    r.setValue(QStringLiteral("INVFLAG"), 0);
    return r;
  }

  if (!b.isNull(QStringLiteral("PACK"))) r.setValue(QStringLiteral("PACK"), b.value(QStringLiteral("PACK")));
  r.setValue(QStringLiteral("PRICE"), bookPrice);
  r.setValue(QStringLiteral("NUMBER"), in.kind->rental ? 1LL : in.qty);
  if (in.kind->hasFee) r.setValue(QStringLiteral("MONEY_SS"), QStringLiteral("0"));
  if (kind == 3) {
    r.setValue(QStringLiteral("INQTY"), 0);
    r.setValue(QStringLiteral("CLIENT_ID"), b.value(QStringLiteral("CLIENT_ID")));
  }
  if (kind == 7) r.setValue(QStringLiteral("OUTQTY"), 0);

  // discount
  auto history = [&] {
    return in.history ? in.history(historyViewOf(kind), QStringLiteral("L")) : Decimal(1);
  };
  Decimal discount(1);
  const BillKindInfo* info = findBillKind(kind);
  if (info && info->hasPartyTable() && setAndNonZero(in.partyDefDiscount)) {
    discount = Decimal::fromVariant(in.partyDefDiscount);
  } else {
    const QVariant sellDiscount = b.value(QStringLiteral("SELL_DISCOUNT"));
    switch (kind) {
      case 0: {
        // Another shop's book has no stock row at this shop until it is
        // first received here: it is bought at what it was last bought at.
        const QVariant cost = stockDiscount.isNull() ? b.value(QStringLiteral("IN_PRICE")) : stockDiscount;
        const Decimal h = history();
        if (h != Decimal(1)) discount = h;
        else if (setAndNonZero(cost)) discount = Decimal::fromVariant(cost);
        break;
      }
      case 2:
      case 3:
      case 14:
        discount = history();
        break;
      case 5:
        // the cost discount of the bill's warehouse
        if (const auto plus = clientCostPlusDiscount(in.partyAddDiscount, stockDiscount)) {
          discount = *plus;
        } else if (in.useSellDiscount) {
          if (setAndNonZero(sellDiscount)) discount = Decimal::fromVariant(sellDiscount);
          else discount = history();
        } else {
          const Decimal h = history();
          if (h != Decimal(1)) discount = h;
          else if (setAndNonZero(sellDiscount)) discount = Decimal::fromVariant(sellDiscount);
        }
        break;
      case 6:
      case 7:
      case 13:
        discount = history();
        break;
      case 12: {
        discount = Decimal::fromVariant(stockDiscount);
        bool ok = false;
        const Decimal add = Decimal::fromString(in.addPoint.trimmed(), &ok);
        if (!in.addPoint.trimmed().isEmpty() && ok) discount = discount + add;
        break;
      }
      default:  // rentals and the rest
        break;
    }
  }
  // A line never starts at a zero discount: it would sell the book for
  // nothing; nothing known means the full price.
  if (discount.isZero()) discount = Decimal(1);
  r.setValue(QStringLiteral("DISCOUNT"), discount.toString());

  if (kind == 0 && setAndNonZero(b.value(QStringLiteral("SELL_DISCOUNT"))))
    r.setValue(QStringLiteral("SELL_DISCOUNT"), b.dec(QStringLiteral("SELL_DISCOUNT")).toString());
  if (has("LIB_POSITION")) r.setValue(QStringLiteral("LIB_POSITION"), b.value(QStringLiteral("LIB_POSITION")));
  if (kind == 0 || kind == 2) r.setValue(QStringLiteral("STS_TIME"), b.value(QStringLiteral("STS_TIME")));
  if (kind == 5) r.setValue(QStringLiteral("LIB_LOW"), b.value(QStringLiteral("LIB_LOW")));
  return r;
}

// --- party box --------------------------------------------------------------

PartyMatch lookupParty(const QString& partyTable, int kind, const QString& text, QSqlDatabase db) {
  PartyMatch m;
  const QString table = partyTable.toLower();
  if (table != QStringLiteral("bas_client") && table != QStringLiteral("bas_provide")) return m;
  const QString t = text.trimmed();
  const bool skipOneAtCode = kind == 5 || kind == 6 || kind == 7;
  const bool skipOne = skipOneAtCode || kind == 13;
  const QString order = QStringLiteral(" order by build_date, client_no");
  const QString notOne = QStringLiteral(" and client_no <> '1'");
  const QString base = QStringLiteral("select client_no, name from ") + table + QStringLiteral(" where allowuse = 1 and ");
  TbtAdoQuery q(db);
  auto take = [&](TbtAdoQuery& from) {
    m.code = from.str(QStringLiteral("client_no"));
    m.name = from.str(QStringLiteral("name"));
    m.found = true;
  };
  auto listItems = [&](const QString& cond, const QVariantList& params) {
    TbtAdoQuery l(db);
    if (l.OpenSQL(base + cond + QStringLiteral(" order by name"), params))
      for (; !l.eof(); l.next()) m.items << l.str(QStringLiteral("client_no")) + u'-' + l.str(QStringLiteral("name"));
  };

  if (q.OpenSQL(base + QStringLiteral("client_no = ?") + (skipOneAtCode ? notOne : QString()) + order, {t}) &&
      q.recordCount() == 1) {
    take(q);
    return m;
  }
  const QString skip = skipOne ? notOne : QString();
  const QVariantList like = {likeContains(t)};
  if (q.OpenSQL(base + QStringLiteral("client_no ilike ?") + skip + order, like) && !q.eof()) {
    take(q);
    return m;
  }
  if (q.OpenSQL(base + QStringLiteral("name ilike ?") + skip + order, like) && !q.eof()) {
    listItems(QStringLiteral("name ilike ?") + skip, like);
    take(q);
    return m;
  }
  if (q.OpenSQL(base + QStringLiteral("name_jp ilike ?") + skip + order, like) && !q.eof()) {
    if (q.recordCount() >= 2) listItems(QStringLiteral("name_jp ilike ?") + skip, like);
    take(q);
    return m;
  }
  if (q.OpenSQL(base + QStringLiteral("contact ilike ?") + skip + order, like) && !q.eof()) take(q);
  return m;
}

}  // namespace zandor::documents
