#pragma once
// The catalogue exchange between shops running this system: new books to
// 书目导出.ddt (18 fields in a fixed order), and such a file read back as
// own books or into the reference catalogue.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace zandor::masterdata {

// The 18 fields of the file, in their order.
const QStringList& catalogueFileFields();
inline const QString kCatalogueFileName = QStringLiteral("书目导出.ddt");

struct CatalogueQuery {
  std::optional<QDateTime> from;  // BUILD_TIME >= from
  std::optional<QDateTime> to;    // BUILD_TIME <= to (to the second)
  QString idFrom;                 // book_id >= (a whole number or empty)
  QString idTo;                   // book_id <
};
// The selection of the export page (bound values), all columns.
QString catalogueQuerySql(const CatalogueQuery& q, QVariantList& params);
// The export page's grid: its columns and their captions, and the
// selection with only those columns (book_id first).
const QList<QPair<QString, QString>>& catalogueGridColumns();
QString catalogueListSql(const CatalogueQuery& q, QVariantList& params);

// Writes the selection to folder/书目导出.ddt (a temporary file renamed when
// complete). The number of books, or -1 with `error`.
qint64 exportCatalogue(QSqlDatabase db, const CatalogueQuery& q, const QString& folder, QString* error);
// Writes exactly the books `ids` (as a list showed them), in id order.
qint64 exportCatalogueBooks(QSqlDatabase db, const QList<long long>& ids, const QString& folder, QString* error);

struct CatalogueImportResult {
  bool ok = false;
  bool cancelled = false;
  qint64 added = 0;
  QString error;
};

// Adds every book of the file in one transaction: to BAS_BOOKINFO with new
// ids of the site's band, drawn as one block before the transaction starts
// (so clerks' new books never wait for an import), or with `reference` to
// BAS_BOOKBIP numbered by its own sequence (the band is not used up); the
// imported rows carry `shopNo`. `status` gets "加入-->" + title per book;
// `cancel` stops it and nothing is kept.
CatalogueImportResult importCatalogue(QSqlDatabase db, const QString& path, bool reference, const QString& shopNo,
                                      std::optional<long long> bandStart, const std::function<void(const QString&)>& status,
                                      const std::atomic<bool>* cancel = nullptr);

// Takes a book of the reference catalogue into the own catalogue with a new
// id (its catalogue fields, the shop `shopNo`). The new id, or nullopt with
// the message to show (a book with that ISBN, title and price is there already).
std::optional<long long> adoptReferenceBook(QSqlDatabase db, long long referenceId, const QString& shopNo,
                                            std::optional<long long> bandStart, QString* message);

}  // namespace zandor::masterdata
