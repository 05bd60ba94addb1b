// The key catalogue: key lists per kind of meter, value types, chart classes, selectable values,
// computed keys and the summary vocabulary of reports. Everything is read from ReadingKeys.
#include "readings/MeterData.h"

#include "meters/Meter.h"
#include "meters/NimboMeter.h"
#include "readings/MeterLookup.h"
#include "readings/ReadingKeys.h"

#include <array>

namespace lumo::readings {

namespace {

using ReadingKeys::KeyId;
using ReadingKeys::KeyInfo;

// Two parallel lists: Types[i] is the value type of Keys[i]. The public functions hand them out
// separately, so a caller that pairs them by position relies on equal length and order.
struct KeyList {
    QStringList Keys;
    QList<qint64> Types;

    // Fills both lists in one step, which keeps their positions matched.
    void Append(const KeyInfo& info)
    {
        Keys << QString::fromUtf8(info.Text);
        Types << info.Type;
    }
};

// The keys of table order that carry `bit`.
KeyList ListOf(quint8 bit)
{
    KeyList list;
    // One pass in table order, so the row order of the table becomes the order of the list. A row
    // passes when it shares any bit with the mask, so a mask of two bits takes a row that carries
    // either or both, and takes it once.
    for (const KeyInfo& info : ReadingKeys::All())
        if (info.Lists & bit)
            list.Append(info);
    return list;
}

// Each list is built completely on first use (C++ guarantees that concurrent first callers wait)
// and never changed afterwards.
const KeyList& Travex()
{
    static const KeyList list = ListOf(ReadingKeys::InTravex);
    return list;
}

const KeyList& ZTower()
{
    static const KeyList list = ListOf(ReadingKeys::InZTower);
    return list;
}

const KeyList& Nimbo()
{
    static const KeyList list = ListOf(ReadingKeys::InNimbo);
    return list;
}

// The whole Travex list followed by the whole ZTower list. A row that carries both bits therefore
// appears twice, once in each half.
const KeyList& Both()
{
    static const KeyList list = [] {
        // Works on a copy because Travex() returns the shared constant list. Keys and types are
        // extended in the same order, so positions still match past the join.
        KeyList both = Travex();
        both.Keys += ZTower().Keys;
        both.Types += ZTower().Types;
        return both;
    }();
    return list;
}

// Rows that carry either bit, without the repeats of Both(). The order is that of the table, so
// Travex and ZTower keys can be interleaved.
const KeyList& Unique()
{
    static const KeyList list = ListOf(ReadingKeys::InTravex | ReadingKeys::InZTower);
    return list;
}

// The ZTower test comes first and wins; a meter that is neither ZTower nor a NimboMeter falls back
// to the Travex list.
const KeyList& ListForMeter(const meters::Meter& meter)
{
    if (meter.IsZTower())
        return ZTower();
    // The pointer form of dynamic_cast yields null for another class, where the reference form
    // would throw.
    if (dynamic_cast<const meters::NimboMeter*>(&meter))
        return Nimbo();
    return Travex();
}

// Makes the same choice from a reading. The reading itself answers the ZTower question, so its
// meter is fetched only to recognise a NimboMeter.
const KeyList& ListForReading(const MeterData& reading)
{
    if (reading.IsZTower())
        return ZTower();
    // A reading whose meter is null is treated as Travex.
    const auto meter = reading.Meter();
    if (meter && dynamic_cast<const meters::NimboMeter*>(meter.get()))
        return Nimbo();
    return Travex();
}

} // namespace

// This and the following list functions return Qt containers by value. These are implicitly
// shared, so the copy is cheap, and a caller that modifies its copy detaches from the static list.
QStringList MeterData::AllKeysTravex()
{
    return Travex().Keys;
}
QStringList MeterData::AllKeysZTower()
{
    return ZTower().Keys;
}
QStringList MeterData::AllKeysNimboMeter()
{
    return Nimbo().Keys;
}
QStringList MeterData::AllKeysBoth()
{
    return Both().Keys;
}
QStringList MeterData::AllKeysUnique()
{
    return Unique().Keys;
}
QList<qint64> MeterData::AllTypesTravex()
{
    return Travex().Types;
}
QList<qint64> MeterData::AllTypesZTower()
{
    return ZTower().Types;
}
QList<qint64> MeterData::AllTypesNimboMeter()
{
    return Nimbo().Types;
}
QList<qint64> MeterData::AllTypesBoth()
{
    return Both().Types;
}
QStringList MeterData::AllKeys(const meters::Meter& meter)
{
    return ListForMeter(meter).Keys;
}
QList<qint64> MeterData::AllTypes(const meters::Meter& meter)
{
    return ListForMeter(meter).Types;
}
QStringList MeterData::AllKeys(const MeterData& reading)
{
    return ListForReading(reading).Keys;
}
QList<qint64> MeterData::AllTypes(const MeterData& reading)
{
    return ListForReading(reading).Types;
}

// Gives Other both for text that is not in the table and for a known key without a chart class of
// its own, so the result cannot tell the two apart.
MeterData::Classifications MeterData::Classification(const QString& key)
{
    const KeyInfo* info = ReadingKeys::Find(key);
    if (!info)
        return Classifications::Other;
    switch (info->Id) {
    case KeyId::TotalPower:
    case KeyId::Power:
    case KeyId::TotalNetWatts:
        return Classifications::Power;
    case KeyId::Voltage:
        return Classifications::Voltage;
    case KeyId::Current:
        return Classifications::Current;
    case KeyId::PowerFactor:
        return Classifications::PowerFactor;
    default:
        return Classifications::Other;
    }
}

// Pairs each display text with its number. An empty optional, not an empty list, means that the
// key is unknown or has no fixed set of values.
std::optional<MeterData::AcceptableValueList> MeterData::AcceptableValues(const QString& key)
{
    const KeyInfo* info = ReadingKeys::Find(key);
    if (!info)
        return std::nullopt;
    switch (info->Id) {
    case KeyId::MaxDemandPeriod:
        // The numbers count quarter hours: 60 minutes is 4 x 15, hence 4 and not 3.
        return AcceptableValueList{{QStringLiteral("15 Minutes"), 1},
                                   {QStringLiteral("30 Minutes"), 2},
                                   {QStringLiteral("60 Minutes"), 4}};
    case KeyId::PulseInputState:
        return AcceptableValueList{{QStringLiteral("Open"), 1}, {QStringLiteral("Closed"), 0}};
    case KeyId::CurrentDirection:
        return AcceptableValueList{{QStringLiteral("Forward"), 1}, {QStringLiteral("Reverse"), 0}};
    case KeyId::Output:
        return AcceptableValueList{{QStringLiteral("On"), 1}, {QStringLiteral("Off"), 0}};
    case KeyId::MeterDayOfWeek:
        // Counts from Sunday = 1, unlike QDate::dayOfWeek(), where Monday is 1 and Sunday is 7.
        return AcceptableValueList{{QStringLiteral("Sunday"), 1},   {QStringLiteral("Monday"), 2},
                                   {QStringLiteral("Tuesday"), 3},  {QStringLiteral("Wednesday"), 4},
                                   {QStringLiteral("Thursday"), 5}, {QStringLiteral("Friday"), 6},
                                   {QStringLiteral("Saturday"), 7}};
    default:
        break;
    }
    return std::nullopt;
}

QStringList MeterData::ComputedKeys(qint64 number)
{
    // These defaults stay when the number is not positive, no lookup is installed or the meter is
    // not found. They select index 0 | 2 | 4 = 6, which offers the pulse keys and Total Net Watts.
    bool v3 = false, v4 = true, v5 = true;
    if (number > 0) {
        const auto lookup = InstalledMeterLookup();
        if (const auto meter = lookup ? lookup->ReturnMeterByMeterNumber(number) : nullptr) {
            v3 = meter->IsV3();
            v4 = meter->IsV4();
            v5 = meter->IsV5();
        }
    }
    // One list per kind of meter, made when first asked for.
    static const auto lists = [] {
        // The index is a bit set: 1 for V3, 2 for V4, 4 for V5. All eight combinations are built
        // at once, independent of the number passed in, so the static table serves every later
        // call.
        std::array<QStringList, 8> made;
        for (int kind = 0; kind < 8; ++kind) {
            // Without the V3 bit a list gets six pulse keys, value before converted for each
            // input. Index 1, V3 alone, ends up empty.
            if (!(kind & 1))
                for (int n = 1; n <= 3; ++n)
                    made[std::size_t(kind)] << QStringLiteral("Pulse %1 Value").arg(n)
                                            << QStringLiteral("Pulse %1 Converted").arg(n);
            if (kind & 6)
                made[std::size_t(kind)] << QStringLiteral("Total Net Watts");
        }
        return made;
    }();
    return lists[std::size_t((v3 ? 1 : 0) | (v4 ? 2 : 0) | (v5 ? 4 : 0))];
}

// A key that is in the table but belongs to no list is reported as Unknown, just like text that is
// not in the table.
qint64 MeterData::TypeForKey(const QString& key)
{
    const KeyInfo* info = ReadingKeys::Find(key);
    return info && info->Lists != 0 ? info->Type : ValueType::Unknown;
}

// Mean and Sum are offered for numbers only; dates and text can still be ordered, so they keep
// Minimum, Maximum and Range.
QStringList MeterData::SummaryMenuChoices(qint64 typeCode)
{
    if (ValueType::IsWholeNumber(typeCode) || typeCode == ValueType::Double)
        return {QStringLiteral("Mean"), QStringLiteral("Minimum"), QStringLiteral("Maximum"),
                QStringLiteral("Sum"), QStringLiteral("Range")};
    if (typeCode == ValueType::Date)
        return {QStringLiteral("Minimum"), QStringLiteral("Maximum"), QStringLiteral("Range")};
    if (typeCode == ValueType::Text)
        return {QStringLiteral("Value"), QStringLiteral("Minimum"), QStringLiteral("Maximum"),
                QStringLiteral("Range")};
    return {QStringLiteral("Value")};
}

// Whole numbers can break on each value or in steps, while doubles offer steps only.
QStringList MeterData::SummaryBreakTypes(qint64 typeCode)
{
    if (ValueType::IsWholeNumber(typeCode))
        return {QStringLiteral("Value"), QStringLiteral("Steps")};
    if (typeCode == ValueType::Double)
        return {QStringLiteral("Steps")};
    if (typeCode == ValueType::Date)
        return {QStringLiteral("Minute"),      QStringLiteral("Hour"),  QStringLiteral("Day"),
                QStringLiteral("Week"),        QStringLiteral("Month"), QStringLiteral("Year"),
                QStringLiteral("All Readings")};
    return {QStringLiteral("Value")};
}

const QStringList& MeterData::TimeKeys()
{
    static const QStringList keys{QStringLiteral("Computer Date")};
    return keys;
}

// Runs parallel to TimeKeys(): one type per key, in the same order.
const QList<qint64>& MeterData::TimeTypes()
{
    static const QList<qint64> types{ValueType::Date};
    return types;
}

// Returns true when a title line belongs before the key. When it returns false, title is left as
// the caller passed it.
bool MeterData::TitleLineBeforeKey(const QString& key, QString& title)
{
    const KeyInfo* info = ReadingKeys::Find(key);
    // Only the key with index 1 can open a group; those with other indexes get no title line.
    if (!info || info->Index != 1)
        return false;
    switch (info->Id) {
    case KeyId::AnalogInput:
        title = QStringLiteral("Analog IN");
        return true;
    case KeyId::DigitalInput:
        title = QStringLiteral("Digital IN");
        return true;
    case KeyId::DigitalOutput:
        title = QStringLiteral("Digital OUT");
        return true;
    // An empty title together with true is a result of its own: these groups start with a line
    // that has no text. Callers must test the return value, not the title.
    case KeyId::DinAtCurrentLevel:
    case KeyId::DinPreviousHigh:
    case KeyId::DinPreviousLow:
    case KeyId::DinTotalHigh:
    case KeyId::DinTotalLow:
    case KeyId::DinResettableCount:
    case KeyId::DinLifetimeCount:
        title.clear();
        return true;
    default:
        return false;
    }
}

// Maps key text to database column. Rows without a column are left out, so a lookup can miss for a
// valid key.
const QHash<QString, QString>& MeterData::DatabaseColumns()
{
    static const QHash<QString, QString> columns = [] {
        QHash<QString, QString> map;
        for (const KeyInfo& info : ReadingKeys::All())
            if (info.Column)
                map.insert(QString::fromUtf8(info.Text), QString::fromLatin1(info.Column));
        return map;
    }();
    return columns;
}

} // namespace lumo::readings
