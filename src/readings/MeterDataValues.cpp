// The reading's values by display key and the small text helpers of the key catalogue.
#include "readings/MeterData.h"

#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterModel.h"
#include "meters/MeterPulseSettings.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterFacts.h"
#include "readings/PulseValues.h"
#include "core/util/DateExtensions.h"
#include "storage/TimezoneInfo.h"

#include <QDebug>
#include <QLocale>

#include <cmath>

namespace lumo::readings {

namespace {

bool Is(const QString& key, const QString& literal)
{
    return key.compare(literal, Qt::CaseInsensitive) == 0;
}

bool Is(const QString& key, const char* literal)
{
    return Is(key, QString::fromUtf8(literal));
}

// The n (1..count) for which `key` equals prefix + n + suffix, or 0.
int FamilyIndex(const QString& key, const char* prefix, const char* suffix, int count)
{
    for (int n = 1; n <= count; ++n)
        if (Is(key, QString::fromUtf8(prefix) + QString::number(n) + QString::fromUtf8(suffix)))
            return n;
    return 0;
}

template <typename T>
const T& Element(const std::vector<T>& values, int n)
{
    if (n < 1 || std::size_t(n) > values.size())
        throw core::OutOfBoundsException(QStringLiteral("Element %1 of %2").arg(n).arg(values.size()));
    return values[std::size_t(n - 1)];
}

QString Lower(const QString& key)
{
    return key.toLower();
}

// A copy of `date` on the computer's clock as it stands now.
QDateTime AtComputerOffsetNow(const QDateTime& date)
{
    return date.toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc());
}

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

double Signed(double value, bool forward)
{
    return forward ? value : -value;
}

qint64 Signed(qint64 value, bool forward)
{
    return forward ? value : qint64(0) - value;
}

}  // namespace

// ---- lookup frame --------------------------------------------------------------------------

QVariant MeterData::Value(const QString& key) const
{
    try {
        if (setValues) {
            const auto it = setValues->constFind(Lower(key));
            if (it != setValues->cend())
                return it.value();
        }
        if (IsZTower())
            return ZTowerValue(key);
        return MeterChainValue(key);
    } catch (const KeyNotFoundException&) {
        throw;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("MeterData.Value key not found: ") + key + QStringLiteral(". Returned 0.0");
        return QVariant(0.0);
    }
}

void MeterData::SetValue(const QString& key, const QVariant& value)
{
    if (!setValues)
        setValues.emplace();
    setValues->insert(Lower(key), value);
}

// The three "(Localized)" keys: the plain key's date in the offset of the meter's zone now.
QVariant MeterData::LocalizedDate(const QString& key) const
{
    const QVariant plain = Value(GeneralizeKey(key));
    const bool isDate = plain.typeId() == QMetaType::QDateTime;
    if (!isDate && (plain.isValid() || !IsZTower()))
        throw core::TypeMismatchException(QStringLiteral("%1 gave no date").arg(key));
    const auto meter = Meter();
    if (!meter)
        return plain;
    if (!isDate)
        throw core::NilObjectException(QStringLiteral("%1 gave no date").arg(key));
    return core::DateExtensions::AtGMTOffset(plain.toDateTime(), MeterFacts::ZoneOffsetHours(*meter));
}

// ---- zTower keys ---------------------------------------------------------------------------

QVariant MeterData::ZTowerValue(const QString& key) const
{
    if (Is(key, "Address"))
        return QVariant(qint64(MeterNumber));
    if (Is(key, "Computer Date"))
        return QVariant(QDateTime(ComputerDate));
    if (const int n = FamilyIndex(key, "Analog Input ", "", 8))
        return QVariant(Element(Ain, n));
    if (const int n = FamilyIndex(key, "Digital Input ", "", 4))
        return QVariant(uint(Element(Din, n)));
    const struct {
        const char* Suffix;
        const std::vector<quint64> MeterData::*Field;
    } counters[] = {
        {"] at current level", &MeterData::DinCurrentLevelMSec},
        {"] Previous High", &MeterData::DinPreviousHiMs},
        {"] Previous Low", &MeterData::DinPreviousLoMs},
        {"] Total High", &MeterData::DinTotalHiSec},
        {"] Total Low", &MeterData::DinTotalLoSec},
        {"] Resettable count", &MeterData::DinResettablePulseCount},
        {"] Lifetime count", &MeterData::DinLifetimePulseCount},
    };
    for (const auto& counter : counters)
        if (const int n = FamilyIndex(key, "Din[", counter.Suffix, 4))
            return QVariant(qulonglong(Element(this->*counter.Field, n)));
    if (const int n = FamilyIndex(key, "Digital Output ", "", 4))
        return QVariant(uint(Element(Dout, n)));
    if (Is(key, "Lifetime"))
        return QVariant(qulonglong(LifetimeMSec));
    if (Is(key, "Local Date"))
        return QVariant(AtComputerOffsetNow(MeterDate));
    if (Is(key, "Meter Date"))
        return QVariant(QDateTime(MeterDate));
    if (Is(key, "Meter Day of Week"))
        return QVariant(qint64(DayOfWeek));
    if (Is(key, "Meter Name"))
        return QVariant(RequireMeter(*this)->Name());
    if (Is(key, "Meter Number"))
        return QVariant(qint64(RequireMeter(*this)->Number()));
    if (Is(key, "Model"))
        return QVariant(ModelName(MeterModel));
    if (GeneralizeKey(key) != key)
        return LocalizedDate(key);
    return QVariant(0.0);
}

// ---- meters' chain -------------------------------------------------------------------------

QVariant MeterData::MeterChainValue(const QString& key) const
{
    const bool forward[3] = {CurrentDirectionL1Forward, CurrentDirectionL2Forward, CurrentDirectionL3Forward};
    const qint64 powers[3] = {Power1, Power2, Power3};
    const double currents[3] = {Current1, Current2, Current3};

    // Instantaneous and state keys of the v.4 and v.5 meters.
    if (IsV4() || IsV5()) {
        if (Is(key, "Auto Reset Max Demand"))
            return QVariant(qint64(AutoResetMaxDemand));
        if (const int n = FamilyIndex(key, "Current Direction L", "", 3))
            return QVariant(forward[n - 1]);
        for (int n = 1; n <= 3; ++n)
            if (Is(key, QStringLiteral("Power %1 (Watts %1)").arg(n)))
                return QVariant(Signed(powers[n - 1], forward[n - 1]));
        if (Is(key, "Total Net Watts")) {
            const qint64 t = Signed(Power1, forward[0]) + Signed(Power2, forward[1]);
            return QVariant(qint64(t + Signed(Power3, forward[2])));
        }
        for (int n = 1; n <= 3; ++n)
            if (Is(key, QStringLiteral("Current %1 (Amps %1)").arg(n)))
                return QVariant(Signed(currents[n - 1], forward[n - 1]));
        if (Is(key, "Decimal Places"))
            return QVariant(qint64(DecimalPlaces));
        if (Is(key, "Frequency (Hz)"))
            return QVariant(Frequency);
        if (Is(key, "Output 1"))
            return QVariant(Output1On);
        if (Is(key, "Output 2"))
            return QVariant(Output2On);
        const bool inputs[3] = {PulseInput1Hi, PulseInput2Hi, PulseInput3Hi};
        if (const int n = FamilyIndex(key, "Pulse Input State ", "", 3))
            return QVariant(inputs[n - 1]);
        if (Is(key, "Reactive Kilowatt Hour (kVARh)"))
            return QVariant(ReactiveKilowattHour);
        if (Is(key, "Reactive Power L1 (VARs)"))
            return QVariant(ReactivePowerL1);
        if (Is(key, "Reactive Power L2"))
            return QVariant(ReactivePowerL2);
        if (Is(key, "Reactive Power L3"))
            return QVariant(ReactivePowerL3);
        if (Is(key, "Resettable Reverse Kilowatt Hour"))
            return QVariant(ResettableReverseKilowattHour);
        if (Is(key, "Resettable Total Kilowatt Hour"))
            return QVariant(ResettableKilowattHour);
        const double reverseLines[3] = {ReverseKilowattHourL1, ReverseKilowattHourL2, ReverseKilowattHourL3};
        if (const int n = FamilyIndex(key, "Reverse Kilowatt Hour L", "", 3))
            return QVariant(reverseLines[n - 1]);
        if (Is(key, "Settable Pulse Output Ratio"))
            return QVariant(qint64(PulseOutputRatio));
        const double totalLines[3] = {KilowattHourL1, KilowattHourL2, KilowattHourL3};
        if (const int n = FamilyIndex(key, "Total Kilowatt Hour L", "", 3))
            return QVariant(totalLines[n - 1]);
        if (Is(key, "Total Reactive Power"))
            return QVariant(TotalReactivePower);
    }

    if (!IsV3()) {
        const double counts[4] = {Pulse1Count, Pulse2Count, Pulse3Count, Pulse4Count};
        const qint64 ratios[4] = {Pulse1Ratio, Pulse2Ratio, Pulse3Ratio, Pulse4Ratio};
        for (int n = 1; n <= 4; ++n) {
            if (Is(key, QStringLiteral("Pulse %1 Count").arg(n)))
                return QVariant(counts[n - 1]);
            if (Is(key, QStringLiteral("Pulse %1 Ratio").arg(n)))
                return QVariant(qint64(ratios[n - 1]));
        }
        const auto meter = Meter();
        if (!meter)
            return QVariant();  // the meter is not loaded: no value for any further key
        for (int n = 1; n <= 3; ++n) {
            const meters::MeterPulseSettings settings = MeterFacts::PulseSettings(*meter, n);
            const qint64 subtract = MeterFacts::PulseSubtractCount(*meter, n);
            const PulseValues values = PulseValues::Compute(counts[n - 1], ratios[n - 1], settings, subtract);
            const bool hasUnit = !settings.InputUnit.isEmpty();
            if (hasUnit) {
                if (Is(key, QStringLiteral("Pulse %1 Value").arg(n)))
                    return QVariant(values.Amount);
                if (Is(key, QStringLiteral("Pulse %1 Converted").arg(n)))
                    return QVariant(settings.HasConversion() ? values.Converted : values.Amount);
            }
            if (subtract > 0) {
                if (Is(key, QStringLiteral("Pulse %1 Resettable Count").arg(n)))
                    return QVariant(qint64(values.ResettableCount));
                if (hasUnit) {
                    if (Is(key, QStringLiteral("Pulse %1 Resettable Amount").arg(n)))
                        return QVariant(values.ResettableAmount);
                    if (settings.HasConversion() && Is(key, QStringLiteral("Pulse %1 Resettable Converted").arg(n)))
                        return QVariant(values.ResettableConverted);
                }
            }
        }
    }

    if (Is(key, "Address"))
        return QVariant(qint64(MeterNumber));

    // Energy, demand, identity and date keys.
    if (Is(key, "Checksum"))
        return QVariant(Checksum);
    if (Is(key, "Checksum Calculated"))
        return QVariant(ChecksumCalculated);
    if (Is(key, "Computer Date"))
        return QVariant(QDateTime(ComputerDate));
    const double cos[3] = {Cos1, Cos2, Cos3};
    const QString cosSigns[3] = {Cos1Sign, Cos2Sign, Cos3Sign};
    for (int n = 1; n <= 3; ++n)
        if (Is(key, QString::fromUtf8("Cos\u03b8 %1 (Power Factor %1)").arg(n)))
            return QVariant(cosSigns[n - 1] + QString::number(cos[n - 1], 'f', 2));
    if (Is(key, "CT Ratio"))
        return QVariant(qint64(CTRatio));
    for (int n = 1; n <= 3; ++n)
        if (Is(key, QStringLiteral("Current %1 (Amps %1)").arg(n)))
            return QVariant(currents[n - 1]);
    if (Is(key, "Firmware"))
        return QVariant(Firmware);
    if (Is(key, "Forward Kilowatt Hour"))
        return QVariant(ForwardKilowattHour());
    if (Is(key, "Local Date"))
        return QVariant(AtComputerOffsetNow(MeterDate));
    if (Is(key, "Max Demand"))
        return QVariant(MaxDemand);
    if (Is(key, "Max Demand Period"))
        return QVariant(qint64(MaxDemandPeriod));
    if (Is(key, "Meter Date")) {
        const auto meter = RequireMeter(*this);
        const auto zone = storage::TimezoneInfo::CreateTZI(MeterDate, meter->MtrClkTimezone());
        return QVariant(core::DateExtensions::AtGMTOffset(MeterDate, zone.gmtOffset));
    }
    if (Is(key, "Meter Day of Week"))
        return QVariant(qint64(DayOfWeek));
    if (Is(key, "Meter Name"))
        return QVariant(RequireMeter(*this)->Name());
    if (Is(key, "Meter Number"))
        return QVariant(qint64(RequireMeter(*this)->Number()));
    if (Is(key, "Model"))
        return QVariant(ModelName(MeterModel));
    if (Is(key, "Net Kilowatt Hour"))
        return QVariant(NetKilowattHour());
    for (int n = 1; n <= 3; ++n)
        if (Is(key, QStringLiteral("Power %1 (Watts %1)").arg(n)))
            return QVariant(qint64(powers[n - 1]));
    if (Is(key, "Reverse Kilowatt Hour"))
        return QVariant(ReverseKilowattHour);
    const double reverseTariffs[4] = {ReverseKilowattHourT1, ReverseKilowattHourT2, ReverseKilowattHourT3,
                                      ReverseKilowattHourT4};
    if (const int n = FamilyIndex(key, "Reverse Kilowatt Hour T", "", 4))
        return QVariant(reverseTariffs[n - 1]);
    if (Is(key, "Total Kilowatt Hour"))
        return QVariant(KilowattHour);
    const double tariffs[4] = {KilowattHourT1, KilowattHourT2, KilowattHourT3, KilowattHourT4};
    for (int n = 1; n <= 4; ++n)
        if (Is(key, QStringLiteral("Total Kilowatt Hour T%1 (TOU%1)").arg(n)))
            return QVariant(tariffs[n - 1]);
    if (Is(key, "Total Power (Watts)"))
        return QVariant(qint64(Power4));
    const double voltages[3] = {Voltage1, Voltage2, Voltage3};
    if (const int n = FamilyIndex(key, "Voltage ", "", 3))
        return QVariant(voltages[n - 1]);
    if (GeneralizeKey(key) != key)
        return LocalizedDate(key);

    throw KeyNotFoundException(QStringLiteral("MeterData.Value key not found: ") + key + QStringLiteral(". IsV3=") +
                               TrueFalse(IsV3()) + QStringLiteral(", IsV4=") + TrueFalse(IsV4()) +
                               QStringLiteral(", IsV5=") + TrueFalse(IsV5()) + QStringLiteral(", IsZTower=") +
                               TrueFalse(IsZTower()) + QStringLiteral("."));
}

// ---- key forms and small texts -------------------------------------------------------------

namespace {
const std::pair<const char*, const char*> kLocalizedKeys[] = {
    {"Meter Date", "Meter Date (Localized)"},
    {"Local Date", "Local Date (Localized)"},
    {"Computer Date", "Computer Date (Localized)"},
};
}  // namespace

QString MeterData::LocalizeKey(const QString& key)
{
    for (const auto& [plain, localized] : kLocalizedKeys)
        if (Is(key, plain))
            return QString::fromLatin1(localized);
    return key;
}

QString MeterData::GeneralizeKey(const QString& key)
{
    for (const auto& [plain, localized] : kLocalizedKeys)
        if (Is(key, localized))
            return QString::fromLatin1(plain);
    return key;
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

double MeterData::ReturnKillowattDecimalPlaceShiftConstant() const
{
    if (IsV4() || IsV5()) {
        switch (DecimalPlaces) {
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
    return IsV3() ? 0.1 : 0.01;
}

QString MeterData::ReturnPulsesPerkWhString() const
{
    if (CTRatio == 600 || CTRatio == 1200 || CTRatio == 1500 || CTRatio == 3000)
        return QStringLiteral("Settable Pulse Output Ratio (Pulses Per 3 kWh)");
    return QStringLiteral("Settable Pulse Output Ratio (Pulses Per kWh)");
}

bool MeterData::TitleLineBeforeKey(const QString& key, QString& title)
{
    const std::pair<const char*, const char*> titled[] = {
        {"Analog Input 1", "Analog IN"},
        {"Digital Input 1", "Digital IN"},
        {"Digital Output 1", "Digital OUT"},
        {"Din[1] at current level", ""},
        {"Din[1] Previous High", ""},
        {"Din[1] Previous Low", ""},
        {"Din[1] Total High", ""},
        {"Din[1] Total Low", ""},
        {"Din[1] Resettable count", ""},
        {"Din[1] Lifetime count", ""},
    };
    for (const auto& [first, heading] : titled) {
        if (Is(key, first)) {
            title = QString::fromLatin1(heading);
            return true;
        }
    }
    return false;
}

QList<QPair<QString, qint64>> MeterData::AcceptableValues(const QString& key)
{
    if (Is(key, "Max Demand Period"))
        return {{QStringLiteral("15 Minutes"), 1}, {QStringLiteral("30 Minutes"), 2}, {QStringLiteral("60 Minutes"), 4}};
    return {};
}

QString MeterData::FormatNumber(double value)
{
    const QLocale locale;
    if (value == std::floor(value))
        return locale.toString(value, 'f', 0);
    QString text = locale.toString(value, 'f', 2);
    // At most two decimals, at least one.
    if (text.endsWith(QLatin1Char('0')) && !text.endsWith(locale.decimalPoint() + QStringLiteral("0")))
        text.chop(1);
    return text;
}

}  // namespace lumo::readings
