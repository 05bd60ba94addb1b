#pragma once

#include <QString>
#include <QtGlobal>

#include <span>

namespace lumo::readings {

// Value type codes of display keys (the numbering that reports store and the report editor pairs
// with the key lists). The one list of codes for the whole program.
namespace ValueType {
constexpr qint64 Unknown = -1; // not a key of the catalogue
constexpr qint64 Integer = 2;
constexpr qint64 Integer64 = 3; // the counters of the zTower digital inputs
constexpr qint64 Double = 5;
constexpr qint64 Date = 7;
constexpr qint64 Text = 8;
constexpr qint64 Boolean = 11;
// True for Integer and Integer64: both are whole numbers to summaries and cells.
constexpr bool IsWholeNumber(qint64 code)
{
    return code == Integer || code == Integer64;
}
} // namespace ValueType

// The table of display keys: every key a reading answers, with its value type, the key lists it
// belongs to and its column of table "MeterData". Everything that names reading values by key
// (the key lists, the value lookup, the texts and cells, the column titles, the type lookups)
// reads this one table. Built at compile time; read from any thread.
namespace ReadingKeys {

// What a key names. Families (Voltage 1 to 3, Din[1] to Din[4], ...) share one id and differ in
// `Index`.
enum class KeyId : quint8 {
    MeterName,
    MeterNumber,
    MeterDate,
    MeterDayOfWeek,
    ComputerDate,
    Model,
    Address,
    Firmware,
    TotalKwh,
    ForwardKwh,
    ReverseKwh,
    NetKwh,
    TotalKwhTariff,
    ReverseKwhTariff,
    Voltage,
    Current,
    Power,
    TotalPower,
    TotalNetWatts,
    PowerFactor,
    MaxDemand,
    MaxDemandPeriod,
    CTRatio,
    PulseCount,
    PulseValue,
    PulseConverted,
    PulseResettableCount,
    PulseResettableAmount,
    PulseResettableConverted,
    PulseRatio,
    ReactiveKwh,
    TotalKwhLine,
    ReverseKwhLine,
    ResettableTotalKwh,
    ResettableReverseKwh,
    ReactivePower,
    TotalReactivePower,
    Frequency,
    PulseInputState,
    CurrentDirection,
    Output,
    DecimalPlaces,
    AutoResetMaxDemand,
    PulseOutputRatio,
    Checksum,
    ChecksumCalculated,
    // zTower device
    AnalogInput,
    DigitalInput,
    DinResettableCount,
    DinLifetimeCount,
    DinAtCurrentLevel,
    DinPreviousHigh,
    DinPreviousLow,
    DinTotalHigh,
    DinTotalLow,
    DigitalOutput,
    Lifetime,
    // answered by the value lookup, in no key list
    LocalDate,
    MeterDateLocalized,
    LocalDateLocalized,
    ComputerDateLocalized,
};

// Key lists a key belongs to.
enum ListBits : quint8 {
    InTravex = 1,
    InZTower = 2,
    InNimbo = 4,
};

struct KeyInfo {
    KeyId Id;
    int Index;          // 1-based place in its family (pulse input, line, pin); 0 for single keys
    const char* Text;   // UTF-8, exactly as the key is spelt
    qint64 Type;        // ValueType code
    quint8 Lists;       // ListBits
    const char* Column; // column of table "MeterData", or nullptr for computed keys
};

// Every key in table order: the Travex list, then the zTower keys it lacks, then the keys that
// belong to no list.
std::span<const KeyInfo> All();
// The entry of `key`, letter case ignored, nothing trimmed; nullptr for any other text.
const KeyInfo* Find(const QString& key);
// The text form under which keys are compared (case-folded).
QString Folded(const QString& key);
// The amounts a reading has only through its meter's pulse settings: the value, the converted
// value and the resettable count, amount and converted amount of a pulse input.
constexpr bool IsPulseAmount(KeyId id)
{
    return id == KeyId::PulseValue || id == KeyId::PulseConverted || id == KeyId::PulseResettableCount ||
           id == KeyId::PulseResettableAmount || id == KeyId::PulseResettableConverted;
}

} // namespace ReadingKeys
} // namespace lumo::readings
