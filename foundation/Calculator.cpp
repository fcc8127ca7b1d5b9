/*
 * Keeps the calculator's entry as text while it is being typed and turns it into a Decimal only
 * when a calculation needs it. Operators and the equals step fold the entry into the accumulator
 * through apply(), then show the result as a new entry marked fresh, which the next digit or point
 * replaces. While an error is set, operators, percent, sign change and backspace do nothing;
 * digit, point and a successful paste clear everything first.
 */
#include "foundation/Calculator.h"

namespace {
constexpr int kMaxDigits = 15;
}

Decimal CalcEngine::entry() const {
  bool ok = false;
  const Decimal d = Decimal::fromString(entryText_.isEmpty() ? QStringLiteral("0") : entryText_, &ok);
  return ok ? d : Decimal();
}

void CalcEngine::digit(int d) {
  if (hasError()) clearAll();
  if (fresh_) {
    entryText_.clear();
    fresh_ = false;
  }
  if (entryText_.size() >= kMaxDigits) return;
  if (entryText_ == u"0") entryText_.clear();
  // Backspacing -0.5 twice leaves -0; a following 5 must give -5, not -05.
  if (entryText_ == u"-0") entryText_ = QStringLiteral("-");
  entryText_ += QChar(u'0' + d);
}

void CalcEngine::point() {
  if (hasError()) clearAll();
  if (fresh_) {
    entryText_.clear();
    fresh_ = false;
  }
  if (entryText_.contains(u'.')) return;
  if (entryText_.isEmpty() || entryText_ == u"-") entryText_ += u'0';
  entryText_ += u'.';
}

bool CalcEngine::apply() {
  const Decimal e = entry();
  if (pending_.isNull()) {
    acc_ = e;
  } else if (pending_ == u'+') {
    acc_ += e;
  } else if (pending_ == u'-') {
    acc_ -= e;
  } else if (pending_ == u'*') {
    acc_ = acc_ * e;
  } else if (pending_ == u'/') {
    if (e.isZero()) {
      error_ = QStringLiteral("除数不能为零");
      return false;
    }
    acc_ = acc_ / e;
  }
  return true;
}

void CalcEngine::op(QChar o) {
  if (hasError()) return;
  // A second operator typed right after the first only replaces the pending one: 12 + - 5 computes
  // 12 - 5, because applying here would add the shown 12 once more.
  if (!fresh_ || pending_.isNull()) {
    if (!apply()) return;
  }
  pending_ = o;
  entryText_ = acc_.toString();
  fresh_ = true;
}

void CalcEngine::equals() {
  if (hasError()) return;
  if (!apply()) return;
  pending_ = QChar();
  entryText_ = acc_.toString();
  fresh_ = true;
}

void CalcEngine::percent() {
  if (hasError()) return;
  const Decimal e = entry();
  // With an operator pending the percentage is taken of the accumulator: 200 + 10 % puts 20 into
  // the entry, so equals gives 220. Without one, 10 % gives 0.1.
  const Decimal base = pending_.isNull() ? Decimal(1) : acc_;
  entryText_ = (base * e / Decimal(100)).toString();
  fresh_ = false;
}

void CalcEngine::negate() {
  if (hasError()) return;
  if (entryText_.isEmpty() || entry().isZero()) return;
  entryText_ = entryText_.startsWith(u'-') ? entryText_.mid(1) : u'-' + entryText_;
  fresh_ = false;
}

void CalcEngine::backspace() {
  if (hasError() || fresh_) return;
  entryText_.chop(1);
  if (entryText_ == u"-") entryText_.clear();
}

void CalcEngine::clearEntry() {
  error_.clear();
  entryText_.clear();
  fresh_ = true;
}

void CalcEngine::clearAll() {
  clearEntry();
  acc_ = Decimal();
  pending_ = QChar();
}

bool CalcEngine::paste(const QString& text) {
  QString t = text.trimmed();
  t.remove(u',');
  bool ok = false;
  const Decimal d = Decimal::fromString(t, &ok);
  if (!ok) return false;
  if (hasError()) clearAll();
  entryText_ = d.toString();
  fresh_ = false;
  return true;
}

QString CalcEngine::display() const {
  if (hasError()) return error_;
  return entryText_.isEmpty() ? QStringLiteral("0") : entryText_;
}
