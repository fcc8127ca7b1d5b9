// Backup and restore with the real pg_dump/pg_restore on a test database.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include "admin/BackupRestore.h"
#include "foundation/AppState.h"
#include "foundation/DailyBackup.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/SchemaInstaller.h"
#include "tests/admin/AdminFixture.h"
#include "tests/reports/GroupStockCheck.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::admin;
using namespace zandor::test;

class TstBackup : public AdminTestBase {
  Q_OBJECT

  QString bills() {
    return db_->scalar("select coalesce(string_agg(order_no || ':' || book_sum, ',' order by order_no), '') "
                       "from pur_loadmaster").toString();
  }
  // The replaced database a restore keeps; gone again at the end of the case.
  QString keptBills(const QString& database) {
    QString out;
    auto ds = db_->dataSource();
    ds.database = DatabaseBackup::KeptDatabaseName(database);
    {
      QString error;
      if (!db::open(ds, &error, "kept")) return "unreadable: " + error;
      QSqlQuery q(QSqlDatabase::database("kept", false));
      if (q.exec("select coalesce(string_agg(order_no || ':' || book_sum, ',' order by order_no), '') "
                 "from pur_loadmaster") && q.next())
        out = q.value(0).toString();
      db::closeConnection("kept");
    }
    return out;
  }
  void dropKept(const QString& database) {
    QString error;
    SchemaInstaller::dropDatabase(testServer(), DatabaseBackup::KeptDatabaseName(database), &error);
  }
  void cutFile(const QString& from, const QString& to, double part) {
    QFile in(from);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray all = in.readAll();
    QFile out(to);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(all.left(static_cast<int>(all.size() * part)));
  }

 private Q_SLOTS:
  void initTestCase() { startAdminSuite(); }
  void init() { startAdminCase(); }
  void cleanup() { endCase(); }

  // The restore goes into a new database that is swapped in, so an object an
  // upgrade added on top of a table (a view here) does not stop it, and the
  // replaced database is kept beside the restored one.
  void restoreBringsBackTheBillsOfTheBackup() {
    QVERIFY(!saveOtherInBill(3).isEmpty());
    const QString atBackup = bills();
    DatabaseBackup job(db_->dataSource());
    const QString file = home_.filePath("one.backup");
    QString error;
    QVERIFY2(job.backup(file, &error), qPrintable(error));
    QCOMPARE(QDir(home_.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
    const auto contents = job.contents(file, &error);
    QVERIFY2(contents, qPrintable(error));
    QCOMPARE(contents->database, db_->name());
    QVERIFY(qAbs(contents->created.secsTo(QDateTime::currentDateTime())) < 3600);

    QVERIFY(!saveOtherInBill(5).isEmpty());
    QVERIFY(db_->exec("update pur_loadmaster set book_sum = 99 where order_no = ?", {atBackup.section(':', 0, 0)}));
    QVERIFY(db_->exec("create view v_loaded as select order_no, book_sum from pur_loadmaster"));
    const QString beforeRestore = bills();
    QVERIFY(beforeRestore != atBackup);

    db::closeConnection();
    auto dropKeptAtEnd = qScopeGuard([&] { dropKept(db_->name()); });
    QVERIFY2(job.restore(file, &error), qPrintable(error));
    QVERIFY(db::open(db_->dataSource(), &error));
    QCOMPARE(bills(), atBackup);
    QCOMPARE(db_->scalar("select to_regclass('v_loaded') is null").toBool(), true);
    // the restored database still works: its rules and counters are back
    QVERIFY(!saveOtherInBill(2).isEmpty());
    // what it replaced is kept under its own name
    QCOMPARE(keptBills(db_->name()), beforeRestore);
    QCOMPARE(db_->scalar("select count(*) from pg_database where datname like ?",
                         {db_->name() + "\\_restoring"}).toInt(), 0);
  }

  // A database restored from its backup lists its tables in another order
  // (the backup's): a book renumbered there keeps its sales once in the
  // monthly sums, and a reference title that happens to hold the same id
  // keeps it.
  void aRestoredDatabaseRenumbersABookOnce() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values "
                      "(7, '9787111000071', '重新编号的书', 1280.5), (8, '9787111000088', '另一本书', 2100)"));
    QVERIFY(db_->exec("insert into bas_bookbip (book_id, isbn, book_name) values (7, '9787222000071', '参考书目')"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values ('S1', 'L', '1', 1, '01', getdate())"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                      "values ('S1', 1, 7, 3, 1280.5, 0.8, 1), ('S1', 2, 8, 1, 2100, 0.75, 1)"));
    DatabaseBackup job(db_->dataSource());
    const QString file = home_.filePath("renumber.backup");
    QString error;
    QVERIFY2(job.backup(file, &error), qPrintable(error));
    db::closeConnection();
    auto dropKeptAtEnd = qScopeGuard([&] { dropKept(db_->name()); });
    QVERIFY2(job.restore(file, &error), qPrintable(error));
    QVERIFY(db::open(db_->dataSource(), &error));

    DM().ReplaceBookID(7, 70);
    QCOMPARE(db_->scalar("select string_agg(book_id || ':' || number, ',' order by book_id) from sal_bookmonth")
                 .toString(),
             QString("8:1,70:3"));
    QCOMPARE(keptSalesDrift(*db_), QString());
    QCOMPARE(db_->scalar("select string_agg(book_id::text, ',') from bas_bookbip").toString(), QString("7"));
  }

  // A backup of another database (the practice one beside the business one)
  // is refused before anything is touched, and a failed restore leaves the
  // database and the connection as they were.
  void backupOfAnotherDatabaseIsRefused() {
    QVERIFY(!saveOtherInBill(3).isEmpty());
    const QString now = bills();
    TestDatabase other("other");
    QVERIFY2(other.ok(), qPrintable(other.error()));
    DatabaseBackup otherJob(other.dataSource());
    const QString file = home_.filePath("other.backup");
    QString error;
    QVERIFY2(otherJob.backup(file, &error), qPrintable(error));

    DatabaseBackup job(db_->dataSource());
    QVERIFY(!job.restore(file, &error));
    QCOMPARE(error, QString("此文件是数据库 %1 的备份，不能恢复到数据库 %2").arg(other.name(), db_->name()));

    TFBackCab w;
    w.setDataSource(db_->dataSource());
    w.InitMode("RESTORE");
    QSignalSpy end(&w, &TFBackCab::programEndRequested);
    w.Edit3->setText(file);
    QVERIFY(!w.btnExtractClick());
    QCOMPARE(ui_->last(), QString("恢复不成功！\n此文件是数据库 %1 的备份，不能恢复到数据库 %2，数据库未作改动。")
                              .arg(other.name(), db_->name()));
    QCOMPARE(end.count(), 0);
    QCOMPARE(bills(), now);
    QCOMPARE(db_->scalar("select count(*) from pg_database where datname like ?",
                         {db_->name() + "\\_%"}).toInt(), 0);
  }

  // A restore ends every other session on the database; the reference
  // catalogue's connection (here on the same database) is open again after a
  // restore through the window, on a live session.
  void restoreReopensTheReferenceCatalogue() {
    QVERIFY(!saveOtherInBill(3).isEmpty());
    const QString atBackup = bills();
    DatabaseBackup job(db_->dataSource());
    const QString file = home_.filePath("bip.backup");
    QString error;
    QVERIFY2(job.backup(file, &error), qPrintable(error));
    QVERIFY(!saveOtherInBill(5).isEmpty());

    qputenv("ODBCINI", home_.filePath("odbc.ini").toLocal8Bit());
    AppState().AppPath = home_.path() + "/";
    auto cleanupBip = qScopeGuard([] {
      DM().CloseBookBip();
      qunsetenv("ODBCINI");
      AppState().AppPath.clear();
    });
    auto ds = db_->dataSource();
    ds.name = "durudid";
    QVERIFY(platform::writeDataSource(ds));
    QVERIFY2(DM().OpenBookBip(&error), qPrintable(error));

    TFBackCab w;
    w.setDataSource(db_->dataSource());
    w.InitMode("RESTORE");
    w.Edit3->setText(file);
    // the question shows the file's date and database; No changes nothing
    ui_->pushButton(BtnNo);
    QVERIFY(!w.btnExtractClick());
    const QString question = ui_->last();
    QVERIFY2(question.contains("备份时间：" + QDate::currentDate().toString("yyyy/MM/dd")), qPrintable(question));
    QVERIFY2(question.contains("备份的数据库：" + db_->name()), qPrintable(question));
    QVERIFY2(question.contains(DatabaseBackup::KeptDatabaseName(db_->name())), qPrintable(question));
    QCOMPARE(ui_->captions.last(), QString("数据恢复询问"));
    QVERIFY(bills() != atBackup);
    auto dropKeptAtEnd = qScopeGuard([&] { dropKept(db_->name()); });
    ui_->pushButton(BtnYes);
    QVERIFY(w.btnExtractClick());
    QCOMPARE(ui_->last(), QString("恢复成功!"));
    // the program works on on the restored database until it ends
    QVERIFY(QSqlDatabase::database(db::kMainConnection, false).isOpen());
    QCOMPARE(bills(), atBackup);
    QVERIFY(DM().BookBip().isOpen());
    QSqlQuery q(DM().BookBip());
    QVERIFY2(q.exec("select count(*) from pur_loadmaster") && q.next(), qPrintable(q.lastError().text()));
    QVERIFY(db::open(db_->dataSource(), &error));
    QCOMPARE(bills(), atBackup);
  }

  void truncatedOrForeignFileIsRefusedAndDatabaseUntouched() {
    QVERIFY(!saveOtherInBill(3).isEmpty());
    DatabaseBackup job(db_->dataSource());
    const QString good = home_.filePath("good.backup");
    QString error;
    QVERIFY2(job.backup(good, &error), qPrintable(error));
    QVERIFY(!saveOtherInBill(4).isEmpty());
    const QString now = bills();

    const QString cut = home_.filePath("cut.backup");
    cutFile(good, cut, 0.6);
    const QString text = home_.filePath("notes.txt");
    {
      QFile f(text);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("这不是备份文件\n");
    }
    for (const QString& bad : {cut, text}) {
      QVERIFY(!job.verify(bad, &error));
      QVERIFY(!job.restore(bad, &error));
      QCOMPARE(bills(), now);
    }

    // through the window: the message, no end of the program
    TFBackCab w;
    w.setDataSource(db_->dataSource());
    w.InitMode("RESTORE");
    QSignalSpy end(&w, &TFBackCab::programEndRequested);
    w.Edit3->setText(cut);
    QVERIFY(!w.btnExtractClick());
    QCOMPARE(ui_->last(), QString("恢复不成功！\n备份文件不完整或不是备份文件，数据库未作改动。"));
    w.Edit3->setText(home_.filePath("missing.backup"));
    QVERIFY(!w.btnExtractClick());
    QCOMPARE(ui_->last(), QString("没找到已备份的文件，恢复不成功！"));
    QCOMPARE(end.count(), 0);
    QCOMPARE(bills(), now);
  }

  // Each database has its own day slot; the backups and their folder are
  // readable by the user only.
  void backupWindowFillsTheDatabasesSlot() {
    QFile::remove(DailyBackupFileName(QDate::currentDate(), db_->name()));
    QVERIFY(!TodayBackupExists(db_->name()));
    QVERIFY(QDir().mkpath(home_.filePath("print")));
    {
      QFile t(home_.filePath("print/批销单.rmf"));
      QVERIFY(t.open(QIODevice::WriteOnly));
      t.write("<report/>");
    }
    // a folder an earlier version made with the default mode
    QVERIFY(QDir().mkpath(DefaultBackupFolder()));
    QVERIFY(QFile::setPermissions(DefaultBackupFolder(), QFileDevice::Permissions(0x7755)));
    TFBackCab w;
    w.setDataSource(db_->dataSource());
    w.InitMode("BACKUP");
    const QString slot = DailyBackupFileName(QDate::currentDate(), db_->name());
    QCOMPARE(w.Edit1->text(), slot);
    QVERIFY(slot.endsWith("数据_" + db_->name()));
    QSignalSpy end(&w, &TFBackCab::programEndRequested);
    QVERIFY(w.btnCompressClick());
    QCOMPARE(ui_->last(), QString("备份已成功!"));
    QCOMPARE(end.count(), 1);
    QVERIFY(TodayBackupExists(db_->name()));
    QVERIFY(TodayBackupExists());  // the program's own database
    // rw------- and rwx------ (Qt's owner and user bits; the tests run as the owner)
    QCOMPARE(int(QFileInfo(slot).permissions()), 0x6600);
    for (const QString& dir : {DefaultBackupFolder(), DefaultBackupFolder() + "打印格式备份"})
      QCOMPARE(int(QFileInfo(dir).permissions()), 0x7700);
    QFile cab(TemplateArchiveFileName(QDate::currentDate()));
    QVERIFY(cab.open(QIODevice::ReadOnly));
    QCOMPARE(cab.read(4), QByteArray("MSCF"));

    // a backup of the practice database beside it leaves this one's slot alone
    TestDatabase sample("sample");
    QVERIFY2(sample.ok(), qPrintable(sample.error()));
    const QByteArray ours = fileBytes(slot);
    TFBackCab ws;
    ws.setDataSource(sample.dataSource());
    QVERIFY(ws.Edit1->text() != slot);
    QVERIFY(ws.btnCompressClick());
    QCOMPARE(fileBytes(slot), ours);
    QVERIFY(TodayBackupExists(sample.name()));
    DatabaseBackup job(db_->dataSource());
    QString error;
    QCOMPARE(job.contents(slot, &error)->database, db_->name());
  }

  // A backup that fails into today's slot leaves the backup already there
  // whole, and no half file beside it.
  void failedBackupKeepsTheSlot() {
    const QString slot = DailyBackupFileName(QDate::currentDate(), db_->name());
    DatabaseBackup job(db_->dataSource());
    QString error;
    QVERIFY(MakeBackupFolder());
    QVERIFY2(job.backup(slot, &error), qPrintable(error));
    const QByteArray before = fileBytes(slot);
    QVERIFY(!before.isEmpty());

    auto wrong = db_->dataSource();
    wrong.password = "not-the-password";
    TFBackCab w;
    w.setDataSource(wrong);
    QCOMPARE(w.Edit1->text(), slot);
    QSignalSpy end(&w, &TFBackCab::programEndRequested);
    QVERIFY(!w.btnCompressClick());
    QVERIFY(ui_->last().startsWith("因文件较大，需要在服务器上备份！备份不成功。"));
    QCOMPARE(end.count(), 0);
    QCOMPARE(fileBytes(slot), before);
    QCOMPARE(QDir(DefaultBackupFolder()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);

    // a folder that is not there: the message, nothing written
    TFBackCab w2;
    w2.setDataSource(db_->dataSource());
    w2.Edit1->setText(home_.filePath("no/such/folder/file"));
    QVERIFY(!w2.btnCompressClick());
    QVERIFY(ui_->last().startsWith("因文件较大，需要在服务器上备份！备份不成功。"));
    QCOMPARE(fileBytes(slot), before);
  }
};

QTEST_MAIN(TstBackup)
#include "tst_backup.moc"
