#pragma once
// The question asked for each unpacked file that is already there: overwrite
// it, keep the file there, or stop unpacking.
#include "admin/TemplateArchive.h"
#include "foundation/RootForms.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TFBackOverride : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFBackOverride(QWidget* parent = nullptr);

  QLabel* Label1;    // "恢复文件名："
  QLabel* LabFile;   // the file's name
  QPushButton* btnYes;
  QPushButton* btnNo;
  QPushButton* btnCancel;
  QCheckBox* cbxNoAsk;  // "不再提示": not offered, unticked at each showing

  // Shows the question for `fileName`; Escape and the close box stop.
  zandor::admin::OverwriteAnswer Ask(const QString& fileName);
  // A dialog of its own for one question (the `ask` of UnpackTemplateArchive).
  static zandor::admin::OverwriteAnswer AskFor(const QString& fileName, QWidget* parent = nullptr);

 private:
  zandor::admin::OverwriteAnswer answer_ = zandor::admin::OverwriteAnswer::Stop;
};
