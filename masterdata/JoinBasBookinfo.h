#pragma once
// The merge dialog "资料合并" and its two finders. The dialog shows one of
// three panels, chosen by its caller before exec() (SetPanel, or the
// property "Panel": 0 books, 1 clients, 2 suppliers); the rules are in
// RecordMerge.h.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QStackedWidget>
#include <QTableView>

#include "foundation/RootForms.h"
#include "masterdata/RecordMerge.h"

class TFpubJoinBasBookinfo : public TRootNewFrm {
  Q_OBJECT
  Q_PROPERTY(int Panel READ Panel WRITE SetPanel)
 public:
  explicit TFpubJoinBasBookinfo(QWidget* parent = nullptr);

  int Panel() const { return pages_->currentIndex(); }
  Q_INVOKABLE void SetPanel(int panel);

  // books
  QLineEdit *edtOldBook, *edtNewBook;
  QLabel *lblOldBook, *lblNewBook;
  QPushButton *btnFindold, *btnFindNew, *btnJoinBookinfo;
  // clients
  QLineEdit *edtOldClient, *edtNewClient;
  QLabel *lblOldClient, *lblNewClient;
  QPushButton *btnFindClinetold, *btnFindClinetNew, *BtnJoinClient;
  // suppliers
  QLineEdit *edtOldProvide, *edtNewProvide;
  QLabel *lblOldProvide, *lblNewProvide;
  QPushButton *BitBtn2, *BitBtn3, *BtnJoinProvide;

 public slots:
  bool btnJoinBookinfoClick();
  bool BtnJoinClientClick();
  bool BtnJoinProvideClick();
  void btnFindoldClick() { findBook(edtOldBook, lblOldBook); }
  void btnFindNewClick() { findBook(edtNewBook, lblNewBook); }
  void btnFindClinetoldClick() { findPartner(false, edtOldClient, lblOldClient); }
  void btnFindClinetNewClick() { findPartner(false, edtNewClient, lblNewClient); }
  void BitBtn2Click() { findPartner(true, edtOldProvide, lblOldProvide); }
  void BitBtn3Click() { findPartner(true, edtNewProvide, lblNewProvide); }

 private:
  bool join(zandor::masterdata::MergeKind kind, QLineEdit* oldBox, QLineEdit* newBox, const char* ownerClass);
  void findBook(QLineEdit* target, QLabel* beside);
  void findPartner(bool supplier, QLineEdit* target, QLabel* beside);
  QStackedWidget* pages_;
};

// Shared shape of the two finders: search boxes, 查询, a grid of at most a
// hundred rows, 选中返回 and 取消返回.
class TFpubJoinFind : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFpubJoinFind(QWidget* parent);
  QTableView* grid;
  QSqlQueryModel* model;
  QPushButton *btnQuery, *btnSelbook, *btnClose;
  // What 选中返回 took: the key and its "*"-joined description.
  QString SelectedKey, SelectedText;

 public slots:
  virtual bool btnQueryClick() = 0;
  bool btnSelbookClick();

 protected:
  QLineEdit* AddBox(const QString& caption, const char* name);
  bool RunQuery(const QString& sql, const QVariantList& params);
  virtual void Describe(int row) = 0;
  class QFormLayout* Boxes;
};

class TFpubJoinBook1 : public TFpubJoinFind {
  Q_OBJECT
 public:
  explicit TFpubJoinBook1(QWidget* parent = nullptr);
  QLineEdit *edtClient, *edtISBN, *edtBookName, *edtPrice, *edtAuthor, *edtPublish, *edtSelfNo;
 public slots:
  bool btnQueryClick() override;
 protected:
  void Describe(int row) override;
};

class TFpubJoinClient : public TFpubJoinFind {
  Q_OBJECT
 public:
  // `table` is bas_client or bas_provide.
  TFpubJoinClient(bool supplier, QWidget* parent = nullptr);
  QLineEdit *edtCode, *edtName, *edtJp, *edtPhone;
 public slots:
  bool btnQueryClick() override;
 protected:
  void Describe(int row) override;
 private:
  bool supplier_;
};

void registerJoinForms();
