/*
 * Builds the list statement and the edit panel of a master-data window. masterList turns the
 * table's live column list into a select whose column order also fixes the numeric positions of
 * the query fields, and applyMasterList copies the result onto the window. PanelBuilder walks a
 * grid with a row and column cursor, placing widgets on the form's pnlControl and binding them to
 * fields when a field name is given. The remaining helpers set up titles, print menus, capitals
 * and key lists.
 */
#include "masterdata/MasterPanel.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QRegularExpressionValidator>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/RootForms.h"

namespace zandor::masterdata {

MasterList masterList(const QString& table, const QStringList& grid, const QStringList& queryColumns,
                      const QStringList& masked, const QStringList& omitted,
                      const QList<ComputedColumn>& computed) {
  // Column names are lower-cased on both sides, so the grid's spelling need not match the
  // database's. Table columns not named in the grid list follow it and are hidden; omitted is
  // tested just for these, so a grid column stays even if it is listed there.
  const QSqlRecord rec = zandor::db::main().record(table.toLower());
  QStringList order;
  for (const QString& c : grid) order << c.toLower();
  MasterList out;
  for (int i = 0; i < rec.count(); ++i) {
    const QString name = rec.fieldName(i).toLower();
    if (!order.contains(name) && !omitted.contains(name, Qt::CaseInsensitive)) {
      order << name;
      out.gridHidden << name;
    }
  }
  QStringList cols;
  for (const QString& c : order) {
    // A masked column keeps its name and its place as a NULL, so the positions worked out below
    // stay right whatever the operator may see.
    if (masked.contains(c, Qt::CaseInsensitive)) cols << QStringLiteral("null::varchar as ") + c;
    else cols << c;
  }
  // Computed columns go after everything in order, so they shift no position and cannot be offered
  // as query fields.
  for (const ComputedColumn& c : computed) {
    cols << c.expression + QStringLiteral(" as ") + c.name;
    out.gridHidden << c.name;
  }
  out.sql = QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from ") + table;
  QStringList pos;
  for (const QString& q : queryColumns) {
    // Positions count from 0 in the select list. With grid Code, Name and query column Name the
    // result is ",1,"; the outer commas let a search for ",1," tell 1 from 11. Unknown names are
    // dropped.
    const int i = order.indexOf(q.toLower());
    if (i >= 0) pos << QString::number(i);
  }
  out.queryFields = QStringLiteral(",") + pos.join(u',') + QStringLiteral(",");
  return out;
}

void applyMasterList(TMDL_BasFrm& w, const MasterList& list, const QStringList& masked) {
  // The trailing space lets a further clause be appended directly to the statement.
  w.SQL = list.sql + QStringLiteral(" ");
  w.GridHiddenColumns = list.gridHidden;
  w.QueryFields = list.queryFields;
  w.HiddenFields = masked;
}

QValidator* numberValidator(QObject* parent, bool negative) {
  // Every part of the pattern is optional so that half-typed numbers pass: empty text, "12." and
  // "." all match, and "-" too when negative is set. Code that converts the text must expect
  // these.
  return new QRegularExpressionValidator(
      QRegularExpression(negative ? QStringLiteral("^-?[0-9]*(\\.[0-9]*)?$") : QStringLiteral("^[0-9]*(\\.[0-9]*)?$")),
      parent);
}

PanelBuilder::PanelBuilder(TMDL_BasFrm* form, QGridLayout* grid) : form_(form), grid_(grid) {
  for (int i = 0; i < grid->count(); ++i) {
    int row = 0, col = 0, rowSpan = 0, colSpan = 0;
    grid->getItemPosition(i, &row, &col, &rowSpan, &colSpan);
    // Starts below the lowest occupied row: an item at row 2 spanning 2 rows gives row 4. This is
    // measured once, so finish one builder before creating the next on the same grid.
    row_ = qMax(row_, row + rowSpan);
  }
}

void PanelBuilder::place(const QString& caption, QWidget* w) {
  grid_->addWidget(new QLabel(caption, panel()), row_, col_ * 2);
  grid_->addWidget(w, row_, col_ * 2 + 1);
  // col_ counts caption/box pairs, not grid columns: pair 0 uses columns 0 and 1, pair 1 uses 2
  // and 3. The second pair ends the row.
  if (++col_ == 2) newRow();
}

void PanelBuilder::newRow() {
  if (col_ != 0) ++row_;
  col_ = 0;
}

QWidget* PanelBuilder::panel() const { return form_->pnlControl; }

QLineEdit* PanelBuilder::edit(const QString& caption, const QString& field, int maxLength) {
  auto* e = new QLineEdit(panel());
  if (maxLength > 0) e->setMaxLength(maxLength);
  place(caption, e);
  // An empty field name leaves the box unbound, which is how plain() makes its boxes.
  if (!field.isEmpty()) form_->BindField(field, e);
  return e;
}

QLineEdit* PanelBuilder::number(const QString& caption, const QString& field) {
  QLineEdit* e = edit(caption, field);
  e->setValidator(numberValidator(e, true));
  return e;
}

QLineEdit* PanelBuilder::readOnly(const QString& caption, const QString& field) {
  QLineEdit* e = edit(caption, field);
  e->setReadOnly(true);
  return e;
}

QComboBox* PanelBuilder::combo(const QString& caption, const QString& field, const QStringList& items, bool editable) {
  auto* c = new QComboBox(panel());
  c->setEditable(editable);
  // The items are added before the binding is made, so filling the list happens with no field
  // attached.
  c->addItems(items);
  place(caption, c);
  if (!field.isEmpty()) form_->BindField(field, c);
  return c;
}

QCheckBox* PanelBuilder::check(const QString& caption, const QString& field) {
  auto* b = new QCheckBox(caption, panel());
  // The check box carries its own caption, so the caption column stays empty and the box lines up
  // with the other inputs.
  grid_->addWidget(b, row_, col_ * 2 + 1);
  if (++col_ == 2) newRow();
  form_->BindField(field, b);
  return b;
}

QLineEdit* PanelBuilder::plain(const QString& caption, int maxLength) { return edit(caption, QString(), maxLength); }

QPushButton* PanelBuilder::button(const QString& caption) {
  auto* b = new QPushButton(caption, panel());
  grid_->addWidget(b, row_, col_ * 2 + 1);
  if (++col_ == 2) newRow();
  return b;
}

void setupMasterWindow(TMDL_BasFrm& w, unsigned char kind, const QString& objectName, const QString& caption,
                       const QString& table, const QString& key) {
  w.SetDataKind(kind);
  w.setObjectName(objectName);
  w.setWindowTitle(caption);
  w.lblTitle->setText(caption);
  w.MasterTable = table;
  w.KeyField = key;
}

void addPrintMenu(TMDL_BasFrm* w, const QString& first, const QString& second, const std::function<void()>& a,
                  const std::function<void()>& b) {
  auto* menu = new QMenu(w);
  // The lambdas copy the callbacks, because the references end with this call while the menu lives
  // as long as the window.
  QObject::connect(menu->addAction(first), &QAction::triggered, w, [a] { runValidated(a); });
  QObject::connect(menu->addAction(second), &QAction::triggered, w, [b] { runValidated(b); });
  auto* button = new QToolButton(w);
  button->setText(QStringLiteral("打印菜单"));
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  w->ToolBar1->insertWidget(w->acReturn, button);
}

QLineEdit* passwordBox(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setMaxLength(12);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

void forceUpperCase(QLineEdit* e) {
  QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
    const QString up = text.toUpper();
    if (up == text) return;
    // setText moves the cursor to the end, so its place is saved and put back; otherwise typing in
    // the middle of a word would jump.
    const int pos = e->cursorPosition();
    e->setText(up);
    e->setCursorPosition(pos);
    // the record takes the capitals too
    Q_EMIT e->textEdited(up);
  });
}

QStringList listedKeys(const QSqlQueryModel& fullList, const QString& keyField) {
  QStringList out;
  // A list without the key column gives an empty result, so a batch command finds no rows to work
  // on.
  const int col = fullList.record().indexOf(keyField.toLower());
  if (col < 0) return out;
  for (int r = 0; r < fullList.rowCount(); ++r) out << fullList.record(r).value(col).toString();
  return out;
}

}  // namespace zandor::masterdata
