/*
 * Holds one bill in memory, header and lines, as the table model that a grid shows and edits.
 * load, startNew and beginModify set the edit state, changes then go through appendLine,
 * setLineValue and removeLine, and cancel drops them. Each line carries its current record beside
 * the values it was stored with, and removed lines leave their stored values in a list. The sums
 * are kept between reads, so a line change has to take the old line out of them and put the new
 * one in.
 */
#include "documents/BillDocument.h"

#include <QDateTime>

#include "documents/BillPricing.h"
#include "documents/BillExportColumns.h"

namespace zandor::documents {

namespace {
const QString kNumber = QStringLiteral("NUMBER");
const QString kPrice = QStringLiteral("PRICE");
const QString kDiscount = QStringLiteral("DISCOUNT");

bool isNumericText(const QVariant& v, Decimal* out) {
  bool ok = false;
  const Decimal d = Decimal::fromVariant(v, &ok);
  if (ok && out) *out = d;
  return ok;
}
}  // namespace

// Null equals only null. Two values that both read as numbers are compared as numbers, so the
// texts "2.50" and "2.5" are the same; one date is enough to compare both as dates.
bool sameValue(const QVariant& a, const QVariant& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  Decimal da, db;
  if (isNumericText(a, &da) && isNumericText(b, &db)) return da == db;
  if (a.metaType().id() == QMetaType::QDateTime || b.metaType().id() == QMetaType::QDateTime)
    return a.toDateTime() == b.toDateTime();
  return a.toString() == b.toString();
}

BillDocument::BillDocument(int kind, QObject* parent) : QAbstractTableModel(parent), kind_(&billKind(kind)) {}

void BillDocument::setColumns(const QList<Column>& columns) {
  beginResetModel();
  columns_ = columns;
  // lineValue and data compare field names in upper case, so a lower-case name here would miss
  // their special cases.
  for (auto& c : columns_) c.field = c.field.toUpper();
  endResetModel();
}

// Has to be set before load, which copies only these fields and the row key into a line's
// original.
void BillDocument::setStoredLineFields(const QStringList& fields) {
  storedLineFields_.clear();
  for (const QString& f : fields) storedLineFields_ << f.toUpper();
}

// lineValue looks here after the built-in amounts and packs but before the record, so a calculated
// field hides a record field of the same name.
void BillDocument::addCalcField(const QString& field, CalcField calc) {
  calcFields_.append({field.toUpper(), std::move(calc)});
}

void BillDocument::addUnitNetPriceField() {
  addCalcField(QStringLiteral("DISPRICE"), [](const BillDocument&, const BillLine& l) -> QVariant {
    if (l.rec.isNull(QStringLiteral("PRICE")) || l.rec.isNull(QStringLiteral("DISCOUNT"))) return {};
    return unitNetPrice(l.rec.dec(QStringLiteral("PRICE")), l.rec.dec(QStringLiteral("DISCOUNT"))).toString();
  });
}

void BillDocument::setState(EditState s) {
  if (state_ == s) return;
  state_ = s;
  Q_EMIT stateChanged(s);
}

void BillDocument::markDirty() {
  dirty_ = true;
  Q_EMIT totalsChanged();
}

void BillDocument::load(const BillRecord& header, const QList<BillRecord>& lines) {
  beginResetModel();
  header_ = header;
  lines_.clear();
  sums_.reset();
  for (const BillRecord& r : lines) {
    BillLine l;
    l.rec = r;
    for (const QString& f : storedLineFields_)
      if (r.has(f)) l.original.setValue(f, r.value(f));
    // the row key, when the line table has one
    if (r.has(QStringLiteral("SELF_ADDID"))) l.original.setValue(QStringLiteral("SELF_ADDID"), r.value(QStringLiteral("SELF_ADDID")));
    // Keeps original from staying empty when the row has none of the stored fields. Lines from
    // appendLine have an empty original, and that sets the two apart.
    if (l.original.isEmpty()) l.original.setValue(QStringLiteral("ORDER_NO"), r.value(QStringLiteral("ORDER_NO")));
    lines_.append(l);
  }
  deleted_.clear();
  storedQty_.reset();
  savedHeader_ = header_;
  savedLines_ = lines_;
  dirty_ = false;
  linesDeleted_ = false;
  nextSeqNo_ = 0;
  endResetModel();
  setState(EditState::Browse);
  Q_EMIT headerChanged();
  Q_EMIT totalsChanged();
}

void BillDocument::clear() { load({}, {}); }

// Leaves savedHeader_ and savedLines_ alone: cancelling a new bill clears the document and does
// not go back to them.
void BillDocument::startNew(const BillRecord& header) {
  beginResetModel();
  header_ = header;
  lines_.clear();
  sums_.reset();
  deleted_.clear();
  storedQty_.reset();
  dirty_ = false;
  linesDeleted_ = false;
  nextSeqNo_ = 0;
  endResetModel();
  setState(EditState::Insert);
  Q_EMIT headerChanged();
  Q_EMIT totalsChanged();
}

// Takes a fresh copy for cancel to return to. maxSeqNo is the highest number in use: with 12, the
// first line appended gets 13.
void BillDocument::beginModify(int maxSeqNo) {
  savedHeader_ = header_;
  savedLines_ = lines_;
  deleted_.clear();
  storedQty_.reset();
  dirty_ = false;
  linesDeleted_ = false;
  nextSeqNo_ = maxSeqNo;
  setState(EditState::Modify);
  // flags() depends on the edit state, so the whole grid is told to refresh.
  Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void BillDocument::cancel() {
  if (state_ == EditState::Insert) {
    clear();
    return;
  }
  beginResetModel();
  header_ = savedHeader_;
  lines_ = savedLines_;
  sums_.reset();
  deleted_.clear();
  storedQty_.reset();
  dirty_ = false;
  linesDeleted_ = false;
  endResetModel();
  setState(EditState::Browse);
  Q_EMIT headerChanged();
  Q_EMIT totalsChanged();
}

void BillDocument::setHeaderValue(const QString& field, const QVariant& v) {
  // An equal value changes nothing, but a field the header lacks is still added, even as null,
  // which sameValue alone would take for no change.
  if (sameValue(header_.value(field), v) && header_.has(field)) return;
  header_.setValue(field, v);
  dirty_ = true;
  Q_EMIT headerChanged();
}

int BillDocument::appendLine(const BillRecord& values) {
  BillLine l;
  l.rec = values;
  // a new line belongs to the header's bill
  l.rec.setValue(QStringLiteral("ORDER_NO"), header_.value(QStringLiteral("ORDER_NO")));
  // A new bill numbers its lines by position. A bill being modified counts on from nextSeqNo_
  // instead, as its line count may lie below a number already used.
  int seq = lineCount() + 1;
  if (state_ == EditState::Modify) seq = ++nextSeqNo_;
  for (const QString& f : {QStringLiteral("SEQ_NO"), QStringLiteral("FINT4")})
    if (storedLineFields_.contains(f) || l.rec.has(f)) l.rec.setValue(f, seq);
  const int row = lineCount();
  beginInsertRows({}, row, row);
  lines_.append(l);
  keepSums(l, 1);
  endInsertRows();
  markDirty();
  return row;
}

// Fixes a line's number by hand, only in a new bill. Zero, a negative number or one already kept
// by another line is refused with false and nothing changed.
bool BillDocument::keepLineSeqNo(int row, int seqNo) {
  if (row < 0 || row >= lineCount() || seqNo <= 0 || state_ != EditState::Insert ||
      !storedLineFields_.contains(QStringLiteral("SEQ_NO"), Qt::CaseInsensitive))
    return false;
  for (int r = 0; r < lineCount(); ++r)
    if (r != row && lines_.at(r).keptSeqNo == seqNo) return false;
  lines_[row].keptSeqNo = seqNo;
  lines_[row].rec.setValue(QStringLiteral("SEQ_NO"), seqNo);
  Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
  markDirty();
  return true;
}

// The three number fields are checked and brought to their stored form first, then lineCheck_ sees
// that form, and only then does the record change. A refusal at either step leaves line and sums
// as they were. An empty entry is stored as null, not as 0.
bool BillDocument::setLineValue(int row, const QString& field, const QVariant& value, QString* error) {
  if (row < 0 || row >= lineCount()) return false;
  const QString f = field.toUpper();
  QVariant v = value;
  auto refuse = [&](const QString& msg) {
    if (error) *error = msg;
    Q_EMIT entryRefused(msg);
    return false;
  };
  if (f == kDiscount || f == kPrice || f == kNumber) {
    Decimal d;
    const bool empty = value.isNull() || value.toString().trimmed().isEmpty();
    if (empty) {
      v = QVariant();
    } else if (!isNumericText(value.toString().trimmed(), &d)) {
      return refuse(QStringLiteral("请输入数字！"));
    } else if (f == kDiscount) {
      const DiscountInput di = normalizeDiscount(d);
      if (!di.ok) return refuse(di.error);
      v = di.value.toString();
    } else if (f == kNumber) {
      // 3.5 is refused while 3.0 passes and is stored as the integer 3. The limit is on the
      // absolute value, so negative quantities are allowed, and 1000000000 itself still passes.
      if (d != d.truncated(0)) return refuse(QStringLiteral("数量必须是整数！"));
      if (d.abs() > Decimal(1000000000)) return refuse(QStringLiteral("数量超出范围！"));
      v = static_cast<qlonglong>(d.toLongLong());
    } else {
      if (d.isNegative()) return refuse(QStringLiteral("定价不能为负数！"));
      if (d > Decimal(100000000)) return refuse(QStringLiteral("定价超出范围！"));
      v = d.toString();
    }
  }
  if (lineCheck_ && !lineCheck_(row, f, v)) return false;
  // The sums must lose the line while it still has its old values. Changing a quantity from 5 to 8
  // takes off 5 and adds 8; in any other order the total would drift.
  keepSums(lines_.at(row), -1);
  lines_[row].rec.setValue(f, v);
  keepSums(lines_.at(row), 1);
  const int last = columnCount() - 1;
  Q_EMIT dataChanged(index(row, 0), index(row, last < 0 ? 0 : last));
  markDirty();
  Q_EMIT lineValueChanged(row, f);
  return true;
}

// Turns a typed selling price into a discount: the line gets the catalogue price as PRICE and the
// difference goes into DISCOUNT. Returns false with the line unchanged when no discount can be
// worked out or normalizeDiscount refuses it.
bool BillDocument::applyTypedPrice(int row, Decimal typedPrice, Decimal catalogPrice) {
  Decimal disc;
  if (!priceToDiscount(typedPrice, catalogPrice, &disc)) return false;
  const DiscountInput di = normalizeDiscount(disc);
  if (!di.ok) {
    Q_EMIT entryRefused(di.error);
    return false;
  }
  keepSums(lines_.at(row), -1);
  lines_[row].rec.setValue(kDiscount, di.value.toString());
  lines_[row].rec.setValue(kPrice, catalogPrice.toString());
  keepSums(lines_.at(row), 1);
  Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
  markDirty();
  return true;
}

void BillDocument::removeLine(int row) {
  if (row < 0 || row >= lineCount()) return;
  beginRemoveRows({}, row, row);
  keepSums(lines_.at(row), -1);
  const BillLine l = lines_.takeAt(row);
  endRemoveRows();
  // Only a stored line leaves its original behind; a line added and removed again leaves nothing.
  if (!l.isNew()) deleted_.append(l.original);
  // Removing a line also uses up a number: in a modified bill at 12 this makes 13, and the next
  // appended line gets 14.
  ++nextSeqNo_;
  linesDeleted_ = true;
  markDirty();
}

Decimal BillDocument::lineListAmount(const BillLine& l) const {
  return listAmount(l.rec.dec(kPrice), l.rec.toLongLong(kNumber));
}

Decimal BillDocument::lineNetAmount(const BillLine& l) const {
  return netAmount(l.rec.dec(kPrice), l.rec.toLongLong(kNumber), l.rec.dec(kDiscount));
}

QVariant BillDocument::lineValue(int row, const QString& field) const { return lineValue(lines_.at(row), field); }

// The first match wins: built-in amounts, packs, calculated fields, then the record. Kind 11 skips
// the computed MONEY_M and MONEY_S and takes them from the later steps.
QVariant BillDocument::lineValue(const BillLine& l, const QString& field) const {
  const QString f = field.toUpper();
  if (kind_->kind != 11) {
    if (f == kMoneyM) return lineListAmount(l).toString();
    if (f == kMoneyS) return lineNetAmount(l).toString();
  }
  if (kind_->hasPacks && f == kCSPack) {
    const long long perSet = l.rec.isNull(QStringLiteral("LIB_HIGH")) ? 0 : l.rec.toLongLong(QStringLiteral("LIB_HIGH"));
    return static_cast<qlonglong>(volumes(l.rec.toLongLong(kNumber), perSet));
  }
  if (kind_->hasPackColumn && f == kCalPack) {
    const long long pack = l.rec.toLongLong(QStringLiteral("PACK"));
    if (l.rec.isNull(QStringLiteral("BOOK_ID")) || pack == 0) return QString();
    return packText(l.rec.toLongLong(kNumber), pack);
  }
  for (const auto& [name, calc] : calcFields_)
    if (name == f) return calc(*this, l);
  return l.rec.value(f);
}

void BillDocument::addSumField(const QString& field) {
  const QString f = field.toUpper();
  if (sumFields_.contains(f)) return;
  sumFields_ << f;
  sums_.reset();
}

Decimal BillDocument::fieldSum(const QString& field) const { return keptSums().fields.value(field.toUpper()); }

// Sign 1 adds a line and -1 takes it out with the same expressions, so the two cancel exactly if
// the line has not changed in between.
void BillDocument::addToSums(Sums& s, const BillLine& l, int sign) const {
  BillTotals& t = s.totals;
  auto add = [sign](Decimal& sum, Decimal v) { sign > 0 ? sum += v : sum -= v; };
  for (const QString& f : sumFields_) add(s.fields[f], Decimal::fromVariant(lineValue(l, f)));
  add(t.listSum, lineListAmount(l));
  add(t.netSum, lineNetAmount(l));
  t.qty += sign * l.rec.toLongLong(kNumber);
  t.lineCount += sign;
  if (kind_->hasPacks) t.volumes += sign * lineValue(l, kCSPack).toLongLong();
  if (kind_->hasFee) add(t.feeSum, l.rec.dec(QStringLiteral("MONEY_SS")));
  add(s.discountSum, l.rec.dec(kDiscount));
  const long long book = bookOf(l);
  // books counts the lines per book. With lines of 5 and 3, removing the 5 leaves count 1 and
  // quantity 3; removing the other drops the book, so contains() means a line exists. Lines
  // without a book share key 0.
  if ((s.books[book] += sign) == 0) {
    s.books.remove(book);
    s.bookQty.remove(book);
  } else {
    s.bookQty[book] += sign * l.rec.toLongLong(kNumber);
  }
}

long long BillDocument::bookOf(const BillLine& l) {
  // by its key as stored
  return l.rec.map().value(QStringLiteral("BOOK_ID")).toLongLong();
}

BillDocument::Sums BillDocument::sumsOf(const QList<BillLine>& lines) const {
  Sums s;
  for (const BillLine& l : lines) addToSums(s, l, 1);
  return s;
}

// Worked out on the first read after a reset; the reference is good only until the sums are reset
// again.
const BillDocument::Sums& BillDocument::keptSums() const {
  if (!sums_) sums_ = sumsOf(lines_);
  return *sums_;
}

BillTotals BillDocument::totalsFrom(const Sums& s) const {
  BillTotals t = s.totals;
  // A plain average over lines, not weighted by quantity: discounts of 80 and 60 give 70 whatever
  // the quantities. Without lines the division is skipped.
  if (t.lineCount > 0) t.avgDiscount = (s.discountSum / Decimal(t.lineCount)).rounded(4);
  return t;
}

BillTotals BillDocument::totalsOf(const QList<BillLine>& lines) const { return totalsFrom(sumsOf(lines)); }

BillTotals BillDocument::totals() const { return totalsFrom(keptSums()); }

int BillDocument::lineOfBook(long long bookId) const {
  // The kept sums answer for a missing book without a scan. With several lines of one book the
  // first row is returned.
  if (!keptSums().books.contains(bookId)) return -1;
  for (int r = 0; r < lines_.size(); ++r)
    if (bookOf(lines_[r]) == bookId) return r;
  return -1;
}

long long BillDocument::bookQuantity(long long bookId) const { return keptSums().bookQty.value(bookId); }

// The quantity of a book as the bill was stored, whatever was edited since: a line stored with 5
// and changed to 8 still counts 5. Removing it moves its original from lines_ to deleted_, so the
// sum stays the same and the kept result holds. Only lines whose original includes BOOK_ID are
// counted.
long long BillDocument::storedBookQuantity(long long bookId) const {
  if (!storedQty_) {
    QHash<long long, long long> q;
    const QString kBook = QStringLiteral("BOOK_ID");
    auto add = [&](const BillRecord& stored) {
      if (!stored.isNull(kBook)) q[stored.toLongLong(kBook)] += stored.toLongLong(kNumber);
    };
    for (const BillLine& l : lines_)
      if (!l.isNew()) add(l.original);
    for (const BillRecord& gone : deleted_) add(gone);
    storedQty_ = std::move(q);
  }
  return storedQty_->value(bookId);
}

// setIfHas writes only the fields the header has. For kinds with a fee, MONEY_S takes the list sum
// and the fee goes to MONEY_SS; for the others MONEY_S is the net sum.
void BillDocument::applyTotals(BillRecord& h, const BillTotals& t) const {
  h.setIfHas(QStringLiteral("MONEY_M"), t.listSum.rounded(2).toString());
  if (kind_->hasFee) {
    h.setIfHas(QStringLiteral("MONEY_SS"), t.feeSum.rounded(2).toString());
    h.setIfHas(QStringLiteral("MONEY_S"), t.listSum.rounded(2).toString());
  } else {
    h.setIfHas(QStringLiteral("MONEY_S"), t.netSum.toString());
  }
  if (kind_->hasPacks) h.setIfHas(QStringLiteral("MONEY_NO"), static_cast<qlonglong>(t.volumes));
  h.setIfHas(QStringLiteral("BOOK_SUM"), static_cast<qlonglong>(t.qty));
  h.setIfHas(QStringLiteral("REC_NUM"), t.lineCount);
}

void BillDocument::SumLinesToHead() {
  // A bill that is only being viewed keeps the totals it was stored with.
  if (!isEditing()) return;
  applyTotals(header_, totals());
  Q_EMIT headerChanged();
}

int BillDocument::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : lineCount(); }

int BillDocument::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant BillDocument::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= lineCount() || index.column() >= columnCount()) return {};
  const QString& f = columns_.at(index.column()).field;
  const QVariant v = lineValue(index.row(), f);
  if (role == Qt::EditRole) return v;
  if (role != Qt::DisplayRole) {
    if (role == Qt::TextAlignmentRole) {
      bool ok = false;
      Decimal::fromVariant(v, &ok);
      // Numbers go to the right; an ISBN may read as a number but is a code and keeps the default
      // side.
      if (ok && f != QStringLiteral("ISBN")) return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
  }
  if (v.isNull()) return {};
  // Two decimals are for display only; the edit role above returned the value as it is.
  if (f == kMoneyM || f == kMoneyS || f == kPrice) return Decimal::fromVariant(v).toString(2);
  if (f == kDiscount) return Decimal::fromVariant(v).toString();
  if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  return v;
}

bool BillDocument::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !isEditing()) return false;
  const Column& c = columns_.at(index.column());
  if (!c.editable) return false;
  // Goes through the same checks as any other line change, so a refused entry returns false and
  // the cell keeps its value.
  return setLineValue(index.row(), c.field, value);
}

Qt::ItemFlags BillDocument::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (index.isValid() && isEditing() && columns_.at(index.column()).editable) f |= Qt::ItemIsEditable;
  return f;
}

// Fields outside the map, such as ISBN, are exported as text. Decimals of -1 mean no fixed number
// of places, as for DISCOUNT.
platform::GridColumn billExportColumn(const QString& field) {
  using Kind = platform::GridColumn::Kind;
  static const QHash<QString, std::pair<Kind, int>> kinds = {
      {QStringLiteral("PRICE"), {Kind::Number, 2}},     {QStringLiteral("DISPRICE"), {Kind::Number, 2}},
      {QStringLiteral("MONEY_M"), {Kind::Number, 2}},   {QStringLiteral("MONEY_S"), {Kind::Number, 2}},
      {QStringLiteral("MONEY_SS"), {Kind::Number, 2}},  {QStringLiteral("DISCOUNT"), {Kind::Number, -1}},
      {QStringLiteral("NUMBER"), {Kind::Number, 0}},    {QStringLiteral("NUMBER_J"), {Kind::Number, 0}},
      {QStringLiteral("CSPACK"), {Kind::Number, 0}},    {QStringLiteral("PACK"), {Kind::Number, 0}},
      {QStringLiteral("FINT4"), {Kind::Number, 0}},     {QStringLiteral("INQTY"), {Kind::Number, 0}},
      {QStringLiteral("OUTQTY"), {Kind::Number, 0}},    {QStringLiteral("FINT3"), {Kind::Number, 0}},
      {QStringLiteral("PUBLISH_DATE"), {Kind::Date, -1}}};
  platform::GridColumn c;
  const auto it = kinds.constFind(field.toUpper());
  c.kind = it == kinds.cend() ? Kind::Text : it->first;
  c.decimals = it == kinds.cend() ? -1 : it->second;
  return c;
}

QVariant BillDocument::headerData(int section, Qt::Orientation orientation, int role) const {
  // The export roles are answered from the field name, so the caption can change without affecting
  // an export.
  if (orientation == Qt::Horizontal && section < columnCount() &&
      (role == platform::GridColumnKindRole || role == platform::GridColumnDecimalsRole)) {
    const platform::GridColumn c = billExportColumn(columns_.at(section).field);
    return role == platform::GridColumnKindRole ? int(c.kind) : c.decimals;
  }
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= columnCount()) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return columns_.at(section).caption;
}

}  // namespace zandor::documents
