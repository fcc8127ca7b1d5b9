#pragma once
// The smart workbook import of bill lines: the sheet is read into the work
// table TEMP_FROMEXCEL, each row is recognised as a known book, a
// questionable near-match ("?" flags) or a new book, new books are created
// and the rows are handed to the bill one by one. The rules without a window.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

#include "documents/BillLineFiles.h"
#include "foundation/Db.h"

namespace zandor::documents {

// The work table belongs to the connection's session: the first use makes
// this session's own TEMP_FROMEXCEL (a temporary table shaped like the
// shared one, which it hides), so workstations never read or empty each
// other's rows. Its rows last until the next read or the end of the
// session. Every function below makes sure of it; the window, which reads
// the table itself, calls it first.
bool useOwnWorkTable(QSqlDatabase db = zandor::db::main());

// An ISBN as the shop keeps it (13 digits with isbn13 on, else 10), upper case.
QString shopIsbn(const QString& isbn, bool useIsbn13);

// The row lists the import window shows.
enum class ExcelRowFilter { All, NotDone, Done, Questionable, New, Unmarked };
// "select * from TEMP_FROMEXCEL" with the filter's condition, in row order.
QString excelRowsSql(ExcelRowFilter f);

// Sheet caption and the work-table column it fills, in the sheet's
// documented order.
struct ExcelImportColumn {
  QString caption;
  QString column;
};
const QList<ExcelImportColumn>& excelImportColumns();

// Empties the work table and reads sheet Sheet1 (else the first sheet) of
// the workbook into it, in one transaction: a row whose 书名, 书号 and 价格
// are all empty ends the sheet; a number that is no number refuses the
// whole sheet, naming the file and the row, and leaves the table as it was.
// Returns the rows read, -1 on refusal.
int readSheetToWorkTable(const QString& path, QString* error, QSqlDatabase db = zandor::db::main());

// Whether the operator may correct `column` of a work-table row by hand
// (title, ISBN, price, quantity, discount, book id, publisher, author,
// remark); the key, the flags and what the import computes are not.
bool isEditableWorkColumn(const QString& column);
// Writes one corrected cell of row `rowId`: numbers must be numbers (an
// empty cell empties the value), an ISBN is kept upper case. False with the
// reason in `error`; the row is then unchanged.
bool updateWorkRow(int rowId, const QString& column, const QString& text, QString* error,
                   QSqlDatabase db = zandor::db::main());

// Recognises the given rows against the books in use: "已有资料" with the
// book's id, "新", or one of "?书名有疑问的", "?ISBN有疑问的", "?价格有疑问的".
// A row the operator adds by hand (not done, no mark), to be filled in the
// grid: its key, or 0 after the message.
int insertWorkRow(QString* error, QSqlDatabase db = zandor::db::main());
// The row `rowId` leaves the work table; false after the message.
bool deleteWorkRow(int rowId, QString* error, QSqlDatabase db = zandor::db::main());

bool recogniseRows(const QList<int>& rowIds, bool useIsbn13, QString* error, QSqlDatabase db = zandor::db::main());

// One work-table row as the bill takes it.
struct ExcelImportRow {
  int id = 0;
  long long bookId = 0;
  QString bookName;
  long long number = 0;
  QString discount, price;
  QString fstr2, fstr3, remark;  // 备用1, 备用2 and 备注
  int seqNo = 0;                 // the sheet's own 序号 (0 without one)
  QString flag;
  bool done = false;
};
QList<ExcelImportRow> loadImportRows(const QList<int>& rowIds, QSqlDatabase db = zandor::db::main());
// The row keys of a filter, in order.
QList<int> excelRowIds(ExcelRowFilter f, QSqlDatabase db = zandor::db::main());

// Gives every book id of the rows flagged "新" and not yet done that have a
// title: a book in use with their exact price, ISBN and title, else a book
// created from the row (one per distinct ISBN, title and price, all in one
// transaction; refused whole with the row named). The ids land in the
// rows' bookId and in the work table's BOOK_ID (in the same transaction).
bool createImportBooks(QList<ExcelImportRow>& rows, bool useIsbn13, const NewBookStamp& stamp,
                       const std::function<long long()>& nextId, QString* error, QSqlDatabase db = zandor::db::main());

// Hands each row not yet done to `take` and marks the accepted ones done
// (a row done already is passed over: a step run twice hands it over once);
// the titles of refused rows (a bill that no longer takes lines) are listed
// in `refused`. Returns the rows accepted.
int handOverRows(const QList<ExcelImportRow>& rows, const std::function<bool(const ExcelImportRow&)>& take,
                 QStringList* refused, QSqlDatabase db = zandor::db::main());
bool markRowsDone(const QList<int>& rowIds, QSqlDatabase db = zandor::db::main());

}  // namespace zandor::documents
