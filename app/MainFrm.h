#pragma once
// The main window: the multi-document frame, its menus, the status bar and
// the action table, the program's command vocabulary. Every business window
// is opened from here by class name through the window registry, after the
// action's guard (stocktake warning, right code, administrator test).
#include <QHash>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QTimer;

class TMainFrm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainFrm(QWidget* parent = nullptr);
  ~TMainFrm() override;

  QMdiArea* mdiArea() const { return mdi_; }
  // The action of that name (e.g. "Sal_Sell"), or nullptr.
  QAction* action(const QString& name) const { return actions_.value(name); }
  QStringList actionNames() const { return actionOrder_; }
  // Status-bar panel texts 0..3 (operator, account set, database, clock);
  // the shop's panel before them.
  QString panelText(int i) const;
  QString shopPanelText() const;

  // The busy bar in the status bar while long work runs.
  void ShowBusy();
  void HideBusy();
  bool isBusyShown() const;

  // Enables each window-opening action whose window class is registered.
  void refreshActionStates();
  // Opens the navigation window (the first, maximised child window).
  void openNavigation();
  // Re-login (acLogin).
  void acLoginExecute();
  // 全部关闭: every child window but the navigation board, which stays as
  // the way to the next command.
  void WindowCloseAll();
  // Closes every child window (but the navigation board when it is kept)
  // through its own close question; false when one of them stays open.
  bool CloseChildren(bool keepNavigation = false);

 protected:
  void closeEvent(QCloseEvent* e) override;

 public:
  struct Def;  // one row of the action table

 private:
  static const Def* actionTable(int* count);
  void buildActions();
  void buildMenus();
  void buildStatusBar();
  void run(const Def& d);
  void openChild(const QString& cls);
  void openModal(const QString& cls, const std::function<void(QWidget*)>& prepare = {});
  void openBackup(const QString& mode);
  void tile(bool horizontal);
  void onSubWindowActivated(QMdiSubWindow* w);
  void updatePanels(bool afterRelogin = false);
  void showShop();
  void endProgram();

  QMdiArea* mdi_ = nullptr;
  QHash<QString, QAction*> actions_;
  QStringList actionOrder_;
  QHash<QAction*, QString> windowClassOf_;  // actions that open a registered window
  QHash<QAction*, QKeySequence> fkeyShortcut_;
  QLabel* panels_[4] = {};
  QLabel* shopPanel_ = nullptr;  // which shop of a chain this is
  QProgressBar* busy_ = nullptr;
  QTimer* clock_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  bool closingForGood_ = false;
};

// The running main window (empty before login and after it closed).
extern QPointer<TMainFrm> MainFrm;

// Registers the windows of this folder (navigation window) with the registry.
void registerAppForms();
