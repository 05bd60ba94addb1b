// Time-of-use and six-month reads over real transports to the meter simulator: the request
// frames compared byte for byte with the meters' layouts, the decoded values with what the
// simulated meter's registers hold, and every reply fault with its error kind.
#include "protocol/Command.h"
#include "protocol/ProtocolFactory.h"
#include "protocol/ReadRegularDataProtocol.h"
#include "protocol/ReadSixMonthDataProtocol2.h"
#include "protocol/ReadTimeOfUseScheduleHolidayDatesProtocol.h"

#include "ProtocolTestSupport.h"
#include "SimulatorFixture.h"
#include "core/util/Clock.h"
#include "meters/Meter.h"
#include "meters/SixMonthData.h"
#include "meters/TimeOfUseData.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <span>
#include <vector>

namespace lumo::protocol {
namespace {

using simulator::SimulatedFault;
using simulator::SimulatedMeter;

// `reg` is the four-character register address, such as "0070". Sealed adds SOH and the check, so
// the same call gives the expected bytes for every generation.
QByteArray ReadFrame(int generation, const char* reg)
{
    return test::Sealed(generation, QByteArray("R1\x02") + reg + "\x03");
}

// The same five bytes as test::StopFrame. The literal is split so that the escape \x01 does not
// take in the B and the 0 as further hex digits; the u after \x03 is not a hex digit and needs no
// split.
const QByteArray kStopCommunication("\x01" "B0\x03u", 5);

// Tests pick from this by index: 0 is the v.2 meter, 1 the v.3 meter and 2 the v.4 meter.
// Reordering the entries would change what those tests cover.
const SimulatedMeter::Config kReadMeters[] = {
    {2, 1, 600000000002, 0}, {3, 0, 600000000003, 0}, {4, 0, 600000000004, 0},
};

// Reads two decimal digits. Text that is not a number, or a position past the end, gives 0 and not
// an error.
int Two(const QByteArray& text, int at)
{
    return text.mid(at, 2).toInt();
}

// Every period of a decoded schedule against the register text it came from.
void ExpectSchedule(const meters::Schedule& schedule, const QByteArray& registerText)
{
    // The loop indexes four periods, so a schedule of another size has to end the check first.
    ASSERT_EQ(schedule.TimeOfUse.size(), 4u);
    for (int p = 0; p < 4; ++p) {
        const auto& period = *schedule.TimeOfUse[static_cast<std::size_t>(p)];
        // A period takes six digits: hour, minute and rate. "235907" means 23:59 at rate 7, and
        // period p starts at digit 6 * p.
        EXPECT_EQ(period.StartTime.hour(), Two(registerText, 6 * p)) << "period " << p;
        EXPECT_EQ(period.StartTime.minute(), Two(registerText, 6 * p + 2)) << "period " << p;
        EXPECT_EQ(period.Rate, Two(registerText, 6 * p + 4)) << "period " << p;
    }
}

// Runs the simulator with the v.2, v.3 and v.4 meters of kReadMeters, and offers the regular read
// that six-month tests need before their values can be scaled.
class RegisterReadTest : public test::SimulatorFixture {
protected:
    RegisterReadTest() : SimulatorFixture(kReadMeters) {}
    // Lets a derived fixture run the same helpers against other meters, as SixMonthCrc does.
    explicit RegisterReadTest(std::span<const SimulatedMeter::Config> meters) : SimulatorFixture(meters) {}
    // A regular read, so that the meter knows its kilowatt-hour scale.
    void GiveLatestReading(const std::shared_ptr<meters::Meter>& meter)
    {
        ReadRegularDataProtocol read(meter, nullptr);
        std::shared_ptr<readings::MeterData> reading;
        // value(0) gives a null pointer for an empty list, so a success signal without a reading
        // leaves the wait below running.
        QObject::connect(&read, &meters::MeterProtocol::ReadSuccess,
                         [&](QList<std::shared_ptr<readings::MeterData>> readings) { reading = readings.value(0); });
        read.SendCommand();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return reading != nullptr; }));
        // Counted before the stop command goes out, so that the wait at the end can recognise this
        // read's stop frame by the count going up.
        const qsizetype stops = Simulator.ReceivedFrames().count(kStopCommunication);
        read.SendStopCommand();
        read.Destructor();
        // The protocol object was run directly, so the reading is handed to the meter here; the
        // six-month decoding takes its scale from it.
        meter->LatestMeterData = reading;
        // The stop frame has reached the meter, so that it is not counted among the next exchange's.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return Simulator.ReceivedFrames().count(kStopCommunication) > stops; }));
    }
};

// The ending of one read run on a protocol object directly, as the Rates and Data panels do.
struct ReadEnd {
    std::shared_ptr<meters::TimeOfUseData> TimeOfUse;
    std::shared_ptr<meters::SixMonthData> SixMonths;
    QList<qint64> Errors;
    // A success counts once its pointer is set, and each error counts by itself. Zero means the
    // read did not end within the wait.
    int Endings() const { return (TimeOfUse ? 1 : 0) + (SixMonths ? 1 : 0) + static_cast<int>(Errors.size()); }
};

// Bound to the meter first and unbound at the end (which sets the meter idle), as the panels do.
ReadEnd RunRead(CommunicationProtocol& protocol, const std::shared_ptr<meters::Meter>& meter)
{
    // Works for time-of-use and six-month protocols alike, as all three endings are connected
    // whatever the protocol is. The connections must exist before SendCommand, or a quick ending
    // could be missed.
    protocol.SetMeter(meter);
    ReadEnd end;
    auto a = QObject::connect(&protocol, &meters::MeterProtocol::TimeOfUseSuccess,
                              [&](std::shared_ptr<meters::TimeOfUseData> data) { end.TimeOfUse = data; });
    auto b = QObject::connect(&protocol, &meters::MeterProtocol::SixMonthSuccess,
                              [&](std::shared_ptr<meters::SixMonthData> data) { end.SixMonths = data; });
    auto c = QObject::connect(&protocol, &meters::MeterProtocol::Error,
                              [&](qint64 kind, qint64, QString) { end.Errors.append(kind); });
    protocol.SendCommand();
    // The result of the wait is not used here. On a timeout the returned ReadEnd is empty, and the
    // callers' assertions on it fail.
    lumo::test::WaitUntil([&] { return end.Endings() > 0; });
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return end.Endings() > 1; }, 200));  // a second ending would show here
    protocol.SendStopCommand();
    protocol.Destructor();
    // The handlers write to the local `end` by reference, so they are cut off before it goes out
    // of scope.
    QObject::disconnect(a);
    QObject::disconnect(b);
    QObject::disconnect(c);
    return end;
}

// One spoilt reply: which request it answers, what is wrong with it, whether the meter's checks
// are on, and the error kind the read ends in (0: the read succeeds).
struct FaultCase {
    const char* What;
    // Which reply to spoil: 'S' for schedules 1-4, 'T' for schedules 5-6, 'H' for holidays, '1'
    // and '2' for the two six-month replies.
    char Request;
    // Sets just the defect itself. ExpectFaultEndings has already limited the fault to one reply
    // of the chosen request.
    std::function<void(SimulatedFault&)> Spoil;
    bool ChecksOn;
    qint64 Kind;
};

// Each case read once with a new protocol of the kind (on the meter `meterFor` gives): exactly one
// ending, the case's, and the meter idle afterwards.
template <class Protocol>
void ExpectFaultEndings(SimulatedMeter& simulated, const std::function<std::shared_ptr<meters::Meter>()>& meterFor,
                        const std::vector<FaultCase>& cases)
{
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.What);
        SimulatedFault fault;
        fault.Replies = 1;
        fault.OnlyRequest = c.Request;
        c.Spoil(fault);
        // The fault is in place before the read starts, so the first reply to the chosen request
        // is the spoilt one.
        simulated.SetFault(fault);
        auto meter = meterFor();
        // Set for every case, because `meterFor` may hand out the same meter again, still holding
        // the previous case's setting.
        meter->IsChecksumEnabled = c.ChecksOn;
        Protocol protocol(meter);
        const ReadEnd end = RunRead(protocol, meter);
        // ASSERT_EQ leaves the function, so the cases after a failed one are not run.
        ASSERT_EQ(end.Endings(), 1);
        if (c.Kind == 0) {
            EXPECT_TRUE(end.TimeOfUse || end.SixMonths);
        } else {
            ASSERT_EQ(end.Errors.size(), 1);
            EXPECT_EQ(end.Errors.front(), c.Kind);
        }
        EXPECT_EQ(meter->Status(), 0);
        // Clears the fault, so that one that was not used up cannot spoil the next case's replies.
        simulated.SetFault({});
    }
}

TEST_F(RegisterReadTest, TimeOfUseReadOfEveryGenerationOverTcpAndPseudoTerminal)
{
    // Seasons with a missing start and holidays with unset entries, as a meter may hold them.
    for (const auto& config : kReadMeters) {
        auto simulated = Simulator.FindMeter(config.Number);
        // Each season is month, day and schedule in six digits: "070203" is 2 July with schedule
        // 3, and "000003" has no start but still names schedule 3. Zeros fill the register to 48
        // digits.
        simulated->SetRegister("80", "010101" "000003" "070203" "123104" + QByteArray(24, '0'));
        // Holidays are four digits each, month and day, so the 80 digits hold 20 of them. The v.2
        // meter gets this register too, which gives meaning to the later check that its holidays
        // stay at 0.
        simulated->SetRegister("B0", "0101" "0704" "0000" "1225" + QByteArray(64, '0'));
        // Two digits for the weekend schedule and two for the holiday schedule.
        simulated->SetRegister("C0", "0102");
    }
    for (const bool overTcp : {true, false}) {
        for (const auto& config : kReadMeters) {
            SCOPED_TRACE(QStringLiteral("v.%1 over %2").arg(config.Generation).arg(overTcp ? "TCP" : "pty").toStdString());
            const auto simulated = Simulator.FindMeter(config.Number);
            auto meter = MeterFor(config, overTcp);
            // Taken before the read starts, so that FramesSince returns the frames of this
            // exchange and not those of earlier meters.
            const qsizetype mark = Simulator.ReceivedFrames().size();
            meter->ReadMeterTimeOfUseSchedule();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->LatestTimeOfUse != nullptr; }));
            const bool holidays = config.Generation >= 3;
            // An opening frame, two schedule requests and the stop frame make four; v.3 and later
            // add the holiday request. Frame 0 is counted but not compared.
            const auto frames = FramesSince(mark, holidays ? 5 : 4);
            ASSERT_GE(frames.size(), holidays ? 5 : 4);
            EXPECT_EQ(frames[1], ReadFrame(config.Generation, "0070"));
            EXPECT_EQ(frames[2], ReadFrame(config.Generation, "0071"));
            if (holidays) {
                EXPECT_EQ(frames[3], ReadFrame(config.Generation, "00B0"));
            }
            EXPECT_EQ(frames[holidays ? 4 : 3], kStopCommunication);

            const auto& data = *meter->LatestTimeOfUse;
            EXPECT_EQ(data.MeterNumber, config.Number);
            // Schedules 1 to 6 sit in registers "70" to "75", although two requests fetch them
            // all.
            for (int s = 0; s < 6; ++s) {
                SCOPED_TRACE(s + 1);
                ExpectSchedule(*data.Schedules[static_cast<std::size_t>(s)], simulated->Register("7" + QByteArray::number(s)));
            }
            EXPECT_EQ(data.Seasons[0]->Date.month(), 1);
            EXPECT_EQ(data.Seasons[0]->Date.day(), 1);
            EXPECT_EQ(data.Seasons[0]->ScheduleId, 1);
            EXPECT_FALSE(data.Seasons[1]->Date.isValid());  // 00/00: no start, schedule still read
            EXPECT_EQ(data.Seasons[1]->ScheduleId, 3);
            EXPECT_EQ(data.Seasons[3]->Date.month(), 12);
            EXPECT_EQ(data.Seasons[3]->Date.day(), 31);
            EXPECT_EQ(data.Seasons[3]->ScheduleId, 4);
            if (holidays) {
                EXPECT_EQ(data.Holidays[1]->Month, 7);
                EXPECT_EQ(data.Holidays[1]->Day, 4);
                EXPECT_EQ(data.Holidays[2]->Month, 0);
                EXPECT_EQ(data.Holidays[3]->Month, 12);
                EXPECT_EQ(data.Holidays[3]->Day, 25);
                // Index 19 is the last of the 20 entries, so this shows that the decoding reaches
                // the end of the list.
                EXPECT_EQ(data.Holidays[19]->Day, 0);
                EXPECT_EQ(data.WeekendScheduleId, 1);
                EXPECT_EQ(data.HolidayScheduleId, 2);
            } else {
                // A v.2 meter is not asked for holidays, so its entries and both special schedules
                // must keep their zeros.
                for (const auto& holiday : data.Holidays)
                    EXPECT_TRUE(holiday->Month == 0 && holiday->Day == 0);
                EXPECT_EQ(data.WeekendScheduleId, 0);
                EXPECT_EQ(data.HolidayScheduleId, 0);
            }
            EXPECT_EQ(meter->Status(), 0);
        }
    }
}

// A period start or a season start that falls in the hour a zone skips (02:30 on the day New York
// moves its clocks forward; midnight on the day Santiago does) keeps the wall clock it was read
// with, and a schedule or season table read from the meter is written back unchanged.
TEST_F(RegisterReadTest, TimeOfUseStartsKeepTheirWallClockOnDaysAZoneSkipsAnHour)
{
    const QByteArray savedZone = qgetenv("TZ");
    // The first period, 02:30 at rate 7, is the one that falls into New York's skipped hour.
    const QByteArray periods = "023007" "000001" "013002" "033003";
    // Season 1 starts on 6 September, the day Santiago skips midnight, and season 2 on 8 March,
    // New York's day. The fourth has no start date but names schedule 4.
    const QByteArray seasons = "090601" "030802" "110103" "000004";
    const auto& config = kReadMeters[2];
    const auto simulated = Simulator.FindMeter(config.Number);
    simulated->SetRegister("70", periods + QByteArray(24, '0'));
    simulated->SetRegister("80", seasons + QByteArray(24, '0'));
    // 2026-03-08 17:00 UTC: the day New York skips 02:00-03:00; 2026-09-06 starts with a skipped
    // hour in Santiago.
    core::ManualClock clock(QDateTime(QDate(2026, 3, 8), QTime(17, 0), Qt::UTC));
    // UTC has no skipped hour and serves as the plain case. Kolkata adds an offset that is not a
    // whole number of hours.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata", "America/Santiago"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        // The C library may keep the previous zone until tzset reads TZ again, so this has to come
        // before the meter is made and read.
        tzset();
        auto meter = MeterFor(config, true);
        meter->SetClock(&clock);
        ReadTimeOfUseScheduleHolidayDatesProtocol protocol;
        const ReadEnd end = RunRead(protocol, meter);
        ASSERT_TRUE(end.TimeOfUse);
        const auto& schedule = *end.TimeOfUse->Schedules[0];
        // Checked separately because a start built in a skipped hour could come out invalid, which
        // says more than a wrong hour.
        for (std::size_t p = 0; p < 4; ++p)
            EXPECT_TRUE(schedule.TimeOfUse[p]->StartTime.isValid()) << "period " << p;
        ExpectSchedule(schedule, periods);
        for (std::size_t s = 0; s < 3; ++s) {
            const QDate& date = end.TimeOfUse->Seasons[s]->Date;
            EXPECT_TRUE(date.isValid()) << "season " << s;
            EXPECT_EQ(date.month(), Two(seasons, 6 * static_cast<int>(s))) << "season " << s;
            EXPECT_EQ(date.day(), Two(seasons, 6 * static_cast<int>(s) + 2)) << "season " << s;
        }
        EXPECT_FALSE(end.TimeOfUse->Seasons[3]->Date.isValid());
        // Written back as read.
        const auto command = Command::ForMeter(*meter);
        // The write frame must carry the very digits that were read, zero periods included:
        // nothing may be shifted or dropped between decoding and encoding.
        EXPECT_EQ(command->ChangeTimeOfUseSchedule1(end.TimeOfUse->Schedules[0]),
                  test::Sealed(4, "W1\x02" "0070(" + periods + QByteArray(24, '0') + ")\x03"));
        // The fourth season was read without a valid date, so it is replaced by 1 December with
        // schedule 4, written as "120104". The first three must reproduce the first 18 digits of
        // the register.
        SeasonList firstThree(end.TimeOfUse->Seasons.begin(), end.TimeOfUse->Seasons.begin() + 3);
        firstThree.push_back(std::make_shared<meters::Season>());
        firstThree.back()->Date = QDate(2026, 12, 1);
        firstThree.back()->ScheduleId = 4;
        EXPECT_EQ(command->ChangeTimeOfUseSeasons(firstThree),
                  test::Sealed(4, "W1\x02" "0080(" + seasons.left(18) + "120104" + QByteArray(24, '0') + ")\x03"));
    }
    if (savedZone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    // The C library has to take up the restored zone as well, or later tests in this process would
    // run in Santiago's.
    tzset();
}

TEST_F(RegisterReadTest, TimeOfUseReplyFaultsEndInTheirErrorKinds)
{
    const auto& config = kReadMeters[1];  // v.3: all three registers
    const auto simulated = Simulator.FindMeter(config.Number);
    // Every case gets a new meter, as a time-of-use read needs no earlier reading. With checks off
    // a bad CRC is accepted, and a reply that arrives in pieces of 40 bytes must still be put
    // together and succeed.
    ExpectFaultEndings<ReadTimeOfUseScheduleHolidayDatesProtocol>(*simulated, [&] { return MeterFor(config, true); }, {
        {"schedules 1-4 without STX", 'S', [](SimulatedFault& f) { f.NotStx = true; }, true, CommunicationProtocol::BadMeterReadDataTOU14},
        {"schedules 5-6 without STX", 'T', [](SimulatedFault& f) { f.NotStx = true; }, true, CommunicationProtocol::BadMeterReadData56},
        {"holidays without STX", 'H', [](SimulatedFault& f) { f.NotStx = true; }, true, CommunicationProtocol::BadMeterReadDataHoliday},
        {"schedules 1-4 bad CRC", 'S', [](SimulatedFault& f) { f.BadCheck = true; }, true, CommunicationProtocol::BadTimeOfUseResponse14},
        {"schedules 5-6 bad CRC", 'T', [](SimulatedFault& f) { f.BadCheck = true; }, true, CommunicationProtocol::BadTimeOfUseResponse56},
        {"holidays bad CRC", 'H', [](SimulatedFault& f) { f.BadCheck = true; }, true, CommunicationProtocol::BadTimeOfUseResponseHoliday},
        {"bad CRC with checks off", 'T', [](SimulatedFault& f) { f.BadCheck = true; }, false, 0},
        {"a byte too many", 'S', [](SimulatedFault& f) { f.ExtraBytes = 1; }, true, CommunicationProtocol::BadMeterResponse},
        {"in pieces", 'H', [](SimulatedFault& f) { f.ChunkSize = 40; f.ChunkGapMs = 10; }, true, 0},
    });
}

TEST_F(RegisterReadTest, OneProtocolObjectReadsAgainAndDecodesOnlyTheNewReplies)
{
    const auto& config = kReadMeters[2];
    const auto simulated = Simulator.FindMeter(config.Number);
    auto meter = MeterFor(config, false);
    ReadTimeOfUseScheduleHolidayDatesProtocol protocol;  // bound by each read, as the Rates panel binds it
    const ReadEnd first = RunRead(protocol, meter);
    ASSERT_TRUE(first.TimeOfUse);
    // Changing the registers between the reads makes old and new replies distinguishable: bytes
    // left over from the first read would show up as the wrong time, rate or schedule.
    simulated->SetRegister("70", "235907" + QByteArray(42, '0'));
    simulated->SetRegister("C0", "0304");
    // The same object is used again after RunRead has called Destructor on it, so that call must
    // leave it fit to be bound to a meter once more.
    const ReadEnd second = RunRead(protocol, meter);
    ASSERT_TRUE(second.TimeOfUse);
    EXPECT_EQ(second.TimeOfUse->Schedules[0]->TimeOfUse[0]->StartTime, QTime(23, 59));
    EXPECT_EQ(second.TimeOfUse->Schedules[0]->TimeOfUse[0]->Rate, 7);
    EXPECT_EQ(second.TimeOfUse->WeekendScheduleId, 3);
    EXPECT_EQ(second.TimeOfUse->HolidayScheduleId, 4);
    EXPECT_NE(first.TimeOfUse->WeekendScheduleId, 3);  // the first result stays as it was
}

TEST_F(RegisterReadTest, SixMonthReadOfEveryGenerationOverTcpAndPseudoTerminal)
{
    // With 20 May 2026 as the current date, the last complete month is April and the sixth month
    // back is November.
    core::ManualClock clock(QDateTime(QDate(2026, 5, 20), QTime(12, 0), Qt::UTC));
    for (const bool overTcp : {true, false}) {
        for (const auto& config : kReadMeters) {
            SCOPED_TRACE(QStringLiteral("v.%1 over %2").arg(config.Generation).arg(overTcp ? "TCP" : "pty").toStdString());
            const auto simulated = Simulator.FindMeter(config.Number);
            auto meter = MeterFor(config, overTcp);
            meter->SetClock(&clock);
            // Must come before the six-month read, since without a reading the meter has no scale
            // and the values would be unavailable.
            GiveLatestReading(meter);
            const double scale = meter->ReturnKillowattDecimalPlaceShiftConstant();
            ASSERT_GT(scale, 0);
            // Taken after the regular read, whose frames would otherwise be counted with this
            // exchange.
            const qsizetype mark = Simulator.ReceivedFrames().size();
            meter->ReadMeterSixMonthData();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->LatestSixMonthData != nullptr; }));
            const auto frames = FramesSince(mark, 4);
            ASSERT_GE(frames.size(), 4);
            EXPECT_EQ(frames[1], ReadFrame(config.Generation, "0011"));
            EXPECT_EQ(frames[2], ReadFrame(config.Generation, "0012"));
            EXPECT_EQ(frames[3], kStopCommunication);

            const auto& record = *meter->LatestSixMonthData;
            EXPECT_TRUE(record.ValuesAvailable);
            EXPECT_EQ(record.MeterNumber, config.Number);
            const auto sent = simulated->SixMonths();
            const char* names[] = {"April", "March", "February", "January", "December", "November"};
            const auto months = record.Months();
            for (std::size_t m = 0; m < 6; ++m) {
                SCOPED_TRACE(m);
                // Months() yields pointers to the record's shared pointers, hence the two
                // dereferences.
                const meters::MonthData& month = **months[m];
                EXPECT_EQ(month.Name, QLatin1String(names[m]));
                // Listed in the order of the simulator's columns: the total first, then the four
                // tariffs. The index f has to mean the same on both sides.
                const double forward[5] = {month.KilowattHourTotal, month.KilowattTOU1, month.KilowattTOU2,
                                           month.KilowattTOU3, month.KilowattTOU4};
                const double reverse[5] = {month.ReverseKilowattHourTotal, month.ReverseTOU1, month.ReverseTOU2,
                                           month.ReverseTOU3, month.ReverseTOU4};
                for (int f = 0; f < 5; ++f) {
                    // The simulator holds unscaled whole numbers. With a scale of 0.1, for
                    // example, a register value of 1234 must be decoded as 123.4.
                    EXPECT_DOUBLE_EQ(forward[f], static_cast<double>(sent.Forward[m][f]) * scale) << "field " << f;
                    EXPECT_DOUBLE_EQ(reverse[f], static_cast<double>(sent.Reverse[m][f]) * scale) << "field " << f;
                }
            }
            EXPECT_EQ(meter->Status(), 0);
        }
    }
}

// A meter that has not been read yet has no known scale: its six months are unavailable, not 0.
TEST_F(RegisterReadTest, SixMonthValuesOfAMeterWithoutAReadingAreUnavailable)
{
    auto meter = MeterFor(kReadMeters[1], true);
    // States what the test rests on: with an earlier reading there would be a scale, and the
    // values would be available.
    ASSERT_FALSE(meter->LatestMeterData);
    ReadSixMonthDataProtocol2 protocol(meter);
    const ReadEnd end = RunRead(protocol, meter);
    ASSERT_TRUE(end.SixMonths);
    EXPECT_FALSE(end.SixMonths->ValuesAvailable);
    // NaN does not compare equal to anything, itself included, so isnan is needed here.
    EXPECT_TRUE(std::isnan(end.SixMonths->OneMonthAgo->KilowattHourTotal));
    EXPECT_TRUE(std::isnan(end.SixMonths->SixMonthsAgo->ReverseTOU4));
    // The names come from the date and not from the scale, so they are filled in even when the
    // values are not.
    EXPECT_FALSE(end.SixMonths->ThreeMonthsAgo->Name.isEmpty());
}

TEST_F(RegisterReadTest, SixMonthReplyFaultsEndInTheirErrorKinds)
{
    const auto& config = kReadMeters[0];  // v.2: the sum byte
    const auto simulated = Simulator.FindMeter(config.Number);
    // One meter serves all the cases because it has to keep its reading. That reading is taken
    // before any fault is set.
    auto meter = MeterFor(config, true);
    GiveLatestReading(meter);
    // Each of the two replies has its own error kinds for a missing STX and for a bad sum, while a
    // reply that is too long ends in the general BadMeterResponse.
    ExpectFaultEndings<ReadSixMonthDataProtocol2>(*simulated, [&] { return meter; }, {
        {"reply 1 without STX", '1', [](SimulatedFault& f) { f.NotStx = true; }, true, CommunicationProtocol::BadMeterReadData6Month1},
        {"reply 2 without STX", '2', [](SimulatedFault& f) { f.NotStx = true; }, true, CommunicationProtocol::BadMeterReadData6Month2},
        {"reply 1 bad sum", '1', [](SimulatedFault& f) { f.BadCheck = true; }, true, CommunicationProtocol::Bad6MonthResponse1},
        {"reply 2 bad sum", '2', [](SimulatedFault& f) { f.BadCheck = true; }, true, CommunicationProtocol::Bad6MonthResponse2},
        {"bad sum with checks off", '2', [](SimulatedFault& f) { f.BadCheck = true; }, false, 0},
        {"reply 2 too long", '2', [](SimulatedFault& f) { f.ExtraBytes = 3; }, true, CommunicationProtocol::BadMeterResponse},
        {"reply 1 in pieces", '1', [](SimulatedFault& f) { f.ChunkSize = 100; f.ChunkGapMs = 20; }, true, 0},
    });
}

// The meters of the later generations check their six-month replies by CRC: each generation's
// faults end in the same error kinds as the v.2 meter's sum.
const SimulatedMeter::Config kCrcMeters[] = {
    {3, 0, 600000000013, 0}, {4, 0, 600000000014, 0}, {5, 0, 600000000015, 0},
};

// Inherits the reading helper but runs the simulator with v.3, v.4 and v.5 meters, whose replies
// carry a CRC and not a sum byte.
class SixMonthCrc : public RegisterReadTest {
protected:
    SixMonthCrc() : RegisterReadTest(kCrcMeters) {}
};

TEST_F(SixMonthCrc, ReplyFaultsOfEveryLaterGenerationEndInTheirErrorKinds)
{
    for (const auto& config : kCrcMeters) {
        SCOPED_TRACE(QStringLiteral("v.%1").arg(config.Generation).toStdString());
        const auto simulated = Simulator.FindMeter(config.Number);
        auto meter = MeterFor(config, true);
        // Done once for each generation, before the first fault, so that the cases expected to
        // succeed have a scale to decode with.
        GiveLatestReading(meter);
        ExpectFaultEndings<ReadSixMonthDataProtocol2>(*simulated, [&] { return meter; }, {
            {"reply 1 without STX", '1', [](SimulatedFault& f) { f.NotStx = true; }, true, CommunicationProtocol::BadMeterReadData6Month1},
            {"reply 1 bad CRC", '1', [](SimulatedFault& f) { f.BadCheck = true; }, true, CommunicationProtocol::Bad6MonthResponse1},
            {"reply 2 bad CRC", '2', [](SimulatedFault& f) { f.BadCheck = true; }, true, CommunicationProtocol::Bad6MonthResponse2},
            {"bad CRC with checks off", '2', [](SimulatedFault& f) { f.BadCheck = true; }, false, 0},
            {"reply 2 too long", '2', [](SimulatedFault& f) { f.ExtraBytes = 3; }, true, CommunicationProtocol::BadMeterResponse},
        });
    }
}

// Month names come from the computer's local date at decoding: the same instant names other
// months west of UTC.
TEST_F(RegisterReadTest, SixMonthNamesFollowTheLocalDateInEveryZone)
{
    const QByteArray savedZone = qgetenv("TZ");
    // 03:00 UTC on 1 January is still 22:00 on 31 December in New York, so the last complete month
    // there is November. In Kolkata it is already 08:30 on 1 January, which gives December as in
    // UTC.
    core::ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(3, 0), Qt::UTC));
    struct Zone {
        const char* Name;
        const char* First;
        const char* Last;
    };
    const Zone zones[] = {{"UTC", "December", "July"}, {"America/New_York", "November", "June"}, {"Asia/Kolkata", "December", "July"}};
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.Name);
        qputenv("TZ", zone.Name);
        tzset();
        auto meter = MeterFor(kReadMeters[1], true);
        meter->SetClock(&clock);
        // No regular read comes first, because this test looks at the names alone and they do not
        // need a scale.
        ReadSixMonthDataProtocol2 protocol(meter);
        const ReadEnd end = RunRead(protocol, meter);
        ASSERT_TRUE(end.SixMonths);
        EXPECT_EQ(end.SixMonths->OneMonthAgo->Name, QLatin1String(zone.First));
        EXPECT_EQ(end.SixMonths->SixMonthsAgo->Name, QLatin1String(zone.Last));
    }
    if (savedZone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
}

// Works on the data classes alone, without a simulator or a protocol object.
TEST(SixMonthDataTest, CopiesAreDeepAndTheMergeTakesReverseValuesByPlace)
{
    meters::SixMonthData first(12345);
    EXPECT_EQ(first.MeterNumber, 12345);
    // Each month must have its own object; a shared one would let a change to one month show in
    // another.
    EXPECT_NE(first.OneMonthAgo, first.TwoMonthsAgo);
    first.ThreeMonthsAgo->Name = QStringLiteral("March");
    first.ThreeMonthsAgo->KilowattTOU2 = 7.5;
    meters::SixMonthData copy(first);
    EXPECT_EQ(copy.ThreeMonthsAgo->Name, QStringLiteral("March"));
    EXPECT_EQ(copy.ThreeMonthsAgo->KilowattTOU2, 7.5);
    // Changing the copy must leave the original alone, which would fail if the copy shared its
    // month objects.
    copy.ThreeMonthsAgo->KilowattTOU2 = 1;
    EXPECT_EQ(first.ThreeMonthsAgo->KilowattTOU2, 7.5);

    meters::SixMonthData second(12345);
    // The name differs from the first record's "March" on purpose: the two months must be matched
    // by their place, ThreeMonthsAgo, and not by name.
    second.ThreeMonthsAgo->Name = QStringLiteral("April");
    second.ThreeMonthsAgo->ReverseTOU3 = 2.25;
    // A forward value that must not reach the merged record, where 7.5 from the first record is
    // expected.
    second.ThreeMonthsAgo->KilowattTOU2 = 99;
    // Takes names and forward values from the first record and reverse values from the second, and
    // returns them in a record of its own.
    const auto merged = ReadSixMonthDataProtocol2::CopyReverseData(first, second);
    EXPECT_EQ(merged->ThreeMonthsAgo->Name, QStringLiteral("March"));
    EXPECT_EQ(merged->ThreeMonthsAgo->KilowattTOU2, 7.5);
    EXPECT_EQ(merged->ThreeMonthsAgo->ReverseTOU3, 2.25);
    EXPECT_EQ(second.ThreeMonthsAgo->Name, QStringLiteral("April"));
}

}  // namespace
}  // namespace lumo::protocol
