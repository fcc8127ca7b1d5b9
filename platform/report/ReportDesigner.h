#pragma once
// A small designer for report templates: open a template, move objects with
// the mouse, edit their text, position, size and font, change band heights,
// add and delete objects, preview with the datasets it was given, save.
#include <QMainWindow>
#include <QMap>
#include <memory>

#include "platform/report/ReportData.h"
#include "platform/report/ReportTemplate.h"

class QCheckBox;
class QCloseEvent;
class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QLineEdit;

namespace zandor::platform {

class ReportDesigner : public QMainWindow {
  Q_OBJECT
 public:
  explicit ReportDesigner(QWidget* parent = nullptr);

  bool openTemplate(const QString& path, QString* error);
  void setTemplate(const ReportTemplate& t, const QString& path = QString());
  const ReportTemplate& currentTemplate() const { return tpl_; }
  bool saveTemplate(const QString& path, QString* error);
  // Datasets the preview binds (e.g. the bill the template was opened from).
  void setDataset(const QString& name, std::shared_ptr<ReportDataset> data) { datasets_.insert(name, std::move(data)); }

  // Object editing, also used by the toolbar and by tests.
  void addObject(ReportObject::Kind kind);
  void deleteSelected();
  void selectObject(int band, int object);
  void moveSelected(double x, double y);  // mm within the band
  int selectedBand() const { return selBand_; }
  int selectedObject() const { return selObject_; }
  bool isModified() const { return modified_; }
  // Saves to the template's file (asks for one when it has none); false
  // when not saved.
  bool saveClicked();
  bool saveAsClicked();

 protected:
  // Unsaved changes are asked about before the window goes.
  void closeEvent(QCloseEvent* e) override;

 private slots:
  void openClicked();
  void previewClicked();
  void applyProperties();
  void sceneSelectionChanged();

 private:
  void rebuild();
  void setModified(bool modified);
  bool maybeSave();
  void showError(const QString& text);
  void showProperties();
  void itemMoved(int band, int object, QPointF scenePos);
  double bandTop(int band) const;

  friend class DesignerItem;
  ReportTemplate tpl_;
  QString path_;
  QMap<QString, std::shared_ptr<ReportDataset>> datasets_;
  QGraphicsScene* scene_;
  QGraphicsView* view_;
  QLineEdit* text_;
  QDoubleSpinBox *x_, *y_, *w_, *h_, *size_, *bandHeight_;
  QCheckBox* bold_;
  int selBand_ = -1, selObject_ = -1;
  bool modified_ = false;
  bool rebuilding_ = false;
};

}  // namespace zandor::platform
