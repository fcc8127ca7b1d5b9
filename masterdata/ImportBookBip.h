#pragma once
// The import of an outside catalogue's Access file into the reference
// catalogue, on a worker thread (own connection) with progress and a stop
// button. The rules are BookBipImport's.
#include <QFuture>
#include <QString>
#include <atomic>
#include <memory>

#include "foundation/RootForms.h"

class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;

class TFImportBookBip : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFImportBookBip(QWidget* parent = nullptr);
  ~TFImportBookBip() override;

  QTabWidget* PageControl1;
  QLineEdit* edtDataFile;
  QPushButton* btnBrowse;
  QLineEdit* edtSystemDb;  // the outside program's Access system database
  QPushButton* btnBrowseSystemDb;
  QPushButton* btn_Ok;
  QPushButton* btn_Stop;
  QPushButton* btn_Close;
  QProgressBar* ProgressBar1;
  QListWidget* ListStatus;

  bool btn_OkClick();
  void btn_StopClick();
  bool IsImporting() const { return importing_; }
  void WaitForImport();

 protected:
  void done(int r) override;

 private:
  void finished(bool ok, bool stopped, qint64 added, qint64 skipped, const QString& error);

  bool importing_ = false;
  std::shared_ptr<std::atomic<bool>> stop_;
  QFuture<void> worker_;
};
