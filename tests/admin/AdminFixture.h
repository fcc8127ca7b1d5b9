#pragma once
// A saved other-in bill (book 1 × 3 from supplier S1), made through its
// window; returns the bill number or empty when the save failed.
#include <memory>

#include "documents/INV_BillInFrm.h"
#include "tests/documents/BillFixture.h"

namespace zandor::test {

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
