/*
 * Decides whether a text may be stored in one of the named lists of PUB_DICT, and moves a freshly
 * written entry to the end of its list. A chooser index is turned into a list name through
 * listName(), and check() only reads and warns. placeLast() updates by zdrid, so the row must
 * already be written on the connection it is given.
 */
#include "masterdata/CategoryDictionary.h"

#include "foundation/Conversions.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::masterdata {

const QList<DictList>& CategoryDictionary::lists() {
  // The position in this table is the index used everywhere else. isShortList() names positions 10
  // and 11 by number, so an entry inserted before them shifts the length limit onto other lists.
  static const QList<DictList> l = {
      {QStringLiteral("商品统计分类"), QStringLiteral("BUSI_CLASS")},
      {QStringLiteral("商品类别"), QStringLiteral("GOODS_CLASS")},
      {QStringLiteral("开本"), QStringLiteral("BOOKSIZE")},
      {QStringLiteral("装帧"), QStringLiteral("BOOK_SET")},
      {QStringLiteral("供应商类别"), QStringLiteral("PROVIDE_CLASS")},
      {QStringLiteral("出版社类别"), QStringLiteral("PUB_CLASS")},
      {QStringLiteral("会员类型"), QStringLiteral("MEMBER_CLASS")},
      {QStringLiteral("收付款方式"), QStringLiteral("PAY_CLASS")},
      {QStringLiteral("结算方式"), QStringLiteral("JXCMODE_ID")},
      {QStringLiteral("客户类别"), QStringLiteral("CLIENT_CLASS")},
      {QStringLiteral("调拨方式"), QStringLiteral("EXCH_CLASS")},
      {QStringLiteral("租书方式"), QStringLiteral("HIRE_CLASS")},
  };
  return l;
}

QString CategoryDictionary::listName(int index) {
  return index >= 0 && index < lists().size() ? lists()[index].name : QString();
}

bool CategoryDictionary::isShortList(int index) { return index == 10 || index == 11; }

bool CategoryDictionary::check(int index, const QString& value) const {
  const QString list = listName(index);
  // An index outside the table is refused without a message, unlike the refusals below.
  if (list.isEmpty()) return false;
  const QString word = value.trimmed();
  if (word.isEmpty()) {
    ShowWarning(QStringLiteral("类别值为空，不能存盘！"));
    return false;
  }
  TbtAdoQuery q(db_);
  // Values compare without regard to case or trailing blanks, as the lists
  // always did.
  if (!q.OpenSQLMsg(QStringLiteral("select name, key_word from pub_dict where upper(trim(key_word)) = upper(?) "
                                   "and name = ?"),
                    {word, list}))
    return false;
  if (!q.eof()) {
    ShowWarning(QStringLiteral("该值已存在，请重新命名！"), QStringLiteral("重复信息"));
    return false;
  }
  // The limit counts GBK bytes, not characters: five Chinese characters make 10 bytes and pass,
  // six make 12 and are refused, while ten Latin letters still fit.
  if (isShortList(index) && ToGbk(word).size() > 10) {
    ShowWarning(QStringLiteral("长度不能高于5个汉字！"));
    return false;
  }
  return true;
}

bool CategoryDictionary::placeLast(QSqlDatabase db, int zdrid) {
  TbtAdoQuery q(db);
  // The entry's own row is left out of the maximum, so a second run gives the same number. With 7
  // as the highest key among the others it gets 8; as the first entry of its list it gets 0 + 1 =
  // 1.
  return q.RunSQLMsg(QStringLiteral("update pub_dict d set key_id = (select coalesce(max(o.key_id), 0) + 1 "
                                    "from pub_dict o where o.name = d.name and o.zdrid <> d.zdrid) "
                                    "where d.zdrid = ?"),
                     {zdrid});
}

}  // namespace zandor::masterdata
