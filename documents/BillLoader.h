#pragma once
// Reading bills of one kind: which bill to show (newest, previous, next on
// the order of bill date and number), loading header and lines into the
// document, and the highest line number of a saved bill.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "documents/BillContext.h"
#include "documents/BillDocument.h"
#include "foundation/Db.h"

namespace zandor::documents {

// The rental return (还书单): its lines carry the book's rental columns.
inline constexpr int kRentalReturnKind = 9;

// Book columns shown with each line of a bill kind (read from the catalogue,
// never written). A rental return line shows the book's rental days as
// FINT1_1 instead of the book's FTIME1.
QStringList bookDisplayFields(int kind = -1);
// The rental fee, renewal factor and renewal fee a new rental return line
// takes from its book into its own columns of the same names.
QStringList bookRentalFields();
// The display columns of one book that a line does not store itself
// (`stored`, any case), copied into `line`; for a rental return also the
// book's rental columns that are not null. False when the book is not read.
bool fillBookAttributes(BillRecord& line, long long bookId, const QStringList& stored,
                        QSqlDatabase db = zandor::db::main(), int kind = -1);
// The fields fillBookAttributes copies, the catalogue column of each, and
// the copy itself from values already read (by field name).
QStringList bookAttributeFields(const QStringList& stored, int kind = -1);
QString bookAttributeColumn(const QString& field);
void applyBookAttributes(BillRecord& line, const QStringList& fields, const QVariantMap& values, int kind = -1);

class BillLoader {
 public:
  BillLoader(BillDocument& doc, const BillContext& ctx, QSqlDatabase db = zandor::db::main());

  // The bill to show. `op` is "<>" (newest), "<" (the one before the bill at
  // (date, number)) or ">" (the one after). A bill requested for
  // `windowClass` through the open-a-given-bill hand-over wins over the
  // search. Empty when there is none.
  QString locate(const QString& op, const QDateTime& curDate, const QString& curNo,
                 const QString& windowClass = QString());

  // Loads header and lines of `billNo` into the document (browse state); an
  // empty or unknown number gives an empty header. False on a read error.
  bool open(const QString& billNo);

  // Starts a new bill in the document: provisional number + "新单", the
  // server's date, shop, operator, the kind's settlement mode and the
  // warehouse `libNo`. False (after "网络繁忙，请稍后再试") when the number
  // or the date cannot be read.
  bool startNew(int libNo);

  // Highest SEQ_NO of the bill's lines (0 when it has none); -1 on error.
  int maxSeqNo(const QString& billNo);

  // Header columns of the kind's header table (lower case from the server).
  QStringList headerColumns();

 private:
  QString kindWhere(QVariantList& params) const;
  BillDocument& doc_;
  BillContext ctx_;
  QSqlDatabase db_;
};

}  // namespace zandor::documents
