#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace lumo::meters {
class Meter;
}

// Reading the fixed-width ASCII fields of a meter reply frame.
namespace lumo::protocol::FrameFields {

// The number the text begins with (a sign, digits, optionally "." and digits); 0 when it begins
// with none, as core::StringExtensions::StringToDouble reads it.
double ToDouble(const char* data, qsizetype size);
// The same number truncated toward zero.
qint64 ToInteger(const char* data, qsizetype size);
// The meter's clock of a 14-digit time field YYMMDDWWHHMMSS (year 20YY) as a UTC moment (offset
// 0), the fields taken in the meter's clock zone at that date; nullopt for fields that are no
// valid date or time, or when the zone look-up fails. `dayOfWeek` receives the WW digits.
std::optional<QDateTime> MeterTime(const QByteArray& field, const meters::Meter& meter,
                                   qint64& dayOfWeek);
// The current time of the meter's clock source, with UTC offset 0.
QDateTime Now(const meters::Meter& meter);

}  // namespace lumo::protocol::FrameFields
