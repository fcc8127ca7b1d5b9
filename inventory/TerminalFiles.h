#pragma once
// The files of the hand-held stocktaking terminals, DBF tables read and
// written through shapelib's DBF API (texts in GBK), and the counting
// workbook check.xls. Nothing here runs SQL on a file name or a file's text.
#include <QList>
#include <QPair>
#include <QStringList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace zandor::inventory {

// One counted book as a file gives it.
struct TerminalCount {
  long long bookId = 0;
  long long count = 0;
  QString shelf;     // empty: none
  int fileRow = 0;   // 1-based record or sheet row, for messages
  QString file;      // the file's name, for messages
  QStringList shown; // the record as the import dialog lists it (terminalColumns)
};

// The two terminal models: 振中 writes h_id/h_amount, 厚宽 内码/盘点数 and
// names the file after the counted shelf.
enum class TerminalModel { Zhenzhong, Houkuan };

// The columns the import dialog lists for a model: (file column, caption).
QList<QPair<QString, QString>> terminalColumns(TerminalModel model);

// Every record of a count file, or nothing with a message naming the file
// (and the row) when it cannot be opened, is shorter than its header's
// record count, lacks the model's columns, or holds a row without a book
// id or with a book id or count that is not a whole number. An empty count
// reads 0.
std::optional<QList<TerminalCount>> readTerminalCounts(const QString& path, TerminalModel model, QString* error);

// A record of the terminal's table "store": a book of the stock list.
struct StoreRow {
  long long bookId = 0;
  QString isbn;
  QString title;
  QString price;
  QString publisher;
  std::optional<long long> stock;
};
// Appends `rows` to the table in `path` (made when missing), or replaces its
// records when `replaceEarlier`. Values are written as the terminal's table
// holds them: a price as its shortest number that fits the field (rounded
// when it has more decimals than the field has room for), texts cut to the
// field's bytes in GBK at a character boundary. The file is written whole
// under a temporary name and then put in place. False with a message naming
// the file.
bool writeStoreTable(const QString& path, const QList<StoreRow>& rows, bool replaceEarlier, QString* error);
// The records of a store table as the terminal would read them (tests, the
// dialog's view).
std::optional<QList<StoreRow>> readStoreTable(const QString& path, QString* error);

// Rows of check.xls a read left out, by reason.
struct CheckWorkbookSkips {
  int taken = 0;    // sts already '1': counted on a saved sheet before
  int unknown = 0;  // no book matches
};
// The rows of check.xls (sheet "check") matched with the catalogue: by the
// book id in 内部序号 when filled, else by ISBN, title and price; rows
// without a match, and rows whose sts is already '1' (taken over before),
// are left out and counted in `skipped`. The shelf is the row's own, else
// the book's stock shelf. Nothing, with a message naming the file and row,
// when the workbook cannot be read or a count is not a whole number.
std::optional<QList<TerminalCount>> readCheckWorkbook(QSqlDatabase db, const QString& path, QString* error,
                                                      CheckWorkbookSkips* skipped = nullptr);
// Marks the workbook rows `fileRows` (as TerminalCount::fileRow) taken over:
// their sts becomes '1', so reading the workbook again leaves them out. The
// workbook is written back with every sheet in its order, as the values its
// cells hold (.xlsx content under the same name, which the readers tell
// apart by content): cell formats, formulas (their results stay) and
// anything but cell values are not kept (checkWorkbookWriteBackLoss). It is
// written under a temporary name and then put in place. A sheet whose
// formula results cannot be read (which would come back without those
// cells) is not written. False with a message naming the file and why; the
// workbook is then as it was.
bool markCheckWorkbookRows(const QString& path, const QList<int>& fileRows, QString* error);
// What a write-back of check.xls leaves out, as told to the user.
QString checkWorkbookWriteBackLoss();

}  // namespace zandor::inventory
