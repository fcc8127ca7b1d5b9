#pragma once
// The category dictionary PUB_DICT: twelve named lists of short texts that
// the choice boxes of the other windows offer. The rules of keeping one
// value (checks, the write with its log row, deleting) live here; the
// window TF_Bas_SelfDefineType only shows one list at a time.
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
  // The values of one list (bind the list's name): zdrid, key_word, key_id.
  static QString listSql();
  // At most 10 GBK bytes (5 Chinese characters) for transfer and rental ways.
  static bool isShortList(int index);

  // Writes `value` into list `index`: a new entry when zdrid is 0, else the
  // entry zdrid. Refused with its message: an empty value, a value the list
  // already holds (an unchanged edit finds itself too), and a transfer or
  // rental way longer than 5 Chinese characters. The entry and its log row
  // ("新增" or "修改") are written in one transaction; new entries go to the
  // end of the list. Returns the entry's zdrid, or 0 when nothing was
  // written.
  int save(int index, int zdrid, const QString& value);
  // Deletes an entry: only operator "01", after the confirmation; others
  // get nothing (and see nothing).
  bool remove(int zdrid);

 private:
  QSqlDatabase db_;
};

}  // namespace zandor::masterdata
