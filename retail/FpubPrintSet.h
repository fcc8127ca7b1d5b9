#pragma once
// The printer choice window "打印机选择": where this workstation's receipt
// printer, cash drawer and customer display are, kept in vavidiz.ini.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/RootForms.h"

namespace zandor::retail {

class TFpubPrintSet : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFpubPrintSet(QWidget* parent = nullptr);
  void btnListClick();
  void btnFileClick();
  void btnSaveClick();

  QCheckBox* cbxMoneyBox;
  QCheckBox* cbxUsbPrint;
  QCheckBox* cbxLocalCom;
  QComboBox* cbPrinter;
  QLineEdit* edtFile;
  QLineEdit* edtPort;   // receipt printer device of the printer channel (prnport)
  QLineEdit* edtCom1;   // display port 1 (comdev1)
  QLineEdit* edtCom2;   // display port 2 (comdev2)
  QPushButton* btnList;
  QPushButton* btnSave;
  QPushButton* btnCancel;
};

}  // namespace zandor::retail

using zandor::retail::TFpubPrintSet;
