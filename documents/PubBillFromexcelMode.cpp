/*
 * Builds example workbooks for the Excel imports and writes them to a folder. writeExcelTemplate
 * joins the file name, the header row and two sample rows into one sheet, and an empty path from
 * it means failure. The window's buttons reach it through WriteTemplate, which passes Folder and
 * shows the path or the error. Sample values are looked up by header text, so a header and its
 * sample key must match exactly.
 */
#include "documents/PubBillFromexcelMode.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/Messages.h"
#include "platform/files/Files.h"
#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::documents {

QString excelTemplateFileName(ExcelTemplate t) {
  switch (t) {
    case ExcelTemplate::Smart: return QStringLiteral("智能excel模版.xlsx");
    case ExcelTemplate::Full: return QStringLiteral("智能excel模版完整字段版.xlsx");
    case ExcelTemplate::Plain: return QStringLiteral("普通从excel导入123模版.xlsx");
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn when a
  // new template is not handled.
  return {};
}

// The order here is the column order of the sheet, 21 columns for Smart, 33 for Full and 16 for
// Plain. excelTemplateRows counts on it: moving a header across the twelfth place in Smart or Full
// changes what the second sample row shows.
QStringList excelTemplateHeaders(ExcelTemplate t) {
  switch (t) {
    case ExcelTemplate::Smart:
      return {"书号", "书名", "版别", "价格", "数量", "折扣", "作者", "批销折扣", "零售折扣", "货位号", "出版日期",
              "统计分类", "自编码", "ISBN分类", "商品类别", "包装系数", "进货折扣", "会员折扣", "开本", "装帧", "内部序号"};
    case ExcelTemplate::Full:
      return {"书号", "书名", "版别", "价格", "数量", "折扣", "作者", "批销折扣", "零售折扣", "货位号", "出版日期",
              "统计分类", "自编码", "ISBN分类", "商品类别", "包装系数", "读者对象", "ISBN详细分类", "内容简介",
              "进货折扣", "会员折扣", "开本", "装帧", "出版社级别", "印张数", "印张单价", "版次", "印次",
              "最后一次印刷时间", "印刷种类", "内文用纸类型", "封面用纸", "内部序号"};
    case ExcelTemplate::Plain:
      return {"书号", "书名", "版别", "价格", "数量", "折扣", "作者", "货位号", "出版日期", "统计分类", "自编码",
              "ISBN分类", "商品类别", "包装系数", "进货折扣", "内部序号"};
  }
  return {};
}

QVector<QVariantList> excelTemplateRows(ExcelTemplate t) {
  // the sample values by header; the ISBN is written as text so a 13-digit
  // number stays as typed
  const QHash<QString, QVariant> first{
      {"书号", QStringLiteral("9787500000017")}, {"书名", QStringLiteral("城市里的树")}, {"版别", QStringLiteral("青山出版社")},
      {"价格", QStringLiteral("37")}, {"数量", QStringLiteral("1")}, {"折扣", QStringLiteral("0.25")},
      {"作者", QStringLiteral("林小河")}, {"批销折扣", QStringLiteral("0.35")}, {"零售折扣", QStringLiteral("1.00")},
      {"货位号", QStringLiteral("A1")}, {"出版日期", QStringLiteral("2009-8-1")}, {"统计分类", QStringLiteral("1不区分")},
      {"自编码", QStringLiteral("001")}, {"ISBN分类", QStringLiteral("O")}, {"商品类别", QStringLiteral("图书")},
      {"包装系数", QStringLiteral("80")}, {"进货折扣", QStringLiteral("0.2")}, {"会员折扣", QStringLiteral("0.3")},
      {"开本", QStringLiteral("32开")}, {"装帧", QStringLiteral("精装")}, {"读者对象", QStringLiteral("学生")},
      {"ISBN详细分类", QStringLiteral("TP.1.2")}, {"内容简介", QStringLiteral("一本写给孩子的城市自然观察笔记。")},
      {"出版社级别", QStringLiteral("1级")}, {"印张数", QStringLiteral("50")}, {"印张单价", QStringLiteral("0.06")},
      {"版次", QStringLiteral("1次")}, {"印次", QStringLiteral("2009年1次")}, {"最后一次印刷时间", QStringLiteral("2009年10月")},
      {"印刷种类", QStringLiteral("双色")}, {"内文用纸类型", QStringLiteral("普通")}, {"封面用纸", QStringLiteral("精品")}};
  // Starts as a copy, so only the five fields below differ: the price goes from 37 to 43, while
  // the quantity stays 1.
  QHash<QString, QVariant> second = first;
  second.insert("书号", QStringLiteral("9787500000024"));
  second.insert("书名", QStringLiteral("海边的灯塔"));
  second.insert("版别", QStringLiteral("远帆出版社"));
  second.insert("作者", QStringLiteral("周明"));
  second.insert("价格", QStringLiteral("43"));
  const QStringList headers = excelTemplateHeaders(t);
  QVariantList a, b;
  // Each pass adds one value to both rows, which keeps them as long as the header row. In Smart
  // and Full, index 11 (统计分类) is the last one filled in the second row; from index 12 (自编码) on it
  // is empty, including the closing 内部序号. Plain fills all 16.
  for (int i = 0; i < headers.size(); ++i) {
    const QString& h = headers[i];
    // Full carries this value as text, the other two as a number. It is set apart because the
    // sample hash has no entry for 内部序号.
    QVariant id = t == ExcelTemplate::Full ? QVariant(QStringLiteral("-1")) : QVariant(-1);
    // A header without a sample gives an empty cell and no error, so a new column needs an entry
    // in the hash as well.
    a << (h == QStringLiteral("内部序号") ? id : first.value(h));
    // the second sample fills the first twelve columns (all of the plain one)
    if (t == ExcelTemplate::Plain)
      b << (h == QStringLiteral("内部序号") ? QVariant(-1) : second.value(h));
    else
      b << (i < 12 ? second.value(h) : QVariant());
  }
  return {a, b};
}

// An empty result is the only sign of failure; the reason comes from whichever helper stopped,
// through error.
QString writeExcelTemplate(ExcelTemplate t, const QString& folder, QString* error) {
  // The folder comes first, since the workbook cannot be created in a missing one; on failure no
  // file is touched.
  if (!zandor::platform::ensureFolder(folder, error)) return {};
  const QString path = QDir(folder).filePath(excelTemplateFileName(t));
  if (!zandor::platform::writeXlsxTable(path, QStringLiteral("sheet1"), excelTemplateHeaders(t), excelTemplateRows(t),
                                        error))
    return {};
  return path;
}

}  // namespace zandor::documents

using namespace zandor::documents;

TFpubBillFromexcelMode::TFpubBillFromexcelMode(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FpubBillFromexcelMode"));
  setWindowTitle(QStringLiteral("excel模版输出"));
  // Only a starting value: WriteTemplate reads Folder at each click, so a change made after
  // construction takes effect.
  Folder = zandor::platform::exportFolderPath();
  auto* root = new QVBoxLayout(this);
  btnSmart = new QPushButton(QStringLiteral("输出智能EXCEL导入模版"), this);
  btnFull = new QPushButton(QStringLiteral("输出智能EXCEL导入模版(完整字段版)"), this);
  btnPlain = new QPushButton(QStringLiteral("输出普通EXCEL导入模版(原123格式)"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  // The list order is also the order of the buttons from top to bottom.
  for (QPushButton* b : {btnSmart, btnFull, btnPlain, btnClose}) {
    b->setAutoDefault(false);
    root->addWidget(b);
  }
  // The result can be dropped here because WriteTemplate has already told the user how it went.
  connect(btnSmart, &QPushButton::clicked, this, [this] { WriteTemplate(ExcelTemplate::Smart); });
  connect(btnFull, &QPushButton::clicked, this, [this] { WriteTemplate(ExcelTemplate::Full); });
  connect(btnPlain, &QPushButton::clicked, this, [this] { WriteTemplate(ExcelTemplate::Plain); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns true once the workbook is written, whether or not the folder can then be shown.
bool TFpubBillFromexcelMode::WriteTemplate(ExcelTemplate t) {
  QString error;
  const QString path = writeExcelTemplate(t, Folder, &error);
  if (path.isEmpty()) {
    ShowWarning(QStringLiteral("导出excel失败：") + error);
    return false;
  }
  ShowInfo(QStringLiteral("已输出到：") + path);
  // the folder opens with the desktop's file manager, as the written workbook
  // used to open in Excel
  const QString platform = QGuiApplication::platformName();
  // The offscreen and minimal platforms have no desktop to show a folder on, so automated runs
  // open nothing. fromLocalFile turns the path into a proper file URL, also with spaces or a drive
  // letter.
  if (platform != u"offscreen" && platform != u"minimal") QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
  return true;
}
