#pragma once
// The table of bill kinds: everything that hangs on a kind number, in one
// place. Every part of the bill engine asks this table instead of testing
// kind numbers itself.
#include <QString>
#include <QStringList>

#include "documents/BillContext.h"
#include "foundation/PartyKind.h"

namespace zandor::documents {

using zandor::PartyKind;

struct BillKindInfo {
  int kind = -1;
  QString windowClass;    // descendant window class
  QString caption;        // its window caption
  QString masterTable;    // header table, upper case
  QString detailTable;    // line table, upper case
  QString ctype;          // CTYPE of its headers; empty when the table has none
  PartyKind party = PartyKind::None;
  QString partyTable;     // bas_provide / bas_client; empty for the others
  QString emptyPartyMsg;  // message of the save when the party is empty
  QString prefix;         // bill-number prefix ("CK_", "RK_")
  QString logName;        // name in the log and in Excel file names
  QString auditText;      // text of the audit log row
  QString exchangeName;   // exchange-file name
  QString finderCaller;   // book finder caller name; empty: no finder
  QString finderClass;    // the book finder window of the kind; empty: none
  QString clipKey;        // clipboard and smart-import key
  bool negativeQty = false;     // lines stored with negative NUMBER
  QString accountType;          // statement-number type; empty: none
  QString historyView;          // view of earlier lines for default discounts
  QString modeDictName;         // pub_dict list of the settlement-mode box
  bool hasPacks = false;        // CSPack, CalPack and the header's MONEY_NO
  bool hasPackColumn = false;   // CalPack alone (the transfer counts packs but no volumes)
  bool rental = false;          // kinds 8, 9: lines start with quantity 1, discount 1
  bool hasFee = false;          // kind 9: MONEY_SS per line and in the header
  bool takesDefaultMode = false;  // new bill takes SYS_CONFIG defmodid / "现结"
  QString fixedMode;              // new bill takes this mode ("其它")
  bool hasLibPair = false;        // kind 12: OUTLIB_NO / INLIB_NO instead of LIB_NO
  bool headerLibNo = false;       // books are looked up in the header's LIB_NO
  bool historyByIsbn = false;     // history discounts may match the ISBN instead of the book
  int historyBillType = 0;        // the book history window's bill type for this kind
  // The party box looks parties up in partyTable, and a new line takes the
  // party's default discount (suppliers and clients).
  bool hasPartyTable() const { return !partyTable.isEmpty(); }
  // The book history covers every party (members, no party).
  bool historyOfAllParties() const { return party == PartyKind::None || party == PartyKind::Member; }
};

// The kind's row, or nullptr for kinds without a bill window (1, 4, 10, ...).
const BillKindInfo* findBillKind(int kind);
// The kind's row; an unknown kind is a programming error and aborts.
const BillKindInfo& billKind(int kind);
// Every kind that has a bill window, in kind order.
QList<int> billKinds();

// Condition that selects the kind's headers inside its table ("ctype = ?"
// with the letter as parameter, or nothing). Returned as SQL text without
// "where"/"and" and the values to bind.
struct KindFilter {
  QString sql;          // e.g. "ctype = ?" or empty
  QVariantList params;
};
KindFilter kindFilter(const BillKindInfo& k);

// What the loader (provisional numbers) and the saver (drawn numbers, column
// lists) share, so neither needs the other.
//
// Types text of a kind's bill numbers: the prefix followed by the
// workstation's code (no code when it is "0").
QString billNumberTypes(const BillKindInfo& k, const BillContext& ctx);
// True for a plain SQL identifier (column lists given by windows).
bool isPlainIdentifier(const QString& name);

}  // namespace zandor::documents
