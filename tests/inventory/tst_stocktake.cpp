#include <shapefil.h>

#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "inventory/F_check.h"
#include "inventory/INVCheckAsk.h"
#include "inventory/InventoryForms.h"
#include "foundation/FormRegistry.h"
#include "inventory/StocktakeRules.h"
#include "inventory/TerminalExportDialog.h"
#include "inventory/TerminalFiles.h"
#include "inventory/TerminalImportDialog.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::inventory;
using namespace zandor::test;

namespace {
// A terminal's count file as the terminal writes it: character columns.
bool writeDbf(const QString& path, const QStringList& fields, const QList<QStringList>& rows) {
  DBFHandle h = DBFCreateEx(QFile::encodeName(path).constData(), "CP936");
  if (!h) return false;
  for (const QString& f : fields) DBFAddField(h, ToGbk(f).constData(), FTString, 20, 0);
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c) DBFWriteStringAttribute(h, r, c, ToGbk(rows[r][c]).constData());
  DBFClose(h);
  return true;
}
}  // namespace

// A stocktake from begin to end through the dialogs and count sheets: the
// snapshot, the counts typed, read from check.xls and from a terminal file,
// and the partial or full booking.
class TstStocktake : public BillTestBase {
  Q_OBJECT

  QString stocks() {
    return scalar("select string_agg(book_id || '@' || lib_no || '=' || lib || coalesce('/' || nullif(lib_position, ''), ''), "
                  "' ' order by book_id, lib_no) from inv_libup where store_no = '01'").toString();
  }
  QString mode() { return scalar("select value1 from sys_config where key1 = 'check'").toString(); }
  void begin() {
    TFINVCheckAsk ask;
    QVERIFY(ask.btnBeginCheck->isEnabled());
    ask.btnBeginCheck->click();
    QCOMPARE(mode(), QString("check"));
    QVERIFY(!ask.btnBeginCheck->isEnabled());
    QVERIFY(ask.btnEndCheck->isEnabled());
  }
  // Ends through the dialogs: the end dialog answered with the partial or
  // full choice (and the warehouse), the full one's warning with yes.
  void end(bool full, const QString& lib = QString()) {
    whenModal<TFINVEndCheck>([full, lib](TFINVEndCheck* d) {
      (full ? d->rbFull : d->rbPartial)->setChecked(true);
      if (!lib.isEmpty()) d->cbxLibNo->setCurrentIndex(d->cbxLibNo->findText(lib));
      d->btnOk->click();
    });
    if (full) {
      ui_->pushButton(BtnYes);  // the warning
      ui_->pushButton(BtnNo);   // no report of the missed books
    }
    TFINVCheckAsk ask;
    ask.btnEndCheck->click();
  }
  // A count sheet of warehouse `lib` with typed (book, count, shelf) lines.
  QString typedSheet(int lib, const QList<std::tuple<int, int, QString>>& lines) {
    auto w = openOwned<TF_check>();
    w->acInsert->trigger();
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText(QString::number(lib)));
    for (const auto& [book, count, shelf] : lines) {
      if (!w->AddBookLine(book, 1)) return {};
      const int row = w->Document()->lineCount() - 1;
      w->Document()->setData(w->Document()->index(row, 5), QString::number(count));
      w->Document()->setData(w->Document()->index(row, 7), shelf);
    }
    return w->acSaveExecute() ? w->CurBillNo : QString();
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  void init() {
    startCase();
    logInAdmin(true);
    AppState().AppPath = home_.path() + "/";
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二号库', '01') on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                      "values (3, '9787333333333', '编译原理', '高教', 20, '01') on conflict do nothing"));
    QVERIFY(db_->exec("delete from inv_libup"));
    for (int b : {1, 2, 3}) QVERIFY(putInStock(*db_, b, 10));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (2, 2, '01', 5, 0.6)"));
  }
  void cleanup() { endCase(); }

  void partialEndBooksOnlyWhatWasCounted() {
    begin();
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '=' || lib_check, ' ' order by book_id, lib_no) "
                    "from inv_libup").toString(), QString("1@1=10 2@1=10 2@2=5 3@1=10"));
    // typed: book 1 on shelf A; book 3 in warehouse 2, which has no row for it
    QVERIFY(!typedSheet(1, {{1, 7, "A"}}).isEmpty());
    QVERIFY(!typedSheet(2, {{3, 2, ""}}).isEmpty());

    // check.xls: book 1 again by its id on shelf B, a row matched by ISBN,
    // title and price (book 2, no shelf), and a row of no known book
    const QString xls = home_.path() + "/check.xls";
    QString error;
    QVERIFY2(platform::writeXlsxTable(xls, "check", {"isbn", "book_name", "price", "number", "sts", "id", "lib_position", "内部序号"},
                                      {{"", "", "", 2, "0", 1, "B", 1},
                                       {"9787222222222", "算法", 10, 6, "0", 2, "", QVariant()},
                                       {"9780000000000", "无此书", 1, 9, "0", 3, "", QVariant()}},
                                      &error),
             qPrintable(error));
    {
      auto w = openOwned<TF_check>();
      w->acInsert->trigger();
      w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
      QVERIFY(w->btnInClick(xls));
      QCOMPARE(w->Document()->lineCount(), 2);
      // the line starts from the stock of the sheet's warehouse
      QCOMPARE(w->Document()->lineValue(1, "INVQTY").toInt(), 10);
      QCOMPARE(w->Document()->lineValue(1, "DIFFQTY").toInt(), -4);
      QVERIFY(w->acSaveExecute());
    }
    // a 厚宽 terminal file named after its shelf: book 3, counted 4
    const QString dbf = home_.path() + "/C9.dbf";
    QVERIFY(writeDbf(dbf, {"isbn", "内码", "书名", "定价", "版别", "盘点数"},
                     {{"9787333333333", "3", "编译原理", "20", "高教", "4"}}));
    {
      auto w = openOwned<TF_check>();
      w->acInsert->trigger();
      w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
      TF_pubCheckMachineSel_in dialog(w.get());
      dialog.PageControl1->setCurrentIndex(1);
      QVERIFY(dialog.btnSelectClick(dbf));
      QVERIFY(dialog.btnImportClick());
      QCOMPARE(w->Document()->lineValue(0, "LIB_POSITION").toString(), QString("C9"));
      QVERIFY(w->acSaveExecute());
    }
    // a sheet of another department is flagged but books nothing here
    QVERIFY(db_->exec("insert into inv_check (order_no, store_no, lib_no, invflag) values ('OTHER', '02', 1, '0')"));
    QVERIFY(db_->exec("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, invflag) "
                      "values ('OTHER', 1, 2, 99, 0, '0')"));

    end(false);
    QCOMPARE(mode(), QString("uncheck"));
    QCOMPARE(stocks(), QString("1@1=9/*A*B 2@1=6 2@2=5 3@1=4/*C9 3@2=2"));
    QCOMPARE(scalar("select count(*) from inv_checkdetail1 where invflag <> '1'").toInt(), 0);
    QCOMPARE(scalar("select count(*) from inv_check where invflag <> '1' or invdate is null").toInt(), 0);
    QCOMPARE(scalar("select string_agg(op_type || '|' || order_no || '|' || op_name, ',' order by log_id) from sys_lognew "
                    "where order_no like '***%'").toString(),
             QString("开始盘点|***开始盘点***|管理员,结束部分盘点管理员|***结束部分盘点***|管理员"));
    QCOMPARE(ui_->texts, QStringList({"正在处理，请不要随意退出系统!", "处理完毕!", "连接成功!"}));
  }

  void fullEndZeroesWhatWasNotCounted_data() {
    QTest::addColumn<QString>("lib");
    QTest::addColumn<QString>("after");
    QTest::newRow("every warehouse") << "" << "1@1=3/*A 2@1=0 2@2=0 3@1=0";
    QTest::newRow("warehouse 1 only") << "1" << "1@1=3/*A 2@1=0 2@2=5 3@1=0";
  }
  void fullEndZeroesWhatWasNotCounted() {
    QFETCH(QString, lib);
    QFETCH(QString, after);
    begin();
    QVERIFY(!typedSheet(1, {{1, 3, "A"}}).isEmpty());
    end(true, lib);
    QCOMPARE(ui_->texts.first(), QString("警告：你选择的是全部盘点，其它没有输入盘点单的图书库存将变为0！请确认做好了数据备份！"
                                         "没做数据备份库存清0后果自负！是否继续？"));
    QCOMPARE(stocks(), after);
    QCOMPARE(scalar("select string_agg(book_id || '@' || lib_no || '=' || fint4, ' ' order by book_id, lib_no) "
                    "from inv_libup").toString(), QString("1@1=10 2@1=10 2@2=5 3@1=10"));
    QCOMPARE(mode(), QString("uncheck"));
    QCOMPARE(scalar("select op_type from sys_lognew order by log_id desc limit 1").toString(), QString("结束全部盘点管理员"));
  }

  void refusals() {
    // ending what never began
    QCOMPARE(endStocktake(db_->db(), {false, {}, "01", "管理员"}).message, QString("还没有开始盘点，不能结束盘点！"));
    begin();
    // beginning twice keeps the first snapshot
    QVERIFY(db_->exec("update inv_libup set lib = 1"));
    QCOMPARE(beginStocktake(db_->db(), "管理员").message, QString("盘点已经开始，不能重复开始盘点！"));
    QCOMPARE(scalar("select sum(lib_check) from inv_libup").toInt(), 35);
    // a sheet still being typed
    registerInventoryForms();
    std::unique_ptr<TF_check> w(qobject_cast<TF_check*>(ShowOrCreateForm("TF_check")));
    QVERIFY(w);
    w->acInsert->trigger();
    TFINVCheckAsk ask;
    ask.btnEndCheck->click();
    QCOMPARE(ui_->last(), QString("盘点单还没有保存，请先保存或取消盘点单，再结束盘点！"));
    QCOMPARE(mode(), QString("check"));
    // a saved sheet under a booked stocktake is not edited again
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
    QVERIFY(w->AddBookLine(1, 1));
    QVERIFY(w->acSaveExecute());
    QVERIFY(endStocktake(db_->db(), {false, {}, "01", "管理员"}).ok);
    w->acRefresh->trigger();
    w->acEdit->trigger();
    QCOMPARE(ui_->last(), QString("已结束当时盘点，不能修改！"));
    QCOMPARE(w->BillState(), EditState::Browse);
  }

  void terminalFiles_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("result");
    const QStringList zz{"h_isbn", "h_id", "h_name", "h_amount", "h_win", "input_date", "h_hj"};
    const QStringList hk{"isbn", "内码", "书名", "定价", "版别", "盘点数"};
    QTest::newRow("振中") << 0 << zz << QList<QStringList>{{"978", "2", "算法", "5", "", "", "X"}, {"978", "1", "", "", "", "", ""}}
                        << "2:5:,1:0:";
    QTest::newRow("厚宽, shelf from the file name") << 1 << hk << QList<QStringList>{{"978", "3", "编译原理", "20", "高教", "4"}}
                                                   << "3:4:SHELF";
    QTest::newRow("厚宽 file read as 振中") << 0 << hk << QList<QStringList>{{"978", "3", "", "", "", "4"}}
                                         << "文件“SHELF.dbf”不是振中盘点机的数据文件。";
    QTest::newRow("count not a number") << 1 << hk << QList<QStringList>{{"978", "3", "", "", "", "4"}, {"978", "2", "", "", "", "五"}}
                                        << "文件“SHELF.dbf”第2行的盘点数不是整数。";
    QTest::newRow("book id not a number") << 0 << zz << QList<QStringList>{{"978", "x2", "", "1", "", "", ""}}
                                          << "文件“SHELF.dbf”第1行的内码不是整数。";
  }
  void terminalFiles() {
    QFETCH(int, model);
    QFETCH(QStringList, fields);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, result);
    const QString path = home_.path() + "/SHELF.dbf";
    QFile::remove(path);
    QVERIFY(writeDbf(path, fields, rows));
    QString error;
    const auto counts = readTerminalCounts(path, model ? TerminalModel::Houkuan : TerminalModel::Zhenzhong, &error);
    QStringList got;
    if (counts)
      for (const TerminalCount& c : *counts) got << QString("%1:%2:%3").arg(c.bookId).arg(c.count).arg(c.shelf);
    QCOMPARE(counts ? got.join(",") : error, result);
  }

  void damagedTerminalFileAddsNothing() {
    const QString path = home_.path() + "/bad.dbf";
    QVERIFY(writeFileBytes(path, QByteArray("not a table at all")));
    auto w = openOwned<TF_check>();
    w->acInsert->trigger();
    w->DBcbxLibno->setCurrentIndex(w->DBcbxLibno->findText("1"));
    TF_pubCheckMachineSel_in dialog(w.get());
    QVERIFY(!dialog.btnSelectClick(path));
    QVERIFY(!dialog.btnImportClick());
    QCOMPARE(ui_->texts, QStringList({"文件“bad.dbf”不能打开，或不是盘点机的数据文件(DBF)。", "连接失败!"}));
    QCOMPARE(w->Document()->lineCount(), 0);
    w->Document()->cancel();
  }

  void storeTableForTheTerminal() {
    const QString path = home_.path() + "/store.dbf";
    QString error;
    const QList<StoreRow> rows{{1, "9787111111111", "数据库原理", "12.5", "机械", 10}, {2, "", "", "", "", std::nullopt}};
    QVERIFY2(writeStoreTable(path, rows, false, &error), qPrintable(error));
    QVERIFY2(writeStoreTable(path, rows.mid(0, 1), false, &error), qPrintable(error));
    auto read = [&] {
      QStringList out;
      const auto table = readStoreTable(path, &error);
      if (!table) return error;
      for (const StoreRow& r : *table)
        out << QString("%1|%2|%3|%4|%5|%6").arg(r.bookId).arg(r.isbn, r.title, r.price, r.publisher,
                                                         r.stock ? QString::number(*r.stock) : "-");
      return out.join(",");
    };
    // a second export appends; empty texts are written as "0"
    QCOMPARE(read(), QString("1|9787111111111|数据库原理|12.5|机械|10,2|0|0|0|0|-,1|9787111111111|数据库原理|12.5|机械|10"));
    QVERIFY(writeStoreTable(path, rows.mid(1), true, &error));
    QCOMPARE(read(), QString("2|0|0|0|0|-"));
    QVERIFY(!QFile::exists(home_.path() + "/~store.tmp.dbf"));

    // the dialog: a second export appends; the tick replaces only after yes
    // as the stock list hands its rows over through the registry
    TF_pubCheckMachineSel dialog({});
    const QVariantList handed{QVariantMap{{"book_id", 1}, {"isbn", "9787111111111"}, {"book_name", "数据库原理"},
                                          {"price", "12.5"}, {"publish", "机械"}, {"lib", 10}}};
    QVERIFY(QMetaObject::invokeMethod(&dialog, "SetStockRows", Q_ARG(QVariantList, handed)));
    QVERIFY(dialog.btnSelectClick(path));
    QVERIFY(dialog.btnExportClick());
    QCOMPARE(dialog.grid->rowCount(), 2);
    dialog.cbxDelete->setChecked(true);
    ui_->clear();
    ui_->pushButton(BtnNo);
    QVERIFY(!dialog.btnExportClick());
    QCOMPARE(ui_->texts, QStringList{"是否删除盘点机文件“store.dbf”中的早期数据？"});
    QCOMPARE(read(), QString("2|0|0|0|0|-,1|9787111111111|数据库原理|12.5|机械|10"));
    ui_->pushButton(BtnYes);
    QVERIFY(dialog.btnExportClick());
    QCOMPARE(read(), QString("1|9787111111111|数据库原理|12.5|机械|10"));
  }
};

QTEST_MAIN(TstStocktake)
#include "tst_stocktake.moc"
