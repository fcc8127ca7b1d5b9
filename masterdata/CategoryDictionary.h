#pragma once
// The category dictionary PUB_DICT: twelve named lists of short texts that
// the choice boxes of the other windows offer. The rules of keeping one
// value live here; the window TF_Bas_SelfDefineType shows one list at a time
// and writes through the master-data record cycle.
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "foundation/Db.h"

namespace zandor::masterdata {

struct DictList {
  QString caption;  // what the list chooser shows
  QString name;     // PUB_DICT.NAME
};

class CategoryDictionary {
 public:
  explicit CategoryDictionary(QSqlDatabase db = zandor::db::main()) : db_(std::move(db)) {}

  // The twelve lists, in the order of the chooser.
  static const QList<DictList>& lists();
  // The list's PUB_DICT.NAME (empty for an index outside the chooser).
  static QString listName(int index);
  // At most 10 GBK bytes (5 Chinese characters) for transfer and rental ways.
  static bool isShortList(int index);

  // Whether `value` may be written into list `index`. Refused with its
  // message: an empty value, a value the list already holds (also in another
  // case or with other blanks; an unchanged edit finds itself too), and a
  // transfer or rental way longer than 5 Chinese characters.
  bool check(int index, const QString& value) const;
  // Puts the new entry zdrid at the end of its list (the next KEY_ID).
  // Runs on the connection of the save's transaction.
  static bool placeLast(QSqlDatabase db, int zdrid);

 private:
  QSqlDatabase db_;
};

}  // namespace zandor::masterdata
