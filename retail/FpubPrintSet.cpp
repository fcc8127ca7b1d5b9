/*
 * Builds the window that edits this workstation's printer, drawer and display settings. The
 * constructor lays out the widgets, connects the buttons and then fills the boxes from the stored
 * values. The list and file buttons change only what the boxes show. Nothing is stored until
 * btnSaveClick, which writes the printer choice first, then the device paths, and closes the
 * window as accepted.
 */
#include "retail/FpubPrintSet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/Messages.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"
#include "retail/TillDevices.h"

namespace zandor::retail {

TFpubPrintSet::TFpubPrintSet(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FpubPrintSet"));
  setWindowTitle(QStringLiteral("打印机选择"));
  auto* root = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  cbxMoneyBox = new QCheckBox(QStringLiteral("使用钱箱"), this);
  cbxUsbPrint = new QCheckBox(QStringLiteral("使用USB小票机"), this);
  cbxLocalCom = new QCheckBox(QStringLiteral("使用远程版顾显"), this);
  cbPrinter = new QComboBox(this);
  // Must stay editable: the list is empty until btnListClick, and setCurrentText on a fixed list
  // ignores a name it does not hold, so the stored printer would not show.
  cbPrinter->setEditable(true);
  btnList = new QPushButton(QStringLiteral("显示所有打印机"), this);
  edtFile = new QLineEdit(this);
  auto* btnFile = new QPushButton(QStringLiteral("..."), this);
  btnFile->setToolTip(QStringLiteral("指定位置"));
  edtPort = new QLineEdit(this);
  edtCom1 = new QLineEdit(this);
  edtCom2 = new QLineEdit(this);
  auto* printerRow = new QHBoxLayout;
  printerRow->addWidget(cbPrinter, 1);
  printerRow->addWidget(btnList);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edtFile, 1);
  fileRow->addWidget(btnFile);
  form->addRow(cbxMoneyBox);
  form->addRow(cbxUsbPrint);
  form->addRow(QStringLiteral("USB打印机为(必须要选)："), printerRow);
  form->addRow(new QLabel(QStringLiteral("有驱动的小票打印机都可这样使用(通过驱动打印到端口)，"
                                         "小票打印机必须是带中文字库的机型。"),
                          this));
  form->addRow(QStringLiteral("小票打印机端口："), edtPort);
  form->addRow(QStringLiteral("顾显串口1(COM1)："), edtCom1);
  form->addRow(QStringLiteral("顾显串口2(COM2)："), edtCom2);
  form->addRow(cbxLocalCom);
  form->addRow(QStringLiteral("远程顾显文件："), fileRow);
  root->addLayout(form);
  auto* buttons = new QHBoxLayout;
  btnSave = new QPushButton(QStringLiteral("选取保存退出"), this);
  btnCancel = new QPushButton(QStringLiteral("不保存退出"), this);
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  connect(btnList, &QPushButton::clicked, this, &TFpubPrintSet::btnListClick);
  connect(btnFile, &QPushButton::clicked, this, &TFpubPrintSet::btnFileClick);
  connect(btnSave, &QPushButton::clicked, this, &TFpubPrintSet::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  const PrinterChoice c = readPrinterChoice();
  cbxMoneyBox->setChecked(c.useMoneyBox);
  cbxUsbPrint->setChecked(c.useUsbPrint);
  cbxLocalCom->setChecked(c.useLocalCom);
  cbPrinter->setCurrentText(c.printer);
  edtFile->setText(c.comPortFile);
  // Saving writes these three texts back to PrnPort, ComDev1 and ComDev2 even when the user left
  // them untouched, unless a box is blank.
  edtPort->setText(receiptPort());
  edtCom1->setText(comDevicePath(1));
  edtCom2->setText(comDevicePath(2));
}

// When printers are found, the first one replaces the name in the box, so a different stored
// printer has to be picked again before saving.
void TFpubPrintSet::btnListClick() {
  cbPrinter->clear();
  cbPrinter->addItems(zandor::platform::printerNames());
  if (cbPrinter->count() > 0) cbPrinter->setCurrentIndex(0);
}

void TFpubPrintSet::btnFileClick() {
  const QString f = ChooseOpenFile(QStringLiteral("选文件"), QStringLiteral("temp_file.ini"), QStringLiteral("*.ini (*.ini)"));
  // An empty result keeps the path already in the box.
  if (!f.isEmpty()) edtFile->setText(f);
}

void TFpubPrintSet::btnSaveClick() {
  PrinterChoice c;
  c.useMoneyBox = cbxMoneyBox->isChecked();
  c.useUsbPrint = cbxUsbPrint->isChecked();
  c.useLocalCom = cbxLocalCom->isChecked();
  c.printer = cbPrinter->currentText();
  c.comPortFile = edtFile->text();
  savePrinterChoice(c);
  // A blank box leaves the stored path as it was, so a path can be changed here but not cleared; "
  // COM3 " is stored as "COM3". The printer name and display file above go out untrimmed, even
  // when empty.
  auto keep = [&](const settings::Setting& s, QLineEdit* e) {
    if (!e->text().trimmed().isEmpty()) settings::setSettingText(s, e->text().trimmed());
  };
  keep(settings::PrnPort, edtPort);
  keep(settings::ComDev1, edtCom1);
  keep(settings::ComDev2, edtCom2);
  accept();
}

}  // namespace zandor::retail
