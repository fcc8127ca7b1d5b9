#pragma once
// The stocktake dialogs: TFINVCheckAsk begins and ends a stocktake and
// opens the count sheet; TFINVEndCheck asks how the end books the counts.
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QRadioButton>
#include <functional>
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

namespace zandor::inventory {
struct StocktakeEnd;
struct StocktakeResult;
}  // namespace zandor::inventory

// Runs a stocktake step (begin, end, undo) on a worker with a connection of
// its own; its progress and its result come back to `owner`'s thread as
// queued calls, which a destroyed owner never receives.
void runStocktakeStep(QObject* owner,
                      const std::function<zandor::inventory::StocktakeResult(QSqlDatabase,
                                                                             const std::function<void(int, int)>&)>& step,
                      const std::function<void(int, int)>& progress,
                      const std::function<void(const zandor::inventory::StocktakeResult&)>& after);

class TFINVCheckAsk : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFINVCheckAsk(QWidget* parent = nullptr);
  ~TFINVCheckAsk() override;
  // Begin and end run on a worker with a connection of their own, the
  // progress bar following them; the buttons are off meanwhile and the
  // dialog does not close until the run is done.
  void btnBeginCheckClick();
  void btnEndCheckClick();
  // 盘点单: closes the dialog and opens the count sheet.
  void btnCheckClick();
  bool isRunning() const { return running_; }
  // Returns once a begin or end under way has finished (events go on).
  void WaitForRun();
  void done(int r) override;

  QComboBox* cbxLibNo;  // the warehouse a begin copies (none: every one)
  QLabel* lblRunning;   // during a stocktake: the warehouse it counts
  QPushButton* btnBeginCheck;
  QPushButton* btnCheck;
  QPushButton* btnEndCheck;
  QProgressBar* Progress;

 private:
  void ShowMode();
  void run(const std::function<zandor::inventory::StocktakeResult(QSqlDatabase, const std::function<void(int, int)>&)>& step,
           const std::function<void(const zandor::inventory::StocktakeResult&)>& after);
  void endFinished(bool full, const zandor::inventory::StocktakeResult& r);
  bool running_ = false;
  bool closing_ = false;
};
