/*
 * Writes a laid-out report as a workbook or as one HTML document, reading the engine's pages item
 * by item. The workbook export goes over the pages twice: first to gather the left edges of all
 * texts into columns shared by the whole report, then to cut each page into lines and write their
 * cells. Whether a cell becomes a number depends on two answers together, what the template object
 * is meant to print and whether the printed string reads as a number. The HTML export keeps each
 * item's place in millimetres and builds the whole document in memory before anything is written.
 */
#include "platform/report/ReportExport.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/files/Files.h"
#include "platform/report/ReportEngine.h"
#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::platform {

namespace {
// Texts printed on one line differ in their top by less than this (mm).
constexpr double kSameLine = 1.0;
// Columns whose left edges lie closer than this (mm) are one column.
constexpr double kSameColumn = 2.0;

// What the template says a text object prints: a figure (a number format,
// a sum, a count, a line or page number), one field as it is, or text
// (words, several parts, dates).
enum class Printed { Text, Figure, Field };

// Judges the template's wording, not the printed value. "[price:0.00]" is a Figure because its
// format starts with 0, "[day:yyyy]" is Text, "[isbn]" is a Field, and "No. [isbn]" is Text
// because words surround the brackets.
Printed printedKind(const QString& objectText) {
  const QString t = objectText.trimmed();
  // The whole text must be one bracket pair with something in it. A second '[' or an earlier ']'
  // means several parts, as in "[a][b]", which can't be one number.
  if (t.size() < 3 || !t.startsWith(u'[') || !t.endsWith(u']') || t.indexOf(u'[', 1) >= 0 ||
      t.indexOf(u']') != t.size() - 1)
    return Printed::Text;
  QString expr = t.mid(1, t.size() - 2).trimmed(), format;
  // Only the first colon splits, so later ones stay in the format. A format that isn't empty
  // decides alone, before the names below are looked at: "[SUM(x):yyyy]" is Text although it is a
  // sum. With nothing after the colon the names decide.
  const int colon = expr.indexOf(u':');
  if (colon >= 0) format = expr.mid(colon + 1).trimmed(), expr = expr.left(colon).trimmed();
  if (!format.isEmpty()) return format[0] == u'0' || format[0] == u'#' ? Printed::Figure : Printed::Text;
  const QString upper = expr.toUpper();
  if (upper == u"LINE" || upper == u"PAGE" || upper == u"PAGES" || upper.startsWith(u"SUM(") ||
      upper.startsWith(u"COUNT("))
    return Printed::Figure;
  if (upper == u"DATE" || upper == u"TIME") return Printed::Text;
  return Printed::Field;
}

// A printed number ("1,234.50", "-3", "85%") and the cell format that
// shows it as printed (decimals, thousands groups, per cent).
struct PrintedNumber {
  double value = 0;
  QString format;
  // Kept apart from the format so that writeCell can tell an amount from a plain run of digits.
  bool fraction = false, grouped = false;
};

// Accepts only strings that a number cell can show again unchanged. An ungrouped whole part may
// not have leading zeros, so "007" gives nullopt and stays text, and it may have at most 15
// digits, which a double still holds exactly. Groups must be of three digits: "1,23" is refused.
std::optional<PrintedNumber> printedNumber(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^-?(\\d{1,3}(,\\d{3})+|[1-9]\\d{0,14}|0)(\\.(\\d+))?(%?)$"));
  const QRegularExpressionMatch m = number.match(text);
  if (!m.hasMatch()) return std::nullopt;
  PrintedNumber n;
  bool ok = false;
  const bool percent = !m.captured(5).isEmpty();
  n.value = QString(text).remove(u',').remove(u'%').toDouble(&ok);
  if (!ok) return std::nullopt;
  // A per cent format multiplies by 100 for display, so "85%" has to be stored as 0.85.
  if (percent) n.value /= 100;
  n.grouped = !m.captured(2).isEmpty();
  const int decimals = static_cast<int>(m.captured(4).size());
  n.fraction = decimals > 0;
  // "1,234.50" gives "#,##0.00", "-3" gives "0" and "12.5%" gives "0.0%".
  n.format = (n.grouped ? QStringLiteral("#,##0") : QStringLiteral("0")) +
             (decimals > 0 ? QStringLiteral(".") + QString(decimals, u'0') : QString()) +
             (percent ? QStringLiteral("%") : QString());
  return n;
}

// QString::number writes a decimal point whatever the user's locale, as CSS requires.
QString mm(double v) { return QString::number(v, 'f', 2) + QStringLiteral("mm"); }

// The picture travels inside the page as a data URI, so the HTML needs no files beside it.
QString pngData(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The modules of a barcode, one pixel each; the page scales them.
QImage barsImage(const QVector<bool>& bars) {
  // At least one pixel wide, because a QImage of zero width is null and could not be saved; no
  // bars thus give a single white pixel. In a Mono image setPixel takes a colour table index, here
  // 1 for black.
  QImage img(std::max<qsizetype>(1, bars.size()), 1, QImage::Format_Mono);
  img.fill(0);
  img.setColor(0, qRgb(255, 255, 255));
  img.setColor(1, qRgb(0, 0, 0));
  for (int i = 0; i < bars.size(); ++i)
    if (bars[i]) img.setPixel(i, 0, 1);
  return img;
}

// Relies on the "t" class being a flex row: justify-content places the text across and align-items
// down, while text-align lines up the lines of a wrapped text. Without flags the text sits left
// and vertically centred.
QString cssAlign(Qt::Alignment a) {
  const bool right = a.testFlag(Qt::AlignRight), centre = a.testFlag(Qt::AlignHCenter);
  const QString h = right ? QStringLiteral("flex-end") : centre ? QStringLiteral("center") : QStringLiteral("flex-start");
  const QString v = a.testFlag(Qt::AlignTop)      ? QStringLiteral("flex-start")
                    : a.testFlag(Qt::AlignBottom) ? QStringLiteral("flex-end")
                                                  : QStringLiteral("center");
  const QString text = right ? QStringLiteral("right") : centre ? QStringLiteral("center") : QStringLiteral("left");
  return QStringLiteral("justify-content:%1;align-items:%2;text-align:%3;").arg(h, v, text);
}
}  // namespace

bool exportReportXlsx(ReportEngine& engine, const QString& path, QString* error) {
  if (!engine.isLaidOut()) engine.layout();
  const int pages = engine.pageCount();
  // the columns: the left edges of every text, near ones taken together
  std::vector<double> lefts;
  // All pages are measured before any cell is written, so a column keeps its number from the first
  // page to the last.
  for (int p = 0; p < pages; ++p)
    for (const ReportItem& it : engine.page(p).items)
      if (it.kind == ReportObject::Kind::Text && !it.text.trimmed().isEmpty()) lefts.push_back(it.rect.left());
  std::sort(lefts.begin(), lefts.end());
  std::vector<double> columns;
  // The distance is taken from the column's first edge, not from the previous text, so a column
  // can't creep. Edges 10, 11.5 and 12.5 give columns at 10 and 12.5.
  for (double l : lefts)
    if (columns.empty() || l - columns.back() >= kSameColumn) columns.push_back(l);
  const auto columnOf = [&columns](double left) {
    // Takes the last column that starts no more than 1 mm to the right of the text, which favours
    // the nearer one. With columns at 10 and 12.5, a text at 11.5 looks up 12.5 and lands in the
    // second.
    const auto it = std::upper_bound(columns.begin(), columns.end(), left + kSameColumn / 2);
    return std::max(0, static_cast<int>(it - columns.begin()) - 1);
  };

  XlsxWriter w;
  if (!w.open(path) || !w.addSheet(QStringLiteral("Sheet1"))) {
    if (error) *error = w.errorString();
    return false;
  }
  // A figure is a number cell shown as printed (73.50 keeps its two
  // decimals); a field printed as it is stays text unless it shows a
  // fraction or thousands groups, so ISBNs, book ids and bill numbers of
  // digits only stay codes; everything else is text.
  const QVector<ReportBand>& bands = engine.reportTemplate().bands;
  QHash<quint32, Printed> kinds;
  QHash<QString, XlsxWriter::Format> formats;
  const auto kindOf = [&](const ReportItem& it) {
    // An item that doesn't point to an object of the template is written as text.
    if (it.band < 0 || it.band >= bands.size() || it.object < 0 || it.object >= bands[it.band].objects.size())
      return Printed::Text;
    // Band in the upper 16 bits, object in the lower: band 2, object 5 is 0x00020005. The key is
    // unique while both indexes stay below 65536. It lets each template object be parsed once
    // rather than for every printed row.
    const quint32 key = (quint32(quint16(it.band)) << 16) | quint16(it.object);
    auto k = kinds.constFind(key);
    if (k == kinds.constEnd()) k = kinds.insert(key, printedKind(bands[it.band].objects[it.object].text));
    return *k;
  };
  const auto writeCell = [&](int row, int col, const ReportItem& it) {
    const QString text = it.text.trimmed();
    const Printed kind = kindOf(it);
    const std::optional<PrintedNumber> n = kind == Printed::Text ? std::nullopt : printedNumber(text);
    // A Field showing "12.50" or "1,200" becomes a number, while "85%" or "1200" from a Field
    // stays text. A Figure needs only to read as a number.
    if (!n || (kind == Printed::Field && !n->fraction && !n->grouped)) return w.write(row, col, text);
    // One workbook format per number format, shared by all cells that use it.
    auto f = formats.constFind(n->format);
    if (f == formats.constEnd()) {
      CellStyle style;
      style.numFormat = n->format;
      f = formats.insert(n->format, w.format(style));
    }
    return w.write(row, col, n->value, *f);
  };
  const auto joined = [](const std::vector<const ReportItem*>& parts) {
    QStringList texts;
    for (const ReportItem* it : parts) texts << it->text.trimmed();
    return texts.join(u' ');
  };
  // Runs on across the pages, so the next page's first line follows directly below the last one.
  int row = 0;
  for (int p = 0; p < pages; ++p) {
    std::vector<const ReportItem*> texts;
    for (const ReportItem& it : engine.page(p).items)
      if (it.kind == ReportObject::Kind::Text && !it.text.trimmed().isEmpty()) texts.push_back(&it);
    // Stable, so texts with equal tops keep the engine's order, which is also the order in which
    // parts sharing a cell are joined.
    std::stable_sort(texts.begin(), texts.end(), [](const ReportItem* a, const ReportItem* b) {
      return a->rect.top() < b->rect.top();
    });
    std::size_t i = 0;
    while (i < texts.size()) {
      // The line is measured from its topmost text: tops 20.0 and 20.6 share a row, 21.1 starts
      // the next. The first text is at distance 0 and is always taken, so the outer loop moves on.
      const double top = texts[i]->rect.top();
      std::map<int, std::vector<const ReportItem*>> cells;
      for (; i < texts.size() && texts[i]->rect.top() - top < kSameLine; ++i)
        cells[columnOf(texts[i]->rect.left())].push_back(texts[i]);
      // Only a text alone in its cell can become a number; several are joined with spaces and
      // written as text.
      for (const auto& [col, parts] : cells)
        if (!(parts.size() == 1 ? writeCell(row, col, *parts.front()) : w.write(row, col, joined(parts)))) {
          if (error) *error = w.errorString();
          return false;
        }
      ++row;
    }
  }
  // Closing can fail too, so success is reported only after it.
  if (!w.close()) {
    if (error) *error = w.errorString();
    return false;
  }
  return true;
}

bool exportReportHtml(ReportEngine& engine, const QString& path, QString* error) {
  if (!engine.isLaidOut()) engine.layout();
  const ReportPage& pg = engine.reportTemplate().page;
  QString html;
  html += QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
          engine.reportTemplate().name.toHtmlEscaped() + QStringLiteral("</title>\n<style>\n");
  // The relative position makes each page the origin for its items, and overflow is cut at the
  // page's edge.
  html += QStringLiteral(".page{position:relative;overflow:hidden;background:#fff;margin:0 auto 8mm;"
                         "box-shadow:0 0 3px #888;page-break-after:always;width:%1;height:%2}\n")
              .arg(mm(pg.pageWidth()), mm(pg.pageHeight()));
  // With border-box a frame is drawn inside the item's rectangle instead of enlarging it. The
  // print rules drop the grey ground, shadow and gaps meant for the screen.
  html += QStringLiteral(".page>*{position:absolute;box-sizing:border-box;margin:0}\n"
                         ".t{display:flex;overflow:hidden;line-height:1.15}\n"
                         "body{background:#ddd;padding:8mm 0}\n@media print{body{background:none;padding:0}"
                         ".page{box-shadow:none;margin:0}}\n</style></head><body>\n");
  const int pages = engine.pageCount();
  for (int p = 0; p < pages; ++p) {
    html += QStringLiteral("<div class=\"page\">\n");
    for (const ReportItem& it : engine.page(p).items) {
      const QRectF r = it.rect;
      // CSS ignores a negative width or height altogether, hence the floor of zero.
      const QString box = QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
                              .arg(mm(r.left()), mm(r.top()), mm(std::max(0.0, r.width())),
                                   mm(std::max(0.0, r.height())));
      // At least 0.1 mm, so that a line of width 0 still shows.
      const QString line = QStringLiteral("%1 solid #000").arg(mm(std::max(0.1, it.lineWidth)));
      switch (it.kind) {
        case ReportObject::Kind::Text: {
          // Both white-space values keep spaces and line breaks as they are; only pre-wrap also
          // breaks lines at the box's edge.
          QString style = box + cssAlign(it.align) +
                          QStringLiteral("font-size:%1pt;white-space:%2;").arg(it.fontSize).arg(it.wrap ? "pre-wrap" : "pre");
          if (!it.fontFamily.isEmpty()) style += QStringLiteral("font-family:'%1';").arg(it.fontFamily.toHtmlEscaped());
          if (it.bold) style += QStringLiteral("font-weight:bold;");
          if (it.italic) style += QStringLiteral("font-style:italic;");
          if (it.underline) style += QStringLiteral("text-decoration:underline;");
          if (it.frame) style += QStringLiteral("border:") + line + u';';
          // Both values go into a single arg call, which replaces in one pass, so a "%1" or "%2"
          // in the printed text stays as it is.
          html += QStringLiteral("<div class=\"t\" style=\"%1\">%2</div>\n").arg(style, it.text.toHtmlEscaped());
          break;
        }
        case ReportObject::Kind::Line: {
          // a line is drawn from its rectangle's top-left to its bottom-right:
          // across or down
          const bool across = r.width() >= r.height();
          // A box without height whose top border is the line; the vertical form below uses a left
          // border on a box without width.
          const QString style = QStringLiteral("left:%1;top:%2;width:%3;height:0;border-top:%4;")
                                    .arg(mm(r.left()), mm(r.top()), mm(std::max(r.width(), r.height())), line);
          html += across ? QStringLiteral("<div style=\"%1\"></div>\n").arg(style)
                         : QStringLiteral("<div style=\"left:%1;top:%2;width:0;height:%3;border-left:%4;\"></div>\n")
                               .arg(mm(r.left()), mm(r.top()), mm(r.height()), line);
          break;
        }
        case ReportObject::Kind::Rect:
          html += QStringLiteral("<div style=\"%1border:%2;\"></div>\n").arg(box, line);
          break;
        case ReportObject::Kind::Barcode:
          // The image is one pixel high and stretched to the item's rectangle; pixelated scaling
          // keeps the bars' edges sharp.
          html += QStringLiteral("<img style=\"%1image-rendering:pixelated;\" src=\"%2\" alt=\"\">\n")
                      .arg(box, pngData(barsImage(it.bars)));
          break;
        case ReportObject::Kind::Image:
          // An item without a picture leaves its place empty.
          if (!it.image.isNull())
            html += QStringLiteral("<img style=\"%1object-fit:contain;\" src=\"%2\" alt=\"\">\n")
                        .arg(box, pngData(it.image));
          break;
      }
    }
    html += QStringLiteral("</div>\n");
  }
  html += QStringLiteral("</body></html>\n");
  // UTF-8 matches the charset declared in the head.
  return writeFileAtomically(path, html.toUtf8(), error);
}

}  // namespace zandor::platform
