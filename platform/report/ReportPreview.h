#pragma once
// The preview window of a report: zoom, page through, print to a chosen
// printer, export to PDF, save as a workbook or an HTML page, and open the
// template in the designer. It shows the first page as soon as it is laid out
// and the progress of the rest; closing it while it lays out stops the
// layout. Only the page on screen is drawn, so a list of any length can be
// previewed. It remembers whether a print really went to a printer, so
// print counters count real prints only.
#include <QDialog>

class QAction;
class QLabel;
class QProgressBar;
class QScrollArea;

namespace zandor::platform {

class ReportEngine;

class ReportPreview : public QDialog {
  Q_OBJECT
 public:
  ReportPreview(ReportEngine& engine, QWidget* parent = nullptr);
  bool printed() const { return printed_; }
  // Lays the report out while the window shows; false when the window was
  // closed (or the layout failed) before the last page.
  bool layOut();
  // The page on screen, from 0.
  int currentPage() const { return current_; }
  bool layingOut() const { return layingOut_; }
  // The user closed the window (rather than the layout failing).
  bool closedByUser() const { return closed_; }

 public slots:
  void printReport();
  void exportPdf();
  void exportXls();   // 保存为XLS
  void exportHtml();  // 导出HTML
  // 设计: the template in the designer, with the report's data for its
  // preview; a saved change shows at the next preview.
  void design();
  void nextPage();
  void previousPage();
  void zoomIn();
  void zoomOut();
  void fitPage();
  void fitWidth();
  void reject() override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  enum class Fit { Page, Width, Free };
  void showPage();
  void updatePageLabel();
  // The file the user chose for an export (empty: none), with `ext`.
  QString chooseExportFile(const QString& caption, const QString& ext, const QString& filter);
  void reportError(const QString& error);
  ReportEngine& engine_;
  QScrollArea* scroll_;
  QLabel* pageView_;
  QLabel* pageLabel_;
  QProgressBar* progress_;
  QAction* printAction_;
  QAction* pdfAction_;
  QAction* xlsAction_;
  QAction* htmlAction_;
  QAction* progressAction_;
  int current_ = 0;
  Fit fit_ = Fit::Width;
  double dpi_ = 96;
  bool printed_ = false;
  bool closed_ = false;
  bool layingOut_ = false;
};

}  // namespace zandor::platform
