#include "readings/ExportCells.h"

#include "core/util/DateExtensions.h"
#include "meters/Meter.h"
#include "meters/MeterPulseSettings.h"
#include "readings/ReadingKeys.h"

#include <charconv>
#include <cmath>

namespace lumo::readings {

namespace {

using core::ByteWriter;
using core::NumberPattern::FixedPattern;
using ReadingKeys::KeyId;
using ReadingKeys::KeyInfo;

const FixedPattern& TwoDecimals()
{
    static const FixedPattern pattern(QStringLiteral("0.00"));
    return pattern;
}

const FixedPattern& SignedTwoDecimals()
{
    static const FixedPattern pattern(QStringLiteral("-0.00"));
    return pattern;
}

const FixedPattern& OneDigit()
{
    static const FixedPattern pattern(QStringLiteral("0"));
    return pattern;
}

void AppendWhole(ByteWriter& out, qint64 value)
{
    char* const at = out.Room(24);
    out.Advance(std::to_chars(at, at + 24, value).ptr);
}

// The general form of a number (core::DoubleExtensions::DoubleToString without a pattern).
void AppendGeneral(ByteWriter& out, double value)
{
    if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0 && std::signbit(value)))
        AppendWhole(out, qint64(value));
    else if (std::isnan(value))
        out.Put("NaN", 3);
    else {
        const QByteArray text = QString::number(value, 'g', 15).toLatin1();
        out.Put(text.constData(), text.size());
    }
}

void AppendText(ByteWriter& out, const QString& text)
{
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    char* const to = out.Room(size);
    for (qsizetype i = 0; i < size; ++i) {
        if (chars[i] >= 0x80) {
            const QByteArray bytes = text.toUtf8();
            out.Put(bytes.constData(), bytes.size());
            return;
        }
        to[i] = char(chars[i]);
    }
    out.Advance(to + size);
}

void AppendWord(ByteWriter& out, QByteArrayView word)
{
    out.Put(word.data(), word.size());
}

template <typename T> T Nth(std::initializer_list<T> values, int n)
{
    return *(values.begin() + (n - 1));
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

ExportCells::ExportCells(const QStringList& keys)
{
    mKeys.reserve(std::size_t(keys.size()));
    for (const QString& key : keys)
        mKeys.push_back(MeterData::Resolve(key));
}

ExportCells::Row::Row(const MeterData& reading)
    : mReading(reading),
      mMeter(reading.IsZTower() ? nullptr : reading.Meter()),
      mFast(mMeter != nullptr),
      mEnergy(mFast ? reading.ReturnKilowattFormatting() : QString())
{
}

void ExportCells::Append(const Row& row, std::size_t column, ByteWriter& out) const
{
    const MeterData::ResolvedKey& key = mKeys[column];
    if (row.mFast && key.Info) {
        // A step that fails (a meter's zone that cannot be read) is left to the value lookup,
        // which knows what such a cell holds.
        const qsizetype from = out.Size();
        try {
            if (AppendOwn(row, *key.Info, out))
                return;
        } catch (const std::exception&) {
            out.Truncate(from);
        }
    }
    AppendText(out, row.mReading.ExportableValue(key, QString()));
}

// The value lookup's steps for a meter reading (MeterData::MeterChainValue: the v.4 and v.5 keys,
// the pulse counts and ratios, then the stored fields), each followed by its key's cell rule
// (MeterData::ExportCell). False for a key left to them.
bool ExportCells::AppendOwn(const Row& row, const KeyInfo& info, ByteWriter& out) const
{
    const MeterData& r = row.mReading;
    const int n = info.Index;
    const auto forward = [&r](int line) {
        return Nth({r.CurrentDirectionL1Forward, r.CurrentDirectionL2Forward, r.CurrentDirectionL3Forward}, line);
    };
    if (r.IsV4() || r.IsV5()) {
        switch (info.Id) {
        case KeyId::AutoResetMaxDemand:
            AppendText(out, r.AutoResetMaxDemandToString());
            return true;
        case KeyId::CurrentDirection:
            AppendWord(out, forward(n) ? QByteArrayView("Forward") : QByteArrayView("Reverse"));
            return true;
        case KeyId::Power:
            SignedTwoDecimals().AppendTrimmed(out, double(Signed(Nth({r.Power1, r.Power2, r.Power3}, n), forward(n))));
            return true;
        case KeyId::TotalNetWatts: {
            const qint64 t = Signed(r.Power1, forward(1)) + Signed(r.Power2, forward(2));
            AppendGeneral(out, double(qint64(t + Signed(r.Power3, forward(3)))));
            return true;
        }
        case KeyId::Current:
            SignedTwoDecimals().AppendTrimmed(out, Signed(Nth({r.Current1, r.Current2, r.Current3}, n), forward(n)));
            return true;
        case KeyId::DecimalPlaces:
            AppendGeneral(out, double(r.DecimalPlaces));
            return true;
        case KeyId::Frequency:
            TwoDecimals().Append(out, r.Frequency);
            return true;
        case KeyId::Output:
            AppendWord(out,
                       Nth({r.Output1On, r.Output2On}, n) ? QByteArrayView("On") : QByteArrayView("Off"));
            return true;
        case KeyId::PulseInputState:
            AppendWord(out, Nth({r.PulseInput1Hi, r.PulseInput2Hi, r.PulseInput3Hi}, n)
                                ? QByteArrayView("Open")
                                : QByteArrayView("Closed"));
            return true;
        case KeyId::ReactiveKwh:
            row.mEnergy.Append(out, r.ReactiveKilowattHour);
            return true;
        case KeyId::ReactivePower:
            AppendGeneral(out, Nth({r.ReactivePowerL1, r.ReactivePowerL2, r.ReactivePowerL3}, n));
            return true;
        case KeyId::ResettableReverseKwh:
            row.mEnergy.Append(out, r.ResettableReverseKilowattHour);
            return true;
        case KeyId::ResettableTotalKwh:
            row.mEnergy.Append(out, r.ResettableKilowattHour);
            return true;
        case KeyId::ReverseKwhLine:
            row.mEnergy.Append(out, Nth({r.ReverseKilowattHourL1, r.ReverseKilowattHourL2, r.ReverseKilowattHourL3}, n));
            return true;
        case KeyId::PulseOutputRatio:
            AppendGeneral(out, double(r.PulseOutputRatio));
            return true;
        case KeyId::TotalKwhLine:
            row.mEnergy.Append(out, Nth({r.KilowattHourL1, r.KilowattHourL2, r.KilowattHourL3}, n));
            return true;
        case KeyId::TotalReactivePower:
            AppendGeneral(out, r.TotalReactivePower);
            return true;
        default:
            break;
        }
    }
    if (!r.IsV3()) {
        if (info.Id == KeyId::PulseCount) {
            const double count = Nth({r.Pulse1Count, r.Pulse2Count, r.Pulse3Count, r.Pulse4Count}, n);
            if (n >= 1 && n <= 3)
                AppendWhole(out, qint64(std::trunc(count)));
            else
                AppendGeneral(out, count);
            return true;
        }
        if (info.Id == KeyId::PulseRatio) {
            AppendWhole(out, Nth({r.Pulse1Ratio, r.Pulse2Ratio, r.Pulse3Ratio, r.Pulse4Ratio}, n));
            if (n >= 1 && n <= 3)
                out.Put(":1", 2);
            return true;
        }
        if (ReadingKeys::IsPulseAmount(info.Id))
            return AppendPulseAmount(row, info, out);
    }
    const auto localized = [&](const QDateTime& date) {
        if (!date.isValid())
            return false;
        AppendText(out, core::DateExtensions::SQLDateTimeText(
                            core::DateExtensions::AtGMTOffset(date, row.mMeter->GMTOffsetAtDate(date))));
        return true;
    };
    const auto withOffset = [&](const QDateTime& date) {
        if (!date.isValid())
            return false;
        AppendText(out, core::DateExtensions::SQLDateTimeWithOffset(date));
        return true;
    };
    const auto meterDate = [&] {
        return r.MeterDate.isValid()
                   ? core::DateExtensions::AtGMTOffset(r.MeterDate, row.mMeter->GMTOffsetAtDate(r.MeterDate))
                   : QDateTime();
    };
    const auto localDate = [&] {
        return r.MeterDate.isValid() ? r.MeterDate.toOffsetFromUtc(r.MeterDate.toLocalTime().offsetFromUtc())
                                     : QDateTime();
    };
    switch (info.Id) {
    case KeyId::Address:
        AppendWhole(out, r.MeterNumber);
        return true;
    case KeyId::Checksum:
        AppendText(out, r.Checksum);
        return true;
    case KeyId::ChecksumCalculated:
        AppendText(out, r.ChecksumCalculated);
        return true;
    case KeyId::ComputerDate:
        return withOffset(r.ComputerDate);
    case KeyId::ComputerDateLocalized:
        return localized(r.ComputerDate);
    case KeyId::PowerFactor:
        AppendText(out, Nth({r.Cos1Sign, r.Cos2Sign, r.Cos3Sign}, n));
        TwoDecimals().Append(out, Nth({r.Cos1, r.Cos2, r.Cos3}, n));
        return true;
    case KeyId::CTRatio:
        AppendGeneral(out, double(r.CTRatio));
        return true;
    case KeyId::Current:
        SignedTwoDecimals().AppendTrimmed(out, Nth({r.Current1, r.Current2, r.Current3}, n));
        return true;
    case KeyId::Firmware:
        AppendText(out, r.Firmware);
        return true;
    case KeyId::ForwardKwh:
        row.mEnergy.Append(out, r.ForwardKilowattHour());
        return true;
    case KeyId::LocalDate:
        return withOffset(localDate());
    case KeyId::LocalDateLocalized:
        return localized(localDate());
    case KeyId::MaxDemand:
        AppendGeneral(out, r.MaxDemand);
        return true;
    case KeyId::MaxDemandPeriod:
        AppendText(out, r.MaxDemandPeriodToString());
        return true;
    case KeyId::MeterDate:
        return withOffset(meterDate());
    case KeyId::MeterDateLocalized:
        return localized(meterDate());
    case KeyId::MeterDayOfWeek:
        OneDigit().Append(out, double(r.DayOfWeek));
        return true;
    case KeyId::MeterName:
        AppendText(out, row.mMeter->Name());
        return true;
    case KeyId::MeterNumber:
        AppendWhole(out, row.mMeter->Number());
        return true;
    case KeyId::NetKwh:
        row.mEnergy.Append(out, r.NetKilowattHour());
        return true;
    case KeyId::Power:
        SignedTwoDecimals().AppendTrimmed(out, double(Nth({r.Power1, r.Power2, r.Power3}, n)));
        return true;
    case KeyId::ReverseKwh:
        row.mEnergy.Append(out, r.ReverseKilowattHour);
        return true;
    case KeyId::ReverseKwhTariff:
        row.mEnergy.Append(out, Nth({r.ReverseKilowattHourT1, r.ReverseKilowattHourT2, r.ReverseKilowattHourT3,
                                     r.ReverseKilowattHourT4},
                                    n));
        return true;
    case KeyId::TotalKwh:
        row.mEnergy.Append(out, r.KilowattHour);
        return true;
    case KeyId::TotalKwhTariff:
        row.mEnergy.Append(out, Nth({r.KilowattHourT1, r.KilowattHourT2, r.KilowattHourT3, r.KilowattHourT4}, n));
        return true;
    case KeyId::TotalPower:
        AppendGeneral(out, double(r.Power4));
        return true;
    case KeyId::Voltage:
        TwoDecimals().Append(out, Nth({r.Voltage1, r.Voltage2, r.Voltage3}, n));
        return true;
    default:
        return false;
    }
}

const ExportCells::Row::Pulse& ExportCells::Row::PulseInput(int input) const
{
    Pulse& pulse = mPulses[std::size_t(input - 1)];
    if (!pulse.Known) {
        qint64 subtract = 0;
        pulse.Values = PulseValues::OfReading(mReading, *mMeter, input, pulse.Settings, subtract);
        pulse.Subtracts = subtract > 0;
        pulse.Known = true;
    }
    return pulse;
}

// The amounts of MeterData::PulseAmountValue, each with its cell rule; an amount that the
// settings cannot give leaves the cell empty, as the value lookup's missing key does.
bool ExportCells::AppendPulseAmount(const Row& row, const KeyInfo& info, ByteWriter& out) const
{
    const int n = info.Index;
    if (n < 1 || n > 3)
        return false;
    const Row::Pulse& pulse = row.PulseInput(n);
    const bool hasUnit = !pulse.Settings.InputUnit.isEmpty();
    const auto amount = [&](double value, const QString& unit) {
        SignedTwoDecimals().Append(out, value);
        out.Put(' ');
        AppendText(out, unit);
    };
    switch (info.Id) {
    case KeyId::PulseValue:
        if (hasUnit)
            amount(pulse.Values.Amount, pulse.Settings.InputUnit);
        return true;
    case KeyId::PulseConverted:
        if (hasUnit)
            amount(pulse.Settings.HasConversion() ? pulse.Values.Converted : pulse.Values.Amount,
                   pulse.Settings.OutputUnit);
        return true;
    case KeyId::PulseResettableCount:
        if (pulse.Subtracts)
            AppendWhole(out, pulse.Values.ResettableCount);
        return true;
    case KeyId::PulseResettableAmount:
        if (pulse.Subtracts && hasUnit)
            amount(pulse.Values.ResettableAmount, pulse.Settings.InputUnit);
        return true;
    case KeyId::PulseResettableConverted:
        if (pulse.Subtracts && hasUnit && pulse.Settings.HasConversion())
            amount(pulse.Values.ResettableConverted, pulse.Settings.OutputUnit);
        return true;
    default:
        return false;
    }
}

}  // namespace lumo::readings
