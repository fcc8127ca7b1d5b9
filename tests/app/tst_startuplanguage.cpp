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
#include "foundation/FileChooser.h"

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
    QFile file(dir.filePath("图书资料.ddt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // the chooser the program shows for an open request
    const std::unique_ptr<QFileDialog> dlg = zandor::fileDialog({"打开", dir.path(), "*.ddt"}, nullptr);
    QFileDialog& d = *dlg;
    d.setOption(QFileDialog::DontUseNativeDialog);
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
    // the date column in the program's Chinese, whatever the environment's
    // locale (these tests run in C)
    const QModelIndex source = model->index(file.fileName());
    QTRY_VERIFY(model->lastModified(source).isValid());
    QVERIFY(d.proxyModel());
    const QString shown = d.proxyModel()->mapFromSource(source).siblingAtColumn(3).data().toString();
    QCOMPARE(shown, QLocale(QLocale::Chinese, QLocale::China).toString(model->lastModified(source), QLocale::ShortFormat));
    QVERIFY2(!shown.contains(QRegularExpression("[A-Za-z]")), qPrintable(shown));
  }
};

QTEST_MAIN(TstStartupLanguage)
#include "tst_startuplanguage.moc"
