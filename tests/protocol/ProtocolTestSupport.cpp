/*
 * Builds the meters, frames and sample values the protocol tests need, and compares what was read
 * with what a simulated meter sent. One table of field checks drives both comparisons. ExpectedOf
 * turns the simulator's last replies into a list of expected values, which ExpectReadingMatches
 * holds against a reading in memory and ExpectRowMatches against a stored row. Both need the
 * exchange to be over, with no newer reply sent since. The frame helpers stand apart from this:
 * WithField changes a reply without touching its check, so Resealed has to come after it.
 */
#include "ProtocolTestSupport.h"

#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "storage/RecordSet.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace lumo::protocol::test {

using readings::MeterData;
using simulator::SimulatedMeter;
using simulator::SimulatedReading;

// Generations 3, 4 and 5 map to one fixed model each, whatever the configuration says: a v.4 meter
// yields 12 even with Model 0. Any other generation, v.2 included, keeps the configured model.
qint64 ModelOf(const SimulatedMeter::Config& config)
{
    switch (config.Generation) {
    case 3:
        return 11;
    case 4:
        return 12;
    case 5:
        return 13;
    default:
        return config.Model;
    }
}

std::shared_ptr<meters::Meter> MakeMeter(const SimulatedMeter::Config& config)
{
    // Generation 2 alone gets a LocalMeterV2. The later ones share LocalMeterV3, and in this call
    // just the model from ModelOf tells v.3, v.4 and v.5 apart.
    if (config.Generation == 2)
        return meters::LocalMeterV2::Create(QStringLiteral("Test"), config.Number, ModelOf(config),
                                            QString(), 60);
    return meters::LocalMeterV3::Create(QStringLiteral("Test"), config.Number, ModelOf(config),
                                        QString(), 60);
}

QByteArray Sealed(int generation, const QByteArray& body)
{
    // SOH goes in front of the body but stays out of the check, which both branches take over
    // `body` alone.
    QByteArray frame = "\x01" + body;
    if (generation == 2) {
        frame += static_cast<char>(simulator::SimulatorChecks::Sum7(body));
    } else {
        // The CRC travels as two seven-bit characters, low byte first. The masks drop bits 7 and
        // 15, so a CRC of 0xA1B2 is sent as 0x32 and then 0x21.
        const quint16 crc = simulator::SimulatorChecks::Crc16(body);
        frame += static_cast<char>(crc & 0x7F);
        frame += static_cast<char>((crc >> 8) & 0x7F);
    }
    return frame;
}

// The frame is a copy, so the caller's reply stays as it was. It must hold at least 255 bytes,
// because the check is written by index at its end.
QByteArray Resealed(QByteArray frame, int generation)
{
    if (generation == 2) {
        // The sum covers bytes 1 to 253: everything between SOH and the check byte at 254.
        frame[254] = static_cast<char>(simulator::SimulatorChecks::Sum7(frame.mid(1, 253)));
    } else {
        // Two check characters leave one byte less to cover than in v.2, so the CRC runs over
        // bytes 1 to 252. The split into characters has to stay the same as in Sealed.
        const quint16 crc = simulator::SimulatorChecks::Crc16(frame.mid(1, 252));
        frame[253] = static_cast<char>(crc & 0x7F);
        frame[254] = static_cast<char>((crc >> 8) & 0x7F);
    }
    return frame;
}

QByteArray WithField(QByteArray frame, int offset, const QByteArray& text)
{
    // As many bytes are removed as are written, so later fields keep their offsets while the text
    // ends inside the frame. Nothing is padded: the text must already have the field's full width.
    frame.replace(offset, text.size(), text);
    return frame;
}

SimulatedReading VariedValues(int generation, std::uint32_t seed)
{
    // The caller's seed is the one source of randomness, so a failing seed can be run again with
    // the same values. Adding or moving a draw below changes the values drawn after it.
    std::mt19937 random(seed);
    auto whole = [&](qint64 low, qint64 high) {
        return std::uniform_int_distribution<qint64>(low, high)(random);
    };
    // Hundredths, so that every scale keeps some of the digits.
    auto amount = [&](qint64 high) { return static_cast<double>(whole(0, high * 100)) / 100.0; };
    auto flag = [&] { return whole(0, 1) == 1; };
    SimulatedReading r;
    r.KilowattHour = amount(99999);
    r.ReverseKilowattHour = amount(99999);
    r.ReactiveKilowattHour = amount(99999);
    for (int i = 0; i < 4; ++i) {
        r.KilowattHourT[i] = amount(99999);
        r.ReverseKilowattHourT[i] = amount(99999);
    }
    for (int i = 0; i < 3; ++i) {
        r.KilowattHourL[i] = amount(99999);
        r.ReverseKilowattHourL[i] = amount(99999);
        // Whole tenths are drawn and then divided, so 0 to 9999 gives 0.0 to 999.9 and no value
        // has more than one decimal.
        r.Voltage[i] = static_cast<double>(whole(0, 9999)) / 10.0;
        // Some upper limits depend on the generation, since the values must fit its frames: v.2
        // stops at 999.9 for current, five digits for power and six for pulse counts.
        r.Current[i] = static_cast<double>(whole(0, generation == 2 ? 9999 : 99999)) / 10.0;
        r.Power[i] = whole(0, generation == 2 ? 99999 : 999999);
        r.CosSign[i] = flag() ? 'C' : 'L';
        r.Cos[i] = static_cast<double>(whole(0, 100)) / 100.0;
        r.ReactivePower[i] = whole(0, 999999);
        r.PulseCount[i] = whole(0, generation == 2 ? 999999 : 99999999);
        r.PulseRatio[i] = whole(1, 9999);
        r.InputHigh[i] = flag();
        r.Forward[i] = flag();
    }
    r.TotalPower = whole(0, generation == 2 ? 999999 : 9999999);
    r.TotalReactivePower = whole(0, 9999999);
    r.ResettableKilowattHour = amount(99999);
    r.ResettableReverseKilowattHour = amount(99999);
    r.Frequency = static_cast<double>(whole(4500, 6500)) / 100.0;
    r.MaxDemand = static_cast<double>(whole(0, 99999)) / 10.0;
    const qint64 periods[] = {1, 2, 4};
    // The index is drawn, not the period, because 3 is not one of the choices.
    r.MaxDemandPeriod = periods[whole(0, 2)];
    r.CTRatio = whole(1, 9999);
    r.PulseOutputRatio = whole(1, 9999);
    r.AutoResetMaxDemand = whole(0, 4);
    // Generations 2 and 3 stay at 0. The table lists this field for reply A alone, so for them the
    // comparison expects the value of a new reading.
    r.DecimalPlaces = generation >= 4 ? whole(0, 2) : 0;
    r.Output[0] = flag();
    r.Output[1] = flag();
    return r;
}

namespace {

// Which replies carry a field.
enum Carrier : unsigned {
    // Each reply has its own bit, so carriers combine with | and are tested with &: V2 | V3 | B is
    // 11, and 11 & A is 0.
    V2 = 1,     // the v.2 reply
    V3 = 2,     // the v.3 reply
    A = 4,      // the v.4/v.5 reply to request A
    B = 8,      // the v.4/v.5 reply to request B
    None = 0,   // no reply: the field keeps the value of a new reading
    Every = V2 | V3 | A | B,
};

// One stored field of a reading: its column in table "MeterData", the replies that carry it,
// and where the reading and the simulator keep its value.
struct FieldCheck {
    // Also names the field in failure messages. It can differ from the member's name: column
    // "FiveACTRatio" goes with CTRatio, and "CFRatio" with PulseOutputRatio.
    const char* Column;
    unsigned CarriedBy;
    std::function<QVariant(const MeterData&)> Stored;
    // Empty in the rows marked None. ExpectedOf calls it after a carrier bit has matched, so a row
    // with any carrier must supply it; calling an empty std::function throws.
    std::function<QVariant(const SimulatedReading&)> Sent;
};

template <typename T>
std::function<QVariant(const MeterData&)> Of(T MeterData::*field)
{
    // The pointer to the member is captured, not a reading, so one function serves every
    // MeterData. fromValue keeps the member's type, by which Same chooses between comparing text
    // and numbers.
    return [field](const MeterData& d) { return QVariant::fromValue(d.*field); };
}

// Turns the letter into a text. Left as a char it would count as a number in Same and could not
// equal any text.
QVariant Sign(char sign) { return QString(QLatin1Char(sign)); }

const std::vector<FieldCheck>& Fields()
{
    using S = const SimulatedReading&;
    // Built on the first call and kept for the whole run, because Expected holds pointers to its
    // rows. DayOfWeek is derived from the clock: Qt counts Monday as 1 and Sunday as 7, and % 7 +
    // 1 makes Sunday 7 % 7 + 1 = 1 and Saturday 7.
    static const std::vector<FieldCheck> fields = {
        {"KilowattHour", V2 | V3 | A, Of(&MeterData::KilowattHour), [](S s) { return QVariant(s.KilowattHour); }},
        {"KilowattHourT1", V2 | V3 | B, Of(&MeterData::KilowattHourT1), [](S s) { return QVariant(s.KilowattHourT[0]); }},
        {"KilowattHourT2", V2 | V3 | B, Of(&MeterData::KilowattHourT2), [](S s) { return QVariant(s.KilowattHourT[1]); }},
        {"KilowattHourT3", V2 | V3 | B, Of(&MeterData::KilowattHourT3), [](S s) { return QVariant(s.KilowattHourT[2]); }},
        {"KilowattHourT4", V2 | V3 | B, Of(&MeterData::KilowattHourT4), [](S s) { return QVariant(s.KilowattHourT[3]); }},
        {"ReverseKilowattHour", V2 | V3 | A, Of(&MeterData::ReverseKilowattHour), [](S s) { return QVariant(s.ReverseKilowattHour); }},
        {"ReverseKilowattHourT1", V2 | V3 | B, Of(&MeterData::ReverseKilowattHourT1), [](S s) { return QVariant(s.ReverseKilowattHourT[0]); }},
        {"ReverseKilowattHourT2", V2 | V3 | B, Of(&MeterData::ReverseKilowattHourT2), [](S s) { return QVariant(s.ReverseKilowattHourT[1]); }},
        {"ReverseKilowattHourT3", V2 | V3 | B, Of(&MeterData::ReverseKilowattHourT3), [](S s) { return QVariant(s.ReverseKilowattHourT[2]); }},
        {"ReverseKilowattHourT4", V2 | V3 | B, Of(&MeterData::ReverseKilowattHourT4), [](S s) { return QVariant(s.ReverseKilowattHourT[3]); }},
        {"ReactiveKilowattHour", A, Of(&MeterData::ReactiveKilowattHour), [](S s) { return QVariant(s.ReactiveKilowattHour); }},
        {"KilowattHourL1", A, Of(&MeterData::KilowattHourL1), [](S s) { return QVariant(s.KilowattHourL[0]); }},
        {"KilowattHourL2", A, Of(&MeterData::KilowattHourL2), [](S s) { return QVariant(s.KilowattHourL[1]); }},
        {"KilowattHourL3", A, Of(&MeterData::KilowattHourL3), [](S s) { return QVariant(s.KilowattHourL[2]); }},
        {"ReverseKilowattHourL1", A, Of(&MeterData::ReverseKilowattHourL1), [](S s) { return QVariant(s.ReverseKilowattHourL[0]); }},
        {"ReverseKilowattHourL2", A, Of(&MeterData::ReverseKilowattHourL2), [](S s) { return QVariant(s.ReverseKilowattHourL[1]); }},
        {"ReverseKilowattHourL3", A, Of(&MeterData::ReverseKilowattHourL3), [](S s) { return QVariant(s.ReverseKilowattHourL[2]); }},
        {"ResettableKilowattHour", A, Of(&MeterData::ResettableKilowattHour), [](S s) { return QVariant(s.ResettableKilowattHour); }},
        {"ResettableReverseKilowattHour", A, Of(&MeterData::ResettableReverseKilowattHour), [](S s) { return QVariant(s.ResettableReverseKilowattHour); }},
        {"Voltage1", Every, Of(&MeterData::Voltage1), [](S s) { return QVariant(s.Voltage[0]); }},
        {"Voltage2", Every, Of(&MeterData::Voltage2), [](S s) { return QVariant(s.Voltage[1]); }},
        {"Voltage3", Every, Of(&MeterData::Voltage3), [](S s) { return QVariant(s.Voltage[2]); }},
        {"Current1", Every, Of(&MeterData::Current1), [](S s) { return QVariant(s.Current[0]); }},
        {"Current2", Every, Of(&MeterData::Current2), [](S s) { return QVariant(s.Current[1]); }},
        {"Current3", Every, Of(&MeterData::Current3), [](S s) { return QVariant(s.Current[2]); }},
        {"Power1", Every, Of(&MeterData::Power1), [](S s) { return QVariant(s.Power[0]); }},
        {"Power2", Every, Of(&MeterData::Power2), [](S s) { return QVariant(s.Power[1]); }},
        {"Power3", Every, Of(&MeterData::Power3), [](S s) { return QVariant(s.Power[2]); }},
        {"Power4", Every, Of(&MeterData::Power4), [](S s) { return QVariant(s.TotalPower); }},
        {"Cos1", Every, Of(&MeterData::Cos1), [](S s) { return QVariant(s.Cos[0]); }},
        {"Cos2", Every, Of(&MeterData::Cos2), [](S s) { return QVariant(s.Cos[1]); }},
        {"Cos3", Every, Of(&MeterData::Cos3), [](S s) { return QVariant(s.Cos[2]); }},
        {"Cos1Sign", Every, Of(&MeterData::Cos1Sign), [](S s) { return Sign(s.CosSign[0]); }},
        {"Cos2Sign", Every, Of(&MeterData::Cos2Sign), [](S s) { return Sign(s.CosSign[1]); }},
        {"Cos3Sign", Every, Of(&MeterData::Cos3Sign), [](S s) { return Sign(s.CosSign[2]); }},
        {"ReactivePowerL1", A, Of(&MeterData::ReactivePowerL1), [](S s) { return QVariant(s.ReactivePower[0]); }},
        {"ReactivePowerL2", A, Of(&MeterData::ReactivePowerL2), [](S s) { return QVariant(s.ReactivePower[1]); }},
        {"ReactivePowerL3", A, Of(&MeterData::ReactivePowerL3), [](S s) { return QVariant(s.ReactivePower[2]); }},
        {"TotalReactivePower", A, Of(&MeterData::TotalReactivePower), [](S s) { return QVariant(s.TotalReactivePower); }},
        {"Frequency", A, Of(&MeterData::Frequency), [](S s) { return QVariant(s.Frequency); }},
        {"MaxDemand", V2 | V3 | B, Of(&MeterData::MaxDemand), [](S s) { return QVariant(s.MaxDemand); }},
        {"MaxDemandPeriod", V2 | V3 | B, Of(&MeterData::MaxDemandPeriod), [](S s) { return QVariant(s.MaxDemandPeriod); }},
        {"FiveACTRatio", V2 | V3 | B, Of(&MeterData::CTRatio), [](S s) { return QVariant(s.CTRatio); }},
        {"Pulse1Ratio", V2 | V3 | B, Of(&MeterData::Pulse1Ratio), [](S s) { return QVariant(s.PulseRatio[0]); }},
        {"Pulse2Ratio", V2 | V3 | B, Of(&MeterData::Pulse2Ratio), [](S s) { return QVariant(s.PulseRatio[1]); }},
        {"Pulse3Ratio", V2 | V3 | B, Of(&MeterData::Pulse3Ratio), [](S s) { return QVariant(s.PulseRatio[2]); }},
        {"Pulse4Ratio", None, Of(&MeterData::Pulse4Ratio), nullptr},
        {"Pulse1Count", V2 | V3 | A, Of(&MeterData::Pulse1Count), [](S s) { return QVariant(s.PulseCount[0]); }},
        {"Pulse2Count", V2 | V3 | A, Of(&MeterData::Pulse2Count), [](S s) { return QVariant(s.PulseCount[1]); }},
        {"Pulse3Count", V2 | V3 | A, Of(&MeterData::Pulse3Count), [](S s) { return QVariant(s.PulseCount[2]); }},
        {"Pulse4Count", None, Of(&MeterData::Pulse4Count), nullptr},
        {"CFRatio", B, Of(&MeterData::PulseOutputRatio), [](S s) { return QVariant(s.PulseOutputRatio); }},
        {"AutoResetMaxDemand", B, Of(&MeterData::AutoResetMaxDemand), [](S s) { return QVariant(s.AutoResetMaxDemand); }},
        {"DecimalPlaces", A, Of(&MeterData::DecimalPlaces), [](S s) { return QVariant(s.DecimalPlaces); }},
        {"PulseInput1Hi", A, Of(&MeterData::PulseInput1Hi), [](S s) { return QVariant(s.InputHigh[0]); }},
        {"PulseInput2Hi", A, Of(&MeterData::PulseInput2Hi), [](S s) { return QVariant(s.InputHigh[1]); }},
        {"PulseInput3Hi", A, Of(&MeterData::PulseInput3Hi), [](S s) { return QVariant(s.InputHigh[2]); }},
        {"CurrentDirectionL1Forward", A, Of(&MeterData::CurrentDirectionL1Forward), [](S s) { return QVariant(s.Forward[0]); }},
        {"CurrentDirectionL2Forward", A, Of(&MeterData::CurrentDirectionL2Forward), [](S s) { return QVariant(s.Forward[1]); }},
        {"CurrentDirectionL3Forward", A, Of(&MeterData::CurrentDirectionL3Forward), [](S s) { return QVariant(s.Forward[2]); }},
        {"Output1On", A, Of(&MeterData::Output1On), [](S s) { return QVariant(s.Output[0]); }},
        {"Output2On", A, Of(&MeterData::Output2On), [](S s) { return QVariant(s.Output[1]); }},
        {"DayOfWeek", Every, Of(&MeterData::DayOfWeek),
         [](S s) { return QVariant(static_cast<qint64>(s.MeterClock.date().dayOfWeek() % 7 + 1)); }},
    };
    return fields;
}

// Numbers and flags compare as numbers (a stored cell may come back as another numeric type),
// texts as texts.
bool Same(const QVariant& a, const QVariant& b)
{
    const bool aText = a.typeId() == QMetaType::QString;
    const bool bText = b.typeId() == QMetaType::QString;
    // A text and a number do not match, even "5" and 5, so a value of the wrong kind fails.
    if (aText || bText)
        return aText && bText && a.toString() == b.toString();
    const double x = a.toDouble();
    const double y = b.toDouble();
    // The tolerance grows with the expected value. At 99999.99 it is about 0.0001, which absorbs
    // rounding yet still shows a difference of one hundredth.
    return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(y));
}

// What the reading should hold, column by column, and the frame whose check it should carry.
struct Expected {
    std::vector<std::pair<const FieldCheck*, QVariant>> Values;
    QByteArray Frame;
    QDateTime MeterClock;
    qint64 Number = 0;
    qint64 Model = 0;
};

Expected ExpectedOf(const SimulatedMeter& meter, bool withRequestB)
{
    const SimulatedMeter::Config config = meter.Settings();
    const unsigned carriedA = config.Generation == 2 ? V2 : config.Generation == 3 ? V3 : A;
    // `withRequestB` has no effect for v.2 and v.3, so a caller may pass the same value for every
    // generation.
    const bool useB = withRequestB && config.Generation >= 4;
    const SimulatedReading sentA = meter.SentTo('A');
    const SimulatedReading sentB = meter.SentTo('B');
    const MeterData fresh;
    Expected expected;
    for (const FieldCheck& field : Fields()) {
        // Starts from the value of a new reading and replaces it if a reply carried the field,
        // trying B first. On v.4 Voltage1 comes from reply B when that was requested, while
        // KilowattHourT1 keeps its default if A alone was.
        QVariant value = field.Stored(fresh);
        if (useB && (field.CarriedBy & B))
            value = field.Sent(sentB);
        else if (field.CarriedBy & carriedA)
            value = field.Sent(sentA);
        expected.Values.emplace_back(&field, value);
    }
    const SimulatedReading& last = useB ? sentB : sentA;
    // The date and time are relabelled as UTC without conversion, so the expected moment does not
    // shift with the computer's time zone.
    expected.MeterClock = QDateTime(last.MeterClock.date(), last.MeterClock.time(), Qt::UTC);
    expected.Frame = meter.LastReplyTo(useB ? 'B' : 'A');
    expected.Number = config.Number;
    expected.Model = ModelOf(config);
    return expected;
}

QString CheckOf(const QByteArray& frame, int generation)
{
    // One check byte gives two hex digits for v.2. Later generations give four: bytes 0x32 and
    // 0x21 become "3221".
    return QString::fromLatin1((generation == 2 ? frame.mid(254, 1) : frame.mid(253, 2)).toHex().toUpper());
}

}  // namespace

void ExpectReadingMatches(const MeterData& reading, const SimulatedMeter& sent, bool withRequestB)
{
    const Expected expected = ExpectedOf(sent, withRequestB);
    // A missing reply ends the comparison here, before bytes are taken from the frame. ASSERT_EQ
    // returns from this function, not from the calling test.
    ASSERT_EQ(expected.Frame.size(), 255) << "the simulator sent no such reply";
    for (const auto& [field, value] : expected.Values) {
        const QVariant stored = field->Stored(reading);
        // EXPECT_TRUE lets the loop go on, so one run lists all the fields that differ.
        EXPECT_TRUE(Same(stored, value)) << field->Column << ": read " << stored.toString().toStdString()
                                         << ", sent " << value.toString().toStdString();
    }
    EXPECT_EQ(reading.MeterNumber, expected.Number);
    EXPECT_EQ(reading.MeterModel, expected.Model);
    EXPECT_EQ(reading.Firmware, QString::fromLatin1(expected.Frame.mid(3, 1).toHex().toUpper()));
    EXPECT_EQ(reading.Sequence, 0u);
    EXPECT_EQ(reading.MeterDate.toUTC(), expected.MeterClock);
    // Comparing QDateTime values compares moments, so 14:00 +02:00 would pass for 12:00 UTC. The
    // offset therefore needs its own check.
    EXPECT_EQ(reading.MeterDate.offsetFromUtc(), 0);
    EXPECT_LT(std::llabs(reading.ComputerDate.secsTo(QDateTime::currentDateTimeUtc())), 120);
    EXPECT_EQ(reading.Checksum, CheckOf(expected.Frame, sent.Settings().Generation));
    EXPECT_EQ(reading.ChecksumCalculated, reading.Checksum);
}

void ExpectRowMatches(const storage::RecordSet& row, const SimulatedMeter& sent, bool withRequestB)
{
    const Expected expected = ExpectedOf(sent, withRequestB);
    ASSERT_EQ(expected.Frame.size(), 255) << "the simulator sent no such reply";
    for (const auto& [field, value] : expected.Values) {
        // A column absent from the table stops the comparison with its name, instead of showing up
        // as a wrong value.
        ASSERT_TRUE(row.HasColumn(QString::fromLatin1(field->Column))) << field->Column;
        const QVariant stored = row.Field(QString::fromLatin1(field->Column));
        EXPECT_TRUE(Same(stored, value)) << "column " << field->Column << ": holds "
                                         << stored.toString().toStdString() << ", sent "
                                         << value.toString().toStdString();
    }
    EXPECT_EQ(row.Field(QStringLiteral("MeterNumber")).toLongLong(), expected.Number);
    EXPECT_EQ(row.Field(QStringLiteral("MeterModel")).toLongLong(), expected.Model);
    EXPECT_EQ(row.Field(QStringLiteral("Firmware")).toString(),
              QString::fromLatin1(expected.Frame.mid(3, 1).toHex().toUpper()));
    // The meter's clock is stored as its UTC moment with the offset written out.
    EXPECT_EQ(row.Field(QStringLiteral("Date")).toString(),
              expected.MeterClock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +00:00"));
    // Both check columns must hold this text, since the received and the calculated check agree
    // for an intact reply.
    const QString check = CheckOf(expected.Frame, sent.Settings().Generation);
    EXPECT_EQ(row.Field(QStringLiteral("Checksum")).toString(), check);
    EXPECT_EQ(row.Field(QStringLiteral("ChecksumCalculated")).toString(), check);
}

QByteArray StopFrame()
{
    // The literal is split after \x01 because a hex escape takes in all the hex digits that follow
    // it, and B and 0 are hex digits.
    return QByteArray("\x01" "B0" "\x03" "u", 5);
}

void WaitUntilConversationsEnded(const simulator::MeterSimulator& simulator)
{
    // The two counts are also equal when no connection was ever opened, so there is nothing to
    // wait for then.
    lumo::test::WaitUntil([&] { return simulator.TcpConnectionsEnded() == simulator.TcpConnections(); });
}

QList<QByteArray> WithoutLateStops(QList<QByteArray> frames)
{
    // Stops at the first other frame, so the exchange's own stop frame stays: stop, stop, request,
    // stop becomes request, stop. A list of stop frames alone ends up empty.
    while (!frames.isEmpty() && frames.first() == StopFrame())
        frames.removeFirst();
    return frames;
}

}  // namespace lumo::protocol::test
