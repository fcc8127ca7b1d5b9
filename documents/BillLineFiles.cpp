/*
 * Moves bill lines between a bill and files. Exporting merges each line with its catalogue row
 * into a .ddt table whose layout is taken from the database schema. Importing works in steps on
 * one list of FileLine: a reader checks the file and fills values and newBook, the matcher for
 * that kind of file sets bookId or the create flag, and createFileBooks inserts the flagged books
 * and fills in their bookId. The steps must run in that order, because each relies on what the one
 * before left in the list. A failure returns false, with the message written only when the caller
 * passed an error pointer.
 */
#include "documents/BillLineFiles.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "documents/BookLookup.h"
#include "foundation/Conversions.h"
#include "foundation/Decimal.h"
#include "foundation/Query.h"
#include "platform/ddt/DdtFile.h"
#include "platform/files/Files.h"
#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::documents {

using platform::DdtField;
using platform::DdtType;

namespace {

const QString kBookId = QStringLiteral("BOOK_ID");
const QString kIsbn = QStringLiteral("ISBN");
const QString kTitle = QStringLiteral("BOOK_NAME");
const QString kPublish = QStringLiteral("PUBLISH");
const QString kNumber = QStringLiteral("NUMBER");
const QString kPrice = QStringLiteral("PRICE");
const QString kDiscount = QStringLiteral("DISCOUNT");
const QString kAuthor = QStringLiteral("AUTHOR");
const QString kPubDate = QStringLiteral("PUBLISH_DATE");

// Columns a workbook row sets on its new book besides the descriptive ones.
const QStringList& excelBookExtras() {
  // createFileBooks drops a newBook field that is on none of its three lists. A column newly set
  // in readExcelLines must therefore be added here or to fileBookColumns, or its value silently
  // never reaches the insert.
  static const QStringList c{QStringLiteral("STS"),      QStringLiteral("FST_LIB"), QStringLiteral("ISMAINBOOK"),
                             QStringLiteral("LIB_LOW"),  QStringLiteral("LIB_HIGH"), QStringLiteral("IN_PRICE"),
                             QStringLiteral("REMARK"),   QStringLiteral("SELL_DISCOUNT"), QStringLiteral("SELL_PRICE")};
  return c;
}

// Translates an information_schema type name into a file field. Only the character types carry a
// length; the other branches leave size at its default.
DdtField fieldOf(const QString& name, const QString& dataType, int length) {
  DdtField f;
  f.name = name;
  const QString t = dataType.toLower();
  if (t == QLatin1String("character varying") || t == QLatin1String("character") || t == QLatin1String("text")) {
    f.type = DdtType::Text;
    f.size = length;
  } else if (t == QLatin1String("integer") || t == QLatin1String("bigint") || t == QLatin1String("smallint")) {
    f.type = DdtType::Integer;
  } else if (t == QLatin1String("numeric")) {
    f.type = DdtType::Decimal;
  } else if (t == QLatin1String("double precision") || t == QLatin1String("real")) {
    f.type = DdtType::Float;
  } else if (t == QLatin1String("boolean")) {
    f.type = DdtType::Boolean;
  } else if (t == QLatin1String("date")) {
    f.type = DdtType::Date;
  } else if (t.startsWith(QLatin1String("timestamp"))) {
    // This prefix has to be tested before the plain time prefix below, since "timestamp without
    // time zone" also starts with "time" and would lose its date part.
    f.type = DdtType::DateTime;
  } else if (t.startsWith(QLatin1String("time"))) {
    f.type = DdtType::Time;
  } else if (t == QLatin1String("bytea")) {
    f.type = DdtType::Bytes;
  } else {
    // A database type without a counterpart here is written as text, so an unusual column does not
    // stop the export.
    f.type = DdtType::Text;
  }
  return f;
}

// Column definitions of a table, in table order, upper-case names.
bool tableFields(QSqlDatabase db, const QString& table, QList<DdtField>& out, QString* error) {
  TbtAdoQuery q(db);
  // lower() turns the upper-case names used in this code into the form PostgreSQL stores for
  // unquoted tables. A table that does not exist is no error here: the query gives no rows and out
  // stays as it was.
  if (!q.OpenSQL(QStringLiteral("select column_name, data_type, character_maximum_length from information_schema.columns "
                                "where table_schema = current_schema() and table_name = lower(?) order by ordinal_position"),
                 QVariantList{table})) {
    if (error) *error = q.lastError();
    return false;
  }
  // The maximum length is NULL for columns that are not character types, and toInt makes that 0.
  for (; !q.eof(); q.next())
    out << fieldOf(q.str(QStringLiteral("column_name")).toUpper(), q.str(QStringLiteral("data_type")),
                   q.value(QStringLiteral("character_maximum_length")).toInt());
  return true;
}

// Converts a database or bill value to the type its field declares. Null input, and a number that
// Decimal cannot parse, both become an invalid QVariant, which leaves the cell empty instead of
// writing a false 0.
QVariant toDdtValue(const DdtField& f, const QVariant& v) {
  if (!v.isValid() || v.isNull()) return {};
  switch (f.type) {
    case DdtType::Text: return v.toString();
    case DdtType::Integer: {
      bool ok = false;
      const Decimal d = Decimal::fromVariant(v, &ok);
      return ok ? QVariant(d.toLongLong()) : QVariant();
    }
    case DdtType::Decimal: {
      bool ok = false;
      const Decimal d = Decimal::fromVariant(v, &ok);
      // Handed over as text, so the digits do not pass through a double and pick up rounding.
      return ok ? QVariant(d.toString()) : QVariant();
    }
    case DdtType::Float: return v.toDouble();
    case DdtType::Boolean: return v.toBool();
    case DdtType::Date: return v.toDate();
    case DdtType::DateTime: return v.toDateTime();
    case DdtType::Time: return v.toTime();
    case DdtType::Bytes: return v.toByteArray();
  }
  return {};
}

// Prefix for messages about one row: path "in/a.ddt" with row 3 gives 文件“a.ddt”第3行：, without the
// folder.
QString fileRow(const QString& path, int row) {
  return QStringLiteral("文件“%1”第%2行：").arg(QFileInfo(path).fileName()).arg(row);
}

QString priceKey(const QVariant& v) { return Decimal::fromVariant(v).toString(); }

// Joins the same three fields the matchers compare. The control character between them keeps
// neighbouring texts apart: "12" with "3A" and "123" with "A" would otherwise give the same key.
QString bookKey(const FileLine& l) {
  return l.values.str(kIsbn) + QChar(0x1f) + l.values.str(kTitle) + QChar(0x1f) + priceKey(l.values.value(kPrice));
}

}  // namespace

// Serves two purposes: readDdtLines copies exactly these columns into newBook, and createFileBooks
// accepts them for the insert. A column added here thus opens both the reading and the storing of
// whatever a file holds in it.
const QStringList& fileBookColumns() {
  static const QStringList c{kIsbn,
                             kTitle,
                             kPublish,
                             kAuthor,
                             kPubDate,
                             kPrice,
                             QStringLiteral("GOODS_CLASS"),
                             QStringLiteral("BUSI_CLASS"),
                             QStringLiteral("ISBN_CLASS"),
                             QStringLiteral("BOOK_SIZE"),
                             QStringLiteral("BOOK_SET"),
                             QStringLiteral("PAGE_WORD"),
                             QStringLiteral("PAPER_COUNT"),
                             QStringLiteral("PUB_TIME"),
                             QStringLiteral("PRINT_TIME"),
                             QStringLiteral("PRINT_COUNT"),
                             QStringLiteral("MEDIA"),
                             QStringLiteral("SPEC_MODEL"),
                             QStringLiteral("ISSUE_NO"),
                             QStringLiteral("ISSUESEQ_NO"),
                             QStringLiteral("PACK"),
                             QStringLiteral("WEIGHT"),
                             QStringLiteral("BRIEF"),
                             QStringLiteral("COVER")};
  return c;
}

// createFileBooks adds these to the columns it accepts. PUB_TIME is also in fileBookColumns, which
// does no harm because the names end up in a set.
const QStringList& workbookBookTexts() {
  static const QStringList c{
      QStringLiteral("ADD_BOOKNAME"),       QStringLiteral("ISLEVELPUB"),        QStringLiteral("PRINT_LASTTIME"),
      QStringLiteral("PUB_TIME"),           QStringLiteral("PRINT_CLASS"),       QStringLiteral("PAGE_SIZE"),
      QStringLiteral("PAGE_WEIGHT"),        QStringLiteral("PAGE_CLASS"),        QStringLiteral("PAGE_COLOR"),
      QStringLiteral("PAGE_NUMBER"),        QStringLiteral("PAGE_COVER_WEIGHT"), QStringLiteral("PAGE_COVER_CLASS"),
      QStringLiteral("PAGE_COVER_COLOR"),   QStringLiteral("COVER_PAPERCLASS"),  QStringLiteral("PAGE_INSERT_WEIGHT"),
      QStringLiteral("PAGE_INSERT_CLASS"),  QStringLiteral("PAGE_INSERT_COLOR"), QStringLiteral("PAGE_INSERT_NUMBER"),
      QStringLiteral("BRIEF1"),             QStringLiteral("ISBN_CLASSDETAIL"),  QStringLiteral("READER"),
      QStringLiteral("AWARDS"),             QStringLiteral("ACCREDIT"),          QStringLiteral("DREMARK"),
      QStringLiteral("AREANAME")};
  return c;
}

QString lineFileName(const BillKindInfo& kind, const QString& storeNo, const QString& billNo) {
  const int dot = billNo.indexOf(u'.');
  // "AB.20240001" gives "20240001"; a number without a dot is used whole. The cut to 15 characters
  // comes before the trimming, so leading blanks count towards the 15.
  const QString part = (dot >= 0 ? billNo.mid(dot + 1) : billNo).left(15).trimmed();
  return platform::cleanFileName(kind.exchangeName + storeNo.trimmed() + part + QStringLiteral(".ddt"));
}

bool saveLinesToDdt(const BillDocument& doc, const QString& path, QString* error, QSqlDatabase db,
                    const QStringList& withheld) {
  QList<DdtField> lineTable;
  QList<DdtField> bookTable;
  if (!tableFields(db, doc.kindInfo().detailTable, lineTable, error) ||
      !tableFields(db, QStringLiteral("BAS_BOOKINFO"), bookTable, error))
    return false;
  // The line table goes in second, so where both tables have a column of the same name the line's
  // definition replaces the catalogue's.
  QHash<QString, DdtField> known;
  for (const DdtField& f : bookTable) known.insert(f.name, f);
  for (const DdtField& f : lineTable) known.insert(f.name, f);

  // the line's fields first, in the window's order, then the catalogue's
  QStringList names;
  // Keeps the first occurrence of a name and compares in upper case. Withheld columns are stopped
  // here for line fields and catalogue fields alike, and since the rows below are filled by
  // position in names, a withheld value has no cell to land in.
  auto add = [&names, &withheld](const QString& n) {
    const QString up = n.toUpper();
    if (!up.isEmpty() && !names.contains(up) && !withheld.contains(up, Qt::CaseInsensitive)) names << up;
  };
  for (const QString& f : doc.storedLineFields()) add(f);
  for (const BillDocument::Column& c : doc.columns()) add(c.field);
  add(kMoneyM);
  add(kMoneyS);
  // Must be taken before the catalogue columns are appended: positions below this count are line
  // fields, which the bill may overwrite, and those from it on are filled from the catalogue
  // alone.
  const int lineFieldCount = static_cast<int>(names.size());
  for (const DdtField& f : bookTable)
    if (!BookLookup::searchKeyColumns().contains(f.name)) add(f.name);

  QVector<DdtField> fields;
  for (const QString& n : names) {
    DdtField f = known.value(n);
    // A column the window shows may exist in neither table and so has no definition. The two
    // amounts are then written as decimals and the rest as text.
    if (f.name.isEmpty()) {
      f.name = n;
      f.type = n == kMoneyM || n == kMoneyS ? DdtType::Decimal : DdtType::Text;
    }
    fields << f;
  }

  platform::DdtWriter w;
  if (!w.open(path, QStringLiteral("lines"), fields)) {
    if (error) *error = w.errorString();
    return false;
  }
  TbtAdoQuery book(db);
  for (int r = 0; r < doc.lineCount(); ++r) {
    QVariantList row;
    row.reserve(fields.size());
    // One empty cell for each field, so that row[i] below is always a valid position and a cell
    // that gets no value is still written in its place.
    for (int i = 0; i < fields.size(); ++i) row << QVariant();
    const QVariant id = doc.lineValue(r, kBookId);
    // The conditions run from left to right, so a line without a book id sends no query and is
    // written with its own values only.
    if (!id.isNull() && book.OpenSQL(QStringLiteral("select * from bas_bookinfo where book_id = ?"), QVariantList{id}) &&
        !book.eof()) {
      const QSqlRecord rec = book.record();
      for (int c = 0; c < rec.count(); ++c) {
        const int i = static_cast<int>(names.indexOf(rec.fieldName(c).toUpper()));
        // The index is -1 for catalogue columns left out of names, such as the search keys and the
        // withheld ones.
        if (i >= 0) row[i] = toDdtValue(fields[i], book.value(c));
      }
    }
    for (int i = 0; i < lineFieldCount; ++i) {
      const QVariant v = doc.lineValue(r, names[i]);
      // Runs after the catalogue copy so that the bill's own value wins. With a catalogue PRICE of
      // 25, a line PRICE of 20 writes 20, while a line without a price leaves the 25 standing.
      if (v.isValid() && !v.isNull()) row[i] = toDdtValue(fields[i], v);
    }
    if (!w.writeRow(row)) {
      if (error) *error = w.errorString();
      return false;
    }
  }
  // finish can fail even when each row was accepted, so its result decides whether the export
  // succeeded.
  if (!w.finish()) {
    if (error) *error = w.errorString();
    return false;
  }
  return true;
}

bool readDdtLines(const QString& path, QList<FileLine>& out, QString* error) {
  // Cleared first so that lines from an earlier call do not mix with this file's. A refused row
  // returns with the rows before it still in the list, so callers must go by the return value, not
  // by whether out is empty.
  out.clear();
  platform::DdtReader r;
  if (!r.open(path)) {
    if (error) *error = r.errorString();
    return false;
  }
  for (const QString& need : {kTitle, kPrice, kNumber}) {
    // Only these three fields are compulsory. Others, ISBN included, may be absent and then read
    // as empty.
    if (r.fieldIndex(need) < 0) {
      if (error)
        *error = QStringLiteral("文件“%1”不是单据明细文件：没有字段 %2。").arg(QFileInfo(path).fileName(), need);
      return false;
    }
  }
  // Positions are looked up once for the whole file; -1 marks a field the file does not have.
  QHash<QString, int> at;
  for (const QString& f : fileBookColumns()) at.insert(f, r.fieldIndex(f));
  for (const QString& f : {kBookId, kNumber, kDiscount}) at.insert(f, r.fieldIndex(f));
  QVariantList row;
  while (r.readRow(row)) {
    FileLine l;
    l.sourceRow = static_cast<int>(r.rowsRead());
    // Reads from the current row and gives an invalid QVariant for an absent field, so an absent
    // field and an empty cell are handled alike below.
    auto val = [&](const QString& f) { return at.value(f) >= 0 ? row.value(at.value(f)) : QVariant(); };
    l.fileBookId = val(kBookId).toLongLong();
    const QString title = val(kTitle).toString().trimmed();
    bool priceOk = false;
    const Decimal price = Decimal::fromVariant(val(kPrice), &priceOk);
    // A row needs both title and price, because the matching compares them and a new book is made
    // from them. One bad row refuses the whole file, and when both are wrong the message names the
    // title.
    if (title.isEmpty() || !priceOk) {
      if (error)
        *error = fileRow(path, l.sourceRow) +
                 (title.isEmpty() ? QStringLiteral("没有书名，找不到也无法新增图书，没有导入任何明细。")
                                  : QStringLiteral("没有定价，找不到也无法新增图书，没有导入任何明细。"));
      return false;
    }
    for (const QString& f : fileBookColumns()) {
      // Empty cells are not set, so createFileBooks leaves those columns out of its insert and the
      // table's own defaults apply.
      const QVariant v = val(f);
      if (v.isValid() && !v.isNull()) l.newBook.setValue(f, v);
    }
    // Replaces the raw title and price copied by the loop above, so that a book created from this
    // row carries the same title and price it was searched by.
    l.newBook.setValue(kTitle, title);
    l.newBook.setValue(kPrice, price.toString());
    l.values.setValue(kIsbn, val(kIsbn).toString().trimmed());
    l.values.setValue(kTitle, title);
    l.values.setValue(kPublish, val(kPublish));
    l.values.setValue(kPrice, price.toString());
    // An empty quantity becomes 0 and, below, an empty discount becomes 1; neither refuses the
    // row.
    l.values.setValue(kNumber, val(kNumber).isNull() ? QVariant(0) : QVariant(val(kNumber).toLongLong()));
    const QVariant disc = val(kDiscount);
    l.values.setValue(kDiscount, disc.isNull() ? QStringLiteral("1") : Decimal::fromVariant(disc).toString());
    out << l;
  }
  // readRow also returns false on damaged or cut-off data, and atEnd tells that apart from a
  // normal end. The rows read so far are dropped, so a partial file is not imported as if it were
  // complete.
  if (!r.atEnd()) {
    out.clear();
    if (error) *error = r.errorString();
    return false;
  }
  return true;
}

bool readExcelLines(const QString& path, bool useIsbn13, QList<FileLine>& out, QString* error) {
  out.clear();
  QStringList sheets;
  if (!platform::workbookSheetNames(path, sheets, error)) return false;
  QString sheet;
  for (const QString& s : sheets)
    if (s.compare(QStringLiteral("Sheet1"), Qt::CaseInsensitive) == 0) sheet = s;
  platform::SheetData data;
  if (!platform::readWorkbookSheet(path, sheet, data, error)) return false;
  const platform::SheetTable t(std::move(data));
  const QString file = QFileInfo(path).fileName();
  for (const QString& need : {QStringLiteral("书名"), QStringLiteral("价格"), QStringLiteral("数量")}) {
    if (!t.hasColumn(need)) {
      if (error) *error = QStringLiteral("文件“%1”不是单据明细表：没有“%2”列。").arg(file, need);
      return false;
    }
  }
  for (int i = 0; i < t.rowCount(); ++i) {
    // Table row 0 is sheet row 2, because sheet row 1 holds the captions. Messages then give the
    // row number the user sees in the workbook.
    const int sheetRow = i + 2;
    const QString title = t.text(i, QStringLiteral("书名")).trimmed();
    // the list ends at the first row without a title
    if (title.isEmpty()) break;
    // Reads one numeric cell and has three outcomes: an empty optional cell succeeds and leaves v
    // invalid, an empty needed cell or a bad number sets the message and fails, and a good number
    // is stored in v.
    auto number = [&](const QString& caption, bool needed, bool whole, QVariant& v) {
      const QVariant c = t.value(i, caption);
      if (!c.isValid() || c.toString().trimmed().isEmpty()) {
        if (!needed) return true;
        if (error) *error = fileRow(path, sheetRow) + QStringLiteral("“%1”为空，没有导入任何明细。").arg(caption);
        return false;
      }
      bool ok = false;
      const Decimal d = Decimal::fromVariant(c.typeId() == QMetaType::QString ? QVariant(c.toString().trimmed()) : c, &ok);
      // The whole-number test converts to an integer and back: 3 returns as 3 and passes, while
      // 2.5 cannot return as 2.5 and is refused instead of being rounded.
      if (!ok || (whole && d != Decimal::fromLongLong(d.toLongLong()))) {
        if (error)
          *error = fileRow(path, sheetRow) +
                   QStringLiteral("“%1”不是%2：%3，没有导入任何明细。")
                       .arg(caption, whole ? QStringLiteral("整数") : QStringLiteral("数字"), platform::cellText(c));
        return false;
      }
      v = whole ? QVariant(d.toLongLong()) : QVariant(d.toString());
      return true;
    };
    QVariant id, price, qty, disc;
    // The checks stop at the first failure, so the message concerns the first bad cell in this
    // order. Only the price must be filled in; the quantity column has to exist, but its cells may
    // be empty.
    if (!number(QStringLiteral("内部序号"), false, true, id) || !number(QStringLiteral("价格"), true, false, price) ||
        !number(QStringLiteral("数量"), false, true, qty) || !number(QStringLiteral("折扣"), false, false, disc))
      return false;
    QVariant pubDate = t.value(i, QStringLiteral("出版日期"));
    // Cells that already hold a date skip the text parsing. For the rest the first format that
    // fits wins: the two with separators accept one-digit months and days, the third needs all
    // eight digits.
    if (pubDate.isValid() && pubDate.typeId() != QMetaType::QDate && pubDate.typeId() != QMetaType::QDateTime) {
      const QString s = pubDate.toString().trimmed();
      QDate d;
      for (const QString& f : {QStringLiteral("yyyy/M/d"), QStringLiteral("yyyy-M-d"), QStringLiteral("yyyyMMdd")})
        if (!d.isValid()) d = QDate::fromString(s, f);
      if (!s.isEmpty() && !d.isValid()) {
        if (error) *error = fileRow(path, sheetRow) + QStringLiteral("“出版日期”不是日期：%1，没有导入任何明细。").arg(s);
        return false;
      }
      pubDate = d.isValid() ? QVariant(d) : QVariant();
    }
    // Drops the time of day, so a date-time cell and a parsed text both end up as a plain date.
    if (pubDate.typeId() == QMetaType::QDateTime) pubDate = pubDate.toDateTime().date();
    const QString raw = t.text(i, QStringLiteral("书号")).trimmed();
    // Converted before matching, because matchExcelBooks compares the ISBN exactly with the
    // catalogue's and the other form would find nothing.
    const QString isbn = useIsbn13 ? Isbn10ToEan13(raw) : Ean13ToIsbn10(raw);
    QString publish = t.text(i, QStringLiteral("版别")).trimmed();
    const QString author = t.text(i, QStringLiteral("作者")).trimmed();

    FileLine l;
    l.sourceRow = sheetRow;
    l.fileBookId = id.toLongLong();
    l.values.setValue(kIsbn, isbn);
    l.values.setValue(kTitle, title);
    // an empty 版别 leaves the line the publisher its book is stored with
    if (!publish.isEmpty()) l.values.setValue(kPublish, publish);
    l.values.setValue(kPrice, price);
    l.values.setValue(kNumber, qty.isValid() ? qty : QVariant(0));
    l.values.setValue(kDiscount, disc.isValid() ? disc : QVariant(QStringLiteral("1")));
    l.values.setValue(kAuthor, author);
    l.values.setValue(kPubDate, pubDate);
    l.newBook.setValue(kIsbn, isbn);
    l.newBook.setValue(kTitle, title);
    // A new book needs a publisher, so it gets this fixed one when the cell is empty. The line
    // itself was given none above.
    l.newBook.setValue(kPublish, publish.isEmpty() ? QStringLiteral("1不区分") : publish);
    l.newBook.setValue(kPrice, price);
    l.newBook.setValue(kAuthor, author);
    // Without a publication date the new book is dated 180 days before the import, while the line
    // keeps its date empty.
    l.newBook.setValue(kPubDate, pubDate.isValid() ? pubDate : QVariant(QDate::currentDate().addDays(-180)));
    for (const auto& [caption, column] : {std::pair{"ISBN分类", "ISBN_CLASS"}, std::pair{"商品类别", "GOODS_CLASS"},
                                          std::pair{"统计分类", "BUSI_CLASS"}}) {
      const QString v = t.text(i, QString::fromUtf8(caption)).trimmed();
      // An empty class cell is left unset, so the insert does not mention that column.
      if (!v.isEmpty()) l.newBook.setValue(QString::fromLatin1(column), v);
    }
    // Fixed starting values for books that come from a workbook. They are used only if the row
    // ends up being created.
    l.newBook.setValue(QStringLiteral("STS"), QStringLiteral("0"));
    l.newBook.setValue(QStringLiteral("FST_LIB"), 0);
    l.newBook.setValue(QStringLiteral("ISMAINBOOK"), 0);
    l.newBook.setValue(QStringLiteral("LIB_LOW"), 0);
    l.newBook.setValue(QStringLiteral("LIB_HIGH"), 1);
    l.newBook.setValue(QStringLiteral("BOOK_SIZE"), QStringLiteral("16开"));
    l.newBook.setValue(QStringLiteral("BOOK_SET"), QStringLiteral("平装"));
    l.newBook.setValue(QStringLiteral("IN_PRICE"), QStringLiteral("0.65"));
    l.newBook.setValue(QStringLiteral("REMARK"), QStringLiteral("从excel单据导入"));
    out << l;
  }
  return true;
}

// Sets bookId and create on each line. Books are searched whatever their allowuse, unlike in
// matchExcelBooks, so a book out of use still counts as found and is not created again.
bool matchDdtBooks(QList<FileLine>& lines, QString* error, QSqlDatabase db) {
  TbtAdoQuery q(db);
  for (FileLine& l : lines) {
    // the sender's own id first: the same book when both shops share the catalogue
    // ISBNs as the catalogue compares them: letters in any case, blanks trimmed
    if (!q.OpenSQL(QStringLiteral("select book_id from bas_bookinfo where upper(trim(coalesce(isbn, ''))) = upper(trim(?)) "
                                  "and book_name = ? and price = cast(? as numeric) "
                                  "order by (book_id = ?) desc, book_id limit 1"),
                   QVariantList{l.values.str(kIsbn), l.values.str(kTitle), l.values.str(kPrice), l.fileBookId})) {
      if (error) *error = q.lastError();
      return false;
    }
    l.create = q.eof();
    l.bookId = l.create ? 0 : q.toLongLong(QStringLiteral("book_id"));
  }
  return true;
}

// Tries the row's own book id first and falls back to ISBN, title and price when there is no id or
// no active book has it. An id that leads nowhere is therefore not an error.
bool matchExcelBooks(QList<FileLine>& lines, QString* error, QSqlDatabase db) {
  TbtAdoQuery q(db);
  for (FileLine& l : lines) {
    l.create = false;
    if (l.fileBookId > 0) {
      if (!q.OpenSQL(QStringLiteral("select book_id from bas_bookinfo where allowuse = 1 and book_id = ?"),
                     QVariantList{l.fileBookId})) {
        if (error) *error = q.lastError();
        return false;
      }
      if (!q.eof()) {
        // A hit by id is accepted without comparing title or price, and the second search is
        // skipped.
        l.bookId = l.fileBookId;
        continue;
      }
    }
    // The ISBN is compared as written, without the trimming and case folding of matchDdtBooks.
    // Several fitting books resolve to the lowest id.
    if (!q.OpenSQL(QStringLiteral("select book_id from bas_bookinfo where allowuse = 1 and price = cast(? as numeric) "
                                  "and coalesce(isbn, '') = ? and book_name = ? order by book_id limit 1"),
                   QVariantList{l.values.str(kPrice), l.values.str(kIsbn), l.values.str(kTitle)})) {
      if (error) *error = q.lastError();
      return false;
    }
    l.create = q.eof();
    l.bookId = l.create ? 0 : q.toLongLong(QStringLiteral("book_id"));
  }
  return true;
}

// Works only on lines a matcher has flagged and leaves the flag set afterwards. On failure, books
// inserted for earlier lines are still in the transaction, so the caller has to roll back.
bool createFileBooks(QList<FileLine>& lines, const NewBookStamp& stamp, const std::function<long long()>& nextId,
                     QString* error, QSqlDatabase db) {
  QSet<QString> allowed(fileBookColumns().cbegin(), fileBookColumns().cend());
  for (const QString& c : excelBookExtras()) allowed.insert(c);
  for (const QString& c : workbookBookTexts()) allowed.insert(c);
  QHash<QString, long long> made;
  TbtAdoQuery q(db);
  for (FileLine& l : lines) {
    if (!l.create) continue;
    const QString key = bookKey(l);
    // Rows for the same book share one insert: if the first gets id 501, a later row with equal
    // ISBN, title and price also gets 501, and its own newBook is ignored.
    if (made.contains(key)) {
      l.bookId = made.value(key);
      continue;
    }
    const long long id = nextId();
    if (id <= 0) {
      if (error) *error = QStringLiteral("无法取得新的内部序号，没有导入任何明细。");
      return false;
    }
    // cols and marks must stay in step, entry for entry. params holds values only for the question
    // marks, in their order: id, operator, shop and the initials derived from the title.
    QStringList cols{QStringLiteral("book_id"), QStringLiteral("build_time"), QStringLiteral("sts_time"),
                     QStringLiteral("ftime2"), QStringLiteral("operator_name"), QStringLiteral("store_no"),
                     QStringLiteral("name_jp"), QStringLiteral("allowuse")};
    QStringList marks{QStringLiteral("?"), QStringLiteral("getdate()"), QStringLiteral("getdate()"),
                      QStringLiteral("getdate()"), QStringLiteral("?"), QStringLiteral("?"),
                      QStringLiteral("?"), QStringLiteral("1")};
    QVariantList params{id, stamp.operatorName, stamp.storeNo, GetPYInitials(l.values.str(kTitle))};
    for (const QString& f : l.newBook.fields()) {
      // names come from the fixed lists above, never from the file
      if (!allowed.contains(f)) continue;
      // None of the accepted names repeats one of the eight fixed columns above. Adding one that
      // does would list a column twice and make the insert fail.
      cols << f.toLower();
      marks << QStringLiteral("?");
      params << l.newBook.value(f);
    }
    if (!q.RunSQL(QStringLiteral("insert into bas_bookinfo (") + cols.join(QStringLiteral(", ")) +
                      QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                  params)) {
      if (error)
        *error = QStringLiteral("第%1行的图书“%2”无法新增（%3），没有导入任何明细。")
                     .arg(l.sourceRow)
                     .arg(l.values.str(kTitle), q.lastError());
      return false;
    }
    l.bookId = id;
    // Remembered only once the insert has succeeded, so later rows cannot point at a book that was
    // not stored.
    made.insert(key, id);
  }
  return true;
}

}  // namespace zandor::documents
