// libgcab's GLib headers use names Qt defines as macros: include them first.
#include <libgcab.h>

#include "admin/TemplateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cstdio>

namespace zandor::admin {

namespace {
template <class T>
void unref(T*& p) {
  if (p) g_object_unref(p);
  p = nullptr;
}
}  // namespace

bool WriteTemplateArchive(const QString& folder, const QString& cabFile, QString* error) {
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  const QFileInfo target(cabFile);
  QDir().mkpath(target.absolutePath());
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
    os = g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &err);
    ok = os != nullptr;
  }
  if (ok) ok = gcab_cabinet_write_simple(cab, G_OUTPUT_STREAM(os), nullptr, nullptr, nullptr, &err);
  if (os && !g_output_stream_close(G_OUTPUT_STREAM(os), nullptr, ok ? &err : nullptr)) ok = false;
  unref(os);
  unref(out);
  unref(cabFolder);
  unref(cab);
  if (ok && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
    ok = false;
  if (!ok) {
    if (error) *error = err ? QString::fromUtf8(err->message) : QStringLiteral("不能写入 ") + cabFile;
    QFile::remove(tmp);
  }
  if (err) g_error_free(err);
  return ok;
}

}  // namespace zandor::admin
