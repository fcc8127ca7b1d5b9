#include "masterdata/CategoryDictionary.h"

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"

namespace zandor::masterdata {

const QList<DictList>& CategoryDictionary::lists() {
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

QString CategoryDictionary::listSql() {
  return QStringLiteral("select zdrid, key_word, key_id from pub_dict where name = ? order by key_id, zdrid");
}

bool CategoryDictionary::isShortList(int index) { return index == 10 || index == 11; }

int CategoryDictionary::save(int index, int zdrid, const QString& value) {
  if (index < 0 || index >= lists().size()) return 0;
  const QString list = lists()[index].name;
  const QString word = value.trimmed();
  if (word.isEmpty()) {
    ShowWarning(QStringLiteral("类别值为空，不能存盘！"));
    return 0;
  }
  TbtAdoQuery q(db_);
  // Values compare without regard to case or trailing blanks, as the lists
  // always did.
  if (!q.OpenSQLMsg(QStringLiteral("select name, key_word from pub_dict where upper(trim(key_word)) = upper(?) "
                                   "and name = ?"),
                    {word, list}))
    return 0;
  if (!q.eof()) {
    ShowWarning(QStringLiteral("该值已存在，请重新命名！"), QStringLiteral("重复信息"));
    return 0;
  }
  if (isShortList(index) && ToGbk(word).size() > 10) {
    ShowWarning(QStringLiteral("长度不能高于5个汉字！"));
    return 0;
  }

  db::Transaction tx(db_);
  if (!tx.isActive()) {
    ShowError(tx.errorString());
    return 0;
  }
  int id = zdrid;
  if (zdrid == 0) {
    if (!q.OpenSQLMsg(QStringLiteral("insert into pub_dict (name, key_id, key_word, tranflag) "
                                     "select ?, coalesce(max(key_id), 0) + 1, ?, '0' from pub_dict where name = ? "
                                     "returning zdrid"),
                      {list, word, list}))
      return 0;
    id = q.toInt(QStringLiteral("zdrid"));
  } else {
    if (!q.RunSQLMsg(QStringLiteral("update pub_dict set key_word = ?, lastuptime = getdate(), tranflag = '0' "
                                    "where zdrid = ? and name = ?"),
                     {word, zdrid, list}))
      return 0;
    if (q.rowsAffected() != 1) return 0;  // deleted meanwhile
  }
  if (!q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                  "values (?, '', ?, getdate())"),
                   {zdrid == 0 ? QStringLiteral("新增") : QStringLiteral("修改"), AppState().OperatorName}))
    return 0;
  if (!tx.commit()) {
    ShowError(tx.errorString());
    return 0;
  }
  return id;
}

bool CategoryDictionary::remove(int zdrid) {
  if (zdrid == 0 || !IsAdministrator()) return false;
  if (!AskYesNo(QStringLiteral("删除资料会影响早期开过的单据统计,确定要删除吗？"), QStringLiteral("请选择"))) return false;
  TbtAdoQuery q(db_);
  return q.RunSQLMsg(QStringLiteral("delete from pub_dict where zdrid = ?"), {zdrid});
}

}  // namespace zandor::masterdata
