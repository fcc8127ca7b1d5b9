#pragma once
// Report templates (.rmf): page, bands and objects, kept as an XML file
// (see docs/file-formats.md). A template is data only: its expressions name
// dataset fields, sums, page numbers and the date, and nothing in it runs.
#include <QString>
#include <QVector>

namespace zandor::platform {

struct ReportObject {
  enum class Kind { Text, Line, Rect, Barcode, Image };
  enum class BarcodeType { Ean13, Code128 };
  Kind kind = Kind::Text;
  // Position and size in millimetres, relative to the band's top-left.
  double x = 0, y = 0, w = 30, h = 6;
  QString text;            // Text: text with [expressions]; Barcode: the code expression
  QString field;           // Image: dataset field holding the picture bytes ("lines.PHOTO")
  QString fontFamily;      // empty: the report's default
  double fontSize = 0;     // points; 0: the report's default
  bool bold = false, italic = false, underline = false;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  bool wrap = false;
  // Text that does not fit its box: Shrink (default) draws it in a smaller
  // font, so no digit is ever lost; Cut ends it with a visible "…". A
  // wrapped text shrinks first and is cut with "…" below half its size.
  enum class Fit { Shrink, Cut };
  Fit fit = Fit::Shrink;
  bool frame = false;      // Text: a box around the text
  double lineWidth = 0.2;  // mm, for lines, boxes and frames
  BarcodeType barcode = BarcodeType::Code128;
  bool showCode = true;    // Barcode: the code as text below the bars
};

struct ReportBand {
  enum class Type { Title, PageHeader, ColumnHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };
  Type type = Type::Detail;
  double height = 8;       // mm
  QString dataset;         // Detail, GroupHeader, GroupFooter: the dataset they run over
  QString group;           // GroupHeader/GroupFooter: expression whose change starts a group
  QVector<ReportObject> objects;
};

struct ReportPage {
  QString size = QStringLiteral("A4");  // A4, A5, B5, Letter or Custom
  double width = 210, height = 297;     // mm, portrait sizes; used as given for Custom
  bool landscape = false;
  double left = 10, top = 10, right = 10, bottom = 10;

  // Width and height as printed (orientation applied).
  double pageWidth() const { return landscape ? height : width; }
  double pageHeight() const { return landscape ? width : height; }
};

struct ReportTemplate {
  QString name;
  QString fontFamily = QStringLiteral("DejaVu Sans");  // Chinese falls back to Noto Sans CJK SC
  double fontSize = 10;
  ReportPage page;
  QVector<ReportBand> bands;

  // Reads a template; false with a message naming the file and the fault.
  bool load(const QString& path, QString* error);
  bool loadFromXml(const QByteArray& xml, const QString& sourceName, QString* error);
  // Writes the template (through a temporary file).
  bool save(const QString& path, QString* error) const;
  QByteArray toXml() const;
};

QString bandTypeName(ReportBand::Type t);

// The file of a named template: <folder>/<name>.rmf (the name cleaned so it
// stays inside the folder).
QString templatePath(const QString& folder, const QString& name);

}  // namespace zandor::platform
