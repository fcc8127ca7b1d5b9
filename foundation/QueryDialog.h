#pragma once
// The condition query dialog of the master-data windows: two condition
// panels and the join word. The rules live in QueryConditionBuilder; the
// widgets only collect the choices and show the builder's messages.
#include <QDialog>
#include <QWidget>

#include "foundation/QueryCondition.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// One condition term: field, comparison and value.
class TPnlQuery : public QWidget {
  Q_OBJECT
 public:
  explicit TPnlQuery(QWidget* parent = nullptr);

  // Binds the panel to the list's fields and the allowed positions
  // (",0,1,3,"), then fills the comparison and field lists.
  void setFields(const QList<zandor::QueryField>& fields, const QString& positions);
  zandor::QueryTerm term() const;

  QComboBox* Combobox1 = nullptr;  // field
  QComboBox* Combobox2 = nullptr;  // comparison
  QLineEdit* MaskEdit1 = nullptr;  // value

 private:
  void fieldChosen(const QString& label);

  QList<zandor::QueryField> fields_;
  QString positions_;
};

class TF_query : public QDialog {
  Q_OBJECT
 public:
  TF_query(const QList<zandor::QueryField>& fields, const QString& positions, QWidget* parent = nullptr);

  TPnlQuery* PnlQuery1 = nullptr;
  TPnlQuery* PnlQuery2 = nullptr;
  QRadioButton* RadioBtnAnd = nullptr;
  QRadioButton* RadioBtnOr = nullptr;
  QPushButton* BitBtn1 = nullptr;  // query
  QPushButton* BitBtn2 = nullptr;  // cancel
  QPushButton* BitBtn3 = nullptr;  // all records

  zandor::QueryCondition SQLWhere;  // the result

  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();

 private:
  zandor::QueryConditionBuilder builder_;
};

// Shows the dialog modally over `parent`; returns an empty condition when
// cancelled, `all` for every record, else the condition to put after
// " where ".
zandor::QueryCondition ShowQueryDialog(QWidget* parent, const QList<zandor::QueryField>& fields,
                                       const QString& positions);
