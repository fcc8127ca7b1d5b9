// zandor-dbsetup: creates or upgrades the databases of an installation and
// writes their data sources. Used by the setup scripts and the test fixture.
//
//   zandor-dbsetup [--host H] [--port P] [--user U] [--password-env VAR]
//                  [--recreate] [--template T] [--write-datasource] [--site N] DB...
//
// --site N makes each database site N of a chain (1..99): department code
// N * 10000000, shop number N with two digits, book ids in the site's band.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdio>

#include "foundation/SchemaInstaller.h"
#include "platform/datasource/DataSource.h"

using namespace zandor;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.addHelpOption();
  p.addOption({"host", "server", "host", "127.0.0.1"});
  p.addOption({"port", "port", "port", "54320"});
  p.addOption({"user", "database login", "user", platform::defaultDbUser()});
  p.addOption({"password-env", "environment variable holding the password", "var", "ZANDOR_DB_PASSWORD"});
  p.addOption({"recreate", "drop and create the databases"});
  p.addOption({"template", "clone the databases from this template instead of applying the schema", "name"});
  p.addOption({"drop", "drop the databases"});
  p.addOption({"write-datasource", "write a data source of the same name for each database"});
  p.addOption({"site", "make the databases site N of a chain (1..99)", "N"});
  p.addPositionalArgument("databases", "database names");
  p.process(app);

  platform::DataSource server;
  server.server = p.value("host");
  server.port = p.value("port").toInt();
  server.user = p.value("user");
  // The option gives the variable's name, which keeps the password itself off the command line. An
  // unset or empty variable falls back to the default password.
  const QByteArray pw = qgetenv(p.value("password-env").toLocal8Bit().constData());
  server.password = pw.isEmpty() ? platform::defaultDbPassword() : QString::fromLocal8Bit(pw);

  // Databases are handled one after another. The first failure ends the run with exit code 1, and
  // those finished before it stay as they are.
  for (const QString& name : p.positionalArguments()) {
    QString err;
    // Looked at first, and the loop then moves on: together with --recreate, --site or
    // --write-datasource, a database is still only dropped.
    if (p.isSet("drop")) {
      if (!SchemaInstaller::dropDatabase(server, name, &err)) {
        std::fprintf(stderr, "zandor-dbsetup: %s: %s\n", qPrintable(name), qPrintable(err));
        return 1;
      }
      continue;
    }
    if (!SchemaInstaller::createDatabase(server, name, p.isSet("recreate"), &err, p.value("template"))) {
      std::fprintf(stderr, "zandor-dbsetup: cannot create %s: %s\n", qPrintable(name), qPrintable(err));
      return 1;
    }
    // A clone brings its schema from the template, so it needs a connection only when a site has
    // to be set as well.
    if (!p.isSet("template") || p.isSet("site")) {
      // Qt keeps connections by name, and adding one under a name in use replaces the earlier one;
      // a fresh UUID avoids that.
      const QString cname = QStringLiteral("setup_") + QUuid::createUuid().toString(QUuid::Id128);
      bool ok = false;
      {
        // The handle and the query live in this inner block because Qt wants both gone before
        // removeDatabase is called on their connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), cname);
        db.setHostName(server.server);
        db.setPort(server.port);
        db.setDatabaseName(name);
        db.setUserName(server.user);
        db.setPassword(server.password);
        if (!db.open()) {
          err = db.lastError().text();
        } else {
          // With a template the left side is already true and the schema is not applied; otherwise
          // each name that apply passes back is printed as progress.
          ok = p.isSet("template") || SchemaInstaller::apply(db, &err, [&](const QString& f) {
                 std::printf("%s: %s\n", qPrintable(name), qPrintable(f));
               });
          // Comes after the schema, since the function called here is one the database itself must
          // hold.
          if (ok && p.isSet("site")) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select zandor_set_site(?)"));
            q.addBindValue(p.value("site").toInt());
            ok = q.exec();
            if (!ok) err = q.lastError().databaseText();
          }
          db.close();
        }
      }
      QSqlDatabase::removeDatabase(cname);
      if (!ok) {
        std::fprintf(stderr, "zandor-dbsetup: schema of %s: %s\n", qPrintable(name), qPrintable(err));
        return 1;
      }
    }
    if (p.isSet("write-datasource")) {
      // Starts as a copy of the server settings, so host, port, login and password are the ones
      // used above. Written last, so a database that failed earlier gets no data source from this
      // run.
      platform::DataSource ds = server;
      ds.name = name;
      ds.database = name;
      ds.description = QStringLiteral("Zandor ") + name;
      if (!platform::writeDataSource(ds, &err)) {
        std::fprintf(stderr, "zandor-dbsetup: data source %s: %s\n", qPrintable(name), qPrintable(err));
        return 1;
      }
    }
    std::printf("%s: ready\n", qPrintable(name));
  }
  return 0;
}
