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

// Named settings: each key the settings window shows, with the store it lives
// in and the text a read gives when the key is missing, in one place. Callers
// read them with settingText()/settingIs() and the window writes them with
// setSettingText().
namespace zandor::settings {

enum class Store { Ini, SysConfig };  // vavidiz.ini [sysset] or SYS_CONFIG

struct Setting {
  Store store;
  const char* key;
  const char* def;  // read when the key is missing
};

QString settingText(const Setting& s);
void setSettingText(const Setting& s, const QString& value);
inline bool settingIs(const Setting& s, const char* literal) { return settingText(s) == QLatin1String(literal); }
// SYS_CONFIG only: true when the row exists.
bool settingExists(const Setting& s);

// Workstation, vavidiz.ini [sysset].
inline constexpr Setting PosNo{Store::Ini, "posno", "error"};
inline constexpr Setting PosPrint{Store::Ini, "posprint", "error"};
inline constexpr Setting PosType{Store::Ini, "postype", "error"};
inline constexpr Setting PosMoney{Store::Ini, "posmoney", "error"};
inline constexpr Setting PaperCol{Store::Ini, "papercol", "error"};
inline constexpr Setting PosSmall{Store::Ini, "possmall", "error"};
inline constexpr Setting PrnShowIsbn{Store::Ini, "prnshowisbn", "error"};
inline constexpr Setting MoneyDisc{Store::Ini, "moneydisc", "error"};
inline constexpr Setting ComPort{Store::Ini, "comport", "error"};
inline constexpr Setting ComPortSet{Store::Ini, "comportset", "error"};
inline constexpr Setting ComPortBote{Store::Ini, "comportbote", "error"};
inline constexpr Setting RetailCtrl{Store::Ini, "retailctrl", "error"};
inline constexpr Setting MemAuto{Store::Ini, "memauto", "error"};
inline constexpr Setting LsJiao{Store::Ini, "lsjiao", "error"};
inline constexpr Setting LsJiao7To10{Store::Ini, "lsjiao7to10", "error"};
inline constexpr Setting RetailTail{Store::Ini, "retailtail", "6"};
inline constexpr Setting RetailLib{Store::Ini, "retaillib", "1"};
inline constexpr Setting BillNo{Store::Ini, "billno", "0"};
inline constexpr Setting RetailTop{Store::Ini, "retailtop", "error"};
inline constexpr Setting LowCost{Store::Ini, "lowcost", "error"};
inline constexpr Setting PrtRetail{Store::Ini, "prtretail", "error"};
inline constexpr Setting PrtSell{Store::Ini, "prtsell", "error"};
inline constexpr Setting AddBill{Store::Ini, "addbill", "error"};
inline constexpr Setting IsbnDisc{Store::Ini, "isbndisc", "error"};
inline constexpr Setting FstLib{Store::Ini, "fstlib", "error"};
inline constexpr Setting SellA4Is{Store::Ini, "sella4is", "error"};
inline constexpr Setting UseJp{Store::Ini, "usejp", "error"};
inline constexpr Setting FindFast{Store::Ini, "findfast", "error"};
inline constexpr Setting FdAdrTel{Store::Ini, "fdadrtel", "error"};
inline constexpr Setting FdAdress{Store::Ini, "fdadress", ""};
inline constexpr Setting FdTelphone{Store::Ini, "fdtelphone", ""};
// Till devices (written by the printer choice window).
inline constexpr Setting UseUsbPrint{Store::Ini, "useusbprint", "error"};
inline constexpr Setting UsbPrinter{Store::Ini, "usbprinter", "0"};
inline constexpr Setting UsbMoneyBox{Store::Ini, "usbmoneybox", "0"};
inline constexpr Setting ComPortFile{Store::Ini, "comportfile", "0"};
inline constexpr Setting UseLocalCom{Store::Ini, "uselocalcom", "0"};

// Shop-wide, SYS_CONFIG. A missing key reads as its default; for the four
// numbers the settings window stores that default the first time it shows.
inline constexpr Setting Isbn13{Store::SysConfig, "isbn13", ""};
inline constexpr Setting MoneySet{Store::SysConfig, "moneyset", "0"};
inline constexpr Setting RetailHead{Store::SysConfig, "retailhead", "9"};
inline constexpr Setting SellA4Head{Store::SysConfig, "sella4head", "30"};
inline constexpr Setting SellA4Tail{Store::SysConfig, "sella4tail", "10"};
inline constexpr Setting UseSellDis{Store::SysConfig, "useselldis", ""};
inline constexpr Setting LibDisEnb{Store::SysConfig, "libdisenb", ""};
inline constexpr Setting IsSub{Store::SysConfig, "issub", ""};
inline constexpr Setting LibNoAlarm{Store::SysConfig, "libnoalarm", ""};
inline constexpr Setting EdtPrice{Store::SysConfig, "edtprice", ""};
inline constexpr Setting DefModId{Store::SysConfig, "defmodid", ""};
inline constexpr Setting InvLibNo{Store::SysConfig, "invlibno", ""};
inline constexpr Setting RetailNoJf{Store::SysConfig, "retailnojf", ""};
inline constexpr Setting BillAutoSave{Store::SysConfig, "billautosave", ""};
inline constexpr Setting PurDiscount{Store::SysConfig, "purdiscount", ""};
inline constexpr Setting OrderNoHint{Store::SysConfig, "ordernohint", ""};
inline constexpr Setting ClientIdStr{Store::SysConfig, "client_id_str", ""};
inline constexpr Setting JifenToMoney{Store::SysConfig, "jifentomoney", ""};
inline constexpr Setting AutoJifenToYue{Store::SysConfig, "autojifentoyue", ""};
inline constexpr Setting EnbSameStore{Store::SysConfig, "enbsamestore", ""};
inline constexpr Setting StoreNo1{Store::SysConfig, "store_no1", ""};
inline constexpr Setting OpDiscount{Store::SysConfig, "op_discount", ""};
// Print footers: their rows are created with these texts when missing.
inline constexpr Setting PrintTail{Store::SysConfig, "printtail", "提货后三天内如有出入,请与本公司联系."};
inline constexpr Setting PurRetail{Store::SysConfig, "purretail", "提货后三天内如有出入,请与本公司联系."};
inline constexpr Setting RetailStr{Store::SysConfig, "retailstr", "请保留小票,以备查验,谢谢!"};

}  // namespace zandor::settings
