#pragma once
// The import of an outside program's catalogue (an Access file, table
// BookInfo) into the reference catalogue BAS_BOOKBIP. The file is read
// through mdbtools behind a small reader interface, so the mapping can be
// driven from rows without a file.
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zandor::masterdata {

// One pass over the outside catalogue's rows; field names in lower case,
// null fields absent or null.
class OutsideCatalogueReader {
 public:
  virtual ~OutsideCatalogueReader() = default;
  virtual qint64 rowCount() const = 0;
  // False at the end (or when reading failed: error() says why).
  virtual bool next(QVariantMap& row) = 0;
  virtual QString error() const = 0;
};

// The table the outside catalogue keeps its books in.
inline const QString kOutsideCatalogueTable = QStringLiteral("BookInfo");

// Opens `path` with mdbtools and finds its BookInfo table; nullptr with the
// message to show when the file cannot be read or has no such table.
std::unique_ptr<OutsideCatalogueReader> openAccessCatalogue(const QString& path, QString* message);

struct OutsideImportResult {
  bool ok = false;
  bool stopped = false;
  qint64 added = 0;
  qint64 skipped = 0;  // already in the reference catalogue
  QString error;
};

// Adds the reader's books to BAS_BOOKBIP in one transaction, numbered by
// the reference catalogue's own sequence (not the site's book-id band, and
// no lock a clerk's new book would wait for). A book already there (same ISBN, title and price) is
// passed over, so a second import of the same file adds nothing. A stop
// keeps the books added before it; a failure keeps none.
OutsideImportResult importOutsideCatalogue(QSqlDatabase db, OutsideCatalogueReader& reader,
                                           const std::function<void(const QString&)>& status,
                                           const std::atomic<bool>* stop = nullptr);

}  // namespace zandor::masterdata
