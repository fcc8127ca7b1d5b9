#pragma once
// The data dump window: chosen tables go into the dump database and come
// back from it. The rules are DataDump's; the window keeps the operator's
// choice in SYS_TABLEDE and opens (or makes) the dump database on the first
// command that needs it.
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

#include "foundation/RootForms.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTimeEdit;

namespace zandor::admin {
class DataDump;
}

class TFPubDataTrans : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFPubDataTrans(QWidget* parent = nullptr);
  ~TFPubDataTrans() override;

  QDateEdit* DatePicker1;
  QTimeEdit* DTime1;
  QDateEdit* DatePicker2;
  QTimeEdit* DTime2;
  QList<QCheckBox*> TableBoxes;
  QCheckBox* cbxAll1;
  QCheckBox* cbxAll2;
  QCheckBox* cbxAll3;
  QPushButton* btnDelAll;
  QPushButton* btnTransOut;
  QPushButton* btnTransIn;
  QPushButton* BitBtn2;
  QPushButton* BitBtn1;
  QListWidget* ListBoxTrans;
  QLabel* LabDump;
  QLabel* LabHelp;  // the three steps of a transfer

  QCheckBox* box(const QString& name) const;
  // The tables a box chooses.
  static QStringList tablesOf(const QString& box);

  bool btnDelAllClick();
  bool btnTransOutClick();
  bool btnTransInClick();
  void BitBtn2Click();

  // The dump database's connection name (tests read it there).
  QString dumpConnection() const { return connection_; }

 protected:
  void FormShow() override;

 private:
  bool ensureDump();
  bool transfer(bool out);

  bool started_ = false;
  QString connection_;
  QString dumpName_;
  // The end of the time window as the window last set it; while the clerk
  // leaves it so, every run ends at its own start.
  QDateTime shownEnd_;
  std::unique_ptr<zandor::admin::DataDump> dump_;
};
