/*
 * Puts an analysis window inside a dialog from which a bill takes books one at a time. The button,
 * Ctrl+F12, Enter in the grid and a double-click, as far as the picker offers them, all end in
 * ChooseRow, which makes an AnalyPickedLine of one result row and gives it to the sink. The
 * default sink calls acCopyFromClip on the bill and returns its answer. The registered pickers
 * differ in their analysis window, their AnalyPickerMode and the ways to pick.
 */
#include "reports/AnalyPickers.h"

#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

using namespace zandor::reports;

TAnalyPicker::TAnalyPicker(QWidget* owner, TMDL_Analyse* analysis, AnalyPickerMode mode)
    : QDialog(owner), Analysis(analysis), mode_(std::move(mode)) {
  setWindowTitle(analysis->windowTitle());
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnChoose = new QPushButton(QStringLiteral("选书"), this);
  btnChoose->setObjectName(QStringLiteral("btnChoose"));
  cbxNoAsk = new QCheckBox(QStringLiteral("不弹选数量"), this);
  cbxNoAsk->setVisible(!mode_.alwaysAsk);
  bar->addWidget(btnChoose);
  bar->addWidget(cbxNoAsk);
  bar->addStretch(1);
  lay->addLayout(bar);
  // Reparenting and the Qt::Widget flag turn the analysis from a window of its own into a child
  // the layout can hold; the dialog now owns it.
  analysis->setParent(this);
  analysis->setWindowFlags(Qt::Widget);
  lay->addWidget(analysis, 1);
  connect(btnChoose, &QPushButton::clicked, this, [this] { acChooseExecute(); });
  connect(analysis, &QObject::destroyed, this, [this] { Analysis = nullptr; });
  // closing the analysis inside closes the picker
  connect(analysis->ToolBtnClose, &QToolButton::clicked, this, &QDialog::reject);
  // Enter picks rows only where the quantity prompt can be skipped; with alwaysAsk the grid keeps
  // its own handling of the key.
  if (!mode_.alwaysAsk) analysis->DBGridEh1->view()->installEventFilter(this);
  resize(1000, 650);
}

AnalyPickSink TAnalyPicker::billSink(QWidget* bill) {
  // A QPointer becomes null when the bill is destroyed, so a late call returns false instead of
  // using a dead pointer.
  QPointer<QWidget> target(bill);
  return [target](const AnalyPickedLine& l) {
    bool ok = false;
    if (!target) return false;
    // The call goes by name, so the types and order of the arguments must match the bill's
    // invokable method. If none matches, ok stays false.
    QMetaObject::invokeMethod(target, "acCopyFromClip", Qt::DirectConnection, Q_RETURN_ARG(bool, ok),
                              Q_ARG(qlonglong, l.bookId), Q_ARG(int, l.number), Q_ARG(QString, l.discount),
                              Q_ARG(QString, l.price), Q_ARG(QString, QString()), Q_ARG(QString, QString()),
                              Q_ARG(QString, QString()), Q_ARG(int, 0));
    return ok;
  };
}

bool TAnalyPicker::acChooseExecute() { return Analysis && ChooseRow(Analysis->DBGridEh1->currentRow()); }

bool TAnalyPicker::ChooseRow(int row) {
  if (!Analysis || row < 0) return false;
  const ReportResult& r = Analysis->Result();
  const QString id = r.value(row, QStringLiteral("book_id")).toString();
  if (id.isEmpty()) return false;
  AnalyPickedLine line;
  line.bookId = id.toLongLong();
  line.number = r.value(row, QStringLiteral("number")).toInt();
  line.price = r.value(row, QStringLiteral("price")).toString();
  // A blank answer keeps the row's own quantity: for a row of 12, blank gives 12 and 5 gives 5.
  // Text that is no whole number ends the pick with nothing handed over.
  if (mode_.alwaysAsk || !cbxNoAsk->isChecked()) {
    QString typed;
    InputQuery(mode_.prompt, mode_.prompt, typed);
    if (!typed.trimmed().isEmpty()) {
      bool ok = false;
      const int n = typed.trimmed().toInt(&ok);
      if (!ok) {
        ShowWarning(QStringLiteral("数量必须是整数！"));
        return false;
      }
      line.number = n;
    }
  }
  line.discount = QStringLiteral("1");
  if (mode_.stockDiscount) {
    // min() over no stock rows is null, which leaves the discount at 1. Stock rows at 0.70 and
    // 0.65 give 0.65.
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select min(discount) as d from inv_libup where book_id = ?"), {line.bookId}) &&
        !q.isNull(QStringLiteral("d")))
      line.discount = q.dec(QStringLiteral("d")).toString();
  }
  return sink_ && sink_(line);
}

bool TAnalyPicker::eventFilter(QObject* o, QEvent* e) {
  if (Analysis && o == Analysis->DBGridEh1->view() && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      QTableView* v = Analysis->DBGridEh1->view();
      const int row = Analysis->DBGridEh1->currentRow();
      ChooseRow(row);
      // the next row is ready for the next Enter
      if (row + 1 < v->model()->rowCount()) v->setCurrentIndex(v->model()->index(row + 1, qMax(0, v->currentIndex().column())));
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

namespace {
TAnalyPicker* bookPicker(QWidget* owner, const QString& caption, AnalyPickerMode mode, bool shortcut) {
  auto* analysis = new TFAnalyBookPick;
  analysis->setObjectName(QStringLiteral("FAnalyBookPick"));
  // Set before the picker is built, because its constructor copies the title.
  analysis->setWindowTitle(caption);
  auto* p = new TAnalyPicker(owner, analysis, std::move(mode));
  analysis->onRow = [p](int row) { p->ChooseRow(row); };
  if (shortcut) {
    auto* s = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F12")), p);
    QObject::connect(s, &QShortcut::activated, p, [p] { p->acChooseExecute(); });
  }
  p->setSink(TAnalyPicker::billSink(owner));
  return p;
}
}  // namespace

void registerAnalysisPickers() {
  using zandor::registerForm;
  registerForm(QStringLiteral("TFAnalyBook1"), [](QWidget* owner) -> QWidget* {
    return bookPicker(owner, QStringLiteral("图书品种统计"), {QStringLiteral("请输入您的报订数量"), false, false}, true);
  });
  registerForm(QStringLiteral("TFAnalyBook2"), [](QWidget* owner) -> QWidget* {
    return bookPicker(owner, QStringLiteral("图书品种统计转调拨"), {QStringLiteral("请输入您的调拨数量"), false, true}, false);
  });
  registerForm(QStringLiteral("TFAnalyOrder1"), [](QWidget* owner) -> QWidget* {
    auto* analysis = new TFAnalyOrder;
    analysis->setObjectName(QStringLiteral("FAnalyOrderPick"));
    analysis->setWindowTitle(QStringLiteral("收订报订统计"));
    // Starts on customer orders, so the quantity offered for the purchase order is the book's
    // customer order total.
    analysis->rbSal->setChecked(true);
    auto* p = new TAnalyPicker(owner, analysis, {QStringLiteral("请输入您的报订数量"), true, false});
    auto* s = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F12")), p);
    QObject::connect(s, &QShortcut::activated, p, [p] { p->acChooseExecute(); });
    p->setSink(TAnalyPicker::billSink(owner));
    return p;
  });
}
