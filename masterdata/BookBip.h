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
  QPushButton* btnPrior;  // 上一页
  QPushButton* btnNext;   // 下一页
  // The reference catalogue may hold millions of titles: a page holds
  // this many, read in book-id order.
  int PageRows = 500;

  QString SQL = QStringLiteral("select * from bas_bookbip");

  bool BitBtn1Click();
  bool BitBtn3Click();
  bool btnFindClick();
  void BitBtn2Click();
  bool btnAdoptClick();
  // Opens the current tab's list with `where` (empty: all rows) at its
  // first page.
  bool OpenPage(const QString& where, const QVariantList& params);
  bool NextPage();
  bool PriorPage();

 private:
  // A tab's list: its condition and where each page shown so far starts.
  struct Listing {
    QString where;
    QVariantList params;
    QList<long long> starts;  // book id each page begins after
    bool more = false;        // a page follows the shown one
  };
  bool showPage(int tab, long long after);
  void updatePaging();
  QSqlQueryModel* model1_;
  QSqlQueryModel* model2_;
  Listing listing_[2];
};
