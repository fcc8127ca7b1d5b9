#include "platform/report/ReportPreview.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/files/Files.h"
#include "platform/report/ReportEngine.h"

namespace zandor::platform {

namespace {
ReportUiHooks& hooks() {
  static ReportUiHooks h;
  return h;
}
}  // namespace

void setReportUiHooks(ReportUiHooks h) { hooks() = std::move(h); }

ReportPreview::ReportPreview(ReportEngine& engine, QWidget* parent)
    : QDialog(parent), engine_(engine), printer_(QPrinter::HighResolution) {
  setWindowTitle(engine.reportTemplate().name.isEmpty() ? QStringLiteral("打印预览") : engine.reportTemplate().name);
  engine_.preparePrinter(printer_);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  view_ = new QPrintPreviewWidget(&printer_, this);
  pageLabel_ = new QLabel(this);
  bar->addAction(QStringLiteral("打印"), this, &ReportPreview::printReport);
  bar->addAction(QStringLiteral("导出PDF"), this, &ReportPreview::exportPdf);
  bar->addSeparator();
  bar->addAction(QStringLiteral("放大"), view_, [this] { view_->zoomIn(); });
  bar->addAction(QStringLiteral("缩小"), view_, [this] { view_->zoomOut(); });
  bar->addAction(QStringLiteral("整页"), view_, &QPrintPreviewWidget::fitInView);
  bar->addAction(QStringLiteral("页宽"), view_, &QPrintPreviewWidget::fitToWidth);
  bar->addSeparator();
  bar->addAction(QStringLiteral("上一页"), this, &ReportPreview::previousPage);
  bar->addAction(QStringLiteral("下一页"), this, &ReportPreview::nextPage);
  bar->addWidget(pageLabel_);
  bar->addSeparator();
  bar->addAction(QStringLiteral("关闭"), this, &QDialog::reject);
  layout->addWidget(bar);
  layout->addWidget(view_, 1);
  connect(view_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
    QPainter p(printer);
    for (int i = 0; i < engine_.pageCount(); ++i) {
      if (i > 0) printer->newPage();
      engine_.renderPage(p, i);
    }
  });
  connect(view_, &QPrintPreviewWidget::previewChanged, this, &ReportPreview::updatePageLabel);
  resize(900, 1000);
  updatePageLabel();
}

void ReportPreview::updatePageLabel() {
  pageLabel_->setText(QStringLiteral(" 第%1页/共%2页 ").arg(view_->currentPage()).arg(view_->pageCount()));
}

void ReportPreview::nextPage() {
  view_->setCurrentPage(view_->currentPage() + 1);
  updatePageLabel();
}

void ReportPreview::previousPage() {
  view_->setCurrentPage(view_->currentPage() - 1);
  updatePageLabel();
}

void ReportPreview::printReport() {
  QPrinter printer(QPrinter::HighResolution);
  engine_.preparePrinter(printer);
  QPrintDialog dlg(&printer, this);
  dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dlg.exec() != QDialog::Accepted) return;
  QString error;
  if (engine_.print(printer, &error) == PrintResult::Printed) {
    printed_ = true;
    accept();
    return;
  }
  if (hooks().showError) hooks().showError(error);
  else QMessageBox::warning(this, windowTitle(), error);
}

void ReportPreview::exportPdf() {
  const QString proposed = fileInFolder(exportFolderPath(), engine_.reportTemplate().name + QStringLiteral(".pdf"));
  const QString filter = QStringLiteral("PDF (*.pdf)");
  QString path = hooks().chooseSaveFile ? hooks().chooseSaveFile(QStringLiteral("导出PDF"), proposed, filter)
                                        : QFileDialog::getSaveFileName(this, QStringLiteral("导出PDF"), proposed, filter);
  if (path.isEmpty()) return;
  path = withExtension(path, QStringLiteral("pdf"));
  QString error;
  if (engine_.exportPdf(path, &error)) return;
  if (hooks().showError) hooks().showError(error);
  else QMessageBox::warning(this, windowTitle(), error);
}

PrintResult ReportEngine::preview(QWidget* parent, const QString& title) {
  if (!laidOut_) layout();
  ReportPreview dlg(*this, parent);
  if (!title.isEmpty()) dlg.setWindowTitle(title);
  dlg.exec();
  return dlg.printed() ? PrintResult::Printed : PrintResult::Cancelled;
}

}  // namespace zandor::platform
