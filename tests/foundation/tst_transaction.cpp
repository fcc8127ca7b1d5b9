// Nested transactions on one connection: only the outermost commits or rolls
// back, and a failing inner part takes the whole transaction with it.
#include <QSqlQuery>
#include <QtTest>

#include "foundation/Query.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

namespace {
bool put(const char* key) {
  TbtAdoQuery q;
  return q.RunSQL("insert into SYS_CONFIG (KEY1, VALUE1) values (?, 'x')", {QString::fromLatin1(key)});
}
}  // namespace

class TstTransaction : public DatabaseTestBase {
  Q_OBJECT

  // Counted by another session, so only committed rows show.
  int rows(const char* prefix) const {
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("observer"), false));
    q.prepare(QStringLiteral("select count(*) from SYS_CONFIG where KEY1 like ?"));
    q.addBindValue(QString::fromLatin1(prefix) + u'%');
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
  }

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
    QVERIFY(db_->openExtra(QStringLiteral("observer")).isOpen());
  }
  void cleanupTestCase() { closeDatabase(); }

  // An inner commit commits nothing; the outer rollback takes back the
  // outer and the inner work.
  void innerCommitLeavesOuterInCharge() {
    {
      db::Transaction outer;
      QVERIFY(outer.isActive());
      QVERIFY(!outer.isJoined());
      QVERIFY(put("nest1.outer"));
      {
        db::Transaction inner;
        QVERIFY(inner.isActive());
        QVERIFY(inner.isJoined());
        QVERIFY(put("nest1.inner"));
        QVERIFY(inner.commit());
      }
      // nothing is visible to another session yet
      QCOMPARE(rows("nest1."), 0);
      outer.rollback();
    }
    QCOMPARE(rows("nest1."), 0);
    QVERIFY(!db::Transaction::isOpenOn(db::kMainConnection));
  }

  void outerCommitCommitsBoth() {
    {
      db::Transaction outer;
      QVERIFY(put("nest2.outer"));
      {
        db::Transaction inner;
        QVERIFY(put("nest2.inner"));
        QVERIFY(inner.commit());
      }
      QVERIFY(outer.commit());
    }
    QCOMPARE(rows("nest2."), 2);
  }

  // An inner part that gives up (rollback, or leaving without commit) or
  // whose statement fails makes the outer commit roll everything back.
  void innerFailureRollsBackOuter_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("inner rollback") << 0;
    QTest::newRow("inner left without commit") << 1;
    QTest::newRow("failed statement inside inner") << 2;
  }
  void innerFailureRollsBackOuter() {
    QFETCH(int, how);
    const QByteArray prefix = "nest3." + QByteArray::number(how) + ".";
    {
      db::Transaction outer;
      QVERIFY(put(prefix + "outer"));
      {
        db::Transaction inner;
        QVERIFY(put(prefix + "inner"));
        if (how == 0) inner.rollback();
        if (how == 2) {
          QVERIFY(!put(prefix + "inner"));  // duplicate key
          QVERIFY(!inner.commit());
        }
      }
      QVERIFY(!outer.commit());
      QVERIFY(!outer.errorString().isEmpty());
    }
    QCOMPARE(rows(prefix.constData()), 0);
    // the connection is usable again afterwards
    {
      db::Transaction t;
      QVERIFY(put(prefix + "after"));
      QVERIFY(t.commit());
    }
    QCOMPARE(rows(prefix.constData()), 1);
  }
};

QTEST_MAIN(TstTransaction)
#include "tst_transaction.moc"
