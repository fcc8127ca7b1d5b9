/*
 * Keeps the per-client register of one periodical issue: how many copies each client took last
 * time, has ordered now and is to get. findIssue or newspaperIssue yields the IssueBook.
 * makeRegister then builds rows for the clients, or registerRowFor a single one, in memory only,
 * while registerRows loads the rows already stored. saveRegister writes deletions, new rows and
 * changes in one transaction. It relies on two marks in each row: `changed` selects the rows to
 * write, and `stored` holds the figures as last read or saved, against which the database row is
 * compared.
 */
#include "sales/SubscriptionRegister.h"

#include "documents/BillSaver.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "foundation/TitleWord.h"

namespace zandor::sales {

namespace {
// Takes only the row the query stands on. With no row the IssueBook stays as constructed, and
// callers test that with found() instead of an error code.
IssueBook readIssue(TbtAdoQuery& q) {
  IssueBook b;
  if (q.eof()) return b;
  b.bookId = q.value(QStringLiteral("book_id")).toLongLong();
  b.isbn = q.str(QStringLiteral("isbn")).trimmed();
  b.title = q.str(QStringLiteral("book_name")).trimmed();
  b.selfNo = q.str(QStringLiteral("self_no")).trimmed();
  b.nameJp = q.str(QStringLiteral("name_jp")).trimmed();
  b.goodsClass = q.str(QStringLiteral("goods_class")).trimmed();
  b.price = Decimal::fromVariant(q.value(QStringLiteral("price")));
  return b;
}
// Holds the columns readIssue reads by name, so the two must change together. The trailing blank
// lets callers append their where clause directly.
const QString kBookCols = QStringLiteral("select book_id, isbn, book_name, self_no, name_jp, goods_class, price from bas_bookinfo ");
// Sums the client's order lines for one book. A failed query gives 0 just as no orders does, so
// callers can't tell the two apart.
long long orderedBy(const QString& client, long long book) {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select coalesce(sum(number), 0) as n from vwsal_orderdetaild where client_id = ? and book_id = ?"),
                 QVariantList{client, book}) || q.eof())
    return 0;
  return q.value(QStringLiteral("n")).toLongLong();
}
}  // namespace

// Builds the where clause from the boxes that are filled in. Each condition appends its
// placeholder and its value together, because the values are bound by position.
IssueBook findIssue(const QString& title, const QString& isbn, const QString& selfNo, const QString& price,
                    const QString& initials) {
  TbtAdoQuery q;
  QString sql = kBookCols + QStringLiteral("where allowuse = 1");
  QVariantList p;
  // Initials replace the other conditions entirely: when they are given, price, title, ISBN and
  // own number are ignored.
  if (!initials.trimmed().isEmpty()) {
    sql += QStringLiteral(" and ") + zandor::bookTextContains(zandor::BookText::Initials, initials.trimmed(), &p);
  } else {
    if (!price.trimmed().isEmpty()) {
      bool ok = false;
      const double v = price.trimmed().toDouble(&ok);
      // A price that is not a number, such as "12a", ends the search with no book rather than
      // dropping the condition and finding an unrelated one.
      if (!ok) return {};
      sql += QStringLiteral(" and price = ?");
      p << v;
    }
    if (!title.trimmed().isEmpty()) {
      sql += QStringLiteral(" and ") + zandor::bookTextContains(zandor::BookText::Title, title.trimmed(), &p);
    }
    if (!isbn.trimmed().isEmpty()) {
      sql += QStringLiteral(" and isbn = ?");
      p << isbn.trimmed();
    }
    if (!selfNo.trimmed().isEmpty()) {
      sql += QStringLiteral(" and self_no = ?");
      p << selfNo.trimmed();
    }
  }
  // Of several matches the highest book_id wins. With every box blank only allowuse = 1 remains,
  // so the result is the newest usable book.
  if (!q.OpenSQLMsg(sql + QStringLiteral(" order by book_id desc limit 1"), p)) return {};
  return readIssue(q);
}

// Gives the issue of one day for a newspaper. The newest book of this ISBN in class 报纸总名 is the
// master that supplies title and price; without it nothing is created and an empty book is
// returned.
IssueBook newspaperIssue(const QString& isbn, const QDate& date, const QString& operatorName) {
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(kBookCols + QStringLiteral("where isbn = ? and goods_class = '报纸总名' order by book_id desc limit 1"),
                    QVariantList{isbn.trimmed()}))
    return {};
  const IssueBook master = readIssue(q);
  if (!master.found()) return {};
  // The date becomes part of the title, which tells the issues of one newspaper apart: master
  // title "晨报" and 5 March 2024 give "晨报20240305".
  const QString title = master.title + date.toString(QStringLiteral("yyyyMMdd"));
  const auto find = [&] {
    TbtAdoQuery f;
    f.OpenSQL(kBookCols + QStringLiteral("where isbn = ? and book_name = ? order by book_id desc limit 1"),
              QVariantList{master.isbn, title});
    return readIssue(f);
  };
  IssueBook issue = find();
  if (issue.found()) return issue;
  // The key is fetched before the insert because it is bound as book_id; an id of 0 or less means
  // none was obtained, and nothing is inserted.
  const long long id = DM().VavIdizID();
  if (id <= 0) return {};
  const QString code = zandor::settings::settingOn(zandor::settings::Isbn13) && master.isbn.size() == 10
                           ? Isbn10ToEan13(master.isbn)
                           : master.isbn;
  TbtAdoQuery ins;
  ins.RunSQLMsg(
      QStringLiteral("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, build_time, sts_time, ftime2, "
                     "operator_name, store_no, name_jp, isbn_class, goods_class, busi_class, sts, fst_lib, book_size, "
                     "book_set, allowuse, ismainbook, publish_date, lib_high, lib_low, in_price, author, remark) "
                     "values (?, ?, ?, '1不区分', ?, getdate(), getdate(), getdate(), ?, ?, ?, '不区分', '报纸', '报纸', "
                     "'0', 0, '16开', '平装', 1, 0, ?, 1, 0, 0.65, '', '报纸自动新增')"),
      QVariantList{id, code, title, master.price.toString(), operatorName, AppState().StoreNo, GetPYInitials(title),
                   QDate::currentDate()});
  return find();
}

// Loads the stored rows of an issue whatever their flag_up, in client order. An empty list can
// mean no rows or a failed query.
QList<SubscriptionRow> registerRows(long long bookId) {
  QList<SubscriptionRow> rows;
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select * from pub_salorder_bookid where book_id = ? order by client_no"),
                    QVariantList{bookId}))
    return rows;
  for (; !q.eof(); q.next()) {
    SubscriptionRow r;
    r.id = q.value(QStringLiteral("self_addid")).toLongLong();
    r.bookId = bookId;
    r.bookName = q.str(QStringLiteral("book_name"));
    r.isbn = q.str(QStringLiteral("isbn"));
    r.clientNo = q.str(QStringLiteral("client_no"));
    r.clientName = q.str(QStringLiteral("client_name"));
    r.address = q.str(QStringLiteral("address"));
    r.modeId = q.str(QStringLiteral("mode_id"));
    r.flagUp = q.str(QStringLiteral("flag_up"));
    r.number1 = q.value(QStringLiteral("number1")).toLongLong();
    r.number2 = q.value(QStringLiteral("number2")).toLongLong();
    r.number3 = q.value(QStringLiteral("number3")).toLongLong();
    r.number4 = q.value(QStringLiteral("number4")).toLongLong();
    r.price = Decimal::fromVariant(q.value(QStringLiteral("price")));
    r.discount = Decimal::fromVariant(q.value(QStringLiteral("discount")));
    r.shangqian = Decimal::fromVariant(q.value(QStringLiteral("shangqian")));
    r.nameJp = q.str(QStringLiteral("name_jp"));
    r.goodsClass = q.str(QStringLiteral("goods_class"));
    // Must come after the fields above are filled: this snapshot is what saveRegister later
    // compares with the database to notice changes by others.
    r.stored = r.figures();
    rows << r;
  }
  return rows;
}

namespace {
// The previous issue of the same ISBN (its quantities are last period's).
long long previousIssue(const IssueBook& issue) {
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select book_id from bas_bookinfo where allowuse = 1 and isbn = ? and book_id <> ? "
                               "order by book_id desc limit 1"),
                QVariantList{issue.isbn, issue.bookId}) && !q.eof())
    return q.value(QStringLiteral("book_id")).toLongLong();
  // Reached on a failed query too. newRow takes 0 as "no previous issue" and then leaves number1
  // alone.
  return 0;
}

// A new row of the issue for the client read by `q` (client_no, name,
// address, ffloat4).
SubscriptionRow newRow(const IssueBook& issue, long long previous, const TbtAdoQuery& q) {
  // The id is not set here, since saveRegister gives the row its self_addid when it inserts it.
  SubscriptionRow r;
  r.bookId = issue.bookId;
  r.bookName = issue.title;
  r.isbn = issue.isbn;
  r.nameJp = issue.nameJp;
  r.goodsClass = issue.goodsClass;
  r.price = issue.price;
  r.clientNo = q.str(QStringLiteral("client_no")).trimmed();
  r.clientName = q.str(QStringLiteral("name"));
  r.address = q.str(QStringLiteral("address"));
  r.shangqian = Decimal::fromVariant(q.value(QStringLiteral("ffloat4")));
  r.number2 = orderedBy(r.clientNo, issue.bookId);
  // number1 is last period's quantity. Orders for the previous issue count first; only if they sum
  // to 0 is that issue's register asked. With orders of 30 it is 30; with no orders and a register
  // number4 of 12 it is 12.
  if (previous != 0) {
    r.number1 = orderedBy(r.clientNo, previous);
    if (r.number1 == 0) {
      TbtAdoQuery p;
      if (p.OpenSQL(QStringLiteral("select coalesce(sum(number4), 0) as n from pub_salorder_bookid "
                                   "where client_no = ? and book_id = ?"),
                    QVariantList{r.clientNo, previous}) && !p.eof())
        r.number1 = p.value(QStringLiteral("n")).toLongLong();
    }
  }
  r.number4 = r.number2;
  // Marks the row for writing even if the clerk never touches it; saveRegister skips unmarked
  // rows.
  r.changed = true;
  return r;
}
}  // namespace

// Builds the rows without storing them. The list is empty when the issue was not found, when a
// query fails, or when the issue already has a row with flag_up '0', which registerRows would load
// instead.
QList<SubscriptionRow> makeRegister(const IssueBook& issue) {
  QList<SubscriptionRow> rows;
  if (!issue.found()) return rows;
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select 1 from pub_salorder_bookid where book_id = ? and flag_up = '0' limit 1"),
                 QVariantList{issue.bookId}) || !q.eof())
    return rows;
  // Looked up once, since it is the same for all clients; the order sums in newRow still cost
  // queries for each client.
  const long long previous = previousIssue(issue);
  if (!q.OpenSQLMsg(QStringLiteral("select client_no, name, address, ffloat4 from bas_client where client_no <> '1' "
                                   "order by client_no")))
    return rows;
  for (; !q.eof(); q.next()) rows << newRow(issue, previous, q);
  return rows;
}

// Does not check whether the client already has a row for the issue; that is refused only when
// saveRegister inserts it.
std::optional<SubscriptionRow> registerRowFor(const IssueBook& issue, const QString& clientNo) {
  if (!issue.found()) return std::nullopt;
  TbtAdoQuery q;
  // the code as the client record spells it; client "1" has no register row
  if (!q.OpenSQLMsg(QStringLiteral("select client_no, name, address, ffloat4 from bas_client "
                                   "where upper(trim(client_no)) = upper(trim(?)) and trim(client_no) <> '1' limit 1"),
                    QVariantList{clientNo}) ||
      q.eof())
    return std::nullopt;
  return newRow(issue, previousIssue(issue), q);
}

// Deletions run before inserts, so a client's row can be removed and added again in one save
// without the duplicate check finding the old one. The first failure stops all further writing.
bool saveRegister(QList<SubscriptionRow>& rows, const QList<SubscriptionRow>& deleted, QSqlDatabase db) {
  // The loop below puts new ids and figures into the rows. Without this copy, a row whose insert
  // was undone would keep its id, and the next save would try to change a row that does not exist.
  const QList<SubscriptionRow> before = rows;
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  bool ok = tx.isActive();
  for (const SubscriptionRow& gone : deleted) {
    if (!ok) break;
    // only the row as the clerk saw it: one changed, allotted or delivered
    // meanwhile is not the clerk's to delete
    ok = q.RunSQLMsg(QStringLiteral("delete from pub_salorder_bookid where self_addid = ? and number2 = ? and "
                                    "number3 = ? and number4 = ? and coalesce(trim(flag_up), '') = coalesce(?, '')"),
                     QVariantList{gone.id, gone.stored.number2, gone.stored.number3, gone.stored.number4,
                                  gone.stored.flagUp.trimmed()});
    // No affected row means the stored one is gone or no longer has the figures seen, so the whole
    // save is refused, not just this deletion.
    if (ok && q.rowsAffected() != 1) {
      ShowWarning(zandor::purchasing::registerRowRefusal(gone.id, gone.stored.flagUp, db));
      ok = false;
    }
  }
  for (SubscriptionRow& r : rows) {
    if (!ok) break;
    if (!r.changed) continue;
    // Recomputed here so that the stored total agrees with its parts whatever the row held before:
    // 5 and 2 give 7.
    r.number4 = r.number2 + r.number3;
    if (r.id == 0) {
      // Another workstation may have made and saved the register of the
      // issue meanwhile: the issue's book row is locked, so of two saves
      // one sees the other's rows and refuses.
      ok = q.OpenSQLMsg(QStringLiteral("select 1 from bas_bookinfo where book_id = ? for update"), QVariantList{r.bookId}) &&
           q.OpenSQLMsg(QStringLiteral("select 1 from pub_salorder_bookid where book_id = ? and client_no = ? "
                                       "and flag_up = '0' limit 1"),
                        QVariantList{r.bookId, r.clientNo});
      // A row found here already covers this client and issue.
      if (ok && !q.eof()) {
        ShowWarning(QStringLiteral("已产生记录表，请先关闭窗口，重新进入一下"));
        ok = false;
        break;
      }
      ok = ok && q.OpenSQLMsg(QStringLiteral("insert into pub_salorder_bookid (book_id, book_name, number1, number2, number3, "
                                       "number4, isbn, client_no, client_name, address, shangqian, price, discount, "
                                       "mode_id, flag_up, name_jp, goods_class) values "
                                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '0', ?, ?) returning self_addid"),
                        QVariantList{r.bookId, r.bookName, r.number1, r.number2, r.number3, r.number4, r.isbn,
                                     r.clientNo, r.clientName, r.address, r.shangqian.toString(), r.price.toString(),
                                     r.discount.toString(), r.modeId, r.nameJp, r.goodsClass}) &&
           !q.eof();
      if (ok) {
        // The id returned by the insert makes later saves take the change path. flagUp is set to
        // the '0' written in the statement, so the snapshot taken after commit matches the
        // database.
        r.id = q.value(QStringLiteral("self_addid")).toLongLong();
        r.flagUp = QStringLiteral("0");
      }
    } else {
      // Gets both the figures last seen and those typed. The figures it returns, not the typed
      // ones, go back into the row; no value means the change failed and ends the save.
      const std::optional<zandor::purchasing::RegisterFigures> now =
          zandor::purchasing::changeRegisterRow(r.id, r.stored, r.figures(), db);
      ok = now.has_value();
      if (ok) {
        r.number2 = now->number2;
        r.number3 = now->number3;
        r.number4 = now->number4;
        r.modeId = now->modeId;
        r.flagUp = now->flagUp;
      }
    }
  }
  if (ok) ok = tx.commit();
  if (!ok) {
    rows = before;  // nothing was stored: the rows stay as typed
    return false;
  }
  // Only after the commit may the snapshots move on. If number2 went from 5 to 8 and `stored` kept
  // 5, a later deletion would look for 5 and match no row.
  for (SubscriptionRow& r : rows) {
    if (!r.changed) continue;
    r.changed = false;
    r.stored = r.figures();
  }
  return true;
}

}  // namespace zandor::sales
