// The backup window's database server (remembered host, connection test)
// and the overwrite question of unpacking the template archive.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "admin/BackOverride.h"
#include "admin/BackupRestore.h"
#include "admin/TemplateArchive.h"
#include "foundation/Settings.h"
#include "tests/admin/AdminFixture.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::admin;
using namespace zandor::test;

namespace {
// Answers the next overwrite questions with the given buttons ("Y", "N",
// "C", "Esc"), recording each question's file name and caption.
void answerOverrides(QStringList* seen, QStringList buttons) {
  whenModal<TFBackOverride>([seen, buttons](TFBackOverride* d) {
    *seen << d->windowTitle() + "|" + d->Label1->text() + d->LabFile->text() +
                 (d->cbxNoAsk->isVisible() || d->cbxNoAsk->isChecked() ? "|box" : "");
    d->cbxNoAsk->setChecked(true);  // must not carry over to the next showing
    const QString b = buttons.first();
    if (buttons.size() > 1) answerOverrides(seen, buttons.mid(1));
    if (b == "Y") d->btnYes->click();
    else if (b == "N") d->btnNo->click();
    else if (b == "C") d->btnCancel->click();
    else d->reject();
  });
}
}  // namespace

class TstBackupConnection : public AdminTestBase {
  Q_OBJECT

  QString printDir() const { return home_.filePath("print"); }
  void writeTemplate(const QString& name, const QByteArray& text) {
    QVERIFY(writeFileBytes(QDir(printDir()).filePath(name), text));
  }
  QByteArray templ(const QString& name) const { return fileBytes(QDir(printDir()).filePath(name)); }

 private Q_SLOTS:
  void initTestCase() { startAdminSuite(); }
  void init() { startAdminCase(); }
  void cleanup() { endCase(); }

  // 保存机器名 keeps the typed host for the next opening; unticked, the data
  // source's server is shown again. The backup works on the host shown.
  void hostIsRememberedWhenTicked() {
    const auto ds = db_->dataSource();
    {
      TFBackCab w;
      w.setDataSource(ds);
      QCOMPARE(w.EdtHost->text(), ds.server);
      QVERIFY(!w.cbxHost->isChecked());
      QCOMPARE(w.EdtPass->echoMode(), QLineEdit::Password);
      QCOMPARE(w.btncon->text(), QString("测试连接"));
      w.cbxHost->setChecked(true);
      w.EdtHost->setText("127.0.0.2");
      w.reject();
    }
    QCOMPARE(settings::settingText(settings::BackupSaveHost), QString("1"));
    QCOMPARE(settings::settingText(settings::BackupHost), QString("127.0.0.2"));
    {
      TFBackCab w;
      w.setDataSource(ds);
      QVERIFY(w.cbxHost->isChecked());
      QCOMPARE(w.EdtHost->text(), QString("127.0.0.2"));
      // nothing answers there: the backup fails and today's slot stays empty
      QFile::remove(w.Edit1->text());
      QVERIFY(!w.btnCompressClick());
      QVERIFY(ui_->last().startsWith("因文件较大，需要在服务器上备份！备份不成功。"));
      QVERIFY(!QFileInfo::exists(w.Edit1->text()));
    }
    {
      TFBackCab w;
      w.setDataSource(ds);
      w.cbxHost->setChecked(false);
      w.reject();
    }
    QCOMPARE(settings::settingText(settings::BackupSaveHost), QString("0"));
    TFBackCab w;
    w.setDataSource(ds);
    QCOMPARE(w.EdtHost->text(), ds.server);
    QVERIFY(!w.cbxHost->isChecked());
  }

  // 测试连接 tries the typed login; a failure never shows the password.
  void connectionTestUsesTheTypedValues() {
    const auto ds = db_->dataSource();
    struct Case {
      const char* host;
      const char* user;
      const char* password;
      bool ok;
    };
    const QString user = ds.user.isEmpty() ? platform::defaultDbUser() : ds.user;
    const QString pass = ds.password.isEmpty() ? platform::defaultDbPassword() : ds.password;
    const QList<Case> cases = {
        {"", "", "", true},                          // as shown: the data source's login
        {"", "", "Wrong-Pass-4711", false},           // wrong password
        {"", "no_such_login", "", false},             // unknown login
        {"127.0.0.2", "", "", false},                 // nobody answers there
        {"db host;drop", "", "", false},              // not a host name
    };
    for (const Case& c : cases) {
      TFBackCab w;
      w.setDataSource(ds);
      QCOMPARE(w.EdtUser->text(), user);
      QCOMPARE(w.EdtPass->text(), pass);
      if (*c.host) w.EdtHost->setText(c.host);
      if (*c.user) w.EdtUser->setText(c.user);
      if (*c.password) w.EdtPass->setText(c.password);
      QCOMPARE(w.btnconClick(), c.ok);
      if (c.ok) {
        QCOMPARE(ui_->last(), QString("连接成功！"));
      } else {
        QVERIFY2(ui_->last().startsWith("连接失败!"), qPrintable(ui_->last()));
        QVERIFY(!ui_->last().contains(w.EdtPass->text()));
      }
    }
  }

  // Unpacking the template archive asks for each file already there: 否
  // keeps it, 是 overwrites it, a file not there is written without asking,
  // and 取消 (or Escape) stops before anything after it is written.
  void unpackingAsksBeforeOverwriting() {
    QVERIFY(QDir().mkpath(printDir()));
    writeTemplate("a.rmf", "<a/>");
    writeTemplate("b.rmf", "<b/>");
    writeTemplate("c.rmf", "<c/>");
    const QString cab = home_.filePath("t.cab");
    QString error;
    QVERIFY2(WriteTemplateArchive(printDir(), cab, &error), qPrintable(error));
    // nobody but the owner reads it
    QCOMPARE(int(QFile::permissions(cab) & 0x0077), 0);

    writeTemplate("a.rmf", "<a changed/>");
    writeTemplate("b.rmf", "<b changed/>");
    QVERIFY(QFile::remove(QDir(printDir()).filePath("c.rmf")));
    QStringList seen;
    answerOverrides(&seen, {"N", "Y"});
    // one dialog for both questions: the box ticked at the first is unticked at the second
    TFBackOverride dlg;
    UnpackResult r = UnpackTemplateArchive(cab, printDir(), [&dlg](const QString& f) { return dlg.Ask(f); });
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(seen, QStringList({"文件已存在，是否覆盖原文件，请确认!|恢复文件名：a.rmf",
                                "文件已存在，是否覆盖原文件，请确认!|恢复文件名：b.rmf"}));
    QCOMPARE(templ("a.rmf"), QByteArray("<a changed/>"));
    QCOMPARE(templ("b.rmf"), QByteArray("<b/>"));
    QCOMPARE(templ("c.rmf"), QByteArray("<c/>"));
    QCOMPARE(r.written, QStringList({"b.rmf", "c.rmf"}));
    QCOMPARE(r.kept, QStringList({"a.rmf"}));
    QVERIFY(!r.stopped);

    for (const QString& stop : {QString("C"), QString("Esc")}) {
      writeTemplate("a.rmf", "<a again/>");
      QFile::remove(QDir(printDir()).filePath("c.rmf"));  // the first stop left it out already
      seen.clear();
      answerOverrides(&seen, {"Y", stop});
      r = UnpackTemplateArchive(cab, printDir(), [](const QString& f) { return TFBackOverride::AskFor(f); });
      QVERIFY(r.ok);
      QVERIFY(r.stopped);
      QCOMPARE(seen.size(), 2);
      QCOMPARE(templ("a.rmf"), QByteArray("<a/>"));  // answered before the stop
      QCOMPARE(templ("b.rmf"), QByteArray("<b/>"));
      QVERIFY(!QFileInfo::exists(QDir(printDir()).filePath("c.rmf")));  // after it
    }
    // nothing of the unpacking is left beside the templates
    QCOMPARE(QDir(printDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

    // a broken archive writes nothing
    const QByteArray whole = fileBytes(cab);
    QVERIFY(writeFileBytes(cab, whole.left(whole.size() / 2)));
    writeTemplate("b.rmf", "<b kept/>");
    r = UnpackTemplateArchive(cab, printDir(), [](const QString&) { return OverwriteAnswer::Overwrite; });
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(templ("b.rmf"), QByteArray("<b kept/>"));
    QCOMPARE(QDir(printDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
  }
};

QTEST_MAIN(TstBackupConnection)
#include "tst_backupconnection.moc"
