#pragma once
#include <QDateTime>
// The catalogue exchange dialog: export of new books, import on a worker
// thread (own connection) with progress and a stop button.
#include <QFuture>
#include <QString>
#include <atomic>
#include <memory>

#include "foundation/RootForms.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QTimeEdit;

class TFBas_Bookimp : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFBas_Bookimp(QWidget* parent = nullptr);
  ~TFBas_Bookimp() override;

  QDateEdit* dtFrom;
  QTimeEdit* tmFrom;
  QCheckBox* cbxFrom;
  QDateEdit* dtTo;
  QTimeEdit* tmTo;
  QCheckBox* cbxTo;
  QLineEdit* edtIdFrom;
  QLineEdit* edtIdTo;
  QPushButton* btnQry;
  QTableView* DBGrid1;
  QLabel* LabCount;
  QPushButton* btnexport;
  QCheckBox* cbxBookBip;
  QPushButton* btnimport;
  QPushButton* btnStop;
  QListWidget* ListStatus;
  QPushButton* btnClose;

  bool btnQryClick();
  bool btnexportClick();
  // Starts the import of `file` (chosen by btnimportClick).
  bool StartImport(const QString& file);
  bool btnimportClick();
  void btnStopClick();
  bool IsImporting() const { return importing_; }
  // Waits for a running import (tests, closing).
  void WaitForImport();

 protected:
  void done(int r) override;

 private:
  void addStatus(const QString& line);
  void importFinished(bool ok, bool cancelled, const QString& error);

  QSqlQueryModel* model_;
  bool queried_ = false;
  // What the grid lists was asked with this range: the export writes the
  // listed books and moves the next start to this end, whatever the boxes
  // say since.
  QDateTime listedTo_;
  bool importing_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_;
  QFuture<void> worker_;
};
