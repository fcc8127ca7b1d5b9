#pragma once
// Bill lines exchanged with files: the exchange file (.ddt) written from a
// bill and read into another, and the workbook whose sheet Sheet1 lists
// lines. Reading checks the whole file before anything is touched (a
// truncated, foreign or damaged file, or a row that can neither match nor
// make a book, refuses the file, naming it and the row); matching looks
// books up with bound values; the books a file brings along are created in
// the caller's transaction from a fixed list of descriptive columns only
// (never the sender's ids, department, in-use flags, discounts or totals).
#include <QList>
#include <functional>
#include <QSqlDatabase>
#include <QString>

#include "documents/BillDocument.h"
#include "documents/BillRecord.h"
#include "foundation/Db.h"

namespace zandor::documents {

// <kind's exchange name><shop><bill number after its first ".", at most 15
// characters, trimmed>.ddt, cleaned for use as a file name.
QString lineFileName(const BillKindInfo& kind, const QString& storeNo, const QString& billNo);

// Writes the lines of `doc`: every line field (stored, shown and the two
// amounts) and then every catalogue column the lines lack; per line the
// book's catalogue row with the line's values over it. Nothing appears
// under `path` unless the whole file was written. The columns named in
// `withheld` (what the operator may not see, e.g. IN_PRICE without
// DISC_FIND) are left out of the file altogether.
bool saveLinesToDdt(const BillDocument& doc, const QString& path, QString* error,
                    QSqlDatabase db = zandor::db::main(), const QStringList& withheld = {});

// One line read from a file.
struct FileLine {
  int sourceRow = 0;         // row of the file (a workbook's sheet row, counting the caption row)
  long long fileBookId = 0;  // the sender's book id; 0 when none
  BillRecord values;         // ISBN, BOOK_NAME, PUBLISH, NUMBER, PRICE, DISCOUNT, AUTHOR, PUBLISH_DATE
  BillRecord newBook;        // catalogue columns for a book made from the row
  long long bookId = 0;      // the book matched or created
  bool create = false;       // no book matches: one is made from newBook
};

// Every row of an exchange file; false, with a message naming the file (and
// the row), for a file that is missing, truncated, damaged, of another
// layout (no BOOK_NAME, PRICE or NUMBER field) or has a row without title
// or price.
bool readDdtLines(const QString& path, QList<FileLine>& out, QString* error);
// The rows of sheet Sheet1 (else the first sheet) up to the first row
// without a title; ISBNs converted to the shop's form (13 or 10 digits).
bool readExcelLines(const QString& path, bool useIsbn13, QList<FileLine>& out, QString* error);

// Exchange-file rows: the book with the row's ISBN, title and price (the
// row's own id preferred); none found marks the row for creation.
bool matchDdtBooks(QList<FileLine>& lines, QString* error, QSqlDatabase db = zandor::db::main());
// Workbook rows: an active book named by 内部序号, else an active book with
// the ISBN, title and price; none found marks the row for creation.
bool matchExcelBooks(QList<FileLine>& lines, QString* error, QSqlDatabase db = zandor::db::main());

// Creates the books of the rows marked for creation (one book per distinct
// ISBN, title and price) with ids from `nextId`; run inside the caller's
// transaction. False, naming the file's row, when an insert fails.
struct NewBookStamp {
  QString operatorName;
  QString storeNo;
};
bool createFileBooks(QList<FileLine>& lines, const NewBookStamp& stamp, const std::function<long long()>& nextId,
                     QString* error, QSqlDatabase db = zandor::db::main());

// The catalogue columns a book created from an exchange-file row may take.
const QStringList& fileBookColumns();
// The descriptive texts a book created from a smart-import row copies from
// it (series, production, summary, awards, remark, area).
const QStringList& workbookBookTexts();

}  // namespace zandor::documents
