#pragma once
// The stock list "库存查询": one row per stock row (book, warehouse,
// department) with the book's catalogue data, filtered by the boxes of the
// filter panel, and the stock-side commands over the listed books. The
// statement and the commands' rules are in purchasing/StockList.h.
//
// Other windows reuse what is listed: ListedBookIds() (each listed book once,
// in list order) and Result() (every listed row with its fields).
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "foundation/RootForms.h"
#include "purchasing/StockList.h"
#include "reports/MDL_ReportFrm.h"

class TINV_LibListFrm : public TMDL_ReportFrm {
  Q_OBJECT
 public:
  explicit TINV_LibListFrm(QWidget* parent = nullptr);

  QList<long long> ListedBookIds() const;
  // The filter as the boxes hold it.
  zandor::purchasing::StockListFilter Filter() const;

  QLineEdit *edtBookInfo, *edtISBN, *edtAuthor, *EdtPrice, *edtDiscount;
  QLineEdit *edtLibFrom, *edtLibTo, *edtTotalFrom, *edtTotalTo, *edtDiscFrom, *edtDiscTo;
  QLineEdit *edtPriceFrom, *edtPriceTo, *edtIdFrom, *edtIdTo;
  QComboBox *cbxPublish, *cbxBusiClass, *cbxStoreNo, *cbxGoodsClass, *cbxLib, *cbxSort;
  QLabel *lblLibName, *lblClientName;
  QLineEdit *edtPosition, *wwDBDlgClient, *edtSelfNo;
  QPushButton* btnClient;
  QCheckBox *chkPubFrom, *chkPubTo, *chkBuildFrom, *chkBuildTo, *chkStsFrom, *chkStsTo, *cbxShortage;
  QDateEdit *dtPubFrom, *dtPubTo, *dtBuildFrom, *dtBuildTo, *dtStsFrom, *dtStsTo;

  QMenu *PrintMenu, *ExportMenu;
  QAction *N11, *N21, *N2, *ddt1, *NOutMachine, *NRegetDiscount, *acPosition, *acNoUse, *acClipNameShow;
  QToolButton *ToolButton4, *ToolBtnPosition, *ToolBtnNoUseBook, *ToolBtnNoUse, *ToolButton9, *ToolButton1,
      *ToolBtnClip, *ToolBtnReget;

 public slots:
  bool ToolBtnPrintClick() override;
  bool ToolBtnExportClick() override;
  bool N11Click() { return printLayout(QStringLiteral("库存报表"), true); }
  bool N21Click() { return printLayout(QStringLiteral("库存报表1"), true); }
  bool N2Click() { return printLayout(QStringLiteral("库存征订目录"), false); }
  bool ddt1Click();
  bool ToolButton4Click();
  bool NRegetDiscountClick();
  bool NOutMachineClick();
  bool acPositionExecute();
  bool acNoUseExecute();
  void ToolBtnNoUseClick();
  void ToolButton9Click();
  bool ToolButton1Click();
  void acClipNameShowExecute();
  Q_INVOKABLE void acCopyToClipExecute();
  Q_INVOKABLE void acCopyToClipSingleExecute();
  void cbxLibChange();
  void wwDBDlgClientCustomDlg();

 protected:
  void FormShow() override;
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("库存报表"); }
  QString ExportRight() const override { return QStringLiteral("INV_LIST_XLS"); }
  QString QueryErrorText() const override { return QStringLiteral("库存查询有错误，请重新查询!"); }
  void RowDoubleClicked(int row) override;

 private:
  bool printLayout(const QString& name, bool needsDiscountRight);
  long long currentBookId() const;  // 0 without a current row with a book
  void requery();
  void copyToClip(const QVector<int>& rows);
  zandor::reports::ReportStatement last_;
  // The warehouse the shown list was made with: the list's commands act on
  // it even when the box has been changed since.
  QString listedLib_;
};

// The shelf change dialog "更改货位号" over one stock row.
// 更改货位号 of a stock row no longer there.
inline const QString kShelfRowGone =
    QStringLiteral("这条库存已不存在（可能刚被合并或清除），货位号没有改动，请刷新后再改！");
// 更改货位号 of a row whose shelf another workstation changed since the list
// was made.
inline const QString kShelfChangedSince =
    QStringLiteral("这条库存的货位号已被其他人修改，没有改动，请刷新后再改！");

class TFINVPosition : public TRootNewFrm {
  Q_OBJECT
 public:
  TFINVPosition(long long bookId, int libNo, const QString& storeNo, const QString& oldPosition,
                QWidget* parent = nullptr);
  QLineEdit *edtOld, *edtNew;
  QPushButton *btnChange, *btnClose;
  bool Changed = false;
 public slots:
  bool btnChangeClick();

 private:
  long long bookId_;
  int libNo_;
  QString storeNo_;
  QString shown_;  // the shelf the list showed
};

void registerStockListForms();
