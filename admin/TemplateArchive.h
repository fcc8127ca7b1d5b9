#pragma once
// The report templates of the program folder packed into a CAB archive
// beside the database backup (written to a temporary name, then renamed).
#include <QString>
#include <QStringList>
#include <functional>

namespace zandor::admin {
// The files directly in `folder` (no subfolders) into `cabFile`.
bool WriteTemplateArchive(const QString& folder, const QString& cabFile, QString* error);

// What the user answers when an unpacked file is already in the folder.
enum class OverwriteAnswer { Overwrite, Keep, Stop };
struct UnpackResult {
  bool ok = false;        // false: the archive could not be read or a file not written
  bool stopped = false;   // the user stopped: files after that one are left out
  QStringList written;    // file names written into the folder
  QStringList kept;       // existing files the user kept
  QString error;
};
// Unpacks the archive's files into `folder`. Each file already there is
// written only when `ask` (given its name) answers Overwrite; every file is
// unpacked beside its place first and only then renamed over it, so a broken
// archive never leaves a half-written template. Names with a folder part are
// refused (the archive holds files of one folder).
UnpackResult UnpackTemplateArchive(const QString& cabFile, const QString& folder,
                                   const std::function<OverwriteAnswer(const QString& fileName)>& ask);
}  // namespace zandor::admin
