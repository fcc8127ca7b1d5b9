#pragma once
// What the till's window tests share: log in, open the till from the main
// window, scan, enter a member; the books, the member M1 (password "123",
// discount 0.9, balance 100), the till rights of operator "01" and a device
// file as receipt printer.
#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/MainFrm.h"
#include "app/Startup.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Settings.h"
#include "retail/RetailForms.h"
#include "retail/SAL_RetailFrm.h"
#include "tests/documents/BillFixture.h"
#include "tests/support/LoginFixture.h"

namespace zandor::test {

inline void tillIni(const zandor::settings::Setting& s, const QString& value) { zandor::settings::setSettingText(s, value); }

// On top of the bill rows: books 1 (12.50), 2 (10.00, sub-barcode
// 6900000000001) and 3 (20.00, "HLM") with 10 in stock at purchase discount
// 0.6, and the member M1.
inline bool prepareTillFixture(const TestDatabase& db, const QString& printerFile) {
  bool ok = db.exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, name_jp, store_no) "
                    "values (3, '9787333333333', '红楼梦', '人文', 20.00, 'HLM', '01')") &&
            db.exec("insert into bas_barcode (barcode, book_id) values ('6900000000001', 2)") &&
            db.exec("insert into bas_member (member_id, name, tel, cardcost, pass, memberkeepmoney, allowuse) "
                    "values ('M1', '张三', '13800000001', 0.9, crypt('123', gen_salt('bf')), 100, 1)");
  for (int book : {1, 2, 3}) ok = ok && putInStock(db, book, 10);
  for (const char* right : {"SAL_RETAIL_IN", "SAL_RETAIL_MODI", "RETAIL_DISC_EDIT"})
    ok = ok && grantRight(db, "01", QString::fromLatin1(right));
  QFile::remove(printerFile);
  QFile f(printerFile);
  ok = ok && f.open(QIODevice::WriteOnly);
  f.close();
  tillIni(zandor::settings::TillDiscount, "1");
  tillIni(zandor::settings::PosNo, "1");
  tillIni(zandor::settings::RetailLib, "1");
  tillIni(zandor::settings::PrnPort, printerFile);
  tillIni(zandor::settings::PosMoney, "1");
  tillIni(zandor::settings::PosType, "0");
  return ok;
}

inline retail::TSAL_RetailFrm* openTill(std::unique_ptr<TMainFrm>& main) {
  if (!loginAs("01")) return nullptr;
  main.reset(StartMainWindow());
  QAction* a = main->action("SAL_Retail");
  if (!a || !a->isEnabled()) return nullptr;
  a->trigger();
  return qobject_cast<retail::TSAL_RetailFrm*>(FindForm("TSAL_RetailFrm"));
}

inline void closeTill() {
  if (QWidget* t = FindForm("TSAL_RetailFrm")) {
    t->setAttribute(Qt::WA_DeleteOnClose, false);
    delete t;
  }
}

inline void scan(retail::TSAL_RetailFrm* till, const QString& code) {
  till->EdtIsbn->setText(code);
  QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
}

inline void enterMember(retail::TSAL_RetailFrm* till, const QString& id, const QString& password) {
  till->edtMember->setText(id);
  QTest::keyClick(till->edtMember, Qt::Key_Return);
  till->edtPass->setText(password);
}

// The world of one till test case: the bill test case's world (home folder,
// cloned database, scripted message seam) with the till's rows above and a
// device file as receipt printer. Test classes derive from it and call these
// from their initTestCase/init/cleanup.
class TillTestBase : public BillTestBase {
 protected:
  QString printer_;

  void startSuite() {
    BillTestBase::startSuite();
    registerAppForms();
    registerRetailForms();
  }
  void startCase() {
    QFile::remove(home_.filePath("vavidiz.ini"));
    BillTestBase::startCase();
    printer_ = home_.filePath("lp0");
    QVERIFY(prepareTillFixture(*db_, printer_));
  }
  void endCase() {
    closeTill();
    BillTestBase::endCase();
  }
};

}  // namespace zandor::test
