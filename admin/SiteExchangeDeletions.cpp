// Rows the sending site deleted, and its merges and renames, followed at
// the receiving site before the rows of the same table arrive.
#include "admin/SiteExchange.h"
#include "admin/SiteExchangeParts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::admin {

using namespace exchange;

bool SiteExchange::applyDeletions(QSqlDatabase src, QSqlDatabase dst, const Sides& sd, const ExchangeTable& t,
                                  const TableShape& ds, const QVariantMap& fp, ExchangeResult& r) {
  const QString T = t.table;
  const bool lines = t.kind == ExchangeKind::Lines;
  QString err;
  auto fail = [&](const QString& e) {
    db::logError(QStringLiteral("site exchange deletions ") + T, e);
    r.error = stepFailed(T);
    return false;
  };
  // Deletions of the source's own rows, whose key is not in use there again.
  Sql take;
  take << QStringLiteral("insert into zx_sentdel (id, key1, seq_no, key2) select x.id, x.key1, x.seq_no, x.key2 "
                         "from sys_exchdel x where x.tbl = ");
  take.bind(T);
  take << QStringLiteral(" and coalesce(x.tranflag, '') <> '1' and x.lastuptime >= ");
  take.bind(fp.value(QStringLiteral("from")).toDateTime());
  take << QStringLiteral(" and x.lastuptime < ");
  take.bind(fp.value(QStringLiteral("to")).toDateTime());
  take << QStringLiteral(" and coalesce(x.store_no1, ");
  take.bind(sd.srcCode);
  take << QStringLiteral(") = ");
  take.bind(sd.srcCode);
  // a line's own key: its sequence, or (a settlement line) the bill it settles
  const QString lineKeyOf = t.lineKey == QLatin1String("seq_no") ? QStringLiteral("seq_no") : QStringLiteral("key2");
  const QString lineKeyIn = t.lineKey == QLatin1String("seq_no") ? QStringLiteral("q") : QStringLiteral("k2");
  if (lines)
    take << QStringLiteral(" and not exists (select 1 from ") + T + QStringLiteral(" t where t.") + t.orderBy +
                QStringLiteral("::text = x.key1 and t.") + t.lineKey + QStringLiteral(" is not distinct from x.") + lineKeyOf +
                QStringLiteral(")");
  else
    // A member renamed travels as a rename even when a new member holds
    // the old id again: his rows there follow him before the new member
    // arrives under the old id (without it, the row there would become the
    // new member with the renamed one's money).
    take << QStringLiteral(" and (") +
                (T == QLatin1String("BAS_MEMBER") ? QStringLiteral("x.key2 is not null or ") : QString()) +
                QStringLiteral("not exists (select 1 from ") + T + QStringLiteral(" t where t.") + ds.pk +
                QStringLiteral(" = x.key1::") + ds.pkType + QStringLiteral("))");
  // (and the time of the deletion, which the other site notes)
  take << QStringLiteral(" returning key1, seq_no, key2, id, "
                         "(select y.lastuptime from sys_exchdel y where y.id = zx_sentdel.id)");
  TbtQuery q(src);
  if (!q.OpenSQL(take.text, take.params))
    return selectionFailed(r, QStringLiteral("site exchange deletions ") + T, take.text, q.lastError());
  if (q.isEmpty()) return true;
  QJsonArray gone;
  QStringList goneKeys;  // what a refusal names
  // A member renamed at the sending site (the new id in KEY2), in the order
  // of the renames: renamed here as well before the deletions, so that
  // this site's own bills and top-ups follow him. So are books, clients and
  // suppliers merged into another or given another key there: the merge or
  // the rename is made here too, before this table's rows arrive.
  const bool member = T == QLatin1String("BAS_MEMBER");
  const bool follows = member || T == QLatin1String("BAS_BOOKINFO") || T == QLatin1String("BAS_CLIENT") ||
                       T == QLatin1String("BAS_PROVIDE");
  struct Rename {
    QString from, to, at;
  };
  QMap<qint64, Rename> renamed;
  // (a renamed member whose old id a new member holds at the sending site
  // is renamed here, never deleted: the new member arrives under that id)
  QSet<QString> heldAgain;
  if (member) {
    TbtQuery again(src);
    if (!again.OpenSQL(QStringLiteral("select s.key1 from zx_sentdel s join sys_exchdel x on x.id = s.id "
                                      "where x.tbl = 'BAS_MEMBER' and s.key2 is not null and exists "
                                      "(select 1 from BAS_MEMBER m where m.member_id = s.key1)")))
      return fail(again.lastError());
    for (; !again.eof(); again.next()) heldAgain.insert(again.value(0).toString());
  }
  for (; !q.eof(); q.next()) {
    if (follows && !q.value(2).isNull()) {
      renamed.insert(q.value(3).toLongLong(), {q.value(0).toString(), q.value(2).toString(),
                                               q.value(4).toDateTime().toString(Qt::ISODateWithMs)});
      if (heldAgain.contains(q.value(0).toString())) continue;
    }
    if (goneKeys.size() < 5)
      goneKeys << q.value(0).toString() +
                      (q.value(1).isNull() && q.value(2).isNull()
                           ? QString()
                           : QLatin1Char('/') + (q.value(1).isNull() ? q.value(2).toString() : q.value(1).toString()));
    QJsonObject o;
    o.insert(QStringLiteral("k"), q.value(0).toString());
    o.insert(QStringLiteral("q"), q.value(1).isNull() ? QJsonValue() : QJsonValue(q.value(1).toLongLong()));
    o.insert(QStringLiteral("k2"), q.value(2).isNull() ? QJsonValue() : QJsonValue(q.value(2).toString()));
    o.insert(QStringLiteral("t"), q.value(4).toDateTime().toString(Qt::ISODateWithMs));
    gone.append(o);
  }
  const QString json = QString::fromUtf8(QJsonDocument(gone).toJson(QJsonDocument::Compact));
  if (!renamed.isEmpty()) {
    QStringList from, to, at;
    for (const Rename& n : std::as_const(renamed)) {
      from << n.from;
      to << n.to;
      at << n.at;
    }
    Sql follow;
    if (member) {
      follow << QStringLiteral("select zandor_follow_member_renames(");
    } else {
      follow << QStringLiteral("select zandor_follow_renames(");
      follow.bind(T);
      follow << QStringLiteral(", ");
    }
    follow.bind(textArrayParam(from));
    follow << QStringLiteral("::text[], ");
    follow.bind(textArrayParam(to));
    follow << QStringLiteral("::text[], ");
    if (member) {
      // (the site's time of each rename: one followed here already is not
      // followed again)
      follow.bind(textArrayParam(at));
      follow << QStringLiteral("::timestamp[], ");
    }
    follow.bind(sd.dstCode);
    follow << QStringLiteral(")");
    QString refusal;
    if (!runOn(dst, follow, &err, &refusal)) {
      if (refusal.isEmpty()) return fail(err);
      db::logError(QStringLiteral("site exchange deletions ") + T, err);
      r.error = kRuleRefused.arg(T, refusal, from.join(QStringLiteral("、")));
      return false;
    }
  }
  // Only rows of the sending site go; this site's own stay whatever the
  // other site deleted.
  Sql del;
  del << QStringLiteral("delete from ") + T + QStringLiteral(" d using json_to_recordset(");
  del.bind(json);
  del << QStringLiteral("::json) x(k text, q integer, k2 text) where ");
  if (lines) {
    del << QStringLiteral("d.") + t.orderBy + QStringLiteral("::text = x.k and d.") + t.lineKey +
               QStringLiteral(" is not distinct from x.") + lineKeyIn +
               QStringLiteral(" and not exists (select 1 from ") +
               t.header + QStringLiteral(" h where h.") + t.orderBy + QStringLiteral(" = d.") + t.orderBy +
               QStringLiteral(" and coalesce(nullif(h.store_no1, ''), ");
    del.bind(sd.dstCode);
    del << QStringLiteral(") = ");
    del.bind(sd.dstCode);
    del << QStringLiteral(")");
  } else {
    del << QStringLiteral("d.") + ds.pk + QStringLiteral(" = x.k::") + ds.pkType;
    if (ds.hasStoreNo1) {
      del << QStringLiteral(" and coalesce(nullif(d.store_no1, ''), ");
      del.bind(sd.dstCode);
      del << QStringLiteral(") <> ");
      del.bind(sd.dstCode);
    }
  }
  QString refusal;
  if (!runOn(dst, del, &err, &refusal)) {
    if (refusal.isEmpty()) return fail(err);
    db::logError(QStringLiteral("site exchange deletions ") + T, err);
    if (gone.size() > goneKeys.size()) goneKeys << QStringLiteral("…");
    r.error = kRuleRefused.arg(T, refusal, goneKeys.join(QStringLiteral("、")));
    return false;
  }
  // An older copy of a row gone here (a dump or a table file written before
  // the deletion) is not put back by a later road.
  if (!lines) {
    Sql note;
    note << QStringLiteral("select zandor_note_gone(");
    note.bind(T);
    note << QStringLiteral(", ");
    note.bind(json);
    note << QStringLiteral("::json, ");
    note.bind(sd.srcCode);
    note << QStringLiteral(")");
    if (!runOn(dst, note, &err, nullptr)) return fail(err);
  }
  return true;
}

}  // namespace zandor::admin
