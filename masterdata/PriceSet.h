#pragma once
// The batch dialogs over a list of books another window shows:
//   TFPriceSetBase   the inputs and the save shared by the three save
//                    dialogs (the rules are in BookBatch.h)
//   TFPriceSet       "批量设定", from the book window's list
//   TFpricesetZXbook "批量停用(滞销书)", from the slow-seller analysis
// The stock list's two dialogs derive from the base in purchasing/.
//
// The caller hands over the listed books before exec(): either
// SetBooks(ids, libNo), or the properties "BookIds" (a list of book ids) and
// "LibNo" (the caller's warehouse box text, "" for every warehouse) — the
// way a window of a higher layer does it through the registry.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "foundation/RootForms.h"
#include "masterdata/BookBatch.h"

class TFPriceSetBase : public TRootNewFrm {
  Q_OBJECT
  Q_PROPERTY(QVariantList BookIds READ BookIdsProperty WRITE SetBookIdsProperty)
  Q_PROPERTY(QString LibNo MEMBER LibNo)
 public:
  enum class Kind { Catalogue, Stock, SlowSeller };
  TFPriceSetBase(Kind kind, QWidget* parent);

  Q_INVOKABLE void SetBooks(const QList<long long>& ids, const QString& libNo = QString());
  // The listed books, read when a command runs (the book window's list may
  // be re-queried while the dialog is open only through its own close).
  void SetBookSource(std::function<QList<long long>()> source) { source_ = std::move(source); }
  QList<long long> BookIds() const;
  QString LibNo;

  QLineEdit *edtMemDiscount, *edtRetailDiscount, *edtSellDiscount, *edtLibLow;
  QComboBox *cbxBusiClass, *cbxGoodsClass, *cbxIsbnClass;
  QCheckBox *chkNoUse, *chkUse;
  QLineEdit *edtHireFee, *edtRenewFee, *edtRenewFactor, *edtHireDays;
  QCheckBox *chkIsbnUpper, *chkIsbn13To10, *chkIsbn10To13;
  QCheckBox *chkRePublish = nullptr, *chkInPrice = nullptr, *chkReJp = nullptr;
  QLineEdit* edtLibPosition = nullptr;  // 新货位号 (stock-side dialogs)
  QPushButton *btnSave, *btnClose;
  QHBoxLayout* ButtonLayout;

 public slots:
  bool btnSaveClick();
  void btnCloseClick() { reject(); }
  bool btnRePubDateClick();

 protected:
  // Reads the boxes into a batch; a refused value raises its message on
  // its box.
  zandor::masterdata::BookBatch ReadBatch();
  QPushButton* AddButton(const QString& caption, const char* name);
  QGridLayout* Grid;

 private:
  QVariantList BookIdsProperty() const;
  void SetBookIdsProperty(const QVariantList& ids);
  Kind kind_;
  QList<long long> ids_;
  std::function<QList<long long>()> source_;
};

class TFPriceSet : public TFPriceSetBase {
  Q_OBJECT
 public:
  explicit TFPriceSet(QWidget* parent = nullptr);
  QCheckBox* cbxJoinByNamePrice;  // 书名和价格相同就合并

 public slots:
  bool btnINS_LIBClick();
  bool BitBtn1Click();
  bool btnGetClientClick();
  bool btnGetDiscountClick();
  bool btnchangeISBNClick();
  bool btnJoinClick();
};

class TFpricesetZXbook : public TFPriceSetBase {
  Q_OBJECT
 public:
  explicit TFpricesetZXbook(QWidget* parent = nullptr);
};

// Registers TFPriceSet and TFpricesetZXbook by class name.
void registerPriceSetForms();
