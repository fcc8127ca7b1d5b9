#pragma once
// A busy shop's year, the shape the benchmarks take with
// ZANDOR_BENCH_SHAPE=busy instead of their own default sizes:
// 1,000,000 books, 900,000 stock rows of which a third hold stock,
// 420,000 sales bills with 4,550,000 lines (one best seller on 332,000 of
// them), 1,000,000 receipt lines, 500 clients and 200,000 counted lines.
#include <QByteArray>
#include <QtGlobal>

namespace zandor::bench {

struct BusyYear {
  static constexpr int kBooks = 1000000;
  static constexpr int kStockRows = 900000;
  static constexpr int kSalesBills = 420000;
  static constexpr long long kSalesLines = 4550000;
  static constexpr int kBestSellerLines = 332000;
  static constexpr long long kReceiptLines = 1000000;
  static constexpr int kReceiptBills = 50000;
  static constexpr int kClients = 500;
  static constexpr int kCountedLines = 200000;
};

// Whether the benchmark runs at a busy shop's year.
inline bool busyYear() { return qgetenv("ZANDOR_BENCH_SHAPE") == QByteArrayLiteral("busy"); }

}  // namespace zandor::bench
