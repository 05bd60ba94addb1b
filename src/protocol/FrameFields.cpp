#include "protocol/FrameFields.h"

#include "core/util/Clock.h"
#include "meters/Meter.h"

#include <charconv>
#include <cmath>

namespace lumo::protocol::FrameFields {

double ToDouble(const char* data, qsizetype size)
{
    // The number reading of the whole program (core::StringExtensions::StringToDouble): an
    // optional sign, digits, then optionally "." and digits; anything else begins no number.
    const char* begin = data;
    const char* end = data + size;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end || *begin < '0' || *begin > '9')
        return 0;
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0;
    return negative ? -value : value;
}

qint64 ToInteger(const char* data, qsizetype size)
{
    const double value = ToDouble(data, size);
    if (value >= 9.2e18 || value <= -9.2e18)
        return 0;
    return static_cast<qint64>(value);
}

std::optional<QDateTime> MeterTime(const QByteArray& field, const meters::Meter& meter,
                                   qint64& dayOfWeek)
{
    if (field.size() < 14)
        return std::nullopt;
    auto two = [&](int at) -> int {
        const char a = field[at];
        const char b = field[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return -1;
        return (a - '0') * 10 + (b - '0');
    };
    const int year = two(0), month = two(2), day = two(4), weekDay = two(6);
    const int hour = two(8), minute = two(10), second = two(12);
    dayOfWeek = weekDay < 0 ? 0 : weekDay;
    const QDate date(2000 + year, month, day);
    const QTime time(hour, minute, second);
    if (year < 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    try {
        // The moment at which a clock running at `hours` shows these fields.
        auto at = [&](double hours) -> std::optional<QDateTime> {
            if (!std::isfinite(hours) || std::fabs(hours) > 24)
                return std::nullopt;
            const int seconds = static_cast<int>(std::lround(hours * 3600.0));
            return QDateTime(date, time, Qt::OffsetFromUTC, seconds).toOffsetFromUtc(0);
        };
        // First guess: the meter zone's offset at the fields taken in the computer's own zone.
        const double guess = meter.GMTOffsetAtDate(QDateTime(date, time));
        const std::optional<QDateTime> moment = at(guess);
        if (!moment)
            return std::nullopt;
        // Where the two zones differ, that guess may fall on the other side of one of the meter
        // zone's daylight-saving changes: take the offset that holds at the moment itself.
        const double there = meter.GMTOffsetAtDate(*moment);
        if (there != guess) {
            const std::optional<QDateTime> corrected = at(there);
            if (corrected && meter.GMTOffsetAtDate(*corrected) == there)
                return corrected;
        }
        return moment;
    } catch (...) {
        return std::nullopt;
    }
}

QDateTime Now(const meters::Meter& meter)
{
    return meter.ClockSource().Now().toOffsetFromUtc(0);
}

}  // namespace lumo::protocol::FrameFields
