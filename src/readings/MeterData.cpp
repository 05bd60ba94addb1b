#include "readings/MeterData.h"

#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "readings/MeterDataCells.h"
#include "readings/MeterFacts.h"
#include "readings/MeterDataRow.h"
#include "readings/MeterLookup.h"
#include "readings/PulseValues.h"
#include "readings/ReadingKeys.h"
#include "core/util/DateExtensions.h"

#include "meters/Meter.h"
#include "meters/MeterPulseSettings.h"
#include "storage/DatabaseRecord.h"
#include "storage/PersistentDatabase.h"
#include "storage/RecordSet.h"
#include "storage/RowBatchCursor.h"
#include "storage/StatementRow.h"
#include "storage/TimezoneInfo.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>

namespace lumo::readings {

namespace {

// ---- the meter columns: fields of a meter reading that no zTower reading uses this way ----

struct DoubleColumn {
    const char* Column;
    double MeterData::*Field;
};
struct IntegerColumn {
    const char* Column;
    qint64 MeterData::*Field;
};
struct BooleanColumn {
    const char* Column;
    bool MeterData::*Field;
};
struct TextColumn {
    const char* Column;
    QString MeterData::*Field;
};

const DoubleColumn kMeterDoubles[] = {
    {"Cos1", &MeterData::Cos1},
    {"Cos2", &MeterData::Cos2},
    {"Cos3", &MeterData::Cos3},
    {"Current1", &MeterData::Current1},
    {"Current2", &MeterData::Current2},
    {"Current3", &MeterData::Current3},
    {"KilowattHour", &MeterData::KilowattHour},
    {"KilowattHourT1", &MeterData::KilowattHourT1},
    {"KilowattHourT2", &MeterData::KilowattHourT2},
    {"KilowattHourT3", &MeterData::KilowattHourT3},
    {"KilowattHourT4", &MeterData::KilowattHourT4},
    {"Pulse1Count", &MeterData::Pulse1Count},
    {"Pulse2Count", &MeterData::Pulse2Count},
    {"Pulse3Count", &MeterData::Pulse3Count},
    {"Pulse4Count", &MeterData::Pulse4Count},
    {"ReverseKilowattHour", &MeterData::ReverseKilowattHour},
    {"ReverseKilowattHourT1", &MeterData::ReverseKilowattHourT1},
    {"ReverseKilowattHourT2", &MeterData::ReverseKilowattHourT2},
    {"ReverseKilowattHourT3", &MeterData::ReverseKilowattHourT3},
    {"ReverseKilowattHourT4", &MeterData::ReverseKilowattHourT4},
    {"Voltage1", &MeterData::Voltage1},
    {"Voltage2", &MeterData::Voltage2},
    {"Voltage3", &MeterData::Voltage3},
    {"ReactiveKilowattHour", &MeterData::ReactiveKilowattHour},
    {"KilowattHourL1", &MeterData::KilowattHourL1},
    {"KilowattHourL2", &MeterData::KilowattHourL2},
    {"KilowattHourL3", &MeterData::KilowattHourL3},
    {"ReverseKilowattHourL1", &MeterData::ReverseKilowattHourL1},
    {"ReverseKilowattHourL2", &MeterData::ReverseKilowattHourL2},
    {"ReverseKilowattHourL3", &MeterData::ReverseKilowattHourL3},
    {"ResettableKilowattHour", &MeterData::ResettableKilowattHour},
    {"ResettableReverseKilowattHour", &MeterData::ResettableReverseKilowattHour},
    {"ReactivePowerL1", &MeterData::ReactivePowerL1},
    {"ReactivePowerL2", &MeterData::ReactivePowerL2},
    {"ReactivePowerL3", &MeterData::ReactivePowerL3},
    {"TotalReactivePower", &MeterData::TotalReactivePower},
    {"Frequency", &MeterData::Frequency},
};
const IntegerColumn kMeterIntegers[] = {
    {"Power1", &MeterData::Power1},
    {"Power2", &MeterData::Power2},
    {"Power3", &MeterData::Power3},
    {"Power4", &MeterData::Power4},
    {"Pulse1Ratio", &MeterData::Pulse1Ratio},
    {"Pulse2Ratio", &MeterData::Pulse2Ratio},
    {"Pulse3Ratio", &MeterData::Pulse3Ratio},
    {"Pulse4Ratio", &MeterData::Pulse4Ratio},
};
const BooleanColumn kMeterBooleans[] = {
    {"PulseInput1Hi", &MeterData::PulseInput1Hi},
    {"PulseInput2Hi", &MeterData::PulseInput2Hi},
    {"PulseInput3Hi", &MeterData::PulseInput3Hi},
    {"CurrentDirectionL1Forward", &MeterData::CurrentDirectionL1Forward},
    {"CurrentDirectionL2Forward", &MeterData::CurrentDirectionL2Forward},
    {"CurrentDirectionL3Forward", &MeterData::CurrentDirectionL3Forward},
};
const TextColumn kMeterTexts[] = {
    {"Cos1Sign", &MeterData::Cos1Sign},
    {"Cos2Sign", &MeterData::Cos2Sign},
    {"Cos3Sign", &MeterData::Cos3Sign},
};

// ---- the common columns besides the identity and the two dates ---------------------------

const DoubleColumn kCommonDoubles[] = {
    {"MaxDemand", &MeterData::MaxDemand},
    {"DiffKilowattHour", &MeterData::DeltaTotalKilowattHour},
    {"DiffForwardKilowattHour", &MeterData::DeltaForwardKilowattHour},
    {"DiffReverseKilowattHour", &MeterData::DeltaReverseKilowattHour},
    {"DiffNetKilowattHour", &MeterData::DeltaNetKilowattHour},
};
const IntegerColumn kCommonIntegers[] = {
    {"FiveACTRatio", &MeterData::CTRatio},
    {"MaxDemandPeriod", &MeterData::MaxDemandPeriod},
    {"DecimalPlaces", &MeterData::DecimalPlaces},
    {"AutoResetMaxDemand", &MeterData::AutoResetMaxDemand},
    {"CFRatio", &MeterData::PulseOutputRatio},
    {"DiffPulse1Count", &MeterData::DeltaPulse1Count},
    {"DiffPulse2Count", &MeterData::DeltaPulse2Count},
    {"DiffPulse3Count", &MeterData::DeltaPulse3Count},
    {"DiffPulse4Count", &MeterData::DeltaPulse4Count},
};
const BooleanColumn kCommonBooleans[] = {
    {"Output1On", &MeterData::Output1On},
    {"Output2On", &MeterData::Output2On},
    {"DiffsCalculated", &MeterData::DeltasCalculated},
    {"PulseDiffsCalculated", &MeterData::PulseCountDeltasCalculated},
};
const TextColumn kCommonTexts[] = {
    {"Firmware", &MeterData::Firmware},
    {"Checksum", &MeterData::Checksum},
    {"ChecksumCalculated", &MeterData::ChecksumCalculated},
};

// ---- the zTower columns ------------------------------------------------------------------

struct CounterArray {
    std::vector<quint64> MeterData::*Field;
    const char* Columns[4];
};

const char* const kAinColumns[8] = {"Cos1",     "Cos2",     "Cos3",           "Current1",
                                    "Current2", "Current3", "KilowattHourT1", "KilowattHourT2"};
const char* const kDinColumns[4] = {"Power1", "Power2", "Power3", "Power4"};
const char* const kDoutColumns[4] = {"ReverseKilowattHourT1", "ReverseKilowattHourT2",
                                     "ReverseKilowattHourT3", "ReverseKilowattHourT4"};
// In the order the insert takes them; `Voltage3` <- LifetimeMSec follows DinTotalHiSec.
const CounterArray kCounterArrays[] = {
    {&MeterData::DinLifetimePulseCount, {"Pulse1Count", "Pulse1Ratio", "Pulse2Count", "Pulse2Ratio"}},
    {&MeterData::DinTotalHiSec, {"Pulse3Count", "Pulse3Ratio", "Voltage1", "Voltage2"}},
    {&MeterData::DinCurrentLevelMSec,
     {"ReactiveKilowattHour", "KilowattHourL1", "KilowattHourL2", "KilowattHourL3"}},
    {&MeterData::DinPreviousHiMs,
     {"ReverseKilowattHourL1", "ReverseKilowattHourL2", "ReverseKilowattHourL3",
      "ResettableKilowattHour"}},
    {&MeterData::DinPreviousLoMs,
     {"ResettableReverseKilowattHour", "ReactivePowerL1", "ReactivePowerL2", "ReactivePowerL3"}},
    {&MeterData::DinResettablePulseCount,
     {"DinResettablePulseCount1", "DinResettablePulseCount2", "DinResettablePulseCount3",
      "DinResettablePulseCount4"}},
    {&MeterData::DinTotalLoSec,
     {"DinTotalLoSec1", "DinTotalLoSec2", "DinTotalLoSec3", "DinTotalLoSec4"}},
};
const char* const kLifetimeColumn = "Voltage3";

// Counter columns declared DOUBLE: integers there are kept as doubles.
bool IsRealColumn(const char* column)
{
    static const QSet<QString> integerColumns = {
        QStringLiteral("Pulse1Ratio"), QStringLiteral("Pulse2Ratio"), QStringLiteral("Pulse3Ratio"),
        QStringLiteral("DinResettablePulseCount1"), QStringLiteral("DinResettablePulseCount2"),
        QStringLiteral("DinResettablePulseCount3"), QStringLiteral("DinResettablePulseCount4"),
        QStringLiteral("DinTotalLoSec1"), QStringLiteral("DinTotalLoSec2"),
        QStringLiteral("DinTotalLoSec3"), QStringLiteral("DinTotalLoSec4")};
    return !integerColumns.contains(QString::fromLatin1(column));
}
constexpr std::size_t kTotalHiSecIndex = 1;  // in kCounterArrays

QString Name(const char* column) { return QString::fromLatin1(column); }

[[noreturn]] void ThrowMissingColumn(const QString& name)
{
    throw core::NilObjectException(QStringLiteral("Missing column %1 in MeterData row.").arg(name));
}

// The kind a cell is read as: the field's own type (quint8: a zTower byte, quint64: a counter).
template <typename T> struct As {};

double Convert(const QVariant& cell, const char* column, As<double>) { return MeterDataCells::ToDouble(cell, column); }
qint64 Convert(const QVariant& cell, const char* column, As<qint64>) { return MeterDataCells::ToInteger(cell, column); }
bool Convert(const QVariant& cell, const char* column, As<bool>) { return MeterDataCells::ToBoolean(cell, column); }
QString Convert(const QVariant& cell, const char*, As<QString>) { return MeterDataCells::ToText(cell); }
quint8 Convert(const QVariant& cell, const char* column, As<quint8>) { return MeterDataCells::ToByte(cell, column); }
quint64 Convert(const QVariant& cell, const char* column, As<quint64>) { return MeterDataCells::ToCounter(cell, column); }

// A date cell as read: the stored date, or none and the text that gave none (for the error; a
// reader that makes the text anyway keeps it beside a date too).
struct DateCell {
    std::optional<core::DateExtensions::StoredDateTime> Stored;
    QString Text;
};
DateCell Convert(const QVariant& cell, const char*, As<DateCell>)
{
    DateCell date{std::nullopt, MeterDataCells::ToText(cell)};
    date.Stored = core::DateExtensions::ParseStoredDateTime(date.Text);
    return date;
}

// A column that a statement leaves out on purpose: its field keeps its default.
constexpr int kLeftOut = -2;

// The cells of the current row, named by the mapping's own column texts (the static texts of
// this file), as `Cell(column)` and `Read(column, As<T>)` of the two readers below (Fill takes
// either). A missing column throws NilObjectException. A cell stays valid until the next call.

// Any row reader, by name.
class NamedCells final {
public:
    explicit NamedCells(const MeterDataRowReader& row) : mRow(row) {}
    const QVariant& Cell(const char* column) const
    {
        const QString name = Name(column);
        if (!mRow.HasColumn(name))
            ThrowMissingColumn(name);
        mCell = mRow.Column(name);
        return mCell;
    }
    template <typename T> T Read(const char* column, As<T> kind) const { return Convert(Cell(column), column, kind); }

private:
    const MeterDataRowReader& mRow;
    mutable QVariant mCell;
};

// The current row of a query by position. Every row asks for its columns in the same order, so
// the positions found by name for the first row are replayed for the others (checked against
// the address of the mapping's static text; a different order finds the position by name again).
// `Row` gives the row's cells: Start() at each row, ColumnIndex(name) (-1 when none),
// Has(position), At(position) and Read(position, column, As<T>).
// A column of `leftOut` (when given) that the row lacks reads as its field's default (a null
// cell), without asking `Row`.
template <typename Row> class PositionCells final {
public:
    template <typename Source>
    explicit PositionCells(const Source& source, const QSet<QString>* leftOut = nullptr)
        : mRow(source), mLeftOut(leftOut)
    {
        StartRow();
    }
    // The same columns, from now on of another row source of the same statement.
    template <typename Source> void Attach(const Source& source) { mRow.Attach(source); }
    // Called before each row's cells are read.
    void StartRow() const
    {
        mNext = 0;
        mRow.Start();
    }
    const QVariant& Cell(const char* column) const
    {
        static const QVariant null;
        const int position = Position(column);
        return position == kLeftOut ? null : mRow.At(position);
    }
    template <typename T> T Read(const char* column, As<T> kind) const
    {
        const int position = Position(column);
        if (position == kLeftOut)
            return T{};
        return mRow.Read(position, column, kind);
    }

private:
    [[gnu::always_inline]] int Position(const char* column) const
    {
        if (mNext < mOrder.size() && mOrder[mNext].first == column) [[likely]] {
            const int position = mOrder[mNext].second;
            if (position == kLeftOut || mRow.Has(position)) [[likely]] {
                ++mNext;
                return position;
            }
        }
        return FindPosition(column);
    }

    // The cell's position by name, remembered for the rows after. Out of line, so that Position
    // stays small enough to be inlined into Fill.
    [[gnu::noinline]] int FindPosition(const char* column) const
    {
        if (mNext >= mOrder.size() || mOrder[mNext].first != column) {
            mOrder.resize(std::min(mNext, mOrder.size()));
            const QString name = Name(column);
            int position = mRow.ColumnIndex(name);
            if (position < 0 && mLeftOut && mLeftOut->contains(name))
                position = kLeftOut;
            mOrder.emplace_back(column, position);
        }
        const int position = mOrder[mNext].second;
        ++mNext;
        if (position != kLeftOut && !mRow.Has(position))
            ThrowMissingColumn(Name(column));
        return position;
    }

    Row mRow;  // held here: one step from the cells to the row
    const QSet<QString>* mLeftOut;
    mutable std::vector<std::pair<const char*, int>> mOrder;
    mutable std::size_t mNext = 0;
};

// The current row of a record set.
class RecordSetRow final {
public:
    explicit RecordSetRow(const storage::RecordSet& recordSet) : mRecordSet(recordSet) {}
    void Start() const
    {
        const qint64 row = mRecordSet.Position();
        mRow = row >= 0 && row < mRecordSet.RecordCount() ? &mRecordSet.Rows()[std::size_t(row)] : nullptr;
    }
    int ColumnIndex(const QString& name) const { return mRecordSet.ColumnIndex(name); }
    bool Has(int position) const { return position >= 0 && mRow && std::size_t(position) < mRow->size(); }
    const QVariant& At(int position) const { return (*mRow)[std::size_t(position)]; }
    template <typename T> T Read(int position, const char* column, As<T> kind) const
    {
        return Convert(At(position), column, kind);
    }

private:
    const storage::RecordSet& mRecordSet;
    mutable const std::vector<QVariant>* mRow = nullptr;
};

// The row a query's statement stands on (storage::StatementRow: each cell is read from the engine
// when asked and stays valid until the next is asked), or a copy of it (storage::CopiedRows::Row).
// Read takes the engine's integers, reals, texts and NULLs straight into the field's type, with
// the same results as the conversions of a cell, asking the row for the cell once; any other kind
// of cell (a number kept as text, a blob) goes through those conversions.
template <typename Source> class StatementCells final {
public:
    using CellType = storage::StatementRow::CellType;

    explicit StatementCells(const Source& row) : mRow(&row) {}
    void Attach(const Source& row) { mRow = &row; }
    void Start() const {}
    int ColumnIndex(const QString& name) const { return mRow->ColumnIndex(name); }
    bool Has(int position) const { return position >= 0 && position < mRow->ColumnCount(); }
    const QVariant& At(int position) const
    {
        mCell = mRow->Cell(position);
        return mCell;
    }

    double Read(int position, const char* column, As<double> kind) const
    {
        const auto number = mRow->NumberAt(position);
        switch (number.type) {
        case CellType::Real:
        case CellType::Integer:
            return number.real;
        case CellType::Null:
            return 0.0;
        default:
            return Convert(At(position), column, kind);
        }
    }
    qint64 Read(int position, const char* column, As<qint64> kind) const
    {
        const auto number = mRow->NumberAt(position);
        switch (number.type) {
        case CellType::Integer:
            return number.integer;
        case CellType::Null:
            return 0;
        default:
            return Convert(At(position), column, kind);
        }
    }
    bool Read(int position, const char* column, As<bool> kind) const
    {
        const auto number = mRow->NumberAt(position);
        switch (number.type) {
        case CellType::Integer:
        case CellType::Real:
            return number.real != 0.0;
        case CellType::Null:
            return false;
        default:
            return Convert(At(position), column, kind);
        }
    }
    QString Read(int position, const char* column, As<QString> kind) const
    {
        const auto text = mRow->TextAt(position);
        switch (text.type) {
        case CellType::Text:
            return QString::fromUtf8(text.utf8);
        case CellType::Null:
            return {};
        default:
            return Convert(At(position), column, kind);
        }
    }
    // A stored date straight from the engine's bytes: no text is made unless it is no date.
    DateCell Read(int position, const char* column, As<DateCell> kind) const
    {
        const auto text = mRow->TextAt(position);
        switch (text.type) {
        case CellType::Text: {
            DateCell date{core::DateExtensions::ParseStoredDateTime(text.utf8), {}};
            if (!date.Stored)
                date.Text = QString::fromUtf8(text.utf8);
            return date;
        }
        case CellType::Null:
            return {};
        default:
            return Convert(At(position), column, kind);
        }
    }
    quint8 Read(int position, const char* column, As<quint8>) const
    {
        return quint8(quint64(Read(position, column, As<qint64>{})) & 0xFFu);
    }
    quint64 Read(int position, const char* column, As<quint64> kind) const
    {
        const auto number = mRow->NumberAt(position);
        switch (number.type) {
        case CellType::Integer:
            return quint64(number.integer);
        case CellType::Null:
            return 0;
        default:
            return Convert(At(position), column, kind);
        }
    }

private:
    const Source* mRow;
    mutable QVariant mCell;
};
using EngineRow = StatementCells<storage::StatementRow>;
using CopiedRow = StatementCells<storage::CopiedRows::Row>;

// The zone of the meter clock of each row: fixed by the caller, or the zone of the meter given
// or found by the row's meter Id or number (looked up once per meter when `remember`). With no
// meter manager installed the readings stay in UTC (no zone). No meter for a row throws
// NilObjectException.
class MeterZones {
public:
    MeterZones(std::shared_ptr<meters::Meter> meter, bool remember) : mMeter(std::move(meter)), mRemember(remember) {}
    explicit MeterZones(const QString& zoneName) : mFixed(zoneName) {}

    // Valid until the next call.
    const std::optional<QString>& Zone(qint64 meterId, qint64 meterNumber, const QVariant& numberCell,
                                       qint64 readingId)
    {
        if (mFixed)
            return mFixed;
        const std::pair<qint64, qint64> key(meterId, meterNumber);
        if (mRemember) {
            const auto known = mKnown.find(key);
            if (known != mKnown.end())
                return known->second;
        }
        std::optional<QString> zone;
        if (const auto lookup = InstalledMeterLookup()) {
            std::shared_ptr<meters::Meter> meter = mMeter;
            if (!meter)
                meter = lookup->ReturnMeterById(meterId);
            if (!meter)
                meter = lookup->ReturnMeterByMeterNumber(meterNumber);
            if (!meter)
                throw core::NilObjectException(QStringLiteral("No meter returned for id %1 or # %2, MeterData:%3.")
                                                   .arg(meterId)
                                                   .arg(numberCell.toString())
                                                   .arg(readingId));
            zone = meter->MtrClkTimezone();
        }
        if (mRemember)
            return mKnown.emplace(key, std::move(zone)).first->second;
        mLast = std::move(zone);
        return mLast;
    }

private:
    std::shared_ptr<meters::Meter> mMeter;
    std::optional<QString> mFixed;
    std::optional<QString> mLast;
    bool mRemember = false;
    std::map<std::pair<qint64, qint64>, std::optional<QString>> mKnown;
};

void RequireColumn(const MeterDataRowWriter& row, const QString& name)
{
    if (!row.HasColumn(name))
        throw core::NilObjectException(QStringLiteral("Missing column %1 in MeterData row.").arg(name));
}

template <typename T>
void CheckLength(const std::vector<T>& values, std::size_t count, const char* field)
{
    if (values.size() < count)
        throw core::OutOfBoundsException(
            QStringLiteral("MeterData.%1 holds %2 of %3 elements.")
                .arg(QString::fromLatin1(field))
                .arg(values.size())
                .arg(count));
}

// Collects the cells of an insert or an update the same way.
class CellSink {
public:
    virtual ~CellSink() = default;
    virtual void Put(const char* column, const QVariant& value) = 0;
};

class RecordSink final : public CellSink {
public:
    void Put(const char* column, const QVariant& value) override { Record.emplace_back(Name(column), value); }
    MeterDataRecord Record;
};

class RowSink final : public CellSink {
public:
    explicit RowSink(MeterDataRowWriter& row) : mRow(row) {}
    void Put(const char* column, const QVariant& value) override
    {
        const QString name = Name(column);
        RequireColumn(mRow, name);
        mRow.SetColumn(name, value);
    }

private:
    MeterDataRowWriter& mRow;
};

void PutMeterColumns(const MeterData& reading, CellSink& sink)
{
    for (const auto& c : kMeterDoubles)
        sink.Put(c.Column, reading.*c.Field);
    for (const auto& c : kMeterIntegers)
        sink.Put(c.Column, reading.*c.Field);
    for (const auto& c : kMeterBooleans)
        sink.Put(c.Column, MeterDataCells::FromBoolean(reading.*c.Field));
    for (const auto& c : kMeterTexts)
        sink.Put(c.Column, reading.*c.Field);
}

// `skipEmpty`: the insert leaves out the columns of an empty array; the update writes all.
void PutZTowerColumns(const MeterData& reading, CellSink& sink, bool skipEmpty)
{
    if (!(skipEmpty && reading.Ain.empty())) {
        CheckLength(reading.Ain, MeterData::AnalogInputCount, "Ain");
        for (std::size_t i = 0; i < MeterData::AnalogInputCount; ++i)
            sink.Put(kAinColumns[i], reading.Ain[i]);
    }
    if (!(skipEmpty && reading.Din.empty())) {
        CheckLength(reading.Din, MeterData::DigitalChannelCount, "Din");
        for (std::size_t i = 0; i < MeterData::DigitalChannelCount; ++i)
            sink.Put(kDinColumns[i], qint64(reading.Din[i]));
    }
    if (!(skipEmpty && reading.Dout.empty())) {
        CheckLength(reading.Dout, MeterData::DigitalChannelCount, "Dout");
        for (std::size_t i = 0; i < MeterData::DigitalChannelCount; ++i)
            sink.Put(kDoutColumns[i], qint64(reading.Dout[i]));
    }
    for (std::size_t a = 0; a < std::size(kCounterArrays); ++a) {
        const auto& array = kCounterArrays[a];
        const auto& values = reading.*array.Field;
        if (!(skipEmpty && values.empty())) {
            CheckLength(values, MeterData::DigitalChannelCount, array.Columns[0]);
            for (std::size_t i = 0; i < MeterData::DigitalChannelCount; ++i)
                sink.Put(array.Columns[i], MeterDataCells::FromCounter(values[i], IsRealColumn(array.Columns[i])));
        }
        if (a == kTotalHiSecIndex)
            sink.Put(kLifetimeColumn, MeterDataCells::FromCounter(reading.LifetimeMSec, true));
    }
}

void PutCommonColumns(const MeterData& reading, CellSink& sink)
{
    sink.Put("DayOfWeek", reading.DayOfWeek);
    for (const auto& c : kCommonDoubles)
        sink.Put(c.Column, reading.*c.Field);
    for (const auto& c : kCommonIntegers)
        sink.Put(c.Column, reading.*c.Field);
    for (const auto& c : kCommonBooleans)
        sink.Put(c.Column, MeterDataCells::FromBoolean(reading.*c.Field));
    for (const auto& c : kCommonTexts)
        sink.Put(c.Column, reading.*c.Field);
}

void RequireDates(const MeterData& reading)
{
    if (!reading.MeterDate.isValid() || !reading.ComputerDate.isValid())
        throw core::NilObjectException(
            QStringLiteral("MeterData without a date cannot be stored, MeterData:%1.").arg(reading.Id()));
}

// The dates in the one form every row holds, whether the row is inserted or updated: the date
// and time at the reading's own offset, then the offset ("2027-01-01 16:21:00 +00:00").
void PutDates(const MeterData& reading, CellSink& sink)
{
    sink.Put("Date", core::DateExtensions::SQLDateTimeWithOffset(reading.MeterDate));
    sink.Put("ComputerDate", core::DateExtensions::SQLDateTimeWithOffset(reading.ComputerDate));
}

}  // namespace

// ---- construction ------------------------------------------------------------------------

MeterData::MeterData() = default;

MeterData::MeterData(qint64 meterRowId) : MeterData(meterRowId, core::Clock::System()) {}

MeterData::MeterData(qint64 meterRowId, const core::Clock& clock)
{
    // Two separate readings of the clock, both on the computer's own clock and zone.
    const QDateTime meterNow = clock.Now().toLocalTime();
    MeterDate = meterNow.toOffsetFromUtc(meterNow.offsetFromUtc());
    const QDateTime computerNow = clock.Now().toLocalTime();
    ComputerDate = computerNow.toOffsetFromUtc(computerNow.offsetFromUtc());
    mMeterId = meterRowId;
}

MeterData::MeterData(const MeterDataRowReader& row, std::shared_ptr<meters::Meter> meter)
{
    GetFromRecordSet(row, std::move(meter));
}

MeterData::~MeterData() = default;

// ---- lookup ------------------------------------------------------------------------------

namespace {
thread_local const MeterData::MeterScope* gInnermostScope = nullptr;

std::shared_ptr<meters::Meter> LookUpMeter(qint64 number)
{
    const auto lookup = InstalledMeterLookup();
    return lookup ? lookup->ReturnMeterByMeterNumber(number) : nullptr;
}
}  // namespace

MeterData::MeterScope::MeterScope(const MeterData& reading) : MeterScope(reading, reading.Meter()) {}

MeterData::MeterScope::MeterScope(const MeterData& reading, std::shared_ptr<meters::Meter> meter)
    : mOuter(gInnermostScope), mNumber(reading.MeterNumber), mMeter(std::move(meter))
{
    gInnermostScope = this;
}

MeterData::MeterScope::~MeterScope()
{
    gInnermostScope = mOuter;
}

std::shared_ptr<meters::Meter> MeterData::Meter() const
{
    for (const MeterScope* scope = gInnermostScope; scope; scope = scope->mOuter)
        if (scope->mNumber == MeterNumber)
            return scope->mMeter;
    return LookUpMeter(MeterNumber);
}

bool MeterData::MeterLoaded() const
{
    for (const MeterScope* scope = gInnermostScope; scope; scope = scope->mOuter)
        if (scope->mNumber == MeterNumber)
            return scope->mMeter != nullptr;
    return LookUpMeter(MeterNumber) != nullptr;
}

// ---- table mapping -----------------------------------------------------------------------

namespace {

// Fills `reading` from the current row. Never shows a dialog; failures throw (see
// MeterData::GetFromRecordSet) and leave the reading partly filled.
template <typename Cells> void Fill(MeterData& reading, const Cells& cells, MeterZones& zones)
{
    using namespace MeterDataCells;

    const qint64 id = cells.Read("Id", As<qint64>{});
    reading.PersistentObjectInterface_Id(id);
    const qint64 meterId = cells.Read("MeterId", As<qint64>{});
    reading.SetMeterId(meterId);

    const QVariant numberCell = cells.Cell("MeterNumber");
    const qint64 rowNumber = ToInteger(numberCell, "MeterNumber");
    // The zone of the meter's clock.
    const std::optional<QString>& zone = zones.Zone(meterId, rowNumber, numberCell, id);

    reading.MeterNumber = rowNumber;
    reading.MeterModel = int(cells.Read("MeterModel", As<qint64>{}));
    reading.Sequence = cells.Read("Sequence", As<quint64>{});

    if (reading.IsZTower()) {
        reading.Ain.assign(MeterData::AnalogInputCount, 0.0);
        for (std::size_t i = 0; i < MeterData::AnalogInputCount; ++i)
            reading.Ain[i] = cells.Read(kAinColumns[i], As<double>{});
        reading.Din.assign(MeterData::DigitalChannelCount, 0);
        reading.Dout.assign(MeterData::DigitalChannelCount, 0);
        for (std::size_t i = 0; i < MeterData::DigitalChannelCount; ++i) {
            reading.Din[i] = cells.Read(kDinColumns[i], As<quint8>{});
            reading.Dout[i] = cells.Read(kDoutColumns[i], As<quint8>{});
        }
        for (const auto& array : kCounterArrays) {
            auto& values = reading.*array.Field;
            values.assign(MeterData::DigitalChannelCount, 0);
            for (std::size_t i = 0; i < MeterData::DigitalChannelCount; ++i)
                values[i] = cells.Read(array.Columns[i], As<quint64>{});
        }
        reading.LifetimeMSec = cells.Read(kLifetimeColumn, As<quint64>{});
    } else {
        for (const auto& c : kMeterDoubles)
            reading.*c.Field = cells.Read(c.Column, As<double>{});
        for (const auto& c : kMeterIntegers)
            reading.*c.Field = cells.Read(c.Column, As<qint64>{});
        for (const auto& c : kMeterBooleans)
            reading.*c.Field = cells.Read(c.Column, As<bool>{});
        for (const auto& c : kMeterTexts)
            reading.*c.Field = cells.Read(c.Column, As<QString>{});
    }

    const DateCell meterDate = cells.Read("Date", As<DateCell>{});
    if (!meterDate.Stored)
        throw core::NilObjectException(
            QStringLiteral("Invalid date \"%1\", MeterData:%2.").arg(meterDate.Text).arg(id));
    // The meter's clock as it read at that moment: the zone's offset then, not now (none for a
    // name that is no zone: UTC).
    const qint64 instant = meterDate.Stored->SecondsSinceEpoch;
    const int zoneOffset = zone ? storage::TimezoneInfo::OffsetSecondsAt(instant, *zone).value_or(0) : 0;
    reading.MeterDate = meterDate.Stored->AtOffset(zoneOffset);
    reading.DayOfWeek = cells.Read("DayOfWeek", As<qint64>{});
    const DateCell computerDate = cells.Read("ComputerDate", As<DateCell>{});
    if (computerDate.Stored) {
        reading.ComputerDate = computerDate.Stored->AtOwnOffset();
    } else {
        const QDateTime now = QDateTime::currentDateTime();
        reading.ComputerDate = now.toOffsetFromUtc(now.offsetFromUtc());
    }
    for (const auto& c : kCommonDoubles)
        reading.*c.Field = cells.Read(c.Column, As<double>{});
    for (const auto& c : kCommonIntegers)
        reading.*c.Field = cells.Read(c.Column, As<qint64>{});
    for (const auto& c : kCommonBooleans)
        reading.*c.Field = cells.Read(c.Column, As<bool>{});
    for (const auto& c : kCommonTexts)
        reading.*c.Field = cells.Read(c.Column, As<QString>{});
}

}  // namespace

void MeterData::GetFromRecordSet(const MeterDataRowReader& row, std::shared_ptr<meters::Meter> meter)
{
    MeterZones zones(std::move(meter), false);
    Fill(*this, NamedCells(row), zones);
}

MeterDataRecord MeterData::Operator_Convert() const
{
    RequireDates(*this);
    RecordSink sink;
    sink.Put("MeterId", mMeterId);
    sink.Put("MeterNumber", MeterNumber);
    sink.Put("MeterModel", qint64(MeterModel));
    sink.Put("Sequence", MeterDataCells::FromCounter(Sequence, false));
    if (IsZTower())
        PutZTowerColumns(*this, sink, true);
    else
        PutMeterColumns(*this, sink);
    PutDates(*this, sink);
    PutCommonColumns(*this, sink);
    return std::move(sink.Record);
}

void MeterData::PersistentObjectInterface_UpdateRecordSet(MeterDataRowWriter& row) const
{
    RequireDates(*this);
    RowSink sink(row);
    sink.Put("MeterNumber", MeterNumber);
    sink.Put("MeterModel", qint64(MeterModel));
    sink.Put("Sequence", MeterDataCells::FromCounter(Sequence, false));
    if (IsZTower())
        PutZTowerColumns(*this, sink, false);
    else
        PutMeterColumns(*this, sink);
    PutDates(*this, sink);
    PutCommonColumns(*this, sink);
}

// ---- the persistence framework's record types --------------------------------------------

namespace {

class RecordSetWriter final : public MeterDataRowWriter {
public:
    explicit RecordSetWriter(storage::RecordSet& recordSet) : mRecordSet(recordSet) {}
    bool HasColumn(const QString& column) const override { return mRecordSet.HasColumn(column); }
    void SetColumn(const QString& column, const QVariant& value) override { mRecordSet.SetField(column, value); }

private:
    storage::RecordSet& mRecordSet;
};

// Reads the current row into `reading` (at its defaults), then appended to `readings`; a row that
// cannot be read is left out, its error text appended to `errors` (when given).
template <typename Cells>
void ReadRow(const Cells& cells, MeterZones& zones, std::shared_ptr<MeterData> reading,
             std::vector<std::shared_ptr<MeterData>>& readings, QStringList* errors)
{
    cells.StartRow();
    try {
        Fill(*reading, cells, zones);
        readings.push_back(std::move(reading));
    } catch (const core::RuntimeException& failure) {
        if (errors)
            errors->append(failure.Message());
    }
}

std::vector<std::shared_ptr<MeterData>> ReadRows(storage::RecordSet& recordSet, MeterZones& zones, QStringList* errors)
{
    std::vector<std::shared_ptr<MeterData>> readings;
    readings.reserve(std::size_t(recordSet.RecordCount()));
    const PositionCells<RecordSetRow> cells(recordSet);
    for (recordSet.MoveFirst(); !recordSet.AtEOF(); recordSet.MoveNext())
        ReadRow(cells, zones, std::make_shared<MeterData>(), readings, errors);
    return readings;
}

}  // namespace

storage::DatabaseRecord MeterData::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    for (const auto& [column, value] : Operator_Convert())
        record.SetColumn(column, value);
    return record;
}

void MeterData::FromRecordSet(const storage::RecordSet& recordSet)
{
    GetFromRecordSet(recordSet, nullptr);
}

void MeterData::GetFromRecordSet(const storage::RecordSet& recordSet, std::shared_ptr<meters::Meter> meter)
{
    MeterZones zones(std::move(meter), false);
    Fill(*this, PositionCells<RecordSetRow>(recordSet), zones);
}

void MeterData::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    RecordSetWriter writer(recordSet);
    PersistentObjectInterface_UpdateRecordSet(writer);
}

std::vector<std::shared_ptr<MeterData>> MeterData::ReadingsFromRecordSet(storage::RecordSet& recordSet,
                                                                         QStringList* errors)
{
    MeterZones zones(nullptr, true);
    return ReadRows(recordSet, zones, errors);
}

std::vector<std::shared_ptr<MeterData>> MeterData::ReadingsFromRecordSet(storage::RecordSet& recordSet,
                                                                         const QString& meterZone,
                                                                         QStringList* errors)
{
    MeterZones zones(meterZone);
    return ReadRows(recordSet, zones, errors);
}

namespace {

// The memory of a StatementReader's readings: slots that each hold a reading and the control
// block of the shared pointer that holds it. A reading is taken on the reader's thread; once its
// last holder lets go (on any thread) its slot is given back, the reading not yet destroyed, and
// the reader's next take resets it to the defaults on the reader's own thread (so its dates and
// texts are freed where they were made). Once closed (the reader has gone) a slot given back is
// freed; the store deletes itself with the last one.
class ReadingStore final {
public:
    // A reading at its defaults, held by the returned pointer alone. Reader's thread.
    std::shared_ptr<MeterData> Take();
    // The reader has gone: the slots on hand are freed now, the others as they come back; the
    // store may be gone on return. Reader's thread.
    void Close();

private:
    // The control blocks of our shared pointers fit here (checked where they are made).
    static constexpr std::size_t kControlBytes = 64;
    // At most this many slots are kept for reuse (about 17 MiB): a few batches' worth beyond
    // those a run has under way at once, so that readings held long by their users (a summary's
    // rows, a sort's runs) do not hold memory once they have gone.
    static constexpr std::size_t kMostKept = 16 * 1024;

    // Standard layout: a pointer to `control` is a pointer to its slot.
    struct Slot {
        alignas(std::max_align_t) unsigned char control[kControlBytes];
        alignas(MeterData) unsigned char reading[sizeof(MeterData)];
        MeterData* Reading() { return std::launder(reinterpret_cast<MeterData*>(reading)); }
    };

    // Places the shared pointer's control block in the slot being taken, and gives the slot back
    // when the control block goes.
    template <typename T> class SlotAllocator {
    public:
        using value_type = T;
        explicit SlotAllocator(ReadingStore* store) : mStore(store) {}
        template <typename U> SlotAllocator(const SlotAllocator<U>& other) : mStore(other.mStore) {}
        T* allocate(std::size_t count)
        {
            static_assert(sizeof(T) <= kControlBytes && alignof(T) <= alignof(std::max_align_t));
            Q_ASSERT(count == 1 && mStore->mTaking);
            (void)count;
            return reinterpret_cast<T*>(mStore->mTaking->control);
        }
        void deallocate(T* control, std::size_t) { mStore->GiveBack(reinterpret_cast<Slot*>(control)); }
        template <typename U> bool operator==(const SlotAllocator<U>& other) const { return mStore == other.mStore; }

    private:
        template <typename U> friend class SlotAllocator;
        ReadingStore* mStore;
    };

    ~ReadingStore() = default;  // by Close or the last GiveBack
    static Slot* NewSlot();
    static void Free(Slot* slot);
    // Any thread.
    void GiveBack(Slot* slot);

    std::mutex mMutex;
    // Under mMutex: the slots given back, those taken and not yet given back (from the counts
    // the reader has added so far), and whether the reader has gone.
    std::vector<Slot*> mReturned;
    qint64 mOut = 0;
    bool mClosed = false;
    // The reader's own: the slots at hand, those taken since its count was last added to mOut,
    // and the slot a take is placing its control block in.
    std::vector<Slot*> mFree;
    qint64 mTaken = 0;
    Slot* mTaking = nullptr;
};

const MeterData& DefaultReading()
{
    static const MeterData defaults;
    return defaults;
}

ReadingStore::Slot* ReadingStore::NewSlot()
{
    auto* slot = new Slot;
    new (slot->reading) MeterData();
    return slot;
}

void ReadingStore::Free(Slot* slot)
{
    slot->Reading()->~MeterData();
    delete slot;
}

std::shared_ptr<MeterData> ReadingStore::Take()
{
    if (mFree.empty()) {
        std::lock_guard lock(mMutex);
        mFree.swap(mReturned);
        mOut += mTaken;
        mTaken = 0;
    }
    Slot* slot = nullptr;
    if (mFree.empty()) {
        slot = NewSlot();
    } else {
        slot = mFree.back();
        mFree.pop_back();
        *slot->Reading() = DefaultReading();
    }
    ++mTaken;
    mTaking = slot;
    // The reading itself stays in its slot when its last holder lets go: no deleter's work.
    std::shared_ptr<MeterData> reading(slot->Reading(), [](MeterData*) {}, SlotAllocator<MeterData>(this));
    mTaking = nullptr;
    return reading;
}

void ReadingStore::GiveBack(Slot* slot)
{
    bool keep = false;
    bool last = false;
    {
        std::lock_guard lock(mMutex);
        --mOut;
        keep = !mClosed && mReturned.size() < kMostKept;
        if (keep)
            mReturned.push_back(slot);
        last = mClosed && mOut == 0;
    }
    if (!keep)
        Free(slot);
    if (last)
        delete this;
}

void ReadingStore::Close()
{
    std::vector<Slot*> returned;
    bool last = false;
    {
        std::lock_guard lock(mMutex);
        returned.swap(mReturned);
        mOut += mTaken;
        mTaken = 0;
        mClosed = true;
        last = mOut == 0;
    }
    for (Slot* slot : mFree)
        Free(slot);
    mFree.clear();
    for (Slot* slot : returned)
        Free(slot);
    if (last)
        delete this;
}

}  // namespace

struct MeterData::StatementReader::State {
    State(QSet<QString> leftOut, MeterZones meterZones)
        : LeftOut(std::move(leftOut)), Zones(std::move(meterZones)), Store(new ReadingStore)
    {
    }
    ~State() { Store->Close(); }

    // The row into a reading of the store's, the positions of its cells found at the first row.
    template <typename Row, typename Source>
    void ReadInto(std::optional<PositionCells<Row>>& cells, const Source& row,
                  std::vector<std::shared_ptr<MeterData>>& readings, QStringList* errors)
    {
        if (!cells)
            cells.emplace(row, &LeftOut);
        else
            cells->Attach(row);
        ReadRow(*cells, Zones, Store->Take(), readings, errors);
    }

    const QSet<QString> LeftOut;
    MeterZones Zones;
    // Made at the first row, and kept for every later one (of the engine's rows, or their copies).
    std::optional<PositionCells<EngineRow>> Cells;
    std::optional<PositionCells<CopiedRow>> Copied;
    ReadingStore* Store;
};

MeterData::StatementReader::StatementReader(QSet<QString> leftOut)
    : mState(std::make_unique<State>(std::move(leftOut), MeterZones(nullptr, true)))
{
}

MeterData::StatementReader::StatementReader(QSet<QString> leftOut, const QString& meterZone)
    : mState(std::make_unique<State>(std::move(leftOut), MeterZones(meterZone)))
{
}

MeterData::StatementReader::~StatementReader() = default;

std::vector<std::shared_ptr<MeterData>> MeterData::StatementReader::Read(const StatementRows& rows, bool& any,
                                                                          QStringList* errors)
{
    State& state = *mState;
    std::vector<std::shared_ptr<MeterData>> readings;
    any = rows([&](const storage::StatementRow& current) { state.ReadInto(state.Cells, current, readings, errors); });
    return readings;
}

std::vector<std::shared_ptr<MeterData>> MeterData::StatementReader::Read(const storage::CopiedRows& rows,
                                                                          QStringList* errors)
{
    State& state = *mState;
    std::vector<std::shared_ptr<MeterData>> readings;
    readings.reserve(std::size_t(rows.RowCount()));
    for (int i = 0; i < rows.RowCount(); ++i) {
        const storage::CopiedRows::Row current = rows.At(i);
        state.ReadInto(state.Copied, current, readings, errors);
    }
    return readings;
}

namespace {

// The number keys whose values are their own column's numbers (some of OwnColumnKey's).
bool OwnNumberColumnKey(ReadingKeys::KeyId id)
{
    using ReadingKeys::KeyId;
    switch (id) {
    case KeyId::TotalKwh:
    case KeyId::TotalKwhTariff:
    case KeyId::ReverseKwh:
    case KeyId::ReverseKwhTariff:
    case KeyId::Voltage:
    case KeyId::TotalPower:
        return true;
    default:
        return false;
    }
}

// The keys whose values are their own column's (with the identity, model, decimals and dates every
// reading is read with, and the reading's meter): a report of them reads no other column. Not the
// lines' power and current: a newer meter's are signed by the line's current direction.
bool OwnColumnKey(ReadingKeys::KeyId id)
{
    using ReadingKeys::KeyId;
    if (OwnNumberColumnKey(id))
        return true;
    switch (id) {
    case KeyId::MeterName:
    case KeyId::MeterNumber:
    case KeyId::MeterDate:
    case KeyId::MeterDayOfWeek:
    case KeyId::ComputerDate:
    case KeyId::Model:
    case KeyId::Address:
    case KeyId::Firmware:
    case KeyId::Checksum:
    case KeyId::ChecksumCalculated:
    case KeyId::DecimalPlaces:
    case KeyId::LocalDate:
    case KeyId::MeterDateLocalized:
    case KeyId::LocalDateLocalized:
    case KeyId::ComputerDateLocalized:
        return true;
    default:
        return false;
    }
}

// Every column a reading is read from (Fill), each once, in the order of its tables.
const QStringList& ReadColumns()
{
    static const QStringList columns = [] {
        QStringList all{QStringLiteral("Id"), QStringLiteral("MeterId"), QStringLiteral("MeterNumber"),
                        QStringLiteral("MeterModel"), QStringLiteral("Sequence"), QStringLiteral("Date"),
                        QStringLiteral("DayOfWeek"), QStringLiteral("ComputerDate")};
        const auto add = [&all](const char* column) {
            const QString name = Name(column);
            if (!all.contains(name))
                all << name;
        };
        const auto addTable = [&add](const auto& table) {
            for (const auto& c : table)
                add(c.Column);
        };
        addTable(kMeterDoubles);
        addTable(kMeterIntegers);
        addTable(kMeterBooleans);
        addTable(kMeterTexts);
        addTable(kCommonDoubles);
        addTable(kCommonIntegers);
        addTable(kCommonBooleans);
        addTable(kCommonTexts);
        const auto addNames = [&add](const auto& names) {
            for (const char* column : names)
                add(column);
        };
        addNames(kAinColumns);
        addNames(kDinColumns);
        addNames(kDoutColumns);
        for (const auto& array : kCounterArrays)
            addNames(array.Columns);
        add(kLifetimeColumn);
        return all;
    }();
    return columns;
}

} // namespace

MeterData::ResultColumns MeterData::ResultColumnsFor(const QStringList& keys, const QStringList& extra)
{
    QSet<QString> needed{QStringLiteral("Id"),       QStringLiteral("MeterId"),   QStringLiteral("MeterNumber"),
                         QStringLiteral("MeterModel"), QStringLiteral("Sequence"), QStringLiteral("Date"),
                         QStringLiteral("DayOfWeek"), QStringLiteral("ComputerDate"), QStringLiteral("DecimalPlaces")};
    for (const QString& key : keys) {
        const ReadingKeys::KeyInfo* info = ReadingKeys::Find(key);
        if (!info || !OwnColumnKey(info->Id))
            return {QStringLiteral("*"), {}};
        if (info->Column)
            needed.insert(Name(info->Column));
    }
    ResultColumns result;
    QStringList terms;
    for (const QString& column : ReadColumns()) {
        if (needed.contains(column) || extra.contains(column))
            terms << column;
        else
            result.LeftOut.insert(column);
    }
    for (const QString& column : extra)
        if (!ReadColumns().contains(column))
            terms << column;
    result.Terms = terms.join(QStringLiteral(", "));
    return result;
}

QString MeterData::OrderExpressionFor(const QString& key)
{
    const ReadingKeys::KeyInfo* info = ReadingKeys::Find(key);
    if (!info || !info->Column || !OwnNumberColumnKey(info->Id))
        return {};
    return QStringLiteral("IFNULL(%1, 0)").arg(Name(info->Column));
}

std::optional<std::vector<std::shared_ptr<MeterData>>>
MeterData::ReadingsFromQuery(storage::PersistentDatabase& database, const QString& sql,
                             const QVariantList& values, const QString& meterZone, QStringList* errors)
{
    StatementReader reader({}, meterZone);
    bool ok = false;
    auto readings = reader.Read(
        [&](const std::function<void(const storage::StatementRow&)>& each) {
            return database.SQLSelectEach(sql, values, each);
        },
        ok, errors);
    if (!ok)
        return std::nullopt;
    return readings;
}

// ---- differences and pulse values --------------------------------------------------------

namespace {

// Cut toward zero; a value outside the 64-bit range (never a real count) gives 0.
qint64 Truncate(double value)
{
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return 0;
    return qint64(std::trunc(value));
}

quint64 LifetimeCount(const MeterData& reading, std::size_t input)
{
    return input < reading.DinLifetimePulseCount.size() ? reading.DinLifetimePulseCount[input] : 0;
}

}  // namespace

void MeterData::RecordDeltas(const MeterData* previous)
{
    DeltasCalculated = true;
    PulseCountDeltasCalculated = true;
    if (!previous) {
        DeltaTotalKilowattHour = DeltaForwardKilowattHour = DeltaReverseKilowattHour = 0;
        DeltaNetKilowattHour = 0;
        DeltaPulse1Count = DeltaPulse2Count = DeltaPulse3Count = DeltaPulse4Count = 0;
        return;
    }
    DeltaTotalKilowattHour = KilowattHour - previous->KilowattHour;
    DeltaReverseKilowattHour = ReverseKilowattHour - previous->ReverseKilowattHour;
    DeltaForwardKilowattHour = ForwardKilowattHour() - previous->ForwardKilowattHour();
    DeltaNetKilowattHour = NetKilowattHour() - previous->NetKilowattHour();

    qint64* const deltas[4] = {&DeltaPulse1Count, &DeltaPulse2Count, &DeltaPulse3Count, &DeltaPulse4Count};
    if (IsZTower()) {
        // Lifetime counts of the digital inputs, in wrapping 64-bit arithmetic. A missing entry
        // counts as 0.
        for (std::size_t i = 0; i < 4; ++i)
            *deltas[i] = qint64(LifetimeCount(*this, i) - LifetimeCount(*previous, i));
    } else {
        const double own[4] = {Pulse1Count, Pulse2Count, Pulse3Count, Pulse4Count};
        const double before[4] = {previous->Pulse1Count, previous->Pulse2Count, previous->Pulse3Count,
                                  previous->Pulse4Count};
        for (std::size_t i = 0; i < 4; ++i)
            *deltas[i] = Truncate(double(Truncate(own[i])) - before[i]);
    }
}

namespace {

PulseValues PulseInput(const MeterData& reading, int input)
{
    const auto meter = reading.Meter();
    if (!meter)
        return {};
    const double count = input == 1 ? reading.Pulse1Count : input == 2 ? reading.Pulse2Count : reading.Pulse3Count;
    const qint64 ratio = input == 1 ? reading.Pulse1Ratio : input == 2 ? reading.Pulse2Ratio : reading.Pulse3Ratio;
    return PulseValues::Compute(count, ratio, MeterFacts::PulseSettings(*meter, input),
                                MeterFacts::PulseSubtractCount(*meter, input));
}

}  // namespace

double MeterData::Pulse1Amount() const { return PulseInput(*this, 1).Amount; }
double MeterData::Pulse1Converted() const { return PulseInput(*this, 1).Converted; }
qint64 MeterData::Pulse1ResettableCount() const { return PulseInput(*this, 1).ResettableCount; }
double MeterData::Pulse1ResettableAmount() const { return PulseInput(*this, 1).ResettableAmount; }
double MeterData::Pulse1ResettableConverted() const { return PulseInput(*this, 1).ResettableConverted; }
double MeterData::Pulse2Amount() const { return PulseInput(*this, 2).Amount; }
double MeterData::Pulse2Converted() const { return PulseInput(*this, 2).Converted; }
qint64 MeterData::Pulse2ResettableCount() const { return PulseInput(*this, 2).ResettableCount; }
double MeterData::Pulse2ResettableAmount() const { return PulseInput(*this, 2).ResettableAmount; }
double MeterData::Pulse2ResettableConverted() const { return PulseInput(*this, 2).ResettableConverted; }
double MeterData::Pulse3Amount() const { return PulseInput(*this, 3).Amount; }
double MeterData::Pulse3Converted() const { return PulseInput(*this, 3).Converted; }
qint64 MeterData::Pulse3ResettableCount() const { return PulseInput(*this, 3).ResettableCount; }
double MeterData::Pulse3ResettableAmount() const { return PulseInput(*this, 3).ResettableAmount; }
double MeterData::Pulse3ResettableConverted() const { return PulseInput(*this, 3).ResettableConverted; }

}  // namespace lumo::readings
