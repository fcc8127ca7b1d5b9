// The bill finder: every kind's two pages run, the area is a prefix on both
// pages, the date range is half-open, and a listed bill opens in the window
// of its kind (a return by its sign on the mixed entry).
#include <QSqlRecord>
#include <QtTest>

#include "documents/BillFind.h"
#include "documents/MDL_BillFrm.h"
#include "documents/BillPrinting.h"
#include "documents/PubFindBill.h"
#include "documents/PubFindBook.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "purchasing/PurchasingForms.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

namespace {
// The bill shown by the open window of class `cls`.
QString shownIn(const char* cls) {
  auto* w = qobject_cast<TMDL_BillFrm*>(FindForm(cls));
  return w ? w->CurBillNo : QString();
}
}  // namespace

class TstBillFinder : public BillTestBase {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerPurchasingForms();
  }
  void init() {
    startCase();
    logInAdmin(false);
    QVERIFY(db_->exec("update bas_provide set areacode = '3-7-' where client_no = 'S1'"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse, areacode) values ('S2', '远方', 1, '13-')"));
    QVERIFY(db_->exec(
        "insert into pur_loadmaster (order_no, ctype, client_id, order_date, book_sum, lib_no) values "
        "('L1', 'L', 'S1', '2006-05-31 23:59', 4, 1), ('L2', 'L', 'S2', '2006-06-01 00:00', 2, 1), "
        "('R1', 'R', 'S1', '2006-05-31 10:00', -3, 1), ('L3', 'L', 'S1', '2006-06-02 00:00', 1, 1)"));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, seq_no, fint4, book_id, number, lib_no) values "
                      "('L1', 1, 1, 1, 4, 1), ('L2', 1, 1, 2, 2, 1), ('R1', 1, 1, 1, -3, 1)"));
  }
  void cleanup() { endCase(); }

  void everyKindRunsOnBothPages() {
    TF_PubFindBill w;
    w.show();
    for (int kind = 0; kind < findBillKinds().size(); ++kind) {
      w.SetKind(kind);
      w.wwDBComDlgArea->setText("x");
      w.AreaCode = "3-";
      w.cbxOrder->setCurrentIndex(kind % 11);
      for (int page : {0, 1}) {
        w.PageControl1->setCurrentIndex(page);
        QVERIFY2(w.btnQueryClick(), qPrintable(QString("kind %1 page %2").arg(kind).arg(page)));
      }
    }
    QCOMPARE(ui_->texts, QStringList());
  }

  void areaIsAPrefixAndEndDateIsIncluded() {
    FindBillFilter f;
    f.from = QDate(2006, 5, 1);
    f.to = QDate(2006, 5, 31);
    f.areaCode = "3-";
    TF_PubFindBill w;
    w.show();
    w.DatePicker1->setDate(QDate(2006, 5, 1));
    w.DatePicker2->setDate(QDate(2006, 5, 31));
    w.wwDBComDlgArea->setText("区域");
    w.AreaCode = "3-";
    w.SetKind(8);
    QVERIFY(w.btnQueryClick());
    // 13- is not below 3-; 06-01 00:00 is after the last day
    QCOMPARE(w.BillModel()->rowCount(), 2);
    w.PageControl1->setCurrentIndex(1);
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.LineModel()->rowCount(), 2);
    w.AreaCode = "3-7-";
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.LineModel()->rowCount(), 2);
    w.DatePicker2->setDate(QDate(2006, 6, 1));
    w.AreaCode = "1";
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.LineModel()->rowCount(), 1);  // L2 of area 13-
  }

  void mixedEntryOpensByTheSign() {
    TF_PubFindBill w;
    w.show();
    w.FromDateCheck->setChecked(false);
    w.ToDateCheck->setChecked(false);
    w.SetKind(8);
    w.cbxOrder->setCurrentIndex(2);  // 单号
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.BillModel()->rowCount(), 4);
    const int r1 = 3;  // L1 L2 L3 R1
    QCOMPARE(w.BillModel()->index(r1, w.BillModel()->record().indexOf("order_no")).data().toString(), QString("R1"));
    w.OpenRow(r1);
    QCOMPARE(shownIn("TPUR_RejectFrm"), QString("R1"));
    w.OpenRow(0);
    QCOMPARE(shownIn("TPUR_LoadingFrm"), QString("L1"));
    delete FindForm("TPUR_RejectFrm");
    delete FindForm("TPUR_LoadingFrm");
    // retail bills are not opened
    w.SetKind(3);
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.BillModel()->rowCount(), 0);
  }

  // On opening the boxes offer their dictionaries, the warehouse box holds
  // the workstation's warehouse and the party list is the kind's, without
  // a click; a restore keeps what the clerk chose.
  void boxesAreFilledOnShow() {
    QVERIFY(db_->exec("insert into pub_dict (name, key_id, key_word) values ('CLIENT_CLASS', 901, '团购'), "
                      "('PROVIDE_CLASS', 902, '出版社')"));
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二仓', '01')"));
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, order_date, book_sum, lib_no) values "
                      "('L9', 'L', 'S1', '2006-05-30 10:00', 7, 2)"));
    AppState().DefaultLibNo = "1";
    TF_PubFindBill w;
    w.show();
    auto items = [](QComboBox* c) {
      QStringList out;
      for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
      return out;
    };
    QCOMPARE(w.cbxlibno->currentText(), QString("1"));
    QVERIFY(items(w.cbxlibno).contains("2"));
    QVERIFY(items(w.cbxclass).contains("团购"));
    QVERIFY(items(w.cbxclass).contains("出版社"));
    QVERIFY(items(w.cbxjxcmode).contains("现款"));
    QVERIFY(items(w.cbxOperator).contains(AppState().OperatorName));
    QCOMPARE(w.cbxOperator->currentText(), QString());
    QVERIFY(items(w.cbxclient_id).contains("S2-远方"));  // suppliers, the first kind's list
    QCOMPARE(w.cbxclient_id->currentIndex(), -1);

    // the warehouse box narrows the list until it is cleared
    w.FromDateCheck->setChecked(false);
    w.ToDateCheck->setChecked(false);
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.BillModel()->rowCount(), 3);  // L1 L2 L3 of warehouse 1
    w.cbxlibno->setCurrentText("2");
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.BillModel()->rowCount(), 1);

    w.cbxjxcmode->setCurrentText("记帐");
    w.hide();  // shown again: nothing starts over
    w.show();
    QCOMPARE(w.cbxlibno->currentText(), QString("2"));
    QCOMPARE(w.cbxjxcmode->currentText(), QString("记帐"));
  }

  void partyBoxCascade() {
    TF_PubFindBill w;
    w.show();
    w.SetKind(0);
    w.wwDBDlgClient->setText("远");
    QVERIFY(w.wwDBDlgClientKeyDown());
    QCOMPARE(w.wwDBDlgClient->text(), QString("S2"));
    QCOMPARE(w.cbxclient_id->currentText(), QString("S2-远方"));
    w.wwDBDlgClient->setText("zzz");
    QVERIFY(!w.wwDBDlgClientKeyDown());
    QCOMPARE(ui_->last(), QString("不存在此对方单位或已停用"));
  }

  void bookSearchHoldsAndPrintGetsTheAmounts() {
    QVERIFY(db_->exec("update pur_loaddetail set price = 10, discount = 0.6 where order_no = 'L2'"));
    if (!isFormRegistered("TF_PubFindBill")) registerFindBillForm();
    QVERIFY(InstallShippedTemplates(templateFolder()) >= 0);
    auto* w = qobject_cast<TF_PubFindBill*>(CreateForm("TF_PubFindBill", nullptr));
    QVERIFY(w);
    std::unique_ptr<TF_PubFindBill> owned(w);
    w->show();
    w->SetKind(0);
    w->PageControl1->setCurrentIndex(1);
    w->DatePicker1->setDate(QDate(2006, 5, 1));
    w->DatePicker2->setDate(QDate(2006, 6, 30));
    // 检索商品: the finder's pick fills and locks the book boxes
    whenModal<TF_PubFindBook>([](TF_PubFindBook* f) {
      f->edtISBN->setText("9787222222222");
      QVERIFY(f->btnQueryClick());
      QVERIFY(f->btnSelectClick(0));
    });
    w->btnSelBookClick();
    QCOMPARE(w->edtISBN->text(), QString("9787222222222"));
    QVERIFY(!w->edtISBN->isEnabled());
    // the title edited afterwards: the picked book still decides
    w->edtbook_name->setText("另一本");
    QVERIFY(w->btnQueryClick());
    QCOMPARE(w->LineModel()->rowCount(), 1);
    QCOMPARE(w->LineModel()->record(0).value("order_no").toString(), QString("L2"));

    int printed = 0;
    setReportOutput([&printed](platform::ReportEngine&, QWidget*) {
      ++printed;
      return platform::PrintResult::Printed;
    });
    QVERIFY(w->btnPrintClick());
    QStringList fields;
    QVector<QVariantList> rows;
    w->PrintRows(fields, rows);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(fields.indexOf("money_m")).toString(), QString("20"));
    QCOMPARE(rows[0].value(fields.indexOf("money_s")).toString(), QString("12"));
    // the bill list page prints through its own template
    w->PageControl1->setCurrentIndex(0);
    QVERIFY(w->btnQueryClick());
    QVERIFY(w->btnPrintClick());
    setReportOutput(nullptr);
    QCOMPARE(printed, 2);
    QCOMPARE(ui_->texts, QStringList());
  }
};

QTEST_MAIN(TstBillFinder)
#include "tst_bill_finder.moc"
