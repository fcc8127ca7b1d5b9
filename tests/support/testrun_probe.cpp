#include <QtTest>

#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

using namespace zandor::test;

// A ctest run's own databases: the probe clones a case from its run's
// template. When testruns_overlap.sh holds it (ZANDOR_RUN_PROBE names the
// folder of that script's two pipes) it says so and waits while a second run
// joins, works and leaves, then clones again: its template and the server
// outlived the other run.
class TstTestRunProbe : public QObject {
  Q_OBJECT

 private slots:
  void clonesFromItsRunsTemplate() {
    QVERIFY(!testRunTag().isEmpty());
    TestDatabase first;
    QVERIFY2(first.ok(), qPrintable(first.error()));
    QVERIFY(first.name().startsWith("zt_" + testRunTag() + "_"));

    const QString probe = qEnvironmentVariable("ZANDOR_RUN_PROBE");
    if (!probe.isEmpty()) {
      std::ofstream(QString(probe + "/ready").toStdString()) << "ready" << std::endl;
      std::string go;
      std::ifstream(QString(probe + "/go").toStdString()) >> go;
      QCOMPARE(go, std::string("go"));
    }

    TestDatabase second;
    QVERIFY2(second.ok(), qPrintable(second.error()));
    QCOMPARE(first.scalar("select count(*) from pg_database where datname = ?", {"zt_" + testRunTag() + "_template"})
                 .toInt(),
             1);
    // the first case's connection was not cut by a stop of the server
    QCOMPARE(first.scalar("select 1").toInt(), 1);
  }
};

QTEST_MAIN(TstTestRunProbe)
#include "testrun_probe.moc"
