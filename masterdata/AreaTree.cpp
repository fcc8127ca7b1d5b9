/*
 * Keeps the area table in memory as a flat list and answers tree questions from it, while saving
 * and removing go straight to the database. load() fills areas_; find() and children() read only
 * that list. save() and remove() do not change it, so the caller has to load again to see their
 * effect. Failures are told to the user here, and the bool result only says whether to go on.
 */
#include "masterdata/AreaTree.h"

#include <QSet>
#include <algorithm>

#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::masterdata {

namespace {
const QString kCaption = QStringLiteral("提示");

void tell(const QString& text) { ShowMsgBox(text, kCaption, 2); }

bool byName(const Area& a, const Area& b) {
  const int c = QString::localeAwareCompare(a.name, b.name);
  // Equal names fall back to the key, which keeps siblings in the same order on each call.
  return c != 0 ? c < 0 : a.key < b.key;
}
}  // namespace

QString AreaTree::defaultSql() { return QStringLiteral("select * from bas_area order by parent, areaname"); }

bool AreaTree::load(const QString& sql, const QVariantList& params) {
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(sql, params)) {
    tell(QStringLiteral("请检查网络连接！"));
    return false;
  }
  // Rows are collected apart and swapped in at the end, so a failed query leaves the earlier tree
  // usable.
  QList<Area> rows;
  for (; !q.eof(); q.next()) {
    Area a;
    a.key = q.toInt(QStringLiteral("key1"));
    a.name = q.str(QStringLiteral("areaname")).trimmed();
    a.parent = q.toInt(QStringLiteral("parent"));
    a.zip = q.str(QStringLiteral("zip")).trimmed();
    a.telQuhao = q.str(QStringLiteral("tel_quhao")).trimmed();
    // A missing flag counts as in use; only a stored value can say otherwise.
    a.allowUse = q.isNull(QStringLiteral("allowuse")) ? 1 : q.toInt(QStringLiteral("allowuse"));
    rows << a;
  }
  areas_ = rows;
  return true;
}

QString AreaTree::matchingSql(const QueryCondition& condition) {
  if (condition.all || condition.where.isEmpty()) return defaultSql();
  // The brackets keep an "or" inside the condition from mixing with the added part. Areas with
  // parent 0 are always fetched, so the top level stays complete whatever the filter. Placeholders
  // in the condition need their values passed to load().
  return QStringLiteral("select * from bas_area where (") + condition.where +
         QStringLiteral(") or parent = 0 order by parent, areaname");
}

const Area* AreaTree::find(int key) const {
  // The pointer goes into areas_ and is invalid after the next successful load().
  for (const Area& a : areas_)
    if (a.key == key) return &a;
  return nullptr;
}

QList<Area> AreaTree::children(int parent) const {
  // The loaded keys are gathered first, because a filtered load can bring an area without its
  // parent.
  QSet<int> loaded;
  for (const Area& a : areas_) loaded.insert(a.key);
  QList<Area> out;
  for (const Area& a : areas_) {
    // An area whose parent is not loaded is shown at the top instead of vanishing: with area 12
    // under 5 and 5 filtered out, children(0) returns 12 and children(5) does not. An area that is
    // its own parent also goes to the top, which keeps a recursive walk from looping on it.
    const bool top = a.parent == 0 || !loaded.contains(a.parent) || a.parent == a.key;
    if (parent == 0 ? top : (!top && a.parent == parent)) out << a;
  }
  std::sort(out.begin(), out.end(), byName);
  return out;
}

QList<QueryField> AreaTree::queryFields() {
  // In the order of the positions the dialog offers (0, 3, 4, 5).
  return {{"areaname", QStringLiteral("地区名称"), QueryFieldClass::String},
          {"key1", QStringLiteral("地区自编码"), QueryFieldClass::Numeric},
          {"parent", QStringLiteral("上一级自编码"), QueryFieldClass::Numeric},
          {"zip", QStringLiteral("邮编"), QueryFieldClass::String},
          {"tel_quhao", QStringLiteral("区号"), QueryFieldClass::String},
          {"allowuse", QStringLiteral("ALLOWUSE"), QueryFieldClass::Numeric}};
}

QString AreaTree::code(const Area& area) {
  // Key 3 at the top gives "3-"; key 12 under parent 3 gives "3-12-". Only the direct parent is
  // included, however deep the area lies.
  if (area.parent == 0) return QStringLiteral("%1-").arg(area.key);
  return QStringLiteral("%1-%2-").arg(area.parent).arg(area.key);
}

// Always exactly 30 characters: shorter names are padded with spaces, longer ones cut by the last
// argument.
QString AreaTree::pickedName(const Area& area) { return area.name.trimmed().leftJustified(30, u' ', true); }

// Inserts when area.key is 0 and otherwise updates that row. The update leaves the parent alone,
// so an area cannot be moved this way.
bool AreaTree::save(Area& area) {
  const QString name = area.name.trimmed();
  if (name.isEmpty()) {
    tell(QStringLiteral("地区不可为空"));
    return false;
  }
  TbtAdoQuery q(db_);
  // The area's own key is excluded, so saving it under its unchanged name is no duplicate. Case
  // and surrounding blanks are ignored, and the whole table is searched, not just the siblings.
  const QString dupSql =
      QStringLiteral("select areaname from bas_area where upper(trim(areaname)) = upper(?) and key1 <> ?");
  if (!q.OpenSQL(dupSql, {name, area.key})) {
    tell(db::redactSql(dupSql) + QStringLiteral("请检查网络连接"));
    return false;
  }
  if (!q.eof()) {
    tell(QStringLiteral("地区名称不要重复"));
    return false;
  }
  db::Transaction tx(db_);
  if (!tx.isActive()) {
    ShowError(tx.errorString());
    return false;
  }
  const QVariant zip = area.zip.trimmed(), tel = area.telQuhao.trimmed();
  int key = area.key;
  if (key == 0) {
    if (!q.OpenSQLMsg(QStringLiteral("insert into bas_area (areaname, parent, zip, tel_quhao, allowuse) "
                                     "values (?, ?, ?, ?, 1) returning key1"),
                      {name, area.parent, zip, tel}))
      return false;
    // The key is assigned by the database and comes back through "returning".
    key = q.toInt(QStringLiteral("key1"));
  } else if (!q.RunSQLMsg(QStringLiteral("update bas_area set areaname = ?, zip = ?, tel_quhao = ?, "
                                          "lastuptime = getdate(), tranflag = '0' where key1 = ?"),
                          {name, zip, tel, key})) {
    return false;
  }
  if (!tx.commit()) {
    ShowError(tx.errorString());
    return false;
  }
  // The caller's area is changed only after the commit; after a failure it still has its old key,
  // so a new area stays new.
  area.key = key;
  area.name = name;
  return true;
}

bool AreaTree::remove(int key, int* neighbour) {
  // Cleared first, so every early return leaves 0, meaning no neighbour.
  if (neighbour) *neighbour = 0;
  TbtAdoQuery q(db_);
  if (!q.OpenSQLMsg(QStringLiteral("select parent, (select count(*) from bas_area c where c.parent = a.key1) as kids "
                                   "from bas_area a where key1 = ?"),
                    {key}) ||
      q.eof())
    return false;
  // Parent and child count are read from the database, not from areas_, which may be filtered or
  // out of date.
  const int parent = q.toInt(QStringLiteral("parent"));
  if (parent == 0) {
    tell(QStringLiteral("省级以上不能删除!"));
    return false;
  }
  // Sub-areas would be left without a parent and drop out of the tree.
  if (q.toInt(QStringLiteral("kids")) > 0) {
    tell(QStringLiteral("该地区下还有下级地区，请先删除下级地区！"));
    return false;
  }
  MessageRequest ask;
  ask.text = QStringLiteral("你确定删除这一条记录吗？");
  ask.caption = kCaption;
  ask.icon = MsgIcon::Question;
  ask.buttons = BtnOk | BtnCancel;
  ask.defaultButton = BtnOk;
  ask.escapeButton = BtnCancel;
  if (dialogResponder().message(ask) != BtnOk) return false;

  // The neighbour as the tree shows it.
  QList<int> siblings;
  // Taken from the loaded list in display order. If the area's parent is not loaded, the area
  // counts as top level and is not among these, so the neighbour stays 0.
  for (const Area& a : children(parent)) siblings << a.key;
  const qsizetype at = siblings.indexOf(key);

  db::Transaction tx(db_);
  if (!tx.isActive()) {
    ShowError(tx.errorString());
    return false;
  }
  // A sub-area added meanwhile by another workstation keeps its parent.
  if (!q.RunSQLMsg(QStringLiteral("delete from bas_area where key1 = ? and not exists "
                                  "(select 1 from bas_area c where c.parent = ?)"),
                   {key, key}))
    return false;
  // No row deleted means the condition held it back or the row was already gone.
  if (q.rowsAffected() != 1) {
    tx.rollback();
    tell(QStringLiteral("该地区下还有下级地区，请先删除下级地区！"));
    return false;
  }
  if (!tx.commit()) {
    ShowError(tx.errorString());
    return false;
  }
  if (neighbour && at >= 0) {
    // The next sibling is preferred, then the previous one: from 4, 7, 9, removing 7 gives 9 and
    // removing 9 gives 7. An only child gives 0.
    if (at + 1 < siblings.size()) *neighbour = siblings[at + 1];
    else if (at > 0) *neighbour = siblings[at - 1];
  }
  return true;
}

}  // namespace zandor::masterdata
