// The reading's values by display key and the small text helpers of the key catalogue.
#include "readings/MeterData.h"

#include "core/util/NumberPattern.h"
#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterModel.h"
#include "meters/MeterPulseSettings.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterFacts.h"
#include "readings/PulseValues.h"
#include "core/util/DateExtensions.h"
#include "readings/ReadingKeys.h"
#include "storage/TimezoneInfo.h"

#include <QDebug>

#include <cmath>

namespace lumo::readings {

namespace {

using ReadingKeys::KeyId;
using ReadingKeys::KeyInfo;

// Counts from 1, as the keys do: with 8 values, 1 to 8 are good, and 0 or 9 throws.
// LookUpIfAnswered turns that exception into 0.0, so a pin the reading does not hold reads as
// zero. Testing n < 1 first keeps a negative n out of the unsigned cast.
template <typename T> const T& Element(const std::vector<T>& values, int n)
{
    if (n < 1 || std::size_t(n) > values.size())
        throw core::OutOfBoundsException(QStringLiteral("Element %1 of %2").arg(n).arg(values.size()));
    return values[std::size_t(n - 1)];
}

// Element n (1-based) of a field that holds inputs or lines 1, 2, 3 (and 4).
template <typename T> T Nth(std::initializer_list<T> values, int n)
{
    // n must lie between 1 and the length of the list; the method relies on the catalogue's Index
    // for that. The element is returned by value because the list lives only for the duration of
    // the call.
    return *(values.begin() + (n - 1));
}

// A copy of `date` on the computer's clock as it read at that moment (its zone's offset then).
QDateTime AtComputerOffset(const QDateTime& date)
{
    // The offset is asked for at the reading's own moment, so a summer date gets the summer offset
    // even in winter. The result is the same instant with a fixed offset.
    return date.toOffsetFromUtc(date.toLocalTime().offsetFromUtc());
}

// The exception does not leave Value: LookUpIfAnswered catches it, logs the key and returns 0.0.
std::shared_ptr<meters::Meter> RequireMeter(const MeterData& reading)
{
    auto meter = reading.Meter();
    if (!meter)
        throw core::NilObjectException(QStringLiteral("No meter numbered %1").arg(reading.MeterNumber));
    return meter;
}

QString ModelName(qint64 model)
{
    const auto row = meters::MeterModel::ReturnModel(model);
    return row ? row->Name() : QStringLiteral("Model=nil");
}

QString TrueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// A line that runs in reverse counts as negative: 5.0 with forward false gives -5.0.
double Signed(double value, bool forward)
{
    return forward ? value : -value;
}

qint64 Signed(qint64 value, bool forward)
{
    return forward ? value : qint64(0) - value;
}

} // namespace

// ---- lookup frame --------------------------------------------------------------------------

QVariant MeterData::Value(const QString& key) const
{
    // Throws KeyNotFoundException for a key that nothing answers; any other failure gives 0.0.
    // Callers that expect unanswered keys can use LookUpIfAnswered and avoid the exception.
    return LookUp(key, ReadingKeys::Find(key));
}

// Takes nothing from a reading, so a caller who walks many readings can resolve each key once,
// reuse the result for all of them and spare the catalogue search.
MeterData::ResolvedKey MeterData::Resolve(const QString& key)
{
    return {key, ReadingKeys::Find(key)};
}

QVariant MeterData::Value(const ResolvedKey& key) const
{
    return LookUp(key.Text, key.Info);
}

QVariant MeterData::LookUp(const QString& key, const ReadingKeys::KeyInfo* info) const
{
    // An optional that holds an empty QVariant is still an answer and is returned; only an
    // optional without a value leads to the exception.
    if (auto value = LookUpIfAnswered(key, info))
        return *std::move(value);
    throw KeyNotFoundException(QStringLiteral("MeterData.Value key not found: ") + key +
                               QStringLiteral(". IsV3=") + TrueFalse(IsV3()) + QStringLiteral(", IsV4=") +
                               TrueFalse(IsV4()) + QStringLiteral(", IsV5=") + TrueFalse(IsV5()) +
                               QStringLiteral(", IsZTower=") + TrueFalse(IsZTower()) + QStringLiteral("."));
}

// Asks in a fixed order: values assigned by SetValue, then the zTower keys or the meters' chain.
// No value in the result means that no rule knows the key, which is different from an empty
// QVariant (meter not loaded) and from 0.0 (the rule failed).
std::optional<QVariant> MeterData::LookUpIfAnswered(const QString& key, const ReadingKeys::KeyInfo* info) const
{
    try {
        // Assigned values come first so that they hide the reading's own value for the same key.
        // The key is folded just as SetValue folds it, or the entry would not be found.
        if (setValues) {
            const auto it = setValues->constFind(ReadingKeys::Folded(key));
            if (it != setValues->cend())
                return it.value();
        }
        // A zTower reading answers every key: one outside the catalogue gives 0.0, so Value does
        // not report it as unknown.
        if (IsZTower())
            return info ? ZTowerValue(key, *info) : QVariant(0.0);
        return MeterChainValue(key, info);
    } catch (const KeyNotFoundException&) {
        // This handler must stay ahead of the general one, which would turn an unknown key from a
        // nested Value call, such as the one in LocalizedDate, into 0.0.
        throw;
    } catch (const std::exception&) {
        // Reached when a rule knows the key but fails, for example on a missing meter or an
        // element beyond the end of its list. The 0.0 counts as an answer, so LookUp does not
        // throw.
        qDebug().noquote() << QStringLiteral("MeterData.Value key not found: ") + key +
                                  QStringLiteral(". Returned 0.0");
        return QVariant(0.0);
    }
}

void MeterData::SetValue(const QString& key, const QVariant& value)
{
    // The container is made at the first assignment, and its mere presence matters: from then on
    // NumberValue and ComputerDateValue give nothing for this reading, whatever the key, and their
    // callers must use Value.
    if (!setValues)
        setValues.emplace();
    setValues->insert(ReadingKeys::Folded(key), value);
}

// Null means that nothing was assigned; an assigned empty value gives a pointer to an empty
// QVariant. The pointer leads into the reading's own container, so use it before SetValue is
// called again.
const QVariant* MeterData::AssignedValue(const QString& key) const
{
    if (!setValues)
        return nullptr;
    const auto it = setValues->constFind(ReadingKeys::Folded(key));
    return it == setValues->cend() ? nullptr : &it.value();
}

// The three "(Localized)" keys: the plain key's date on the meter's clock, in the offset its zone
// had at that moment (a summer reading keeps its summer time when looked at in winter).
QVariant MeterData::LocalizedDate(const QString& key) const
{
    // Going through Value with the plain key means that a date assigned to that key is localized
    // as well. The plain key is not a localized one, so the nested lookup does not come back here.
    const QVariant plain = Value(GeneralizeKey(key));
    const bool isDate = plain.typeId() == QMetaType::QDateTime;
    // Only an empty value of a zTower reading passes this test without being a date; it is
    // returned as it is when there is no meter and throws further down when there is one.
    // LookUpIfAnswered turns the exceptions into 0.0.
    if (!isDate && (plain.isValid() || !IsZTower()))
        throw core::TypeMismatchException(QStringLiteral("%1 gave no date").arg(key));
    const auto meter = Meter();
    // Without the meter no zone is known, so the date keeps the offset it came with.
    if (!meter)
        return plain;
    if (!isDate)
        throw core::NilObjectException(QStringLiteral("%1 gave no date").arg(key));
    const QDateTime date = plain.toDateTime();
    return core::DateExtensions::AtGMTOffset(date, meter->GMTOffsetAtDate(date));
}

// ---- zTower keys ---------------------------------------------------------------------------

QVariant MeterData::ZTowerValue(const QString& key, const ReadingKeys::KeyInfo& info) const
{
    // The casts below fix the kind of each QVariant. Counters go out as unsigned 64-bit, which
    // lets the text methods write every digit without passing through double.
    const int n = info.Index;
    switch (info.Id) {
    case KeyId::Address:
        // The address is the reading's own number and needs no meter, whereas the meter number key
        // below asks the loaded meter and fails without it.
        return QVariant(qint64(MeterNumber));
    case KeyId::ComputerDate:
        return QVariant(QDateTime(ComputerDate));
    case KeyId::AnalogInput:
        return QVariant(Element(Ain, n));
    case KeyId::DigitalInput:
        return QVariant(uint(Element(Din, n)));
    case KeyId::DinAtCurrentLevel:
        return QVariant(qulonglong(Element(DinCurrentLevelMSec, n)));
    case KeyId::DinPreviousHigh:
        return QVariant(qulonglong(Element(DinPreviousHiMs, n)));
    case KeyId::DinPreviousLow:
        return QVariant(qulonglong(Element(DinPreviousLoMs, n)));
    case KeyId::DinTotalHigh:
        return QVariant(qulonglong(Element(DinTotalHiSec, n)));
    case KeyId::DinTotalLow:
        return QVariant(qulonglong(Element(DinTotalLoSec, n)));
    case KeyId::DinResettableCount:
        return QVariant(qulonglong(Element(DinResettablePulseCount, n)));
    case KeyId::DinLifetimeCount:
        return QVariant(qulonglong(Element(DinLifetimePulseCount, n)));
    case KeyId::DigitalOutput:
        return QVariant(uint(Element(Dout, n)));
    case KeyId::Lifetime:
        return QVariant(qulonglong(LifetimeMSec));
    case KeyId::LocalDate:
        return QVariant(AtComputerOffset(MeterDate));
    case KeyId::MeterDate:
        // Given as stored; StoredValue, by contrast, moves the same key of a meter reading to the
        // meter's offset.
        return QVariant(QDateTime(MeterDate));
    case KeyId::MeterDayOfWeek:
        return QVariant(qint64(DayOfWeek));
    case KeyId::MeterName:
        return QVariant(RequireMeter(*this)->Name());
    case KeyId::MeterNumber:
        return QVariant(qint64(RequireMeter(*this)->Number()));
    case KeyId::Model:
        return QVariant(ModelName(MeterModel));
    case KeyId::MeterDateLocalized:
    case KeyId::LocalDateLocalized:
    case KeyId::ComputerDateLocalized:
        return LocalizedDate(key);
    default:
        return QVariant(0.0); // a key of the meters, not of the device: no log line
    }
}

// ---- meters' chain -------------------------------------------------------------------------

namespace {

// The flag in front says which of the two numbers counts. Whole numbers stay in qint64 and so keep
// digits that a double would lose above 2^53.
MeterData::NumericValue Whole(qint64 value)
{
    return {true, value, 0};
}

MeterData::NumericValue Real(double value)
{
    return {false, 0, value};
}

} // namespace

// The keys that only v.4 and v.5 readings answer; currents and powers signed by the direction
// of their line.
std::optional<QVariant> MeterData::InstantaneousValue(const ReadingKeys::KeyInfo& info) const
{
    // The number keys live in InstantaneousNumber alone, so that NumberValue and this method
    // cannot disagree about them. Only keys that give a bool are left for the switch.
    if (const auto number = InstantaneousNumber(info))
        return number->ToVariant();
    const int n = info.Index;
    switch (info.Id) {
    case KeyId::CurrentDirection:
        return QVariant(Nth({CurrentDirectionL1Forward, CurrentDirectionL2Forward, CurrentDirectionL3Forward}, n));
    case KeyId::Output:
        // Two outputs only, so n must be 1 or 2 here, against 1 to 3 for the lines and pulse
        // inputs.
        return QVariant(Nth({Output1On, Output2On}, n));
    case KeyId::PulseInputState:
        return QVariant(Nth({PulseInput1Hi, PulseInput2Hi, PulseInput3Hi}, n));
    default:
        return std::nullopt;
    }
}

// Power and current are also in StoredNumber, without a sign. This method has to be asked first
// for v.4 and v.5 readings, or the direction of the line would be lost.
std::optional<MeterData::NumericValue> MeterData::InstantaneousNumber(const ReadingKeys::KeyInfo& info) const
{
    const int n = info.Index;
    const auto forward = [this](int line) {
        return Nth({CurrentDirectionL1Forward, CurrentDirectionL2Forward, CurrentDirectionL3Forward}, line);
    };
    switch (info.Id) {
    case KeyId::AutoResetMaxDemand:
        return Whole(AutoResetMaxDemand);
    case KeyId::Power:
        return Whole(Signed(Nth({Power1, Power2, Power3}, n), forward(n)));
    // The sum of the signed lines: 500 forward, 200 reverse and 100 forward give 500 - 200 + 100 =
    // 400. The total power key does not add anything up; it returns the stored Power4.
    case KeyId::TotalNetWatts: {
        const qint64 t = Signed(Power1, forward(1)) + Signed(Power2, forward(2));
        return Whole(t + Signed(Power3, forward(3)));
    }
    case KeyId::Current:
        return Real(Signed(Nth({Current1, Current2, Current3}, n), forward(n)));
    case KeyId::DecimalPlaces:
        return Whole(DecimalPlaces);
    case KeyId::Frequency:
        return Real(Frequency);
    case KeyId::ReactiveKwh:
        return Real(ReactiveKilowattHour);
    case KeyId::ReactivePower:
        return Real(Nth({ReactivePowerL1, ReactivePowerL2, ReactivePowerL3}, n));
    case KeyId::ResettableReverseKwh:
        return Real(ResettableReverseKilowattHour);
    case KeyId::ResettableTotalKwh:
        return Real(ResettableKilowattHour);
    case KeyId::ReverseKwhLine:
        return Real(Nth({ReverseKilowattHourL1, ReverseKilowattHourL2, ReverseKilowattHourL3}, n));
    case KeyId::PulseOutputRatio:
        return Whole(PulseOutputRatio);
    case KeyId::TotalKwhLine:
        return Real(Nth({KilowattHourL1, KilowattHourL2, KilowattHourL3}, n));
    case KeyId::TotalReactivePower:
        return Real(TotalReactivePower);
    default:
        return std::nullopt;
    }
}

// The amounts computed from the meter's settings of pulse input n; nothing for a key the
// settings cannot answer (no input unit, no subtract count, no conversion).
std::optional<QVariant> MeterData::PulseAmountValue(const ReadingKeys::KeyInfo& info,
                                                    const meters::Meter& meter) const
{
    const int n = info.Index;
    // Other keys leave before the pulse settings are worked out, since MeterChainValue sends every
    // key it has not answered yet through here.
    if (!ReadingKeys::IsPulseAmount(info.Id))
        return std::nullopt;
    meters::MeterPulseSettings settings;
    qint64 subtract = 0;
    // Fills settings and subtract as well as returning the amounts, so it must run before the
    // tests below read them.
    const PulseValues values = PulseValues::OfReading(*this, meter, n, settings, subtract);
    const bool hasUnit = !settings.InputUnit.isEmpty();
    switch (info.Id) {
    case KeyId::PulseValue:
        if (hasUnit)
            return QVariant(values.Amount);
        break;
    case KeyId::PulseConverted:
        // Without a conversion the plain amount stands in for the converted one. The resettable
        // converted key further down gives nothing in that case.
        if (hasUnit)
            return QVariant(settings.HasConversion() ? values.Converted : values.Amount);
        break;
    case KeyId::PulseResettableCount:
        // A subtract count of 0 means that no resettable count is kept, and the key stays
        // unanswered instead of repeating the full count.
        if (subtract > 0)
            return QVariant(qint64(values.ResettableCount));
        break;
    case KeyId::PulseResettableAmount:
        if (subtract > 0 && hasUnit)
            return QVariant(values.ResettableAmount);
        break;
    case KeyId::PulseResettableConverted:
        if (subtract > 0 && hasUnit && settings.HasConversion())
            return QVariant(values.ResettableConverted);
        break;
    default:
        break;
    }
    // The chain goes on to StoredValue, which has no pulse keys, so the key ends up unanswered.
    return std::nullopt;
}

// "Address", then the energy, demand, identity and date keys that every meter reading answers.
std::optional<QVariant> MeterData::StoredValue(const QString& key, const ReadingKeys::KeyInfo& info) const
{
    if (const auto number = StoredNumber(info))
        return number->ToVariant();
    const int n = info.Index;
    switch (info.Id) {
    case KeyId::Checksum:
        return QVariant(Checksum);
    case KeyId::ChecksumCalculated:
        return QVariant(ChecksumCalculated);
    case KeyId::ComputerDate:
        return QVariant(QDateTime(ComputerDate));
    case KeyId::PowerFactor:
        // The sign text is put in front of the number, which makes this a text value; that is why
        // it is not in StoredNumber. The decimal point is fixed because the same text goes into
        // exports.
        return QVariant(Nth({Cos1Sign, Cos2Sign, Cos3Sign}, n) +
                        core::NumberPattern::Format(Nth({Cos1, Cos2, Cos3}, n), QStringLiteral("0.00"),
                                                    core::NumberPattern::SeparatorMode::Fixed));
    case KeyId::Firmware:
        return QVariant(Firmware);
    case KeyId::LocalDate:
        return QVariant(AtComputerOffset(MeterDate));
    case KeyId::MeterDate: {
        // A v.3 reading can get here without its meter, and the lookup then gives 0.0. For other
        // meter readings MeterChainValue has already returned an empty value.
        const auto meter = RequireMeter(*this);
        return QVariant(core::DateExtensions::AtGMTOffset(MeterDate, meter->GMTOffsetAtDate(MeterDate)));
    }
    case KeyId::MeterName:
        return QVariant(RequireMeter(*this)->Name());
    case KeyId::MeterNumber:
        return QVariant(qint64(RequireMeter(*this)->Number()));
    case KeyId::Model:
        return QVariant(ModelName(MeterModel));
    case KeyId::MeterDateLocalized:
    case KeyId::LocalDateLocalized:
    case KeyId::ComputerDateLocalized:
        return LocalizedDate(key);
    default:
        return std::nullopt;
    }
}

std::optional<MeterData::NumericValue> MeterData::StoredNumber(const ReadingKeys::KeyInfo& info) const
{
    const int n = info.Index;
    switch (info.Id) {
    case KeyId::Address:
        return Whole(MeterNumber);
    case KeyId::CTRatio:
        return Whole(CTRatio);
    case KeyId::Current:
        // Current and power come out as stored, without direction. v.4 and v.5 readings do not
        // reach these cases through the chain, because InstantaneousNumber has answered with the
        // signed values.
        return Real(Nth({Current1, Current2, Current3}, n));
    case KeyId::ForwardKwh:
        return Real(ForwardKilowattHour());
    case KeyId::MaxDemand:
        return Real(MaxDemand);
    case KeyId::MaxDemandPeriod:
        return Whole(MaxDemandPeriod);
    case KeyId::MeterDayOfWeek:
        return Whole(DayOfWeek);
    case KeyId::NetKwh:
        return Real(NetKilowattHour());
    case KeyId::Power:
        return Whole(Nth({Power1, Power2, Power3}, n));
    case KeyId::ReverseKwh:
        return Real(ReverseKilowattHour);
    case KeyId::ReverseKwhTariff:
        return Real(Nth(
            {ReverseKilowattHourT1, ReverseKilowattHourT2, ReverseKilowattHourT3, ReverseKilowattHourT4}, n));
    case KeyId::TotalKwh:
        return Real(KilowattHour);
    case KeyId::TotalKwhTariff:
        return Real(Nth({KilowattHourT1, KilowattHourT2, KilowattHourT3, KilowattHourT4}, n));
    case KeyId::TotalPower:
        return Whole(Power4);
    case KeyId::Voltage:
        return Real(Nth({Voltage1, Voltage2, Voltage3}, n));
    default:
        return std::nullopt;
    }
}

// Counts and ratios are stored in the reading for four inputs and need no settings, so they are
// available even when the meter is not loaded.
std::optional<MeterData::NumericValue> MeterData::PulseNumber(const ReadingKeys::KeyInfo& info) const
{
    if (info.Id == KeyId::PulseCount)
        return Real(Nth({Pulse1Count, Pulse2Count, Pulse3Count, Pulse4Count}, info.Index));
    if (info.Id == KeyId::PulseRatio)
        return Whole(Nth({Pulse1Ratio, Pulse2Ratio, Pulse3Ratio, Pulse4Ratio}, info.Index));
    return std::nullopt;
}

// The order of the groups is part of the result: signed instantaneous values before stored ones,
// and pulse counts before the test for the meter. NumberValue repeats this order for numbers, so a
// change here has to be made there too.
std::optional<QVariant> MeterData::MeterChainValue(const QString& key, const ReadingKeys::KeyInfo* info) const
{
    if (info && (IsV4() || IsV5()))
        if (auto value = InstantaneousValue(*info))
            return *value;

    // v.3 readings skip the pulse keys and the test for the meter, so their stored values are
    // answered even when the meter is not loaded.
    if (!IsV3()) {
        if (info)
            if (const auto number = PulseNumber(*info))
                return number->ToVariant();
        const auto meter = Meter();
        // An empty QVariant, not an empty optional: the key counts as answered, even one outside
        // the catalogue, and Value does not throw. The text methods' Number then refuses the empty
        // value, which leads to the fallback.
        if (!meter)
            return QVariant(); // the meter is not loaded: no value for any further key
        if (info)
            if (auto value = PulseAmountValue(*info, *meter))
                return *value;
    }

    if (info)
        if (auto value = StoredValue(key, *info))
            return *value;
    return std::nullopt;
}

// The meters' chain of MeterChainValue, for its number keys only.
std::optional<MeterData::NumericValue> MeterData::NumberValue(const ResolvedKey& key) const
{
    // Gives a number without building a QVariant. No value in the result does not mean that the
    // reading has none, only that the caller has to ask Value.
    const KeyInfo* info = key.Info;
    // One assigned value is enough to give up, since it might hide the key asked for.
    if (!info || setValues || IsZTower())
        return std::nullopt;
    if (IsV4() || IsV5()) {
        if (auto number = InstantaneousNumber(*info))
            return number;
        // A key answered here with a bool must stop, as it does in MeterChainValue, and not run on
        // into the later groups.
        if (InstantaneousValue(*info))
            return std::nullopt;
    }
    if (!IsV3()) {
        if (auto number = PulseNumber(*info))
            return number;
        // Pulse amounts depend on the meter's settings and are left to Value. The test for the
        // loaded meter mirrors the chain, where the value is empty at this point; going on would
        // give a stored number that Value does not give.
        if (ReadingKeys::IsPulseAmount(info->Id) || !MeterLoaded())
            return std::nullopt;
    }
    return StoredNumber(*info);
}

const QDateTime* MeterData::ComputerDateValue(const ResolvedKey& key) const
{
    // Returns the address of the reading's own field, so the date is not copied; the pointer is
    // good only as long as the reading. Null tells the caller to ask Value, as after any SetValue,
    // which might have replaced this date.
    if (!key.Info || key.Info->Id != KeyId::ComputerDate || setValues)
        return nullptr;
    // A meter reading other than a v.3 one has no values while its meter is not loaded.
    if (!IsZTower() && !IsV3() && !MeterLoaded())
        return nullptr;
    return &ComputerDate;
}

// ---- key forms and small texts -------------------------------------------------------------

QString MeterData::LocalizeKey(const QString& key)
{
    const KeyInfo* info = ReadingKeys::Find(key);
    // Address only stands in for a key outside the catalogue: it has no case here, so the key
    // comes back unchanged.
    switch (info ? info->Id : KeyId::Address) {
    case KeyId::MeterDate:
        return QStringLiteral("Meter Date (Localized)");
    case KeyId::LocalDate:
        return QStringLiteral("Local Date (Localized)");
    case KeyId::ComputerDate:
        return QStringLiteral("Computer Date (Localized)");
    default:
        return key;
    }
}

// The reverse of LocalizeKey for the three date keys. A key that is already plain comes back as it
// is, so LocalizedDate and the CSV methods can pass any key without testing it first.
QString MeterData::GeneralizeKey(const QString& key)
{
    const KeyInfo* info = ReadingKeys::Find(key);
    switch (info ? info->Id : KeyId::Address) {
    case KeyId::MeterDateLocalized:
        return QStringLiteral("Meter Date");
    case KeyId::LocalDateLocalized:
        return QStringLiteral("Local Date");
    case KeyId::ComputerDateLocalized:
        return QStringLiteral("Computer Date");
    default:
        return key;
    }
}

QString MeterData::AutoResetMaxDemandToString() const
{
    switch (AutoResetMaxDemand) {
    case 0:
        return QStringLiteral("Off");
    case 1:
        return QStringLiteral("Monthly");
    case 2:
        return QStringLiteral("Weekly");
    case 3:
        return QStringLiteral("Daily");
    case 4:
        return QStringLiteral("Hourly");
    default:
        return QStringLiteral("Unknown");
    }
}

QString MeterData::MaxDemandPeriodToString() const
{
    // The stored number counts quarter hours: 1 is 15 minutes, 2 is 30 and 4 is 60. 3 is not among
    // the known settings and gives "Unknown".
    switch (MaxDemandPeriod) {
    case 1:
        return QStringLiteral("15 Minutes");
    case 2:
        return QStringLiteral("30 Minutes");
    case 4:
        return QStringLiteral("60 Minutes");
    default:
        return QStringLiteral("Unknown");
    }
}

QString MeterData::ReturnKilowattFormatting() const
{
    // v.4 and v.5 readings carry their own number of decimals; the others have a fixed one by
    // version. The choices for 0, 1 and 2 places match the factors 1, 0.1 and 0.01 of
    // KilowattFactorOfDecimalPlaces, so change both together.
    if (IsV4() || IsV5()) {
        switch (DecimalPlaces) {
        case 0:
            return QStringLiteral("-0");
        case 1:
            return QStringLiteral("-0.0");
        case 2:
            return QStringLiteral("-0.00");
        default:
            return QStringLiteral("-9999999999");
        }
    }
    return IsV3() ? QStringLiteral("-0.0") : QStringLiteral("-0.00");
}

// Ten to the power of minus decimalPlaces, for 0 to 2 places. Any other number gives 0, and
// whatever is multiplied by it becomes 0 too.
double MeterData::KilowattFactorOfDecimalPlaces(qint64 decimalPlaces)
{
    switch (decimalPlaces) {
    case 0:
        return 1;
    case 1:
        return 0.1;
    case 2:
        return 0.01;
    default:
        return 0;
    }
}

double MeterData::ReturnKillowattDecimalPlaceShiftConstant() const
{
    if (IsV4() || IsV5())
        return KilowattFactorOfDecimalPlaces(DecimalPlaces);
    // The same split by version as in ReturnKilowattFormatting: 0.1 goes with one decimal for v.3,
    // 0.01 with two for the rest.
    return IsV3() ? 0.1 : 0.01;
}

QString MeterData::ReturnPulsesPerkWhString() const
{
    // At these four ratios the title counts pulses per 3 kWh. Only the wording depends on it; the
    // ratio's value is not rescaled here.
    if (CTRatio == 600 || CTRatio == 1200 || CTRatio == 1500 || CTRatio == 3000)
        return QStringLiteral("Settable Pulse Output Ratio (Pulses Per 3 kWh)");
    return QStringLiteral("Settable Pulse Output Ratio (Pulses Per kWh)");
}

QString MeterData::FormatNumber(double value)
{
    using core::NumberPattern::SeparatorMode;
    // A value equal to its own floor is whole and is shown without decimals; any other shows at
    // least one and at most two. 1234 and 1234.5 become "1,234" and "1,234.5" where the user's
    // separators are comma and point.
    if (value == std::floor(value))
        return core::NumberPattern::Format(value, QStringLiteral("-0,"), SeparatorMode::Locale);
    return core::NumberPattern::Format(value, QStringLiteral("-0,.0#"), SeparatorMode::Locale);
}

} // namespace lumo::readings
