/*
 * Prints a saved bill through a report template and counts the printing. PrintBillTemplate first
 * compares the total shown with the saved one, then loads the template, binds the header, lines
 * and company datasets and hands the engine to the preview or straight to the printer. Both ways
 * out can be replaced by a function held in a static, which then serves every later report of the
 * program. SetupPrinting connects the report engine to the application's dialogs and puts the
 * shipped templates into the print folder.
 */
#include "documents/BillPrinting.h"

#include <QDebug>
#include <QDir>
#include <QSqlRecord>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/MaybeSave.h"
#include "foundation/Settings.h"
#include "platform/files/Files.h"

// Q_INIT_RESOURCE must not be used inside a namespace, which is why this function stands outside
// zandor::documents.
static void initPrintResource() { Q_INIT_RESOURCE(print_templates); }

namespace zandor::documents {

using platform::PrintResult;
using platform::ReportEngine;
using platform::TableDataset;

namespace {

// A static inside a function is created on first use, so a setter may run during start-up without
// depending on the order of global initialisation.
ReportOutput& output() {
  static ReportOutput o;
  return o;
}

ReportOutput& atOnceOutput() {
  static ReportOutput o;
  return o;
}

const QString kNoPrinter = QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!");

std::shared_ptr<TableDataset> recordDataset(const BillRecord& r) {
  return std::make_shared<TableDataset>(TableDataset::fromRecord(r.map()));
}

}  // namespace

// Works on a copy, so the names added for the print never reach the document. When the partner
// cannot be read the three partner fields are not filled, and the print still goes ahead.
BillRecord headerForPrint(const BillDocument& doc) {
  BillRecord h = doc.header();
  const BillKindInfo& k = doc.kindInfo();
  const QString party = h.str(QStringLiteral("CLIENT_ID")).trimmed();
  if (!k.partyTable.isEmpty() && !party.isEmpty()) {
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select name, phone, address from ") + k.partyTable +
                      QStringLiteral(" where client_no = ?"),
                  QVariantList{party}) &&
        !q.eof()) {
      h.setValue(QStringLiteral("CLIENTNAME"), q.str(QStringLiteral("name")));
      h.setValue(QStringLiteral("C_PHONE"), q.str(QStringLiteral("phone")).trimmed());
      h.setValue(QStringLiteral("C_ADDRESS"), q.str(QStringLiteral("address")).trimmed());
    }
  }
  h.setValue(QStringLiteral("MODENAME"), h.value(QStringLiteral("MODE_ID")));
  return h;
}

QString templateFolder() {
  QString base = AppState().AppPath;
  if (base.isEmpty()) base = DefaultAppPath();
  const QString folder = platform::ensureSubFolder(QDir::cleanPath(base), QStringLiteral("print"));
  // If the folder cannot be ensured its path is returned all the same, and the failure shows up
  // when a template is loaded from it.
  return folder.isEmpty() ? QDir::cleanPath(base) + QStringLiteral("/print") : folder;
}

void bindBillReport(ReportEngine& engine, const BillDocument& doc) {
  engine.setDataset(QStringLiteral("header"), recordDataset(headerForPrint(doc)));

  QStringList fields;
  // Names are compared in upper case, so a column that is stored, held by a line and shown in the
  // grid appears once, at its first place.
  auto add = [&](const QString& f) {
    const QString u = f.toUpper();
    if (!fields.contains(u)) fields << u;
  };
  for (const QString& f : doc.storedLineFields()) add(f);
  for (const BillLine& l : doc.lines())
    for (const QString& f : l.rec.fields()) add(f);
  for (const auto& c : doc.columns()) add(c.field);
  add(kMoneyM);
  add(kMoneyS);
  if (doc.kindInfo().hasPacks) add(kCSPack);
  if (doc.kindInfo().hasPackColumn) add(kCalPack);
  QVector<QVariantList> rows;
  // Values are read through lineValue, not from the record, so computed columns such as the money
  // fields are filled like stored ones.
  for (int row = 0; row < doc.lineCount(); ++row) {
    QVariantList values;
    for (const QString& f : fields) values << doc.lineValue(row, f);
    rows << values;
  }
  engine.setDataset(QStringLiteral("lines"), std::make_shared<TableDataset>(fields, rows));

  engine.setDataset(QStringLiteral("company"), companyDataset());
}

std::shared_ptr<TableDataset> companyDataset() {
  TLookupQuery* company = DM().Qry_company();
  QVariantMap shop;
  if (company->rowCount() > 0) {
    const QSqlRecord rec = company->record(0);
    for (int c = 0; c < rec.count(); ++c) shop.insert(rec.fieldName(c), rec.value(c));
  }
  // The session's shop name stands in only when the query gave no store_name column; a column that
  // is there but empty is left as it is.
  if (!shop.contains(QStringLiteral("store_name")) && !AppState().StoreName.isEmpty())
    shop.insert(QStringLiteral("store_name"), AppState().StoreName);
  return std::make_shared<TableDataset>(TableDataset::fromRecord(shop));
}

void setReportOutput(ReportOutput o) { output() = std::move(o); }

PrintResult ShowReport(ReportEngine& engine, QWidget* parent) {
  // Setting an empty function brings the engine's own preview back.
  return output() ? output()(engine, parent) : engine.preview(parent);
}

void setReportPrintAtOnce(ReportOutput o) { atOnceOutput() = std::move(o); }

PrintResult PrintReportAtOnce(ReportEngine& engine, QWidget* parent) {
  if (atOnceOutput()) return atOnceOutput()(engine, parent);
  QString error;
  const PrintResult r = engine.printTo(QString(), &error);
  if (!error.isEmpty()) qWarning().noquote() << error;
  return r;
}

bool CheckPrintTotals(const Decimal& shown, const Decimal& saved) {
  // The limit itself still passes: 100.00 against 100.99 prints, against 101.00 it is stopped with
  // the message.
  if ((shown - saved).abs() <= Decimal::fromString(QStringLiteral("0.99"))) return true;
  ShowWarning(QStringLiteral("系统检查系统实洋与合计数有误差，不能打印，可能保存时出现了异常操作!请点修改按钮，重新保存一下!"));
  return false;
}

bool IncPrintCount(const QString& table, const QString& billNo, QSqlDatabase db) {
  // the table name comes from the bill-kind table only
  bool known = false;
  // The table name is joined into the SQL text, so it must match the header table of a known bill
  // kind.
  for (int kind : billKinds())
    if (billKind(kind).masterTable.compare(table, Qt::CaseInsensitive) == 0) known = true;
  if (!known || billNo.trimmed().isEmpty()) return false;
  TbtAdoQuery q(db);
  // coalesce starts a count that was never set at 0, since null + 1 would stay null. A number that
  // matches no bill updates no row and gives false.
  return q.RunSQL(QStringLiteral("update ") + table.toUpper() +
                      QStringLiteral(" set print_num = coalesce(print_num, 0) + 1 where order_no = ?"),
                  QVariantList{billNo.trimmed()}) &&
         q.rowsAffected() == 1;
}

PrintResult PrintBillTemplate(const BillDocument& doc, const Decimal& shownNet, const QString& templateName,
                              QWidget* parent, const BillReportOptions& options) {
  const QString billNo = doc.header().str(QStringLiteral("ORDER_NO")).trimmed();
  // A bill without a number or still being edited is not printed, because the paper could differ
  // from what is stored.
  if (billNo.isEmpty() || doc.isEditing()) return PrintResult::Cancelled;
  // A kind with fees is checked against MONEY_SS, the others against MONEY_S, so `shownNet` must
  // be the matching total.
  const QString savedField = doc.kindInfo().hasFee ? QStringLiteral("MONEY_SS") : QStringLiteral("MONEY_S");
  if (!CheckPrintTotals(shownNet, doc.header().dec(savedField))) return PrintResult::Cancelled;

  ReportEngine engine;
  QString error;
  // Starting from Failed sends a template that does not load through the same warning as a print
  // that fails.
  PrintResult result = PrintResult::Failed;
  if (engine.loadTemplate(templateFolder(), templateName, &error)) {
    bindBillReport(engine, doc);
    for (auto it = options.extra.cbegin(); it != options.extra.cend(); ++it) engine.setDataset(it.key(), it.value());
    result = options.printAtOnce ? PrintReportAtOnce(engine, parent) : ShowReport(engine, parent);
  }
  if (result == PrintResult::Failed) {
    if (!error.isEmpty()) qWarning().noquote() << error;
    ShowWarning(kNoPrinter, QStringLiteral("安装打印机"));
    return result;
  }
  // Only a real print is counted, not a cancelled one. The result of the count is not passed on:
  // the paper is already out, so the caller still gets Printed.
  if (result == PrintResult::Printed) IncPrintCount(doc.kindInfo().masterTable, billNo);
  return result;
}

int InstallShippedTemplates(const QString& folder) {
  // The templates under :/print must be registered before they can be copied from there.
  initPrintResource();
  QString error;
  const int n = platform::copyMissingFiles(QStringLiteral(":/print"), folder, &error);
  if (n < 0) qWarning().noquote() << error;
  return n;
}

void SetupPrinting() {
  platform::ReportUiHooks hooks;
  hooks.chooseSaveFile = [](const QString& caption, const QString& proposed, const QString& filter) {
    return ChooseSaveFile(caption, proposed, filter);
  };
  hooks.showError = [](const QString& text) { ShowWarning(text); };
  hooks.maybeSave = [](QWidget* window, const std::function<bool()>& save, const std::function<void()>& discard) {
    return zandor::maybeSave(window, save, discard);
  };
  // The hooks are in place before the templates are installed; a failed installation is only
  // logged and does not stop the start.
  platform::setReportUiHooks(std::move(hooks));
  InstallShippedTemplates(templateFolder());
}

}  // namespace zandor::documents
