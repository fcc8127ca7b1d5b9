#pragma once
// The ways windows find books by what the operator types or scans: the
// barcode/ISBN, a sub-barcode, the start of the pinyin initials, or a piece
// of the title. Every value is bound; initials and title patterns are
// escaped, so "%" and "_" mean themselves.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "foundation/Db.h"

namespace zandor::documents {

class BookLookup {
 public:
  explicit BookLookup(QSqlDatabase db = zandor::db::main()) : db_(std::move(db)) {}

  // Books whose ISBN is the scanned code (trimmed, upper case).
  QList<int> byIsbn(const QString& code) const;
  // Books carrying the code as a sub-barcode.
  QList<int> byBarcode(const QString& code) const;
  // The ISBN of the book that carries the code as a sub-barcode, or the
  // code itself when no book does.
  QString barcodeToIsbn(const QString& code) const;
  // The statement barcodeToIsbn asks (one "?": barcodeKey(code)); no row
  // when no book carries the code.
  static QString barcodeIsbnSql();
  static QString barcodeKey(const QString& code);
  // The key a scanned text is looked up by: the text as the entry box takes
  // it (normalizeEntryText with the shop's ISBN-13 setting), or the ISBN of
  // the book carrying it as a sub-barcode (as barcodeToIsbn). The setting and
  // the sub-barcode are read in one statement; the setting only when the
  // text is an EAN-13 whose form depends on it.
  QString scanKey(const QString& text) const;
  // Catalogue columns the database keeps only to serve title and initials
  // searches (upper case); they are no book data and leave with no file.
  static const QStringList& searchKeyColumns();
  // Books whose initials start with `prefix`, in initials order.
  QList<int> byInitials(const QString& prefix, int limit = 200) const;
  // Books whose title contains `text` (any case).
  QList<int> byTitle(const QString& text, int limit = 200) const;

 private:
  QList<int> ids(const QString& sql, const QVariantList& params) const;
  QSqlDatabase db_;
};

}  // namespace zandor::documents
