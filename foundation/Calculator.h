#pragma once
// The arithmetic of the built-in calculator, exact in Decimal and free of
// widgets: digits build the entry, an operator applies the pending one
// (left to right, as a pocket calculator does), "=" finishes.
#include <QString>

#include "foundation/Decimal.h"

class CalcEngine {
 public:
  void digit(int d);          // 0..9
  void point();
  void op(QChar o);           // '+', '-', '*', '/'
  void equals();
  void percent();             // entry := pending value * entry / 100 (or entry / 100)
  void negate();
  void backspace();
  void clearEntry();          // Esc: the entry box is cleared
  void clearAll();
  // Replaces the entry by a pasted number; false when the text is no number.
  bool paste(const QString& text);

  QString display() const;    // "0", "12.5", or the error text
  Decimal value() const { return entryText_.isEmpty() ? acc_ : entry(); }
  bool hasError() const { return !error_.isEmpty(); }

 private:
  Decimal entry() const;
  bool apply();               // acc_ := acc_ pending entry; false on division by zero

  Decimal acc_;
  QChar pending_;
  QString entryText_;
  bool fresh_ = true;         // the next digit starts a new entry
  QString error_;
};
