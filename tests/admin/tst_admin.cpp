// Settings window, rights editor, personal discount, log viewer, counter
// editor and the upgrade runner, driven through their windows where the
// window adds something to the rule.
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "admin/AdminForms.h"
#include "admin/BackupRestore.h"
#include "admin/BillNoEditor.h"
#include "admin/OperatorDiscount.h"
#include "admin/OperatorRights.h"
#include "admin/SysLog.h"
#include "admin/SysSetup.h"
#include "admin/Upgrade.h"
#include "app/MainFrm.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "retail/PointsExchange.h"
#include "tests/admin/AdminFixture.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::admin;
using namespace zandor::test;

// Runs the administration windows and the functions behind them against a test database, then
// judges the outcome by reading the tables and the workstation's ini file as well as the screen.
// Each case starts from a removed ini file and a freshly added operator "02", so a case can count
// rows and expect missing keys. Dialogs go through the shared ui_ object: an answer has to be
// queued before the click that asks for it, and the texts shown are read afterwards. Windows load
// their values when they are built or opened, so a case stores its starting values first and
// builds a second window to see what was saved.
class TstAdmin : public AdminTestBase {
  Q_OBJECT

  QString ini(const QString& key) { return IniRead("sysset", key, "<missing>"); }
  // A stored null comes back as "<null>", so a comparison with an empty string cannot pass on a
  // null value. The ini reader above does the same for an absent key with "<missing>", which tells
  // "never written" from "written empty".
  QString config(const QString& key) {
    return db_->scalar("select coalesce(value1, '<null>') from sys_config where key1 = ?", {key}).toString();
  }
  int logRows(const QString& type) { return db_->scalar("select count(*) from sys_lognew where op_type = ?", {type}).toInt(); }

 private Q_SLOTS:
  void initTestCase() {
    startAdminSuite();
    registerAdminForms();
  }
  void init() {
    // The ini file is outside the database, so it has to be removed separately. A key left by one
    // case would break those that expect "<missing>".
    QFile::remove(home_.filePath("vavidiz.ini"));
    startAdminCase();
    // Operator 02 belongs to shop 01, the shop the rights rows are counted for. The rights and
    // discount cases work on this operator; 01 is the administrator.
    QVERIFY(db_->exec("insert into sys_operator (operator_id, operator_name, store_no) values ('02', '张三', '01')"));
  }
  void cleanup() { endCase(); }

  // --- settings window -------------------------------------------------
  void settingSavedInWindowIsReadByItsUsers() {
    // Reads as an implication: if the reader says ISBN-13 is on, the stored row must be "1". The
    // row is then deleted, so the later true can only come from the save.
    QVERIFY(!UseIsbn13() || config("isbn13") == "1");
    db_->exec("delete from sys_config where key1 = 'isbn13'");
    TF_SysSetup w;
    QVERIFY(!w.PageControl1->isEnabled());  // view mode
    // Edit mode has to be entered first; until then the whole page control is disabled.
    w.ToolbtnSetClick();
    w.checkBox("isbn13")->setChecked(true);
    w.checkBox("lowcost")->setChecked(true);
    w.checkBox("libdisenb")->setChecked(true);
    w.textBox("posno")->setText("7");
    w.textBox("moneyset")->setText("5");
    w.ToolBtnSaveClick();
    QCOMPARE(ui_->count(), 0);
    QVERIFY(!w.isEditing());
    // the readers of the bill windows and the till
    QVERIFY(UseIsbn13());
    QVERIFY(IsLowCostAllowed());
    QCOMPARE(settings::settingText(settings::PosNo), QString("7"));
    QCOMPARE(config("moneyset"), QString("5"));
    QCOMPARE(config("useselldis"), QString("no"));
    // The case never touches this setting. The ini file was removed at the start, so the "0" was
    // written during the case and not left over from before.
    QCOMPARE(ini("posmoney"), QString("0"));
    // Built after the save, so that the bill window starts from the settings just stored.
    auto bill = std::make_unique<TINV_BillInFrm>();
    bill->show();
    QVERIFY(bill->RefuseBeyondStock);
    // the window shows what is stored when it opens again
    TF_SysSetup again;
    QVERIFY(again.checkBox("isbn13")->isChecked());
    QCOMPARE(again.textBox("posno")->text(), QString("7"));
  }

  void freshDatabaseGetsNumberDefaultsAndFooterRows() {
    db_->exec("delete from sys_config where key1 in ('moneyset','retailhead','sella4head','sella4tail','printtail','purretail','retailstr')");
    TF_SysSetup w;
    // The four values are joined so that one comparison covers them. The rows were deleted before
    // the window was built, so building it must have stored them. If this fails, look at the rows
    // one by one, because a wrong value can hide in the run of digits.
    QCOMPARE(config("moneyset") + config("retailhead") + config("sella4head") + config("sella4tail"), QString("093010"));
    QCOMPARE(w.textBox("posno")->text(), QString());  // no workstation file yet: empty, not the reader's default
    w.ToolbtnSetClick();
    // The footer text is already in the table once edit mode is on, before any save.
    QCOMPARE(config("retailstr"), QString("请保留小票,以备查验,谢谢!"));
    QCOMPARE(w.EdtPrintTail->text(), QString("提货后三天内如有出入,请与本公司联系."));
    w.EdtRetailStr->setText("多谢惠顾'欢迎再来");  // a quote is stored as typed
    w.ToolBtnSaveClick();
    QCOMPARE(config("retailstr"), QString("多谢惠顾'欢迎再来"));
    // Empty and not "<missing>": the save wrote the key although the box was blank.
    QCOMPARE(ini("posno"), QString());  // still no till code: the till asks for one
  }

  // The chain tab shows the site's department code (empty while none is
  // set); 保存设置 leaves it alone, only its own command stores it.
  void departmentCodeIsShownButNotSavedWithTheSettings() {
    db_->exec("delete from sys_config where key1 = 'store_no1'");
    // Built while the row is missing. The window below is a separate one because the code is read
    // when the window is built.
    TF_SysSetup fresh;
    QCOMPARE(fresh.cbxStoreNo1->currentText(), QString());
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', '20000000')"));
    TF_SysSetup w;
    QCOMPARE(w.cbxStoreNo1->currentText(), QString("20000000"));
    w.ToolbtnSetClick();
    // The box must be open for editing. Otherwise the unchanged row at the end could be due to a
    // locked box and not to a save that leaves the code alone.
    QVERIFY(w.cbxStoreNo1->isEnabledTo(&w));
    w.cbxStoreNo1->setCurrentText("40000000");
    w.ToolBtnSaveClick();
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(config("store_no1"), QString("20000000"));
  }

  // The till's member-points settings sit on the till tab; a missing row
  // reads as 100 points per yuan and no automatic exchange.
  void tillPointsSettingsOnTheTillTab() {
    QVERIFY(db_->exec("delete from sys_config where key1 in ('jifentomoney', 'autojifentoyue')"));
    TF_SysSetup w;
    QCOMPARE(w.PageControl1->tabText(0), QString("1.零售参数"));
    QWidget* till = w.PageControl1->widget(0);
    QVERIFY(till->isAncestorOf(w.textBox("jifentomoney")));
    QVERIFY(till->isAncestorOf(w.checkBox("autojifentoyue")));
    QCOMPARE(w.textBox("jifentomoney")->text(), QString("100"));
    QVERIFY(!w.checkBox("autojifentoyue")->isChecked());
    // An empty result becomes 0 here and fails the comparison, which avoids dereferencing an empty
    // optional. The till's own reader has to agree with the 100 shown in the box.
    QCOMPARE(retail::pointsRate().value_or(Decimal(0)), Decimal(100));
    w.ToolbtnSetClick();
    w.textBox("jifentomoney")->setText("50");
    w.checkBox("autojifentoyue")->setChecked(true);
    w.ToolBtnSaveClick();
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(config("jifentomoney"), QString("50"));
    QCOMPARE(config("autojifentoyue"), QString("1"));
    QVERIFY(settings::settingOn(settings::AutoJifenToYue));
  }

  void refusedSaveStoresNothing_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // "9" is a number without a warehouse and "a" is no number at all, yet both get the same
    // warehouse message. Other number boxes, as in the third row, are refused with their own
    // caption in the text.
    QTest::newRow("unknown warehouse") << "retaillib" << "9" << "零售使用仓库号没设对,请重设!";
    QTest::newRow("warehouse not a number") << "retaillib" << "a" << "零售使用仓库号没设对,请重设!";
    QTest::newRow("number box with text")
        << "retailhead" << "九" << "5.零售小票头空几个字符 必须是数字，请重新输入！";
  }
  void refusedSaveStoresNothing() {
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, message);
    TF_SysSetup w;
    w.ToolbtnSetClick();
    // The tick is flipped so that a partial save would show: if settings were written before the
    // bad box was found, the isbn13 row would differ from the value read on the next line.
    w.checkBox("isbn13")->setChecked(!w.checkBox("isbn13")->isChecked());
    const QString isbnBefore = config("isbn13");
    w.textBox(box)->setText(value);
    w.ToolBtnSaveClick();
    QCOMPARE(ui_->last(), message);
    // The window stays in edit mode after a refusal, so the typed values can be corrected. The
    // checks below cover all three places a save writes to: the table, the ini file and the log.
    QVERIFY(w.isEditing());
    QCOMPARE(config("isbn13"), isbnBefore);
    QCOMPARE(ini("retaillib"), QString("<missing>"));
    QCOMPARE(logRows("系统设置"), 0);
  }

  // Cancel puts back what is stored, on the screen too; the window fits a
  // 1000-pixel screen (its tabs scroll).
  void cancelShowsTheStoredValuesAgain() {
    // Stored before the window is built, so "3" is the value that cancelling has to bring back.
    zandor::settings::setSettingText(zandor::settings::PosNo, "3");
    TF_SysSetup w;
    w.resize(760, 620);
    w.show();
    // The frame's size is only reliable once the window is really on screen, so the height checks
    // wait for it.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(w.minimumSizeHint().height() <= 1000, qPrintable(QString::number(w.minimumSizeHint().height())));
    QVERIFY(w.frameGeometry().height() <= 1000);
    // click() does nothing on a disabled button, so going through the buttons also checks that
    // they are enabled at each stage. Calling the handler directly, as other cases do, would not.
    w.ToolbtnSet->click();
    const bool was = w.checkBox("prtsell")->isChecked();
    w.checkBox("prtsell")->setChecked(!was);
    // Selecting all makes the typed 8 replace the stored 3; otherwise the box would hold both
    // digits.
    w.textBox("posno")->selectAll();
    QTest::keyClicks(w.textBox("posno"), "8");
    QCOMPARE(w.textBox("posno")->text(), QString("8"));
    w.reject();  // refused while editing
    QVERIFY(w.isEditing());
    w.ToolBtnCancel->click();
    QVERIFY(!w.isEditing());
    QCOMPARE(w.checkBox("prtsell")->isChecked(), was);
    QCOMPARE(w.textBox("posno")->text(), QString("3"));
    // The key is still absent, so neither ticking the box nor cancelling wrote anything.
    QCOMPARE(ini("prtsell"), QString("<missing>"));
    QCOMPARE(ini("posno"), QString("3"));
    // a save after cancelling stores the stored values, not the cancelled ones
    w.ToolbtnSet->click();
    w.ToolBtnSave->click();
    QCOMPARE(ini("posno"), QString("3"));
  }

  // The station's code fits the bill numbers: the box takes no more, says
  // why, and a longer stored code is refused at save.
  void stationBillCodeIsLimitedToWhatTheNumberHolds() {
    QCOMPARE(AppState().StoreNo, QString("01"));
    TF_SysSetup w;
    w.ToolbtnSet->click();
    QLineEdit* code = w.textBox("billno");
    QCOMPARE(code->maxLength(), 5);
    QVERIFY(code->toolTip().startsWith("其它单据代码最多5位"));
    code->clear();
    // Eight keys are typed and the first five stay; the rest are dropped as they are typed.
    QTest::keyClicks(code, "ABCDEFGH");
    QCOMPARE(code->text(), QString("ABCDE"));
    w.ToolBtnSave->click();
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(ini("billno"), QString("ABCDE"));
    // the longest code keeps the whole shop number past the 99,999th bill
    // and fits the counter's type (10 characters)
    const QString no = db_->scalar("select zandor_format_billno('01', 'CK_ABCDE', '2612', 100000)").toString();
    // The parts are 8 characters of type, 2 of shop, 4 of year and month and 6 of number, 20 in
    // all. The 100,000th bill is written A00000, one character longer than the five digits used up
    // to 99999, which is why the code cannot be longer than 5.
    QCOMPARE(no, QString("CK_ABCDE012612A00000"));
    QVERIFY(db_->exec("insert into pub_ordermaxid (ctype, types, order_month, max_id) values ('X', 'CK_ABCDE', '202612', 1)"));

    // Calls the save directly, because the box would cut the text before it got there. "ABCDEF" is
    // one character too long; the save returns the hint as its message and the five-letter code in
    // the ini file stays.
    QList<zandor::admin::SettingValue> values{{&settings::BillNo, "ABCDEF", "其它单据代码", false}};
    QCOMPARE(zandor::admin::SaveSysSetup(values, "1", "1"), zandor::admin::StationBillCodeHint("01"));
    QCOMPARE(ini("billno"), QString("ABCDE"));
  }

  void warehouseChangeIsLoggedAndPrinterKindKept() {
    db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二仓', '01') on conflict do nothing");
    // These two must be stored before the window is built. With the USB printer on, the radio
    // button ticked below changes the screen but not the stored kind.
    zandor::settings::setSettingText(zandor::settings::UseUsbPrint, "1");
    zandor::settings::setSettingText(zandor::settings::PosType, "0");
    TF_SysSetup w;
    w.ToolbtnSetClick();
    w.RadioPosType1->setChecked(true);
    w.EdtRetailLib->setText("2");
    w.ToolBtnSaveClick();
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(ini("retaillib"), QString("2"));
    QCOMPARE(ini("postype"), QString("0"));  // the USB printer decides the kind
    // The order_no column of the log holds the description of the change. No retaillib key was
    // stored in this case, yet 1 is named as the old warehouse, so the default counts as the old
    // value.
    QCOMPARE(db_->scalar("select order_no from sys_lognew where op_type = '系统设置'").toString(),
             QString("缺省仓号改为2。老仓号为1"));
    // saving again unchanged writes no second row
    w.ToolbtnSetClick();
    w.ToolBtnSaveClick();
    QCOMPARE(logRows("系统设置"), 1);
  }

  void systemInitialisationAsksForTodaysBackupFirst() {
    std::unique_ptr<TMainFrm> main(new TMainFrm);
    QVERIFY(main->action("acBack")->isEnabled());
    QVERIFY(main->action("acRestore")->isEnabled());
    QString mode;
    // The handler has to be in place before the action is triggered: trigger() does not return
    // until the modal backup window closes, and it is the handler that closes it.
    whenModal<TFBackCab>([&mode](TFBackCab* w) {
      mode = w->FormMode;
      w->reject();
    });
    main->action("acSysStart")->trigger();
    QCOMPARE(mode, QString("BACKUP"));
    // value(0) gives an empty text if no message was shown, so the comparison fails in an orderly
    // way where plain indexing would be out of range.
    QCOMPARE(ui_->texts.value(0), QString("Zandor软件提醒您，今天还没做备份，现进入备份窗口！"));
  }

  // --- rights editor ---------------------------------------------------
  void operatorGainsRightAndOpensTheWindow() {
    AppState().OperatorID = "02";
    AppState().OperatorName = "张三";
    QVERIFY(!HasRight("SYS_SETUP"));
    std::unique_ptr<TMainFrm> main(new TMainFrm);
    QAction* setup = main->action("acSysSetup");
    // The entry is enabled even without the right. The refusal comes when it is triggered, as the
    // message below shows.
    QVERIFY(setup->isEnabled());
    bool opened = false;
    // Kept as a lambda so that the handler is set up only just before the second trigger, the one
    // that is expected to open the window.
    auto closeWhenShown = [&opened] {
      whenModal<TF_SysSetup>([&opened](TF_SysSetup* w) {
        opened = true;
        w->ToolBtnClose->click();
      });
    };
    setup->trigger();
    QVERIFY(!opened);
    QCOMPARE(ui_->last(), QString("对不起，您没有这个权限！"));

    TF_SysOperatorMeMoFrm editor;
    editor.setOperatorId("02");
    editor.setOperatorName("张三");
    editor.LoadRights();
    QVERIFY(!editor.isTicked("SYS_SETUP"));
    QVERIFY(editor.setTicked("SYS_SETUP", true));
    // Saving asks for confirmation, so the answer must be queued first.
    ui_->pushButton(BtnYes);
    editor.BtnSaveClick();
    // The right counts at once, with the same operator still signed in and the same main window
    // open.
    QVERIFY(HasRight("SYS_SETUP"));
    QCOMPARE(db_->scalar("select order_no || '/' || op_name from sys_lognew where op_type = '权限设置'").toString(),
             QString("02授予SYS_SETUP/张三"));

    closeWhenShown();
    setup->trigger();
    QVERIFY(opened);
  }

  void rightsSaveRules() {
    // a code without a row: ticking it creates the row
    QVERIFY(db_->exec("delete from sys_operatordetail where operator_id = '02' and yourright = 'INV_PD'"));
    TF_SysOperatorMeMoFrm editor;
    editor.setOperatorId("02");
    editor.LoadRights();
    // After loading, the operator has exactly one row per ensured code. INV_PD is not one of
    // these: its row is still missing after the No below, so only a confirmed save creates it.
    QCOMPARE(db_->scalar("select count(*) from sys_operatordetail where operator_id = '02' and store_no = '01'").toInt(),
             EdtSize());
    editor.setTicked("INV_PD", true);
    ui_->pushButton(BtnNo);  // "确认保存吗？" answered No writes nothing
    editor.BtnSaveClick();
    QCOMPARE(ui_->last(), QString("确认保存吗？"));
    QVERIFY(db_->scalar("select count(*) = 0 from sys_operatordetail where operator_id = '02' and yourright = 'INV_PD'").toBool());
    editor.ApplyPreset(RightsPreset::Manager);
    ui_->pushButton(BtnYes);
    editor.BtnSaveClick();
    QCOMPARE(db_->scalar("select cflag from sys_operatordetail where operator_id = '02' and yourright = 'INV_PD'").toString(), QString("Y"));
    QCOMPARE(db_->scalar("select cflag from sys_operatordetail where operator_id = '02' and yourright = 'PHONE_KHGYS'").toString(), QString("Y"));
    // A right that is not granted is stored as N in its own row; it is not left out.
    QCOMPARE(db_->scalar("select cflag from sys_operatordetail where operator_id = '02' and yourright = 'RETAIL_MEM_EDIT'").toString(), QString("N"));

    // the administrator keeps the operator right
    TF_SysOperatorMeMoFrm admin;
    admin.setOperatorId("01");
    admin.LoadRights();
    // Unticking is possible on screen, but the save stores Y all the same and puts the tick back,
    // so that the editor shows what is stored.
    admin.setTicked("BAS_OPERATOR", false);
    ui_->pushButton(BtnYes);
    admin.BtnSaveClick();
    QCOMPARE(db_->scalar("select cflag from sys_operatordetail where operator_id = '01' and yourright = 'BAS_OPERATOR'").toString(), QString("Y"));
    QVERIFY(admin.isTicked("BAS_OPERATOR"));
  }

  void otherInAndOutCaptionsMatchTheirWindows() {
    // Captions and codes are parallel lists, so the position of a code finds its caption. indexOf
    // returns -1 for a code that is not in the list, which is not a valid index, so both codes
    // must stay in this third list.
    const RightList& bills = RightLists()[2];
    QCOMPARE(bills.captions[bills.codes.indexOf("INV_BILL_IN_IN")], QString("其它入库单"));
    QCOMPARE(bills.captions[bills.codes.indexOf("INV_BILL_OUT_IN")], QString("其它出库单"));
    int all = 0;
    // Adding or removing a right changes this total, and possibly the number of ensured codes
    // below; both figures have to be kept in step with the lists.
    for (const RightList& l : RightLists()) all += static_cast<int>(l.codes.size());
    QCOMPARE(all, 100);
    QCOMPARE(EnsuredRightCodes().size(), 54);
  }

  // --- personal discount ----------------------------------------------
  void personalDiscountKeepsOneRow() {
    QCOMPARE(SaveOperatorDiscount("02", "", true), QString("折扣必须是数字，请重新输入！"));
    QCOMPARE(config("op_discount"), QString());
    // The blanks around the id must be trimmed before it is stored. Otherwise the next save, with
    // a plain "02", would add a second row and the count below would be 2.
    QCOMPARE(SaveOperatorDiscount(" 02 ", "0.85", true), QString("已操作成功!"));
    QCOMPARE(SaveOperatorDiscount("02", "0.8", false), QString("已操作成功!"));
    // The cast to float8 makes the text "0.8" whatever number of decimals the column keeps.
    QCOMPARE(db_->scalar("select count(*) || '/' || max(retail_discount)::float8 from pub_operatordiscount where operator_id = '02'").toString(),
             QString("1/0.8"));
    // The third argument is the switch for using the discount. The last save passed false, so the
    // shared setting is off while the discount itself stays stored.
    QCOMPARE(config("op_discount"), QString("0"));
    TF_sysOperatorDiscount w;
    // Setting the property is what loads the operator's discount into the window.
    w.setProperty("OperatorId", "02");
    QCOMPARE(w.EdtDiscount->text().toDouble(), 0.8);
    QVERIFY(!w.cbxUse->isChecked());
  }

  // --- log viewer ------------------------------------------------------
  void directLogQueryCountsWholeDaysAndBindsText() {
    // The table is emptied first, because the row counts below have to be exact. Of the four rows,
    // two lie at the very edges of 1 December, one at the midnight after it and one a minute
    // before it.
    QVERIFY(db_->exec("delete from sys_lognew"));
    QVERIFY(db_->exec("insert into sys_lognew (op_type, order_no, op_name, op_date) values "
                      "('保存', 'RK_20', '张三', '2026-12-01 00:00'), ('保存', 'RK_21', '张三', '2026-12-01 23:59:59'), "
                      "('删除', 'X''20', '李四', '2026-12-02 00:00'), ('保存', 'RK_30', '张三', '2026-11-30 23:59')"));
    TFsyslog w;
    QCOMPARE(w.Model->rowCount(), 0);
    w.cbxStart->setChecked(false);
    w.cbxEnd->setChecked(false);
    w.BtnDirectClick();
    QCOMPARE(w.Model->rowCount(), 4);
    QCOMPARE(w.Model->headerData(0, Qt::Horizontal).toString(), QString("时间"));
    w.cbxStart->setChecked(true);
    w.cbxEnd->setChecked(true);
    w.DateStart->setDate(QDate(2026, 12, 1));
    w.DateEnd->setDate(QDate(2026, 12, 1));
    w.BtnDirectClick();
    QCOMPARE(w.Model->rowCount(), 2);  // the whole day, not the next midnight
    w.cbxStart->setChecked(false);
    w.cbxEnd->setChecked(false);
    w.EdtOrderNo->setText("'20");  // a quote is a character like any other
    w.BtnDirectClick();
    QCOMPARE(w.Model->rowCount(), 1);
    // "20" is found inside both RK_20 and X'20, so the order number matches on a part. With the
    // operator "张" nothing is left, since the stored name is "张三".
    w.EdtOrderNo->setText("20");
    w.EdtOperator->setText("张");
    w.BtnDirectClick();
    QCOMPARE(w.Model->rowCount(), 0);  // the operator must match exactly

    w.EdtOperator->clear();
    w.BtnDirectClick();
    const QString file = home_.filePath("日志");
    // Queued as the answer to the file name question of the export that follows.
    ui_->pushText(file);
    QVERIFY(w.BtnExcelClick());
    QCOMPARE(ui_->last(), QString("导出成功！"));
  }

  // --- counter editor --------------------------------------------------
  void counterCannotGoBelowANumberInUse() {
    const QString no = saveOtherInBill();
    QVERIFY(!no.isEmpty());
    QCOMPARE(no.right(5), QString("00001"));
    // Moves the counter to 4 while only number 1 is in use. Setting it to 0 is then refused, and
    // setting it to 1 is allowed although that lowers the counter: the limit is the highest number
    // in use, not the present counter.
    QVERIFY(db_->exec("update pub_ordermaxid set max_id = 4 where ctype = 'PUR_LOADMASTER'"));
    const QString types = db_->scalar("select types from pub_ordermaxid where ctype = 'PUR_LOADMASTER'").toString();
    const QString month = db_->scalar("select order_month from pub_ordermaxid where ctype = 'PUR_LOADMASTER'").toString();
    QCOMPARE(SetBillNoCounter("PUR_LOADMASTER", types, month, 0), QString("最大值不能小于已经用过的号码1，请重新输入！"));
    QCOMPARE(db_->scalar("select max_id from pub_ordermaxid where ctype = 'PUR_LOADMASTER'").toInt(), 4);
    // An empty text means the change was stored; any other result is the message to show.
    QCOMPARE(SetBillNoCounter("PUR_LOADMASTER", types, month, 1), QString());
    QCOMPARE(SetBillNoCounter("PUR_LOADMASTER", types, month, 40), QString());
    // The counter holds the last number given out, so 40 leads to 00041.
    QCOMPARE(saveOtherInBill().right(5), QString("00041"));

    QCOMPARE(SetIdCounter("BOOKINFO", 1), QString("最大值不能小于已经用过的号码2，请重新输入！"));
    QCOMPARE(SetIdCounter("BOOKINFO", 5000), QString());
    // Drawing an id also moves the counter, from 5000 to 5001. That is the value the window shows
    // at the end of the case.
    QCOMPARE(db_->scalar("select zandor_new_book_id()").toInt(), 5001);

    // through the window: a refused edit shows the message and the stored value
    TF_sysBillNo w;
    QCOMPARE(w.MaxModel->rowCount(), 0);
    w.BtnOpenClick();
    QCOMPARE(w.MaxModel->item(0, 0)->text(), QString("BOOKINFO"));
    // Changing the cell's text is enough to try the save; there is no post step here. After the
    // refusal the cell is set back to the stored 5001.
    w.MaxModel->item(0, 1)->setText("1");
    QCOMPARE(ui_->last(), QString("最大值不能小于已经用过的号码2，请重新输入！"));
    QCOMPARE(w.MaxModel->item(0, 1)->text(), QString("5001"));
  }

  // Every counter kind the program draws from has its floor: a number in
  // use under the counter (stored under its own table and column) refuses a
  // lower value and takes its own.
  void everyCounterKindHasItsFloor_data() {
    QTest::addColumn<QString>("ctype");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("types");
    QTest::newRow("purchase") << "PUR_LOADMASTER" << "pur_loadmaster" << "order_no" << "CK_7";
    QTest::newRow("purchase order") << "PUR_ORDERMASTER" << "pur_ordermaster" << "order_no" << "BD_";
    QTest::newRow("sale") << "SAL_SELLMASTER" << "sal_sellmaster" << "order_no" << "PX_";
    QTest::newRow("sale order") << "SAL_ORDERMASTER" << "sal_ordermaster" << "order_no" << "SD_";
    QTest::newRow("hire") << "SAL_HIREMASTER" << "sal_hiremaster" << "order_no" << "ZS_";
    QTest::newRow("transfer") << "INV_EXCHMASTER" << "inv_exchmaster" << "order_no" << "DB_";
    QTest::newRow("stocktake") << "INV_CHECK" << "inv_check" << "order_no" << "PD_";
    // Top-ups are numbered with an empty prefix or with one such as "L3". With an empty one the
    // number starts directly with the shop code, so the highest number in use must be found
    // without relying on a prefix.
    QTest::newRow("top-up") << "ADDMONEY" << "sal_addmoney" << "order_no" << "";
    QTest::newRow("top-up at the till") << "ADDMONEY" << "sal_addmoney" << "order_no" << "L3";
    QTest::newRow("receipt") << "ARP_RECE" << "arp_rece" << "billno" << "SK";
    QTest::newRow("payment") << "ARP_PAY" << "arp_pay" << "billno" << "FK";
  }
  void everyCounterKindHasItsFloor() {
    QFETCH(QString, ctype);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, types);
    const QString month = "202612";
    // Sets the counter to 20 whether or not the row exists, so the counter lies above the number
    // 17 stored next.
    QVERIFY(db_->exec("insert into pub_ordermaxid (ctype, types, order_month, max_id) values (?, ?, ?, 20) "
                      "on conflict (ctype, types, order_month) do update set max_id = 20",
                      {ctype, types, month}));
    const QString no = db_->scalar("select zandor_format_billno('01', ?, ?, 17)", {types, month}).toString();
    // Table and column names cannot be bound as values, so they are put into the text from the
    // fixed rows above; the number itself is bound. The other columns are left to their defaults.
    QVERIFY(db_->exec(QString("insert into %1 (%2) values (?)").arg(table, column), {no}));
    // 16 is one below the stored 17 and is refused, leaving 20 in place; 17 itself is accepted.
    QCOMPARE(SetBillNoCounter(ctype, types, month, 16), QString("最大值不能小于已经用过的号码17，请重新输入！"));
    QCOMPARE(db_->scalar("select max_id from pub_ordermaxid where ctype = ? and types = ? and order_month = ?",
                         {ctype, types, month}).toInt(), 20);
    QCOMPARE(SetBillNoCounter(ctype, types, month, 17), QString());
  }

  // The navigator adds and removes counter rows; a row a stored number
  // depends on stays, and a new one starts at no number in use.
  void counterNavigatorInsertsAndDeletesRows() {
    const QString no = saveOtherInBill();
    QVERIFY(!no.isEmpty());
    const QString types = db_->scalar("select types from pub_ordermaxid where ctype = 'PUR_LOADMASTER'").toString();
    const QString month = db_->scalar("select order_month from pub_ordermaxid where ctype = 'PUR_LOADMASTER'").toString();
    TF_sysBillNo w;
    w.show();
    QVERIFY(!w.OrderNav[TF_sysBillNo::NavInsert]->isEnabled());  // nothing open yet
    w.BtnOpenClick();
    const int stored = w.OrderModel->rowCount();

    // a typed row is written only on its post, under the names the
    // numbering procedure looks up
    w.OrderNav[TF_sysBillNo::NavInsert]->click();
    // The typed row is added at the end, so its index equals the former row count. Only one can be
    // open at a time, which is why inserting is disabled until it is posted or cancelled.
    QCOMPARE(w.pendingOrderRow(), stored);
    QVERIFY(!w.OrderNav[TF_sysBillNo::NavInsert]->isEnabled());
    const int row = w.pendingOrderRow();
    // Typed in lower case with blanks around it; the post trims it and changes it to capitals. The
    // columns are kind, month, highest number and prefix, in that order.
    w.OrderModel->item(row, 0)->setText(" sal_sellmaster ");
    w.OrderModel->item(row, 1)->setText("202612");
    w.OrderModel->item(row, 2)->setText("6");
    w.OrderModel->item(row, 3)->setText("PX_");
    QCOMPARE(db_->scalar("select count(*) from pub_ordermaxid where ctype = 'SAL_SELLMASTER'").toInt(), 0);
    w.OrderNav[TF_sysBillNo::NavPost]->click();
    QCOMPARE(w.pendingOrderRow(), -1);
    QCOMPARE(w.OrderModel->rowCount(), stored + 1);
    // The counter was posted as 6, so the next number is 7. The call uses the lower-case name and
    // still finds the row.
    QCOMPARE(db_->scalar("select spbillno('01', 'sal_sellmaster', 'PX_', '202612')").toString().right(5), QString("00007"));

    // a row below the numbers in use, or one that exists, is refused and
    // stays typed; cancel drops it
    w.OrderNav[TF_sysBillNo::NavInsert]->click();
    const int again = w.pendingOrderRow();
    w.OrderModel->item(again, 0)->setText("PUR_LOADMASTER");
    w.OrderModel->item(again, 1)->setText(month);
    w.OrderModel->item(again, 3)->setText(types);
    ui_->clear();
    w.OrderNav[TF_sysBillNo::NavPost]->click();
    // This row has two faults: its number is below the one in use and its key already exists. Just
    // one message appears, so the number is checked first; once it is raised to 9, the duplicate
    // is reported.
    QCOMPARE(ui_->texts, QStringList{"最大值不能小于已经用过的号码1，请重新输入！"});
    w.OrderModel->item(again, 2)->setText("9");
    ui_->clear();
    w.OrderNav[TF_sysBillNo::NavPost]->click();
    QCOMPARE(ui_->texts, QStringList{"这个单号规则已经存在，请重新输入！"});
    QCOMPARE(w.pendingOrderRow(), again);
    ui_->pushButton(BtnNo);  // closing asks while a typed row is not posted
    w.BtnClose->click();
    QVERIFY(w.isVisible());
    w.OrderNav[TF_sysBillNo::NavCancel]->click();
    QCOMPARE(w.pendingOrderRow(), -1);
    QCOMPARE(w.OrderModel->rowCount(), stored + 1);

    // deleting: the receipts' counter has a bill behind it, the new one not
    auto select = [&](const QString& ctype) {
      // Makes the first row of that kind the current one, since the navigator deletes the current
      // row. It returns false when there is no such row.
      for (int r = 0; r < w.OrderModel->rowCount(); ++r)
        if (w.OrderModel->item(r, 0)->text() == ctype) {
          w.DBGridOrder->setCurrentIndex(w.OrderModel->index(r, 0));
          return true;
        }
      return false;
    };
    QVERIFY(select("PUR_LOADMASTER"));
    ui_->clear();
    ui_->pushButton(BtnYes);
    w.OrderNav[TF_sysBillNo::NavDelete]->click();
    QCOMPARE(ui_->last(), QString("这个单号规则已经用到1号，不能删除！"));
    QCOMPARE(db_->scalar("select count(*) from pub_ordermaxid where ctype = 'PUR_LOADMASTER'").toInt(), 1);
    // This counter already stands at 7, but no sale bill was stored with any of its numbers, so it
    // can be deleted. What counts is a stored bill, not a number given out.
    QVERIFY(select("SAL_SELLMASTER"));
    ui_->pushButton(BtnYes);
    w.OrderNav[TF_sysBillNo::NavDelete]->click();
    QCOMPARE(db_->scalar("select count(*) from pub_ordermaxid where ctype = 'SAL_SELLMASTER'").toInt(), 0);
    QCOMPARE(w.OrderModel->rowCount(), stored);

    // the id counters: a new kind, then the book counter kept while books
    // carry its ids; editing a stored value through the cell editor and post
    w.MaxNav[TF_sysBillNo::NavInsert]->click();
    w.MaxModel->item(w.pendingMaxRow(), 0)->setText("memberid");
    w.MaxModel->item(w.pendingMaxRow(), 1)->setText("12");
    w.MaxNav[TF_sysBillNo::NavPost]->click();
    QCOMPARE(db_->scalar("select max_id from pub_maxid where ctype = 'MEMBERID'").toInt(), 12);
    QCOMPARE(w.MaxModel->item(0, 0)->text(), QString("BOOKINFO"));
    w.DBGridMax->setCurrentIndex(w.MaxModel->index(0, 0));
    w.MaxNav[TF_sysBillNo::NavEdit]->click();
    QLineEdit* editor = nullptr;  // a closed editor may linger hidden until deleted
    for (QLineEdit* e : w.DBGridMax->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "7000");
    // Posting has to commit the text still open in the cell editor before it stores the value; the
    // case never leaves the cell itself.
    w.MaxNav[TF_sysBillNo::NavPost]->click();
    QCOMPARE(db_->scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toInt(), 7000);
    ui_->clear();
    ui_->pushButton(BtnYes);
    w.MaxNav[TF_sysBillNo::NavDelete]->click();
    // The message names the highest book id in use, read from the books, and not the 7000 the
    // counter was just set to.
    QCOMPARE(ui_->last(), QString("这个单号规则已经用到%1号，不能删除！")
                              .arg(db_->scalar("select max(book_id) from bas_bookinfo").toInt()));
    QCOMPARE(db_->scalar("select count(*) from pub_maxid where ctype = 'BOOKINFO'").toInt(), 1);
  }

  // --- upgrade ---------------------------------------------------------
  void upgradeTwiceReportsEveryStepAndAddsNothing() {
    // Joins the row counts of three tables into one text, so that a row added to any of them by
    // either upgrade run shows up in the final comparison.
    const QString counts = "select (select count(*) from pub_dict) || '/' || (select count(*) from sys_operatordetail) "
                           "|| '/' || (select count(*) from sys_config)";
    TF_SysSetup w;  // its defaults and footer rows are stored first
    w.ToolbtnSetClick();
    const QString before = db_->scalar(counts).toString();
    QStringList seen;
    const UpgradeResult r = RunUpgrade([&seen](const UpgradeStep& s) { seen << s.name; });
    QVERIFY2(r.ok, qPrintable(r.message()));
    QCOMPARE(r.message(), QString("已升级成功!"));
    QVERIFY(seen.contains("900_admin.sql"));
    // The callback has to be called once for each step that the result lists.
    QCOMPARE(seen.size(), r.steps.size());
    // the second run from the settings window, in edit mode
    w.btn20050615Click();
    QCOMPARE(ui_->last(), QString("已升级成功!"));
    QCOMPARE(db_->scalar(counts).toString(), before);
  }

  void failedUpgradeStepIsReported() {
    // an object in the way of a schema file makes that step fail
    QVERIFY(db_->exec("drop function zandor_maxid_floor(text)"));
    // Same name and argument type, but PostgreSQL will not replace an existing function with one
    // whose return type or parameter name differs. That is what makes the schema step fail.
    QVERIFY(db_->exec("create function zandor_maxid_floor(p text) returns integer language sql as 'select 1'"));
    const UpgradeResult r = RunUpgrade();
    QVERIFY(!r.ok);
    QVERIFY(r.message().startsWith("升级不成功！出错的步骤：900_admin.sql"));
    // The failed step is the last one in the list, so no later step is reported after it.
    QVERIFY(!r.steps.last().ok);
  }

 private:
  // QCOMPARE needs both sides to have the same type, and the counts read from the database are
  // int.
  int EdtSize() const { return static_cast<int>(EnsuredRightCodes().size()); }
};

QTEST_MAIN(TstAdmin)
#include "tst_admin.moc"
