/*
 * Follows lists from the database to exported files and back. Column kinds and decimals come from
 * the query's field types through gridExportColumns, exportModelColumns writes the cells, and the
 * files are read again as a workbook, as raw XML or as CSV lines. Both an ordinary query model and
 * a forward-only streamed one are used, and they must give the same lines. The remaining cases
 * cover date display in grids and the choice of file name, format and encoding. export_list is
 * created by the first export case and reused by the two after it.
 */
#include <QDialog>
#include <QItemDelegate>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/Db.h"
#include "foundation/GridDisplay.h"
#include "foundation/GridExport.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZipEntry.h"

using namespace zandor;
using namespace zandor::test;
using platform::GridColumn;

// A list read from the database as the list windows read it (exact
// numbers), exported and read back: numbers are number cells with their
// scale, dates are dates, texts stay texts, widths follow the grid.
class TstGridExport : public DatabaseTestBase {
  Q_OBJECT
  QTemporaryDir dir_;

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
  }
  void cleanupTestCase() { closeDatabase(); }

  void exportedListReadsBackTyped() {
    QVERIFY(db_->exec("create table export_list (isbn varchar(20), price numeric(12,4), money_s numeric(14,2), "
                      "publish_date date, build_time timestamp, num int, ratio numeric)"));
    QVERIFY(db_->exec("insert into export_list values "
                      "('9787302147510', 59.8, 12345678.9, '2024-02-29', '2024-05-01 13:45:30', 100000, 0.5), "
                      "('0012', 100000, 1000000, '1999-12-31', '2000-01-01 00:00:00', 3, 2)"));
    QSqlQuery q(db::main());
    // Makes the driver deliver numerics as text, so no digits are lost in a double. It has to come
    // before exec, because a policy set later does not affect a query that is already active.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    QVERIFY(q.exec("select * from export_list order by num desc"));
    QSqlQueryModel model;
    // The model takes the query over; q must not be used after the move.
    model.setQuery(std::move(q));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 2)), QVariant(QString("12345678.90")));  // exact, as text

    QTableView view;
    view.setModel(&model);
    view.setColumnWidth(0, 150);
    // The numbers arrive as strings, so their kind cannot be told from the values; it has to come
    // from the column types. The view adds the widths.
    const QVector<GridColumn> cols = gridExportColumns(model, {}, &view);
    QCOMPARE(cols[1].kind, GridColumn::Kind::Number);
    QCOMPARE(cols[1].decimals, 4);
    QCOMPARE(cols[2].decimals, 2);
    QCOMPARE(cols[3].kind, GridColumn::Kind::Date);
    QCOMPARE(cols[4].kind, GridColumn::Kind::DateTime);
    QCOMPARE(cols[5].decimals, 0);
    // A plain numeric column declares no number of decimals, which -1 stands for; its values are
    // written with the digits they have.
    QCOMPARE(cols[6].decimals, -1);  // numeric without a scale
    // Pixels to character units: 5 pixels of padding are taken off and the rest is divided by 7
    // per character, so 150 gives about 20.71.
    QCOMPARE(cols[0].width, (150 - 5) / 7.0);

    const QString path = dir_.filePath("list.xlsx");
    QString err;
    QVERIFY2(platform::exportModelColumns(model, cols, path, platform::GridFormat::Xlsx, &err), qPrintable(err));
    platform::SheetData data;
    QVERIFY2(platform::readWorkbookSheet(path, QString(), data, &err), qPrintable(err));
    platform::SheetTable t(data);
    QCOMPARE(t.value(0, "isbn"), QVariant(QString("9787302147510")));
    // The leading zeros survive because the column is text; a number cell would have turned it
    // into 12.
    QCOMPARE(t.value(1, "isbn"), QVariant(QString("0012")));
    QCOMPARE(t.value(0, "price"), QVariant(59.8));
    QCOMPARE(t.value(0, "money_s"), QVariant(12345678.9));
    QCOMPARE(t.value(1, "money_s"), QVariant(1000000.0));
    QCOMPARE(t.value(0, "publish_date"), QVariant(QDate(2024, 2, 29)));
    QCOMPARE(t.value(0, "build_time"), QVariant(QDateTime(QDate(2024, 5, 1), QTime(13, 45, 30))));
    // Workbook numbers come back as doubles, even from an integer column.
    QCOMPARE(t.value(1, "num"), QVariant(3.0));
    QCOMPARE(t.value(0, "ratio"), QVariant(0.5));

    // money with two decimals, prices to four places, dates wide enough to show
    const QByteArray styles = zipEntry(path, "xl/styles.xml");
    QVERIFY2(styles.contains("formatCode=\"0.00\"") && styles.contains("formatCode=\"0.00##\"") &&
                 styles.contains("formatCode=\"yyyy-mm-dd\""),
             styles.constData());
    const QByteArray sheet = zipEntry(path, "xl/worksheets/sheet1.xml");
    // The file holds the width with the padding added again: 20.71 + 5/7 is about 21.43, which is
    // 150 / 7.
    QVERIFY2(sheet.contains("<col min=\"1\" max=\"1\" width=\"21.42"), sheet.left(800).constData());
    QRegularExpression dateCol("<col min=\"4\" max=\"4\" width=\"([0-9.]+)\"");
    const auto m = dateCol.match(QString::fromUtf8(sheet));
    // A date as yyyy-mm-dd takes ten characters, and a spreadsheet shows ### when the column is
    // too narrow for it.
    QVERIFY2(m.hasMatch() && m.captured(1).toDouble() >= 11, sheet.left(800).constData());

    // the same list as CSV: plain decimals with each column's scale
    const QString csv = dir_.filePath("list.csv");
    QVERIFY(platform::exportModelColumns(model, cols, csv, platform::GridFormat::Csv, &err));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The first three bytes are the UTF-8 byte order mark, skipped so that the first header
    // compares cleanly.
    const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split("\r\n");
    // Each number is padded to its column's scale, so 59.8 becomes 59.8000, while the ratio
    // without a scale stays 0.5.
    QCOMPARE(lines[1], QString("9787302147510,59.8000,12345678.90,2024/02/29,2024/05/01 13:45:30,100000,0.5"));
    // A date-time at midnight is written as the date alone.
    QCOMPARE(lines[2], QString("0012,100000.0000,1000000.00,1999/12/31,2000/01/01,3,2"));
  }

  // The same list streamed from the server (as the list windows export it)
  // writes the same cells, with the values bound.
  void streamedListWritesTheSameFiles() {
    // The second value contains a quote, which would end the literal early if values were pasted
    // into the statement instead of bound.
    StreamedQueryModel model("select * from export_list where num >= ? and isbn <> ? order by num desc",
                             {3, QString("it's")});
    QVERIFY2(model.ok(), qPrintable(model.lastError()));
    // The row count is known before any row has been read.
    QCOMPARE(model.rowCount(), 2);
    // A header set on the model replaces the field name in the export; the columns left alone keep
    // theirs.
    model.setHeaderData(0, Qt::Horizontal, "书号");
    const QVector<GridColumn> cols = gridExportColumns(model, {});
    QCOMPARE(cols[1].decimals, 4);
    QCOMPARE(cols[2].decimals, 2);
    QCOMPARE(cols[3].kind, GridColumn::Kind::Date);
    QCOMPARE(cols[4].kind, GridColumn::Kind::DateTime);
    QCOMPARE(cols[5].decimals, 0);
    QCOMPARE(cols[6].decimals, -1);
    const QString csv = dir_.filePath("streamed.csv");
    QString err;
    QVERIFY2(platform::exportModelColumns(model, cols, csv, platform::GridFormat::Csv, &err), qPrintable(err));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split("\r\n");
    QCOMPARE(lines[0], QString("书号,price,money_s,publish_date,build_time,num,ratio"));
    QCOMPARE(lines[1], QString("9787302147510,59.8000,12345678.90,2024/02/29,2024/05/01 13:45:30,100000,0.5"));
    QCOMPARE(lines[2], QString("0012,100000.0000,1000000.00,1999/12/31,2000/01/01,3,2"));

    // A new model is needed for the second file, because the export has already run through the
    // first one and passed rows cannot be read again.
    StreamedQueryModel again("select * from export_list order by num desc", {});
    const QString xlsx = dir_.filePath("streamed.xlsx");
    QVERIFY2(platform::exportModelColumns(again, gridExportColumns(again, {}), xlsx, platform::GridFormat::Xlsx, &err),
             qPrintable(err));
    platform::SheetData data;
    QVERIFY2(platform::readWorkbookSheet(xlsx, QString(), data, &err), qPrintable(err));
    platform::SheetTable t(data);
    QCOMPARE(t.value(0, "isbn"), QVariant(QString("9787302147510")));
    QCOMPARE(t.value(1, "money_s"), QVariant(1000000.0));
    QCOMPARE(t.value(0, "build_time"), QVariant(QDateTime(QDate(2024, 5, 1), QTime(13, 45, 30))));
  }

  // A list left before its end, or one that fails, gives its connection back.
  void streamedListLeftEarlyOrFailing() {
    // A streamed list opens a connection of its own, so the number of connection names shows
    // whether one was left behind.
    const int before = QSqlDatabase::connectionNames().size();
    {
      StreamedQueryModel big("select g from generate_series(1, 200000) g", {});
      QCOMPARE(big.rowCount(), 200000);
      // Asking for the second row moves the stream past the first, which is why the next line gets
      // an empty value.
      QCOMPARE(big.data(big.index(1, 0)), QVariant(2));
      QCOMPARE(big.data(big.index(0, 0)), QVariant());  // passed already
      QCOMPARE(QSqlDatabase::connectionNames().size(), before + 1);
    }
    StreamedQueryModel bad("select * from no_such_table", {});
    QVERIFY(!bad.ok());
    QVERIFY(bad.lastError().contains("no_such_table"));
    QCOMPARE(bad.rowCount(), 0);
    // No more than while one list was open, so the one left at its second row did not leave a
    // connection behind.
    QCOMPARE(QSqlDatabase::connectionNames().size(), before + 1);
    // the main connection is untouched
    QCOMPARE(db_->scalar("select count(*) from export_list").toInt(), 2);
  }

  // Every grid shows dates and date-times in the program's formats, not the
  // locale's ("14 Dec 2026"): a plain dialog's list, one behind a sorting
  // proxy, one made after its window was first shown; a window's own
  // delegate stays.
  void gridsShowTheProgramsDates() {
    QVERIFY(db_->exec("create table date_list (order_no varchar(20), order_date date, build_time timestamp)"));
    QVERIFY(db_->exec("insert into date_list values ('A1', '2026-12-14', '2026-12-14 09:05:00')"));
    // Called before the views exist, and expected to reach them as they appear, including one
    // added to a window already shown.
    installGridFormats();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    QSqlQueryModel model;
    model.setQuery(QSqlQuery("select * from date_list", db::main()));
    QCOMPARE(model.rowCount(), 1);
    auto* plain = new QTableView;
    plain->setModel(&model);
    layout->addWidget(plain);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    auto* sorted = new QTableView;
    sorted->setModel(&proxy);
    sorted->setSortingEnabled(true);
    layout->addWidget(sorted);
    auto* own = new QTableView;
    auto* ownDelegate = new QItemDelegate(own);
    // Set before the window is shown, so the check below proves that a delegate chosen by the
    // window is not replaced.
    own->setItemDelegate(ownDelegate);
    own->setModel(&model);
    layout->addWidget(own);
    dialog.show();
    auto* later = new QTableView;
    later->setModel(&model);
    layout->addWidget(later);
    later->show();

    QCOMPARE(own->itemDelegate(), ownDelegate);
    for (QTableView* view : {plain, sorted, later}) {
      // The cast fails for a QItemDelegate, which is a sibling of QStyledItemDelegate and not
      // derived from it.
      auto* d = qobject_cast<QStyledItemDelegate*>(view->itemDelegate());
      QVERIFY(d);
      const QAbstractItemModel* m = view->model();
      // The C locale is passed on purpose: the result must follow the program's format whatever
      // locale the view hands in.
      QCOMPARE(d->displayText(m->index(0, 1).data(), QLocale::c()), QStringLiteral("2026/12/14"));
      QCOMPARE(d->displayText(m->index(0, 2).data(), QLocale::c()), QStringLiteral("2026/12/14 09:05:00"));
      QCOMPARE(d->displayText(m->index(0, 0).data(), QLocale::c()), QStringLiteral("A1"));
    }
  }

  // The typed name and the chosen filter: a typed extension of a type we
  // write wins, ".xls" is saved as ".xlsx", no extension takes the filter's;
  // the filter names are Chinese.
  void exportTargetFromNameAndFilter_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");  // index into the dialog's filters, -1 none
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("gbk");
    using F = platform::GridFormat;
    QTest::newRow("plain name") << "/a/资料保存" << -1 << "/a/资料保存.xlsx" << int(F::Xlsx) << false;
    QTest::newRow("xls typed") << "/a/x.xls" << 0 << "/a/x.xlsx" << int(F::Xlsx) << false;
    // The typed extension is recognised in either case and wins over the chosen text filter.
    QTest::newRow("XLS typed, text filter") << "/a/x.XLS" << 1 << "/a/x.xlsx" << int(F::Xlsx) << false;
    QTest::newRow("xlsx kept") << "/a/x.XLSX" << 0 << "/a/x.XLSX" << int(F::Xlsx) << false;
    QTest::newRow("csv typed, excel filter") << "/a/x.csv" << 0 << "/a/x.csv" << int(F::Csv) << false;
    // The name decides the format, but the filter still decides the encoding: with filter 2 it is
    // GBK, and with the Excel filter in the next row it is not.
    QTest::newRow("txt typed, gbk filter") << "/a/x.txt" << 2 << "/a/x.txt" << int(F::Text) << true;
    QTest::newRow("txt typed, excel filter") << "/a/x.txt" << 0 << "/a/x.txt" << int(F::Text) << false;
    QTest::newRow("csv filter") << "/a/x" << 3 << "/a/x.csv" << int(F::Csv) << false;
    // .2 is not an extension the export writes, so it stays part of the name and .xlsx is added
    // after it.
    QTest::newRow("other dot") << "/a/v1.2" << 0 << "/a/v1.2.xlsx" << int(F::Xlsx) << false;
  }
  void exportTargetFromNameAndFilter() {
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QString, path);
    QFETCH(int, format);
    QFETCH(bool, gbk);
    const QStringList filters = gridExportFilter().split(";;");
    // The data rows refer to the filters by position, so this order is checked before one is
    // picked.
    QCOMPARE(filters, QStringList({"Excel工作簿 (*.xlsx)", "文本文件 (*.txt)", "文本文件(GBK编码) (*.txt)",
                                   "逗号分隔文件 (*.csv)"}));
    const GridExportTarget t = resolveGridExportTarget(name, filter < 0 ? QString() : filters[filter]);
    QCOMPARE(t.path, path);
    QCOMPARE(int(t.format), format);
    QCOMPARE(t.encoding == platform::TextEncoding::Gbk, gbk);
  }
};

// The views and the dialog need a full QApplication.
QTEST_MAIN(TstGridExport)
#include "tst_gridexport.moc"
