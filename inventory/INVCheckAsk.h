#pragma once
// The stocktake dialogs: TFINVCheckAsk begins and ends a stocktake and
// opens the count sheet; TFINVEndCheck asks how the end books the counts.
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

#include "foundation/RootForms.h"

class TFINVEndCheck : public TRootNewFrm {
  Q_OBJECT
 public:
  static constexpr int kPartial = 101;
  static constexpr int kFull = 201;
  explicit TFINVEndCheck(QWidget* parent = nullptr);
  // 确定&Y: 101 for a partial end; for a full end the warning first, and 201
  // only on yes (the dialog stays open on no).
  void btnOkClick();
  // The warehouse a full end is limited to (none: every warehouse).
  std::optional<int> ChosenLibNo() const;

  QRadioButton* rbPartial;
  QRadioButton* rbFull;
  QComboBox* cbxLibNo;
  QPushButton* btnOk;
  QPushButton* btnCancel;
};

class TFINVCheckAsk : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFINVCheckAsk(QWidget* parent = nullptr);
  void btnBeginCheckClick();
  void btnEndCheckClick();
  // 盘点单: closes the dialog and opens the count sheet.
  void btnCheckClick();

  QPushButton* btnBeginCheck;
  QPushButton* btnCheck;
  QPushButton* btnEndCheck;

 private:
  void ShowMode();
};
