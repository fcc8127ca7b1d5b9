#pragma once
// A tiny Excel 97-2003 workbook (BIFF8 in a compound file) written by the
// tests themselves, with formula cells and their cached values, so the
// .xls reader can be tested without a spreadsheet program.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtEndian>
#include <cstring>
#include <zip.h>
#include <QFile>
#include <QList>
#include <QPair>

namespace zandor::test::xls {

inline void u8(QByteArray& b, int v) { b.append(static_cast<char>(v & 0xff)); }
inline void u16(QByteArray& b, int v) { u8(b, v); u8(b, v >> 8); }
inline void u32(QByteArray& b, quint32 v) { u16(b, static_cast<int>(v & 0xffff)); u16(b, static_cast<int>(v >> 16)); }
inline void f64(QByteArray& b, double d) {
  quint64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  u32(b, static_cast<quint32>(bits & 0xffffffffu));
  u32(b, static_cast<quint32>(bits >> 32));
}
// Characters as UTF-16 (the flag byte before them says so).
inline void utf16(QByteArray& b, const QString& s) {
  for (QChar c : s) u16(b, c.unicode());
}
inline void record(QByteArray& out, int type, const QByteArray& data) {
  u16(out, type);
  u16(out, static_cast<int>(data.size()));
  out.append(data);
}

struct Cell {
  enum Kind { Text, Number, FormulaNumber, FormulaText, FormulaBool, FormulaError, FormulaEmpty };
  int row, col;
  Kind kind;
  QString text;
  double number = 0;
  int xf = 16;  // 16 general, 17 built-in date (14), 18 custom date "yyyy-mm-dd"
};

// The Workbook stream: one sheet named `sheet` holding `cells`. `large`
// pads it beyond the small-stream limit of 4096 bytes. The sheet declares
// the size its cells span, or `declaredRows` × `declaredCols` when given.
inline QByteArray workbookStream(const QString& sheet, const QVector<Cell>& cells, bool large = true,
                                 int declaredRows = 0, int declaredCols = 0) {
  auto bof = [](int dt) {
    QByteArray d;
    u16(d, 0x0600); u16(d, dt); u16(d, 0x0DBB); u16(d, 0x07CC); u32(d, 0); u32(d, 0x06);
    return d;
  };
  QStringList sst;
  for (const Cell& c : cells)
    if (c.kind == Cell::Text && !sst.contains(c.text)) sst << c.text;

  QByteArray globals;
  record(globals, 0x0809, bof(0x0005));
  { QByteArray d; u16(d, 1200); record(globals, 0x0042, d); }   // CODEPAGE: UTF-16
  { QByteArray d; u16(d, 0); record(globals, 0x0022, d); }      // DATEMODE: 1900
  for (int i = 0; i < 5; ++i) {                                 // FONT
    QByteArray d;
    u16(d, 200); u16(d, 0); u16(d, 0x7fff); u16(d, 400); u16(d, 0); u8(d, 0); u8(d, 0); u8(d, 0); u8(d, 0);
    u8(d, 5); u8(d, 1); utf16(d, QStringLiteral("Arial"));
    record(globals, 0x0031, d);
  }
  { // FORMAT 164
    QByteArray d;
    const QString f = QStringLiteral("yyyy\\-mm\\-dd");
    u16(d, 164); u16(d, static_cast<int>(f.size())); u8(d, 1); utf16(d, f);
    record(globals, 0x041E, d);
  }
  auto xf = [&](int fmt, bool style) {
    QByteArray d;
    u16(d, 0); u16(d, fmt); u16(d, style ? 0xFFF5 : 0x0001); u16(d, 0x20); u16(d, 0); u32(d, 0); u32(d, 0);
    u16(d, 0x20C0);
    record(globals, 0x00E0, d);
  };
  for (int i = 0; i < 16; ++i) xf(0, true);
  xf(0, false);    // 16
  xf(14, false);   // 17
  xf(164, false);  // 18
  // WRITEACCESS records make the stream larger than the small-stream
  // limit (4096 bytes), as a spreadsheet program's files are.
  for (int i = 0; i < (large ? 40 : 0); ++i) {
    QByteArray d;
    u16(d, 4); u8(d, 0); d.append("test");
    d.append(QByteArray(112 - d.size(), ' '));
    record(globals, 0x005C, d);
  }
  QByteArray sstRec;
  u32(sstRec, static_cast<quint32>(sst.size()));
  u32(sstRec, static_cast<quint32>(sst.size()));
  for (const QString& s : sst) {
    u16(sstRec, static_cast<int>(s.size()));
    u8(sstRec, 1);
    utf16(sstRec, s);
  }
  QByteArray boundsheet;
  const int sheetNameLen = static_cast<int>(sheet.size());
  // BOUNDSHEET: stream position of the sheet's BOF, filled in below
  const qsizetype boundsheetAt = globals.size() + 4;
  u32(boundsheet, 0); u8(boundsheet, 0); u8(boundsheet, 0); u8(boundsheet, sheetNameLen); u8(boundsheet, 1);
  utf16(boundsheet, sheet);
  record(globals, 0x0085, boundsheet);
  record(globals, 0x00FC, sstRec);
  record(globals, 0x000A, {});

  QByteArray ws;
  record(ws, 0x0809, bof(0x0010));
  int lastRow = 0, lastCol = 0;
  for (const Cell& c : cells) lastRow = std::max(lastRow, c.row), lastCol = std::max(lastCol, c.col);
  if (declaredRows > 0) lastRow = declaredRows - 1, lastCol = declaredCols - 1;
  { QByteArray d; u32(d, 0); u32(d, lastRow + 1); u16(d, 0); u16(d, lastCol + 1); u16(d, 0); record(ws, 0x0200, d); }
  for (const Cell& c : cells) {
    QByteArray d;
    u16(d, c.row); u16(d, c.col); u16(d, c.xf);
    if (c.kind == Cell::Text) {
      u32(d, static_cast<quint32>(sst.indexOf(c.text)));
      record(ws, 0x00FD, d);  // LABELSST
      continue;
    }
    if (c.kind == Cell::Number) {
      f64(d, c.number);
      record(ws, 0x0203, d);  // NUMBER
      continue;
    }
    // FORMULA: the cached result, then a formula (=1, never evaluated here)
    switch (c.kind) {
      case Cell::FormulaNumber: f64(d, c.number); break;
      case Cell::FormulaText: u8(d, 0); u8(d, 0); u8(d, 0); u8(d, 0); u8(d, 0); u8(d, 0); u16(d, 0xFFFF); break;
      case Cell::FormulaBool: u8(d, 1); u8(d, 0); u8(d, c.number != 0); u8(d, 0); u8(d, 0); u8(d, 0); u16(d, 0xFFFF); break;
      case Cell::FormulaError: u8(d, 2); u8(d, 0); u8(d, 0x07); u8(d, 0); u8(d, 0); u8(d, 0); u16(d, 0xFFFF); break;
      default: u8(d, 3); u8(d, 0); u8(d, 0); u8(d, 0); u8(d, 0); u8(d, 0); u16(d, 0xFFFF); break;
    }
    u16(d, 0); u32(d, 0); u16(d, 3); u8(d, 0x1E); u16(d, 1);
    record(ws, 0x0006, d);
    if (c.kind == Cell::FormulaText) {
      QByteArray s;
      u16(s, static_cast<int>(c.text.size())); u8(s, 1); utf16(s, c.text);
      record(ws, 0x0207, s);  // STRING: the text result
    }
  }
  record(ws, 0x000A, {});
  const quint32 sheetPos = static_cast<quint32>(globals.size());
  qToLittleEndian<quint32>(sheetPos, globals.data() + boundsheetAt);
  return globals + ws;
}

// A compound file holding one stream "Workbook": in 512-byte sectors, or
// (a stream under 4096 bytes) in 64-byte sectors of the small-stream area.
inline QByteArray compoundFile(const QByteArray& stream) {
  const bool small = stream.size() < 4096;
  const int miniSectors = small ? static_cast<int>((stream.size() + 63) / 64) : 0;
  const QByteArray payload = small ? stream + QByteArray(miniSectors * 64 - stream.size(), '\0') : stream;
  const int sectors = static_cast<int>((payload.size() + 511) / 512);
  const int first = small ? 3 : 2;  // sector 0 FAT, 1 directory, (2 small-sector table)
  QByteArray head;
  head.append(QByteArray::fromHex("d0cf11e0a1b11ae1"));
  head.append(QByteArray(16, '\0'));
  u16(head, 0x003E); u16(head, 0x0003); u16(head, 0xFFFE); u16(head, 9); u16(head, 6);
  head.append(QByteArray(6, '\0'));
  u32(head, 0);            // directory sectors (version 3)
  u32(head, 1);            // FAT sectors
  u32(head, 1);            // first directory sector
  u32(head, 0);
  u32(head, 4096);
  u32(head, small ? 2 : 0xFFFFFFFE);  // small-sector table
  u32(head, small ? 1 : 0);
  u32(head, 0xFFFFFFFE);   // no DIFAT sectors
  u32(head, 0);
  u32(head, 0);            // DIFAT[0]: the FAT is sector 0
  for (int i = 1; i < 109; ++i) u32(head, 0xFFFFFFFF);

  QByteArray fat;
  u32(fat, 0xFFFFFFFD);
  u32(fat, 0xFFFFFFFE);
  if (small) u32(fat, 0xFFFFFFFE);
  for (int i = 0; i < sectors; ++i) u32(fat, i + 1 < sectors ? static_cast<quint32>(first + i + 1) : 0xFFFFFFFE);
  while (fat.size() < 512) u32(fat, 0xFFFFFFFF);

  auto entry = [](const QString& name, int type, quint32 child, quint32 start, quint32 size) {
    QByteArray e;
    utf16(e, name);
    u16(e, 0);
    e.append(QByteArray(64 - e.size(), '\0'));
    u16(e, name.isEmpty() ? 0 : static_cast<int>((name.size() + 1) * 2));
    u8(e, type); u8(e, 1);
    u32(e, 0xFFFFFFFF); u32(e, 0xFFFFFFFF); u32(e, child);
    e.append(QByteArray(16 + 4 + 16, '\0'));
    u32(e, start); u32(e, size); u32(e, 0);
    return e;
  };
  const quint32 size = static_cast<quint32>(stream.size());
  QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, small ? 3 : 0xFFFFFFFE,
                         small ? static_cast<quint32>(miniSectors * 64) : 0) +
                   entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, small ? 0 : 2, size) +
                   entry(QString(), 0, 0xFFFFFFFF, 0, 0) + entry(QString(), 0, 0xFFFFFFFF, 0, 0);
  QByteArray miniFat;
  if (small) {
    for (int i = 0; i < miniSectors; ++i) u32(miniFat, i + 1 < miniSectors ? static_cast<quint32>(i + 1) : 0xFFFFFFFE);
    while (miniFat.size() < 512) u32(miniFat, 0xFFFFFFFF);
  }
  QByteArray body = payload;
  body.append(QByteArray(sectors * 512 - payload.size(), '\0'));
  return head + fat + dir + miniFat + body;
}

// An .xlsx of one sheet "Sheet1" whose sheet part is `sheetXml` (inline
// strings or error cells need no other part), with a shared-strings part
// when one is given.
inline bool xlsxWithSheet(const QString& path, const QByteArray& sheetXml, const QByteArray& sharedStrings = {}) {
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  QList<QPair<const char*, QByteArray>> parts = {
      {"xl/workbook.xml",
       "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
       "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheetXml}};
  if (!sharedStrings.isEmpty()) parts.append({"xl/sharedStrings.xml", sharedStrings});
  QList<QByteArray> keep;  // libzip reads the buffers when the archive closes
  for (const auto& p : parts) {
    keep << p.second;
    zip_source_t* src = zip_source_buffer(z, keep.last().constData(), static_cast<zip_uint64_t>(keep.last().size()), 0);
    if (!src || zip_file_add(z, p.first, src, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

}  // namespace zandor::test::xls
