#pragma once
// One member of a zip archive (a part of an .xlsx workbook), inflated; empty
// when the archive or the member is missing.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <zip.h>

namespace zandor::test {

inline QByteArray zipEntry(const QString& path, const char* name) {
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
  if (!z) return {};
  QByteArray out;
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
      out.resize(static_cast<qsizetype>(st.size));
      out.resize(static_cast<qsizetype>(std::max<zip_int64_t>(0, zip_fread(f, out.data(), st.size))));
      zip_fclose(f);
    }
  }
  zip_close(z);
  return out;
}

}  // namespace zandor::test
