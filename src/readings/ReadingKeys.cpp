/*
 * Holds the fixed table of display keys and turns a key's text into its table row. The rows have
 * static storage, so the pointers and the span given out stay valid for the whole run and nobody
 * has to free them. A lookup goes through two hashes that are filled from the table on first use:
 * the exact spelling is tried first, then the case-folded one. The same folding fills the second
 * hash and prepares the query, so the two sides agree. After the first build nothing changes,
 * which lets several threads read at once.
 */
#include "readings/ReadingKeys.h"

#include <QHash>

namespace lumo::readings::ReadingKeys {

namespace {

// Positions 1 to 85: the Travex list. Positions 1 to 7 are also the first keys of the zTower list;
// the Nimbo list leaves out "Meter Date" and "Meter Day of Week". Then the 44 zTower keys in
// zTower order, then keys that the value lookup answers but no list offers.
constexpr KeyInfo kKeys[] = {
    {KeyId::MeterName, 0, "Meter Name", ValueType::Text, InTravex | InZTower | InNimbo, nullptr},
    {KeyId::MeterNumber, 0, "Meter Number", ValueType::Text, InTravex | InZTower | InNimbo, nullptr},
    {KeyId::MeterDate, 0, "Meter Date", ValueType::Date, InTravex | InZTower, "Date"},
    {KeyId::MeterDayOfWeek, 0, "Meter Day of Week", ValueType::Integer, InTravex | InZTower, "DayOfWeek"},
    {KeyId::ComputerDate, 0, "Computer Date", ValueType::Date, InTravex | InZTower | InNimbo, "ComputerDate"},
    {KeyId::Model, 0, "Model", ValueType::Text, InTravex | InZTower | InNimbo, "MeterModel"},
    {KeyId::Address, 0, "Address", ValueType::Text, InTravex | InZTower | InNimbo, nullptr},
    {KeyId::Firmware, 0, "Firmware", ValueType::Text, InTravex | InNimbo, "Firmware"},
    {KeyId::TotalKwh, 0, "Total Kilowatt Hour", ValueType::Double, InTravex | InNimbo, "KilowattHour"},
    {KeyId::ForwardKwh, 0, "Forward Kilowatt Hour", ValueType::Double, InTravex | InNimbo, nullptr},
    {KeyId::ReverseKwh, 0, "Reverse Kilowatt Hour", ValueType::Double, InTravex | InNimbo,
     "ReverseKilowattHour"},
    {KeyId::NetKwh, 0, "Net Kilowatt Hour", ValueType::Double, InTravex | InNimbo, nullptr},
    {KeyId::TotalKwhTariff, 1, "Total Kilowatt Hour T1 (TOU1)", ValueType::Double, InTravex | InNimbo,
     "KilowattHourT1"},
    {KeyId::TotalKwhTariff, 2, "Total Kilowatt Hour T2 (TOU2)", ValueType::Double, InTravex | InNimbo,
     "KilowattHourT2"},
    {KeyId::TotalKwhTariff, 3, "Total Kilowatt Hour T3 (TOU3)", ValueType::Double, InTravex | InNimbo,
     "KilowattHourT3"},
    {KeyId::TotalKwhTariff, 4, "Total Kilowatt Hour T4 (TOU4)", ValueType::Double, InTravex | InNimbo,
     "KilowattHourT4"},
    {KeyId::ReverseKwhTariff, 1, "Reverse Kilowatt Hour T1", ValueType::Double, InTravex | InNimbo,
     "ReverseKilowattHourT1"},
    {KeyId::ReverseKwhTariff, 2, "Reverse Kilowatt Hour T2", ValueType::Double, InTravex | InNimbo,
     "ReverseKilowattHourT2"},
    {KeyId::ReverseKwhTariff, 3, "Reverse Kilowatt Hour T3", ValueType::Double, InTravex | InNimbo,
     "ReverseKilowattHourT3"},
    {KeyId::ReverseKwhTariff, 4, "Reverse Kilowatt Hour T4", ValueType::Double, InTravex | InNimbo,
     "ReverseKilowattHourT4"},
    {KeyId::Voltage, 1, "Voltage 1", ValueType::Double, InTravex | InNimbo, "Voltage1"},
    {KeyId::Voltage, 2, "Voltage 2", ValueType::Double, InTravex | InNimbo, "Voltage2"},
    {KeyId::Voltage, 3, "Voltage 3", ValueType::Double, InTravex | InNimbo, "Voltage3"},
    {KeyId::Current, 1, "Current 1 (Amps 1)", ValueType::Double, InTravex | InNimbo, "Current1"},
    {KeyId::Current, 2, "Current 2 (Amps 2)", ValueType::Double, InTravex | InNimbo, "Current2"},
    {KeyId::Current, 3, "Current 3 (Amps 3)", ValueType::Double, InTravex | InNimbo, "Current3"},
    {KeyId::Power, 1, "Power 1 (Watts 1)", ValueType::Integer, InTravex | InNimbo, "Power1"},
    {KeyId::Power, 2, "Power 2 (Watts 2)", ValueType::Integer, InTravex | InNimbo, "Power2"},
    {KeyId::Power, 3, "Power 3 (Watts 3)", ValueType::Integer, InTravex | InNimbo, "Power3"},
    {KeyId::TotalPower, 0, "Total Power (Watts)", ValueType::Integer, InTravex | InNimbo, "Power4"},
    {KeyId::TotalNetWatts, 0, "Total Net Watts", ValueType::Integer, InTravex | InNimbo, nullptr},
    {KeyId::PowerFactor, 1, "Cos\u03b8 1 (Power Factor 1)", ValueType::Double, InTravex | InNimbo, "Cos1"},
    {KeyId::PowerFactor, 2, "Cos\u03b8 2 (Power Factor 2)", ValueType::Double, InTravex | InNimbo, "Cos2"},
    {KeyId::PowerFactor, 3, "Cos\u03b8 3 (Power Factor 3)", ValueType::Double, InTravex | InNimbo, "Cos3"},
    {KeyId::MaxDemand, 0, "Max Demand", ValueType::Double, InTravex | InNimbo, "MaxDemand"},
    {KeyId::MaxDemandPeriod, 0, "Max Demand Period", ValueType::Integer, InTravex | InNimbo,
     "MaxDemandPeriod"},
    {KeyId::CTRatio, 0, "CT Ratio", ValueType::Integer, InTravex | InNimbo, "FiveACTRatio"},
    {KeyId::PulseCount, 1, "Pulse 1 Count", ValueType::Double, InTravex | InNimbo, "Pulse1Count"},
    {KeyId::PulseValue, 1, "Pulse 1 Value", ValueType::Double, InTravex | InNimbo, nullptr},
    {KeyId::PulseConverted, 1, "Pulse 1 Converted", ValueType::Double, InTravex | InNimbo, nullptr},
    {KeyId::PulseResettableCount, 1, "Pulse 1 Resettable Count", ValueType::Integer, InTravex | InNimbo,
     nullptr},
    {KeyId::PulseResettableAmount, 1, "Pulse 1 Resettable Amount", ValueType::Double, InTravex | InNimbo,
     nullptr},
    {KeyId::PulseResettableConverted, 1, "Pulse 1 Resettable Converted", ValueType::Double,
     InTravex | InNimbo, nullptr},
    {KeyId::PulseRatio, 1, "Pulse 1 Ratio", ValueType::Integer, InTravex | InNimbo, "Pulse1Ratio"},
    {KeyId::PulseCount, 2, "Pulse 2 Count", ValueType::Double, InTravex | InNimbo, "Pulse2Count"},
    {KeyId::PulseValue, 2, "Pulse 2 Value", ValueType::Double, InTravex | InNimbo, nullptr},
    {KeyId::PulseConverted, 2, "Pulse 2 Converted", ValueType::Double, InTravex | InNimbo, nullptr},
    {KeyId::PulseResettableCount, 2, "Pulse 2 Resettable Count", ValueType::Integer, InTravex | InNimbo,
     nullptr},
    {KeyId::PulseResettableAmount, 2, "Pulse 2 Resettable Amount", ValueType::Double, InTravex | InNimbo,
     nullptr},
    {KeyId::PulseResettableConverted, 2, "Pulse 2 Resettable Converted", ValueType::Double,
     InTravex | InNimbo, nullptr},
    {KeyId::PulseRatio, 2, "Pulse 2 Ratio", ValueType::Integer, InTravex | InNimbo, "Pulse2Ratio"},
    {KeyId::PulseCount, 3, "Pulse 3 Count", ValueType::Double, InTravex | InNimbo, "Pulse3Count"},
    {KeyId::PulseValue, 3, "Pulse 3 Value", ValueType::Double, InTravex | InNimbo, nullptr},
    {KeyId::PulseConverted, 3, "Pulse 3 Converted", ValueType::Double, InTravex | InNimbo, nullptr},
    {KeyId::PulseResettableCount, 3, "Pulse 3 Resettable Count", ValueType::Integer, InTravex | InNimbo,
     nullptr},
    {KeyId::PulseResettableAmount, 3, "Pulse 3 Resettable Amount", ValueType::Double, InTravex | InNimbo,
     nullptr},
    {KeyId::PulseResettableConverted, 3, "Pulse 3 Resettable Converted", ValueType::Double,
     InTravex | InNimbo, nullptr},
    {KeyId::PulseRatio, 3, "Pulse 3 Ratio", ValueType::Integer, InTravex | InNimbo, "Pulse3Ratio"},
    {KeyId::ReactiveKwh, 0, "Reactive Kilowatt Hour (kVARh)", ValueType::Double, InTravex | InNimbo,
     "ReactiveKilowattHour"},
    {KeyId::TotalKwhLine, 1, "Total Kilowatt Hour L1", ValueType::Double, InTravex | InNimbo,
     "KilowattHourL1"},
    {KeyId::TotalKwhLine, 2, "Total Kilowatt Hour L2", ValueType::Double, InTravex | InNimbo,
     "KilowattHourL2"},
    {KeyId::TotalKwhLine, 3, "Total Kilowatt Hour L3", ValueType::Double, InTravex | InNimbo,
     "KilowattHourL3"},
    {KeyId::ReverseKwhLine, 1, "Reverse Kilowatt Hour L1", ValueType::Double, InTravex | InNimbo,
     "ReverseKilowattHourL1"},
    {KeyId::ReverseKwhLine, 2, "Reverse Kilowatt Hour L2", ValueType::Double, InTravex | InNimbo,
     "ReverseKilowattHourL2"},
    {KeyId::ReverseKwhLine, 3, "Reverse Kilowatt Hour L3", ValueType::Double, InTravex | InNimbo,
     "ReverseKilowattHourL3"},
    {KeyId::ResettableTotalKwh, 0, "Resettable Total Kilowatt Hour", ValueType::Double, InTravex | InNimbo,
     "ResettableKilowattHour"},
    {KeyId::ResettableReverseKwh, 0, "Resettable Reverse Kilowatt Hour", ValueType::Double,
     InTravex | InNimbo, "ResettableReverseKilowattHour"},
    {KeyId::ReactivePower, 1, "Reactive Power L1 (VARs)", ValueType::Double, InTravex | InNimbo,
     "ReactivePowerL1"},
    {KeyId::ReactivePower, 2, "Reactive Power L2", ValueType::Double, InTravex | InNimbo, "ReactivePowerL2"},
    {KeyId::ReactivePower, 3, "Reactive Power L3", ValueType::Double, InTravex | InNimbo, "ReactivePowerL3"},
    {KeyId::TotalReactivePower, 0, "Total Reactive Power", ValueType::Double, InTravex | InNimbo,
     "TotalReactivePower"},
    {KeyId::Frequency, 0, "Frequency (Hz)", ValueType::Double, InTravex | InNimbo, "Frequency"},
    {KeyId::PulseInputState, 1, "Pulse Input State 1", ValueType::Boolean, InTravex | InNimbo,
     "PulseInput1Hi"},
    {KeyId::PulseInputState, 2, "Pulse Input State 2", ValueType::Boolean, InTravex | InNimbo,
     "PulseInput2Hi"},
    {KeyId::PulseInputState, 3, "Pulse Input State 3", ValueType::Boolean, InTravex | InNimbo,
     "PulseInput3Hi"},
    {KeyId::CurrentDirection, 1, "Current Direction L1", ValueType::Boolean, InTravex | InNimbo,
     "CurrentDirectionL1Forward"},
    {KeyId::CurrentDirection, 2, "Current Direction L2", ValueType::Boolean, InTravex | InNimbo,
     "CurrentDirectionL2Forward"},
    {KeyId::CurrentDirection, 3, "Current Direction L3", ValueType::Boolean, InTravex | InNimbo,
     "CurrentDirectionL3Forward"},
    {KeyId::Output, 1, "Output 1", ValueType::Boolean, InTravex | InNimbo, "Output1On"},
    {KeyId::Output, 2, "Output 2", ValueType::Boolean, InTravex | InNimbo, "Output2On"},
    {KeyId::DecimalPlaces, 0, "Decimal Places", ValueType::Integer, InTravex | InNimbo, "DecimalPlaces"},
    {KeyId::AutoResetMaxDemand, 0, "Auto Reset Max Demand", ValueType::Integer, InTravex | InNimbo,
     "AutoResetMaxDemand"},
    {KeyId::PulseOutputRatio, 0, "Settable Pulse Output Ratio", ValueType::Integer, InTravex | InNimbo,
     "CFRatio"},
    {KeyId::Checksum, 0, "Checksum", ValueType::Text, InTravex | InNimbo, "Checksum"},
    {KeyId::ChecksumCalculated, 0, "Checksum Calculated", ValueType::Text, InTravex | InNimbo,
     "ChecksumCalculated"},
    {KeyId::AnalogInput, 1, "Analog Input 1", ValueType::Double, InZTower, nullptr},
    {KeyId::AnalogInput, 2, "Analog Input 2", ValueType::Double, InZTower, nullptr},
    {KeyId::AnalogInput, 3, "Analog Input 3", ValueType::Double, InZTower, nullptr},
    {KeyId::AnalogInput, 4, "Analog Input 4", ValueType::Double, InZTower, nullptr},
    {KeyId::AnalogInput, 5, "Analog Input 5", ValueType::Double, InZTower, nullptr},
    {KeyId::AnalogInput, 6, "Analog Input 6", ValueType::Double, InZTower, nullptr},
    {KeyId::AnalogInput, 7, "Analog Input 7", ValueType::Double, InZTower, nullptr},
    {KeyId::AnalogInput, 8, "Analog Input 8", ValueType::Double, InZTower, nullptr},
    {KeyId::DigitalInput, 1, "Digital Input 1", ValueType::Integer, InZTower, nullptr},
    {KeyId::DigitalInput, 2, "Digital Input 2", ValueType::Integer, InZTower, nullptr},
    {KeyId::DigitalInput, 3, "Digital Input 3", ValueType::Integer, InZTower, nullptr},
    {KeyId::DigitalInput, 4, "Digital Input 4", ValueType::Integer, InZTower, nullptr},
    {KeyId::DinResettableCount, 1, "Din[1] Resettable count", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinResettableCount, 2, "Din[2] Resettable count", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinResettableCount, 3, "Din[3] Resettable count", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinResettableCount, 4, "Din[4] Resettable count", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinLifetimeCount, 1, "Din[1] Lifetime count", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinLifetimeCount, 2, "Din[2] Lifetime count", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinLifetimeCount, 3, "Din[3] Lifetime count", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinLifetimeCount, 4, "Din[4] Lifetime count", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinAtCurrentLevel, 1, "Din[1] at current level", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinAtCurrentLevel, 2, "Din[2] at current level", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinAtCurrentLevel, 3, "Din[3] at current level", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinAtCurrentLevel, 4, "Din[4] at current level", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinPreviousHigh, 1, "Din[1] Previous High", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinPreviousHigh, 2, "Din[2] Previous High", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinPreviousHigh, 3, "Din[3] Previous High", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinPreviousHigh, 4, "Din[4] Previous High", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinPreviousLow, 1, "Din[1] Previous Low", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinPreviousLow, 2, "Din[2] Previous Low", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinPreviousLow, 3, "Din[3] Previous Low", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinPreviousLow, 4, "Din[4] Previous Low", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinTotalHigh, 1, "Din[1] Total High", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinTotalHigh, 2, "Din[2] Total High", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinTotalHigh, 3, "Din[3] Total High", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinTotalHigh, 4, "Din[4] Total High", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinTotalLow, 1, "Din[1] Total Low", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinTotalLow, 2, "Din[2] Total Low", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinTotalLow, 3, "Din[3] Total Low", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DinTotalLow, 4, "Din[4] Total Low", ValueType::Integer64, InZTower, nullptr},
    {KeyId::DigitalOutput, 1, "Digital Output 1", ValueType::Integer, InZTower, nullptr},
    {KeyId::DigitalOutput, 2, "Digital Output 2", ValueType::Integer, InZTower, nullptr},
    {KeyId::DigitalOutput, 3, "Digital Output 3", ValueType::Integer, InZTower, nullptr},
    {KeyId::DigitalOutput, 4, "Digital Output 4", ValueType::Integer, InZTower, nullptr},
    {KeyId::PulseCount, 4, "Pulse 4 Count", ValueType::Double, 0, "Pulse4Count"},
    {KeyId::PulseRatio, 4, "Pulse 4 Ratio", ValueType::Integer, 0, "Pulse4Ratio"},
    {KeyId::Lifetime, 0, "Lifetime", ValueType::Integer64, 0, nullptr},
    {KeyId::LocalDate, 0, "Local Date", ValueType::Date, 0, nullptr},
    {KeyId::MeterDateLocalized, 0, "Meter Date (Localized)", ValueType::Date, 0, nullptr},
    {KeyId::LocalDateLocalized, 0, "Local Date (Localized)", ValueType::Date, 0, nullptr},
    {KeyId::ComputerDateLocalized, 0, "Computer Date (Localized)", ValueType::Date, 0, nullptr},
};

// Two ways from a key's text to its row. Both hashes point to the same 136 rows, so a row found
// through either one has the same address. Neither owns a row: the pointers lead into kKeys, which
// is never moved or freed.
struct Index {
    // Keyed by the text exactly as the table spells it, such as "Din[1] Total High". It answers
    // callers that pass a key unchanged without making a folded copy of their text.
    QHash<QString, const KeyInfo*> Exact;
    // Keyed by Folded(text), so "Din[1] Total High" is stored here as "din[1] total high". Query
    // it with folded text: the table's own spelling misses whenever it holds a capital letter.
    QHash<QString, const KeyInfo*> ByFolded;
};

// Gives the shared index, building it on the first call. The language guarantees that a
// function-local static is initialised once even when several threads arrive together; the others
// wait until it is ready. Being built on demand, it is also there for a caller that runs while the
// static objects of another source file are being set up.
const Index& KeyIndex()
{
    // The lambda runs once and its result becomes the const object. Const matters for threads:
    // lookups on a const QHash do not detach or alter the container, so they can run side by side
    // without a lock.
    static const Index index = [] {
        // Filled as a plain local, since inserting needs a non-const object; callers get to see it
        // only when it is complete.
        Index built;
        // `info` has to stay a reference. The hashes store its address, and with a copy per step
        // that address would belong to a loop variable that is gone after the step instead of to
        // the row in kKeys. A row added to the table enters both hashes here with no further
        // change.
        for (const KeyInfo& info : kKeys) {
            // Three texts hold a letter outside ASCII: "Cosθ 1 (Power Factor 1)" and its two
            // siblings. The theta takes two bytes in UTF-8 and has to become one character.
            // Decoded byte by byte as Latin-1 it would become two, and a key with a real theta
            // would no longer match.
            const QString text = QString::fromUtf8(info.Text);
            // insert replaces the pointer of a repeated key. If two rows had the same text, the
            // later one would win silently and the earlier could be reached only through All(), so
            // the texts have to be distinct.
            built.Exact.insert(text, &info);
            // The texts have to be distinct after folding as well. Rows spelt "Output 1" and
            // "OUTPUT 1" would both fit in Exact, but a query for "output 1" would get whichever
            // came later in the table.
            built.ByFolded.insert(Folded(text), &info);
        }
        return built;
    }();
    return index;
}

} // namespace

// Gives a view of the table, not a copy. Row order is part of the result: keeping the rows whose
// Lists has InZTower yields positions 1 to 7 and then the 44 device keys, 51 in all, and InNimbo
// yields 85 - 2 = 83. A row inserted in the middle moves the later keys of a list drawn this way.
std::span<const KeyInfo> All()
{
    // The span takes its length from the array type, here 85 + 44 + 7 = 136, so no count has to be
    // kept in step with the table. It counts from 0 while the table's comment counts positions
    // from 1: "Voltage 1", position 21, is All()[20].
    return kKeys;
}

// Folding follows Unicode and not the user's locale, so "KILOWATT" gives "kilowatt" on a Turkish
// system too, where a locale-aware lowering would yield a dotless i. Spaces and brackets stay as
// they are. Code that compares keys itself has to fold both sides with this function.
QString Folded(const QString& key)
{
    return key.toCaseFolded();
}

// Finds a row with at most two hash lookups and no walk over the table. "Voltage 1" is answered by
// the first; "VOLTAGE 1" misses there, is folded to "voltage 1" and gets the same row, with Index
// 1. A leading space makes both miss, and so does "Voltage 4", because that family ends at 3.
// Callers have to test the result before using it and must not delete it.
const KeyInfo* Find(const QString& key)
{
    const Index& index = KeyIndex();
    // One constFind serves as both test and fetch. Trying the exact spelling first is for speed:
    // every text is in both hashes, so without this step the answers would be the same while the
    // folded texts are distinct, but each lookup would have to fold its key.
    if (const auto exact = index.Exact.constFind(key); exact != index.Exact.cend())
        return exact.value();
    // value() with a default inserts nothing, so asking for unknown keys does not make the index
    // grow. nullptr is the one sign of an unknown key, as the table has no catch-all row.
    return index.ByFolded.value(Folded(key), nullptr);
}

} // namespace lumo::readings::ReadingKeys
