/*
 * Brings a spreadsheet of books into the table temp_fromexcel and from there, row by row, to a
 * bill. readSheetToWorkTable replaces the table's contents, recogniseRows looks up the rows in
 * bas_bookinfo and stores book and flag, and loadImportRows copies them to memory.
 * createImportBooks then finds or creates books for rows flagged new, so it depends on the
 * recognition having run, and handOverRows offers rows that have a book to a callback. The steps
 * share only the table: self_addid identifies a row, tempflag holds the recognition and tempflag1
 * is '1' once the row was handed over. They must use the same connection, because the temporary
 * table belongs to its session.
 */
#include "documents/BillFromExcel.h"

#include <QDate>
#include <QFileInfo>

#include "foundation/Conversions.h"
#include "foundation/Decimal.h"
#include "foundation/Query.h"
#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::documents {

namespace {
// Both flags are stored in tempflag as text. excelRowsSql repeats the word for new rows in its
// SQL, so the two must change together.
const QString kFlagKnown = QStringLiteral("已有资料");
const QString kFlagNew = QStringLiteral("新");

}  // namespace

// Brings an ISBN to the one form the shop keeps, since books are looked up by plain equality.
// Upper case matters for the check digit X. recogniseRows and createImportBooks both come through
// here, so they look for the same text.
QString shopIsbn(const QString& isbn, bool useIsbn13) {
  const QString s = isbn.trimmed().toUpper();
  return useIsbn13 ? Isbn10ToEan13(s) : Ean13ToIsbn10(s);
}

// Gives the session a private copy of the work table, so that imports on different connections do
// not see each other's rows. to_regclass yields null instead of an error when the table is
// missing, which makes the test harmless inside a running transaction. The functions below call
// this before they touch temp_fromexcel.
bool useOwnWorkTable(QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select to_regclass('pg_temp.temp_fromexcel') is not null as own"))) return false;
  if (!q.eof() && q.value(QStringLiteral("own")).toBool()) return true;
  // unqualified names find the session's temporary table before the shared one
  return q.RunSQL(QStringLiteral("create temporary table if not exists temp_fromexcel "
                                 "(like public.temp_fromexcel including all)"));
}

// Rows come back by self_addid, which is the order in which they were added.
QString excelRowsSql(ExcelRowFilter f) {
  QString where;
  switch (f) {
    case ExcelRowFilter::All: break;
    // The null test is needed because null <> '1' is not true, and a row whose flag was never set
    // would drop out.
    case ExcelRowFilter::NotDone: where = QStringLiteral(" where ((tempflag1 <> '1') or (tempflag1 is null))"); break;
    case ExcelRowFilter::Done: where = QStringLiteral(" where tempflag1 = '1'"); break;
    // The question mark is an ordinary character to LIKE; the doubtful results written by
    // recogniseRows carry it.
    case ExcelRowFilter::Questionable: where = QStringLiteral(" where tempflag like '%?%'"); break;
    case ExcelRowFilter::New: where = QStringLiteral(" where tempflag = '新'"); break;
    case ExcelRowFilter::Unmarked: where = QStringLiteral(" where coalesce(tempflag, '') = ''"); break;
  }
  return QStringLiteral("select * from temp_fromexcel") + where + QStringLiteral(" order by self_addid");
}

// Maps a sheet's caption to the work table's column. A caption must match the sheet's heading for
// its column to be read. Some values wait in TEMP columns until a book is created: the pack in
// TEMP3, the discounts in TEMP2 and TEMP4, the volumes in TEMP5.
const QList<ExcelImportColumn>& excelImportColumns() {
  static const QList<ExcelImportColumn> c = [] {
    QList<ExcelImportColumn> l;
    const char* pairs[][2] = {
        {"内部序号", "BOOK_ID"},         {"数量", "NUMBER"},
        {"折扣", "DISCOUNT"},            {"书号", "ISBN"},
        {"书名", "BOOK_NAME"},           {"价格", "PRICE"},
        {"出版日期", "PUBLISH_DATE"},    {"版别", "PUBLISH"},
        {"作者", "AUTHOR"},              {"统计分类", "BUSI_CLASS"},
        {"ISBN分类", "ISBN_CLASS"},      {"商品类别", "GOODS_CLASS"},
        {"自编码", "SELF_NO"},           {"货位号", "TEMP1"},
        {"批销折扣", "TEMP2"},           {"包装系数", "TEMP3"},
        {"零售折扣", "TEMP4"},           {"套装册数", "TEMP5"},
        {"备用1", "TEMP6"},              {"备用2", "TEMP7"},
        {"序号", "SEQ_NO"},              {"系列书名", "ADD_BOOKNAME"},
        {"出版社级别", "ISLEVELPUB"},    {"供应商", "CLIENT_ID"},
        {"再版时间", "PRINT_LASTTIME"},  {"版次", "PUB_TIME"},
        {"印刷类型", "PRINT_CLASS"},     {"纸张规格", "PAGE_SIZE"},
        {"开本", "BOOK_SIZE"},           {"正文用纸克重", "PAGE_WEIGHT"},
        {"正文用纸类型", "PAGE_CLASS"},  {"正文正反色数", "PAGE_COLOR"},
        {"正文印张", "PAGE_NUMBER"},     {"封面用纸克重", "PAGE_COVER_WEIGHT"},
        {"封面用纸类型", "PAGE_COVER_CLASS"}, {"封面正反色数", "PAGE_COVER_COLOR"},
        {"印刷工艺", "COVER_PAPERCLASS"}, {"插页用纸克重", "PAGE_INSERT_WEIGHT"},
        {"插页用纸类型", "PAGE_INSERT_CLASS"}, {"插页正反色数", "PAGE_INSERT_COLOR"},
        {"插页张数", "PAGE_INSERT_NUMBER"}, {"装订形式", "BOOK_SET"},
        {"内容简介", "BRIEF1"},          {"中图法细类", "ISBN_CLASSDETAIL"},
        {"适读对象", "READER"},          {"图书获奖情况", "AWARDS"},
        {"授权", "ACCREDIT"},            {"备注", "DREMARK"},
        {"区域", "AREANAME"}};
    for (const auto& p : pairs) l << ExcelImportColumn{QString::fromUtf8(p[0]), QString::fromLatin1(p[1])};
    return l;
  }();
  return c;
}

// Returns the number of rows read, which may be 0, or -1 with `error` filled. Deleting the old
// rows and inserting the new ones share one transaction that is committed only after the last row,
// so an unreadable cell in row 500 also undoes rows 2 to 499.
int readSheetToWorkTable(const QString& path, QString* error, QSqlDatabase db) {
  QStringList sheets;
  if (!platform::workbookSheetNames(path, sheets, error)) return -1;
  // A sheet called Sheet1, in upper or lower case, is preferred; without one the name stays empty.
  QString sheet;
  for (const QString& s : sheets)
    if (s.compare(QStringLiteral("Sheet1"), Qt::CaseInsensitive) == 0) sheet = s;
  platform::SheetData data;
  if (!platform::readWorkbookSheet(path, sheet, data, error)) return -1;
  const platform::SheetTable t(std::move(data));
  const QString file = QFileInfo(path).fileName();
  // values used when the sheet has no such column
  const QHash<QString, QVariant> absent{{QStringLiteral("BOOK_ID"), 0},
                                        {QStringLiteral("NUMBER"), 0},
                                        {QStringLiteral("DISCOUNT"), QStringLiteral("0.65")},
                                        {QStringLiteral("ISBN"), QStringLiteral("没有书号")},
                                        {QStringLiteral("BOOK_NAME"), QStringLiteral("没有名称")},
                                        {QStringLiteral("PRICE"), QStringLiteral("0")}};
  const QSet<QString> wholes{QStringLiteral("BOOK_ID"), QStringLiteral("NUMBER"), QStringLiteral("SEQ_NO")};
  const QSet<QString> decimals{QStringLiteral("DISCOUNT"), QStringLiteral("PRICE")};
  // A row with none of these three filled marks the end of the list. The test is used only if the
  // sheet has at least one of the columns, as otherwise there would be nothing to judge by.
  const QStringList ends{QStringLiteral("书名"), QStringLiteral("书号"), QStringLiteral("价格")};
  bool endTest = false;
  for (const QString& c : ends) endTest = endTest || t.hasColumn(c);

  // Done before the transaction begins: creating a table is itself undone by a rollback, and the
  // private table should outlast a failed import.
  if (!useOwnWorkTable(db)) {
    if (error) *error = QStringLiteral("无法建立临时表，没有导入任何行。");
    return -1;
  }
  db::Transaction tx(db);
  TbtAdoQuery q(db);
  if (!q.RunSQL(QStringLiteral("delete from temp_fromexcel"))) {
    if (error) *error = q.lastError();
    return -1;
  }
  int read = 0;
  for (int i = 0; i < t.rowCount(); ++i) {
    // The row number as the user sees it in the sheet: row 1 holds the captions, so index 0 is row
    // 2. It serves the messages only.
    const int sheetRow = i + 2;
    if (endTest) {
      bool blank = true;
      for (const QString& c : ends) blank = blank && t.text(i, c).trimmed().isEmpty();
      // Reading stops here for good, so notes or sums below a blank row are not imported.
      if (blank) break;
    }
    // tempflag1 is written as a literal, so cols and marks hold one entry more than params. In the
    // loop below the three lists must grow together.
    QStringList cols{QStringLiteral("tempflag1")};
    QStringList marks{QStringLiteral("'0'")};
    QVariantList params;
    for (const ExcelImportColumn& c : excelImportColumns()) {
      QVariant v;
      if (!t.hasColumn(c.caption)) {
        // A column that is neither in the sheet nor among the defaults is left out of the insert,
        // and the table's own default applies. The defaults stand in for a missing column, not for
        // an empty cell: without a 折扣 column the discount is 0.65, while an empty 折扣 cell gives
        // null.
        if (!absent.contains(c.column)) continue;
        v = absent.value(c.column);
      } else if (c.column == QLatin1String("PUBLISH_DATE")) {
        // a cell that is no date leaves the date empty
        const QVariant cell = t.value(i, c.caption);
        // A real date cell is taken as it is, without its time of day.
        if (cell.typeId() == QMetaType::QDate || cell.typeId() == QMetaType::QDateTime) {
          v = cell.toDate();
        } else {
          // Text is tried in three forms, and the first that fits wins: 2024/3/5, 2024-3-5 or
          // 20240305.
          const QString s = cell.toString().trimmed();
          QDate d;
          for (const QString& f : {QStringLiteral("yyyy/M/d"), QStringLiteral("yyyy-M-d"), QStringLiteral("yyyyMMdd")})
            if (!d.isValid()) d = QDate::fromString(s, f);
          v = d.isValid() ? QVariant(d) : QVariant(QMetaType::fromType<QDate>());
        }
      } else if (wholes.contains(c.column) || decimals.contains(c.column)) {
        const QString s = t.text(i, c.caption).trimmed();
        if (s.isEmpty()) {
          // An empty price becomes 0, so later comparisons have a number to work with; other empty
          // numbers stay null.
          v = c.column == QLatin1String("PRICE") ? QVariant(QStringLiteral("0")) : QVariant(QMetaType::fromType<QString>());
        } else {
          bool ok = false;
          const Decimal d = Decimal::fromString(s, &ok);
          const bool whole = wholes.contains(c.column);
          // A whole number must survive the trip through long long: 3.0 does and is stored as 3,
          // 2.5 does not and ends the import. Rounding it silently would change a quantity or
          // point to another book.
          if (!ok || (whole && d != Decimal::fromLongLong(d.toLongLong()))) {
            if (error)
              *error = QStringLiteral("文件“%1”第%2行：“%3”不是%4：%5，没有导入任何行。")
                           .arg(file)
                           .arg(sheetRow)
                           .arg(c.caption, whole ? QStringLiteral("整数") : QStringLiteral("数字"), s);
            return -1;
          }
          // Decimals are bound as text and cast to numeric in the statement, so that they keep
          // their exact digits instead of passing through a double.
          v = whole ? QVariant(d.toLongLong()) : QVariant(d.toString());
        }
      } else {
        QString s = t.text(i, c.caption).trimmed();
        if (c.column == QLatin1String("ISBN")) s = s.toUpper();
        // Blank text is stored as null, not as an empty string.
        v = s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
      }
      // column names come from the fixed list above, never from the sheet
      cols << c.column.toLower();
      marks << (decimals.contains(c.column) ? QStringLiteral("cast(? as numeric)") : QStringLiteral("?"));
      params << v;
    }
    if (!q.RunSQL(QStringLiteral("insert into temp_fromexcel (") + cols.join(QStringLiteral(", ")) +
                      QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                  params)) {
      if (error)
        *error = QStringLiteral("文件“%1”第%2行无法读入（%3），没有导入任何行。").arg(file).arg(sheetRow).arg(q.lastError());
      return -1;
    }
    ++read;
  }
  if (!tx.commit()) {
    if (error) *error = tx.errorString();
    return -1;
  }
  return read;
}

// The list is empty both when no row matches and when the table or the query fails.
QList<int> excelRowIds(ExcelRowFilter f, QSqlDatabase db) {
  QList<int> ids;
  TbtAdoQuery q(db);
  if (useOwnWorkTable(db) && q.OpenSQL(excelRowsSql(f)))
    for (; !q.eof(); q.next()) ids << q.value(QStringLiteral("self_addid")).toInt();
  return ids;
}

namespace {
// column → 0 text, 1 whole number, 2 decimal
const QHash<QString, int>& editableWorkColumns() {
  // The number chosen here decides how updateWorkRow reads the typed text and whether the
  // statement casts it. Keys are lower case because both callers lower the name before looking it
  // up.
  static const QHash<QString, int> c{{QStringLiteral("book_name"), 0}, {QStringLiteral("isbn"), 0},
                                     {QStringLiteral("price"), 2},     {QStringLiteral("number"), 1},
                                     {QStringLiteral("discount"), 2},  {QStringLiteral("book_id"), 1},
                                     {QStringLiteral("publish"), 0},   {QStringLiteral("author"), 0},
                                     {QStringLiteral("dremark"), 0}};
  return c;
}
}  // namespace

bool isEditableWorkColumn(const QString& column) { return editableWorkColumns().contains(column.toLower()); }

// Stores one edited cell. The book and flag found earlier are left as they are, so after a change
// of price, ISBN or title the row has to go through recogniseRows again to be judged by its new
// values.
bool updateWorkRow(int rowId, const QString& column, const QString& text, QString* error, QSqlDatabase db) {
  const QString col = column.toLower();
  const auto it = editableWorkColumns().constFind(col);
  if (it == editableWorkColumns().constEnd()) {
    if (error) *error = QStringLiteral("此列不能修改!");
    return false;
  }
  const QString t = text.trimmed();
  QVariant value;
  bool ok = true;
  switch (*it) {
    // ISBNs are upper-cased as they are when a sheet is read, so typed and imported rows compare
    // alike.
    case 0: value = col == QStringLiteral("isbn") ? t.toUpper() : t; break;
    case 1:
      // Clearing a number stores null. The conversion is not even tried then, so ok keeps its
      // true.
      value = t.isEmpty() ? QVariant(QMetaType::fromType<int>()) : QVariant(t.toInt(&ok));
      break;
    case 2: {
      const Decimal d = Decimal::fromString(t, &ok);
      value = t.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : d.toVariant();
      // Empty text is a valid entry here, whatever the conversion above reported about it.
      if (t.isEmpty()) ok = true;
      break;
    }
  }
  if (!ok) {
    if (error) *error = QStringLiteral("请输入数字！");
    return false;
  }
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  // the column name comes from the fixed list above
  const QString cast = *it == 2 ? QStringLiteral("cast(? as numeric)") : QStringLiteral("?");
  // The update must hit exactly one row; a row deleted in the meantime counts as a failed save.
  if (!q.RunSQLMsg(QStringLiteral("update temp_fromexcel set ") + col + QStringLiteral(" = ") + cast +
                       QStringLiteral(" where self_addid = ?"),
                   {value, rowId}) ||
      q.rowsAffected() != 1) {
    if (error) *error = QStringLiteral("保存失败!");
    return false;
  }
  return true;
}

// Returns the new row's self_addid, or 0 on failure. Only tempflag1 is set; the other columns take
// the table's defaults until they are edited.
int insertWorkRow(QString* error, QSqlDatabase db) {
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  // The insert is opened like a select because "returning" hands back a row with the new key.
  if (!q.OpenSQL(QStringLiteral("insert into temp_fromexcel (tempflag1) values ('0') returning self_addid")) ||
      q.eof()) {
    if (error) *error = QStringLiteral("保存失败!");
    return 0;
  }
  return q.value(QStringLiteral("self_addid")).toInt();
}

// Deleting a row that is already gone is reported as a failure, since no row is affected.
bool deleteWorkRow(int rowId, QString* error, QSqlDatabase db) {
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  if (!q.RunSQL(QStringLiteral("delete from temp_fromexcel where self_addid = ?"), {rowId}) ||
      q.rowsAffected() != 1) {
    if (error) *error = QStringLiteral("删除失败!");
    return false;
  }
  return true;
}

// Settles book and flag for the given rows. A book in use that agrees in price, ISBN and title
// makes the row known; otherwise a book that agrees in two of the three makes it doubtful, and no
// such book makes it new. No transaction is opened here, so whether rows done before a failure
// keep their result is up to the caller.
bool recogniseRows(const QList<int>& rowIds, bool useIsbn13, QString* error, QSqlDatabase db) {
  useOwnWorkTable(db);
  TbtAdoQuery row(db);
  TbtAdoQuery q(db);
  auto fail = [&](const TbtAdoQuery& which) {
    if (error) *error = QStringLiteral("系统数据出错:") + which.lastError();
    return false;
  };
  // the tests in order; the first that finds a book in use settles the flag
  static const QList<std::pair<QString, QString>> nearTests{
      {QStringLiteral("price = cast(? as numeric) and isbn = ? and book_name <> ?"), QStringLiteral("?书名有疑问的")},
      {QStringLiteral("price = cast(? as numeric) and isbn <> ? and book_name = ?"), QStringLiteral("?ISBN有疑问的")},
      {QStringLiteral("price <> cast(? as numeric) and isbn = ? and book_name = ?"), QStringLiteral("?价格有疑问的")}};
  // Take a row at 20.00 whose ISBN and title are on file at 18.00: the exact search and the first
  // two near tests find nothing, the third does, and the row is flagged ?价格有疑问的.
  for (int id : rowIds) {
    if (!row.OpenSQL(QStringLiteral("select price, book_name, isbn from temp_fromexcel where self_addid = ?"), {id}))
      return fail(row);
    // A row deleted since the list was made is passed over, not treated as an error.
    if (row.eof()) continue;
    // Missing values are searched as 0, because a comparison with null would never be true, not
    // even in the tests with <>.
    const QString p = row.value(QStringLiteral("price")).isNull() ? QStringLiteral("0")
                                                                   : Decimal::fromVariant(row.value(QStringLiteral("price"))).toString();
    QString n = row.str(QStringLiteral("book_name"));
    if (n.isEmpty()) n = QStringLiteral("0");
    QString i = row.str(QStringLiteral("isbn")).toUpper();
    i = i.isEmpty() ? QStringLiteral("0") : shopIsbn(i, useIsbn13);
    if (!q.OpenSQL(QStringLiteral("select book_id from bas_bookinfo where allowuse = 1 and price = cast(? as numeric) "
                                  "and isbn = ? and book_name = ? order by book_id limit 1"),
                   {p, i, n}))
      return fail(q);
    // Only an exact match gives a book. A doubtful or new row is stored with null, which also
    // clears the book of an earlier run.
    QVariant bookId(QMetaType::fromType<int>());
    QString flag = kFlagNew;
    if (!q.eof()) {
      bookId = q.value(QStringLiteral("book_id"));
      flag = kFlagKnown;
    } else {
      // The conditions name price, ISBN and title in the same order, so one parameter list fits
      // them all. The order decides between several near matches: a doubtful title is reported
      // before a doubtful ISBN or price.
      for (const auto& [cond, near] : nearTests) {
        if (!q.OpenSQL(QStringLiteral("select 1 from bas_bookinfo where allowuse = 1 and ") + cond + QStringLiteral(" limit 1"),
                       {p, i, n}))
          return fail(q);
        if (!q.eof()) {
          flag = near;
          break;
        }
      }
    }
    if (!q.RunSQL(QStringLiteral("update temp_fromexcel set book_id = ?, tempflag = ? where self_addid = ?"),
                  {bookId, flag, id}))
      return fail(q);
  }
  return true;
}

// Copies rows to memory in the order of the given ids. Ids that cannot be read are left out, so
// the result may be shorter than the list and must not be matched to it by position.
QList<ExcelImportRow> loadImportRows(const QList<int>& rowIds, QSqlDatabase db) {
  QList<ExcelImportRow> out;
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  for (int id : rowIds) {
    if (!q.OpenSQL(QStringLiteral("select * from temp_fromexcel where self_addid = ?"), {id}) || q.eof()) continue;
    ExcelImportRow r;
    r.id = id;
    // A null book turns into 0, which handOverRows takes as no book.
    r.bookId = q.value(QStringLiteral("book_id")).toLongLong();
    r.bookName = q.str(QStringLiteral("book_name"));
    r.number = q.value(QStringLiteral("number")).toLongLong();
    // Null becomes an empty string, which keeps "no discount given" apart from a discount of 0.
    // The price below follows the same rule.
    r.discount = q.value(QStringLiteral("discount")).isNull() ? QString()
                                                              : Decimal::fromVariant(q.value(QStringLiteral("discount"))).toString();
    r.price = q.value(QStringLiteral("price")).isNull() ? QString()
                                                        : Decimal::fromVariant(q.value(QStringLiteral("price"))).toString();
    r.fstr2 = q.str(QStringLiteral("temp6"));
    r.fstr3 = q.str(QStringLiteral("temp7"));
    r.remark = q.str(QStringLiteral("dremark"));
    r.seqNo = q.value(QStringLiteral("seq_no")).toInt();
    r.flag = q.str(QStringLiteral("tempflag"));
    r.done = q.str(QStringLiteral("tempflag1")) == QLatin1String("1");
    out << r;
  }
  return out;
}

// Works in two passes: the first collects a line for each row that qualifies, the second writes
// the resulting book ids back to the rows and the table. On failure it returns false, and `rows`
// may already have been partly updated if the second pass was under way.
bool createImportBooks(QList<ExcelImportRow>& rows, bool useIsbn13, const NewBookStamp& stamp,
                       const std::function<long long()>& nextId, QString* error, QSqlDatabase db) {
  QList<FileLine> lines;
  // at[k] is the position in `rows` of lines[k]. Rows are skipped, so the two differ: if only rows
  // 1 and 4 qualify, `at` holds 1 and 4.
  QList<int> at;
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  for (int k = 0; k < rows.size(); ++k) {
    const ExcelImportRow& r = rows[k];
    // Doubtful rows are left out, because they resemble an existing book and would otherwise add a
    // near duplicate. A row without a title cannot become a book either.
    if (r.flag != kFlagNew || r.done || r.bookName.trimmed().isEmpty()) continue;
    // The row is read again in full, since the one in memory lacks columns a new book needs, such
    // as publisher and author.
    if (!q.OpenSQL(QStringLiteral("select * from temp_fromexcel where self_addid = ?"), {r.id}) || q.eof()) {
      if (error) *error = q.lastError();
      return false;
    }
    FileLine l;
    l.sourceRow = r.id;
    const QString title = r.bookName.trimmed();
    const QString isbn = shopIsbn(q.str(QStringLiteral("isbn")), useIsbn13);
    const QString price = r.price.isEmpty() ? QStringLiteral("0") : r.price;
    l.values.setValue(QStringLiteral("ISBN"), isbn);
    l.values.setValue(QStringLiteral("BOOK_NAME"), title);
    l.values.setValue(QStringLiteral("PRICE"), price);
    BillRecord& b = l.newBook;
    b.setValue(QStringLiteral("ISBN"), isbn);
    b.setValue(QStringLiteral("BOOK_NAME"), title);
    const QString publish = q.str(QStringLiteral("publish")).trimmed();
    b.setValue(QStringLiteral("PUBLISH"), publish.isEmpty() ? QStringLiteral("1不区分") : publish);
    b.setValue(QStringLiteral("PRICE"), price);
    b.setValue(QStringLiteral("GOODS_CLASS"), QStringLiteral("图书"));
    b.setValue(QStringLiteral("BUSI_CLASS"), QStringLiteral("1不区分"));
    b.setValue(QStringLiteral("STS"), QStringLiteral("0"));
    b.setValue(QStringLiteral("FST_LIB"), 0);
    b.setValue(QStringLiteral("LIB_LOW"), 0);
    b.setValue(QStringLiteral("ISMAINBOOK"), 0);
    b.setValue(QStringLiteral("BOOK_SIZE"), QStringLiteral("16开"));
    b.setValue(QStringLiteral("BOOK_SET"), QStringLiteral("平装"));
    const QVariant date = q.value(QStringLiteral("publish_date"));
    // Without a date the book counts as published 180 days before today.
    b.setValue(QStringLiteral("PUBLISH_DATE"),
               date.isNull() ? QVariant(QDate::currentDate().addDays(-180)) : QVariant(date.toDate()));
    b.setValue(QStringLiteral("IN_PRICE"), QStringLiteral("0.65"));
    b.setValue(QStringLiteral("AUTHOR"), q.value(QStringLiteral("author")));
    // the sheet's texts for pack, discounts and volumes, where they are numbers
    for (const auto& [from, to] : {std::pair{"temp3", "PACK"}, std::pair{"temp2", "SELL_DISCOUNT"},
                                   std::pair{"temp4", "SELL_PRICE"}, std::pair{"temp5", "LIB_HIGH"}}) {
      // Text that is not a number leaves the field unset. PACK and LIB_HIGH take whole numbers,
      // the two discounts keep their decimals as text.
      bool ok = false;
      const Decimal d = Decimal::fromString(q.str(QString::fromLatin1(from)).trimmed(), &ok);
      if (ok) b.setValue(QString::fromLatin1(to), QString::fromLatin1(to) == QLatin1String("PACK") ||
                                                          QString::fromLatin1(to) == QLatin1String("LIB_HIGH")
                                                      ? QVariant(d.toLongLong())
                                                      : QVariant(d.toString()));
    }
    // A book without a usable volume count is a set of one.
    if (!b.has(QStringLiteral("LIB_HIGH"))) b.setValue(QStringLiteral("LIB_HIGH"), 1);
    const QString isbnClass = q.str(QStringLiteral("isbn_class")).trimmed();
    b.setValue(QStringLiteral("ISBN_CLASS"), isbnClass.isEmpty() ? QStringLiteral("0.不区分") : isbnClass);
    // Only columns with a value are copied, so an empty cell does not wipe out something set
    // above.
    for (const QString& c : workbookBookTexts()) {
      const QVariant v = q.value(c.toLower());
      if (!v.isNull()) b.setValue(c, v);
    }
    // Everything needed from the work row must be read by this point, because q is opened again
    // below for the book search.
    b.setValue(QStringLiteral("REMARK"), QStringLiteral("从excel单据导入"));
    // a book in use with the row's price, ISBN and title serves the row
    if (!q.OpenSQL(QStringLiteral("select book_id from bas_bookinfo where allowuse = 1 and price = cast(? as numeric) "
                                  "and isbn = ? and book_name = ? order by book_id limit 1"),
                   {price, isbn, title})) {
      if (error) *error = q.lastError();
      return false;
    }
    // The line is kept in either case: with an existing book it carries that id, otherwise 0 and
    // the order to create one.
    l.create = q.eof();
    l.bookId = l.create ? 0 : q.toLongLong(QStringLiteral("book_id"));
    lines << l;
    at << k;
  }
  // New ids are read from `lines` afterwards, by the same positions, so the list must keep its
  // order.
  if (!createFileBooks(lines, stamp, nextId, error, db)) return false;
  for (int k = 0; k < lines.size(); ++k) {
    rows[at[k]].bookId = lines[k].bookId;
    // the row knows its book from now on (a later single import takes it)
    if (!q.RunSQL(QStringLiteral("update temp_fromexcel set book_id = ? where self_addid = ?"),
                  {lines[k].bookId, rows[at[k]].id})) {
      if (error) *error = q.lastError();
      return false;
    }
  }
  return true;
}

// Stops at the first failure and returns false; an empty list succeeds.
bool markRowsDone(const QList<int>& rowIds, QSqlDatabase db) {
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  for (int id : rowIds)
    if (!q.RunSQL(QStringLiteral("update temp_fromexcel set tempflag1 = '1' where self_addid = ?"), {id})) return false;
  return true;
}

// Offers the rows to `take` and returns how many it accepted. Of five rows, one done before, one
// without a book and one turned down by `take`, the result is 2 and `refused` gets two titles; the
// done row appears in neither.
int handOverRows(const QList<ExcelImportRow>& rows, const std::function<bool(const ExcelImportRow&)>& take,
                 QStringList* refused, QSqlDatabase db) {
  int taken = 0;
  for (const ExcelImportRow& r : rows) {
    if (r.done) continue;
    if (r.bookId > 0 && take(r)) {
      // Marked right after it was taken, so a later stop does not offer it again once the rows are
      // reloaded. `rows` itself is not changed, so a second call needs a fresh list from
      // loadImportRows.
      markRowsDone({r.id}, db);
      ++taken;
    } else if (refused) {
      *refused << r.bookName;
    }
  }
  return taken;
}

}  // namespace zandor::documents
