#include "foundation/PgParams.h"
#include <QDate>
#include <QDateTime>

namespace zandor::pgparams {

QByteArray numberedMarks(const QString& sql) {
  QString out;
  out.reserve(sql.size() + 16);
  QChar quote;
  int n = 0;
  for (QChar c : sql) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'?') {
      out += u'$' + QString::number(++n);
      continue;
    }
    out += c;
  }
  return out.toUtf8();
}

QByteArray paramText(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    case QMetaType::Bool: return v.toBool() ? "t" : "f";
    default: return v.toString().toUtf8();
  }
}

ParamTexts::ParamTexts(const QVariantList& params) {
  texts_.reserve(size_t(params.size()));
  for (const QVariant& p : params) texts_.push_back(p.isNull() ? QByteArray() : paramText(p));
  for (int i = 0; i < params.size(); ++i) ptrs_.push_back(params[i].isNull() ? nullptr : texts_[size_t(i)].constData());
}

QMetaType metaTypeOf(unsigned int oid) {
  switch (oid) {
    case kBool: return QMetaType(QMetaType::Bool);
    case kInt2: case kInt4: return QMetaType(QMetaType::Int);
    case kInt8: return QMetaType(QMetaType::LongLong);
    case kFloat4: case kFloat8: case kNumeric: return QMetaType(QMetaType::Double);
    case kDate: return QMetaType(QMetaType::QDate);
    case kTimestamp: case kTimestampTz: return QMetaType(QMetaType::QDateTime);
    default: return QMetaType(QMetaType::QString);
  }
}

}  // namespace zandor::pgparams
