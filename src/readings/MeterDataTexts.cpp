// Human-readable and export texts of a reading's values by display key.
#include "readings/MeterData.h"

#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "core/util/IntegerExtensions.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "meters/Meter.h"
#include "meters/MeterPulseSettings.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterFacts.h"
#include "storage/TimezoneInfo.h"

#include <cmath>

namespace lumo::readings {

namespace {

using core::DoubleExtensions::DoubleToString;

bool Is(const QString& key, const char* literal)
{
    return key.compare(QString::fromUtf8(literal), Qt::CaseInsensitive) == 0;
}

bool IsAny(const QString& key, std::initializer_list<const char*> literals)
{
    for (const char* literal : literals)
        if (Is(key, literal))
            return true;
    return false;
}

// prefix + n + suffix for n in 1..count.
bool InFamily(const QString& key, const char* prefix, const char* suffix, int count)
{
    for (int n = 1; n <= count; ++n)
        if (key.compare(QString::fromUtf8(prefix) + QString::number(n) + QString::fromUtf8(suffix),
                        Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The pulse input (1..3) of "Pulse n <suffix>", or 0.
int PulseInput(const QString& key, std::initializer_list<const char*> suffixes)
{
    for (int n = 1; n <= 3; ++n)
        for (const char* suffix : suffixes)
            if (key.compare(QStringLiteral("Pulse %1 ").arg(n) + QString::fromUtf8(suffix), Qt::CaseInsensitive) == 0)
                return n;
    return 0;
}

bool IsNumberKind(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

// The value as a number; the empty value counts as 0. Text that is no number cannot be one.
double Number(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0.0;
    if (IsNumberKind(value) || value.typeId() == QMetaType::Bool)
        return value.toDouble();
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    if (!ok)
        throw core::TypeMismatchException(QStringLiteral("Not a number: %1").arg(value.toString()));
    return number;
}

// The value as a whole number in plain digits (no grouping), cut toward zero.
QString Whole(const QVariant& value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt)
        return QString::number(value.toULongLong());
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return QString::number(value.toLongLong());
    const double number = std::trunc(Number(value));
    return QString::number(qint64(number));
}

bool Truth(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return Number(value) != 0.0;
}

QDateTime DateOf(const QVariant& value)
{
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        throw core::TypeMismatchException(QStringLiteral("Not a date"));
    return value.toDateTime();
}

// The own text form of a value without a rule of its own.
QString OwnText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return DoubleToString(value.toDouble());
    case QMetaType::QDateTime:
        return core::DateExtensions::SQLDateTimeWithOffset(value.toDateTime());
    default:
        return value.toString();
    }
}

QString AtMostDecimals(double value, int decimals)
{
    return core::StringUtils::DoubleToString(value, -decimals, false);
}

const char* const kEnergyKeys[] = {
    "Total Kilowatt Hour", "Forward Kilowatt Hour", "Reverse Kilowatt Hour", "Net Kilowatt Hour",
    "Total Kilowatt Hour T1 (TOU1)", "Total Kilowatt Hour T2 (TOU2)", "Total Kilowatt Hour T3 (TOU3)",
    "Total Kilowatt Hour T4 (TOU4)", "Reverse Kilowatt Hour T1", "Reverse Kilowatt Hour T2", "Reverse Kilowatt Hour T3",
    "Reverse Kilowatt Hour T4", "Reactive Kilowatt Hour (kVARh)", "Total Kilowatt Hour L1", "Total Kilowatt Hour L2",
    "Total Kilowatt Hour L3", "Reverse Kilowatt Hour L1", "Reverse Kilowatt Hour L2", "Reverse Kilowatt Hour L3",
    "Resettable Total Kilowatt Hour", "Resettable Reverse Kilowatt Hour"};

bool IsEnergyKey(const QString& key)
{
    for (const char* literal : kEnergyKeys)
        if (Is(key, literal))
            return true;
    return false;
}

bool IsOwnTextKey(const QString& key)
{
    return IsAny(key, {"Meter Name", "Firmware", "Model"}) || InFamily(key, "Cos\u03b8 ", "", 0) ||
           IsAny(key, {"Cos\u03b8 1 (Power Factor 1)", "Cos\u03b8 2 (Power Factor 2)", "Cos\u03b8 3 (Power Factor 3)"});
}

bool IsMillisecondKey(const QString& key)
{
    return InFamily(key, "Din[", "] at current level", 4) || InFamily(key, "Din[", "] Previous High", 4) ||
           InFamily(key, "Din[", "] Previous Low", 4);
}

bool IsSecondKey(const QString& key)
{
    return InFamily(key, "Din[", "] Total High", 4) || InFamily(key, "Din[", "] Total Low", 4);
}

QString MsecToTime(quint64 milliseconds)
{
    const qint64 count = qint64(milliseconds);
    if (count < 1000)
        return QString::number(count) + QStringLiteral(" msec");
    const double seconds = double(count) * 0.001;
    if (count <= 59999)
        return AtMostDecimals(seconds, 2) + QStringLiteral(" sec");
    if (count > 3599999)
        return AtMostDecimals(seconds / 3600.0, 2) + QStringLiteral(" hr");
    return AtMostDecimals(seconds / 60.0, 2) + QStringLiteral(" min");
}

QString SecToTime(quint64 secondsCount)
{
    const qint64 count = qint64(secondsCount);
    if (count < 60)
        return QString::number(count) + QStringLiteral(" sec");
    if (count > 3599)
        return AtMostDecimals(double(count) / 3600.0, 2) + QStringLiteral(" hr");
    return AtMostDecimals(double(count) / 60.0, 2) + QStringLiteral(" min");
}

quint64 Counter(const QVariant& value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt ||
        value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toULongLong();
    return quint64(qint64(std::trunc(Number(value))));
}

std::shared_ptr<meters::Meter> RequireMeter(const MeterData& reading)
{
    auto meter = reading.Meter();
    if (!meter)
        throw core::NilObjectException(QStringLiteral("No meter numbered %1").arg(reading.MeterNumber));
    return meter;
}

const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The zTower pin names, scaling and units belong to the zTower meter kind; no meter kind offers
// them yet, so the texts take the forms of a meter without substitutions.
constexpr bool kMetersHaveSubstitutions = false;

}  // namespace

QString MeterData::HumanValue(const QString& key, const QString& fallback) const
{
    try {
        const QVariant value = Value(key);
        if (IsOwnTextKey(key))
            return OwnText(value);
        if (IsAny(key, {"Meter Number", "Address"}))
            return Whole(value);
        if (IsAny(key, {"Meter Date", "Local Date", "Computer Date"})) {
            QDateTime date = DateOf(value);
            const auto meter = RequireMeter(*this);
            const auto zone = storage::TimezoneInfo::CreateTZI(date, meter->MtrClkTimezone());
            date = core::DateExtensions::AtGMTOffset(date, zone.gmtOffset);
            return core::DateExtensions::HumanDateTime(core::Date::FromDateTime(date), true) + QStringLiteral(" ") +
                   zone.zoneUTCoffsetTxt;
        }
        if (Is(key, "Meter Day of Week"))
            return DayOfWeek >= 1 && DayOfWeek <= 7 ? QString::fromLatin1(kDayNames[DayOfWeek - 1]) : QString();
        if (IsEnergyKey(key))
            return DoubleToString(Number(value), ReturnKilowattFormatting());
        if (InFamily(key, "Voltage ", "", 3) || Is(key, "Current 1 (Amps 1)") || Is(key, "Current 2 (Amps 2)") ||
            Is(key, "Current 3 (Amps 3)"))
            return AtMostDecimals(Number(value), 2);
        if (Is(key, "Frequency (Hz)"))
            return DoubleToString(Number(value), QStringLiteral("0.00"));
        if (IsAny(key, {"Power 1 (Watts 1)", "Power 2 (Watts 2)", "Power 3 (Watts 3)", "Total Power (Watts)",
                        "Total Net Watts", "Max Demand", "CT Ratio", "Reactive Power L1 (VARs)", "Reactive Power L2",
                        "Reactive Power L3", "Total Reactive Power", "Decimal Places", "Settable Pulse Output Ratio"}))
            return AtMostDecimals(Number(value), 2);
        if (InFamily(key, "Pulse Input State ", "", 3))
            return core::BooleanExtensions::ToStringOpenClosed(Truth(value));
        if (InFamily(key, "Current Direction L", "", 3))
            return core::BooleanExtensions::ToStringForwardReverse(Truth(value));
        if (IsAny(key, {"Output 1", "Output 2"}))
            return core::BooleanExtensions::ToStringOnOff(Truth(value));
        if (Is(key, "Auto Reset Max Demand"))
            return AutoResetMaxDemandToString();
        if (Is(key, "Max Demand Period"))
            return MaxDemandPeriodToString();
        if (PulseInput(key, {"Count", "Resettable Count"}))
            return FormatNumber(std::trunc(Number(value)));
        if (PulseInput(key, {"Ratio"}))
            return FormatNumber(std::trunc(Number(value))) + QStringLiteral(":1");
        if (const int n = PulseInput(key, {"Value", "Resettable Amount"}))
            return FormatNumber(Number(value)) + QStringLiteral(" ") +
                   MeterFacts::PulseSettings(*RequireMeter(*this), n).InputUnit;
        if (const int n = PulseInput(key, {"Converted", "Resettable Converted"}))
            return FormatNumber(Number(value)) + QStringLiteral(" ") +
                   MeterFacts::PulseSettings(*RequireMeter(*this), n).OutputUnit;
        if (InFamily(key, "Analog Input ", "", 8) || InFamily(key, "Din[", "] Resettable count", 4) ||
            InFamily(key, "Din[", "] Lifetime count", 4)) {
            RequireMeter(*this);
            if (!kMetersHaveSubstitutions)
                return fallback;
        }
        if (InFamily(key, "Digital Input ", "", 4) || InFamily(key, "Digital Output ", "", 4))
            return Whole(value);
        if (IsMillisecondKey(key) || Is(key, "Lifetime"))
            return MsecToTime(Counter(value));
        if (IsSecondKey(key))
            return SecToTime(Counter(value));
        return OwnText(value);
    } catch (const std::exception&) {
        return fallback;
    }
}

QStringList MeterData::ExportableValues(const QString& key, const QString& fallback) const
{
    if (setValues) {
        const auto it = setValues->constFind(key.toLower());
        if (it != setValues->cend()) {
            const QVariant assigned = it.value();
            const QVariantList elements =
                assigned.typeId() == QMetaType::QVariantList ? assigned.toList() : QVariantList{assigned};
            QStringList cells;
            for (const QVariant& element : elements) {
                if (IsNumberKind(element)) {
                    const double v = element.toDouble();
                    cells << AtMostDecimals(v, std::abs(v) > 0 && std::abs(v) < 1 ? 4 : 2);
                } else if (element.typeId() == QMetaType::QDateTime) {
                    const QDateTime date = element.toDateTime();
                    cells << (date.time() == QTime(0, 0) ? date.toString(QStringLiteral("yyyy-MM-dd"))
                                                         : date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                } else {
                    cells << OwnText(element);
                }
            }
            return cells;
        }
    }

    QVariant value;
    try {
        value = Value(key);
    } catch (const KeyNotFoundException&) {
        return {fallback};
    }

    if (IsOwnTextKey(key))
        return {OwnText(value)};
    if (IsAny(key, {"Meter Number", "Address"}))
        return {Whole(value)};
    if (IsAny(key, {"Meter Date", "Local Date", "Computer Date"}))
        return {core::DateExtensions::SQLDateTimeWithOffset(DateOf(value))};
    if (Is(key, "Meter Day of Week"))
        return {QString::number(DayOfWeek)};
    if (IsAny(key, {"Meter Date (Localized)", "Local Date (Localized)", "Computer Date (Localized)"}))
        return {DateOf(value).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    if (IsEnergyKey(key))
        return {DoubleToString(Number(value), ReturnKilowattFormatting())};
    if (InFamily(key, "Voltage ", "", 3) || Is(key, "Frequency (Hz)"))
        return {DoubleToString(Number(value), QStringLiteral("0.00"))};
    if (IsAny(key, {"Power 1 (Watts 1)", "Power 2 (Watts 2)", "Power 3 (Watts 3)", "Current 1 (Amps 1)",
                    "Current 2 (Amps 2)", "Current 3 (Amps 3)"}))
        return {AtMostDecimals(Number(value), 2)};
    if (IsAny(key, {"Total Power (Watts)", "Total Net Watts", "Max Demand", "CT Ratio", "Reactive Power L1 (VARs)",
                    "Reactive Power L2", "Reactive Power L3", "Total Reactive Power", "Decimal Places",
                    "Settable Pulse Output Ratio"}))
        return {DoubleToString(Number(value))};
    if (InFamily(key, "Pulse Input State ", "", 3))
        return {core::BooleanExtensions::ToStringOpenClosed(Truth(value))};
    if (InFamily(key, "Current Direction L", "", 3))
        return {core::BooleanExtensions::ToStringForwardReverse(Truth(value))};
    if (IsAny(key, {"Output 1", "Output 2"}))
        return {core::BooleanExtensions::ToStringOnOff(Truth(value))};
    if (Is(key, "Auto Reset Max Demand"))
        return {AutoResetMaxDemandToString()};
    if (Is(key, "Max Demand Period"))
        return {MaxDemandPeriodToString()};
    if (PulseInput(key, {"Count", "Resettable Count"}))
        return {Whole(value)};
    if (PulseInput(key, {"Ratio"}))
        return {Whole(value) + QStringLiteral(":1")};
    if (const int n = PulseInput(key, {"Value", "Resettable Amount"}))
        return {DoubleToString(Number(value), QStringLiteral("-0.00")) + QStringLiteral(" ") +
                MeterFacts::PulseSettings(*RequireMeter(*this), n).InputUnit};
    if (const int n = PulseInput(key, {"Converted", "Resettable Converted"}))
        return {DoubleToString(Number(value), QStringLiteral("-0.00")) + QStringLiteral(" ") +
                MeterFacts::PulseSettings(*RequireMeter(*this), n).OutputUnit};
    if (InFamily(key, "Analog Input ", "", 8)) {
        RequireMeter(*this);
        return {AtMostDecimals(Number(value), 5)};  // a meter without substitutions: the value itself
    }
    if (InFamily(key, "Din[", "] Lifetime count", 4)) {
        RequireMeter(*this);
        return {Whole(value)};
    }
    if (InFamily(key, "Digital Input ", "", 4) || InFamily(key, "Digital Output ", "", 4) || IsMillisecondKey(key) ||
        IsSecondKey(key) || InFamily(key, "Din[", "] Resettable count", 4) || Is(key, "Lifetime"))
        return {Whole(value)};
    return {OwnText(value)};
}

}  // namespace lumo::readings
