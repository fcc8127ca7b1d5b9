// The master windows' list print: the book window's 打印&P reads its rows
// from the server as it lays the pages out, and gives the pages the list
// printed from memory gives; closing the preview while it lays out stops it.
#include <QApplication>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTimer>
#include <QtTest>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportPreview.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;
using platform::ReportEngine;

namespace {

// Every page's texts, in order.
QList<QStringList> pageTexts(ReportEngine& e) {
  QList<QStringList> pages;
  for (int i = 0; i < e.pageCount(); ++i) {
    QStringList texts;
    for (const platform::ReportItem& it : e.page(i).items) texts << it.text;
    pages << texts;
  }
  return pages;
}

bool streaming() {
  for (const QString& name : QSqlDatabase::connectionNames())
    if (name.startsWith(QStringLiteral("zandor_stream_"))) return true;
  return false;
}

}  // namespace

class TstListPrint : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;
  ScriptedResponder* ui_ = nullptr;
  QTemporaryDir home_;

  std::unique_ptr<TBAS_Bookinfofrm> openList(int books) {
    [&] {
      QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, author) "
                        "select n, '978711' || lpad(n::text, 7, '0'), '图书' || n || '号', 10 + n, '作者' || n "
                        "from generate_series(1, ?) n",
                        {books}));
    }();
    auto w = std::make_unique<TBAS_Bookinfofrm>();
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    if (!w->OpenQuery(w->SQL)) return nullptr;
    return w;
  }

 private Q_SLOTS:
  void initTestCase() {
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    QVERIFY(documents::InstallShippedTemplates(home_.filePath("print")) > 0);
  }

  void init() {
    resetAppState();
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    AppState().StoreNo = "01";
    AppState().AppPath = home_.path() + "/";
    ui_ = new ScriptedResponder;
  }
  void cleanup() {
    platform::setReportPreviewOverride(nullptr);
    delete ui_;
    delete db_;
  }

  void streamedPrintGivesThePagesOfTheListInMemory() {
    auto w = openList(60);
    QVERIFY(w);
    QList<QStringList> streamed;
    bool read = false;
    platform::setReportPreviewOverride([&](ReportEngine& e, QWidget*) {
      read = streaming();
      e.setPagesInMemory(1);  // later pages go through the page file
      streamed = pageTexts(e);
      return platform::PrintResult::Cancelled;
    });
    w->acPrintExecute();
    QCOMPARE(ui_->count(), 0);
    QVERIFY(read);
    QVERIFY(!streaming());  // the stream's connection is gone with the print

    // the same template over the whole list held in memory
    ReportEngine e;
    QString error;
    QVERIFY2(e.loadTemplate(home_.filePath("print"), QStringLiteral("书目预览"), &error), qPrintable(error));
    QSqlQueryModel list;
    QSqlQuery q(db_->db());
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    QVERIFY(q.exec(w->SQL));
    list.setQuery(std::move(q));
    DM().Qry_company()->open();
    e.setDataset("master", std::make_shared<platform::ModelDataset>(&list));
    e.setDataset("company", std::make_shared<platform::ModelDataset>(DM().Qry_company()));
    const QList<QStringList> inMemory = pageTexts(e);

    QCOMPARE(streamed.size(), 3);  // 23 rows under the title, then 25 a page
    QCOMPARE(streamed, inMemory);
    QVERIFY(streamed.first().contains("第1页 共3页"));
    QVERIFY(streamed.first().contains("图书1号"));
    QVERIFY(streamed.first().contains("11.00"));
    QVERIFY(streamed.last().contains("图书60号"));
    QVERIFY(streamed.last().contains("共60种"));
    QVERIFY(streamed.last().contains("第3页 共3页"));
  }

  // Closing the preview while it lays the list out stops reading the rows.
  void closingThePreviewStopsThePrint() {
    auto w = openList(300);
    QVERIFY(w);
    int shownPages = -1;
    bool layingOut = false;
    QTimer::singleShot(0, this, [&] {
      // runs when the preview first handles its events: the first page is there
      auto* preview = qobject_cast<platform::ReportPreview*>(QApplication::activeModalWidget());
      if (!preview) return;
      layingOut = preview->layingOut();
      shownPages = preview->currentPage() + 1;
      preview->reject();
    });
    w->acPrintExecute();
    QVERIFY(layingOut);
    QCOMPARE(shownPages, 1);
    QCOMPARE(ui_->count(), 0);  // a cancelled print is no failure
    QVERIFY(!streaming());
    QVERIFY(!QApplication::activeModalWidget());
  }
};

QTEST_MAIN(TstListPrint)
#include "tst_listprint.moc"
