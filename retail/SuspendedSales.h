#pragma once
// Parked (suspended) sales: the sale being rung up is parked in the work
// tables TEMP_SALMASTER_HANG / TEMP_SALDETAIL_HANG, so it survives closing
// the till and other tills see it, and is taken back later.
//
// Parking writes the header and its lines in one transaction. Taking back
// marks the parked sale taken ('1') with one conditional update, so of two
// tills taking back the same sale only one gets its lines. Deleting a parked
// sale deletes its lines with it.
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "foundation/Db.h"
#include "retail/RetailSale.h"

namespace zandor::retail {

// The parking number: till number + "挂" + yyyyMMdd + "*" + HH:mm:ss.
QString parkingNumber(const QString& posNo, const QDateTime& at);

// What the header row of a parked sale holds.
struct ParkedHeader {
  QString memberId;
  QString remark;
  int libNo = 0;  // the sale header's warehouse, not yet set while ringing up
};

struct ParkedSale {
  int id = 0;  // SELF_ADDID
  QString orderNo;
  QDateTime orderDate;
  ParkedHeader header;
  QString operatorId;  // STORE_NO: who parked it
  bool takenBack = false;
};

// Parks a sale; the new row's id, or nullopt (the message was shown).
std::optional<int> parkSale(const ParkedHeader& header, const QList<RetailLine>& lines, const QString& posNo,
                            const QString& operatorId, QSqlDatabase db = zandor::db::main());

enum class ParkedList { OwnOpen, AllOpen, All };
// Newest first.
QList<ParkedSale> listParkedSales(ParkedList which, const QString& operatorId, QSqlDatabase db = zandor::db::main());
// The lines of one parked sale in the order they were parked.
QList<RetailLine> parkedLines(int id, QSqlDatabase db = zandor::db::main());

struct TakenBack {
  ParkedHeader header;
  QList<RetailLine> lines;
};
// Marks the parked sale taken back and returns it; nullopt when another
// till took it first or it was deleted (message shown) or the database
// failed.
std::optional<TakenBack> takeBackParkedSale(int id, QSqlDatabase db = zandor::db::main());

// Deletes a parked sale and its lines.
bool deleteParkedSale(int id, QSqlDatabase db = zandor::db::main());

}  // namespace zandor::retail
