#pragma once
// The base of every master-data window: a list of the records of one table
// on the left, the edit panel on the right, and the one record cycle all of
// them share (browse, insert, edit, check, save with a log row, cancel,
// delete, move, condition query, export, print).
//
// The list is read-only and paged; the record being shown or edited is held
// in a buffer of field values that the panel's controls are bound to. A save
// writes the buffer in one transaction together with its log row and the
// descendant's own steps, so it commits completely or not at all.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QToolBar>
#include <QVariantMap>
#include <memory>

#include "foundation/EditState.h"
#include "foundation/RootForms.h"

class TMDL_BasFrm : public TRootFrm {
  Q_OBJECT
  // True while the record is being inserted or edited (the Y/N keys of bound check boxes ask it).
  Q_PROPERTY(bool DatasetEditing READ IsEditing)

 public:
  explicit TMDL_BasFrm(QWidget* parent = nullptr);
  ~TMDL_BasFrm() override;

  // --- set by descendants ------------------------------------------------
  void SetDataKind(unsigned char kind) { DataKind = kind; }
  unsigned char DataKind = 0;
  // Field positions the condition dialog offers, as ",0,1,2,".
  QString QueryFields;
  // Values of the "?" marks in Where (condition query, record hand-over).
  QVariantList WhereParams;
  // The table the records are written to and its key column.
  QString MasterTable;
  QString KeyField;
  // Columns the operator may not see: the list query puts NULL in their
  // place and the record is read without them, so no query, print or export
  // carries their values. Set before the list is first opened.
  QStringList HiddenFields;
  // Columns the list carries for the window's own use (the key, a group
  // name) that the grid and its export leave out.
  QStringList GridHiddenColumns;
  // Rows per page of the list.
  int PageRows = 1000;
  // Captions of the list's columns and the condition dialog's fields.
  QHash<QString, QString> FieldLabels;

  zandor::EditState EditMode() const { return editMode_; }
  // True once the list was opened by the first show.
  bool ListOpened() const { return opened_; }
  bool IsEditing() const { return editing_; }

  // The log text of a data kind (empty for kinds without one).
  static QString DataKindLogText(int kind);

  // --- the current record ---------------------------------------------------
  bool HasField(const QString& field) const;
  QVariant FieldValue(const QString& field) const;
  QString FieldText(const QString& field) const { return FieldValue(field).toString().trimmed(); }
  // Sets a value of the record being inserted or edited; bound controls follow.
  void SetFieldValue(const QString& field, const QVariant& value);
  // The key of the current record (invalid when there is none).
  QVariant CurrentKey() const;
  // Why the record `key` may not be deleted here, or empty: another shop's
  // record of a chain is deleted at that shop only, which is said before
  // the clerk is asked to confirm.
  QString OtherSiteDeleteRefusal(const QVariant& key) const;
  // Binds an edit control of the panel to a field. Supported: line edits,
  // combo boxes, check boxes (1/0), plain text edits.
  void BindField(const QString& field, QWidget* control);
  // Takes the values of the bound controls into the record.
  void StoreControls();
  // Shows the record's values in the bound controls.
  void LoadControls();

  // --- virtual operations ----------------------------------------------------
  virtual void QueryData();
  virtual bool CheckData();
  virtual void OpenData();
  virtual void PrintData() {}
  // Replaces the list's statement and opens it; false when it failed.
  virtual bool OpenQuery(const QString& sql, const QVariantList& params = {});
  virtual void UpdateActionStates();
  virtual void SelectArea();

  // The list's rows (the current page) and its total.
  QSqlQueryModel* Qry_Master() const { return list_; }
  int RecordCount() const { return total_; }
  int PageOffset() const { return offset_; }
  // Moves the list to the record with this key; false when it is not listed.
  bool LocateKey(const QVariant& key);

  // --- actions ---------------------------------------------------------------
  QAction* acInsert;
  QAction* acEdit;
  QAction* acDelete;
  QAction* acSave;
  QAction* asCancelDS;
  QAction* acPrior;
  QAction* acNext;
  QAction* acRefresh;
  QAction* acSearch;
  QAction* acPrint;
  QAction* acExcel;
  QAction* acReturn;
  QAction* acSelectArea;
  // Actions without an effect: help (no toolbar button), freeze, unfreeze, void.
  QAction* acHelp;
  QAction* acFreeze;
  QAction* acUnfreeze;
  QAction* acVoid;

 public slots:
  virtual void acInsertExecute();
  virtual void acEditExecute();
  // True when the record was saved.
  virtual bool acSaveExecute();
  virtual void asCancelDSExecute();
  virtual void acDeleteExecute();
  virtual void acPriorExecute();
  virtual void acNextExecute();
  virtual void acRefreshExecute();
  virtual void acSearchExecute();
  virtual void acPrintExecute() { PrintData(); }
  virtual void acExcelExecute();
  // Excel import commands of the toolbar pop-up; descendants bind them.
  virtual void N1excelClick() {}
  virtual void excel1inClick() {}

 public:
  // --- controls ----------------------------------------------------------------
  QToolBar* ToolBar1;
  QLabel* lblTitle;
  QLabel* lblRecordCount;
  QLabel* lblPage;
  QCheckBox* cbxAutoAdd;
  QTableView* DBGridEh1;
  // The edit panel: its direct children are enabled only while a record is
  // inserted or edited, except those with the property "zandorListControl"
  // (list order, quick filters), which are enabled only while browsing.
  QWidget* pnlControl;
  QMenu* PopupMenu1Tool;
  QAction* N1excel;
  QAction* excel1in;

 protected:
  void FormShow() override;
  // The tool bar's captions answer to the Alt letters they name (set at the
  // first show, after the descendant made its own buttons and keys).
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  virtual bool FormCloseQuery();

  // Steps of a save a descendant adds. BeforePost runs after CheckData on the
  // values about to be written (it may change them, or refuse: false stops
  // the save silently). AfterPost runs inside the save's transaction after
  // the record was written; false (after its message) rolls everything back.
  virtual bool BeforePost(QVariantMap& record) { Q_UNUSED(record); return true; }
  virtual bool AfterPost(QSqlDatabase db, const QVariantMap& record) { Q_UNUSED(db); Q_UNUSED(record); return true; }
  // Columns written with the server's clock on every save (LASTUPTIME always
  // when the table has it).
  virtual QStringList ServerTimeFields(bool inserting) const { Q_UNUSED(inserting); return {}; }
  // The record was shown (moved to, loaded, saved or cancelled).
  virtual void RecordShown() {}

  // Pieces of the cycle descendants call from their own handlers.
  void BeginInsert();
  void BeginEdit();
  bool SaveRecord();
  void RefreshData();
  // Yes saves, No cancels, Cancel returns false; true when nothing is pending.
  bool AskSavePending();
  void EnablePanelControls(bool on);
  // Prints the named template of the program's print folder over the whole
  // list ("master") and the shop row ("company"); `failMsg` is shown with the
  // caption "安装打印机" when the template cannot be loaded or printed.
  void PrintTemplate(const QString& name, const QString& failMsg);
  // A model over every row of the current list (for printing and export).
  // With captions for an export, with column names for a report.
  std::unique_ptr<QSqlQueryModel> FullListModel(bool captions) const;
  // The full list statement and its parameters.
  QString ListSql() const { return listSql_; }
  QVariantList ListParams() const { return listParams_; }

  // Reads the record with this key into the buffer (without hidden columns).
  bool LoadRecord(const QVariant& key);
  QVariantMap& Buffer() { return buffer_; }
  // Column names (lower case) of the master table.
  QStringList TableColumns() const;

 private:
  void buildUi();
  void loadPage(int offset, int row);
  void currentRowChanged();
  void clearBuffer();
  bool writeRecord(QVariantMap& rec);
  QVariant normalize(const QString& field, const QVariant& v) const;
  void setMode(zandor::EditState mode, bool editing);

  struct Binding {
    QString field;
    QWidget* control;
  };
  QList<Binding> bindings_;
  QSqlQueryModel* list_;
  QString listSql_;
  QVariantList listParams_;
  int total_ = 0;
  int offset_ = 0;
  QVariantMap buffer_;    // lower-case field -> value
  QVariantMap original_;  // values as read, to write only what changed
  QSqlRecord shape_;      // column types of the master table
  zandor::EditState editMode_ = zandor::EditState::Browse;
  bool editing_ = false;
  // 删除 waits for the first insert, edit, save or cancel of the window
  bool deleteArmed_ = false;
  bool loadingControls_ = false;
  bool opened_ = false;
};
