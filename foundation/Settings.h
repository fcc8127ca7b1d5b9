#pragma once
// Settings: the workstation file vavidiz.ini in the program folder and the
// shop-wide table SYS_CONFIG.
#include <QSqlDatabase>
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

// Typed settings: every key of the workstation file and of SYS_CONFIG that
// the program reads or writes is one named Setting below, with the store it
// lives in, its section, the text a read gives when the key is missing and,
// for a switch, the exact texts that mean on and off. Code reads and writes
// settings only through these (settingText/settingOn/setSettingText/
// setSettingOn); the settings window lists and edits them from here. The
// plain functions above are the layer underneath (and the ini reader's own
// tests).
namespace zandor::settings {

enum class Store { Ini, SysConfig };  // vavidiz.ini or SYS_CONFIG

struct Setting {
  Store store;
  const char* key;
  const char* def = "";          // read when the key is missing
  const char* on = nullptr;      // a switch is on only when the text is exactly this
  const char* off = nullptr;     // and this is written when it is switched off
  const char* seed = nullptr;    // SYS_CONFIG: stored when the row is missing (settings window, till)
  const char* section = "sysset";  // ini section
};

QString settingText(const Setting& s);
// A SYS_CONFIG switch from its value as a statement of the caller's read
// it: "select value1 from sys_config where key1 = <key>" with null for no row.
bool settingOnFrom(const Setting& s, const QVariant& value1);
// A setting's stored value as a scalar subquery, its key the one value it
// takes (null when there is no row, as settingOnFrom takes it): for
// statements that read a switch with their own rows.
QString settingValueSql();
// SYS_CONFIG on another connection (a worker's, or inside its transaction).
QString settingText(const Setting& s, const QSqlDatabase& db);
void setSettingText(const Setting& s, const QString& value);
inline bool settingIs(const Setting& s, const char* literal) { return settingText(s) == QString::fromUtf8(literal); }
// A switch: its text equals its `on` text exactly.
bool settingOn(const Setting& s);
void setSettingOn(const Setting& s, bool on);
// True when the key is stored (ini: with a non-empty text).
bool settingExists(const Setting& s);
// SYS_CONFIG numbers the till needs: a missing or blank row is stored with
// the seed first; returns the stored text, trimmed.
QString settingTextOrSeed(const Setting& s);

// Window placement (section "window"), one key per window class.
QString windowPlacement(const QString& key);
void setWindowPlacement(const QString& key, const QString& value);

#define ZANDOR_INI(name_, key_, def_) inline constexpr Setting name_{.store = Store::Ini, .key = key_, .def = def_}
#define ZANDOR_INI_SWITCH(name_, key_, def_, on_, off_) \
  inline constexpr Setting name_{.store = Store::Ini, .key = key_, .def = def_, .on = on_, .off = off_}

// ---- Workstation, vavidiz.ini [sysset]: the till and its devices.
ZANDOR_INI(PosNo, "posno", "error");
ZANDOR_INI_SWITCH(PosPrint, "posprint", "error", "yes", "no");
ZANDOR_INI(PosType, "postype", "error");  // "0" printer with its own Chinese font, else a template
ZANDOR_INI_SWITCH(PosMoney, "posmoney", "error", "1", "0");
ZANDOR_INI_SWITCH(PaperCol, "papercol", "error", "33", "48");  // narrow slips
ZANDOR_INI_SWITCH(PosSmall, "possmall", "error", "1", "0");
ZANDOR_INI_SWITCH(PrnShowIsbn, "prnshowisbn", "error", "1", "0");
ZANDOR_INI_SWITCH(MoneyDisc, "moneydisc", "error", "1", "0");
ZANDOR_INI_SWITCH(ComPort, "comport", "error", "1", "0");
ZANDOR_INI(ComPortSet, "comportset", "error");    // "2" second port, else the first
ZANDOR_INI(ComPortBote, "comportbote", "error");  // "96" 9600 baud, else 2400
ZANDOR_INI(ComDev1, "comdev1", "/dev/ttyS0");     // device files of the two ports
ZANDOR_INI(ComDev2, "comdev2", "/dev/ttyS1");
ZANDOR_INI(PrnPort, "prnport", "/dev/usb/lp0");   // receipt printer device
ZANDOR_INI_SWITCH(RetailCtrl, "retailctrl", "error", "1", "0");
ZANDOR_INI_SWITCH(MemAuto, "memauto", "error", "1", "0");
ZANDOR_INI_SWITCH(LsJiao, "lsjiao", "error", "1", "0");
ZANDOR_INI_SWITCH(LsJiao7To10, "lsjiao7to10", "error", "1", "0");
ZANDOR_INI(RetailTail, "retailtail", "6");
ZANDOR_INI(RetailLib, "retaillib", "1");
ZANDOR_INI(BillNo, "billno", "0");
ZANDOR_INI(RetailTop, "retailtop", "");
ZANDOR_INI_SWITCH(TillJump, "jump", "error", "yes", "no");
// "1": no uniform till discount. The till writes it when it closes, so a
// workstation whose till never closed has none: it reads as "1", not as a
// value that is no number (which would stop the till reading its code).
ZANDOR_INI(TillDiscount, "discount", "1");
ZANDOR_INI_SWITCH(SalAddMoney, "saladdmoney", "error", "yes", "no");
ZANDOR_INI(MemberDiscount, "sysset_memdiscount", "0");
// Printer choice of the till (written by the printer choice window).
ZANDOR_INI_SWITCH(UseUsbPrint, "useusbprint", "error", "1", "0");
ZANDOR_INI(UsbPrinter, "usbprinter", "0");
ZANDOR_INI_SWITCH(UsbMoneyBox, "usbmoneybox", "0", "1", "0");
ZANDOR_INI(ComPortFile, "comportfile", "0");
ZANDOR_INI_SWITCH(UseLocalCom, "uselocalcom", "0", "1", "0");
ZANDOR_INI_SWITCH(UseLocalDiscount, "uselocaldiscount", "0", "1", "0");

// ---- Workstation: bills, lookups and printing.
ZANDOR_INI_SWITCH(LowCost, "lowcost", "error", "1", "0");
ZANDOR_INI_SWITCH(PrtRetail, "prtretail", "error", "1", "0");
ZANDOR_INI_SWITCH(PrtSell, "prtsell", "error", "1", "0");
ZANDOR_INI_SWITCH(AddBill, "addbill", "error", "1", "0");
ZANDOR_INI_SWITCH(IsbnDisc, "isbndisc", "error", "1", "0");
ZANDOR_INI_SWITCH(FstLib, "fstlib", "error", "1", "0");
ZANDOR_INI_SWITCH(SellA4Is, "sella4is", "error", "1", "0");
ZANDOR_INI_SWITCH(UseJp, "usejp", "error", "1", "0");
ZANDOR_INI_SWITCH(FindFast, "findfast", "a", "1", "0");
ZANDOR_INI_SWITCH(FdAdrTel, "fdadrtel", "error", "1", "0");
ZANDOR_INI(FdAdress, "fdadress", "");
ZANDOR_INI(FdTelphone, "fdtelphone", "");
ZANDOR_INI_SWITCH(BillSet, "billset", "", "yes", "no");            // bill window's own boxes
ZANDOR_INI_SWITCH(BillFast, "billfast", "", "yes", "no");
ZANDOR_INI_SWITCH(BillEdtPrice, "edtprice", "", "yes", "no");
ZANDOR_INI_SWITCH(BasAutoAdd, "bas_autoadd", "error", "yes", "no");  // master windows: add the next at once
ZANDOR_INI_SWITCH(SelectBookNumber, "selectbooknumber", "error", "yes", "no");
ZANDOR_INI_SWITCH(ArpLibNo, "arp_libno", "", "yes", "no");
ZANDOR_INI_SWITCH(SalFhIsbnClear, "sal_fh_isbnclear", "no", "yes", "no");
ZANDOR_INI_SWITCH(SalFhAll, "sal_fh_all", "no", "yes", "no");
ZANDOR_INI_SWITCH(SalFhAllClient, "sal_fh_allclient", "no", "yes", "no");
ZANDOR_INI(ClipName, "clipname", "");
// The backup window's database server, remembered when 保存机器名 is ticked.
ZANDOR_INI_SWITCH(BackupSaveHost, "savehost", "0", "1", "0");
ZANDOR_INI(BackupHost, "backhost", "123");

// ---- Workstation, [connect]: the database settings dialog.
inline constexpr Setting ConnectNet{.store = Store::Ini, .key = "net", .def = "error", .on = "1", .off = "0", .section = "connect"};
inline constexpr Setting ConnectServerSet{.store = Store::Ini, .key = "serverset", .def = "error", .on = "1", .off = "0", .section = "connect"};
inline constexpr Setting ConnectServerName{.store = Store::Ini, .key = "servername", .def = "error", .section = "connect"};
inline constexpr Setting ConnectPath{.store = Store::Ini, .key = "path", .def = "FileStr", .section = "connect"};
// The data source the reference-catalogue connection "bookbip" opens.
inline constexpr Setting BookBipDataSource{.store = Store::Ini, .key = "bookbip", .def = "durudid", .section = "connect"};

#undef ZANDOR_INI
#undef ZANDOR_INI_SWITCH

// ---- Shop-wide, SYS_CONFIG. A missing row reads as empty unless a default
// is given; the four numbers are stored with their seed when the settings
// window shows (and the till's two when it opens).
#define ZANDOR_SYS(name_, key_) inline constexpr Setting name_{.store = Store::SysConfig, .key = key_}
#define ZANDOR_SYS_SWITCH(name_, key_, on_, off_) \
  inline constexpr Setting name_{.store = Store::SysConfig, .key = key_, .on = on_, .off = off_}
ZANDOR_SYS_SWITCH(Isbn13, "isbn13", "1", "0");
inline constexpr Setting MoneySet{.store = Store::SysConfig, .key = "moneyset", .seed = "0"};
inline constexpr Setting RetailHead{.store = Store::SysConfig, .key = "retailhead", .seed = "9"};
inline constexpr Setting SellA4Head{.store = Store::SysConfig, .key = "sella4head", .seed = "30"};
inline constexpr Setting SellA4Tail{.store = Store::SysConfig, .key = "sella4tail", .seed = "10"};
ZANDOR_SYS_SWITCH(UseSellDis, "useselldis", "yes", "no");
ZANDOR_SYS_SWITCH(LibDisEnb, "libdisenb", "yes", "no");
ZANDOR_SYS_SWITCH(IsSub, "issub", "yes", "no");
ZANDOR_SYS_SWITCH(LibNoAlarm, "libnoalarm", "yes", "no");
ZANDOR_SYS_SWITCH(EdtPrice, "edtprice", "yes", "no");
ZANDOR_SYS(DefModId, "defmodid");
ZANDOR_SYS_SWITCH(InvLibNo, "invlibno", "yes", "no");
ZANDOR_SYS_SWITCH(RetailNoJf, "retailnojf", "yes", "no");
ZANDOR_SYS_SWITCH(BillAutoSave, "billautosave", "yes", "no");
ZANDOR_SYS_SWITCH(PurDiscount, "purdiscount", "yes", "no");
ZANDOR_SYS_SWITCH(OrderNoHint, "ordernohint", "1", "0");
ZANDOR_SYS_SWITCH(ClientIdStr, "client_id_str", "1", "0");
// Member points per yuan, and turning points into balance after a member sale.
inline constexpr Setting JifenToMoney{.store = Store::SysConfig, .key = "jifentomoney", .def = "100"};
inline constexpr Setting AutoJifenToYue{.store = Store::SysConfig, .key = "autojifentoyue", .def = "0", .on = "1", .off = "0"};
ZANDOR_SYS_SWITCH(EnbSameStore, "enbsamestore", "yes", "no");
ZANDOR_SYS(StoreNo1, "store_no1");
// The other site of the site exchange (its password lives only in the
// workstation's data-source file).
ZANDOR_SYS(PeerHost, "trans_deip");
ZANDOR_SYS(PeerDatabase, "trans_depath");
ZANDOR_SYS(PeerPort, "trans_deport");
ZANDOR_SYS(PeerUser, "trans_deuser");
// Seconds to wait for the other site's server to answer a connect (libpq
// counts anything below 2 as 2).
inline constexpr Setting PeerConnectTimeout{.store = Store::SysConfig, .key = "trans_timeout", .def = "15"};
// The exchange window's automatic boxes, as they were left.
ZANDOR_SYS_SWITCH(ExchangeAutoBoth, "trans_auto", "1", "0");
ZANDOR_SYS_SWITCH(ExchangeAutoSend, "send_auto", "1", "0");
ZANDOR_SYS_SWITCH(ExchangeAutoReceive, "rece_auto", "1", "0");
ZANDOR_SYS_SWITCH(OpDiscount, "op_discount", "1", "0");
// "check" while a stocktake runs ("uncheck" otherwise): bills warn.
inline constexpr Setting Stocktaking{.store = Store::SysConfig, .key = "check", .on = "check", .off = "uncheck"};
ZANDOR_SYS(ReceRemark, "receremark");  // remarks of the statements of account
ZANDOR_SYS(PayRemark, "payremark");
inline constexpr Setting ArchiveOperatorName{.store = Store::SysConfig, .key = "archive_operator_name", .def = "raz"};
// Print footers: their rows are created with these texts when missing.
inline constexpr Setting PrintTail{.store = Store::SysConfig, .key = "printtail", .seed = "提货后三天内如有出入,请与本公司联系."};
inline constexpr Setting PurRetail{.store = Store::SysConfig, .key = "purretail", .seed = "提货后三天内如有出入,请与本公司联系."};
inline constexpr Setting RetailStr{.store = Store::SysConfig, .key = "retailstr", .seed = "请保留小票,以备查验,谢谢!"};
// ---- Data transfer windows: the dump database's name (empty: this
// database's name with "_temp"), and where the catalogue export's next
// range starts (the end of the last one, yyyy/MM/dd and HH:mm:ss).
ZANDOR_SYS(DumpDatabase, "dump_database");
ZANDOR_SYS(CatalogueOutDate, "outdate");
ZANDOR_SYS(CatalogueOutTime, "outtime");
// The transfer bill's markup on the price, as the workstation last typed it.
inline constexpr Setting ExchAddPoint{.store = Store::Ini, .key = "exchaddpoint", .def = ""};
#undef ZANDOR_SYS
#undef ZANDOR_SYS_SWITCH

}  // namespace zandor::settings
