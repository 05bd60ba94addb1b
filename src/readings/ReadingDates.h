#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace lumo::readings {

// The two date texts of table "MeterData".
//   offset text: "YYYY-MM-DD HH:MM:SS +hh:mm", the calendar fields on the date's own clock;
//   GMT text:    "YYYY-MM-DD HH:MM:SS", the calendar fields in UTC.
// Any thread; no state.
namespace ReadingDates {

// The offset text of `date` in its own UTC offset ("+" for zero or positive offsets).
QString OffsetText(const QDateTime& date);
// The GMT text of `date`.
QString GmtText(const QDateTime& date);
// Reads an offset text, a GMT text (taken as UTC) or a bare date (midnight UTC). The result
// carries the stored offset (Qt::OffsetFromUTC). Empty or malformed text gives no date.
std::optional<QDateTime> Parse(const QString& text);
// Fixes `date`'s clock to the UTC offset of `hours` (fractions of an hour allowed), keeping
// the instant.
QDateTime AtOffsetHours(const QDateTime& date, double hours);

}  // namespace ReadingDates
}  // namespace lumo::readings
