// The sales bill's document commands: conversions of other documents into a
// bill, the subscription lines, printing and the Excel export with header.
#include <QMenu>
#include <algorithm>
#include <QSet>
#include <QToolButton>

#include "documents/BillExportColumns.h"
#include "documents/BillPrinting.h"
#include "documents/LineEntry.h"
#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/export/GridExport.h"
#include "platform/files/Files.h"
#include "platform/report/ReportDesigner.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "sales/PubOrderSel.h"
#include "sales/SAL_SellFrm.h"

#include <QPushButton>

#include "foundation/FormRegistry.h"
#include "purchasing/PubPurOrderFF.h"

using namespace zandor::documents;
using namespace zandor::sales;

namespace {
// Passed to IncPrintCount wherever this code counts a print: the A4 list and the slip, from the
// menu as well as from the print command.
const QString kSellMaster = QStringLiteral("SAL_SELLMASTER");
}  // namespace

// The second string of a pair is the template name handed to PrintWithTemplate, and the designer
// adds ".rmf" to it to find the file. BuildDocumentCommands compares these names to give 批销业务清单小票
// and 批销业务清单无折扣 their special handling, so renaming either of them here means changing it there
// too.
QList<QPair<QString, QString>> TSAL_SellFrm::PrintMenuTemplates() {
  return {{QStringLiteral("标准单据预览"), QStringLiteral("批销业务清单1")},
          {QStringLiteral("详细单据预览(有自已公司帐号)"), QStringLiteral("批销业务清单2")},
          {QStringLiteral("单据格式3(有出版日期,折扣是百分比的)"), QStringLiteral("批销业务清单3")},
          {QStringLiteral("无折扣一栏"), QStringLiteral("批销业务清单无折扣")},
          {QStringLiteral("期刊打印格式(无出版社)"), QStringLiteral("批销业务清单期刊")},
          {QStringLiteral("单据格式6(无ISBN)"), QStringLiteral("批销业务清单6")},
          {QStringLiteral("单据格式7(项目形式)"), QStringLiteral("批销业务清单7")},
          {QStringLiteral("单据格式8(公司地址在下面)"), QStringLiteral("批销业务清单8")},
          {QStringLiteral("单据格式9(有横竖表格)"), QStringLiteral("批销业务清单9")},
          {QStringLiteral("单据格式10(有税率)"), QStringLiteral("批销业务清单10")},
          {QStringLiteral("增值税打印格式11"), QStringLiteral("批销业务清单11")},
          {QStringLiteral("最简单的打印格式12(无抬头)"), QStringLiteral("批销业务清单12")},
          {QStringLiteral("单据格式13(含尚欠)"), QStringLiteral("批销业务清单1含尚欠")},
          {QStringLiteral("A4一半打印格式1"), QStringLiteral("A4一半右批销业务清单1")},
          {QStringLiteral("A4一半打印格式2"), QStringLiteral("A4一半右批销业务清单2")},
          {QStringLiteral("小打印机格式(能改打印格式)"), QStringLiteral("批销业务清单小票")}};
}

// Wires the conversion actions and builds the print menu with its toolbar button. The conversion
// actions, acBillOutExcel and ToolBar1 are used straight away, so they must exist before this
// runs.
void TSAL_SellFrm::BuildDocumentCommands() {
  const QList<QPair<QAction*, SourceKind>> conversions = {{acCopyBill, SourceKind::Order},
                                                          {acCopyRow, SourceKind::Receipt},
                                                          {acPack, SourceKind::Sale},
                                                          {acCopyBill1, SourceKind::Transfer}};
  for (const auto& [action, kind] : conversions) {
    // A plain copy, because the names of a structured binding cannot be captured portably by a
    // lambda, and the handler runs long after the loop's list is gone. The template name is copied
    // into tpl below for the same reason.
    const SourceKind k = kind;
    connect(action, &QAction::triggered, this, [this, k] { runValidated([this, k] { ConvertWithPicker(k); }); });
  }
  connectValidated(acAutoinsertdetail, &QAction::triggered, this, &TSAL_SellFrm::acAutoinsertdetailExecute);

  PrintMenu = new QMenu(this);
  for (const auto& [caption, name] : PrintMenuTemplates()) {
    QAction* a = PrintMenu->addAction(caption);
    const QString tpl = name;
    if (tpl == QStringLiteral("批销业务清单小票")) {
      QAction* hidden = new QAction(QStringLiteral("A4即打即停格式"), this);
      hidden->setVisible(false);
      // insertAction puts the A4 item ahead of the receipt template, whose own item is still
      // connected at the end of the loop.
      PrintMenu->insertAction(a, hidden);
      connect(hidden, &QAction::triggered, this, [this] {
        // The count rises only when the totals check passed and the print reported success, the
        // same rule as the A4 branch of acPrintExecute.
        if (PrintTotalsOk() && PrintA4ListPort()) IncPrintCount(kSellMaster);
      });
    }
    if (tpl == QStringLiteral("批销业务清单无折扣")) {
      // on the receipt printer this form is the slip without discounts,
      // which neither checks the totals nor counts
      connect(a, &QAction::triggered, this, [this, tpl] {
        if (!zandor::settings::settingOn(zandor::settings::PosPrint)) {
          PrintWithTemplate(tpl);
          return;
        }
        if (zandor::settings::settingOn(zandor::settings::PaperCol)) PrintSlipPortNoDisc33();
        else PrintSlipPortNoDisc();
      });
      // Without this the item would also get the general handler below, and one click would run
      // both the slip choice and the template print.
      continue;
    }
    connect(a, &QAction::triggered, this, [this, tpl] { PrintWithTemplate(tpl); });
  }
  connect(PrintMenu->addAction(QStringLiteral("小票打印机打印(打端口，不能改格式)")), &QAction::triggered, this,
          [this] { PrintSlip(); });
  PrintMenu->addSeparator();
  acExportExcelHaveHead = PrintMenu->addAction(QStringLiteral("单据导出excel(有抬头)"));
  connect(acExportExcelHaveHead, &QAction::triggered, this, [this] { acExportExcelHaveHeadExecute(); });
  PrintMenu->addAction(acBillOutExcel);
  // the designer works on the form the clerk has just printed
  connect(PrintMenu->addAction(QStringLiteral("打印格式设计")), &QAction::triggered, this, [this] {
    auto* d = new zandor::platform::ReportDesigner(this);
    // The designer is shown without blocking the bill, so no caller is left to delete it; it frees
    // itself when its window closes.
    d->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    // lastTemplate_ is set by PrintWithTemplate once the totals check has passed. Until the first
    // such print it holds its initial value, 批销业务清单1, so that is the form opened.
    d->openTemplate(templateFolder() + QStringLiteral("/") + lastTemplate_ + QStringLiteral(".rmf"), &error);
    d->show();
  });
  auto* printMenuButton = new QToolButton(this);
  printMenuButton->setText(QStringLiteral("打印格式"));
  printMenuButton->setPopupMode(QToolButton::InstantPopup);
  printMenuButton->setMenu(PrintMenu);
  ToolBar1->addWidget(printMenuButton);
}

// --- conversions ---------------------------------------------------------------

void TSAL_SellFrm::ConvertWithPicker(SourceKind kind) {
  // Checked before the picker opens, so the clerk does not choose a document that ConvertFrom
  // would then refuse. ConvertFrom tests the state again because it can be called without the
  // picker.
  if (Document()->state() != EditState::Browse) {
    ShowWarning(QStringLiteral("请先将当前单据存盘或取消"));
    return;
  }
  TFSalOrderSel picker(pickerTag(kind), pickerCaption(kind), this);
  // Cancelling the picker or accepting it with a blank number ends the command without a message.
  if (picker.exec() != QDialog::Accepted || picker.SelOrderNo.trimmed().isEmpty()) return;
  ConvertFrom(kind, picker.SelOrderNo.trimmed());
}

bool TSAL_SellFrm::ConvertFrom(SourceKind kind, const QString& no) {
  BillDocument* doc = Document();
  if (doc->state() != EditState::Browse) {
    ShowWarning(QStringLiteral("请先将当前单据存盘或取消"));
    return false;
  }
  TbtAdoQuery q;
  // min() over an empty table still returns one row, holding null, so the null test is what
  // catches a missing warehouse list; eof alone would not.
  if (!q.OpenSQL(QStringLiteral("select min(lib_no) as lib from bas_libinfo")) || q.eof() ||
      q.isNull(QStringLiteral("lib"))) {
    ShowWarning(QStringLiteral("无法取得仓库资料"));
    DBcbxLibno->setFocus();
    return false;
  }
  // a transfer's lines are looked up in the lowest warehouse
  if (kind == SourceKind::Transfer) AppState().CurBillLibNo = q.value(QStringLiteral("lib")).toInt();
  // The source is read before acInsertExecute, so a wrong number leaves the form as it was instead
  // of opening an empty new bill.
  const SourceDocument src = readSource(kind, no);
  if (!src.found) {
    // Only a customer order gets a message here. For the other kinds the method returns false
    // quietly and moves the focus to the ISBN field.
    if (kind == SourceKind::Order) ShowWarning(QStringLiteral("订单号输入错误或此单已收货完毕"));
    EdtISBN->setFocus();
    return false;
  }
  acInsertExecute();
  // Starting a new bill can fail. Without this test the source's client and lines would be written
  // to a document that is not being edited.
  if (!doc->isEditing()) return false;
  if (!src.client.isEmpty()) {
    wwDBProvide->setText(src.client);
    // Setting the text from code does not raise editingFinished, so it is emitted by hand to run
    // whatever is connected to a typed client number. CLIENT_ID is then written directly, so the
    // header holds the source's client in any case.
    Q_EMIT wwDBProvide->editingFinished();
    doc->setHeaderValue(QStringLiteral("CLIENT_ID"), src.client);
  }
  if (!src.purNo.isEmpty()) doc->setHeaderValue(QStringLiteral("PURNO"), src.purNo);
  copyingLines_ = true;
  copyRefused_ = false;
  for (const SourceLine& l : src.lines) {
    // The first refused line ends the copying, but the lines before it stay and the method still
    // returns true. If the third of five lines is refused, the new bill holds the first two.
    if (!AddBookLine(l.bookId, l.number)) break;
    // The line just added is taken to be the last one. Price and discount are written after the
    // add, so the source's terms replace whatever the add filled in.
    const int row = doc->lineCount() - 1;
    doc->setLineValue(row, QStringLiteral("PRICE"), l.price.toString());
    doc->setLineValue(row, QStringLiteral("DISCOUNT"), l.discount.toString());
    // The order number and order line tie this line to the customer order. Qry_BookinfoAfterPost
    // reads both at save time to check what the order still has to deliver.
    if (!l.orderNo.isEmpty()) doc->setLineValue(row, QStringLiteral("FSTR1"), l.orderNo);
    if (l.orderLine > 0) doc->setLineValue(row, QStringLiteral("ORDER_LINE"), l.orderLine);
  }
  copyingLines_ = false;
  const QString closing = closingMessage(kind);
  if (!closing.isEmpty()) ShowInfo(closing);
  return true;
}

bool TSAL_SellFrm::AddOrderLine(long long bookId, const QString& orderNo, long long orderLine, long long qty,
                                const Decimal& price, const Decimal& discount) {
  BillDocument* doc = Document();
  if (!doc->isEditing()) return false;
  // the order's discount, unless the client buys at cost plus its markup
  // (on the book's lowest purchase discount over its warehouses)
  Decimal d = discount;
  TbtAdoQuery q;
  // If the query fails or the client is not found, the order's own discount stays in d. The same
  // holds when clientCostPlusDiscount returns no value for the two figures read here.
  if (q.OpenSQL(QStringLiteral("select c.ffloat1, (select min(l.discount) from inv_libup l "
                               "where l.book_id = ?) as low from bas_client c where c.client_no = ?"),
                QVariantList{bookId, doc->header().str(QStringLiteral("CLIENT_ID")).trimmed()}) &&
      !q.eof()) {
    if (const auto plus = zandor::documents::clientCostPlusDiscount(q.value(QStringLiteral("ffloat1")),
                                                                    q.value(QStringLiteral("low"))))
      d = *plus;
  }
  copyingLines_ = true;
  copyRefused_ = false;
  const bool added = AddBookLine(bookId, qty);
  // Cleared before the result is tested, so a refused line cannot leave the flag on for lines the
  // clerk enters later.
  copyingLines_ = false;
  if (!added) return false;
  const int row = doc->lineCount() - 1;
  doc->setLineValue(row, QStringLiteral("PRICE"), price.toString());
  doc->setLineValue(row, QStringLiteral("DISCOUNT"), d.toString());
  doc->setLineValue(row, QStringLiteral("FSTR1"), orderNo);
  // An order line of zero or less means the line number is not known; the field is then left alone
  // and the line refers to the order by FSTR1 only.
  if (orderLine > 0) doc->setLineValue(row, QStringLiteral("ORDER_LINE"), orderLine);
  return true;
}

void TSAL_SellFrm::acAutoinsertdetailExecute() {
  BillDocument* doc = Document();
  const QString client = wwDBProvide->text().trimmed();
  if (client.isEmpty()) {
    ShowWarning(QStringLiteral("请选择客户"));
    return;
  }
  if (!doc->isEditing()) return;
  TbtAdoQuery q;
  // Takes the client's rows that are still open (flag_up '0') and have a quantity other than zero,
  // in order of row id. When stock runs short, the rows with lower ids are therefore offered to
  // the bill first.
  if (!q.OpenSQLMsg(QStringLiteral("select self_addid, book_id, number4, mode_id from pub_salorder_bookid "
                                   "where client_no = ? and flag_up = '0' and number4 <> 0 order by self_addid"),
                    QVariantList{client}))
    return;
  struct Row {
    long long id;
    long long book;
    long long qty;
    QString mode;
  };
  // The rows are read to the end before any line is added, because adding lines changes the bill
  // and the loop below runs further lookups.
  QList<Row> rows;
  for (; !q.eof(); q.next())
    rows.append({q.value(QStringLiteral("self_addid")).toLongLong(), q.value(QStringLiteral("book_id")).toLongLong(),
                 q.value(QStringLiteral("number4")).toLongLong(), q.str(QStringLiteral("mode_id"))});
  copyingLines_ = true;
  copyRefused_ = false;
  // A row already taken, or one whose book has no stock, is skipped and the loop goes on; a
  // refusal by AddBookLine stops it. The stock test asks for just one copy: a row for 5 with 3 in
  // stock passes it, and AddBookLine then decides about the 5.
  for (const Row& r : rows) {
    // only what the bill's warehouse holds goes out
    if (SubscriptionTaken(r.id) || reads_.stock(r.book, HeaderLibNo()) < 1) continue;
    if (!AddBookLine(r.book, r.qty)) break;
    const int row = doc->lineCount() - 1;
    doc->setLineValue(row, QStringLiteral("DREMARK"), r.mode);
    doc->setLineValue(row, QStringLiteral("DISCOUNT"),
                      GetHistoryDiscount(QStringLiteral("VWSAL_SELLDETAIL"), QStringLiteral("L")).toString());
    // Recorded after the add has succeeded, with the quantity as read from the register. The save
    // uses this list to mark the rows delivered, so a refused row must not get into it.
    takenSubscriptions_.append({r.id, r.book, r.qty});
  }
  copyingLines_ = false;
  // the open list shows what is left
  if (QWidget* list = zandor::FindForm(QStringLiteral("TFPubPurOrderFF1")))
    if (auto* refresh = list->findChild<QPushButton*>(QStringLiteral("btnRefresh"))) refresh->click();
}

void TSAL_SellFrm::acFFSellExecute() {
  BillDocument* doc = Document();
  if (!doc->isEditing()) {
    ShowWarning(QStringLiteral("此功能需在修改或新增状态下操作!"));
    return;
  }
  const QString client = wwDBProvide->text().trimmed();
  if (client.isEmpty()) {
    ShowWarning(QStringLiteral("请选择客户!"));
    return;
  }
  // The dialog hands the rows back through the callback, and AddAllottedRow's result tells it
  // whether a row was accepted. exec blocks, so the captured form and the local client text
  // outlive the dialog.
  TFpubPurorderFFsell dialog(client, [this](const zandor::purchasing::AllottedRow& r) { return AddAllottedRow(r); }, this);
  dialog.exec();
}

bool TSAL_SellFrm::AddAllottedRow(const zandor::purchasing::AllottedRow& r) {
  BillDocument* doc = Document();
  if (!doc->isEditing()) return false;
  // a row taken into this bill already is not taken twice
  if (SubscriptionTaken(r.id)) return true;
  copyingLines_ = true;
  copyRefused_ = false;
  const bool added = AddBookLine(r.bookId, r.number4);
  // Reset straight after the add, so both the refused and the accepted path leave with normal line
  // entry restored.
  copyingLines_ = false;
  if (!added) return false;
  const int row = doc->lineCount() - 1;
  doc->setLineValue(row, QStringLiteral("PRICE"), r.price.toString());
  doc->setLineValue(row, QStringLiteral("DISCOUNT"), r.discount.toString());
  takenSubscriptions_.append({r.id, r.bookId, r.number4});
  return true;
}

bool TSAL_SellFrm::SubscriptionTaken(long long rowId) {
  // Entries whose book is no longer on the bill are dropped first, then the row id is looked up.
  // If row 7 was taken for book 50 and that line is deleted, lineOfBook(50) is negative, the entry
  // goes and row 7 can be taken again. Matching is by book, so an entry stays while a line of its
  // book remains.
  takenSubscriptions_.removeIf(
      [this](const zandor::purchasing::TakenAllotment& t) { return Document()->lineOfBook(t.bookId) < 0; });
  return std::any_of(takenSubscriptions_.begin(), takenSubscriptions_.end(),
                     [rowId](const zandor::purchasing::TakenAllotment& t) { return t.rowId == rowId; });
}

// Inside the save: an order is delivered once, and the subscription rows the
// bill took are marked delivered with it, as they stood when taken and
// whole (the bill sends of their book what they are to deliver).
bool TSAL_SellFrm::Qry_BookinfoAfterPost(QSqlDatabase db, const QList<BillLine>& lines) {
  // Two steps, each of which can refuse the save by returning false: first the customer orders
  // whose delivery rises, then the subscription rows taken into the bill. The books of all lines
  // are collected on the way for the second step.
  QList<OrderDelivery> raised;
  QSet<long long> books;
  for (const BillLine& l : lines) {
    const long long book = l.rec.toLongLong(QStringLiteral("BOOK_ID"));
    books.insert(book);
    const QString order = l.rec.str(QStringLiteral("FSTR1")).trimmed();
    // A line without an order number, or with a quantity of zero or below, delivers nothing on an
    // order and is left out of the check.
    if (order.isEmpty() || l.rec.toLongLong(QStringLiteral("NUMBER")) <= 0) continue;
    const long long orderLine = l.rec.toLongLong(QStringLiteral("ORDER_LINE"));
    // A line counts as rising when it is new, when it moved to another order, book or order line,
    // or when its quantity grew. Going from 10 to 12 is checked; staying at 10 or dropping to 8 is
    // not, so an unrelated edit or a reduction is not held up by an order that is already used up.
    const bool rises = l.isNew() || l.original.str(QStringLiteral("FSTR1")).trimmed() != order ||
                       l.original.toLongLong(QStringLiteral("BOOK_ID")) != book ||
                       l.original.toLongLong(QStringLiteral("ORDER_LINE")) != orderLine ||
                       l.original.toLongLong(QStringLiteral("NUMBER")) < l.rec.toLongLong(QStringLiteral("NUMBER"));
    const OrderDelivery d{order, book, orderLine};
    // Several bill lines may deliver the same order line; it is listed once so that it is checked
    // once.
    if (rises && !raised.contains(d)) raised.append(d);
  }
  const QString over = overDeliveredOrder(db, raised);
  if (!over.isEmpty()) {
    ShowWarning(QStringLiteral("收订单") + over +
                QStringLiteral("的未发数不够，可能已由其他单据发货，不能保存！请重新查看收订单。"));
    return false;
  }
  QList<zandor::purchasing::TakenAllotment> taken;
  // takenSubscriptions_ may still hold rows whose line was deleted since they were taken.
  // Filtering by the books being saved keeps those rows from being marked delivered.
  for (const auto& t : takenSubscriptions_)
    if (books.contains(t.bookId)) taken << t;
  if (taken.isEmpty()) return true;
  // lines.first() exists here, because a row gets into taken only if its book was found in lines.
  // The bill number is read from that first line.
  const auto delivery =
      zandor::purchasing::deliverTakenRows(lines.first().rec.str(QStringLiteral("ORDER_NO")).trimmed(), taken, db);
  if (!delivery.refusal.isEmpty()) ShowWarning(delivery.refusal);
  // Stored whether or not the delivery succeeded, so the value from an earlier save attempt is
  // replaced as well.
  changedAllotment_ = delivery.changed;
  return delivery.ok;
}

// --- printing ------------------------------------------------------------------

bool TSAL_SellFrm::PrintTotalsOk() {
  const BillDocument* doc = Document();
  // A bill being edited or without a number is refused without a message. After that the total
  // computed from the lines is compared with MONEY_S in the header.
  if (doc->isEditing() || doc->header().str(QStringLiteral("ORDER_NO")).trimmed().isEmpty()) return false;
  return CheckPrintTotals(doc->totals().netSum, doc->header().dec(QStringLiteral("MONEY_S")));
}

bool TSAL_SellFrm::PrintWithTemplate(const QString& templateName, bool atOnce) {
  if (!PrintTotalsOk()) return false;
  // Remembered before printing starts, so the designer opens this template even if the preview is
  // closed without printing.
  lastTemplate_ = templateName;
  // the client's account and the footer text for the templates that show them
  BillReportOptions options;
  options.printAtOnce = atOnce;
  QVariantMap client;
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select contact, tax_no, bank_name, bank_no, ffloat2, ffloat4 from bas_client "
                               "where client_no = ?"),
                QVariantList{Document()->header().str(QStringLiteral("CLIENT_ID")).trimmed()}) &&
      !q.eof()) {
    client.insert(QStringLiteral("CONTACT"), q.value(QStringLiteral("contact")));
    client.insert(QStringLiteral("TAX_NO"), q.value(QStringLiteral("tax_no")));
    client.insert(QStringLiteral("BANK_NAME"), q.value(QStringLiteral("bank_name")));
    client.insert(QStringLiteral("BANK_NO"), q.value(QStringLiteral("bank_no")));
    client.insert(QStringLiteral("CREDIT"), q.value(QStringLiteral("ffloat2")));
    client.insert(QStringLiteral("SHANGQIAN"), q.value(QStringLiteral("ffloat4")));
  }
  // Added even when the client was not found. The template then still finds a dataset named
  // client, only with no fields filled.
  options.extra.insert(QStringLiteral("client"), std::make_shared<zandor::platform::TableDataset>(
                                                     zandor::platform::TableDataset::fromRecord(client)));
  QVariantMap footer;
  footer.insert(QStringLiteral("PRINTTAIL"), zandor::settings::settingText(zandor::settings::PrintTail));
  options.extra.insert(QStringLiteral("footer"), std::make_shared<zandor::platform::TableDataset>(
                                                     zandor::platform::TableDataset::fromRecord(footer)));
  // True only for a real print; any other result gives false. This method does not call
  // IncPrintCount itself, unlike PrintSlip.
  return PrintTemplate(templateName, options) == zandor::platform::PrintResult::Printed;
}

bool TSAL_SellFrm::PrintSlip() {
  if (!PrintTotalsOk()) return false;
  bool ok = false;
  // The USB driver setting comes first. The paper setting decides between the two port formats
  // only when that driver is not in use.
  if (AppState().UseUsbPrint) ok = PrintSlipDriver();
  else if (zandor::settings::settingOn(zandor::settings::PaperCol)) ok = PrintSlipPort33();
  else ok = PrintSlipPort();
  if (ok) IncPrintCount(kSellMaster);
  return ok;
}

// 打印&P: the form the workstation is set up for; each real print counts once.
void TSAL_SellFrm::acPrintExecute() {
  if (!PrintTotalsOk()) return;
  // The A4 list takes priority over the receipt printer when both settings are on, and the
  // template print is what remains when neither is.
  if (zandor::settings::settingOn(zandor::settings::SellA4Is)) {
    if (PrintA4ListPort()) IncPrintCount(kSellMaster);
    return;
  }
  if (zandor::settings::settingOn(zandor::settings::PosPrint)) {
    // PrintSlip raises the print count itself, so nothing is counted here; the A4 branch above has
    // to do it.
    PrintSlip();
    return;
  }
  // a workstation that prints every bill asks for no preview
  PrintWithTemplate(QStringLiteral("批销业务清单1"), zandor::settings::settingOn(zandor::settings::PrtSell));
}

// --- Excel export with header ------------------------------------------------------

QString TSAL_SellFrm::ExportExcelWithHead(const QString& path) {
  using zandor::platform::CellStyle;
  const BillDocument* doc = Document();
  const BillRecord h = headerForPrint(*doc);
  QString contact;
  TbtAdoQuery q;
  // If the client cannot be read, the contact cell shows its label alone and the export goes on.
  if (q.OpenSQL(QStringLiteral("select contact from bas_client where client_no = ?"),
                QVariantList{h.str(QStringLiteral("CLIENT_ID")).trimmed()}) &&
      !q.eof())
    contact = q.str(QStringLiteral("contact")).trimmed();
  zandor::platform::XlsxWriter w;
  if (!w.open(path) || !w.addSheet(QStringLiteral("Zandor输出"))) return QStringLiteral("导出excel失败！");
  CellStyle title;
  title.bold = title.underline = true;
  title.color = QColor(0, 0, 255);  // Excel's colour value 16711680 (BGR) is blue
  CellStyle bold;
  bold.bold = true;
  CellStyle underline;
  underline.underline = true;
  CellStyle caption;
  caption.bold = caption.underline = true;
  CellStyle footer;
  footer.bold = footer.italic = true;
  footer.fontName = QStringLiteral("宋体");
  footer.fontSize = 8;
  footer.color = Qt::black;
  const auto text = [&h](const QString& f) { return h.str(f).trimmed(); };
  // Rows and columns count from zero, so the title lands in F1. The writes are chained with &&:
  // the first failure skips the rest and leaves ok false, which the later loops test before they
  // do anything.
  bool ok = w.write(0, 5, AppState().StoreName + QStringLiteral("发书清单"), &title) &&
            w.write(1, 0, QStringLiteral("对方单位：") + text(QStringLiteral("CLIENTNAME")), &bold) &&
            w.write(2, 0, QStringLiteral("发货单号：") + text(QStringLiteral("ORDER_NO"))) &&
            w.write(2, 3, QStringLiteral("总品种：") + text(QStringLiteral("REC_NUM"))) &&
            w.write(2, 6, QStringLiteral("总码洋：") + h.dec(QStringLiteral("MONEY_M")).toString(2)) &&
            w.write(2, 9, QStringLiteral("对帐单号：") + text(QStringLiteral("ACCOUNTNO"))) &&
            w.write(3, 0, QStringLiteral("结算方式：") + text(QStringLiteral("MODENAME"))) &&
            w.write(3, 3, QStringLiteral("总数量：") + text(QStringLiteral("BOOK_SUM"))) &&
            w.write(3, 6, QStringLiteral("总实洋：") + h.dec(QStringLiteral("MONEY_S")).toString(2)) &&
            w.write(4, 0, QStringLiteral("客户地址：") + text(QStringLiteral("C_ADDRESS"))) &&
            w.write(5, 0, QStringLiteral("客户电话：") + text(QStringLiteral("C_PHONE"))) &&
            w.write(5, 6, QStringLiteral("联系人：") + contact) &&
            w.write(6, 0, QStringLiteral("制单人：") + text(QStringLiteral("OPERATOR")), &underline) &&
            w.write(6, 3, QStringLiteral("业务员：") + text(QStringLiteral("FSTR1")), &underline);
  // The captions must stay in step with lineFields followed by bookFields: 15 line fields fill
  // columns 0 to 14 and 8 book fields fill 15 to 22, which makes the 23 captions. PUBLISH_DATE,
  // the first book field, thus stands in column 15 under 出版日期.
  const QStringList captions = {"序号", "书号", "书名", "价格", "版别", "数量", "折扣", "码洋",
                                "实洋", "折后价", "包+册", "册数", "货位号", "作者", "备注", "出版日期",
                                "自编码", "ISBN分类", "商品类别", "统计分类", "开本", "装帧", "包装系数"};
  for (int c = 0; ok && c < captions.size(); ++c) ok = w.write(7, c, captions[c], &caption);
  const QStringList lineFields = {"FINT4", "ISBN", "BOOK_NAME", "PRICE", "PUBLISH", "NUMBER", "DISCOUNT", "MONEY_M",
                                  "MONEY_S", "DISPRICE", "CALPACK", "CSPACK", "LIB_POSITION", "AUTHOR", "DREMARK"};
  const QStringList bookFields = {"PUBLISH_DATE", "SELF_NO", "ISBN_CLASS", "GOODS_CLASS", "BUSI_CLASS",
                                  "BOOK_SIZE", "BOOK_SET", "PACK"};
  // Amounts, prices and quantities are number cells with the bill grid's
  // decimals, the publication date a date cell, and each column as wide as
  // its widest value, so that a sum works and no ISBN or amount shows cut.
  QVector<zandor::platform::GridColumn> kinds;
  QVector<CellStyle> styles;
  QVector<double> widths;
  for (const QStringList* fields : {&lineFields, &bookFields})
    for (const QString& f : *fields) {
      kinds << billExportColumn(f);
      CellStyle st;
      // Negative decimals mark a column without a number format. Its style stays empty, and put
      // then writes the cell with no style at all.
      if (kinds.last().decimals >= 0) st.numFormat = zandor::platform::excelNumberFormat(kinds.last().decimals);
      styles << st;
    }
  // Each column starts at its caption's width plus one, and put only widens it. A column without
  // any values therefore still shows its heading in full.
  for (const QString& c : captions) widths << zandor::platform::gridTextWidth(c) + 1;
  auto put = [&](int row, int c, const QVariant& raw) {
    const QVariant v = zandor::platform::gridWorkbookValue(
        raw.typeId() == QMetaType::QString ? QVariant(raw.toString().trimmed()) : raw, kinds[c]);
    // An empty value leaves the cell unwritten and counts as success; returning false would end
    // the whole export.
    if (!v.isValid() || v.isNull()) return true;
    const int type = v.typeId();
    // Width is measured on what the cell will show, not on the raw value: a date as ten characters
    // of the form 0000-00-00, a number with its column's decimals.
    const QString shown = type == QMetaType::QDate ? QStringLiteral("0000-00-00")
                          : type == QMetaType::QString
                              ? v.toString()
                              : zandor::platform::gridCellText(v, kinds[c].decimals);
    widths[c] = std::max(widths[c], zandor::platform::gridTextWidth(shown) + 1);
    return w.write(row, c, v, type == QMetaType::QString || styles[c].numFormat.isEmpty() ? nullptr : &styles[c]);
  };
  int row = 8;
  for (int i = 0; ok && i < doc->lineCount(); ++i, ++row) {
    for (int c = 0; ok && c < lineFields.size(); ++c) ok = put(row, c, doc->lineValue(i, lineFields[c]));
    TbtAdoQuery b;
    // A book missing from the catalogue leaves columns 15 to 22 blank. continue still runs the
    // loop's ++row, so the next line does not overwrite this one.
    if (!b.OpenSQL(QStringLiteral("select publish_date, self_no, isbn_class, goods_class, busi_class, book_size, "
                                  "book_set, pack from bas_bookinfo where book_id = ?"),
                   QVariantList{doc->lineValue(i, QStringLiteral("BOOK_ID"))}) ||
        b.eof())
      continue;
    for (int c = 0; ok && c < bookFields.size(); ++c)
      ok = put(row, lineFields.size() + c, b.value(bookFields[c]));
  }
  // Widths are capped at 50, so one long title or remark does not push the other columns out of
  // view.
  for (int c = 0; ok && c < widths.size(); ++c) ok = w.setColumnWidth(c, std::min(widths[c], 50.0));
  // After the loop, row is the first free row, and the footer goes one below it. With 3 lines in
  // rows 8 to 10, row 11 stays blank and the footer is in row 12.
  ok = ok && w.write(row + 1, 4, (QStringLiteral("单据查询电话:") + AppState().ShopPhone).trimmed(), &footer);
  // close comes first in the test so that it runs even after a failed write; with the order
  // swapped, a failure would skip it.
  if (!w.close() || !ok) return QStringLiteral("导出excel失败！");
  return {};
}

QString TSAL_SellFrm::acExportExcelHaveHeadExecute() {
  const BillDocument* doc = Document();
  const QString no = doc->header().str(QStringLiteral("ORDER_NO")).trimmed();
  // Only a numbered bill outside editing is exported. Otherwise the result is empty and no message
  // appears.
  if (no.isEmpty() || doc->isEditing()) return {};
  QString error;
  const QString folder = zandor::platform::exportFolderPath();
  if (!zandor::platform::ensureFolder(folder, &error)) {
    ShowWarning(error);
    return {};
  }
  // The file is named after the client's name followed by the bill number, so client 甲 with bill
  // 123 gives 甲123.xlsx.
  const QString name = headerForPrint(*doc).str(QStringLiteral("CLIENTNAME")).trimmed() + no;
  const QString path = zandor::platform::fileInFolder(folder, zandor::platform::withExtension(name, QStringLiteral("xlsx")));
  // An empty path means no usable file name could be formed; it is reported with the same message
  // as a failed write, and nothing is written.
  const QString failure = path.isEmpty() ? QStringLiteral("导出excel失败！") : ExportExcelWithHead(path);
  if (!failure.isEmpty()) {
    ShowWarning(failure);
    return {};
  }
  ShowInfo(QStringLiteral("导出成功！") + path);
  return path;
}
