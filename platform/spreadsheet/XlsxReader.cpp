// Reads .xlsx workbooks: the zip container through libzip, the parts with
// QXmlStreamReader. Only what a sheet of values needs is read: the sheet
// list, shared strings, number formats (to tell dates from numbers) and
// the cells.
#include "platform/spreadsheet/XlsxReader.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>

namespace zandor::platform::detail {

namespace {

QString tooLargeMessage() { return workbookTooLargeText(); }

// The small parts (workbook, relationships, styles) are read whole; the
// sheet and the shared strings are read as a stream, each stopped at its
// limit (the stored sizes of a zip can lie, so the bytes are counted).
constexpr zip_uint64_t kMaxSmallPartSize = 16ull << 20;

struct Zip {
  zip_t* z = nullptr;
  ~Zip() {
    if (z) zip_discard(z);
  }
};

// Reads one part; false when it is missing (`missing` set) or unreadable.
bool readPart(zip_t* z, const QString& name, QByteArray& out, bool& missing) {
  missing = false;
  const QByteArray n = name.toUtf8();
  const zip_int64_t idx = zip_name_locate(z, n.constData(), ZIP_FL_NOCASE);
  if (idx < 0) {
    missing = true;
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, static_cast<zip_uint64_t>(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > kMaxSmallPartSize)
    return false;
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(idx), 0);
  if (!f) return false;
  out.resize(static_cast<qsizetype>(st.size));
  zip_int64_t got = 0;
  while (got < static_cast<zip_int64_t>(st.size)) {
    const zip_int64_t r = zip_fread(f, out.data() + got, st.size - static_cast<zip_uint64_t>(got));
    if (r <= 0) break;
    got += r;
  }
  const bool ok = got == static_cast<zip_int64_t>(st.size);
  zip_fclose(f);  // also checks the CRC of what was read
  return ok;
}

// A part read as it is parsed: the XML reader pulls the bytes it needs, so
// the part never sits in memory whole. Past `limit` bytes it stops.
class PartDevice : public QIODevice {
 public:
  PartDevice(zip_t* z, qint64 limit) : z_(z), limit_(limit) {}
  ~PartDevice() override { closePart(); }
  // False when the part is missing (`missing` set) or cannot be opened.
  bool openPart(const QString& name, bool& missing) {
    missing = false;
    const QByteArray n = name.toUtf8();
    const zip_int64_t idx = zip_name_locate(z_, n.constData(), ZIP_FL_NOCASE);
    if (idx < 0) {
      missing = true;
      return false;
    }
    f_ = zip_fopen_index(z_, static_cast<zip_uint64_t>(idx), 0);
    return f_ && QIODevice::open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  // More is there until the part has been read to its end (a sequential
  // device otherwise counts as at its end whenever its buffer is empty).
  bool atEnd() const override { return done_ && QIODevice::bytesAvailable() == 0; }
  bool tooLarge() const { return tooLarge_; }
  bool failed() const { return failed_; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    if (!f_ || done_) return done_ && !failed_ ? 0 : -1;
    if (max <= 0) return 0;
    const zip_int64_t r = zip_fread(f_, data, static_cast<zip_uint64_t>(max));
    if (r < 0) {
      failed_ = done_ = true;
      return -1;
    }
    if (r == 0) {
      done_ = true;
      // the CRC of the whole part is checked as it is closed
      failed_ = zip_fclose(f_) != 0;
      f_ = nullptr;
      return failed_ ? -1 : 0;
    }
    read_ += r;
    if (read_ > limit_) {
      tooLarge_ = failed_ = done_ = true;
      return -1;
    }
    return r;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  void closePart() {
    if (f_) zip_fclose(f_);
    f_ = nullptr;
  }
  zip_t* z_;
  zip_file_t* f_ = nullptr;
  qint64 limit_;
  qint64 read_ = 0;
  bool done_ = false, failed_ = false, tooLarge_ = false;
};

// The column of a cell reference ("B7" -> 1), or -1 when the reference is
// not letters A-Z followed by digits, or names a column past XFD (three
// letters at most, so the arithmetic never overflows).
int columnFromRef(QStringView ref) {
  constexpr int kMaxLetters = 3, kLastColumn = 16383;  // XFD
  int col = 0;
  int i = 0;
  for (; i < ref.size(); ++i) {
    const char16_t c = QChar::toUpper(ref[i].unicode());
    if (c < u'A' || c > u'Z') break;
    if (i == kMaxLetters) return -1;
    col = col * 26 + (c - u'A' + 1);
  }
  if (i == 0 || col - 1 > kLastColumn) return -1;
  for (int k = i; k < ref.size(); ++k)
    if (ref[k] < u'0' || ref[k] > u'9') return -1;
  return col - 1;
}

bool isDateFormatCode(const QString& code) {
  // A format shows a date when it uses d, m, y, h or s outside quotes and
  // brackets (colours, locales, elapsed times).
  bool inQuote = false, inBracket = false;
  for (int i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (c == u'"') inQuote = !inQuote;
    else if (inQuote) continue;
    else if (c == u'[') inBracket = true;
    else if (c == u']') inBracket = false;
    else if (inBracket) continue;
    else if (c == u'\\') ++i;
    else if (QStringLiteral("dmyhsDMYHS").contains(c)) return true;
  }
  return false;
}

bool isBuiltinDateFormat(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

QString attr(const QXmlStreamReader& x, const char* name) {
  return x.attributes().value(QLatin1String(name)).toString();
}

}  // namespace

QVariant excelSerialToDate(double serial, bool date1904) {
  const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
  qint64 days = static_cast<qint64>(std::floor(serial));
  double frac = serial - static_cast<double>(days);
  qint64 ms = static_cast<qint64>(std::llround(frac * 86400000.0));
  if (ms >= 86400000) {
    ++days;
    ms -= 86400000;
  }
  const QDate d = base.addDays(days);
  if (ms == 0) return d;
  return QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

bool XlsxBook::open(const QString& path, QString* error) {
  path_ = path;
  auto fail = [&](const QString& what) {
    if (error) *error = QStringLiteral("Excel文件 %1 %2").arg(path, what);
    return false;
  };
  int zerr = 0;
  Zip zip;
  zip.z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!zip.z) return fail(QStringLiteral("不是有效的xlsx文件(无法作为压缩包打开)"));
  bool missing = false;
  QByteArray wb, rels;
  if (!readPart(zip.z, QStringLiteral("xl/workbook.xml"), wb, missing))
    return fail(missing ? QStringLiteral("不是Excel工作簿(缺少工作簿部分)") : QStringLiteral("已损坏"));
  if (!readPart(zip.z, QStringLiteral("xl/_rels/workbook.xml.rels"), rels, missing))
    return fail(missing ? QStringLiteral("不是Excel工作簿(缺少关系部分)") : QStringLiteral("已损坏"));

  QHash<QString, QString> targets;
  {
    QXmlStreamReader x(rels);
    while (!x.atEnd()) {
      x.readNext();
      if (x.isStartElement() && x.name() == u"Relationship") {
        QString t = attr(x, "Target");
        if (t.startsWith(u'/')) t = t.mid(1);
        else t = QStringLiteral("xl/") + t;
        targets.insert(attr(x, "Id"), t);
      }
    }
    if (x.hasError()) return fail(QStringLiteral("已损坏(关系部分: %1)").arg(x.errorString()));
  }
  sheets_.clear();
  {
    QXmlStreamReader x(wb);
    while (!x.atEnd()) {
      x.readNext();
      if (!x.isStartElement()) continue;
      if (x.name() == u"workbookPr") {
        const QString v = attr(x, "date1904");
        date1904_ = v == u"1" || v == u"true";
      } else if (x.name() == u"sheet") {
        QString rid;
        for (const auto& a : x.attributes())
          if (a.name() == u"id") rid = a.value().toString();
        sheets_.append({attr(x, "name"), targets.value(rid)});
      }
    }
    if (x.hasError()) return fail(QStringLiteral("已损坏(工作簿部分: %1)").arg(x.errorString()));
  }
  if (sheets_.isEmpty()) return fail(QStringLiteral("没有工作表"));

  // Shared strings and styles are optional parts.
  strings_.clear();
  {
    PartDevice part(zip.z, kMaxXlsxPartBytes);
    if (part.openPart(QStringLiteral("xl/sharedStrings.xml"), missing)) {
      QXmlStreamReader x(&part);
      QString cur;
      bool inSi = false, inRph = false;
      qint64 chars = 0;
      while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
          if (x.name() == u"si") inSi = true, cur.clear();
          else if (x.name() == u"rPh") inRph = true;  // phonetic hints are not part of the text
          else if (x.name() == u"t" && inSi && !inRph) cur += x.readElementText();
        } else if (x.isEndElement()) {
          if (x.name() == u"si") {
            inSi = false;
            chars += cur.size();
            // every string is kept for the cells that use it: their number
            // and their text are what the memory holds
            if (strings_.size() >= kMaxSheetCells || chars > kMaxXlsxPartBytes / 2)
              return fail(tooLargeMessage());
            strings_.append(cur);
          } else if (x.name() == u"rPh") {
            inRph = false;
          }
        }
      }
      if (part.tooLarge()) return fail(tooLargeMessage());
      if (x.hasError() || part.failed()) return fail(QStringLiteral("已损坏(共享字符串: %1)").arg(x.errorString()));
    } else if (!missing) {
      return fail(QStringLiteral("已损坏(共享字符串)"));
    }
  }

  QByteArray styles;
  dateStyles_.clear();
  if (readPart(zip.z, QStringLiteral("xl/styles.xml"), styles, missing)) {
    QXmlStreamReader x(styles);
    QSet<int> customDates;
    bool inCellXfs = false;
    int xfIndex = 0;
    while (!x.atEnd()) {
      x.readNext();
      if (x.isStartElement()) {
        if (x.name() == u"numFmt") {
          if (isDateFormatCode(attr(x, "formatCode"))) customDates.insert(attr(x, "numFmtId").toInt());
        } else if (x.name() == u"cellXfs") {
          inCellXfs = true;
        } else if (x.name() == u"xf" && inCellXfs) {
          const int id = attr(x, "numFmtId").toInt();
          if (isBuiltinDateFormat(id) || customDates.contains(id)) dateStyles_.insert(xfIndex);
          ++xfIndex;
        }
      } else if (x.isEndElement() && x.name() == u"cellXfs") {
        inCellXfs = false;
      }
    }
    if (x.hasError()) return fail(QStringLiteral("已损坏(样式部分: %1)").arg(x.errorString()));
  }
  return true;
}

QStringList XlsxBook::sheetNames() const {
  QStringList n;
  for (const auto& s : sheets_) n << s.name;
  return n;
}

bool XlsxBook::readSheet(int index, SheetData& out, QString* error) const {
  auto fail = [&](const QString& what) {
    if (error) *error = QStringLiteral("Excel文件 %1 %2").arg(path_, what);
    return false;
  };
  if (index < 0 || index >= sheets_.size()) return fail(QStringLiteral("没有这个工作表"));
  int zerr = 0;
  Zip zip;
  zip.z = zip_open(QFile::encodeName(path_).constData(), ZIP_RDONLY, &zerr);
  if (!zip.z) return fail(QStringLiteral("无法打开"));
  bool missing = false;
  PartDevice part(zip.z, kMaxXlsxPartBytes);
  if (!part.openPart(sheets_[index].part, missing))
    return fail(QStringLiteral("已损坏(工作表 %1 %2)").arg(sheets_[index].name, missing ? QStringLiteral("缺失") : QStringLiteral("不可读")));

  out.name = sheets_[index].name;
  out.rows.clear();
  QXmlStreamReader x(&part);
  qint64 cells = 0;
  int rowIndex = -1;
  constexpr int kMaxRows = 1 << 20, kMaxCols = 1 << 14;
  while (!x.atEnd()) {
    x.readNext();
    if (!x.isStartElement()) continue;
    if (x.name() == u"row") {
      const QString r = attr(x, "r");
      rowIndex = r.isEmpty() ? rowIndex + 1 : r.toInt() - 1;
      if (rowIndex < 0 || rowIndex >= kMaxRows) return fail(QStringLiteral("已损坏(行号不合法)"));
      if (out.rows.size() <= rowIndex) out.rows.resize(rowIndex + 1);
      continue;
    }
    if (x.name() != u"c" || rowIndex < 0) continue;
    const QString ref = attr(x, "r");
    SheetRow& row = out.rows[rowIndex];
    const int col = ref.isEmpty() ? static_cast<int>(row.size()) : columnFromRef(ref);
    if (col < 0 || col >= kMaxCols) return fail(QStringLiteral("已损坏(单元格位置 %1)").arg(ref));
    const QString type = attr(x, "t");
    const QString style = attr(x, "s");
    QString v, inlineText;
    bool hasInline = false;
    while (!x.atEnd()) {
      x.readNext();
      if (x.isEndElement() && x.name() == u"c") break;
      if (!x.isStartElement()) continue;
      if (x.name() == u"v") v = x.readElementText();
      else if (x.name() == u"is") hasInline = true;
      else if (x.name() == u"t" && hasInline) inlineText += x.readElementText();
    }
    QVariant value;
    if (type == u"s") {
      bool ok = false;
      const int i = v.toInt(&ok);
      if (!ok || i < 0 || i >= strings_.size()) return fail(QStringLiteral("已损坏(共享字符串编号 %1)").arg(v));
      value = strings_[i];
    } else if (type == u"inlineStr") {
      value = inlineText;
    } else if (type == u"str") {
      value = v;
    } else if (type == u"b") {
      value = v == u"1";
    } else if (type == u"e") {
      value = v;  // an error value (#N/A) is kept as its text
    } else if (!v.isEmpty()) {
      bool ok = false;
      const double d = v.toDouble(&ok);
      if (!ok) return fail(QStringLiteral("已损坏(单元格 %1 的数值 %2)").arg(ref, v));
      value = (!style.isEmpty() && dateStyles_.contains(style.toInt())) ? excelSerialToDate(d, date1904_) : QVariant(d);
    }
    if (!value.isValid()) continue;
    if (++cells > kMaxSheetCells) {
      out.rows.clear();
      return fail(tooLargeMessage());
    }
    if (row.size() <= col) row.resize(col + 1);
    row[col] = value;
  }
  if (part.tooLarge()) {
    out.rows.clear();
    return fail(tooLargeMessage());
  }
  if (x.hasError() || part.failed())
    return fail(QStringLiteral("已损坏(工作表 %1: %2)").arg(out.name, x.errorString()));
  return true;
}

}  // namespace zandor::platform::detail
