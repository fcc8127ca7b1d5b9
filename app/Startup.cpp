#include "app/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QDialog>
#include <QLocale>
#include <QTranslator>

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
#include "foundation/Db.h"
#include "foundation/GridDisplay.h"
#include "foundation/Messages.h"
#include "inventory/InventoryForms.h"
#include "masterdata/MasterdataForms.h"
#include "purchasing/PurchasingForms.h"
#include "reports/ReportForms.h"
#include "retail/RetailForms.h"
#include "sales/SalesForms.h"

namespace {

// The few texts of Qt's file chooser that Qt's own Chinese catalogue (Qt 6.4,
// Debian) lacks: the type of a folder or a drive in its list.
class MissingQtTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    if (qstrcmp(source, "Folder") == 0) return QStringLiteral("文件夹");
    if (qstrcmp(source, "Drive") == 0) return QStringLiteral("驱动器");
    if (qstrcmp(source, "File") == 0) return QStringLiteral("文件");
    return {};
  }
};

}  // namespace

void SetUpChinese() {
  // Qt's own catalogue: the buttons, captions and columns of its standard
  // dialogs (file chooser, message box, colour and print dialogs)
  zandor::installChineseTranslations();
  QApplication::installTranslator(new MissingQtTexts(qApp));
  // What Qt takes from the default locale, such as the file chooser's type
  // names ("未知" for a file of unknown type), in Chinese; numbers keep
  // their plain form without group separators.
  QLocale chinese(QLocale::Chinese, QLocale::China);
  chinese.setNumberOptions(QLocale::OmitGroupSeparator);
  QLocale::setDefault(chinese);
}

bool ConnectAtStartup() {
  DM().SetConnectionDSN(QString::fromLatin1(kBusinessSet));
  QString error;
  if (DM().OpenConnection(&error)) return true;
  // The driver's own (English) text goes to the log; the operator is told
  // in the program's words and taken to the data-source dialog. A written
  // data source is tried at once, so the program goes on to the login.
  for (;;) {
    if (!error.isEmpty()) zandor::db::logError(QStringLiteral("connect"), error);
    ShowMsgBox(QStringLiteral("数据库未设好,现进入数据库设置页面！"), zandor::appTitle(), 2);
    TFpubODBC dlg;
    dlg.AcceptOnWrite = true;
    if (dlg.exec() != QDialog::Accepted) return false;
    error.clear();
    if (DM().OpenConnection(&error)) return true;
  }
}

TMainFrm* StartMainWindow() {
  auto* main = new TMainFrm;
  main->showMaximized();
  // The keyboard goes to the main window at once (the login dialog that had
  // it is gone), so F5, F6, ... work before the first click; without this a
  // desktop that does not hand focus to new windows leaves the keys nowhere.
  main->raise();
  main->activateWindow();
  main->openNavigation();
  return main;
}

QIcon ProgramIcon() {
  Q_INIT_RESOURCE(zandor);
  return QIcon(QStringLiteral(":/icons/zandor.svg"));
}

namespace {
// Whichever way the program ends, the connection goes before the
// application object does: the data module's lists release their results
// first, while the database driver is still loaded (the data module itself
// is freed only after QApplication, when the driver is gone).
struct ConnectionEnd {
  ~ConnectionEnd() { zandor::db::closeConnection(zandor::db::kMainConnection); }
};
}  // namespace

int RunProgram() {
  const ConnectionEnd end;
  zandor::setAppTitle(QStringLiteral("Zandor进销存5.2版(PostgreSQL)"));
  QApplication::setWindowIcon(ProgramIcon());
  // every grid, the connection dialog's and the pickers' too, shows the
  // program's dates and money
  zandor::installGridFormats();
  if (!ConnectAtStartup()) return 1;
  LoadStoreInfo();
  AppState().DSNName = QString::fromLatin1(kBusinessSet);
  registerAppForms();
  registerDocumentForms();
  registerMasterdataForms();
  registerPurchasingForms();
  registerSalesForms();
  registerInventoryForms();
  registerRetailForms();
  registerReportForms();
  registerAdminForms();
  zandor::documents::SetupPrinting();
  if (RunLoginWindow() != QDialog::Accepted || !AppState().LoginOK) return 0;
  StartMainWindow();
  return QApplication::exec();
}
