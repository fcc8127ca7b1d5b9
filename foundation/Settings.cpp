/*
 * Reads and writes the program's settings in two stores, the workstation's ini file and the table
 * SYS_CONFIG. The functions in zandor::settings choose the store from the Setting and pass on to
 * the plain ones: ini access ends in IniReadWrite, which loads the file anew on each call, and
 * table access in a query on the main connection unless the caller gives another. Nothing is
 * cached here, so a changed value is seen by the next read.
 */
#include "foundation/Settings.h"

#include <QDate>
#include <QDir>
#include <QHostInfo>
#include <QStandardPaths>
#include <optional>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Query.h"
#include "platform/datasource/DataSource.h"
#include "platform/ini/IniFile.h"

namespace {
constexpr int kMaxIniValue = 255;
}

QString DefaultAppPath() {
  QString p = qEnvironmentVariable("ZANDOR_HOME");
  if (p.isEmpty()) p = QDir::homePath() + QStringLiteral("/.local/share/zandor");
  QDir().mkpath(p);
  if (!p.endsWith(u'/')) p += u'/';
  return p;
}

QString IniFileName() {
  const QString base = AppState().AppPath.isEmpty() ? DefaultAppPath() : AppState().AppPath;
  // AppPath must end with a separator: /srv/zandor would give /srv/zandorvavidiz.ini.
  return base + QStringLiteral("vavidiz.ini");
}

void IniReadWrite(const QString& fileName, const QString& section, const QString& key, QString& value,
                  const QString& valueOrDefault, bool write) {
  zandor::platform::IniFile ini(fileName);
  const bool loaded = ini.load();  // a missing file reads as empty
  if (write) {
    // A file that exists but cannot be read is left alone: rewriting it
    // would lose every other setting in it.
    if (!loaded && ini.exists()) {
      zandor::db::logError(QStringLiteral("ini"), fileName + QStringLiteral(": ") + ini.errorString());
      value.clear();
      return;
    }
    // The whole file was loaded above and is saved whole, so the other keys keep their values. A
    // text of 300 characters is stored as its first 255.
    ini.setValue(section, key, valueOrDefault.left(kMaxIniValue));
    if (!ini.save()) zandor::db::logError(QStringLiteral("ini"), fileName + QStringLiteral(": ") + ini.errorString());
    value.clear();
    return;
  }
  value = ini.value(section, key).value_or(valueOrDefault).left(kMaxIniValue);
}

QString IniRead(const QString& section, const QString& key, const QString& def) {
  QString v;
  IniReadWrite(IniFileName(), section, key, v, def, false);
  return v;
}

void IniWrite(const QString& section, const QString& key, const QString& value) {
  QString dummy;
  IniReadWrite(IniFileName(), section, key, dummy, value, true);
}

QString GetSysConfig(const QString& key) {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = ?"), {key}) || q.eof()) return {};
  return q.str(QStringLiteral("value1"));
}

void SetSysConfig(const QString& key, const QString& value) {
  TbtAdoQuery q;
  q.RunSQL(QStringLiteral("insert into sys_config (key1, value1, lastuptime) values (?, ?, getdate()) "
                          "on conflict (key1) do update set value1 = excluded.value1, lastuptime = getdate()"),
           {key, value});
}

bool IsLowCostAllowed() { return zandor::settings::settingOn(zandor::settings::LowCost); }

bool UseIsbn13() { return zandor::settings::settingOn(zandor::settings::Isbn13); }

Decimal GetMemberDiscount() { return Decimal::fromString(zandor::settings::settingText(zandor::settings::MemberDiscount)); }

static QString shopField(const char* column, const zandor::settings::Setting& branchValue) {
  // With the switch on, the workstation's own text is returned even when empty. Otherwise the
  // first company row counts, and a missing row or null column gives the placeholder.
  if (zandor::settings::settingOn(zandor::settings::FdAdrTel)) return zandor::settings::settingText(branchValue);
  TLookupQuery* company = DM().Qry_company();
  const QVariant v = company->rowCount() > 0 ? company->value(0, QString::fromLatin1(column)) : QVariant();
  if (v.isNull()) return QStringLiteral("未设");
  return v.toString().trimmed();
}

QString GetShopAddress() { return shopField("address", zandor::settings::FdAdress); }
QString GetShopPhone() { return shopField("phone", zandor::settings::FdTelphone); }

QString GetDSNDatabase() {
  // The fallback name serves twice: here as the data source to look up, below as the database name
  // when that source is missing or names no database.
  const QString name = AppState().DSNName.isEmpty() ? QStringLiteral("durudid") : AppState().DSNName;
  const auto ds = zandor::platform::readDataSource(name);
  if (!ds || ds->database.isEmpty()) return QStringLiteral("durudid");
  return ds->database;
}

QString TodayYYYYMMDD() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }

QString GetComputerNameStr() { return QHostInfo::localHostName(); }

namespace zandor::settings {

// Unlike GetSysConfig, this keeps a missing row apart from a stored empty text; a failed read
// counts as missing.
static std::optional<QString> sysConfigRow(const QString& key, const QSqlDatabase& db = zandor::db::main()) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = ?"), {key}) || q.eof()) return std::nullopt;
  return q.str(QStringLiteral("value1"));
}

QString settingText(const Setting& s) {
  const QString key = QString::fromLatin1(s.key);
  const QString def = QString::fromUtf8(s.def);
  if (s.store == Store::Ini) return IniRead(QString::fromLatin1(s.section), key, def);
  // Only a missing row gives the default. For jifentomoney that is 100, while a row holding an
  // empty text reads as empty.
  return sysConfigRow(key).value_or(def);
}

// A read inside a transaction needs that transaction's connection, since the main one does not see
// its uncommitted changes.
QString settingText(const Setting& s, const QSqlDatabase& db) {
  Q_ASSERT(s.store == Store::SysConfig);
  return sysConfigRow(QString::fromLatin1(s.key), db).value_or(QString::fromUtf8(s.def));
}

void setSettingText(const Setting& s, const QString& value) {
  if (s.store == Store::Ini)
    IniWrite(QString::fromLatin1(s.section), QString::fromLatin1(s.key), value);
  else
    SetSysConfig(QString::fromLatin1(s.key), value);
}

// The coalesce turns a stored null into an empty text, so a null result can only mean that there
// is no row, and settingOnFrom then takes the default.
QString settingValueSql() { return QStringLiteral("(select coalesce(value1, '') from sys_config where key1 = ?)"); }

bool settingOnFrom(const Setting& s, const QVariant& value1) {
  Q_ASSERT(s.on && s.store == Store::SysConfig);
  return (value1.isNull() ? QString::fromUtf8(s.def) : value1.toString()) == QString::fromUtf8(s.on);
}

bool settingOn(const Setting& s) {
  Q_ASSERT(s.on);
  // For papercol only 33 is on; 48, the default error and any other text are off.
  return settingText(s) == QString::fromUtf8(s.on);
}

void setSettingOn(const Setting& s, bool on) {
  Q_ASSERT(s.on && s.off);
  setSettingText(s, QString::fromUtf8(on ? s.on : s.off));
}

bool settingExists(const Setting& s) {
  // The empty default is passed instead of the setting's own, because a default such as error
  // would make a missing key look stored.
  if (s.store == Store::Ini)
    return IniRead(QString::fromLatin1(s.section), QString::fromLatin1(s.key), QString()) != QString();
  return sysConfigRow(QString::fromLatin1(s.key)).has_value();
}

QString settingTextOrSeed(const Setting& s) {
  Q_ASSERT(s.store == Store::SysConfig && s.seed);
  QString v = sysConfigRow(QString::fromLatin1(s.key)).value_or(QString()).trimmed();
  // A read can therefore write: a blank retailhead is stored as 9 and returned as 9. A row with
  // spaces around its number is returned trimmed but left unchanged.
  if (v.isEmpty()) {
    v = QString::fromUtf8(s.seed);
    setSettingText(s, v);
  }
  return v;
}

QString windowPlacement(const QString& key) { return IniRead(QStringLiteral("window"), key, QString()); }
void setWindowPlacement(const QString& key, const QString& value) { IniWrite(QStringLiteral("window"), key, value); }

}  // namespace zandor::settings
