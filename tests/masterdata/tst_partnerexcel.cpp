// Excel exchange of partners and members: the templates written, filled in
// and imported back, with rows that exist, rows that are refused and named,
// and the import through the client window.
#include <QDir>
#include <QtTest>

#include "foundation/AppState.h"
#include "masterdata/BAS_ClientFrm.h"
#include "masterdata/PartnerExcel.h"
#include "masterdata/PartnerRules.h"
#include "platform/files/Files.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::masterdata;
using namespace zandor::platform;
using namespace zandor::test;

// Writes the import templates, reads them back, appends rows and hands the new workbook to the
// importers, then compares the counts, the refusals and the stored records. filledTemplate links
// the two halves, so the importers are fed the captions the template really carries. Refusals name
// rows as the sheet numbers them: captions are row 1, the template's two examples rows 2 and 3,
// and appended rows start at 4. Files are written under home_, and the database is checked by SQL
// after each import.
class TstPartnerExcel : public DbTestBase {
  Q_OBJECT

  // The template as written, with `extra` rows appended below its examples.
  QString filledTemplate(const QString& templ, const QVector<QVariantList>& extra, const QString& name) {
    SheetData data;
    QString error;
    // The sheet is asked for in lower case here and as "Sheet1" further down, so the lookup has to
    // ignore case. A failed read or write gives an empty path, which the callers test; the error
    // text is dropped.
    if (!readWorkbookSheet(templ, "sheet1", data, &error)) return {};
    QVector<QVariantList> rows;
    // Starts at 1 because row 0 holds the captions, which are passed to the writer separately.
    for (int r = 1; r < data.rowCount(); ++r) rows << QVariantList(data.rows[r]);
    rows += extra;
    const QString path = home_.filePath(name);
    QStringList captions;
    for (const QVariant& v : QVariantList(data.rows[0])) captions << v.toString();
    if (!writeXlsxTable(path, "Sheet1", captions, rows, &error))
      return {};
    return path;
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    // Whatever takes its path from HOME then lands in the test's own folder, not in the home of
    // the user running it.
    qputenv("HOME", home_.path().toUtf8());
  }
  void init() {
    startCase();
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
  }
  void cleanup() { endCase(); }

  void clientTemplateRoundTrip() {
    QString templ, error;
    QVERIFY2(writePartnerTemplate(PartnerTable::Client, &templ, &error), qPrintable(error));
    QCOMPARE(templ, exportFolderPath() + "/客户资料导入模版.xlsx");
    SheetData data;
    QVERIFY(readWorkbookSheet(templ, "Sheet1", data, &error));
    QCOMPARE(data.rowCount(), 3);
    QCOMPARE(data.rows[0].size(), 13);
    QCOMPARE(data.cell(0, 10).toString(), QString("银行帐号"));
    QCOMPARE(data.cell(1, 0), QVariant(QString("1001")));  // codes kept as text

    // 1001 exists already; 1002 is new; then a row without a name, one with a
    // code too long, an empty row and a last good one
    QVERIFY(db_->exec("insert into bas_client (client_no, name) values ('1001', '老客户')"));
    const QString file = filledTemplate(
        templ,
        {{"1003", "", "x"},
         {"123456789012345678901", "太长"},
         {},
         {" n4 ", " 新华书店 ", "", "'01066", "", "", "", "", "", "", "62220001", "北京"}},
        "clients.xlsx");
    QVERIFY(!file.isEmpty());
    const ImportResult r = importPartners(PartnerTable::Client, file);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Traced by sheet row: 2 (1001) is skipped, 3 (1002) goes in, 4 and 5 are refused, 6 is empty
    // and counted nowhere, 7 (N4) goes in.
    QCOMPARE(r.inserted, 2);
    QCOMPARE(r.skipped, 1);
    QCOMPARE(r.refused, QStringList({"第4行：名称为空", "第5行：编码超过20个字符"}));
    // The code " n4 " was trimmed and put in capitals. The initials XHSD are made from the name,
    // and the 1 for areacode and for allowuse was not in the row either.
    QCOMPARE(scalar("select name || '/' || name_jp || '/' || areacode || '/' || allowuse || '/' || bank_no || '/' || "
                    "areaname || '/' || (build_date is not null) from bas_client where client_no = 'N4'").toString(),
             QString("新华书店/XHSD/1/1/62220001/北京/true"));
    QCOMPARE(scalar("select name from bas_client where client_no = '1001'").toString(), QString("老客户"));
    QCOMPARE(importReport(r), QString("操作已完成！\n新增2条，已存在跳过1条。\n以下行未导入：\n"
                                      "第4行：名称为空\n第5行：编码超过20个字符"));
    // the same sheet again adds nothing
    const ImportResult again = importPartners(PartnerTable::Client, file);
    QCOMPARE(again.inserted, 0);
    // The three are 1001, 1002 and N4, so " n4 " is compared in its stored form. The two bad rows
    // are refused again and not counted as skipped.
    QCOMPARE(again.skipped, 3);
    // Those three and the retail client that the database starts with.
    QCOMPARE(scalar("select count(*) from bas_client").toInt(), 4);
  }

  void importThroughTheWindowAndSheetsWithoutNames() {
    QString error;
    const QString noNames = home_.filePath("nonames.xlsx");
    QVERIFY(writeXlsxTable(noNames, "Sheet1", {"编码", "地址"}, {{"S1", "某地"}}, &error));
    QCOMPARE(importPartners(PartnerTable::Supplier, noNames).inserted, 0);

    const QString good = home_.filePath("suppliers.xlsx");
    // Columns are found by caption, not by position: the account is third here and eleventh in the
    // template, and 帐号 is accepted as well as 银行帐号.
    QVERIFY(writeXlsxTable(good, "Sheet1", {"编码", "名称", "帐号"}, {{"s1", "出版社甲", "123"}}, &error));
    auto w = std::make_unique<TBAS_ProvideFrm>();
    // The unique_ptr owns the window; if closing deleted it as well, it would be freed twice.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    ui_->pushText(good);
    w->N1excelClick();
    QCOMPARE(ui_->last(), QString("操作已完成！\n新增1条，已存在跳过0条。"));
    QCOMPARE(scalar("select name || bank_no from bas_provide where client_no = 'S1'").toString(), QString("出版社甲123"));
    QCOMPARE(w->RecordCount(), 1);  // listed at once
    // a cancelled file choice imports nothing
    ui_->clear();
    // No path is queued this time, so the choice comes back empty. The closing message still
    // appears, but without counts.
    w->N1excelClick();
    QCOMPARE(ui_->last(), QString("操作已完成！"));
    QCOMPARE(scalar("select count(*) from bas_provide").toInt(), 1);
    // a file that is not a workbook: nothing written, the reason shown
    const QString bad = home_.filePath("bad.xlsx");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
    // Closed first, so that the bytes are in the file when the importer opens it.
    f.close();
    const ImportResult r = importPartners(PartnerTable::Supplier, bad);
    QVERIFY(!r.ok);
    QVERIFY(importReport(r).startsWith("导入失败，没有导入任何资料："));
  }

  void memberTemplateRoundTrip() {
    QString templ, error;
    QVERIFY2(writeMemberTemplate(&templ, &error), qPrintable(error));
    // This is the template's second example, so it becomes the one skipped row and must keep the
    // name given here.
    QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('8001002', '已有')"));
    // Counting cells from 0, 7 is the birthday, 8 the purchases and 9 the points. The bad rows
    // each break one rule: month 13, points "abc", no name, points just below zero, purchases of
    // 1000000000000. 8001006 is good and brings a real date and real numbers instead of text.
    const QString file = filledTemplate(templ,
                                        {{"8001003", "王五", "VIP会员", "", "", "", "", "1990-13-45"},
                                         {"8001004", "赵六", "", "", "", "", "", "", "", "abc"},
                                         {"8001005", "", ""},
                                         {"8001006", "钱七", "", "", "", "", "", QDate(2001, 12, 24), 15.5, 3},
                                         {"8001007", "孙八", "", "", "", "", "", "", "", -0.01},
                                         {"8001008", "周九", "", "", "", "", "", "", "1000000000000", ""}},
                                        "members.xlsx");
    QVERIFY(!file.isEmpty());
    const ImportResult r = importMembers(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The first example, 8001001, and 8001006 from sheet row 7.
    QCOMPARE(r.inserted, 2);
    QCOMPARE(r.skipped, 1);
    QCOMPARE(r.refused, QStringList({"第4行：生日不是日期", "第5行：积分不是数字", "第6行：姓名为空",
                                     "第8行：积分不能小于0", "第9行：共买书金额太大"}));
    // fstr1 is the month and day of the birthday: 1989-02-01 gives 0201, and 2001-12-24 below
    // gives 1224.
    QCOMPARE(scalar("select name || '/' || memberkind || '/' || birthday::date || '/' || fstr1 || '/' || "
                    "buybookmoney || '/' || money1 || '/' || allowuse || '/' || (build_time is not null) "
                    "from bas_member where member_id = '8001001'").toString(),
             QString("张明/普通会员/1989-02-01/0201/0.00/0.00/1/true"));
    QCOMPARE(scalar("select birthday::date || '/' || fstr1 || '/' || buybookmoney || '/' || money1 || '/' || "
                    "memberkind from bas_member where member_id = '8001006'").toString(),
             QString("2001-12-24/1224/15.50/3.00/普通会员"));
    QCOMPARE(scalar("select name from bas_member where member_id = '8001002'").toString(), QString("已有"));
  }

  // The sheet's 共买书金额 is recorded by no bill here: it stays the
  // member's carried part through 积分金额重算, and so do the sheet's points
  // beyond it (his adjustment), with the bills he buys later added once.
  void importedFiguresSurviveThePointsRecalculation_data() {
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QString>("after");  // purchases/points
    // After the import and the bill the member stands at 800 + 200 = 1000 bought and 300 + 200 =
    // 500 points. Adding to what is there leaves both alone; clearing first takes the points anew
    // from the purchases, one for each unit, hence 1000.
    QTest::newRow("在现有基础上累加") << false << "1000.00/500.00";
    QTest::newRow("先清0再重算") << true << "1000.00/1000.00";
  }
  void importedFiguresSurviveThePointsRecalculation() {
    // The names must match the columns added in the _data slot, which Qt runs first; this slot
    // then runs once for each row.
    QFETCH(bool, clearFirst);
    QFETCH(QString, after);
    QString templ, error;
    QVERIFY2(writeMemberTemplate(&templ, &error), qPrintable(error));
    const QString file =
        filledTemplate(templ, {{"8001009", "孙八", "", "", "", "", "", "", 800, 300}}, "carried.xlsx");
    QVERIFY(!file.isEmpty());
    const ImportResult r = importMembers(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Kept as text because it is asked three times: after the import, after the bill and after the
    // recalculation.
    const QString figures = "select buybookmoney || '/' || money1 from bas_member where member_id = '8001009'";
    QCOMPARE(scalar(figures).toString(), QString("800.00/300.00"));
    // a retail bill of 200 after the import, through the sales rules
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, member_id, money_m, money_s, paid, "
                      "operator, lib_no, store_no) values ('T1', 'T', '1', '8001009', 200, 200, 200, '管理员', 1, '01')"));
    // Nothing but the insert ran in between, so the database itself adds the bill to the member's
    // figures.
    QCOMPARE(scalar(figures).toString(), QString("1000.00/500.00"));
    QVERIFY(recalcMemberPoints({"8001009"}, clearFirst, "管理员"));
    // Purchases of 1200 here would mean that the bill of 200 had been added a second time.
    QCOMPARE(scalar(figures).toString(), after);
  }
};

// The class is declared in a .cpp file, so its generated moc code has to be included here at the
// end, after the declaration.
QTEST_MAIN(TstPartnerExcel)
#include "tst_partnerexcel.moc"
