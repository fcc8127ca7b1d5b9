#pragma once
// A settlement document (收款单 or 付款单) in memory: the header, one line per
// settled bill, the edit state, and the rules of the settlement window that
// need no window: browsing in the order documents were started, listing a
// party's open bills, spreading an amount over them, settling all, the
// prepayment offset, saving, deleting and auditing.
//
// Nothing reaches the database before save(), in a new document as in a
// modified one. The save checks first, then writes header and lines in one
// transaction; the database rules of the settlement lines carry each line's
// amount into the settled bill's PAID (and, for receipts, the client's
// amount owed) inside that transaction.
#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "documents/BillContext.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/EditState.h"
#include "purchasing/Settlement.h"

class TbtAdoQuery;

namespace zandor::settlement {

// The header's kind marker FSTR1.
inline const QString kOrdinary = QStringLiteral("0");
inline const QString kPrepayment = QStringLiteral("1");
inline const QString kOpeningBalance = QStringLiteral("2");

struct SettleHeader {
  QString billNo;
  QString custNo;
  QDateTime billDate;
  QDateTime insertDate;
  Decimal amount;
  QString moneyId;
  QString invoiceNo;
  QString remark;
  QString operatorName;
  QVariant libNo;
  QString fstr1 = kOrdinary;
  int auditFlag = 0;
  QString auditName;
  QString storeNo1;
};

struct SettleLine {
  qint64 id = 0;  // SELF_ADDID; 0 for a line not saved yet
  QString outNo;
  Decimal total;      // TOTALAMOUNT: the bill's MONEY_S when listed
  Decimal prepaid;    // PREPAID: its PAID when listed
  Decimal outAmount;  // OUTAMOUNT: what it owed when listed
  Decimal paid;       // PAID: what this document settles
  Decimal savedPaid;  // PAID as loaded
  QString mode;       // FSTR1: the bill's settlement mode when listed
  QDateTime billDate; // FTIME1
  QDateTime listed;   // ORDER_DATED
  QString storeNo1;
  // shown from the settled bill
  QString client;
  QString accountNo;
  Decimal moneyS;
  Decimal otherFee;
  QString billRemark;
  QString ctype;
  QString partyName;
  QString billMode;
  Decimal owing() const { return outAmount - paid; }  // 尚欠
};

// The conditions of the open-bill list.
struct OpenBillFilter {
  QString party;            // empty: every party
  bool useStart = true;
  QDate start;
  bool useEnd = false;
  QDate end;                // inclusive
  int state = 0;            // 0 未收+预付款, 1 已收款, 2 预收款, 3 所有, 4 未收
  QString mode;             // settlement mode; empty: all
  bool useLib = false;
  QVariant libNo;
  QString storeNo1;         // the workstation's department ("0"/empty: all)
};

class SettlementDocument : public QAbstractTableModel {
  Q_OBJECT
 public:
  // `db`: the workstation's connection every read and save of the document
  // runs on.
  SettlementDocument(SettleKind kind, QObject* parent = nullptr, QSqlDatabase db = zandor::db::main());

  const SettleKindInfo& kindInfo() const { return settleKind(kind_); }
  SettleKind kind() const { return kind_; }
  EditState state() const { return state_; }
  bool isEditing() const { return zandor::isEditing(state_); }
  const SettleHeader& header() const { return header_; }
  SettleHeader& editHeader() { return header_; }
  const QList<SettleLine>& lines() const { return lines_; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  const SettleLine& line(int row) const { return lines_.at(row); }
  bool isPrepayment() const { return header_.fstr1 == kPrepayment || header_.fstr1 == kOpeningBalance; }
  // The running sum of the lines' PAID.
  Decimal linesPaidSum() const;

  // --- browsing --------------------------------------------------------------
  // The number of the document next to the one shown: op "<>" the newest,
  // "<" the previous, ">" the next, by the time it was started and then by
  // number. `libNo` restricts to one warehouse (and documents without one)
  // when valid. Empty when there is none.
  QString locate(const QString& op, const QVariant& libNo = {}) const;
  // Loads a document (an empty number shows an empty document).
  bool open(const QString& billNo);

  // --- editing ---------------------------------------------------------------
  // A new document: provisional number, the server's time, today, cash.
  bool startNew(const documents::BillContext& ctx);
  // Why the document shown may not be modified, or empty.
  QString editRefusal(const documents::BillContext& ctx) const;
  void beginModify();
  // Drops the edit and shows the saved document again.
  void cancel();
  // Replaces the lines by the open bills the filter selects.
  bool listOpenBills(const OpenBillFilter& f);
  // How many bills the filter would select but for its start date: those
  // dated before it (0 without a start date).
  int openBillsBefore(const OpenBillFilter& f) const;
  // How many bills the filter would select but for its department: those
  // of another department (another shop of a chain), settled there only.
  int openBillsOfOtherDepartments(const OpenBillFilter& f) const;
  // Sets a line's PAID; warns when it exceeds what the bill owes by more
  // than 100 (the excess stays on the bill as the party's credit).
  void setLinePaid(int row, const Decimal& paid);
  // A saved prepayment's line (its credit bill) is not removed (message,
  // false).
  bool removeLine(int row);
  // Spreads `total` over the lines in their order (see the .cpp); what is
  // left over after every bill is settled in full goes onto the last bill
  // that owed something, as the party's credit, with a warning.
  void spread(const Decimal& total);
  // Every line settled in full (true) or not at all (false); AMOUNT follows.
  void settleAll(bool on);
  // Ordinary bills settled in full, paid first from the party's credits
  // (prepayment and opening-balance bills); AMOUNT is what is left to pay.
  void prepaymentOffset(bool on);

  // --- saving ----------------------------------------------------------------
  struct SaveInput {
    QString party;            // the party box
    bool prepayment = false;  // 预付款
    bool openingBalance = false;
    QString totalText;        // the total-entry box
  };
  // Checks, then one transaction (tried again when it loses a deadlock).
  // True when committed; the document is then shown again in browse state.
  // On a refusal or failure nothing is written and the document stays in
  // its edit state. A modified document saved elsewhere since it was opened
  // is refused, and so is another site's document of a chain, and a receipt
  // that would pay on a bill of another department of a chain (the receipt
  // rules count it at neither site).
  bool save(const SaveInput& in, const documents::BillContext& ctx);
  // Deletes the document shown (operator "01"; not an audited one, nor
  // another site's of a chain). The bills it settled owe again what it paid.
  bool remove(const documents::BillContext& ctx);
  // Why the document shown may not be deleted, or empty: asked before the
  // clerk is asked to confirm.
  QString deleteRefusal(const documents::BillContext& ctx) const;
  bool audit(const documents::BillContext& ctx);

  // --- model -------------------------------------------------------------------
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // The field name of a column (ORDER_DATE, OUTNO, ... as the templates name them).
  QString headerField(int column) const;
  // The column of PAID (the only one typed into).
  int paidColumn() const;
  // Footer text of a column (sums, count).
  QString footer(int column) const;

 Q_SIGNALS:
  void stateChanged();
  void headerChanged();
  void linesChanged();

 private:
  // " from … where …" of the open bills the filter selects, its values
  // appended to `params`.
  QString openBillsFrom(const OpenBillFilter& f, QVariantList& params) const;
  struct Column {
    QString field;
    QString caption;
  };
  QList<Column> columns() const;
  void setState(EditState s);
  void resetLines(QList<SettleLine> lines);
  bool loadLines(const QString& billNo, QList<SettleLine>* out) const;
  // The party's own code into `code`; false (with the message) when none.
  bool checkParty(const SaveInput& in, QString* code) const;
  // Under the header's lock: the document as stored is the one opened
  // (header and lines), else the message and false.
  bool unchangedSinceOpened(TbtAdoQuery& q) const;
  bool writeDocument(const SaveInput& in, const documents::BillContext& ctx, const Decimal& total, QString* billNo,
                     QString* prepayBill);
  QString prepayBillNoOf() const;

  SettleKind kind_;
  EditState state_ = EditState::Browse;
  SettleHeader header_;
  SettleHeader savedHeader_;
  QList<SettleLine> savedLines_;  // the lines as opened
  QList<SettleLine> lines_;
  QList<qint64> deleted_;
  QSqlDatabase db_;
};

}  // namespace zandor::settlement
