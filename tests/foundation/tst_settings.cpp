/*
 * Checks the settings kept in an ini file and in the sys_config table, and the getters built on
 * them, from single flags to the discount rules. AppState().AppPath points into a temporary
 * directory, so the functions that take no path work on the same file that writeIni and read
 * address directly. The ini file is removed before each test, but database rows last from one test
 * to the next, so a test that needs a key missing deletes it first.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/Settings.h"
#include "platform/datasource/DataSource.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;

class TstSettings : public DatabaseTestBase {
  Q_OBJECT
  QTemporaryDir dir_;

  QString iniPath() const { return dir_.filePath("vavidiz.ini"); }
  void writeIni(const QByteArray& text) {
    QFile f(iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  // The value starts as "untouched", so a call that never sets it shows up instead of passing for
  // an empty result. The last argument chooses the direction: false reads, true writes.
  QString read(const QString& section, const QString& key, const QString& def) {
    QString v = "untouched";
    IniReadWrite(iniPath(), section, key, v, def, false);
    return v;
  }

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
    QVERIFY(dir_.isValid());
    AppState().AppPath = dir_.path() + "/";
    AppState().StoreNo = "01";
  }
  void cleanupTestCase() {
    closeDatabase();
  }
  // QtTest runs this before each test function and each of its data rows, so a test sees only the
  // ini text it wrote itself.
  void init() { QFile::remove(iniPath()); }

  void missingFileReadsDefaultsAndWriteCreatesIt() {
    QCOMPARE(read("sysset", "posno", "9"), QString("9"));
    QVERIFY(!IsLowCostAllowed());
    // Reading must not create the file; only the write below does.
    QVERIFY(!QFile::exists(iniPath()));
    QString out = "x";
    // On a write the fifth argument is the value stored, not a default: "3" lands in the file, and
    // the variable that held "x" comes back empty.
    IniReadWrite(iniPath(), "sysset", "posno", out, "3", true);
    QCOMPARE(out, QString());
    QVERIFY(QFile::exists(iniPath()));
    // Section and key are found whatever their case.
    QCOMPARE(read("SYSSET", "PosNo", "9"), QString("3"));
    IniWrite("connect", "server", "db1");
    QCOMPARE(IniRead("connect", "server", ""), QString("db1"));
    QCOMPARE(IniRead("sysset", "posno", ""), QString("3"));  // other keys kept
  }

  void valuesAreCutAt255() {
    // 250 + 9 = 259 characters, so the cut at 255 keeps the letters up to "f" and drops "ghij".
    const QString longValue = QString(250, u'a') + QString("bcdefghij");
    writeIni("[sysset]\nusbprinter=" + longValue.toUtf8() + "\n");
    QCOMPARE(read("sysset", "usbprinter", ""), longValue.left(255));
    IniWrite("sysset", "comportfile", longValue + "中文");
    QCOMPARE(IniRead("sysset", "comportfile", "").size(), 255);
    // The limit holds for a default too: 300 characters come back as 255.
    QCOMPARE(read("sysset", "missing", QString(300, u'd')).size(), 255);
  }

  void emptyValueIsNotTheDefault() {
    writeIni("[sysset]\nposno=\nfindfast=1\n");
    // A key that is present without a value reads as empty; the default stands in only when the
    // key or its section is missing.
    QCOMPARE(read("sysset", "posno", "7"), QString(""));
    QCOMPARE(read("sysset", "nokey", "7"), QString("7"));
    QCOMPARE(read("nosection", "posno", "7"), QString("7"));
  }

  void flagsCompareExactly_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("01") << QByteArray("01") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
    QTest::newRow("empty") << QByteArray("") << false;
  }
  void flagsCompareExactly() {
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    writeIni("[sysset]\nlowcost=" + value + "\n");
    QCOMPARE(IsLowCostAllowed(), on);
    QCOMPARE(IniFlag("sysset", "lowcost", "error", "1"), on);
  }

  // Typed settings: each key reads its own default from its own section
  // and a switch writes its own on/off texts, in both stores.
  void typedSettings() {
    using namespace zandor::settings;
    // No ini file exists at this point, so these are the defaults the settings carry themselves.
    QCOMPARE(settingText(RetailLib), QString("1"));
    QCOMPARE(settingText(ConnectPath), QString("FileStr"));
    QVERIFY(!settingOn(FindFast));
    setSettingOn(ConnectNet, true);
    QCOMPARE(IniRead("connect", "net", ""), QString("1"));
    // The same key asked for in the other section shows that the switch wrote to its own section
    // only.
    QCOMPARE(IniRead("sysset", "net", "<none>"), QString("<none>"));
    setSettingOn(BillSet, false);
    QCOMPARE(IniRead("sysset", "billset", ""), QString("no"));

    setSettingOn(LibDisEnb, true);
    QCOMPARE(GetSysConfig("libdisenb"), QString("yes"));
    setSettingOn(LibDisEnb, false);
    QCOMPARE(GetSysConfig("libdisenb"), QString("no"));
    QVERIFY(!settingOn(LibDisEnb));
    // Earlier tests or the new database may have left these keys, and the checks below need them
    // missing.
    QVERIFY(db_->exec("delete from sys_config where key1 in ('jifentomoney', 'moneyset', 'retailhead')"));
    QCOMPARE(settingText(JifenToMoney), QString("100"));
    // Reading the default "100" stored nothing, unlike settingTextOrSeed below, which writes its
    // seed back.
    QVERIFY(!settingExists(JifenToMoney));
    // the till stores a missing or blank number with its seed before using it
    QCOMPARE(settingTextOrSeed(MoneySet), QString("0"));
    QCOMPARE(GetSysConfig("moneyset"), QString("0"));
    SetSysConfig("retailhead", "  ");
    QCOMPARE(settingTextOrSeed(RetailHead), QString("9"));
    QCOMPARE(GetSysConfig("retailhead"), QString("9"));
  }

  void unreadableFileIsNotOverwritten() {
    writeIni("[sysset]\nposno=5\n");
    // Write-only: reading fails while writing would still succeed. A write that took the
    // unreadable file for an empty one would leave just its own key and lose posno=5.
    QFile::setPermissions(iniPath(), QFileDevice::WriteOwner);
    QFile probe(iniPath());
    // Permissions do not stop an account such as root, and then the case cannot be produced.
    if (probe.open(QIODevice::ReadOnly)) QSKIP("running with rights that read any file");
    IniWrite("sysset", "retaillib", "2");
    QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(read("sysset", "posno", ""), QString("5"));
  }

  void memberDiscount() {
    writeIni("[sysset]\nsysset_memdiscount=0.05\n");
    QCOMPARE(GetMemberDiscount(), Decimal::fromString("0.05"));
  }

  void sysConfigKeepsQuotes() {
    QCOMPARE(GetSysConfig("no such key"), QString());
    SetSysConfig("it's", "O'Brien's \"shop\"");
    QCOMPARE(GetSysConfig("it's"), QString("O'Brien's \"shop\""));
    SetSysConfig("it's", "second");
    QCOMPARE(GetSysConfig("it's"), QString("second"));
    // The second SetSysConfig replaced the value in place; a plain insert would leave two rows for
    // the key.
    QCOMPARE(db_->scalar("select count(*) from sys_config where key1 = ?", {"it's"}).toInt(), 1);
    // a new database keeps ISBNs as scanned, in 13 digits
    QVERIFY(UseIsbn13());
    SetSysConfig("isbn13", "0");
    QVERIFY(!UseIsbn13());
    SetSysConfig("isbn13", "1");
    QVERIFY(UseIsbn13());
  }

  void shopAddressAndPhone() {
    QVERIFY(db_->exec("update bas_department set address = null, phone = ' 0571-1234 '"));
    // The update went past the open company query, so it is reopened to fetch the changed row
    // before the getters are asked.
    DM().Qry_company()->reopen();
    QCOMPARE(GetShopAddress(), QString("未设"));
    QCOMPARE(GetShopPhone(), QString("0571-1234"));
    // With fdadrtel=1 both come from the ini. It holds no address, so the result is empty and not
    // the "未设" that stands for a null in the table.
    writeIni("[sysset]\nfdadrtel=1\nfdtelphone=88\n");
    QCOMPARE(GetShopAddress(), QString(""));
    QCOMPARE(GetShopPhone(), QString("88"));
  }

  void smallGetters() {
    const QString today = TodayYYYYMMDD();
    QCOMPARE(today.size(), 8);
    // toInt() gives 0 for text that is no number, so the bound also proves that all eight
    // characters are digits.
    QVERIFY(today.toInt() > 20240000);
  }

  // The catalogue of the data source the program runs on; the local default
  // only where the data source does not name one.
  void dsnDatabase() {
    const QByteArray saved = qgetenv("ODBCINI");
    const QString savedName = AppState().DSNName;
    // A failed QCOMPARE returns from the test at once; the guard still puts the environment and
    // the name back for the tests after it.
    auto restore = qScopeGuard([&] {
      qputenv("ODBCINI", saved);
      AppState().DSNName = savedName;
    });
    qputenv("ODBCINI", dir_.filePath("odbc.ini").toUtf8());
    AppState().DSNName = "shop";
    QCOMPARE(GetDSNDatabase(), QString("durudid"));  // no file
    zandor::platform::DataSource ds;
    ds.name = "shop";
    ds.database = "shopdb";
    QVERIFY(zandor::platform::writeDataSource(ds));
    QCOMPARE(GetDSNDatabase(), QString("shopdb"));
    AppState().DSNName = "other";
    QCOMPARE(GetDSNDatabase(), QString("durudid"));  // no such data source
  }

  void discountPolicy_data() {
    QTest::addColumn<QString>("ctype");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fixed discount") << "0" << "文学" << "0.6" << "0.8";
    // 0.7 lies in both ranges and comes to 0.8 by either row: the fixed discount 0.8, or 0.7 +
    // 0.1.
    QTest::newRow("lower bound inclusive, first row") << "0" << "文学" << "0.7" << "0.8";
    QTest::newRow("added points") << "0" << "文学" << "0.8" << "0.9";
    // The added points apply up to and including the bound: 0.9 + 0.1 = 1. Past it, at 0.95, no
    // row matches and the result is 1 as well, meaning no discount.
    QTest::newRow("upper bound inclusive") << "0" << "文学" << "0.9" << "1";
    QTest::newRow("neither set") << "2" << "文学" << "0.5" << "1";
    QTest::newRow("no row for the class") << "0" << "科技" << "0.6" << "1";
    QTest::newRow("no row for the value") << "0" << "文学" << "0.95" << "1";
    QTest::newRow("quote in class") << "0" << "o'k" << "0.6" << "0.75";
  }
  void discountPolicy() {
    QFETCH(QString, ctype);
    QFETCH(QString, cls);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // This function runs once for each data row, so the rules are inserted only the first time;
    // repeating them would double the matches.
    if (db_->scalar("select count(*) from sys_discount").toInt() == 0) {
      QVERIFY(db_->exec("insert into sys_discount (ctype, class, minmoney, maxmoney, discount, adddiscount) values "
                        "('0', '文学', 0.5, 0.7, 0.8, null), ('0', '文学', 0.7, 0.9, null, 0.1), "
                        "('2', '文学', 0, 1, null, null), ('0', 'o''k', 0, 1, 0.75, null)"));
    }
    ScriptedResponder r;
    QCOMPARE(CalcDiscountByRule(ctype, cls, Decimal::fromString(value)), Decimal::fromString(expected));
    // Finding no rule is a normal result and shows no message.
    QCOMPARE(r.count(), 0);
  }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
