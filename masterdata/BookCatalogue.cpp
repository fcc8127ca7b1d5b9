/*
 * Writes books of bas_bookinfo to an exchange file, reads such a file back into bas_bookinfo or
 * bas_bookbip, and copies single reference books into bas_bookinfo. catalogueFileFields ties these
 * paths together: its names in lower case are also the column names, so the file layout, the
 * import's insert and most of the adoption's column list follow from it. Both exports end in
 * writeCatalogue and differ in their selection. On the way in, ids for bas_bookinfo are drawn
 * first and the rows count once the transaction commits.
 */
#include "masterdata/BookCatalogue.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/BookIds.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/Query.h"
#include "platform/ddt/DdtFile.h"

namespace zandor::masterdata {

using platform::DdtField;
using platform::DdtReader;
using platform::DdtType;
using platform::DdtWriter;

// The order is part of the file format. importCatalogue also counts on BOOK_NAME standing at index
// 2, where it takes the title for its status text.
const QStringList& catalogueFileFields() {
  static const QStringList f = {
      QStringLiteral("STORE_NO"),     QStringLiteral("ISBN"),        QStringLiteral("BOOK_NAME"),
      QStringLiteral("PUBLISH"),      QStringLiteral("PRICE"),       QStringLiteral("NAME_JP"),
      QStringLiteral("PUBLISH_DATE"), QStringLiteral("AUTHOR"),      QStringLiteral("ISBN_CLASS"),
      QStringLiteral("GOODS_CLASS"),  QStringLiteral("BUILD_TIME"),  QStringLiteral("RETAIL_PRICE"),
      QStringLiteral("SELL_PRICE"),   QStringLiteral("BOOK_SET"),    QStringLiteral("BOOK_SIZE"),
      QStringLiteral("LIB_LOW"),      QStringLiteral("LIB_HIGH"),    QStringLiteral("BUSI_CLASS")};
  return f;
}

namespace {

// The file's field definitions, copied from the catalogue's columns.
bool fileFields(QSqlDatabase db, QVector<DdtField>& out, QString* error) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select upper(column_name::text) as name, data_type::text as dt, "
                                "coalesce(character_maximum_length, 0) as len from information_schema.columns "
                                "where table_schema = current_schema() and table_name = 'bas_bookinfo'"))) {
    if (error) *error = q.lastError();
    return false;
  }
  QHash<QString, DdtField> byName;
  for (; !q.eof(); q.next()) {
    DdtField f;
    f.name = q.str(QStringLiteral("name"));
    const QString dt = q.str(QStringLiteral("dt"));
    // "character varying" and "character" both match "char"; a plain text column has no maximum
    // length and gets size 0.
    if (dt.contains(QLatin1String("char")) || dt == QLatin1String("text")) {
      f.type = DdtType::Text;
      f.size = q.toInt(QStringLiteral("len"));
    } else if (dt == QLatin1String("numeric")) {
      f.type = DdtType::Decimal;
    } else if (dt.startsWith(QLatin1String("timestamp"))) {
      f.type = DdtType::DateTime;
    } else {
      // Whatever is not text, numeric or timestamp is declared an integer, so a file field of
      // another type would need its own branch.
      f.type = DdtType::Integer;
    }
    byName.insert(f.name, f);
  }
  // Puts the definitions in file order, whatever order the database lists its columns in. A field
  // without a column fails, with the bare field name as the error.
  for (const QString& n : catalogueFileFields()) {
    if (!byName.contains(n)) {
      if (error) *error = n;
      return false;
    }
    out << byName.value(n);
  }
  return true;
}

}  // namespace

QString catalogueQuerySql(const CatalogueQuery& q, QVariantList& params) {
  QString sql = QStringLiteral("select * from bas_bookinfo where allowuse = 1");
  if (q.from) {
    sql += QStringLiteral(" and build_time >= ?");
    params << *q.from;
  }
  // A build_time may carry fractions of a second, so the end is taken as "before the next second":
  // an end of 10:00:00 still includes 10:00:00.7.
  if (q.to) {
    sql += QStringLiteral(" and build_time < ?");
    params << q.to->addSecs(1);
  }
  bool ok = false;
  // Text that is empty or no whole number does not parse and leaves its bound out. With 100 and
  // 200 the ids 100 to 199 are selected.
  const long long lo = q.idFrom.trimmed().toLongLong(&ok);
  if (ok) {
    sql += QStringLiteral(" and book_id >= ?");
    params << lo;
  }
  const long long hi = q.idTo.trimmed().toLongLong(&ok);
  if (ok) {
    sql += QStringLiteral(" and book_id < ?");
    params << hi;
  }
  return sql + QStringLiteral(" order by book_id");
}

const QList<QPair<QString, QString>>& catalogueGridColumns() {
  static const QList<QPair<QString, QString>> c = {
      {QStringLiteral("book_id"), QStringLiteral("内部序号")},    {QStringLiteral("build_time"), QStringLiteral("建立时间")},
      {QStringLiteral("isbn"), QStringLiteral("ISBN")},           {QStringLiteral("publish"), QStringLiteral("出版社")},
      {QStringLiteral("book_name"), QStringLiteral("书名")},      {QStringLiteral("price"), QStringLiteral("价格")},
      {QStringLiteral("publish_date"), QStringLiteral("出版日期")}, {QStringLiteral("author"), QStringLiteral("作者")},
      {QStringLiteral("isbn_class"), QStringLiteral("ISBN_CLASS")}, {QStringLiteral("goods_class"), QStringLiteral("商品类别")},
      {QStringLiteral("retail_price"), QStringLiteral("会员价")}, {QStringLiteral("sell_price"), QStringLiteral("零售价")},
      {QStringLiteral("book_set"), QStringLiteral("装帧")},       {QStringLiteral("book_size"), QStringLiteral("开本")}};
  return c;
}

// Reuses the export's conditions and swaps the column list, which works as long as
// catalogueQuerySql begins with exactly "select *".
QString catalogueListSql(const CatalogueQuery& q, QVariantList& params) {
  QStringList cols;
  for (const auto& c : catalogueGridColumns()) cols << c.first;
  QString sql = catalogueQuerySql(q, params);
  return sql.replace(0, QStringLiteral("select *").size(), QStringLiteral("select ") + cols.join(QStringLiteral(", ")));
}

namespace {
// The common end of both exports. The sql has to return every field of catalogueFileFields,
// because the values are read by those names.
qint64 writeCatalogue(QSqlDatabase db, const QString& sql, const QVariantList& params, const QString& folder,
                      QString* error) {
  QVector<DdtField> fields;
  if (!fileFields(db, fields, error)) return -1;
  TbtQuery q(db);
  if (!q.OpenSQL(sql, params)) {
    if (error) *error = q.lastError();
    return -1;
  }
  const QString path = QDir(folder).filePath(kCatalogueFileName);
  DdtWriter w;
  if (!w.open(path, QStringLiteral("bas_bookinfo"), fields)) {
    if (error) *error = w.errorString();
    return -1;
  }
  for (; !q.eof(); q.next()) {
    QVariantList row;
    for (const DdtField& f : fields) {
      const QVariant v = q.value(f.name.toLower());
      // Nulls are tested first, since converting one to an integer would turn a missing number
      // into 0.
      if (v.isNull()) row << QVariant();
      else if (f.type == DdtType::Decimal) row << QVariant(Decimal::fromVariant(v).toString());
      else if (f.type == DdtType::Integer) row << QVariant(v.toLongLong());
      else if (f.type == DdtType::DateTime) row << QVariant(v.toDateTime());
      else row << QVariant(v.toString());
    }
    if (!w.writeRow(row)) {
      if (error) *error = w.errorString();
      return -1;
    }
  }
  if (!w.finish()) {
    if (error) *error = w.errorString();
    return -1;
  }
  if (!QFileInfo::exists(path)) {
    if (error) *error = path;
    return -1;
  }
  return w.rowCount();
}
}  // namespace

qint64 exportCatalogue(QSqlDatabase db, const CatalogueQuery& query, const QString& folder, QString* error) {
  QVariantList params;
  const QString sql = catalogueQuerySql(query, params);
  return writeCatalogue(db, sql, params, folder, error);
}

// Unlike catalogueQuerySql this does not ask for allowuse = 1, so a listed book is written even if
// it was taken out of use in the meantime.
qint64 exportCatalogueBooks(QSqlDatabase db, const QList<long long>& ids, const QString& folder, QString* error) {
  return writeCatalogue(db,
                        QStringLiteral("select * from bas_bookinfo where book_id = any(?::integer[]) order by book_id"),
                        {intArrayParam(ids)}, folder, error);
}

CatalogueImportResult importCatalogue(QSqlDatabase db, const QString& path, bool reference, const QString& shopNo,
                                      std::optional<long long> bandStart,
                                      const std::function<void(const QString&)>& status,
                                      const std::atomic<bool>* cancel) {
  CatalogueImportResult r;
  DdtReader rd;
  if (!rd.open(path)) {
    r.error = rd.errorString();
    return r;
  }
  // Maps each catalogue field to its position in the file, so a file with its fields in another
  // order still loads; a missing field stops the import before anything is written.
  QVector<int> idx;
  for (const QString& n : catalogueFileFields()) {
    const int i = rd.fieldIndex(n);
    if (i < 0) {
      r.error = QStringLiteral("文件 ") + QDir::toNativeSeparators(path) + QStringLiteral(" 不是书目文件：没有字段 ") + n;
      return r;
    }
    idx << i;
  }
  const QString table = reference ? QStringLiteral("bas_bookbip") : QStringLiteral("bas_bookinfo");
  QStringList cols{QStringLiteral("book_id")};
  QStringList marks{QStringLiteral("?")};
  for (const QString& n : catalogueFileFields()) {
    cols << n.toLower();
    marks << QStringLiteral("?");
  }
  if (reference) marks[0] = QStringLiteral("coalesce(?, nextval('bas_bookbip_id_seq'))");
  const QString insert = QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                         QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  const int storeAt = static_cast<int>(catalogueFileFields().indexOf(QStringLiteral("STORE_NO")));
  // The ids are drawn before the import's transaction, all at once: the
  // counter is not held while the rows are written, so clerks' new books
  // do not wait for the import. Reference books number themselves and take
  // nothing of the site's band. Ids of a failed import stay unused.
  long long nextId = 0;
  if (reference) {
    TbtQuery(db).RunSQL(QStringLiteral("select zandor_bookbip_resync()"));
  } else if (rd.declaredRowCount() > 0) {
    bool failed = false;
    const auto first = DrawBookIdBlock(db, bandStart, rd.declaredRowCount(), &failed);
    if (!first) {
      r.error = failed ? QStringLiteral("网络繁忙，请稍后再试") : QStringLiteral("本部门的书号已用完，请与管理员联系！");
      return r;
    }
    nextId = *first;
  }
  // A first id of 1000 with 3 declared rows gives 1002. With no declared rows nothing is drawn,
  // nextId stays 0 and lastId is -1, so for own books the first row that turns up is refused
  // below.
  const long long lastId = nextId + rd.declaredRowCount() - 1;
  db::Transaction tx(db);
  QVariantList row;
  while (rd.readRow(row)) {
    if (cancel && cancel->load()) {
      r.cancelled = true;
      r.added = 0;
      return r;  // rolled back: nothing of a stopped import stays
    }
    // Without this test an extra row would take an id outside the drawn block.
    if (!reference && nextId > lastId) {  // more rows than the file declared: a damaged file
      r.error = QStringLiteral("文件 ") + QDir::toNativeSeparators(path) + QStringLiteral(" 已损坏（行数不对）。");
      r.added = 0;
      return r;
    }
    // A reference row binds a null id, typed as a 64-bit integer, and the coalesce in the insert
    // replaces it with the sequence's next number.
    QVariantList vals{reference ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(nextId++)};
    for (int k = 0; k < idx.size(); ++k) {
      // the books become this shop's own
      vals << (k == storeAt ? QVariant(shopNo) : row.value(idx[k]));
    }
    TbtQuery q(db);
    if (!q.RunSQL(insert, vals)) {
      r.error = QStringLiteral("导入失败!") + QStringLiteral("（第 ") + QString::number(rd.rowsRead()) +
                QStringLiteral(" 行：") + q.lastError() + QStringLiteral("）");
      r.added = 0;
      return r;
    }
    ++r.added;
    if (status) status(QStringLiteral("加入-->") + row.value(idx[2]).toString());
  }
  // readRow returns false at the end and on a read error alike, so the error is checked before the
  // commit; otherwise the rows before the error would be kept.
  if (rd.hasError()) {
    r.error = rd.errorString();
    r.added = 0;
    return r;
  }
  if (!tx.commit()) {
    r.error = QStringLiteral("导入失败!") + tx.errorString();
    r.added = 0;
    return r;
  }
  r.ok = true;
  return r;
}

// Refuses a book already present, draws an id, then copies the row inside the database. An unknown
// referenceId passes the first check with a count of 0 and is caught by the insert's row count.
std::optional<long long> adoptReferenceBook(QSqlDatabase db, long long referenceId, const QString& shopNo,
                                            std::optional<long long> bandStart, QString* message) {
  db::Transaction tx(db);
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select count(*) from bas_bookinfo k join bas_bookbip r on r.book_id = ? "
                                "and upper(trim(k.isbn)) = upper(trim(r.isbn)) and k.book_name = r.book_name "
                                "and k.price = r.price"),
                 {referenceId})) {
    if (message) *message = QStringLiteral("网络繁忙，请稍后再试");
    return std::nullopt;
  }
  if (q.value(0).toLongLong() > 0) {
    if (message) *message = QStringLiteral("本店书目已有此书！");
    return std::nullopt;
  }
  bool failed = false;
  const auto id = DrawBookId(db, bandStart, &failed);
  if (!id) {
    if (message) *message = failed ? QStringLiteral("网络繁忙，请稍后再试") : QStringLiteral("本部门的书号已用完，请与管理员联系！");
    return std::nullopt;
  }
  QStringList cols;
  // STORE_NO is bound from shopNo instead of copied, and BUILD_TIME is left out, so the new row
  // takes the column's default rather than the reference book's time.
  for (const QString& n : catalogueFileFields())
    if (n != QLatin1String("STORE_NO") && n != QLatin1String("BUILD_TIME")) cols << n.toLower();
  cols << QStringLiteral("page_word") << QStringLiteral("paper_count") << QStringLiteral("pub_time")
       << QStringLiteral("print_time");
  const QString list = cols.join(QStringLiteral(", "));
  // One list names both target and source columns, so they stay in step. The tests run left to
  // right: the commit is reached only after exactly one row went in.
  if (!q.RunSQL(QStringLiteral("insert into bas_bookinfo (book_id, store_no, ") + list + QStringLiteral(") select ?, ?, ") +
                    list + QStringLiteral(" from bas_bookbip where book_id = ?"),
                {*id, shopNo, referenceId}) ||
      q.rowsAffected() != 1 || !tx.commit()) {
    if (message) *message = QStringLiteral("操作不能成功!请重试!");
    return std::nullopt;
  }
  return id;
}

}  // namespace zandor::masterdata
