#pragma once
// Exchange files (.ddt): the rows of one table or the lines of one bill,
// read and written only by this system. A file carries its field list
// (name, type, size, required) and then the rows; see docs/file-formats.md.
//
// Both sides stream: the writer keeps one buffer of about a megabyte, the
// reader likewise, so a catalogue of a million books never sits in memory.
// The reader checks the file's closing record when it opens it (a truncated
// file is refused before the first row) and the checksum and row count when
// the last row has been read; an importer therefore runs its rows in one
// transaction and commits only when readRow() ended without error.
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <memory>

#include "platform/text/NumberText.h"

namespace zandor::platform {

enum class DdtType : uint8_t {
  Text = 1,      // QString (UTF-8 in the file)
  Integer = 2,   // qint64
  Decimal = 3,   // exact decimal kept as its text ("-12.3400")
  Float = 4,     // double, bit for bit
  Boolean = 5,   // bool
  Date = 6,      // QDate
  DateTime = 7,  // QDateTime (local, millisecond precision)
  Time = 8,      // QTime
  Bytes = 9,     // QByteArray
};

struct DdtField {
  QString name;
  DdtType type = DdtType::Text;
  int size = 0;          // declared width of a text column, 0 when none
  bool required = false;
};

QString ddtTypeName(DdtType t);

class DdtWriter {
 public:
  DdtWriter();
  ~DdtWriter();  // an unfinished file is discarded, never left in place
  DdtWriter(const DdtWriter&) = delete;
  DdtWriter& operator=(const DdtWriter&) = delete;

  // Starts a file; nothing appears under `path` before finish().
  bool open(const QString& path, const QString& tableName, const QVector<DdtField>& fields);
  // One value per field, in field order. An invalid or null QVariant is
  // NULL. A value that does not fit its field's type is refused.
  bool writeRow(const QVariantList& values);
  // Writes the closing record and puts the file in place.
  bool finish();
  // Drops the file being written.
  void cancel();

  qint64 rowCount() const { return rows_; }
  QString errorString() const { return error_; }

 private:
  bool flush();
  bool fail(const QString& what);

  std::unique_ptr<QSaveFile> file_;
  QString path_;
  QVector<DdtField> fields_;
  QByteArray buf_;
  quint32 crc_ = 0;
  qint64 rows_ = 0;
  QString error_;
};

class DdtReader {
 public:
  DdtReader();
  ~DdtReader();
  DdtReader(const DdtReader&) = delete;
  DdtReader& operator=(const DdtReader&) = delete;

  // Opens the file and reads its field list. False, with a message naming
  // the file and the fault, for a missing, foreign, truncated or damaged file.
  bool open(const QString& path);
  const QVector<DdtField>& fields() const { return fields_; }
  QString tableName() const { return table_; }
  int fieldIndex(const QString& name) const;  // case-insensitive, -1 when absent
  // Total rows the file says it holds (known from its closing record).
  qint64 declaredRowCount() const { return declaredRows_; }

  // Reads the next row. False at the end of the rows or on an error; tell
  // them apart with hasError(). The end is reached only after the checksum
  // and the row count have been verified.
  bool readRow(QVariantList& row);
  bool hasError() const { return !error_.isEmpty(); }
  bool atEnd() const { return done_ && error_.isEmpty(); }
  QString errorString() const { return error_; }
  qint64 rowsRead() const { return rows_; }

 private:
  bool need(qint64 n);
  bool fail(const QString& what);
  bool readU8(quint8& v);
  bool readU32(quint32& v);
  bool readI64(qint64& v);
  bool readBytes(QByteArray& v);
  bool readString(QString& v);
  bool readValue(DdtType t, QVariant& v);

  QFile file_;
  QString path_;
  QString table_;
  QVector<DdtField> fields_;
  QByteArray buf_;
  qint64 pos_ = 0;          // read position in buf_
  qint64 dataEnd_ = 0;      // file offset where the closing record starts
  qint64 fileConsumed_ = 0; // bytes of the data area loaded into buf_
  quint32 crc_ = 0;
  quint32 expectedCrc_ = 0;
  qint64 declaredRows_ = 0;
  qint64 rows_ = 0;
  bool done_ = false;
  QString error_;
};

}  // namespace zandor::platform
