#pragma once
// The stock list's batch dialogs:
//   TFPriceSetInv_libup   "批量设定(库存)": the catalogue batch plus the
//                         shelf position of the listed stock rows
//   TFPriceSetInv_libup1  "单店折扣设置": discounts of one warehouse's
//                         stock rows
// The stock list hands over its rows' book ids and its warehouse box text
// (SetBooks) before exec().
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "masterdata/PriceSet.h"

class TFPriceSetInv_libup : public TFPriceSetBase {
  Q_OBJECT
 public:
  explicit TFPriceSetInv_libup(QWidget* parent = nullptr);
 public slots:
  bool btnINS_LIBClick();
  bool btnGetDiscountClick();
};

class TFPriceSetInv_libup1 : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFPriceSetInv_libup1(QWidget* parent = nullptr);
  void SetBooks(const QList<long long>& ids) { ids_ = ids; }
  // The stock list's warehouse number and name.
  void SetLib(const QString& libNo, const QString& libName);

  QComboBox* cbxLib;
  QLabel* lblLibName;
  QLineEdit *edtMemDiscount, *edtRetailDiscount, *edtSellDiscount;
  QCheckBox* cbxUseLocalDiscount;
  QPushButton *btnok, *btncancel, *btnINS_LIB;

 public slots:
  bool btnokClick();
  void btncancelClick() { reject(); }
  bool btnINS_LIBClick();
  void cbxLibChange();
  void cbxUseLocalDiscountClick();

 private:
  int chosenLib();  // raises when no warehouse is chosen
  QList<long long> ids_;
};

void registerPriceSetInvForms();
