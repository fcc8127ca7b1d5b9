#pragma once
// The reference catalogue viewer: BAS_BOOKBIP browsed, counted and searched.
#include <QString>
#include <QVariantList>

#include "foundation/RootForms.h"

class QLabel;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;

class TFPubViewBookBip : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFPubViewBookBip(QWidget* parent = nullptr);
  ~TFPubViewBookBip() override;

  QTabWidget* PageControl1;
  QTableView* DBGrid1;  // 外部文件书目库
  QTableView* DBGrid2;  // 数据库内部书目库
  QPushButton* BitBtn1;
  QPushButton* BitBtn3;
  QPushButton* btnFind;
  QPushButton* BitBtn2;
  QPushButton* btnAdopt;  // 加入本店书目
  QLabel* LabCount;
  QLabel* LabFooter;

  QString SQL = QStringLiteral("select * from bas_bookbip");

  bool BitBtn1Click();
  bool BitBtn3Click();
  bool btnFindClick();
  void BitBtn2Click();
  bool btnAdoptClick();
  // Opens the current page's list with `where` (empty: all rows).
  bool OpenPage(const QString& where, const QVariantList& params);

 private:
  QSqlQueryModel* model1_;
  QSqlQueryModel* model2_;
};
