#include "purchasing/StockList.h"

#include <QDateTime>
#include <iterator>

#include "foundation/Decimal.h"
#include "foundation/Query.h"
#include "platform/ddt/DdtFile.h"

namespace zandor::purchasing {

namespace {

const char* const kNotNumberMsg = "输入的数字不正确!";

QString idArray(const QList<long long>& ids) {
  QStringList s;
  s.reserve(ids.size());
  for (long long id : ids) s << QString::number(id);
  return u'{' + s.join(u',') + u'}';
}

struct Builder {
  StockListStatement st;
  QString error;

  void eq(const char* col, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    st.sql += QStringLiteral(" and %1 = ?").arg(QLatin1String(col));
    st.params << text.trimmed();
  }
  void contains(const char* col, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    st.sql += QStringLiteral(" and %1 ilike ?").arg(QLatin1String(col));
    st.params << likeContains(text.trimmed());
  }
  // a typed number, bound as a number; anything else stops the query
  void num(const char* col, const char* op, const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || !error.isEmpty()) return;
    bool ok = false;
    const Decimal d = Decimal::fromString(t, &ok);
    if (!ok) {
      error = QString::fromUtf8(kNotNumberMsg);
      return;
    }
    st.sql += QStringLiteral(" and %1 %2 ?::numeric").arg(QLatin1String(col), QLatin1String(op));
    st.params << d.toString();
  }
  // half-open: the to-date counts whole
  void dates(const char* col, const std::optional<QDate>& from, const std::optional<QDate>& to) {
    if (from) {
      st.sql += QStringLiteral(" and %1 >= ?").arg(QLatin1String(col));
      st.params << from->startOfDay();
    }
    if (to) {
      st.sql += QStringLiteral(" and %1 < ?").arg(QLatin1String(col));
      st.params << to->addDays(1).startOfDay();
    }
  }
};

const char* const kSortColumns[] = {"isbn",         "book_name",   "publish",    "lib desc",  "price",
                                    "discount",     "lib_position", "lib_low",    "busi_class", "publish_date",
                                    "isbn_class",   "goods_class", "build_time", "sts_time desc", "self_no"};

}  // namespace

const QStringList& stockListSortItems() {
  static const QStringList items{QStringLiteral("ISBN"),     QStringLiteral("书名"),       QStringLiteral("版别"),
                                 QStringLiteral("库存数量"), QStringLiteral("价格"),       QStringLiteral("折扣"),
                                 QStringLiteral("货位号"),   QStringLiteral("库存下限"),   QStringLiteral("统计分类"),
                                 QStringLiteral("出版日期"), QStringLiteral("ISBN分类"),   QStringLiteral("商品类别"),
                                 QStringLiteral("书目建立时间"), QStringLiteral("最后进货时间"), QStringLiteral("自编码")};
  return items;
}

bool buildStockListQuery(const StockListFilter& f, StockListStatement* st, QString* error) {
  Builder b;
  b.st.sql = QStringLiteral("select * from VIEW_INV_LIBLIST where allowuse = 1");
  const QString book = f.book.trimmed().toUpper();
  if (!book.isEmpty()) {
    // a typed letter means pinyin initials, anything else the title
    const ushort c = book.at(0).unicode();
    b.contains(c >= u'A' && c <= u'z' ? "name_jp" : "book_name", book);
  }
  b.contains("isbn", f.isbn.trimmed().toUpper());
  b.contains("author", f.author);
  b.num("price", "=", f.price);
  b.num("discount", "=", f.discount);
  b.num("lib", ">=", f.libFrom);
  b.num("lib", "<", f.libTo);
  b.num("fint2", ">=", f.totalFrom);
  b.num("fint2", "<", f.totalTo);
  b.num("discount", ">=", f.discountFrom);
  b.num("discount", "<", f.discountTo);
  b.num("price", ">=", f.priceFrom);
  b.num("price", "<", f.priceTo);
  b.num("book_id", ">=", f.idFrom);
  b.num("book_id", "<", f.idTo);
  b.eq("publish", f.publish);
  b.eq("busi_class", f.busiClass);
  b.eq("store_no", f.storeNo);
  b.eq("goods_class", f.goodsClass);
  b.num("lib_no", "=", f.libNo);
  b.contains("lib_position", f.shelf);
  b.eq("client_id", f.clientId);
  b.contains("self_no", f.selfNo);
  b.dates("publish_date", f.publishFrom, f.publishTo);
  b.dates("build_time", f.buildFrom, f.buildTo);
  b.dates("sts_time", f.receiptFrom, f.receiptTo);
  if (f.shortage) b.st.sql += QStringLiteral(" and lib < lib_low");
  if (!b.error.isEmpty()) {
    *error = b.error;
    return false;
  }
  // a stable order last, so equal sort keys list the same way every time
  if (f.sort >= 0 && f.sort < static_cast<int>(std::size(kSortColumns)))
    b.st.sql += QStringLiteral(" order by %1, book_id, lib_no, store_no").arg(QLatin1String(kSortColumns[f.sort]));
  else
    b.st.sql += QStringLiteral(" order by book_id, lib_no, store_no");
  *st = b.st;
  return true;
}

bool refreshTotalStock(const QList<long long>& ids, int defaultLibNo) {
  if (ids.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery q;
  const bool ok =
      q.RunSQLMsg(QStringLiteral("update bas_bookinfo b set "
                                 "fint2 = coalesce((select sum(s.lib) from inv_libup s where s.book_id = b.book_id), 0), "
                                 "fint3 = coalesce((select sum(s.lib) from inv_libup s where s.book_id = b.book_id "
                                 "and s.lib_no = ?), 0) where b.book_id = any(?::integer[])"),
                  QVariantList{defaultLibNo, idArray(ids)}) &&
      q.RunSQLMsg(QStringLiteral("update inv_libup u set fint3 = b.fint2, fint4 = b.fint3 from bas_bookinfo b "
                                 "where b.book_id = u.book_id and u.book_id = any(?::integer[])"),
                  QVariantList{idArray(ids)});
  return ok && t.commit();
}

int changeShelf(long long bookId, int libNo, const QString& storeNo, const QString& position) {
  TbtAdoQuery q;
  if (!q.RunSQLMsg(QStringLiteral("update inv_libup set lib_position = ?, lastuptime = getdate() "
                                  "where book_id = ? and lib_no = ? and store_no = ?"),
                   QVariantList{position.trimmed(), bookId, libNo, storeNo}))
    return -1;
  return q.rowsAffected();
}

bool disableBook(long long bookId) {
  TbtAdoQuery q;
  return q.RunSQLMsg(QStringLiteral("update bas_bookinfo set allowuse = 0, lastuptime = getdate() where book_id = ?"),
                     QVariantList{bookId});
}

bool regetCostDiscounts(const QList<long long>& ids, int libNo) {
  if (ids.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery q;
  const bool ok = q.RunSQLMsg(QStringLiteral("select REGET_INVDISCOUNT(b.id::text, ?) from "
                                             "(select distinct id from unnest(?::integer[]) u(id)) b"),
                              QVariantList{libNo, idArray(ids)});
  return ok && t.commit();
}

bool writeStockListDdt(const QVector<StockDdtRow>& rows, const QString& path, QString* error) {
  using namespace zandor::platform;
  const QVector<DdtField> fields{{QStringLiteral("BOOK_ID"), DdtType::Integer, 0, false},
                                 {QStringLiteral("ISBN"), DdtType::Text, 20, false},
                                 {QStringLiteral("BOOK_NAME"), DdtType::Text, 100, false},
                                 {QStringLiteral("PUBLISH"), DdtType::Text, 20, false},
                                 {QStringLiteral("PRICE"), DdtType::Decimal, 0, false},
                                 {QStringLiteral("NUMBER"), DdtType::Integer, 0, false}};
  DdtWriter w;
  bool ok = w.open(path, QStringLiteral("lines"), fields);
  for (int i = 0; ok && i < rows.size(); ++i) {
    const StockDdtRow& r = rows[i];
    ok = w.writeRow({QVariant(static_cast<qint64>(r.bookId)), r.isbn, r.bookName, r.publish,
                     r.price.isEmpty() ? QVariant() : QVariant(r.price), QVariant(static_cast<qint64>(r.number))});
  }
  ok = ok && w.finish();
  if (!ok && error) *error = w.errorString();
  return ok;
}

QString stockListDdtName(const QDate& day) {
  return QStringLiteral("库存查询") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".ddt");
}

}  // namespace zandor::purchasing
