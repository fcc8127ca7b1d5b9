// Command "0." of the smart import's questionable rows
// ("0.用临时表书目替换图书资料的信息"): the catalogue book chosen in the list
// takes the row's title, ISBN and price, and the row takes that book, in one
// transaction. Only this site's own book is corrected here.
#include <QSqlRecord>
#include <QtTest>
#include <functional>

#include "documents/PubBillFromExcel.h"
#include "documents/PubBillFromExcelQuybook.h"
#include "foundation/AppState.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

namespace {
const QString kSite = "10000000";
}

class TstQuestionRows : public BillTestBase {
  Q_OBJECT

  QString book() {
    return db_->scalar("select isbn || '|' || book_name || '|' || price::float8 from bas_bookinfo where book_id = 1")
        .toString();
  }
  QString row() {
    return db_->scalar("select coalesce(book_id::text, '-') || '|' || tempflag from temp_fromexcel").toString();
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  void init() {
    startCase();
    logInAdmin();
    AppState().UseIsbn13Flag = true;
    // the book is this site's own
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', ?) "
                      "on conflict (key1) do update set value1 = excluded.value1",
                      {kSite}));
    AppState().StoreNo1 = kSite;
    QVERIFY(db_->exec("update bas_bookinfo set store_no1 = ? where book_id = 1", {kSite}));
  }
  void cleanup() { endCase(); }

  // The file names book 1 by its ISBN and price under another title; the
  // import reads and recognises it, and `work` runs in the dialog of that
  // questionable row.
  void inQuestionDialog(const std::function<void(TFpubBillFromExcelQuybook*)>& work) {
    const QString path = home_.path() + "/questions.xlsx";
    QString error;
    QVERIFY2(platform::writeXlsxTable(path, "Sheet1", {"书号", "书名", "价格", "数量", "折扣"},
                                      {{"9787111111111", "数据库原理(第2版)", 12.5, 3, 0.6}}, &error),
             qPrintable(error));
    TFpubBillFromExcel d;
    ui_->pushText(path);
    QVERIFY(d.btnOpenClick());
    ui_->pushButton(BtnYes);
    QCOMPARE(d.btnReadClick(), 1);
    QVERIFY(d.btnRecogniseClick());
    QCOMPARE(row(), QString("-|?书名有疑问的"));
    d.gridRows->setCurrentCell(0, 1);
    bool shown = false;
    whenModal<TFpubBillFromExcelQuybook>([&](TFpubBillFromExcelQuybook* q) {
      shown = true;
      work(q);
      q->reject();
    });
    QVERIFY(d.btnQueryClick());
    QVERIFY(shown);
  }

  void ownBookTakesTheRowsTitleIsbnAndPrice() {
    const QString before = book();
    QCOMPARE(before, QString("9787111111111|数据库原理|12.5"));
    inQuestionDialog([&](TFpubBillFromExcelQuybook* q) {
      QCOMPARE(q->Books()->rowCount(), 1);
      QCOMPARE(q->edtTitle->text(), QString("数据库原理(第2版)"));
      // a No changes nothing
      ui_->clear();
      ui_->pushButton(BtnNo);
      QVERIFY(!q->btnCorrectBookClick());
      QCOMPARE(book(), before);
      QCOMPARE(row(), QString("-|?书名有疑问的"));
      // a price that is no number is refused, and neither side changes
      const QString price = q->edtPrice->text();
      q->edtPrice->setText("十二");
      ui_->pushButton(BtnYes);
      QVERIFY(!q->btnCorrectBookClick());
      QCOMPARE(ui_->last(), QString("替换没有完成，请检查书名和定价!"));
      QCOMPARE(book(), before);
      QCOMPARE(row(), QString("-|?书名有疑问的"));
      q->edtPrice->setText(price);

      ui_->clear();
      ui_->pushButton(BtnYes);
      QVERIFY(q->btnCorrectBookClick());
      QCOMPARE(ui_->texts, (QStringList{"确认替换图书资料中的信息吗?", "替换已完成！"}));
      // the list is read again: it shows the book as it is now
      QCOMPARE(q->Books()->rowCount(), 1);
      QCOMPARE(q->Books()->record(0).value("book_name").toString(), QString("数据库原理(第2版)"));
    });
    QCOMPARE(book(), QString("9787111111111|数据库原理(第2版)|12.5"));
    QCOMPARE(row(), QString("1|已有资料"));
    // the other book is untouched
    QCOMPARE(db_->scalar("select book_name from bas_bookinfo where book_id = 2").toString(), QString("算法"));
  }

  // Another site's book is kept by that site: the clerk is told so, in one
  // message and before being asked, and neither the book nor the row changes.
  void otherSitesBookRefusedInOneMessage() {
    QVERIFY(db_->exec("update bas_bookinfo set store_no1 = '20000000' where book_id = 1"));
    const QString before = book();
    inQuestionDialog([&](TFpubBillFromExcelQuybook* q) {
      ui_->clear();
      QVERIFY(!q->btnCorrectBookClick());
      QCOMPARE(ui_->texts, QStringList{"这本书是其他门店的资料，只能在其所属门店修改。"});
    });
    QCOMPARE(book(), before);
    QCOMPARE(row(), QString("-|?书名有疑问的"));
  }
};

QTEST_MAIN(TstQuestionRows)
#include "tst_questionrows.moc"
