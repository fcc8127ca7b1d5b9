/*
 * Reads report templates from XML and writes them back. Loading runs from a path through a size
 * check into loadFromXml, a streaming parser that fills the page, the bands and their objects in
 * document order and stops at the first element it does not know. Saving goes the other way: toXml
 * builds the whole text in memory and save hands it to the file writer. Reader and writer are
 * separate code that must agree, so a new attribute or object kind has to be added to both. Many
 * attributes are left out while they hold their default, which works because the reader starts
 * from the same struct defaults.
 */
#include "platform/report/ReportTemplate.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

#include "platform/files/Files.h"
#include "platform/text/NumberText.h"

namespace zandor::platform {

namespace {

struct Named {
  const char* name;
  ReportBand::Type type;
};
// Used in both directions, by the loader and by bandTypeName, so the names read and written stay
// the same. A band type without an entry would be written with an empty type, which the loader
// refuses.
const Named kBandNames[] = {
    {"title", ReportBand::Type::Title},           {"pageheader", ReportBand::Type::PageHeader},
    {"columnheader", ReportBand::Type::ColumnHeader}, {"groupheader", ReportBand::Type::GroupHeader},
    {"detail", ReportBand::Type::Detail},         {"groupfooter", ReportBand::Type::GroupFooter},
    {"summary", ReportBand::Type::Summary},       {"pagefooter", ReportBand::Type::PageFooter},
};

struct PageSize {
  const char* name;
  double w, h;
};
// Portrait sizes in millimetres. Names are compared with case, so "a4" is refused as unknown.
const PageSize kSizes[] = {{"A4", 210, 297}, {"A5", 148, 210}, {"B5", 176, 250}, {"Letter", 215.9, 279.4}};

constexpr double kMaxMm = 2000;  // nothing printed is two metres long

// A missing or empty attribute counts as success and leaves `out` alone, so the caller's default
// survives. A number outside lo to hi (both ends allowed) is refused, not clamped: fontsize="0.5"
// fails against 1 to 200, and `why` then holds the text for the message.
bool readNumber(const QXmlStreamAttributes& a, const char* name, double& out, double lo, double hi,
                QString& why) {
  const QStringView v = a.value(QLatin1String(name));
  if (v.isEmpty()) return true;
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || d < lo || d > hi) {
    why = QStringLiteral("属性 %1=\"%2\" 不合法").arg(QLatin1String(name), v.toString());
    return false;
  }
  out = d;
  return true;
}

// The default applies just to a missing or empty attribute. A value other than these three
// spellings is false, so showcode="no" switches the code off although its default is true.
bool readBool(const QXmlStreamAttributes& a, const char* name, bool def) {
  const QStringView v = a.value(QLatin1String(name));
  if (v.isEmpty()) return def;
  return v == u"1" || v == u"true" || v == u"yes";
}

// Unknown words fall back to left and middle without an error. align="right" with no valign gives
// AlignRight | AlignVCenter.
Qt::Alignment parseAlign(QStringView h, QStringView v) {
  Qt::Alignment a = Qt::AlignLeft;
  if (h == u"center") a = Qt::AlignHCenter;
  else if (h == u"right") a = Qt::AlignRight;
  if (v == u"top") a |= Qt::AlignTop;
  else if (v == u"bottom") a |= Qt::AlignBottom;
  else a |= Qt::AlignVCenter;
  return a;
}

QString hAlignName(Qt::Alignment a) {
  if (a & Qt::AlignHCenter) return QStringLiteral("center");
  if (a & Qt::AlignRight) return QStringLiteral("right");
  return QStringLiteral("left");
}
QString vAlignName(Qt::Alignment a) {
  if (a & Qt::AlignTop) return QStringLiteral("top");
  if (a & Qt::AlignBottom) return QStringLiteral("bottom");
  return QStringLiteral("middle");
}

// Rounds to six decimals so that floating-point noise stays out of the file: 0.30000000000000004
// becomes 0.3.
QString num(double d) { return plainNumber(std::round(d * 1e6) / 1e6); }

}  // namespace

QString bandTypeName(ReportBand::Type t) {
  for (const auto& n : kBandNames)
    if (n.type == t) return QLatin1String(n.name);
  return {};
}

QString templatePath(const QString& folder, const QString& name) {
  return fileInFolder(folder, withExtension(name, QStringLiteral("rmf")));
}

bool ReportTemplate::load(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("报表模板 %1 无法打开: %2").arg(path, f.errorString());
    return false;
  }
  // The limit is 64 MiB (67108864 bytes), tested before readAll because the whole file is taken
  // into memory.
  if (f.size() > (64 << 20)) {
    if (error) *error = QStringLiteral("报表模板 %1 过大").arg(path);
    return false;
  }
  return loadFromXml(f.readAll(), path, error);
}

// Starts by resetting the template, so nothing of an earlier load stays behind. After a failure
// the object holds whatever was read up to the fault; callers must go by the return value.
bool ReportTemplate::loadFromXml(const QByteArray& xml, const QString& sourceName, QString* error) {
  *this = ReportTemplate();
  QXmlStreamReader x(xml);
  QString why;
  // Takes the line number from the parser at the moment of the call, so it has to be called before
  // reading on.
  auto fail = [&](const QString& what) {
    if (error)
      *error = QStringLiteral("报表模板 %1 有误(第 %2 行): %3").arg(sourceName).arg(x.lineNumber()).arg(what);
    return false;
  };
  if (!x.readNextStartElement()) return fail(QStringLiteral("不是报表模板文件: %1").arg(x.errorString()));
  if (x.name() != u"report") return fail(QStringLiteral("不是报表模板文件(根元素 %1)").arg(x.name().toString()));
  {
    const auto a = x.attributes();
    // A missing or non-numeric version turns into 0 and is refused like an unsupported one.
    const int version = a.value(QLatin1String("version")).toInt();
    if (version != 1) return fail(QStringLiteral("模板版本 %1 不受支持").arg(a.value(QLatin1String("version")).toString()));
    name = a.value(QLatin1String("name")).toString();
    // An absent font keeps the default family, while font="" replaces it with an empty one.
    if (a.hasAttribute(QLatin1String("font"))) fontFamily = a.value(QLatin1String("font")).toString();
    if (!readNumber(a, "fontsize", fontSize, 1, 200, why)) return fail(why);
  }
  // Points at the band being filled, and is null between bands so that a stray object is refused.
  // It points into `bands`, where an append may move the elements; that is why it is set again
  // right after each append.
  ReportBand* band = nullptr;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isEndElement() && x.name() == u"band") band = nullptr;
    if (!x.isStartElement()) continue;
    const auto a = x.attributes();
    const QStringView tag = x.name();
    if (tag == u"page") {
      const QString size = a.value(QLatin1String("size")).toString();
      if (!size.isEmpty()) {
        bool known = size == u"Custom";
        // The named size is applied first and explicit width or height attributes come after it,
        // so size="A5" width="150" gives 150 by 210. Custom brings no size of its own and keeps
        // the defaults unless both are given.
        for (const auto& s : kSizes)
          if (size == QLatin1String(s.name)) page.width = s.w, page.height = s.h, known = true;
        if (!known) return fail(QStringLiteral("纸张 %1 未知").arg(size));
        page.size = size;
      }
      const QStringView o = a.value(QLatin1String("orientation"));
      // Width and height are not swapped here; pageWidth() and pageHeight() do that when asked.
      page.landscape = o == u"landscape";
      if (!readNumber(a, "width", page.width, 10, kMaxMm, why) || !readNumber(a, "height", page.height, 10, kMaxMm, why) ||
          !readNumber(a, "left", page.left, 0, 500, why) || !readNumber(a, "top", page.top, 0, 500, why) ||
          !readNumber(a, "right", page.right, 0, 500, why) || !readNumber(a, "bottom", page.bottom, 0, 500, why))
        return fail(why);
    } else if (tag == u"band") {
      ReportBand b;
      const QStringView type = a.value(QLatin1String("type"));
      bool known = false;
      for (const auto& n : kBandNames)
        if (type == QLatin1String(n.name)) b.type = n.type, known = true;
      if (!known) return fail(QStringLiteral("带区类型 %1 未知").arg(type.toString()));
      if (!readNumber(a, "height", b.height, 0, kMaxMm, why)) return fail(why);
      b.dataset = a.value(QLatin1String("dataset")).toString();
      b.group = a.value(QLatin1String("group")).toString();
      if (b.type == ReportBand::Type::Detail && b.dataset.isEmpty()) return fail(QStringLiteral("数据带区缺少 dataset"));
      bands.append(b);
      band = &bands.last();
    } else if (tag == u"text" || tag == u"line" || tag == u"rect" || tag == u"barcode" || tag == u"image") {
      if (!band) return fail(QStringLiteral("对象 %1 不在带区内").arg(tag.toString()));
      ReportObject o;
      o.kind = tag == u"text"    ? ReportObject::Kind::Text
               : tag == u"line"  ? ReportObject::Kind::Line
               : tag == u"rect"  ? ReportObject::Kind::Rect
               : tag == u"image" ? ReportObject::Kind::Image
                                 : ReportObject::Kind::Barcode;
      // Positions and sizes may be negative, down to -2000 mm; font size and line width may not.
      if (!readNumber(a, "x", o.x, -kMaxMm, kMaxMm, why) || !readNumber(a, "y", o.y, -kMaxMm, kMaxMm, why) ||
          !readNumber(a, "w", o.w, -kMaxMm, kMaxMm, why) || !readNumber(a, "h", o.h, -kMaxMm, kMaxMm, why) ||
          !readNumber(a, "size", o.fontSize, 0, 200, why) || !readNumber(a, "linewidth", o.lineWidth, 0, 20, why))
        return fail(why);
      o.fontFamily = a.value(QLatin1String("font")).toString();
      o.bold = readBool(a, "bold", false);
      o.italic = readBool(a, "italic", false);
      o.underline = readBool(a, "underline", false);
      o.wrap = readBool(a, "wrap", false);
      {
        const QStringView fit = a.value(QLatin1String("fit"));
        // Unlike align, an unknown fit is an error; "shrink" or no attribute keeps the default.
        if (fit == u"cut") o.fit = ReportObject::Fit::Cut;
        else if (!fit.isEmpty() && fit != u"shrink") return fail(QStringLiteral("fit=%1 未知").arg(fit.toString()));
      }
      o.frame = readBool(a, "frame", false);
      o.showCode = readBool(a, "showcode", true);
      o.align = parseAlign(a.value(QLatin1String("align")), a.value(QLatin1String("valign")));
      o.field = a.value(QLatin1String("field")).toString();
      if (o.kind == ReportObject::Kind::Barcode) {
        const QStringView t = a.value(QLatin1String("type"));
        if (t == u"ean13") o.barcode = ReportObject::BarcodeType::Ean13;
        else if (t.isEmpty() || t == u"code128") o.barcode = ReportObject::BarcodeType::Code128;
        else return fail(QStringLiteral("条码类型 %1 未知").arg(t.toString()));
      }
      if (o.kind == ReportObject::Kind::Text || o.kind == ReportObject::Kind::Barcode) {
        // Reads up to and including the object's end tag. A child element inside the text raises a
        // parser error, and the break leads to the check after the loop, which reports it.
        o.text = x.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (x.hasError()) break;
      }
      band->objects.append(o);
    } else {
      return fail(QStringLiteral("元素 %1 未知").arg(tag.toString()));
    }
  }
  // atEnd() is also true after a parser error, so a file cut off in the middle leaves the loop
  // normally and is caught here.
  if (x.hasError()) return fail(x.errorString());
  return true;
}

QByteArray ReportTemplate::toXml() const {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.setAutoFormattingIndent(2);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("report"));
  w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
  w.writeAttribute(QStringLiteral("name"), name);
  w.writeAttribute(QStringLiteral("font"), fontFamily);
  w.writeAttribute(QStringLiteral("fontsize"), num(fontSize));
  // Attributes written after writeEmptyElement still belong to <page>, until the first band
  // starts. Page attributes must therefore come before the band loop.
  w.writeEmptyElement(QStringLiteral("page"));
  w.writeAttribute(QStringLiteral("size"), page.size);
  // For a named size the loader takes both measures from kSizes.
  if (page.size == u"Custom") {
    w.writeAttribute(QStringLiteral("width"), num(page.width));
    w.writeAttribute(QStringLiteral("height"), num(page.height));
  }
  w.writeAttribute(QStringLiteral("orientation"), page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
  w.writeAttribute(QStringLiteral("left"), num(page.left));
  w.writeAttribute(QStringLiteral("top"), num(page.top));
  w.writeAttribute(QStringLiteral("right"), num(page.right));
  w.writeAttribute(QStringLiteral("bottom"), num(page.bottom));
  for (const ReportBand& b : bands) {
    w.writeStartElement(QStringLiteral("band"));
    w.writeAttribute(QStringLiteral("type"), bandTypeName(b.type));
    w.writeAttribute(QStringLiteral("height"), num(b.height));
    if (!b.dataset.isEmpty()) w.writeAttribute(QStringLiteral("dataset"), b.dataset);
    if (!b.group.isEmpty()) w.writeAttribute(QStringLiteral("group"), b.group);
    for (const ReportObject& o : b.objects) {
      // Indexed by the value of Kind, so the order must match the enum: Barcode is 3 and gives
      // "barcode". A kind inserted in the middle of the enum needs its tag at the same place.
      static const char* tags[] = {"text", "line", "rect", "barcode", "image"};
      w.writeStartElement(QLatin1String(tags[static_cast<int>(o.kind)]));
      w.writeAttribute(QStringLiteral("x"), num(o.x));
      w.writeAttribute(QStringLiteral("y"), num(o.y));
      w.writeAttribute(QStringLiteral("w"), num(o.w));
      w.writeAttribute(QStringLiteral("h"), num(o.h));
      if (o.kind == ReportObject::Kind::Text) {
        if (!o.fontFamily.isEmpty()) w.writeAttribute(QStringLiteral("font"), o.fontFamily);
        if (o.fontSize > 0) w.writeAttribute(QStringLiteral("size"), num(o.fontSize));
        if (o.bold) w.writeAttribute(QStringLiteral("bold"), QStringLiteral("1"));
        if (o.italic) w.writeAttribute(QStringLiteral("italic"), QStringLiteral("1"));
        if (o.underline) w.writeAttribute(QStringLiteral("underline"), QStringLiteral("1"));
        if (o.wrap) w.writeAttribute(QStringLiteral("wrap"), QStringLiteral("1"));
        if (o.fit == ReportObject::Fit::Cut) w.writeAttribute(QStringLiteral("fit"), QStringLiteral("cut"));
        if (o.frame) w.writeAttribute(QStringLiteral("frame"), QStringLiteral("1"));
        w.writeAttribute(QStringLiteral("align"), hAlignName(o.align));
        w.writeAttribute(QStringLiteral("valign"), vAlignName(o.align));
      }
      if (o.kind != ReportObject::Kind::Image && o.kind != ReportObject::Kind::Text && o.kind != ReportObject::Kind::Barcode)
        w.writeAttribute(QStringLiteral("linewidth"), num(o.lineWidth));
      // A text without a frame has no line to draw, so its width is left out and reads back as
      // 0.2.
      if (o.kind == ReportObject::Kind::Text && o.frame) w.writeAttribute(QStringLiteral("linewidth"), num(o.lineWidth));
      if (o.kind == ReportObject::Kind::Barcode) {
        w.writeAttribute(QStringLiteral("type"),
                         o.barcode == ReportObject::BarcodeType::Ean13 ? QStringLiteral("ean13") : QStringLiteral("code128"));
        // Written only when off, because the loader takes a missing showcode as on.
        if (!o.showCode) w.writeAttribute(QStringLiteral("showcode"), QStringLiteral("0"));
      }
      if (o.kind == ReportObject::Kind::Image) w.writeAttribute(QStringLiteral("field"), o.field);
      // writeCharacters escapes < and &, so expressions that contain them survive the round trip.
      if (o.kind == ReportObject::Kind::Text || o.kind == ReportObject::Kind::Barcode) w.writeCharacters(o.text);
      w.writeEndElement();
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

bool ReportTemplate::save(const QString& path, QString* error) const {
  return writeFileAtomically(path, toXml(), error);
}

}  // namespace zandor::platform
