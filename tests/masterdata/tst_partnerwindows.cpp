// Clients, suppliers, publishers, departments and warehouses through their
// windows: the road of a new shop (supplier and client entered in the
// program, then a goods receipt and a sales bill that move the client's
// totals), the duplicate and required-field rules, the batch commands and
// the hidden phone numbers.
#include <QCheckBox>
#include <QtTest>

#include "app/Login.h"
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "documents/BillPrinting.h"
#include "documents/DocumentForms.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "masterdata/BAS_ClientFrm.h"
#include "masterdata/BAS_OrgFrms.h"
#include "masterdata/JoinBasBookinfo.h"
#include "masterdata/MasterdataForms.h"
#include "masterdata/PartnerRules.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PurchasingForms.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SalesForms.h"
#include "platform/report/ReportData.h"
#include "platform/report/ReportEngine.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::masterdata;
using namespace zandor::test;

class TstPartnerWindows : public DbTestBase {
  Q_OBJECT

  // Typing: key clicks for plain ASCII, else the text as one edit.
  static void type(QLineEdit* e, const QString& text) {
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 128;
    if (ascii) {
      QTest::keyClicks(e, text);
    } else {
      e->setText(e->text() + text);
      Q_EMIT e->textEdited(e->text());
    }
  }
  // Types a new partner into the window (not saved).
  void typePartner(TBAS_PartnerFrm& w, const QString& code, const QString& name) {
    w.acInsert->trigger();
    QCOMPARE(w.EditMode(), zandor::EditState::Insert);
    type(w.DBEdtCode, code);
    type(w.DBEdtName, name);
  }
  // A goods receipt from `supplier` opened from the main window's menu with
  // ten copies of book 1 typed in, not saved, the messages so far cleared;
  // null where the window or the line did not come.
  TPUR_LoadingFrm* receiptWithBook(TMainFrm& main, const QString& supplier) {
    main.action("Pur_Loading")->trigger();
    auto* rec = qobject_cast<TPUR_LoadingFrm*>(FindForm("TPUR_LoadingFrm"));
    if (!rec) return nullptr;
    startBill(*rec, supplier);
    if (!rec->AddBookLine(1, 10)) return nullptr;
    ui_->clear();
    return rec;
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerAppForms();
    registerDocumentForms();
    registerMasterdataForms();
    registerPurchasingForms();
    registerSalesForms();
  }
  void init() {
    startCase();
    logInAdmin();
    AppState().AppPath = home_.path() + "/";
  }
  void cleanup() { endCase(); }

  // A fresh database: the supplier and the client are entered in their
  // windows from the main window's menu, then bought from and sold to.
  void newShopRoad() {
    QVERIFY(db_->exec("insert into SYS_CONFIG (KEY1, VALUE1) values ('isbn13', '1') on conflict (KEY1) do update "
                      "set VALUE1 = '1'"));
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PACK, LIB_HIGH, PRICE, STORE_NO) "
                      "values (1, '9787111111111', '数据库原理', 10, 1, 20, '01')"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    for (const char* a : {"BAS_Provide", "BAS_Client", "BAS_Publish", "BAS_Department", "Bas_Libno", "acBas_Member",
                          "acBas_Opertaor"})
      QVERIFY2(main->action(a)->isEnabled(), a);

    main->action("BAS_Provide")->trigger();
    auto* sup = qobject_cast<TBAS_ProvideFrm*>(FindForm("TBAS_ProvideFrm"));
    QVERIFY(sup);
    QCOMPARE(sup->RecordCount(), 0);
    typePartner(*sup, "xh1", "新华书店");
    QCOMPARE(sup->DBEdtCode->text(), QString("XH1"));  // typed in capitals
    QVERIFY(sup->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(scalar("select name || '/' || name_jp || '/' || allowuse || '/' || (build_date is not null) "
                    "from bas_provide where client_no = 'XH1'").toString(),
             QString("新华书店/XHSD/1/true"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增供应商资料'").toInt(), 1);
    QCOMPARE(sup->RecordCount(), 1);
    sup->close();

    main->action("BAS_Client")->trigger();
    auto* cli = qobject_cast<TBAS_ClientFrm*>(FindForm("TBAS_ClientFrm"));
    QVERIFY(cli);
    QCOMPARE(cli->RecordCount(), 0);  // the retail client is not listed
    typePartner(*cli, "k1", "书城");
    type(cli->DBEdtCredit, "5000");
    QVERIFY(cli->acSaveExecute());
    QCOMPARE(scalar("select ffloat2::text || '/' || ffloat3::text from bas_client where client_no = 'K1'").toString(),
             QString("5000.00/0.00"));

    auto* rec = receiptWithBook(*main, "XH1");
    QVERIFY(rec);
    rec->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(scalar("select client_id from pur_loadmaster where ctype = 'L'").toString(), QString("XH1"));
    rec->close();

    main->action("Sal_Sell")->trigger();
    auto* sell = qobject_cast<TSAL_SellFrm*>(FindForm("TSAL_SellFrm"));
    QVERIFY(sell);
    startBill(*sell, "K1");
    QCOMPARE(sell->dxDBEdtClientName->text(), QString("书城"));
    QVERIFY(sell->AddBookLine(1, 3));
    QVERIFY(sell->Document()->setData(sell->Document()->index(0, 7), "50"));
    ui_->clear();
    sell->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList());
    // 3 × 20 × 0.5, owed in full
    QCOMPARE(scalar("select ffloat3::text || '/' || ffloat4::text from bas_client where client_no = 'K1'").toString(),
             QString("30.00/30.00"));
    // the client window shows the moved totals after a refresh, as amounts
    cli->acRefreshExecute();
    QCOMPARE(cli->DBEdtTurnover->text(), QString("30.00"));
    QCOMPARE(cli->DBEdtOwed->text(), QString("30.00"));

    // the totals taken again from the bills agree with the running ones
    QVERIFY(db_->exec("update bas_client set ffloat3 = 0, ffloat4 = 99 where client_no = 'K1'"));
    QVERIFY(recalcClientTotals({"K1"}));
    QCOMPARE(scalar("select ffloat3::text || '/' || ffloat4::text from bas_client where client_no = 'K1'").toString(),
             QString("30.00/30.00"));
  }

  // The tool bars' captions name Alt letters (保存S, 增加A, 取消Z): each
  // answers to its key where the clerk types, in a master window and in a
  // bill window; where two captions of a bill window name one letter (增加N
  // and 后条N), the one whose Ctrl key is that letter answers.
  void toolbarCaptionsAnswerTheirAltLetters() {
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) "
                      "values (1, '9787111111111', '数据库原理', 1280, '01')"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    main->action("BAS_Provide")->trigger();
    auto* sup = qobject_cast<TBAS_ProvideFrm*>(FindForm("TBAS_ProvideFrm"));
    QVERIFY(sup);
    QVERIFY(!sup->acDelete->isEnabled());
    QVERIFY2(sup->acDelete->toolTip().contains("按“修改”再按“取消”"), qPrintable(sup->acDelete->toolTip()));
    sup->DBGridEh1->setFocus();
    QTest::keyClick(sup->DBGridEh1, Qt::Key_A, Qt::AltModifier);  // 增加A
    QCOMPARE(sup->EditMode(), zandor::EditState::Insert);
    type(sup->DBEdtCode, "xh1");
    type(sup->DBEdtName, "新华书店");
    sup->DBEdtName->setFocus();
    QTest::keyClick(sup->DBEdtName, Qt::Key_S, Qt::AltModifier);  // 保存S
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(scalar("select name from bas_provide where client_no = 'XH1'").toString(), QString("新华书店"));
    QVERIFY(!sup->IsEditing());
    sup->DBGridEh1->setFocus();
    QTest::keyClick(sup->DBGridEh1, Qt::Key_M, Qt::AltModifier);  // 修改M
    QVERIFY(sup->IsEditing());
    sup->DBEdtName->setText("新华书店二");
    sup->DBEdtName->setFocus();
    QTest::keyClick(sup->DBEdtName, Qt::Key_Z, Qt::AltModifier);  // 取消Z
    QVERIFY(!sup->IsEditing());
    // 删除 works from the first insert, edit, save or cancel on; greyed, it says so
    QVERIFY(sup->acDelete->isEnabled());
    QCOMPARE(sup->acDelete->statusTip(), QString());
    QCOMPARE(scalar("select name from bas_provide where client_no = 'XH1'").toString(), QString("新华书店"));
    sup->close();

    auto* rec = receiptWithBook(*main, "XH1");
    QVERIFY(rec);
    rec->DBEdtRemark->setFocus();
    QTest::keyClick(rec->DBEdtRemark, Qt::Key_S, Qt::AltModifier);  // 保存S
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(scalar("select count(*) from pur_loadmaster where ctype = 'L' and client_id = 'XH1'").toInt(), 1);
    // 后条N takes Alt+N beside Ctrl+N; 增加N, which names the letter too, does not
    QVERIFY(rec->acNext->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_N)));
    QVERIFY(!rec->acInsert->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_N)));
    rec->close();
  }

  void duplicatesAndRequiredFields() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name) values ('C1', '书城')"));
    auto w = openOwned<TBAS_ClientFrm>();
    struct Case {
      const char* code;
      const char* name;
      const char* message;
    };
    const Case cases[] = {{"c1", "另一家", "该编码已存在，请重新命名！"},
                          {"C2", " 书城 ", "该客户名称已存在，请重新命名！"},
                          {"", "", "客户名称为空，不能存盘！"},
                          {"C2", "", "客户名称为空，不能存盘！"},
                          {"", "新店", "客户编码为空，不能存盘！"}};
    for (const Case& c : cases) {
      typePartner(*w, c.code, c.name);
      ui_->clear();
      QVERIFY(!w->acSaveExecute());
      QCOMPARE(ui_->texts, QStringList{QString::fromUtf8(c.message)});
      QCOMPARE(w->EditMode(), zandor::EditState::Insert);
      w->asCancelDS->trigger();
    }
    // a credit limit that is not a number is refused, not emptied
    typePartner(*w, "C3", "新店");
    w->DBEdtCredit->setText("12a");
    ui_->clear();
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"信用额度必须是数字！"});
    w->asCancelDS->trigger();
    QCOMPARE(scalar("select count(*) from bas_client").toInt(), 2);
    QCOMPARE(scalar("select count(*) from sys_lognew").toInt(), 0);

    // renaming an existing client to another's name is accepted
    QVERIFY(db_->exec("insert into bas_client (client_no, name) values ('C4', '学校')"));
    w->acRefreshExecute();
    QVERIFY(w->LocateKey("C4"));
    w->acEdit->trigger();
    QVERIFY(w->DBEdtCode->isReadOnly());
    w->DBEdtName->setText("书城");
    Q_EMIT w->DBEdtName->textEdited("书城");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '修改客户资料'").toInt(), 1);

    // the retail client cannot be deleted, not even by the administrator
    QVERIFY(db_->exec("update bas_client set allowuse = 1"));
    SetRecordKey("TBAS_ClientFrm", "1");
    auto one = openOwned<TBAS_ClientFrm>();
    SetRecordKey("TBAS_ClientFrm", QString());
    QCOMPARE(one->RecordCount(), 1);
    // 删除 waits for the first edit, insert, save or cancel of the window
    QVERIFY(!one->acDelete->isEnabled());
    one->acEdit->trigger();
    one->asCancelDS->trigger();
    QVERIFY(one->acDelete->isEnabled());
    ui_->clear();
    one->acDelete->trigger();
    QCOMPARE(ui_->texts, QStringList{"这是系统零售客户，不能删除！"});
    QCOMPARE(scalar("select count(*) from bas_client where client_no = '1'").toInt(), 1);
  }

  void autoAddFollowsInsertForClientsAndEditForSuppliers() {
    QVERIFY(db_->exec("insert into bas_provide (client_no, name) values ('S1', '甲')"));
    auto s = openOwned<TBAS_ProvideFrm>();
    s->cbxAutoAdd->setChecked(true);
    s->acEdit->trigger();
    QVERIFY(s->acSaveExecute());
    QCOMPARE(s->EditMode(), zandor::EditState::Insert);  // an edited supplier is followed by a new one
    s->asCancelDS->trigger();
    auto c = openOwned<TBAS_ClientFrm>();
    c->cbxAutoAdd->setChecked(true);
    typePartner(*c, "N1", "新客户");
    QVERIFY(c->acSaveExecute());
    QCOMPARE(c->EditMode(), zandor::EditState::Insert);
    c->asCancelDS->trigger();
    c->acEdit->trigger();
    QVERIFY(c->acSaveExecute());
    QCOMPARE(c->EditMode(), zandor::EditState::Browse);
  }

  void hiddenPhonesNeverReachTheWindow() {
    QVERIFY(db_->exec("insert into sys_operator (operator_id, operator_name, store_no) values ('02', '张三', '01')"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, phone, address) values ('C1', '书城', '010-1', '路1号')"));
    grant("02", {"BAS_CLIENT_IN", "BAS_CLIENT_MODI", "PHONE_KHGYS"});
    AppState().OperatorID = "02";
    AppState().OperatorName = "张三";
    auto w = openOwned<TBAS_ClientFrm>();
    QCOMPARE(w->RecordCount(), 1);
    const auto list = w->Qry_Master()->record(0);
    QVERIFY(list.value("phone").isNull());
    QVERIFY(list.value("address").isNull());
    QVERIFY(!w->FieldValue("phone").isValid());
    QVERIFY(w->DBEdtPhone->text() != "010-1");
    // an edit by this operator leaves the hidden values alone
    w->acEdit->trigger();
    w->DBEdtName->setText("书城2");
    Q_EMIT w->DBEdtName->textEdited("书城2");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select name || phone || address from bas_client where client_no = 'C1'").toString(),
             QString("书城2010-1路1号"));
  }

  void creditBatchTotalsAndInitials() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name, ffloat2) values ('C1', '书城', 10), ('C2', '学校', 20)"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, money_s, other_fee, paid) values "
                      "('B1', 'L', 'C1', 100, 5, 30), ('B2', 'R', 'C1', -20, 0, 0), ('B3', 'T', 'C1', 50, 0, 0)"));
    auto w = openOwned<TBAS_ClientFrm>();
    QCOMPARE(w->ListedCodes(), QStringList({"C1", "C2"}));
    QString error;
    QVERIFY(setClientCredit({"C1", "C2"}, "", &error));  // empty: nothing changes
    QCOMPARE(scalar("select string_agg(ffloat2::text, ',' order by client_no) from bas_client "
                    "where client_no <> '1'").toString(), QString("10.00,20.00"));
    QVERIFY(!setClientCredit({"C1"}, "x", &error));
    QCOMPARE(error, QString("信用额度必须是数字！"));
    QVERIFY(setClientCredit({"C1", "C2"}, "800", &error));
    QCOMPARE(scalar("select string_agg(ffloat2::text, ',' order by client_no) from bas_client "
                    "where client_no <> '1'").toString(), QString("800.00,800.00"));
    // retail bills stay off the client's account; a client without bills gets 0
    QVERIFY(db_->exec("update bas_client set ffloat3 = 7, ffloat4 = 7"));
    QVERIFY(recalcClientTotals({"C1", "C2"}));
    QCOMPARE(scalar("select string_agg(ffloat3::text || '/' || ffloat4::text, ',' order by client_no) "
                    "from bas_client where client_no <> '1'").toString(), QString("85.00/55.00,0.00/0.00"));
    QVERIFY(db_->exec("update bas_client set name_jp = null"));
    QVERIFY(recalcPartnerInitials(PartnerTable::Client, {"C1"}));
    QCOMPARE(scalar("select name_jp from bas_client where client_no = 'C1'").toString(), QString("SC"));

    // the batch dialog is refused while a record is edited
    w->acEdit->trigger();
    ui_->clear();
    w->ToolButton12Click();
    QCOMPARE(ui_->texts, QStringList{"请先保存客户资料"});
  }

  // 资料合并 of the client window and 供应商合并 of the supplier window open
  // the merge dialog on their own panel; a merge there refreshes the window.
  void mergeFromPartnerWindows() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name, ffloat4) values ('C1', '书城', 10), ('C2', '书城二', 5)"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name) values ('P1', '甲'), ('P2', '乙')"));
    auto w = openOwned<TBAS_ClientFrm>();
    QCOMPARE(w->ListedCodes(), QStringList({"C1", "C2"}));
    auto* join = w->findChild<QAction*>("acJoin");
    QVERIFY(join);
    QCOMPARE(join->text(), QString("资料合并"));
    int panel = -1;
    whenModal<TFpubJoinBasBookinfo>([&panel](TFpubJoinBasBookinfo* d) {
      panel = d->Panel();
      d->edtOldClient->setText("C1");
      d->edtNewClient->setText("C2");
      d->BtnJoinClient->click();
      d->reject();
    });
    join->trigger();
    QCOMPARE(panel, 1);
    QCOMPARE(ui_->last(), QString("操作已完成!"));
    QCOMPARE(scalar("select string_agg(client_no || ':' || ffloat4, ',') from bas_client where client_no like 'C%'")
                 .toString(),
             QString("C2:15.00"));

    auto s = openOwned<TBAS_ProvideFrm>();
    auto* joinP = s->findChild<QAction*>("acJoin");
    QVERIFY(joinP);
    QCOMPARE(joinP->text(), QString("供应商合并"));
    whenModal<TFpubJoinBasBookinfo>([&panel](TFpubJoinBasBookinfo* d) {
      panel = d->Panel();
      d->reject();
    });
    joinP->trigger();
    QCOMPARE(panel, 2);
  }

  void publishersDepartmentsAndWarehouses() {
    auto p = openOwned<TBAS_PublishFrm>();
    p->acInsert->trigger();
    type(p->DBEdtPubNo, "7111");
    type(p->DBEdtShortName, "机械");
    QVERIFY(p->acSaveExecute());
    QCOMPARE(scalar("select shortname || allowuse from bas_publish where pub_no = '7111'").toString(), QString("机械1"));
    p->acInsert->trigger();
    type(p->DBEdtPubNo, "7111");
    type(p->DBEdtShortName, "别的");
    ui_->clear();
    QVERIFY(!p->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"该出版社代码已存在，请重新命名！"});
    p->asCancelDS->trigger();
    // the publisher's delete button is hidden; its key still deletes
    QVERIFY(!p->ToolBar1->widgetForAction(p->acDelete));
    QVERIFY(p->ToolBar1->widgetForAction(p->acInsert)->isVisible());
    QVERIFY(p->ToolBar1->widgetForAction(p->acEdit)->isVisible());
    QVERIFY(p->LocateKey("7111"));
    ui_->clear();
    ui_->pushButton(BtnYes);
    p->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.get()));
    QTest::keySequence(p.get(), p->acDelete->shortcut());
    QCOMPARE(scalar("select count(*) from bas_publish where pub_no = '7111'").toInt(), 0);

    auto lib = openOwned<TBAS_LibNoFrm>();
    QCOMPARE(lib->RecordCount(), 1);
    lib->acInsert->trigger();
    type(lib->DBEdtLibNo, "3x");  // digits only
    QCOMPARE(lib->DBEdtLibNo->text(), QString("3"));
    type(lib->DBEdtLibName, "门市仓");
    QVERIFY(lib->acSaveExecute());
    QCOMPARE(scalar("select lib_name || store_no from bas_libinfo where lib_no = 3").toString(), QString("门市仓01"));
    lib->acInsert->trigger();
    type(lib->DBEdtLibNo, "3");
    type(lib->DBEdtLibName, "重复");
    ui_->clear();
    QVERIFY(!lib->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"该仓号已存在，请重新命名！"});
    lib->asCancelDS->trigger();
    // the new warehouse reaches the warehouse lists when the window closes
    lib->close();
    bool found = false;
    for (int r = 0; r < DM().qryLib()->rowCount(); ++r)
      found = found || DM().qryLib()->record(r).value("lib_no").toInt() == 3;
    QVERIFY(found);
    // warehouse 1 stays; others go only for the administrator
    auto lib2 = openOwned<TBAS_LibNoFrm>();
    QVERIFY(lib2->LocateKey(1));
    lib2->acEdit->trigger();
    lib2->asCancelDS->trigger();
    ui_->clear();
    lib2->acDelete->trigger();
    QCOMPARE(ui_->texts, QStringList{"这是系统定义仓库，不能删除！"});
    QVERIFY(lib2->LocateKey(3));
    ui_->pushButton(BtnYes);
    lib2->acDelete->trigger();
    QCOMPARE(scalar("select count(*) from bas_libinfo").toInt(), 1);

    auto dep = openOwned<TBAS_DepartmentFrm>();
    QVERIFY(!dep->ToolBar1->widgetForAction(dep->acInsert));  // both by their keys only
    QVERIFY(!dep->ToolBar1->widgetForAction(dep->acDelete));
    dep->acEdit->trigger();
    QVERIFY(dep->DBEdtStoreNo->isReadOnly());
    dep->DBEdtAddress->setText("文化路8号");
    Q_EMIT dep->DBEdtAddress->textEdited("文化路8号");
    QVERIFY(dep->acSaveExecute());
    QCOMPARE(scalar("select address from bas_department where store_no = '01'").toString(), QString("文化路8号"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '修改部门资料'").toInt(), 1);
  }

  // Every shipped template of these windows names only fields their lists have.
  // Y and N tick and untick a check box bound to a field only while the
  // record is being inserted or edited; then the field follows.
  void yesNoKeysOnABoundCheckBox() {
    grant("01", {"BAS_CLIENT_IN", "BAS_CLIENT_MODI"});
    auto w = openOwned<TBAS_ClientFrm>();
    QCheckBox* box = nullptr;
    for (QCheckBox* b : w->findChildren<QCheckBox*>())
      if (b->property("zandorDataField").toString() == "allowuse") box = b;
    QVERIFY(box);
    // browsing: even a box that could take the focus stays as it is
    box->setEnabled(true);
    box->setChecked(false);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Y);
    QVERIFY(!box->isChecked());
    w->acInsert->trigger();
    QVERIFY(box->isEnabled());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_N);
    QVERIFY(!box->isChecked());
    QCOMPARE(w->FieldValue("allowuse").toInt(), 0);
    QTest::keyClick(box, Qt::Key_Y);
    QVERIFY(box->isChecked());
    QCOMPARE(w->FieldValue("allowuse").toInt(), 1);
    // a box of no record takes Y and N at any time
    QCheckBox plain("x", w.get());
    plain.show();
    plain.setFocus();
    QTest::keyClick(&plain, Qt::Key_Y);
    QVERIFY(plain.isChecked());
    w->asCancelDS->trigger();
  }

  // The client list calculates 尚欠 (turnover less the amount owed), keeps
  // it out of the grid and prints it in the address list.
  void clientListCalculatesShangqin() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name, ffloat3, ffloat4) values ('C1', '书城', 500, 120.5)"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, ffloat3, ffloat4) values ('C2', '书店', 80, 95)"));
    QVERIFY(InstallShippedTemplates(home_.filePath("print")) >= 0);
    auto w = openOwned<TBAS_ClientFrm>();
    QCOMPARE(w->RecordCount(), 2);
    const QSqlRecord first = w->Qry_Master()->record(0);
    const int col = first.indexOf("shangqin");
    QVERIFY(col >= 0);
    QVERIFY(w->DBGridEh1->isColumnHidden(col));
    QCOMPARE(first.value(col).toString(), QString("379.50"));
    QCOMPARE(w->Qry_Master()->record(1).value(col).toString(), QString("-15.00"));
    QStringList printed;
    platform::setReportPreviewOverride([&](platform::ReportEngine& e, QWidget*) {
      for (int i = 0; i < e.pageCount(); ++i)
        for (const platform::ReportItem& it : e.page(i).items) printed << it.text;
      return platform::PrintResult::Cancelled;
    });
    w->N2Click();
    platform::setReportPreviewOverride(nullptr);
    QCOMPARE(ui_->count(), 0);
    QVERIFY(printed.contains("尚欠"));
    QVERIFY(printed.contains("379.50"));
    QVERIFY(printed.contains("-15.00"));
  }

  void printTemplatesKnowTheirFields() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name) values ('C1', '书城')"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name) values ('S1', '新华')"));
    QVERIFY(db_->exec("insert into bas_publish (pub_no, shortname) values ('7111', '机械')"));
    QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('M1', '张明')"));
    const QString folder = home_.filePath("print");
    QVERIFY(InstallShippedTemplates(folder) >= 0);
    const QList<std::pair<const char*, const char*>> cases = {
        {"客户通讯录", "bas_client"},     {"客户信封", "bas_client"},      {"供应商通讯录", "bas_provide"},
        {"供应商信封", "bas_provide"},    {"出版社通讯录", "bas_publish"}, {"出版社信封", "bas_publish"},
        {"部门资料", "bas_department"},   {"公司部门信封", "bas_department"}, {"仓库资料", "bas_libinfo"},
        {"会员资料", "bas_member"},       {"会员信封", "bas_member"},      {"操作员资料", "sys_operator"}};
    QSqlQueryModel company;
    company.setQuery("select * from bas_department", db_->db());
    // the client templates read the client window's list, with its
    // calculated columns
    const QString clientList = openOwned<TBAS_ClientFrm>()->SQL;
    for (const auto& [name, table] : cases) {
      QSqlQueryModel list;
      list.setQuery(QString(table) == "bas_client" ? clientList : QString("select * from %1").arg(table), db_->db());
      QVERIFY(list.rowCount() > 0);
      zandor::platform::ReportEngine engine;
      QString error;
      QVERIFY2(engine.loadTemplate(folder, QString::fromUtf8(name), &error), qPrintable(error));
      engine.setDataset("master", std::make_shared<zandor::platform::ModelDataset>(&list));
      engine.setDataset("company", std::make_shared<zandor::platform::ModelDataset>(&company));
      engine.layout();
      QVERIFY2(engine.warnings().isEmpty(), qPrintable(QString::fromUtf8(name) + engine.warnings().join(',')));
      QVERIFY(engine.pageCount() > 0);
    }
  }
};

QTEST_MAIN(TstPartnerWindows)
#include "tst_partnerwindows.moc"
