#pragma once

#include <QString>

namespace lumo::events {

// Numbers in trigger texts (schedules, definition files, stored settings). Always the C locale:
// a file written under one user's decimal comma reads back the same under another's point.

// The leading decimal number of a text (sign, digits, fraction; no exponent); 0 when the text
// starts with none ("5L" gives 5, "?" and "" give 0).
double LeadingNumber(const QString& text);
// The same cut toward zero to a whole number.
qint64 LeadingInteger(const QString& text);
// `value` with at most `maxDecimals` decimals, trailing zeros and a trailing point removed
// (12.5, 100, 0.123457 for six).
QString PlainNumber(double value, int maxDecimals);

}  // namespace lumo::events
