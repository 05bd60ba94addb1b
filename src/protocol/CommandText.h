#pragma once

#include <QByteArray>
#include <QDateTime>

namespace lumo::protocol::CommandText {

// The 14-digit meter clock text YYMMDDWWHHMMSS (WW 01 Sunday .. 07 Saturday) of the date's own
// fields. A null date raises core::NilObjectException.
QByteArray MeterClockText(const QDateTime& date);
// A non-negative number in plain decimal; a negative one is refused (InvalidArgumentException).
QByteArray PlainDigits(qint64 value, const char* field);
// The two check characters of a v.3 and later frame body: the CRC-16 of the body, low byte
// first, each with bit 7 cleared.
QByteArray CheckCharacters(const QByteArray& body);

}  // namespace lumo::protocol::CommandText
