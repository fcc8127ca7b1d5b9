// Retail pricing as a table of cases: walk-in and member discounts, the
// member-kind rules of the discount policy, per-warehouse discounts, the
// operator's minimum, and the rounding of the payment presets.
#include <QComboBox>
#include <QSqlRecord>
#include <QPushButton>
#include <QtTest>

#include "documents/BillPricing.h"
#include "foundation/AppState.h"
#include "foundation/Query.h"
#include "retail/RetailPricing.h"
#include "retail/sysSetDiscount.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::retail;
using namespace zandor::test;

namespace {
// Checks discount rules and payment rounding against a real database, opened with fresh session
// state before every test and closed after it. The table-driven tests unpack each case's compact
// strings into stored rows or arguments, call the pricing functions and compare the results as
// text. The editor tests work the discount-policy window through its buttons, navigator and input
// boxes, then read sys_discount to see what was really written. A ScriptedResponder answers the
// window's questions, so an answer has to be pushed before the click that asks.
Decimal D(const char* s) { return Decimal::fromString(QString::fromLatin1(s)); }
// A null pointer becomes an invalid QVariant, which binds as SQL null, so a case can tell a
// discount that was not set from one that holds a value.
QVariant V(const char* s) { return s ? QVariant(QString::fromLatin1(s)) : QVariant(); }
}  // namespace

class TstRetailPricing : public DatabaseTestBase {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest calls this before each data row too. The cases reuse book 1 and member M1 and count
  // whole tables, so one case must not see the rows of another.
  void init() {
    resetAppState();
    openDatabase();
  }
  void cleanup() { closeDatabase(); }

  void lineDiscount_data() {
    QTest::addColumn<QVariant>("sellPrice");
    QTest::addColumn<QVariant>("retailPrice");
    QTest::addColumn<QString>("member");     // "" walk-in, else "cardcost|kind"
    QTest::addColumn<QStringList>("rules");  // "kind|class|lessretail|lessmem"
    QTest::addColumn<QString>("local");      // "" or "ffloat2|ffloat3" of the stock row
    QTest::addColumn<QString>("expected");
    const QStringList none;
    QTest::newRow("walk-in percentage") << V("85") << V(nullptr) << "" << none << "" << "0.85";
    QTest::newRow("walk-in factor") << V("0.85") << V(nullptr) << "" << none << "" << "0.85";
    // 10 is the boundary: it is still a factor, so the line costs ten times the price; only values
    // above 10 are divided by 100.
    QTest::newRow("walk-in ten stays ten") << V("10") << V(nullptr) << "" << none << "" << "10";
    QTest::newRow("walk-in nothing set") << V(nullptr) << V(nullptr) << "" << none << "" << "1";
    // A walk-in takes the first figure, ffloat2: 0.7 replaces the book's own 0.9.
    QTest::newRow("walk-in warehouse discount") << V("0.9") << V(nullptr) << "" << none << "0.7|0" << "0.7";
    QTest::newRow("member own discount") << V("0.9") << V("0.8") << "0.9|" << none << "" << "0.9";
    // A card discount of 0 means no discount, not a free book, and the lookup does not fall back
    // to the book's 0.9 or 0.8.
    QTest::newRow("member own discount 0") << V("0.9") << V("0.8") << "0|" << none << "" << "1";
    // A member takes the second figure, ffloat3: 0.8 is used although the card says 0.9.
    QTest::newRow("member warehouse discount wins") << V("0.9") << V(nullptr) << "0.9|" << none << "0|0.8" << "0.8";
    // With a card discount of 1 and no matching rule, the book's retail_price decides, read like
    // any typed discount: 80 becomes 0.8.
    QTest::newRow("member no rule: book member discount") << V("0.9") << V("80") << "1|K" << none << "" << "0.8";
    QTest::newRow("member no rule, nothing set") << V(nullptr) << V(nullptr) << "1|K" << none << "" << "1";
    // The rule's third part is taken off the walk-in discount: 0.9 - 0.05 = 0.85. The book's
    // member discount of 0.8 is not used.
    QTest::newRow("kind rule off retail") << V("0.9") << V("0.8") << "1|K" << QStringList{"K||0.05|"} << "" << "0.85";
    // The rule for the book's class wins over the one for the whole kind, though it is inserted
    // later. Its fourth part comes off the member discount: 0.8 - 0.1 = 0.7, where the other rule
    // would give 0.85.
    QTest::newRow("class rule off member")
        << V("0.9") << V("0.8") << "1|K" << QStringList{"K||0.05|", "K|文学||0.1"} << "" << "0.7";
    // Both rules fit equally well, so insertion order decides: 0.9 - 0.05 = 0.85, not 0.9 - 0.2 =
    // 0.7.
    QTest::newRow("first rule made wins")
        << V("0.9") << V(nullptr) << "1|K" << QStringList{"K||0.05|", "K||0.2|"} << "" << "0.85";
    // 0.9 - 0.95 falls below zero, and such a result turns into the full price instead of a
    // negative discount.
    QTest::newRow("rule to nothing gives 1") << V("0.9") << V(nullptr) << "1|K" << QStringList{"K||0.95|"} << "" << "1";
    QTest::newRow("other kind's rule ignored") << V("0.9") << V("0.8") << "1|K" << QStringList{"X||0.05|"} << "" << "0.8";
  }
  void lineDiscount() {
    QFETCH(QVariant, sellPrice);
    QFETCH(QVariant, retailPrice);
    QFETCH(QString, member);
    QFETCH(QStringList, rules);
    QFETCH(QString, local);
    QFETCH(QString, expected);
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, sell_price, retail_price, busi_class, "
                      "store_no) values (1, '9787111111111', '书', 10, ?, ?, '文学', '01')",
                      {sellPrice, retailPrice}));
    // The upsert sets the two discounts whether or not the stock row already exists when the book
    // has been inserted.
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, ffloat2, ffloat3) values (1, 1, '01', 5, ?, ?) "
                      "on conflict (book_id, lib_no, store_no) do update set ffloat2 = excluded.ffloat2, ffloat3 = excluded.ffloat3",
                      {local.isEmpty() ? 0 : local.section('|', 0, 0).toDouble(),
                       local.isEmpty() ? 0 : local.section('|', 1, 1).toDouble()}));
    // Rules go in one by one in list order, which the case about the first rule relies on. Empty
    // parts become null, so a rule without a class is stored as one for the whole kind.
    for (const QString& r : rules)
      QVERIFY(db_->exec("insert into sys_discount (ctype, memberclass, class, lessretaildiscount, lessmemdiscount) "
                        "values ('1', ?, nullif(?, ''), nullif(?, '')::numeric, nullif(?, '')::numeric)",
                        {r.section('|', 0, 0), r.section('|', 1, 1), r.section('|', 2, 2), r.section('|', 3, 3)}));
    if (!member.isEmpty())
      QVERIFY(db_->exec("insert into bas_member (member_id, name, cardcost, memberkind, allowuse) values ('M1', '张', ?, nullif(?, ''), 1)",
                        {member.section('|', 0, 0), member.section('|', 1, 1)}));
    RetailPricingSettings s;
    // Warehouse discounts are switched on only for cases that give them; in the others the stock
    // row holds zeros and must not matter.
    s.useLocalDiscount = !local.isEmpty();
    RetailPricing p(s);
    RetailBook b{1, sellPrice, retailPrice};
    const long long before = statementsSent();
    const Decimal got = p.NewLineDiscount(b, member.isEmpty() ? QString() : QStringLiteral("M1"), std::nullopt);
    QCOMPARE(got.toString(), expected);
    // a member's rules are read in one statement, whichever of them decides
    if (local.isEmpty()) QCOMPARE(statementsSent() - before, member.isEmpty() ? 0LL : 1LL);
    if (!member.isEmpty()) {
      // the same rules read with the book (as the till's scan reads them)
      // decide the same without a statement of their own
      QVariantList params;
      // The call fills params with the values for the placeholders in its own text. That text
      // stands before the outer where clause, so the book's id must be appended after them.
      const QString rules = RetailPricing::memberRulesSql("M1", "b.book_id", {}, params);
      TbtAdoQuery q;
      // The left join on true keeps the book's row even when the member has no rules; the rule
      // columns are then null, and the no-rule cases still have a row to read.
      QVERIFY(q.OpenSQL("select mr.* from bas_bookinfo b left join lateral (" + rules + ") mr on true where b.book_id = ?",
                        params << 1));
      RetailBook withRules = b;
      withRules.memberRules = MemberRules::from([&q](const QString& f) { return q.value(f); });
      // Names the member the rules were read for, the same one passed to NewLineDiscount below,
      // which then sends no statement of its own.
      withRules.rulesMember = "M1";
      const long long start = statementsSent();
      QCOMPARE(p.NewLineDiscount(withRules, QStringLiteral("M1"), std::nullopt).toString(), expected);
      if (local.isEmpty()) QCOMPARE(statementsSent() - start, 0LL);
    }
    // the unified discount wins for walk-in and member alike
    QCOMPARE(p.NewLineDiscount(b, QStringLiteral("M1"), D("0.77")).toString(), QString("0.77"));
  }

  // The limit itself is allowed: 0.75 is refused against 0.8 and 0.8 passes. An empty text means
  // the discount is accepted.
  void operatorMinimum() {
    QVERIFY(db_->exec("insert into pub_operatordiscount (operator_id, retail_discount) values ('02', 0.8)"));
    RetailPricingSettings s;
    s.operatorId = "02";
    s.operatorMinimumOn = true;
    RetailPricing p(s);
    QCOMPARE(p.CheckOperatorMinimum(D("0.75")), QString("零售折扣低于你的权限折扣0.8，请重新输入折扣！"));
    QCOMPARE(p.CheckOperatorMinimum(D("0.8")), QString());
    s.operatorMinimumOn = false;
    QCOMPARE(RetailPricing(s).CheckOperatorMinimum(D("0.5")), QString());
    s.operatorId = "03";  // no row: no limit
    s.operatorMinimumOn = true;
    QCOMPARE(RetailPricing(s).CheckOperatorMinimum(D("0.1")), QString());
  }

  // The warning compares with the discount in the book's stock row and is strict: 0.5 is below 0.6
  // and warns, an equal 0.6 does not.
  void purchaseWarning() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) values (1, '1', '书', 10, '01')"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (1, 1, '01', 5, 0.6) "
                      "on conflict (book_id, lib_no, store_no) do update set discount = 0.6"));
    RetailPricingSettings s;
    s.lowCost = true;
    QCOMPARE(RetailPricing(s).PurchaseDiscountWarning(1, D("0.5")), QString("折扣低于进货折扣,请留意历史查询!"));
    QCOMPARE(RetailPricing(s).PurchaseDiscountWarning(1, D("0.6")), QString());
  }

  void presets_data() {
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("received");
    // Without till rounding the amount due keeps its cents; only the suggested received amount is
    // rounded to one decimal.
    QTest::newRow("one decimal") << "35.67" << int(TillRounding::None) << "35.67" << "35.7";
    QTest::newRow("whole half up") << "35.5" << int(TillRounding::WholeYuan) << "36" << "36";
    QTest::newRow("whole down") << "35.49" << int(TillRounding::WholeYuan) << "35" << "35";
    // The tenths digit alone decides, not the nearest half: 35.27 lies closer to 35.5, yet its
    // digit 2 sends it down to 35.
    QTest::newRow("half: .2 down") << "35.27" << int(TillRounding::HalfYuan) << "35" << "35";
    QTest::newRow("half: .3 to .5") << "35.3" << int(TillRounding::HalfYuan) << "35.5" << "35.5";
    QTest::newRow("half: .6 to .5") << "35.67" << int(TillRounding::HalfYuan) << "35.5" << "35.5";
    // Likewise 35.7 is nearer to 35.5, but a digit of 7 goes up to the next whole amount.
    QTest::newRow("half: .7 up") << "35.7" << int(TillRounding::HalfYuan) << "36" << "36";
    // A refund is rounded by its size, so it mirrors the sale of the same amount: 35.7 gives 36
    // and -35.7 gives -36.
    QTest::newRow("half: refund") << "-35.7" << int(TillRounding::HalfYuan) << "-36" << "-36";
  }
  void presets() {
    QFETCH(QString, total);
    QFETCH(int, mode);
    QFETCH(QString, due);
    QFETCH(QString, received);
    const PaymentPreset p = presetPayment(Decimal::fromString(total), static_cast<TillRounding>(mode));
    QCOMPARE(p.due.toString(), due);
    QCOMPARE(p.received.toString(), received);
  }

  void policyEditor() {
    ScriptedResponder ui;
    TF_sysSetDiscount w;
    QCOMPARE(w.btQry_Master->rowCount(), 0);  // opens empty
    // copying on an empty table gives a row with the defaults only
    w.btnOpenClick();
    w.btnCopyClick();
    // Reads the current row from the model, so it also shows values that have not been saved yet.
    auto field = [&](const char* f) {
      return w.btQry_Master->record(w.currentRow()).value(QString::fromLatin1(f)).toString();
    };
    QCOMPARE(field("ctype"), QString("0"));
    QCOMPARE(field("remark"), QString("在此输入详细说明"));
    QCOMPARE(field("tranflag"), QString("="));
    w.RadioButton3->click();  // while inserting: the type follows
    QCOMPARE(field("ctype"), QString("2"));
    w.edtDiscount->setText("0.9");
    w.cbClass->setCurrentText("文学");
    w.cbMemberClass1->setCurrentText("金卡");
    QVERIFY(w.btnSaveClick());
    // In SQL a null in any part makes the whole joined text null, so this also proves that every
    // column was filled. The 0 and 1 of the money range come from the defaults, as the test never
    // types them.
    QCOMPARE(db_->scalar("select ctype || '/' || class || '/' || discount || '/' || minmoney || '/' || maxmoney || '/' || "
                         "memberclass || '/' || (lastuptime is not null) from sys_discount")
                 .toString(),
             QString("2/文学/0.9000/0.0000/1.0000/金卡/true"));
    // browsing: a type click changes nothing
    w.RadioButton2->click();
    QCOMPARE(db_->scalar("select ctype from sys_discount").toString(), QString("2"));
    QVERIFY(!w.btQry_Master->isDirty());
    // the copy takes the newest row's values but not its member kind
    w.btnCopyClick();
    QVERIFY(w.btnSaveClick());
    QCOMPARE(db_->scalar("select count(*) from sys_discount where ctype = '2' and class = '文学' and discount = 0.9").toInt(), 2);
    QCOMPARE(db_->scalar("select count(*) from sys_discount where memberclass is null").toInt(), 1);
    // Each list is sorted by its own column, so this checks that idenc and self_addid hold the
    // same set of numbers, the copied row included.
    QCOMPARE(db_->scalar("select string_agg(idenc::text, ',' order by idenc) = string_agg(self_addid::text, ',' order by "
                         "self_addid) from sys_discount")
                 .toBool(),
             true);
  }

  // 关闭 (also right after typing) with a policy row added or changed and
  // not saved asks "是否保存数据？": Cancel keeps the window and the row, No
  // drops it, Yes saves it; with nothing pending it closes without a word.
  void policyEditorAsksBeforeDroppingRows() {
    ScriptedResponder ui;
    QVERIFY(db_->exec("insert into sys_discount (ctype, discount, minmoney, maxmoney, remark) values ('0', 0.9, 0, 1, 'a')"));
    TF_sysSetDiscount w;
    // The window has to be shown, or the later isVisible checks could not tell a close that went
    // through from one that was refused.
    w.show();
    w.btnOpenClick();
    w.btnClose->click();
    QVERIFY(ui.texts.isEmpty());
    QVERIFY(!w.isVisible());

    w.show();
    w.btnOpenClick();
    w.Append();
    w.edtRemark->setFocus();
    w.edtRemark->selectAll();
    // The text is typed but the box is never left: click() on a button does not move the focus, so
    // closing has to pick up the pending text itself.
    QTest::keyClicks(w.edtRemark, "new");
    ui.pushCancel();
    w.btnClose->click();
    QCOMPARE(ui.last(), QString("是否保存数据？"));
    QVERIFY(w.isVisible());
    // The stored row plus the appended one: Cancel must not drop the new row from the list.
    QCOMPARE(w.btQry_Master->rowCount(), 2);
    ui.pushButton(BtnNo);
    w.btnClose->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(db_->scalar("select string_agg(remark, ',') from sys_discount").toString(), QString("a"));

    // a change typed into the open row, 关闭 before the box is left
    w.show();
    w.btnOpenClick();
    w.edtRemark->setFocus();
    w.edtRemark->selectAll();
    QTest::keyClicks(w.edtRemark, "b");
    ui.clear();
    ui.pushButton(BtnYes);
    w.btnClose->click();
    // Comparing the whole list shows that the question came once and that the save raised no
    // message after it.
    QCOMPARE(ui.texts, QStringList{"是否保存数据？"});
    QVERIFY(!w.isVisible());
    QCOMPARE(db_->scalar("select string_agg(remark, ',') from sys_discount").toString(), QString("b"));
  }

  // The editor's record navigator: moves along the list, appends a row with
  // the defaults, posts it, drops pending edits and deletes after asking.
  void policyNavigator() {
    ScriptedResponder ui;
    QVERIFY(db_->exec("insert into sys_discount (ctype, discount, minmoney, maxmoney, remark) values "
                      "('0', 0.9, 0, 1, 'a'), ('0', 0.8, 0, 1, 'b'), ('1', null, 0, 1, 'c')"));
    TF_sysSetDiscount w;
    w.btnOpenClick();
    TRecordNavigator* nav = w.Navigator;
    auto remark = [&] { return w.btQry_Master->record(w.currentRow()).value("remark").toString(); };
    QCOMPARE(remark(), QString("a"));
    QVERIFY(!nav->button(TRecordNavigator::Prior)->isEnabled());
    nav->click(TRecordNavigator::Last);
    QCOMPARE(remark(), QString("c"));
    QVERIFY(!nav->button(TRecordNavigator::Next)->isEnabled());
    nav->click(TRecordNavigator::Prior);
    QCOMPARE(remark(), QString("b"));
    QCOMPARE(w.edtRemark->text(), QString("b"));  // the panel follows
    nav->click(TRecordNavigator::First);
    QCOMPARE(remark(), QString("a"));

    // insert: the new row's defaults; post writes it
    nav->click(TRecordNavigator::Insert);
    QCOMPARE(remark(), QString("在此输入详细说明"));
    QVERIFY(nav->button(TRecordNavigator::Post)->isEnabled());
    // The text is set without a submit, so Post has to carry the panel's contents into the row
    // before it writes.
    w.edtDiscount->setText("0.7");
    nav->click(TRecordNavigator::Post);
    QCOMPARE(db_->scalar("select count(*) from sys_discount where discount = 0.7 and ctype = '0' and tranflag = '='").toInt(), 1);
    QVERIFY(!nav->button(TRecordNavigator::Post)->isEnabled());

    // cancel drops what was typed
    nav->click(TRecordNavigator::First);
    w.edtRemark->setText("zz");
    // Setting text from code leaves the model unchanged; the submit pushes it into the row, so
    // Cancel has a real pending edit to drop.
    w.Mapper->submit();
    nav->click(TRecordNavigator::Cancel);
    QVERIFY(!w.btQry_Master->isDirty());
    QCOMPARE(db_->scalar("select count(*) from sys_discount where remark = 'zz'").toInt(), 0);

    // delete asks; No keeps the row, Yes removes it
    nav->click(TRecordNavigator::First);
    ui.pushButton(BtnNo);
    nav->click(TRecordNavigator::Delete);
    // Three rows from the start and the one posted above.
    QCOMPARE(db_->scalar("select count(*) from sys_discount").toInt(), 4);
    // The refused delete leaves the first row current, so the same click now removes row a.
    ui.pushButton(BtnYes);
    nav->click(TRecordNavigator::Delete);
    QCOMPARE(db_->scalar("select count(*) from sys_discount where remark = 'a'").toInt(), 0);
    QCOMPARE(w.btQry_Master->rowCount(), 3);
  }

  // One rule for every typed discount, the bills' and the book columns':
  // above 10 a percentage, 10 or less a factor.
  void typedDiscounts_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("discount");  // empty: refused
    QTest::newRow("9.5") << "9.5" << "9.5";
    QTest::newRow("95") << "95" << "0.95";
    QTest::newRow("0.95") << "0.95" << "0.95";
    QTest::newRow("100") << "100" << "1";
    QTest::newRow("10 stays") << "10" << "10";
    QTest::newRow("0") << "0" << "0";
    QTest::newRow("blanks") << " 85 " << "0.85";
    // 1000 becomes 10, the largest factor accepted; 1500 would become 15 and is refused.
    QTest::newRow("1000 %") << "1000" << "10";
    QTest::newRow("above 1000 %") << "1500" << "";
    QTest::newRow("negative") << "-0.5" << "";
    QTest::newRow("not a number") << "abc" << "";
    QTest::newRow("empty") << "" << "";
  }
  // Runs one typed text through the till's parser, the bills' and the book columns'. The till
  // decides whether it is valid; the bills' result is compared only for accepted input, and the
  // book column's only above zero.
  void typedDiscounts() {
    QFETCH(QString, typed);
    QFETCH(QString, discount);
    const auto d = parseTillDiscount(typed);
    // A refused text gives no value, which is compared as the empty string the table uses for it.
    QCOMPARE(d ? d->toString() : QString(), discount);
    const documents::DiscountInput bill = documents::normalizeDiscount(Decimal::fromString(typed));
    if (d) QCOMPARE(bill.value.toString(), discount);  // the bill windows agree
    if (!discount.isEmpty() && discount.toDouble() > 0)
      QCOMPARE(bookDiscountColumn(QVariant(typed.trimmed())).toString(), discount);
  }

  void policyEditorKeepsEditsAfterAFailedSave() {
    ScriptedResponder ui;
    QVERIFY(db_->exec("insert into sys_discount (ctype, discount, minmoney, maxmoney, remark) values "
                      "('0', 0.9, 0, 1, 'a'), ('0', 0.8, 0, 1, 'b')"));
    TF_sysSetDiscount w;
    w.btnOpenClick();
    QCOMPARE(w.btQry_Master->rowCount(), 2);
    // Makes the row current first so that the panel edits that row, then submits the text into the
    // model without saving it to the database.
    auto edit = [&](int row, const char* remark) {
      w.DBGrid1->setCurrentIndex(w.btQry_Master->index(row, w.btQry_Master->fieldIndex("remark")));
      w.edtRemark->setText(QString::fromLatin1(remark));
      w.Mapper->submit();
    };
    edit(0, "a2");
    edit(1, "b2");
    // the second row is refused: the first row's edit must not be lost with it
    QVERIFY(db_->exec("alter table sys_discount add constraint no_b2 check (remark <> 'b2')"));
    QVERIFY(!w.btnSaveClick());
    QVERIFY(ui.last().startsWith("保存失败："));
    // The first row alone would have been accepted, yet the database still holds both old remarks:
    // a save writes all rows or none.
    QCOMPARE(db_->scalar("select string_agg(remark, ',' order by self_addid) from sys_discount").toString(), QString("a,b"));
    QVERIFY(db_->exec("alter table sys_discount drop constraint no_b2"));
    // Nothing is typed again before this second save, so a2 and b2 can only come from edits that
    // stayed pending after the failure.
    QVERIFY(w.btnSaveClick());
    QCOMPARE(db_->scalar("select string_agg(remark, ',' order by self_addid) from sys_discount").toString(),
             QString("a2,b2"));
    QVERIFY(!w.btQry_Master->isDirty());
  }
};

// Provides main with the application object the windows need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstRetailPricing)
#include "tst_retailpricing.moc"
