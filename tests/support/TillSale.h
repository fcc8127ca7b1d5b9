#pragma once
// A till sale of one copy at 1,280 from warehouse 1 of shop `shop`, saved
// by the till's own saver on connection `till` (a second workstation in the
// tests of batch steps).
#include <QSqlDatabase>
#include <QString>

#include "foundation/Decimal.h"
#include "foundation/Query.h"
#include "retail/RetailSaver.h"

namespace zandor::test {

// What the saver said: a refusal's message is not shown, it is returned.
inline zandor::retail::RetailSaveResult tillSaleSaved(QSqlDatabase till, int book, const QString& pos,
                                                      const QString& shop = QStringLiteral("01")) {
  using namespace zandor::retail;
  RetailSaver saver(till);
  saver.showMessages = false;
  saver.drawNumber = [till, shop](const QString& table, const QString& types) {
    TbtAdoQuery q(till);
    return q.OpenSQL("select spbillno(?, ?, ?, '202612')", {shop, table, types}) && !q.eof() ? q.value(0).toString()
                                                                                       : QString();
  };
  RetailSale sale;
  RetailLine l;
  l.bookId = book;
  l.price = Decimal::fromString("1280");
  sale.lines << l;
  RetailPayment pay;
  pay.due = pay.received = pay.tendered = Decimal::fromString("1280");
  RetailSaveContext ctx;
  ctx.operatorId = "01";
  ctx.operatorName = "管理员";
  ctx.storeNo = shop;
  ctx.posNo = pos;
  return saver.save(sale, pay, ctx);
}

inline bool tillSale(QSqlDatabase till, int book, const QString& pos, const QString& shop = QStringLiteral("01")) {
  return tillSaleSaved(till, book, pos, shop).ok;
}

}  // namespace zandor::test
