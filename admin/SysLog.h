#pragma once
// "系统新日志" and "系统旧日志": read-only views of the operation log with
// three ways of choosing rows and an export. Every typed value is bound.
#include <QDate>
#include <QString>
#include <QVariantList>

#include "foundation/RootForms.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

namespace zandor::admin {

struct LogFilter {
  QString operatorName;  // exact
  QString orderNo;       // contained
  QString opType;        // contained
  bool useStart = false;
  QDate start;
  bool useEnd = false;
  QDate end;  // the whole day counts
};

struct LogQuery {
  QString sql;
  QVariantList params;
};
// "左边直接条件查询": oldest first.
LogQuery DirectLogQuery(const LogFilter& f);
// "显示当天新日志&S": rows of `today`, newest first.
LogQuery TodayLogQuery(const QDate& today);

}  // namespace zandor::admin

class TFsyslog : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFsyslog(QWidget* parent = nullptr);

  QTableView* DBGrid1;
  QSqlQueryModel* Model;
  QCheckBox* cbxStart;
  QDateEdit* DateStart;
  QCheckBox* cbxEnd;
  QDateEdit* DateEnd;
  QLineEdit* EdtOperator;
  QLineEdit* EdtOrderNo;
  QLineEdit* EdtOpType;
  QPushButton* BtnToday;
  QPushButton* BtnDirect;
  QPushButton* BtnFind;
  QPushButton* BtnOld;
  QPushButton* BtnExcel;
  QPushButton* BtnClose;

  void BtnTodayClick();
  void BtnDirectClick();
  void BtnFindClick();
  void BtnOldClick();
  bool BtnExcelClick();

 private:
  bool runQuery(const zandor::admin::LogQuery& q);
};

class TFsyslogOld : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFsyslogOld(QWidget* parent = nullptr);

  QTableView* DBGrid1;
  QSqlQueryModel* Model;
  QPushButton* BtnShow;
  QPushButton* BtnExcel;
  QPushButton* BtnClose;

  void BtnShowClick();
};
