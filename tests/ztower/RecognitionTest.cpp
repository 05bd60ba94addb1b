// Every zTower command's request body, reply body and description, as recognition reads them.
#include "ztower/ClockCommands.h"
#include "ztower/Command.h"
#include "ztower/PinCommand.h"
#include "ztower/ReadCommands.h"
#include "ztower/SystemCommands.h"
#include "ztower/ZTower.h"

#include "core/util/RuntimeException.h"
#include "readings/MeterData.h"
#include "support/TestText.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace lumo::ztower {
namespace {

using lumo::test::Hex;

QByteArray Reply(int opcode, quint64 serial, int code, const QByteArray& body)
{
    QByteArray frame = QByteArray(1, static_cast<char>(opcode)) + Command::IntToBytes(serial, 5) +
                       static_cast<char>(code) + static_cast<char>(body.size()) + body;
    return frame + Command::GetCRC(frame, 0, frame.size());
}

QByteArray Be(quint64 value, int width)
{
    return Command::IntToBytes(value, width);
}

using lumo::test::Text;

template <typename T>
std::unique_ptr<T> ReplyAs(const QByteArray& frame)
{
    auto command = Command::GetCommandFromIncomingMessageBytes(frame);
    T* typed = dynamic_cast<T*>(command.get());
    if (!typed)
        return nullptr;
    command.release();
    return std::unique_ptr<T>(typed);
}

const quint32 kPassword = 0x01020304;

// Every command the application sends: its request body exactly, and request recognition
// gives back a command of the same opcode whose request frame is byte for byte the same.
TEST(ZTowerRecognitionTest, RequestBodiesRoundTripThroughRecognition)
{
    const QDateTime march5(QDate(2024, 3, 5), QTime(7, 8, 9));
    struct Case {
        const char* What;
        std::shared_ptr<Command> Sent;
        QByteArray Body;
    };
    const Case cases[] = {
        {"echo", std::make_shared<CommandEcho>(7, Hex("01 02 03")), Hex("01 02 03")},
        {"status", std::make_shared<CommandGetStatus>(7), {}},
        {"set password", std::make_shared<CommandSetPassword>(7, kPassword, 0xA0B0C0D0), Hex("01020304 A0B0C0D0")},
        {"set serial", std::make_shared<CommandSetSerialNumber>(7, kPassword, 999999999999), Hex("01020304 E8D4A50FFF")},
        {"set uart", std::make_shared<CommandSetUART>(7, kPassword, 4), Hex("01020304 04")},
        {"factory reset", std::make_shared<CommandFactoryReset>(7), Be(CommandFactoryReset::ConfirmationCode, 4)},
        {"date/time adjust", std::make_shared<CommandDateTimeAdjust>(7, 1, 0, -22), Hex("01 00 EA")},
        {"set date/time", std::make_shared<CommandSetDateTime>(7, march5), Hex("09 08 07 05 03 07 E8")},
        {"AI set level watch",
         std::make_shared<PinCommand>(18, 7, kPassword,
                                      std::initializer_list<quint64>{2, 100, 4000, 5, 6, 1, 3, 10, 20, 30, 1, 0, 1}),
         Hex("01020304 02 0064 0FA0 0005 0006 01 03 0000000A 00000014 001E 01 00 01")},
        {"AI get level watch", std::make_shared<PinCommand>(19, 7, 0, std::initializer_list<quint64>{7}), Hex("07")},
        {"DI get pulse info", std::make_shared<PinCommand>(33, 7, 0, std::initializer_list<quint64>{1}), Hex("01")},
        {"DI get counts", std::make_shared<PinCommand>(34, 7, 0, std::initializer_list<quint64>{3}), Hex("03")},
        {"DI zero count", std::make_shared<PinCommand>(35, 7, kPassword, std::initializer_list<quint64>{2}),
         Hex("01020304 02")},
        {"DI set count watch",
         std::make_shared<PinCommand>(36, 7, kPassword,
                                      std::initializer_list<quint64>{1, 0x0102030405060708, 65535, 1, 255, 1, 2, 3, 1, 1, 0}),
         Hex("01020304 01 0102030405060708 FFFF 01 FF 00000001 00000002 0003 01 01 00")},
        {"DI set level watch",
         std::make_shared<PinCommand>(38, 7, kPassword, std::initializer_list<quint64>{3, 1, 60, 70, 2, 0, 5, 6, 7, 0, 1, 0}),
         Hex("01020304 03 01 003C 0046 02 00 00000005 00000006 0007 00 01 00")},
        {"DI set rate watch",
         std::make_shared<PinCommand>(40, 7, kPassword,
                                      std::initializer_list<quint64>{0, 1000, 50, 4, 1, 2, 8, 9, 10, 1, 1, 1}),
         Hex("01020304 00 000003E8 00000032 04 01 02 00000008 00000009 000A 01 01 01")},
        {"DO set level", std::make_shared<PinCommand>(48, 7, kPassword, std::initializer_list<quint64>{2, 1, 0}),
         Hex("01020304 02 01 00")},
        {"DO get level", std::make_shared<PinCommand>(49, 7, 0, std::initializer_list<quint64>{3}), Hex("03")},
        {"DO set levels", std::make_shared<PinCommand>(50, 7, kPassword, std::initializer_list<quint64>{10, 2}),
         Hex("01020304 0A 02")},
        {"DO get levels", std::make_shared<PinCommand>(51, 7), {}},
        {"DO set waveform", std::make_shared<PinCommand>(52, 7, kPassword, std::initializer_list<quint64>{1, 10, 5, 3, 1}),
         Hex("01020304 01 0000000A 00000005 0003 01")},
        {"DO get waveform", std::make_shared<PinCommand>(53, 7, 0, std::initializer_list<quint64>{1}), Hex("01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.Sent->GetBody().toHex(' ').toStdString(), c.Body.toHex(' ').toStdString());
        const QByteArray frame = c.Sent->GetCommandAsBytes();
        EXPECT_EQ(frame.size(), 10 + c.Body.size());
        const auto recognised = Command::GetCommandFromOutgoingMessageBytes(frame);
        ASSERT_TRUE(recognised);
        EXPECT_EQ(recognised->GetOpcode(), c.Sent->GetOpcode());
        EXPECT_EQ(recognised->GetCommandAsBytes(), frame);
        EXPECT_EQ(recognised->Description(true), c.Sent->Description(true));
        // A body one byte longer or shorter is refused where the opcode fixes its length.
        QByteArray longer = frame.left(8) + c.Body + 'x';
        longer[7] = static_cast<char>(longer.size() - 8);
        longer += Command::GetCRC(longer, 0, longer.size());
        const bool fixed = !c.Body.isEmpty() && c.Sent->GetOpcode() != ZTower::Echo &&
                           c.Sent->GetOpcode() != ZTower::FactoryReset;  // their bodies are not looked at
        const auto fromLonger = Command::GetCommandFromOutgoingMessageBytes(longer);
        EXPECT_EQ(fromLonger == nullptr, fixed);
        // A body that is not looked at does not reach the command: it frames its own again
        // (found by the frame fuzzer). Echo's body is its data.
        if (fromLonger && c.Sent->GetOpcode() != ZTower::Echo) {
            EXPECT_EQ(fromLonger->GetCommandAsBytes(), frame);
        }
    }
}

TEST(ZTowerRecognitionTest, OnlyThePinsLowEightBitsGoOnTheWire)
{
    EXPECT_EQ(PinCommand(33, 7, 0, {256}).GetBody(), Hex("00"));
    EXPECT_EQ(PinCommand(34, 7, 0, {quint64(-1)}).GetBody(), Hex("FF"));
    EXPECT_TRUE(PinCommand(34, 7, 0, {quint64(-1)}).Description(true).endsWith(QStringLiteral("DI Pin: -1")));
    // A watch's description shows the pin the device gets.
    const PinCommand aiWatch(18, 7, 1, {300, 10, 20, 1, 2, 0, 259, 3, 4, 5, 0, 1, 0});
    EXPECT_EQ(aiWatch.GetBody().mid(4, 1), Hex("2C"));
    EXPECT_TRUE(aiWatch.Description(true).contains(QStringLiteral("AI pin: 44, "))) << aiWatch.Description(true).toStdString();
    EXPECT_TRUE(aiWatch.Description(true).contains(QStringLiteral("DO pin: 3, ")));
    const PinCommand diWatch(36, 7, 1, {257, 1, 2, 0, 2, 3, 4, 5, 0, 1, 0});
    EXPECT_TRUE(diWatch.Description(true).contains(QStringLiteral("DI pin: 1, "))) << diWatch.Description(true).toStdString();
}

// The level-watch replies: each field from its own offset, every field a different value, so that
// two fields read from each other's place show.
TEST(ZTowerRecognitionTest, LevelWatchRepliesGiveEachFieldFromItsOffset)
{
    const QByteArray ai = Be(0x0101, 2) + Be(0x0202, 2) + Be(0x0303, 2) + Be(0x0404, 2) + Be(0x0505, 2) + Hex("06 07") +
                          Be(0x08080808, 4) + Be(0x09090909, 4) + Be(0x0A0A, 2) + Hex("0B 0C 0D") + Be(0x0E0E, 2);
    ASSERT_EQ(ai.size(), 27);
    auto aiReply = Command::GetCommandFromIncomingMessageBytes(Reply(19, 7, 0, ai));
    auto* aiWatch = dynamic_cast<PinCommand*>(aiReply.get());
    ASSERT_TRUE(aiWatch);
    const std::pair<const char*, quint64> aiFields[] = {
        {"AICurrentValue", 0x0101}, {"GreaterThan", 0x0202}, {"LessThan", 0x0303},     {"MinTrueSec", 0x0404},
        {"MinFalseSec", 0x0505},    {"Restart", 6},          {"DOPin", 7},             {"HiSec", 0x08080808},
        {"LoSec", 0x09090909},      {"WaveCycles", 0x0A0A},  {"InitialLevel", 0x0B},   {"InterimLevel", 0x0C},
        {"FinalLevel", 0x0D},       {"HitCount", 0x0E0E}};
    for (const auto& [name, value] : aiFields)
        EXPECT_EQ(aiWatch->Value(name), value) << name;
    const QString aiText = aiWatch->Description(false);
    EXPECT_TRUE(aiText.contains(QStringLiteral("Greater Than: 514, Less Than: 771, "))) << Text(aiText);

    const QByteArray di = Hex("01 02") + Be(0x0303, 2) + Be(0x0404, 2) + Hex("05 06") + Be(0x07070707, 4) +
                          Be(0x08080808, 4) + Be(0x0909, 2) + Hex("0A 0B 0C") + Be(0x0D0D, 2);
    ASSERT_EQ(di.size(), 23);
    auto diReply = Command::GetCommandFromIncomingMessageBytes(Reply(39, 7, 0, di));
    auto* diWatch = dynamic_cast<PinCommand*>(diReply.get());
    ASSERT_TRUE(diWatch);
    const std::pair<const char*, quint64> diFields[] = {
        {"DICurrentLevel", 1}, {"DILevel", 2},         {"MinTrueSec", 0x0303},   {"MinFalseSec", 0x0404},
        {"Restart", 5},        {"DOPin", 6},           {"HiSec", 0x07070707},    {"LoSec", 0x08080808},
        {"WaveCycles", 0x0909}, {"InitialLevel", 0x0A}, {"InterimLevel", 0x0B}, {"FinalLevel", 0x0C},
        {"HitCount", 0x0D0D}};
    for (const auto& [name, value] : diFields)
        EXPECT_EQ(diWatch->Value(name), value) << name;
    const QString diText = diWatch->Description(false);
    EXPECT_TRUE(diText.contains(QStringLiteral("DI Level: 2, Min True (sec): 771, Min False (sec): 1028, "))) << Text(diText);
}

TEST(ZTowerRecognitionTest, FramesThatAreNotCommands)
{
    const QByteArray status = CommandGetStatus(12345678).GetCommandAsBytes();
    QByteArray notStart = status;
    notStart[0] = 0x44;
    EXPECT_FALSE(Command::GetCommandFromOutgoingMessageBytes(notStart));
    EXPECT_FALSE(Command::GetCommandFromOutgoingMessageBytes({}));
    EXPECT_FALSE(Command::GetCommandFromIncomingMessageBytes({}));
    EXPECT_FALSE(Command::GetCommandFromIncomingMessageBytes(status));  // opcode 0x43 as a reply
    for (int opcode : {0, 6, 7, 16, 20, 24, 42, 54, 255}) {
        EXPECT_FALSE(Command::GetCommandFromIncomingMessageBytes(Reply(opcode, 1, 0, {}))) << opcode;
        QByteArray request = status;
        request[6] = static_cast<char>(opcode);
        EXPECT_FALSE(Command::GetCommandFromOutgoingMessageBytes(request)) << opcode;
    }
    const QByteArray reply = Reply(3, 1, 132, {});
    EXPECT_FALSE(Command::GetCommandFromIncomingMessageBytes(reply + 'x'));
    EXPECT_FALSE(Command::GetCommandFromIncomingMessageBytes(reply.left(9)));
    auto password = Command::GetCommandFromIncomingMessageBytes(reply);
    ASSERT_TRUE(dynamic_cast<CommandSetPassword*>(password.get()));
    EXPECT_EQ(password->responseCode(), 132);
    QByteArray badCrc = reply;
    badCrc[9] = static_cast<char>(badCrc[9] ^ 1);
    auto stillThere = Command::GetCommandFromIncomingMessageBytes(badCrc);
    ASSERT_TRUE(stillThere);
    EXPECT_FALSE(stillThere->crcOK());
    // A reply-made echo has no data, so it takes only an empty body.
    auto echo = ReplyAs<CommandEcho>(Reply(1, 1, 0, Hex("01 02 03 04")));
    ASSERT_TRUE(echo);
    EXPECT_TRUE(echo->received.isEmpty());
}

TEST(ZTowerRecognitionTest, ReadAReplyDecodesDescribesAndRefusesOverrun)
{
    const QByteArray body = Hex("002A 0105 09 07 0E 05 03 07E8 000000000001E240 08") + Hex("0FFF") + QByteArray(14, '\0') +
                            QByteArray(8, '\0') + Hex("04 05") + QByteArray(12, '\0') + Hex("04 0A") + QByteArray(4, '\0');
    ASSERT_EQ(body.size(), 64);
    auto read = ReplyAs<CommandReadA>(Reply(8, 12345678, 0, body));
    ASSERT_TRUE(read && read->decoded());
    EXPECT_EQ(read->deviceInfo, 42);
    EXPECT_EQ(read->firmwareVersion, 0x105);
    EXPECT_EQ(read->timeAndDate, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(read->LifetimeMSec, 123456u);
    EXPECT_EQ(read->AIValues, (std::vector<quint16>{4095, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(read->DILevels, (std::vector<quint8>{1, 0, 1, 0}));
    EXPECT_EQ(read->DOLevels, (std::vector<quint8>{0, 1, 0, 1}));
    EXPECT_EQ(Text(read->Description(false)),
              "Read A, Meter#: 12345678, Response Code: OK, DeviceInfo: 0x2A, Firmware Version: 0x105, "
              "Time & Date: 2024-03-05 14:07:09, Lifetime(msec): 123456, AI Pin Count: 8, "
              "AI Values: 4095; 0; 0; 0; 0; 0; 0; 0, AI Values (* Vdd): 1.0; 0.0; 0.0; 0.0; 0.0; 0.0; 0.0; 0.0, "
              "AI Values (Vdd=3.3V): 3.3; 0.0; 0.0; 0.0; 0.0; 0.0; 0.0; 0.0, AI Level Watch: 0; 0; 0; 0; 0; 0; 0; 0, "
              "DI Pin Count: 4, DI Levels: 1; 0; 1; 0, DI Count Watch: 0; 0; 0; 0, DI Level Watch: 0; 0; 0; 0, "
              "DI Rate Watch: 0; 0; 0; 0, DO Pin Count: 4, DO Levels: 0; 1; 0; 1, DO Waveform OwnerID: 0; 0; 0; 0");

    // All counts 0: nothing read after byte 23.
    QByteArray empty = body;
    empty[19] = 0;
    empty[20] = 0;
    empty[22] = 0;
    auto none = ReplyAs<CommandReadA>(Reply(8, 1, 0, empty));
    ASSERT_TRUE(none && none->decoded());
    EXPECT_TRUE(none->AIValues.empty() && none->DILevels.empty() && none->DOLevels.empty());
    // 63 or 65 bytes: not decoded.
    for (int size : {63, 65}) {
        auto wrong = ReplyAs<CommandReadA>(Reply(8, 1, 0, body.left(size) + QByteArray(size > 64 ? 1 : 0, '\0')));
        ASSERT_TRUE(wrong);
        EXPECT_FALSE(wrong->decoded());
        EXPECT_EQ(wrong->AIPinCount, 0);
        EXPECT_FALSE(wrong->timeAndDate);
    }
    // Counts that call for more than 64 bytes are refused, not read past the body.
    QByteArray overrun = body;
    overrun[19] = static_cast<char>(200);
    auto refused = ReplyAs<CommandReadA>(Reply(8, 1, 0, overrun));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->decoded());
    EXPECT_TRUE(refused->AIValues.empty());
    EXPECT_FALSE(refused->timeAndDate);
    // A clock that is no date is refused too (it would store a wrong reading).
    QByteArray month13 = body;
    month13[8] = 13;
    EXPECT_FALSE(ReplyAs<CommandReadA>(Reply(8, 1, 0, month13))->decoded());
}

QByteArray ReadBBody(quint16 firmware)
{
    QByteArray body = Be(firmware, 2) + Hex("09 07 0E 05 03 07E8 000000000001E240 04 05");
    const quint64 values[28] = {1500, 0, 0, 0, 250, 0, 0, 0, 750, 0, 0, 0, 0, 42, 0, 0,
                                0, 1000, 0, 0, 3600, 0, 0, 0, 0, 0, 0, 86400};
    for (quint64 v : values)
        body += Be(v, 8);
    return body + Hex("04 0A");
}

// The device keeps the local time it was set to, with no daylight saving: for an hour after the
// spring change it shows times the computer's zone skips. They are shown and stored as sent.
TEST(ZTowerRecognitionTest, ADeviceClockInTheSkippedSpringHourIsTakenAsSent)
{
    const lumo::test::ScopedTimeZone zone("America/New_York");
    QByteArray body = Hex("002A 0105 00 1E 02 0A 03 07E8 0000000000000001 00 00 00 00 00");
    body += QByteArray(64 - body.size(), '\0');
    auto read = ReplyAs<CommandReadA>(Reply(8, 987654, 0, body));
    ASSERT_TRUE(read && read->decoded());
    EXPECT_TRUE(read->Description(false).contains(QStringLiteral("Time & Date: 2024-03-10 02:30:00")));
    readings::MeterData reading;
    const QDateTime made(QDate(2024, 3, 10), QTime(8, 0), Qt::OffsetFromUTC, -5 * 3600);
    reading.MeterDate = made;
    read->PopulateMeterData(reading);
    EXPECT_EQ(reading.MeterDate.date(), QDate(2024, 3, 10));
    EXPECT_EQ(reading.MeterDate.time(), QTime(2, 30));
    EXPECT_EQ(reading.MeterDate.offsetFromUtc(), -5 * 3600);  // no meter 987654: the earlier offset
    EXPECT_EQ(reading.DayOfWeek, 1);                           // a Sunday
    auto clock = ReplyAs<CommandGetDateTime>(Reply(22, 5, 0, Hex("00 1E 02 0A 03 07 E8")));
    EXPECT_TRUE(clock->Description(false).endsWith(QStringLiteral("Date/Time: 2024-03-10 02:30:00")));
}

TEST(ZTowerRecognitionTest, ReadBReplyDecodesAndDescribes)
{
    const QByteArray body = ReadBBody(0x113);
    ASSERT_EQ(body.size(), 245);
    auto read = ReplyAs<CommandReadB>(Reply(9, 12345678, 0, body));
    ASSERT_TRUE(read && read->decoded());
    EXPECT_EQ(read->DIResettableCount, (std::vector<quint64>{0, 42, 0, 0}));
    EXPECT_EQ(read->DITotalLoSec, (std::vector<quint64>{0, 0, 0, 86400}));
    EXPECT_EQ(Text(read->Description(false)),
              "Read B, Meter#: 12345678, Response Code: OK, Firmware Version: 0x113, Time & Date: 2024-03-05 14:07:09, "
              "Lifetime(msec): 123456, DI Pin Count: 4, DI Levels: 1; 0; 1; 0, DI Current Level (ms): 1500; 0; 0; 0, "
              "DI Prev High (ms): 250; 0; 0; 0, DI Prev Low (ms): 750; 0; 0; 0, DI Resettable Count: 0; 42; 0; 0, "
              "DI Lifetime Count: 0; 1000; 0; 0, DI Total High (sec): 3600; 0; 0; 0, "
              "DI Total Low (sec): 0; 0; 0; 86400, DO Pin Count: 4, DO Levels: 0; 1; 0; 1");
    QByteArray three = body;
    three[17] = 3;
    three[187] = 4;
    three[188] = 0x0A;
    auto fewer = ReplyAs<CommandReadB>(Reply(9, 1, 0, three));
    ASSERT_TRUE(fewer && fewer->decoded());
    EXPECT_EQ(fewer->DOLevels, (std::vector<quint8>{0, 1, 0, 1}));
    QByteArray five = body;
    five[17] = 5;  // 21 + 56 x 5 > 245
    EXPECT_FALSE(ReplyAs<CommandReadB>(Reply(9, 1, 0, five))->decoded());
    EXPECT_FALSE(ReplyAs<CommandReadB>(Reply(9, 1, 0, body.left(244)))->decoded());
}

TEST(ZTowerRecognitionTest, Read1ToRead5AndTheirLabels)
{
    QByteArray read1 = Hex("08") + QByteArray(16, '\0') + QByteArray(8, '\0') + Hex("04 01 00 01 00");
    read1 += Be(1500, 8) + Be(0, 8) + Be(0, 8) + Be(0, 8) + QByteArray(12, '\0') + Hex("00 01 00 01") + Be(86400, 8);
    ASSERT_EQ(read1.size(), 86);
    auto one = ReplyAs<CommandRead1>(Reply(10, 1, 0, read1 + QByteArray(14, '\x7F')));
    ASSERT_TRUE(one && one->decoded());
    EXPECT_EQ(one->LifetimeMSec, 86400u);
    EXPECT_EQ(one->DOLevels, (std::vector<quint8>{0, 1, 0, 1}));
    QByteArray tooMany = read1;
    tooMany[0] = 40;  // 1 + 3 x 40 bytes of analog fields alone pass the 86
    EXPECT_FALSE(ReplyAs<CommandRead1>(Reply(10, 1, 0, tooMany))->decoded());

    QByteArray lists = Hex("04 01 00 01 00");
    for (int i = 0; i < 8; ++i)
        lists += Be(i == 0 ? 3600 : i, 8);
    ASSERT_EQ(lists.size(), 69);
    auto two = ReplyAs<CommandRead2>(Reply(11, 1, 0, lists));
    ASSERT_TRUE(two && two->decoded());
    EXPECT_TRUE(QString(two->Description(false)).endsWith(
        QStringLiteral("DI Pin Count: 4, DI Levels: 1; 0; 1; 0, DI Previous Hi (ms): 3600; 1; 2; 3, "
                       "DI Previous Lo (ms): 4; 5; 6; 7")));
    auto three = ReplyAs<CommandRead3>(Reply(12, 1, 0, lists + QByteArray(68, '\0')));
    ASSERT_TRUE(three && three->decoded());  // 137 bytes, only the first 69 read
    EXPECT_TRUE(three->Description(false).contains(QStringLiteral("DI Resetable Pulse Counts): 3600; 1; 2; 3")));
    QByteArray eight = lists;
    eight[0] = 8;
    EXPECT_FALSE(ReplyAs<CommandRead4>(Reply(13, 1, 0, eight))->decoded());
    auto undecoded = ReplyAs<CommandRead4>(Reply(13, 1, 130, {}));
    EXPECT_TRUE(undecoded->Description(false).endsWith(
        QStringLiteral("DI Pin Count: 0, DI Levels: , DI Total Hi (sec): , DI Total Lo (sec): ")));
    QByteArray five = Hex("04 01 00 01 00");
    for (int i = 0; i < 24; ++i)
        five += Be(i, 8);
    ASSERT_EQ(five.size(), 197);
    auto r5 = ReplyAs<CommandRead5>(Reply(14, 1, 0, five));
    ASSERT_TRUE(r5 && r5->decoded());
    EXPECT_EQ(r5->DITotalLoSec, (std::vector<quint64>{20, 21, 22, 23}));
    EXPECT_TRUE(r5->Description(false).contains(QStringLiteral("DI Resetable Pulse Count: 8; 9; 10; 11")));
}

TEST(ZTowerRecognitionTest, SystemAndClockReplies)
{
    QByteArray status = Hex("0102 0113 0000000000000000") + QByteArray(16, '\0') + Hex("0004 1E 2D 0E 19 0C 07E8");
    auto got = ReplyAs<CommandGetStatus>(Reply(2, 5, 0, status));
    ASSERT_TRUE(got && got->decoded());
    EXPECT_EQ(got->chipID.size(), 16);
    EXPECT_EQ(got->timeAndDate, QDateTime(QDate(2024, 12, 25), QTime(14, 45, 30)));
    EXPECT_TRUE(got->Description(false).contains(QStringLiteral("Device Info: 258 ($102), Firmware Version: 275 ($113), "
                                                                "Lifetime MS: 0 ($0)")));
    EXPECT_FALSE(ReplyAs<CommandGetStatus>(Reply(2, 5, 0, status.left(36)))->decoded());
    // A device whose clock was never set still tells its status; only the date is absent.
    auto unset = ReplyAs<CommandGetStatus>(Reply(2, 5, 0, status.left(30) + QByteArray(7, '\0')));
    ASSERT_TRUE(unset && unset->decoded());
    EXPECT_EQ(unset->deviceInfo, 258);
    EXPECT_EQ(unset->firmwareVersion, 0x113);
    EXPECT_EQ(unset->RTC_TCR, 4);
    EXPECT_FALSE(unset->timeAndDate);
    EXPECT_TRUE(unset->Description(false).endsWith(QStringLiteral("RTC_TCR: 4, TimeAndDate: ")));

    auto uart = ReplyAs<CommandSetUART>(Reply(5, 5, 0, Hex("09")));
    EXPECT_TRUE(uart->Description(false).endsWith(QStringLiteral("New Baud Rate: 9 (Bad Baud Rate!bps)")));
    auto clock = ReplyAs<CommandGetDateTime>(Reply(22, 5, 0, Hex("09 08 07 05 03 07 E8")));
    EXPECT_TRUE(clock->Description(false).endsWith(QStringLiteral("Date/Time: 2024-03-05 07:08:09")));
    auto adjust = ReplyAs<CommandDateTimeAdjust>(Reply(21, 5, 0, Hex("00 80")));
    EXPECT_EQ(adjust->amount, -128);
    auto adjust9 = ReplyAs<CommandDateTimeAdjust>(Reply(21, 5, 0, Hex("09 16")));
    EXPECT_EQ(adjust9->period, 9);
    EXPECT_EQ(adjust9->amount, 22);
    EXPECT_FALSE(ReplyAs<CommandDateTimeAdjust>(Reply(21, 5, 0, Hex("09")))->decoded());
    EXPECT_EQ(Text(CommandDateTimeAdjust(5, 1, 0, -22).Description(true)),
              "Date/Time Adjust, Meter#: 5, Write Flag: 1, Period: 0, Amount: -22");
}

TEST(ZTowerRecognitionTest, PinRepliesDecodeIntoTheirFields)
{
    auto ai = ReplyAs<PinCommand>(Reply(17, 5, 0, Hex("0800 0FFF") + QByteArray(12, '\0')));
    ASSERT_TRUE(ai && ai->decoded());
    EXPECT_EQ(ai->AIValuesRaw(0), 2048);
    EXPECT_DOUBLE_EQ(ai->AIValuesVdd(1), 1.0);
    EXPECT_NEAR(ai->AIValues3p3V(0), 1.6504, 1e-4);
    EXPECT_TRUE(ai->Description(false).endsWith(
        QStringLiteral("AI Values (raw): 2048; 4095; 0; 0; 0; 0; 0; 0, AI Values (* Vdd): 0.5; 1.0; 0.0; 0.0; 0.0; 0.0; "
                       "0.0; 0.0, AI Values (Vdd=3.3V): 1.65; 3.3; 0.0; 0.0; 0.0; 0.0; 0.0; 0.0")));
    auto short15 = ReplyAs<PinCommand>(Reply(17, 5, 0, QByteArray(15, '\0')));
    EXPECT_THROW(short15->AIValuesRaw(0), core::OutOfBoundsException);

    auto pulse = ReplyAs<PinCommand>(Reply(33, 5, 0, Hex("01") + Be(500, 8) + Be(1000, 8) + Be(2000, 8) + Be(3600, 8) +
                                                         Be(7200, 8) + Be(42, 8)));
    ASSERT_TRUE(pulse && pulse->decoded());
    EXPECT_EQ(pulse->Value("PreviousLoMSec"), 2000u);
    EXPECT_EQ(pulse->Value("ResettableCount"), 42u);
    auto counts = ReplyAs<PinCommand>(Reply(34, 5, 0, Hex("00 00000000000186A0 0000000000000007")));
    EXPECT_TRUE(counts->Description(false).endsWith(
        QStringLiteral("Current State: 0, Lifetime Count: 100000, Resettable Count: 7")));
    auto levels = ReplyAs<PinCommand>(Reply(32, 5, 0, Hex("05")));
    EXPECT_TRUE(levels->Description(false).endsWith(
        QStringLiteral("DI Levels: DI0: 1 DI1: 0 DI2: 1 DI3: 0 DI4: 0 DI5: 0 DI6: 0 DI7: 0")));
    auto doLevels = ReplyAs<PinCommand>(Reply(48, 5, 0, Hex("00 05")));
    EXPECT_TRUE(doLevels->Description(false).endsWith(
        QStringLiteral("Cleared ID: 0, CurrentLevelsMap: DO0: 1, DO1: 0, DO2: 1, DO3: 0, DO4: 0, DO5: 0, DO6: 0, DO7: 0")));
    auto countWatch = ReplyAs<PinCommand>(
        Reply(37, 5, 0, Be(10, 8) + Be(255, 2) + Hex("01 02 00000003 00000004 0005 01 00 01 01 0009")));
    ASSERT_TRUE(countWatch->decoded());
    EXPECT_TRUE(countWatch->Description(false).contains(QStringLiteral("Reload: 255 ($FF)")));
    EXPECT_EQ(countWatch->Value("HitCount"), 9u);
    auto rate = ReplyAs<PinCommand>(
        Reply(41, 5, 0, Hex("000003E8 0000000A 02 01 FF 00000001 00000002 0003 01 00 01 05 06 0007")));
    EXPECT_TRUE(rate->Description(false).contains(QStringLiteral("Max (msec): 1000, Min (msec): 10, Allowed Hits: 2")));
    auto wave = ReplyAs<PinCommand>(Reply(53, 5, 0, Hex("11 0000000A 00000005 0003 01 01 0002")));
    EXPECT_EQ(Text(PinCommand::OwnerIDAsString(static_cast<quint8>(wave->Value("OwnerID")))), "Dout[2] Waveform");
    // The owner's own pin is the low four bits, shown counted from 1.
    const std::pair<int, const char*> owners[] = {
        {0, "None"},
        {16, "Dout[1] Waveform"},
        {18, "Dout[3] Waveform"},
        {35, "Din[4] Count Watch"},
        {48, "Din[1] Level Watch"},
        {79, "Din[16] Rate Watch"},
        {85, "Ain[6] Level Watch"},
        {95, "Ain[16] Level Watch"},
        {5, "OwnerID = 0x5"},
        {96, "OwnerID = 0x60"},
        {200, "OwnerID = 0xC8"},
    };
    for (const auto& [id, text] : owners)
        EXPECT_EQ(Text(PinCommand::OwnerIDAsString(static_cast<quint8>(id))), text) << id;
    // Rate watch: the minimum is shown before the maximum, the wire has the maximum first.
    PinCommand setRate(40, 5, kPassword, {0, 1000, 10, 1, 0, 255, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(setRate.Description(true).contains(QStringLiteral("Min (msec): 10, Max (msec): 1000")));
}

TEST(ZTowerRecognitionTest, PasswordsAreNeverShownInDescriptions)
{
    const quint32 secret = 87654321;
    const std::shared_ptr<Command> commands[] = {
        std::make_shared<CommandSetPassword>(1, secret, secret),
        std::make_shared<CommandSetSerialNumber>(1, secret, 2),
        std::make_shared<CommandSetUART>(1, secret, 1),
        std::make_shared<PinCommand>(35, 1, secret, std::initializer_list<quint64>{0}),
        std::make_shared<PinCommand>(48, 1, secret, std::initializer_list<quint64>{0, 1, 0}),
        std::make_shared<PinCommand>(52, 1, secret, std::initializer_list<quint64>{0, 1, 1, 1, 0}),
    };
    for (const auto& command : commands) {
        const QString described = Command::Interpret(true, QString::fromLatin1(command->GetCommandAsBytes().toHex(' ')));
        EXPECT_FALSE(described.contains(QStringLiteral("87654321"))) << Text(described);
        EXPECT_TRUE(described.contains(QStringLiteral("****"))) << Text(described);
    }
}

TEST(ZTowerRecognitionTest, InterpretReadsHexText)
{
    const QString getStatus = QStringLiteral("Get Status, Meter#: 100000001");
    EXPECT_EQ(Command::Interpret(true, QStringLiteral("43 00 05 F5 E1 01 02 00 EE F2")), getStatus);
    EXPECT_EQ(Command::Interpret(true, QStringLiteral("  43 00 05 f5 e1 01 02 00 ee f2 ")), getStatus);
    EXPECT_EQ(Command::Interpret(true, QStringLiteral("43\r\n00\n05 F5\rE1 01 02 00 EE 00")), getStatus);
    EXPECT_EQ(Command::Interpret(true, QStringLiteral("143 00 05 F5 E1 01 02 00 EE F2")), getStatus);
    EXPECT_EQ(Text(Command::Interpret(true, QStringLiteral("43 00  05 F5 E1 01 02 00 EE F2"))),
              "Unknown or malformed command!");
    EXPECT_EQ(Text(Command::Interpret(false, QStringLiteral("43 00 05 F5 E1 01 02 00 EE F2"))),
              "Unknown command or malformed message!");
    EXPECT_EQ(Text(Command::Interpret(true, QString())), "Unknown or malformed command!");
    EXPECT_EQ(Text(Command::Interpret(false, QString())), "Unknown command or malformed message!");
    // Set Date/Time and a DI Set Rate Watch read back from their request frames.
    auto adjust = Command::GetCommandFromOutgoingMessageBytes(CommandDateTimeAdjust(1, 1, 5, -1).GetCommandAsBytes());
    EXPECT_EQ(dynamic_cast<CommandDateTimeAdjust&>(*adjust).amount, -1);
    auto setClock = Command::GetCommandFromOutgoingMessageBytes(
        CommandSetDateTime(1, QDateTime(QDate(2024, 12, 25), QTime(14, 45, 30))).GetCommandAsBytes());
    EXPECT_EQ(dynamic_cast<CommandSetDateTime&>(*setClock).datetime, QDateTime(QDate(2024, 12, 25), QTime(14, 45, 30)));
}

}  // namespace
}  // namespace lumo::ztower
