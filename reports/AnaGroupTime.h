#pragma once
// 销售时段汇总查询: the window of the sales time summary, behind a command kept
// out of the menus. It has the layout of the group summaries (dates, a
// warehouse box, the amounts grid) and computes nothing yet: its commands
// leave the grid empty.
#include "reports/MovementReportFrm.h"

class TFAnaGroupTime : public TMovementReportBase {
  Q_OBJECT
 public:
  explicit TFAnaGroupTime(QWidget* parent = nullptr);

 public slots:
  bool ToolBtnFindClick() override { return false; }
  bool ToolBtnPrintClick() override { return false; }
  bool ToolBtnExportClick() override { return false; }
};

void registerGroupTimeForm();
