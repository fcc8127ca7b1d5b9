/*
 * Drives the real message, input and choice dialogs and checks the answers their callers get. Each
 * dialog case hands whenModal a handler first and then makes the call that blocks: the handler
 * reads the dialog and closes it, which lets the call return. What it read goes into locals
 * captured by reference, which are compared only once the call is back. The last case opens no
 * dialog and asks the installed translations directly.
 */
#include <QtTest>

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "foundation/Messages.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;

// The interactive dialogs of the seam, as a clerk sees them: Chinese buttons
// whatever Qt's own translation files say.
class TstMessages : public QObject {
  Q_OBJECT

  static QStringList buttonTexts(QWidget* w) {
    QStringList texts;
    for (auto* b : w->findChildren<QPushButton*>())
      if (b->isVisible() || !b->isHidden()) texts << b->text();
    // Sorting by code unit frees the expected lists from the button order, which differs by
    // platform: 取 (53D6) comes before 否 (5426), and that before 是 (662F).
    texts.sort();
    return texts;
  }

 private Q_SLOTS:
  void questionButtons() {
    QStringList seen;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      seen = buttonTexts(box);
      box->button(QMessageBox::No)->click();
    });
    QVERIFY(!AskYesNo(QStringLiteral("是否保存数据？")));
    QCOMPARE(seen, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));

    whenModal<QMessageBox>([&](QMessageBox* box) {
      seen = buttonTexts(box);
      box->button(QMessageBox::Cancel)->click();
    });
    QCOMPARE(AskYesNoCancel(QStringLiteral("退出？")), 2);
    QCOMPARE(seen, (QStringList{QStringLiteral("取消"), QStringLiteral("否"), QStringLiteral("是")}));

    whenModal<QMessageBox>([&](QMessageBox* box) {
      seen = buttonTexts(box);
      box->button(QMessageBox::Ok)->click();
    });
    ShowInfo(QStringLiteral("操作成功!"));
    QCOMPARE(seen, QStringList{QStringLiteral("确定")});
  }

  void inputButtonsAndValue() {
    QStringList seen;
    whenModal<QInputDialog>([&](QInputDialog* dlg) {
      seen = buttonTexts(dlg);
      dlg->setTextValue(QStringLiteral("abc"));
      dlg->accept();
    });
    QString value = QStringLiteral("x");
    QVERIFY(InputQuery(QStringLiteral("密码"), QStringLiteral("请输入："), value));
    QCOMPARE(value, QStringLiteral("abc"));
    QCOMPARE(seen, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));

    whenModal<QInputDialog>([](QInputDialog* dlg) { dlg->reject(); });
    QVERIFY(!InputQuery(QStringLiteral("密码"), QStringLiteral("请输入："), value));
    // value still holds the "abc" of the accepted round, so this shows that a rejected dialog
    // leaves the caller's text alone.
    QCOMPARE(value, QStringLiteral("abc"));
  }

  // A choice offers the items, proposes the current value (else the first)
  // and takes nothing typed.
  void choiceOffersItems() {
    QStringList items;
    QString proposed;
    // Starts as true so that the check for false below fails if the handler never ran.
    bool editable = true;
    whenModal<QInputDialog>([&](QInputDialog* dlg) {
      items = dlg->comboBoxItems();
      proposed = dlg->textValue();
      editable = dlg->isComboBoxEditable();
      dlg->setTextValue(QStringLiteral("乙库"));
      dlg->accept();
    });
    // This text is neither of the items, so the proposal has to fall back to the first, 甲库.
    QString value = QStringLiteral("not-listed");
    QVERIFY(ChooseItem(QStringLiteral("选择"), QStringLiteral("数据库："), {QStringLiteral("甲库"), QStringLiteral("乙库")}, value));
    QCOMPARE(items, (QStringList{QStringLiteral("甲库"), QStringLiteral("乙库")}));
    QCOMPARE(proposed, QStringLiteral("甲库"));
    QVERIFY(!editable);
    QCOMPARE(value, QStringLiteral("乙库"));
  }

  void qtStandardDialogsInChinese() {
    QVERIFY(zandor::installChineseTranslations());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  }
};

QTEST_MAIN(TstMessages)
#include "tst_messages.moc"
