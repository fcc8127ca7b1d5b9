#pragma once
// Conversions between documents: the source-bill picker TFPubOrderSel lists
// source bills by a tag, and ConvertSourceBill starts a new bill of the
// window's own kind for the source's partner with the source's lines.
// Nothing reaches the database before the user saves the new bill.
#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <optional>

#include "documents/BillNumberMatch.h"

class TMDL_BillFrm;

namespace zandor::documents {

// The list statement of the picker, every value bound.
struct SourceBillFilter {
  int tag = 0;
  QString party;     // partner code; blank: every partner
  QString fragment;  // part of the bill number
  std::optional<QDate> from, to;
};
SqlWithParams sourceBillQuery(const SourceBillFilter& f);
// Supplier (true) or client picker of a tag; tags 5 and 8 have none.
enum class SourcePartner { None, Supplier, Client };
SourcePartner sourcePartner(int tag);

// One conversion command of a bill window.
struct ConversionSpec {
  int tag = 0;
  QString caption;           // caption the dialog gets
  QString headerTable;       // the source header
  QString missingHeaderMsg;  // shown when the source header is gone; empty: stop silently
  QString linesView;         // the source lines, read in seq_no order
  bool outstandingOnly = false;  // quantity number - inqty; lines with nothing outstanding skipped
  bool orderOnLines = false;     // FSTR1 := source number (the receipt writes the order off)
  bool orderOnHeader = false;    // PURNO := source number
  QString fixedParty;            // the new bill's partner when not the source's
  QString closingMsg;
};
namespace conversion {
extern const ConversionSpec kOrderToReceipt;                // 报转进
extern const ConversionSpec kSaleToReceipt;                 // 批转进
extern const ConversionSpec kCustomerOrderToPurchaseOrder;  // 收转报
extern const ConversionSpec kOrderToReturn;                 // 报转退
extern const ConversionSpec kTransferToReturn;              // 调转退
}  // namespace conversion

// Shows the picker modally; the chosen number, or empty when the user
// cancelled or closed it (the close box counts as no choice).
QString ChooseSourceBill(int tag, const QString& caption, QWidget* parent);

// The conversion steps on window `w`. True when a new bill with the source's
// lines is in the window (not yet saved).
bool ConvertSourceBill(TMDL_BillFrm& w, const ConversionSpec& spec);
// The same with the source number given (the picker skipped).
bool ConvertSourceBillNo(TMDL_BillFrm& w, const ConversionSpec& spec, const QString& sourceNo);

}  // namespace zandor::documents

class TFPubOrderSel : public QDialog {
  Q_OBJECT
 public:
  explicit TFPubOrderSel(QWidget* parent = nullptr);

  void SetTag(int tag);
  int Tag() const { return tag_; }
  // 查询F2
  bool Query();
  // The chosen number (empty until 确定 on a filled list).
  QString SelOrderNo() const { return selOrderNo_; }

  QDateEdit* DatePicker1;
  QDateEdit* DatePicker2;
  QCheckBox* FromDateCheck;
  QCheckBox* ToDateCheck;
  QLineEdit* edtClient;
  QLabel* lblClientName;
  QPushButton* btnClient;
  QLineEdit* edtOrderNo;
  QPushButton* btnQuery;
  QTableView* DBGrid1;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void PickPartner();
  int tag_ = 0;
  QSqlQueryModel* model_;
  QString selOrderNo_;
};
