#pragma once
// The other inbound bill: goods into stock without a purchase (gifts, found
// goods, corrections). Stored in the receipt tables with CTYPE 'O'.
#include "documents/MDL_BillFrm.h"

class TINV_BillInFrm : public TMDL_BillFrm {
  Q_OBJECT
 public:
  explicit TINV_BillInFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  void acPrintExecute() override;
  bool Qry_BookinfoAfterPost(QSqlDatabase db, const QList<zandor::documents::BillLine>& lines) override;
};
