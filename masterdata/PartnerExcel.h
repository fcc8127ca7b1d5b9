#pragma once
// Excel exchange of clients, suppliers and members: the import template
// (captions in row 1, two example rows) written into the export folder, and
// the import of a filled-in workbook.
//
// The import reads the sheet "Sheet1" (or the first sheet). Every row is
// checked first; rows whose code already exists are skipped, rows with a
// missing or malformed field are refused and named, and all good rows are
// written in one transaction, so a database failure leaves nothing half done.
#include <QString>
#include <QStringList>

#include "masterdata/PartnerRules.h"

namespace zandor::masterdata {

inline const QString kExcelFilter = QStringLiteral("Excel (*.xlsx *.xls)");

struct ImportResult {
  bool ok = false;          // false: nothing was written (error says why)
  QString error;
  int inserted = 0;
  int skipped = 0;          // code already there
  QStringList refused;      // "第N行：reason"
};

// Writes "客户资料导入模版.xlsx" / "供应商资料导入模版.xlsx" into the export folder.
bool writePartnerTemplate(PartnerTable table, QString* path, QString* error);
// Writes "会员资料导入模版.xlsx" into the export folder.
bool writeMemberTemplate(QString* path, QString* error);

ImportResult importPartners(PartnerTable table, const QString& file);
ImportResult importMembers(const QString& file);

// The closing message: "操作已完成！" plus the counts and the refused rows.
QString importReport(const ImportResult& r);

// Opens a written file with the desktop's default program (not in headless runs).
void openWrittenFile(const QString& path);

}  // namespace zandor::masterdata
