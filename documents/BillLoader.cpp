/*
 * Finds, loads and starts the bills of one kind for a BillDocument. locate returns a bill number,
 * and open turns that number into a header and lines, joining each line to the catalogue for
 * display columns the line table does not store. startNew builds a fresh header instead, from a
 * provisional number and the server's date. kindWhere keeps both the search and the loading to the
 * document's kind, since the condition goes with the table. The free functions at the top choose
 * the book columns for open and copy the same columns into a single line when its book is set.
 */
#include "documents/BillLoader.h"

#include <QRegularExpression>
#include <QSqlField>
#include <QSqlRecord>

#include "foundation/AppState.h"
#include "foundation/Action.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

namespace zandor::documents {

QStringList bookDisplayFields(int kind) {
  QStringList f = {QStringLiteral("ISBN"),         QStringLiteral("BOOK_NAME"),   QStringLiteral("PUBLISH"),
                   QStringLiteral("AUTHOR"),       QStringLiteral("PACK"),        QStringLiteral("LIB_HIGH"),
                   QStringLiteral("SELF_NO"),      QStringLiteral("FTIME1"),      QStringLiteral("STS_TIME"),
                   QStringLiteral("LIB_LOW"),      QStringLiteral("PUBLISH_DATE"), QStringLiteral("ISBN_CLASS"),
                   QStringLiteral("GOODS_CLASS"),  QStringLiteral("BUSI_CLASS"),  QStringLiteral("BOOK_SIZE"),
                   QStringLiteral("BOOK_SET")};
  if (kind == kRentalReturnKind) {
    // a return line's FTIME1 is its own date; the book's rental days show beside it
    f.removeAll(QStringLiteral("FTIME1"));
    f << QStringLiteral("FINT1_1");
  }
  // a purchase order shows (and prints) each book's main supplier
  if (kind == 3) f << QStringLiteral("CLIENT_ID");
  return f;
}

QStringList bookRentalFields() {
  return {QStringLiteral("FFLOAT1"), QStringLiteral("FFLOAT2"), QStringLiteral("FFLOAT3")};
}

QString bookAttributeColumn(const QString& field) {
  // FINT1_1 is the book's FINT1
  return field == QStringLiteral("FINT1_1") ? QStringLiteral("FINT1") : field;
}

// The rental columns are added after the filter on `stored`, so they are copied even though the
// line has columns of the same names. The other display fields are taken only where the line
// stores none itself.
QStringList bookAttributeFields(const QStringList& stored, int kind) {
  QStringList fields;
  for (const QString& f : bookDisplayFields(kind))
    if (!stored.contains(f, Qt::CaseInsensitive)) fields << f;
  // a new rental return line takes the book's rental fee, renewal factor and
  // renewal fee into its own columns
  if (kind == kRentalReturnKind) fields << bookRentalFields();
  return fields;
}

// Outside the rental columns a null is copied too, so a field the new book leaves empty does not
// keep the text of the book before it.
void applyBookAttributes(BillRecord& line, const QStringList& fields, const QVariantMap& values, int kind) {
  for (const QString& f : fields) {
    const QVariant v = values.value(f);
    // only values the book has: a rental column the book leaves empty keeps the line's own
    if (kind == kRentalReturnKind && bookRentalFields().contains(f) && v.isNull()) continue;
    line.setValue(f, v);
  }
}

bool fillBookAttributes(BillRecord& line, long long bookId, const QStringList& stored, QSqlDatabase db, int kind) {
  const QStringList fields = bookAttributeFields(stored, kind);
  // Nothing to copy counts as success, without a query and without checking that the book exists.
  if (fields.isEmpty()) return true;
  QStringList cols;
  // The alias lets the value be read back under the line's field name: FINT1_1 is selected as
  // "FINT1 as FINT1_1".
  for (const QString& f : fields) cols << bookAttributeColumn(f) + QStringLiteral(" as ") + f;
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select ") + cols.join(QLatin1Char(',')) +
                     QStringLiteral(" from bas_bookinfo where book_id = ?"),
                 QVariantList{bookId}) ||
      q.eof())
    return false;
  // The values are gathered first and applied afterwards, so a failed read returns above with the
  // line unchanged.
  QVariantMap values;
  for (const QString& f : fields) values.insert(f, q.value(f));
  applyBookAttributes(line, fields, values, kind);
  return true;
}

BillLoader::BillLoader(BillDocument& doc, const BillContext& ctx, QSqlDatabase db)
    : doc_(doc), ctx_(ctx), db_(std::move(db)) {}

// The result always starts with a where, "where true" for a kind without a condition, so callers
// can append " and ..." directly. Its parameters go into `params` first; callers must add theirs
// in the order of the later question marks.
QString BillLoader::kindWhere(QVariantList& params) const {
  const KindFilter f = kindFilter(doc_.kindInfo());
  if (f.sql.isEmpty()) return QStringLiteral(" where true");
  params += f.params;
  return QStringLiteral(" where ") + f.sql;
}

QString BillLoader::locate(const QString& op, const QDateTime& curDate, const QString& curNo,
                           const QString& windowClass) {
  // A requested bill is returned at once, before the warehouse restriction below is built. The
  // kind is still checked when open loads the number.
  if (!windowClass.isEmpty()) {
    if (auto requested = TakeOpenBill(windowClass)) return *requested;
  }
  const BillKindInfo& k = doc_.kindInfo();
  QVariantList params;
  QString sql = QStringLiteral("select order_no from ") + k.masterTable + kindWhere(params);
  // Without free choice of warehouse only bills of the default one are found. A kind with two
  // warehouses matches on either side, so the same number is bound twice.
  if (!ctx_.libNoFree) {
    if (k.hasLibPair) {
      sql += QStringLiteral(" and (outlib_no = ? or inlib_no = ?)");
      params << ctx_.defaultLibNo.toInt() << ctx_.defaultLibNo.toInt();
    } else {
      sql += QStringLiteral(" and lib_no = ?");
      params << ctx_.defaultLibNo.toInt();
    }
  }
  // (date, number) orders every bill, so bills sharing a date are all
  // reachable one by one.
  const QDateTime date = curDate.isValid() ? curDate : QDateTime(QDate(1800, 1, 1), QTime(0, 0));
  // The pair compares by date first and by number only on equal dates: from (3 May, A2), "<"
  // reaches (3 May, A1) before any bill of 2 May. The sort must run in the same direction as the
  // comparison, or limit 1 would give the farthest bill instead of the neighbour.
  if (op == QStringLiteral("<")) {
    sql += QStringLiteral(" and (order_date, order_no) < (?, ?) order by order_date desc, order_no desc");
    params << date << curNo;
  } else if (op == QStringLiteral(">")) {
    sql += QStringLiteral(" and (order_date, order_no) > (?, ?) order by order_date, order_no");
    params << date << curNo;
  } else {
    // A bill without a date must be left out here, because a descending sort may put nulls first
    // and show it as the newest. The pair comparisons above drop such bills by themselves.
    sql += QStringLiteral(" and order_date is not null order by order_date desc, order_no desc");
  }
  sql += QStringLiteral(" limit 1");
  TbtAdoQuery q(db_);
  // A failed query and an empty search both give an empty number, so the caller cannot tell them
  // apart by the result.
  if (!q.OpenSQLMsg(sql, params) || q.eof()) return {};
  return q.str(QStringLiteral("order_no"));
}

QStringList BillLoader::headerColumns() {
  QStringList cols;
  const QSqlRecord r = db_.record(doc_.kindInfo().masterTable.toLower());
  for (int i = 0; i < r.count(); ++i) cols << r.fieldName(i).toUpper();
  return cols;
}

bool BillLoader::open(const QString& billNo) {
  const BillKindInfo& k = doc_.kindInfo();
  // The header columns are read once per document, and before the early returns, so even an empty
  // document knows its table's columns.
  if (doc_.storedHeaderFields().isEmpty()) doc_.setStoredHeaderFields(headerColumns());
  if (billNo.isEmpty()) {
    doc_.clear();
    return true;
  }
  QVariantList params;
  const QString headerSql =
      QStringLiteral("select * from ") + k.masterTable + kindWhere(params) + QStringLiteral(" and order_no = ?");
  params << billNo;
  TbtAdoQuery h(db_);
  if (!h.OpenSQLMsg(headerSql, params)) return false;
  // The query also carries the kind's condition, so a number that belongs to another kind in the
  // same table ends here as an empty document.
  if (h.eof()) {
    doc_.clear();
    return true;
  }
  BillRecord header;
  const QSqlRecord hr = h.record();
  for (int i = 0; i < hr.count(); ++i) header.setValue(hr.fieldName(i), h.value(i));

  // lines: the stored columns, the row key when the table has one, and the
  // book's display columns
  QStringList cols;
  // Field names become part of the SQL text and cannot be bound as parameters, so only plain
  // identifiers are let through.
  for (const QString& f : doc_.storedLineFields())
    if (isPlainIdentifier(f)) cols << QStringLiteral("d.") + f;
  const QSqlRecord dr = db_.record(k.detailTable.toLower());
  if (dr.contains(QStringLiteral("self_addid")) && !doc_.storedLineFields().contains(QStringLiteral("SELF_ADDID")))
    cols << QStringLiteral("d.self_addid");
  // a line's own column of the same name (a return's FTIME1) is never shadowed
  for (const QString& f : bookDisplayFields(k.kind))
    if (!doc_.storedLineFields().contains(f, Qt::CaseInsensitive))
      cols << QStringLiteral("b.") + bookAttributeColumn(f) + QStringLiteral(" as ") + f;
  // The left join keeps lines whose book is not in the catalogue; their book columns are simply
  // null. The order by seq_no gives the lines their sequence in the document.
  const QString lineSql = QStringLiteral("select ") + cols.join(QLatin1Char(',')) + QStringLiteral(" from ") +
                          k.detailTable + QStringLiteral(" d left join bas_bookinfo b on b.book_id = d.book_id") +
                          QStringLiteral(" where d.order_no = ? order by d.seq_no");
  TbtAdoQuery l(db_);
  if (!l.OpenSQLMsg(lineSql, QVariantList{billNo})) return false;
  QList<BillRecord> lines;
  // the columns are the same on every row: their names are read once
  QStringList names;
  const QSqlRecord lr = l.record();
  for (int i = 0; i < lr.count(); ++i) names << lr.fieldName(i).toUpper();
  for (; !l.eof(); l.next()) {
    BillRecord r;
    for (int i = 0; i < names.size(); ++i) r.setValue(names[i], l.value(i));
    lines << r;
  }
  // The document is filled only after header and lines have both been read, so a read error leaves
  // the bill it held in place.
  doc_.load(header, lines);
  return true;
}

bool BillLoader::startNew(int libNo) {
  const BillKindInfo& k = doc_.kindInfo();
  if (doc_.storedHeaderFields().isEmpty()) doc_.setStoredHeaderFields(headerColumns());
  QString no;
  QDateTime today;
  // Number and date are fetched before the document is touched; when either is aborted, the bill
  // on screen stays as it was.
  try {
    no = DM().GetTempBillNo(k.masterTable, billNumberTypes(k, ctx_));
    today = DM().GetServerDate();
  } catch (const ActionAborted&) {
    return false;
  }
  BillRecord h;
  // Every stored column is set to null first, so the new header carries the table's full set of
  // fields before the values below are filled in.
  for (const QString& f : doc_.storedHeaderFields()) h.setValue(f, QVariant());
  h.setValue(QStringLiteral("ORDER_NO"), no);
  h.setValue(QStringLiteral("ORDER_DATE"), today);
  h.setIfHas(QStringLiteral("CTYPE"), k.ctype.isEmpty() ? QVariant() : QVariant(k.ctype));
  h.setIfHas(QStringLiteral("STORE_NO"), ctx_.storeNo);
  h.setIfHas(QStringLiteral("OPERATOR"), ctx_.operatorName);
  QString mode = k.fixedMode;
  // The configured default replaces the kind's fixed mode, and 现结 stands in when none is
  // configured. A kind with neither leaves MODE_ID null.
  if (k.takesDefaultMode) {
    mode = zandor::settings::settingText(zandor::settings::DefModId);
    if (mode.isEmpty()) mode = QStringLiteral("现结");
  }
  if (!mode.isEmpty()) h.setIfHas(QStringLiteral("MODE_ID"), mode);
  h.setIfHas(QStringLiteral("LIB_NO"), libNo);
  doc_.startNew(h);
  return true;
}

int BillLoader::maxSeqNo(const QString& billNo) {
  TbtAdoQuery q(db_);
  if (!q.OpenSQLMsg(QStringLiteral("select max(seq_no) as mseq_no from ") + doc_.kindInfo().detailTable +
                        QStringLiteral(" where order_no = ?"),
                    QVariantList{billNo}))
    return -1;
  // max over no lines still returns one row, holding null, so the 0 for a bill without lines comes
  // from toInt reading that null.
  return q.eof() ? 0 : q.toInt(QStringLiteral("mseq_no"));
}

}  // namespace zandor::documents
