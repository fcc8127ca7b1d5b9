#pragma once
// The files of the hand-held stocktaking terminals, DBF tables read and
// written through shapelib's DBF API (texts in GBK), and the counting
// workbook check.xls. Nothing here runs SQL on a file name or a file's text.
#include <QList>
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
};

// The two terminal models: 振中 writes h_id/h_amount, 厚宽 内码/盘点数 and
// names the file after the counted shelf.
enum class TerminalModel { Zhenzhong, Houkuan };

// Every record of a count file, or nothing with a message naming the file
// (and the row) when it cannot be opened, lacks the model's columns, or
// holds a book id or count that is not a whole number. Empty values read 0.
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
// records when `replaceEarlier`. The file is written whole under a temporary
// name and then put in place. False with a message naming the file.
bool writeStoreTable(const QString& path, const QList<StoreRow>& rows, bool replaceEarlier, QString* error);
// The records of a store table as the terminal would read them (tests, the
// dialog's view).
std::optional<QList<StoreRow>> readStoreTable(const QString& path, QString* error);

// The rows of check.xls (sheet "check") matched with the catalogue: by the
// book id in 内部序号 when filled, else by ISBN, title and price; rows
// without a match are left out. The shelf is the row's own, else the
// book's stock shelf. Nothing, with a message naming the file and row,
// when the workbook cannot be read or a count is not a whole number.
std::optional<QList<TerminalCount>> readCheckWorkbook(QSqlDatabase db, const QString& path, QString* error);

}  // namespace zandor::inventory
