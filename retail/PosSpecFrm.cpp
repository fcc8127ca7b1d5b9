/*
 * Credits a member's points as balance from a dialog at the till. The constructor takes the member
 * code from the till once, and both exchange buttons use that copy. Each button checks its own
 * input, then leaves the rate, the points limit and the database write to exchangePoints. After
 * success the till rereads the member, and only then does the whole-sale route let the payment
 * dialog draw on the balance, so that order must be kept.
 */
#include "retail/PosSpecFrm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "retail/F_posPrint.h"
#include "retail/SAL_RetailFrm.h"

namespace zandor::retail {

TFPosSpecFrm::TFPosSpecFrm(TSAL_RetailFrm* till, TF_posPrint* payment, QWidget* parent)
    : TRootNewFrm(parent), till_(till), payment_(payment) {
  setObjectName(QStringLiteral("FPosSpecFrm"));
  setWindowTitle(QStringLiteral("收银特殊处理"));
  auto* root = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label2 = new QLabel(this);
  Label1->setWordWrap(true);
  root->addWidget(Label1);
  root->addWidget(Label2);
  auto* row = new QHBoxLayout;
  DBNumJifenTomoney = new QLineEdit(this);
  DBNumJifenTomoney->setObjectName(QStringLiteral("DBNumJifenTomoney"));
  btnChangeMoney = new QPushButton(QStringLiteral("立即兑换&X"), this);
  row->addWidget(new QLabel(QStringLiteral("兑换积分："), this));
  row->addWidget(DBNumJifenTomoney);
  row->addWidget(btnChangeMoney);
  root->addLayout(row);
  btnuseMoney = new QPushButton(QStringLiteral("直接使用积分自动换成(本次消费金额)&A"), this);
  btnClose = new QPushButton(QStringLiteral("关闭&Q"), this);
  root->addWidget(btnuseMoney);
  root->addWidget(btnClose);
  connect(btnChangeMoney, &QPushButton::clicked, this, &TFPosSpecFrm::btnChangeMoneyClick);
  connect(btnuseMoney, &QPushButton::clicked, this, &TFPosSpecFrm::btnuseMoneyClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

  // A null till counts as no member, and an empty member_ makes both exchange buttons refuse.
  member_ = till_ ? till_->edtMember->text().trimmed() : QString();
  QString name = till_ ? till_->MemberName : QString();
  QString points = QStringLiteral("无");
  if (!member_.isEmpty()) {
    shownPoints_ = MemberPoints(member_);
    points = shownPoints_.toString();
  }
  Label1->setText(QStringLiteral("1.当前会员ID号是：") + (member_.isEmpty() ? QStringLiteral("无") : member_) +
                  QStringLiteral("，会员名是：") + (name.isEmpty() ? QStringLiteral("无") : name) +
                  QStringLiteral("，可用来兑换的积分是：") + points + QStringLiteral("。"));
  Label2->setText(QStringLiteral("2.积分兑换比例是：") + pointsRateText() + QStringLiteral("分兑1元。"));
  // Starts with all the member's points, or zero without a member. The number is only a
  // suggestion: exchangePoints reads the points again under a lock before taking them.
  DBNumJifenTomoney->setText(shownPoints_.toString());
}

// drawNumber stays empty, so the data module supplies the number. showMessages stays true, so
// exchangePoints shows its own refusals and the callers return without a second message.
PointsExchangeContext TFPosSpecFrm::context() const {
  PointsExchangeContext c;
  c.operatorName = AppState().OperatorName;
  c.storeNo = AppState().StoreNo;
  return c;
}

void TFPosSpecFrm::afterExchange() {
  // the till's balance and points are read again, so the save's shortfall
  // check sees the credited amount
  if (till_) till_->MemberExit();
}

void TFPosSpecFrm::btnChangeMoneyClick() {
  bool ok = false;
  const Decimal typed = Decimal::fromString(DBNumJifenTomoney->text().trimmed(), &ok);
  if (member_.isEmpty()) {
    ShowWarning(QStringLiteral("请到零售单选择会员"));
    return;
  }
  if (!ok) {
    ShowWarning(QStringLiteral("会员积分不足兑换,请重新输入!"));
    return;
  }
  // The points taken can be fewer than those typed: at a rate of 100, 250.5 points buy 2.50 yuan
  // and cost 250. The messages below therefore use r and not the typed number.
  const PointsExchange r = exchangePoints(member_, ExchangeKind::Typed, typed, Decimal(), context());
  if (!r.ok) return;
  afterExchange();
  ShowInfo(QStringLiteral("系统已成功扣减会员积分:") + r.points.toString() + QStringLiteral("分!"));
  ShowInfo(QStringLiteral("系统已成功增加会员余额:") + r.yuan.toString() + QStringLiteral("元!"));
}

bool TFPosSpecFrm::acOnlyToMoneyExecute() {
  if (member_.isEmpty()) {
    ShowWarning(QStringLiteral("请到零售单选择会员"));
    return false;
  }
  bool ok = false;
  // Without a payment dialog ok stays false, so that case is refused together with text that is no
  // number and amounts of 0 or less.
  const Decimal due = payment_ ? Decimal::fromString(payment_->Edit1->text().trimmed(), &ok) : Decimal();
  if (!ok || due <= Decimal(0)) {
    ShowWarning(QStringLiteral("请输入有效数字！"));
    return false;
  }
  // At a rate of 100, a due amount of 12.34 takes 1234 points.
  const PointsExchange r = exchangePoints(member_, ExchangeKind::Amount, Decimal(), due, context());
  if (!r.ok) return false;
  afterExchange();
  ShowInfo(QStringLiteral("系统已成功扣减会员积分:") + r.points.toString() + QStringLiteral("分!"));
  ShowInfo(QStringLiteral("系统已成功增加会员余额:") + r.yuan.toString() + QStringLiteral("元!"));
  // The exchange is already committed here, so the steps from here on cannot undo it.
  if (payment_) payment_->payFromBalance();
  if (till_) till_->lblBalanceUse->setText(QStringLiteral("开"));
  zandor::settings::setSettingOn(zandor::settings::MemAuto, true);
  TbtAdoQuery q;
  q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values ('销售零售单', "
                          "'开启会员消费状态', ?, getdate())"),
           {AppState().OperatorName});
  return true;
}

void TFPosSpecFrm::btnuseMoneyClick() {
  if (!acOnlyToMoneyExecute()) return;
  if (AskYesNo(QStringLiteral("是否马上回到收款台？"), QStringLiteral("是否回到收款台"))) accept();
}

}  // namespace zandor::retail
