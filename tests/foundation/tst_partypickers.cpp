// The party pickers through the real dialogs: what each kind lists, the
// incremental search with texts that carry quotes and wildcards, and how
// the dialog is left (a pick hands over a row, Escape and the close box
// hand over nothing).
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/QueryDialog.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

// QTest columns and QFETCH carry these enums by metatype. The macro has to stand at global scope,
// ahead of those uses.
Q_DECLARE_METATYPE(zandor::PartyKind)
Q_DECLARE_METATYPE(zandor::PartyBox)

namespace {
// Runs a statement and returns its first column, sorted so that the row order does not matter. A
// failed statement gives one "error: ..." entry instead of an empty list; otherwise it would pass
// wherever no rows are expected.
QStringList codes(const PartyStatement& st) {
  TbtAdoQuery q;
  if (!q.OpenSQL(st.sql, st.params)) return {"error: " + q.lastError()};
  QStringList out;
  for (; !q.eof(); q.next()) out << q.value(0).toString();
  out.sort();
  return out;
}

// Typing as an input method does it (the test keyboard knows Latin-1 only).
void typeText(QLineEdit* edit, const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QApplication::sendEvent(edit, &e);
}

// The codes the grid shows now, read from column 0 of its model. The sort is by code unit, so
// "CX7" comes before "C_7" (X is 58 hex, the underscore 5F).
QStringList listed(const TMDL_Find& dlg) {
  QStringList out;
  auto* m = dlg.DBGridEh1->model();
  for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
  out.sort();
  return out;
}
}  // namespace

// The rows inserted by initTestCase serve all the tests, and the expected lists and counts are
// spelled out against them. A client or member added there changes what several tests must expect.
class TstPartyPickers : public DatabaseTestBase {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
    AppState().OperatorID = "01";
    // The rows come in pairs that tell a literal character from a wildcard: "50%" must find C02
    // and not C06 (50元书店), "C_" must find C_7 and not CX7. C05 is the one client with allowuse 0.
    // The doubled quote is SQL for the single one in O'Brien.
    QVERIFY(db_->exec(
        "insert into bas_client (client_no, name, name_jp, contact, allowuse) values "
        "('C01', 'O''Brien书店', 'OBRIENSD', '老王', 1), ('C02', '50%折扣书社', '50ZKSS', null, 1), "
        "('C03', '新华书店', 'XHSD', null, 1), ('C04', '新华文轩', 'XHWX', null, 1), "
        "('C05', '停用书店', 'TYSD', null, 0), ('C06', '50元书店', '50YSD', null, 1), "
        "('C_7', 'A_B', 'A_B', null, 1), ('CX7', 'AXB', 'AXB', null, 1)"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, name_jp, allowuse) values "
                      "('S01', '人民供应站', 'RMGYZ', 1), ('S02', '科技供应站', 'KJGYZ', 1)"));
    QVERIFY(db_->exec("insert into bas_publish (pub_no, shortname, name) values "
                      "('P01', '人民社', '人民出版社'), ('P02', '科学社', '科学出版社')"));
    // Twelve members named in code order, and one whose name and phone
    // carry a wildcard.
    for (int i = 1; i <= 12; ++i)
      QVERIFY(db_->exec("insert into bas_member (member_id, name, tel) values (?, ?, ?)",
                        {QString("M%1").arg(i, 2, 10, QChar('0')), QString("会员%1").arg(i, 2, 10, QChar('0')),
                         QString("1380000%1").arg(i, 4, 10, QChar('0'))}));
    // The thirteenth member. The padding above gives M07, 会员07 and 13800000007 for i = 7, so text
    // order equals number order and M11 and M12 fall outside the first ten.
    QVERIFY(db_->exec("insert into bas_member (member_id, name, tel) values ('M99', '王%五', '139_0001111')"));
  }
  void cleanupTestCase() { closeDatabase(); }

  // The statements each picker runs: bound values, wildcards in the text
  // mean themselves, client "1" and unused partners never listed.
  void statements_data() {
    // Each row gives one text for one box and two expected results, because statements() runs it
    // both as a prefix search and as a contains search. The values after newRow must follow the
    // order of these columns.
    QTest::addColumn<PartyKind>("kind");
    QTest::addColumn<PartyBox>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("prefixFound");    // startingWith
    QTest::addColumn<QStringList>("containsFound");  // filtered (F2)
    const auto C = PartyKind::Client;
    const auto Code = PartyBox::Code, Name = PartyBox::Name, Phone = PartyBox::Phone;
    // C05 is missing because it is unused; C_7 and CX7 have no 0 after the C.
    QTest::newRow("code any case") << C << Code << "c0" << QStringList{"C01", "C02", "C03", "C04", "C06"}
                                   << QStringList{"C01", "C02", "C03", "C04", "C06"};
    QTest::newRow("quote in name") << C << Name << "o'b" << QStringList{"C01"} << QStringList{"C01"};
    QTest::newRow("percent in name") << C << Name << "50%" << QStringList{"C02"} << QStringList{"C02"};
    QTest::newRow("underscore in code") << C << Code << "C_" << QStringList{"C_7"} << QStringList{"C_7"};
    // The lower-case text matches the initials XHSD and XHWX in name_jp, not the names themselves.
    QTest::newRow("initials") << C << Name << "xh" << QStringList{"C03", "C04"} << QStringList{"C03", "C04"};
    QTest::newRow("system client left out") << C << Name << "零售" << QStringList{} << QStringList{};
    // As a prefix "1" fits only the system client, which is left out, so nothing remains. As a
    // contained text it also fits C01, the only other client code with a 1 in it.
    QTest::newRow("system client by code") << C << Code << "1" << QStringList{} << QStringList{"C01"};
    QTest::newRow("unused left out") << C << Name << "停用" << QStringList{} << QStringList{};
    // No name begins with 书店, but those of C01, C03, C05 and C06 contain it; C05 drops out as
    // unused.
    QTest::newRow("contains, not prefix") << C << Name << "书店" << QStringList{}
                                          << QStringList{"C01", "C03", "C06"};
    QTest::newRow("supplier") << PartyKind::Supplier << Name << "rm" << QStringList{"S01"} << QStringList{"S01"};
    QTest::newRow("publisher short name") << PartyKind::Publisher << Name << "科学" << QStringList{"P02"}
                                          << QStringList{"P02"};
    QTest::newRow("member phone wildcard") << PartyKind::Member << Phone << "139_" << QStringList{"M99"}
                                           << QStringList{"M99"};
    QTest::newRow("member name percent") << PartyKind::Member << Name << "王%" << QStringList{"M99"}
                                         << QStringList{"M99"};
  }
  void statements() {
    QFETCH(PartyKind, kind);
    QFETCH(PartyBox, box);
    QFETCH(QString, text);
    QFETCH(QStringList, prefixFound);
    QFETCH(QStringList, containsFound);
    const PartyFinder f(kind);
    QCOMPARE(codes(f.startingWith(box, text)), prefixFound);
    // Only the box under test is filled. The other two stay empty and must not narrow the result.
    const PartyStatement st = f.filtered(box == PartyBox::Code ? text : QString(),
                                         box == PartyBox::Name ? text : QString(),
                                         box == PartyBox::Phone ? text : QString());
    QCOMPARE(codes(st), containsFound);
  }

  void listsByKind() {
    TF_PubSelectCFrm clients;
    clients.show();
    QCOMPARE(clients.windowTitle(), QString("客户选择"));
    QCOMPARE(clients.labID->text(), QString("1"));
    QCOMPARE(listed(clients), QStringList({"C01", "C02", "C03", "C04", "C06", "CX7", "C_7"}));
    QVERIFY(!clients.EdtPhone->isVisible());
    QVERIFY(!clients.DBGridEh1->isColumnHidden(2));  // 联系人

    // Operators holding PHONE_KHGYS do not get the contact column at all.
    QVERIFY(grantRight(*db_, "01", "PHONE_KHGYS"));
    QVERIFY(PartyFinder::forOperator(PartyKind::Supplier).opening().sql.indexOf("contact") < 0);
    TF_PubSelectFrm suppliers;
    suppliers.show();
    QCOMPARE(suppliers.windowTitle(), QString("供应商选择"));
    QVERIFY(suppliers.DBGridEh1->isColumnHidden(2));  // the initials, read by the search only
    // Later tests share this table, so the right is taken back here. The update names no operator
    // and clears it for all of them.
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'N' where yourright = 'PHONE_KHGYS'"));

    // Members: the first ten by name; "F2查询" with empty boxes at most a hundred.
    TF_PubSelectM members;
    members.show();
    QCOMPARE(members.windowTitle(), QString("会员查找"));
    QVERIFY(members.EdtPhone->isVisible());
    QCOMPARE(members.rowCount(), 10);
    QTest::keyClick(&members, Qt::Key_F2);
    // All twelve numbered members and M99, well under the limit of a hundred.
    QCOMPARE(members.rowCount(), 13);
  }

  void incrementalSearch() {
    TF_PubSelectCFrm dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Kept to show later that typing only moves the current row and leaves the list as long as it
    // was.
    const int rows = dlg.rowCount();
    QTest::keyClicks(dlg.EdtClientName, "50%");
    QCOMPARE(dlg.currentRow()->code, QString("C02"));
    QCOMPARE(dlg.rowCount(), rows);  // located in the list, not reloaded
    // keyClicks adds to the text already in the box, so each new search needs it emptied first.
    dlg.EdtClientName->clear();
    QTest::keyClicks(dlg.EdtClientName, "O'B");
    QCOMPARE(dlg.currentRow()->code, QString("C01"));
    dlg.EdtClientName->clear();
    QTest::keyClicks(dlg.EdtClientName, "xhw");  // initials
    QCOMPARE(dlg.currentRow()->code, QString("C04"));
    QCOMPARE(dlg.currentRow()->name, QString("新华文轩"));
    // The name box still holds "xhw", which fits only C04. Landing on C_7 shows that the search
    // follows the box being typed in and does not combine the two.
    QTest::keyClicks(dlg.EdtClientID, "c_");
    QCOMPARE(dlg.currentRow()->code, QString("C_7"));

    // A member beyond the first ten is fetched from the database.
    TF_PubSelectM members;
    members.show();
    // M12 is not among the ten rows loaded at the start, so finding it proves the fetch; the
    // lower-case m must not matter.
    QTest::keyClicks(members.EdtClientID, "m12");
    QCOMPARE(members.currentRow()->code, QString("M12"));
    QTest::keyClicks(members.EdtPhone, "139_");
    QCOMPARE(members.currentRow()->code, QString("M99"));
  }

  // How the dialog is left: Enter, double-click and F3 pick the current
  // row; Escape and the close box pick nothing.
  void leaving() {
    {
      TF_PubSelectCFrm dlg;
      dlg.show();
      // The text lands on C03, the first of the two 新华 clients, and the Down key moves on to C04,
      // the code expected at the end.
      typeText(dlg.EdtClientName, "新华");
      QTest::keyClick(dlg.EdtClientName, Qt::Key_Down);
      QTest::keyClick(dlg.EdtClientName, Qt::Key_Return);  // to the list
      QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(dlg.DBGridEh1));
      // A dialog that has not finished reports 0, the same value as Rejected. The first Return has
      // therefore only moved the focus, and the second one, sent to the list, accepts.
      QCOMPARE(dlg.result(), int(QDialog::Rejected));
      QTest::keyClick(dlg.DBGridEh1, Qt::Key_Return);
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
      QCOMPARE(dlg.SelectedCode(), QString("C04"));
      QCOMPARE(dlg.property("SelectedName").toString(), QString("新华文轩"));
    }
    {
      TF_PubSelectFrm dlg;
      dlg.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dlg));
      // Any column of the row will do for the click; the code is read from column 0 of the same
      // row. visualRect gives viewport coordinates, which is why the clicks go to the viewport and
      // not to the view.
      const QModelIndex second = dlg.DBGridEh1->model()->index(1, 1);
      const QString code = second.siblingAtColumn(0).data().toString();
      const QPoint at = dlg.DBGridEh1->visualRect(second).center();
      // As the window system delivers it: the first click, then the double click.
      QTest::mouseClick(dlg.DBGridEh1->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(dlg.DBGridEh1->viewport(), Qt::LeftButton, {}, at);
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
      QCOMPARE(dlg.SelectedCode(), code);
    }
    {
      TF_PubSelectM dlg;
      dlg.show();
      // Nothing was typed or selected, so F3 takes the row that is current on opening, the first
      // by name.
      QTest::keyClick(&dlg, Qt::Key_F3);
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
      QCOMPARE(dlg.SelectedCode(), QString("M01"));
    }
    {
      TF_PubSelectCFrm dlg;
      dlg.show();
      // A row is current before Escape, so the empty code below comes from the way the dialog was
      // left and not from an empty list.
      QVERIFY(dlg.currentRow().has_value());
      QTest::keyClick(dlg.EdtClientName, Qt::Key_Escape);
      QCOMPARE(dlg.result(), int(QDialog::Rejected));
      QVERIFY(!dlg.picked());
      QCOMPARE(dlg.SelectedCode(), QString());
    }
    {
      TF_PubSelectCFrm dlg;
      dlg.show();
      dlg.close();  // the close box
      QCOMPARE(dlg.result(), int(QDialog::Rejected));
      QCOMPARE(dlg.SelectedCode(), QString());
    }
  }

  void pickPartyAndRegistry() {
    // The handler has to be in place first, since PickParty does not return until the dialog is
    // closed.
    whenModal<TMDL_Find>([](TMDL_Find* d) { QTest::keyClick(d->DBGridEh1, Qt::Key_Return); });
    // Blanks around the code and its lower case must not keep C03 from being the current row when
    // Return is pressed.
    auto pick = PickParty(PartyKind::Client, " c03 ");
    QVERIFY(pick);
    QCOMPARE(pick->code, QString("C03"));
    QCOMPARE(pick->name, QString("新华书店"));

    // A name typed into the party box is looked up by name.
    whenModal<TMDL_Find>([](TMDL_Find* d) { QTest::keyClick(d->DBGridEh1, Qt::Key_Return); });
    pick = PickParty(PartyKind::Publisher, "科学");
    QVERIFY(pick);
    QCOMPARE(pick->code, QString("P02"));
    // The name handed over is the short name, not the full 科学出版社.
    QCOMPARE(pick->name, QString("科学社"));

    // "M01" is an existing member, so the empty result is due to Escape alone.
    whenModal<TMDL_Find>([](TMDL_Find* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QVERIFY(!PickParty(PartyKind::Member, "M01"));

    // Windows of higher layers create the pickers by class name.
    registerPickerForms();
    for (const char* cls : {"TF_PubSelectFrm", "TF_PubSelectCFrm", "TF_PubSelectM"})
      QVERIFY2(isFormRegistered(cls), cls);
    // CreateForm hands back a plain QWidget, so the test casts it to run it as a dialog and reads
    // the code through the property, without knowing the picker's class. The test deletes the
    // widget itself at the end.
    QWidget* w = CreateForm("TF_PubSelectFrm");
    auto* dlg = qobject_cast<QDialog*>(w);
    QVERIFY(dlg);
    whenModal<TMDL_Find>([](TMDL_Find* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QCOMPARE(dlg->exec(), int(QDialog::Rejected));
    QCOMPARE(dlg->property("SelectedCode").toString(), QString());
    delete w;
  }

  void conditionQuery() {
    TF_PubSelectCFrm dlg;
    dlg.show();
    // btnConditionClick opens the condition window modally, so this handler, which fills in field,
    // comparison and value and then confirms, must be set up before it.
    whenModal<TF_query>([](TF_query* q) {
      q->PnlQuery1->Combobox1->setCurrentText("名称");
      q->PnlQuery1->Combobox2->setCurrentText("包含");
      q->PnlQuery1->MaskEdit1->setText("50%");
      q->BitBtn1Click();
    });
    dlg.btnConditionClick();
    // With the percent sign taken as a wildcard, C06 (50元书店) would be listed as well.
    QCOMPARE(listed(dlg), QStringList{"C02"});
  }
};

QTEST_MAIN(TstPartyPickers)
#include "tst_partypickers.moc"
