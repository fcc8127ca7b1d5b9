#pragma once
// Settings: the workstation file vavidiz.ini in the program folder and the
// shop-wide table SYS_CONFIG.
#include <QString>

#include "foundation/Decimal.h"

// Program folder: $ZANDOR_HOME when set, else ~/.local/share/zandor/ (with
// trailing separator). Created on demand.
QString DefaultAppPath();
// AppState().AppPath + "vavidiz.ini" (the default program folder when not set yet).
QString IniFileName();

// The one function through which vavidiz.ini is read and written.
// Read (write == false): value := the key's text, or valueOrDefault when the
// file or the key is missing; cut to 255 characters. Write: the key is set to
// valueOrDefault (the file is created when missing) and value becomes empty.
void IniReadWrite(const QString& fileName, const QString& section, const QString& key, QString& value,
                  const QString& valueOrDefault, bool write);
// Shorthands on IniFileName().
QString IniRead(const QString& section, const QString& key, const QString& def);
void IniWrite(const QString& section, const QString& key, const QString& value);
// A flag is on only when the value equals its literal exactly.
inline bool IniFlag(const QString& section, const QString& key, const QString& def, const QString& literal) {
  return IniRead(section, key, def) == literal;
}

// SYS_CONFIG: empty text when the key is missing or the read fails.
QString GetSysConfig(const QString& key);
// Insert or update; failures are logged, never shown.
void SetSysConfig(const QString& key, const QString& value);

bool IsLowCostAllowed();
bool UseIsbn13();
Decimal GetMemberDiscount();
QString GetShopAddress();
QString GetShopPhone();
QString GetDSNDatabase();
QString TodayYYYYMMDD();
QString GetComputerNameStr();
