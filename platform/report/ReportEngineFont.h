#pragma once
// The Chinese face the report engine draws with.
//
// Noto Sans CJK maps the Kangxi radicals (U+2F00…) and the CJK radicals
// supplement (U+2E80…) to the very glyphs of 文, 日, 方, 大, 页, … . A PDF
// writer that maps each glyph back to text through the font's character map
// (Qt's does, taking the lowest code point) then writes the radical, so a
// search for "文华书店" in the PDF finds nothing. The engine therefore draws
// with a copy of the face whose character map leaves out every radical that
// shares its glyph with another character; glyphs and metrics are the face's
// own.
#include <QByteArray>
#include <QString>

namespace zandor::platform {

// Family name of that copy (Regular and Bold), registered with Qt on the
// first call; "Noto Sans CJK SC" itself when the face is not installed.
// Call from the GUI thread.
QString reportCjkFamily();

// The copy of one sfnt face (a whole .otf/.ttf, or a face of a .ttc at
// faceIndex) as a standalone font named `family`, its radical duplicates
// dropped from the character map. Empty when the data is not a font this
// understands.
QByteArray fontWithoutRadicalDuplicates(const QByteArray& data, int faceIndex, const QString& family);

// Family and subfamily names of the faces of a font file, in file order.
struct SfntFaceName {
  QString family, subfamily;
};
QList<SfntFaceName> sfntFaceNames(const QByteArray& data);

}  // namespace zandor::platform
