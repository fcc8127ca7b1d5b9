#pragma once
// The party pickers: small modal dialogs that list clients, suppliers,
// publishers or members, narrow the list by code, name (or initials) and
// phone, and hand the chosen row back to the window that opened them.
//
// The list rules live in PartyFinder (plain C++, every value bound, `like`
// patterns escaped); TMDL_Find and its descendants only show them.
//
// Callers use PickParty(): it returns the picked code and name, or nothing
// when the operator left the dialog with Escape or the close box. The
// dialogs are also registered by class name (registerPickerForms) for
// windows that create them through the registry; those read the properties
// "SelectedCode" and "SelectedName" after exec() returned Accepted.
#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

#include "foundation/PartyKind.h"
#include "foundation/QueryCondition.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSqlQueryModel;
class QTableView;

namespace zandor {


struct PartyPick {
  QString code;  // CLIENT_NO, PUB_NO or MEMBER_ID
  QString name;
};

struct PartyColumn {
  QString field;
  QString title;
};

struct PartyStatement {
  QString sql;
  QVariantList params;
};

// Which filter box a search comes from.
enum class PartyBox { Code, Name, Phone };

class PartyFinder {
 public:
  // hideContact: the contact column of clients and suppliers is left out
  // of every statement (operators holding PHONE_KHGYS must not see it).
  explicit PartyFinder(PartyKind kind, bool hideContact = false);
  // With hideContact taken from the logged-in operator's rights.
  static PartyFinder forOperator(PartyKind kind);

  PartyKind kind() const { return kind_; }
  QString caption() const;
  QString table() const;
  QString codeField() const;
  bool hasInitials() const { return kind_ == PartyKind::Client || kind_ == PartyKind::Supplier; }
  bool hasPhone() const { return kind_ == PartyKind::Member; }
  // The shown columns; the statements return them first (code, name, ...),
  // followed by the helper columns the searches read (initials).
  const QList<PartyColumn>& columns() const { return columns_; }
  // The columns an incremental search by that box compares, in order.
  QStringList searchFields(PartyBox box) const;

  // No rows, only the columns (for the condition dialog's field list).
  PartyStatement shape() const;
  // The list when the dialog opens (members: the first ten).
  PartyStatement opening() const;
  // The filter boxes' query: every non-empty box narrows by containment
  // (members: at most one hundred rows).
  PartyStatement filtered(const QString& code, const QString& name, const QString& phone) const;
  // The rows whose field of that box begins with `text` (any case).
  PartyStatement startingWith(PartyBox box, const QString& text) const;
  // The rows matching a condition of the condition query dialog.
  PartyStatement matching(const QueryCondition& condition) const;

 private:
  QString select() const;
  QString baseWhere() const;
  PartyStatement finish(QString where, QVariantList params, int limit) const;

  PartyKind kind_;
  QList<PartyColumn> columns_;
  QStringList helperFields_;
};

// Opens the picker of that kind modally. `typedText` (what the operator
// typed into the party box) goes into the code box, or into the name box
// when no code begins with it. nullopt when nothing was picked.
std::optional<PartyPick> PickParty(PartyKind kind, const QString& typedText = QString(), QWidget* parent = nullptr);

}  // namespace zandor

// The picker dialog. Enter or a double-click in the list, and "(F3)确定",
// pick the current row; Escape and the close box cancel.
class TMDL_Find : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString SelectedCode READ SelectedCode)
  Q_PROPERTY(QString SelectedName READ SelectedName)

 public:
  explicit TMDL_Find(zandor::PartyKind kind, QWidget* parent = nullptr);
  ~TMDL_Find() override;

  QString SelectedCode() const { return picked_ ? picked_->code : QString(); }
  QString SelectedName() const { return picked_ ? picked_->name : QString(); }
  std::optional<zandor::PartyPick> picked() const { return picked_; }
  // Puts a caller's text into the search boxes (see PickParty).
  void setTypedText(const QString& text);
  // The current row of the list as a pick, if any.
  std::optional<zandor::PartyPick> currentRow() const;
  int rowCount() const;

  QLabel* labID = nullptr;
  QLineEdit* EdtClientID = nullptr;
  QLineEdit* EdtClientName = nullptr;
  QLineEdit* EdtPhone = nullptr;
  QTableView* DBGridEh1 = nullptr;
  QPushButton* btnQry = nullptr;      // "F2查询"
  QPushButton* btnCondition = nullptr;
  QPushButton* btnOK = nullptr;       // "(F3)确定"

  void btnQryClick();
  void btnConditionClick();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  bool openList(const zandor::PartyStatement& st);
  void searchChanged(zandor::PartyBox box, const QString& text);
  bool locate(zandor::PartyBox box, const QString& text);
  int fieldColumn(const QString& field) const;

  zandor::PartyFinder finder_;
  QSqlQueryModel* QryFind = nullptr;
  QSortFilterProxyModel* sorted_ = nullptr;
  bool opened_ = false;
  QString remembered_;
  std::optional<zandor::PartyPick> picked_;
};

// Suppliers ("供应商选择").
class TF_PubSelectFrm : public TMDL_Find {
  Q_OBJECT
 public:
  explicit TF_PubSelectFrm(QWidget* parent = nullptr);

 protected:
  TF_PubSelectFrm(zandor::PartyKind kind, QWidget* parent);
};

// Clients ("客户选择"); the system retail client "1" is never listed.
class TF_PubSelectCFrm : public TF_PubSelectFrm {
  Q_OBJECT
 public:
  explicit TF_PubSelectCFrm(QWidget* parent = nullptr);
};

// Members ("会员查找"), with the phone box.
class TF_PubSelectM : public TMDL_Find {
  Q_OBJECT
 public:
  explicit TF_PubSelectM(QWidget* parent = nullptr);
};

// Registers the pickers by class name: TF_PubSelectFrm, TF_PubSelectCFrm,
// TF_PubSelectM (publishers are picked through PickParty only).
void registerPickerForms();
