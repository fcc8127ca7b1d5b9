#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "platform/datasource/DataSource.h"

// The README's local set-up on a fresh folder: the program's login owns the
// databases without being a superuser, its password is generated (not the
// built-in default) and kept only in the 0600 data-source file, and a second
// run reuses it.
class TstLocalDb : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  QString data_;
  int port_ = ZANDOR_TEST_PORT + 4000;

  QString runLocalDb() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZANDOR_DB_PASSWORD"));
    env.insert(QStringLiteral("ODBCINI"), home_.filePath(QStringLiteral("odbc.ini")));
    env.insert(QStringLiteral("ZANDOR_PGDATA"), data_);
    env.insert(QStringLiteral("ZANDOR_DB_PORT"), QString::number(port_));
    env.insert(QStringLiteral("ZANDOR_BUILD_DIR"), QStringLiteral(ZANDOR_BUILD_DIR));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral(ZANDOR_SOURCE_DIR "/scripts/localdb.sh")});
    if (!p.waitForFinished(300000)) return QStringLiteral("timed out");
    return p.exitCode() == 0 ? QString() : QString::fromLocal8Bit(p.readAllStandardError());
  }

  // Connects as `user`/`password` to `database`; empty error when it worked.
  QString connectAs(const QString& user, const QString& password, const QString& database, bool* super = nullptr,
                    QString* owner = nullptr) {
    const QString name = QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
      db.setHostName(QStringLiteral("127.0.0.1"));
      db.setPort(port_);
      db.setDatabaseName(database);
      db.setUserName(user);
      db.setPassword(password);
      if (!db.open()) {
        error = db.lastError().text();
      } else {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select rolsuper, pg_get_userbyid(d.datdba) from pg_roles r, pg_database d "
                                  "where r.rolname = current_user and d.datname = current_database()")) &&
            q.next()) {
          if (super) *super = q.value(0).toBool();
          if (owner) *owner = q.value(1).toString();
        } else {
          error = q.lastError().text();
        }
        db.close();
      }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // below /tmp directly: as root the server runs as "postgres", which
    // cannot enter the test's private temporary folder
    data_ = QStringLiteral("/tmp/zandor-localdb-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  }
  void cleanupTestCase() {
    QProcess::execute(QStringLiteral(ZANDOR_SOURCE_DIR "/scripts/pgctl.sh"), {QStringLiteral("stop"), data_});
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), data_});
  }

  void freshSetUpMakesAPlainLogin() {
    QCOMPARE(runLocalDb(), QString());
    qputenv("ODBCINI", home_.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
    const auto ds = zandor::platform::readDataSource(QStringLiteral("durudid"));
    QVERIFY(ds);
    QCOMPARE(ds->user, QStringLiteral("sysdba"));
    QCOMPARE(ds->port, port_);
    QVERIFY(ds->password.size() >= 20);
    QVERIFY(ds->password != zandor::platform::defaultDbPassword());
    const auto perms = QFile::permissions(zandor::platform::dataSourceFilePath());
    QVERIFY(!(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    // the password is nowhere else in the data folder's readable files
    QCOMPARE(QProcess::execute(QStringLiteral("grep"), {QStringLiteral("-rqF"), ds->password, data_}), 1);

    bool super = true;
    QString owner;
    for (const QString& db : {QStringLiteral("durudid"), QStringLiteral("sample")}) {
      QCOMPARE(connectAs(ds->user, ds->password, db, &super, &owner), QString());
      QVERIFY(!super);
      QCOMPARE(owner, QStringLiteral("sysdba"));
    }
    // no login over the network with the built-in password, nor as the superuser
    QVERIFY(!connectAs(QStringLiteral("sysdba"), zandor::platform::defaultDbPassword(), QStringLiteral("durudid")).isEmpty());
    QVERIFY(!connectAs(QStringLiteral("postgres"), QString(), QStringLiteral("postgres")).isEmpty());
    QVERIFY(!connectAs(QStringLiteral("postgres"), zandor::platform::defaultDbPassword(), QStringLiteral("postgres")).isEmpty());

    // running it again reuses the instance and the password
    QCOMPARE(runLocalDb(), QString());
    const auto again = zandor::platform::readDataSource(QStringLiteral("durudid"));
    QVERIFY(again);
    QCOMPARE(again->password, ds->password);
    QCOMPARE(connectAs(again->user, again->password, QStringLiteral("durudid"), &super), QString());
  }
};

QTEST_MAIN(TstLocalDb)
#include "tst_localdb.moc"
