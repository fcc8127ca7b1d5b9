#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/GridExport.h"
#include "platform/export/GridExport.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/support/TestSupport.h"

using namespace zandor::platform;

namespace {
QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}
void writeBytes(const QString& path, const QByteArray& b) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(b);
}

QStandardItemModel* gridModel(QObject* parent) {
  auto* m = new QStandardItemModel(0, 4, parent);
  m->setHorizontalHeaderLabels({QStringLiteral("书号"), QStringLiteral("书名"), QStringLiteral("定价"),
                                QStringLiteral("出版日期")});
  const QList<QVariantList> rows = {
      {QStringLiteral("0012345678"), QStringLiteral("红楼梦, 上\"册\""), 59.8, QDate(2020, 3, 1)},
      {QStringLiteral("9787000000000"), QStringLiteral("第二行\t含制表"), 12.0, QVariant()},
  };
  for (const auto& r : rows) {
    QList<QStandardItem*> items;
    for (const QVariant& v : r) {
      auto* it = new QStandardItem;
      it->setData(v, Qt::DisplayRole);
      items << it;
    }
    m->appendRow(items);
  }
  return m;
}
}  // namespace

class TstSpreadsheet : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  void xlsxRoundTrip() {
    const QString path = dir_.filePath(QStringLiteral("明细.xlsx"));
    XlsxWriter w;
    QVERIFY(w.open(path));
    QVERIFY(w.addSheet(QStringLiteral("说明")));
    QVERIFY(w.write(0, 0, QStringLiteral("first sheet")));
    QVERIFY(w.addSheet(QStringLiteral("Sheet1")));
    const QStringList caps = {QStringLiteral("内部序号"), QStringLiteral("书名"), QStringLiteral("价格"),
                              QStringLiteral("书号"), QStringLiteral("出版日期"), QStringLiteral("建立时间"),
                              QStringLiteral("启用")};
    CellStyle bold;
    bold.bold = true;
    for (int c = 0; c < caps.size(); ++c) QVERIFY(w.write(0, c, caps[c], &bold));
    const QVariantList row = {qint64(1001), QStringLiteral("三国演义<&>"), 35.5, QStringLiteral("0071234567"),
                              QDate(2019, 8, 1), QDateTime(QDate(2024, 5, 1), QTime(13, 45, 30)), true};
    for (int c = 0; c < row.size(); ++c) QVERIFY(w.write(1, c, row[c]));
    // a gap row and a sparse cell
    QVERIFY(w.write(3, 2, 1.25));
    QVERIFY2(w.close(), qPrintable(w.errorString()));

    QStringList names;
    QString err;
    QVERIFY2(workbookSheetNames(path, names, &err), qPrintable(err));
    QCOMPARE(names, (QStringList{QStringLiteral("说明"), QStringLiteral("Sheet1")}));

    SheetData data;
    QVERIFY2(readWorkbookSheet(path, QStringLiteral("sheet1$"), data, &err), qPrintable(err));
    QCOMPARE(data.name, QStringLiteral("Sheet1"));
    SheetTable t(data);
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.value(0, QStringLiteral("内部序号")).toLongLong(), 1001);
    QCOMPARE(t.value(0, QStringLiteral(" 书名 ")).toString(), QStringLiteral("三国演义<&>"));
    QCOMPARE(t.value(0, QStringLiteral("价格")).toDouble(), 35.5);
    QCOMPARE(t.value(0, QStringLiteral("书号")).toString(), QStringLiteral("0071234567"));
    QCOMPARE(t.value(0, QStringLiteral("出版日期")), QVariant(QDate(2019, 8, 1)));
    QCOMPARE(t.value(0, QStringLiteral("建立时间")), QVariant(QDateTime(QDate(2024, 5, 1), QTime(13, 45, 30))));
    QCOMPARE(t.value(0, QStringLiteral("启用")), QVariant(true));
    QVERIFY(!t.value(1, QStringLiteral("书名")).isValid());
    QCOMPARE(t.text(2, QStringLiteral("价格")), QStringLiteral("1.25"));
    QVERIFY(!t.hasColumn(QStringLiteral("作者")));

    // no sheet name: the first sheet
    QVERIFY(readWorkbookSheet(path, QString(), data, &err));
    QCOMPARE(data.name, QStringLiteral("说明"));
  }

  void damagedWorkbooksGiveErrors_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << 0 << QStringLiteral("不存在");
    QTest::newRow("text file") << 1 << QStringLiteral("不是Excel工作簿");
    QTest::newRow("truncated xlsx") << 2 << QStringLiteral("xlsx");
    QTest::newRow("zip without workbook") << 3 << QStringLiteral("缺少工作簿");
    QTest::newRow("wrong sheet") << 4 << QStringLiteral("没有工作表 check");
    QTest::newRow("broken xls") << 5 << QStringLiteral("已损坏");
  }
  void damagedWorkbooksGiveErrors() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    const QString good = dir_.filePath(QStringLiteral("good.xlsx"));
    QVERIFY(writeXlsxTable(good, QStringLiteral("Sheet1"), {QStringLiteral("书名")}, {{QStringLiteral("x")}}, nullptr));
    QString path = dir_.filePath(QStringLiteral("bad%1.xlsx").arg(kind));
    QString sheet = QStringLiteral("sheet1");
    switch (kind) {
      case 0: path = dir_.filePath(QStringLiteral("nosuch.xlsx")); break;
      case 1: writeBytes(path, "书名,数量\n"); break;
      case 2: writeBytes(path, readAll(good).left(300)); break;
      case 3: {
        // A zip archive that holds no workbook part
        QByteArray b = readAll(good);
        b.replace("xl/workbook.xml", "xl/workbooq.xml");
        writeBytes(path, b);
        break;
      }
      case 4: path = good, sheet = QStringLiteral("check$"); break;
      case 5: writeBytes(path, QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(600, '\0')); break;
    }
    SheetData data;
    QString err;
    QVERIFY(!readWorkbookSheet(path, sheet, data, &err));
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY2(err.contains(path), qPrintable(err));
  }

  void gridExportFormats() {
    auto* m = gridModel(this);
    const QString csv = dir_.filePath(QStringLiteral("grid.csv"));
    QString err;
    QVERIFY2(exportModel(*m, {}, csv, GridFormat::Csv, &err), qPrintable(err));
    QVERIFY(readAll(csv).startsWith("\xEF\xBB\xBF"));
    QCOMPARE(QString::fromUtf8(readAll(csv).mid(3)),
             QStringLiteral("书号,书名,定价,出版日期\r\n"
                            "0012345678,\"红楼梦, 上\"\"册\"\"\",59.8,2020/03/01\r\n"
                            "9787000000000,第二行\t含制表,12,\r\n"));

    const QString txt = dir_.filePath(QStringLiteral("grid.txt"));
    QVERIFY(exportModel(*m, {1, 0}, txt, GridFormat::Text, &err));
    QCOMPARE(QString::fromUtf8(readAll(txt)),
             QStringLiteral("书名\t书号\r\n红楼梦, 上\"册\"\t0012345678\r\n第二行 含制表\t9787000000000\r\n"));

    const QString xlsx = dir_.filePath(QStringLiteral("grid.xlsx"));
    QVERIFY(exportModel(*m, {0, 2, 3}, xlsx, GridFormat::Xlsx, &err));
    SheetData data;
    QVERIFY(readWorkbookSheet(xlsx, QString(), data, &err));
    SheetTable t(data);
    QCOMPARE(t.captions(), (QStringList{QStringLiteral("书号"), QStringLiteral("定价"), QStringLiteral("出版日期")}));
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.value(0, QStringLiteral("书号")).toString(), QStringLiteral("0012345678"));
    QCOMPARE(t.value(1, QStringLiteral("定价")).toDouble(), 12.0);
    QCOMPARE(t.value(0, QStringLiteral("出版日期")), QVariant(QDate(2020, 3, 1)));
  }

  void exportDialogNamesAndMessages() {
    using zandor::resolveGridExportTarget;
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/资料保存"), QString()).path, QStringLiteral("/a/资料保存.xlsx"));
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x.CSV"), QString()).format, GridFormat::Csv);
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x.CSV"), QString()).path, QStringLiteral("/a/x.CSV"));
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x"), QStringLiteral("Text files (*.txt)")).path,
             QStringLiteral("/a/x.txt"));
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x.xls"), QString()).path, QStringLiteral("/a/x.xls.xlsx"));

    auto* m = gridModel(this);
    zandor::test::ScriptedResponder responder;
    const QString target = dir_.filePath(QStringLiteral("导出"));
    responder.pushText(target + QStringLiteral(".txt"));
    QVERIFY(ExportGridModel(m, {0, 1}));
    QCOMPARE(responder.last(), QStringLiteral("导出成功！"));
    QVERIFY(readAll(target + QStringLiteral(".txt")).startsWith("书号\t书名\r\n"));

    responder.pushText(QStringLiteral("/proc/no/such/folder/x.csv"));
    QVERIFY(!ExportGridModel(m, {}));
    QCOMPARE(responder.last(), QStringLiteral("导出文件失败或没安装Excel！"));

    responder.pushCancel();
    const int before = responder.count();
    QVERIFY(!ExportGridModel(m, {}));
    QCOMPARE(responder.count(), before + 1);  // only the file dialog
  }
};

QTEST_MAIN(TstSpreadsheet)
#include "tst_spreadsheet.moc"
