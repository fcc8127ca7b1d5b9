/*
 * Writes and reads table rows as a typed binary exchange file: a header with table name and field
 * list, marked rows, an end mark and a fixed trailer. The writer gathers bytes in a buffer, adds
 * each flushed block to a CRC and puts the target in place only when finish() commits. The reader
 * checks the trailer first, loads the data in chunks through need() while summing the same bytes,
 * and compares CRC and row count at the end mark. Call open() first, then writeRow() or readRow()
 * repeatedly; an error ends the run and its message is kept.
 */
#include "platform/ddt/DdtFile.h"

#include <cmath>

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <QtEndian>

#include <cstring>

#include <zlib.h>

namespace zandor::platform {

namespace {
// These arrays have no terminating zero, so sizeof gives exactly the bytes written and compared.
const char kMagic[8] = {'Z', 'D', 'D', 'T', '\r', '\n', '\x1a', '\n'};
const char kTrailerMagic[4] = {'Z', 'E', 'N', 'D'};
constexpr quint16 kVersion = 1;
constexpr qint64 kTrailerSize = 16;  // "ZEND" + u64 rows + u32 crc
constexpr quint8 kRowMark = 'R';
constexpr quint8 kEndMark = 'E';
// Writer and reader share this limit; raising it makes files that a reader with the old limit
// refuses.
constexpr int kMaxFields = 4096;
// 1 MiB: the buffer size at which the writer flushes, and the least the reader asks for at a time
// while that much is left.
constexpr qint64 kChunk = 1 << 20;

void putU8(QByteArray& b, quint8 v) { b.append(static_cast<char>(v)); }
// Numbers are stored little-endian whatever the host, matching the qFromLittleEndian calls in the
// reader.
void putU16(QByteArray& b, quint16 v) {
  char t[2];
  qToLittleEndian(v, t);
  b.append(t, 2);
}
void putU32(QByteArray& b, quint32 v) {
  char t[4];
  qToLittleEndian(v, t);
  b.append(t, 4);
}
void putI64(QByteArray& b, qint64 v) {
  char t[8];
  qToLittleEndian(v, t);
  b.append(t, 8);
}
// A 32-bit length comes before the bytes: "ab" is stored as 2, 0, 0, 0 and then the two letters.
void putBytes(QByteArray& b, const QByteArray& v) {
  putU32(b, static_cast<quint32>(v.size()));
  b.append(v);
}
void putString(QByteArray& b, const QString& s) { putBytes(b, s.toUtf8()); }

// Continues a running CRC, so block by block gives the same sum as one pass. zlib takes a 32-bit
// length, hence the pieces of at most 1 GiB.
quint32 crcOf(quint32 crc, const char* data, qint64 n) {
  while (n > 0) {
    const uInt part = static_cast<uInt>(std::min<qint64>(n, 1 << 30));
    crc = static_cast<quint32>(::crc32(crc, reinterpret_cast<const Bytef*>(data), part));
    data += part;
    n -= part;
  }
  return crc;
}

// Guards the cast from a file byte to DdtType. A new type needs this range, ddtTypeName and the
// switches in writeRow and readValue extended together.
bool validType(quint8 t) { return t >= 1 && t <= 9; }
}  // namespace

QString ddtTypeName(DdtType t) {
  switch (t) {
    case DdtType::Text: return QStringLiteral("text");
    case DdtType::Integer: return QStringLiteral("integer");
    case DdtType::Decimal: return QStringLiteral("decimal");
    case DdtType::Float: return QStringLiteral("float");
    case DdtType::Boolean: return QStringLiteral("boolean");
    case DdtType::Date: return QStringLiteral("date");
    case DdtType::DateTime: return QStringLiteral("datetime");
    case DdtType::Time: return QStringLiteral("time");
    case DdtType::Bytes: return QStringLiteral("bytes");
  }
  return QStringLiteral("?");
}

// ---------------------------------------------------------------- writer

DdtWriter::DdtWriter() = default;
// A writer dropped without finish() discards its temporary file and leaves an existing target as
// it was.
DdtWriter::~DdtWriter() { cancel(); }

// The message is set before cancel(), which drops the file and buffer but keeps error_. One
// failure therefore abandons the whole file, and later calls find no open file.
bool DdtWriter::fail(const QString& what) {
  error_ = QStringLiteral("写入交换文件 %1 失败: %2").arg(path_, what);
  cancel();
  return false;
}

// Starts over, discarding an unfinished file. The header only goes into the buffer here, so it is
// part of the CRC like the rows; its field order is the order writeRow expects the values in.
bool DdtWriter::open(const QString& path, const QString& tableName, const QVector<DdtField>& fields) {
  cancel();
  path_ = path;
  error_.clear();
  rows_ = 0;
  crc_ = 0;
  if (fields.isEmpty() || fields.size() > kMaxFields) return fail(QStringLiteral("字段数不对"));
  fields_ = fields;
  file_ = std::make_unique<QSaveFile>(path);
  if (!file_->open(QIODevice::WriteOnly)) return fail(file_->errorString());
  // A table file holds what the table holds (members' password hashes and
  // balances among it): the owner's alone, as the backups are, whatever an
  // earlier file of the name allowed.
  if (!file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return fail(QStringLiteral("不能设置文件权限"));
  buf_.clear();
  buf_.reserve(kChunk + 4096);
  buf_.append(kMagic, sizeof kMagic);
  putU16(buf_, kVersion);
  putU16(buf_, 0);
  putString(buf_, tableName);
  putU32(buf_, static_cast<quint32>(fields.size()));
  for (const DdtField& f : fields) {
    putString(buf_, f.name);
    putU8(buf_, static_cast<quint8>(f.type));
    putU32(buf_, static_cast<quint32>(std::max(0, f.size)));
    putU8(buf_, f.required ? 1 : 0);
  }
  return true;
}

// The sum is taken over exactly the bytes handed to the file, in the same order, as the reader
// will meet them.
bool DdtWriter::flush() {
  if (buf_.isEmpty()) return true;
  crc_ = crcOf(crc_, buf_.constData(), buf_.size());
  if (file_->write(buf_) != buf_.size()) return fail(file_->errorString());
  buf_.clear();
  return true;
}

// Each value is a tag byte, 0 for null or 1 followed by the data in the field's type. Values must
// match the fields in number and order. A value that does not fit its type is refused, not
// converted by guesswork, and ends the file.
bool DdtWriter::writeRow(const QVariantList& values) {
  if (!file_) {
    if (error_.isEmpty()) error_ = QStringLiteral("交换文件未打开");
    return false;
  }
  if (values.size() != fields_.size())
    return fail(QStringLiteral("第 %1 行有 %2 个值, 应为 %3 个").arg(rows_ + 1).arg(values.size()).arg(fields_.size()));
  putU8(buf_, kRowMark);
  for (int i = 0; i < values.size(); ++i) {
    const QVariant& v = values[i];
    // An invalid date or time can only mean "no value".
    const bool invalidTemporal = (v.typeId() == QMetaType::QDate && !v.toDate().isValid()) ||
                                 (v.typeId() == QMetaType::QDateTime && !v.toDateTime().isValid()) ||
                                 (v.typeId() == QMetaType::QTime && !v.toTime().isValid());
    if (!v.isValid() || v.isNull() || invalidTemporal) {
      putU8(buf_, 0);
      continue;
    }
    putU8(buf_, 1);
    bool ok = true;
    switch (fields_[i].type) {
      case DdtType::Text: {
        const QString t = v.toString();
        // A receiving column of that width would cut the text or refuse the row.
        if (fields_[i].size > 0 && t.size() > fields_[i].size)
          return fail(QStringLiteral("第 %1 行字段 %2 的值 \"%3\" 有 %4 个字符, 超过宽度 %5")
                          .arg(rows_ + 1)
                          .arg(fields_[i].name, t)
                          .arg(t.size())
                          .arg(fields_[i].size));
        putString(buf_, t);
        break;
      }
      case DdtType::Decimal: {
        const QString t = numberText(v).trimmed();
        ok = isDecimalText(t);
        if (ok) putString(buf_, t);
        break;
      }
      case DdtType::Integer: {
        qint64 n = 0;
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
          // 12.7 is no integer; rounding it would change the value.
          const double d = v.toDouble();
          // The bound lies just under the 64-bit limit of about 9.223e18, so the cast below cannot
          // overflow. NaN and infinity are refused before it.
          ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
          if (ok) n = static_cast<qint64>(d);
        } else if (v.typeId() == QMetaType::Bool) {
          // A boolean would convert to 0 or 1 without complaint, so it is turned away explicitly.
          ok = false;
        } else {
          n = v.toLongLong(&ok);
        }
        if (ok) putI64(buf_, n);
        break;
      }
      case DdtType::Float: {
        const double d = v.toDouble(&ok);
        if (ok) {
          qint64 bits;
          // The bit pattern is stored as it is, so the number comes back exactly, without a detour
          // through text.
          std::memcpy(&bits, &d, sizeof bits);
          putI64(buf_, bits);
        }
        break;
      }
      case DdtType::Boolean: {
        // A boolean, or the numbers 0 and 1; any text (even "yes") is refused
        // rather than guessed.
        int b = -1;
        if (v.typeId() == QMetaType::Bool) {
          b = v.toBool() ? 1 : 0;
        } else if (v.typeId() != QMetaType::QString && v.canConvert<double>()) {
          const double d = v.toDouble(&ok);
          if (ok && (d == 0 || d == 1)) b = static_cast<int>(d);
        }
        // b is still -1 for text, for a number such as 2 and for a failed conversion, and each of
        // these is refused.
        ok = b >= 0;
        if (ok) putU8(buf_, static_cast<quint8>(b));
        break;
      }
      case DdtType::Date: {
        const QDate d = v.toDate();
        ok = d.isValid();
        if (ok) putI64(buf_, d.toJulianDay());
        break;
      }
      case DdtType::DateTime: {
        const QDateTime dt = v.toDateTime();
        ok = dt.isValid();
        if (ok) {
          // Day number and milliseconds since midnight are stored without a time zone; readValue
          // builds a local time from them.
          putI64(buf_, dt.date().toJulianDay());
          putU32(buf_, static_cast<quint32>(dt.time().msecsSinceStartOfDay()));
        }
        break;
      }
      case DdtType::Time: {
        const QTime t = v.toTime();
        ok = t.isValid();
        if (ok) putU32(buf_, static_cast<quint32>(t.msecsSinceStartOfDay()));
        break;
      }
      case DdtType::Bytes:
        putBytes(buf_, v.toByteArray());
        break;
    }
    // Part of the row may already be in the buffer; fail() clears it together with the file.
    if (!ok)
      return fail(QStringLiteral("第 %1 行字段 %2 的值 \"%3\" 不是%4")
                      .arg(rows_ + 1)
                      .arg(fields_[i].name, v.toString(), ddtTypeName(fields_[i].type)));
  }
  ++rows_;
  // The check comes after a complete row, so the buffer can grow past 1 MiB by up to that row's
  // length.
  return buf_.size() < kChunk || flush();
}

// The end mark is flushed with the data and so is covered by the CRC. The trailer is written
// directly, since it holds that CRC and cannot be part of it. Until commit() succeeds, the
// target's former content stays in place.
bool DdtWriter::finish() {
  if (!file_) {
    if (error_.isEmpty()) error_ = QStringLiteral("交换文件未打开");
    return false;
  }
  putU8(buf_, kEndMark);
  if (!flush()) return false;
  QByteArray trailer(kTrailerMagic, sizeof kTrailerMagic);
  putI64(trailer, rows_);
  putU32(trailer, crc_);
  if (file_->write(trailer) != trailer.size()) return fail(file_->errorString());
  if (!file_->commit()) {
    const QString why = file_->errorString();
    file_.reset();
    error_ = QStringLiteral("写入交换文件 %1 失败: %2").arg(path_, why);
    return false;
  }
  file_.reset();
  return true;
}

void DdtWriter::cancel() {
  if (file_) {
    file_->cancelWriting();
    file_->commit();  // with writing cancelled this only removes the temporary file
    file_.reset();
  }
  buf_.clear();
}

// ---------------------------------------------------------------- reader

DdtReader::DdtReader() = default;
DdtReader::~DdtReader() = default;

// Keeps the first message, so a general "incomplete" from an outer call does not replace the exact
// cause set further in. done_ makes later readRow calls return false at once.
bool DdtReader::fail(const QString& what) {
  if (error_.isEmpty()) error_ = QStringLiteral("交换文件 %1 %2").arg(path_, what);
  done_ = true;
  file_.close();
  return false;
}

int DdtReader::fieldIndex(const QString& name) const {
  for (int i = 0; i < fields_.size(); ++i)
    if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// Makes n unread bytes available at pos_. False has two meanings: the data area is used up and no
// error is set, or reading failed and fail() has recorded it; callers tell them apart with
// hasError(). With nothing buffered and 3 MiB wanted it reads 3 MiB, for a single byte it reads 1
// MiB, or less near the end. The buffer may move, so pointers into it do not outlast a call.
bool DdtReader::need(qint64 n) {
  if (buf_.size() - pos_ >= n) return true;
  // Keep the unread tail and load the next chunk of the data area.
  buf_.remove(0, pos_);
  pos_ = 0;
  while (buf_.size() < n) {
    const qint64 left = dataEnd_ - fileConsumed_;
    if (left <= 0) return false;
    const qint64 want = std::min(left, std::max(kChunk, n - buf_.size()));
    const QByteArray more = file_.read(want);
    if (more.size() != want) return fail(QStringLiteral("读取失败: %1").arg(file_.errorString()));
    crc_ = crcOf(crc_, more.constData(), more.size());
    fileConsumed_ += more.size();
    buf_.append(more);
  }
  return true;
}

bool DdtReader::readU8(quint8& v) {
  if (!need(1)) return false;
  v = static_cast<quint8>(buf_[pos_++]);
  return true;
}
bool DdtReader::readU32(quint32& v) {
  if (!need(4)) return false;
  v = qFromLittleEndian<quint32>(buf_.constData() + pos_);
  pos_ += 4;
  return true;
}
bool DdtReader::readI64(qint64& v) {
  if (!need(8)) return false;
  v = qFromLittleEndian<qint64>(buf_.constData() + pos_);
  pos_ += 8;
  return true;
}
bool DdtReader::readBytes(QByteArray& v) {
  quint32 n;
  if (!readU32(n)) return false;
  // A length beyond what is left is damage, not a reason to allocate.
  if (static_cast<qint64>(n) > (dataEnd_ - fileConsumed_) + (buf_.size() - pos_))
    return fail(QStringLiteral("已损坏: 长度超出文件"));
  if (!need(n)) return false;
  v = buf_.mid(pos_, n);
  pos_ += n;
  return true;
}
bool DdtReader::readString(QString& v) {
  QByteArray b;
  if (!readBytes(b)) return false;
  v = QString::fromUtf8(b);
  return true;
}

bool DdtReader::open(const QString& path) {
  path_ = path;
  error_.clear();
  fields_.clear();
  buf_.clear();
  pos_ = fileConsumed_ = rows_ = declaredRows_ = 0;
  crc_ = 0;
  done_ = false;
  file_.close();
  file_.setFileName(path);
  if (!file_.open(QIODevice::ReadOnly)) return fail(QStringLiteral("无法打开: %1").arg(file_.errorString()));
  const qint64 size = file_.size();
  QByteArray head = file_.read(sizeof kMagic);
  if (head.size() < static_cast<int>(sizeof kMagic) || std::memcmp(head.constData(), kMagic, sizeof kMagic) != 0)
    return fail(QStringLiteral("不是本系统的交换文件"));
  // The least is 8 + 4 + 16 = 28 bytes, which also keeps the seek below from going before the
  // start.
  if (size < static_cast<qint64>(sizeof kMagic) + 4 + kTrailerSize)
    return fail(QStringLiteral("不完整(文件被截断)"));
  // The closing record tells a complete file from a truncated one before
  // any row is handed out.
  if (!file_.seek(size - kTrailerSize)) return fail(QStringLiteral("读取失败"));
  const QByteArray trailer = file_.read(kTrailerSize);
  if (trailer.size() != kTrailerSize || std::memcmp(trailer.constData(), kTrailerMagic, 4) != 0)
    return fail(QStringLiteral("不完整(文件被截断)"));
  // Offsets in the trailer: 4 bytes of mark, 8 of row count, then the CRC at 12.
  declaredRows_ = qFromLittleEndian<qint64>(trailer.constData() + 4);
  expectedCrc_ = qFromLittleEndian<quint32>(trailer.constData() + 12);
  // Back to the start, because the writer's CRC includes the leading mark; it must pass through
  // need() to be summed again.
  if (!file_.seek(0)) return fail(QStringLiteral("读取失败"));
  dataEnd_ = size - kTrailerSize;

  if (!need(sizeof kMagic + 4)) return fail(QStringLiteral("不完整(文件被截断)"));
  pos_ += sizeof kMagic;
  const quint16 version = qFromLittleEndian<quint16>(buf_.constData() + pos_);
  pos_ += 4;  // version + reserved
  if (version != kVersion)
    return fail(QStringLiteral("的版本 %1 不受支持(本程序读版本 %2)").arg(version).arg(kVersion));
  quint32 count;
  if (!readString(table_) || !readU32(count)) return fail(QStringLiteral("已损坏: 字段表不完整"));
  if (count == 0 || count > kMaxFields) return fail(QStringLiteral("已损坏: 字段数 %1 不合理").arg(count));
  for (quint32 i = 0; i < count; ++i) {
    DdtField f;
    quint8 type, flags;
    quint32 size32;
    if (!readString(f.name) || !readU8(type) || !readU32(size32) || !readU8(flags))
      return fail(QStringLiteral("已损坏: 字段表不完整"));
    if (!validType(type)) return fail(QStringLiteral("已损坏: 字段 %1 的类型 %2 未知").arg(f.name).arg(type));
    f.type = static_cast<DdtType>(type);
    // The cap keeps a large unsigned width from turning negative as an int.
    f.size = static_cast<int>(std::min<quint32>(size32, 1u << 30));
    f.required = flags & 1;
    fields_.append(f);
  }
  return true;
}

bool DdtReader::readValue(DdtType t, QVariant& v) {
  switch (t) {
    case DdtType::Text: {
      QString s;
      if (!readString(s)) return false;
      v = s;
      return true;
    }
    case DdtType::Decimal: {
      QString s;
      if (!readString(s)) return false;
      if (!isDecimalText(s)) return fail(QStringLiteral("已损坏: 数值 \"%1\" 不合法").arg(s));
      v = s;
      return true;
    }
    case DdtType::Integer: {
      qint64 n;
      if (!readI64(n)) return false;
      v = n;
      return true;
    }
    case DdtType::Float: {
      qint64 bits;
      if (!readI64(bits)) return false;
      double d;
      std::memcpy(&d, &bits, sizeof d);
      v = d;
      return true;
    }
    case DdtType::Boolean: {
      quint8 b;
      if (!readU8(b)) return false;
      v = b != 0;
      return true;
    }
    case DdtType::Date: {
      qint64 jd;
      if (!readI64(jd)) return false;
      const QDate d = QDate::fromJulianDay(jd);
      if (!d.isValid()) return fail(QStringLiteral("已损坏: 日期不合法"));
      v = d;
      return true;
    }
    case DdtType::DateTime: {
      qint64 jd;
      quint32 ms;
      if (!readI64(jd) || !readU32(ms)) return false;
      const QDate d = QDate::fromJulianDay(jd);
      const QTime tm = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
      if (!d.isValid() || !tm.isValid()) return fail(QStringLiteral("已损坏: 时间不合法"));
      v = QDateTime(d, tm);
      return true;
    }
    case DdtType::Time: {
      quint32 ms;
      if (!readU32(ms)) return false;
      const QTime tm = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
      if (!tm.isValid()) return fail(QStringLiteral("已损坏: 时间不合法"));
      v = tm;
      return true;
    }
    case DdtType::Bytes: {
      QByteArray b;
      if (!readBytes(b)) return false;
      v = b;
      return true;
    }
  }
  // Not reached for a file open() accepted, since it admits only types 1 to 9.
  return fail(QStringLiteral("已损坏"));
}

// False means the end or an error, so the caller must ask hasError() after the last row. The CRC
// and row count are known only at the end mark; until then the rows handed out are provisional,
// and after an error row may be half filled.
bool DdtReader::readRow(QVariantList& row) {
  if (done_) return false;
  const auto truncated = [this] { return fail(QStringLiteral("已损坏: 数据不完整")); };
  quint8 mark;
  if (!readU8(mark)) return hasError() ? false : truncated();
  if (mark == kEndMark) {
    // The CRC is summed as chunks are loaded, so it is complete only once the whole data area has
    // been consumed; this test must come before the comparison.
    if (pos_ != buf_.size() || fileConsumed_ != dataEnd_)
      return fail(QStringLiteral("已损坏: 结束标记后还有数据"));
    if (crc_ != expectedCrc_) return fail(QStringLiteral("已损坏: 校验和不符"));
    if (rows_ != declaredRows_)
      return fail(QStringLiteral("已损坏: 读到 %1 行, 文件记录为 %2 行").arg(rows_).arg(declaredRows_));
    done_ = true;
    file_.close();
    return false;
  }
  if (mark != kRowMark) return fail(QStringLiteral("已损坏: 第 %1 行的标记不对").arg(rows_ + 1));
  row.resize(fields_.size());
  for (int i = 0; i < fields_.size(); ++i) {
    quint8 tag;
    if (!readU8(tag)) return hasError() ? false : truncated();
    if (tag == 0) {
      row[i] = QVariant();
      continue;
    }
    if (tag != 1) return fail(QStringLiteral("已损坏: 第 %1 行字段 %2").arg(rows_ + 1).arg(fields_[i].name));
    if (!readValue(fields_[i].type, row[i])) return hasError() ? false : truncated();
  }
  ++rows_;
  return true;
}

}  // namespace zandor::platform
