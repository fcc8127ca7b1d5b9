#include "inventory/INVCheckAsk.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "documents/MDL_BillFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "inventory/StocktakeRules.h"

using namespace zandor::inventory;

TFINVEndCheck::TFINVEndCheck(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FINVEndCheck"));
  setWindowTitle(QStringLiteral("盘点结束"));
  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(QStringLiteral("* 建议：请在“确定”盘点结束前，进行数据备份。"), this));
  rbPartial = new QRadioButton(QStringLiteral("部分盘点"), this);
  rbFull = new QRadioButton(QStringLiteral("警告：全部盘点,库存将会进行清零操作,不熟悉"), this);
  rbPartial->setChecked(true);
  root->addWidget(rbPartial);
  auto* partialText = new QLabel(
      QStringLiteral("如果选中此项，则盘点结束时只更新所盘点过商品的库存，其它商品库存不变,一般选择此项。"), this);
  partialText->setWordWrap(true);
  root->addWidget(partialText);
  root->addWidget(rbFull);
  auto* fullText = new QLabel(QStringLiteral("警告！如果选中此项，盘点结束时，库存则以本次盘点数为准，所有漏盘商品的库存清零。"
                                             "选中此项要认真确认！如有疑问，请在确定前咨询本公司。"),
                              this);
  fullText->setWordWrap(true);
  root->addWidget(fullText);
  root->addWidget(new QLabel(QStringLiteral("请不要随意选择此项，否则数据将很难恢复。"), this));
  root->addWidget(new QLabel(QStringLiteral("请选择全部盘点的仓库，不选为所有仓库："), this));
  cbxLibNo = new QComboBox(this);
  BindLookup(cbxLibNo, DM().qryLib(), QStringLiteral("lib_no"), true);
  cbxLibNo->setCurrentIndex(0);
  root->addWidget(cbxLibNo);
  auto* buttons = new QHBoxLayout;
  btnOk = new QPushButton(QStringLiteral("确定&Y"), this);
  btnCancel = new QPushButton(QStringLiteral("取消&N"), this);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  connect(btnOk, &QPushButton::clicked, this, &TFINVEndCheck::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<int> TFINVEndCheck::ChosenLibNo() const {
  bool ok = false;
  const int lib = cbxLibNo->currentText().trimmed().toInt(&ok);
  return ok ? std::optional<int>(lib) : std::nullopt;
}

void TFINVEndCheck::btnOkClick() {
  if (rbPartial->isChecked()) {
    done(kPartial);
    return;
  }
  if (AskYesNo(QStringLiteral("警告：你选择的是全部盘点，其它没有输入盘点单的图书库存将变为0！请确认做好了数据备份！"
                              "没做数据备份库存清0后果自负！是否继续？"),
               QStringLiteral("盘点结束")))
    done(kFull);
}

TFINVCheckAsk::TFINVCheckAsk(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FINVCheckAsk"));
  setWindowTitle(QStringLiteral("盘点对话框"));
  auto* root = new QVBoxLayout(this);
  auto* note = new QLabel(
      QStringLiteral("*开始盘点后请不要开盘点仓所有进货，销售，调拨，租借单！否则会影响盘点的库存！"), this);
  note->setWordWrap(true);
  root->addWidget(note);
  auto* buttons = new QHBoxLayout;
  btnBeginCheck = new QPushButton(QStringLiteral("开始盘点"), this);
  btnCheck = new QPushButton(QStringLiteral("盘点单"), this);
  btnEndCheck = new QPushButton(QStringLiteral("结束盘点"), this);
  for (QPushButton* b : {btnBeginCheck, btnCheck, btnEndCheck}) buttons->addWidget(b);
  root->addLayout(buttons);
  connect(btnBeginCheck, &QPushButton::clicked, this, &TFINVCheckAsk::btnBeginCheckClick);
  connect(btnEndCheck, &QPushButton::clicked, this, &TFINVCheckAsk::btnEndCheckClick);
  connect(btnCheck, &QPushButton::clicked, this, &TFINVCheckAsk::btnCheckClick);
  ShowMode();
}

void TFINVCheckAsk::ShowMode() {
  const StocktakeMode m = stocktakeMode(zandor::db::main());
  btnBeginCheck->setEnabled(m != StocktakeMode::Running);
  btnEndCheck->setEnabled(m != StocktakeMode::Idle);
  btnCheck->setEnabled(m != StocktakeMode::Idle);
}

void TFINVCheckAsk::btnBeginCheckClick() {
  const StocktakeResult r = beginStocktake(zandor::db::main(), AppState().OperatorName);
  if (!r.ok) ShowWarning(r.message);
  ShowMode();
}

void TFINVCheckAsk::btnEndCheckClick() {
  // counts still being typed would be left out of the booking
  if (auto* sheet = qobject_cast<TMDL_BillFrm*>(zandor::FindForm(QStringLiteral("TF_check")));
      sheet && sheet->Document()->isEditing()) {
    ShowWarning(QStringLiteral("盘点单还没有保存，请先保存或取消盘点单，再结束盘点！"));
    return;
  }
  TFINVEndCheck ask(this);
  const int answer = ask.exec();
  if (answer != TFINVEndCheck::kPartial && answer != TFINVEndCheck::kFull) return;
  StocktakeEnd end;
  end.full = answer == TFINVEndCheck::kFull;
  if (end.full) end.libNo = ask.ChosenLibNo();
  end.shop = AppState().StoreNo;
  end.operatorName = AppState().OperatorName;
  const StocktakeResult r = endStocktake(zandor::db::main(), end);
  ShowMode();
  if (!r.ok) {
    ShowWarning(r.message);
    return;
  }
  if (end.full &&
      AskYesNo(QStringLiteral("是否打印漏盘报表?建议您马上打印！漏盘报表必须在下一次点击'开始盘点'前打印或输出，否则到时看不到！"),
               QStringLiteral("确认")) &&
      zandor::isFormRegistered(QStringLiteral("TFAnalyINVLeak"))) {
    // the missed books: stock rows the count left at 0 against their
    // quantity at the begin
    accept();
    zandor::ShowOrCreateForm(QStringLiteral("TFAnalyINVLeak"), parentWidget());
  }
}

void TFINVCheckAsk::btnCheckClick() {
  accept();
  zandor::ShowOrCreateForm(QStringLiteral("TF_check"), parentWidget());
}
