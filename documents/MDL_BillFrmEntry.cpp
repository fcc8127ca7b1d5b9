// Line entry of the bill window: the entry box, the narrowing box, the book
// chooser, adding the selected book, the party box and the book's history.
#include <QApplication>
#include <QMetaObject>
#include <QPointer>

#include "documents/BillLoader.h"
#include "documents/BookLookup.h"
#include "documents/MDL_BillFrm.h"
#include "documents/PubFindBook.h"
#include "documents/PubSelectBookFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "foundation/StageTap.h"

using namespace zandor::documents;

namespace {
// Warning shown when a bill reaches this many lines unsaved.
constexpr int kLineWarning = 30;

// The grid column of the quantity (the cursor goes there after an add).
int numberColumn(const BillDocument& doc) {
  for (int c = 0; c < doc.columns().size(); ++c)
    if (doc.columns()[c].field.compare(QStringLiteral("NUMBER"), Qt::CaseInsensitive) == 0) return c;
  return 0;
}
}  // namespace

int TMDL_BillFrm::lookupLibNo() const {
  const BillRecord& h = doc_->header();
  if (Kind().headerLibNo && h.has(QStringLiteral("LIB_NO"))) {
    if (h.str(QStringLiteral("LIB_NO")).trimmed().isEmpty())
      ShowWarning(QStringLiteral("请先选择仓库!"));
    else
      AppState().CurLibNo = h.str(QStringLiteral("LIB_NO")).trimmed();
  } else {
    AppState().CurLibNo = AppState().DefaultLibNo;
    if (BillKind == 12 && !h.str(QStringLiteral("OUTLIB_NO")).trimmed().isEmpty())
      AppState().CurLibNo = h.str(QStringLiteral("OUTLIB_NO")).trimmed();
  }
  if ((BillKind == 11 && h.str(QStringLiteral("LIB_NO")).trimmed().isEmpty()) ||
      (BillKind == 12 && h.str(QStringLiteral("OUTLIB_NO")).trimmed().isEmpty()))
    return 1;
  return AppState().CurBillLibNo;
}

bool TMDL_BillFrm::openBookList(const BookQuery& q) {
  if (!DM().OpenSelBookAt(q.stockLibNo, ctx_.storeNo, q.condition, q.params, q.orderBy, kMaxListedMatches))
    return false;  // a failed lookup counts as no match
  TSelBookQuery* list = DM().btQrySelBook();
  while (list->canFetchMore()) list->fetchMore();
  return true;
}

EntryLookup TMDL_BillFrm::lookupExact(const EntryKey& k, int libNo, bool byTitle, const QString& barcode,
                                      bool askIsbn13) {
  zandor::TimedStage stage("lookup");
  LookupWhere = exactBookQuery(k, libNo, ctx_.storeNo, byTitle);
  // a code's sub-barcode is followed to its book's ISBN in the same statement
  const bool follow = !barcode.isEmpty() && k.column == EntryColumn::Isbn;
  const BookQuery asked =
      follow ? exactBookQuery(k, libNo, ctx_.storeNo, byTitle, QString::fromLatin1(kEntryBarcodeIsbn)) : LookupWhere;
  EntryExtras x;
  x.kind = BillKind;
  x.partyTable = PartyTable;
  x.party = wwDBProvide->text().trimmed();
  x.historyByIsbn = HistoryByIsbn;
  x.stockLibNo = stockShownLibNo();
  x.storeNo = ctx_.storeNo;
  x.attributeFields = bookAttributeFields(doc_->storedLineFields(), Kind().kind);
  x.probes = EntryProbes();
  x.barcode = barcode;
  if (askIsbn13) x.settingKey = QString::fromLatin1(zandor::settings::Isbn13.key);
  EntryLookup found =
      lookupEntry(asked, x, [this](const BookQuery& q, int limit, const QString& leading, QVariantList& params) {
        return SelBookAtSql(q.stockLibNo, ctx_.storeNo, q.condition, q.params, QString(), limit, params, leading);
      });
  found.barcodeFollowed = follow;
  return found;
}

TMDL_BillFrm::EntryOutcome TMDL_BillFrm::EdtISBNKeyPress() {
  if (!doc_->isEditing()) return EntryOutcome::Ignored;
  HeaderEdited();
  const int libNo = lookupLibNo();
  const QString raw = EdtISBN->text();
  // Whether the shop keeps 13-digit ISBNs matters only for an EAN-13 of the
  // Chinese group. For such a code the setting is read in the lookup's own
  // statement; when it proves other than the one last seen, the code is
  // looked up again in its other form.
  const bool isbn13Matters = normalizeEntryText(raw, true) != normalizeEntryText(raw, false);
  bool useIsbn13 = isbn13Seen_.value_or(AppState().UseIsbn13Flag);
  EdtISBN->setText(normalizeEntryText(raw, useIsbn13));
  if (EdtISBN->text().isEmpty()) return EntryOutcome::Ignored;
  const bool byTitle = AppState().AddBillFlag;
  // A shop's own letter codes (HLM001) look like initials: the code comes
  // first. That first exact lookup asks, in the same statement, for the ISBN
  // behind a sub-barcode, the books of that ISBN and everything the line
  // needs, so a scan that finds its one book adds it without another round
  // trip (a sub-barcode whose book's ISBN is no code needs one more: the
  // lookup by that ISBN as the entry box takes it).
  auto firstStep = [](EntryKey k) {
    if (k.column == EntryColumn::Initials) k.column = EntryColumn::Isbn;
    return k;
  };
  QString typed = EdtISBN->text();
  EntryKey k = classifyEntry(typed);
  EntryLookup found = lookupExact(firstStep(k), libNo, byTitle, typed, isbn13Matters);
  if (found.ok && isbn13Matters) {
    const bool setting = zandor::settings::settingOnFrom(zandor::settings::Isbn13, found.setting);
    isbn13Seen_ = setting;
    if (setting != useIsbn13) {
      useIsbn13 = setting;
      EdtISBN->setText(normalizeEntryText(raw, useIsbn13));
      typed = EdtISBN->text();
      k = classifyEntry(typed);
      found = lookupExact(firstStep(k), libNo, byTitle, typed, false);
    }
  }
  QString key = typed;
  if (found.ok && !found.barcodeIsbn.isEmpty() && found.barcodeIsbn != typed) {
    key = found.barcodeIsbn;
    k = classifyEntry(key);
    if (found.barcodeFollowed && firstStep(k).column == EntryColumn::Isbn)
      LookupWhere = exactBookQuery(firstStep(k), libNo, ctx_.storeNo, byTitle);  // the books read already
    else
      found = lookupExact(firstStep(k), libNo, byTitle, QString(), false);
  }
  if (!found.ok) {
    // the one statement failed: the lookups one by one, as they report
    EdtISBN->setText(normalizeEntryText(raw, UseIsbn13()));
    if (EdtISBN->text().isEmpty()) return EntryOutcome::Ignored;
    key = BookLookup().barcodeToIsbn(EdtISBN->text());
    k = classifyEntry(key);
    LookupWhere = exactBookQuery(firstStep(k), libNo, ctx_.storeNo, byTitle);
    found.matches = openBookList(LookupWhere) ? DM().btQrySelBook()->rowCount() : 0;
  }

  LastLookupWide = false;
  if (found.ok && found.matches == 1) {
    SelectedBook = found.facts.book;
    selectedFacts_ = found.facts;
    ActAddMemoExecute();
    // the facts were for this add: a later one reads afresh
    selectedFacts_.reset();
    EdtISBN->clear();
    return EntryOutcome::Added;
  }
  // several books: the chooser's list of the same lookup
  int rows = found.matches == 0 ? 0 : found.ok ? (openBookList(LookupWhere) ? DM().btQrySelBook()->rowCount() : 0)
                                               : found.matches;
  if (rows == 0 && k.column == EntryColumn::Initials) {
    LookupWhere = exactBookQuery(k, libNo, ctx_.storeNo, byTitle);
    rows = openBookList(LookupWhere) ? DM().btQrySelBook()->rowCount() : 0;
  }
  if (rows == 0) {
    LastLookupWide = true;
    LookupWhere = wideBookQuery(k, byTitle);
    rows = openBookList(LookupWhere) ? DM().btQrySelBook()->rowCount() : 0;
  }
  if (rows == 1) {
    SelectBookRow(0);
    ActAddMemoExecute();
    EdtISBN->clear();
    return EntryOutcome::Added;
  }
  if (rows == 0) {
    offerNewBook(key);
    return EntryOutcome::CreateOffered;
  }
  if (AppState().UseJPFlag) {
    EdtJP->setVisible(true);
    EdtJP->setFocus();
    return EntryOutcome::Narrowing;
  }
  ShowBookChooser();
  EdtISBN->clear();
  return EntryOutcome::Chooser;
}

std::optional<QVariant> TMDL_BillFrm::SelectedBookFact(const QString& name, long long bookId) const {
  if (!selectedFacts_ || selectedFacts_->book.toLongLong(QStringLiteral("BOOK_ID")) != bookId) return std::nullopt;
  const auto it = selectedFacts_->probes.constFind(name);
  if (it == selectedFacts_->probes.constEnd()) return std::nullopt;
  return *it;
}

std::optional<bool> TMDL_BillFrm::SelectedBookProbe(const QString& name, long long bookId) const {
  const std::optional<QVariant> v = SelectedBookFact(name, bookId);
  if (!v) return std::nullopt;
  return v->toBool();
}

void TMDL_BillFrm::offerNewBook(const QString& key) {
  if (!AskYesNo(QStringLiteral("不存在这本书或这个书已停用，是否新增？"), QStringLiteral("选书"))) return;
  QWidget* w = zandor::ShowOrCreateForm(QStringLiteral("TBAS_Bookinfofrm"), parentWidget());
  if (!w) return;
  // the book window starts the new book with the typed code in its ISBN box
  QMetaObject::invokeMethod(w, "InsertWithKey", Qt::DirectConnection, Q_ARG(QString, key));
}

TMDL_BillFrm::EntryOutcome TMDL_BillFrm::EdtJPKeyDown() {
  if (!doc_->isEditing() || EdtISBN->text().trimmed().isEmpty() || !AppState().UseJPFlag)
    return EntryOutcome::Ignored;
  EntryOutcome outcome = EntryOutcome::Ignored;
  const QString second = EdtJP->text().trimmed().toUpper();
  if (!second.isEmpty()) {
    const BookQuery q = narrowBookQuery(LookupWhere, classifyEntry(second), ctx_.storeNo, AppState().AddBillFlag);
    const int rows = openBookList(q) ? DM().btQrySelBook()->rowCount() : 0;
    if (rows == 0) {
      ShowError(QStringLiteral("不存在这本书"), QStringLiteral("请重新输入"));
      return EntryOutcome::NotFound;
    }
    if (rows == 1) {
      SelectBookRow(0);
      ActAddMemoExecute();
      outcome = EntryOutcome::Added;
    } else {
      ShowBookChooser();
      outcome = EntryOutcome::Chooser;
    }
    EdtISBN->clear();
    EdtJP->clear();
  } else if (DM().btQrySelBook()->rowCount() > 0) {
    ShowBookChooser();
    outcome = EntryOutcome::Chooser;
  }
  if (cbxbill->isChecked() || doc_->lineCount() == 0)
    EdtISBN->setFocus();
  else
    DBGridEh1->setFocus();
  return outcome;
}

void TMDL_BillFrm::ShowBookChooser() {
  TPubSelectBookFrm chooser(this, DM().btQrySelBook(), [this](int row) {
    if (SelectBookRow(row)) ActAddMemoExecute();
  });
  chooser.exec();
}

bool TMDL_BillFrm::SelectBookRow(int row) {
  TSelBookQuery* list = DM().btQrySelBook();
  if (row < 0 || row >= list->rowCount()) return false;
  BillRecord b;
  const QSqlRecord rec = list->record(row);
  for (int i = 0; i < rec.count(); ++i) b.setValue(rec.fieldName(i), rec.value(i));
  const int calc = list->columnCount() - 2;
  b.setValue(QStringLiteral("LIBDEF"), list->index(row, calc).data());
  SelectedBook = b;
  selectedFacts_.reset();
  return true;
}

bool TMDL_BillFrm::SelectBook(long long bookId, int libNo) {
  BookQuery q;
  q.condition = QStringLiteral("b.book_id = ?");
  q.params = {bookId};
  q.stockLibNo = libNo;
  return openBookList(q) && SelectBookRow(0);
}

bool TMDL_BillFrm::ActAddMemoExecute() {
  if (!doc_->isEditing() || SelectedBook.isEmpty()) return false;
  if (doc_->lineCount() == kLineWarning)
    ShowWarning(QStringLiteral("警告：明细已超过30条，请及时保存，以防丢失数据！"));
  const long long bookId = SelectedBook.toLongLong(QStringLiteral("BOOK_ID"));
  Li_BookID = static_cast<int>(bookId);
  const int existing = doc_->lineOfBook(bookId);
  if (existing >= 0) {
    if (Kind().rental) {
      ShowWarning(QStringLiteral("租书单一本书只能选一次！"));
      return false;
    }
    switch (AskYesNoCancel(QStringLiteral("已选择了此种书目，再选吗？"), QStringLiteral("系统提示"))) {
      case 0:
        break;
      case 1:
        EdtISBN->setFocus();
        return false;
      default: {
        EdtISBN->clear();
        DBGridEh1->setCurrentIndex(doc_->index(existing, numberColumn(*doc_)));
        DBGridEh1->setFocus();
        return false;
      }
    }
  }
  if (!ActAddDetailExecute()) return false;
  stockFromFacts_ = true;
  CursorAfterAdd();
  ShowBookStock();
  stockFromFacts_ = false;
  if (doc_->state() == EditState::Insert && doc_->lineCount() == 1) PaelShowMessage->show();
  return true;
}

void TMDL_BillFrm::CursorAfterAdd() {
  zandor::TimedStage stage("cursor");
  // The cursor goes to the new line's quantity, where the clerk's first key
  // opens the cell editor with that key, or, with 光标跳动, back to the entry
  // box for the next code. An editor opened here would not stay: the focus
  // moving on closes it again, after writing its unchanged text back.
  const QAbstractItemView::EditTriggers triggers = DBGridEh1->editTriggers();
  DBGridEh1->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
  DBGridEh1->setCurrentIndex(doc_->index(doc_->lineCount() - 1, numberColumn(*doc_)));
  DBGridEh1->setEditTriggers(triggers);
  if (cbxbill->isChecked())
    EdtISBN->setFocus();
  else
    DBGridEh1->setFocus();
}

Decimal TMDL_BillFrm::GetHistoryDiscount(const QString& view, const QString& ctype) {
  HistoryRequest r;
  r.view = view;
  r.ctype = ctype;
  r.kind = BillKind;
  r.bookId = SelectedBook.toLongLong(QStringLiteral("BOOK_ID"));
  r.isbn = SelectedBook.str(QStringLiteral("ISBN"));
  r.party = wwDBProvide->text();
  r.byIsbn = HistoryByIsbn;
  return zandor::documents::GetHistoryDiscount(r);
}

bool TMDL_BillFrm::ActAddDetailExecute() {
  if (!doc_->isEditing() || SelectedBook.isEmpty()) return false;
  HeaderEdited();
  const BillRecord line = SelectedBookLine();
  if (line.isEmpty()) return false;
  int row;
  {
    zandor::TimedStage stage("grid model");
    row = doc_->appendLine(line);
  }
  // the bill kind's own line rules (stock, reservations) may withdraw it
  zandor::TimedStage stage("line rules");
  if (!BookLineAdded(row)) {
    doc_->removeLine(row);
    return false;
  }
  return true;
}

BillRecord TMDL_BillFrm::SelectedBookLine() {
  zandor::TimedStage stage("line values");
  LineDefaultsInput in;
  in.kind = &Kind();
  in.book = SelectedBook;
  in.header = doc_->header();
  in.lineFields = doc_->storedLineFields();
  in.qty = AppState().SelectedBookQty;
  in.useSellDiscount = UseSellDiscount;
  in.openingStockQty = OpeningStockQty;
  in.addPoint = DBNumAddPoint->text();
  const QString party = wwDBProvide->text().trimmed();
  // what the entry's lookup read with the book, while it is still the book
  // and the party it was read for
  const EntryFacts* facts = selectedFacts_ && selectedFacts_->book == SelectedBook && selectedFacts_->party == party
                                ? &*selectedFacts_
                                : nullptr;
  if (facts) {
    in.partyDefDiscount = facts->partyDefDiscount;
    if (Kind().party == PartyKind::Client) in.partyAddDiscount = facts->partyAddDiscount;
  } else if (!PartyTable.isEmpty() && !party.isEmpty()) {
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select def_discount, ffloat1 from ") + PartyTable + QStringLiteral(" where client_no = ?"),
                  {party}) &&
        !q.eof()) {
      in.partyDefDiscount = q.value(QStringLiteral("def_discount"));
      if (Kind().party == PartyKind::Client) in.partyAddDiscount = q.value(QStringLiteral("ffloat1"));
    }
  }
  in.history = [this, facts](const QString& view, const QString& ctype) {
    if (facts && !facts->historyView.isEmpty() && view.compare(facts->historyView, Qt::CaseInsensitive) == 0 &&
        ctype == QStringLiteral("L"))
      return facts->history;
    return GetHistoryDiscount(view, ctype);
  };
  BillRecord line = lineDefaults(in);
  if (line.isEmpty()) return line;
  // the book's attributes shown with the line (classes, size, dates)
  const QStringList attributes = bookAttributeFields(doc_->storedLineFields(), Kind().kind);
  if (facts && facts->attributes.size() == attributes.size())
    applyBookAttributes(line, attributes, facts->attributes, Kind().kind);
  else
    fillBookAttributes(line, line.toLongLong(QStringLiteral("BOOK_ID")), doc_->storedLineFields(), zandor::db::main(),
                       Kind().kind);
  return line;
}

bool TMDL_BillFrm::AddBookLine(long long bookId, long long qty) {
  if (!doc_->isEditing()) return false;
  int lib = doc_->header().value(QStringLiteral("LIB_NO")).toInt();
  if (lib <= 0) lib = 1;
  if (!SelectBook(bookId, lib)) return false;
  const int saved = AppState().SelectedBookQty;
  AppState().SelectedBookQty = static_cast<int>(qty);
  const bool ok = ActAddDetailExecute();
  AppState().SelectedBookQty = saved;
  if (!ok) return false;
  DBGridEh1->setCurrentIndex(doc_->index(doc_->lineCount() - 1, 0));
  ShowBookStock();
  if (doc_->state() == EditState::Insert && doc_->lineCount() == 1) PaelShowMessage->show();
  return true;
}

// --- book clipboards ------------------------------------------------------------

bool TMDL_BillFrm::acCopyFromClip(qlonglong bookId, int qty, const QString& discount, const QString& price,
                                  const QString& fstr2, const QString& fstr3, const QString& remark, int seqNo) {
  if (!doc_->isEditing() || bookId <= 0) return false;
  if (!AddBookLine(bookId, qty)) return false;
  const int row = doc_->lineCount() - 1;
  if (!price.trimmed().isEmpty()) doc_->setLineValue(row, QStringLiteral("PRICE"), price.trimmed());
  if (!discount.trimmed().isEmpty()) doc_->setLineValue(row, QStringLiteral("DISCOUNT"), discount.trimmed());
  // the line's own texts, where this kind of bill keeps them
  const QStringList stored = doc_->storedLineFields();
  for (const auto& [field, text] : {std::pair{QStringLiteral("FSTR2"), fstr2}, std::pair{QStringLiteral("FSTR3"), fstr3},
                                    std::pair{QStringLiteral("DREMARK"), remark}})
    if (!text.isEmpty() && stored.contains(field, Qt::CaseInsensitive)) doc_->setLineValue(row, field, text);
  // the sequence number is the line's key within the bill: a new bill keeps
  // the row's own number (unless another pasted line has it); a saved bill
  // being modified numbers the line after its highest
  if (seqNo > 0) doc_->keepLineSeqNo(row, seqNo);
  return true;
}

namespace {
// A line's text for the clipboard: null when this kind of bill has no such field.
QVariant clipText(const BillDocument& doc, int row, const QString& field) {
  if (!doc.storedLineFields().contains(field, Qt::CaseInsensitive)) return QVariant(QMetaType::fromType<QString>());
  const QVariant v = doc.lineValue(row, field);
  return v.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toString());
}

// One transaction: the name once, then one clipboard line per bill line.
void copyLinesToClip(const BillDocument& doc, const QList<int>& rows) {
  QString name = AppState().DefaultClipName.trimmed();
  if (name.isEmpty()) name = QStringLiteral("A");
  zandor::db::Transaction tx;
  TbtAdoQuery q;
  bool ok = q.RunSQLMsg(QStringLiteral("insert into pub_copyitem (item_name) values (?) on conflict (item_name) do nothing"),
                        {name});
  for (int r : rows) {
    if (!ok) break;
    ok = q.RunSQLMsg(QStringLiteral("insert into pub_copydetail (item_name, book_id, book_name, number, price, discount, isbn, "
                                    "publish, author, seq_no, fstr2, fstr3, dremark) select ?, b.book_id, b.book_name, ?, ?, "
                                    "?, b.isbn, b.publish, b.author, ?, ?, ?, ? from bas_bookinfo b where b.book_id = ?"),
                     {name, doc.lineValue(r, QStringLiteral("NUMBER")), doc.lineValue(r, QStringLiteral("PRICE")),
                      doc.lineValue(r, QStringLiteral("DISCOUNT")), doc.lineValue(r, QStringLiteral("SEQ_NO")),
                      clipText(doc, r, QStringLiteral("FSTR2")), clipText(doc, r, QStringLiteral("FSTR3")),
                      clipText(doc, r, QStringLiteral("DREMARK")), doc.lineValue(r, QStringLiteral("BOOK_ID"))});
  }
  if (ok) tx.commit();
}
}  // namespace

void TMDL_BillFrm::acCopyToClipExecute() {
  QList<int> rows;
  for (int r = 0; r < doc_->lineCount(); ++r) rows << r;
  copyLinesToClip(*doc_, rows);
}

void TMDL_BillFrm::acCopyToClipSingleExecute() {
  const int r = DBGridEh1->currentIndex().row();
  if (r >= 0 && r < doc_->lineCount()) copyLinesToClip(*doc_, {r});
}

void TMDL_BillFrm::btnBookClipClick() {
  AppState().BookClipCaller = Kind().clipKey;
  // a window of its own on top of the bill, not a child of the main window
  QWidget* w = zandor::FindForm(QStringLiteral("TF_pubBookClipFrm"));
  if (!w) w = zandor::CreateForm(QStringLiteral("TF_pubBookClipFrm"), nullptr);
  if (!w) return;
  w->show();
  w->raise();
}

// --- header boxes -------------------------------------------------------------

bool TMDL_BillFrm::wwDBProvideKeyDown() {
  if (!Kind().hasPartyTable() || PartyTable.isEmpty()) return false;
  const PartyMatch m = lookupParty(PartyTable, BillKind, wwDBProvide->text());
  if (!m.found) {
    ShowWarning(QStringLiteral("不存在此对方单位或已停用"));
    wwDBProvide->setFocus();
    cbxclient_id->clear();
    return false;
  }
  if (!m.items.isEmpty()) {
    cbxclient_id->clear();
    cbxclient_id->addItems(m.items);
  }
  const QString item = m.code + u'-' + m.name;
  if (cbxclient_id->findText(item) < 0) cbxclient_id->addItem(item);
  cbxclient_id->setCurrentIndex(cbxclient_id->findText(item));
  wwDBProvide->setText(m.code);
  if (doc_->isEditing()) doc_->setHeaderValue(QStringLiteral("CLIENT_ID"), m.code);
  dxDBEdtClientName->setText(m.name);
  zandor::moveFocus(this, true);
  return true;
}

void TMDL_BillFrm::cbxclient_idChange() {
  if (!doc_->isEditing()) return;
  const QString code = cbxclient_id->currentText().section(u'-', 0, 0);
  if (code.isEmpty()) return;
  wwDBProvide->setText(code);
  doc_->setHeaderValue(QStringLiteral("CLIENT_ID"), code);
  ShowHeader();
  EdtISBN->setFocus();
}

void TMDL_BillFrm::DBcbxLibnoChange() {
  bool ok = false;
  const int lib = DBcbxLibno->currentText().toInt(&ok);
  if (!ok) return;
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where lib_no = ?"), {lib}) && !q.eof() &&
      doc_->header().has(QStringLiteral("LIBNAME")))
    doc_->setHeaderDisplay(QStringLiteral("LIBNAME"), q.value(QStringLiteral("lib_name")));
  EdtISBN->setFocus();
}

// --- finder, history, book window -----------------------------------------------

void TMDL_BillFrm::btnISBNFindClick() {
  const QString cls = finderClassForKind(BillKind);
  if (cls.isEmpty()) return;
  AppState().FindBookCaller = Kind().finderCaller;
  QWidget* w = zandor::FindForm(cls);
  if (!w) w = zandor::CreateForm(cls, nullptr);
  auto* finder = qobject_cast<TF_PubFindBook*>(w);
  if (!finder) return;
  finder->setAttribute(Qt::WA_DeleteOnClose);
  finder->types = BillState();
  finder->Caller = Kind().finderCaller;
  // a pick lands on this bill while it is still open and being edited
  finder->pickHook = [bill = QPointer<TMDL_BillFrm>(this)](long long bookId, int libNo) {
    if (!bill || !bill->Document()->isEditing()) return false;
    return bill->SelectBook(bookId, libNo) && bill->ActAddMemoExecute();
  };
  if (finder->isVisible()) {
    finder->raise();
    finder->activateWindow();
  } else {
    finder->show();
  }
}

void TMDL_BillFrm::btnHistoryQryClick() {
  const bool allParties = Kind().historyOfAllParties();
  if (!allParties && wwDBProvide->text().trimmed().isEmpty()) {
    ShowWarning(QStringLiteral("单位不能为空"));
    return;
  }
  const int row = DBGridEh1->currentIndex().row();
  bool ok = false;
  const long long bookId = row >= 0 && row < doc_->lineCount() ? doc_->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong(&ok) : 0;
  if (!ok) {
    ShowWarning(QStringLiteral("请选择书目！"));
    return;
  }
  QWidget* w = zandor::CreateForm(QStringLiteral("TFPubBillHistory"), this);
  if (!w) return;
  QMetaObject::invokeMethod(w, "SetBook", Q_ARG(qlonglong, bookId),
                            Q_ARG(QString, doc_->lineValue(row, QStringLiteral("PUBLISH")).toString()),
                            Q_ARG(QString, doc_->lineValue(row, QStringLiteral("BOOK_NAME")).toString()),
                            Q_ARG(QString, doc_->lineValue(row, QStringLiteral("ISBN")).toString()));
  QMetaObject::invokeMethod(w, "SetParty", Q_ARG(QString, allParties ? QString() : wwDBProvide->text().trimmed()),
                            Q_ARG(bool, allParties));
  QMetaObject::invokeMethod(w, "SetBillType", Q_ARG(int, Kind().historyBillType));
  QMetaObject::invokeMethod(w, "btnQueryClick");
  if (auto* dlg = qobject_cast<QDialog*>(w)) dlg->exec();
  delete w;
}

void TMDL_BillFrm::DBGridEh1DblClick() {
  const int row = DBGridEh1->currentIndex().row();
  bool ok = false;
  const long long bookId = row >= 0 && row < doc_->lineCount() ? doc_->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong(&ok) : 0;
  if (!ok || !CheckRight(QStringLiteral("BAS_BOOKINFO_IN"))) return;
  SetRecordKey(QStringLiteral("TBAS_Bookinfofrm"), QString::number(bookId));
  zandor::ShowOrCreateForm(QStringLiteral("TBAS_Bookinfofrm"), parentWidget());
}
