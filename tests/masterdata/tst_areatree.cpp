// The area window: keys and codes of new areas, the save and delete rules,
// the narrowed tree of a condition query, and the picker as other windows
// use it (a pick hands over name and code, leaving hands over nothing).
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/AreaPicker.h"
#include "foundation/DataModule.h"
#include "foundation/QueryDialog.h"
#include "masterdata/AreaTreeFrm.h"
#include "masterdata/MasterdataForms.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

namespace {
// Typed as an input method does it, so the window sees an edit.
void typeText(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QInputMethodEvent e;
  e.setCommitString(text);
  QApplication::sendEvent(edit, &e);
}

int addArea(TF_tree& w, int parent, const QString& name, const QString& zip = QString()) {
  if (parent == 0) {
    w.ToolButton1Click();
  } else {
    w.selectArea(parent);
    w.ToolButton5Click();
  }
  w.edtAreaName->setText(name);
  w.edtZip->setText(zip);
  if (!w.btnSaveClick() || !w.currentArea()) return -1;
  return w.currentArea()->key;
}

QStringList names(const TF_tree& w) {
  QStringList out;
  for (const auto& a : w.tree().areas()) out << a.name;
  out.sort();
  return out;
}
}  // namespace

class TstAreaTree : public DbTestBase {
  Q_OBJECT

  int count(const QString& where = "true") { return db_->scalar("select count(*) from bas_area where " + where).toInt(); }

 private Q_SLOTS:
  void init() {
    startCase();
    AppState().OperatorID = "01";
  }
  void cleanup() { endCase(); }

  void keysAndCodes() {
    TF_tree w;
    w.show();
    QCOMPARE(w.windowTitle(), QString("地区资料"));
    QCOMPARE(w.width(), 400);
    QVERIFY(w.tree().isEmpty());
    const int gd = addArea(w, 0, "广东");
    QCOMPARE(gd, 1);
    const int gz = addArea(w, gd, "广州", "510000");
    QCOMPARE(gz, 2);
    QCOMPARE(w.edtParentName->text(), QString("广东"));
    QCOMPARE(db_->scalar("select parent || '/' || zip || '/' || allowuse from bas_area where key1 = 2").toString(),
             QString("1/510000/1"));
    QCOMPARE(addArea(w, 0, "湖南"), 3);

    // Keys come from the table's identity: a deleted last key is not drawn again.
    const int cs = addArea(w, 3, "长沙");
    QCOMPARE(cs, 4);
    ui_->pushButton(BtnOk);
    w.selectArea(cs);
    w.ToolButton3Click();
    QCOMPARE(count("key1 = 4"), 0);
    QCOMPARE(addArea(w, 3, "株洲"), 5);

    w.selectArea(gz);
    w.TreeDblClick();
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(w.Cat(), QString("1-2-"));
    QCOMPARE(w.PickedName(), QString("广州").leftJustified(30));
    TF_tree top;
    top.show();
    top.selectArea(3);
    top.btnPick->click();
    QCOMPARE(top.Cat(), QString("3-"));
    QCOMPARE(top.property("PickedName").toString().trimmed(), QString("湖南"));
    QCOMPARE(ui_->count(), 1);  // only the delete's confirmation
  }

  void saveRules() {
    TF_tree w;
    w.show();
    w.ToolButton5Click();
    QCOMPARE(ui_->last(), QString("当前没有父类"));
    QCOMPARE(w.state(), zandor::EditState::Browse);

    const int gd = addArea(w, 0, "广东");
    const int gz = addArea(w, gd, "广州");
    QVERIFY(gz > 0);

    // An empty or repeated name is refused and the entries stay for another try.
    w.ToolButton1Click();
    QVERIFY(w.btnSave->isEnabled() && w.btnCancel->isEnabled());
    w.edtAreaName->setText("  ");
    QVERIFY(!w.btnSaveClick());
    QCOMPARE(ui_->last(), QString("地区不可为空"));
    QCOMPARE(ui_->captions.last(), QString("提示"));
    w.edtAreaName->setText(" 广州 ");
    w.edtZip->setText("1");
    QVERIFY(!w.btnSaveClick());
    QCOMPARE(ui_->last(), QString("地区名称不要重复"));
    QCOMPARE(w.state(), zandor::EditState::Insert);
    QCOMPARE(w.edtZip->text(), QString("1"));
    w.ToolButton1Click();
    QCOMPARE(ui_->last(), QString("请保存当前内容"));
    w.btnCancelClick();
    QCOMPARE(w.state(), zandor::EditState::Browse);
    QVERIFY(!w.btnSave->isEnabled());
    QCOMPARE(count(), 2);

    // Renaming keeps the key, so sub-areas and stored codes stay valid; an
    // edit that keeps its own name is no repeat.
    w.selectArea(gd);
    typeText(w.edtAreaName, "广东省");
    QCOMPARE(w.state(), zandor::EditState::Modify);
    QVERIFY(w.btnSaveClick());
    QCOMPARE(db_->scalar("select areaname from bas_area where key1 = ?", {gd}).toString(), QString("广东省"));
    w.selectArea(gd);
    typeText(w.edtZip, "520000");
    QVERIFY(w.btnSaveClick());
    QCOMPARE(count(), 2);
    w.selectArea(gz);
    QCOMPARE(w.edtParentName->text(), QString("广东省"));
    QCOMPARE(w.tree().code(*w.currentArea()), QString("1-2-"));
  }

  void deleteRules() {
    TF_tree w;
    w.show();
    const int top = addArea(w, 0, "P");
    const int city = addArea(w, top, "City");
    const int a = addArea(w, city, "A-district");
    const int b = addArea(w, city, "B-district");
    const int c = addArea(w, city, "C-district");

    w.selectArea(top);
    w.ToolButton3Click();
    QCOMPARE(ui_->last(), QString("省级以上不能删除!"));
    w.selectArea(city);
    w.ToolButton3Click();
    QCOMPARE(ui_->last(), QString("该地区下还有下级地区，请先删除下级地区！"));
    QCOMPARE(count(), 5);

    // Declined: nothing happens.
    w.selectArea(b);
    ui_->pushButton(BtnCancel);
    w.ToolButton3Click();
    QCOMPARE(ui_->last(), QString("你确定删除这一条记录吗？"));
    QCOMPARE(count(), 5);

    // The tree then shows the next sibling, after the last one the one
    // before, and the parent when none is left.
    ui_->pushButton(BtnOk);
    w.ToolButton3Click();
    QCOMPARE(w.currentArea()->key, c);
    ui_->pushButton(BtnOk);
    w.ToolButton3Click();
    QCOMPARE(w.currentArea()->key, a);
    ui_->pushButton(BtnOk);
    w.ToolButton3Click();
    QCOMPARE(w.currentArea()->key, city);
    QCOMPARE(count(), 2);
    // A city without districts may go now.
    ui_->pushButton(BtnOk);
    w.ToolButton3Click();
    QCOMPARE(count(), 1);
  }

  void conditionQueryKeepsProvinces() {
    TF_tree w;
    w.show();
    const int gd = addArea(w, 0, "广东");
    addArea(w, gd, "广州", "510000");
    addArea(w, gd, "深圳", "518000");
    const int hn = addArea(w, 0, "湖南");
    addArea(w, hn, "长沙", "410000");
    whenModal<TF_query>([](TF_query* q) {
      q->PnlQuery1->Combobox1->setCurrentText("邮编");
      q->PnlQuery1->Combobox2->setCurrentText("=");
      q->PnlQuery1->MaskEdit1->setText("510000");
      q->BitBtn1Click();
    });
    w.N1Click();
    QCOMPARE(names(w), QStringList({"广东", "广州", "湖南"}));
    QCOMPARE(w.Tree->topLevelItemCount(), 2);
    // A new area is saved into the narrowed tree, which is read again as it was asked for.
    addArea(w, hn, "株洲", "412000");
    QCOMPARE(names(w), QStringList({"广东", "广州", "湖南"}));
    whenModal<TF_query>([](TF_query* q) { q->BitBtn3Click(); });
    w.N1Click();
    QCOMPARE(w.tree().areas().size(), 6);
  }

  // The picker as the master windows use it: a pick hands over name and
  // code; "退出&Q", Escape and the close box hand over nothing, so the
  // caller's record keeps its area.
  void pickerProtocol() {
    registerMasterdataForms();
    {
      TF_tree w;
      const int gd = addArea(w, 0, "广东");
      addArea(w, gd, "广州");
    }
    whenModal<TF_tree>([](TF_tree* t) {
      QCOMPARE(t->TableName(), QString("bas_area"));
      t->selectArea(2);
      t->btnPick->click();
    });
    auto pick = PickArea();
    QVERIFY(pick);
    QCOMPARE(pick->name, QString("广州"));
    QCOMPARE(pick->code, QString("1-2-"));

    whenModal<TF_tree>([](TF_tree* t) { t->ToolButton4->click(); });
    QVERIFY(!PickArea());
    whenModal<TF_tree>([](TF_tree* t) { QTest::keyClick(t, Qt::Key_Escape); });
    QVERIFY(!PickArea());
    whenModal<TF_tree>([](TF_tree* t) { t->close(); });
    QVERIFY(!PickArea());

    // Only the area table can be shown.
    TF_tree w;
    w.setProperty("TableName", "sys_operator");
    QCOMPARE(w.TableName(), QString("bas_area"));
  }
};

QTEST_MAIN(TstAreaTree)
#include "tst_areatree.moc"
