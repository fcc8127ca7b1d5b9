#include "app/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QDialog>

#include "admin/PasswordChange.h"
#include "app/ConnectionDialogs.h"
#include "app/ConnectionSetup.h"
#include "app/Login.h"
#include "app/LoginService.h"
#include "app/MainFrm.h"
#include "documents/BillPrinting.h"
#include "documents/DocumentForms.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "masterdata/MasterdataForms.h"
#include "purchasing/PurchasingForms.h"
#include "reports/ReportForms.h"
#include "retail/RetailForms.h"
#include "sales/SalesForms.h"


bool ConnectAtStartup() {
  DM().SetConnectionDSN(QString::fromLatin1(kBusinessSet));
  QString error;
  if (DM().OpenConnection(&error)) return true;
  if (!error.isEmpty()) ShowError(error);
  ShowMsgBox(QStringLiteral("数据库未设好,现进入数据库设置页面！"), zandor::appTitle(), 2);
  TFpubODBC dlg;
  dlg.exec();
  return false;
}

TMainFrm* StartMainWindow() {
  auto* main = new TMainFrm;
  main->showMaximized();
  main->openNavigation();
  return main;
}

QIcon ProgramIcon() {
  Q_INIT_RESOURCE(zandor);
  return QIcon(QStringLiteral(":/icons/zandor.svg"));
}

int RunProgram() {
  zandor::setAppTitle(QStringLiteral("Zandor进销存5.2版(PostgreSQL)"));
  QApplication::setWindowIcon(ProgramIcon());
  if (!ConnectAtStartup()) return 1;
  LoadStoreInfo();
  AppState().DSNName = QString::fromLatin1(kBusinessSet);
  registerAppForms();
  registerDocumentForms();
  registerMasterdataForms();
  registerPurchasingForms();
  registerSalesForms();
  registerRetailForms();
  registerReportForms();
  registerAdminForms();
  zandor::documents::SetupPrinting();
  if (RunLoginWindow() != QDialog::Accepted || !AppState().LoginOK) return 0;
  StartMainWindow();
  return QApplication::exec();
}
