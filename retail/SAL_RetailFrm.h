#pragma once
// The retail till "零售单": one sale at a time in memory, rung up from one
// entry box (scan or type), with the member box, the unified quantity and
// discount, the stock alarm and a one-second clock. Enter on an empty entry
// box opens the payment dialog, which saves the sale. The till keeps the
// function keys while it is the active window.
#include <QAbstractTableModel>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <optional>

#include "documents/LineEntry.h"
#include "foundation/RootForms.h"
#include "foundation/Settings.h"
#include "retail/RetailPricing.h"
#include "retail/RetailSale.h"
#include "retail/RetailSaver.h"
#include "retail/SuspendedSales.h"

namespace zandor::retail {

// The till's lines in the grid: 序号, 条码, 单位, 商品名称, 作者, 零售价, 数量,
// 折扣, 金额, 实收金额. Quantity, discount and price are edited here; a typed
// price becomes a discount on the list price.
class RetailLinesModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Seq, Isbn, Publish, BookName, Author, Price, Number, Discount, MoneyM, MoneyS, ColumnCount };
  explicit RetailLinesModel(RetailSale* sale, QObject* parent = nullptr) : QAbstractTableModel(parent), sale_(sale) {}

  int rowCount(const QModelIndex& = QModelIndex()) const override { return static_cast<int>(sale_->lines.size()); }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return ColumnCount; }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Sets a line's discount through the checks (operator minimum, purchase
  // warning); false when refused (the line then has discount 1).
  bool setDiscount(int row, const Decimal& d);
  bool setNumber(int row, int n);
  void reset() {
    beginResetModel();
    endResetModel();
  }
  void appended() {
    beginInsertRows(QModelIndex(), rowCount() - 1, rowCount() - 1);
    endInsertRows();
  }

  bool priceEditable = true;  // PRICE and DISCOUNT need RETAIL_DISC_EDIT
  // Refusal text for a discount, or empty (the till's checks).
  std::function<QString(int row, const Decimal& d)> discountCheck;
  std::function<void(int row, const Decimal& d)> discountWarning;
  std::function<void(int row, int n)> numberChanged;
  std::function<void()> changed;
  // The book's list price as the catalogue has it now (a typed price is a
  // discount on it); the line's own price when not given.
  std::function<Decimal(long long bookId, const Decimal& linePrice)> listPrice;

 private:
  void rowChanged(int row);
  RetailSale* sale_;
};

class TPOS_Display;

class TSAL_RetailFrm : public TRootFrm {
  Q_OBJECT
 public:
  explicit TSAL_RetailFrm(QWidget* parent = nullptr);
  ~TSAL_RetailFrm() override;

  // --- what the payment dialog and other windows use --------------------------
  Q_INVOKABLE void NewBill();
  // Adds the current row of the book lookup list as a new line.
  Q_INVOKABLE bool ActAddDetailExecute();
  // The member password typed into the password box, checked in the database.
  bool CheckMemberPassword() const;

  // Parking: the header row and the in-memory copy of the lines to park.
  ParkedHeader acCopyMasterExecute() const;
  QList<RetailLine> acCopyExecute() const;
  // Appends one line taken back from a parked sale (no re-pricing; the
  // discount checks run); an empty member box or remark takes the parked one.
  void acCopyFromHangExecute(const RetailLine& parked, const ParkedHeader& header);
  // F2, F5 and the hand-over slip / receipt reprint window.
  void ShowSuspendedSales();
  void LockScreen();
  void ShowHandOver();

  // --- handlers ---------------------------------------------------------------
  void EdtIsbnEnter();
  void EdtJPEnter();
  void MemberEnter();
  bool SetMember(const QString& id);  // false: refused (message shown)
  void MemberExit();
  // What the save is told about this till (its code, clerk, warehouse).
  RetailSaveContext SaveContext() const;
  // False, with the message naming what is missing, while the till may not sell.
  bool MaySell();
  void PayEnter();
  void PayAllFromBalance();
  void ToggleBalanceUse();
  void OpenDrawer();
  void DeleteLines();
  void UnifyQuantity();
  void UnifyDiscount();
  void ShowLineStock();
  void ShowBookHistory();
  void NewBook();
  void ChoosePrinter();
  void FindBook();
  // Enter in the grid: the next editable column of the line, or the entry box.
  void NextEditableColumn();

  RetailSale Sale;
  RetailLinesModel* Lines = nullptr;
  int RetailLibNo = 1;
  QString Mode;
  QString CapturedMember;  // the member box at Enter, or "无"
  QString MemberName;
  Decimal MemberBalance;
  Decimal MemberPoints;
  QString LastBillNo;       // the last retail bill saved at this till
  bool SettingsRead = false;  // this opening read the till's settings to the end
  bool RoundWhole = false;  // lsjiao
  bool RoundHalf = false;   // lsjiao7to10
  bool NoStockAlarm = false;
  bool UsbMoneyBoxAtOpen = false;
  RetailPricingSettings PricingSettings;

  QLabel* lblHeading;
  QLabel* lblHint;  // why the header is empty (till settings missing)
  QLineEdit* EdtIsbn;
  QLineEdit* EdtJP;
  QTableView* DBGridEh1;
  QLineEdit* edtMember;
  QLineEdit* edtPass;
  QLabel* lblMemName;
  QLabel* lblMemPoints;
  QLabel* lblMemBalance;
  QLabel* lblTotal;
  QLabel* lblGridFooter;  // 合计： titles, quantity, average discount, amounts
  QLineEdit* edtNumber;
  QLineEdit* edtDiscount;
  QCheckBox* cbxDiscount;
  QCheckBox* cbxJump;
  QCheckBox* cbxMulti;
  QLabel* lblBalanceUse;
  QLabel* lblDate;
  QLineEdit* edtOperator;
  QLineEdit* edtPosNo;
  QLineEdit* edtLibNo;
  QLineEdit* edtRemark;
  QLabel* lblLastChange;
  QLineEdit* edtLastChange;
  QLabel* lblStock;
  QLabel* lblStatus;
  QPushButton* btnDelete;
  QPushButton* btnBalance;
  QPushButton* btnClose;
  QPushButton* btnPrinter;
  QPushButton* btnFind;
  QPushButton* btnHandOver;
  QTimer* Clock;

  // lowcost is read at every check that depends on it (the purchase
  // discount warning), so a change in the settings window holds for the till
  // that is already open; the rules that do not depend on it leave the
  // workstation file unread (`withLowCost` false).
  RetailPricing Pricing(bool withLowCost = true) const {
    RetailPricingSettings s = PricingSettings;
    if (withLowCost) s.lowCost = IsLowCostAllowed();
    return RetailPricing(s);
  }
  std::optional<Decimal> UnifiedDiscount() const;
  void refreshTotals();
  QString gridFooterText() const;
  // A price cell was clicked: the price may only be left with Enter.
  bool PriceClicked = false;
  // The payment dialog of the sale under way (for tests and Alt+C).
  QWidget* PaymentDialog = nullptr;

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildUi();
  void addActions();
  void readSettings();
  void lookup(const QString& text);
  // A scanned code's books in one kept statement with what the line and the
  // stock display need; a single book is added at once. 0: no book, 1: added,
  // 2: several (the chooser's list is then opened), -1: the statement failed.
  int addScanned(const zandor::documents::BookQuery& q);
  // Adds a book from a row of the book list or of the scan's statement (with
  // the named member's discount rules when it read them).
  bool addBook(const std::function<QVariant(const QString& field)>& field,
               const std::optional<MemberRules>& memberRules = std::nullopt);
  void showChooser();
  void focusAfterAdd();
  // Appends a line, its discount through the discount checks; its row.
  int appendLine(RetailLine l);
  // False (with the message) when the operator may not name a member.
  bool memberChoiceAllowed(const QString& typed);
  // The member box's text has passed SetMember (run now when it changed).
  bool memberSettled();
  void gridCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
  void gridFocusLeft(QWidget* now);
  bool revertingColumn_ = false;
  QMetaObject::Connection focusWatch_;
  int selRow_ = 0;
  // What the scan read with the book besides its line: the stock shown and
  // the purchase discount, used for the new line instead of reading again.
  struct ReadBook {
    long long bookId = 0;
    QVariant here, total, libs;
    QVariant purchaseDiscount;
  };
  std::optional<ReadBook> readBook_;
  // the shop's ISBN form for scanned codes, read once per opening
  bool useIsbn13_ = true;
  QString previousMember_;
  QString refusedParkedMember_;  // a parked member refused during this sale's recall
  bool haveNarrowing_ = false;
  zandor::documents::BookQuery narrowing_;
};

}  // namespace zandor::retail

using zandor::retail::TSAL_RetailFrm;
