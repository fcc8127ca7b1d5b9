/*
 * Parses the compound file and the BIFF records inside it by hand, to collect formula results or
 * to shrink declared sheet sizes. CompoundFile has to be opened first, since that builds the
 * sector table and directory which its stream lookups follow. readXlsFormulaCells walks the
 * workbook globals before the records of one sheet, because number formats, code page and date
 * system decide how a result is read. fitXlsDimensions measures the sheets in the same kind of
 * record stream, then maps stream positions back to file positions and patches a copy of the
 * bytes.
 */
#include "platform/spreadsheet/XlsFormulas.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <iconv.h>

#include "platform/spreadsheet/XlsxReader.h"

namespace zandor::platform::detail {

namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSect = 0xFFFFFFFF;

// A read that would pass the end gives 0 instead of failing, so a short record reads as if padded
// with zeros. Where a missing field must be told from a zero, the caller has to check the size
// itself.
quint16 rd16(const QByteArray& b, qsizetype at) {
  return at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + at) : 0;
}
quint32 rd32(const QByteArray& b, qsizetype at) {
  return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}

// The compound file (OLE2) that holds the workbook stream.
class CompoundFile {
 public:
  bool open(const QByteArray& data, QString* why) {
    d_ = data;
    // 512 bytes cover every header field read here: the last of the 109 FAT slots ends at 0x4C + 4
    // * 109 = 512, so these reads don't run into the zero fallback of rd32.
    if (d_.size() < 512 || !d_.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) return fail(why, "不是复合文档");
    const int shift = rd16(d_, 0x1E);
    if (shift != 9 && shift != 12) return fail(why, "扇区大小不合法");
    sector_ = 1 << shift;
    mini_ = 1 << rd16(d_, 0x20);
    cutoff_ = rd32(d_, 0x38);
    // FAT sectors: 109 in the header, the rest in the DIFAT chain.
    QVector<quint32> fatSectors;
    const quint32 nFat = rd32(d_, 0x2C);
    for (int i = 0; i < 109 && static_cast<quint32>(fatSectors.size()) < nFat; ++i) fatSectors << rd32(d_, 0x4C + 4 * i);
    quint32 difat = rd32(d_, 0x44);
    QSet<quint32> seen;
    while (difat != kEndOfChain && difat != kFreeSect && static_cast<quint32>(fatSectors.size()) < nFat) {
      // A sector met twice means the chain loops; without this check a damaged file could keep the
      // walk going round.
      if (seen.contains(difat) || !inFile(difat)) return fail(why, "DIFAT已损坏");
      seen.insert(difat);
      const qsizetype at = offset(difat);
      // The last 4 bytes of a DIFAT sector link to the next one, so a 512-byte sector gives 127
      // FAT sector numbers and its link sits at byte 508.
      for (int i = 0; i < sector_ / 4 - 1 && static_cast<quint32>(fatSectors.size()) < nFat; ++i)
        fatSectors << rd32(d_, at + 4 * i);
      difat = rd32(d_, at + sector_ - 4);
    }
    // The FAT sectors are joined in order into one table in which entry s holds the sector that
    // follows s. Their order matters, because a sector's number is its index here.
    for (quint32 s : fatSectors) {
      if (!inFile(s)) return fail(why, "FAT已损坏");
      const qsizetype at = offset(s);
      for (int i = 0; i < sector_ / 4; ++i) fat_ << rd32(d_, at + 4 * i);
    }
    QByteArray dir;
    if (!chain(fat_, rd32(d_, 0x30), sector_, [&](quint32 s) { return d_.mid(offset(s), sector_); }, dir))
      return fail(why, "目录已损坏");
    for (qsizetype at = 0; at + 128 <= dir.size(); at += 128) {
      Entry e;
      const int nameLen = std::min<int>(rd16(dir, at + 0x40), 64);
      // The stored length counts bytes and includes the two of the closing zero, which the loop
      // leaves out: "Book" has length 10, and i runs over 0, 2, 4 and 6.
      for (int i = 0; i + 2 < nameLen; i += 2) e.name += QChar(rd16(dir, at + i));
      e.type = static_cast<quint8>(dir[at + 0x42]);
      e.start = rd32(dir, at + 0x74);
      e.size = rd32(dir, at + 0x78);
      entries_ << e;
    }
    // Entry 0 has to be the root, because its chain holds the data of all streams shorter than the
    // cutoff; stream() and streamUnits() use entries_[0] without checking again.
    if (entries_.isEmpty() || entries_[0].type != 5) return fail(why, "缺少根目录");
    return true;
  }

  // Where the named stream's bytes lie in the file: the file offset of each
  // of its sectors (of `unit` bytes) in order.
  bool streamUnits(const QString& name, QVector<qsizetype>& offsets, int& unit) const {
    // Picks its entry by the same test as stream(), so offsets[n] is where bytes n * unit onward
    // of that stream's content lie. The two have to stay in step, or a patch would land in the
    // wrong place.
    offsets.clear();
    for (const Entry& e : entries_) {
      if (e.type != 2 || e.name.compare(name, Qt::CaseInsensitive) != 0) continue;
      QVector<quint32> sectors;
      if (e.size < cutoff_) {
        QVector<quint32> rootSectors, miniFat;
        QByteArray miniFatBytes;
        if (!sectorChain(fat_, entries_[0].start, rootSectors) ||
            !chain(fat_, rd32(d_, 0x3C), sector_, [&](quint32 s) { return d_.mid(offset(s), sector_); }, miniFatBytes))
          return false;
        for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4) miniFat << rd32(miniFatBytes, i);
        if (!sectorChain(miniFat, e.start, sectors)) return false;
        unit = mini_;
        for (quint32 m : sectors) {
          // Mini sectors are slices of the root entry's chain. With 64-byte mini sectors and
          // 512-byte sectors, number 10 starts at byte 640 of that chain, which is byte 128 of its
          // second sector.
          const qsizetype at = qsizetype(m) * mini_;
          if (at / sector_ >= rootSectors.size()) return false;
          offsets << offset(rootSectors[at / sector_]) + at % sector_;
        }
      } else {
        if (!sectorChain(fat_, e.start, sectors)) return false;
        unit = sector_;
        for (quint32 x : sectors) offsets << offset(x);
      }
      return true;
    }
    return false;
  }

  // The named stream's bytes; false when it is missing or damaged.
  bool stream(const QString& name, QByteArray& out) const {
    for (const Entry& e : entries_) {
      if (e.type != 2 || e.name.compare(name, Qt::CaseInsensitive) != 0) continue;
      bool ok;
      if (e.size < cutoff_) {
        QByteArray miniStream, miniFatBytes;
        ok = chain(fat_, entries_[0].start, sector_, [&](quint32 s) { return d_.mid(offset(s), sector_); }, miniStream) &&
             chain(fat_, rd32(d_, 0x3C), sector_, [&](quint32 s) { return d_.mid(offset(s), sector_); }, miniFatBytes);
        QVector<quint32> miniFat;
        for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4) miniFat << rd32(miniFatBytes, i);
        ok = ok && chain(miniFat, e.start, mini_, [&](quint32 s) { return miniStream.mid(qsizetype(s) * mini_, mini_); }, out);
      } else {
        ok = chain(fat_, e.start, sector_, [&](quint32 s) { return d_.mid(offset(s), sector_); }, out);
      }
      // The chain delivers whole sectors, so the result is normally longer than the stream and is
      // cut to the size in the directory; a shorter one means the chain ended too early.
      if (!ok || out.size() < e.size) return false;
      out.truncate(e.size);
      return true;
    }
    return false;
  }

 private:
  struct Entry {
    QString name;
    quint8 type = 0;
    quint32 start = kEndOfChain;
    quint32 size = 0;
  };
  static bool fail(QString* why, const char* what) {
    if (why) *why = QString::fromUtf8(what);
    return false;
  }
  // The header takes the place of one sector, so sector 0 starts at byte 512 when sectors have 512
  // bytes.
  qsizetype offset(quint32 s) const { return (qsizetype(s) + 1) * sector_; }
  bool inFile(quint32 s) const { return s < 0xFFFFFFFA && offset(s) + sector_ <= d_.size(); }
  // Collects sector numbers without reading their data. Success needs the end marker: a
  // free-sector mark or other number outside the table fails, as does a repeated sector. Numbers
  // are appended, so `out` should come in empty.
  bool sectorChain(const QVector<quint32>& table, quint32 start, QVector<quint32>& out) const {
    QSet<quint32> seen;
    for (quint32 x = start; x != kEndOfChain; x = table[x]) {
      if (x >= static_cast<quint32>(table.size()) || seen.contains(x)) return false;
      seen.insert(x);
      out << x;
    }
    return true;
  }
  template <class Read>
  bool chain(const QVector<quint32>& table, quint32 start, int unit, Read read, QByteArray& out) const {
    out.clear();
    QSet<quint32> seen;
    for (quint32 s = start; s != kEndOfChain;) {
      if (s >= static_cast<quint32>(table.size()) || seen.contains(s)) return false;
      seen.insert(s);
      const QByteArray part = read(s);
      // A sector cut off by the end of the file comes back short and fails the whole chain, so no
      // stream is built with a gap in it.
      if (part.size() != unit) return false;
      out += part;
      s = table[s];
    }
    return true;
  }

  QByteArray d_;
  int sector_ = 512, mini_ = 64;
  quint32 cutoff_ = 4096;
  QVector<quint32> fat_;
  QVector<Entry> entries_;
};

struct Record {
  quint16 type = 0;
  QByteArray data;
  qsizetype next = 0;
};

// A record is a 16-bit type, a 16-bit length and the data: one at 0 with 16 bytes of data has its
// next at 20. False means the stream ends before the record is complete, which also ends the loops
// that walk records.
bool recordAt(const QByteArray& s, qsizetype at, Record& r) {
  if (at + 4 > s.size()) return false;
  r.type = rd16(s, at);
  const quint16 len = rd16(s, at + 2);
  if (at + 4 + len > s.size()) return false;
  r.data = s.mid(at + 4, len);
  r.next = at + 4 + len;
  return true;
}

// 8-bit text of an Excel 5.0/95 workbook, in the code page its CODEPAGE
// record names (936 for a Chinese one); Latin-1 when iconv knows no such page.
QString codePageText(const QByteArray& bytes, int codePage) {
  if (codePage == 0 || codePage == 1200 || codePage == 0x8000 || codePage == 0x8001 || codePage == 367)
    return QString::fromLatin1(bytes);
  const QByteArray name = codePage == 65001 ? QByteArray("UTF-8") : "CP" + QByteArray::number(codePage);
  iconv_t cd = iconv_open("UTF-16LE", name.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
  // Room for 4 output bytes per input byte, since one character takes at most 4 bytes in UTF-16.
  // `in` is a copy because iconv wants a pointer it may move through writable text.
  QByteArray in = bytes, out(bytes.size() * 4 + 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  size_t inLeft = static_cast<size_t>(in.size()), outLeft = static_cast<size_t>(out.size());
  const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return QString::fromLatin1(bytes);
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData()),
                            static_cast<qsizetype>((out.size() - static_cast<qsizetype>(outLeft)) / 2));
}

// The text of an Excel 5.0/95 STRING record: a 16-bit length and 8-bit characters.
QString stringResultBiff5(const Record& r, int codePage) { return codePageText(r.data.mid(2, rd16(r.data, 0)), codePage); }

// An unformatted text of the STRING record (and its CONTINUE records).
QString stringResult(const QByteArray& stream, const Record& first) {
  // The length counts characters over all the records together, not bytes of this one. The flag
  // byte stays at the front of `data`, so the first part is handled like the ones that continue
  // it.
  const int cch = rd16(first.data, 0);
  QString out;
  QByteArray data = first.data.mid(2);
  qsizetype next = first.next;
  while (out.size() < cch) {
    if (data.isEmpty()) break;
    // Each part chooses its own width: a text of 5 may have 3 characters of 16 bits here and the
    // last 2 as single bytes in the next record.
    const bool wide = data[0] & 1;
    qsizetype i = 1;
    while (out.size() < cch && i + (wide ? 2 : 1) <= data.size()) {
      out += wide ? QChar(rd16(data, i)) : QChar(static_cast<uchar>(data[i]));
      i += wide ? 2 : 1;
    }
    if (out.size() >= cch) break;
    Record cont;  // the text goes on in a CONTINUE record with its own flag byte
    if (!recordAt(stream, next, cont) || cont.type != 0x003C) break;
    data = cont.data;
    next = cont.next;
  }
  return out;
}

QString errorText(int code) {
  switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return QStringLiteral("#ERR%1").arg(code);
  }
}

// A number format that shows a date or a time.
bool isDateFormat(int index, const QHash<int, QString>& formats) {
  // Built-in formats are known by index, as a workbook need not hold a format string for them.
  // Other indexes are judged by their string; an unknown one gives an empty string and counts as a
  // number.
  if ((index >= 14 && index <= 22) || (index >= 27 && index <= 36) || (index >= 45 && index <= 47) ||
      (index >= 50 && index <= 58))
    return true;
  const QString f = formats.value(index);
  bool quoted = false, bracket = false;
  for (int i = 0; i < f.size(); ++i) {
    const QChar c = f[i];
    // These three take the next character as a literal, a width or a fill, so it is skipped: the
    // "d" in "0\d" makes no date.
    if (c == u'\\' || c == u'_' || c == u'*') { ++i; continue; }
    if (c == u'"') { quoted = !quoted; continue; }
    if (quoted) continue;
    // Bracketed parts hold colours and the like; the "d" in "[Red]0.00" would otherwise turn a
    // plain number into a date.
    if (c == u'[') { bracket = true; continue; }
    if (c == u']') { bracket = false; continue; }
    if (bracket) continue;
    const QChar l = c.toLower();
    if (l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's' || c == u'年' || c == u'月' || c == u'日')
      return true;
  }
  return false;
}

}  // namespace

QString cellName(int row, int col) {
  QString letters;
  // Letters count from 1 without a zero digit, hence the c - 1. Column 27 starts as c = 28 and
  // gives "B", then c = 27 / 26 = 1 gives "A", so the name is "AB".
  for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
  return letters + QString::number(row + 1);
}

bool readXlsFormulaCells(const QString& path, int sheetIndex, QVector<XlsFormulaCell>& out, QString* error) {
  out.clear();
  auto fail = [&](const QString& what) {
    if (error) *error = QStringLiteral("Excel文件 %1 的公式单元格不可读: %2").arg(path, what);
    return false;
  };
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
  CompoundFile cf;
  QString why;
  if (!cf.open(f.readAll(), &why)) return fail(why);
  // Excel 97-2003 (BIFF8) keeps its records in the stream "Workbook",
  // Excel 5.0/95 (BIFF5/7) in "Book", with 8-bit texts in the workbook's code page
  QByteArray s;
  if (!cf.stream(QStringLiteral("Workbook"), s) && !cf.stream(QStringLiteral("Book"), s))
    return fail(QStringLiteral("缺少 Workbook 流 (Excel 4.0 及更早的格式)"));

  // Globals: number formats, cell formats, the date system, sheet positions.
  QHash<int, QString> formats;
  // A cell refers to its format by position in this list, so each XF record has to add exactly one
  // entry, in file order.
  QVector<int> xfFormat;
  QVector<quint32> sheetPos;
  bool date1904 = false;
  Record r;
  qsizetype at = 0;
  if (!recordAt(s, 0, r) || r.type != 0x0809 || (rd16(r.data, 0) != 0x0600 && rd16(r.data, 0) != 0x0500))
    return fail(QStringLiteral("不是 BIFF8 或 BIFF5 工作簿"));
  const bool biff5 = rd16(r.data, 0) == 0x0500;
  int codePage = 1252;
  while (recordAt(s, at, r)) {
    at = r.next;
    if (r.type == 0x000A) break;  // EOF of the globals
    switch (r.type) {
      case 0x0042: codePage = rd16(r.data, 0); break;
      case 0x0022: date1904 = rd16(r.data, 0) == 1; break;
      case 0x00E0: xfFormat << rd16(r.data, 2); break;
      case 0x0085: sheetPos << rd32(r.data, 0); break;
      case 0x041E: {
        if (biff5) {  // an 8-bit length and 8-bit characters
          formats.insert(rd16(r.data, 0), codePageText(r.data.mid(3, r.data.size() > 2 ? uchar(r.data[2]) : 0), codePage));
          break;
        }
        const int cch = rd16(r.data, 2);
        const bool wide = r.data.size() > 4 && (r.data[4] & 1);
        QString code;
        // Characters the record is too short to hold become zero characters instead of being read
        // past its end; rd16 does this for the wide ones.
        for (int i = 0; i < cch; ++i)
          code += wide ? QChar(rd16(r.data, 5 + 2 * i))
                       : QChar(5 + i < r.data.size() ? static_cast<uchar>(r.data[5 + i]) : uchar(0));
        formats.insert(rd16(r.data, 0), code);
        break;
      }
      default: break;
    }
  }
  if (sheetIndex < 0 || sheetIndex >= sheetPos.size()) return fail(QStringLiteral("没有第 %1 个工作表").arg(sheetIndex + 1));

  at = sheetPos[sheetIndex];
  if (!recordAt(s, at, r) || r.type != 0x0809) return fail(QStringLiteral("工作表的位置不对"));
  at = r.next;
  while (recordAt(s, at, r)) {
    at = r.next;
    if (r.type == 0x000A) break;
    // 20 bytes take in the row, column, format index and the 8-byte result at bytes 6 to 13, so
    // the fixed positions in `res` below exist.
    if (r.type != 0x0006 || r.data.size() < 20) continue;
    XlsFormulaCell c;
    c.row = rd16(r.data, 0);
    c.col = rd16(r.data, 2);
    const int xf = rd16(r.data, 4);
    const QByteArray res = r.data.mid(6, 8);
    // 0xFFFF in the top two bytes marks a result that is no number; the first byte then tells its
    // kind, and a boolean or error code sits in the third.
    if (rd16(res, 6) == 0xFFFF) {
      switch (static_cast<uchar>(res[0])) {
        case 0: {  // text: in the STRING record that follows
          Record str;
          qsizetype next = r.next;
          // a shared or array formula record may come first
          while (recordAt(s, next, str) && (str.type == 0x04BC || str.type == 0x0221 || str.type == 0x0236))
            next = str.next;
          // `at` is left alone while looking ahead, so the outer loop meets these records again
          // and passes over them as non-formulas.
          if (recordAt(s, next, str) && str.type == 0x0207)
            c.value = biff5 ? stringResultBiff5(str, codePage) : stringResult(s, str);
          else
            c.value = QString();
          break;
        }
        case 1: c.value = static_cast<uchar>(res[2]) != 0; break;
        case 2: c.error = errorText(static_cast<uchar>(res[2])); break;
        case 3: c.value = QString(); break;
        default: c.error = QStringLiteral("#?"); break;
      }
    } else {
      double d;
      std::memcpy(&d, res.constData(), sizeof d);
      d = qFromLittleEndian(d);
      // A format index without an XF entry leaves the value a plain number. With a date format in
      // the 1900 system, 45292.5 becomes 2024-01-01 12:00.
      const bool isDate = xf >= 0 && xf < xfFormat.size() && isDateFormat(xfFormat[xf], formats);
      c.value = isDate ? excelSerialToDate(d, date1904) : QVariant(d);
      if (!c.value.isValid()) c.value = d;
    }
    out << c;
  }
  return true;
}

XlsFit fitXlsDimensions(const QString& path, qint64 maxCells, QByteArray& fitted) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return XlsFit::Unknown;
  // The patches go into this buffer, while `cf` and `s` keep the original bytes through Qt's
  // copy-on-write, so measuring a later sheet isn't affected by an earlier patch.
  QByteArray data = f.readAll();
  CompoundFile cf;
  QByteArray s;
  QVector<qsizetype> units;
  int unit = 0;
  if (!cf.open(data, nullptr) || !cf.stream(QStringLiteral("Workbook"), s) ||
      !cf.streamUnits(QStringLiteral("Workbook"), units, unit) || unit <= 0)
    return XlsFit::Unknown;
  Record r;
  if (!recordAt(s, 0, r) || r.type != 0x0809 || rd16(r.data, 0) != 0x0600) return XlsFit::Unknown;
  QVector<quint32> sheetPos;
  for (qsizetype at = 0; recordAt(s, at, r); at = r.next) {
    if (r.type == 0x000A) break;
    if (r.type == 0x0085) sheetPos << rd32(r.data, 0);
  }
  // The bytes of the stream at `at` as they lie in the file.
  auto put16 = [&](qsizetype at, quint16 v) {
    // Each byte is mapped on its own, because neighbours in the stream may lie in sectors far
    // apart. With 512-byte units, stream byte 1000 is byte 488 of units[1].
    for (int i = 0; i < 2; ++i, ++at) data[units[at / unit] + at % unit] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto put32 = [&](qsizetype at, quint32 v) {
    put16(at, static_cast<quint16>(v & 0xffff));
    put16(at + 2, static_cast<quint16>(v >> 16));
  };
  bool changed = false;
  for (quint32 pos : sheetPos) {
    qsizetype at = pos;
    if (!recordAt(s, at, r) || r.type != 0x0809) return XlsFit::Unknown;
    at = r.next;
    qsizetype dimAt = -1;
    qint64 declaredRows = 0, declaredCols = 0, rows = 0, cols = 0;
    // Measures from A1 to the furthest row and column, so empty rows and columns before the data
    // count too.
    auto cell = [&](qint64 row, qint64 col) {
      rows = std::max(rows, row + 1);
      cols = std::max(cols, col + 1);
    };
    for (; recordAt(s, at, r); at = r.next) {
      if (r.type == 0x000A) break;
      switch (r.type) {
        case 0x0200:  // DIMENSIONS: first row, row after the last, first column, column after the last
          if (r.data.size() >= 12) {
            dimAt = at + 4;
            declaredRows = rd32(r.data, 4);
            declaredCols = rd16(r.data, 10);
          }
          break;
        case 0x0006: case 0x0201: case 0x0203: case 0x0204: case 0x0205: case 0x027E: case 0x00FD: case 0x00D6:
          cell(rd16(r.data, 0), rd16(r.data, 2));
          break;
        case 0x00BD: case 0x00BE:  // MULRK, MULBLANK: the last column closes the record
          cell(rd16(r.data, 0), r.data.size() >= 6 ? rd16(r.data, r.data.size() - 2) : rd16(r.data, 2));
          break;
        case 0x0208:  // ROW
          // A row with a ROW record counts even if it has no cells, so the new size doesn't drop
          // below it.
          cell(rd16(r.data, 0), 0);
          break;
        default: break;
      }
    }
    // The area counts, not the number of filled cells: with a limit of 2000000, 65536 rows by 30
    // columns pass and 31 columns don't. One such sheet refuses the whole workbook, even if others
    // were already patched.
    if (rows * cols > maxCells) return XlsFit::TooLarge;
    // Only a declared size far beyond the cells is worth a copy of the file.
    const qint64 declared = declaredRows * declaredCols;
    // A sheet declaring 65536 x 256 = 16777216 cells but reaching 100 x 10 is patched, as 16777216
    // is above both 65536 and 4 * 1000. Without a DIMENSIONS record there is nothing to patch.
    if (dimAt < 0 || declared <= 65536 || declared <= 4 * rows * cols) continue;
    // Byte dimAt + 11 is the last one written below, so its unit must exist before put16 looks it
    // up.
    if ((dimAt + 11) / unit >= units.size()) return XlsFit::Unknown;
    put32(dimAt, 0);
    // The ends are exclusive and the starts are set to 0, so these are plain counts; an empty
    // sheet still declares one row and one column.
    put32(dimAt + 4, static_cast<quint32>(std::max<qint64>(rows, 1)));
    put16(dimAt + 8, 0);
    put16(dimAt + 10, static_cast<quint16>(std::max<qint64>(cols, 1)));
    changed = true;
  }
  if (!changed) return XlsFit::Unchanged;
  fitted = data;
  return XlsFit::Fitted;
}

}  // namespace zandor::platform::detail
