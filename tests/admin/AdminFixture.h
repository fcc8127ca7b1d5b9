#pragma once
// The administration tests' case: the bill rows, the administrator logged
// in with the program folder in the home folder, HOME below it too (so no
// backup of another day is found); and a saved other-in bill (book 1 × 3
// from supplier S1), made through its window.
#include <memory>

#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "tests/documents/BillFixture.h"

namespace zandor::test {

class AdminTestBase : public BillTestBase {
 protected:
  void startAdminSuite() {
    startSuite();
    qputenv("HOME", home_.path().toUtf8());
  }
  void startAdminCase() {
    startCase();
    logInAdmin(false);
    AppState().AppPath = home_.path() + "/";
  }
};

// The bill number, or empty when the save failed.
inline QString saveOtherInBill(int quantity = 3) {
  auto w = std::make_unique<TINV_BillInFrm>();
  w->show();
  startBill(*w, "S1");
  if (!w->AddBookLine(1, quantity)) return {};
  return saveBillNo(*w);
}

}  // namespace zandor::test
