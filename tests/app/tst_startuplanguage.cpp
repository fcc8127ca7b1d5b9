// Qt's own dialogs after the program's start-up set-up: the message box's
// standard buttons and the file chooser (its captions, buttons, columns and
// the type names of its list) speak Chinese.
#include <QAbstractFileIconProvider>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QtTest>

#include "app/Startup.h"

class TstStartupLanguage : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetUpChinese(); }

  void messageBoxButtons() {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QString("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("取消"));
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QString("是(&Y)"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QString("否(&N)"));
  }

  void fileChooser() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("书目"));
    QFileDialog d(nullptr, "打开", dir.path());
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setFileMode(QFileDialog::ExistingFile);
    QStringList labels;
    for (auto* l : d.findChildren<QLabel*>()) labels << l->text();
    QVERIFY2(labels.contains("查找范围：") && labels.contains("文件类型："), qPrintable(labels.join(",")));
    auto* buttons = d.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QString("打开(&O)"));
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QString("取消"));
    auto* model = d.findChild<QFileSystemModel*>();
    QVERIFY(model);
    QStringList columns;
    for (int c = 0; c < 4; ++c) columns << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(columns, QStringList({"名称", "体积", "类型", "修改日期"}));
    // the type column of the list: a folder, and a file of no known type
    QCOMPARE(QAbstractFileIconProvider().type(QFileInfo(dir.filePath("书目"))), QString("文件夹"));
    QCOMPARE(QMimeDatabase().mimeTypeForName("application/octet-stream").comment(), QString("未知"));
  }
};

QTEST_MAIN(TstStartupLanguage)
#include "tst_startuplanguage.moc"
