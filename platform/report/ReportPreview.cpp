/*
 * Shows a report in a modal window while it is still being laid out, and prints or exports it from
 * there. ReportEngine::preview shows the dialog, runs layOut on the GUI thread and only then
 * enters the dialog's event loop. Since layOut handles events between pages, the slots can run in
 * the middle of a layout: layingOut_ holds back printing and exports, and closed_ tells the layout
 * to stop. Paging, zooming and resizing change the page, fit mode or resolution and leave the
 * drawing to showPage.
 */
#include "platform/report/ReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/files/Files.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportExport.h"

namespace zandor::platform {

namespace {
// Built on first use, so hooks can be set at any point of program start. One set serves the whole
// process.
ReportUiHooks& hooks() {
  static ReportUiHooks h;
  return h;
}
ReportPreviewOverride& previewOverride() {
  static ReportPreviewOverride o;
  return o;
}
constexpr double kLeastDpi = 20, kMostDpi = 600;
}  // namespace

void setReportUiHooks(ReportUiHooks h) { hooks() = std::move(h); }
const ReportUiHooks& reportUiHooks() { return hooks(); }
// An empty function brings the real preview window back, since preview() tests for one.
void setReportPreviewOverride(ReportPreviewOverride show) { previewOverride() = std::move(show); }

// Only builds the window; no page is drawn until layOut runs.
ReportPreview::ReportPreview(ReportEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine) {
  setWindowTitle(engine.reportTemplate().name.isEmpty() ? QStringLiteral("打印预览") : engine.reportTemplate().name);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  pageView_ = new QLabel(scroll_);
  pageView_->setAlignment(Qt::AlignCenter);
  scroll_->setWidget(pageView_);
  // The label keeps the size showPage gives it, so scroll bars appear once the page outgrows the
  // view.
  scroll_->setWidgetResizable(false);
  pageLabel_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  progress_->setMaximumWidth(260);
  printAction_ = bar->addAction(QStringLiteral("打印"), this, &ReportPreview::printReport);
  pdfAction_ = bar->addAction(QStringLiteral("导出PDF"), this, &ReportPreview::exportPdf);
  xlsAction_ = bar->addAction(QStringLiteral("保存为XLS"), this, &ReportPreview::exportXls);
  htmlAction_ = bar->addAction(QStringLiteral("导出HTML"), this, &ReportPreview::exportHtml);
  bar->addAction(QStringLiteral("设计"), this, &ReportPreview::design);
  bar->addSeparator();
  bar->addAction(QStringLiteral("放大"), this, &ReportPreview::zoomIn);
  bar->addAction(QStringLiteral("缩小"), this, &ReportPreview::zoomOut);
  bar->addAction(QStringLiteral("整页"), this, &ReportPreview::fitPage);
  bar->addAction(QStringLiteral("页宽"), this, &ReportPreview::fitWidth);
  bar->addSeparator();
  QAction* prior = bar->addAction(QStringLiteral("上一页"), this, &ReportPreview::previousPage);
  prior->setShortcut(QKeySequence(Qt::Key_PageUp));
  QAction* next = bar->addAction(QStringLiteral("下一页"), this, &ReportPreview::nextPage);
  next->setShortcut(QKeySequence(Qt::Key_PageDown));
  bar->addWidget(pageLabel_);
  // a widget in a tool bar shows and hides through its action
  progressAction_ = bar->addWidget(progress_);
  progressAction_->setVisible(false);
  bar->addSeparator();
  bar->addAction(QStringLiteral("关闭"), this, &QDialog::reject);
  layout->addWidget(bar);
  layout->addWidget(scroll_, 1);
  resize(900, 1000);
  updatePageLabel();
}

// Returns false when the layout stopped early or the window was closed meanwhile. The print and
// export actions then stay disabled, as there is no complete report to give out.
bool ReportPreview::layOut() {
  if (!engine_.isLaidOut()) {
    // Set before the first event is handled, because a click could otherwise start a print from
    // inside the running layout.
    layingOut_ = true;
    for (QAction* a : {printAction_, pdfAction_, xlsAction_, htmlAction_}) a->setEnabled(false);
    progressAction_->setVisible(true);
    QElapsedTimer sinceShown;
    sinceShown.start();
    bool first = true;
    // The layout runs here, on the window's own thread; the window stays
    // live by handling its events between pages (at most every tenth of a
    // second, and at once when the first page is there).
    const bool done = engine_.layout([&](const LayoutProgress& p) {
      if (first || sinceShown.elapsed() >= 100) {
        // A maximum of 0 would turn the bar into a busy indicator, and QProgressBar ignores values
        // above its maximum, so both are bounded.
        progress_->setMaximum(std::max(1, p.totalRows));
        progress_->setValue(std::min(p.rows, std::max(1, p.totalRows)));
        progress_->setFormat(QStringLiteral("正在排版 %p%"));
        if (first) showPage();
        first = false;
        updatePageLabel();
        // May run any slot of this window, reject included, so closed_ can have changed by the
        // return below.
        QApplication::processEvents();
        // Restarted after the events, so that time spent on them doesn't count towards the next
        // tenth of a second.
        sinceShown.restart();
      }
      return !closed_;
    });
    layingOut_ = false;
    progressAction_->setVisible(false);
    if (!done || closed_) return false;
    for (QAction* a : {printAction_, pdfAction_, xlsAction_, htmlAction_}) a->setEnabled(true);
  }
  // Also the first drawing when the engine was laid out before the preview opened.
  showPage();
  return true;
}

// The close button of the tool bar, Escape and closing the window all arrive here.
void ReportPreview::reject() {
  closed_ = true;  // stops a layout still running
  QDialog::reject();
}

void ReportPreview::showPage() {
  // While a layout runs only the pages finished so far can be shown; the same rule bounds nextPage
  // and the label.
  const int ready = engine_.isLaidOut() ? engine_.pageCount() : engine_.pagesReady();
  if (ready <= 0) {
    pageView_->clear();
    updatePageLabel();
    return;
  }
  // Keeps the index valid if there are fewer pages than when it was set.
  current_ = std::clamp(current_, 0, ready - 1);
  const ReportPage& pg = engine_.reportTemplate().page;
  // A margin of 24 pixels keeps a fitted page clear of the view's edges.
  const QSize room = scroll_->viewport()->size() - QSize(24, 24);
  // Pixels divided by inches: a page 210 mm wide is about 8.27 inches, so 827 pixels of room give
  // about 100 dpi. Fitting the whole page takes the smaller of the two resolutions, and Free keeps
  // the one set by zooming.
  if (fit_ == Fit::Width)
    dpi_ = room.width() / (pg.pageWidth() / 25.4);
  else if (fit_ == Fit::Page)
    dpi_ = std::min(room.width() / (pg.pageWidth() / 25.4), room.height() / (pg.pageHeight() / 25.4));
  // Stored back, so zooming past a limit doesn't pile up and the next step the other way takes
  // effect at once. It also catches a view smaller than the margin, where the room is negative.
  dpi_ = std::clamp(dpi_, kLeastDpi, kMostDpi);
  const QImage img = engine_.renderImage(current_, dpi_);
  pageView_->setPixmap(QPixmap::fromImage(img));
  pageView_->resize(img.size());
  updatePageLabel();
}

// Shows page 0 of 0 before the first page is ready; the dots mark a total that is still growing.
void ReportPreview::updatePageLabel() {
  const bool done = engine_.isLaidOut();
  const int pages = done ? engine_.pageCount() : engine_.pagesReady();
  pageLabel_->setText(QStringLiteral(" 第%1页/共%2页%3 ")
                          .arg(pages > 0 ? current_ + 1 : 0)
                          .arg(pages)
                          .arg(done ? QString() : QStringLiteral("…")));
}

void ReportPreview::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // A fitted page depends on the window's size, a freely zoomed one doesn't. Nothing is drawn
  // before the window is visible.
  if (fit_ != Fit::Free && isVisible()) showPage();
}

void ReportPreview::nextPage() {
  const int ready = engine_.isLaidOut() ? engine_.pageCount() : engine_.pagesReady();
  if (current_ + 1 >= ready) return;
  ++current_;
  showPage();
  // The next page is read from its top, even if the last one was scrolled down.
  scroll_->verticalScrollBar()->setValue(0);
}

void ReportPreview::previousPage() {
  if (current_ <= 0) return;
  --current_;
  showPage();
}

void ReportPreview::zoomIn() {
  // Leaves the fit mode first, or showPage would compute the resolution anew and undo the step.
  // Zooming starts from the fitted value: 100 dpi becomes 125, and zoomOut brings it back to 100.
  fit_ = Fit::Free;
  dpi_ *= 1.25;
  showPage();
}

void ReportPreview::zoomOut() {
  fit_ = Fit::Free;
  dpi_ /= 1.25;
  showPage();
}

void ReportPreview::fitPage() {
  fit_ = Fit::Page;
  showPage();
}

void ReportPreview::fitWidth() {
  fit_ = Fit::Width;
  showPage();
}

void ReportPreview::printReport() {
  if (layingOut_) return;
  QPrinter printer(QPrinter::HighResolution);
  // Before the dialog opens, so that it starts from the report's settings and the user's choices
  // come last.
  engine_.preparePrinter(printer);
  QPrintDialog dlg(&printer, this);
  dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dlg.exec() != QDialog::Accepted) return;
  QString error;
  // Only a finished print closes the preview, and printed_ is what preview() later reports.
  // Otherwise the message is shown and the window stays open for another try.
  if (engine_.print(printer, &error) == PrintResult::Printed) {
    printed_ = true;
    accept();
    return;
  }
  if (hooks().showError) hooks().showError(error);
  else QMessageBox::warning(this, windowTitle(), error);
}

// An empty result means the user cancelled, and the exports then return without a message. The
// proposed file is named after the report, in the export folder.
QString ReportPreview::chooseExportFile(const QString& caption, const QString& ext, const QString& filter) {
  const QString proposed =
      fileInFolder(exportFolderPath(), engine_.reportTemplate().name + QStringLiteral(".") + ext);
  const QString path = hooks().chooseSaveFile ? hooks().chooseSaveFile(caption, proposed, filter)
                                              : QFileDialog::getSaveFileName(this, caption, proposed, filter);
  return path.isEmpty() ? QString() : withExtension(path, ext);
}

void ReportPreview::reportError(const QString& error) {
  if (hooks().showError) hooks().showError(error);
  else QMessageBox::warning(this, windowTitle(), error);
}

void ReportPreview::exportPdf() {
  if (layingOut_) return;
  const QString path = chooseExportFile(QStringLiteral("导出PDF"), QStringLiteral("pdf"), QStringLiteral("PDF (*.pdf)"));
  if (path.isEmpty()) return;
  QString error;
  if (!engine_.exportPdf(path, &error)) reportError(error);
}

void ReportPreview::exportXls() {
  if (layingOut_) return;
  // written as a workbook of today's format, which every spreadsheet reads
  const QString path = chooseExportFile(QStringLiteral("保存为XLS"), QStringLiteral("xlsx"),
                                        QStringLiteral("Excel工作簿 (*.xlsx)"));
  if (path.isEmpty()) return;
  QString error;
  if (!exportReportXlsx(engine_, path, &error)) reportError(error);
}

void ReportPreview::exportHtml() {
  if (layingOut_) return;
  const QString path =
      chooseExportFile(QStringLiteral("导出HTML"), QStringLiteral("html"), QStringLiteral("HTML (*.html *.htm)"));
  if (path.isEmpty()) return;
  QString error;
  if (!exportReportHtml(engine_, path, &error)) reportError(error);
}

void ReportPreview::design() {
  // On the heap, since show() returns at once while the designer stays open; it deletes itself on
  // closing.
  auto* designer = new ReportDesigner(this);
  designer->setAttribute(Qt::WA_DeleteOnClose);
  designer->setTemplate(engine_.reportTemplate(), engine_.templateFile());
  // Hands over the preview's datasets too, so the designer has the same data to work with.
  for (auto it = engine_.datasets().cbegin(); it != engine_.datasets().cend(); ++it)
    designer->setDataset(it.key(), it.value());
  // above the preview, which is itself modal
  designer->setWindowModality(Qt::ApplicationModal);
  designer->show();
}

PrintResult ReportEngine::preview(QWidget* parent, const QString& title) {
  // An override replaces the window entirely: no dialog is built and its result is returned as is.
  if (previewOverride()) return previewOverride()(*this, parent);
  ReportPreview dlg(*this, parent);
  if (!title.isEmpty()) dlg.setWindowTitle(title);
  // Set before show(), because modality takes effect only when a window is shown, and the user can
  // already click during the layout.
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.show();
  // A layout that ended early counts as cancelled if the user closed the window, otherwise as
  // failed.
  if (!dlg.layOut()) return dlg.closedByUser() ? PrintResult::Cancelled : PrintResult::Failed;
  // The window is already visible; exec() now waits until it is accepted or rejected.
  dlg.exec();
  return dlg.printed() ? PrintResult::Printed : PrintResult::Cancelled;
}

}  // namespace zandor::platform
