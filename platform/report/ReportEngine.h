#pragma once
// Lays a template out over named datasets into pages and draws the pages
// with QPainter: to the preview, to a printer, to a PDF file.
//
// Text objects hold expressions in square brackets ("[[" prints "["):
//   [ds.FIELD] or [ds.FIELD:format]   a field of dataset ds (the current row
//                                     inside ds's detail band and its group
//                                     bands, else the first row)
//   [SUM(ds.FIELD):format]            sum over the rows of the current group
//                                     (in a group footer) or of the dataset
//   [COUNT(ds)]                       rows of the group or the dataset
//   [LINE]                            number of the current detail row
//   [PAGE] [PAGES]                    page number, number of pages
//   [DATE:format] [TIME:format]       today, now
// Number formats: "0", "0.00", "#,##0.00", "0.0%"; date and time formats
// are Qt's (yyyy-MM-dd, HH:mm). Nothing else is evaluated.
#include <QFont>
#include <QImage>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <functional>
#include <memory>

#include "platform/report/ReportData.h"
#include "platform/report/ReportTemplate.h"

class QPaintDevice;
class QPainter;
class QPrinter;
class QWidget;

namespace zandor::platform {

struct ReportItem {
  ReportObject::Kind kind = ReportObject::Kind::Text;
  QRectF rect;                 // mm from the paper's top-left corner
  QString text;
  QString fontFamily;
  double fontSize = 10;
  bool bold = false, italic = false, underline = false, wrap = false, frame = false;
  ReportObject::Fit fit = ReportObject::Fit::Shrink;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  double lineWidth = 0.2;
  QVector<bool> bars;          // barcode modules
  bool showCode = true;
  QImage image;
  // The template object it was made from (band and object index), so a
  // reader of the pages can tell a printed figure from a printed code.
  qint16 band = -1, object = -1;
};

struct ReportPageLayout {
  QVector<ReportItem> items;
};

enum class PrintResult { Printed, Cancelled, Failed };

// The dialogs the preview needs, so the layers above can route them through
// their own dialog seam. Unset members fall back to Qt's dialogs.
struct ReportUiHooks {
  std::function<QString(const QString& caption, const QString& proposed, const QString& filter)> chooseSaveFile;
  std::function<void(const QString& text)> showError;
  // The close question of a window holding unsaved changes: `save` on yes
  // (the window stays when it fails), `discard` on no; true when the
  // window may go.
  std::function<bool(QWidget* window, const std::function<bool()>& save, const std::function<void()>& discard)>
      maybeSave;
};
void setReportUiHooks(ReportUiHooks hooks);
const ReportUiHooks& reportUiHooks();

class ReportEngine;
// Stands in for the preview window where a report would be shown (tests,
// benchmarks); an empty function restores the window.
using ReportPreviewOverride = std::function<PrintResult(ReportEngine& engine, QWidget* parent)>;
void setReportPreviewOverride(ReportPreviewOverride show);

// How far a running layout has got: pages finished, rows of the detail band
// being laid out and how many it has.
struct LayoutProgress {
  int pages = 0;
  int rows = 0;
  int totalRows = 0;
};

class ReportEngine {
 public:
  ReportEngine();
  ~ReportEngine();

  void setTemplate(const ReportTemplate& t) { tpl_ = t; tplFile_.clear(); laidOut_ = false; }
  const ReportTemplate& reportTemplate() const { return tpl_; }
  // The file the template was loaded from (empty when it was given).
  const QString& templateFile() const { return tplFile_; }
  bool loadTemplate(const QString& path, QString* error);
  // <folder>/<name>.rmf, e.g. the program folder's print/.
  bool loadTemplate(const QString& folder, const QString& name, QString* error);

  void setDataset(const QString& name, std::shared_ptr<ReportDataset> data);
  void clearDatasets() { datasets_.clear(); laidOut_ = false; }
  const QMap<QString, std::shared_ptr<ReportDataset>>& datasets() const { return datasets_; }

  // Builds the pages (done on demand by the output functions).
  void layout();
  // The same, calling `progress` after each finished page; a false answer
  // stops the layout (false returned, the report stays not laid out).
  bool layout(const std::function<bool(const LayoutProgress&)>& progress);
  bool isLaidOut() const { return laidOut_; }
  int pageCount();
  // Pages finished so far (all of them once laid out); readable with page().
  int pagesReady() const { return pageTotal_; }
  // A finished page. Pages past the first pagesInMemory() live in a
  // temporary file and are read back one at a time: the reference holds
  // until the next call.
  const ReportPageLayout& page(int index);
  // How many pages stay in memory; a long list's later pages go to a
  // temporary file, so its size does not bound what can be printed.
  void setPagesInMemory(int n) { pagesInMemory_ = std::max(1, n); }
  int pagesInMemory() const { return pagesInMemory_; }
  // True when the template reads the dataset's rows once and in order (no
  // group bands over it, one detail band, sums of its fields only in
  // summary bands after that band), so a forward-only dataset can feed it.
  bool readsInOrder(const QString& dataset) const;
  // Unknown datasets or fields met while laying out (they print empty).
  QStringList warnings() const { return warnings_; }

  // Draws one page on a painter whose device has the page's size.
  void renderPage(QPainter& painter, int index);
  // Draws a page into an image at the given resolution (dots per inch).
  QImage renderImage(int index, double dpi);
  bool exportPdf(const QString& path, QString* error);
  // Prints every page (or the printer's chosen range) on a prepared printer.
  PrintResult print(QPrinter& printer, QString* error);
  // Prints to the named printer ("" = the default printer) without a dialog.
  PrintResult printTo(const QString& printerName, QString* error);
  // Sets paper size, orientation and full-page mode from the template.
  void preparePrinter(QPrinter& printer) const;
  // Shows the preview window (zoom, pages, print, PDF); Printed only when
  // the user printed and the printer accepted the job.
  PrintResult preview(QWidget* parent, const QString& title = QString());

  // Evaluates one text with expressions outside any band (for tests and
  // the designer's hints).
  QString evaluateText(const QString& text);

 private:
  struct Ctx;
  QString evalText(const QString& text, const Ctx& c);
  QString evalExpr(const QString& expr, const Ctx& c);
  struct RunningSum;
  static void addToSum(RunningSum& s, const QVariant& v);
  QVariant fieldValue(const QString& ref, const Ctx& c, bool* found);
  void placeBand(const ReportBand& b, const Ctx& c);
  void emitBand(const ReportBand& b, const Ctx& c, double top);
  void startPage();
  void finishPage();
  void runDetail(int bandIndex);
  void warn(const QString& text);
  void ensureLaidOut();
  void clearPages();
  ReportItem baseItem(const ReportObject& o, double top) const;
  void storePage();
  bool readSpilled(int index, ReportPageLayout& out) const;

  ReportTemplate tpl_;
  QMap<QString, std::shared_ptr<ReportDataset>> datasets_;
  QString tplFile_;
  QStringList warnings_;
  // A forward-only dataset's fields summed as its detail rows pass (key
  // "dataset.field", case-folded), for the summary bands after them.
  struct RunningSum {
    double sum = 0;
    qint64 exact = 0;  // in units of 0.0001
    bool isExact = true;
  };
  QHash<QString, RunningSum> runningSums_;
  bool laidOut_ = false;
  bool layingOut_ = false;
  bool stopped_ = false;
  // pages: the first ones in memory, the rest compressed in a temporary file
  struct Spill;
  int pagesInMemory_ = 64;
  QVector<ReportPageLayout> held_;
  std::unique_ptr<Spill> spill_;
  int pageTotal_ = 0;         // finished pages
  ReportPageLayout loaded_;   // the spilled page last read back
  int loadedIndex_ = -1;
  // layout state
  ReportPageLayout cur_;      // the page being laid out
  struct ItemRef {
    qint16 band, object;
    double top;
  };
  QVector<ItemRef> curRefs_;  // which template object each item of cur_ came from
  int curPage_ = -1;
  double y_ = 0;
  const ReportBand* repeatHeader_ = nullptr;
  bool pageFresh_ = false;
  std::function<bool(const LayoutProgress&)> progress_;
  LayoutProgress done_;
};

// Formats a value with a template format ("0.00", "#,##0", "yyyy-MM-dd").
// Numbers without a format print in plain decimal ("100000", "0.5"); exact
// decimal texts are rounded on their digits.
QString formatReportValue(const QVariant& v, const QString& format);

// How a text object's text is drawn in its box (device units): the box
// less a small inner margin, the font (smaller when the text had to
// shrink), the text (ending in "…" when it had to be cut) and the flags for
// QPainter::drawText.
// A single line is drawn on `baseline`, which depends only on the box and
// the object's own font (not on the characters: a number and a Chinese text
// of one row share it, and a shrunk amount keeps it).
struct FittedText {
  QRectF box;
  QFont font;
  QString text;
  int flags = 0;
  bool singleLine = false;
  double baseline = 0;
};
FittedText fitReportText(const QString& text, const QFont& font, const QRectF& rect, Qt::Alignment align,
                         bool wrap, ReportObject::Fit fit, QPaintDevice* device);
// Draws a fitted text with the painter (its font is set).
void drawFittedText(QPainter& p, const FittedText& t);

}  // namespace zandor::platform
