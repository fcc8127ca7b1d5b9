/*
 * Finds books by ISBN, sub-barcode, initials or title, and works out the key for a scanned text.
 * The list searches share ids(), which runs a bound statement and collects BOOK_ID. barcodeToIsbn
 * and scanKey both build on barcodeIsbnSql(), so they pick the same book for a code.
 */
#include "documents/BookLookup.h"

#include "documents/LineEntry.h"
#include "foundation/Conversions.h"
#include "foundation/Query.h"
#include "foundation/TitleWord.h"
#include "foundation/Settings.h"

namespace zandor::documents {

// A failed statement gives an empty list, which callers can't tell from no match.
QList<int> BookLookup::ids(const QString& sql, const QVariantList& params) const {
  TbtAdoQuery q(db_);
  QList<int> out;
  if (!q.OpenSQL(sql, params)) return out;
  for (; !q.eof(); q.next()) out << q.toInt("BOOK_ID");
  return out;
}

QList<int> BookLookup::byIsbn(const QString& code) const {
  // The statement has two placeholders; a single form is bound twice. IsbnForms must return at
  // least one.
  const QStringList forms = IsbnForms(code);
  return ids(QStringLiteral("select BOOK_ID from BAS_BOOKINFO where upper(ISBN) in (?, ?) order by BOOK_ID"),
             {forms.first(), forms.last()});
}

QList<int> BookLookup::byBarcode(const QString& code) const {
  return ids(QStringLiteral("select distinct BOOK_ID from BAS_BARCODE where upper(BARCODE) = ? order by BOOK_ID"),
             {code.trimmed().toUpper()});
}

QString BookLookup::barcodeIsbnSql() {
  // The highest allowuse wins, then the lowest book_id. The limit matters beyond speed: scanKey
  // embeds this as a column, where a second row would be an error.
  return QStringLiteral("select a.isbn from bas_barcode b join bas_bookinfo a on a.book_id = b.book_id "
                        "where upper(b.barcode) = ? order by a.allowuse desc, a.book_id limit 1");
}

const QStringList& BookLookup::searchKeyColumns() {
  static const QStringList columns{QStringLiteral("NAME_TERMS"), QStringLiteral("JP_TERMS")};
  return columns;
}

QString BookLookup::barcodeKey(const QString& code) { return code.trimmed().toUpper(); }

QString BookLookup::barcodeToIsbn(const QString& code) const {
  TbtAdoQuery q(db_);
  if (q.OpenSQL(barcodeIsbnSql(), {barcodeKey(code)}) &&
      !q.eof() && !q.str(QStringLiteral("isbn")).isEmpty())
    return q.str(QStringLiteral("isbn"));
  // The code comes back as given, not trimmed or upper-cased.
  return code;
}

QString BookLookup::scanKey(const QString& text) const {
  const QString as13 = normalizeEntryText(text, true);
  const QString as10 = normalizeEntryText(text, false);
  const bool settingMatters = as13 != as10;
  // one sub-barcode lookup for each form the text may take; the setting
  // decides which one counts
  QString sql = QStringLiteral("select ");
  QVariantList params;
  if (settingMatters) {
    sql += zandor::settings::settingValueSql() + QStringLiteral(" as zx_setting, (") +
           barcodeIsbnSql() + QStringLiteral(") as zx_isbn10, ");
    // Values bind by position, so this pair must go in before the as13 key, as in the statement.
    params << QString::fromLatin1(zandor::settings::Isbn13.key) << barcodeKey(as10);
  }
  sql += u'(' + barcodeIsbnSql() + QStringLiteral(") as zx_isbn13");
  params << barcodeKey(as13);
  TbtAdoQuery q(db_);
  // a failed read counts as no setting stored and no sub-barcode, as the
  // lookups one by one did
  const bool read = q.OpenSQL(sql, params) && !q.eof();
  // Column 0 is the setting only when settingMatters; otherwise it is an ISBN, and the short
  // circuit keeps it from being read as a setting. use13 is then true, so the absent zx_isbn10 is
  // not asked for either.
  const bool use13 = !settingMatters ||
                     zandor::settings::settingOnFrom(zandor::settings::Isbn13, read ? q.value(0) : QVariant());
  const QString isbn = read ? q.str(use13 ? QStringLiteral("zx_isbn13") : QStringLiteral("zx_isbn10")) : QString();
  if (!isbn.isEmpty()) return isbn;
  return use13 ? as13 : as10;
}

QList<int> BookLookup::byInitials(const QString& prefix, int limit) const {
  // An empty prefix becomes "%" and lists the first `limit` books that have initials.
  return ids(QStringLiteral("select BOOK_ID from BAS_BOOKINFO where NAME_JP like ? "
                            "order by NAME_JP, BOOK_ID limit ?"),
             {likeEscape(prefix.trimmed().toUpper()) + QLatin1Char('%'), limit});
}

QList<int> BookLookup::byTitle(const QString& text, int limit) const {
  QVariantList params;
  // Must run before `limit` is appended, as it fills in the values of the earlier placeholders.
  const QString where = bookTextContains(BookText::Title, text.trimmed(), &params);
  return ids(QStringLiteral("select BOOK_ID from BAS_BOOKINFO where ") + where + QStringLiteral(" order by BOOK_ID limit ?"),
             params << limit);
}

}  // namespace zandor::documents
