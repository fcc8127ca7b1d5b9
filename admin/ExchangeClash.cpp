/*
 * Builds the Chinese message shown when received rows carry keys that this site's own rows hold.
 * The table name picks a caption and a remedy, each key is looked up in this site's database to
 * give a name the clerk can recognise, and the parts are joined into one text. It only reads: a
 * lookup that fails or finds nothing falls back to the bare key, so the message still comes out.
 */
#include "admin/ExchangeClash.h"

#include "foundation/Query.h"

namespace zandor::admin {

namespace {

struct ClashKind {
  const char* table;
  const char* caption;  // what the clerk calls the rows
  const char* remedy;   // the window that clears it ("再交换。" or "再转入。" follows)
};

const char* const kBookRemedy =
    "请在本店的 图书资料 → 批量设定 里用“更新id-10000000”把这些图书移入本分店的内部序号范围"
    "（未交换过的分店在 系统设置 → 6.连锁设置 里重新“保存代码设置”也会这样做），";
const char* const kBillRemedy =
    "请在本店的 系统设置 → 6.连锁设置 里用本店的分店代码“保存代码设置”，本店的单据会改用本分店的单据号"
    "（原单据号仍可查到），";

// A table missing here is reported as a bill, with kBillRemedy.
const ClashKind kKinds[] = {
    {"BAS_BOOKINFO", "图书资料", kBookRemedy},
    {"INV_LIBUP", "库存", kBookRemedy},
    {"BAS_BARCODE", "图书子条码", kBookRemedy},
    {"BAS_CLIENT", "客户资料", "请在本店的 客户资料 窗口把这些客户改用别的编码，"},
    {"BAS_PROVIDE", "供应商资料", "请在本店的 供应商资料 窗口把这些供应商改用别的编码，"},
    {"BAS_MEMBER", "会员资料", "请在本店的 会员资料 窗口把这些会员改用别的会员号，"},
};

// A book as the clerk knows it: its title and ISBN, then the id.
QString bookNamed(QSqlDatabase db, const QString& id) {
  // The id is compared as text, so a key that is no number finds no row instead of failing a cast.
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select coalesce(book_name, '') as name, coalesce(isbn, '') as isbn "
                                "from bas_bookinfo where book_id::text = ?"),
                 {id}) ||
      q.eof())
    return QStringLiteral("内部序号") + id;
  const QString isbn = q.str(QStringLiteral("isbn")).trimmed();
  return QStringLiteral("《") + q.str(QStringLiteral("name")).trimmed() + QStringLiteral("》") +
         (isbn.isEmpty() ? QString() : QStringLiteral("，ISBN ") + isbn) + QStringLiteral("，内部序号") + id;
}

// A client, supplier or member: the code and the name.
QString partnerNamed(QSqlDatabase db, const QString& table, const QString& key) {
  // A table name cannot be a bound parameter, so it goes into the text; only tables listed in
  // kKinds get this far.
  const QString sql = table == QLatin1String("BAS_MEMBER")
                          ? QStringLiteral("select name from bas_member where member_id = ?")
                          : QStringLiteral("select name from %1 where client_no = ?").arg(table.toLower());
  TbtQuery q(db);
  if (q.OpenSQL(sql, {key}) && !q.eof() && !q.value(0).toString().trimmed().isEmpty())
    return key + QLatin1Char(' ') + q.value(0).toString().trimmed();
  return key;
}

}  // namespace

QString ownRowsHeldText(QSqlDatabase db, const QString& table, const QStringList& keys, bool dump) {
  const ClashKind* kind = nullptr;
  for (const ClashKind& k : kKinds)
    if (table == QLatin1String(k.table)) kind = &k;
  QStringList named;
  for (const QString& key : keys) {
    // A stock key such as "10000005/2" is split at the slash: book 10000005, warehouse 2.
    if (table == QLatin1String("BAS_BOOKINFO") || table == QLatin1String("BAS_BARCODE"))
      named << bookNamed(db, key);
    else if (table == QLatin1String("INV_LIBUP"))
      named << bookNamed(db, key.section(QLatin1Char('/'), 0, 0)) + QStringLiteral("在") +
                   key.section(QLatin1Char('/'), 1) + QStringLiteral("号仓库的库存");
    else if (kind)
      named << partnerNamed(db, table, key);
    else
      named << QStringLiteral("单据号") + key.section(QLatin1Char('/'), 0, 0);
  }
  // Keys "B1/1" and "B1/2" are two lines of one bill and both become 单据号B1, which is then named
  // once.
  named.removeDuplicates();
  const QString caption = kind ? QString::fromUtf8(kind->caption) : QStringLiteral("单据");
  // the exchange's words, or 数据转入's
  const QString stop = dump ? QStringLiteral("数据转入已停止：转入") : QStringLiteral("数据交换终止：收到");
  const QString road = dump ? QStringLiteral("转入") : QStringLiteral("交换");
  // One arg() call fills all four places in a single pass, so a "%1" inside a book title stays as
  // it is.
  return QStringLiteral("%1的%2里有与本店自己的%2同号的（%3），本店的数据不会被覆盖，这次%4的数据一条也没有写入。")
             .arg(stop, caption, named.join(QStringLiteral("；")), road) +
         QString::fromUtf8(kind ? kind->remedy : kBillRemedy) + QStringLiteral("再") + road + QStringLiteral("。");
}

}  // namespace zandor::admin
