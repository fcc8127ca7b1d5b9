/*
 * Lays a template and its datasets out as pages and paints these to an image, a PDF or a printer.
 * layout() walks the bands, evaluates the bracketed expressions in their texts and collects items
 * in millimetres; when a band does not fit, the page gets its footers, is stored and a new one
 * starts. The first pages stay in memory, later ones go compressed to a temporary file, from which
 * page() restores them with the template's help. Output methods lay out first when needed. The
 * page total is unknown until the end, so a placeholder character stands for it meanwhile.
 */
#include "platform/report/ReportEngine.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtEndian>
#include <cmath>
#include <zlib.h>

#include "platform/report/Barcode.h"
#include "platform/report/ReportEngineFont.h"
#include "platform/text/NumberText.h"

namespace zandor::platform {

namespace {
const QChar kPagesMark(0xE000);  // stands for [PAGES] until the page count is known

// Latin letters and digits from the template's font, Chinese from the CJK
// face (a CJK face's own digits may not map back to text in a PDF), in the
// copy whose PDF text reads back as the characters drawn.
QFont reportFont(const QString& family, double pointSize) {
  QFont f;
  const QString cjk = reportCjkFamily();
  QStringList families;
  // Both names of the CJK face are left out here. Listed first, the face under its usual name
  // would be chosen before the copy that reportCjkFamily() names.
  if (family != u"Noto Sans CJK SC" && family != cjk) families << family;
  families << cjk;
  f.setFamilies(families);
  f.setPointSizeF(pointSize);
  return f;
}

// Judged by the first character alone: "#,##0.00" is a number format, "yyyy-MM-dd" is not.
bool isNumericFormat(const QString& f) {
  return !f.isEmpty() && (f[0] == u'0' || f[0] == u'#');
}

// A decimal text in a number format: "0" and "#" after the point are the
// decimals shown ("#" ones only when not zero), "," groups thousands, a
// trailing "%" multiplies by 100. Exact texts are rounded on their digits.
QString formatDecimalText(QString text, const QString& f) {
  // For example "1234.5" in "#,##0.0#" has one fixed and one optional decimal: it is rounded to
  // "1234.50", loses the optional zero and is grouped to "1,234.5". A percent format goes through
  // a double: "0.125" in "0.0%" gives "12.5%".
  const bool percent = f.endsWith(u'%');
  if (percent) text = plainNumber(text.toDouble() * 100);
  const int dot = f.indexOf(u'.');
  int fixed = 0, optional = 0;
  // Counting stops at the first other character, such as the percent sign.
  if (dot >= 0)
    for (int i = dot + 1; i < f.size() && (f[i] == u'0' || f[i] == u'#'); ++i) (f[i] == u'0' ? fixed : optional)++;
  QString s = roundDecimalText(text, fixed + optional);
  // No more zeros are removed than there are optional places, so the fixed ones stay: 2 in "0.0#"
  // prints as "2.0". When no decimals remain the point goes too, and 5 in "0.##" prints as "5".
  if (optional > 0) {
    int cut = 0;
    while (cut < optional && s.endsWith(u'0')) s.chop(1), ++cut;
    if (s.endsWith(u'.')) s.chop(1);
  }
  if (f.contains(u',')) {
    const int start = s.startsWith(u'-') ? 1 : 0;
    int end = s.indexOf(u'.');
    if (end < 0) end = static_cast<int>(s.size());
    // Commas go in from the right, so positions further left stay valid. Stopping above start
    // keeps "-123" from becoming "-,123".
    for (int i = end - 3; i > start; i -= 3) s.insert(i, u',');
  }
  return percent ? s + u'%' : s;
}

// A text that is already a plain decimal is returned without passing through a double, so a long
// amount keeps all its digits.
QString decimalTextOf(const QVariant& v, bool* ok) {
  *ok = true;
  if (v.typeId() == QMetaType::QString) {
    const QString t = v.toString().trimmed();
    if (isDecimalText(t)) return t;
    t.toDouble(ok);  // "1e5" and the like still count as numbers
    return *ok ? plainNumber(t.toDouble()) : QString();
  }
  v.toDouble(ok);
  if (!*ok) return {};
  return numberText(v);
}

double toNumber(const QVariant& v, bool* ok) {
  if (v.typeId() == QMetaType::QString) return v.toString().trimmed().toDouble(ok);
  return v.toDouble(ok);
}
}  // namespace

// A null value prints as nothing rather than as 0. Dates and times have default formats. Other
// values, texts included, are formatted as numbers when the format is numeric and the value reads
// as a number; otherwise they print as they are.
QString formatReportValue(const QVariant& v, const QString& format) {
  if (!v.isValid() || v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::QDate:
      return v.toDate().toString(format.isEmpty() ? QStringLiteral("yyyy-MM-dd") : format);
    case QMetaType::QDateTime:
      return v.toDateTime().toString(format.isEmpty() ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : format);
    case QMetaType::QTime:
      return v.toTime().toString(format.isEmpty() ? QStringLiteral("HH:mm:ss") : format);
    case QMetaType::Double:
    case QMetaType::Float:
      if (!isNumericFormat(format)) return plainNumber(v.toDouble());
      break;
    default:
      break;
  }
  if (isNumericFormat(format)) {
    bool ok = false;
    const QString t = decimalTextOf(v, &ok);
    if (ok) return formatDecimalText(t, format);
  }
  return v.toString();
}

namespace {
FittedText fitText(const QString& text, const QFont& font, const QRectF& rect, Qt::Alignment align, bool wrap,
                   ReportObject::Fit fit, QPaintDevice* device);
}  // namespace

FittedText fitReportText(const QString& text, const QFont& font, const QRectF& rect, Qt::Alignment align,
                         bool wrap, ReportObject::Fit fit, QPaintDevice* device) {
  FittedText out = fitText(text, font, rect, align, wrap, fit, device);
  if (wrap) return out;
  // One baseline per box and font: from the object's own font, whatever
  // characters (digits, Chinese) the line holds and whatever size it shrank to.
  const QFontMetricsF cell(font, device);
  const Qt::Alignment v = align & Qt::AlignVertical_Mask;
  // Makes drawFittedText() use the baseline computed here. Centred, with an ascent of 9, a descent
  // of 3 and the middle of the box at 20, the baseline is 20 - 6 + 9 = 23.
  out.singleLine = true;
  if (v & Qt::AlignBottom)
    out.baseline = out.box.bottom() - cell.descent();
  else if (v & Qt::AlignVCenter)
    out.baseline = out.box.center().y() - (cell.ascent() + cell.descent()) / 2 + cell.ascent();
  else
    out.baseline = out.box.top() + cell.ascent();
  return out;
}

// The caller must set t.font on the painter first; here it only serves for measuring. A single
// line is drawn from a point and so is not clipped: if it is wider than the box, it runs over the
// edge away from its alignment.
void drawFittedText(QPainter& p, const FittedText& t) {
  if (!t.singleLine) {
    p.drawText(t.box, t.flags, t.text);
    return;
  }
  const double w = QFontMetricsF(t.font, p.device()).horizontalAdvance(t.text);
  double x = t.box.left();
  if (t.flags & Qt::AlignRight)
    x = t.box.right() - w;
  else if (t.flags & Qt::AlignHCenter)
    x = t.box.center().x() - w / 2;
  p.drawText(QPointF(x, t.baseline), t.text);
}

namespace {
// Tries the text as it is, then falls back by mode. A single line is either cut with an ellipsis
// or shrunk as far as 0.5 point and then drawn whole. Wrapped text is shrunk to half its size at
// most, or not at all with Cut, and then shortened until it fits. Rectangle and result are in
// device units.
FittedText fitText(const QString& text, const QFont& font, const QRectF& rect, Qt::Alignment align, bool wrap,
                   ReportObject::Fit fit, QPaintDevice* device) {
  FittedText out;
  const double mmX = device->logicalDpiX() / 25.4, mmY = device->logicalDpiY() / 25.4;
  // An inner margin keeps text off the frame: a millimetre at the sides (a
  // right-aligned amount never touches the column's line), less in a narrow cell.
  const double padX = std::min(1.0 * mmX, rect.width() / 8), padY = std::min(0.3 * mmY, rect.height() / 8);
  out.box = rect.adjusted(padX, padY, -padX, -padY);
  out.font = font;
  out.text = text;
  out.flags = static_cast<int>(align) | (wrap ? Qt::TextWordWrap : 0);
  if (text.isEmpty() || out.box.width() <= 0 || out.box.height() <= 0) return out;
  // Height counts only for wrapped text; a single line is never shrunk for being too tall. The
  // 0.01 absorbs rounding in the metrics.
  auto fits = [&](const QFont& f, const QString& t) {
    const QFontMetricsF fm(f, device);
    const QRectF b = fm.boundingRect(QRectF(0, 0, out.box.width(), out.box.height()), out.flags, t);
    return b.width() <= out.box.width() + 0.01 && (!wrap || b.height() <= out.box.height() + 0.01);
  };
  if (fits(font, text)) return out;
  const bool cut = fit == ReportObject::Fit::Cut;
  if (!wrap && cut) {
    out.text = QFontMetricsF(font, device).elidedText(text, Qt::ElideRight, out.box.width());
    return out;
  }
  QFont f = font;
  if (!cut) {
    // The font must have been set in points: Qt reports -1 here for one sized in pixels.
    const double size = font.pointSizeF();
    const double least = wrap ? size / 2 : 0.5;
    double next = size;
    // Each step shrinks by at least 5 percent. A single line jumps straight to the measured ratio,
    // so one 300 wide in a box of 150 is halved at once. Wrapped text has no such shortcut and
    // reaches half its size on the 14th step; the limit of 60 is a backstop.
    for (int i = 0; i < 60; ++i) {
      double ratio = 0.95;
      if (!wrap) {
        const double w = QFontMetricsF(f, device).horizontalAdvance(text);
        if (w > 0) ratio = std::min(ratio, out.box.width() / w);
      }
      next = std::max(least, next * ratio);
      f.setPointSizeF(next);
      if (fits(f, text)) {
        out.font = f;
        // Rounding in the metrics must never clip a digit.
        out.flags |= Qt::TextDontClip;
        return out;
      }
      if (next <= least) break;
    }
    if (!wrap) {  // a single line at the least size still does not fit: draw it whole
      out.font = f;
      out.flags |= Qt::TextDontClip;
      return out;
    }
  }
  // Wrapped text that does not fit even at half its size: as much as fits,
  // ending in a visible mark.
  out.font = f;
  // Searches for the longest beginning that fits together with the ellipsis. If not even one
  // character fits, lo stays 0 and only the ellipsis is left.
  int lo = 0, hi = static_cast<int>(text.size());
  while (lo < hi) {
    // Rounds up on purpose: with lo 3 and hi 4, rounding down would test 3 again and never end.
    const int mid = (lo + hi + 1) / 2;
    if (fits(f, text.left(mid) + QChar(0x2026))) lo = mid;
    else hi = mid - 1;
  }
  out.text = text.left(lo) + QChar(0x2026);
  return out;
}
}  // namespace

// The place an expression is evaluated for. A default one means no row: fields read their
// dataset's first row, LINE is empty and sums run over the whole dataset.
struct ReportEngine::Ctx {
  QString dataset;      // the detail dataset of the band being placed
  int row = -1;
  int groupFirst = -1;  // group range (group bands), -1 when none
  int groupLast = -1;
  // Counted from 0; PAGE prints one more.
  int page = 0;
};

// Pages past the ones kept in memory: each page's items as (template band,
// object, top, evaluated text and codes), compressed, one after the other.
// Each page is a zlib stream of its own after its raw size (4 bytes, little
// endian); one compressor is kept and reset per page, so a long list does
// not set up and tear down its buffers forty thousand times.
struct ReportEngine::Spill {
  QTemporaryFile file;
  QVector<QPair<qint64, qint32>> pages;  // offset and length of each spilled page
  QByteArray raw, packed;                // buffers reused from page to page
  z_stream z{};
  bool zReady = false;
  ~Spill() {
    if (zReady) deflateEnd(&z);
  }
  // Compresses raw into packed. On false, packed holds nothing usable.
  bool pack() {
    if (!zReady) {
      // Level 1 favours speed over size.
      if (deflateInit(&z, 1) != Z_OK) return false;
      zReady = true;
    } else if (deflateReset(&z) != Z_OK) {
      return false;
    }
    // With room for the worst case, a single deflate() call finishes the stream, so anything but
    // Z_STREAM_END is a failure.
    const uLong bound = deflateBound(&z, static_cast<uLong>(raw.size()));
    packed.resize(static_cast<qsizetype>(4 + bound));
    qToLittleEndian<quint32>(static_cast<quint32>(raw.size()), packed.data());
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data() + 4);
    z.avail_out = static_cast<uInt>(bound);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
    packed.resize(static_cast<qsizetype>(4 + z.total_out));
    return true;
  }
  // Returns an empty array for data that is too short, damaged or of another length than its
  // header says. The stream in readSpilled() then runs past its end and reports the failure.
  static QByteArray unpack(const QByteArray& in) {
    if (in.size() < 4) return {};
    QByteArray out(qFromLittleEndian<quint32>(in.constData()), Qt::Uninitialized);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.constData() + 4),
                   static_cast<uLong>(in.size() - 4)) != Z_OK ||
        size != static_cast<uLongf>(out.size()))
      return {};
    return out;
  }
};

ReportEngine::ReportEngine() = default;
ReportEngine::~ReportEngine() = default;

void ReportEngine::warn(const QString& text) {
  // a missing field named in a detail band would otherwise be noted once per row
  if (!warnings_.contains(text)) warnings_ << text;
}

bool ReportEngine::loadTemplate(const QString& path, QString* error) {
  // A local copy, so the current template stays in use when loading fails.
  ReportTemplate t;
  if (!t.load(path, error)) return false;
  setTemplate(t);
  tplFile_ = path;
  return true;
}

bool ReportEngine::loadTemplate(const QString& folder, const QString& name, QString* error) {
  return loadTemplate(templatePath(folder, name), error);
}

void ReportEngine::setDataset(const QString& name, std::shared_ptr<ReportDataset> data) {
  // Keys are case folded, so lookups must fold the name as well. The next use of the pages lays
  // them out afresh with the new data.
  datasets_.insert(name.toCaseFolded(), std::move(data));
  laidOut_ = false;
}

// found tells a missing field, which the caller warns about, from an existing one without a value,
// which prints as nothing.
QVariant ReportEngine::fieldValue(const QString& ref, const Ctx& c, bool* found) {
  *found = false;
  const int dot = ref.indexOf(u'.');
  if (dot <= 0) return {};
  const QString ds = ref.left(dot).trimmed().toCaseFolded();
  const auto it = datasets_.constFind(ds);
  if (it == datasets_.constEnd() || !*it) return {};
  const int f = (*it)->fieldIndex(ref.mid(dot + 1).trimmed());
  if (f < 0) return {};
  *found = true;
  // The current row applies only to the dataset of the band being placed. Others are read at their
  // first row, so a detail line can also show fields of a one-row header dataset.
  const int row = ds == c.dataset.toCaseFolded() && c.row >= 0 ? c.row : 0;
  // An empty dataset still counts as found, so its fields print as blanks without a warning.
  return row < (*it)->rowCount() ? (*it)->value(row, f) : QVariant();
}

// Exact on the decimal texts of money and prices (four decimals at most);
// a double only where a value is a double or finer.
void ReportEngine::addToSum(RunningSum& s, const QVariant& v) {
  bool ok = false;
  const double d = toNumber(v, &ok);
  if (!ok) return;
  s.sum += d;
  const QString t = v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
  const int dot = t.indexOf(u'.');
  // The bound keeps each scaled value below 1e17, within the range of qint64.
  if (s.isExact && isDecimalText(t) && (dot < 0 || t.size() - dot - 1 <= 4) && std::fabs(d) < 1e13)
    s.exact += roundDecimalText(t, 4).remove(u'.').toLongLong();
  else
    s.isExact = false;
}

// Evaluates what stands between brackets: a keyword, SUM or COUNT, or else dataset.field. Keywords
// and functions ignore case. What cannot be resolved leaves a warning and prints as nothing.
QString ReportEngine::evalExpr(const QString& exprIn, const Ctx& c) {
  QString expr = exprIn.trimmed(), format;
  const int colon = expr.indexOf(u':');
  // Only the first colon separates, so "TIME:HH:mm" keeps "HH:mm" as its format.
  if (colon >= 0) format = expr.mid(colon + 1), expr = expr.left(colon).trimmed();
  const QString upper = expr.toUpper();
  if (upper == u"PAGE") return QString::number(c.page + 1);
  if (upper == u"PAGES") return QString(kPagesMark);
  if (upper == u"LINE") return c.row >= 0 ? QString::number(c.row + 1) : QString();
  if (upper == u"DATE") return formatReportValue(QDate::currentDate(), format);
  if (upper == u"TIME") return QTime::currentTime().toString(format.isEmpty() ? QStringLiteral("HH:mm:ss") : format);
  const bool isSum = upper.startsWith(u"SUM(") && upper.endsWith(u')');
  const bool isCount = upper.startsWith(u"COUNT(") && upper.endsWith(u')');
  if (isSum || isCount) {
    // Drops the function name and both parentheses: "SUM(d.AMT)" has 10 characters, and 5 of them
    // from position 4 are "d.AMT".
    const QString arg = expr.mid(isSum ? 4 : 6, expr.size() - (isSum ? 5 : 7)).trimmed();
    const int dot = arg.indexOf(u'.');
    const QString ds = (dot < 0 ? arg : arg.left(dot)).toCaseFolded();
    const auto it = datasets_.constFind(ds);
    if (it == datasets_.constEnd() || !*it) {
      warn(QStringLiteral("数据集 %1 不存在").arg(arg));
      return {};
    }
    int first = 0, last = (*it)->rowCount() - 1;
    // Within a group band the range narrows to the group, but only for that band's own dataset.
    if (ds == c.dataset.toCaseFolded() && c.groupFirst >= 0) first = c.groupFirst, last = c.groupLast;
    // COUNT works from the row range alone and ignores any field name. An empty dataset has last
    // at -1 and counts 0.
    if (isCount) return formatReportValue(last - first + 1, format);
    RunningSum total;
    if ((*it)->forwardOnly()) {
      // its rows are read once, in order: only what was summed as they
      // passed (a summary after the detail band)
      const auto passed = runningSums_.constFind(ds + u'.' + arg.mid(dot + 1).trimmed().toCaseFolded());
      if (dot < 0 || passed == runningSums_.constEnd()) {
        warn(QStringLiteral("数据集 %1 只能顺序读取，不能求和").arg(arg));
        return {};
      }
      total = *passed;
    } else {
      const int f = (*it)->fieldIndex(arg.mid(dot + 1));
      if (dot < 0 || f < 0) {
        warn(QStringLiteral("字段 %1 不存在").arg(arg));
        return {};
      }
      for (int r = first; r <= last; ++r) addToSum(total, (*it)->value(r, f));
    }
    const double sum = total.sum;
    const qint64 exact = total.exact;
    if (total.isExact) {
      // Puts the decimal point back by position: 125000 becomes "12.5000". Padding to five digits
      // guarantees one before the point, so 5 becomes "00005" and then "0.0005". The sign is taken
      // off first so that the zeros come after it.
      QString t = roundDecimalText(QString::number(exact), 0);
      const bool neg = t.startsWith(u'-');
      if (neg) t.remove(0, 1);
      t = t.rightJustified(5, u'0');
      t.insert(t.size() - 4, u'.');
      return formatReportValue(QString(neg ? QStringLiteral("-") : QString()) + t,
                               format.isEmpty() ? QStringLiteral("0.##") : format);
    }
    return formatReportValue(sum, format.isEmpty() ? QStringLiteral("0.##") : format);
  }
  bool found = false;
  const QVariant v = fieldValue(expr, c, &found);
  if (!found) {
    warn(QStringLiteral("字段 %1 不存在").arg(expr));
    return {};
  }
  return formatReportValue(v, format);
}

// Doubled brackets stand for single ones: "No [[1]] [PAGE]" gives "No [1] 1" on the first page. An
// expression ends at the first closing bracket, and its result is not scanned again. Without a
// closing bracket the rest is copied as it stands.
QString ReportEngine::evalText(const QString& text, const Ctx& c) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (ch == u'[') {
      if (i + 1 < text.size() && text[i + 1] == u'[') {
        out += u'[';
        ++i;
        continue;
      }
      const int end = text.indexOf(u']', i + 1);
      if (end < 0) {
        out += text.mid(i);
        break;
      }
      out += evalExpr(text.mid(i + 1, end - i - 1), c);
      i = end;
    } else if (ch == u']' && i + 1 < text.size() && text[i + 1] == u']') {
      out += u']';
      ++i;
    } else {
      out += ch;
    }
  }
  return out;
}

// Evaluates outside a layout, with no current row or group.
QString ReportEngine::evaluateText(const QString& text) {
  Ctx c;
  return evalText(text, c);
}

// Fills in what follows from the template alone. readSpilled() calls it to restore an item, so
// anything that depends on data must be set in emitBand() and also written by storePage(). x
// counts from the left margin, while top is already a position on the page.
ReportItem ReportEngine::baseItem(const ReportObject& o, double top) const {
  ReportItem it;
  it.kind = o.kind;
  it.rect = QRectF(tpl_.page.left + o.x, top + o.y, o.w, o.h);
  it.fontFamily = o.fontFamily.isEmpty() ? tpl_.fontFamily : o.fontFamily;
  it.fontSize = o.fontSize > 0 ? o.fontSize : tpl_.fontSize;
  it.bold = o.bold, it.italic = o.italic, it.underline = o.underline;
  it.wrap = o.wrap, it.frame = o.frame, it.align = o.align, it.lineWidth = o.lineWidth;
  it.fit = o.fit;
  it.showCode = o.showCode;
  return it;
}

void ReportEngine::emitBand(const ReportBand& b, const Ctx& c, double top) {
  // The index comes from the band's address, so b must be an element of tpl_.bands and not a copy.
  const auto band = static_cast<qint16>(&b - tpl_.bands.constData());
  for (int oi = 0; oi < b.objects.size(); ++oi) {
    const ReportObject& o = b.objects[oi];
    ReportItem it = baseItem(o, top);
    it.band = band;
    it.object = static_cast<qint16>(oi);
    switch (o.kind) {
      case ReportObject::Kind::Text:
        it.text = evalText(o.text, c);
        break;
      case ReportObject::Kind::Barcode: {
        const QString code = evalText(o.text, c).trimmed();
        // Starts as the code itself; only the EAN-13 encoder is handed it to change.
        QString shown = code;
        it.bars = o.barcode == ReportObject::BarcodeType::Ean13 ? encodeEan13(code, &shown) : encodeCode128(code);
        it.text = shown;
        break;
      }
      case ReportObject::Kind::Image: {
        bool found = false;
        const QVariant v = fieldValue(o.field, c, &found);
        // Only a byte array is decoded. Otherwise the image stays null and nothing is drawn for
        // it.
        if (found && v.typeId() == QMetaType::QByteArray) it.image = QImage::fromData(v.toByteArray());
        break;
      }
      default:
        break;
    }
    cur_.items.append(std::move(it));
    // Must stay in step with cur_.items, since storePage() reads both with the same index.
    curRefs_.append({band, static_cast<qint16>(oi), top});
  }
}

void ReportEngine::startPage() {
  cur_ = ReportPageLayout();
  curRefs_.clear();
  y_ = tpl_.page.top;
  // clearPages() sets curPage_ to -1, so the first page is 0.
  const int pageNo = ++curPage_;
  Ctx c;
  c.page = pageNo;
  for (const ReportBand& b : tpl_.bands)
    if (b.type == ReportBand::Type::PageHeader) emitBand(b, c, y_), y_ += b.height;
  // The title comes below the page header and on the first page only.
  if (pageNo == 0)
    for (const ReportBand& b : tpl_.bands)
      if (b.type == ReportBand::Type::Title) emitBand(b, c, y_), y_ += b.height;
  // Set only while runDetail() is placing rows, so the column titles return on its continuation
  // pages.
  if (repeatHeader_) emitBand(*repeatHeader_, c, y_), y_ += repeatHeader_->height;
  // No body band is on the page yet. placeBand() relies on this to avoid breaking an empty page
  // again.
  pageFresh_ = true;
}

void ReportEngine::finishPage() {
  Ctx c;
  c.page = curPage_;
  double footer = 0;
  for (const ReportBand& b : tpl_.bands)
    if (b.type == ReportBand::Type::PageFooter) footer += b.height;
  // Footers are stacked down to the bottom margin: on a page 297 high with a margin of 10 and
  // footers of 8 and 6, the first starts at 273. placeBand() reserves the same height.
  double y = tpl_.page.pageHeight() - tpl_.page.bottom - footer;
  for (const ReportBand& b : tpl_.bands)
    if (b.type == ReportBand::Type::PageFooter) emitBand(b, c, y), y += b.height;
  storePage();
}

void ReportEngine::storePage() {
  // Kept pages come first and spilled ones follow without a gap; readSpilled() depends on this to
  // turn a page index into a place in the file.
  if (curPage_ < pagesInMemory_) {
    held_.append(std::move(cur_));
  } else {
    if (!spill_) {
      spill_ = std::make_unique<Spill>();
      spill_->file.setFileTemplate(QDir::tempPath() + QStringLiteral("/zandor_report_XXXXXX"));
      if (!spill_->file.open()) {
        warn(QStringLiteral("无法写入临时文件: %1").arg(spill_->file.errorString()));
        stopped_ = true;
        return;
      }
    }
    QByteArray& raw = spill_->raw;
    raw.resize(0);  // keeps its room
    {
      QBuffer buffer(&raw);
      buffer.open(QIODevice::WriteOnly);
      QDataStream out(&buffer);
      // readSpilled() reads these values in the same order and with the same types, so the two
      // must change together.
      out << qint32(cur_.items.size());
      for (int i = 0; i < cur_.items.size(); ++i) {
        const ReportItem& it = cur_.items[i];
        const ItemRef& r = curRefs_[i];
        out << r.band << r.object << r.top << it.text << it.bars << !it.image.isNull();
        if (!it.image.isNull()) out << it.image;
      }
    }
    QFile& f = spill_->file;
    const QByteArray& packed = spill_->packed;
    // Each page is appended at the file's end. The position has to be set again because reading a
    // page back in between moves it.
    const qint64 at = f.size();
    if (!spill_->pack() || !f.seek(at) || f.write(packed) != packed.size()) {
      warn(QStringLiteral("无法写入临时文件: %1").arg(f.errorString()));
      stopped_ = true;
      return;
    }
    spill_->pages.append({at, static_cast<qint32>(packed.size())});
    cur_ = ReportPageLayout();
  }
  curRefs_.clear();
  ++pageTotal_;
  done_.pages = pageTotal_;
  // Called after the page is stored and counted, so the callback may already show it. Returning
  // false ends the layout.
  if (progress_ && !progress_(done_)) stopped_ = true;
}

bool ReportEngine::readSpilled(int index, ReportPageLayout& out) const {
  out = ReportPageLayout();
  const int k = index - static_cast<int>(held_.size());
  if (!spill_ || k < 0 || k >= spill_->pages.size()) return false;
  QFile& f = spill_->file;
  // Written pages may still sit in the file's buffer, hence the flush before reading.
  if (!f.flush() || !f.seek(spill_->pages[k].first)) return false;
  const QByteArray raw = Spill::unpack(f.read(spill_->pages[k].second));
  QDataStream in(raw);
  qint32 n = 0;
  in >> n;
  out.items.reserve(n);
  for (int i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
    ItemRef r{};
    QString text;
    QVector<bool> bars;
    bool hasImage = false;
    in >> r.band >> r.object >> r.top >> text >> bars >> hasImage;
    // The stored indexes are checked against the template before they are used to look up the
    // object.
    if (r.band < 0 || r.band >= tpl_.bands.size() || r.object < 0 || r.object >= tpl_.bands[r.band].objects.size())
      return false;
    ReportItem it = baseItem(tpl_.bands[r.band].objects[r.object], r.top);
    it.band = r.band;
    it.object = r.object;
    it.text = std::move(text);
    it.bars = std::move(bars);
    if (hasImage) in >> it.image;
    out.items.append(std::move(it));
  }
  return in.status() == QDataStream::Ok;
}

// Puts a band at the current height, starting a new page first if it would run into the footers.
void ReportEngine::placeBand(const ReportBand& b, const Ctx& cIn) {
  double footer = 0;
  for (const ReportBand& f : tpl_.bands)
    if (f.type == ReportBand::Type::PageFooter) footer += f.height;
  const double bottom = tpl_.page.pageHeight() - tpl_.page.bottom - footer;
  // A band taller than a whole page is placed anyway rather than looping.
  if (y_ + b.height > bottom + 1e-6 && !pageFresh_) {
    finishPage();
    startPage();
  }
  Ctx c = cIn;
  // Taken after a possible page break, so PAGE gives the page the band really lands on.
  c.page = curPage_;
  emitBand(b, c, y_);
  y_ += b.height;
  pageFresh_ = false;
}

void ReportEngine::runDetail(int index) {
  const ReportBand& detail = tpl_.bands[index];
  const QString ds = detail.dataset.toCaseFolded();
  const auto it = datasets_.constFind(ds);
  if (it == datasets_.constEnd() || !*it) {
    warn(QStringLiteral("数据集 %1 不存在").arg(detail.dataset));
    return;
  }
  const ReportDataset& data = **it;
  const ReportBand* colHeader = nullptr;
  // Looks upwards for the nearest column header but stops at another detail band, which would own
  // any header above it. layout() skips such a header in its own pass, so both searches must
  // agree.
  for (int i = index - 1; i >= 0; --i) {
    const auto t = tpl_.bands[i].type;
    if (t == ReportBand::Type::Detail) break;
    if (t == ReportBand::Type::ColumnHeader) {
      colHeader = &tpl_.bands[i];
      break;
    }
  }
  const ReportBand* gh = nullptr;
  const ReportBand* gf = nullptr;
  for (const ReportBand& b : tpl_.bands) {
    if (b.dataset.toCaseFolded() != ds) continue;
    if (b.type == ReportBand::Type::GroupHeader && !gh) gh = &b;
    if (b.type == ReportBand::Type::GroupFooter && !gf) gf = &b;
  }
  if (data.forwardOnly() && (gh || gf)) {
    // groups look ahead for their last row: a forward-only dataset cannot
    warn(QStringLiteral("数据集 %1 只能顺序读取，不能分组").arg(detail.dataset));
    gh = gf = nullptr;
  }
  // a forward-only dataset's fields that a summary sums, summed as they pass
  QVector<QPair<int, RunningSum*>> summed;
  if (data.forwardOnly()) {
    static const QRegularExpression sumOf(QStringLiteral("SUM\\(\\s*([^.()\\s]+)\\s*\\.\\s*([^()\\s:]+)\\s*\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The sums wanted later are registered before the first row is read, because the rows cannot
    // be visited a second time.
    for (const ReportBand& b : tpl_.bands) {
      if (b.type != ReportBand::Type::Summary) continue;
      for (const ReportObject& o : b.objects)
        for (auto m = sumOf.globalMatch(o.text); m.hasNext();) {
          const auto hit = m.next();
          if (hit.captured(1).toCaseFolded() != ds) continue;
          const QString field = hit.captured(2).toCaseFolded();
          const QString key = ds + u'.' + field;
          // A sum already registered, for example by a second mention of the same field, is not
          // started again.
          if (runningSums_.contains(key) || data.fieldIndex(field) < 0) continue;
          runningSums_.insert(key, RunningSum());
        }
    }
    // The pointers are collected once the insertions are done, since a later insert could make
    // them invalid. Nothing may be added to the map while the rows run.
    for (auto s = runningSums_.begin(); s != runningSums_.end(); ++s)
      if (s.key().startsWith(ds + u'.')) summed.append({data.fieldIndex(s.key().mid(ds.size() + 1)), &s.value()});
  }
  // Made the repeated header only after it is placed. The other way round, a page break caused by
  // placing it would print it twice.
  if (colHeader) placeBand(*colHeader, {}), repeatHeader_ = colHeader;
  const int n = data.rowCount();
  done_.totalRows = n;
  Ctx c;
  c.dataset = detail.dataset;
  // The group is identified by its evaluated text, so a new group starts whenever that text
  // differs from the previous row's. Equal keys that are not adjacent form separate groups.
  auto groupKey = [&](int row) {
    Ctx k = c;
    k.row = row;
    return evalText(gh->group, k);
  };
  int groupFirst = 0;
  QString key;
  for (int r = 0; r < n && !stopped_; ++r) {
    done_.rows = r;
    if (gh) {
      const QString k = groupKey(r);
      if (r == 0 || k != key) {
        // The footer of the group that ended is evaluated on its last row, before the new header.
        // With keys A, A, B, row 2 first places the footer for rows 0 to 1 and then the header for
        // row 2.
        if (r > 0 && gf) {
          Ctx f = c;
          f.row = r - 1, f.groupFirst = groupFirst, f.groupLast = r - 1;
          placeBand(*gf, f);
        }
        key = k;
        groupFirst = r;
        // Looks ahead for the end of the group so that its header can already print sums and
        // counts over it.
        int last = r;
        while (last + 1 < n && groupKey(last + 1) == key) ++last;
        Ctx h = c;
        h.row = r, h.groupFirst = r, h.groupLast = last;
        placeBand(*gh, h);
      }
    }
    Ctx d = c;
    d.row = r;
    placeBand(detail, d);
    // Reads the row just printed, so a forward-only dataset is not asked to go back.
    for (const auto& [field, sum] : summed) addToSum(*sum, data.value(r, field));
  }
  done_.rows = n;
  // The last group has no following row to close it. A footer without a group header covers the
  // whole dataset, and with no rows there is no footer at all.
  if (n > 0 && gf && !stopped_) {
    Ctx f = c;
    f.row = n - 1, f.groupFirst = gh ? groupFirst : 0, f.groupLast = n - 1;
    placeBand(*gf, f);
  }
  // Later bands that run onto a new page should not get these column titles.
  repeatHeader_ = nullptr;
}

void ReportEngine::clearPages() {
  held_.clear();
  spill_.reset();
  pageTotal_ = 0;
  loaded_ = ReportPageLayout();
  loadedIndex_ = -1;
  cur_ = ReportPageLayout();
  curRefs_.clear();
  curPage_ = -1;
}

void ReportEngine::layout() { layout({}); }

// Returns false when the progress callback or a failed write to the temporary file stopped it.
// Pages stored so far then remain, but laidOut_ stays false and the next use starts over.
bool ReportEngine::layout(const std::function<bool(const LayoutProgress&)>& progress) {
  clearPages();
  warnings_.clear();
  runningSums_.clear();
  laidOut_ = false;
  // Lets page() and pageCount() answer from inside the progress callback without starting a second
  // layout.
  layingOut_ = true;
  stopped_ = false;
  progress_ = progress;
  done_ = LayoutProgress();
  repeatHeader_ = nullptr;
  tpl_.bands.detach();  // the pages refer to bands by their place in this copy
  // Started before the loop, so a template without body bands still yields one page.
  startPage();
  for (int i = 0; i < tpl_.bands.size() && !stopped_; ++i) {
    const ReportBand& b = tpl_.bands[i];
    switch (b.type) {
      case ReportBand::Type::Title:
      case ReportBand::Type::PageHeader:
      case ReportBand::Type::PageFooter:
        break;  // placed with every page
      case ReportBand::Type::Detail:
        runDetail(i);
        break;
      case ReportBand::Type::ColumnHeader: {
        // A header that no detail band takes up is placed here like an ordinary band. Another
        // column header in between ends the search, because runDetail() would pick the nearer one.
        bool ownsDetail = false;  // printed with the detail band that follows it
        for (int j = i + 1; j < tpl_.bands.size(); ++j)
          if (tpl_.bands[j].type == ReportBand::Type::Detail) {
            ownsDetail = true;
            break;
          } else if (tpl_.bands[j].type == ReportBand::Type::ColumnHeader) {
            break;
          }
        if (!ownsDetail) placeBand(b, {});
        break;
      }
      case ReportBand::Type::GroupHeader:
      case ReportBand::Type::GroupFooter: {
        // A group band is placed on its own only when no detail band shares its dataset; otherwise
        // runDetail() takes care of it.
        bool withDetail = false;
        for (const ReportBand& d : tpl_.bands)
          if (d.type == ReportBand::Type::Detail && d.dataset.compare(b.dataset, Qt::CaseInsensitive) == 0)
            withDetail = true;
        if (!withDetail) placeBand(b, {});
        break;
      }
      case ReportBand::Type::Summary:
        placeBand(b, {});
        break;
    }
  }
  if (!stopped_) finishPage();
  layingOut_ = false;
  progress_ = {};
  if (stopped_) return false;
  // later pages get their count as they are read back
  const QString total = QString::number(pageTotal_);
  for (ReportPageLayout& p : held_)
    for (ReportItem& it : p.items)
      if (it.text.contains(kPagesMark)) it.text.replace(kPagesMark, total);
  loadedIndex_ = -1;  // a page read back while laying out lacked the count
  laidOut_ = true;
  return true;
}

void ReportEngine::ensureLaidOut() {
  if (!laidOut_ && !layingOut_) layout();
}

int ReportEngine::pageCount() {
  ensureLaidOut();
  return pageTotal_;
}

// A page from the file is returned as a reference to loaded_, which the next such page overwrites,
// so use one before asking for another. An index out of range or a failed read gives an empty
// page.
const ReportPageLayout& ReportEngine::page(int index) {
  static const ReportPageLayout none;
  ensureLaidOut();
  if (index < 0 || index >= pageTotal_) return none;
  if (index < held_.size()) return held_[index];
  if (loadedIndex_ != index) {
    // Cleared before reading, so a failed read is not later taken for a loaded page.
    loadedIndex_ = -1;
    if (!readSpilled(index, loaded_)) return none;
    if (laidOut_) {
      const QString total = QString::number(pageTotal_);
      for (ReportItem& it : loaded_.items)
        if (it.text.contains(kPagesMark)) it.text.replace(kPagesMark, total);
    }
    loadedIndex_ = index;
  }
  return loaded_;
}

// Tells whether the template can be filled by reading the dataset once from front to back. Group
// bands, a second detail band, or a SUM anywhere but in a summary after the single detail band
// rule it out.
bool ReportEngine::readsInOrder(const QString& dataset) const {
  const QString ds = dataset.toCaseFolded();
  // The name is escaped, as it may contain characters with a meaning in a regular expression.
  const QRegularExpression sum(QStringLiteral("SUM\\(\\s*%1\\s*\\.").arg(QRegularExpression::escape(dataset)),
                               QRegularExpression::CaseInsensitiveOption);
  int details = 0;
  for (const ReportBand& b : tpl_.bands) {
    if (b.dataset.toCaseFolded() == ds) {
      if (b.type == ReportBand::Type::GroupHeader || b.type == ReportBand::Type::GroupFooter) return false;
      if (b.type == ReportBand::Type::Detail) ++details;
    }
    // a summary after the detail band gets the sums kept as the rows passed
    if (b.type == ReportBand::Type::Summary && details == 1) continue;
    for (const ReportObject& o : b.objects)
      if (o.text.contains(sum)) return false;
  }
  return details <= 1;
}

QImage ReportEngine::renderImage(int index, double dpi) {
  const double dots = dpi / 25.4;
  // A page 210 mm wide at 96 dpi gives 794 pixels. At least one pixel each way keeps the image
  // valid.
  QImage img(std::max(1, qRound(tpl_.page.pageWidth() * dots)), std::max(1, qRound(tpl_.page.pageHeight() * dots)),
             QImage::Format_RGB32);
  // Must be set before painting: renderPage() takes its scale from the image's logical resolution,
  // which Qt derives from these values.
  img.setDotsPerMeterX(qRound(dpi / 0.0254));
  img.setDotsPerMeterY(qRound(dpi / 0.0254));
  img.fill(Qt::white);
  QPainter p(&img);
  renderPage(p, index);
  return img;
}

void ReportEngine::renderPage(QPainter& p, int index) {
  ensureLaidOut();
  if (index < 0 || index >= pageTotal_) return;
  const ReportPageLayout& pg = page(index);
  QPaintDevice* dev = p.device();
  // Items are in millimetres and are scaled by the device's own resolution, so the same page suits
  // screen, PDF and printer.
  const double sx = dev->logicalDpiX() / 25.4, sy = dev->logicalDpiY() / 25.4;
  auto toDev = [&](const QRectF& r) { return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy); };
  p.save();
  // Keeps ruled lines and the edges of bars sharp.
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const ReportItem& it : pg.items) {
    const QRectF r = toDev(it.rect);
    QPen pen(Qt::black);
    // Thin lines stay at least one device unit wide.
    pen.setWidthF(std::max(1.0, it.lineWidth * sx));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (it.kind) {
      case ReportObject::Kind::Text: {
        QFont f = reportFont(it.fontFamily, it.fontSize);
        f.setBold(it.bold), f.setItalic(it.italic), f.setUnderline(it.underline);
        // a page shown while later ones are still being laid out does not
        // know the page count yet
        const bool countPending = !laidOut_ && it.text.contains(kPagesMark);
        const QString text = countPending ? QString(it.text).replace(kPagesMark, QStringLiteral("…")) : it.text;
        // Fitting is done here rather than during layout because it depends on the font metrics of
        // the actual device.
        const FittedText t = fitReportText(text, f, r, it.align, it.wrap, it.fit, dev);
        p.setFont(t.font);
        drawFittedText(p, t);
        if (it.frame) p.drawRect(r);
        break;
      }
      case ReportObject::Kind::Line:
        p.drawLine(r.topLeft(), r.bottomRight());
        break;
      case ReportObject::Kind::Rect:
        p.drawRect(r);
        break;
      case ReportObject::Kind::Image:
        if (!it.image.isNull()) {
          // The image keeps its proportions and sits in the top left corner, leaving any spare
          // room at the right or below.
          const QSizeF s = QSizeF(it.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
          p.drawImage(QRectF(r.topLeft(), s), it.image);
        }
        break;
      case ReportObject::Kind::Barcode: {
        if (it.bars.isEmpty()) {
          p.setFont(reportFont(it.fontFamily, it.fontSize));
          p.drawText(r, Qt::AlignCenter, it.text);  // not encodable: the code as text
          break;
        }
        // The text below takes 30 percent of the height but at most 3.5 mm: 3 mm of a 10 mm code,
        // 3.5 mm of a 12 mm one.
        const double textH = it.showCode ? std::min(r.height() * 0.3, 3.5 * sy) : 0;
        const double module = r.width() / it.bars.size();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // Neighbouring dark modules are drawn as one rectangle, so rounding cannot leave light
        // gaps inside a bar. 1101 becomes one rectangle two modules wide and another of one module
        // at position 3.
        for (int i = 0; i < it.bars.size();) {
          if (!it.bars[i]) {
            ++i;
            continue;
          }
          int j = i;
          while (j < it.bars.size() && it.bars[j]) ++j;
          p.drawRect(QRectF(r.x() + i * module, r.y(), (j - i) * module, r.height() - textH));
          i = j;
        }
        if (it.showCode) {
          QFont f = reportFont(it.fontFamily, it.fontSize);
          // Qt requires a pixel size above zero.
          f.setPixelSize(std::max(1, static_cast<int>(textH * 0.9)));
          p.setFont(f);
          p.setPen(Qt::black);
          p.drawText(QRectF(r.x(), r.bottom() - textH, r.width(), textH), Qt::AlignCenter, it.text);
        }
        break;
      }
    }
  }
  p.restore();
}

bool ReportEngine::exportPdf(const QString& path, QString* error) {
  ensureLaidOut();
  // QSaveFile replaces the target only on commit(), so an existing file survives a failed export.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("无法写入文件 %1: %2").arg(path, f.errorString());
    return false;
  }
  {
    QPdfWriter w(&f);
    w.setTitle(tpl_.name);
    w.setCreator(QStringLiteral("Zandor"));
    w.setResolution(300);
    w.setPageSize(QPageSize(QSizeF(tpl_.page.pageWidth(), tpl_.page.pageHeight()), QPageSize::Millimeter));
    // The template's margins are already part of the item positions.
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&w)) {
      f.cancelWriting();
      if (error) *error = QStringLiteral("无法生成PDF文件 %1").arg(path);
      return false;
    }
    for (int i = 0; i < pageTotal_; ++i) {
      // The writer begins with a first page of its own, so only the following ones are added.
      if (i > 0) w.newPage();
      renderPage(p, i);
    }
    p.end();
  }
  if (!f.commit()) {
    if (error) *error = QStringLiteral("写入文件 %1 失败: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

void ReportEngine::preparePrinter(QPrinter& printer) const {
  // Puts the origin at the paper's edge, as the item positions already include the margins. Width
  // and height go in as stored, and the orientation is passed separately.
  printer.setFullPage(true);
  printer.setPageSize(QPageSize(QSizeF(tpl_.page.width, tpl_.page.height), QPageSize::Millimeter));
  printer.setPageOrientation(tpl_.page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  printer.setDocName(tpl_.name);
}

PrintResult ReportEngine::print(QPrinter& printer, QString* error) {
  ensureLaidOut();
  QPainter p;
  if (!p.begin(&printer)) {
    if (error) *error = QStringLiteral("打印机 %1 无法打开").arg(printer.printerName());
    return PrintResult::Failed;
  }
  int first = 0, last = pageTotal_ - 1;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    // The printer counts pages from 1: a range of 2 to 3 becomes indexes 1 to 2. A range that
    // starts past the last page renders nothing.
    first = printer.fromPage() - 1;
    last = std::min(last, printer.toPage() - 1);
  }
  bool ok = true;
  for (int i = first; i <= last && ok; ++i) {
    if (i > first) ok = printer.newPage();
    if (ok) renderPage(p, i);
  }
  // end() stands first so that it runs even after a failed page. Some errors show only in the
  // printer's state afterwards.
  ok = p.end() && ok;
  if (!ok || printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted) {
    if (error) *error = QStringLiteral("打印到 %1 失败").arg(printer.printerName());
    return PrintResult::Failed;
  }
  return PrintResult::Printed;
}

PrintResult ReportEngine::printTo(const QString& printerName, QString* error) {
  // An empty name means the system's default printer.
  const QPrinterInfo info = printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
  if (info.isNull()) {
    if (error) *error = printerName.isEmpty() ? QStringLiteral("没有安装打印机") : QStringLiteral("打印机 %1 不存在").arg(printerName);
    return PrintResult::Failed;
  }
  QPrinter printer(info, QPrinter::HighResolution);
  // Paper and orientation have to be set before print() begins painting.
  preparePrinter(printer);
  return print(printer, error);
}

}  // namespace zandor::platform
