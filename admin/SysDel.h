#pragma once
// "系统数据整理": deletes the bills of one kind (or log rows) by dates, number
// and partner, or the bills of every kind and the log by dates. Reserved to
// operator "01" behind the execution passwords; a bill is deleted with its
// lines in one transaction whose rules are off (stock and accounts are not
// moved), and success is said only after the commit.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "foundation/PartyKind.h"
#include "foundation/RootForms.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zandor::admin {

struct CleanupKind {
  QString caption;
  QString table;      // header table
  QString condition;  // fixed condition of the kind
  QString dateColumn;
  QString numberColumn;
  enum class Check { None, Quantity, Amount } check = Check::None;
  QString partnerColumn;  // empty: the kind has no partner
  PartyKind picker = PartyKind::None;
  QString lines;  // line table deleted with the headers, empty for none
};
// The 14 kinds of the radio list, in its order.
const QList<CleanupKind>& cleanupKinds();

struct CleanupFilter {
  std::optional<QDate> from, to;  // `to` included
  QString number;
  QString partner;
};

struct CleanupResult {
  bool ok = false;
  QString message;  // refusal or failure
  int headers = 0;
  int lines = 0;
  int settled = 0;  // settlement lines that named a deleted bill
};

// Headers of the kind the filter matches (for the confirmation).
int CountCleanup(int kind, const CleanupFilter& f);
// The refusal of a bill deleted by number while its quantity (or amount)
// total is not 0, else empty.
QString CleanupCheck(int kind, const CleanupFilter& f);
// What the matching bills still carry (unpaid amounts, open order lines,
// books on them), one text each; empty when nothing.
QStringList CleanupCarries(int kind, const CleanupFilter& f);
QStringList CleanupCarriesAll(std::optional<QDate> from, std::optional<QDate> to);
// Deletes the matching headers of the kind with their lines and the
// settlement lines that name them; a bill deleted by number is checked
// again inside the transaction, locked.
CleanupResult DeleteCleanup(int kind, const CleanupFilter& f);
// Headers of every kind and log rows dated in the range.
int CountCleanupAll(std::optional<QDate> from, std::optional<QDate> to);
CleanupResult DeleteCleanupAll(std::optional<QDate> from, std::optional<QDate> to);

}  // namespace zandor::admin

class TFSysDel : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFSysDel(QWidget* parent = nullptr);

  QButtonGroup* RadioBillName;
  QCheckBox* FromDateCheck;
  QDateEdit* dtBegin;
  QCheckBox* ToDateCheck;
  QDateEdit* dtEnd;
  QLineEdit* edtBillno;
  QLineEdit* wwDBDlgClient;
  QLabel* DBClientTxt;
  QPushButton* btnClient;
  QLineEdit* EdtPass;
  QPushButton* btnDelete;
  QPushButton* btnDeleteAll;
  QPushButton* btnBackup;

  void btnDeleteClick();
  void btnDeleteAllClick();
  void btnClientClick();

 private:
  zandor::admin::CleanupFilter filter() const;
  bool allowed(const char* passwordKey);
};
