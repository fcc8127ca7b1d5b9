/*
 * Lets the user edit a report template on a graphics scene, with tpl_ as the only real copy and
 * the scene as a disposable picture of it. Toolbar, property panel and mouse write into tpl_ and
 * mark the window modified; the scene is then redrawn by rebuild(), except after a drag, where the
 * item is already in place. The selection is a pair of band and object indexes, not an item
 * pointer, so it outlives the redraw. While rebuilding_ is set, signals raised by the scene are
 * not taken for user actions.
 */
#include "platform/report/ReportDesigner.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>

#include "platform/files/Files.h"
#include "platform/report/ReportEngine.h"

namespace zandor::platform {

namespace {
constexpr double kScale = 4.0;  // scene pixels per millimetre
constexpr double kBandGap = 14; // room for the band's name above it
}  // namespace

// One object of the template on the design surface.
class DesignerItem : public QGraphicsRectItem {
 public:
  DesignerItem(ReportDesigner* d, int band, int object, const QRectF& r)
      : QGraphicsRectItem(0, 0, r.width(), r.height()), d_(d), band_(band), object_(object) {
    // The rectangle itself starts at 0,0, so pos() is the object's top left corner. It is set
    // before the flags: without ItemSendsGeometryChanges this first placement reports no move.
    setPos(r.topLeft());
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
  }
  int band() const { return band_; }
  int object() const { return object_; }

 protected:
  // The items have no parent, so the new position is in scene coordinates. It arrives after the
  // move has happened, which lets the template follow a drag step by step.
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override {
    if (change == ItemPositionHasChanged && !d_->rebuilding_) d_->itemMoved(band_, object_, value.toPointF());
    return QGraphicsRectItem::itemChange(change, value);
  }

 private:
  ReportDesigner* d_;
  // Indexes into tpl_.bands and the band's objects. They go stale when objects are added or
  // removed, so those edits must rebuild the scene.
  int band_, object_;
};

ReportDesigner::ReportDesigner(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("打印格式设计[*]"));
  scene_ = new QGraphicsScene(this);
  view_ = new QGraphicsView(scene_, this);
  setCentralWidget(view_);

  auto* bar = addToolBar(QStringLiteral("设计"));
  bar->addAction(QStringLiteral("打开"), this, &ReportDesigner::openClicked);
  bar->addAction(QStringLiteral("保存"), this, &ReportDesigner::saveClicked);
  bar->addAction(QStringLiteral("另存为"), this, &ReportDesigner::saveAsClicked);
  bar->addAction(QStringLiteral("预览"), this, &ReportDesigner::previewClicked);
  bar->addSeparator();
  bar->addAction(QStringLiteral("文字"), this, [this] { addObject(ReportObject::Kind::Text); });
  bar->addAction(QStringLiteral("直线"), this, [this] { addObject(ReportObject::Kind::Line); });
  bar->addAction(QStringLiteral("方框"), this, [this] { addObject(ReportObject::Kind::Rect); });
  bar->addAction(QStringLiteral("条码"), this, [this] { addObject(ReportObject::Kind::Barcode); });
  bar->addAction(QStringLiteral("删除"), this, &ReportDesigner::deleteSelected);

  auto* dock = new QDockWidget(QStringLiteral("属性"), this);
  auto* panel = new QWidget(dock);
  auto* form = new QFormLayout(panel);
  // One decimal matches the tenth of a millimetre that itemMoved() rounds to, so a dragged
  // position is shown as it is stored.
  auto spin = [panel](double lo, double hi) {
    auto* s = new QDoubleSpinBox(panel);
    s->setRange(lo, hi);
    s->setDecimals(1);
    return s;
  };
  text_ = new QLineEdit(panel);
  // Negative sizes are allowed: a line runs from the rectangle's top left to its bottom right, so
  // a negative height makes it rise.
  x_ = spin(-500, 2000), y_ = spin(-500, 2000), w_ = spin(-2000, 2000), h_ = spin(-2000, 2000);
  size_ = spin(0, 200);
  bandHeight_ = spin(0, 2000);
  bold_ = new QCheckBox(panel);
  form->addRow(QStringLiteral("内容"), text_);
  form->addRow(QStringLiteral("左(mm)"), x_);
  form->addRow(QStringLiteral("上(mm)"), y_);
  form->addRow(QStringLiteral("宽(mm)"), w_);
  form->addRow(QStringLiteral("高(mm)"), h_);
  form->addRow(QStringLiteral("字号"), size_);
  form->addRow(QStringLiteral("粗体"), bold_);
  form->addRow(QStringLiteral("带区高(mm)"), bandHeight_);
  auto* apply = new QPushButton(QStringLiteral("应用"), panel);
  form->addRow(apply);
  connect(apply, &QPushButton::clicked, this, &ReportDesigner::applyProperties);
  dock->setWidget(panel);
  addDockWidget(Qt::RightDockWidgetArea, dock);
  connect(scene_, &QGraphicsScene::selectionChanged, this, &ReportDesigner::sceneSelectionChanged);
  resize(1100, 800);
  rebuild();
}

// Loads into a local template first, so a failed load leaves the current template, path and
// modified flag alone.
bool ReportDesigner::openTemplate(const QString& path, QString* error) {
  ReportTemplate t;
  if (!t.load(path, error)) return false;
  setTemplate(t, path);
  return true;
}

// Replaces the template without asking about unsaved changes; openClicked() does that beforehand.
// The selection is dropped before the redraw because the old indexes mean nothing in the new
// template.
void ReportDesigner::setTemplate(const ReportTemplate& t, const QString& path) {
  tpl_ = t;
  path_ = path;
  selBand_ = selObject_ = -1;
  // Qt shows the [*] as an asterisk only while the window is marked modified.
  setWindowTitle(QStringLiteral("打印格式设计[*] - %1").arg(path.isEmpty() ? t.name : path));
  setModified(false);
  rebuild();
}

// The path is taken over only after a successful write, so a failed save under a new name keeps
// the old file as the target and the changes marked as unsaved.
bool ReportDesigner::saveTemplate(const QString& path, QString* error) {
  if (!tpl_.save(path, error)) return false;
  path_ = path;
  setModified(false);
  return true;
}

void ReportDesigner::setModified(bool modified) {
  modified_ = modified;
  setWindowModified(modified);
}

// True means the caller may go on: nothing was changed, the save succeeded or the changes were
// discarded. A save that fails or is cancelled returns false and so also stops the close or open
// that asked.
bool ReportDesigner::maybeSave() {
  if (!modified_) return true;
  const auto save = [this] { return saveClicked(); };
  const auto discard = [this] { setModified(false); };
  // An installed hook replaces the message box, and its answer is returned as it is.
  if (const auto& ask = reportUiHooks().maybeSave) return ask(this, save, discard);
  QMessageBox box(QMessageBox::Question, QStringLiteral("请选择"), QStringLiteral("是否保存数据？"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  switch (box.exec()) {
    case QMessageBox::Yes:
      return save();
    case QMessageBox::No:
      discard();
      return true;
    default:
      return false;
  }
}

void ReportDesigner::closeEvent(QCloseEvent* e) {
  if (maybeSave())
    e->accept();
  else
    e->ignore();
}

void ReportDesigner::showError(const QString& text) {
  if (const auto& show = reportUiHooks().showError) show(text);
  else QMessageBox::warning(this, windowTitle(), text);
}

// Scene y of a band's top edge. Each band takes its height plus a gap for its name: with bands of
// 20 and 10 mm, band 0 starts at 14 and band 1 at 20 * 4 + 14 + 14 = 108. rebuild() and
// itemMoved() must both use it, or positions would shift on each redraw.
double ReportDesigner::bandTop(int band) const {
  double y = 0;
  for (int i = 0; i < band; ++i) y += tpl_.bands[i].height * kScale + kBandGap;
  return y + kBandGap;
}

void ReportDesigner::rebuild() {
  // Clearing the scene and selecting an item can emit selectionChanged. Without the flag the
  // handler could reset the selection before the loop reaches the object to select again.
  rebuilding_ = true;
  scene_->clear();
  const double width = (tpl_.page.pageWidth() - tpl_.page.left - tpl_.page.right) * kScale;
  for (int b = 0; b < tpl_.bands.size(); ++b) {
    const ReportBand& band = tpl_.bands[b];
    const double top = bandTop(b);
    auto* label = scene_->addSimpleText(bandTypeName(band.type) +
                                        (band.dataset.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(band.dataset)));
    label->setPos(0, top - kBandGap);
    label->setBrush(Qt::darkBlue);
    auto* area = scene_->addRect(0, top, width, band.height * kScale, QPen(Qt::gray, 0, Qt::DashLine));
    // Keeps the band's frame behind the objects, including one that reaches down into it from the
    // band above.
    area->setZValue(-1);
    for (int o = 0; o < band.objects.size(); ++o) {
      const ReportObject& obj = band.objects[o];
      // At least 2 pixels (half a millimetre) each way, so a line of height 0 can still be
      // grabbed. The template keeps its real size.
      const QRectF r(obj.x * kScale, top + obj.y * kScale, std::max(2.0, obj.w * kScale), std::max(2.0, obj.h * kScale));
      auto* item = new DesignerItem(this, b, o, r);
      item->setPen(QPen(obj.kind == ReportObject::Kind::Text ? Qt::lightGray : Qt::black, 0));
      scene_->addItem(item);
      QString caption = obj.text;
      if (obj.kind == ReportObject::Kind::Line) caption = QStringLiteral("—");
      else if (obj.kind == ReportObject::Kind::Rect) caption.clear();
      else if (obj.kind == ReportObject::Kind::Image) caption = QStringLiteral("[图像 %1]").arg(obj.field);
      else if (obj.kind == ReportObject::Kind::Barcode) caption = QStringLiteral("|||| ") + obj.text;
      // A child of the item, so the caption moves with it. It shows the raw template text;
      // expressions are not evaluated here.
      auto* t = new QGraphicsSimpleTextItem(caption, item);
      t->setPos(1, 0);
      if (b == selBand_ && o == selObject_) item->setSelected(true);
    }
  }
  rebuilding_ = false;
  showProperties();
}

// Turns scene pixels back into millimetres within the band, rounded to tenths: in band 0, whose
// top is 14, position (41.5, 74) becomes x 10.4 and y 15. The object stays in its band even when
// dropped over another one. There is no rebuild here, as that would delete the item while it is
// still handling its move.
void ReportDesigner::itemMoved(int band, int object, QPointF pos) {
  ReportObject& o = tpl_.bands[band].objects[object];
  o.x = std::round(pos.x() / kScale * 10) / 10;
  o.y = std::round((pos.y() - bandTop(band)) / kScale * 10) / 10;
  setModified(true);
  if (band == selBand_ && object == selObject_) {
    x_->setValue(o.x);
    y_->setValue(o.y);
  }
}

// With several items selected, the last one in the list wins, and Qt gives that list in no
// particular order. The panel edits one object at a time.
void ReportDesigner::sceneSelectionChanged() {
  if (rebuilding_) return;
  const auto items = scene_->selectedItems();
  selBand_ = selObject_ = -1;
  for (QGraphicsItem* i : items)
    if (auto* d = dynamic_cast<DesignerItem*>(i)) selBand_ = d->band(), selObject_ = d->object();
  showProperties();
}

// The indexes must exist in the template or be negative; the editing methods use them directly
// after testing only for negative values.
void ReportDesigner::selectObject(int band, int object) {
  selBand_ = band;
  selObject_ = object;
  rebuild();
}

void ReportDesigner::showProperties() {
  // After a deletion the object index is -1 while the band stays selected, so both indexes are
  // checked.
  const bool has = selBand_ >= 0 && selObject_ >= 0 && selBand_ < tpl_.bands.size() &&
                   selObject_ < tpl_.bands[selBand_].objects.size();
  for (QWidget* w : {static_cast<QWidget*>(text_), static_cast<QWidget*>(x_), static_cast<QWidget*>(y_),
                     static_cast<QWidget*>(w_), static_cast<QWidget*>(h_), static_cast<QWidget*>(size_),
                     static_cast<QWidget*>(bold_), static_cast<QWidget*>(bandHeight_)})
    w->setEnabled(has);
  if (!has) return;
  const ReportObject& o = tpl_.bands[selBand_].objects[selObject_];
  // The one text box holds the field name for an image and the text for other kinds.
  // applyProperties() must make the same distinction when writing back.
  text_->setText(o.kind == ReportObject::Kind::Image ? o.field : o.text);
  x_->setValue(o.x), y_->setValue(o.y), w_->setValue(o.w), h_->setValue(o.h);
  size_->setValue(o.fontSize);
  bold_->setChecked(o.bold);
  bandHeight_->setValue(tpl_.bands[selBand_].height);
}

void ReportDesigner::applyProperties() {
  if (selBand_ < 0 || selObject_ < 0) return;
  ReportObject& o = tpl_.bands[selBand_].objects[selObject_];
  if (o.kind == ReportObject::Kind::Image) o.field = text_->text();
  else o.text = text_->text();
  o.x = x_->value(), o.y = y_->value(), o.w = w_->value(), o.h = h_->value();
  o.fontSize = size_->value();
  o.bold = bold_->isChecked();
  // The height belongs to the whole band, so changing it through one object moves the bands below,
  // which the rebuild takes care of.
  tpl_.bands[selBand_].height = bandHeight_->value();
  setModified(true);
  rebuild();
}

void ReportDesigner::addObject(ReportObject::Kind kind) {
  // An empty template gets a title band 20 mm high, since an object cannot exist outside a band.
  if (tpl_.bands.isEmpty()) tpl_.bands.append(ReportBand{ReportBand::Type::Title, 20, {}, {}, {}});
  // selBand_ survives deleteSelected(), so a new object goes into the band last worked in, or into
  // the first band if there is none.
  const int band = selBand_ >= 0 ? selBand_ : 0;
  ReportObject o;
  o.kind = kind;
  if (kind == ReportObject::Kind::Text) o.text = QStringLiteral("文字");
  // Zero height makes the new line horizontal.
  if (kind == ReportObject::Kind::Line) o.h = 0;
  if (kind == ReportObject::Kind::Barcode) o.text = QStringLiteral("[header.ORDER_NO]"), o.w = 50, o.h = 12;
  tpl_.bands[band].objects.append(o);
  selBand_ = band;
  selObject_ = static_cast<int>(tpl_.bands[band].objects.size()) - 1;
  setModified(true);
  rebuild();
}

void ReportDesigner::deleteSelected() {
  if (selBand_ < 0 || selObject_ < 0) return;
  tpl_.bands[selBand_].objects.removeAt(selObject_);
  selObject_ = -1;
  setModified(true);
  rebuild();
}

// Unlike a drag, the values are stored without rounding.
void ReportDesigner::moveSelected(double x, double y) {
  if (selBand_ < 0 || selObject_ < 0) return;
  ReportObject& o = tpl_.bands[selBand_].objects[selObject_];
  o.x = x, o.y = y;
  setModified(true);
  rebuild();
}

void ReportDesigner::openClicked() {
  if (!maybeSave()) return;
  const QString p = QFileDialog::getOpenFileName(this, QStringLiteral("打开"), path_, QStringLiteral("报表模板 (*.rmf)"));
  if (p.isEmpty()) return;
  QString error;
  if (!openTemplate(p, &error)) showError(error);
}

bool ReportDesigner::saveClicked() {
  if (path_.isEmpty()) return saveAsClicked();
  QString error;
  if (saveTemplate(path_, &error)) return true;
  showError(error);
  return false;
}

// False covers a cancelled dialog as well as a failed write; through saveClicked() and maybeSave()
// it keeps the window open.
bool ReportDesigner::saveAsClicked() {
  const QString filter = QStringLiteral("报表模板 (*.rmf)");
  const auto& choose = reportUiHooks().chooseSaveFile;
  const QString p = choose ? choose(QStringLiteral("另存为"), path_, filter)
                           : QFileDialog::getSaveFileName(this, QStringLiteral("另存为"), path_, filter);
  if (p.isEmpty()) return false;
  QString error;
  if (saveTemplate(withExtension(p, QStringLiteral("rmf")), &error)) return true;
  showError(error);
  return false;
}

void ReportDesigner::previewClicked() {
  ReportEngine e;
  // The engine gets the template as it stands in memory, so unsaved edits show in the preview.
  e.setTemplate(tpl_);
  for (auto it = datasets_.begin(); it != datasets_.end(); ++it) e.setDataset(it.key(), it.value());
  e.preview(this);
}

}  // namespace zandor::platform
