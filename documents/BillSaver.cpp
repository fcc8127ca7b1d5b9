#include "documents/BillSaver.h"

#include <QSet>

#include <algorithm>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <cmath>

#include "foundation/Action.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::documents {

namespace {
const QString kOrderNo = QStringLiteral("ORDER_NO");
const QString kSeqNo = QStringLiteral("SEQ_NO");
const QString kSelfAddId = QStringLiteral("SELF_ADDID");
const QString kRollback = QStringLiteral("数据回滚！");

// Identity columns are filled by the database.
bool isGenerated(const QString& f) { return f == kSelfAddId || f == QStringLiteral("ZDRID"); }

// A line table's columns as the server has them: the type (without length
// or precision, which the insert itself applies) and whether an omitted
// value takes a default.
struct ColumnInfo {
  QString type;
  bool hasDefault = false;
};

// Column facts of the line tables, read once per server session.
class ColumnFacts : public TSessionData {
 public:
  explicit ColumnFacts(QSqlDriver* driver) : TSessionData(driver, name()) {}
  static QString name() { return QStringLiteral("zandor_column_facts"); }
  void newSession() override { tables.clear(); }
  QHash<QString, QHash<QString, ColumnInfo>> tables;  // by lower table name, then upper column name
};

const QHash<QString, ColumnInfo>* columnsOf(QSqlDatabase db, const QString& table) {
  auto* facts = SessionData<ColumnFacts>(db, ColumnFacts::name());
  if (!facts) return nullptr;
  const QString key = table.toLower();
  auto it = facts->tables.find(key);
  if (it != facts->tables.end()) return &*it;
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select upper(attname::text) as name, format_type(atttypid, null) as type, "
                                "atthasdef or attidentity <> '' or attgenerated <> '' as has_default "
                                "from pg_attribute where attrelid = ?::regclass and attnum > 0 and not attisdropped"),
                 QVariantList{key}) ||
      q.eof())
    return nullptr;
  QHash<QString, ColumnInfo> cols;
  for (; !q.eof(); q.next())
    cols.insert(q.str(QStringLiteral("name")),
                ColumnInfo{q.str(QStringLiteral("type")), q.value(QStringLiteral("has_default")).toBool()});
  return &*facts->tables.insert(key, cols);
}

bool isTimeType(const QString& type) {
  return type == QStringLiteral("timestamp without time zone") || type == QStringLiteral("timestamp with time zone") ||
         type == QStringLiteral("date");
}

// One value as an element of an array literal, read by the server exactly
// as the same value bound on its own would be. False for a value of a kind
// this does not write (the caller then binds the values one by one).
bool appendElement(QString& out, const QVariant& v, const QString& type) {
  if (v.isNull()) {
    out += QStringLiteral("NULL");
    return true;
  }
  switch (v.typeId()) {
    case QMetaType::QString: {
      const QString t = v.toString();
      out += QLatin1Char('"');
      for (QChar c : t) {
        if (c == u'"' || c == u'\\') out += QLatin1Char('\\');
        out += c;
      }
      out += QLatin1Char('"');
      return true;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      out += v.toString();
      return true;
    case QMetaType::Double: {
      if (!std::isfinite(v.toDouble())) return false;
      out += v.toString();
      return true;
    }
    case QMetaType::QDate:
      if (!v.toDate().isValid()) return false;
      out += v.toDate().toString(Qt::ISODate);
      return true;
    case QMetaType::QDateTime: {
      // a bound date and time goes as an instant (UTC); the column's type
      // takes it in the session's time zone
      const QDateTime dt = v.toDateTime();
      if (!dt.isValid() || !isTimeType(type)) return false;
      out += dt.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z');
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Updates exactly one header of the kind (by its number, the last
// parameter); anything else shows `missing` and fails, so a bill deleted or
// renumbered meanwhile is never reported as saved.
static bool updateOneHeader(QSqlDatabase db, const BillKindInfo& k, const QString& sets, QVariantList params,
                            const QString& missing) {
  QString sql = QStringLiteral("update ") + k.masterTable + QStringLiteral(" set ") + sets +
                QStringLiteral(" where order_no = ?");
  const KindFilter kf = kindFilter(k);
  if (!kf.sql.isEmpty()) {
    sql += QStringLiteral(" and ") + kf.sql;
    params += kf.params;
  }
  TbtAdoQuery q(db);
  if (!q.RunSQLMsg(sql, params)) return false;
  if (q.rowsAffected() != 1) {
    ShowWarning(missing);
    return false;
  }
  return true;
}

bool belongsToDepartment(const BillRecord& h, const BillContext& ctx) {
  if (h.str(QStringLiteral("STORE_NO")).trimmed() != ctx.storeNo.trimmed()) return false;
  const QString s1 = h.str(QStringLiteral("STORE_NO1")).trimmed();
  return s1.isEmpty() || s1 == QStringLiteral("0") || s1 == ctx.storeNo1;
}

BillSaver::BillSaver(BillDocument& doc, const BillContext& ctx, QSqlDatabase db)
    : doc_(doc), ctx_(ctx), db_(std::move(db)) {}

QString BillSaver::validate() const {
  const BillKindInfo& k = doc_.kindInfo();
  QString msg;
  if (k.party != PartyKind::None && doc_.header().str(QStringLiteral("CLIENT_ID")).trimmed().isEmpty()) {
    msg = k.emptyPartyMsg;
  } else if (doc_.lineCount() == 0) {
    msg = QStringLiteral("明细不可为空,或取消保存单据!");
  } else {
    for (const BillLine& l : doc_.lines()) {
      if (l.rec.isNull(QStringLiteral("BOOK_ID")) || l.rec.isNull(QStringLiteral("NUMBER"))) {
        msg = QStringLiteral("记录或数量不能为空,请删除空明细!");
        break;
      }
    }
  }
  if (!msg.isEmpty()) ShowWarning(msg);
  return msg;
}

bool BillSaver::fail(const QString& message) {
  // an attempt that lost a deadlock is retried; save() speaks if it gives up
  if (!zandor::db::DeadlockWatch::hitOn(db_.connectionName())) ShowError(message);
  return false;
}

const QString BillSaver::kSettledNeedsAdministrator =
    QStringLiteral("对不起，你没有这个权限！这张单已有结帐记录，必须要01帐号才能修改！");

const QString BillSaver::kAuditedNeedsAdministrator =
    QStringLiteral("对不起，你没有这个权限！这张单已审核，必须要01帐号才能修改！");

const QString BillSaver::kSettledKeepsParty =
    QStringLiteral("这张单已有结帐记录，不能改变单位！请先把它的结帐明细移到别的单据上，再改单位。");

const QString BillSaver::kChangedMeanwhile =
    QStringLiteral("这张单在你打开后已被别人修改保存，不能保存你的修改！请取消修改，重新打开这张单后再改。");

// Header columns that other writers keep while a bill is open elsewhere
// (receipts, printing, audit, site exchange); a change of these is not a
// save of the bill.
static bool keptByOthers(const QString& field) {
  static const QStringList kept{QStringLiteral("PAID"),        QStringLiteral("STS"),
                                QStringLiteral("STS_TIME"),    QStringLiteral("PRINT_NUM"),
                                QStringLiteral("FAUDIT_FLAG"), QStringLiteral("FAUDIT_TIME"),
                                QStringLiteral("FAUDIT_NAME"), QStringLiteral("LASTUPTIME"),
                                QStringLiteral("TRANFLAG"),    QStringLiteral("TRANS_FLAG"),
                                QStringLiteral("TRANS_TIME")};
  return kept.contains(field.toUpper()) || isGenerated(field.toUpper());
}

// Line columns other writers keep while a bill is open elsewhere: the
// exchange's stamp, and a sales line's cost, which 毛利润重算 sets for every
// line from the stock's discount (a line this save changes takes its cost
// anew; one it leaves keeps the recalculated cost, as only changed columns
// are written).
static bool lineKeptByOthers(const QString& table, const QString& field) {
  const QString f = field.toUpper();
  return f == QLatin1String("LASTUPTIME") || f == QLatin1String("TRANFLAG") ||
         (f == QLatin1String("COST") && table.compare(QLatin1String("SAL_SELLDETAIL"), Qt::CaseInsensitive) == 0);
}

// Whether a settlement line names the bill (nothing when the read failed).
static std::optional<bool> namedBySettlement(QSqlDatabase db, const BillKindInfo& k, const QString& billNo) {
  // receipts settle sales bills, payments settle goods receipts (fixed names)
  QString lines;
  if (k.masterTable == QStringLiteral("SAL_SELLMASTER")) lines = QStringLiteral("arp_recedetail");
  if (k.masterTable == QStringLiteral("PUR_LOADMASTER")) lines = QStringLiteral("arp_paydetail");
  if (lines.isEmpty()) return false;
  // a settlement adding a line locks the bill's header first, which this
  // save holds: what is read here stays true until the commit
  TbtAdoQuery q(db);
  if (!q.OpenSQLMsg(QStringLiteral("select 1 from ") + lines + QStringLiteral(" where outno = ? limit 1"), {billNo}))
    return std::nullopt;
  return !q.eof();
}

bool BillSaver::unchangedSinceLoaded() {
  const BillKindInfo& k = doc_.kindInfo();
  const BillRecord& before = doc_.originalHeader();
  const QString no = before.str(kOrderNo).trimmed();
  // The header's lock keeps every other save of this bill out until the
  // commit, so what is compared here is what the save builds on.
  QString sql = QStringLiteral("select * from ") + k.masterTable + QStringLiteral(" where order_no = ?");
  QVariantList params{no};
  const KindFilter kf = kindFilter(k);
  if (!kf.sql.isEmpty()) {
    sql += QStringLiteral(" and ") + kf.sql;
    params += kf.params;
  }
  TbtAdoQuery h(db_);
  if (!h.OpenSQLMsg(sql + QStringLiteral(" for no key update"), params)) return false;
  if (h.eof()) return true;  // gone: the header update says so
  bool same = true;
  for (const QString& f : doc_.storedHeaderFields()) {
    if (keptByOthers(f) || !before.has(f)) continue;
    if (!sameValue(before.value(f), h.value(f))) same = false;
  }
  // A settlement binds the bill to its party: its receipt or payment lines
  // pay this party's bill, so a bill with a settled amount keeps its party
  // for everyone, 01 included (its settlement lines are moved first). So
  // does a bill a settlement line names with nothing paid yet: the line
  // would list another party's bill on this party's settlement, and the
  // settlement could no longer be saved. A settlement meanwhile is no save
  // of the bill, but a bill settled by now is changed by 01 only, as when it
  // is opened.
  const QString paidField = QStringLiteral("PAID"), partyField = QStringLiteral("CLIENT_ID");
  if (same && before.has(paidField)) {
    const Decimal paidNow = Decimal::fromVariant(h.value(paidField));
    const bool partyMoves = before.has(partyField) && doc_.header().has(partyField) &&
                            h.value(partyField).toString().trimmed() != doc_.header().str(partyField).trimmed();
    if (partyMoves && paidNow.isZero()) {
      const std::optional<bool> named = namedBySettlement(db_, k, no);
      if (!named) return false;
      if (*named) {
        ShowWarning(kSettledKeepsParty);
        return false;
      }
    }
    if (partyMoves && !paidNow.isZero()) {
      ShowWarning(kSettledKeepsParty);
      return false;
    }
    if (!paidNow.isZero() && !ctx_.isAdministrator()) {
      ShowWarning(kSettledNeedsAdministrator);
      return false;
    }
    if (partyMoves && paidNow != Decimal::fromVariant(before.value(paidField))) same = false;
  }
  if (same && before.has(QStringLiteral("FAUDIT_FLAG")) && h.value(QStringLiteral("FAUDIT_FLAG")).toInt() > 0 &&
      !ctx_.isAdministrator()) {
    ShowWarning(kAuditedNeedsAdministrator);
    return false;
  }
  // the lines as loaded (kept and removed ones) against the lines as stored
  QHash<qlonglong, const BillRecord*> loaded;
  for (const BillLine& l : doc_.lines())
    if (!l.isNew()) loaded.insert(l.original.value(kSelfAddId).toLongLong(), &l.original);
  for (const BillRecord& gone : doc_.deletedLines()) loaded.insert(gone.value(kSelfAddId).toLongLong(), &gone);
  TbtAdoQuery d(db_);
  if (!d.OpenSQLMsg(QStringLiteral("select * from ") + k.detailTable + QStringLiteral(" where order_no = ?"), {no}))
    return false;
  int seen = 0;
  for (; same && !d.eof(); d.next()) {
    const BillRecord* was = loaded.value(d.value(kSelfAddId).toLongLong());
    if (!was) {
      same = false;
      break;
    }
    ++seen;
    for (const QString& f : doc_.storedLineFields()) {
      if (lineKeptByOthers(k.detailTable, f) || isGenerated(f) || !was->has(f)) continue;
      if (!sameValue(was->value(f), d.value(f))) same = false;
    }
  }
  if (same && seen != loaded.size()) same = false;
  if (!same) ShowWarning(kChangedMeanwhile);
  return same;
}

// Every book a modifying save moves (new and old books of its lines,
// removed lines) is locked before the first line is written, books then
// stock rows by key, the order every stock rule keeps; so two saves never
// deadlock on stock.
bool BillSaver::lockBooks(const QList<BillLine>& lines) {
  QList<qlonglong> books;
  auto add = [&books](const QVariant& v) {
    if (!v.isNull()) books << v.toLongLong();
  };
  for (const BillLine& l : lines) {
    add(l.rec.value(QStringLiteral("BOOK_ID")));
    if (!l.isNew()) add(l.original.value(QStringLiteral("BOOK_ID")));
  }
  for (const BillRecord& gone : doc_.deletedLines()) add(gone.value(QStringLiteral("BOOK_ID")));
  if (books.isEmpty()) return true;
  std::sort(books.begin(), books.end());
  books.erase(std::unique(books.begin(), books.end()), books.end());
  QStringList ids;
  for (qlonglong b : books) ids << QString::number(b);
  TbtAdoQuery q(db_);
  return q.RunSQLMsg(QStringLiteral("select zandor_lock_books(?::integer[])"),
                     QVariantList{u'{' + ids.join(u',') + u'}'});
}

bool BillSaver::save() {
  return zandor::db::retryOnDeadlock(db_, QStringLiteral("bill save"), [this] { return saveAttempt(); },
                                     [] { ShowError(kRollback); });
}

bool BillSaver::insertRow(const QString& table, const BillRecord& rec, const QStringList& fields) {
  QStringList cols, marks;
  QVariantList params;
  for (const QString& f : fields) {
    if (isGenerated(f) || !rec.has(f) || rec.isNull(f) || !isPlainIdentifier(f)) continue;
    cols << f;
    marks << QStringLiteral("?");
    params << rec.value(f);
  }
  TbtAdoQuery q(db_);
  return q.RunSQLMsg(QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QLatin1Char(',')) +
                         QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QStringLiteral(")"),
                     params);
}

// New lines go in as one statement of one array per column (the statement
// text and its plan stay the same for any number of lines). A value a line
// leaves empty takes the column's default, as a single-row insert without
// that column would; an empty value in a column without a default is a null
// in the array. Lines that leave different columns with defaults empty, or
// carry a value of a kind arrays do not take, go in as multi-row inserts.
bool BillSaver::insertArrays(const QString& table, const std::vector<const BillRecord*>& recs,
                             const QStringList& cols, bool* done) {
  *done = false;
  const QHash<QString, ColumnInfo>* known = columnsOf(db_, table);
  if (!known) return true;
  QStringList types, arrays;
  for (const QString& c : cols) {
    const auto it = known->constFind(c.toUpper());
    if (it == known->constEnd() || it->type.endsWith(QLatin1Char(']'))) return true;
    const QString& type = it->type;
    bool allTimes = true, anyTime = false;
    for (const BillRecord* r : recs) {
      const QVariant v = r->value(c);
      if (v.isNull()) {
        // an empty value must take the default, which an array cannot give
        if (it->hasDefault) return true;
        continue;
      }
      const bool time = v.typeId() == QMetaType::QDateTime;
      anyTime = anyTime || time;
      allTimes = allTimes && time;
    }
    if (anyTime && !allTimes) return true;
    QString a = QStringLiteral("{");
    // the lines of a bill mostly share their times (the save's own); each
    // distinct one is converted once
    QDateTime lastTime;
    QString lastText;
    for (size_t i = 0; i < recs.size(); ++i) {
      if (i) a += QLatin1Char(',');
      const QVariant v = recs[i]->value(c);
      if (anyTime && !v.isNull() && !lastText.isEmpty() && v.toDateTime() == lastTime) {
        a += lastText;
        continue;
      }
      const qsizetype from = a.size();
      if (!appendElement(a, v, type)) return true;
      if (anyTime && !v.isNull()) {
        lastTime = v.toDateTime();
        lastText = a.mid(from);
      }
    }
    a += QLatin1Char('}');
    // instants in UTC, as a date and time bound on its own travels
    types << (anyTime ? QStringLiteral("timestamp with time zone") : type);
    arrays << a;
  }
  QStringList unnest, names, picks;
  for (int i = 0; i < cols.size(); ++i) {
    unnest << QStringLiteral("?::") + types[i] + QStringLiteral("[]");
    names << QStringLiteral("c%1").arg(i);
  }
  // in the lines' order (their identities and the stock rules follow it)
  const QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QLatin1Char(',')) +
                      QStringLiteral(") select ") + names.join(QLatin1Char(',')) + QStringLiteral(" from unnest(") +
                      unnest.join(QLatin1Char(',')) + QStringLiteral(") with ordinality as v(") +
                      names.join(QLatin1Char(',')) + QStringLiteral(", n) order by n");
  QVariantList params;
  for (const QString& a : arrays) params << a;
  *done = true;
  TbtAdoQuery q(db_);
  return q.RunSQLMsg(sql, params);
}

bool BillSaver::insertRows(const QString& table, const std::vector<const BillRecord*>& recs,
                           const QStringList& fields) {
  if (recs.empty()) return true;
  QStringList cols;
  for (const QString& f : fields) {
    if (isGenerated(f) || !isPlainIdentifier(f) || cols.contains(f)) continue;
    for (const BillRecord* r : recs)
      if (r->has(f) && !r->isNull(f)) {
        cols << f;
        break;
      }
  }
  if (cols.isEmpty()) return false;
  bool done = false;
  const bool ok = insertArrays(table, recs, cols, &done);
  if (done) return ok;
  // the server takes at most 65535 values per statement
  const size_t perStatement = std::max<size_t>(1, 30000 / static_cast<size_t>(cols.size()));
  const QString head = QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QLatin1Char(',')) +
                       QStringLiteral(") values ");
  TbtAdoQuery q(db_);
  for (size_t from = 0; from < recs.size(); from += perStatement) {
    const size_t to = std::min(recs.size(), from + perStatement);
    QString sql = head;
    QVariantList params;
    for (size_t i = from; i < to; ++i) {
      const BillRecord& r = *recs[i];
      sql += i == from ? QStringLiteral("(") : QStringLiteral(",(");
      for (int c = 0; c < cols.size(); ++c) {
        if (c) sql += QLatin1Char(',');
        if (r.has(cols[c]) && !r.isNull(cols[c])) {
          sql += QLatin1Char('?');
          params << r.value(cols[c]);
        } else {
          sql += QStringLiteral("default");
        }
      }
      sql += QLatin1Char(')');
    }
    if (!q.RunSQLMsg(sql, params)) return false;
  }
  return true;
}

bool BillSaver::writeHeader(const BillRecord& header, bool inserting, const QString& originalNo) {
  const BillKindInfo& k = doc_.kindInfo();
  if (inserting) return insertRow(k.masterTable, header, doc_.storedHeaderFields());
  // only what changed: paid amounts, audit and print counters are kept by
  // other writers meanwhile
  const BillRecord& before = doc_.originalHeader();
  QStringList sets;
  QVariantList params;
  for (const QString& f : doc_.storedHeaderFields()) {
    if (isGenerated(f) || f == kOrderNo || !header.has(f) || !isPlainIdentifier(f)) continue;
    if (before.has(f) && sameValue(before.value(f), header.value(f))) continue;
    sets << f + QStringLiteral(" = ?");
    params << header.value(f);
  }
  if (sets.isEmpty()) return true;
  params << originalNo;
  return updateOneHeader(db_, k, sets.join(QLatin1Char(',')), params,
                         QStringLiteral("这张单已被删除或单号已改变，不能保存修改！"));
}

bool BillSaver::writeLines(const QList<BillLine>& lines) {
  const BillKindInfo& k = doc_.kindInfo();
  const QStringList& stored = doc_.storedLineFields();
  // key of a saved line: its identity when the table has one, else the
  // bill number and line number it was loaded with
  auto keyWhere = [](const BillRecord& original, QVariantList& params) {
    if (original.has(kSelfAddId) && !original.isNull(kSelfAddId)) {
      params << original.value(kSelfAddId);
      return QStringLiteral(" where self_addid = ?");
    }
    params << original.value(kOrderNo) << original.value(kSeqNo);
    return QStringLiteral(" where order_no = ? and seq_no = ?");
  };
  // A bill of new lines only needs no locks of its own: its lines go in
  // book order and the stock rules lock each line's book in that order.
  const bool onlyNew = doc_.deletedLines().isEmpty() &&
                       std::all_of(lines.begin(), lines.end(), [](const BillLine& l) { return l.isNew(); });
  if (!onlyNew && !lockBooks(lines)) return false;
  TbtAdoQuery q(db_);
  for (const BillRecord& gone : doc_.deletedLines()) {
    QVariantList params;
    const QString where = keyWhere(gone, params);
    if (!q.RunSQLMsg(QStringLiteral("delete from ") + k.detailTable + where, params)) return false;
  }
  // Lines go to the database in book order (their books are locked already,
  // see lockBooks).
  std::vector<const BillLine*> ordered;
  ordered.reserve(lines.size());
  for (const BillLine& l : lines) ordered.push_back(&l);
  std::stable_sort(ordered.begin(), ordered.end(), [](const BillLine* a, const BillLine* b) {
    return a->rec.value(QStringLiteral("BOOK_ID")).toLongLong() < b->rec.value(QStringLiteral("BOOK_ID")).toLongLong();
  });
  std::vector<const BillRecord*> added;
  for (const BillLine* lp : ordered)
    if (lp->isNew()) added.push_back(&lp->rec);
  if (!insertRows(k.detailTable, added, stored)) return false;
  for (const BillLine* lp : ordered) {
    const BillLine& l = *lp;
    if (l.isNew()) continue;
    QStringList sets;
    QVariantList params;
    for (const QString& f : stored) {
      if (isGenerated(f) || !isPlainIdentifier(f)) continue;
      if (sameValue(l.original.value(f), l.rec.value(f))) continue;
      sets << f + QStringLiteral(" = ?");
      params << l.rec.value(f);
    }
    if (sets.isEmpty()) continue;
    const QString where = keyWhere(l.original, params);
    if (!q.RunSQLMsg(QStringLiteral("update ") + k.detailTable + QStringLiteral(" set ") +
                         sets.join(QLatin1Char(',')) + where,
                     params))
      return false;
    if (q.rowsAffected() != 1) {
      ShowWarning(QStringLiteral("单据明细已被其他人修改或删除，不能保存修改！"));
      return false;
    }
  }
  return true;
}

bool BillSaver::saveAttempt() {
  savedNo_.clear();
  const bool inserting = doc_.state() == EditState::Insert;
  if (!inserting && doc_.state() != EditState::Modify) return false;
  if (!validate().isEmpty()) return false;
  if (doc_.storedHeaderFields().isEmpty()) return fail(kRollback);
  const BillKindInfo& k = doc_.kindInfo();
  const QStringList& stored = doc_.storedLineFields();
  const QDateTime now = QDateTime::currentDateTime();

  // Work on copies: the document keeps the user's entries unchanged until
  // the transaction has committed.
  BillRecord header = doc_.header();
  QList<BillLine> lines = doc_.lines();
  const QString originalNo = inserting ? QString() : doc_.originalHeader().str(kOrderNo).trimmed();

  zandor::db::Transaction tx(db_);
  if (!tx.isActive()) return fail(kRollback);
  if (!inserting && !unchangedSinceLoaded()) return false;

  // The bill number comes from the counter's own connection, so a number
  // drawn for a save that fails is never handed to another bill.
  QString billNo = originalNo;
  if (inserting) {
    try {
      billNo = drawBillNo ? drawBillNo(k.masterTable, billNumberTypes(k, ctx_))
                          : DM().GetNewBillNo(k.masterTable, billNumberTypes(k, ctx_));
    } catch (const ActionAborted&) {
      return false;
    }
    if (billNo.isEmpty()) return fail(kRollback);
  }

  // A new bill's lines are numbered 1, 2, ... around the keys handed over
  // with pasted lines, which stay as given.
  QList<int> newSeq;
  if (inserting) {
    QSet<int> kept;
    for (const BillLine& l : lines)
      if (l.keptSeqNo > 0) kept.insert(l.keptSeqNo);
    int next = 0;
    for (const BillLine& l : lines) {
      if (l.keptSeqNo > 0) {
        newSeq << l.keptSeqNo;
        continue;
      }
      do ++next;
      while (kept.contains(next));
      newSeq << next;
    }
  }
  int i = 0;
  for (BillLine& l : lines) {
    ++i;
    BillRecord& r = l.rec;
    if (k.negativeQty && r.toLongLong(QStringLiteral("NUMBER")) > 0)
      r.setValue(QStringLiteral("NUMBER"), -r.toLongLong(QStringLiteral("NUMBER")));
    auto setStored = [&](const QString& f, const QVariant& v) {
      if (stored.contains(f)) r.setValue(f, v);
    };
    setStored(QStringLiteral("FINT4"), i);
    if (inserting)
      setStored(kSeqNo, newSeq.at(i - 1));
    else if (r.toInt(kSeqNo) == 0)
      setStored(kSeqNo, doc_.nextSeqNo() + i);
    setStored(kOrderNo, billNo);
    if (header.has(QStringLiteral("LIB_NO"))) setStored(QStringLiteral("LIB_NO"), header.value(QStringLiteral("LIB_NO")));
    setStored(QStringLiteral("STORE_NO"), ctx_.storeNo);
    bool changed = l.isNew();
    for (const QString& f : stored)
      if (!changed && !sameValue(l.original.value(f), r.value(f))) changed = true;
    if (changed) {
      setStored(QStringLiteral("LASTUPTIME"), now);
      if (!l.isNew()) setStored(QStringLiteral("TRANFLAG"), QStringLiteral("0"));
    }
  }

  header.setValue(kOrderNo, billNo);
  header.setIfHas(QStringLiteral("LASTUPTIME"), now);
  header.setIfHas(QStringLiteral("TRANFLAG"), QStringLiteral("0"));
  if (ctx_.storeNo1 != QStringLiteral("0")) header.setIfHas(QStringLiteral("STORE_NO1"), ctx_.storeNo1);
  doc_.applyTotals(header, doc_.totalsOf(lines));

  // A modified bill keeps its statement number while it stays with its party:
  // the number is how the party finds the bill on the statements, bills and
  // settlement lists already printed for it, and a number drawn again would
  // differ (the draw never hands out a number a bill holds, this bill's own
  // included), so every 修改 would leave those papers naming nothing. The
  // number names its year too: a bill moved into another year draws one of
  // that year, as a new bill of that date would.
  const BillRecord& saved = doc_.originalHeader();
  const bool keepAccountNo = !inserting && !saved.str(QStringLiteral("ACCOUNTNO")).trimmed().isEmpty() &&
                             saved.str(QStringLiteral("CLIENT_ID")).trimmed() ==
                                 header.str(QStringLiteral("CLIENT_ID")).trimmed() &&
                             saved.value(QStringLiteral("ORDER_DATE")).toDate().year() ==
                                 header.value(QStringLiteral("ORDER_DATE")).toDate().year();
  if (keepAccountNo) header.setValue(QStringLiteral("ACCOUNTNO"), saved.value(QStringLiteral("ACCOUNTNO")));
  if (!k.accountType.isEmpty() && !keepAccountNo) {
    // drawn inside the transaction: its lock lasts until the commit
    try {
      const QString party = header.str(QStringLiteral("CLIENT_ID")).trimmed();
      const QString date =
          header.value(QStringLiteral("ORDER_DATE")).toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      header.setValue(QStringLiteral("ACCOUNTNO"), drawAccountNo ? drawAccountNo(k.accountType, party, date)
                                                                 : DM().GetNewAccountNo(k.accountType, party, date));
    } catch (const ActionAborted&) {
      return false;
    }
  }

  if (!writeHeader(header, inserting, originalNo) || !writeLines(lines)) return fail(kRollback);
  // Rules that can only judge the whole bill wait for the commit (a return's
  // deposit is settled line by line); they judge it here, while the save can
  // still say why it is refused, and wait again for what follows.
  {
    TbtAdoQuery checks(db_);
    if (!checks.RunSQLMsg(QStringLiteral("set constraints all immediate")) ||
        !checks.RunSQL(QStringLiteral("set constraints all deferred")))
      return fail(kRollback);
  }
  if (linesWrittenHook && !linesWrittenHook(db_, lines)) return fail(kRollback);
  if (inserting && confirmHook && !confirmHook(db_)) return fail(kRollback);
  // the log row goes with the save (one commit, and no saved bill without it)
  TbtAdoQuery log(db_);
  if (!log.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
                     QVariantList{(inserting ? QStringLiteral("新增") : QStringLiteral("修改")) + k.logName, billNo,
                                  ctx_.operatorName}))
    return fail(kRollback);
  if (!tx.commit()) return fail(kRollback);
  savedNo_ = billNo;
  return true;
}

QString BillSaver::editRefusal() const {
  const BillRecord& h = doc_.header();
  if (!belongsToDepartment(h, ctx_)) return QStringLiteral("这张单不是你所属部门的,你不能修改！");
  if (ctx_.isAdministrator()) return {};
  // Any amount paid on the bill counts as a settlement record.
  if (h.has(QStringLiteral("PAID")) && h.has(QStringLiteral("MONEY_S")) && h.has(QStringLiteral("OTHER_FEE")) &&
      !h.dec(QStringLiteral("PAID")).isZero())
    return kSettledNeedsAdministrator;
  if (h.toInt(QStringLiteral("FAUDIT_FLAG")) > 0) return kAuditedNeedsAdministrator;
  return {};
}

bool BillSaver::audit() {
  const BillKindInfo& k = doc_.kindInfo();
  const QString no = doc_.header().str(kOrderNo).trimmed();
  if (no.isEmpty() || doc_.state() != EditState::Browse) return false;
  zandor::db::Transaction tx(db_);
  if (!tx.isActive()) return fail(kRollback);
  if (!updateOneHeader(db_, k,
                       QStringLiteral("faudit_flag = coalesce(faudit_flag, 0) + 1, faudit_time = getdate(), faudit_name = ?"),
                       {ctx_.operatorName, no}, QStringLiteral("审核失败：这张单已不存在！")))
    return false;
  TbtAdoQuery q(db_);
  if (!q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                  "values (?, ?, ?, getdate())"),
                   QVariantList{QStringLiteral("审核") + k.auditText, no, ctx_.operatorName}))
    return false;
  return tx.commit();
}

}  // namespace zandor::documents
