#pragma once
// excel模版输出: three example workbooks that show how to lay out a sheet
// for the workbook imports of bill lines (the smart import, its full form,
// and the plain import), written into the export folder.
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include "foundation/RootForms.h"

namespace zandor::documents {

enum class ExcelTemplate { Smart, Full, Plain };

// The file name of a template (in the export folder).
QString excelTemplateFileName(ExcelTemplate t);
// Header row and the two sample rows of a template.
QStringList excelTemplateHeaders(ExcelTemplate t);
QVector<QVariantList> excelTemplateRows(ExcelTemplate t);
// Writes the template into `folder` (created when missing) as a whole file:
// a folder that cannot be written, or a file that cannot be replaced,
// leaves nothing half-written and gives false with the reason in `error`.
// Returns the path written.
QString writeExcelTemplate(ExcelTemplate t, const QString& folder, QString* error);

}  // namespace zandor::documents

class TFpubBillFromexcelMode : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFpubBillFromexcelMode(QWidget* parent = nullptr);
  // Writes one template and opens the folder; false after the message.
  bool WriteTemplate(zandor::documents::ExcelTemplate t);
  // Where the templates go (the export folder unless a test says otherwise).
  QString Folder;

  QPushButton* btnSmart;  // 输出智能EXCEL导入模版
  QPushButton* btnFull;   // 输出智能EXCEL导入模版(完整字段版)
  QPushButton* btnPlain;  // 输出普通EXCEL导入模版(原123格式)
  QPushButton* btnClose;  // 关闭
};
