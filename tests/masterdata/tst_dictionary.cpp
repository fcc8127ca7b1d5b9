// The category dictionary window: one list at a time, the checks of a new
// or edited value, its log rows, rights, and the shared payment-way and
// settlement-mode lists re-read when the window closes.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "masterdata/SelfDefineTypeFrm.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

namespace {
QStringList lookupValues(TLookupQuery* q) {
  QStringList out;
  for (int r = 0; r < q->rowCount(); ++r) out << q->value(r, "key_word").toString();
  return out;
}
}  // namespace

class TstDictionary : public DbTestBase {
  Q_OBJECT

  static TF_Bas_SelfDefineType* openWindow(int list = 0) {
    auto* w = new TF_Bas_SelfDefineType;  // frees itself when closed
    w->show();
    w->selfType->setCurrentIndex(list);
    return w;
  }
  static bool add(TF_Bas_SelfDefineType* w, const QString& value) {
    w->acInsertExecute();
    if (w->EditMode() != zandor::EditState::Insert) return false;
    w->edtKeyWord->setText(value);
    return w->acSaveExecute();
  }
  QStringList values(const QString& list) {
    return db_->scalar("select string_agg(key_word, ',' order by key_id, zdrid) from pub_dict where name = ?", {list})
        .toString()
        .split(',', Qt::SkipEmptyParts);
  }
  int logs(const QString& type) {
    return db_->scalar("select count(*) from sys_lognew where op_type = ? and order_no = '' and op_name = '管理员'",
                       {type})
        .toInt();
  }

 private Q_SLOTS:
  void init() {
    startCase();
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    for (const char* r : {"BAS_SELFCLASS_IN", "BAS_SELFCLASS_MODI", "BAS_SELFCLASS_XLS"}) grant("01", r);
  }
  void cleanup() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed windows
    endCase();
  }

  void valuesPerList() {
    QPointer<TF_Bas_SelfDefineType> w = openWindow();
    QCOMPARE(w->windowTitle(), QString("自定义类别"));
    QCOMPARE(w->selfType->count(), 12);
    QCOMPARE(w->selfType->currentText(), QString("商品统计分类"));
    QCOMPARE(w->currentList(), QString("BUSI_CLASS"));

    QVERIFY(add(w, "文学"));
    QCOMPARE(w->EditMode(), zandor::EditState::Browse);
    QVERIFY(w->selfType->isEnabled());
    QCOMPARE(w->RecordCount(), 1);
    QCOMPARE(logs("新增"), 1);
    // The grid shows the values only; search and print are not offered.
    int shownColumns = 0;
    for (int c = 0; c < w->DBGridEh1->model()->columnCount(); ++c) shownColumns += !w->DBGridEh1->isColumnHidden(c);
    QCOMPARE(shownColumns, 1);
    QVERIFY(!w->acSearch->isVisible());
    QVERIFY(!w->acPrint->isVisible());

    // A value the list holds is refused, also with other blanks or case; the
    // entry stays for another try and the chooser stays locked.
    QVERIFY(!add(w, " 文学 "));
    QCOMPARE(ui_->last(), QString("该值已存在，请重新命名！"));
    QCOMPARE(ui_->captions.last(), QString("重复信息"));
    QCOMPARE(w->EditMode(), zandor::EditState::Insert);
    QVERIFY(!w->selfType->isEnabled());
    w->edtKeyWord->setText("Art");
    QVERIFY(w->acSaveExecute());
    QVERIFY(!add(w, "ART"));
    w->asCancelDSExecute();
    QVERIFY(!add(w, "   "));
    QCOMPARE(ui_->last(), QString("类别值为空，不能存盘！"));
    w->asCancelDSExecute();
    QCOMPARE(values("BUSI_CLASS"), QStringList({"文学", "Art"}));

    // The same value in another list is accepted; new values go to the end.
    w->selfType->setCurrentIndex(9);
    QCOMPARE(w->RecordCount(), 0);
    QVERIFY(add(w, "文学"));
    w->selfType->setCurrentIndex(8);
    QVERIFY(add(w, "支票"));
    QCOMPARE(values("JXCMODE_ID").last(), QString("支票"));
    QCOMPARE(logs("新增"), 4);
    w->close();
  }

  void shortLists_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("saved");
    QTest::newRow("transfer way, five characters") << 10 << "五个汉字啊" << true;
    QTest::newRow("transfer way, six characters") << 10 << "六个汉字啊啊" << false;
    QTest::newRow("rental way, ten letters") << 11 << "abcdefghij" << true;
    QTest::newRow("rental way, eleven letters") << 11 << "abcdefghijk" << false;
    QTest::newRow("other list, six characters") << 0 << "六个汉字啊啊" << true;
  }
  void shortLists() {
    QFETCH(int, list);
    QFETCH(QString, value);
    QFETCH(bool, saved);
    QPointer<TF_Bas_SelfDefineType> w = openWindow(list);
    QCOMPARE(add(w, value), saved);
    if (!saved) QCOMPARE(ui_->last(), QString("长度不能高于5个汉字！"));
    w->asCancelDSExecute();
    w->close();
  }

  void editDeleteAndRights() {
    QPointer<TF_Bas_SelfDefineType> w = openWindow(2);
    QVERIFY(add(w, "16开"));
    w->acEditExecute();
    QCOMPARE(w->EditMode(), zandor::EditState::Modify);
    w->edtKeyWord->setText("32开");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(values("BOOKSIZE"), QStringList{"32开"});
    QCOMPARE(logs("修改"), 1);
    // An edit that keeps the value finds it in the list and is refused.
    w->acEditExecute();
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->last(), QString("该值已存在，请重新命名！"));
    w->asCancelDSExecute();

    // Without the rights nothing starts; deleting is for "01" only.
    QVERIFY(db_->exec("insert into sys_operator (operator_id, operator_name, store_no) values ('02', '张三', '01')"));
    AppState().OperatorID = "02";
    ui_->clear();
    w->acInsertExecute();
    QCOMPARE(ui_->last(), QString("对不起，您没有这个权限！"));
    QCOMPARE(w->EditMode(), zandor::EditState::Browse);
    grant("02", "BAS_SELFCLASS_MODI");
    ui_->clear();
    w->acDeleteExecute();
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(values("BOOKSIZE"), QStringList{"32开"});
    AppState().OperatorID = "01";
    ui_->pushButton(BtnNo);
    w->acDeleteExecute();
    QCOMPARE(ui_->last(), QString("删除资料会影响早期开过的单据统计,确定要删除吗？"));
    QCOMPARE(values("BOOKSIZE"), QStringList{"32开"});
    ui_->pushButton(BtnYes);
    w->acDeleteExecute();
    QCOMPARE(values("BOOKSIZE"), QStringList{});
    QCOMPARE(w->RecordCount(), 0);
    w->close();
  }

  // Payment and settlement lists offer a new value as soon as it is saved
  // ("POS零售" never among the settlement modes).
  void saveRefreshesSharedLists() {
    QVERIFY(!lookupValues(DM().qryJxcMode()).contains("支票"));
    QVERIFY(!lookupValues(DM().qryMoneyClass()).contains("支付宝"));
    QPointer<TF_Bas_SelfDefineType> w = openWindow(8);
    QVERIFY(add(w, "支票"));
    w->selfType->setCurrentIndex(7);
    QVERIFY(add(w, "支付宝"));
    QVERIFY(lookupValues(DM().qryJxcMode()).contains("支票"));  // refreshed by the save, window still open
    w->close();
    const QStringList modes = lookupValues(DM().qryJxcMode());
    QVERIFY(modes.contains("支票"));
    QVERIFY(!modes.contains("POS零售"));
    QVERIFY(lookupValues(DM().qryMoneyClass()).contains("支付宝"));
  }
};

QTEST_MAIN(TstDictionary)
#include "tst_dictionary.moc"
