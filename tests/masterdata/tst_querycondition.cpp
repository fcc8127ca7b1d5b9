// The condition query dialog: what each term renders to, what is refused,
// and that a rendered condition finds exactly what the operator typed.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include "foundation/Query.h"
#include "foundation/QueryDialog.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

// Checks how query terms become SQL conditions, both as text and by the rows they select from a
// small set of books. The setup slot inserts the books and reads the field list from the table's
// own record, and the later slots build their condition builders and the dialog from that shared
// list. The data-driven test runs once per row: it builds a condition, compares message and SQL,
// then runs accepted conditions against the table. The last test drives the same rules through the
// dialog's widgets, with scripted answers in place of an operator.
Q_DECLARE_METATYPE(QueryTerm)

class TstQueryCondition : public DatabaseTestBase {
  Q_OBJECT
  QList<QueryField> fields_;
  // Position list in the form the builder reads, with a comma on both sides of each index: three
  // fields would give ",0,1,2,".
  QString all_;  // every position

  // Built afresh on each call, so it reflects fields_ and all_ as initTestCase left them.
  QueryConditionBuilder builder() const { return QueryConditionBuilder(fields_, all_); }
  // Runs a rendered condition for real. The operator's values travel as bound parameters beside
  // the where text, and the fixed order lets callers compare the ids as a plain list.
  QList<int> find(const QueryCondition& c) {
    TbtAdoQuery q;
    if (!q.OpenSQL("select BOOK_ID from BAS_BOOKINFO where " + c.where + " order by BOOK_ID", c.params)) {
      qWarning() << q.lastError();
      // No inserted book has id -1, so a failed statement cannot pass for an empty or expected
      // result.
      return {-1};
    }
    QList<int> ids;
    for (; !q.eof(); q.next()) ids << q.toInt("BOOK_ID");
    return ids;
  }

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
    QVERIFY(db_->exec("select dis_tr()"));  // no stock rows needed here
    // The rows are chosen as near misses. Book 4 would match "50%" if the percent sign were a
    // wildcard, book 6 would match "x_y" if the underscore were, and books 1 to 4 sit on either
    // side of day boundaries. Books 5 to 7 have no build time, so no date comparison selects them.
    QVERIFY(db_->exec(
        "insert into BAS_BOOKINFO (BOOK_ID, BOOK_NAME, PRICE, BUILD_TIME) values "
        "(1, 'a''b', 12.5, '2024-03-05 00:00'), (2, 'ab', 112.5, '2024-03-05 23:59:59'), "
        "(3, '50%off', 20, '2024-03-06 00:00'), (4, '50 off', 20, '2024-03-04 23:59'), "
        "(5, 'x_y', 9, null), (6, 'xay', 9, null), (7, 'back\\slash', 9, null)"));
    QVERIFY(db_->exec("update BAS_BOOKINFO set ISBN = '750X' where BOOK_ID = 6"));
    TbtAdoQuery q;
    // The false condition returns no rows but still yields the record, whose columns supply names
    // and types for the field list.
    QVERIFY(q.OpenSQL("select * from BAS_BOOKINFO where false"));
    fields_ = queryFieldsFromRecord(q.record());
    all_ = ",";
    for (int i = 0; i < fields_.size(); ++i) all_ += QString::number(i) + ",";
  }
  void cleanupTestCase() { closeDatabase(); }

  void fieldClasses() {
    auto cls = [this](const QString& name) {
      for (const auto& f : fields_)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) return f.cls;
      // An unknown name falls through to Error, so a missing column fails the Numeric, Date and
      // String checks below.
      return QueryFieldClass::Error;
    };
    QCOMPARE(cls("BOOK_ID"), QueryFieldClass::Numeric);
    QCOMPARE(cls("PRICE"), QueryFieldClass::Numeric);
    QCOMPARE(cls("BUILD_TIME"), QueryFieldClass::Date);
    QCOMPARE(cls("ISBN"), QueryFieldClass::String);
    QCOMPARE(cls("B_IMAGE"), QueryFieldClass::Error);
    QStringList offered;
    for (const auto& f : builder().offered()) offered << f.name.toUpper();
    QVERIFY(offered.contains("PRICE"));
    QVERIFY(!offered.contains("B_IMAGE"));  // a type no term can compare
  }

  void positions() {
    auto labels = [this](const QString& pos) {
      QStringList l;
      for (const auto& f : QueryConditionBuilder(fields_, pos).offered()) l << f.name.toUpper();
      return l;
    };
    // Index 3 has no closing comma here and is not offered; the next check adds the comma and gets
    // three fields.
    QCOMPARE(labels(",0,1,3"), QStringList({"BOOK_ID", "ISBN"}));
    QCOMPARE(labels(",0,1,3,").size(), 3);
  }

  // Each row gives two terms (field, comparison, value), how they are joined, and the expected
  // result. A refused row expects an empty where text and a message, and its found list is not
  // consulted.
  void rendering_data() {
    QTest::addColumn<QueryTerm>("first");
    QTest::addColumn<QueryTerm>("second");
    QTest::addColumn<bool>("joinOr");
    QTest::addColumn<QString>("where");     // empty: refused
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<int>>("found");
    const QueryTerm none;
    // The blanks around the value must be trimmed, as book 2 is named just "ab".
    QTest::newRow("text contains") << QueryTerm{"book_name", "包含", " ab "} << none << false
                                   << "book_name ilike ?" << "" << QList<int>{2};
    QTest::newRow("quote found as typed") << QueryTerm{"book_name", "包含", "a'b"} << none << false
                                          << "book_name ilike ?" << "" << QList<int>{1};
    QTest::newRow("percent is not a wildcard") << QueryTerm{"book_name", "包含", "50%"} << none << false
                                               << "book_name ilike ?" << "" << QList<int>{3};
    QTest::newRow("underscore is not a wildcard") << QueryTerm{"book_name", "=", "x_y"} << none << false
                                                  << "upper(book_name) = upper(?)" << "" << QList<int>{5};
    QTest::newRow("equal text without regard to case") << QueryTerm{"isbn", "=", "750x"} << none << false
                                                       << "upper(isbn) = upper(?)" << "" << QList<int>{6};
    // The C++ literal is k\s. Left unescaped in a like pattern, the backslash would merely quote
    // the s, and book 7 would be missed.
    QTest::newRow("backslash") << QueryTerm{"book_name", "包含", "k\\s"} << none << false
                               << "book_name ilike ?" << "" << QList<int>{7};
    QTest::newRow("number") << QueryTerm{"price", "<=", "12.5"} << none << false
                            << "price <= cast(? as numeric)" << "" << QList<int>{1, 5, 6, 7};
    QTest::newRow("number with comma") << QueryTerm{"price", "<=", "12,5"} << none << false << ""
                                       << "请输入有效的数值！" << QList<int>{};
    QTest::newRow("number text as value") << QueryTerm{"price", "=", "1; drop table x"} << none << false << ""
                                          << "请输入有效的数值！" << QList<int>{};
    // The number is compared as text, so 12.5 is also found inside 112.5.
    QTest::newRow("contains on a number") << QueryTerm{"price", "包含", "12.5"} << none << false
                                          << "cast(price as text) like ?" << "" << QList<int>{1, 2};
    // The range is half open: from 2024-03-05 up to but excluding 2024-03-06. Book 2 at 23:59:59
    // is in, book 3 at the following midnight is out.
    QTest::newRow("date is the whole day") << QueryTerm{"build_time", "=", "2024-03-05"} << none << false
                                           << "(build_time >= ? and build_time < ?)" << "" << QList<int>{1, 2};
    // "After" a day starts at the next midnight, so the bound is 2024-03-06 and the later hours of
    // the 5th do not count.
    QTest::newRow("date after") << QueryTerm{"build_time", ">", "2024-03-05"} << none << false
                                << "build_time >= ?" << "" << QList<int>{3};
    QTest::newRow("date up to") << QueryTerm{"build_time", "<=", "2024-03-04"} << none << false
                                << "build_time < ?" << "" << QList<int>{4};
    QTest::newRow("date contains") << QueryTerm{"build_time", "包含", "2024-03-05"} << none << false << ""
                                   << "日期不能使用'包含'" << QList<int>{};
    // Two bare separators are what a date box holds when nothing is typed, so this counts as empty
    // rather than invalid.
    QTest::newRow("date empty") << QueryTerm{"build_time", "=", "--"} << none << false << ""
                                << "日期不能为空" << QList<int>{};
    QTest::newRow("date half filled") << QueryTerm{"build_time", "=", "2024-03-"} << none << false << ""
                                      << "请输入有效的日期！" << QList<int>{};
    QTest::newRow("date impossible") << QueryTerm{"build_time", "=", "2024-02-30"} << none << false << ""
                                     << "请输入有效的日期！" << QList<int>{};
    // The first term is required; a complete second term does not stand in for it.
    QTest::newRow("no field") << none << QueryTerm{"price", "=", "9"} << false << "" << "请输入条件."
                              << QList<int>{};
    QTest::newRow("field not offered") << QueryTerm{"b_image", "=", "x"} << none << false << ""
                                       << "请输入条件." << QList<int>{};
    QTest::newRow("no comparison means equal") << QueryTerm{"book_id", "", "3"} << none << false
                                               << "book_id = cast(? as numeric)" << "" << QList<int>{3};
    // A blank second value drops the whole term, so the or leaves no trace and no brackets appear.
    QTest::newRow("second without value ignored") << QueryTerm{"book_id", "=", "3"} << QueryTerm{"price", "=", " "}
                                                  << true << "book_id = cast(? as numeric)" << ""
                                                  << QList<int>{3};
    QTest::newRow("second empty date ignored") << QueryTerm{"book_id", "=", "3"}
                                               << QueryTerm{"build_time", "=", "--"} << true
                                               << "book_id = cast(? as numeric)" << "" << QList<int>{3};
    QTest::newRow("or") << QueryTerm{"book_id", "=", "3"} << QueryTerm{"book_name", "包含", "x"} << true
                        << "(book_id = cast(? as numeric) or book_name ilike ?)" << "" << QList<int>{3, 5, 6};
    // Books 5, 6 and 7 cost 9, but only book 5 has a real underscore in its name.
    QTest::newRow("and") << QueryTerm{"price", "=", "9"} << QueryTerm{"book_name", "包含", "_"} << false
                         << "(price = cast(? as numeric) and book_name ilike ?)" << "" << QList<int>{5};
    // An invalid second term that has a value refuses the whole condition, even though the first
    // term is valid.
    QTest::newRow("second refused") << QueryTerm{"book_id", "=", "3"} << QueryTerm{"build_time", "包含", "2024"}
                                    << false << "" << "日期不能使用'包含'" << QList<int>{};
  }
  void rendering() {
    QFETCH(QueryTerm, first);
    QFETCH(QueryTerm, second);
    QFETCH(bool, joinOr);
    QFETCH(QString, where);
    QFETCH(QString, message);
    QFETCH(QList<int>, found);
    const auto r = builder().build(first, second, joinOr);
    // The message is compared first, so an unexpected refusal is reported with its text.
    QCOMPARE(r.message, message);
    QCOMPARE(r.ok, message.isEmpty());
    QCOMPARE(r.condition.where, where);
    if (r.ok) QCOMPARE(find(r.condition), found);
  }

  void dialog() {
    // Stands in for the operator at message boxes and records their texts and captions for the
    // checks below.
    ScriptedResponder answers;
    TF_query dlg(fields_, all_);
    TPnlQuery* p1 = dlg.PnlQuery1;
    // a date field switches the value box to the date mask, a text field clears it
    p1->Combobox1->setCurrentText("build_time");
    QVERIFY(!p1->MaskEdit1->inputMask().isEmpty());
    // Only digits are entered; the mask supplies the dashes.
    p1->MaskEdit1->setText("20240305");
    QCOMPARE(p1->MaskEdit1->text(), QString("2024-03-05"));
    p1->Combobox1->setCurrentText("book_name");
    QVERIFY(p1->MaskEdit1->inputMask().isEmpty());

    p1->Combobox1->setCurrentText("price");
    p1->Combobox2->setCurrentText("<=");
    p1->MaskEdit1->setText("12,5");
    dlg.BitBtn1Click();
    QCOMPARE(answers.last(), QString("请输入有效的数值！"));
    QCOMPARE(answers.captions.last(), QString("提示"));
    // A refused entry must leave no condition behind for the caller.
    QVERIFY(dlg.SQLWhere.isEmpty());

    // Field and comparison still stand from the refused attempt; only the value is corrected.
    p1->MaskEdit1->setText("12.5");
    dlg.PnlQuery2->Combobox1->setCurrentText("book_name");
    dlg.PnlQuery2->Combobox2->setCurrentText("包含");
    dlg.PnlQuery2->MaskEdit1->setText("x");
    dlg.RadioBtnOr->setChecked(true);
    dlg.BitBtn1Click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // Price <= 12.5 gives 1, 5, 6 and 7, and names with x give 5 and 6. Joined by and, only 5 and
    // 6 would remain, so the result also shows that the or button took effect.
    QCOMPARE(find(dlg.SQLWhere), QList<int>({1, 5, 6, 7}));

    // all records only after the operator agrees
    answers.pushButton(BtnNo);
    // The answer has to be queued before the click, because the question is asked while the click
    // is being handled.
    dlg.BitBtn3Click();
    QVERIFY(!dlg.SQLWhere.all);
    answers.pushButton(BtnYes);
    dlg.BitBtn3Click();
    QVERIFY(dlg.SQLWhere.all);
    QCOMPARE(answers.last(), QString("当数据量大时，查询全部数据速度可能会较慢，请稍候."));
  }
};

QTEST_MAIN(TstQueryCondition)
#include "tst_querycondition.moc"
