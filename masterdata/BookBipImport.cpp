/*
 * Copies the books of an Access file into bas_bookbip. openAccessCatalogue returns a reader
 * standing before the first row; importOutsideCatalogue pulls rows from it one at a time, trims
 * and cuts the fields, looks for the same book and inserts what is new, in one transaction. The
 * two halves meet in the row map, whose keys are lower-case column names and whose values are text
 * or null, so prices and dates are parsed on the import side.
 */
#include "masterdata/BookBipImport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include <mdbtools.h>

#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::masterdata {

namespace {

// Holds the open file, its book table and one bound buffer per column; mdbtools writes each
// fetched row into the buffers and next() copies them out. open() must have succeeded first, since
// next() uses table_ without a check.
class AccessCatalogueReader : public OutsideCatalogueReader {
 public:
  // Both pointers may still be null when open() stopped early.
  ~AccessCatalogueReader() override {
    if (table_) mdb_free_tabledef(table_);
    if (mdb_) mdb_close(mdb_);
  }

  bool open(const QString& path, QString* message) {
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
      *message = QStringLiteral("找不到外部书目库文件：") + shown;
      return false;
    }
    // Files of the older Access format keep text in the Windows code page
    // of the machine that made them: Chinese ones in GBK.
    if (!std::getenv("MDB_JET3_CHARSET")) setenv("MDB_JET3_CHARSET", "GB18030", 0);
    mdb_ = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb_ || !mdb_read_catalog(mdb_, MDB_TABLE)) {
      *message = QStringLiteral("外部书目库文件不能读取（不是Access数据库或已损坏）：") + shown;
      return false;
    }
    for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
      auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
      if (e->object_type == MDB_TABLE &&
          strcasecmp(e->object_name, kOutsideCatalogueTable.toLatin1().constData()) == 0) {
        table_ = mdb_read_table(e);
        break;
      }
    }
    if (!table_) {
      *message = QStringLiteral("外部书目库文件里没有书目表") + kOutsideCatalogueTable + QStringLiteral("：") + shown;
      return false;
    }
    if (!mdb_read_columns(table_)) {
      *message = QStringLiteral("外部书目库文件不能读取（不是Access数据库或已损坏）：") + shown;
      return false;
    }
    // importOutsideCatalogue parses pubdate with this same format; if the two differed, the dates
    // would not parse and would be left empty.
    mdb_set_date_fmt(mdb_, "%Y-%m-%d %H:%M:%S");
    mdb_rewind_table(table_);
    // mdbtools keeps the addresses given to mdb_bind_column, so both vectors get their full size
    // here and must not be resized afterwards.
    buffers_.assign(table_->num_cols, std::vector<char>(MDB_BIND_SIZE, 0));
    lengths_.assign(table_->num_cols, 0);
    for (unsigned c = 0; c < table_->num_cols; ++c) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, c));
      names_ << QString::fromUtf8(col->name).toLower();
      // Binding counts columns from 1, the vectors from 0.
      mdb_bind_column(table_, static_cast<int>(c) + 1, buffers_[c].data(), &lengths_[c]);
    }
    // Only these two fields are required; another one that is missing reads as null in the import.
    for (const char* need : {"bookname", "isbn"})
      if (!names_.contains(QLatin1String(need))) {
        *message = QStringLiteral("外部书目库的书目表") + kOutsideCatalogueTable + QStringLiteral("没有字段") +
                   QLatin1String(need) + QStringLiteral("：") + shown;
        return false;
      }
    return true;
  }

  qint64 rowCount() const override { return table_ ? table_->num_rows : 0; }

  bool next(QVariantMap& row) override {
    row.clear();
    if (!mdb_fetch_row(table_)) return false;
    for (int c = 0; c < names_.size(); ++c) {
      // A length of 0 counts as null, so an empty text in the file arrives as null too.
      if (lengths_[c] <= 0) {
        row.insert(names_[c], QVariant());
        continue;
      }
      row.insert(names_[c], QString::fromUtf8(buffers_[c].data(), qstrnlen(buffers_[c].data(), MDB_BIND_SIZE)));
    }
    return true;
  }

  QString error() const override { return {}; }

 private:
  MdbHandle* mdb_ = nullptr;
  MdbTableDef* table_ = nullptr;
  QStringList names_;
  std::vector<std::vector<char>> buffers_;
  std::vector<int> lengths_;
};

// A text field, cut to the column's width; null stays null.
QVariant text(const QVariantMap& row, const char* field, int width) {
  const QVariant v = row.value(QLatin1String(field));
  if (v.isNull()) return {};
  return v.toString().trimmed().left(width);
}

}  // namespace

std::unique_ptr<OutsideCatalogueReader> openAccessCatalogue(const QString& path, QString* message) {
  auto r = std::make_unique<AccessCatalogueReader>();
  QString m;
  if (!r->open(path, &m)) {
    if (message) *message = m;
    return nullptr;
  }
  return r;
}

OutsideImportResult importOutsideCatalogue(QSqlDatabase db, OutsideCatalogueReader& reader,
                                           const std::function<void(const QString&)>& status,
                                           const std::atomic<bool>* stop) {
  OutsideImportResult r;
  TbtQuery(db).RunSQL(QStringLiteral("select zandor_bookbip_resync()"));
  db::Transaction tx(db);
  QVariantMap row;
  qint64 n = 0;
  // Failures below leave through here: the text names the row being handled, and the counts return
  // to 0 because the transaction ends without a commit.
  auto failed = [&](const QString& why) {
    r.error = QStringLiteral("导出数据失败！") + QStringLiteral("（第 ") + QString::number(n) + QStringLiteral(" 条：") + why +
              QStringLiteral("）");
    r.added = r.skipped = 0;
    return r;
  };
  // The stop flag is tested before a row is fetched, so a stop falls between two books and goes on
  // to the commit.
  while (!(stop && stop->load()) && reader.next(row)) {
    ++n;
    // a book without a title or ISBN still comes across, marked
    QVariant name = text(row, "bookname", 100);
    if (name.isNull()) name = QStringLiteral("temp");
    QVariant isbn = text(row, "isbn", 20);
    if (isbn.isNull()) isbn = QStringLiteral("temp");
    QVariant price;
    if (!row.value(QStringLiteral("bookprice")).isNull()) {
      bool ok = false;
      const double p = row.value(QStringLiteral("bookprice")).toString().trimmed().toDouble(&ok);
      // A price that is not a number ends the import, while a missing price stays null and an
      // unreadable date is merely dropped.
      if (!ok) return failed(QStringLiteral("定价不是数字：") + row.value(QStringLiteral("bookprice")).toString());
      price = p;
    }
    QVariant published;
    if (!row.value(QStringLiteral("pubdate")).isNull()) {
      const QDateTime d = QDateTime::fromString(row.value(QStringLiteral("pubdate")).toString().trimmed(),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      if (d.isValid()) published = d;
    }
    // The title and ISBN compared are the cut ones that would be inserted. "is not distinct from"
    // lets two missing prices match, which "=" would not. The query runs inside the import's
    // transaction, so it also sees books added earlier from the same file.
    TbtQuery q(db);
    if (!q.OpenSQL(QStringLiteral("select 1 from bas_bookbip where isbn = ? and book_name = ? "
                                  "and price is not distinct from ?::numeric limit 1"),
                   {isbn, name, price}))
      return failed(q.lastError());
    if (!q.isEmpty()) {
      ++r.skipped;
      continue;
    }
    // fields the outside book leaves empty keep the catalogue's defaults
    // (the id among them: reference books number themselves)
    const QList<QPair<QString, QVariant>> fields = {
        {QStringLiteral("book_name"), name},
        {QStringLiteral("isbn"), isbn},
        {QStringLiteral("isbn_class"), text(row, "isbnkind", 30)},
        {QStringLiteral("publish"), text(row, "pubname", 20)},
        {QStringLiteral("publish_date"), published},
        {QStringLiteral("price"), price},
        {QStringLiteral("author"), text(row, "writer", 50)},
        {QStringLiteral("book_size"), text(row, "kaiben", 30)},
        {QStringLiteral("book_set"), text(row, "zhuangzhen", 10)}};
    QStringList cols, marks;
    QVariantList vals;
    for (const auto& [c, v] : fields) {
      if (v.isNull()) continue;
      cols << c;
      marks << QStringLiteral("?");
      vals << v;
    }
    if (!q.RunSQL(QStringLiteral("insert into bas_bookbip (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                      marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                  vals))
      return failed(q.lastError());
    ++r.added;
    if (status) status(QStringLiteral("加入-->") + name.toString());
  }
  // next() returns false at the end and on a failure alike, so error() has to be asked before the
  // commit.
  if (!reader.error().isEmpty()) return failed(reader.error());
  r.stopped = stop && stop->load();
  if (!tx.commit()) return failed(tx.errorString());
  r.ok = true;
  return r;
}

}  // namespace zandor::masterdata
