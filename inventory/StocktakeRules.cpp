#include "inventory/StocktakeRules.h"

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::inventory {

namespace {
// The mode row, locked for the rest of the transaction: two workstations
// beginning or ending at once queue here, and the second sees the first's result.
std::optional<QString> lockedMode(QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'check' for update"))) return std::nullopt;
  return q.eof() ? QString() : q.str(QStringLiteral("value1")).trimmed();
}

StocktakeResult failed(zandor::db::Transaction& tx, const QString& message) {
  tx.rollback();
  return {false, message};
}
}  // namespace

StocktakeMode stocktakeMode(QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'check'")) || q.eof())
    return StocktakeMode::Unknown;
  const QString v = q.str(QStringLiteral("value1")).trimmed();
  if (v == QStringLiteral("check")) return StocktakeMode::Running;
  if (v == QStringLiteral("uncheck")) return StocktakeMode::Idle;
  return StocktakeMode::Unknown;
}

QString cutToGbkBytes(const QString& text, int bytes) {
  QString out;
  int used = 0;
  for (const QChar c : text) {
    const int w = c.unicode() < 0x80 ? 1 : 2;
    if (used + w > bytes) break;
    used += w;
    out += c;
  }
  return out;
}

StocktakeResult beginStocktake(QSqlDatabase db, const QString& operatorName) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  const std::optional<QString> mode = lockedMode(db);
  if (!mode) return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  if (*mode == QStringLiteral("check")) return failed(tx, QStringLiteral("盘点已经开始，不能重复开始盘点！"));
  TbtAdoQuery q(db);
  // without the snapshot the count could not be compared or undone
  if (!q.RunSQL(QStringLiteral("update inv_libup set lib_check = lib")))
    return failed(tx, QStringLiteral("有部分书库存量太大，请先对这部分书进行盘点！"));
  if (!q.RunSQL(QStringLiteral("update sys_config set value1 = 'check' where key1 = 'check'")) ||
      !q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                               "values ('开始盘点', '***开始盘点***', ?, getdate())"),
                QVariantList{operatorName}))
    return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  return {true, {}};
}

StocktakeResult endStocktake(QSqlDatabase db, const StocktakeEnd& end) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  const std::optional<QString> mode = lockedMode(db);
  if (!mode) return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  if (*mode != QStringLiteral("check")) return failed(tx, QStringLiteral("还没有开始盘点，不能结束盘点！"));
  TbtAdoQuery q(db);
  auto run = [&q](const QString& sql, const QVariantList& params = {}) { return q.RunSQL(sql, params); };
  // the counted (book, warehouse) pairs of the shop, with what they add:
  // every count, every shelf ("*" + shelf, one after another in line
  // order) and the discount of the last line
  const QString counted = QStringLiteral(
      "select c.book_id, c.lib_no, sum(c.number) as qty, "
      "       string_agg(case when coalesce(trim(c.lib_position), '') in ('', '0') then coalesce(c.lib_position, '') "
      "                       else left('*' || trim(c.lib_position), 40) end, '' order by c.order_no, c.seq_no) as pos, "
      "       (array_agg(c.discount order by c.order_no desc, c.seq_no desc))[1] as discount "
      "  from vwinv_checkdetail1 c join bas_bookinfo b on b.book_id = c.book_id "
      " where c.store_no = ? and c.invflag = '0' and c.lib_no is not null "
      " group by c.book_id, c.lib_no");
  bool ok = run(QStringLiteral("update inv_check set invdate = getdate() where invflag = '0'"));
  if (ok && end.full) {
    ok = end.libNo ? run(QStringLiteral("update inv_libup set lib = 0, lib_position = '' where store_no = ? and lib_no = ?"),
                         {end.shop, *end.libNo})
                   : run(QStringLiteral("update inv_libup set lib = 0, lib_position = '' where store_no = ?"), {end.shop});
  }
  // a counted book the warehouse had no row for keeps its count
  ok = ok && run(QStringLiteral("insert into inv_libup (book_id, lib_no, store_no, lib, discount, sts, trans_flag, lastuptime) "
                                "select c.book_id, c.lib_no, ?, 0, coalesce(c.discount, 0.65), '0', '0', getdate() "
                                "  from (") + counted + QStringLiteral(") c on conflict do nothing"),
                 {end.shop, end.shop});
  if (ok && !end.full)
    ok = run(QStringLiteral("update inv_libup u set lib = 0, sts = '0', lib_position = '' from (") + counted +
                 QStringLiteral(") c where u.store_no = ? and u.book_id = c.book_id and u.lib_no = c.lib_no"),
             {end.shop, end.shop});
  ok = ok && run(QStringLiteral("update inv_libup u set lib = coalesce(u.lib, 0) + c.qty, ftime1 = getdate(), "
                                "lastuptime = getdate(), sts = '0', "
                                "lib_position = left(coalesce(u.lib_position, '') || c.pos, 60), discount = c.discount "
                                "from (") + counted +
                     QStringLiteral(") c where u.store_no = ? and u.book_id = c.book_id and u.lib_no = c.lib_no"),
                 {end.shop, end.shop});
  ok = ok && run(QStringLiteral("update inv_checkdetail1 set invflag = '1' where invflag = '0'")) &&
       run(QStringLiteral("update inv_check set invflag = '1' where invflag = '0'"));
  if (ok && end.full) ok = run(QStringLiteral("update inv_libup set fint4 = lib_check"));
  const QString kind = end.full ? QStringLiteral("结束全部盘点") : QStringLiteral("结束部分盘点");
  ok = ok && run(QStringLiteral("update sys_config set value1 = 'uncheck' where key1 = 'check'")) &&
       run(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
           {cutToGbkBytes(kind + end.operatorName, 20), QStringLiteral("***") + kind + QStringLiteral("***"),
            end.operatorName});
  if (!ok) return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  return {true, {}};
}

CountStock countStock(QSqlDatabase db, long long bookId, int libNo, const QString& shop) {
  CountStock s;
  TbtAdoQuery q(db);
  if (q.OpenSQL(QStringLiteral("select lib, discount from inv_libup where book_id = ? and lib_no = ? and store_no = ?"),
                QVariantList{bookId, libNo, shop}) &&
      !q.eof()) {
    s.qty = q.value(QStringLiteral("lib")).toLongLong();
    if (!q.isNull(QStringLiteral("discount"))) s.discount = q.str(QStringLiteral("discount"));
  }
  if (q.OpenSQL(QStringLiteral("select price from bas_bookinfo where book_id = ?"), QVariantList{bookId}) && !q.eof() &&
      !q.isNull(QStringLiteral("price")))
    s.price = q.str(QStringLiteral("price"));
  return s;
}

}  // namespace zandor::inventory
