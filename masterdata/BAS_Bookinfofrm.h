#pragma once
// The book window: the catalogue kept through the master-data cycle, with
// the book's defaults, duplicate test, pinyin initials, derived prices and
// discounts, picture, sub-barcodes, copy-previous and the push of a changed
// list price into existing bills.
//
// Other windows reach it by class name through the form registry: they open
// it on one book with SetRecordKey("TBAS_Bookinfofrm", bookId), or start a
// new book in it by invoking the slot acInsertExecute() (or InsertWithKey(),
// which also puts the typed code into the ISBN box).
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTabWidget>

#include "foundation/Decimal.h"
#include "foundation/MDL_BasFrm.h"

class TBAS_Bookinfofrm : public TMDL_BasFrm {
  Q_OBJECT

 public:
  explicit TBAS_Bookinfofrm(QWidget* parent = nullptr);

  // The id of the book last added in this window (0 when none).
  long long LastAddedId() const { return lastAdded_; }
  // The ids of every book the list shows (the batch dialog's rows).
  QList<long long> ListedIds() const;
  bool Adding() const { return adding_; }

 public slots:
  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  void asCancelDSExecute() override;
  void acRefreshExecute() override;
  void acExcelExecute() override;
  void acPrintExecute() override;
  // Starts a new book with `key` (what the operator typed elsewhere) in the
  // ISBN box, focused and selected.
  void InsertWithKey(const QString& key);
  // 批量设定&W: the batch dialog over the listed books (browse state only).
  void ToolBtnPriceSetClick();
  // 书目接口: the catalogue exchange dialog (hidden command)
  bool ToolButton17Click();

  void N2Click();
  void cbxorderChange();
  void btnShowAllClick();
  void btnCopyPriorClick();
  void btnGetDiscountClick();
  void btnShowmessgaeClick();
  void btnUppriceClick();
  void btnbarcodeClick();
  void BtnCopyImageClick();
  void BtnClearImageClick();
  void wwDBDlgClientCustomDlg();
  void btnClient_id_strClick();
  // Enter in one of the four price boxes: 1 wholesale, 2 retail, 3 member,
  // 4 purchase.
  void DBNumCalKeyDown(int which);

 public:
  QTabWidget* PageControl1;
  QLineEdit* DBEdtISBN;
  QLineEdit* DBEdtBookName;
  QLineEdit* DBEdtPrice;
  QComboBox* DBcbxPublish;
  QComboBox* DBcbxGoodsClass;
  QComboBox* DBcbxBusiClass;
  QLineEdit* DBEdtIsbnClass;
  QLineEdit* DBEdtAuthor;
  QLineEdit* DBEdtPublishDate;
  QLineEdit* DBEdtSelfNo;
  QLineEdit* DBEdtSellDiscount;
  QLineEdit* DBEdtSellPrice;
  QLineEdit* DBEdtRetailPrice;
  QLineEdit* DBEdtInPrice;
  QLineEdit* DBNumCal1;
  QLineEdit* DBNumCal2;
  QLineEdit* DBNumCal3;
  QLineEdit* DBNumCal4;
  QComboBox* cbxOldLevel;
  QLineEdit* wwDBDlgClient;
  QPushButton* btnClient;
  QLineEdit* DBEdtRemark;
  QLineEdit* DBEdtClientIdStr;
  QPlainTextEdit* DBMemoBrief;
  QLabel* DBImage1;
  QComboBox* cbxorder;
  QPushButton* btnShowAll;
  QPushButton* btnCopyPrior;
  QPushButton* btnGetDiscount;
  QPushButton* btnShowmessgae;
  QPushButton* btnUpprice;
  QPushButton* btnbarcode;
  QPushButton* BtnCopyImage;
  QPushButton* BtnClearImage;
  QSqlTableModel* btQryBillNo;
  // The print drop-down: 书目预览, 条码 (barcode labels), 资料合并.
  QMenu* PrintMenu;
  QAction* N1;
  QAction* N2;
  QAction* N1Basbookinfo;
  QAction* acPriceSet;
  QAction* ToolButton17;
  QTableView* gridBarcode;
  QPushButton* bcAdd;
  QPushButton* bcDel;
  QPushButton* bcPost;
  QPushButton* bcCancel;

 protected:
  void FormShow() override;
  bool CheckData() override;
  bool BeforePost(QVariantMap& record) override;
  bool AfterPost(QSqlDatabase db, const QVariantMap& record) override;
  QStringList ServerTimeFields(bool inserting) const override;
  void RecordShown() override;
  bool FormCloseQuery() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPanel();
  void buildPrintMenu();
  void fillDictionaries();
  QLineEdit* addEdit(QWidget* page, class QGridLayout* grid, int row, int col, const QString& caption,
                     const QString& field);
  void showImage();
  bool refuseWhileEditing();
  // 增加: true when a new book was started.
  bool startNewBook();
  // The sub-barcode grid, saved by its own 保存 apart from the book.
  void takeTypedCodes();
  bool codesPending();
  // True when every typed code was written (a refusal is shown).
  bool saveCodes();
  // "是否保存数据？" before typed codes would go: 是 saves them (with the
  // book's edit too when `withBook`), 否 drops them (and the edit), 取消
  // keeps everything; true when the window may go on.
  bool askAboutCodes(bool withBook);

  bool showCost_ = true;
  bool adding_ = false;
  bool pushPrice_ = false;
  long long lastAdded_ = 0;
  long long editBookId_ = 0;
  // the book whose sub-barcodes the grid holds (0: none loaded)
  long long barcodeBook_ = 0;
  QVariant editPrice_;
  QString editInPrice_;
};
