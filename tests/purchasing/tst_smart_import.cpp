// Lines that come into a goods receipt from outside the window: clipboard
// rows carrying the line's own texts, and the smart workbook import.
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PurchasingForms.h"
#include "reports/PubBookClipFrm.h"
#include "reports/ReportForms.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::reports;
using namespace zandor::test;

class TstSmartImport : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  TestDatabase* db_ = nullptr;
  ScriptedResponder* ui_ = nullptr;

  // A goods receipt from S1 being entered, opened as the main window would.
  static TPUR_LoadingFrm* newReceipt() {
    auto* w = qobject_cast<TPUR_LoadingFrm*>(ShowOrCreateForm("TPUR_LoadingFrm"));
    if (!w) return nullptr;
    w->acInsert->trigger();
    w->wwDBProvide->setText("S1");
    Q_EMIT w->wwDBProvide->editingFinished();
    return w;
  }

 private Q_SLOTS:
  void initTestCase() {
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    registerPurchasingForms();
    registerReportForms();
  }
  void init() {
    AppState() = TAppState();
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    QVERIFY(prepareBillFixture(*db_));
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01') on conflict do nothing"));
    testContext("01");
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().LibNoFree = true;
    AppState().UseIsbn13Flag = true;
    ui_ = new ScriptedResponder;
  }
  void cleanup() {
    for (const char* cls : {"TPUR_LoadingFrm", "TF_pubBookClipFrm", "TFpubBillFromExcel"})
      delete FindForm(QString::fromLatin1(cls));
    delete ui_;
    delete db_;
  }

  void clipboardRowKeepsTheLineTexts() {
    auto* a = newReceipt();
    QVERIFY(a);
    QVERIFY(a->AddBookLine(1, 3));
    QVERIFY(a->AddBookLine(2, 2));
    a->Document()->setLineValue(0, "FSTR2", "甲一");
    a->Document()->setLineValue(0, "FSTR3", "乙一");
    a->Document()->setLineValue(0, "DREMARK", "先到先发");
    AppState().DefaultClipName = "A";
    a->btnBookClipClick();
    auto* clip = qobject_cast<TF_pubBookClipFrm*>(FindForm("TF_pubBookClipFrm"));
    QVERIFY(clip);
    clip->DBCbxClipName->setCurrentText("A");
    QVERIFY(clip->acCopyExecute());
    QCOMPARE(db_->scalar("select string_agg(book_id || ':' || coalesce(fstr2, '-') || ':' || coalesce(fstr3, '-') || ':' || "
                         "coalesce(dremark, '-'), ',' order by self_addid) from pub_copydetail where item_name = 'A'")
                 .toString(),
             QString("1:甲一:乙一:先到先发,2:-:-:-"));
    delete a;

    // pasted into another receipt and saved: the texts reach its lines
    auto* b = newReceipt();
    QVERIFY(b);
    QVERIFY(clip->ReloadLines());
    clip->cbxMultiSel->setChecked(false);
    QCOMPARE(clip->btnCopy1Click(), 1);
    QCOMPARE(b->Document()->lineValue(0, "BOOK_ID").toInt(), 1);
    QCOMPARE(b->Document()->lineValue(0, "DREMARK").toString(), QString("先到先发"));
    QVERIFY(b->acSaveExecute());
    QCOMPARE(db_->scalar("select fstr2 || ':' || fstr3 || ':' || dremark || ':' || number from pur_loaddetail "
                         "where order_no = ?",
                         {b->CurBillNo})
                 .toString(),
             QString("甲一:乙一:先到先发:3"));
  }
};

QTEST_MAIN(TstSmartImport)
#include "tst_smart_import.moc"
