#pragma once
// Folders of the installation and safe file names.
//  - The export folder (~/Zandor软件导出) and the program folder
//    ($ZANDOR_HOME or ~/.local/share/zandor) with their subfolders are
//    created when first asked for.
//  - Names built from data (partner names, bill numbers, codes from the ini)
//    are cleaned so they cannot name another folder or a device, and a joined
//    path is checked to stay inside its folder.
//  - Whole files are written under a temporary name and renamed when
//    complete, so a failure never leaves a half-written file under the
//    final name.
#include <QByteArray>
#include <QString>

namespace zandor::platform {

// Export folder for files made for people: ~/Zandor软件导出.
QString exportFolderPath();
// Program folder: $ZANDOR_HOME when set, else ~/.local/share/zandor (no
// trailing separator).
QString programFolderPath();

// Creates `folder` (and its parents) when missing. False with a message
// naming the folder when it cannot be created or is not a writable folder.
bool ensureFolder(const QString& folder, QString* error = nullptr);
// `base`/`sub` created on demand; `sub` is cleaned like a file name. Returns
// the empty string (and the reason in `error`) when that fails.
QString ensureSubFolder(const QString& base, const QString& sub, QString* error = nullptr);

// A file name built from data: path separators, "..", control characters
// and the characters a file name cannot hold (\ / : * ? " < > |) become
// "_"; leading and trailing blanks and dots are dropped; the result is at
// most 120 characters. An empty result becomes "未命名".
QString cleanFileName(const QString& name);

// folder + "/" + cleanFileName(name), or the empty string when the result
// would not lie directly inside `folder`.
QString fileInFolder(const QString& folder, const QString& name);

// Appends "." + ext unless the name already ends in it (compared without
// case). `ext` is given without the dot.
QString withExtension(const QString& fileName, const QString& ext);

// Writes `data` to `path` through a temporary file that replaces `path`
// only when everything was written. False with the reason in `error`.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Puts a finished temporary file in place of `path` (replacing it). Used by
// writers that cannot write through QSaveFile (libraries that open the file
// themselves). On failure the temporary file is removed.
bool replaceFile(const QString& tempPath, const QString& path, QString* error = nullptr);
// A temporary name beside `path` (same folder, so the rename stays on one
// file system).
QString temporaryNameFor(const QString& path);

// Copies every file of `fromFolder` (a folder or a Qt resource folder such
// as ":/print") that `toFolder` lacks; files already there are left as they
// are, so a user's edited copy is never overwritten. Returns the number of
// files copied, or -1 with the reason in `error`.
int copyMissingFiles(const QString& fromFolder, const QString& toFolder, QString* error = nullptr);

}  // namespace zandor::platform
