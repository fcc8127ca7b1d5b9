#pragma once
// The area tree (provinces at the top, cities and districts below) behind
// every area box: loading, the area code a pick hands out, and the rules of
// adding, renaming and deleting areas. Messages go through
// foundation/Messages; the window TF_tree only shows the tree.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include "foundation/Db.h"
#include "foundation/QueryCondition.h"

namespace zandor::masterdata {

struct Area {
  int key = 0;     // KEY1; 0 for an area not saved yet
  QString name;    // AREANAME
  int parent = 0;  // KEY1 of the parent, 0 at the top
  QString zip;
  QString telQuhao;
  int allowUse = 1;
};

class AreaTree {
 public:
  explicit AreaTree(QSqlDatabase db = zandor::db::main()) : db_(std::move(db)) {}

  // The whole tree, parents first, siblings by name.
  static QString defaultSql();
  // Loads the rows of a statement on bas_area; on failure "请检查网络连接！"
  // and the tree stays as it was.
  bool load(const QString& sql, const QVariantList& params = {});
  // The statement of the tree narrowed by a condition of the condition
  // dialog (bind the condition's params); the top-level areas always stay.
  static QString matchingSql(const QueryCondition& condition);
  const QList<Area>& areas() const { return areas_; }
  bool isEmpty() const { return areas_.isEmpty(); }
  const Area* find(int key) const;
  // Children of `parent` in display order (0: the top level). Rows whose
  // parent is not loaded (a narrowed tree) count as top level.
  QList<Area> children(int parent) const;

  // The fields the condition dialog offers, by position.
  static QList<QueryField> queryFields();
  static QString queryPositions() { return QStringLiteral(",0,3,4,5,"); }

  // What a pick hands out: "parent-key-" for a sub-area, "key-" at the top.
  static QString code(const Area& area);
  // The picked name as the window reports it: trimmed, then blank-padded
  // and cut to 30 characters.
  static QString pickedName(const Area& area);

  // Saves a new area (key 0; the key comes from the table's identity and is
  // stored back into `area`) or an edited one (keeps its key). Refuses an
  // empty name ("地区不可为空") and a name another area has ("地区名称不要重复").
  // One transaction; false when refused or failed (nothing written).
  bool save(Area& area);
  // Deletes an area after the checks and the operator's confirmation: a
  // top-level area is refused ("省级以上不能删除!"), so is an area that still
  // has sub-areas. `neighbour` receives the area to show afterwards (the
  // next sibling in the loaded tree, else the previous one, else 0). False when refused,
  // declined or failed.
  bool remove(int key, int* neighbour = nullptr);

 private:
  QSqlDatabase db_;
  QList<Area> areas_;
};

}  // namespace zandor::masterdata
