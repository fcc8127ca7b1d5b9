/*
 * Registers a copy of an installed CJK font in which a glyph shared by a radical and an ordinary
 * character maps only from the ordinary one, so PDF text need not come back as radicals. The
 * lookup finds font files, matches faces by name, has each matching face rebuilt in memory and
 * hands the result to Qt under a new family name. Rebuilding reads the table directory, replaces
 * the character map and the names, and copies the other tables except the signature. Parsing
 * failures surface as empty results, which the lookup skips. The search runs once per process and
 * its answer is kept.
 */
#include "platform/report/ReportEngineFont.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <tuple>
#include <vector>

namespace zandor::platform {

namespace {
// Compared exactly with a face's family name, and also returned as the family when no rebuilt face
// could be registered.
const QString kSourceFamily = QStringLiteral("Noto Sans CJK SC");
// Differs from the installed family, so asking for it cannot select the installed font with its
// duplicate mappings.
const QString kReportFamily = QStringLiteral("Zandor CJK SC");

// Bounds-checked big-endian reads; a read past the end gives 0 and marks
// the data bad, so a damaged file yields no font instead of a crash.
struct Reader {
  // A reference, so the bytes must outlive the reader.
  const QByteArray& d;
  // Stays set after the first failed read, so callers can do a run of reads and test once at the
  // end.
  bool bad = false;
  quint32 u32(qsizetype at) {
    if (at < 0 || at + 4 > d.size()) return bad = true, 0;
    return qFromBigEndian<quint32>(d.constData() + at);
  }
  quint16 u16(qsizetype at) {
    if (at < 0 || at + 2 > d.size()) return bad = true, 0;
    return qFromBigEndian<quint16>(d.constData() + at);
  }
};

// A directory entry; the offset counts from the start of the whole file, also for a face inside a
// collection.
struct Table {
  quint32 tag = 0;
  qsizetype offset = 0, length = 0;
};

// Packs the letters in file order, so "cmap" gives 0x636D6170 and comparing tags as numbers sorts
// them as their bytes do.
constexpr quint32 tagOf(const char (&t)[5]) {
  return quint32(quint8(t[0])) << 24 | quint32(quint8(t[1])) << 16 | quint32(quint8(t[2])) << 8 | quint8(t[3]);
}

// Offsets of the faces' table directories: one for a plain font, one per
// face for a collection.
QList<qsizetype> faceOffsets(const QByteArray& data) {
  // Data without the collection tag, even empty data, counts as one face at offset 0; tablesOf
  // then finds no tables there if it is too short. A truncated collection gives no faces at all.
  Reader r{data};
  if (r.u32(0) != tagOf("ttcf")) return {0};
  QList<qsizetype> out;
  // The cap keeps a damaged count from driving the loop; faces past the 64th are ignored.
  const quint32 n = std::min<quint32>(r.u32(8), 64);
  for (quint32 i = 0; i < n && !r.bad; ++i) out << r.u32(12 + 4 * i);
  return r.bad ? QList<qsizetype>{} : out;
}

QList<Table> tablesOf(const QByteArray& data, qsizetype face) {
  Reader r{data};
  QList<Table> out;
  const quint16 n = r.u16(face + 4);
  for (quint16 i = 0; i < n; ++i) {
    const qsizetype rec = face + 12 + 16 * i;
    // The second field of the 16-byte record, the checksum at +4, is skipped because checksums are
    // computed anew on writing.
    Table t{r.u32(rec), r.u32(rec + 8), r.u32(rec + 12)};
    // One table reaching past the end rejects the whole face, so later code can slice any listed
    // table without checking again.
    if (r.bad || t.offset + t.length > data.size()) return {};
    out << t;
  }
  return out;
}

// The pointer refers into the list and holds only while that list lives unchanged.
const Table* findTable(const QList<Table>& tables, quint32 tag) {
  for (const Table& t : tables)
    if (t.tag == tag) return &t;
  return nullptr;
}

// Family (1) and subfamily (2) from the Windows English names.
SfntFaceName faceName(const QByteArray& data, const QList<Table>& tables) {
  SfntFaceName out;
  const Table* name = findTable(tables, tagOf("name"));
  if (!name) return out;
  Reader r{data};
  const qsizetype base = name->offset;
  const quint16 count = r.u16(base + 2), strings = r.u16(base + 4);
  for (quint16 i = 0; i < count && !r.bad; ++i) {
    const qsizetype rec = base + 6 + 12 * i;
    // Platform 3, encoding 1 is UTF-16 big-endian text and 0x409 is US English, which is why the
    // loop below reads two bytes per character.
    if (r.u16(rec) != 3 || r.u16(rec + 2) != 1 || r.u16(rec + 4) != 0x409) continue;
    const quint16 id = r.u16(rec + 6), len = r.u16(rec + 8), off = r.u16(rec + 10);
    if (id != 1 && id != 2) continue;
    const qsizetype at = base + strings + off;
    if (at + len > data.size()) break;
    QString s;
    for (qsizetype k = 0; k + 1 < len; k += 2) s += QChar(r.u16(at + k));
    (id == 1 ? out.family : out.subfamily) = s;
  }
  return out;
}

// Code point → glyph from the face's Unicode map: the full-range format 12
// subtable where there is one, else the BMP format 4 one.
std::vector<std::pair<quint32, quint32>> unicodeMap(const QByteArray& data, const Table& cmap) {
  // Any read out of bounds empties the whole map, since a partial one would silently lose
  // characters.
  Reader r{data};
  const qsizetype base = cmap.offset;
  qsizetype f12 = -1, f4 = -1;
  const quint16 n = r.u16(base + 2);
  for (quint16 i = 0; i < n && !r.bad; ++i) {
    const qsizetype rec = base + 4 + 8 * i;
    const quint16 platform = r.u16(rec), encoding = r.u16(rec + 2);
    const qsizetype sub = base + r.u32(rec + 4);
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!unicode) continue;
    const quint16 format = r.u16(sub);
    // The first subtable of each format wins; several records often point to the same one.
    if (format == 12 && f12 < 0) f12 = sub;
    if (format == 4 && f4 < 0) f4 = sub;
  }
  std::vector<std::pair<quint32, quint32>> out;
  if (f12 >= 0) {
    const quint32 groups = r.u32(f12 + 12);
    for (quint32 g = 0; g < groups && !r.bad; ++g) {
      const qsizetype at = f12 + 16 + 12 * qsizetype(g);
      const quint32 first = r.u32(at), last = r.u32(at + 4), glyph = r.u32(at + 8);
      // Besides rejecting reversed ranges, this bounds the expansion of a group to the Unicode
      // range.
      if (last < first || last > 0x10FFFF) return {};
      for (quint32 c = first; c <= last; ++c) out.emplace_back(c, glyph + (c - first));
    }
  } else if (f4 >= 0) {
    // The field holds twice the segment count. With 3 segments the ends start at +14, the starts
    // at +22 (6 bytes of ends and 2 of padding), the deltas at +28 and the range offsets at +34.
    const quint16 segs = r.u16(f4 + 6) / 2;
    const qsizetype ends = f4 + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                    ranges = deltas + 2 * segs;
    for (quint16 s = 0; s < segs && !r.bad; ++s) {
      const quint16 last = r.u16(ends + 2 * s), first = r.u16(starts + 2 * s);
      const quint16 delta = r.u16(deltas + 2 * s), rangeOffset = r.u16(ranges + 2 * s);
      // The counter is 32 bits wide so it can pass 0xFFFF, which itself is left out as the closing
      // segment's filler.
      for (quint32 c = first; c <= last && c != 0xFFFF; ++c) {
        quint16 glyph = 0;
        if (rangeOffset == 0) {
          // The sum wraps at 16 bits: character 0x41 with delta 0xFFE4 gives glyph 0x25.
          glyph = quint16(c + delta);
        } else {
          // The range offset counts bytes from its own slot in the array, hence the slot's
          // position in the sum.
          glyph = r.u16(ranges + 2 * s + rangeOffset + 2 * (c - first));
          // Glyph 0 means no glyph, so the delta must not turn it into a real one.
          if (glyph) glyph = quint16(glyph + delta);
        }
        if (glyph) out.emplace_back(c, glyph);
      }
    }
  }
  if (r.bad) return {};
  return out;
}

bool isRadical(quint32 c) { return c >= 0x2E80 && c <= 0x2FDF; }

// The character map without the radicals that share a glyph.
QByteArray cmapWithout(const std::vector<std::pair<quint32, quint32>>& map) {
  // Glyphs reachable from a non-radical. If U+2F00 and U+4E00 share a glyph, U+2F00 is dropped; a
  // radical with a glyph of its own stays, as dropping it would make it unprintable.
  QSet<quint32> sharedGlyphs;
  for (const auto& [c, g] : map)
    if (!isRadical(c)) sharedGlyphs.insert(g);
  std::vector<std::pair<quint32, quint32>> kept;
  kept.reserve(map.size());
  for (const auto& m : map)
    if (!isRadical(m.first) || !sharedGlyphs.contains(m.second)) kept.push_back(m);
  // Grouping needs ascending code points, and format 12 requires its groups in that order.
  std::sort(kept.begin(), kept.end());

  struct Group {
    quint32 first, last, glyph;
  };
  std::vector<Group> groups;
  for (const auto& [c, g] : kept) {
    // A group grows only while code point and glyph both advance by one: 0x41→5, 0x42→6, 0x44→8
    // gives two groups, because 0x43 is missing.
    if (!groups.empty() && groups.back().last + 1 == c && groups.back().glyph + (c - groups.back().first) == g)
      groups.back().last = c;
    else
      groups.push_back({c, c, g});
  }
  QByteArray out;
  auto put16 = [&](quint16 v) { out.append(char(v >> 8)).append(char(v)); };
  auto put32 = [&](quint32 v) { put16(quint16(v >> 16)), put16(quint16(v)); };
  // One format 12 subtable under Unicode (0, 4) and Windows full Unicode
  // (3, 10): a CFF font without a (0, x) or (3, 1) map gets a synthetic
  // one from FreeType, built from glyph names, which Qt would then use.
  put16(0), put16(2);
  // Both records give offset 20, the 4-byte header plus two 8-byte records, so they share the one
  // subtable.
  put16(0), put16(4), put32(20);
  put16(3), put16(10), put32(20);
  put16(12), put16(0);
  put32(16 + 12 * quint32(groups.size())), put32(0), put32(quint32(groups.size()));
  for (const Group& g : groups) put32(g.first), put32(g.last), put32(g.glyph);
  return out;
}

// The face's names with the family ones replaced (the copyright and the
// licence stay with the glyphs).
QByteArray renamed(const QByteArray& data, const Table& name, const QString& family, const QString& subfamily) {
  struct Rec {
    quint16 platform, encoding, language, id;
    QByteArray text;
  };
  QList<Rec> recs;
  Reader r{data};
  const qsizetype base = name.offset;
  const quint16 count = r.u16(base + 2), strings = r.u16(base + 4);
  for (quint16 i = 0; i < count && !r.bad; ++i) {
    const qsizetype rec = base + 6 + 12 * i;
    const quint16 id = r.u16(rec + 6);
    // These hold family, style, full, PostScript and similar names. They go in every language,
    // since a leftover typographic family (16) could be preferred to the new family (1).
    if (id == 1 || id == 2 || id == 3 || id == 4 || id == 6 || id == 16 || id == 17 || id == 18 || id == 20 ||
        id == 21 || id == 22 || id == 25)
      continue;
    const quint16 len = r.u16(rec + 8), off = r.u16(rec + 10);
    const qsizetype at = base + strings + off;
    if (at + len > data.size()) continue;
    recs << Rec{r.u16(rec), r.u16(rec + 2), r.u16(rec + 4), id, data.mid(at, len)};
  }
  auto utf16 = [](const QString& s) {
    QByteArray b;
    for (QChar c : s) b.append(char(c.unicode() >> 8)).append(char(c.unicode()));
    return b;
  };
  // For style Bold the PostScript name becomes "ZandorCJKSC-Bold", without spaces, and the full
  // name "Zandor CJK SC Bold"; Regular is left out of the full name.
  QString ps = family + u'-' + subfamily;
  ps.remove(u' ');
  const QString full = subfamily == u"Regular" ? family : family + u' ' + subfamily;
  for (const auto& [id, text] : std::initializer_list<std::pair<quint16, QString>>{
           {1, family}, {2, subfamily}, {3, ps}, {4, full}, {6, ps}})
    recs << Rec{3, 1, 0x409, id, utf16(text)};
  // The name table's records must be ordered by platform, encoding, language and id.
  std::sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) {
    return std::tie(a.platform, a.encoding, a.language, a.id) < std::tie(b.platform, b.encoding, b.language, b.id);
  });
  QByteArray head, body;
  auto put16 = [&](quint16 v) { head.append(char(v >> 8)).append(char(v)); };
  put16(0), put16(quint16(recs.size())), put16(quint16(6 + 12 * recs.size()));
  for (const Rec& rec : recs) {
    put16(rec.platform), put16(rec.encoding), put16(rec.language), put16(rec.id);
    // The offset is taken before the text is appended, so it marks where this text begins in the
    // string storage.
    put16(quint16(rec.text.size())), put16(quint16(body.size()));
    body += rec.text;
  }
  return head + body;
}

// Sums big-endian 32-bit words modulo 2^32, with a short last word padded by zeros: bytes 01 02 03
// 04 05 give 0x01020304 + 0x05000000 = 0x06020304.
quint32 checksum(const QByteArray& t) {
  quint32 sum = 0;
  for (qsizetype i = 0; i < t.size(); i += 4) {
    quint32 v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | (i + k < t.size() ? quint8(t[i + k]) : 0);
    sum += v;
  }
  return sum;
}
}  // namespace

QList<SfntFaceName> sfntFaceNames(const QByteArray& data) {
  QList<SfntFaceName> out;
  for (qsizetype face : faceOffsets(data)) out << faceName(data, tablesOf(data, face));
  return out;
}

// Returns a standalone font even when the face comes from a collection, or an empty array when the
// index is out of range, a needed table is missing or the map is unreadable.
QByteArray fontWithoutRadicalDuplicates(const QByteArray& data, int faceIndex, const QString& family) {
  const QList<qsizetype> faces = faceOffsets(data);
  if (faceIndex < 0 || faceIndex >= faces.size()) return {};
  const qsizetype face = faces[faceIndex];
  const QList<Table> tables = tablesOf(data, face);
  const Table* cmap = findTable(tables, tagOf("cmap"));
  const Table* name = findTable(tables, tagOf("name"));
  if (!cmap || !name) return {};
  const auto map = unicodeMap(data, *cmap);
  if (map.empty()) return {};
  const SfntFaceName names = faceName(data, tables);

  QMap<quint32, QByteArray> out;  // by tag, as the directory is sorted
  // Tables kept as they are remain views into the data until the final assembly copies them, so
  // the data must stay valid throughout.
  for (const Table& t : tables) {
    if (t.tag == tagOf("cmap"))
      out[t.tag] = cmapWithout(map);
    else if (t.tag == tagOf("name"))
      out[t.tag] = renamed(data, t, family, names.subfamily.isEmpty() ? QStringLiteral("Regular") : names.subfamily);
    else if (t.tag != tagOf("DSIG"))  // a signature of the original would be wrong
      out[t.tag] = QByteArray::fromRawData(data.constData() + t.offset, t.length);
  }
  // The directory's search fields follow from the largest power of two not above the count: 10
  // tables give selector 3, range 128 and remainder 32.
  const quint16 n = quint16(out.size());
  quint16 entrySelector = 0;
  while ((2u << entrySelector) <= n) ++entrySelector;
  const quint16 searchRange = quint16(16u << entrySelector);

  QByteArray font;
  auto put16 = [&](quint16 v) { font.append(char(v >> 8)).append(char(v)); };
  auto put32 = [&](quint32 v) { put16(quint16(v >> 16)), put16(quint16(v)); };
  put32(Reader{data}.u32(face));  // the face's own sfnt version ('OTTO' or 1.0)
  put16(n), put16(searchRange), put16(entrySelector), put16(quint16(n * 16 - searchRange));
  quint32 offset = 12 + 16u * n;
  for (auto it = out.cbegin(); it != out.cend(); ++it) {
    put32(it.key()), put32(checksum(it.value())), put32(offset), put32(quint32(it.value().size()));
    // Tables start on 4-byte boundaries, so a 5-byte table advances the offset by 8 while the
    // directory records 5. The padding written below must match this rounding.
    offset += (quint32(it.value().size()) + 3) & ~3u;
  }
  font.reserve(offset);
  for (const QByteArray& t : out) {
    font += t;
    while (font.size() % 4) font.append('\0');
  }
  return font;
}

QString reportCjkFamily() {
  static QString family;
  static std::once_flag once;
  // Concurrent first callers wait here until the search has finished, so none sees a half-set
  // family.
  std::call_once(once, [] {
    family = kSourceFamily;
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    dirs << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts");
    // Directories can overlap, so a path is read once; the first face that registers for a style
    // wins, and a failed one leaves the style open for a later file.
    QSet<QString> done, registered;
    for (const QString& dir : dirs) {
      QDirIterator it(dir, {QStringLiteral("NotoSansCJK*.ttc"), QStringLiteral("NotoSansCJK*.otf")}, QDir::Files,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        if (done.contains(path)) continue;
        done.insert(path);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        // mapped, not read: a collection is some 20 MB of which one face is copied
        const uchar* mapped = f.map(0, f.size());
        // The mapped array is only a view that ends with the file object; the rebuilt font owns
        // its bytes and does not depend on it.
        const QByteArray data = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), f.size())
                                       : f.readAll();
        const QList<SfntFaceName> names = sfntFaceNames(data);
        for (int i = 0; i < names.size(); ++i) {
          if (names[i].family != kSourceFamily) continue;
          const QString style = names[i].subfamily;
          if ((style != u"Regular" && style != u"Bold") || registered.contains(style)) continue;
          const QByteArray font = fontWithoutRadicalDuplicates(data, i, kReportFamily);
          if (!font.isEmpty() && QFontDatabase::addApplicationFontFromData(font) >= 0) registered.insert(style);
        }
      }
    }
    if (!registered.isEmpty())
      family = kReportFamily;
    else
      std::fprintf(stderr, "zandor: %s not found, PDF text may hold radicals for some characters\n",
                   qPrintable(kSourceFamily));
  });
  return family;
}

}  // namespace zandor::platform
