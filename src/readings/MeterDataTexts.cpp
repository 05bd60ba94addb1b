// Human-readable and export texts of a reading's values by display key.
#include "readings/MeterData.h"

#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "core/util/IntegerExtensions.h"
#include "core/util/NumberPattern.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "meters/Meter.h"
#include "meters/MeterPulseSettings.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterFacts.h"
#include "readings/PinSubstitutions.h"
#include "readings/ReadingKeys.h"
#include "storage/TimezoneInfo.h"
#include "ztower/ZTower.h"

#include <cmath>

namespace lumo::readings {

namespace {

using core::DoubleExtensions::DoubleToString;
using ReadingKeys::KeyId;
using ReadingKeys::KeyInfo;

// A plain pattern: "." and "," whatever the user's settings.
QString Plain(double value, const QString& pattern)
{
    return core::NumberPattern::Format(value, pattern, core::NumberPattern::SeparatorMode::Fixed);
}

// At most `decimals` decimals in the user's number format, no grouping: a text for people.
QString AtMostDecimals(double value, int decimals)
{
    // The minus sign on the count is what asks for at most that many decimals, so a whole number
    // is written without trailing zeros.
    return core::StringUtils::DoubleToString(value, -decimals, false);
}

// The same with "." whatever the user's settings: a cell of a file, which reads the same on
// every computer.
QString AtMostDecimalsInFile(double value, int decimals)
{
    return core::StringUtils::DoubleToString(value, -decimals, false, core::NumberPattern::SeparatorMode::Fixed);
}

// Bool is left out on purpose: Number accepts it in a test of its own, while ExportableValues
// relies on a false answer here to write an assigned bool as True or False instead of as a number.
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

// The value as a number. The empty value (a reading whose meter is not loaded) is no number:
// its text is the caller's fallback rather than an invented 0.
double Number(const QVariant& value)
{
    // Without this test an empty value would reach the text parse below as an empty string and be
    // reported as text that is no number.
    if (!value.isValid() || value.isNull())
        throw core::NilObjectException(QStringLiteral("No value"));
    if (IsNumberKind(value) || value.typeId() == QMetaType::Bool)
        return value.toDouble();
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    if (!ok)
        throw core::TypeMismatchException(QStringLiteral("Not a number: %1").arg(value.toString()));
    return number;
}

// The value as a whole number in plain digits (no grouping), cut toward zero; 64-bit counters
// keep every digit.
QString Whole(const QVariant& value)
{
    // Integer kinds are written directly because a double holds whole numbers exactly only up to
    // 2^53: 9007199254740993 would come out ending in 992.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt)
        return QString::number(value.toULongLong());
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return QString::number(value.toLongLong());
    // Everything else passes through Number, so text is parsed and an empty value throws. The
    // fraction is dropped, not rounded: -2.7 gives "-2".
    return QString::number(qint64(std::trunc(Number(value))));
}

// Any number but zero counts as true. Text must parse as a number, so an assigned text "True"
// throws and the caller's fallback is used; the 0.0 that a failed lookup returns reads as false.
bool Truth(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return Number(value) != 0.0;
}

// LookUpIfAnswered gives 0.0 when a lookup fails. That is no QDateTime, so it ends here as an
// exception, and then as the caller's fallback, rather than as an invented date.
QDateTime DateOf(const QVariant& value)
{
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        throw core::TypeMismatchException(QStringLiteral("Not a date"));
    return value.toDateTime();
}

quint64 Counter(const QVariant& value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt ||
        value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toULongLong();
    // The step through qint64 gives a negative number a defined result: -1.5 is cut to -1 and
    // wraps to 2^64 - 1, where a direct conversion from double to unsigned would be undefined.
    return quint64(qint64(std::trunc(Number(value))));
}

// The own text form of a value without a rule of its own.
QString OwnText(const QVariant& value)
{
    switch (value.typeId()) {
    // The empty value of a reading whose meter is not loaded becomes empty text here and not the
    // caller's fallback, because nothing throws on this path.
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

// Turns a missing meter into an exception, which the catch blocks of HumanValue and
// ExportableValue turn into the fallback. Used as a temporary, the returned pointer holds the
// meter until the end of the full expression, so keep no reference into the meter beyond it.
std::shared_ptr<meters::Meter> RequireMeter(const MeterData& reading)
{
    auto meter = reading.Meter();
    if (!meter)
        throw core::NilObjectException(QStringLiteral("No meter numbered %1").arg(reading.MeterNumber));
    return meter;
}

// For the listing, which cannot show a pin without its format and units. ExportCell calls
// SubstitutionsFor itself instead, because it can still write the bare number when there are no
// pin names.
std::shared_ptr<const PinSubstitutions> RequireSubstitutions(const MeterData& reading)
{
    auto substitutions = SubstitutionsFor(*RequireMeter(reading));
    if (!substitutions)
        throw core::NilObjectException(QStringLiteral("No pin names for meter %1").arg(reading.MeterNumber));
    return substitutions;
}

// Indexed by DayOfWeek - 1, so day 1 is Sunday and the order of the names must stay as it is.
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// The keys whose number of decimals follows ReturnKilowattFormatting. Both text methods ask this
// after their switch, so an energy key absent from this list, and without a case of its own, would
// be written by OwnText.
bool IsEnergy(KeyId id)
{
    switch (id) {
    case KeyId::TotalKwh:
    case KeyId::ForwardKwh:
    case KeyId::ReverseKwh:
    case KeyId::NetKwh:
    case KeyId::TotalKwhTariff:
    case KeyId::ReverseKwhTariff:
    case KeyId::ReactiveKwh:
    case KeyId::TotalKwhLine:
    case KeyId::ReverseKwhLine:
    case KeyId::ResettableTotalKwh:
    case KeyId::ResettableReverseKwh:
        return true;
    default:
        return false;
    }
}

// Pulse keys with a rule of their own belong to inputs 1 to 3 ("Pulse 4 Count" has none).
bool IsPulseInput(const KeyInfo& info)
{
    // PulseNumber still answers input 4, so its count and ratio do reach the text methods; a false
    // answer here makes them leave the switch and end in OwnText.
    return info.Index >= 1 && info.Index <= 3;
}

} // namespace

// Looks the value up once and then picks the text by the key's id, not by the kind of the value.
// An assigned value passes through the same rule, so text assigned to a voltage key that is no
// number gives the fallback.
QString MeterData::HumanValue(const QString& key, const QString& fallback) const
{
    try {
        const KeyInfo* info = ReadingKeys::Find(key);
        // A key no rule answers gives the fallback, as its KeyNotFoundException would below.
        const std::optional<QVariant> answered = LookUpIfAnswered(key, info);
        if (!answered)
            return fallback;
        const QVariant& value = *answered;
        // A key outside the catalogue gets this far with an assigned value, with the 0.0 that a
        // zTower reading gives for it, or with the empty value of a meter that is not loaded.
        if (!info)
            return OwnText(value);
        const int n = info->Index;
        switch (info->Id) {
        case KeyId::MeterName:
        case KeyId::Firmware:
        case KeyId::Model:
        case KeyId::PowerFactor:
            return OwnText(value);
        case KeyId::MeterNumber:
        case KeyId::Address:
            return Whole(value);
        case KeyId::MeterDate:
        case KeyId::LocalDate:
        case KeyId::ComputerDate: {
            const QDateTime looked = DateOf(value);
            // One zone object, made for the looked-up date, supplies both the offset that moves
            // the clock and the text behind it, so the two agree. All three date keys are shown on
            // the meter's clock, the local and computer dates included, and need a loaded meter.
            const auto zone = storage::TimezoneInfo::CreateTZI(looked, RequireMeter(*this)->MtrClkTimezone());
            const QDateTime date = core::DateExtensions::AtGMTOffset(looked, zone.gmtOffset);
            return core::DateExtensions::HumanDateTime(core::Date::FromDateTime(date), true) +
                   QStringLiteral(" ") + zone.zoneUTCoffsetTxt;
        }
        // The name comes from the field DayOfWeek, not from the looked-up value, so an assigned
        // value does not change it. 1 gives "Sunday"; 0 or 8 gives empty text, which DisplayPairs
        // leaves out of the listing.
        case KeyId::MeterDayOfWeek:
            return DayOfWeek >= 1 && DayOfWeek <= 7 ? QString::fromLatin1(kDayNames[DayOfWeek - 1])
                                                    : QString();
        case KeyId::Voltage:
        case KeyId::Current:
        case KeyId::Power:
        case KeyId::TotalPower:
        case KeyId::TotalNetWatts:
        case KeyId::MaxDemand:
        case KeyId::CTRatio:
        case KeyId::ReactivePower:
        case KeyId::TotalReactivePower:
        case KeyId::DecimalPlaces:
        case KeyId::PulseOutputRatio:
            return AtMostDecimals(Number(value), 2);
        case KeyId::Frequency:
            return Plain(Number(value), QStringLiteral("0.00"));
        case KeyId::PulseInputState:
            return core::BooleanExtensions::ToStringOpenClosed(Truth(value));
        case KeyId::CurrentDirection:
            return core::BooleanExtensions::ToStringForwardReverse(Truth(value));
        case KeyId::Output:
            return core::BooleanExtensions::ToStringOnOff(Truth(value));
        // This text and the next come from the reading's own fields. The looked-up value only
        // decides whether the key is answered: a v.3 reading has no auto reset key and has already
        // returned the fallback.
        case KeyId::AutoResetMaxDemand:
            return AutoResetMaxDemandToString();
        case KeyId::MaxDemandPeriod:
            return MaxDemandPeriodToString();
        case KeyId::PulseCount:
        case KeyId::PulseResettableCount:
            // Cutting the fraction first makes FormatNumber take its pattern without decimals, so
            // a count of 1234.9 is shown as 1234 with the user's grouping.
            if (IsPulseInput(*info))
                return FormatNumber(std::trunc(Number(value)));
            break;
        case KeyId::PulseRatio:
            if (IsPulseInput(*info))
                return FormatNumber(std::trunc(Number(value))) + QStringLiteral(":1");
            break;
        case KeyId::PulseValue:
        case KeyId::PulseResettableAmount:
            // The unit comes from the meter's settings of input n, so an amount is never shown
            // bare: without the meter the whole text is the fallback.
            return FormatNumber(Number(value)) + QStringLiteral(" ") +
                   MeterFacts::PulseSettings(*RequireMeter(*this), n).InputUnit;
        case KeyId::PulseConverted:
        case KeyId::PulseResettableConverted:
            return FormatNumber(Number(value)) + QStringLiteral(" ") +
                   MeterFacts::PulseSettings(*RequireMeter(*this), n).OutputUnit;
        case KeyId::AnalogInput: {
            const auto pins = RequireSubstitutions(*this);
            const double raw = Number(value);
            // The raw value goes in twice: as a share of kAnalogInputFullScale (half of full scale
            // passes 0.5) and as a whole number cut toward zero. The cast through qint64 keeps a
            // negative raw value from being an undefined conversion to unsigned.
            return pins->FormattedForKey(key, raw / kAnalogInputFullScale, quint32(qint64(std::trunc(raw))), -999,
                                         core::NumberPattern::SeparatorMode::Locale) +
                   QStringLiteral(" ") + pins->UnitsForKey(key);
        }
        case KeyId::DinResettableCount:
        case KeyId::DinLifetimeCount: {
            const auto pins = RequireSubstitutions(*this);
            // The count is passed as a double, which is exact up to 2^53; there are no raw bits to
            // hand over, hence the 0.
            return pins->FormattedForKey(key, double(Counter(value)), 0, -999,
                                         core::NumberPattern::SeparatorMode::Locale) +
                   QStringLiteral(" ") +
                   pins->UnitsForKey(key);
        }
        case KeyId::DigitalInput:
        case KeyId::DigitalOutput:
            return Whole(value);
        // These values are in milliseconds and the two totals below in seconds, as the fields read
        // by ZTowerValue are. With the wrong converter a duration would be off by a factor of
        // 1000.
        case KeyId::DinAtCurrentLevel:
        case KeyId::DinPreviousHigh:
        case KeyId::DinPreviousLow:
        case KeyId::Lifetime:
            return ztower::ZTower::MsecToTime(Counter(value));
        case KeyId::DinTotalHigh:
        case KeyId::DinTotalLow:
            return ztower::ZTower::SecToTime(Counter(value));
        default:
            break;
        }
        // Reached by the energy keys, which have no case above, and by pulse keys that left the
        // switch because their input has no rule.
        if (IsEnergy(info->Id))
            return Plain(Number(value), ReturnKilowattFormatting());
        return OwnText(value);
    } catch (const std::exception&) {
        // Covers text that is no number, a value that is no date, and a meter or pin names that
        // are not there.
        return fallback;
    }
}

// The one cell of a looked-up value; throws when the value cannot be written by its key's rule.
QString MeterData::ExportCell(const QString& key, const KeyInfo* info, const QVariant& value) const
{
    if (!info)
        return OwnText(value);
    const int n = info->Index;
    switch (info->Id) {
    case KeyId::MeterName:
    case KeyId::Firmware:
    case KeyId::Model:
    case KeyId::PowerFactor:
        return OwnText(value);
    case KeyId::MeterNumber:
    case KeyId::Address:
        return Whole(value);
    case KeyId::MeterDate:
    case KeyId::LocalDate:
    case KeyId::ComputerDate:
        // The date keeps the offset it was looked up with and the text states that offset, whereas
        // HumanValue first moves it to the meter's clock.
        return core::DateExtensions::SQLDateTimeWithOffset(DateOf(value));
    case KeyId::MeterDayOfWeek:
        return Plain(double(DayOfWeek), QStringLiteral("0"));
    case KeyId::MeterDateLocalized:
    case KeyId::LocalDateLocalized:
    case KeyId::ComputerDateLocalized:
        // LocalizedDate has already put the date on the meter's clock when the meter is loaded.
        // The column title from TranslateExportableKey carries the zone's offset, so the cell need
        // not.
        return core::DateExtensions::SQLDateTimeText(DateOf(value));
    case KeyId::Voltage:
    case KeyId::Frequency:
        // A fixed pattern, so 230 is written "230.00"; power and current below drop needless zeros
        // and give "230".
        return Plain(Number(value), QStringLiteral("0.00"));
    case KeyId::Power:
    case KeyId::Current:
        return AtMostDecimalsInFile(Number(value), 2);
    case KeyId::TotalPower:
    case KeyId::TotalNetWatts:
    case KeyId::MaxDemand:
    case KeyId::CTRatio:
    case KeyId::ReactivePower:
    case KeyId::TotalReactivePower:
    case KeyId::DecimalPlaces:
    case KeyId::PulseOutputRatio:
        return DoubleToString(Number(value));
    case KeyId::PulseInputState:
        return core::BooleanExtensions::ToStringOpenClosed(Truth(value));
    case KeyId::CurrentDirection:
        return core::BooleanExtensions::ToStringForwardReverse(Truth(value));
    case KeyId::Output:
        return core::BooleanExtensions::ToStringOnOff(Truth(value));
    case KeyId::AutoResetMaxDemand:
        return AutoResetMaxDemandToString();
    case KeyId::MaxDemandPeriod:
        return MaxDemandPeriodToString();
    case KeyId::PulseCount:
    // No grouping here, unlike in HumanValue: 1234567 stays "1234567", so that a program reading
    // the file sees one number.
    case KeyId::PulseResettableCount:
        if (IsPulseInput(*info))
            return Whole(value);
        break;
    case KeyId::PulseRatio:
        if (IsPulseInput(*info))
            return Whole(value) + QStringLiteral(":1");
        break;
    case KeyId::PulseValue:
    case KeyId::PulseResettableAmount:
        return Plain(Number(value), QStringLiteral("-0.00")) + QStringLiteral(" ") +
               MeterFacts::PulseSettings(*RequireMeter(*this), n).InputUnit;
    case KeyId::PulseConverted:
    case KeyId::PulseResettableConverted:
        return Plain(Number(value), QStringLiteral("-0.00")) + QStringLiteral(" ") +
               MeterFacts::PulseSettings(*RequireMeter(*this), n).OutputUnit;
    case KeyId::AnalogInput: {
        const double raw = Number(value);
        // Without pin names the raw number is written, not the fallback; only a missing meter
        // throws. No unit is added in either case.
        if (const auto pins = SubstitutionsFor(*RequireMeter(*this)))
            return pins->FormattedForKey(key, raw / kAnalogInputFullScale, quint32(qint64(std::trunc(raw))), -5,
                                         core::NumberPattern::SeparatorMode::Fixed);
        return AtMostDecimalsInFile(raw, 5);
    }
    case KeyId::DinLifetimeCount: {
        if (const auto pins = SubstitutionsFor(*RequireMeter(*this)))
            return pins->FormattedForKey(key, double(Counter(value)), 0, -999,
                                         core::NumberPattern::SeparatorMode::Fixed);
        return Whole(value);
    }
    case KeyId::DigitalInput:
    case KeyId::DigitalOutput:
    case KeyId::DinAtCurrentLevel:
    case KeyId::DinPreviousHigh:
    case KeyId::DinPreviousLow:
    case KeyId::DinTotalHigh:
    case KeyId::DinTotalLow:
    case KeyId::DinResettableCount:
    case KeyId::Lifetime:
        // Durations stay plain numbers in their stored unit, milliseconds or seconds, where
        // HumanValue turns them into a time text.
        return Whole(value);
    default:
        break;
    }
    if (IsEnergy(info->Id))
        return Plain(Number(value), ReturnKilowattFormatting());
    return OwnText(value);
}

QStringList MeterData::ExportableValues(const QString& key, const QString& fallback) const
{
    return ExportableValues(Resolve(key), fallback);
}

// An assigned value wins over the computed one and may give several cells; without one there is
// exactly one cell. CreateCSVRow appends whatever comes back, so a list widens the row by its
// length.
QStringList MeterData::ExportableValues(const ResolvedKey& resolved, const QString& fallback) const
{
    const QString& key = resolved.Text;
    const QVariant* assigned = AssignedValue(key);
    // What is assigned under a plain date key (a summary's label or results) shows under its
    // localized key too: a date as that key shows it, on the meter's clock; anything else as it is.
    if (const QString plain = assigned ? key : GeneralizeKey(key); plain != key)
        if (const QVariant* general = AssignedValue(plain); general && general->typeId() != QMetaType::QDateTime)
            assigned = general;
    if (assigned) {
        // A single value is wrapped in a list of one so that the loop serves both cases. An
        // assigned empty list gives no cell at all, not even the fallback.
        const QVariantList elements =
            assigned->typeId() == QMetaType::QVariantList ? assigned->toList() : QVariantList{*assigned};
        QStringList cells;
        for (const QVariant& element : elements) {
            if (IsNumberKind(element)) {
                const double v = element.toDouble();
                // Values between -1 and 1, zero excepted, keep up to four decimals: 0.0042 would
                // vanish with two. 12.5 and 0 take the limit of two.
                cells << AtMostDecimalsInFile(v, std::abs(v) > 0 && std::abs(v) < 1 ? 4 : 2);
            } else if (element.typeId() == QMetaType::QDateTime) {
                const QDateTime date = element.toDateTime();
                // A time of exactly midnight is taken to mean a whole day, so only the date is
                // written; any other time is written down to the second.
                cells << (date.time() == QTime(0, 0) ? date.toString(QStringLiteral("yyyy-MM-dd"))
                                                     : date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            } else {
                cells << OwnText(element);
            }
        }
        return cells;
    }

    return {ExportableValue(resolved, fallback)};
}

QString MeterData::ExportableValue(const ResolvedKey& key, const QString& fallback) const
{
    // A key that no rule answers, and a value that its key's rule cannot write (a pulse amount or
    // zTower pin of a reading whose meter is no longer loaded), both give the fallback cell: an
    // export writes an empty cell and goes on with the next.
    try {
        return ExportCell(key.Text, key.Info, LookUp(key.Text, key.Info));
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace lumo::readings
