#pragma once
// A saved other-in bill (book 1 × 3 from supplier S1), made through its
// window; returns the bill number or empty when the save failed.
#include <QTemporaryDir>
#include <memory>

#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "tests/documents/BillFixture.h"

namespace zandor::test {

// One test case's database with the bill rows, the administrator logged in
// and the program folder in `home`; the dialogs answered by a script.
struct AdminCase {
  TestDatabase* db = nullptr;
  ScriptedResponder* ui = nullptr;

  bool start(const QTemporaryDir& home) {
    resetAppState();
    db = new TestDatabase;
    if (!db->ok() || !prepareBillFixture(*db)) return false;
    testContext("01");
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().AppPath = home.path() + "/";
    ui = new ScriptedResponder;
    return true;
  }
  void stop() {
    delete ui;
    delete db;
    ui = nullptr;
    db = nullptr;
  }
};

inline QString saveOtherInBill(int quantity = 3) {
  auto w = std::make_unique<TINV_BillInFrm>();
  w->show();
  w->acInsert->trigger();
  w->wwDBProvide->setText("S1");
  Q_EMIT w->wwDBProvide->editingFinished();
  if (!w->AddBookLine(1, quantity) || !w->acSaveExecute()) return {};
  return w->CurBillNo;
}

}  // namespace zandor::test
