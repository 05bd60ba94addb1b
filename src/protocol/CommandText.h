#pragma once

#include <QByteArray>
#include <QDateTime>

namespace lumo::protocol::CommandText {

// The 14-digit meter clock text YYMMDDWWHHMMSS (WW 01 Sunday .. 07 Saturday) of the date's own
// fields. A null date raises core::NilObjectException.
QByteArray MeterClockText(const QDateTime& date);
// A non-negative number in plain decimal; a negative one is refused (InvalidArgumentException).
QByteArray PlainDigits(qint64 value, const char* field);

}  // namespace lumo::protocol::CommandText
