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

qint64 SecondsOf(Break kind, const QDateTime& date)
{
    return RealSeconds(kind) ? date.toSecsSinceEpoch() : WallSeconds(date);
}

// The slot value of a summary-key value.
QVariant SlotOf(Break kind, const QString& breakName, const QVariant& v, double from, double step,
                SlotState& state)
{
    switch (kind) {
    case Break::None:
        return {};
    case Break::AllReadings:
        if (!state.timeOrigin && IsDate(v))
            state.timeOrigin = WallSeconds(v.toDateTime());
        return QVariant(qint64(0));
    case Break::Value:
        return v;
    case Break::Steps:
        return QVariant(step > 0 ? std::floor((v.toDouble() - from) / step) : 0.0);
    case Break::Minute:
    case Break::Hour:
    case Break::Day:
    case Break::Week: {
        const QDateTime date = RequireDate(v, breakName);
        if (!state.timeOrigin) {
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
            state.timeOrigin = SecondsOf(kind, origin);
            // A width of nothing has no slots: one unit a slot instead.
            state.width = std::max<qint64>(qint64(double(unit) * from), 0);
            if (state.width <= 0)
                state.width = unit;
        }
        return QVariant(std::floor(double(SecondsOf(kind, date) - *state.timeOrigin) / double(state.width)));
    }
    case Break::Month:
    case Break::Year: {
        const QDateTime date = RequireDate(v, breakName);
        if (!state.calendarOrigin) {
            const QDate day = date.date();
            state.calendarOrigin = QDate(day.year(), kind == Break::Year ? 1 : day.month(), 1);
            state.width = qint64(from) > 0 ? qint64(from) : 1;
        }
        const QDate day = date.date();
        const QDate& origin = *state.calendarOrigin;
        const double months = kind == Break::Month
                                  ? double((day.year() - origin.year()) * 12 + day.month() - origin.month())
                                  : double(day.year() - origin.year());
        return QVariant(std::floor(months / double(state.width)));
    }
    case Break::HourOfDay:
        return QVariant(RequireDate(v, breakName).time().hour());
    case Break::DayOfMonth:
        return QVariant(RequireDate(v, breakName).date().day());
    case Break::DayOfWeek:
        return QVariant(SundayFirstDayOfWeek(RequireDate(v, breakName).date()));
    case Break::WeekOfYear:
        return QVariant(WeekNumber(RequireDate(v, breakName).date()));
    case Break::MonthOfYear:
        return QVariant(RequireDate(v, breakName).date().month());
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

struct Row {
    std::shared_ptr<MeterData> reading;
    QVariant slot;
    qint64 count = 1;
    std::vector<QVariantList> aggregates; // per column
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
    bool Done(const Row& row, const QVariant& v, const QVariant& slot) const
    {
        switch (kind) {
        case Break::Value:
            return Compare(row.slot, v) < 0;
        case Break::Steps:
            return IsNumber(v) && row.slot.toDouble() < slot.toDouble();
        case Break::Minute:
        case Break::Hour:
            return row.slot.toDouble() < slot.toDouble();
        case Break::Day:
        case Break::Week: {
            const qint64 earliest = v.toDateTime().toSecsSinceEpoch() - kClockSpreadSeconds;
            return row.slot.toDouble() < std::floor(double(earliest - *slotState.timeOrigin) / double(slotState.width));
        }
        case Break::Month:
        case Break::Year: {
            const QDate day =
                QDateTime::fromSecsSinceEpoch(v.toDateTime().toSecsSinceEpoch() - kClockSpreadSeconds, Qt::UTC).date();
            const QDate& origin = *slotState.calendarOrigin;
            const double months = kind == Break::Month
                                      ? double((day.year() - origin.year()) * 12 + day.month() - origin.month())
                                      : double(day.year() - origin.year());
            return row.slot.toDouble() < std::floor(months / double(slotState.width));
        }
        default:
            // One slot, or a cycle whose slots come again.
            return false;
        }
    }

    // The row's results go onto its reading, which then goes out (or is kept, with a limit).
    void Close(Row& row, Readings& done)
    {
        row.reading->SetValue(QStringLiteral("slot"), row.slot);
        row.reading->SetValue(QStringLiteral("count"), QVariant(row.count));
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].isSummaryKey)
                continue;
            QVariantList& entries = row.aggregates[c];
            for (qsizetype e = 0; e < entries.size(); ++e)
                entries[e] = Finished(columns[c].functions.at(e), entries[e], row.count);
            row.reading->SetValue(columns[c].key, QVariant(entries));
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
    const QVariant v = reading->Value(state.resolvedSummaryKey);
    const QVariant slot = SlotOf(state.kind, state.breakName, v, state.from, state.step, state.slotState);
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
            QVariantList entries;
            if (!column.isSummaryKey) {
                const QVariant value = ColumnValue(*reading, column, state.meter, c);
                for (const Function function : column.kinds)
                    entries << (function == Function::Range ? QVariant(QVariantList{value, value}) : value);
            }
            row.aggregates.push_back(entries);
            if (report.ColumnSummaryTypeName.size() < report.ColumnNames.size())
                report.ColumnSummaryTypeName << column.functions.join(QLatin1Char('\t'));
        }
        if (const auto label = LabelOf(state.kind, slot, v, state.from, state.step, state.slotState))
            reading->SetValue(state.summaryKey, *label);
        state.open.push_back(std::move(row));
    } else {
        ++found->count;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Column& column = columns[c];
            if (column.isSummaryKey)
                continue;
            const QVariant value = ColumnValue(*reading, column, state.meter, c);
            QVariantList& entries = found->aggregates[c];
            for (qsizetype e = 0; e < entries.size() && std::size_t(e) < column.kinds.size(); ++e) {
                QVariant& entry = entries[e];
                switch (column.kinds[std::size_t(e)]) {
                case Function::Minimum:
                    if (Compare(value, entry) < 0)
                        entry = value;
                    break;
                case Function::Maximum:
                    if (Compare(value, entry) > 0)
                        entry = value;
                    break;
                case Function::Sum:
                case Function::Mean:
                    entry = Plus(entry, value);
                    break;
                case Function::Range: {
                    QVariantList pair = entry.toList();
                    if (Compare(value, pair[0]) < 0)
                        pair[0] = value;
                    else if (Compare(value, pair[1]) > 0)
                        pair[1] = value;
                    entry = QVariant(pair);
                    break;
                }
                case Function::Value:
                    entry = value;
                    break;
                case Function::Other:
                    break;
                }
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
