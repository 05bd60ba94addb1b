// Summarising the readings of one report run (MeterReport::Summarize).
#include "events/reports/ReportSummary.h"

#include "events/reports/MeterReport.h"

#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "readings/PinSubstitutions.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

namespace lumo::events {

using readings::MeterData;

namespace {

const QString kRange = QStringLiteral("Range");
const QString kMean = QStringLiteral("Mean");

bool Same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool IsWholeNumber(const QVariant& value)
{
    return IsNumber(value) && value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float;
}

bool IsDate(const QVariant& value)
{
    return value.typeId() == QMetaType::QDateTime;
}

// The value comparison of reading values: numbers by value, dates by instant, anything else by
// its text without regard to letter case.
int Compare(const QVariant& a, const QVariant& b)
{
    if (IsNumber(a) && IsNumber(b)) {
        if (IsWholeNumber(a) && IsWholeNumber(b)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (IsDate(a) && IsDate(b)) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.isNull() != b.isNull())
        return a.isNull() ? -1 : 1;
    return a.toString().compare(b.toString(), Qt::CaseInsensitive);
}

QVariant Plus(const QVariant& a, const QVariant& b)
{
    if (IsWholeNumber(a) && IsWholeNumber(b))
        return QVariant(a.toLongLong() + b.toLongLong());
    return QVariant(a.toDouble() + b.toDouble());
}

// A value as the summary holds it at every reading: a number as the two forms that Compare and
// Plus read of it (toLongLong and toDouble) with its type, so that comparing and adding numbers
// makes no QVariant; any other value (a date, a text, a boolean, none) as itself. The same
// results as Compare and Plus of the values themselves.
struct Cell {
    int type = QMetaType::UnknownType; // of a number; UnknownType: `other` holds the value
    qint64 whole = 0;                  // a whole number's toLongLong
    double real = 0;                   // a number's toDouble
    std::optional<QVariant> other;     // the value itself, unless a qint64 or a double

    bool IsNumber() const { return type != QMetaType::UnknownType; }
    bool IsWhole() const { return IsNumber() && type != QMetaType::Double && type != QMetaType::Float; }
    double ToDouble() const { return IsNumber() ? real : ToVariant().toDouble(); }

    QVariant ToVariant() const
    {
        if (type == QMetaType::LongLong)
            return QVariant(whole);
        if (type == QMetaType::Double)
            return QVariant(real);
        return other ? *other : QVariant();
    }

    static Cell Whole(qint64 value) { return {QMetaType::LongLong, value, double(value), {}}; }
    static Cell Real(double value) { return {QMetaType::Double, 0, value, {}}; }
    static Cell Of(const MeterData::NumericValue& number)
    {
        return number.IsWhole ? Whole(number.Whole) : Real(number.Real);
    }
    static Cell Of(const QVariant& value)
    {
        if (value.typeId() == QMetaType::LongLong)
            return Whole(value.toLongLong());
        if (value.typeId() == QMetaType::Double)
            return Real(value.toDouble());
        if (!events::IsNumber(value))
            return {QMetaType::UnknownType, 0, 0, value};
        return {value.typeId(), IsWholeNumber(value) ? value.toLongLong() : 0, value.toDouble(), value};
    }
};

int Compare(const Cell& a, const Cell& b)
{
    if (!a.IsNumber() || !b.IsNumber())
        return Compare(a.ToVariant(), b.ToVariant());
    if (a.IsWhole() && b.IsWhole())
        return a.whole < b.whole ? -1 : a.whole > b.whole ? 1 : 0;
    return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
}

Cell Plus(const Cell& a, const Cell& b)
{
    if (!a.IsNumber() || !b.IsNumber())
        return Cell::Of(Plus(a.ToVariant(), b.ToVariant()));
    if (a.IsWhole() && b.IsWhole())
        return Cell::Whole(qint64(quint64(a.whole) + quint64(b.whole)));
    return Cell::Real(a.real + b.real);
}

// A number of a break's label, which goes into the report's file: "." whatever the user's settings.
QString D(double value)
{
    return core::StringUtils::DoubleToString(value, -2, false, core::NumberPattern::SeparatorMode::Fixed);
}

QDateTime RequireDate(const QVariant& value, const QString& breakName)
{
    if (!IsDate(value) || !value.toDateTime().isValid())
        throw core::TypeMismatchException(QStringLiteral("The summary break \"%1\" needs a date, not \"%2\".")
                                              .arg(breakName, value.toString()));
    return value.toDateTime();
}

// Seconds of a date's own wall clock (its calendar fields), as if they were UTC.
qint64 WallSeconds(const QDateTime& date)
{
    return QDateTime(date.date(), QTime(date.time().hour(), date.time().minute(), date.time().second()),
                     Qt::UTC)
        .toSecsSinceEpoch();
}

// A date as its instant and the offset of its own clock, from which its slot is counted in whole
// numbers at every reading rather than through its calendar fields.
struct Moment {
    qint64 msecs = 0;
    int offset = 0;
};

Moment MomentOf(const QDateTime& date)
{
    return {date.toMSecsSinceEpoch(), date.offsetFromUtc()};
}

qint64 FloorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return q - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

constexpr qint64 kJulianDayOfTheEpoch = 2440588; // 1970-01-01

// WallSeconds of the moment's date.
qint64 WallSecondsOf(const Moment& moment)
{
    return FloorDiv(moment.msecs + qint64(moment.offset) * 1000, 1000);
}

// The date's toSecsSinceEpoch.
qint64 RealSecondsOf(const Moment& moment)
{
    return moment.msecs / 1000;
}

// The day of UTC seconds.
QDate DayOfSeconds(qint64 seconds)
{
    return QDate::fromJulianDay(FloorDiv(seconds, 86400) + kJulianDayOfTheEpoch);
}

// A label date: wall fields on the clock of `reference`'s offset.
QDateTime LabelAt(const QDate& day, const QTime& time, const QDateTime& reference)
{
    return QDateTime(day, time, Qt::OffsetFromUTC, reference.offsetFromUtc());
}

QDateTime LabelFromWallSeconds(qint64 seconds, const QDateTime& reference)
{
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return LabelAt(wall.date(), wall.time(), reference);
}

// ISO weeks: Monday begins a week.
int WeekNumber(const QDate& day)
{
    return day.weekNumber();
}

int SundayFirstDayOfWeek(const QDate& day)
{
    return day.dayOfWeek() % 7 + 1;
}

enum class Break {
    None,
    AllReadings,
    Value,
    Steps,
    Minute,
    Hour,
    Day,
    Week,
    Month,
    Year,
    HourOfDay,
    DayOfMonth,
    DayOfWeek,
    WeekOfYear,
    MonthOfYear
};

Break BreakOf(const QString& name)
{
    static const std::pair<const char*, Break> table[] = {
        {"All Readings", Break::AllReadings},
        {"Value", Break::Value},
        {"Steps", Break::Steps},
        {"Minute", Break::Minute},
        {"Minutes", Break::Minute},
        {"Hour", Break::Hour},
        {"Hours", Break::Hour},
        {"Day", Break::Day},
        {"Days", Break::Day},
        {"Week", Break::Week},
        {"Weeks", Break::Week},
        {"Month", Break::Month},
        {"Months", Break::Month},
        {"Year", Break::Year},
        {"Years", Break::Year},
        {"Hour of Day", Break::HourOfDay},
        {"Day of Month", Break::DayOfMonth},
        {"Day of Week", Break::DayOfWeek},
        {"Week of Year", Break::WeekOfYear},
        {"Month of Year", Break::MonthOfYear},
    };
    for (const auto& [text, value] : table)
        if (Same(name, QLatin1String(text)))
            return value;
    return Break::None;
}

// The slots of one call: the time or calendar origin and the slot width, set by the first reading.
struct SlotState {
    std::optional<qint64> timeOrigin; // seconds (real ones for minutes and hours, else wall ones)
    qint64 width = 0;
    std::optional<QDate> calendarOrigin;
};

bool RealSeconds(Break kind)
{
    return kind == Break::Minute || kind == Break::Hour;
}

bool ReadsDates(Break kind)
{
    return kind != Break::None && kind != Break::Value && kind != Break::Steps;
}

// The summary key's value of one reading. A date that the reading holds as its own field is read
// as its moment alone, and a number as a Cell; the value itself is made only when it is needed
// (a new row's label, the first reading's origin).
class KeyValue {
public:
    KeyValue(const MeterData& reading, const MeterData::ResolvedKey& key, bool dates)
        : mReading(reading), mKey(key)
    {
        if (dates) {
            if (const QDateTime* date = reading.ComputerDateValue(key); date && date->isValid()) {
                isDate = true;
                moment = MomentOf(*date);
                return;
            }
        } else if (const auto number = reading.NumberValue(key)) {
            mCell = Cell::Of(*number);
            return;
        }
        const QVariant value = AsVariant();
        isDate = IsDate(value);
        if (isDate && value.toDateTime().isValid())
            moment = MomentOf(value.toDateTime());
    }

    const Cell& AsCell() const
    {
        if (!mCell)
            mCell = Cell::Of(mReading.Value(mKey));
        return *mCell;
    }
    QVariant AsVariant() const { return AsCell().ToVariant(); }
    // As RequireDate.
    const Moment& RequireMoment(const QString& breakName) const
    {
        if (!moment)
            RequireDate(AsVariant(), breakName);
        return *moment;
    }

    bool isDate = false;
    std::optional<Moment> moment; // of a valid date

private:
    const MeterData& mReading;
    const MeterData::ResolvedKey& mKey;
    mutable std::optional<Cell> mCell;
};

qint64 SecondsOf(Break kind, const Moment& moment)
{
    return RealSeconds(kind) ? RealSecondsOf(moment) : WallSecondsOf(moment);
}

Cell IntCell(int value)
{
    return Cell::Of(QVariant(value));
}

// The slot value of a summary-key value.
Cell SlotOf(Break kind, const QString& breakName, const KeyValue& v, double from, double step, SlotState& state)
{
    switch (kind) {
    case Break::None:
        return {};
    case Break::AllReadings:
        if (!state.timeOrigin && v.isDate)
            state.timeOrigin = WallSeconds(v.AsVariant().toDateTime());
        return Cell::Whole(0);
    case Break::Value:
        return v.AsCell();
    case Break::Steps:
        return Cell::Real(step > 0 ? std::floor((v.AsCell().ToDouble() - from) / step) : 0.0);
    case Break::Minute:
    case Break::Hour:
    case Break::Day:
    case Break::Week: {
        const Moment& moment = v.RequireMoment(breakName);
        if (!state.timeOrigin) {
            const QDateTime date = v.AsVariant().toDateTime();
            QDate day = date.date();
            QTime time = date.time();
            qint64 unit = 0;
            if (kind == Break::Minute) {
                unit = 60;
                const int minute = from > 0 && from < 60 ? int(std::floor(time.minute() / from) * from) : 0;
                time = QTime(time.hour(), minute, 0);
            } else if (kind == Break::Hour) {
                unit = 3600;
                time = QTime(time.hour(), 0, 0);
            } else {
                unit = kind == Break::Day ? 86400 : 604800;
                time = QTime(0, 0, 0);
                if (kind == Break::Week)
                    while (WeekNumber(day.addDays(-1)) == WeekNumber(day))
                        day = day.addDays(-1);
            }
            const QDateTime origin(day, time, Qt::OffsetFromUTC, date.offsetFromUtc());
            state.timeOrigin = RealSeconds(kind) ? origin.toSecsSinceEpoch() : WallSeconds(origin);
            // A width of nothing has no slots: one unit a slot instead.
            state.width = std::max<qint64>(qint64(double(unit) * from), 0);
            if (state.width <= 0)
                state.width = unit;
        }
        return Cell::Real(std::floor(double(SecondsOf(kind, moment) - *state.timeOrigin) / double(state.width)));
    }
    case Break::Month:
    case Break::Year: {
        const QDate day = DayOfSeconds(WallSecondsOf(v.RequireMoment(breakName)));
        if (!state.calendarOrigin) {
            state.calendarOrigin = QDate(day.year(), kind == Break::Year ? 1 : day.month(), 1);
            state.width = qint64(from) > 0 ? qint64(from) : 1;
        }
        const QDate& origin = *state.calendarOrigin;
        const double months = kind == Break::Month
                                  ? double((day.year() - origin.year()) * 12 + day.month() - origin.month())
                                  : double(day.year() - origin.year());
        return Cell::Real(std::floor(months / double(state.width)));
    }
    case Break::HourOfDay: {
        const qint64 wall = WallSecondsOf(v.RequireMoment(breakName));
        return IntCell(int((wall - FloorDiv(wall, 86400) * 86400) / 3600));
    }
    case Break::DayOfMonth:
        return IntCell(DayOfSeconds(WallSecondsOf(v.RequireMoment(breakName))).day());
    case Break::DayOfWeek:
        return IntCell(SundayFirstDayOfWeek(DayOfSeconds(WallSecondsOf(v.RequireMoment(breakName)))));
    case Break::WeekOfYear:
        return IntCell(WeekNumber(DayOfSeconds(WallSecondsOf(v.RequireMoment(breakName)))));
    case Break::MonthOfYear:
        return IntCell(DayOfSeconds(WallSecondsOf(v.RequireMoment(breakName))).month());
    }
    return {};
}

// The label of a slot, or none (the reading's own value stays).
std::optional<QVariant> LabelOf(Break kind, const QVariant& slot, const QVariant& v, double from, double step,
                                const SlotState& state)
{
    const double s = slot.toDouble();
    switch (kind) {
    case Break::None:
    case Break::Value:
        return std::nullopt;
    case Break::Steps:
        return QVariant(D(from + s * step) + QStringLiteral(" - ") + D(from + (s + 1) * step));
    case Break::AllReadings: {
        if (!IsDate(v))
            return std::nullopt;
        const QDateTime date = v.toDateTime();
        return QVariant(LabelAt(date.date(),
                                QTime(date.time().hour(), date.time().minute(), date.time().second()), date));
    }
    case Break::Minute:
    case Break::Hour: {
        const qint64 start = *state.timeOrigin + qint64(s) * state.width;
        return QVariant(
            QDateTime::fromSecsSinceEpoch(start, Qt::OffsetFromUTC, v.toDateTime().offsetFromUtc()));
    }
    case Break::Day:
    case Break::Week:
        return QVariant(LabelFromWallSeconds(*state.timeOrigin + qint64(s) * state.width, v.toDateTime()));
    case Break::Month:
        return QVariant(
            LabelAt(state.calendarOrigin->addMonths(qint64(s) * state.width), QTime(0, 0), v.toDateTime()));
    case Break::Year:
        return QVariant(LabelAt(state.calendarOrigin->addYears(int(qint64(s) * state.width)), QTime(0, 0),
                                v.toDateTime()));
    case Break::HourOfDay:
        return QVariant(QStringLiteral("%1:00").arg(slot.toInt(), 2, 10, QLatin1Char('0')));
    case Break::DayOfMonth:
        return QVariant(qint64(slot.toInt()));
    case Break::DayOfWeek:
        return QVariant(
            core::DateExtensions::DayOfWeekAbbreviation(core::Date::FromDateTime(v.toDateTime())));
    case Break::WeekOfYear:
        return QVariant(QStringLiteral("Week %1").arg(slot.toInt()));
    case Break::MonthOfYear:
        return QVariant(core::DateExtensions::MonthName(core::Date::FromDateTime(v.toDateTime())));
    }
    return std::nullopt;
}

// A summary function, told apart once per run rather than by its name at every reading.
enum class Function { Minimum, Maximum, Sum, Mean, Range, Value, Other };

Function FunctionOf(const QString& name)
{
    if (name == QLatin1String("Minimum"))
        return Function::Minimum;
    if (name == QLatin1String("Maximum"))
        return Function::Maximum;
    if (name == QLatin1String("Sum"))
        return Function::Sum;
    if (name == kMean)
        return Function::Mean;
    if (name == kRange)
        return Function::Range;
    if (name == QLatin1String("Value"))
        return Function::Value;
    return Function::Other;
}

// One value column: its key (found in the catalogue once), the names of its summary functions,
// and whether it is the summary key.
struct Column {
    QString key;
    MeterData::ResolvedKey resolved;
    QStringList functions;
    std::vector<Function> kinds;
    bool isSummaryKey = false;
};

// The meter of the run's readings and what it scales, looked up when the meter number changes
// rather than at every reading (a run's readings are of one meter).
struct MeterOfReadings {
    std::optional<qint64> number;
    std::shared_ptr<meters::Meter> meter;
    std::shared_ptr<const readings::PinSubstitutions> substitutions;
    // Per column: whether its values are scaled as its zTower pin shows them.
    std::vector<bool> scaled;

    void Follow(const MeterData& reading, const std::vector<Column>& columns)
    {
        if (number == reading.MeterNumber)
            return;
        number = reading.MeterNumber;
        meter = reading.Meter();
        substitutions = meter ? readings::SubstitutionsFor(*meter) : nullptr;
        scaled.assign(columns.size(), false);
        for (std::size_t c = 0; c < columns.size(); ++c)
            scaled[c] = substitutions && substitutions->IsScaledForKey(columns[c].key) &&
                        !substitutions->ShowRawForKey(columns[c].key);
    }
};

// A column's value of a reading: scaled as its zTower pin shows it, when it is a scaled pin.
QVariant ColumnValue(const MeterData& reading, const Column& column, const MeterOfReadings& meter, std::size_t c)
{
    const QVariant value = reading.Value(column.resolved);
    if (meter.scaled[c])
        return QVariant(meter.substitutions->ScaleForKey(
            column.key, MeterReport::PrescaleForKey(column.key, value.toDouble()), quint32(value.toULongLong())));
    return value;
}

// The same as a Cell; a number the reading holds in a field of its own is read straight from it.
Cell ColumnCell(const MeterData& reading, const Column& column, const MeterOfReadings& meter, std::size_t c)
{
    if (!meter.scaled[c])
        if (const auto number = reading.NumberValue(column.resolved))
            return Cell::Of(*number);
    return Cell::Of(ColumnValue(reading, column, meter, c));
}

struct Row {
    std::shared_ptr<MeterData> reading;
    Cell slot;
    qint64 count = 1;
    // Per column its functions' entries, in their order; a range holds two, its low and high.
    std::vector<Cell> entries;
};

QVariant Finished(const QString& function, const QVariant& entry, qint64 count)
{
    if (function == kMean)
        return QVariant(entry.toDouble() / double(count));
    if (function != kRange)
        return entry;
    const QVariantList pair = entry.toList();
    const QVariant low = pair.value(0), high = pair.value(1);
    if (IsNumber(low))
        return QVariant(D(low.toDouble()) + QStringLiteral(" to ") + D(high.toDouble()));
    if (IsDate(low)) {
        const auto text = [](const QVariant& value) {
            const QDateTime date = value.toDateTime();
            const QTime time = date.time();
            return time.hour() == 0 && time.minute() == 0 && time.second() == 0
                       ? date.date().toString(QStringLiteral("yyyy-MM-dd"))
                       : date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
        return QVariant(text(low) + QStringLiteral(" to ") + text(high));
    }
    return QVariant(low.toString() + QStringLiteral(" to ") + high.toString());
}

// A reading's own clock stands at most this far from its instant (a day either side, with room).
constexpr qint64 kClockSpreadSeconds = 2 * 86400;

} // namespace

struct ReportSummary::State {
    explicit State(MeterReport& owner) : report(owner) {}

    MeterReport& report;
    QString summaryKey;
    MeterData::ResolvedKey resolvedSummaryKey;
    std::vector<Column> columns;
    MeterOfReadings meter;
    Break kind = Break::None;
    QString breakName;
    double from = 0;
    double step = 0;
    qint64 maxLines = 0;
    SlotState slotState;
    // Made and not yet done, in the order they were made.
    std::deque<Row> open;
    // With a line limit: the rows done so far that may still be among the last ones.
    std::deque<std::shared_ptr<MeterData>> kept;

    // Whether no reading after `v` (of slot `slot`) can fall into `row`: the readings come in
    // the order of the summary key, so the slots that order makes ascending end when a later
    // slot begins; a slot counted on the readings' own clocks ends once the readings' instants
    // are past the reach of any clock from it.
    bool Done(const Row& row, const KeyValue& v, const Cell& slot) const
    {
        switch (kind) {
        case Break::Value:
            return Compare(row.slot, v.AsCell()) < 0;
        case Break::Steps:
            return v.AsCell().IsNumber() && row.slot.ToDouble() < slot.ToDouble();
        case Break::Minute:
        case Break::Hour:
            return row.slot.ToDouble() < slot.ToDouble();
        case Break::Day:
        case Break::Week: {
            const qint64 earliest = RealSecondsOf(*v.moment) - kClockSpreadSeconds;
            return row.slot.ToDouble() < std::floor(double(earliest - *slotState.timeOrigin) / double(slotState.width));
        }
        case Break::Month:
        case Break::Year: {
            const QDate day = DayOfSeconds(RealSecondsOf(*v.moment) - kClockSpreadSeconds);
            const QDate& origin = *slotState.calendarOrigin;
            const double months = kind == Break::Month
                                      ? double((day.year() - origin.year()) * 12 + day.month() - origin.month())
                                      : double(day.year() - origin.year());
            return row.slot.ToDouble() < std::floor(months / double(slotState.width));
        }
        default:
            // One slot, or a cycle whose slots come again.
            return false;
        }
    }

    // The row's results go onto its reading, which then goes out (or is kept, with a limit).
    void Close(Row& row, Readings& done)
    {
        row.reading->SetValue(QStringLiteral("slot"), row.slot.ToVariant());
        row.reading->SetValue(QStringLiteral("count"), QVariant(row.count));
        std::size_t at = 0;
        for (const Column& column : columns) {
            if (column.isSummaryKey)
                continue;
            QVariantList entries;
            for (std::size_t e = 0; e < column.kinds.size(); ++e) {
                QVariant entry;
                if (column.kinds[e] == Function::Range) {
                    entry = QVariant(QVariantList{row.entries[at].ToVariant(), row.entries[at + 1].ToVariant()});
                    at += 2;
                } else {
                    entry = row.entries[at++].ToVariant();
                }
                entries << Finished(column.functions.at(qsizetype(e)), entry, row.count);
            }
            row.reading->SetValue(column.key, QVariant(entries));
        }
        if (maxLines <= 0) {
            done.push_back(std::move(row.reading));
            return;
        }
        kept.push_back(std::move(row.reading));
        // Rows only come after: one beyond the limit from the end never is among the last.
        while (!kept.empty() && qint64(kept.size() + open.size()) > maxLines)
            kept.pop_front();
    }
};

ReportSummary::ReportSummary(MeterReport& report) : mState(std::make_unique<State>(report))
{
    State& state = *mState;
    state.summaryKey = report.SummaryKey;
    state.resolvedSummaryKey = MeterData::Resolve(state.summaryKey);
    for (qsizetype k = 0; k < report.ColumnNames.size(); ++k) {
        Column column;
        column.key = report.ColumnNames.at(k);
        column.resolved = MeterData::Resolve(column.key);
        column.isSummaryKey = Same(column.key, state.summaryKey);
        if (!column.isSummaryKey) {
            const QStringList choices = MeterData::SummaryMenuChoices(MeterData::TypeForKey(column.key));
            for (const qint64 position : report.ColumnSummaryTypesList(k)) {
                if (position >= choices.size())
                    throw core::OutOfBoundsException(
                        QStringLiteral("Summary function %1 is not offered for \"%2\".")
                            .arg(position)
                            .arg(column.key));
                column.functions << choices.at(position);
                column.kinds.push_back(FunctionOf(choices.at(position)));
            }
        }
        state.columns.push_back(column);
    }
    state.kind = BreakOf(report.SummaryBreak);
    state.breakName = report.SummaryBreak;
    state.from = report.SummaryRangeFrom;
    state.step = report.SummaryRangeStep;
    state.maxLines = report.SummaryMaxLines;
}

ReportSummary::~ReportSummary() = default;

QStringList ReportSummary::TypeNames() const
{
    QStringList names;
    for (const Column& column : mState->columns)
        names << column.functions.join(QLatin1Char('\t'));
    return names;
}

void ReportSummary::SortBySummaryKey(const QString& summaryKey, Readings& readings)
{
    // Equal values keep their order.
    std::vector<std::pair<QVariant, std::shared_ptr<MeterData>>> sorted;
    sorted.reserve(readings.size());
    for (const auto& reading : readings)
        sorted.emplace_back(reading->Value(summaryKey), reading);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return Compare(a.first, b.first) < 0; });
    for (std::size_t i = 0; i < sorted.size(); ++i)
        readings[i] = sorted[i].second;
}

int ReportSummary::CompareValues(const QVariant& a, const QVariant& b)
{
    return Compare(a, b);
}

void ReportSummary::Add(const std::shared_ptr<MeterData>& reading, Readings& done)
{
    State& state = *mState;
    MeterReport& report = state.report;
    const std::vector<Column>& columns = state.columns;
    state.meter.Follow(*reading, columns);
    // The meter found above answers every value of the reading that asks for it.
    const MeterData::MeterScope meterOfReading(*reading, state.meter.meter);
    const KeyValue v(*reading, state.resolvedSummaryKey, ReadsDates(state.kind));
    const Cell slot = SlotOf(state.kind, state.breakName, v, state.from, state.step, state.slotState);
    Row* found = nullptr;
    for (auto it = state.open.rbegin(); it != state.open.rend(); ++it)
        if (Compare(it->slot, slot) == 0) {
            found = &*it;
            break;
        }
    if (!found) {
        Row row;
        row.reading = reading;
        row.slot = slot;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Column& column = columns[c];
            if (!column.isSummaryKey) {
                const Cell value = ColumnCell(*reading, column, state.meter, c);
                for (const Function function : column.kinds) {
                    row.entries.push_back(value);
                    if (function == Function::Range)
                        row.entries.push_back(value);
                }
            }
            if (report.ColumnSummaryTypeName.size() < report.ColumnNames.size())
                report.ColumnSummaryTypeName << column.functions.join(QLatin1Char('\t'));
        }
        if (const auto label =
                LabelOf(state.kind, slot.ToVariant(), v.AsVariant(), state.from, state.step, state.slotState))
            reading->SetValue(state.summaryKey, *label);
        state.open.push_back(std::move(row));
    } else {
        ++found->count;
        Cell* entry = found->entries.data();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Column& column = columns[c];
            if (column.isSummaryKey || column.kinds.empty())
                continue;
            const Cell value = ColumnCell(*reading, column, state.meter, c);
            for (const Function function : column.kinds) {
                switch (function) {
                case Function::Minimum:
                    if (Compare(value, *entry) < 0)
                        *entry = value;
                    break;
                case Function::Maximum:
                    if (Compare(value, *entry) > 0)
                        *entry = value;
                    break;
                case Function::Sum:
                case Function::Mean:
                    *entry = Plus(*entry, value);
                    break;
                case Function::Range:
                    if (Compare(value, entry[0]) < 0)
                        entry[0] = value;
                    else if (Compare(value, entry[1]) > 0)
                        entry[1] = value;
                    ++entry;
                    break;
                case Function::Value:
                    *entry = value;
                    break;
                case Function::Other:
                    break;
                }
                ++entry;
            }
        }
    }
    // The rows that are done leave from the front, so the rows keep the order they were made in.
    while (!state.open.empty() && state.Done(state.open.front(), v, slot)) {
        Row row = std::move(state.open.front());
        state.open.pop_front();
        state.Close(row, done);
    }
}

void ReportSummary::Finish(Readings& done)
{
    State& state = *mState;
    while (!state.open.empty()) {
        Row row = std::move(state.open.front());
        state.open.pop_front();
        state.Close(row, done);
    }
    for (auto& reading : state.kept)
        done.push_back(std::move(reading));
    state.kept.clear();
}

// Time and calendar slots count on the readings' own clocks (a day runs from midnight to midnight
// of the reading's offset, across daylight-saving changes); minute and hour slots count in real
// seconds, so the hour repeated when clocks go back stays two slots. A date label is the slot's
// start on the clock (offset) of the slot's first reading.
void MeterReport::Summarize(std::vector<std::shared_ptr<MeterData>>& readings)
{
    if (!Summarizing())
        return;
    ReportSummary::SortBySummaryKey(SummaryKey, readings);
    ReportSummary summary(*this);
    ReportSummary::Readings rows;
    for (const auto& reading : readings)
        summary.Add(reading, rows);
    summary.Finish(rows);
    readings = std::move(rows);
}

} // namespace lumo::events
