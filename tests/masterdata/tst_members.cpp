// Members and member levels: the member window's insert rules and password
// pair, the member id that follows into the bills, and the batch commands.
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "masterdata/Bas_MemberFrm.h"
#include "masterdata/PartnerRules.h"
#include "tests/masterdata/HookedResponder.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::masterdata;
using namespace zandor::test;

class TstMembers : public DbTestBase {
  Q_OBJECT

  std::unique_ptr<TBas_MemberFrm> open(const QString& id = QString()) {
    SetRecordKey("TBas_MemberFrm", id);
    return openOwned<TBas_MemberFrm>();
  }
  void typeMember(TBas_MemberFrm& w, const QString& id, const QString& name) {
    w.acInsert->trigger();
    QCOMPARE(w.EditMode(), zandor::EditState::Insert);
    typeInto(w.DBEdtMemberId, id);
    typeInto(w.DBEdtName, name);
  }
  QString member(const QString& id, const QString& cols) {
    return scalar("select " + cols + " from bas_member where member_id = ?", {id}).toString();
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  void init() {
    startCase();
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().StoreNo = "01";
    AppState().LoginDate = "2026/12/01";
    QVERIFY(db_->exec("select set_config('zandor.operator_name', '管理员', false)"));
  }
  void cleanup() { endCase(); }

  void newMemberTakesTheInsertRules() {
    auto w = open();
    typeMember(*w, "m001", "张明");
    QCOMPARE(w->DBEdtMemberId->text(), QString("M001"));  // typed in capitals
    QCOMPARE(w->DBcbxKind->currentText(), QString("普通会员"));
    typeInto(w->DBEdtBirthday, "1990/02/01");
    // small letters are kept: the repeat box does not force capitals
    w->EdtPass->setText("abc1");
    w->EdtPass2->setText("abc1");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList());
    const QDate today = QDate::currentDate();
    const int age = memberAge(QDate(1990, 2, 1), today);
    QCOMPARE(member("M001", "memberkind || '/' || fstr1 || '/' || age || '/' || ffloat2::float8 || '/' || "
                            "memberkeepmoney || '/' || money1 || '/' || buybookmoney || '/' || operator || '/' || "
                            "allowuse || '/' || (build_time is not null)"),
             QString("普通会员/0201/%1/1/0.00/0.00/0.00/管理员/1/true").arg(age));
    QCOMPARE(member("M001", "effectivedate::date::text"), today.addDays(365).toString("yyyy-MM-dd"));
    // the password is kept as a salted hash, never as typed
    QCOMPARE(member("M001", "(pass <> 'abc1' and pass = crypt('abc1', pass))::text"), QString("true"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增会员资料'").toInt(), 1);
    QVERIFY(!w->Qry_Master()->record().contains("pass"));
    // the birthday search finds the member by month and day
    w->EdtBirthDay->setText("0201");
    w->EdtBirthDayKeyDown();
    QCOMPARE(w->RecordCount(), 1);
    w->EdtBirthDay->setText("0202");
    w->EdtBirthDayKeyDown();
    QCOMPARE(w->RecordCount(), 0);
  }

  void firstListHoldsTheFirstHundred() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name, build_time) "
                      "select 'K' || g, '会员' || g, timestamp '2020-01-01' + g * interval '1 day' "
                      "from generate_series(1, 101) g"));
    auto w = open();
    QCOMPARE(w->RecordCount(), 100);
    QCOMPARE(w->CurrentKey().toString(), QString("K1"));
    w->acRefreshExecute();
    QCOMPARE(w->RecordCount(), 101);
    w->EdtMemIdFind->setText(" k101 ");
    w->EdtMemIdFindKeyDown();
    QCOMPARE(w->RecordCount(), 1);
    QCOMPARE(w->CurrentKey().toString(), QString("K101"));
  }

  void refusalsKeepTheRecordInInsert() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('M1', '李华')"));
    auto w = open();
    typeMember(*w, "M2", "王五");
    w->EdtPass->setText("AB");
    w->EdtPass2->setText("ab");
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"前后密码不一致，请重新输入！"});
    QVERIFY(w->EdtPass->text().isEmpty());
    QCOMPARE(w->EditMode(), zandor::EditState::Insert);
    ui_->clear();
    typeInto(w->DBEdtMemberId, "m1");
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"该会员ID已存在，请重新命名！"});
    ui_->clear();
    typeInto(w->DBEdtMemberId, "M3");
    typeInto(w->DBEdtName, "");
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList({"会员姓名为空，不能存盘！", "保存失败!请取消后重新新增!"}));
    ui_->clear();
    typeInto(w->DBEdtName, "张三");
    typeInto(w->DBEdtBirthday, "1990/13/45");
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts.first(), QString("出生日期不是日期，不能存盘！"));
    QCOMPARE(scalar("select count(*) from bas_member").toInt(), 1);
    // a second member of the same name is saved after the warning
    ui_->clear();
    typeInto(w->DBEdtBirthday, "");
    typeInto(w->DBEdtName, "李华");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"警告！该会员名称已存在，请检查是否需要重新命名！"});
    QCOMPARE(member("M3", "coalesce(fstr1, '-') || '/' || age"), QString("/0"));
  }

  void changedIdFollowsIntoTheBills() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name, operator, pass) values "
                      "('M1', '张明', '创建人', crypt('9', gen_salt('bf')))"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, member_id, money_s) values ('T1', 'T', 'M1', 20)"));
    QVERIFY(db_->exec("insert into sal_hiremaster (order_no, ctype, member_id) values ('H1', 'L', 'M1')"));
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_keep) values ('CZ1', 'M1', 30)"));
    const QString before = member("M1", "memberkeepmoney || '/' || money1 || '/' || buybookmoney || '/' || pass");
    QCOMPARE(before.section('/', 0, 2), QString("30.00/20.00/20.00"));
    auto w = open("M1");
    QCOMPARE(w->RecordCount(), 1);
    w->acEdit->trigger();
    typeInto(w->DBEdtMemberId, "m9");
    QVERIFY2(w->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(scalar("select count(*) from bas_member where member_id = 'M1'").toInt(), 0);
    // balance, points, purchases and the password stay with the member
    QCOMPARE(member("M9", "memberkeepmoney || '/' || money1 || '/' || buybookmoney || '/' || pass"), before);
    QCOMPARE(scalar("select (select member_id from sal_sellmaster where order_no = 'T1') || "
                    "(select member_id from sal_hiremaster where order_no = 'H1') || "
                    "(select member_id from sal_addmoney where order_no = 'CZ1')").toString(),
             QString("M9M9M9"));
    QCOMPARE(scalar("select string_agg(op_type || ':' || order_no || ':' || op_name, ',' order by log_id) "
                    "from sys_lognew where op_type like '%会员ID%'").toString(),
             QString("改ID旧会员ID:M1:管理员,新会员ID:M9:管理员"));
    QCOMPARE(w->DBEdtMemberId->text(), QString("M9"));
    // a later sale of the member still moves the account once
    QVERIFY(db_->exec("update sal_sellmaster set money_s = 25 where order_no = 'T1'"));
    QCOMPARE(member("M9", "money1::text"), QString("25.00"));

    // renaming onto another member's id is refused
    QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('M8', '李华')"));
    w->acEdit->trigger();
    typeInto(w->DBEdtMemberId, "M8");
    ui_->clear();
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"该会员ID已存在，请重新命名！"});
  }

  // A member whose money and points are sums of his rows is not deleted:
  // the rows would be summed onto whoever is given his id next. One with
  // no rows goes.
  void memberWithRowsIsKept_data() {
    QTest::addColumn<QString>("row");  // the statement that gives M1 his row, empty for none
    QTest::newRow("a top-up") << "insert into sal_addmoney (order_no, member_id, money_keep, ffloat1) "
                                 "values ('CZ1', 'M1', 30, 5)";
    QTest::newRow("a retail bill") << "insert into sal_sellmaster (order_no, ctype, member_id, money_s) "
                                      "values ('T1', 'T', 'M1', 20)";
    QTest::newRow("a rental") << "insert into sal_hiremaster (order_no, ctype, member_id) values ('H1', 'L', 'M1')";
    QTest::newRow("no rows") << "";
  }
  void memberWithRowsIsKept() {
    QFETCH(QString, row);
    QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('M1', '张明')"));
    if (!row.isEmpty()) QVERIFY(db_->exec(row));
    const QString before = member("M1", "memberkeepmoney || '/' || money1");
    auto w = open("M1");
    QCOMPARE(w->RecordCount(), 1);
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->acDeleteExecute();
    QCOMPARE(ui_->texts.join(u'|'), row.isEmpty() ? QString("删除资料会影响早期开过的单据统计,确定要删除吗？")
                                                   : QString("会员M1已有充值、零售或租书记录，不能删除，可将其停用。"));
    QCOMPARE(scalar("select count(*) from bas_member where member_id = 'M1'").toInt(), row.isEmpty() ? 0 : 1);
    if (!row.isEmpty()) QCOMPARE(member("M1", "memberkeepmoney || '/' || money1"), before);
  }

  // The window asks before it deletes: a top-up another desk commits while
  // the question is open leaves a member with rows, and the delete the
  // clerk then confirms is refused by the database, the member and his
  // money kept. A typed delete is refused alike; the member deleted with
  // his rows in one transaction goes, in either order.
  void memberToppedUpWhileTheDeleteWasAsked() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('M1', '张明'), ('M2', '李华')"));
    QSqlDatabase desk = db_->openExtra("deskTwo");
    auto w = open("M1");
    QCOMPARE(w->RecordCount(), 1);
    ui_->clear();
    ui_->pushButton(BtnYes);
    QString topUpError;
    {
      HookedResponder meanwhile(ui_, [&] {
        QSqlQuery q(desk);
        if (!q.exec("insert into sal_addmoney (order_no, member_id, money_keep, remark) "
                    "values ('CZ1', 'M1', 30, '会员充值')"))
          topUpError = q.lastError().text();
      });
      w->acDeleteExecute();
    }
    QCOMPARE(topUpError, QString());
    QCOMPARE(ui_->texts.size(), 2);
    QVERIFY2(ui_->texts.last().contains("会员M1已有充值、零售或租书记录，不能删除，可将其停用。"),
             qPrintable(ui_->texts.join('|')));
    QCOMPARE(member("M1", "memberkeepmoney::text"), QString("30.00"));
    QVERIFY(!db_->exec("delete from bas_member where member_id = 'M1'"));
    QCOMPARE(scalar("select count(*) from bas_member where member_id = 'M1'").toInt(), 1);
    for (const bool rowsFirst : {false, true}) {
      QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, member_id, money_s) values ('T1', 'T', 'M2', 20)"));
      const QStringList order = rowsFirst ? QStringList{"delete from sal_sellmaster where member_id = 'M2'",
                                                        "delete from bas_member where member_id = 'M2'"}
                                          : QStringList{"delete from bas_member where member_id = 'M2'",
                                                        "delete from sal_sellmaster where member_id = 'M2'"};
      QVERIFY(db_->exec("begin") && db_->exec(order[0]) && db_->exec(order[1]) && db_->exec("commit"));
      QCOMPARE(scalar("select count(*) from bas_member where member_id = 'M2'").toInt(), 0);
      QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('M2', '李华')"));
    }
  }

  void batchCommands() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name, birthday, money1, buybookmoney) values "
                      "('A', '甲', '1980-03-04', 100, 60), ('B', '乙', null, 5, 5)"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, member_id, money_s) values "
                      "('T1', 'T', 'A', 40), ('S1', 'L', 'A', 999)"));
    // the sale raised both: points 140 (40 from top-ups), purchases 100
    QCOMPARE(member("A", "money1 || '/' || buybookmoney"), QString("140.00/100.00"));
    QVERIFY(recalcMemberPoints({"A", "B"}, false, "管理员"));
    // purchases from the retail bills (40); the 40 points from elsewhere stay
    QCOMPARE(member("A", "money1 || '/' || buybookmoney"), QString("80.00/40.00"));
    QCOMPARE(member("B", "money1 || '/' || buybookmoney"), QString("0.00/0.00"));
    QVERIFY(recalcMemberPoints({"A"}, true, "管理员"));
    QCOMPARE(member("A", "money1 || '/' || buybookmoney"), QString("40.00/40.00"));
    QVERIFY(clearMemberPoints({"A"}, "管理员"));
    QCOMPARE(member("A", "money1::text"), QString("0.00"));
    QCOMPARE(scalar("select string_agg(op_type, ',' order by log_id) from sys_lognew").toString(),
             QString("积分金额重算,积分金额重算,积分清零"));

    MemberDiscounts d;
    d.discount = Decimal::fromString("0.9");
    d.validUntil = QDate(2030, 1, 31);
    QVERIFY(setMemberDiscounts({"A", "B"}, d));
    QCOMPARE(scalar("select string_agg(cardcost::float8 || '/' || ffloat2::float8 || '/' || effectivedate::date, ',' "
                    "order by member_id) from bas_member").toString(),
             QString("0.9/1/2030-01-31,0.9/1/2030-01-31"));

    // a top-up without an amount writes nothing; with one, a row per member
    QCOMPARE(topUpMembers({"A", "B"}, Decimal(0), "管理员", "01").written, 0);
    QCOMPARE(scalar("select count(*) from sal_addmoney").toInt(), 0);
    QCOMPARE(topUpMembers({"A", "B"}, Decimal(50), "管理员", "01").written, 2);
    QCOMPARE(scalar("select count(*) from sal_addmoney where order_no like 'CZ*%' and remark = '批量充值'").toInt(), 2);
    QCOMPARE(member("B", "memberkeepmoney::text"), QString("50.00"));

    QVERIFY(db_->exec("update bas_member set fstr1 = 'x'"));  // the rule puts the key back at once
    QCOMPARE(member("A", "fstr1"), QString("0304"));
    QVERIFY(recalcMemberBirthKeys({"A", "B"}));
    QCOMPARE(member("B", "coalesce(fstr1, '-')"), QString(""));
  }

  // 批量会员充值 with a negative amount is as safe as a consumption typed
  // in 会员充值: each member with a password is asked for it, a member it
  // would take below 0, a stopped member and a wrong password are left out,
  // and the result names them with the reason; a cancelled password writes
  // nothing. A statement of its own meets the same floor, rules off or on.
  void batchTopUpLowersOnlyWhatIsThere() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name, pass, allowuse) values "
                      "('A', '甲', crypt('7', gen_salt('bf')), 1), ('B', '乙', null, 1), ('C', '丙', null, 0), "
                      "('D', '丁', null, 1), ('E', '戊', crypt('1', gen_salt('bf')), 1)"));
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_keep) values "
                      "('CZ1', 'A', 300), ('CZ2', 'B', 100), ('CZ3', 'C', 300), ('CZ4', 'D', 150), ('CZ5', 'E', 200)"));
    auto w = open();
    w->acRefreshExecute();
    QCOMPARE(w->RecordCount(), 5);
    TFPriceSetMem dlg(w.get());
    QPushButton* batch = nullptr;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
      if (b->text() == "批量会员充值") batch = b;
    QVERIFY(batch);
    const QString balances = "select string_agg(member_id || ' ' || memberkeepmoney, ', ' order by member_id) "
                             "from bas_member";
    const QString before = scalar(balances).toString();

    QTest::keyClicks(dlg.edtAmount, "-150");
    ui_->clear();
    ui_->pushButton(BtnYes);
    ui_->pushCancel();  // A's password
    batch->click();
    QCOMPARE(scalar(balances).toString(), before);
    QCOMPARE(scalar("select count(*) from sal_addmoney where remark = '批量充值'").toInt(), 0);

    ui_->clear();
    ui_->pushButton(BtnYes);
    ui_->pushText("8");  // A's password, wrong
    ui_->pushText("1");  // E's
    batch->click();
    QCOMPARE(ui_->texts.mid(1, 2), QStringList({"会员A(甲)的消费密码：", "会员E(戊)的消费密码："}));
    QCOMPARE(ui_->last(), QString("批量充值完成2个会员，以下3个会员没有充值：\nA：会员消费密码不对\nB：会员余额不足!\n"
                                  "C：--无此会员代码或帐号已停用--"));
    QCOMPARE(scalar(balances).toString(), QString("A 300.00, B 100.00, C 300.00, D 0.00, E 50.00"));

    // a positive batch leaves out only the stopped member, and says it is done
    ui_->clear();
    dlg.edtAmount->clear();
    QTest::keyClicks(dlg.edtAmount, "20.005");
    ui_->pushButton(BtnYes);
    batch->click();
    QCOMPARE(ui_->last(), QString("批量充值完成4个会员，以下1个会员没有充值：\nC：--无此会员代码或帐号已停用--"));
    QCOMPARE(scalar(balances).toString(), QString("A 320.01, B 120.01, C 300.00, D 20.01, E 70.01"));

    // the floor holds for a statement of its own, with the rules switched off too
    QVERIFY(!db_->exec("insert into sal_addmoney (order_no, member_id, money_keep) values ('X1', 'B', -120.02)"));
    QVERIFY(!db_->exec("update sal_addmoney set money_keep = 0 where order_no = 'CZ4'"));
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', 'on', false)"));
    QVERIFY(!db_->exec("insert into sal_addmoney (order_no, member_id, money_yj) values ('X2', 'B', -0.01)"));
    QVERIFY(!db_->exec("insert into sal_addmoney (order_no, member_id, money_keep) values ('X2', 'B', -120.02)"));
    QVERIFY(!db_->exec("update sal_addmoney set money_keep = 0 where order_no = 'CZ4'"));
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', '', false)"));
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_keep) values ('X3', 'B', -120.01)"));
    QCOMPARE(member("B", "memberkeepmoney::text"), QString("0.00"));
  }

  // 积分金额重算 never leaves points below 0: from 0, points spent beyond the
  // purchases (top-up points exchanged for money) leave 0; adding to the
  // points there are, purchases that fell since leave 0 too. Run from the
  // member window's batch dialog.
  void pointsRecalculationNeverGoesBelowZero_data() {
    QTest::addColumn<bool>("fromZero");
    QTest::addColumn<QString>("after");  // P's points / purchases, Q's
    QTest::newRow("先清0再重算") << true << "0.00/0.00 40.00/40.00";
    QTest::newRow("在现有基础上累加") << false << "0.00/0.00 45.00/40.00";
  }
  void pointsRecalculationNeverGoesBelowZero() {
    QFETCH(bool, fromZero);
    QFETCH(QString, after);
    // P: 1,000 points topped up and exchanged for 10 yuan, 60 more exchanged,
    // and purchases of 100 his bills no longer hold; Q: a sale of 40 and 5
    // points adjusted
    QVERIFY(db_->exec("insert into bas_member (member_id, name, allowuse, money1, buybookmoney) values "
                      "('P', '甲', 1, 100, 100), ('Q', '乙', 1, 5, 0)"));
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, ffloat1, money_keep, remark) values "
                      "('CZ1', 'P', 1000, 0, '会员充值'), ('JF*1', 'P', -1000, 0, '积分兑换'), "
                      "('CZ*1', 'P', 0, 10, '积分变余额'), ('JF*2', 'P', -60, 0, '积分兑换'), "
                      "('CZ*2', 'P', 0, 0.60, '积分变余额')"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, member_id, money_s) values ('T1', 'T', 'Q', 40)"));
    auto w = open();
    w->acRefreshExecute();
    TFPriceSetMem dlg(w.get());
    (fromZero ? dlg.rbClear : dlg.rbAdd)->setChecked(true);
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
      if (b->text() == "&F积分金额重算") {
        ui_->pushButton(BtnYes);
        b->click();
      }
    QCOMPARE(scalar("select string_agg(money1 || '/' || buybookmoney, ' ' order by member_id) from bas_member").toString(),
             after);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '积分金额重算'").toInt(), 1);
  }

  // The level window's navigator: a row is written when the cursor leaves
  // it (navigator or grid keys), a row without its discount is refused and
  // keeps the cursor, a row left blank is dropped, a delete asks first.
  void memberLevelNavigator() {
    using L = TFBas_MemberLevel;
    QVERIFY(db_->exec("insert into bas_memberlevel(memberlevel, minbuybookmoney, maxbuybookmoney, discount) "
                      "values ('普卡', 0, 1000, 0.98)"));
    L dlg;
    dlg.show();
    QSqlTableModel* m = dlg.model();
    const auto nav = [&](L::NavButton b) {
      QVERIFY2(dlg.Nav[b]->isEnabled(), qPrintable(dlg.Nav[b]->toolTip()));
      dlg.Nav[b]->click();
    };
    const auto set = [&](int row, const char* field, const QVariant& v) {
      QVERIFY(m->setData(m->index(row, m->fieldIndex(field)), v));
    };
    const auto levels = [&] {
      return scalar("select string_agg(memberlevel || ':' || discount::float8, ',' order by memberlevelid) "
                    "from bas_memberlevel").toString();
    };
    const auto row = [&] { return dlg.grid->currentIndex().row(); };
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(row(), 0);
    QVERIFY(!dlg.Nav[L::NavPost]->isEnabled());

    nav(L::NavInsert);
    set(1, "memberlevel", "金卡");
    set(1, "minbuybookmoney", 1000);
    set(1, "maxbuybookmoney", 5000);
    set(1, "discount", 0.9);
    QVERIFY(dlg.isWindowModified());
    QCOMPARE(levels(), QString("普卡:0.98"));
    nav(L::NavFirst);
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(levels(), QString("普卡:0.98,金卡:0.9"));
    QCOMPARE(row(), 0);
    QVERIFY(!dlg.isWindowModified());

    set(0, "discount", 0.97);
    QTest::keyClick(dlg.grid, Qt::Key_Down);
    QCOMPARE(levels(), QString("普卡:0.97,金卡:0.9"));
    QCOMPARE(row(), 1);

    // 编辑 opens the cell; 保存 takes what is typed there, editor still open
    dlg.grid->setCurrentIndex(m->index(1, m->fieldIndex("discount")));
    nav(L::NavEdit);
    QWidget* editor = dlg.grid->indexWidget(dlg.grid->currentIndex());
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "0.85");
    nav(L::NavPost);
    QCOMPARE(levels(), QString("普卡:0.97,金卡:0.85"));
    QCOMPARE(row(), 1);

    nav(L::NavInsert);
    set(2, "minbuybookmoney", 5000);
    set(2, "maxbuybookmoney", 9000);
    nav(L::NavPrior);
    QCOMPARE(ui_->texts, QStringList{"折扣为空，不能存盘！"});
    QCOMPARE(row(), 2);
    QCOMPARE(dlg.pendingRow(), 2);
    QCOMPARE(levels(), QString("普卡:0.97,金卡:0.85"));
    nav(L::NavCancel);
    QCOMPARE(m->rowCount(), 2);

    ui_->clear();
    nav(L::NavInsert);
    nav(L::NavFirst);
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(m->rowCount(), 2);

    nav(L::NavLast);
    ui_->pushButton(BtnNo);
    nav(L::NavDelete);
    QCOMPARE(levels(), QString("普卡:0.97,金卡:0.85"));
    ui_->pushButton(BtnYes);
    nav(L::NavDelete);
    QCOMPARE(ui_->texts, QStringList({"确定要删除这条记录吗？", "确定要删除这条记录吗？"}));
    QCOMPARE(levels(), QString("普卡:0.97"));
    QCOMPARE(row(), 0);

    ui_->clear();
    nav(L::NavInsert);
    dlg.reject();  // a blank new row: nothing to ask about
    QCOMPARE(ui_->texts, QStringList());
    QVERIFY(!dlg.isVisible());
  }
};

QTEST_MAIN(TstMembers)
#include "tst_members.moc"
