#pragma once
// The area picker as the windows with an area box use it: the area window
// (registered as "TF_tree" by the master-data layer) shown modally, and the
// picked area handed back. Leaving the window without a pick hands back
// nothing, so the caller keeps the area its record had.
#include <QString>
#include <optional>

class QWidget;

namespace zandor {

struct AreaPick {
  QString name;  // AREANAME, trimmed
  QString code;  // AREACODE: "parent-key-", or "key-" for a top-level area
};

// nullopt when the operator left without a pick or no area window is
// registered.
std::optional<AreaPick> PickArea(QWidget* parent = nullptr);

}  // namespace zandor
