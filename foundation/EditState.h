#pragma once
// The edit state of what a window shows: a bill, a settlement, a master
// record, a node of the area tree. One spelling for all of them.
#include <QString>

namespace zandor {

enum class EditState { Browse, Insert, Modify };

// "BROWSE", "INSERT", "MODIFY": the names the bill's log and messages use.
inline QString editStateName(EditState s) {
  switch (s) {
    case EditState::Insert: return QStringLiteral("INSERT");
    case EditState::Modify: return QStringLiteral("MODIFY");
    case EditState::Browse: break;
  }
  return QStringLiteral("BROWSE");
}

inline bool isEditing(EditState s) { return s != EditState::Browse; }

}  // namespace zandor
