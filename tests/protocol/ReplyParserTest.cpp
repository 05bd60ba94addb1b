/*
 * Builds replies with a simulated meter, feeds them to the parsers for request A and request B,
 * and checks the readings or refusals that come out. ParseA and ParseB turn the parsers' signals
 * into an optional, so an empty result means the frame was refused. Tests that need exact digits
 * overwrite characters at fixed offsets with WithField and then call Resealed, since a changed
 * frame no longer matches its check. Reply B is parsed on top of a reading that came from reply A,
 * so tests of request B parse an A reply first.
 */
#include "protocol/ReadRegularData2Buffer.h"
#include "protocol/ReadRegularDataBuffer.h"

#include "ProtocolTestSupport.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "simulator/SimulatedMeter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumo::protocol {
namespace {

using simulator::SimulatedFault;
using simulator::SimulatedMeter;

// Runs a request-A parser over `frame` and returns its reading, or nothing when refused.
std::optional<MeterDataList> ParseA(const std::shared_ptr<meters::Meter>& meter, const QByteArray& frame,
                                    MeterDataPtr given = nullptr)
{
    ReadRegularDataBuffer buffer(meter, std::move(given));
    std::optional<MeterDataList> result;
    bool refused = false;
    // The lambdas capture the locals by reference and are connected without a context object, so
    // Qt calls them directly inside the emitting call. The outcome is therefore settled once Run
    // returns, with no event loop needed.
    QObject::connect(&buffer, &ReadRegularDataBuffer::DataAvailable,
                     [&](ReadRegularDataBuffer*, const MeterDataList& readings) { result = readings; });
    QObject::connect(&buffer, &ReadRegularDataBuffer::Error, [&](ReadRegularDataBuffer*) { refused = true; });
    // The frame arrives in two pieces, as it could from a serial line, so the parser has to join
    // them before it reads offsets. The four characters at 96 to 99 end the first piece, and the
    // next field starts in the second.
    buffer.Add(frame.left(100));
    buffer.Add(frame.mid(100));
    buffer.Run();
    // The two flags must differ: equal values mean that neither signal came or that both did.
    // EXPECT is used because a fatal ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_NE(result.has_value(), refused) << "exactly one outcome";
    return result;
}

// Request-B counterpart of ParseA. The reading to complete has no default here, because a B reply
// is refused without one, so a caller has to pass nullptr on purpose to test that.
std::optional<MeterDataList> ParseB(const std::shared_ptr<meters::Meter>& meter, const QByteArray& frame,
                                    MeterDataPtr given)
{
    ReadRegularData2Buffer buffer(meter, std::move(given));
    std::optional<MeterDataList> result;
    bool refused = false;
    QObject::connect(&buffer, &ReadRegularData2Buffer::DataAvailable,
                     [&](ReadRegularData2Buffer*, const MeterDataList& readings) { result = readings; });
    QObject::connect(&buffer, &ReadRegularData2Buffer::Error, [&](ReadRegularData2Buffer*) { refused = true; });
    buffer.Add(frame);
    buffer.Run();
    EXPECT_NE(result.has_value(), refused) << "exactly one outcome";
    return result;
}

// One parameter set: Gen picks the protocol version, and Model is also added to the meter number,
// so version 2 with model 10 uses 300001244.
struct Generation {
    int Gen;
    int Model;
};

class EveryGeneration : public ::testing::TestWithParam<Generation> {};

// Each parameter set runs four rounds, one with the simulator's defaults and three with varied
// values. With eight sets that makes 32 A replies, plus 8 B replies from versions 4 and 5.
TEST_P(EveryGeneration, ReplyIsReadFieldByField)
{
    const SimulatedMeter::Config config{GetParam().Gen, GetParam().Model, 300001234 + GetParam().Model, 0};
    SimulatedMeter simulated(config);
    const auto meter = test::MakeMeter(config);
    // The meter's default values, then values that differ in every field, sign and state.
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(seed);
        if (seed > 0)
            simulated.SetValues(test::VariedValues(config.Generation, seed));
        const auto readings = ParseA(meter, simulated.BuildReply('A'));
        // These are ASSERTs because the lines below dereference the optional and its first
        // element; going on after a refusal would be undefined behaviour.
        ASSERT_TRUE(readings.has_value());
        ASSERT_EQ(readings->size(), 1);
        const readings::MeterData& reading = *readings->front();
        EXPECT_EQ(reading.MeterId(), meter->PersistentObjectInterface_Id());
        // The check is kept as hex text, two digits per check character: version 2 has a single
        // sum character, the later versions have two CRC characters.
        EXPECT_EQ(reading.Checksum.size(), GetParam().Gen == 2 ? 2 : 4);
        // The last argument says whether reply B has been merged too. It is false here because the
        // reading has only seen reply A.
        test::ExpectReadingMatches(reading, simulated, false);
        // Versions 2 and 3 are done after reply A; the request-B part below runs for versions 4
        // and 5 only.
        if (config.Generation < 4)
            continue;
        // Reply B completes the same reading.
        const auto full = ParseB(meter, simulated.BuildReply('B'), readings->front());
        ASSERT_TRUE(full.has_value());
        test::ExpectReadingMatches(*full->front(), simulated, true);
    }
}

// Version 2 is run with several models because the model changes how a reply is read, for instance
// the order of the power fields. The later versions run with model 0.
INSTANTIATE_TEST_SUITE_P(ReplyParserTest, EveryGeneration,
                         ::testing::Values(Generation{2, 1}, Generation{2, 2}, Generation{2, 6},
                                           Generation{2, 9}, Generation{2, 10}, Generation{3, 0},
                                           Generation{4, 0}, Generation{5, 0}));

// Pins the version 2 scales and the one layout difference between models. Both models get the same
// field text, so any difference in the powers comes from the model alone.
TEST(ReplyParserTest, VersionTwoFieldsAndPowerOrder)
{
    const SimulatedMeter::Config m1{2, 1, 12345, 0};
    const SimulatedMeter::Config m8{2, 10, 12345, 0};
    auto frameFor = [](const SimulatedMeter::Config& config) {
        QByteArray frame = SimulatedMeter(config).BuildReply('A');
        // Version 2 energy is in hundredths, so 00012345 reads as 123.45. The same digits give
        // 1234.5 in version 3.
        frame = test::WithField(frame, 16, "00012345");
        frame = test::WithField(frame, 96, "2301");
        // A letter followed by three digits in hundredths: C095 gives the sign C and the value
        // 0.95.
        frame = test::WithField(frame, 144, "C095");
        // Four powers of six characters each, at 120, 126, 132 and 138. Model 1 takes the first
        // slot as the total, Power4, followed by Power1 to Power3; model 10 takes Power1 to Power3
        // first and the total last. The four values differ, so a shifted slot shows up.
        frame = test::WithField(frame, 120, "000100000200000300000600");
        // Resealing comes last because every overwrite changes characters that the check covers.
        // The number is the protocol version, which must match the config.
        return test::Resealed(frame, 2);
    };
    const auto first = ParseA(test::MakeMeter(m1), frameFor(m1));
    ASSERT_TRUE(first);
    const readings::MeterData& d = *first->front();
    EXPECT_DOUBLE_EQ(d.KilowattHour, 123.45);
    EXPECT_DOUBLE_EQ(d.Voltage1, 230.1);
    EXPECT_DOUBLE_EQ(d.Cos1, 0.95);
    EXPECT_EQ(d.Cos1Sign, QStringLiteral("C"));
    EXPECT_EQ(d.Power4, 100);
    EXPECT_EQ(d.Power1, 200);
    EXPECT_EQ(d.Power2, 300);
    EXPECT_EQ(d.Power3, 600);
    const auto eighth = ParseA(test::MakeMeter(m8), frameFor(m8));
    ASSERT_TRUE(eighth);
    EXPECT_EQ(eighth->front()->Power1, 100);
    EXPECT_EQ(eighth->front()->Power2, 200);
    EXPECT_EQ(eighth->front()->Power3, 300);
    EXPECT_EQ(eighth->front()->Power4, 600);
}

// A field is read as the decimal number it begins with (a sign, digits, a point and digits), and
// as 0 when it does not begin with one: a blank or a bare point is no number.
TEST(ReplyParserTest, FieldsAreReadAsTheNumberTheyBeginWith)
{
    const SimulatedMeter::Config config{2, 1, 12345, 0};
    // Each row tests two unrelated fields in one frame. Scaling happens after the number is read,
    // so 23x1 stops at 23 and gives 2.3 volts, while 23.5 gives 2.35. Power drops its fraction
    // towards zero: -012.9 becomes -12 and 0099.9 becomes 99. A leading blank or point gives 0,
    // not the digits behind it.
    const struct {
        const char* Voltage;  // 4 characters at 96, tenths
        double Volts;
        const char* Power;  // 6 characters at 120, the total, an integer
        qint64 Watts;
    } cases[] = {
        {"2301", 230.1, "000100", 100}, {" 230", 0, " 00100", 0},      {"+230", 23.0, "+00100", 100},
        {"-230", -23.0, "-012.9", -12}, {"23x1", 2.3, "12 345", 12},   {".230", 0, ".99999", 0},
        {"23.5", 2.35, "0099.9", 99},   {"xxxx", 0, "+-0100", 0},      {"-.23", 0, "-0000.", 0},
    };
    const auto meter = test::MakeMeter(config);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Voltage) + " / " + c.Power);
        QByteArray frame = SimulatedMeter(config).BuildReply('A');
        frame = test::WithField(frame, 96, c.Voltage);
        frame = test::WithField(frame, 120, c.Power);
        const auto readings = ParseA(meter, test::Resealed(frame, 2));
        ASSERT_TRUE(readings);
        EXPECT_DOUBLE_EQ(readings->front()->Voltage1, c.Volts);
        EXPECT_EQ(readings->front()->Power4, c.Watts);
    }
}

// Switching checking off forgives a bad check and nothing else. A wrong model code or message type
// is refused under either setting, which is why those rows also run with checking off.
TEST(ReplyParserTest, ChecksAndModelDecideAcceptance)
{
    struct Case {
        int Gen;
        SimulatedFault Fault;
        bool ChecksumEnabled;
        bool Accepted;
        const char* What;
    };
    SimulatedFault badCheck;
    badCheck.Replies = 1;
    badCheck.BadCheck = true;
    SimulatedFault wrongModel;
    wrongModel.Replies = 1;
    wrongModel.WrongModelCode = true;
    SimulatedFault wrongType;
    wrongType.Replies = 1;
    wrongType.WrongMessageType = true;
    const Case cases[] = {
        {2, badCheck, true, false, "v.2 bad check, checking on"},
        {2, badCheck, false, true, "v.2 bad check, checking off"},
        {3, badCheck, true, false, "v.3 bad CRC, checking on"},
        {3, badCheck, false, true, "v.3 bad CRC, checking off"},
        {4, badCheck, true, false, "v.4 bad CRC, checking on"},
        {2, wrongModel, false, false, "v.2 other model, checking off"},
        {3, wrongModel, false, false, "v.3 other model, checking off"},
        {5, wrongModel, true, false, "v.5 other model"},
        {4, wrongType, true, false, "v.4 reply B as reply A, checking on"},
        {4, wrongType, false, false, "v.4 reply B as reply A, checking off"},
    };
    for (const Case& c : cases) {
        const SimulatedMeter::Config config{c.Gen, 3, 4455, 0};
        SimulatedMeter simulated(config);
        // A new meter for each row keeps one row's IsChecksumEnabled from carrying over into the
        // next.
        const auto meter = test::MakeMeter(config);
        meter->IsChecksumEnabled = c.ChecksumEnabled;
        const auto readings = ParseA(meter, simulated.BuildReply('A', c.Fault));
        EXPECT_EQ(readings.has_value(), c.Accepted) << c.What;
        // Reached only by the rows with a bad check and checking off. The stored pair must differ,
        // so the mismatch stays visible in the reading even though it was accepted.
        if (readings && c.Fault.BadCheck) {
            // Accepted with checking off: both values kept as found.
            EXPECT_NE(readings->front()->Checksum, readings->front()->ChecksumCalculated) << c.What;
        }
    }
}

// A check value below 16 must keep its leading zero. Without padding, 10 would be written as A
// instead of 0A and the text would lose its fixed width.
TEST(ReplyParserTest, SumCheckOfTenIsWrittenWithTwoDigits)
{
    const SimulatedMeter::Config config{2, 1, 12345, 0};
    QByteArray frame = SimulatedMeter(config).BuildReply('A');
    // Raise two uninterpreted bytes so that the sum of bytes 1 to 253 is 10 modulo 128.
    const int delta = (10 - simulator::SimulatorChecks::Sum7(frame.mid(1, 253)) + 128) % 128;
    // The missing amount is split over two bytes so that each stays within seven bits. With a sum
    // of 100, delta is 38 and both bytes gain 19; the largest delta, 127, gives 63 and 64, and '0'
    // plus 64 is 112. Adding 128 before the modulo keeps the operand from going negative.
    frame[230] = static_cast<char>('0' + delta / 2);
    frame[231] = static_cast<char>('0' + delta - delta / 2);
    frame = test::Resealed(frame, 2);
    // Guards the setup: if the two bytes had not held '0' before, the sum would miss 10 and the
    // test would prove nothing.
    ASSERT_EQ(static_cast<quint8>(frame[254]), 10);
    const auto readings = ParseA(test::MakeMeter(config), frame);
    ASSERT_TRUE(readings);
    EXPECT_EQ(readings->front()->Checksum, QStringLiteral("0A"));
    EXPECT_EQ(readings->front()->ChecksumCalculated, QStringLiteral("0A"));
}

TEST(ReplyParserTest, MeterTimeIsConvertedFromTheMeterZone)
{
    const SimulatedMeter::Config config{3, 0, 12345, 0};
    const auto meter = test::MakeMeter(config);
    meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
    QByteArray frame = SimulatedMeter(config).BuildReply('A');
    // The clock text is year, month, day, two weekday digits, hour, minute and second. Here that
    // is 29 February 2024, 04, 13:15:02; New York is five hours behind UTC in winter, so 18:15:02
    // UTC is expected.
    const auto readings = ParseA(meter, test::Resealed(test::WithField(frame, 172, "24022904131502"), 3));
    ASSERT_TRUE(readings);
    EXPECT_EQ(readings->front()->DayOfWeek, 4);
    EXPECT_EQ(readings->front()->MeterDate.toUTC(), QDateTime(QDate(2024, 2, 29), QTime(18, 15, 2), Qt::UTC));
    // Comparing QDateTime values compares moments and ignores the offset they are expressed in, so
    // this separately requires the stored date to be in UTC.
    EXPECT_EQ(readings->front()->MeterDate.offsetFromUtc(), 0);

    // GMT matters for the next case: 23:59:59 on 31 December in New York is already 1 January 2100
    // in UTC, which would hide whether the two-digit year 99 was read as 2099.
    meter->SetMtrClkTimezone(QStringLiteral("GMT"));
    const auto late = ParseA(meter, test::Resealed(test::WithField(frame, 172, "99123105235959"), 3));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->front()->MeterDate.date().year(), 2099);

    // A clock that is no date would store a wrong reading: refused.
    EXPECT_FALSE(ParseA(meter, test::Resealed(test::WithField(frame, 172, "24133204131502"), 3)));
}

// The meter's clock fields are a moment of the meter's own zone, whatever zone the computer runs
// in, also in the hours after a daylight-saving change of either zone.
TEST(ReplyParserTest, MeterTimeIsTheMomentOfTheMeterZoneInEveryComputerZone)
{
    const SimulatedMeter::Config config{3, 0, 12345, 0};
    const auto meter = test::MakeMeter(config);
    const QByteArray frame = SimulatedMeter(config).BuildReply('A');
    // The Kolkata and Adelaide rows use the same clock digits with the zones swapped. 03:30 at
    // +10:30 is 17:00 UTC the day before, and 03:30 at +5:30 is 22:00, so a parser that used the
    // computer's zone would fail both.
    const struct {
        const char* Computer;
        const char* MeterZone;
        const char* Clock;
        QDateTime Utc;
    } cases[] = {
        // 03:30 EDT on the morning New York moved to summer time
        {"UTC", "America/New_York", "24031001033000", QDateTime(QDate(2024, 3, 10), QTime(7, 30), Qt::UTC)},
        // 03:30 PDT, read on a computer three hours ahead that had already changed
        {"America/New_York", "America/Los_Angeles", "24031001033000",
         QDateTime(QDate(2024, 3, 10), QTime(10, 30), Qt::UTC)},
        // 03:30 ACDT (+10:30) on the morning Adelaide moved to summer time
        {"Asia/Kolkata", "Australia/Adelaide", "24100601033000",
         QDateTime(QDate(2024, 10, 5), QTime(17, 0), Qt::UTC)},
        {"Australia/Adelaide", "Asia/Kolkata", "24100601033000",
         QDateTime(QDate(2024, 10, 5), QTime(22, 0), Qt::UTC)},
        // an ordinary summer morning
        {"America/Los_Angeles", "America/New_York", "24070102080000",
         QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC)},
        // 06:30 EST, the morning New York went back to standard time, on a computer in UTC
        {"UTC", "America/New_York", "24110301063000", QDateTime(QDate(2024, 11, 3), QTime(11, 30), Qt::UTC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Computer) + " / " + c.MeterZone + " / " + c.Clock);
        // Has to be a named local: it must be in place before ParseA runs and last until the end
        // of this loop pass.
        lumo::test::ScopedTimeZone computer(c.Computer);
        meter->SetMtrClkTimezone(QString::fromLatin1(c.MeterZone));
        const auto readings = ParseA(meter, test::Resealed(test::WithField(frame, 172, c.Clock), 3));
        ASSERT_TRUE(readings);
        EXPECT_EQ(readings->front()->MeterDate.toUTC(), c.Utc);
        EXPECT_EQ(readings->front()->MeterDate.offsetFromUtc(), 0);
    }
}

TEST(ReplyParserTest, VersionThreeScales)
{
    const SimulatedMeter::Config config{3, 0, 12345, 0};
    QByteArray frame = SimulatedMeter(config).BuildReply('A');
    frame = test::WithField(frame, 16, "00012345");
    // The pulse count is taken as a whole number, unlike the energy above, which is in tenths.
    frame = test::WithField(frame, 190, "00000042");
    frame = test::Resealed(frame, 3);
    const auto readings = ParseA(test::MakeMeter(config), frame);
    ASSERT_TRUE(readings);
    EXPECT_DOUBLE_EQ(readings->front()->KilowattHour, 1234.5);
    EXPECT_DOUBLE_EQ(readings->front()->Pulse1Count, 42);
    // Check characters are the masked CRC, low byte first; swapped they fail.
    const quint16 crc = simulator::SimulatorChecks::Crc16(frame.mid(1, 252));
    EXPECT_EQ(readings->front()->Checksum,
              QStringLiteral("%1%2").arg(crc & 0x7F, 2, 16, QLatin1Char('0')).arg((crc >> 8) & 0x7F, 2, 16, QLatin1Char('0')).toUpper());
    std::swap(frame[253], frame[254]);
    // If both characters happen to be equal, the swap changes nothing and the frame is still
    // valid, so a refusal can only be expected when they differ.
    if (frame[253] != frame[254]) {
        EXPECT_FALSE(ParseA(test::MakeMeter(config), frame));
    }
}

TEST(ReplyParserTest, VersionFourScaleStatesAndFields)
{
    const SimulatedMeter::Config config{4, 0, 12345, 0};
    const QByteArray base = SimulatedMeter(config).BuildReply('A');
    struct Scale {
        const char* Digit;
        double KilowattHour;
    };
    // In version 4 the digit at 230 gives the number of decimals for the energy. Digit 3 yields an
    // energy of 0 but does not refuse the reply, and DecimalPlaces still keeps the 3.
    for (const Scale& s : {Scale{"1", 1234.5}, Scale{"2", 123.45}, Scale{"0", 12345}, Scale{"3", 0}}) {
        QByteArray frame = test::WithField(base, 16, "00012345");
        frame = test::Resealed(test::WithField(frame, 230, s.Digit), 4);
        const auto readings = ParseA(test::MakeMeter(config), frame);
        ASSERT_TRUE(readings) << s.Digit;
        EXPECT_DOUBLE_EQ(readings->front()->KilowattHour, s.KilowattHour) << s.Digit;
        EXPECT_EQ(readings->front()->DecimalPlaces, QByteArray(s.Digit).toInt());
    }
    // The states are codes, not plain bit masks: 5 means that only input 2 is high, and 3 means
    // that only output 1 is on.
    QByteArray frame = test::WithField(base, 227, "503");  // inputs 5, direction 0, outputs 3
    frame = test::WithField(frame, 171, "0001234");
    // Frequency is in hundredths, so 5998 gives 59.98. The reactive power above is taken unscaled.
    frame = test::Resealed(test::WithField(frame, 199, "5998"), 4);
    const auto readings = ParseA(test::MakeMeter(config), frame);
    ASSERT_TRUE(readings);
    const readings::MeterData& d = *readings->front();
    EXPECT_FALSE(d.PulseInput1Hi);
    EXPECT_TRUE(d.PulseInput2Hi);
    EXPECT_FALSE(d.PulseInput3Hi);
    EXPECT_FALSE(d.CurrentDirectionL1Forward);  // 0 leaves a new reading's directions as they were
    EXPECT_FALSE(d.CurrentDirectionL2Forward);
    EXPECT_TRUE(d.Output1On);
    EXPECT_FALSE(d.Output2On);
    EXPECT_DOUBLE_EQ(d.ReactivePowerL1, 1234);
    EXPECT_DOUBLE_EQ(d.Frequency, 59.98);
}

// A version 4 parse starts from a copy of the given reading. The caller's object may still be in
// use elsewhere, so its values and its id must survive the parse.
TEST(ReplyParserTest, GivenReadingIsNeverChangedInPlace)
{
    const SimulatedMeter::Config v4{4, 0, 12345, 0};
    const auto meter = test::MakeMeter(v4);
    auto latest = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    latest->PersistentObjectInterface_Id(77);
    latest->KilowattHourT1 = 999;  // a request-B value the A reply does not carry
    latest->KilowattHour = 1;
    const auto readings = ParseA(meter, SimulatedMeter(v4).BuildReply('A'), latest);
    ASSERT_TRUE(readings);
    const auto& reading = readings->front();
    EXPECT_NE(reading.get(), latest.get());
    // The copy drops the id 77, so it counts as a new object and cannot be mistaken for the
    // reading it was made from.
    EXPECT_EQ(reading->PersistentObjectInterface_Id(), 0);
    EXPECT_DOUBLE_EQ(reading->KilowattHourT1, 999);  // carried over from the latest reading
    EXPECT_EQ(latest->PersistentObjectInterface_Id(), 77);
    EXPECT_DOUBLE_EQ(latest->KilowattHour, 1);

    // A v.2 parse ignores the given reading and makes a new one.
    const SimulatedMeter::Config v2{2, 1, 12345, 0};
    const auto fresh = ParseA(test::MakeMeter(v2), SimulatedMeter(v2).BuildReply('A'), latest);
    ASSERT_TRUE(fresh);
    // The T1 energy comes from the version 2 reply itself, so the 999 set above must not show up
    // here.
    EXPECT_DOUBLE_EQ(fresh->front()->KilowattHourT1, SimulatedMeter::DefaultValues(2, 12345).KilowattHourT[0]);
}

// Reply B adds its fields to a copy of the A reading, so the result holds values from both replies
// while the A reading stays as it was.
TEST(ReplyParserTest, RequestBCompletesACopyOfTheReading)
{
    const SimulatedMeter::Config config{5, 0, 12345, 0};
    SimulatedMeter simulated(config);
    const auto meter = test::MakeMeter(config);
    const auto a = ParseA(meter, simulated.BuildReply('A'));
    ASSERT_TRUE(a);
    const MeterDataPtr readingA = a->front();
    const auto b = ParseB(meter, simulated.BuildReply('B'), readingA);
    ASSERT_TRUE(b);
    const auto& full = b->front();
    EXPECT_NE(full.get(), readingA.get());
    test::ExpectReadingMatches(*full, simulated, true);
    EXPECT_DOUBLE_EQ(full->KilowattHour, readingA->KilowattHour);  // from reply A
    EXPECT_DOUBLE_EQ(readingA->KilowattHourT1, 0);  // the A reading itself is untouched

    // Energy factor from the A reply's scale.
    for (const auto& [places, expected] :
         std::initializer_list<std::pair<int, double>>{{1, 1234.5}, {2, 123.45}, {0, 12345.0}, {3, 0.0}}) {
        // Reply B is scaled by the DecimalPlaces already in the given reading. Varying it on a
        // copy, with the same 00012345 in the frame, shows each scale without disturbing readingA,
        // which is used again below.
        auto seed = std::make_shared<readings::MeterData>(*readingA);
        seed->DecimalPlaces = places;
        const QByteArray frame = test::Resealed(test::WithField(simulated.BuildReply('B'), 16, "00012345"), 5);
        const auto done = ParseB(meter, frame, seed);
        ASSERT_TRUE(done);
        EXPECT_DOUBLE_EQ(done->front()->KilowattHourT1, expected) << places;
    }

    // Hand-made fields of the request-B table.
    QByteArray frame = simulated.BuildReply('B');
    frame = test::WithField(frame, 80, "2301");
    frame = test::WithField(frame, 92, "00125");
    frame = test::WithField(frame, 107, "0001500");
    frame = test::WithField(frame, 135, "C095");
    // One field holds two values: the first eight digits are the demand, 1234.5, and the ninth is
    // the period, 3.
    frame = test::WithField(frame, 147, "000123453");
    const auto fields = ParseB(meter, test::Resealed(frame, 5), readingA);
    ASSERT_TRUE(fields);
    EXPECT_DOUBLE_EQ(fields->front()->Voltage1, 230.1);
    EXPECT_DOUBLE_EQ(fields->front()->Current1, 12.5);
    EXPECT_EQ(fields->front()->Power1, 1500);
    EXPECT_EQ(fields->front()->Cos1Sign, QStringLiteral("C"));
    EXPECT_DOUBLE_EQ(fields->front()->Cos1, 0.95);
    EXPECT_DOUBLE_EQ(fields->front()->MaxDemand, 1234.5);
    EXPECT_EQ(fields->front()->MaxDemandPeriod, 3);
}

TEST(ReplyParserTest, RequestBRefusals)
{
    const SimulatedMeter::Config config{4, 0, 12345, 0};
    SimulatedMeter simulated(config);
    const auto meter = test::MakeMeter(config);
    // A valid A reading is needed first; without it, the refusals below could come from the
    // missing reading instead of the fault under test.
    const auto a = ParseA(meter, simulated.BuildReply('A'));
    ASSERT_TRUE(a);
    SimulatedFault wrongType;
    wrongType.Replies = 1;
    wrongType.WrongMessageType = true;
    SimulatedFault badCheck;
    badCheck.Replies = 1;
    badCheck.BadCheck = true;
    EXPECT_FALSE(ParseB(meter, simulated.BuildReply('B', wrongType), a->front()));
    EXPECT_FALSE(ParseB(meter, simulated.BuildReply('B', badCheck), a->front()));
    meter->IsChecksumEnabled = false;
    // With checking off a bad check passes, but a reply A given as reply B never does.
    EXPECT_TRUE(ParseB(meter, simulated.BuildReply('B', badCheck), a->front()));
    EXPECT_FALSE(ParseB(meter, simulated.BuildReply('B', wrongType), a->front()));
    // The frame is good and checking is already off, so the missing reading is the only cause left
    // for this refusal.
    EXPECT_FALSE(ParseB(meter, simulated.BuildReply('B'), nullptr));
}

}  // namespace
}  // namespace lumo::protocol
