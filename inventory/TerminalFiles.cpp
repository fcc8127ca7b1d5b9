#include "inventory/TerminalFiles.h"

#include <shapefil.h>

#include <QFile>
#include <QFileInfo>

#include "foundation/Conversions.h"
#include "foundation/Query.h"
#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::inventory {

namespace {

struct DbfCloser {
  void operator()(DBFInfo* h) const {
    if (h) DBFClose(h);
  }
};
using Dbf = std::unique_ptr<DBFInfo, DbfCloser>;

QString fileLabel(const QString& path) { return QFileInfo(path).fileName(); }

Dbf openDbf(const QString& path, const char* access) {
  if (!QFileInfo::exists(path)) return Dbf();
  return Dbf(DBFOpen(QFile::encodeName(path).constData(), access));
}

// Field index by name, compared without regard to case (names are GBK).
int fieldIndex(DBFHandle h, const QString& name) {
  for (int i = 0; i < DBFGetFieldCount(h); ++i) {
    char n[XBASE_FLDNAME_LEN_READ + 1] = {};
    DBFGetFieldInfo(h, i, n, nullptr, nullptr);
    if (FromGbk(QByteArray(n)).trimmed().compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

QString readText(DBFHandle h, int rec, int field) {
  if (field < 0 || DBFIsAttributeNULL(h, rec, field)) return {};
  const char* s = DBFReadStringAttribute(h, rec, field);
  return s ? FromGbk(QByteArray(s)).trimmed() : QString();
}

// A whole number, or 0 for an empty value; nothing for anything else.
std::optional<long long> wholeNumber(const QString& text) {
  if (text.isEmpty()) return 0;
  bool ok = false;
  const long long v = text.toLongLong(&ok);
  if (ok) return v;
  const double d = text.toDouble(&ok);
  if (ok && d == static_cast<double>(static_cast<long long>(d))) return static_cast<long long>(d);
  return std::nullopt;
}

const char* kStoreFields[][2] = {{"isbn", "14"}, {"内码", "20"}, {"书名", "100"},
                                 {"定价", "8"},   {"出版社", "10"}, {"库存", "7"}};

}  // namespace

std::optional<QList<TerminalCount>> readTerminalCounts(const QString& path, TerminalModel model, QString* error) {
  auto fail = [&](const QString& m) {
    if (error) *error = m;
    return std::optional<QList<TerminalCount>>();
  };
  Dbf h = openDbf(path, "rb");
  if (!h) return fail(QStringLiteral("文件“%1”不能打开，或不是盘点机的数据文件(DBF)。").arg(fileLabel(path)));
  const bool zz = model == TerminalModel::Zhenzhong;
  const int idField = fieldIndex(h.get(), zz ? QStringLiteral("h_id") : QStringLiteral("内码"));
  const int countField = fieldIndex(h.get(), zz ? QStringLiteral("h_amount") : QStringLiteral("盘点数"));
  if (idField < 0 || countField < 0)
    return fail(QStringLiteral("文件“%1”不是%2盘点机的数据文件。")
                    .arg(fileLabel(path), zz ? QStringLiteral("振中") : QStringLiteral("厚宽")));
  // the 厚宽 terminal names its file after the shelf it counted
  const QString shelf = zz ? QString() : QFileInfo(path).completeBaseName();
  QList<TerminalCount> out;
  const int n = DBFGetRecordCount(h.get());
  for (int r = 0; r < n; ++r) {
    if (DBFIsRecordDeleted(h.get(), r)) continue;
    const auto id = wholeNumber(readText(h.get(), r, idField));
    if (!id) return fail(QStringLiteral("文件“%1”第%2行的内码不是整数。").arg(fileLabel(path)).arg(r + 1));
    const auto count = wholeNumber(readText(h.get(), r, countField));
    if (!count) return fail(QStringLiteral("文件“%1”第%2行的盘点数不是整数。").arg(fileLabel(path)).arg(r + 1));
    out << TerminalCount{*id, *count, shelf, r + 1};
  }
  return out;
}

bool writeStoreTable(const QString& path, const QList<StoreRow>& rows, bool replaceEarlier, QString* error) {
  auto fail = [&](const QString& m) {
    if (error) *error = m;
    return false;
  };
  QList<StoreRow> all;
  if (!replaceEarlier && QFileInfo::exists(path)) {
    const auto earlier = readStoreTable(path, error);
    if (!earlier) return false;
    all = *earlier;
  }
  all += rows;
  const QFileInfo fi(path);
  const QString temp = fi.absolutePath() + QStringLiteral("/~") + fi.completeBaseName() + QStringLiteral(".tmp.dbf");
  QFile::remove(temp);
  {
    Dbf h(DBFCreateEx(QFile::encodeName(temp).constData(), "CP936"));
    if (!h) return fail(QStringLiteral("文件“%1”不能写入。").arg(fi.fileName()));
    for (const auto& f : kStoreFields)
      if (DBFAddField(h.get(), ToGbk(QString::fromUtf8(f[0])).constData(), FTString, QByteArray(f[1]).toInt(), 0) < 0)
        return fail(QStringLiteral("文件“%1”不能写入。").arg(fi.fileName()));
    auto put = [&h](int rec, int field, const QString& v) {
      return DBFWriteStringAttribute(h.get(), rec, field, ToGbk(v).constData()) != 0;
    };
    int rec = 0;
    for (const StoreRow& r : all) {
      const bool ok = put(rec, 0, r.isbn.isEmpty() ? QStringLiteral("0") : r.isbn) &&
                      put(rec, 1, QString::number(r.bookId)) &&
                      put(rec, 2, r.title.isEmpty() ? QStringLiteral("0") : r.title) &&
                      put(rec, 3, r.price.isEmpty() ? QStringLiteral("0") : r.price) &&
                      put(rec, 4, r.publisher.isEmpty() ? QStringLiteral("0") : r.publisher) &&
                      (r.stock ? put(rec, 5, QString::number(*r.stock)) : DBFWriteNULLAttribute(h.get(), rec, 5) != 0);
      if (!ok) return fail(QStringLiteral("文件“%1”第%2行不能写入。").arg(fi.fileName()).arg(rec + 1));
      ++rec;
    }
  }
  QFile::remove(fi.absolutePath() + QStringLiteral("/~") + fi.completeBaseName() + QStringLiteral(".tmp.cpg"));
  if (QFileInfo::exists(path) && !QFile::remove(path)) return fail(QStringLiteral("文件“%1”不能替换。").arg(fi.fileName()));
  if (!QFile::rename(temp, path)) return fail(QStringLiteral("文件“%1”不能写入。").arg(fi.fileName()));
  return true;
}

std::optional<QList<StoreRow>> readStoreTable(const QString& path, QString* error) {
  Dbf h = openDbf(path, "rb");
  if (!h) {
    if (error) *error = QStringLiteral("文件“%1”不能打开，或不是盘点机的数据文件(DBF)。").arg(fileLabel(path));
    return std::nullopt;
  }
  int idx[6];
  for (int i = 0; i < 6; ++i) {
    idx[i] = fieldIndex(h.get(), QString::fromUtf8(kStoreFields[i][0]));
    if (idx[i] < 0) {
      if (error) *error = QStringLiteral("文件“%1”不是盘点机的库存表(store)。").arg(fileLabel(path));
      return std::nullopt;
    }
  }
  QList<StoreRow> out;
  for (int r = 0; r < DBFGetRecordCount(h.get()); ++r) {
    if (DBFIsRecordDeleted(h.get(), r)) continue;
    StoreRow s;
    s.isbn = readText(h.get(), r, idx[0]);
    s.bookId = readText(h.get(), r, idx[1]).toLongLong();
    s.title = readText(h.get(), r, idx[2]);
    s.price = readText(h.get(), r, idx[3]);
    s.publisher = readText(h.get(), r, idx[4]);
    const QString stock = readText(h.get(), r, idx[5]);
    if (!stock.isEmpty()) s.stock = stock.toLongLong();
    out << s;
  }
  return out;
}

std::optional<QList<TerminalCount>> readCheckWorkbook(QSqlDatabase db, const QString& path, QString* error) {
  zandor::platform::SheetData data;
  if (!zandor::platform::readWorkbookSheet(path, QStringLiteral("check"), data, error)) return std::nullopt;
  const zandor::platform::SheetTable t(std::move(data));
  QList<TerminalCount> out;
  for (int r = 0; r < t.rowCount(); ++r) {
    const QString idText = t.text(r, QStringLiteral("内部序号")).trimmed();
    const auto count = wholeNumber(t.text(r, QStringLiteral("number")).trimmed());
    if (!count) {
      if (error) *error = QStringLiteral("文件“%1”第%2行的盘点数不是整数。").arg(fileLabel(path)).arg(r + 2);
      return std::nullopt;
    }
    TbtAdoQuery q(db);
    bool found = false;
    if (!idText.isEmpty()) {
      const auto id = wholeNumber(idText);
      if (!id) {
        if (error) *error = QStringLiteral("文件“%1”第%2行的内部序号不是整数。").arg(fileLabel(path)).arg(r + 2);
        return std::nullopt;
      }
      found = q.OpenSQL(QStringLiteral("select book_id, lib_position from vwbookinfo where book_id = ? limit 1"),
                        QVariantList{*id}) && !q.eof();
      if (!found)
        found = q.OpenSQL(QStringLiteral("select book_id, ''::text as lib_position from bas_bookinfo where book_id = ?"),
                          QVariantList{*id}) && !q.eof();
    } else {
      bool priceOk = false;
      const double price = t.text(r, QStringLiteral("price")).toDouble(&priceOk);
      found = priceOk &&
              q.OpenSQL(QStringLiteral("select b.book_id, (select s.lib_position from inv_libup s where s.book_id = b.book_id "
                                       "order by s.lib_no limit 1) as lib_position from bas_bookinfo b "
                                       "where b.isbn = ? and b.book_name = ? and b.price = ? order by b.book_id limit 1"),
                        QVariantList{t.text(r, QStringLiteral("isbn")).trimmed(),
                                     t.text(r, QStringLiteral("book_name")).trimmed(), price}) &&
              !q.eof();
    }
    if (!found) continue;
    const QString own = t.text(r, QStringLiteral("lib_position")).trimmed();
    out << TerminalCount{q.value(QStringLiteral("book_id")).toLongLong(), *count,
                         own.isEmpty() ? q.str(QStringLiteral("lib_position")).trimmed() : own, r + 2};
  }
  return out;
}

}  // namespace zandor::inventory
