#pragma once
// Bar patterns of the barcodes a template can print: EAN-13 (book ISBNs)
// and Code 128 (bill numbers, own codes). A pattern is a row of modules,
// true for a bar.
#include <QString>
#include <QVector>

namespace zandor::platform {

// Check digit of the first 12 digits of an EAN-13; -1 when they are not 12 digits.
int ean13CheckDigit(const QString& first12);
// 12 digits (check digit added) or 13 digits with the right check digit.
// Empty when the code cannot be an EAN-13. `full` receives the 13 digits.
QVector<bool> encodeEan13(const QString& code, QString* full = nullptr);
// Printable ASCII; digit-only codes of even length use the compact digit
// set. Empty when a character cannot be encoded.
QVector<bool> encodeCode128(const QString& code);

}  // namespace zandor::platform
