// Combos bound to the data module's shared lookup lists: windows share one
// list, a row saved or deleted in a master window reaches the open combos
// at once, and a combo keeps its value and its own rows across the refresh.
#include <QComboBox>
#include <QSignalSpy>
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/LookupCombo.h"
#include "masterdata/BAS_OrgFrms.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::test;

namespace {
QStringList items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}
}  // namespace

class TstLookupCombos : public DbTestBase {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    startCase();
    logInAdmin();
  }
  void cleanup() { endCase(); }

  // Two warehouse windows offer the departments from one list; a department
  // added and deleted in the department window shows in both open windows
  // without reopening them, and their chosen department stays chosen.
  void masterWindowRefreshesOpenCombos() {
    auto lib1 = openOwned<TBAS_LibNoFrm>();
    auto lib2 = openOwned<TBAS_LibNoFrm>();
    QVERIFY(BoundLookup(lib1->DBcbxStoreNo));
    QCOMPARE(BoundLookup(lib1->DBcbxStoreNo), DM().StoreList());
    QCOMPARE(BoundLookup(lib2->DBcbxStoreNo), DM().StoreList());
    QCOMPARE(items(lib1->DBcbxStoreNo), QStringList{"01"});

    lib1->acInsert->trigger();
    lib1->DBcbxStoreNo->setCurrentText("01");
    QSignalSpy changed(lib1->DBcbxStoreNo, &QComboBox::currentTextChanged);

    auto dep = openOwned<TBAS_DepartmentFrm>();
    dep->acInsert->trigger();
    typeInto(dep->DBEdtStoreNo, "00");  // sorts before the chosen one
    typeInto(dep->DBEdtStoreName, "东门店");
    QVERIFY(dep->acSaveExecute());
    for (auto* lib : {lib1.get(), lib2.get()}) QCOMPARE(items(lib->DBcbxStoreNo), (QStringList{"00", "01"}));
    QCOMPARE(lib1->DBcbxStoreNo->currentText(), QString("01"));
    QCOMPARE(changed.count(), 0);  // nothing to tell the window's record
    QCOMPARE(lib1->EditMode(), zandor::EditState::Insert);

    QVERIFY(dep->LocateKey("00"));
    ui_->pushButton(BtnYes);
    dep->acDelete->trigger();
    QCOMPARE(scalar("select count(*) from bas_department where store_no = '00'").toInt(), 0);
    for (auto* lib : {lib1.get(), lib2.get()}) QCOMPARE(items(lib->DBcbxStoreNo), QStringList{"01"});
    QCOMPARE(lib1->DBcbxStoreNo->currentText(), QString("01"));
    lib1->asCancelDS->trigger();
  }

  // A combo's own rows (the empty "any" row, a value the list lacks) stay
  // where the window put them across a refresh; a value the list gains is
  // shown once; a fixed combo whose value left the list shows nothing.
  void ownRowsAndValuesAcrossARefresh() {
    QComboBox filter, fixed;
    fixed.setEditable(false);
    BindLookup(&filter, DM().DictList("BUSI_CLASS"), "KEY_WORD", true);
    BindLookup(&fixed, DM().DictList("BUSI_CLASS"), "key_word");
    QCOMPARE(BoundLookup(&filter), BoundLookup(&fixed));
    QCOMPARE(items(&filter), QStringList{""});
    filter.addItem("旧类");  // the value of an old record
    filter.addItem("杂志");
    filter.setCurrentText("杂志");

    QVERIFY(db_->exec("insert into pub_dict (name, key_word, key_id) values ('BUSI_CLASS', '文学', 1), "
                      "('BUSI_CLASS', '杂志', 2)"));
    DM().RefreshLists("PUB_DICT");
    QCOMPARE(items(&filter), (QStringList{"", "文学", "杂志", "旧类"}));
    QCOMPARE(filter.currentText(), QString("杂志"));
    QCOMPARE(items(&fixed), (QStringList{"文学", "杂志"}));
    fixed.setCurrentText("文学");

    QVERIFY(db_->exec("delete from pub_dict where key_word = '文学'"));
    QSignalSpy changed(&fixed, &QComboBox::currentTextChanged);
    DM().RefreshLists("pub_dict");
    QCOMPARE(items(&fixed), QStringList{"杂志"});
    QCOMPARE(fixed.currentIndex(), -1);
    QCOMPARE(changed.count(), 1);
    // binding again drops what the window added for an earlier record
    BindLookup(&filter, DM().DictList("BUSI_CLASS"), "key_word", true);
    QCOMPARE(items(&filter), (QStringList{"", "杂志"}));
    filter.insertItem(0, "现金");  // put on top, it stays on top
    QCOMPARE(items(&filter), (QStringList{"现金", "", "杂志"}));
    QVERIFY(db_->exec("insert into pub_dict (name, key_word, key_id) values ('BUSI_CLASS', '教辅', 0)"));
    DM().RefreshLists("pub_dict");
    QCOMPARE(items(&filter), (QStringList{"现金", "", "教辅", "杂志"}));
  }
};

QTEST_MAIN(TstLookupCombos)
#include "tst_lookupcombos.moc"
