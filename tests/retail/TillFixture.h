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

#include "app/Login.h"
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Settings.h"
#include "retail/RetailForms.h"
#include "retail/SAL_RetailFrm.h"
#include "tests/documents/BillFixture.h"

namespace zandor::test {

inline bool loginAs(const QString& id) {
  TLoginFrm f;
  f.show();
  f.EdtUser->setText(id);
  f.EdtPass->setText(QString());
  f.BtnOkClick();
  return f.result() == QDialog::Accepted;
}

inline void tillIni(const zandor::settings::Setting& s, const QString& value) { zandor::settings::setSettingText(s, value); }

// Books 1 (12.50), 2 (10.00, sub-barcode 6900000000001) and 3 (20.00, "HLM")
// with 10 in stock at purchase discount 0.6, and the member M1.
inline bool prepareTillFixture(const TestDatabase& db, const QString& printerFile) {
  bool ok = prepareBillFixture(db) &&
            db.exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, name_jp, store_no) "
                    "values (3, '9787333333333', '红楼梦', '人文', 20.00, 'HLM', '01')") &&
            db.exec("insert into bas_barcode (barcode, book_id) values ('6900000000001', 2)") &&
            db.exec("insert into bas_member (member_id, name, tel, cardcost, pass, memberkeepmoney, allowuse) "
                    "values ('M1', '张三', '13800000001', 0.9, crypt('123', gen_salt('bf')), 100, 1)");
  for (int book : {1, 2, 3})
    ok = ok && db.exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (?, 1, '01', 10, 0.6) "
                       "on conflict (book_id, lib_no, store_no) do update set lib = 10, discount = 0.6",
                       {book});
  for (const char* right : {"SAL_RETAIL_IN", "SAL_RETAIL_MODI", "RETAIL_DISC_EDIT"})
    ok = ok && db.exec("insert into sys_operatordetail (operator_id, yourright, cflag) values ('01', ?, 'Y') "
                       "on conflict (operator_id, yourright) do update set cflag = 'Y'",
                       {QString::fromLatin1(right)});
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

inline QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The world of one till test case: a home folder for the workstation file, a
// cloned database with the fixture above, a device file as receipt printer
// and a scripted message seam. Test classes derive from it and call these
// from their initTestCase/init/cleanup.
class TillTestBase : public QObject {
 protected:
  QTemporaryDir home_;
  TestDatabase* db_ = nullptr;
  ScriptedResponder* ui_ = nullptr;
  QString printer_;

  void startSuite() {
    QVERIFY(home_.isValid());
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    registerAppForms();
    registerRetailForms();
  }
  void startCase() {
    resetAppState();
    QFile::remove(home_.filePath("vavidiz.ini"));
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    printer_ = home_.filePath("lp0");
    QVERIFY(prepareTillFixture(*db_, printer_));
    ui_ = new ScriptedResponder;
  }
  void endCase() {
    closeTill();
    delete ui_;
    ui_ = nullptr;
    delete db_;
    db_ = nullptr;
  }
};

}  // namespace zandor::test
