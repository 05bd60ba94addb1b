/*
 * Pins the exact bytes the meter encoders send and the URLs the cloud encoders build. The helpers
 * turn short lists into schedule, season and holiday objects; the tests hand these to new encoders
 * and compare whole frames, or the payload cut out at offset 9 and the check bytes at the end. A
 * write frame is 01 57 31 02, a four-character field, the value in brackets, 03 and the check. A
 * value too wide for its place must throw rather than lengthen the frame, and a request that a
 * generation lacks comes back empty or invalid.
 */
#include "protocol/Command.h"
#include "protocol/CommandNimbo.h"
#include "protocol/CommandV2.h"
#include "protocol/CommandV3a.h"
#include "protocol/CommandV4.h"
#include "protocol/CommandZTower.h"

#include "core/util/RuntimeException.h"
#include "meters/TimeOfUseData.h"
#include "support/TestText.h"
#include "support/ScriptedDialogService.h"

#include <gtest/gtest.h>

namespace lumo::protocol {
namespace {

using lumo::test::Hex;

// Periods keep the order given, which is the order they take in the frame; nothing is sorted or
// filled up to four here.
std::shared_ptr<meters::Schedule> MakeSchedule(std::initializer_list<std::pair<QTime, int>> periods)
{
    auto schedule = std::make_shared<meters::Schedule>();
    for (const auto& [time, rate] : periods)
        schedule->TimeOfUse.push_back(std::make_shared<meters::TimeOfUse>(time, rate));
    return schedule;
}

// The year is a placeholder, as the encoded season holds only month, day and schedule. 2024 is a
// leap year, so 29 February could be used too.
SeasonList MakeSeasons(std::initializer_list<std::tuple<int, int, int>> seasons)
{
    SeasonList list;
    for (const auto& [month, day, schedule] : seasons) {
        auto season = std::make_shared<meters::Season>();
        season->Date = QDate(2024, month, day);
        season->ScheduleId = schedule;
        list.push_back(season);
    }
    return list;
}

// Fills the list with default dates up to the total, because the holiday encoder refuses fewer
// than 20 entries. A default date is encoded as "0000". A list already longer than the total is
// left as it is.
HolidayList MakeHolidays(std::initializer_list<std::pair<int, int>> dates, int total)
{
    HolidayList list;
    for (const auto& [month, day] : dates) {
        auto h = std::make_shared<meters::HolidayDate>();
        h->Month = month;
        h->Day = day;
        list.push_back(h);
    }
    while (static_cast<int>(list.size()) < total)
        list.push_back(std::make_shared<meters::HolidayDate>());
    return list;
}

// The stop frame has one check byte even for encoders whose other frames carry two: 0x42 + 0x30 +
// 0x03 = 0x75.
TEST(CommandTest, StopFrameIsTheSameForEveryEncoder)
{
    const QByteArray stop = Hex("01 42 30 03 75");
    EXPECT_EQ(CommandV2().EndCommunication(), stop);
    EXPECT_EQ(CommandV3a().EndCommunication(), stop);
    EXPECT_EQ(CommandV4().EndCommunication(), stop);
    EXPECT_EQ(CommandZTower().EndCommunication(), stop);
    EXPECT_EQ(CommandNimboV2().EndCommunication(), stop);
    EXPECT_EQ(CommandNimboV3().EndCommunication(), stop);
}

TEST(CommandTest, PadWithZerosFillsAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(Command::PadWithZeros(7, 4), "0007");
    EXPECT_EQ(Command::PadWithZeros(0, 6), "000000");
    EXPECT_EQ(Command::PadWithZeros(1234, 4), "1234");
    // Width 0 gives an empty text for 7 without throwing, unlike 12345 in width 3 below.
    EXPECT_EQ(Command::PadWithZeros(7, 0), "");
    EXPECT_THROW(Command::PadWithZeros(12345, 3), core::InvalidArgumentException);
    EXPECT_THROW(Command::PadWithZeros(-5, 4), core::InvalidArgumentException);
}

// The number takes twelve digits between "/?" and "!" CR LF. The v.4 encoder adds two more digits
// before the "!": 00 for the first request and 01 for the second, which is the sole difference
// between the two frames.
TEST(CommandTest, StartFramesOfEveryGeneration)
{
    EXPECT_EQ(CommandV2().StartCommunication(12345), Hex("2F 3F 30 30 30 30 30 30 30 31 32 33 34 35 21 0D 0A"));
    EXPECT_EQ(CommandV3a().StartCommunication(12345), CommandV2().StartCommunication(12345));
    EXPECT_EQ(CommandV4().StartCommunication(12345),
              Hex("2F 3F 30 30 30 30 30 30 30 31 32 33 34 35 30 30 21 0D 0A"));
    EXPECT_EQ(CommandV4().SecondRead(12345), Hex("2F 3F 30 30 30 30 30 30 30 31 32 33 34 35 30 31 21 0D 0A"));
    EXPECT_EQ(CommandV2().StartCommunication(999999999999ULL), "/?999999999999!\r\n");
    // A 13-digit number would lose a digit: refused instead.
    EXPECT_THROW(CommandV2().StartCommunication(1234567890123ULL), core::InvalidArgumentException);
    EXPECT_THROW(CommandV4().StartCommunication(1234567890123ULL), core::InvalidArgumentException);
    EXPECT_THROW(CommandV4().SecondRead(1234567890123ULL), core::InvalidArgumentException);
}

// The v.2 check is the sum of the bytes after the leading 01, cut to seven bits. For CT ratio 200
// that sum is 0x269, which leaves 0x69.
TEST(CommandTest, VersionTwoFrames)
{
    const CommandV2 v2;
    EXPECT_EQ(v2.ChangeCTRatio(200), Hex("01 57 31 02 30 30 39 30 28 30 32 30 30 29 03 69"));
    const QByteArray number = v2.ChangeMeterNumber(1, 12345, 99);
    // 4 header bytes, 4 for the field, 12 digits, 2 brackets, the 03 and one check byte make 24.
    EXPECT_EQ(number.size(), 24);
    EXPECT_EQ(number.mid(9, 12), "000000012345");
    EXPECT_EQ(number.back(), 'n');
    // The first and third arguments do not reach the frame; only the new number does.
    EXPECT_EQ(number, v2.ChangeMeterNumber(777, 12345, 1));
    // The literal is split after \x02 because the hex escape would otherwise swallow the digits
    // that follow it.
    EXPECT_EQ(v2.ChangeDemandPeriod(2), QByteArray("\x01W1\x02" "0050(2)\x03U"));
    const QByteArray clock = v2.ChangeDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(clock.size(), 26);
    // Year, month, day, weekday, hour, minute, second, two digits each. 5 March 2024 is a Tuesday
    // and goes out as 03, so the week counts from Sunday as 1, unlike QDate::dayOfWeek(), which
    // gives 2.
    EXPECT_EQ(clock.mid(9, 14), "24030503140709");
    EXPECT_EQ(clock.back(), 'j');
    const QByteArray schedule = v2.ChangeTimeOfUseSchedule1(
        MakeSchedule({{QTime(0, 0), 1}, {QTime(7, 0), 2}, {QTime(12, 0), 3}, {QTime(19, 0), 4}}));
    EXPECT_EQ(schedule.size(), 60);
    // Six digits a period, hour, minute and rate: 07:00 at rate 2 is "070002". Four periods fill
    // 24 of the 48 digits and zeros fill the rest.
    EXPECT_EQ(schedule.mid(9, 48), "000001070002120003190004" + QByteArray(24, '0'));
    EXPECT_EQ(schedule.back(), 'C');
    const QByteArray seasons =
        v2.ChangeTimeOfUseSeasons(MakeSeasons({{1, 1, 1}, {6, 1, 2}, {9, 1, 3}, {12, 1, 4}}));
    // Six digits a season, month, day and schedule: 1 June with schedule 2 is "060102". The tail
    // is zeros as in the schedule frame.
    EXPECT_EQ(seasons.mid(9, 48), "010101060102090103120104" + QByteArray(24, '0'));
    EXPECT_EQ(seasons.back(), 'G');
    // Check bytes equal to control characters go out unchanged.
    EXPECT_TRUE(v2.ChangeCTRatio(9991).endsWith(QByteArray("\x03\x03", 2)));
    // Digits 9970 add 23 more than 0200, so the sum 0x269 grows to 0x280 and its low seven bits
    // are 0. The explicit length keeps that zero byte in the expected array.
    EXPECT_TRUE(v2.ChangeCTRatio(9970).endsWith(QByteArray("\x03\x00", 2)));
    EXPECT_EQ(v2.ResetMaxDemand(0), Hex("01 57 31 02 30 30 34 30 28 30 30 30 30 30 30 29 03 42"));
    // The argument has no effect on the v.2 reset; the payload stays at six zeros.
    EXPECT_EQ(v2.ResetMaxDemand(999), v2.ResetMaxDemand(3));
    EXPECT_EQ(v2.ReadSixMonthData1(), Hex("01 52 31 02 30 30 31 31 03 4A"));
    EXPECT_EQ(v2.ReadSixMonthData2(), Hex("01 52 31 02 30 30 31 32 03 4B"));
    EXPECT_EQ(v2.ReadTimeOfUseScheduleData1(), Hex("01 52 31 02 30 30 37 30 03 4F"));
    EXPECT_EQ(v2.ReadTimeOfUseScheduleData2(), Hex("01 52 31 02 30 30 37 31 03 50"));
    // This request ends in two check bytes, the same frame the v.3 test expects, and not in the
    // one-byte sum of its neighbours.
    EXPECT_EQ(v2.ReadTimeOfUseScheduleData3(), Hex("01 52 31 02 30 30 42 30 03 5E 5E"));
    const QByteArray allZero = v2.ChangeTimeOfUseSchedule1(
        MakeSchedule({{QTime(0, 0), 0}, {QTime(0, 0), 0}, {QTime(0, 0), 0}, {QTime(0, 0), 0}}));
    EXPECT_EQ(allZero.back(), '%');
    // Passwords: padded to eight digits; more digits are refused, never cut.
    EXPECT_EQ(v2.VerifyPassword(5, 1234).mid(5, 8), "00001234");
    // The first argument is not encoded. The password starts at offset 5 here, as this frame has
    // no four-character field before the bracket.
    EXPECT_EQ(v2.VerifyPassword(5, 1234), v2.VerifyPassword(6, 1234));
    EXPECT_THROW(v2.VerifyPassword(5, 123456789), core::InvalidArgumentException);
    EXPECT_THROW(v2.ChangePassword(5, 1, 123456789), core::InvalidArgumentException);
    EXPECT_THROW(v2.ChangeCTRatio(12345), core::InvalidArgumentException);
    // Requests a v.2 meter does not have.
    EXPECT_TRUE(v2.SecondRead(12345).isEmpty());
    EXPECT_TRUE(v2.ChangeLCDDisplay({1, 2}).isEmpty());
    EXPECT_FALSE(v2.ChangeRelay1(1, true, 10).isValid());
}

TEST(CommandTest, VersionTwoHasNoHolidayWritesAndShowsNothing)
{
    // No dialog is expected: the scripted service fails the test on one.
    EXPECT_TRUE(CommandV2().ChangeTimeOfUseHolidays(MakeHolidays({{1, 1}}, 20)).isEmpty());
    // The empty frame is the sign that v.2 lacks this write, so a caller has to test for it before
    // sending.
    EXPECT_TRUE(CommandV2().ChangeTimeOfUseSchedule(1, 2).isEmpty());
}

// Fields and payloads are built as for v.2, but two check bytes follow the 03, so a v.3 write is
// one byte longer than a v.2 write with the same payload.
TEST(CommandTest, VersionThreeFrames)
{
    const CommandV3a v3;
    EXPECT_EQ(v3.ChangeCTRatio(200), Hex("01 57 31 02 30 30 44 30 28 30 32 30 30 29 03 7C 60"));
    EXPECT_EQ(v3.ChangeMeterNumber(0, 12345, 0),
              Hex("01 57 31 02 30 30 31 30 28 30 30 30 30 30 30 30 31 32 33 34 35 29 03 25 1A"));
    // The second check byte is itself 03 here, so the end mark cannot be found by searching back
    // from the end of the frame.
    EXPECT_EQ(v3.ChangeDemandPeriod(2), Hex("01 57 31 02 30 30 35 30 28 32 29 03 54 03"));
    EXPECT_EQ(v3.ChangePulseRatio1(1000), Hex("01 57 31 02 30 30 41 30 28 31 30 30 30 29 03 3B 21"));
    const QByteArray clock = v3.ChangeDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(clock.size(), 27);
    EXPECT_TRUE(clock.endsWith(Hex("29 03 70 13")));
    EXPECT_EQ(v3.ChangeTimeOfUseSchedule(1, 2), Hex("01 57 31 02 30 30 43 30 28 30 31 30 32 29 03 3F 10"));
    const QByteArray holidays = v3.ChangeTimeOfUseHolidays(MakeHolidays({{1, 1}, {7, 4}, {12, 25}}, 20));
    // Twenty dates of four digits are 80; with 9 bytes before them and the bracket, 03 and two
    // check bytes after, the frame has 93.
    EXPECT_EQ(holidays.size(), 93);
    EXPECT_EQ(holidays.mid(9, 80), "010107041225" + QByteArray(68, '0'));
    EXPECT_TRUE(holidays.endsWith(Hex("29 03 4D 0F")));
    EXPECT_TRUE(v3.ChangeTimeOfUseHolidays(MakeHolidays({}, 20)).endsWith(Hex("29 03 12 44")));
    // Entries after the twentieth are dropped without an error, whereas 19 entries throw, as they
    // could not fill the payload.
    EXPECT_EQ(v3.ChangeTimeOfUseHolidays(MakeHolidays({{1, 1}, {7, 4}, {12, 25}}, 25)), holidays);
    EXPECT_THROW(v3.ChangeTimeOfUseHolidays(MakeHolidays({}, 19)), core::OutOfBoundsException);
    const QByteArray schedule = v3.ChangeTimeOfUseSchedule1(
        MakeSchedule({{QTime(0, 0), 1}, {QTime(7, 0), 2}, {QTime(12, 0), 3}, {QTime(19, 0), 4}}));
    EXPECT_EQ(schedule.size(), 61);
    EXPECT_TRUE(schedule.endsWith(Hex("29 03 1A 42")));
    EXPECT_TRUE(v3.ChangeTimeOfUseSeasons(MakeSeasons({{1, 1, 1}, {6, 1, 2}, {9, 1, 3}, {12, 1, 4}}))
                    .endsWith(Hex("29 03 1B 16")));
    EXPECT_TRUE(v3.ChangeTimeOfUseSchedule1(MakeSchedule(
                      {{QTime(0, 0), 0}, {QTime(0, 0), 0}, {QTime(0, 0), 0}, {QTime(0, 0), 0}}))
                    .endsWith(Hex("29 03 24 05")));
    const QByteArray reset = Hex("01 57 31 02 30 30 34 30 28 30 30 30 30 30 30 29 03 01 2B");
    // 999 and 1 give the same frame: v.3 has one kind of reset and does not encode the argument.
    // The v.4 encoder does.
    EXPECT_EQ(v3.ResetMaxDemand(999), reset);
    EXPECT_EQ(v3.ResetMaxDemand(1), reset);
    EXPECT_EQ(v3.ReadSixMonthData1(), Hex("01 52 31 02 30 30 31 31 03 2E 15"));
    EXPECT_EQ(v3.ReadSixMonthData2(), Hex("01 52 31 02 30 30 31 32 03 2E 65"));
    EXPECT_EQ(v3.ReadTimeOfUseScheduleData1(), Hex("01 52 31 02 30 30 37 30 03 4F 04"));
    EXPECT_EQ(v3.ReadTimeOfUseScheduleData2(), Hex("01 52 31 02 30 30 37 31 03 4E 14"));
    EXPECT_EQ(v3.ReadTimeOfUseScheduleData3(), Hex("01 52 31 02 30 30 42 30 03 5E 5E"));
    // The v.3 meter has no request B, LCD, pulse output, relays or resettable reset.
    EXPECT_TRUE(v3.SecondRead(12345).isEmpty());
    EXPECT_TRUE(v3.ChangeLCDDisplay({1}).isEmpty());
    EXPECT_TRUE(v3.ChangePulseOutputRatio(800).isEmpty());
    EXPECT_TRUE(v3.ResetResettableKillowattHour().isEmpty());
    EXPECT_FALSE(v3.ChangeRelay1(1, true, 10).isValid());
    EXPECT_FALSE(v3.ChangeRelay2(1, true, 10).isValid());
    // Two-digit fields refuse three digits instead of lengthening the frame.
    EXPECT_THROW(v3.ChangeTimeOfUseSchedule(100, 2), core::InvalidArgumentException);
    EXPECT_THROW(v3.ChangeCTRatio(12345), core::InvalidArgumentException);
}

TEST(CommandTest, VersionFourFrames)
{
    const CommandV4 v4;
    EXPECT_EQ(v4.ChangePulseOutputRatio(800), Hex("01 57 31 02 30 30 44 34 28 30 38 30 30 29 03 65 12"));
    // The payload "10010" is the state, 1 for true, followed by the number 10 in four digits. The
    // first argument, 42, appears nowhere in the frame.
    EXPECT_EQ(v4.ChangeRelay1(42, true, 10).toByteArray(),
              Hex("01 57 31 02 30 30 38 31 28 31 30 30 31 30 29 03 30 1D"));
    EXPECT_EQ(v4.ChangeRelay1(7, false, 0).toByteArray(),
              Hex("01 57 31 02 30 30 38 31 28 30 30 30 30 30 29 03 21 21"));
    // Relay 2 differs from relay 1 in the field, 0082 instead of 0081, and so in the check bytes.
    EXPECT_EQ(v4.ChangeRelay2(7, false, 0).toByteArray(),
              Hex("01 57 31 02 30 30 38 32 28 30 30 30 30 30 29 03 35 51"));
    // toByteArray() would also convert a string, so the stored type is checked by itself. An
    // invalid variant stands for a request that is not supported.
    EXPECT_EQ(v4.ChangeRelay1(42, true, 10).userType(), QMetaType::QByteArray);
    // Values 0 to 4 go out as one digit in field 00D5. 999 is a case apart that yields the v.3
    // frame, so it must be told from the range check that refuses 5.
    EXPECT_EQ(v4.ResetMaxDemand(1), Hex("01 57 31 02 30 30 44 35 28 31 29 03 62 62"));
    EXPECT_TRUE(v4.ResetMaxDemand(0).endsWith(Hex("28 30 29 03 33 22")));
    EXPECT_TRUE(v4.ResetMaxDemand(2).endsWith(Hex("28 32 29 03 12 62")));
    EXPECT_TRUE(v4.ResetMaxDemand(3).endsWith(Hex("28 33 29 03 43 22")));
    EXPECT_TRUE(v4.ResetMaxDemand(4).endsWith(Hex("28 34 29 03 72 63")));
    EXPECT_EQ(v4.ResetMaxDemand(999), CommandV3a().ResetMaxDemand(999));
    EXPECT_THROW(v4.ResetMaxDemand(5), core::InvalidArgumentException);
    const QByteArray lcd = v4.ChangeLCDDisplay({1, 2, 3, 12});
    EXPECT_EQ(lcd.size(), 93);
    // The display list has 40 places of two digits in the order given; places not used stay "00".
    // An empty list is valid and gives 80 zeros, while a 41st item or a three-digit item throws.
    EXPECT_EQ(lcd.mid(9, 80), "01020312" + QByteArray(72, '0'));
    EXPECT_TRUE(lcd.endsWith(Hex("29 03 31 6F")));
    EXPECT_TRUE(v4.ChangeLCDDisplay({}).endsWith(Hex("29 03 51 3D")));
    EXPECT_EQ(v4.ChangeLCDDisplay({12, 1}).mid(9, 80), "1201" + QByteArray(76, '0'));
    EXPECT_THROW(v4.ChangeLCDDisplay({100}), core::InvalidArgumentException);
    EXPECT_THROW(v4.ChangeLCDDisplay(std::vector<qint64>(41, 1)), core::InvalidArgumentException);
    // The brackets stay in the frame although they hold nothing.
    EXPECT_EQ(v4.ResetResettableKillowattHour(), Hex("01 57 31 02 30 30 44 33 28 29 03 0F 75"));
    EXPECT_THROW(v4.ChangePulseOutputRatio(12345), core::InvalidArgumentException);
    EXPECT_THROW(v4.ChangeRelay1(1, true, 10000), core::InvalidArgumentException);
    // Inherited v.3 frames.
    EXPECT_EQ(v4.ChangeCTRatio(200), CommandV3a().ChangeCTRatio(200));
}

TEST(CommandTest, TextEncodings)
{
    // The using-declarations make these encoders public in the probe, so they can be tested
    // without a frame around them. They are called as static functions and no probe is created.
    struct Probe : Command {
        using Command::ScheduleToString;
        using Command::SeasonsToString;
        using Command::SeasonToString;
        using Command::TimeOfUseToString;
    };
    EXPECT_EQ(Probe::TimeOfUseToString(std::make_shared<meters::TimeOfUse>(QTime(6, 30), 2)), "063002");
    // The fifth period, 20:00, is dropped and the text stops at 24 digits. The zeros seen in the
    // schedule frames are added outside this function.
    EXPECT_EQ(Probe::ScheduleToString(MakeSchedule(
                  {{QTime(0, 0), 1}, {QTime(6, 30), 2}, {QTime(12, 0), 3}, {QTime(18, 45), 4}, {QTime(20, 0), 5}})),
              "000001063002120003184504");
    EXPECT_EQ(Probe::SeasonToString(MakeSeasons({{3, 1, 2}}).front()), "030102");
    auto off = std::make_shared<meters::Season>();
    off->Date = QDate();
    EXPECT_EQ(Probe::SeasonToString(off), "000000");  // a season without a start date
    const QByteArray seasons = Probe::SeasonsToString(MakeSeasons({{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 1, 4}, {5, 1, 5}}));
    // Unlike a schedule, the season text already has its 24 zeros. A fifth season written by
    // mistake would put "050105" at the start of that tail.
    EXPECT_EQ(seasons.size(), 48);
    EXPECT_TRUE(seasons.endsWith(QByteArray(24, '0')));
    // Three seasons are refused: four is the least that can be encoded, and any beyond four are
    // ignored.
    EXPECT_THROW(Probe::SeasonsToString(MakeSeasons({{1, 1, 1}, {2, 1, 2}, {3, 1, 3}})), core::OutOfBoundsException);
    EXPECT_THROW(Probe::ScheduleToString(nullptr), core::NilObjectException);
}

TEST(CommandTest, CloudUrls)
{
    CommandNimboV2 v2;
    v2.ApiKey = QStringLiteral("K3Y");
    EXPECT_EQ(v2.ReadNimboData(QStringLiteral("nimbo.example"), 300001234, 0, 10),
              QStringLiteral("https://nimbo.example/readMeter/v4/meters/300001234/count/10/format/json/key/K3Y/alias/details"));
    // The flag changes the path from v4 to v3. The part starting with "since" appears only when
    // that argument is not 0, as the next check shows with zeros throughout.
    v2.IsMeterV3 = true;
    EXPECT_EQ(v2.ReadNimboData(QStringLiteral("nimbo.example"), 300001234, 5678, 10),
              QStringLiteral("https://nimbo.example/readMeter/v3/meters/300001234/count/10/format/json/key/K3Y/alias/details/since/5678"));
    EXPECT_EQ(v2.ReadNimboData(QStringLiteral("h"), 0, 0, 0),
              QStringLiteral("https://h/readMeter/v3/meters/0/count/0/format/json/key/K3Y/alias/details"));

    CommandNimboV3 v3;
    v3.ApiKey = QStringLiteral("K3Y");
    const QString host = CommandNimboV3::GatewayApiHost();
    // The server argument is ignored by this encoder: "other.example" is passed, but the URL names
    // the gateway host.
    EXPECT_EQ(v3.ReadNimboData(QStringLiteral("other.example"), 300001234, 0, 1),
              QStringLiteral("https://") + host +
                  QStringLiteral("/readMeter?key=K3Y&cnt=1&format=json&timezone=UTC&meters=300001234&alias=details"));
    EXPECT_TRUE(v3.ReadNimboData({}, 300001234, 5678, 1).endsWith(QStringLiteral("&alias=details&since=5678")));

    // A key or server with URL characters cannot change the request.
    v2.ApiKey = QStringLiteral("a/b?c&d=e#f");
    v3.ApiKey = v2.ApiKey;
    // The slash, question mark and hash of the server name are percent-encoded, so they remain
    // inside the host part and cannot start a path, query or fragment. A colon is kept, since a
    // port may follow it.
    EXPECT_EQ(v2.ReadNimboData(QStringLiteral("evil.example/x?y#"), 1, 0, 1),
              QStringLiteral("https://evil.example%2Fx%3Fy%23/readMeter/v3/meters/1/count/1/format/json/key/"
                             "a%2Fb%3Fc%26d%3De%23f/alias/details"));
    EXPECT_TRUE(v3.ReadNimboData({}, 1, 0, 1).contains(QStringLiteral("key=a%2Fb%3Fc%26d%3De%23f&cnt=1")));
    EXPECT_TRUE(v2.ReadNimboData(QStringLiteral("localhost:8443"), 1, 0, 1).startsWith(QStringLiteral("https://localhost:8443/")));
    // Meter encoders have no cloud URL.
    EXPECT_TRUE(CommandV4().ReadNimboData(QStringLiteral("h"), 1, 0, 1).isEmpty());
}

}  // namespace
}  // namespace lumo::protocol
