#pragma once
// The 批销收款 dialog: a client pays a sales bill (or is refunded a sales
// return) on the spot.
#include "purchasing/DirectSettleFrm.h"

class TF_PubSalRece : public TDirectSettleFrm {
  Q_OBJECT
 public:
  explicit TF_PubSalRece(QWidget* parent = nullptr)
      : TDirectSettleFrm(zandor::settlement::SettleKind::Receipt, parent) {}
};
