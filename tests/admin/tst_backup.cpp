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
#include "tests/admin/AdminFixture.h"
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

  void restoreBringsBackTheBillsOfTheBackup() {
    QVERIFY(!saveOtherInBill(3).isEmpty());
    const QString atBackup = bills();
    DatabaseBackup job(db_->dataSource());
    const QString file = home_.filePath("one.backup");
    QString error;
    QVERIFY2(job.backup(file, &error), qPrintable(error));
    QCOMPARE(QDir(home_.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);

    QVERIFY(!saveOtherInBill(5).isEmpty());
    QVERIFY(db_->exec("update pur_loadmaster set book_sum = 99 where order_no = ?", {atBackup.section(':', 0, 0)}));
    QVERIFY(bills() != atBackup);

    db::closeConnection();
    QVERIFY2(job.restore(file, &error), qPrintable(error));
    QVERIFY(db::open(db_->dataSource(), &error));
    QCOMPARE(bills(), atBackup);
    // the restored database still works: its rules and counters are back
    QVERIFY(!saveOtherInBill(2).isEmpty());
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
    QVERIFY(w.btnExtractClick());
    QCOMPARE(ui_->last(), QString("恢复成功!"));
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

  void backupWindowFillsTheDaySlot() {
    QFile::remove(DailyBackupFileName(QDate::currentDate()));
    QVERIFY(!TodayBackupExists());
    QVERIFY(QDir().mkpath(home_.filePath("print")));
    {
      QFile t(home_.filePath("print/批销单.rmf"));
      QVERIFY(t.open(QIODevice::WriteOnly));
      t.write("<report/>");
    }
    TFBackCab w;
    w.setDataSource(db_->dataSource());
    w.InitMode("BACKUP");
    QCOMPARE(w.Edit1->text(), DailyBackupFileName(QDate::currentDate()));
    QSignalSpy end(&w, &TFBackCab::programEndRequested);
    QVERIFY(w.btnCompressClick());
    QCOMPARE(ui_->last(), QString("备份已成功!"));
    QCOMPARE(end.count(), 1);
    QVERIFY(TodayBackupExists());
    QFile cab(TemplateArchiveFileName(QDate::currentDate()));
    QVERIFY(cab.open(QIODevice::ReadOnly));
    QCOMPARE(cab.read(4), QByteArray("MSCF"));

    // a slot that cannot be written: the message, the old backup stays
    TFBackCab w2;
    w2.setDataSource(db_->dataSource());
    QSignalSpy end2(&w2, &TFBackCab::programEndRequested);
    w2.Edit1->setText(home_.filePath("no/such/folder/file"));
    QVERIFY(!w2.btnCompressClick());
    QVERIFY(ui_->last().startsWith("因文件较大，需要在服务器上备份！备份不成功。"));
    QCOMPARE(end2.count(), 0);
    QVERIFY(TodayBackupExists());
  }
};

QTEST_MAIN(TstBackup)
#include "tst_backup.moc"
