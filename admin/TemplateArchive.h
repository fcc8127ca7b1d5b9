#pragma once
// The report templates of the program folder packed into a CAB archive
// beside the database backup (written to a temporary name, then renamed).
#include <QString>

namespace zandor::admin {
// The files directly in `folder` (no subfolders) into `cabFile`.
bool WriteTemplateArchive(const QString& folder, const QString& cabFile, QString* error);
}  // namespace zandor::admin
