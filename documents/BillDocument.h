#pragma once
// The bill being shown or edited: header, lines, edit state and totals, kept
// in memory until the save writes it in one transaction (BillSaver). Windows
// show it through this table model; every amount and total is computed here.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "documents/BillKinds.h"
#include "documents/BillRecord.h"
#include "foundation/Decimal.h"
#include "foundation/EditState.h"

namespace zandor::documents {

using zandor::EditState;


// Fields of a line computed from its stored values; never written.
inline const QString kMoneyM = QStringLiteral("MONEY_M");
inline const QString kMoneyS = QStringLiteral("MONEY_S");
inline const QString kCSPack = QStringLiteral("CSPACK");
inline const QString kCalPack = QStringLiteral("CALPACK");

struct BillLine {
  BillRecord rec;       // stored columns plus the book's attributes
  BillRecord original;  // stored columns as loaded; empty for a line added since
  // a line key handed over with the line (a pasted row's own number), which
  // the save of a new bill keeps; 0 = numbered by the save
  int keptSeqNo = 0;
  bool isNew() const { return original.isEmpty(); }
};

struct BillTotals {
  Decimal listSum;       // Σ MONEY_M
  Decimal netSum;        // Σ MONEY_S
  long long qty = 0;     // Σ NUMBER
  int lineCount = 0;
  long long volumes = 0; // Σ CSPack (kinds with packs)
  Decimal feeSum;        // Σ MONEY_SS (kind 9)
  Decimal avgDiscount;   // average line discount
};

class BillDocument : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Column {
    QString field;    // stored or computed field
    QString caption;
    bool editable = false;
  };

  explicit BillDocument(int kind, QObject* parent = nullptr);

  const BillKindInfo& kindInfo() const { return *kind_; }
  int kind() const { return kind_->kind; }

  // Grid columns and the stored line columns (what the saver writes).
  void setColumns(const QList<Column>& columns);
  const QList<Column>& columns() const { return columns_; }
  void setStoredLineFields(const QStringList& fields);
  const QStringList& storedLineFields() const { return storedLineFields_; }
  // Header columns of the header table (what the saver writes).
  void setStoredHeaderFields(const QStringList& fields) { storedHeaderFields_ = fields; }
  const QStringList& storedHeaderFields() const { return storedHeaderFields_; }
  // A computed line field a descendant adds (e.g. the unit net price).
  using CalcField = std::function<QVariant(const BillDocument&, const BillLine&)>;
  void addCalcField(const QString& field, CalcField calc);
  // The computed DISPRICE: a line's net unit price (unitNetPrice), empty
  // while its price or discount is.
  void addUnitNetPriceField();
  // A line field (stored or computed) summed beside the totals, kept as
  // lines come, change and go like them (the count sheet's stock and
  // differences); fieldSum() gives the sum over the lines.
  void addSumField(const QString& field);
  Decimal fieldSum(const QString& field) const;

  // State.
  EditState state() const { return state_; }
  bool isEditing() const { return zandor::isEditing(state_); }
  bool isDirty() const { return dirty_; }
  bool linesDeleted() const { return linesDeleted_; }
  int nextSeqNo() const { return nextSeqNo_; }

  // A saved bill, shown read-only.
  void load(const BillRecord& header, const QList<BillRecord>& lines);
  // An empty header (no bill in that direction).
  void clear();
  // A new bill: header values given; no lines.
  void startNew(const BillRecord& header);
  // Editing a saved bill; new lines continue after `maxSeqNo`. Everything
  // stays in memory until the save; cancel() restores the loaded bill.
  void beginModify(int maxSeqNo);
  // Drops every change since startNew/beginModify and returns to browsing.
  void cancel();
  // After a successful save the saver reloads the bill through load().

  // Header.
  const BillRecord& header() const { return header_; }
  QVariant headerValue(const QString& field) const { return header_.value(field); }
  void setHeaderValue(const QString& field, const QVariant& v);
  // Header only, without marking the bill changed (calculated party fields).
  void setHeaderDisplay(const QString& field, const QVariant& v) { header_.setValue(field, v); }

  // Lines.
  int lineCount() const { return static_cast<int>(lines_.size()); }
  const BillLine& line(int row) const { return lines_.at(row); }
  const QList<BillLine>& lines() const { return lines_; }
  const QList<BillRecord>& deletedLines() const { return deleted_; }
  // Appends a line (values as given) and numbers it; returns its row.
  int appendLine(const BillRecord& values);
  // Sets one field of a line with the posting rules (a discount above 10 is
  // a percentage; out-of-range discounts are refused). Returns false and
  // fills `error` when refused; the line is then unchanged.
  bool setLineValue(int row, const QString& field, const QVariant& value, QString* error = nullptr);
  // A net price typed into the price column becomes a discount of the
  // catalogue price `catalogPrice`, and the price is the catalogue price.
  bool applyTypedPrice(int row, Decimal typedPrice, Decimal catalogPrice);
  // A new bill's line keeps `seqNo` as its stored key (the save numbers the
  // other lines around it). False, and the line numbered as usual, unless
  // the bill is new, the kind stores SEQ_NO and no other line keeps it.
  bool keepLineSeqNo(int row, int seqNo);
  // Removes a line (a saved one is remembered for the save).
  void removeLine(int row);
  bool lineHas(int row, const QString& field) const { return lines_.at(row).rec.has(field); }
  // A window's own rules for a new value of a line field, asked after the
  // posting rules with the value as it will be stored: false refuses it and
  // the line keeps its value (the rule shows its own message).
  using LineCheck = std::function<bool(int row, const QString& field, const QVariant& value)>;
  void setLineCheck(LineCheck check) { lineCheck_ = std::move(check); }

  // Values of a line, stored or computed.
  QVariant lineValue(int row, const QString& field) const;
  QVariant lineValue(const BillLine& l, const QString& field) const;
  Decimal lineListAmount(const BillLine& l) const;
  Decimal lineNetAmount(const BillLine& l) const;

  BillTotals totals() const;
  // The first line of the book (its BOOK_ID as stored), -1 for none.
  int lineOfBook(long long bookId) const;
  // The quantity of a book over the lines as they are now, and over the
  // lines as stored (loaded lines, deleted ones included): both kept, so a
  // check at every line of a long bill does not walk the bill.
  long long bookQuantity(long long bookId) const;
  long long storedBookQuantity(long long bookId) const;
  BillTotals totalsOf(const QList<BillLine>& lines) const;
  // The header as loaded (before a modify began).
  const BillRecord& originalHeader() const { return savedHeader_; }
  // Writes the line sums into the header's total fields (where it has them).
  void SumLinesToHead();
  // The header fields SumLinesToHead writes, with the values of `t`.
  void applyTotals(BillRecord& header, const BillTotals& t) const;

  // QAbstractTableModel
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 Q_SIGNALS:
  void stateChanged(zandor::EditState state);
  void totalsChanged();
  void headerChanged();
  // A refused entry (message for the user).
  void entryRefused(const QString& message);
  // A line field took a new value through setLineValue.
  void lineValueChanged(int row, const QString& field);

 private:
  void setState(EditState s);
  void markDirty();
  // The sums behind totals(), kept as lines come, change and go, so a line
  // added to a long bill costs one line's arithmetic, not the whole bill's.
  // Amounts are exact decimals: taking a line's share out and putting its
  // new share in gives what summing every line again would.
  struct Sums {
    BillTotals totals;
    Decimal discountSum;
    QHash<long long, int> books;  // lines per book id
    QHash<long long, long long> bookQty;  // quantity per book id
    QHash<QString, Decimal> fields;       // the sum fields
  };
  void addToSums(Sums& s, const BillLine& l, int sign) const;
  Sums sumsOf(const QList<BillLine>& lines) const;
  const Sums& keptSums() const;  // made from the lines when not kept
  BillTotals totalsFrom(const Sums& s) const;
  static long long bookOf(const BillLine& l);
  // A line's share out of (sign -1) or into (+1) the kept sums, if kept.
  void keepSums(const BillLine& l, int sign) {
    if (sums_) addToSums(*sums_, l, sign);
  }
  mutable std::optional<Sums> sums_;
  // Stored quantities per book: they change only when the bill is loaded
  // or a modify begins (a removed line's stored values move to deleted_).
  mutable std::optional<QHash<long long, long long>> storedQty_;

  const BillKindInfo* kind_;
  QList<Column> columns_;
  QStringList storedLineFields_;
  QStringList storedHeaderFields_;
  QList<QPair<QString, CalcField>> calcFields_;
  QStringList sumFields_;
  LineCheck lineCheck_;
  EditState state_ = EditState::Browse;
  BillRecord header_;
  QList<BillLine> lines_;
  QList<BillRecord> deleted_;
  // the bill as loaded, restored by cancel()
  BillRecord savedHeader_;
  QList<BillLine> savedLines_;
  bool dirty_ = false;
  bool linesDeleted_ = false;
  int nextSeqNo_ = 0;
};

// Numeric comparison where both sides are numbers ("12.50" equals 12.5).
bool sameValue(const QVariant& a, const QVariant& b);

}  // namespace zandor::documents
