/*
 * Collects up to two search terms from the operator and turns them into a query condition.
 * ShowQueryDialog runs a TF_query modally; the dialog gives both TPnlQuery panels the same fields
 * and positions as its own builder. A query click passes both terms to the builder, whose answer
 * either goes into SQLWhere and closes the dialog or is shown as a message while the dialog stays
 * open. The caller reads SQLWhere only after the dialog was accepted.
 */
#include "foundation/QueryDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/Messages.h"

using zandor::QueryConditionBuilder;
using zandor::QueryFieldClass;

namespace {
const QString kCaption = QStringLiteral("提示");
void notice(const QString& text) { ShowMsgBox(text, kCaption, 5); }
}  // namespace

TPnlQuery::TPnlQuery(QWidget* parent) : QWidget(parent) {
  // The boxes are placed by hand, without a layout, so the panel must fix its own size for the
  // dialog's layout. They start at x 10, 115 and 225, and the last ends at 225 + 250 = 475, inside
  // the 500.
  setFixedSize(500, 50);
  Combobox1 = new QComboBox(this);
  Combobox1->setObjectName("Combobox1");
  Combobox1->setMaxVisibleItems(12);
  Combobox1->setGeometry(10, 13, 100, 24);
  Combobox2 = new QComboBox(this);
  Combobox2->setObjectName("Combobox2");
  Combobox2->setGeometry(10 + 105, 13, 100, 24);
  MaskEdit1 = new QLineEdit(this);
  MaskEdit1->setObjectName("MaskEdit1");
  MaskEdit1->setGeometry(10 + 105 + 110, 13, 250, 24);
  connect(Combobox1, &QComboBox::currentTextChanged, this, &TPnlQuery::fieldChosen);
}

void TPnlQuery::setFields(const QList<zandor::QueryField>& fields, const QString& positions) {
  // Stored before the lists are touched, because clearing or filling Combobox1 can run
  // fieldChosen, which reads both members.
  fields_ = fields;
  positions_ = positions;
  Combobox2->clear();
  Combobox2->addItems(QueryConditionBuilder::comparisons());
  Combobox1->clear();
  Combobox1->addItem(QString());  // no field chosen yet
  for (const auto& f : QueryConditionBuilder(fields_, positions_).offered()) Combobox1->addItem(f.label);
}

void TPnlQuery::fieldChosen(const QString& label) {
  const zandor::QueryField* f = QueryConditionBuilder(fields_, positions_).fieldByLabel(label);
  // The old mask and text go before a new mask is set, so a value typed for one field is not
  // carried over to the next.
  MaskEdit1->setInputMask(QString());
  MaskEdit1->clear();
  if (f && f->cls == QueryFieldClass::Date) MaskEdit1->setInputMask(QueryConditionBuilder::dateInputMask());
}

// An untouched date box does not give an empty value: QLineEdit drops the blanks but keeps the
// mask's separators, so the text is "--".
zandor::QueryTerm TPnlQuery::term() const {
  return {Combobox1->currentText(), Combobox2->currentText(), MaskEdit1->text()};
}

TF_query::TF_query(const QList<zandor::QueryField>& fields, const QString& positions, QWidget* parent)
    : QDialog(parent), builder_(fields, positions) {
  setWindowTitle(QStringLiteral("查询窗口"));
  setObjectName("F_query");
  auto* layout = new QVBoxLayout(this);
  PnlQuery1 = new TPnlQuery(this);
  PnlQuery1->setObjectName("PnlQuery1");
  PnlQuery2 = new TPnlQuery(this);
  PnlQuery2->setObjectName("PnlQuery2");
  PnlQuery1->setFields(fields, positions);
  PnlQuery2->setFields(fields, positions);
  layout->addWidget(PnlQuery1);
  layout->addWidget(PnlQuery2);

  auto* joinRow = new QHBoxLayout;
  joinRow->addWidget(new QLabel(QStringLiteral("多个条件时使用："), this));
  RadioBtnAnd = new QRadioButton(QStringLiteral("并且"), this);
  RadioBtnOr = new QRadioButton(QStringLiteral("或者"), this);
  // Radio buttons with the same parent exclude each other, so BitBtn1Click needs to read
  // RadioBtnOr alone.
  RadioBtnAnd->setChecked(true);
  joinRow->addWidget(RadioBtnAnd);
  joinRow->addWidget(RadioBtnOr);
  joinRow->addStretch();
  layout->addLayout(joinRow);

  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton(QStringLiteral("&Y 查询"), this);
  BitBtn2 = new QPushButton(QStringLiteral("&C 取消"), this);
  BitBtn3 = new QPushButton(QStringLiteral("&A 全部"), this);
  BitBtn1->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn3);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(BitBtn1, &QPushButton::clicked, this, &TF_query::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TF_query::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TF_query::BitBtn3Click);
  // The close box cancels, whatever an earlier attempt built.
  connect(this, &QDialog::rejected, this, [this] { SQLWhere = {}; });
}

void TF_query::BitBtn1Click() {
  // Cleared first, so a failed build leaves no condition from an earlier attempt behind.
  SQLWhere = {};
  const auto r = builder_.build(PnlQuery1->term(), PnlQuery2->term(), RadioBtnOr->isChecked());
  if (!r.ok) {
    notice(r.message);
    if (r.focusPanel == 0) PnlQuery1->MaskEdit1->setFocus();
    if (r.focusPanel == 1) PnlQuery2->MaskEdit1->setFocus();
    return;
  }
  SQLWhere = r.condition;
  accept();
}

void TF_query::BitBtn2Click() {
  SQLWhere = {};
  reject();
}

void TF_query::BitBtn3Click() {
  if (!AskYesNo(QStringLiteral("当数据量大时，查询全部数据速度可能会较慢，请稍候."), kCaption)) return;
  SQLWhere = {};
  // `where` stays empty here; `all` alone keeps isEmpty() false and tells this result from a
  // cancel.
  SQLWhere.all = true;
  accept();
}

zandor::QueryCondition ShowQueryDialog(QWidget* parent, const QList<zandor::QueryField>& fields,
                                       const QString& positions) {
  TF_query dlg(fields, positions, parent);
  if (dlg.exec() != QDialog::Accepted) return {};
  return dlg.SQLWhere;
}
