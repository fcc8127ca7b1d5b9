// One step of a run: the keys a table moves taken at the sending site,
// its rows staged at the receiving site, fitted and checked there, and
// written through its rules. What happens to a received row there is the
// gate's (admin/ReceivedRows).
#include "admin/SiteExchange.h"
#include "admin/ExchangeClash.h"
#include "admin/SiteExchangeParts.h"
#include "admin/ReceivedRows.h"
#include "admin/TouchedAccounts.h"

#include <QSqlError>
#include <QUuid>

#include <algorithm>

#include "foundation/Db.h"
#include "foundation/PgCopy.h"
#include "foundation/Query.h"
#include "foundation/RuleRefusal.h"

namespace zandor::admin {

using namespace exchange;

namespace exchange {

// An order line's delivered (SAL_ORDERDETAIL.OUTQTY) and received
// (PUR_ORDERDETAIL.INQTY) quantities here are what the sales and receipt
// lines here that name it bring (the data dump derives them alike, through
// the same database functions). A sales line names its order line by the
// order line's SELF_ADDID, which each site gives itself, so a sales line
// travels naming its order line by the line's SEQ_NO in the order instead
// (the key both sites share, as the exchange matches lines by it); here it
// names the line of that order and sequence again. A received sales line
// whose order line is not here yet (its order comes later in the run) is
// given it at the end of the run (`zx_deliv` holds what each named), then
// the orders the run touched (`zx_orders`, `zx_porders`) are summed again
// line by line. A line named at the end of the run names an order line
// that came in the same run, with the sender's figure, which the sum
// replaces: the delivery rule stays out of the naming.
bool rederiveDeliveries(QSqlDatabase dst, QString* err) {
  return runOn(dst,
               Sql() << QStringLiteral("select zandor_name_order_lines(array_agg(o), array_agg(q), array_agg(fo), "
                                       "array_agg(oseq)) from zx_deliv"),
               err) &&
         runOn(dst, Sql() << QStringLiteral("select zandor_rederive_deliveries(array(select o from zx_orders))"), err) &&
         runOn(dst, Sql() << QStringLiteral("select zandor_rederive_received(array(select o from zx_porders))"), err);
}

// The key of the first received row this site's rules refuse, found again
// row by row from the savepoint taken before the rows were written (the
// rules see the rows in the order they were written, as in one statement),
// with the rule's words for that row in `refusal` (a rule that asks once
// per statement may name another of the rows it refused); empty when no
// single row is refused.
QString refusedRow(QSqlDatabase dst, const QString& table, const Sql* update, const Sql& insert,
                   const QStringList& match, const QStringList& keys, QString* refusal) {
  QString err;
  if (!runOn(dst, Sql() << QStringLiteral("rollback to savepoint zx_rows"), &err)) return {};
  QStringList keyText;
  for (const QString& k : keys) keyText << QStringLiteral("coalesce(s.") + k + QStringLiteral("::text, '')");
  TbtQuery rows(dst);
  if (!rows.OpenSQL(QStringLiteral("select s.ctid::text, ") + keyText.join(QStringLiteral(" || '/' || ")) +
                    QStringLiteral(" from zx_in s order by s.ctid limit 5000")))
    return {};
  QVector<QPair<QString, QString>> all;
  for (; !rows.eof(); rows.next()) all.append({rows.value(0).toString(), rows.value(1).toString()});
  const QString notHere = QStringLiteral(" and not exists (select 1 from ") +
                          table + QStringLiteral(" d where ") +
                          match.join(QStringLiteral(" and ")) + QLatin1Char(')');
  for (const auto& [tid, key] : all) {
    Sql one;
    if (update) {
      one = *update;
      one << QStringLiteral(" and s.ctid = ");
      one.bind(tid);
      one << QStringLiteral("::tid");
    }
    Sql add = insert;
    add << QStringLiteral(" where s.ctid = ");
    add.bind(tid);
    add << QStringLiteral("::tid") + notHere;
    if (!runOn(dst, Sql() << QStringLiteral("savepoint zx_row"), &err)) return {};
    if ((update && !runOn(dst, one, &err, refusal)) || !runOn(dst, add, &err, refusal)) return key;
    if (!runOn(dst, Sql() << QStringLiteral("release savepoint zx_row"), &err)) return {};
  }
  return {};
}

// A selection of the rows to move that fails stops the run with what every
// failed query shows: "系统数据出错:" and its statement.
bool selectionFailed(ExchangeResult& r, const QString& what, const QString& statement, const QString& error) {
  db::logError(what, error);
  r.error = QStringLiteral("系统数据出错:") + db::redactSql(statement);
  return false;
}

}  // namespace exchange

namespace {

// The members of the renames this run followed (both ids), once their
// rows are written: their balances, deposits and points are summed again
// from the rows here. A new member under a renamed one's id arrives with
// his site's figure less its rows still on their way, and that figure
// counts this site's own top-ups or sales its site received naming the old
// id, which here followed the renamed member; a renamed member whose new
// id was here already takes this site's rows without their money.
bool rebuildRenamedMembers(QSqlDatabase src, QSqlDatabase dst, QString* err) {
  TbtQuery q(src);
  if (!q.OpenSQL(QStringLiteral("select distinct unnest(array[s.key1, s.key2]) from zx_sentdel s "
                                "join sys_exchdel x on x.id = s.id where x.tbl = 'BAS_MEMBER' and coalesce(s.key2, '') <> ''"))) {
    *err = q.lastError();
    return false;
  }
  QStringList ids;
  for (; !q.eof(); q.next()) ids << q.value(0).toString();
  if (ids.isEmpty()) return true;
  Sql touched;
  touched << QStringLiteral("insert into zd_touched select x.kind, i from unnest(");
  touched.bind(textArrayParam(ids));
  // (as members whose rows a load took away: rebuilt also without a row)
  touched << QStringLiteral("::text[]) i cross join (values ('a'), ('b')) x(kind)");
  return runOn(dst, Sql() << QStringLiteral("drop table if exists pg_temp.zd_touched"), err) &&
         startTouchedAccounts(dst, err) && runOn(dst, touched, err) && rebuildTouchedAccounts(dst, err) &&
         runOn(dst, Sql() << QStringLiteral("drop table pg_temp.zd_touched"), err);
}

}  // namespace

namespace {

// One step's table, its two sides and what its parts pass to each other.
struct Step {
  Step(QSqlDatabase src, QSqlDatabase dst, const ExchangeTable& t, bool stock, const QString& srcCode,
       const QString& dstCode, const QString& dstShop, ExchangeResult& r)
      : src(std::move(src)), dst(std::move(dst)), t(t), T(t.table), stock(stock), lines(t.kind == ExchangeKind::Lines),
        sameDept(srcCode == dstCode), srcCode(srcCode), dstCode(dstCode), dstShop(dstShop), kept(keptColumns(t.table)),
        r(r) {
    for (const KeptColumn& k : kept)
      if (!keptNames.contains(k.column)) keptNames << k.column;
  }
  QSqlDatabase src, dst;
  const ExchangeTable& t;
  QString T;  // the table
  bool stock = false, lines = false, sameDept = false;
  QString srcCode, dstCode, dstShop;
  TableShape ss, ds;  // the table at the sending and the receiving site
  const QVector<KeptColumn>& kept;
  QStringList keptNames;
  ExchangeResult& r;
  QString err;
  // A failed statement: logged, and the run stops with nothing written.
  bool fail(const QString& e) {
    db::logError(QStringLiteral("site exchange ") + T, e);
    r.error = stepFailed(T);
    return false;
  }
  bool fail() { return fail(err); }
  bool run(QSqlDatabase db, const Sql& s) { return runOn(db, s, &err); }
};

// What the sender's bills still on their way will add to a new member's
// or client's figures (those sent in this run already were written here
// before their partner existed, so the sender's figure holds them), for
// all the rows taken at once (zx_keys): one left join per amount, into
// zx_pend_<table> at the sender (a table's own: the keys of later steps
// may be taken before this step's rows are copied).
QString pendTable(const Step& s) { return QStringLiteral("zx_pend_") + s.T.toLower(); }

bool pendingFigures(Step& s) {
  if (s.kept.isEmpty()) return true;
  // keyed, so the rows sent find their figures by key whatever the
  // planner takes the list's part for
  QStringList pendCols{QStringLiteral("k text primary key")};
  for (const QString& c : std::as_const(s.keptNames)) pendCols << c + QStringLiteral(" numeric");
  if (!s.run(s.src, Sql() << QStringLiteral("drop table if exists ") + pendTable(s)) ||
      !s.run(s.src, Sql() << QStringLiteral("create temp table ") + pendTable(s) + QStringLiteral(" (") +
                                 pendCols.join(QStringLiteral(", ")) +
                                 QStringLiteral(")")))
    return s.fail();
  Sql sums;
  QStringList columns;
  int n = 0;
  for (const QString& c : std::as_const(s.keptNames)) {
    QString col = QStringLiteral("0::numeric");
    for (const KeptColumn& k : s.kept) {
      if (k.column != c) continue;
      for (const QString& g : k.pending) {
        const QString alias = QStringLiteral("p") + QString::number(n++);
        col += QStringLiteral(" + coalesce(") + alias + QStringLiteral(".v, 0)");
        sums << QStringLiteral(" left join (");
        const QStringList parts = g.split(QLatin1Char('?'));
        for (int i = 0; i < parts.size(); ++i) {
          if (i) sums.bind(s.srcCode);
          sums << parts[i];
        }
        sums << QStringLiteral(") ") + alias + QStringLiteral(" on ") + alias + QStringLiteral(".k = z.k");
      }
    }
    columns << col;
  }
  Sql pend;
  pend << QStringLiteral("insert into ") + pendTable(s) + QStringLiteral(" select z.k, ") + columns.join(QStringLiteral(", ")) +
              QStringLiteral(" from zx_keys z");
  pend.append(sums);
  if (!s.run(s.src, Sql() << QStringLiteral("analyze zx_keys")) || !s.run(s.src, pend) ||
      !s.run(s.src, Sql() << QStringLiteral("analyze ") + pendTable(s)))
    return s.fail();
  return true;
}

// The members and clients new here (zx_in, once written) are summed from
// the rows this site holds, as a load's are. The figure they came with is
// their site's less its rows not yet sent by the exchange; a dump or a
// table file may have brought some of those here already, and they moved
// no account then (it was not here), nor when the exchange sends them again.
bool rebuildNewAccounts(Step& s) {
  const bool members = s.T == QLatin1String("BAS_MEMBER");
  if (!members && s.T != QLatin1String("BAS_CLIENT")) return true;
  Sql touched;
  touched << (members ? QStringLiteral("insert into zd_touched select x.kind, s.member_id from zx_in s "
                                       "cross join (values ('a'), ('b')) x(kind)")
                      : QStringLiteral("insert into zd_touched select 'c', s.client_no from zx_in s"));
  return s.run(s.dst, Sql() << QStringLiteral("drop table if exists pg_temp.zd_touched")) &&
         startTouchedAccounts(s.dst, &s.err) && s.run(s.dst, touched) && rebuildTouchedAccounts(s.dst, &s.err) &&
         s.run(s.dst, Sql() << QStringLiteral("drop table pg_temp.zd_touched"));
}

// The selection of the taken rows at the sender, in the receiving site's
// column order; a column the sender lacks arrives empty.
QString sentRows(const Step& s) {
  QStringList fields;
  for (const QString& c : s.ds.columns) {
    if (!s.ss.columns.contains(c)) {
      fields << QStringLiteral("null");
    } else if (s.keptNames.contains(c)) {
      fields << QStringLiteral("t.") + c + QStringLiteral(" - coalesce(p.") + c + QStringLiteral(", 0)");
    } else if (s.T == QLatin1String("SAL_SELLDETAIL") && c == QLatin1String("order_line")) {
      // the order line as both sites know it: its sequence in its order
      // (0: a line deleted from its order)
      fields << QStringLiteral("case when t.order_line is not null then coalesce((select o.seq_no from SAL_ORDERDETAIL o "
                               "where o.self_addid = t.order_line and o.order_no = t.fstr1), 0) end");
    } else {
      fields << QStringLiteral("t.") + c;
    }
  }
  return QStringLiteral("select ") + fields.join(QStringLiteral(", ")) + QStringLiteral(" from ") + s.T +
         QStringLiteral(" t join zx_sent s on s.tbl = ") + sqlText(s.T) + QStringLiteral(" and t.") + s.ss.pk +
         QStringLiteral(" = s.k::") + s.ss.pkType +
         (s.kept.isEmpty() ? QString() : QStringLiteral(" left join ") + pendTable(s) + QStringLiteral(" p on p.k = s.k"));
}

// The staged rows (zx_in) fitted to this site before anything is checked
// or written: what the gate decides of every received row, and what this
// road keeps of lines and orders.
bool fitStaged(Step& s) {
  // (a stock row left out is not marked sent: one whose book is on its
  // way travels again once the book is here)
  QStringList left;
  if (s.stock && !leaveOutBooksNotHere(s.dst, QStringLiteral("zx_in"), &s.err, &left, s.ds.pk)) return s.fail();
  if (!left.isEmpty()) {
    Sql unsent;
    unsent << QStringLiteral("delete from zx_sent where tbl = ");
    unsent.bind(s.T);
    unsent << QStringLiteral(" and k = any(");
    unsent.bind(textArrayParam(left));
    unsent << QStringLiteral("::text[])");
    if (!s.run(s.src, unsent)) return s.fail();
  }
  if (!s.stock && !nameKeptRecords(s.dst, s.T, QStringLiteral("pg_temp.zx_in"), &s.err)) return s.fail();
  if (!fitSiteOwnColumns(s.dst, s.T, QStringLiteral("zx_in"), &s.err)) return s.fail();
  // A line of a bill of this site's own that comes back (the other site
  // read this site's table files and offers their lines as its own; a bill
  // that really clashed stopped at its header) stays as it is here.
  if (s.lines && !s.sameDept) {
    Sql back;
    back << QStringLiteral("delete from zx_in s using ") + s.t.header + QStringLiteral(" h where h.") + s.t.orderBy +
                QStringLiteral(" = s.") + s.t.orderBy + QStringLiteral(" and coalesce(nullif(h.store_no1, ''), ");
    back.bind(s.dstCode);
    back << QStringLiteral(") = ");
    back.bind(s.dstCode);
    if (!s.run(s.dst, back)) return s.fail();
  }
  // The customer orders whose deliveries received rows may change. A
  // received sales line names its order line by the line's sequence: here
  // it names this site's line of that order and sequence, when it is here
  // already (`rederiveDeliveries` places the others once the run is over).
  // The staged lines are read once for both (a shop's first send stages
  // millions of them, few of which deliver an order).
  if (s.T == QLatin1String("SAL_ORDERDETAIL") &&
      !s.run(s.dst, Sql() << QStringLiteral("insert into zx_orders select distinct order_no from zx_in")))
    return s.fail();
  if (s.T == QLatin1String("PUR_ORDERDETAIL") &&
      !s.run(s.dst, Sql() << QStringLiteral("insert into zx_porders select distinct order_no from zx_in")))
    return s.fail();
  if (s.T == QLatin1String("SAL_SELLDETAIL")) {
    TbtQuery named(s.dst);
    if (!named.RunSQL(QStringLiteral("insert into zx_deliv select order_no, seq_no, fstr1, order_line from zx_in "
                                     "where coalesce(fstr1, '') <> ''")))
      return s.fail(named.lastError());
    if (named.rowsAffected() > 0 &&
        (!s.run(s.dst, Sql() << QStringLiteral("insert into zx_orders select distinct fo from zx_deliv")) ||
         !s.run(s.dst, Sql() << QStringLiteral("update zx_in s set order_line = (select o.self_addid from SAL_ORDERDETAIL o "
                                              "where o.order_no = s.fstr1 and o.seq_no = s.order_line and o.book_id = s.book_id "
                                              "order by o.self_addid limit 1) where s.order_line is not null"))))
      return s.fail();
  }
  return true;
}

// A received row never takes the place of one of this site's own, also
// between two databases of one department code (where every row here is
// this site's own, so only rows it does not hold arrive); a statement
// number is one bill's only (the sites' numbers differ by their shop
// numbers; bills numbered before a site had its own can meet). False with
// the message when a staged row clashes.
bool refuseClashes(Step& s) {
  const auto held = SiteExchange::ownRowsHeld(s.dst, s.t, QStringLiteral("zx_in"), s.dstCode, s.dstShop, &s.err,
                                              s.sameDept ? QStringLiteral("zx_heads") : QString());
  if (!held) return s.fail();
  if (!held->isEmpty()) {
    db::logError(QStringLiteral("site exchange ") + s.T, QStringLiteral("own rows: ") + held->join(QLatin1Char(',')));
    s.r.error = ownRowsHeldText(s.dst, s.T, *held);
    return false;
  }
  // (with one department code the bills this run brings are told from this
  // site's own by this list, so that their lines may follow them)
  if (s.sameDept && !s.stock && !s.lines &&
      std::any_of(exchangeTables().begin(), exchangeTables().end(), [&](const ExchangeTable& x) { return x.header == s.T; })) {
    Sql heads;
    heads << QStringLiteral("insert into zx_heads select ");
    heads.bind(s.T);
    heads << QStringLiteral(", s.") + s.ds.pk + QStringLiteral("::text from zx_in s");
    if (!s.run(s.dst, heads)) return s.fail();
  }
  if (!s.stock && !s.lines && s.ds.columns.contains(QStringLiteral("accountno")) && s.ds.pk == QLatin1String("order_no")) {
    TbtQuery q(s.dst);
    if (!q.OpenSQL(QStringLiteral("select s.order_no || '/' || d.order_no || '（' || s.accountno || '）' from zx_in s join ") +
                   s.T +
                   QStringLiteral(" d on d.accountno = s.accountno and d.order_no <> s.order_no "
                                  "where coalesce(s.accountno, '') <> '' order by 1 limit 5")))
      return s.fail(q.lastError());
    QStringList clash;
    for (; !q.eof(); q.next()) clash << q.value(0).toString();
    if (!clash.isEmpty()) {
      db::logError(QStringLiteral("site exchange ") + s.T, QStringLiteral("statement numbers: ") + clash.join(QLatin1Char(',')));
      s.r.error = kStatementNoHeld.arg(s.T, clash.join(QStringLiteral("、")));
      return false;
    }
  }
  return true;
}

// A row the sender sends is its newest, but the version here may have come
// by another road since (a dump or a stock file of the sender's written
// later than this run's rows were changed there): the older one is not put
// back. The times compared are both the sender's own; a bill is judged by
// its header (zx_older lists the headers left out), its lines with it.
// Counted in r.older.
bool leaveOutOlder(Step& s, const QString& match) {
  const QString lastUp = QStringLiteral("lastuptime");
  TbtQuery q(s.dst);
  bool ok = true;
  if (s.lines) {
    ok = q.RunSQL(QStringLiteral("delete from zx_in s using zx_older o where o.tbl = ") + sqlText(s.t.header) +
                  QStringLiteral(" and o.k = s.") + s.t.orderBy + QStringLiteral("::text"));
  } else if (s.stock || (s.ds.hasStoreNo1 && !s.t.deptFromHeader)) {
    if (!s.ss.columns.contains(lastUp) || !s.ds.columns.contains(lastUp)) return true;
    const QString older = QStringLiteral(" from zx_in s join ") + s.T + QStringLiteral(" d on ") + match +
                          QStringLiteral(" where ") + olderThanHere(QStringLiteral("s.lastuptime"), QStringLiteral("d.lastuptime"));
    ok = s.stock ? q.RunSQL(QStringLiteral("delete from zx_in s using ") + s.T + QStringLiteral(" d where ") + match +
                            QStringLiteral(" and ") + olderThanHere(QStringLiteral("s.lastuptime"), QStringLiteral("d.lastuptime")))
                 : q.RunSQL(QStringLiteral("insert into zx_older select ") + sqlText(s.T) + QStringLiteral(", s.") + s.ds.pk +
                            QStringLiteral("::text") + older) &&
                       q.RunSQL(QStringLiteral("delete from zx_in s using zx_older o where o.tbl = ") + sqlText(s.T) +
                                QStringLiteral(" and o.k = s.") + s.ds.pk + QStringLiteral("::text"));
  } else {
    return true;
  }
  if (!ok) return s.fail(q.lastError());
  s.r.older += qMax(0, q.rowsAffected());
  return true;
}

// The staged rows written: one statement for the rows already here, one
// for the new ones, through this site's rules, which may refuse one: they
// are written after a savepoint, so that a refusal can be traced to the
// row that met it. The new rows' insert (a first send's millions of lines
// through every rule: most of the run) is sent without waiting, and
// `meanwhile` does the sending site's part of the next step beside it;
// false from it stops the run once the insert has ended (r.error says why).
bool writeStaged(Step& s, const std::function<bool(const std::function<bool()>&)>& meanwhile) {
  QStringList keys;
  if (s.stock)
    keys = {QStringLiteral("book_id"), QStringLiteral("lib_no"), QStringLiteral("store_no")};
  else if (s.lines && s.ds.identity.contains(s.ds.pk))
    keys = {s.t.orderBy, s.t.lineKey};
  else
    keys = {s.ds.pk};
  QStringList match;
  for (const QString& k : keys)
    match << (k == QLatin1String("seq_no")       ? QStringLiteral("coalesce(d.seq_no, -1) = coalesce(s.seq_no, -1)")
              : k == s.t.lineKey && s.lines ? QStringLiteral("d.") + k + QStringLiteral(" is not distinct from s.") + k
                                            : QStringLiteral("d.") + k + QStringLiteral(" = s.") + k);
  const QString matched = match.join(QStringLiteral(" and "));
  if (!leaveOutOlder(s, matched)) return false;
  QStringList cols;
  for (const QString& c : s.ds.columns)
    if (!s.ds.identity.contains(c)) cols << c;
  auto hereOf = [&](const QString& c) {
    for (const KeptColumn& k : s.kept)
      if (k.column == c && !k.here.isEmpty()) return k.here;
    return QString();
  };
  auto value = [&](Sql& q, const QString& c) {
    // A row without a department code belongs to the site that sent it.
    if (const QString here = hereOf(c); !here.isEmpty()) {
      q << QStringLiteral("s.") + c + QStringLiteral(" + coalesce(") +
               QString(here).replace(QStringLiteral("%K"), QStringLiteral("s.") + s.ds.pk) + QStringLiteral(", 0)");
    } else if (c == QLatin1String("tranflag") && s.sameDept) {
      // between two databases of one department code a received row would
      // look like this site's news and go back where it came from
      q << QStringLiteral("'1'");
    } else if (c == QLatin1String("store_no1") && !s.stock && !s.t.deptFromHeader) {
      // (the sending site's code, as the run set it for the rules: the
      // insert below carries no values)
      q << QStringLiteral("coalesce(nullif(s.store_no1, ''), current_setting('zandor.exchange_site'))");
    } else {
      q << QStringLiteral("s.") + c;
    }
  };
  if (!s.run(s.dst, Sql() << QStringLiteral("savepoint zx_rows"))) return s.fail();
  Sql up;
  up << QStringLiteral("update ") + s.T + QStringLiteral(" d set ");
  bool first = true;
  const QVector<DerivedColumn>& derived = derivedColumns(s.T);
  for (const QString& c : cols) {
    if (keys.contains(c) || (s.keptNames.contains(c) && hereOf(c).isEmpty()) || isSiteOwnColumn(s.T, c)) continue;
    const auto d = std::find_if(derived.begin(), derived.end(), [&](const DerivedColumn& x) { return x.column == c; });
    if (d != derived.end() && d->onUpdate.isEmpty()) continue;
    if (!first) up << QStringLiteral(", ");
    first = false;
    up << c + QStringLiteral(" = ");
    if (d != derived.end())
      up << d->onUpdate;
    else
      value(up, c);
  }
  up << QStringLiteral(" from zx_in s where ") + matched;
  Sql ins;
  ins << QStringLiteral("insert into ") + s.T + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
             QStringLiteral(") select ");
  for (int i = 0; i < cols.size(); ++i) {
    if (i) ins << QStringLiteral(", ");
    value(ins, cols[i]);
  }
  ins << QStringLiteral(" from zx_in s");
  QString refusal;
  auto refused = [&]() {
    if (refusal.isEmpty()) return s.fail();
    db::logError(QStringLiteral("site exchange ") + s.T, s.err);
    QString rowRefusal;
    const QString row = refusedRow(s.dst, s.T, first ? nullptr : &up, ins, match, keys, &rowRefusal);
    s.r.error = kRuleRefused.arg(s.T, row.isEmpty() || rowRefusal.isEmpty() ? refusal : rowRefusal, row);
    return false;
  };
  if (!first && !runOn(s.dst, up, &s.err, &refusal)) return refused();
  // The rows already here are taken out of the staging table before any is
  // written: an insert that looked for each row in the table it writes
  // would read, for every row, the rows written before it in the same
  // statement (a table empty when planned is scanned, not looked up by key),
  // which grows with the square of the rows a first exchange brings.
  if (!s.run(s.dst, Sql() << QStringLiteral("delete from zx_in s using ") + s.T + QStringLiteral(" d where ") + matched))
    return s.fail();
  Q_ASSERT(ins.params.isEmpty());
  TbtQuery insert(s.dst);
  const bool sent = insert.Send(ins.text);
  const bool besideOk = !sent || !meanwhile || meanwhile([&insert] { return insert.Running(); });
  if (!sent || !insert.Finish()) {
    s.err = insert.lastError();
    refusal = db::ruleRefusal(insert.lastSqlError());
    return refused();
  }
  if (!besideOk) return false;
  if (!rebuildNewAccounts(s)) return s.fail();
  if (!s.run(s.dst, Sql() << QStringLiteral("release savepoint zx_rows"))) return s.fail();
  return true;
}

}  // namespace

// The keys to move, taken once in this run's snapshot, in parts of the
// order they were read in (much as they lie in the table), so that the
// marks of a large table are spread over several connections. The parts
// are numbered on through the run, so the list lies in the order of its
// part numbers and a summary index of a few pages finds each part.
//
// A table whose rows carry kept figures also lists this take's keys on
// their own (zx_keys): the list's small sample may hold none of a few
// hundred clients among a million books, and the planner then took them
// for one row and summed every bill still on its way once per client (28 s
// for 500 clients, where the sums over a list it counts right take 0.4 s).
// The rows taken, or -1 when the selection failed (r.error says why).
qint64 SiteExchange::takeKeys(QSqlDatabase src, const ExchangeTable& t, const TableShape& ss, const Sql& filter,
                              bool listKeys, ExchangeResult& r) {
  const QString T = t.table;
  QString err;
  if (listKeys && (!runOn(src, Sql() << QStringLiteral("drop table if exists zx_keys"), &err) ||
                   !runOn(src, Sql() << QStringLiteral("create temp table zx_keys (k text primary key)"), &err))) {
    db::logError(QStringLiteral("site exchange ") + T, err);
    r.error = stepFailed(T);
    return -1;
  }
  Sql take;
  if (listKeys) take << QStringLiteral("with s as (");
  take << QStringLiteral("insert into zx_sent (tbl, k, xm, part) select ");
  take.bind(T);
  take << QStringLiteral(", t.") + ss.pk + QStringLiteral("::text, t.xmin, (row_number() over ()) / ") +
              QString::number(qMax(1, markPartRows)) + QStringLiteral(" + ") + QString::number(nextPart_) +
              QStringLiteral(" from ") + T + QStringLiteral(" t where");
  take.append(filter);
  if (listKeys) take << QStringLiteral(" returning k) insert into zx_keys select k from s");
  TbtQuery q(src);
  if (!q.RunSQL(take.text, take.params)) {
    selectionFailed(r, QStringLiteral("site exchange ") + T, take.text, q.lastError());
    return -1;
  }
  const qint64 taken = qMax(0, q.rowsAffected());
  sentRows_[T] += taken;
  takes_.append({T, nextPart_, taken});
  nextPart_ += int(taken / qMax(1, markPartRows)) + 1;
  return taken;
}

std::optional<StepTake> SiteExchange::takeStep(QSqlDatabase src, const Sides& sd, const ExchangeTable& t,
                                               bool stock, const QVariantMap& fp, ExchangeResult& r) {
  Step s(src, {}, t, stock, sd.srcCode, sd.dstCode, sd.dstShop, r);
  StepTake take;
  if (!shapeOf(src, t.table, take.ss, &s.err)) {
    s.fail();
    return std::nullopt;
  }
  s.ss = take.ss;
  const Sql filter = exchangeFilter(t, s.ss.hasStoreNo1, stock, sd.srcCode, fp.value(QStringLiteral("from")).toDateTime(),
                                    fp.value(QStringLiteral("to")).toDateTime(), fp.value(QStringLiteral("lib")).toInt(),
                                    sd.srcShop);
  take.rows = takeKeys(src, t, s.ss, filter, !s.kept.isEmpty(), r);
  if (take.rows < 0) return std::nullopt;
  take.index = int(takes_.size()) - 1;
  if (take.rows == 0) return take;
  // the planner sees how many keys there are (a temporary table has no
  // statistics of its own), or it scans the table once per key
  if (!s.run(src, Sql() << QStringLiteral("analyze zx_sent"))) {
    s.fail();
    return std::nullopt;
  }
  if (!pendingFigures(s)) return std::nullopt;
  return take;
}

namespace {

QString stageTable(const QString& table) { return QStringLiteral("zx_stage_") + table.toLower(); }

// the staging tables gone, in one statement
bool dropStaged(QSqlDatabase stage, const QStringList& tables, QString* err) {
  return tables.isEmpty() || runOn(stage, Sql() << QStringLiteral("drop table if exists ") + tables.join(u','), err);
}

}  // namespace

std::optional<qint64> SiteExchange::stageAhead(QSqlDatabase src, QSqlDatabase dst, const Sides& sd,
                                               const ExchangeTable& t, const StepTake& take, ExchangeResult& r) {
  if (stagingRefused_) return -1;
  QString err;
  const auto refuse = [&] {
    // (a login that may not make tables there, or a lock waited for too
    // long: the steps' rows come with their steps, as they always did)
    db::logError(QStringLiteral("site exchange staging"), err);
    stagingRefused_ = true;
    return std::optional<qint64>(-1);
  };
  if (stageConnection_.isEmpty()) {
    stageConnection_ = QStringLiteral("zandor_exchange_stage_") + QUuid::createUuid().toString(QUuid::Id128);
    QSqlDatabase opened = QSqlDatabase::cloneDatabase(dst, stageConnection_);
    if (!opened.open()) {
      err = opened.lastError().text();
      return refuse();
    }
    // A wait for a lock here would hold the run for good (the other site's
    // writing waits for this thread): after a while the steps' rows come
    // with their steps instead. What a run that did not end left is dropped
    // (this run holds the exchange's lock there).
    TbtQuery left(opened);
    QStringList tables;
    if (!runOn(opened, Sql() << QStringLiteral("set lock_timeout = '10s'"), &err) ||
        !left.OpenSQL(QStringLiteral("select c.relname::text from pg_class c where c.relname like 'zx\\_stage\\_%' "
                                     "and c.relkind = 'r' and c.relnamespace = (select oid from pg_namespace "
                                     "where nspname = current_schema())"))) {
      if (err.isEmpty()) err = left.lastError();
      return refuse();
    }
    for (; !left.eof(); left.next()) tables << left.value(0).toString();
    if (!dropStaged(opened, tables, &err)) return refuse();
  }
  QSqlDatabase stage = QSqlDatabase::database(stageConnection_, false);
  Step s(src, stage, t, t.kind == ExchangeKind::Stock, sd.srcCode, sd.dstCode, sd.dstShop, r);
  s.ss = take.ss;
  const QString into = stageTable(s.T);
  // (made afresh each run, with the table's columns as they are now; not
  // logged: a server that stops takes the run down with it anyway)
  if (!shapeOf(stage, s.T, s.ds, &err) || !runOn(stage, Sql() << QStringLiteral("drop table if exists ") + into, &err) ||
      !runOn(stage, Sql() << QStringLiteral("create unlogged table ") + into + QStringLiteral(" as select * from ") + s.T +
                                 QStringLiteral(" where false"),
             &err))
    return refuse();
  stageTables_ << into;
  qint64 moved = 0;
  if (!db::copyRows(src, QStringLiteral("copy (") + sentRows(s) + QStringLiteral(") to stdout"), stage,
                    QStringLiteral("copy ") + into + QStringLiteral(" from stdin"), qMax(1, batchRows), {}, &moved,
                    &s.err)) {
    s.fail();
    return std::nullopt;
  }
  return moved;
}

void SiteExchange::endStaging() {
  if (stageConnection_.isEmpty()) return;
  {
    QSqlDatabase stage = QSqlDatabase::database(stageConnection_, false);
    QString err;
    if (!dropStaged(stage, stageTables_, &err)) db::logError(QStringLiteral("site exchange staging"), err);
    dropKeptStatements(stage);
    stage.close();
  }
  QSqlDatabase::removeDatabase(stageConnection_);
  stageConnection_.clear();
  stageTables_.clear();
}

bool SiteExchange::copyStep(QSqlDatabase src, QSqlDatabase dst, const Sides& sd, const ExchangeTable& t, bool stock,
                            const QVariantMap& fp, ExchangeResult& r, std::optional<StepTake> taken,
                            std::optional<qint64> staged,
                            const std::function<bool(const std::function<bool()>&)>& meanwhile, int* takeIndex) {
  Step s(src, dst, t, stock, sd.srcCode, sd.dstCode, sd.dstShop, r);
  if (!shapeOf(dst, t.table, s.ds, &s.err)) return s.fail();

  // Rows deleted at the source since they were sent go first, so a line
  // removed and a new one given its place arrive in that order. (The keys
  // may have been taken before, while the step before was written: both
  // read the run's one snapshot at the source.)
  if (!stock && !applyDeletions(src, dst, sd, t, s.ds, fp, r)) return false;

  if (!taken) taken = takeStep(src, sd, t, stock, fp, r);
  if (!taken) return false;
  s.ss = taken->ss;
  if (takeIndex) *takeIndex = taken->index;
  // Nothing to send: the rest of the step (the list analysed again, the
  // staging table, an empty copy) cost a site's first send 0.2 - 0.5 s for
  // each of its many empty tables once the list held millions of keys.
  // (members renamed at the source are rebuilt here even when no member row moves)
  const bool member = s.T == QLatin1String("BAS_MEMBER");
  const auto nothingMoved = [&] { return !member || rebuildRenamedMembers(src, dst, &s.err) || s.fail(); };
  if (taken->rows == 0) return nothingMoved();

  qint64 moved = 0;
  if (!s.run(dst, Sql() << QStringLiteral("drop table if exists zx_in"))) return s.fail();
  if (staged) {
    // copied across while an earlier step was written (and seen here as
    // they were copied: a transaction that could not see them would take
    // none and say so)
    TbtQuery in(dst);
    if (!in.RunSQL(QStringLiteral("create temp table zx_in as select * from ") + stageTable(s.T)))
      return s.fail(in.lastError());
    if (in.rowsAffected() != *staged)
      return s.fail(QStringLiteral("%1 rows staged, %2 found").arg(*staged).arg(in.rowsAffected()));
    moved = *staged;
    if (afterBatch) afterBatch(s.T, moved);
  } else {
    if (!s.run(dst, Sql() << QStringLiteral("create temp table zx_in as select * from ") + s.T +
                                 QStringLiteral(" where false")))
      return s.fail();
    const bool piped = db::copyRows(src, QStringLiteral("copy (") + sentRows(s) + QStringLiteral(") to stdout"), dst,
                                    QStringLiteral("copy zx_in from stdin"), qMax(1, batchRows),
                                    [&](qint64 n) {
                                      if (afterBatch) afterBatch(s.T, n);
                                    },
                                    &moved, &s.err);
    if (!piped) return s.fail();
  }
  if (moved == 0) return nothingMoved();
  if (!s.run(dst, Sql() << QStringLiteral("analyze zx_in"))) return s.fail();
  if (!fitStaged(s) || !refuseClashes(s) || !writeStaged(s, meanwhile)) return false;
  if (!s.run(dst, Sql() << QStringLiteral("drop table zx_in")) || (member && !rebuildRenamedMembers(src, dst, &s.err)))
    return s.fail();
  r.rows += moved;
  if (!t.progress.isEmpty() && !r.progress.contains(t.progress)) r.progress << t.progress;
  return true;
}

std::optional<QStringList> SiteExchange::ownRowsHeld(QSqlDatabase db, const ExchangeTable& t, const QString& staging,
                                                     const QString& code, const QString& shop, QString* error,
                                                     const QString& arrived) {
  TableShape ds;
  if (!shapeOf(db, t.table, ds, error)) return std::nullopt;
  Sql own;
  if (t.kind == ExchangeKind::Stock) {
    own << QStringLiteral("select s.book_id || '/' || s.lib_no from ") + staging + QStringLiteral(" s where s.store_no = ");
    own.bind(shop);
  } else if (t.kind == ExchangeKind::Lines && !t.header.isEmpty()) {
    own << QStringLiteral("select s.") + t.orderBy + QStringLiteral(" || '/' || coalesce(s.") + t.lineKey +
               QStringLiteral("::text, '') from ") +
               staging + QStringLiteral(" s join ") + t.header + QStringLiteral(" h on h.") + t.orderBy +
               QStringLiteral(" = s.") + t.orderBy + QStringLiteral(" where ") +
               ownRowHere(QStringLiteral("h.store_no1"), QStringLiteral("?::text"));
    own.params << code << code;
    if (!arrived.isEmpty()) {
      own << QStringLiteral(" and not exists (select 1 from ") + arrived + QStringLiteral(" a where a.tbl = ");
      own.bind(t.header);
      own << QStringLiteral(" and a.k = s.") + t.orderBy + QStringLiteral("::text)");
    }
  } else if (ds.hasStoreNo1) {
    own << QStringLiteral("select s.") + ds.pk + QStringLiteral("::text from ") + staging + QStringLiteral(" s join ") +
               t.table + QStringLiteral(" d on d.") + ds.pk + QStringLiteral(" = s.") + ds.pk + QStringLiteral(" where ") +
               ownRowHere(QStringLiteral("d.store_no1"), QStringLiteral("?::text"));
    own.params << code << code;
  } else {
    return QStringList();
  }
  own << QStringLiteral(" order by 1 limit 5");
  TbtQuery q(db);
  if (!q.OpenSQL(own.text, own.params)) {
    if (error) *error = q.lastError();
    return std::nullopt;
  }
  QStringList keys;
  for (; !q.eof(); q.next()) keys << q.value(0).toString();
  return keys;
}

}  // namespace zandor::admin
