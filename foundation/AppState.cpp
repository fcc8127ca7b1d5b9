/*
 * Holds the program-wide state and two tables keyed by window class. Each lives in a
 * function-local static, built on first use, so start-up order between source files does not
 * matter.
 */
#include "foundation/AppState.h"

namespace {
QHash<QString, QString>& openBills() {
  static QHash<QString, QString> h;
  return h;
}
QHash<QString, QString>& recordKeys() {
  static QHash<QString, QString> h;
  return h;
}
}  // namespace

TAppState& AppState() {
  static TAppState s;
  return s;
}

// A second request for the same window replaces the first if that was not yet taken.
void RequestOpenBill(const QString& windowClass, const QString& billNo) { openBills().insert(windowClass, billNo); }

std::optional<QString> TakeOpenBill(const QString& windowClass) {
  auto it = openBills().find(windowClass);
  if (it == openBills().end()) return std::nullopt;
  // Copied out first, because erasing invalidates the iterator.
  QString no = *it;
  openBills().erase(it);
  return no;
}

bool HasOpenBillRequest(const QString& windowClass) { return openBills().contains(windowClass); }

void SetRecordKey(const QString& windowClass, const QString& key) { recordKeys().insert(windowClass, key); }
// A window with no key set gets a null string.
QString RecordKey(const QString& windowClass) { return recordKeys().value(windowClass); }
