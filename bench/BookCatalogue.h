#pragma once
// The generated catalogue of the lookup benchmarks: `books` books made
// set-based (ISBN 978 + the id, a three-character title with "第<id>册",
// eight letters of initials), a sub-barcode "BC<id>" for every fourth book,
// and optionally a stock row of warehouse 1 per book. Triggers are off while
// it is made.
#include <QString>

#include "tests/support/TestSupport.h"

namespace zandor::bench {

inline bool generateCatalogue(const test::TestDatabase& db, int books, bool withStock) {
  return db.exec("select dis_tr()") &&
         db.exec(QStringLiteral(
             "insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, NAME_JP, PRICE, STORE_NO, BUILD_TIME) "
             "select g, '978' || lpad(g::text, 10, '0'), "
             "       chr((19968 + (g * 7919) % 20000)::int) || chr((19968 + (g * 104729) % 20000)::int) || "
             "       chr((19968 + (g * 1299709) % 20000)::int) || '第' || g || '册', "
             "       translate(upper(substr(md5(g::text), 1, 8)), '0123456789', 'GHJKLMNPQR'), "
             "       10 + g % 90, '01', timestamp '2000-01-01' + g * interval '1 minute' "
             "  from generate_series(1::bigint, %1) g").arg(books)) &&
         db.exec(QStringLiteral("insert into BAS_BARCODE (BOOK_ID, BARCODE) "
                                "select g, 'BC' || g from generate_series(1, %1, 4) g").arg(books)) &&
         (!withStock ||
          db.exec(QStringLiteral("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB) "
                                 "select g, 1, '01', g % 7 from generate_series(1, %1) g").arg(books))) &&
         db.exec("update PUB_MAXID set MAX_ID = (select max(BOOK_ID) from BAS_BOOKINFO) where CTYPE = 'BOOKINFO'") &&
         db.exec("select en_tr()") && db.exec("analyze BAS_BOOKINFO") && db.exec("analyze BAS_BARCODE") &&
         db.exec("analyze INV_LIBUP");
}

}  // namespace zandor::bench
