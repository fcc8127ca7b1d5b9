#include "admin/TableFiles.h"
#include "admin/ReceivedRows.h"
#include "admin/TouchedAccounts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHash>
#include <QSet>

#include "foundation/BulkStep.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/Query.h"
#include "platform/ddt/DdtFile.h"
#include "platform/files/Files.h"

namespace zandor::admin {

using platform::DdtField;
using platform::DdtReader;
using platform::DdtType;
using platform::DdtWriter;

namespace {

TableFileEntry e(const char* box, const char* caption, const char* table, const char* filter, const char* folder,
                 const char* name, int column) {
  return {QString::fromLatin1(box),    QString::fromUtf8(caption), QString::fromLatin1(table),
          QString::fromLatin1(filter), QString::fromUtf8(folder),  QString::fromUtf8(name), column};
}

struct Column {
  DdtField field;
  bool identity = false;
};

// The table's columns as file fields, in table order. Derived search
// columns (arrays) stay behind: the rules of the receiving database make them.
// `identity`: the reading database fills it itself: row numbers, and the
// stock booking number (a line read is booked when it is read; the number
// another database drew would order it among this one's counts by that
// database's count of bookings).
bool tableColumns(QSqlDatabase db, const QString& table, QVector<Column>& out, QString* error) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select column_name::text as name, data_type::text as dt, "
                                "coalesce(character_maximum_length, 0) as len, "
                                "(is_identity = 'YES' or is_generated = 'ALWAYS' or column_name = 'stock_seq') as ident "
                                "from information_schema.columns where table_schema = current_schema() "
                                "and table_name = ? order by ordinal_position"),
                 {table.toLower()}) ||
      q.isEmpty()) {
    if (error) *error = QStringLiteral("系统数据出错:") + table;
    return false;
  }
  for (; !q.eof(); q.next()) {
    const QString dt = q.str(QStringLiteral("dt"));
    Column c;
    c.field.name = q.str(QStringLiteral("name")).toUpper();
    c.identity = q.value(QStringLiteral("ident")).toBool();
    if (dt == QLatin1String("ARRAY") || dt == QLatin1String("USER-DEFINED")) continue;
    if (dt.contains(QLatin1String("char")) || dt == QLatin1String("text")) {
      c.field.type = DdtType::Text;
      c.field.size = q.toInt(QStringLiteral("len"));
    } else if (dt == QLatin1String("integer") || dt == QLatin1String("smallint") || dt == QLatin1String("bigint")) {
      c.field.type = DdtType::Integer;
    } else if (dt == QLatin1String("numeric")) {
      c.field.type = DdtType::Decimal;
    } else if (dt == QLatin1String("double precision") || dt == QLatin1String("real")) {
      c.field.type = DdtType::Float;
    } else if (dt == QLatin1String("boolean")) {
      c.field.type = DdtType::Boolean;
    } else if (dt == QLatin1String("date")) {
      c.field.type = DdtType::Date;
    } else if (dt.startsWith(QLatin1String("timestamp"))) {
      c.field.type = DdtType::DateTime;
    } else if (dt.startsWith(QLatin1String("time"))) {
      c.field.type = DdtType::Time;
    } else if (dt == QLatin1String("bytea")) {
      c.field.type = DdtType::Bytes;
    } else {
      c.field.type = DdtType::Text;
    }
    out << c;
  }
  return true;
}

QVariant toFileValue(const DdtField& f, const QVariant& v) {
  if (v.isNull()) return {};
  switch (f.type) {
    case DdtType::Integer: return QVariant(v.toLongLong());
    case DdtType::Decimal: return QVariant(Decimal::fromVariant(v).toString());
    case DdtType::Float: return QVariant(v.toDouble());
    case DdtType::Boolean: return QVariant(v.toBool());
    case DdtType::Date: return QVariant(v.toDate());
    case DdtType::DateTime: return QVariant(v.toDateTime());
    case DdtType::Time: return QVariant(v.toTime());
    case DdtType::Bytes: return QVariant(v.toByteArray());
    case DdtType::Text: break;
  }
  return QVariant(v.toString());
}

QString displayName(const QString& path) { return QDir::toNativeSeparators(path); }

// The books, clients and suppliers this site merged away or renumbered (its
// deletion log with the new key), oldest first, travel beside every table
// file of an export as one file of their own: a site that reads the tables
// makes the same merges and renumbers first, as the exchange and 数据转入
// do, or the rows that name the new key would count beside the old record.
const char* const kRenamesFolder = "资料系统";
const char* const kRenamesName = "改号记录";
const char* const kRenamesTable = "sys_exchdel";

bool exportRenames(QSqlDatabase db, const TableExportOptions& o, QString* error) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select upper(tbl) as tbl, key1, key2 from sys_exchdel "
                                "where upper(tbl) in ('BAS_BOOKINFO', 'BAS_CLIENT', 'BAS_PROVIDE') "
                                "and coalesce(key2, '') <> '' order by id"))) {
    if (error) *error = QStringLiteral("系统数据出错:") + QString::fromLatin1(kRenamesTable);
    return false;
  }
  QString err;
  const QString sub = platform::ensureSubFolder(o.exportFolder, QString::fromUtf8(kRenamesFolder), &err);
  const QString file = sub.isEmpty() ? QString()
                                     : platform::fileInFolder(sub, QString::fromUtf8(kRenamesName) + o.dateText +
                                                                       QStringLiteral(".ddt"));
  if (file.isEmpty()) {
    if (error) *error = err;
    return false;
  }
  DdtWriter w;
  const QVector<DdtField> fields = {{QStringLiteral("TBL"), DdtType::Text, 30, true},
                                    {QStringLiteral("KEY1"), DdtType::Text, 60, true},
                                    {QStringLiteral("KEY2"), DdtType::Text, 60, true}};
  bool ok = w.open(file, QString::fromLatin1(kRenamesTable), fields);
  for (; ok && !q.eof(); q.next())
    ok = w.writeRow({q.str(QStringLiteral("tbl")), q.str(QStringLiteral("key1")), q.str(QStringLiteral("key2"))});
  if (ok && w.finish()) return true;
  if (error) *error = w.errorString();
  return false;
}

// The renames file written with the table file `path`: the same export
// folder and date.
QString renamesFileBeside(const QString& path) {
  const QFileInfo fi(path);
  static const QRegularExpression trailingDigits(QStringLiteral("[0-9]*$"));
  const QString date = trailingDigits.match(fi.completeBaseName()).captured(0);
  QDir base = fi.dir();
  base.cdUp();
  return base.filePath(QString::fromUtf8(kRenamesFolder) + QLatin1Char('/') + QString::fromUtf8(kRenamesName) + date +
                       QStringLiteral(".ddt"));
}

// Tables whose rows name no book, client or supplier.
bool namesNoRenamedRecord(const QString& table) {
  return table == QLatin1String("pub_dict") || table == QLatin1String("sys_lognew") ||
         table == QLatin1String("bas_member") || table == QLatin1String("sal_addmoney");
}

struct Renames {
  QStringList tables;  // in order of first appearance
  QHash<QString, QStringList> oldKeys, newKeys;
};

// At a site of a chain, the other site's merges and renumbers that came with
// `path`, read before the transaction. A file without its renames is
// refused there: the read could not tell a renumbered record from a new one.
bool readRenames(QSqlDatabase db, const TableFileEntry& entry, const QString& path, Renames& out, QString* error) {
  if (namesNoRenamedRecord(entry.table)) return true;
  TbtQuery site(db);
  if (!site.OpenSQL(QStringLiteral("select zandor_site_code() is not null"))) {
    *error = site.lastError();
    return false;
  }
  if (!site.value(0).toBool()) return true;
  const QString file = renamesFileBeside(path);
  DdtReader rd;
  if (!QFileInfo::exists(file) || !rd.open(file) ||
      rd.tableName().compare(QString::fromLatin1(kRenamesTable), Qt::CaseInsensitive) != 0) {
    *error = QStringLiteral("文件 ") + displayName(path) + QStringLiteral(" 不能导入：缺少同一次导出的改号记录 ") +
             displayName(file) +
             QStringLiteral("。其他门店合并或改号过的图书、客户、供应商须先在本店照样合并或改号，否则它们的资料和库存会重复计算；"
                            "请把导出的整个文件夹复制过来再导入。");
    return false;
  }
  const int tbl = rd.fieldIndex(QStringLiteral("tbl")), k1 = rd.fieldIndex(QStringLiteral("key1")),
            k2 = rd.fieldIndex(QStringLiteral("key2"));
  QVariantList row;
  while (tbl >= 0 && k1 >= 0 && k2 >= 0 && rd.readRow(row)) {
    const QString t = row.value(tbl).toString().toUpper();
    if (!out.tables.contains(t)) out.tables << t;
    out.oldKeys[t] << row.value(k1).toString();
    out.newKeys[t] << row.value(k2).toString();
  }
  if (rd.hasError() || tbl < 0 || k1 < 0 || k2 < 0) {
    *error = QStringLiteral("文件 ") + displayName(file) + QStringLiteral(" 不能导入：") +
             (rd.hasError() ? rd.errorString() : QStringLiteral("缺少字段。"));
    return false;
  }
  return true;
}

}  // namespace

const QVector<TableFileEntry>& tableFileEntries() {
  static const QVector<TableFileEntry> t = {
      e("cbxbas_bookinfo", "图书资料", "bas_bookinfo", "build_time", "资料系统", "图书资料", 1),
      e("cbxbas_client", "客户资料", "bas_client", "build_date", "资料系统", "客户资料", 1),
      e("cbxbas_provide", "供应商资料", "bas_provide", "build_date", "资料系统", "供应商资料", 1),
      e("cbxbas_member", "会员资料", "bas_member", "build_time", "资料系统", "会员资料", 1),
      e("cbxsal_addmoney", "充值单", "sal_addmoney", "order_date", "资料系统", "会员充值单", 1),
      e("cbxInv_libup", "所有库存", "inv_libup", "lib_no", "所有库存", "所有库存", 1),
      e("cbxsys_lognew", "系统日志", "sys_lognew", "op_date", "资料系统", "系统日志", 1),
      e("cbxpub_dict", "统计分类设置", "pub_dict", "", "资料系统", "统计分类设置", 1),
      e("cbxpur_loadmaster", "进货进退主表", "pur_loadmaster", "order_date", "采购", "进货进退主表", 2),
      e("cbxpur_loaddetail", "进货进退明细", "pur_loaddetail", "order_dated", "采购", "进货进退明细", 2),
      e("cbxpur_ordermaster", "报订单主表", "pur_ordermaster", "order_date", "采购", "报订单主表", 2),
      e("cbxpur_orderdetail", "报订单明细", "pur_orderdetail", "order_dated", "采购", "报订单明细", 2),
      e("cbxsal_sellmaster", "销售销退主表", "sal_sellmaster", "order_date", "销售", "销售销退主表", 2),
      e("cbxsal_selldetail", "销售销退明细", "sal_selldetail", "order_dated", "销售", "销售销退明细", 2),
      e("cbxsal_ordermaster", "收订单主表", "sal_ordermaster", "order_date", "销售", "收订单主表", 2),
      e("cbxsal_orderdetail", "收订单明细", "sal_orderdetail", "order_dated", "销售", "收订单明细", 2),
      e("cbxarp_pay", "付款单主表", "arp_pay", "billdate", "结算", "付款单主表", 3),
      e("cbxarp_paydetail", "付款单明细", "arp_paydetail", "order_dated", "结算", "付款单明细", 3),
      e("cbxarp_rece", "收款单主表", "arp_rece", "billdate", "结算", "收款单主表", 3),
      e("cbxarp_recedetail", "收款单明细", "arp_recedetail", "order_dated", "结算", "收款单明细", 3),
      e("cbxinv_check", "盘点单主表", "inv_check", "order_date", "库存", "盘点单主表", 3),
      e("cbxinv_checkdetail", "盘点单明细", "inv_checkdetail1", "order_dated", "库存", "盘点单明细", 3),
      e("cbxinv_exchmaster", "调拨单主表", "inv_exchmaster", "order_date", "库存", "调拨单主表", 3),
      e("cbxinv_exchdetail", "调拨单明细", "inv_exchdetail", "order_dated", "库存", "调拨单明细", 3),
      e("cbxsal_hiremaster", "租书还书主表", "sal_hiremaster", "order_date", "库存", "租书还书主表", 3),
      e("cbxsal_hiredetail", "租书还书明细", "sal_hiredetail", "order_dated", "库存", "租书还书明细", 3),
  };
  return t;
}

const TableFileEntry* tableFileEntry(const QString& box) {
  for (const auto& t : tableFileEntries())
    if (t.box == box) return &t;
  return nullptr;
}

qint64 exportTableFile(QSqlDatabase db, const QString& table, const QString& filterColumn,
                       const TableExportOptions& o, const QString& folder, const QString& name, QString* path,
                       QString* error) {
  QVector<Column> cols;
  if (!tableColumns(db, table, cols, error)) return -1;
  QString where;
  QVariantList params;
  const bool stock = table == QLatin1String("inv_libup");
  if (!o.noTimeFilter) {
    if (stock) {
      where = QStringLiteral(" where lib_no = ?");
      params << o.stockLib;
      if (o.stockOnlyChanged) {
        where += QStringLiteral(" and lastuptime >= ? and lastuptime < ?");
        params << o.from << o.to.addSecs(1);
      }
    } else if (!filterColumn.isEmpty()) {
      where = QStringLiteral(" where ") + filterColumn + QStringLiteral(" >= ? and ") + filterColumn +
              QStringLiteral(" < ?");
      params << o.from << o.to.addSecs(1);
    }
  }
  QStringList names;
  QVector<DdtField> fields;
  for (const Column& c : cols) {
    names << c.field.name.toLower();
    fields << c.field;
  }
  // A row of a table whose rows carry the department of the site that made
  // them leaves with it: one made before the database stamped it would
  // count as made at the site that reads the file.
  QStringList picked = names;
  {
    TbtQuery own(db);
    if (names.contains(QStringLiteral("store_no1")) &&
        own.OpenSQL(QStringLiteral("select exists (select 1 from pg_trigger where tgrelid = to_regclass(?) "
                                   "and tgname = 'tr_exchange_dept')"),
                    {table}) &&
        own.value(0).toBool())
      picked[names.indexOf(QStringLiteral("store_no1"))] =
          QStringLiteral("coalesce(nullif(store_no1, ''), zandor_site_code())");
  }
  // A bill leaves without what a cleanup of this site's settlements carried
  // on it (PAID_CARRIED): that part is this site's own, and the site that
  // reads the file may hold the cleaned receipts themselves.
  const QString side = table.compare(QLatin1String("sal_sellmaster"), Qt::CaseInsensitive) == 0   ? QStringLiteral("S")
                       : table.compare(QLatin1String("pur_loadmaster"), Qt::CaseInsensitive) == 0 ? QStringLiteral("P")
                                                                                                  : QString();
  if (!side.isEmpty() && names.contains(QStringLiteral("paid")))
    picked[names.indexOf(QStringLiteral("paid"))] =
        QStringLiteral("paid - coalesce((select c.amount from paid_carried c where c.side = '%1' "
                       "and c.order_no = %2.order_no), 0)")
            .arg(side, table);
  db::Transaction tx(db);
  // Rows stream through a cursor, a batch at a time, so a large table never
  // sits in memory. A cursor takes no bound values, so the selection is
  // made first into a work table of this transaction.
  TbtQuery cur(db);
  // The rows and the renames beside them are one picture (an export of
  // several tables has made its transaction so already).
  if (!tx.isJoined() && !cur.RunSQL(QStringLiteral("set transaction isolation level repeatable read"))) {
    if (error) *error = QStringLiteral("系统数据出错:") + table;
    return -1;
  }
  if (!cur.RunSQL(QStringLiteral("create temp table zx_export on commit drop as select ") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(" from ") + table + QStringLiteral(" with no data")) ||
      !cur.RunSQL(QStringLiteral("insert into zx_export select ") + picked.join(QStringLiteral(", ")) +
                      QStringLiteral(" from ") + table + where,
                  params)) {
    if (error) *error = QStringLiteral("系统数据出错:") + table;
    return -1;
  }
  // Within an export of several tables (one transaction) the next table
  // makes its own work table and cursor.
  if (cur.rowsAffected() <= 0) {
    if (!cur.RunSQL(QStringLiteral("drop table zx_export"))) return -1;
    tx.commit();
    return 0;
  }
  if (!cur.RunSQL(QStringLiteral("declare zx_x no scroll cursor for select * from zx_export"))) {
    if (error) *error = QStringLiteral("系统数据出错:") + table;
    return -1;
  }
  QString err;
  const QString sub = platform::ensureSubFolder(o.exportFolder, folder, &err);
  const QString file = sub.isEmpty() ? QString() : platform::fileInFolder(sub, name + o.dateText + QStringLiteral(".ddt"));
  if (file.isEmpty()) {
    if (error) *error = err;
    return -1;
  }
  DdtWriter w;
  if (!w.open(file, table, fields)) {
    if (error) *error = w.errorString();
    return -1;
  }
  for (;;) {
    TbtQuery f(db);
    if (!f.OpenSQL(QStringLiteral("fetch forward 5000 from zx_x"))) {
      if (error) *error = QStringLiteral("系统数据出错:") + table;
      return -1;
    }
    if (f.isEmpty()) break;
    for (; !f.eof(); f.next()) {
      QVariantList row;
      row.reserve(fields.size());
      for (int i = 0; i < fields.size(); ++i) row << toFileValue(fields[i], f.value(i));
      if (!w.writeRow(row)) {
        if (error) *error = w.errorString();
        return -1;
      }
    }
  }
  if (!w.finish()) {
    if (error) *error = w.errorString();
    return -1;
  }
  if (!exportRenames(db, o, error)) return -1;
  if (!cur.RunSQL(QStringLiteral("close zx_x")) || !cur.RunSQL(QStringLiteral("drop table zx_export"))) {
    if (error) *error = QStringLiteral("系统数据出错:") + table;
    return -1;
  }
  tx.commit();
  if (path) *path = file;
  return w.rowCount();
}

QStringList exportTableFiles(QSqlDatabase db, const QStringList& boxes, const TableExportOptions& o,
                             const QString& operatorName, QString* error) {
  QStringList lines;
  // Every file of the export and the renames beside them are one picture:
  // a merge made between two tables would otherwise reach the reader as a
  // book file from before it and lines from after it.
  db::Transaction tx(db);
  TbtQuery picture(db);
  if (!tx.isJoined() && !picture.RunSQL(QStringLiteral("set transaction isolation level repeatable read"))) {
    if (error) *error = picture.lastError();
    return lines;
  }
  auto one = [&](const QString& table, const QString& filter, const QString& folder, const QString& name) {
    const qint64 n = exportTableFile(db, table, filter, o, folder, name, nullptr, error);
    if (n < 0) return false;
    if (n == 0) return true;
    TbtQuery log(db);
    log.RunSQL(QStringLiteral("insert into sys_lognew(OP_TYPE,ORDER_NO,op_name,OP_DATE) values('单表数据导出', ?, ?, getdate())"),
               {name, operatorName});
    lines << QString::number(lines.size() + 1) + QLatin1Char('.') + name + QStringLiteral("已成功导出!");
    return true;
  };
  for (const auto& t : tableFileEntries()) {
    if (!boxes.contains(t.box)) continue;
    if (t.box == QLatin1String("cbxinv_checkdetail")) {
      // the old count lines travel too where a database still has them
      TbtQuery has(db);
      if (has.OpenSQL(QStringLiteral("select to_regclass('inv_checkdetail') is not null")) && has.value(0).toBool() &&
          !one(QStringLiteral("inv_checkdetail"), t.filterColumn, t.folder, QStringLiteral("盘点单明细旧表")))
        break;
    }
    if (!one(t.table, t.filterColumn, t.folder, t.name)) break;
  }
  tx.commit();  // the log rows of the files written
  return lines;
}

namespace {

// Whether the stock row of a file (its key `kv`: book, warehouse, shop;
// its time `fileTime`) is another shop's whose version here is newer than
// the file's: the exchange or a dump carried a later figure of that shop
// since the file was written, and the file's older figure is not put back.
// This site's own rows are its own stock as the file has it.
bool olderStockThanHere(QSqlDatabase db, const QVariantList& kv, const QVariant& fileTime, bool* older, QString* error) {
  *older = false;
  if (kv.size() < 3 || kv.value(0).isNull() || kv.value(1).isNull() || kv.value(2).isNull() || fileTime.isNull()) return true;
  TbtQuery x(db);
  if (!x.OpenSQL(QStringLiteral("select 1 from inv_libup where book_id = ? and lib_no = ? and store_no = ? and "
                                "zandor_other_shop(store_no) and ") +
                     olderThanHere(QStringLiteral("?::timestamp"), QStringLiteral("lastuptime")),
                 {kv.value(0), kv.value(1), kv.value(2), fileTime})) {
    if (error) *error = x.lastError();
    return false;
  }
  *older = !x.isEmpty();
  return true;
}

// Whether a row of a file that is not here (its table `table`, a line's
// bill's; its key `key`; its time `fileTime`, none for a line) is one its
// site deleted after the version the file holds, as an earlier road told
// this site: the file, written before, does not put it back.
bool goneSinceFile(QSqlDatabase db, const QString& table, const QVariant& key, const QVariant& fileTime, bool* gone,
                   QString* error) {
  TbtQuery x(db);
  if (!x.OpenSQL(QStringLiteral("select zandor_gone_since(?, ?, ?::timestamp)"),
                 {table, key.toString(), fileTime.isNull() ? QVariant(QMetaType::fromType<QDateTime>()) : fileTime})) {
    if (error) *error = x.lastError();
    return false;
  }
  *gone = x.value(0).toBool();
  return true;
}

// How a row of a file already here is recognised: the key columns of
// `table` (lower case; empty: none, the categories are replaced whole).
QStringList fileKeys(const QString& table, bool lines) {
  if (table == QLatin1String("bas_bookinfo")) return {QStringLiteral("book_id")};
  if (table == QLatin1String("bas_client") || table == QLatin1String("bas_provide")) return {QStringLiteral("client_no")};
  if (table == QLatin1String("bas_member")) return {QStringLiteral("member_id")};
  if (table == QLatin1String("arp_rece") || table == QLatin1String("arp_pay")) return {QStringLiteral("billno")};
  if (table == QLatin1String("arp_recedetail") || table == QLatin1String("arp_paydetail"))
    return {QStringLiteral("billno"), QStringLiteral("outno"), QStringLiteral("order_dated")};
  if (table == QLatin1String("sys_lognew"))
    return {QStringLiteral("op_type"), QStringLiteral("order_no"), QStringLiteral("op_name"), QStringLiteral("op_date")};
  if (table == QLatin1String("inv_libup"))
    return {QStringLiteral("book_id"), QStringLiteral("lib_no"), QStringLiteral("store_no")};
  if (lines) return {QStringLiteral("order_no"), QStringLiteral("seq_no")};
  if (table != QLatin1String("pub_dict")) return {QStringLiteral("order_no")};
  return {};
}

// The bill table of a line table.
QString headerOf(const QString& table) {
  return table == QLatin1String("arp_recedetail")     ? QStringLiteral("arp_rece")
         : table == QLatin1String("arp_paydetail")    ? QStringLiteral("arp_pay")
         : table == QLatin1String("inv_checkdetail1") ? QStringLiteral("inv_check")
                                                      : table.left(table.size() - 6) + QStringLiteral("master");
}

// The accounts a file's rows move that are rebuilt from the rows here once
// it is read (kind and key expression, as accountsMoved gives them).
//
// Top-ups read through the rules move their members' balances, and the
// member may have come by file already holding them (a member file's
// balance): the members they touched are rebuilt from the top-ups here
// once all are read. A member file alone brings its figures and keeps them.
// Sales bills and receipts move their clients' accounts the same way, and
// a client file carries the account with them in it: those clients are
// rebuilt from their bills here.
// A receipt line acts for its bill's department only, as the rule decided
// where the receipt was written; read here through this site's rules it
// would act again (the other site's receipt on this site's bill, or a
// line whose bill came by an older file): the bills the lines settle get
// their PAID from the lines here, and their clients follow, when the
// lines or their receipt are read. A sales file rebuilds the PAID of its
// bills that have receipt lines here; a bill without any keeps the PAID
// it came with, so a sales file read without its receipts does not lose
// what was paid.
QList<QPair<QChar, QString>> accountsRebuilt(const QString& table, bool rulesOff) {
  QList<QPair<QChar, QString>> moved;
  if (rulesOff) return moved;
  if (table == QLatin1String("sal_addmoney")) moved = accountsMoved(table.toUpper());
  // (a retail bill's member, who may have come by file already holding
  // its purchase and points, is rebuilt the same way)
  if (table == QLatin1String("sal_sellmaster") || table == QLatin1String("arp_rece"))
    for (const auto& account : accountsMoved(table.toUpper()))
      if (account.first == u'C' || account.first == u'M') moved << account;
  if (table == QLatin1String("sal_sellmaster"))
    moved << qMakePair(QChar(u'S'), QStringLiteral("case when exists (select 1 from arp_recedetail d where d.outno = "
                                                   "s.order_no) then s.order_no end"));
  if (table == QLatin1String("arp_recedetail")) moved = accountsMoved(table.toUpper());
  // (whether a line acted is told by its receipt's department, so lines
  // read before their receipt are counted again when it comes)
  if (table == QLatin1String("arp_rece"))
    moved << qMakePair(QChar(u'S'), QStringLiteral("unnest(array(select d.outno from arp_recedetail d "
                                                   "where d.billno = s.billno))"));
  // Payment lines act wherever they are read, and a goods receipt's file
  // carries the PAID they made where they were written: the same rebuild.
  if (table == QLatin1String("pur_loadmaster"))
    moved << qMakePair(QChar(u'P'), QStringLiteral("case when exists (select 1 from arp_paydetail d where d.outno = "
                                                   "s.order_no) then s.order_no end"));
  if (table == QLatin1String("arp_paydetail")) moved = accountsMoved(table.toUpper());
  return moved;
}

// One read of a file: what the read found out before its rows, and its
// counts as it goes.
struct FileRead {
  QSqlDatabase db;
  const TableFileEntry& entry;
  QString path, shown, table;
  bool rulesOff = false, lines = false;
  DdtReader rd;
  QStringList keys, insertCols;
  QVector<int> keyIndex, fileIndex;
  QString header, insert;
  QString deletedHere;  // the statement telling a row this site deleted (empty: none was)
  QString goneTable;    // the table whose deletions at their site count
  bool askGone = false;
  int versionIndex = -1, sheetFlag = -1, ageIndex = -1;
  QList<QPair<QChar, QString>> moved;
  QList<long long> heldBooks;
  QHash<int, QHash<QString, QString>> keptNames;  // file field -> old key -> key now
  QSet<long long> booksHere;
  QHash<quint32, QPair<QString, QString>> byPattern;  // exists, remove
  QList<long long> stockBooks;
  QStringList readKeys;  // of the rows whose accounts are rebuilt
  qint64 olderRows = 0;  // rows of the file older than the row here
  TableImportResult r;
};

// The file's fields matched to the table's columns and keys, and the
// statement each row is added by. False with r.error.
bool matchColumns(FileRead& f) {
  QVector<Column> cols;
  if (!tableColumns(f.db, f.table, cols, &f.r.error)) return false;
  // Columns the file and the table share; the table fills its own row
  // numbers and booking numbers.
  for (const Column& c : cols) {
    if (c.identity) continue;
    const int i = f.rd.fieldIndex(c.field.name);
    if (i < 0) continue;
    f.insertCols << c.field.name.toLower();
    f.fileIndex << i;
  }
  f.lines = f.table.endsWith(QLatin1String("detail")) || f.table == QLatin1String("inv_checkdetail1");
  f.keys = fileKeys(f.table, f.lines);
  for (const QString& k : std::as_const(f.keys)) {
    const int i = f.rd.fieldIndex(k);
    if (i < 0) {
      f.r.error = QStringLiteral("文件 ") + f.shown + QStringLiteral(" 缺少字段 ") + k.toUpper() + QStringLiteral("。");
      return false;
    }
    f.keyIndex << i;
  }
  if (f.lines) f.header = headerOf(f.table);
  f.versionIndex = f.lines ? -1 : f.rd.fieldIndex(QStringLiteral("lastuptime"));
  // A count sheet booked in the database that wrote the file is history
  // here: it moved none of this database's stock, so it is numbered 0 (never
  // a snapshot), with the rules on or off. An open one is booked by this
  // database's next stocktake end, which numbers it then.
  f.sheetFlag = f.table == QLatin1String("inv_check") ? f.rd.fieldIndex(QStringLiteral("invflag")) : -1;
  if (f.table == QLatin1String("inv_check")) f.insertCols << QStringLiteral("stock_seq");
  f.ageIndex = f.table == QLatin1String("inv_libup") ? f.rd.fieldIndex(QStringLiteral("lastuptime")) : -1;
  QStringList marks;
  for (int i = 0; i < f.insertCols.size(); ++i) marks << QStringLiteral("?");
  f.insert = QStringLiteral("insert into ") + f.table + QStringLiteral(" (") + f.insertCols.join(QStringLiteral(", ")) +
             QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  return true;
}

// Which deletions the read asks about. A row this site deleted does not
// come back by another site's file (which still holds the copy it read
// before): the deletion log names it with this site's department, or names
// the bill of a line. A line the site took off a bill of its own stays off
// as well. Rows of another site that site deleted since (zandor_gone_since)
// are asked about only when this site was told of a deletion in the table.
void askDeletions(FileRead& f) {
  const QString logged = f.table.toUpper();
  const bool keyed = !f.keys.isEmpty() && (f.keys.size() == 1 || f.lines);
  {
    // A bill this site cleaned away (SYS_CLEANED) stays away with its
    // lines: what it put on its accounts is carried here.
    const QString bill = f.lines ? f.header.toUpper() : logged;
    const QString cleaned = QStringLiteral(" or exists (select 1 from sys_cleaned where tbl = '") + bill +
                            QStringLiteral("' and key1 = ?)");
    TbtQuery any(f.db);
    if (keyed &&
        any.OpenSQL(QStringLiteral("select exists (select 1 from sys_exchdel where tbl in (?, ?) "
                                   "and store_no1 = zandor_site_code()) or exists (select 1 from sys_cleaned "
                                   "where tbl = ?)"),
                    {logged, bill, bill}) &&
        any.value(0).toBool()) {
      if (!f.lines)
        f.deletedHere = QStringLiteral("select 1 where exists (select 1 from sys_exchdel where tbl = '") + logged +
                        QStringLiteral("' and key1 = ? and store_no1 = zandor_site_code())") + cleaned;
      else
        f.deletedHere = QStringLiteral("select 1 where exists (select 1 from sys_exchdel where tbl = '") + f.header.toUpper() +
                        QStringLiteral("' and key1 = ? and store_no1 = zandor_site_code()) or exists (select 1 from "
                                       "sys_exchdel x where x.tbl = '") +
                        logged + QStringLiteral("' and x.key1 = ? and (x.seq_no::text = ? or x.key2 = ?) and exists "
                                                "(select 1 from ") +
                        f.header + QStringLiteral(" h where h.") + f.keys.value(0) +
                        QStringLiteral("::text = ? and ") +
                        ownRowHere(QStringLiteral("h.store_no1"), QStringLiteral("zandor_site_code()")) +
                        QStringLiteral("))") + cleaned;
    }
  }
  f.goneTable = (f.lines ? f.header : f.table).toUpper();
  TbtQuery any(f.db);
  f.askGone = keyed && any.OpenSQL(QStringLiteral("select exists (select 1 from sys_exchgone where tbl = ?)"), {f.goneTable}) &&
              any.value(0).toBool();
}

// Rows that set stock (stock rows, and lines read through the stock rules)
// hold all their books first, in key order, as every stock rule takes
// them: the file's order is not the books', and a till that sold one of
// them meanwhile held a book the read wanted next while waiting for a row
// the read had written. The till now waits for the read.
void listHeldBooks(FileRead& f) {
  const QString& t = f.table;
  const bool setsStock = t == QLatin1String("inv_libup") ||
                         (!f.rulesOff && (t == QLatin1String("sal_selldetail") || t == QLatin1String("pur_loaddetail") ||
                                          t == QLatin1String("inv_exchdetail") || t == QLatin1String("sal_hiredetail")));
  const int book = f.rd.fieldIndex(QStringLiteral("book_id"));
  if (!setsStock || book < 0) return;
  DdtReader first;
  QVariantList row;
  if (first.open(f.path))
    while (first.readRow(row))
      if (!row.value(book).isNull()) f.heldBooks << row.value(book).toLongLong();
}

// In the read's transaction, before its rows: the other site's merges and
// renumbers made here, the rows marked as received, the kept names read,
// the books held. False with r.error.
bool beginRead(FileRead& f, const Renames& renames, TbtQuery& q) {
  const auto failed = [&](const QString& why) {
    f.r.error = QStringLiteral("文件 ") + f.shown + QStringLiteral(" 不能导入：") + why;
    return false;
  };
  // The other site's merges and renumbers are made here first, through the
  // function the exchange replays them with (a record of this site, or one
  // already followed, stays as it is), so the file's rows name what is here.
  for (const QString& t : renames.tables)
    if (!q.RunSQL(QStringLiteral("select zandor_follow_renames(?, ?::text[], ?::text[], zandor_site_code())"),
                  {t, textArrayParam(renames.oldKeys[t]), textArrayParam(renames.newKeys[t])}))
      return failed(q.lastError());
  // The file's rows are the other sites' versions, with their times; at a
  // site of a chain another shop's stock rows are that shop's stock file's
  // only, not moved again by its lines read here (in whichever order the
  // files come).
  if ((f.rulesOff && !q.RunSQL(QStringLiteral("select set_config('zandor.triggers_off', 'on', true)"))) ||
      !q.RunSQL(receivingStatement(true))) {
    f.r.error = q.lastError();
    return false;
  }
  // A row naming a book, client or supplier merged away or given another
  // key here (written at the other site before it made the step too) names
  // the record it went into, by the list the exchange and 数据转入 name
  // such rows by.
  if (!q.OpenSQL(QStringLiteral("select col, old_key, kept_key from zandor_kept_names(?)"), {f.table}))
    return failed(q.lastError());
  for (; !q.eof(); q.next())
    if (const int i = f.rd.fieldIndex(q.value(0).toString()); i >= 0)
      f.keptNames[i].insert(q.value(1).toString(), q.value(2).toString());
  q.close();
  if (const int book = f.rd.fieldIndex(QStringLiteral("book_id")); book >= 0 && f.keptNames.contains(book))
    for (long long& b : f.heldBooks) b = f.keptNames[book].value(QString::number(b), QString::number(b)).toLongLong();
  if (!f.heldBooks.isEmpty() &&
      !q.RunSQL(QStringLiteral("select zandor_lock_books(array(select distinct b from unnest(?::integer[]) b order by 1))"),
                {intArrayParam(f.heldBooks)}))
    return failed(q.lastError());
  // A stock row of a book this database does not have names nothing (the
  // gate's rule): it is left out and listed. The books are held, so the
  // ones here stay here until the read ends.
  if (f.table == QLatin1String("inv_libup")) {
    QString err;
    const auto here = booksHere(f.db, f.heldBooks, &err);
    if (!here) return failed(err);
    f.booksHere = *here;
  }
  if (!f.moved.isEmpty() && !startTouchedAccounts(f.db, &f.r.error)) return false;
  // The categories are replaced as a whole, inside the same transaction.
  if (f.table == QLatin1String("pub_dict") && !q.RunSQL(QStringLiteral("delete from pub_dict")))
    return failed(q.lastError());
  return true;
}

// A key compared with "=" (or "is null" for an empty value), so the
// key's index finds the row; "is not distinct from" would read the table.
// One statement text per pattern of empty keys: whether the row is here,
// and its removal.
const QPair<QString, QString>& keyStatements(FileRead& f, const QVariantList& kv) {
  quint32 nulls = 0;
  for (int i = 0; i < kv.size(); ++i)
    if (kv[i].isNull()) nulls |= 1u << i;
  auto it = f.byPattern.find(nulls);
  if (it == f.byPattern.end()) {
    QString where;
    for (int i = 0; i < f.keys.size(); ++i)
      where += (where.isEmpty() ? QStringLiteral(" where ") : QStringLiteral(" and ")) + f.keys[i] +
               ((nulls & (1u << i)) ? QStringLiteral(" is null") : QStringLiteral(" = ?"));
    it = f.byPattern.insert(nulls, {QStringLiteral("select 1 from ") + f.table + where + QStringLiteral(" limit 1"),
                                    QStringLiteral("delete from ") + f.table + where});
  }
  return *it;
}

enum class RowFate { Add, Skip, Failed };

// What becomes of a row of the file whose key (`kv`) is known: added
// (after the row here it replaces, a stock row, is removed), skipped (here
// already, deleted here, deleted by its site since, older than here), or
// the read fails (`why`).
RowFate fateOf(FileRead& f, const QVariantList& row, const QVariantList& kv, TbtQuery& q, QString* why) {
  if (f.keys.isEmpty()) return RowFate::Add;
  const auto& [exists, remove] = keyStatements(f, kv);
  QVariantList bound;
  for (const QVariant& v : kv)
    if (!v.isNull()) bound << v;
  TbtQuery x(f.db);
  if (!x.OpenSQL(exists, bound)) {
    *why = x.lastError();
    return RowFate::Failed;
  }
  if (x.isEmpty() && !f.deletedHere.isEmpty()) {
    const QString k1 = kv.value(0).toString(), k2 = kv.value(1).toString();
    if (!x.OpenSQL(f.deletedHere, f.lines ? QVariantList{k1, k1, k2, k2, k1, k1} : QVariantList{k1, k1})) {
      *why = x.lastError();
      return RowFate::Failed;
    }
    if (!x.isEmpty()) return RowFate::Skip;
  }
  if (x.isEmpty() && f.askGone) {
    bool gone = false;
    if (!goneSinceFile(f.db, f.goneTable, kv.value(0), f.versionIndex >= 0 ? row.value(f.versionIndex) : QVariant(), &gone,
                       why))
      return RowFate::Failed;
    if (gone) {
      ++f.olderRows;
      return RowFate::Skip;
    }
  }
  if (x.isEmpty()) return RowFate::Add;
  if (f.table != QLatin1String("inv_libup")) return RowFate::Skip;
  bool older = false;
  if (f.ageIndex >= 0 && !olderStockThanHere(f.db, kv, row.value(f.ageIndex), &older, why)) return RowFate::Failed;
  if (older) {
    ++f.olderRows;
    return RowFate::Skip;
  }
  if (!q.RunSQL(remove, bound)) {
    *why = q.lastError();
    return RowFate::Failed;
  }
  ++f.r.replaced;
  f.r.lines << QStringLiteral("已处理：") + kv.value(0).toString();
  return RowFate::Add;
}

// The file's rows, each named, judged and added. False with r.error.
bool readRows(FileRead& f, TbtQuery& q) {
  QVariantList row;
  while (f.rd.readRow(row)) {
    const qint64 at = f.rd.rowsRead();
    for (auto k = f.keptNames.cbegin(); k != f.keptNames.cend(); ++k) {
      const QVariant& v = row.value(k.key());
      const auto kept = v.isNull() ? k->cend() : k->constFind(v.toString().trimmed());
      if (kept == k->cend()) continue;
      QVariant now(*kept);
      if (now.convert(v.metaType())) row[k.key()] = now;
    }
    auto rowFailed = [&](const QString& why) {
      f.r.error = QStringLiteral("文件 ") + f.shown + QStringLiteral(" 第 ") + QString::number(at) +
                  QStringLiteral(" 行不能导入：") + why;
      f.r.added = f.r.skipped = f.r.replaced = 0;
      f.r.lines.clear();
      return false;
    };
    QVariantList kv;
    for (int i : std::as_const(f.keyIndex)) {
      QVariant v = row.value(i);
      if (v.typeId() == QMetaType::QString) v = v.toString().trimmed();
      kv << v;
    }
    if (f.table == QLatin1String("inv_libup") && !f.booksHere.contains(kv.value(0).toLongLong())) {
      ++f.r.skipped;
      f.r.lines << bookNotHereLine(kv.value(0));
      continue;
    }
    QString why;
    const RowFate fate = fateOf(f, row, kv, q, &why);
    if (fate == RowFate::Failed) return rowFailed(why);
    if (fate == RowFate::Skip) {
      ++f.r.skipped;
      continue;
    }
    QVariantList vals;
    for (int i : std::as_const(f.fileIndex)) vals << row.value(i);
    // (a new row: this site's own columns start empty, the gate's rule)
    fitNewRow(f.table, f.insertCols, vals);
    if (f.table == QLatin1String("inv_check"))
      vals << (f.sheetFlag >= 0 && row.value(f.sheetFlag).toString().trimmed() == QLatin1String("1")
                   ? QVariant(0)
                   : QVariant(QMetaType::fromType<qlonglong>()));
    if (!q.RunSQL(f.insert, vals)) return rowFailed(q.lastError());
    ++f.r.added;
    if (f.table == QLatin1String("inv_libup")) f.stockBooks << kv.value(0).toLongLong();
    if (!f.moved.isEmpty()) f.readKeys << kv.value(0).toString();
  }
  if (f.rd.hasError()) {
    f.r.error = f.rd.errorString();
    f.r.added = f.r.skipped = f.r.replaced = 0;
    f.r.lines.clear();
    return false;
  }
  return true;
}

// Once the rows are read: the accounts they moved rebuilt from the rows
// here, the stock rows read booked as a snapshot. An empty text, or why it
// failed.
QString endRead(FileRead& f, TbtQuery& q) {
  if (f.olderRows > 0) f.r.lines << olderRowsLine(f.olderRows);
  if (!q.RunSQL(receivingStatement(false))) return q.lastError();
  for (const auto& [kind, key] : std::as_const(f.moved))
    if (!q.RunSQL(QStringLiteral("insert into zd_touched select ?, k from (select ") + key + QStringLiteral(" as k from ") +
                      f.table + QStringLiteral(" s where s.") + f.keys.value(0) +
                      QStringLiteral("::text = any(?::text[])) x where k is not null"),
                  {QString(kind), textArrayParam(f.readKeys)}))
      return q.lastError();
  QString err;
  if (!f.moved.isEmpty() && !rebuildTouchedAccounts(f.db, &err)) return err;
  // Stock rows read from a file are their books' stock from now on, as a
  // count's are: booked as a snapshot, or the recalculation would rebuild
  // them from this database's bills alone and undo the file.
  if (!f.stockBooks.isEmpty() &&
      !q.RunSQL(QStringLiteral("select zandor_stock_snapshot(array(select distinct b from unnest(?::integer[]) b), "
                               "'导入库存')"),
                {intArrayParam(f.stockBooks)}))
    return q.lastError();
  return {};
}

TableImportResult importTableFileOnce(QSqlDatabase db, const TableFileEntry& entry, const QString& path, bool rulesOff) {
  FileRead f{db, entry, path, displayName(path), entry.table, rulesOff};
  if (!f.rd.open(path)) {
    f.r.error = f.rd.errorString();
    return f.r;
  }
  if (f.rd.tableName().compare(f.table, Qt::CaseInsensitive) != 0) {
    f.r.error = QStringLiteral("文件 ") + f.shown + QStringLiteral(" 不是") + entry.caption + QStringLiteral("的数据（文件里是 ") +
                f.rd.tableName() + QStringLiteral("）。");
    return f.r;
  }
  if (!matchColumns(f)) return f.r;
  askDeletions(f);
  f.moved = accountsRebuilt(f.table, rulesOff);
  listHeldBooks(f);
  Renames renames;
  if (!readRenames(db, entry, path, renames, &f.r.error)) return f.r;
  db::Transaction tx(db);
  TbtQuery q(db);
  if (!beginRead(f, renames, q) || !readRows(f, q)) return f.r;
  QString why = endRead(f, q);
  if (why.isEmpty() && !tx.commit()) why = tx.errorString();
  if (!why.isEmpty()) {
    f.r.error = QStringLiteral("文件 ") + f.shown + QStringLiteral(" 不能导入：") + why;
    f.r.added = f.r.skipped = f.r.replaced = 0;
    f.r.lines.clear();
    return f.r;
  }
  f.r.ok = true;
  return f.r;
}

}  // namespace

// A read holds its books and then the accounts it rebuilds, while a clerk's
// save holds its client or member and then its books: when the two meet,
// the one that loses is made again.
// A read is a bulk step: a merge, a cleanup or a stocktake end waits for
// it, and it for them.
TableImportResult importTableFile(QSqlDatabase db, const TableFileEntry& entry, const QString& path, bool rulesOff) {
  TableImportResult r;
  QString error;
  if (!db::runBulkStep(
          db, {QStringLiteral("数据单表导入"), false},
          [&] {
            r = importTableFileOnce(db, entry, path, rulesOff);
            return r.ok;
          },
          &error)) {
    // a read whose rows were all written can still fail at its commit (a
    // rule checked then): nothing of it stays, so nothing was read
    r.ok = false;
    r.added = r.skipped = r.replaced = 0;
    r.lines.clear();
    if (r.error.isEmpty()) r.error = error;
  }
  return r;
}

QStringList fillLineDates(QSqlDatabase db, bool billsOnly) {
  struct Pair {
    const char* header;
    const char* lines;
    const char* key;
    const char* date;
    const char* text;
  };
  static const Pair pairs[] = {
      {"sal_sellmaster", "sal_selldetail", "order_no", "order_date", "销售操作已成功!"},
      {"pur_loadmaster", "pur_loaddetail", "order_no", "order_date", "进货操作已成功!"},
      {"pur_ordermaster", "pur_orderdetail", "order_no", "order_date", "报订操作已成功!"},
      {"sal_ordermaster", "sal_orderdetail", "order_no", "order_date", "收订操作已成功!"},
      {"inv_exchmaster", "inv_exchdetail", "order_no", "order_date", "调拨操作已成功!"},
      {"sal_hiremaster", "sal_hiredetail", "order_no", "order_date", "租书操作已成功!"},
      {"arp_pay", "arp_paydetail", "billno", "insertdate", "付款操作已成功!"},
      {"arp_rece", "arp_recedetail", "billno", "insertdate", "收款操作已成功!"},
      {"inv_check", "inv_checkdetail1", "order_no", "order_date", "盘点操作已成功!"},
  };
  QStringList out;
  for (const Pair& p : pairs) {
    if (billsOnly && out.size() == 6) break;
    const QString h = QString::fromLatin1(p.header), l = QString::fromLatin1(p.lines), k = QString::fromLatin1(p.key),
                  d = QString::fromLatin1(p.date);
    // One statement per pair: every line takes its bill's date.
    TbtQuery q(db);
    const bool ok = q.RunSQLMsg(QStringLiteral("update ") + l + QStringLiteral(" d set order_dated = m.") + d +
                                QStringLiteral(" from ") + h + QStringLiteral(" m where m.") + k + QStringLiteral(" = d.") + k +
                                QStringLiteral(" and d.order_dated is distinct from m.") + d);
    out << (ok ? QString::fromUtf8(p.text) : QStringLiteral("操作不能成功!请重试!"));
  }
  return out;
}

}  // namespace zandor::admin
