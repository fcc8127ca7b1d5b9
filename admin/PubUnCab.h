#pragma once
// "数据还原": archived goods receipts and sales of one kind take their live
// bill kind back. Operator "01" with the execution password; one bulk step
// (the batch lock, the rules on), success after the commit.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "foundation/Decimal.h"
#include "foundation/RootForms.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace zandor::admin {

struct UnCabKind {
  QString caption;
  QString table;
  QString archived;  // CTYPE of the archived bill
  QString live;      // CTYPE it gets back
};
const QList<UnCabKind>& unCabKinds();

struct UnCabFilter {
  std::optional<QDate> from, to;  // `to` included
  std::optional<Decimal> minM, maxM, minS, maxS;
};

// This site's archived bills of the kind the filter matches (another
// site's with `otherSites`: they are restored only at their own site), or -1.
int CountArchived(int kind, const UnCabFilter& f, bool otherSites = false);
// Restores them on `db` (invalid: the main connection); the number this
// run restored, or -1 when nothing was written (`error` then says why when
// the step gave up on deadlocks or its commit failed).
int RestoreArchived(int kind, const UnCabFilter& f, QSqlDatabase db = {}, QString* error = nullptr);

}  // namespace zandor::admin

class TFpubunCab : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFpubunCab(QWidget* parent = nullptr);

  QButtonGroup* RadioBillName;
  QCheckBox* FromDateCheck;
  QDateEdit* DatePicker1;
  QCheckBox* ToDateCheck;
  QDateEdit* DatePicker2;
  QLineEdit* EdtMinMoney_m;
  QLineEdit* EdtMaxMoney_m;
  QLineEdit* EdtMinMoney_s;
  QLineEdit* EdtMaxMoney_s;
  QLineEdit* EdtPass;
  QPushButton* btnUnCab;

  void btnUnCabClick();
};
