#pragma once
// The preview window of a laid-out report: zoom, page through, print to a
// chosen printer, export to PDF. It remembers whether a print really went
// to a printer, so print counters count real prints only.
#include <QDialog>
#include <QPrinter>

class QLabel;
class QPrintPreviewWidget;

namespace zandor::platform {

class ReportEngine;

class ReportPreview : public QDialog {
  Q_OBJECT
 public:
  ReportPreview(ReportEngine& engine, QWidget* parent = nullptr);
  bool printed() const { return printed_; }

 public slots:
  void printReport();
  void exportPdf();
  void nextPage();
  void previousPage();

 private:
  void updatePageLabel();
  ReportEngine& engine_;
  QPrinter printer_;
  QPrintPreviewWidget* view_;
  QLabel* pageLabel_;
  bool printed_ = false;
};

}  // namespace zandor::platform
