#pragma once
// Book clipboards: named lists of book lines kept in PUB_COPYITEM (one row
// per name) and PUB_COPYDETAIL (the lines). The rules without a window.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "reports/ReportQuery.h"

namespace zandor::reports {

// The clipboard names, sorted.
QStringList clipNames();
// Adds the name when it is new (never a second row of one name).
bool ensureClipName(const QString& name);
// Copies result rows into clipboard `name` in one transaction: item_name the
// name, book_id/book_name/price/isbn/publish from the row, number from the
// row's number (1 when the result has none), discount likewise (1), author
// (empty), seq_no 1. Returns the lines written, 0 when the result has no
// book_id column, -1 when the database refused (nothing written then).
int copyRowsToClip(const ReportResult& r, const QVector<int>& rows, const QString& name);
// Deletes lines by their self_addid.
bool deleteClipLines(const QVector<int>& ids);
// Deletes every line of a clipboard.
bool deleteClipContents(const QString& name);
// Deletes a clipboard name together with its lines.
bool deleteClip(const QString& name);

struct ClipSearch {
  QString isbn, bookName, price, author, publish, clipName, currentName;
};
// The search statement of the clipboard window (values bound, containment
// escaped); a price that is no number is refused with ok=false.
ReportStatement clipSearchStatement(const ClipSearch& s, bool* ok);
// The lines of one clipboard in their order.
ReportStatement clipLinesStatement(const QString& name);

}  // namespace zandor::reports
