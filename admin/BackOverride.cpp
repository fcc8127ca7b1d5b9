/*
 * Asks what to do with one file that already exists and hands the choice back as an
 * OverwriteAnswer. Each button stores its answer and closes the dialog, while Ask sets the
 * fallback, runs the dialog modally and returns what was stored. AskFor does the same with a
 * dialog that lives for one question.
 */
#include "admin/BackOverride.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using zandor::admin::OverwriteAnswer;

TFBackOverride::TFBackOverride(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FBackOverride"));
  setWindowTitle(QStringLiteral("文件已存在，是否覆盖原文件，请确认!"));
  auto* top = new QVBoxLayout(this);
  auto* fileRow = new QHBoxLayout;
  Label1 = new QLabel(QStringLiteral("恢复文件名："), this);
  LabFile = new QLabel(this);
  // Plain text, so a file name holding markup characters is shown as it is.
  LabFile->setTextFormat(Qt::PlainText);
  fileRow->addWidget(Label1);
  fileRow->addWidget(LabFile, 1);
  top->addLayout(fileRow);
  cbxNoAsk = new QCheckBox(QStringLiteral("不再提示"), this);
  cbxNoAsk->setVisible(false);
  top->addWidget(cbxNoAsk);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnYes = new QPushButton(QStringLiteral("&Y是"), this);
  btnNo = new QPushButton(QStringLiteral("&N否"), this);
  btnCancel = new QPushButton(QStringLiteral("&C取消"), this);
  for (QPushButton* b : {btnYes, btnNo, btnCancel}) buttons->addWidget(b);
  top->addLayout(buttons);
  btnYes->setDefault(true);
  // All three buttons accept, even the cancel one: the choice travels in answer_, and the result
  // of exec tells nothing about it.
  auto answerWith = [this](QPushButton* b, OverwriteAnswer a) {
    connect(b, &QPushButton::clicked, this, [this, a] {
      answer_ = a;
      accept();
    });
  };
  answerWith(btnYes, OverwriteAnswer::Overwrite);
  answerWith(btnNo, OverwriteAnswer::Keep);
  answerWith(btnCancel, OverwriteAnswer::Stop);
}

OverwriteAnswer TFBackOverride::Ask(const QString& fileName) {
  LabFile->setText(QDir::toNativeSeparators(fileName));
  cbxNoAsk->setChecked(false);
  answer_ = OverwriteAnswer::Stop;  // Escape and the close box
  exec();
  return answer_;
}

OverwriteAnswer TFBackOverride::AskFor(const QString& fileName, QWidget* parent) {
  TFBackOverride dlg(parent);
  return dlg.Ask(fileName);
}
