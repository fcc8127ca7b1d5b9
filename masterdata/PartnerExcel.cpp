/*
 * Writes example workbooks for partners and members and imports filled-in ones. An import reads
 * the sheet into a SheetTable, turns every usable row into a map from column to value, and hands
 * the collected maps to insertRows, which writes them in one transaction. Until then nothing is
 * written, so duplicates inside the sheet are caught with a set of accepted codes, and those
 * already stored with a database lookup. The outcome travels in an ImportResult, which
 * importReport turns into the closing message.
 */
#include "masterdata/PartnerExcel.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QSet>
#include <QSqlField>
#include <QSqlRecord>
#include <QUrl>

#include "foundation/Conversions.h"
#include "foundation/Query.h"
#include "platform/files/Files.h"
#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::masterdata {

namespace {

using platform::SheetTable;

// The example rows in writePartnerTemplate follow this order cell by cell, so a caption inserted
// here needs a value at the same place there. The import finds columns by caption, so in a
// filled-in sheet their order is free.
const QStringList& partnerCaptions() {
  static const QStringList c = {"编码", "名称", "联系人", "电话", "地址", "邮编", "邮箱",
                                "传真", "开户银行", "户名", "银行帐号", "地区", "备注"};
  return c;
}

// The same pairing by position holds between these captions and the rows in writeMemberTemplate.
const QStringList& memberCaptions() {
  static const QStringList c = {"会员号", "姓名", "会员类型", "电话", "地址", "邮编", "邮箱",
                                "生日", "共买书金额", "积分", "爱好", "建立日期", "备注"};
  return c;
}

bool writeTemplate(const QString& fileName, const QStringList& captions, const QVector<QVariantList>& rows,
                   QString* path, QString* error) {
  // Errors are collected locally because the caller may pass null for error or path. path is set
  // just on success.
  QString err;
  const QString folder = platform::exportFolderPath();
  if (!platform::ensureFolder(folder, &err)) {
    if (error) *error = err;
    return false;
  }
  const QString target = platform::fileInFolder(folder, fileName);
  if (!platform::writeXlsxTable(target, QStringLiteral("sheet1"), captions, rows, &err)) {
    if (error) *error = err;
    return false;
  }
  if (path) *path = target;
  return true;
}

// The sheet "Sheet1", else the first one.
bool readSheet(const QString& file, SheetTable& table, QString* error) {
  platform::SheetData data;
  QStringList names;
  if (!platform::workbookSheetNames(file, names, error)) return false;
  QString sheet;
  // Ignoring case matches both the "sheet1" that writeTemplate writes and Excel's own "Sheet1".
  for (const QString& n : names)
    if (n.compare(QStringLiteral("sheet1"), Qt::CaseInsensitive) == 0) sheet = n;
  if (!platform::readWorkbookSheet(file, sheet, data, error)) return false;
  table = SheetTable(std::move(data));
  return true;
}

// Cells holding nothing but spaces count as empty. Such rows are passed over without being counted
// or refused, so stray blank lines in a sheet do no harm.
bool rowIsEmpty(const SheetTable& t, int row) {
  for (int c = 0; c < t.captions().size(); ++c)
    if (!platform::cellText(t.value(row, c)).trimmed().isEmpty()) return false;
  return true;
}

// Gives the row number Excel shows: data row 0 lies under the caption row, so it is reported as
// "第2行：".
QString rowName(int row) { return QStringLiteral("第%1行：").arg(row + 2); }

// Text columns of the target: caption -> column, checked against its width.
struct TextColumn {
  // The caption is UTF-8 and the column name plain ASCII, hence the two different conversions
  // where the tables are used.
  const char* caption;
  const char* column;
};

// The value of a text column, or a refusal when it does not fit.
bool takeText(const SheetTable& t, int row, const QString& caption, const QSqlRecord& shape, const QString& column,
              QVariantMap& values, QString* refusal) {
  // A missing column is no error: the values stay as they are and the row goes on.
  if (!t.hasColumn(caption)) return true;
  const QString text = t.text(row, caption).trimmed();
  // The width comes from the database, so a changed column needs no change here. A length of 0 or
  // less means no known limit. Spaces around the text are trimmed before it is measured.
  const QSqlField f = shape.field(column);
  if (f.length() > 0 && text.size() > f.length()) {
    *refusal = QStringLiteral("%1超过%2个字符").arg(caption).arg(f.length());
    return false;
  }
  // An empty cell adds no entry, so a default the caller put in the map survives and other columns
  // are left out of the insert.
  if (!text.isEmpty()) values.insert(column, text);
  return true;
}

// Inserts all rows or reports failure; a return before commit leaves the transaction uncommitted.
// An empty list commits nothing and succeeds. Unlike in writeTemplate, error must not be null.
bool insertRows(const QString& table, const QList<QVariantMap>& rows, const QStringList& serverTime, QString* error) {
  db::Transaction t;
  if (!t.isActive()) {
    *error = t.errorString();
    return false;
  }
  TbtAdoQuery q;
  for (const QVariantMap& row : rows) {
    QStringList names, marks;
    QVariantList params;
    // The statement is built per row, because rows differ in the columns they fill. Names, marks
    // and parameters grow in the same loop and so stay in step. A map with allowuse and member_id
    // plus server time build_time gives "insert into bas_member (allowuse,member_id,build_time)
    // values (?,?,getdate())".
    for (auto it = row.begin(); it != row.end(); ++it) {
      names << it.key();
      marks << QStringLiteral("?");
      params << it.value();
    }
    for (const QString& f : serverTime) {
      names << f;
      // The call has to stand in the statement text; bound as a parameter it would arrive as a
      // plain string.
      marks << QStringLiteral("getdate()");
    }
    if (!q.RunSQLMsg(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(u','), marks.join(u',')),
                     params)) {
      *error = q.lastError();
      return false;
    }
  }
  if (!t.commit()) {
    *error = t.errorString();
    return false;
  }
  return true;
}

// Three outcomes: a date at midnight or a date-time, an invalid variant with ok true for an empty
// cell, and an invalid variant with ok false for text that is no date. Callers must test ok before
// the value.
QVariant parseDate(const QVariant& cell, bool* ok) {
  *ok = true;
  if (!cell.isValid() || cell.isNull()) return {};
  if (cell.typeId() == QMetaType::QDate) return QDateTime(cell.toDate(), QTime(0, 0));
  if (cell.typeId() == QMetaType::QDateTime) return cell.toDateTime();
  const QString text = platform::cellText(cell).trimmed();
  if (text.isEmpty()) return {};
  // The whole text must fit a format. "1989-2-1" fails "yyyy-MM-dd" but fits "yyyy-M-d", while
  // "2020-02-30" fits none, as that day does not exist.
  for (const char* f : {"yyyy-MM-dd", "yyyy/MM/dd", "yyyy-M-d", "yyyy/M/d", "yyyyMMdd", "yyyy.MM.dd"}) {
    const QDate d = QDate::fromString(text, QLatin1String(f));
    if (d.isValid()) return QDateTime(d, QTime(0, 0));
  }
  *ok = false;
  return {};
}

}  // namespace

bool writePartnerTemplate(PartnerTable table, QString* path, QString* error) {
  // Every value other than Client is treated as supplier, in the wording and in the file name.
  const bool client = table == PartnerTable::Client;
  const QString who = client ? QStringLiteral("客户") : QStringLiteral("供应商");
  // codes and phone numbers are written as text, so Excel keeps their zeros
  const QVector<QVariantList> rows = {
      {QStringLiteral("1001"), who + QStringLiteral("甲"), QStringLiteral("王先生"), QStringLiteral("01088886666"),
       QStringLiteral("北京市海淀区学院路1号"), QStringLiteral("100083"), QStringLiteral("a@example.com"),
       QStringLiteral("01088886667"), QStringLiteral("工商银行"), who + QStringLiteral("甲"),
       QStringLiteral("6222000011112222"), QStringLiteral("北京"), QStringLiteral("示例")},
      {QStringLiteral("1002"), who + QStringLiteral("乙"), QStringLiteral("李女士"), QStringLiteral("02166668888"),
       QStringLiteral("上海市徐汇区漕溪路2号"), QStringLiteral("200030"), QStringLiteral("b@example.com"),
       QString(), QStringLiteral("建设银行"), who + QStringLiteral("乙"), QStringLiteral("6227000033334444"),
       QStringLiteral("上海"), QString()}};
  return writeTemplate(who + QStringLiteral("资料导入模版.xlsx"), partnerCaptions(), rows, path, error);
}

bool writeMemberTemplate(QString* path, QString* error) {
  const QVector<QVariantList> rows = {
      {QStringLiteral("8001001"), QStringLiteral("张明"), kDefaultMemberKind, QStringLiteral("13800000001"),
       QStringLiteral("北京市朝阳区1号"), QStringLiteral("100020"), QStringLiteral("m1@example.com"),
       QStringLiteral("1989-02-01"), 0, 0, QStringLiteral("读书"), QStringLiteral("2010-01-01"), QString()},
      {QStringLiteral("8001002"), QStringLiteral("李华"), kDefaultMemberKind, QStringLiteral("13800000002"),
       QStringLiteral("北京市东城区2号"), QStringLiteral("100010"), QStringLiteral("m2@example.com"),
       QStringLiteral("1989-02-01"), 0, 0, QStringLiteral("旅行"), QStringLiteral("2010-01-01"), QString()}};
  return writeTemplate(QStringLiteral("会员资料导入模版.xlsx"), memberCaptions(), rows, path, error);
}

ImportResult importPartners(PartnerTable table, const QString& file) {
  ImportResult r;
  SheetTable t;
  if (!readSheet(file, t, &r.error)) return r;
  // From here the import counts as successful even if rows are refused; just a failed insertRows
  // turns it back to false.
  r.ok = true;
  // a sheet without names has nothing to import
  if (!t.hasColumn(QStringLiteral("名称"))) return r;
  const QString tab = partnerTableName(table);
  // Read once for the widths of all columns checked below.
  const QSqlRecord shape = db::main().record(tab);
  static const TextColumn texts[] = {{"名称", "name"},        {"地区", "areaname"},  {"电话", "phone"},
                                     {"地址", "address"},     {"备注", "remark"},    {"邮箱", "email"},
                                     {"联系人", "contact"},   {"传真", "fax"},       {"开户银行", "bank"},
                                     {"户名", "bank_name"},   {"邮编", "postcode"}};
  QList<QVariantMap> good;
  QSet<QString> seen;
  for (int row = 0; row < t.rowCount(); ++row) {
    if (rowIsEmpty(t, row)) continue;
    // The normalized code is used for the checks, the duplicate lookup and the insert, so two
    // spellings with the same normal form count as one code.
    const QString code = normalizeCode(t.text(row, QStringLiteral("编码")));
    const QString name = t.text(row, QStringLiteral("名称")).trimmed();
    QString refusal;
    if (name.isEmpty()) refusal = QStringLiteral("名称为空");
    else if (code.isEmpty()) refusal = QStringLiteral("编码为空");
    else if (code.size() > shape.field(QStringLiteral("client_no")).length())
      refusal = QStringLiteral("编码超过%1个字符").arg(shape.field(QStringLiteral("client_no")).length());
    // The set is needed because earlier good rows are not in the database yet. Of two good rows
    // with one code the first wins and the second is skipped. The text columns are checked later,
    // so a known code is skipped even if its address is too long.
    if (refusal.isEmpty() && (seen.contains(code) || partnerCodeExists(table, code))) {
      ++r.skipped;
      continue;
    }
    // These values do not come from cells of their own, except the code; name_jp is derived from
    // the name. None of the columns in texts overwrites them.
    QVariantMap values{{"client_no", code}, {"allowuse", 1}, {"areacode", QStringLiteral("1")},
                       {"name_jp", GetPYInitials(name)}};
    for (const TextColumn& c : texts) {
      // The first refusal stops the checks, so a row is reported with one reason.
      if (!refusal.isEmpty()) break;
      takeText(t, row, QString::fromUtf8(c.caption), shape, QString::fromLatin1(c.column), values, &refusal);
    }
    // the template heads the account column "银行帐号"; older sheets "帐号"
    if (refusal.isEmpty()) {
      const QString account = t.hasColumn(QStringLiteral("银行帐号")) ? QStringLiteral("银行帐号") : QStringLiteral("帐号");
      takeText(t, row, account, shape, QStringLiteral("bank_no"), values, &refusal);
    }
    if (!refusal.isEmpty()) {
      r.refused << rowName(row) + refusal;
      continue;
    }
    // Just accepted codes are remembered: if row 2 is refused, row 3 with the same code can still
    // be imported.
    seen.insert(code);
    good << values;
  }
  // On failure inserted stays 0, since the count is set after the commit.
  if (!insertRows(tab, good, {QStringLiteral("build_date")}, &r.error)) {
    r.ok = false;
    return r;
  }
  r.inserted = static_cast<int>(good.size());
  return r;
}

ImportResult importMembers(const QString& file) {
  ImportResult r;
  SheetTable t;
  if (!readSheet(file, t, &r.error)) return r;
  r.ok = true;
  // Without this column there is nothing to identify members by; the result is a success with all
  // counts 0.
  if (!t.hasColumn(QStringLiteral("会员号"))) return r;
  const QSqlRecord shape = db::main().record(QStringLiteral("bas_member"));
  static const TextColumn texts[] = {{"姓名", "name"},   {"电话", "tel"},   {"地址", "address"},
                                     {"备注", "remark"}, {"邮箱", "email"}, {"爱好", "hobby"},
                                     {"邮编", "postcode"}, {"会员类型", "memberkind"}, {"地区", "areaname"}};
  QList<QVariantMap> good;
  QSet<QString> seen;
  for (int row = 0; row < t.rowCount(); ++row) {
    if (rowIsEmpty(t, row)) continue;
    const QString id = normalizeCode(t.text(row, QStringLiteral("会员号")));
    QString refusal;
    if (id.isEmpty()) refusal = QStringLiteral("会员号为空");
    else if (id.size() > shape.field(QStringLiteral("member_id")).length())
      refusal = QStringLiteral("会员号超过%1个字符").arg(shape.field(QStringLiteral("member_id")).length());
    else if (t.text(row, QStringLiteral("姓名")).trimmed().isEmpty())
      refusal = QStringLiteral("姓名为空");
    // The name was checked above, so a row with a known number but no name is refused, not
    // skipped.
    if (refusal.isEmpty() && (seen.contains(id) || memberIdExists(id))) {
      ++r.skipped;
      continue;
    }
    // memberkind is a default that a filled 会员类型 cell overwrites in the loop below.
    QVariantMap values{{"member_id", id}, {"allowuse", 1}, {"memberkind", kDefaultMemberKind}};
    for (const TextColumn& c : texts) {
      if (!refusal.isEmpty()) break;
      takeText(t, row, QString::fromUtf8(c.caption), shape, QString::fromLatin1(c.column), values, &refusal);
    }
    if (refusal.isEmpty()) {
      bool ok = true;
      // An empty birthday leaves the column out of the insert; unreadable text refuses the row.
      const QVariant birthday = parseDate(t.value(row, QStringLiteral("生日")), &ok);
      if (!ok) refusal = QStringLiteral("生日不是日期");
      else if (birthday.isValid()) values.insert(QStringLiteral("birthday"), birthday);
    }
    // amounts are numbers, 0 when left empty
    for (auto [caption, column] : {std::pair{"共买书金额", "buybookmoney"}, std::pair{"积分", "money1"}}) {
      if (!refusal.isEmpty()) break;
      const QString text = t.text(row, QString::fromUtf8(caption)).trimmed();
      bool ok = true;
      // Empty gives 0, "-5" is refused as negative, 999999999999.99 passes and 1000000000000 is
      // too large. Accepted amounts are stored as decimal text, which avoids rounding through a
      // double. buybookmoney must be in the map before carriedbuymoney is copied from it after
      // this loop.
      const Decimal d = text.isEmpty() ? Decimal(0) : Decimal::fromString(text, &ok);
      if (!ok) refusal = QString::fromUtf8(caption) + QStringLiteral("不是数字");
      // a member starts with no debt of points or purchases
      else if (d.isNegative()) refusal = QString::fromUtf8(caption) + QStringLiteral("不能小于0");
      // (the column holds 12 digits before the point)
      else if (d >= Decimal::fromLongLong(1000000000000LL)) refusal = QString::fromUtf8(caption) + QStringLiteral("太大");
      else values.insert(QString::fromLatin1(column), d.toString());
    }
    // No bill here records the purchases the sheet brings: they are the
    // member's carried part, which every rebuild of his purchases from his
    // bills keeps (the points beyond them are his adjustment, kept alike).
    if (refusal.isEmpty()) values.insert(QStringLiteral("carriedbuymoney"), values.value(QStringLiteral("buybookmoney")));
    if (!refusal.isEmpty()) {
      r.refused << rowName(row) + refusal;
      continue;
    }
    seen.insert(id);
    good << values;
  }
  // build_time is set by the database server, not taken from the sheet.
  if (!insertRows(QStringLiteral("bas_member"), good, {QStringLiteral("build_time")}, &r.error)) {
    r.ok = false;
    return r;
  }
  r.inserted = static_cast<int>(good.size());
  return r;
}

QString importReport(const ImportResult& r) {
  // A failed import reports just the error; skipped and refused rows counted before the failure
  // are not shown.
  if (!r.ok) return QStringLiteral("导入失败，没有导入任何资料：") + r.error;
  QString text = QStringLiteral("操作已完成！");
  // With nothing to count, the bare closing message is enough. Otherwise 2 inserted and 1 skipped
  // adds "新增2条，已存在跳过1条。", followed by the refused rows, one per line.
  if (r.inserted == 0 && r.skipped == 0 && r.refused.isEmpty()) return text;
  text += QStringLiteral("\n新增%1条，已存在跳过%2条。").arg(r.inserted).arg(r.skipped);
  if (!r.refused.isEmpty())
    text += QStringLiteral("\n以下行未导入：\n") + r.refused.join(u'\n');
  return text;
}

void openWrittenFile(const QString& path) {
  // These Qt platforms have no desktop to show the file on. fromLocalFile below makes a proper
  // file URL from the path, including drive letters and spaces.
  if (QGuiApplication::platformName() == u"offscreen" || QGuiApplication::platformName() == u"minimal") return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace zandor::masterdata
