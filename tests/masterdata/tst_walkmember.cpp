// The member window's delete decides on what is there when it deletes: a
// top-up another desk saves while the clerk answers the delete question
// keeps the member, or whoever is given his id next inherits the money.
#include <QtTest>
#include <functional>

#include "foundation/AppState.h"
#include "masterdata/Bas_MemberFrm.h"
#include "retail/AddMoney.h"
#include "tests/masterdata/HookedResponder.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;


class TstWalkMember : public DbTestBase {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  void init() {
    startCase();
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().StoreNo = "01";
    QVERIFY(db_->exec("insert into bas_member (member_id, name, allowuse) values ('M1', '张明', 1)"));
  }
  void cleanup() { endCase(); }

  void topUpWhileTheDeleteIsAskedKeepsTheMember() {
    const QSqlDatabase deskB = db_->openExtra("deskB");
    SetRecordKey("TBas_MemberFrm", "M1");
    auto w = openOwned<TBas_MemberFrm>();
    QCOMPARE(w->RecordCount(), 1);
    ui_->clear();
    ui_->pushButton(BtnYes);
    {
      HookedResponder hooked(ui_, [&] {
        retail::TopUp t;
        t.memberId = "M1";
        t.balance = Decimal(1250);
        QVERIFY(retail::saveTopUp(t, "收银员", "01", {}, deskB).ok);
      });
      w->acDeleteExecute();
    }
    QCOMPARE(ui_->last(), QString("会员M1已有充值、零售或租书记录，不能删除，可将其停用。"));
    QCOMPARE(scalar("select count(*) from bas_member where member_id = 'M1'").toInt(), 1);
    QCOMPARE(scalar("select memberkeepmoney::text from bas_member where member_id = 'M1'").toString(), QString("1250.00"));
  }
};

QTEST_MAIN(TstWalkMember)
#include "tst_walkmember.moc"
