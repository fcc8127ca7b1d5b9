// libgcab's GLib headers use names Qt defines as macros: include them first.
#include <libgcab.h>

#include "admin/TemplateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

namespace zandor::admin {

namespace {
// Nulls the caller's pointer as well, and skips null because g_object_unref does not accept it;
// the cleanup code can therefore run after a failure at any stage, with objects that were never
// created.
template <class T>
void unref(T*& p) {
  if (p) g_object_unref(p);
  p = nullptr;
}
}  // namespace

// Each step runs only while `ok` holds, so the first failure leads straight to the cleanup, and
// `err` is still empty whenever a GLib call is handed it. The existing `cabFile` stays untouched
// until the final rename.
bool WriteTemplateArchive(const QString& folder, const QString& cabFile, QString* error) {
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  const QFileInfo target(cabFile);
  QDir().mkpath(target.absolutePath());
  // The temporary file sits in the target's own folder because rename cannot cross file systems;
  // the random id keeps two runs from sharing one file.
  const QString tmp = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.' +
                      QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part");
  GError* err = nullptr;
  GCabCabinet* cab = gcab_cabinet_new();
  GCabFolder* cabFolder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
  bool ok = true;
  for (const QFileInfo& fi : files) {
    GFile* f = g_file_new_for_path(QFile::encodeName(fi.absoluteFilePath()).constData());
    GCabFile* cf = gcab_file_new_with_file(fi.fileName().toUtf8().constData(), f);
    ok = gcab_folder_add_file(cabFolder, cf, FALSE, nullptr, &err);
    unref(cf);
    unref(f);
    if (!ok) break;
  }
  if (ok) ok = gcab_cabinet_add_folder(cab, cabFolder, &err);
  GFile* out = nullptr;
  GFileOutputStream* os = nullptr;
  if (ok) {
    out = g_file_new_for_path(QFile::encodeName(tmp).constData());
    // owner-only, as the database backups beside it
    os = g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_PRIVATE, nullptr, &err);
    ok = os != nullptr;
  }
  if (ok) ok = gcab_cabinet_write_simple(cab, G_OUTPUT_STREAM(os), nullptr, nullptr, nullptr, &err);
  // The stream is closed after a failed write too, but then without `err`: GLib must not be given
  // an error that is already set, and the first message is the one to report. A failed close
  // counts as a failed write, since buffered data may only reach the disk here.
  if (os && !g_output_stream_close(G_OUTPUT_STREAM(os), nullptr, ok ? &err : nullptr)) ok = false;
  unref(os);
  unref(out);
  unref(cabFolder);
  unref(cab);
  if (ok && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
    ok = false;
  if (!ok) {
    // A failed rename leaves `err` null, hence the fallback text.
    if (error) *error = err ? QString::fromUtf8(err->message) : QStringLiteral("不能写入 ") + cabFile;
    QFile::remove(tmp);
  }
  if (err) g_error_free(err);
  return ok;
}

namespace {
// Both separators are refused, as CAB paths use the backslash: "a.txt" passes, while "sub\a.txt",
// "../a.txt" and ".." do not.
bool plainFileName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != u"." && name != u"..";
}

// Called by the extraction for each archive file; FALSE skips it. `data` is the `chosen` set built
// by UnpackTemplateArchive.
gboolean onlyChosen(GCabFile* file, gpointer data) {
  const auto* chosen = static_cast<const QSet<QString>*>(data);
  return chosen->contains(QString::fromUtf8(gcab_file_get_name(file))) ? TRUE : FALSE;
}
}  // namespace

// Works in three passes: list the names, settle which are chosen, then extract those into a
// staging folder and rename them into place.
UnpackResult UnpackTemplateArchive(const QString& cabFile, const QString& folder,
                                   const std::function<OverwriteAnswer(const QString&)>& ask) {
  UnpackResult r;
  GError* err = nullptr;
  GFile* in = g_file_new_for_path(QFile::encodeName(cabFile).constData());
  GFileInputStream* is = g_file_read(in, nullptr, &err);
  GCabCabinet* cab = gcab_cabinet_new();
  bool ok = is && gcab_cabinet_load(cab, G_INPUT_STREAM(is), nullptr, &err);
  // The names, in the archive's order, asked about before anything is written.
  QStringList names;
  if (ok) {
    GPtrArray* folders = gcab_cabinet_get_folders(cab);
    for (guint i = 0; i < folders->len; ++i) {
      GSList* files = gcab_folder_get_files(static_cast<GCabFolder*>(g_ptr_array_index(folders, i)));
      for (GSList* f = files; f; f = f->next) names << QString::fromUtf8(gcab_file_get_name(static_cast<GCabFile*>(f->data)));
      // Frees only the list cells; the files still belong to their folder.
      g_slist_free(files);
    }
  }
  QSet<QString> chosen;
  QDir target(folder);
  if (ok) {
    QDir().mkpath(folder);
    for (const QString& name : names) {
      // A refused name is passed over silently: it lands in neither `written` nor `kept`, and the
      // result can still be ok.
      if (!plainFileName(name)) continue;
      if (QFileInfo::exists(target.filePath(name))) {
        const OverwriteAnswer a = ask(name);
        // Names chosen before the stop are still unpacked. With new a, existing b and c, Stop at b
        // writes a and leaves out b and c.
        if (a == OverwriteAnswer::Stop) {
          r.stopped = true;
          break;
        }
        if (a == OverwriteAnswer::Keep) {
          r.kept << name;
          continue;
        }
      }
      chosen.insert(name);
    }
  }
  // Lies inside the target folder so that the renames stay on one file system; the destructor
  // removes it with whatever was not moved out.
  QTemporaryDir staging(target.absoluteFilePath(QStringLiteral(".unpack-XXXXXX")));
  if (ok && !chosen.isEmpty()) {
    ok = staging.isValid();
    if (ok) {
      GFile* out = g_file_new_for_path(QFile::encodeName(staging.path()).constData());
      ok = gcab_cabinet_extract_simple(cab, out, onlyChosen, &chosen, nullptr, &err);
      g_object_unref(out);
    }
    // Renamed into place only once every chosen file unpacked whole.
    for (const QString& name : names) {
      if (!ok) break;
      if (!chosen.contains(name)) continue;
      const QByteArray from = QFile::encodeName(QDir(staging.path()).filePath(name));
      const QByteArray to = QFile::encodeName(target.absoluteFilePath(name));
      // rename replaces an existing file in one step. If one fails, the files moved earlier stay
      // and remain listed in `written`.
      if (std::rename(from.constData(), to.constData()) != 0) {
        ok = false;
        r.error = QStringLiteral("不能写入 ") + target.absoluteFilePath(name);
        break;
      }
      r.written << name;
    }
  }
  if (!ok && r.error.isEmpty())
    r.error = err ? QString::fromUtf8(err->message) : QStringLiteral("不能读取 ") + cabFile;
  if (err) g_error_free(err);
  unref(cab);
  unref(is);
  unref(in);
  r.ok = ok;
  return r;
}

}  // namespace zandor::admin
