#include "protocol/HexFrameInterpreter.h"

#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"
#include "protocol/CommunicationProtocol.h"
#include "ztower/Command.h"
#include "ztower/SystemCommands.h"

#include <gtest/gtest.h>

namespace lumo::protocol {
namespace {

using Kind = HexFrameInterpreter::MeterKind;

// A frame as the protocol layer posts it: two upper-case digits a byte, sixteen to a line.
QString Posted(const QByteArray& bytes)
{
    return core::StringExtensions::ToHexSpaced(bytes);
}

// A command frame: SOH, command, STX, data, ETX and two (unchecked) check bytes.
QByteArray CommandFrame(const char* command, const QByteArray& data)
{
    return QByteArray("\x01") + command + '\x02' + data + "\x03" + "AB";
}

// A 255-byte reply of '0' characters with STX first and the given fields written in.
QByteArray Reply(std::initializer_list<std::pair<int, QByteArray>> fields, char first = '\x02')
{
    QByteArray reply(255, '0');
    reply[0] = first;
    for (const auto& [at, text] : fields)
        reply.replace(at, text.size(), text);
    return reply;
}

const QByteArray kStartA = "/?000000000017"
                           "00!\r\n";

std::string Text(const QString& text)
{
    return text.toStdString();
}

// One frame and what the interpreter makes of it; frames run in order on one interpreter.
struct Step {
    const char* What;
    bool Sending;
    QByteArray Frame;
    QString Expected;                          // the whole explanation, or its beginning when `Prefix`
    QString LastCommand = QStringLiteral("-"); // "-": not checked
    bool Prefix = false;
};

void RunSteps(HexFrameInterpreter& interpreter, Kind kind, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        const QString result = interpreter.Interpret(step.Sending, Posted(step.Frame), kind);
        if (step.Prefix) {
            EXPECT_TRUE(result.startsWith(step.Expected)) << Text(result);
        } else {
            EXPECT_EQ(Text(result), Text(step.Expected));
        }
        if (step.LastCommand != QLatin1String("-")) {
            EXPECT_EQ(Text(interpreter.InterpretLastCommand), Text(step.LastCommand));
        }
    }
}

TEST(HexFrameInterpreterTest, FieldAndPrefixHelpers)
{
    const QStringList tokens{"30", "30", "31"};
    EXPECT_EQ(HexFrameInterpreter::ToASCII(tokens, 0, 3, true), QStringLiteral("1"));
    EXPECT_EQ(HexFrameInterpreter::ToASCII(tokens, 0, 3, false), QStringLiteral("001"));
    EXPECT_EQ(HexFrameInterpreter::ToASCII(tokens, 0, 2, true), QStringLiteral("0"));
    EXPECT_EQ(HexFrameInterpreter::ToASCII(tokens, 1, 0, true), QString());
    EXPECT_EQ(HexFrameInterpreter::ToASCII({"E9", "**", "zz"}, 0, 3, false), QStringLiteral("\u00e9*?"));
    EXPECT_THROW(HexFrameInterpreter::ToASCII(tokens, 2, 2, false), core::OutOfBoundsException);
    EXPECT_TRUE(HexFrameInterpreter::EqualsArray({"01", "52", "31"}, {"01", "*"}));
    EXPECT_FALSE(HexFrameInterpreter::EqualsArray({"01", "52", "31"}, {"01", "52", "31", "02"}));
    EXPECT_TRUE(HexFrameInterpreter::EqualsArray({"0a"}, {"0A"}));
    EXPECT_FALSE(HexFrameInterpreter::EqualsArray({"01", "53"}, {"01", "52"}));
}

TEST(HexFrameInterpreterTest, StartStopPasswordAndSettingRequests)
{
    HexFrameInterpreter v4;
    RunSteps(v4, Kind::V4OrV5,
             {
                 {"stop before any start", true,
                  "\x01"
                  "B0\x03u",
                  "Stop communication with meter# ", "Stop communication"},
                 {"password before any start", true, CommandFrame("P1", "(00001234)"),
                  "Check Password for meter# "
                  " is (masked)"},
                 {"start A", true, kStartA, "Request Data A from meter# 17", "Request Data A"},
                 {"start B", true,
                  "/?000000000017"
                  "01!\r\n",
                  "Request Data B from meter# 17", "Request Data B"},
                 {"start, bad request", true,
                  "/?000000000042"
                  "02!\r\n",
                  "Malformed Request Data from meter# 42", ""},
                 {"start, all zeros", true,
                  "/?000000000000"
                  "00!\r\n",
                  "Request Data A from meter# 0"},
                 {"v.3 start on a v.4", true, "/?000000000017!\r\n", "Unknown command", ""},
                 {"start again", true, kStartA, "Request Data A from meter# 17"},
                 {"stop", true,
                  "\x01"
                  "B0\x03u",
                  "Stop communication with meter# 17", "Stop communication"},
                 {"stop and a byte", true,
                  QByteArray("\x01"
                             "B0\x03u\x00",
                             6),
                  "Unknown command", ""},
                 {"password in the clear", true, CommandFrame("P1", "(12345678)"),
                  "Check Password for meter# 17 is (masked)", "Check Password"},
                 {"new password", true, CommandFrame("W1", "0020(87654321)"),
                  "Change Password for meter# 17 to (masked)", "Change Password"},
                 {"demand period", true, CommandFrame("W1", "0050(2)"),
                  "Set Max Demand Period for meter# 17 to 30 minutes"},
                 {"demand period, code 4", true, CommandFrame("W1", "0050(4)"),
                  "Set Max Demand Period for meter# 17 to Unknown('34') minutes"},
                 {"demand interval off", true, CommandFrame("W1", "00D5(0)"),
                  "Set Max Demand Interval for meter# 17 to OFF"},
                 {"demand interval, code 5", true, CommandFrame("W1", "00D5(5)"),
                  "Set Max Demand Interval for meter# 17 to Unknown('35')"},
                 {"reset value", true, CommandFrame("W1", "0040(000000)"),
                  "Set Max Demand Reset Value for meter# 17 to 0"},
                 {"relay", true, CommandFrame("W1", "0081(10030)"), "Set Relay 1 to 1 for 30 sec on meter# 17",
                  "Set Relay"},
                 {"relay, other byte at 8", true, CommandFrame("W1", "0082X00005)"),
                  "Set Relay 2 to 0 for 5 sec on meter# 17"},
                 {"pulse input", true, CommandFrame("W1", "00A2(0100)"),
                  "Set Set Pulse Input Ratio on meter# 17 Line 2 ratio = 100", "Set Pulse Input Ratio"},
                 {"pulse output", true, CommandFrame("W1", "00D4(0010)"),
                  "Set Set Pulse Output Ratio on meter# 17 to 10"},
                 // Weekdays count from Sunday = 1, as the meters and the program's clock frames do.
                 {"time", true, CommandFrame("W1", "0060(24050602134500)"),
                  "Set Time for meter# 17 to Mon, 2024-05-06 13:45:00", "Set Time"},
                 {"time, Saturday", true, CommandFrame("W1", "0060(24051107134500)"),
                  "Set Time for meter# 17 to Sat, 2024-05-11 13:45:00"},
                 {"time, weekday 08", true, CommandFrame("W1", "0060(24050608134500)"),
                  "Set Time for meter# 17 to ??"
                  "?('08'), 2024-05-06 13:45:00"},
                 {"time, blank weekday", true, CommandFrame("W1", "0060(240506  134500)"),
                  "Set Time for meter# 17 to ??"
                  "?('  '), 2024-05-06 13:45:00"},
                 {"CT ratio", true, CommandFrame("W1", "00D0(0200)"), "Set CT Ratio for meter# 17 to 200",
                  "Set CT Ratio"},
                 {"empty text", true, "", "Unknown command", ""},
             });
    EXPECT_EQ(v4.InterpretLastMeter, QStringLiteral("17"));

    HexFrameInterpreter v3;
    RunSteps(
        v3, Kind::V3,
        {
            {"v.3 start", true, "/?000000000305!\r\n", "Request Data from meter# 305", "Request Data"},
            {"v.4 start on a v.3", true, kStartA, "Unknown command", ""},
            {"relay on a v.3", true, CommandFrame("W1", "0081(10030)"), "Unknown command"},
            {"pulse ratio on a v.3", true, CommandFrame("W1", "00A1(0100)"), "Unknown command"},
            {"reset on a v.3", true, CommandFrame("W1", "00D3()"), "Unknown command"},
            {"display on a v.3", true, CommandFrame("W1", "00D2(" + QByteArray(80, '1') + ")"), "Unknown command"},
        });
    EXPECT_EQ(v3.InterpretLastMeter, QStringLiteral("305"));

    // Lower-case digits and a line ending in place of a blank read the same.
    HexFrameInterpreter lower;
    EXPECT_EQ(lower.Interpret(true, Posted(kStartA).toLower().replace(QLatin1Char(' '), QLatin1Char('\n')),
                              Kind::V4OrV5),
              QStringLiteral("Request Data A from meter# 17"));
}

TEST(HexFrameInterpreterTest, TimeOfUseAndRemainingRequests)
{
    const QByteArray holidays = "1225"
                                "0704"
                                "0000" +
                                QByteArray(68, '0');
    HexFrameInterpreter v5;
    v5.InterpretLastMeter = QStringLiteral("17");
    RunSteps(
        v5, Kind::V4OrV5,
        {
            {"schedule write", true,
             CommandFrame("W1", "0070(063002"
                           "120003"
                           "180001"
                           "000000" +
                               QByteArray(24, '0') + ")"),
             "Set Schedule Tariffs for meter# 17  Schedule 0 Time 06:30 Rate 2; Schedule 0 Time 12:00 Rate "
             "3; "
             "Schedule 0 Time 18:00 Rate 1; Schedule 0 Time 00:00 Rate 0",
             "Set Schedule Tariffs"},
            {"schedule write, one record short", true, CommandFrame("W1", "0070(" + QByteArray(42, '0') + ")"),
             "Unknown command"},
            {"schedule read 70", true, CommandFrame("R1", "0070()"),
             "Read Schedule Tariffs for meter# 17  Range 1 - 4"},
            {"schedule read 71, short form", true, CommandFrame("R1", "0071"),
             "Read Schedule Tariffs for meter# 17  Range 5 - 8", "Read Schedule Tariffs"},
            {"schedule read with one check byte", true,
             QByteArray("\x01R1\x02"
                        "0070\x03"
                        "A"),
             "Unknown command"},
            {"six months forward", true, CommandFrame("R1", "0011()"), "Read 6 Months (kWh Total) for meter# 17",
             "Read 6 Months"},
            {"six months reverse", true, CommandFrame("R1", "0012"), "Read 6 Months (kWh Reverse) for meter# 17"},
            {"seasons", true,
             CommandFrame("W1", "0080(030102"
                           "000000"
                           "070203"
                           "123104" +
                               QByteArray(24, '0') + ")"),
             "Set Seasons for meter# 17  Season 1 Start 1/3 Schedule 2; Season 2 Start 0/0 Schedule 0; "
             "Season 3 Start 2/7 Schedule 3; Season 4 Start 31/12 Schedule 4",
             "Set Seasons"},
            {"holidays", true, CommandFrame("W1", "00B0(" + holidays + ")"),
             "Set Holidays for meter# 17  1: 25/12, 2: 4/7, 3: 0/0, 4: 0/0", "Set Holidays", true},
            {"holidays, 92 bytes", true, CommandFrame("W1", "00B0(" + holidays.left(79) + ")"), "Unknown command",
             ""},
            {"holidays, 94 bytes", true, CommandFrame("W1", "00B0(" + holidays + "0)"), "Unknown command"},
            {"weekend schedule", true, CommandFrame("W1", "00C0(0304)"),
             "Set Weekend/Holiday Schedule for meter# 17  Weekend = 3,  Holiday = 4",
             "Set Weekend/Holiday Schedule"},
            {"weekend schedule, 18 bytes", true, CommandFrame("W1", "00C0(03040)"), "Unknown command"},
            {"holiday read", true, CommandFrame("R1", "00B0()"), "Read Holiday Dates for meter# 17",
             "Read Holiday Dates"},
            {"reset", true, CommandFrame("W1", "00D3"), "Reset Resettable kWh Reverse for meter# 17",
             "Reset Resettable kWh Reverse"},
            {"display", true, CommandFrame("W1", "00D2(" + QByteArray(80, '1') + ")"), "Set LCD for meter# 17",
             "Set LCD"},
        });
    EXPECT_EQ(v5.InterpretScheduleRange, 5);
    EXPECT_EQ(v5.InterpretkWhType, QStringLiteral("kWh Reverse"));
}

TEST(HexFrameInterpreterTest, RepliesAreJudgedByTheRequestExplainedLast)
{
    HexFrameInterpreter v4;
    const QByteArray dataA = Reply({{1, "\x12\x34"},
                                    {3, "\x05"},
                                    {4, "000000000017"},
                                    {16, "00012345"},
                                    {104, "2405"},
                                    {116, "00125"},
                                    {131, "0001500"},
                                    {159, "C098"},
                                    {199, "5998"},
                                    {230, "1"},
                                    {233, "20240506134500"}});
    RunSteps(
        v4, Kind::V4OrV5,
        {
            {"reply before any request", false, "\x06", "Unknown response"},
            {"password", true, CommandFrame("P1", "(12345678)"), "Check Password for meter#  is (masked)"},
            {"acknowledged before any start", false, "\x06", "Check Password accepted for meter# "},
            {"start A", true, kStartA, "Request Data A from meter# 17"},
            {"Data A", false, dataA,
             "Data A, Model: 1234, Firmware: 05, Meter_Address: 17, kWh_Tot: 1234.5, Reactive_Energy_Tot: "
             "0.0",
             "-", true},
            {"Data A, 254 bytes", false, dataA.left(254),
             "Malformed response to Request Data A for meter# 17"},
            {"Data A, ACK first", false, Reply({}, '\x06'),
             "Malformed response to Request Data A for meter# 17"},
            {"set time", true, CommandFrame("W1", "0060(24050602134500)"),
             "Set Time for meter# 17 to Mon, 2024-05-06 13:45:00"},
            {"accepted", false, "\x06", "Set Time accepted for meter# 17"},
            {"accepted again, bytes after", false, "\x06\x02\x30", "Set Time accepted for meter# 17"},
            {"NAK", false, "\x15", "Unknown response"},
            {"data after a write", false, dataA, "Unknown response"},
            {"six months", true, CommandFrame("R1", "0011()"), "Read 6 Months (kWh Total) for meter# 17"},
            {"six months acknowledged", false, "\x06", "Malformed response to Read 6 Months for meter# 17"},
            {"six months, scale of Data A", false, Reply({{6, "00012345"}, {14, "00000010"}}),
             "6 Months (kWh Total), Month 1: Total = 1234.5 Tariff 1 = 1.0 Tariff 2 = 0.0", "-", true},
            {"unknown request", true,
             "\x01"
             "Q9",
             "Unknown command", ""},
            {"reply to it", false, "\x06", "Unknown response"},
            {"stop", true,
             "\x01"
             "B0\x03u",
             "Stop communication with meter# 17"},
            {"reply to stop", false, dataA, "Unknown response"},
        });
    const QString decoded = HexFrameInterpreter().Interpret(false, Posted(dataA), Kind::V4OrV5);
    EXPECT_EQ(decoded, QStringLiteral("Unknown response")); // a fresh interpreter knows no request
}

TEST(HexFrameInterpreterTest, DataRepliesRenderEveryScale)
{
    HexFrameInterpreter v4;
    v4.InterpretLastMeter = QStringLiteral("17");
    auto reply = [&](const char* request, const QByteArray& frame) {
        v4.InterpretLastCommand = QString::fromLatin1(request);
        return v4.Interpret(false, Posted(frame), Kind::V4OrV5);
    };
    // Data B and six months before any data reply: the digits unscaled, and said so.
    const QByteArray dataB = Reply({{16, "00012345"}, {80, "2405"}, {147, "00004321"}, {168, "0200"}});
    QString b = reply("Request Data B", dataB);
    EXPECT_TRUE(b.startsWith(
        QStringLiteral("Data B, Model: 3030, Firmware: 30, Meter_Address: 0, kWh_Tariff_1: 12345, ")))
        << Text(b);
    EXPECT_TRUE(b.endsWith(QStringLiteral(", ") + HexFrameInterpreter::UnscaledNote)) << Text(b);
    EXPECT_TRUE(
        reply("Read 6 Months", Reply({{6, "00012345"}})).contains(QStringLiteral("Total = 12345 Tariff")));

    struct Scale {
        QByteArray Character;
        const char* Energy;
    };
    for (const Scale& scale : {Scale{"1", "1234.5"}, Scale{"2", "123.45"}, Scale{"0", "12345"},
                               Scale{"3", "12345"}, Scale{" ", "12345"}}) {
        SCOPED_TRACE(scale.Character.toStdString());
        const QString a = reply(
            "Request Data A",
            Reply({{16, "00012345"}, {104, "2405"}, {116, "00125"}, {199, "5998"}, {230, scale.Character}}));
        EXPECT_TRUE(
            a.contains(QStringLiteral(", kWh_Tot: ") + QLatin1String(scale.Energy) + QStringLiteral(", ")))
            << Text(a);
        EXPECT_TRUE(a.contains(QStringLiteral(", RMS_Volts_Ln_1: 240.5, ")));
        EXPECT_TRUE(a.contains(QStringLiteral(", Amps_Ln_1: 12.5, ")));
        EXPECT_TRUE(a.contains(QStringLiteral(", Line_Freq: 59.98, ")));
        EXPECT_FALSE(a.contains(HexFrameInterpreter::UnscaledNote));
        b = reply("Request Data B", dataB);
        EXPECT_TRUE(b.contains(QStringLiteral(", kWh_Tariff_1: ") + QLatin1String(scale.Energy) +
                               QStringLiteral(", ")))
            << Text(b);
        EXPECT_TRUE(b.contains(QStringLiteral(", RMS_Volts_Ln_1: 240.5, ")));
        EXPECT_TRUE(b.contains(QStringLiteral(", RMS_Watts_Max_Demand: 432.1, ")));
        EXPECT_TRUE(b.contains(QStringLiteral(", CT_Ratio: 200, ")));
        EXPECT_FALSE(b.contains(HexFrameInterpreter::UnscaledNote));
    }
    EXPECT_EQ(reply("Request Data B", dataB.left(254)),
              QStringLiteral("Malformed response to Request Data B for meter# 17"));

    // v.3 data: any first byte, its own scale of 0.1, which six months then use.
    const QString v3 = reply("Request Data", Reply({{16, "00012345"},
                                                    {96, "1205"},
                                                    {108, "00125"},
                                                    {123, "0001500"},
                                                    {163, "00004321"},
                                                    {172, "02405061345001"}},
                                                   '\x06'));
    for (const char* item :
         {", kWh_Tot: 1234.5, ", ", RMS_Volts_Ln_1: 120.5, ", ", Amps_Ln_1: 12.5, ",
          ", RMS_Watts_Ln_1: 1500, ", ", Max_Demand: 432.1, ", ", Meter_Time: 2405061345001, "})
        EXPECT_TRUE(v3.contains(QLatin1String(item))) << item << " in " << Text(v3);
    EXPECT_TRUE(v3.startsWith(QStringLiteral("Data, Model: 3030, ")));
    EXPECT_EQ(v4.kWhFormat, QStringLiteral("-0.0"));
    EXPECT_EQ(reply("Request Data", Reply({}).left(254)),
              QStringLiteral("Malformed response to Request Data for meter# 17"));
    EXPECT_EQ(v4.kWhFormat, QStringLiteral("-0.0"));
    EXPECT_TRUE(reply("Read 6 Months", Reply({{6, "00012345"}}))
                    .contains(QStringLiteral("Month 1: Total = 1234.5 ")));
}

TEST(HexFrameInterpreterTest, ScheduleAndHolidayReplies)
{
    HexFrameInterpreter v3;
    v3.InterpretLastMeter = QStringLiteral("9");
    v3.Interpret(true, Posted(CommandFrame("R1", "0071()")), Kind::V3);
    const QString schedules = v3.Interpret(false, Posted(Reply({{6, "063002"}, {12, "060510"}})), Kind::V3);
    EXPECT_TRUE(
        schedules.startsWith(QStringLiteral("Schedule Tariffs;  Schedule 5:  Period 1 06:30 Rate 2, Period 2 "
                                            "06:05 Rate 10, Period 3 00:00 Rate 0, "
                                            "Period 4 00:00 Rate 0;  Schedule 6:  Period 1 00:00 Rate 0")))
        << Text(schedules);
    EXPECT_TRUE(
        schedules.endsWith(QStringLiteral(";  Schedule 8:  Period 1 00:00 Rate 0, Period 2 00:00 Rate 0, "
                                          "Period 3 00:00 Rate 0, Period 4 00:00 Rate 0")));
    EXPECT_EQ(v3.Interpret(false, Posted(Reply({}, '\x06')), Kind::V3),
              QStringLiteral("Malformed response to Read Schedule Tariffs for meter# 9"));

    v3.Interpret(true, Posted(CommandFrame("R1", "00B0")), Kind::V3);
    const QString dates = v3.Interpret(false,
                                       Posted(Reply({{6, "1225"
                                                         "0704"
                                                         "0000"},
                                                     {86, "0102"}})),
                                       Kind::V3);
    EXPECT_EQ(Text(dates),
              "Holiday Dates, 25/12, 4/7, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, "
              "0/0, 0/0, 0/0, 0/0, 0/0, 0/0; Weekend schedule 1; Holiday schedule 2");
    EXPECT_EQ(v3.Interpret(false, Posted(Reply({}).left(254)), Kind::V3),
              QStringLiteral("Malformed response to Read Holiday Dates for meter# 9"));
}

// Every known request and reply, cut at every length: the interpreter answers, never throws, and a
// cut frame is never taken for its kind.
TEST(HexFrameInterpreterTest, NoFrameIsReadPastItsEnd)
{
    const QByteArray requests[] = {
        kStartA,
        "/?000000000017!\r\n",
        CommandFrame("P1", "(12345678)"),
        CommandFrame("W1", "0060(24050601134500)"),
        CommandFrame("W1", "0070(" + QByteArray(48, '0') + ")"),
        CommandFrame("W1", "00B0(" + QByteArray(80, '0') + ")"),
        CommandFrame("W1", "00D2(" + QByteArray(80, '0') + ")"),
        CommandFrame("W1", "0081(10030)"),
    };
    for (const Kind kind : {Kind::V3, Kind::V4OrV5, Kind::Other}) {
        for (const QByteArray& request : requests) {
            HexFrameInterpreter interpreter;
            const QString whole = interpreter.Interpret(true, Posted(request), kind);
            for (qsizetype length = 0; length < request.size(); ++length) {
                QString cut;
                EXPECT_NO_THROW(cut = interpreter.Interpret(true, Posted(request.left(length)), kind));
                if (whole != QLatin1String("Unknown command")) {
                    EXPECT_NE(cut, whole) << length;
                }
            }
        }
    }
    HexFrameInterpreter replies;
    for (const char* request : {"Request Data A", "Request Data B", "Request Data", "Read 6 Months",
                                "Read Schedule Tariffs", "Read Holiday Dates"}) {
        replies.InterpretLastCommand = QString::fromLatin1(request);
        for (qsizetype length = 0; length < 255; length += 7)
            EXPECT_EQ(replies.Interpret(false, Posted(Reply({}).left(length)), Kind::V4OrV5),
                      QStringLiteral("Malformed response to ") + QLatin1String(request) +
                          QStringLiteral(" for meter# "));
    }
}

// zTower frames go to the device's own decoder unchanged; a frame posted with its password and
// check bytes masked is explained with the password masked, without a check failure.
TEST(HexFrameInterpreterTest, ZTowerFramesAreExplainedByTheDevicesDecoder)
{
    HexFrameInterpreter interpreter;
    interpreter.InterpretLastCommand = QStringLiteral("Set Time");
    const QByteArray frame = ztower::CommandSetPassword(0x12345678AB, 4242, 98765).GetCommandAsBytes();
    const QString masked = protocol::CommunicationProtocol::MaskedFrameText(frame, true);
    ASSERT_TRUE(masked.contains(HexFrameInterpreter::MaskedToken));
    const QString explained = interpreter.Interpret(true, masked, Kind::ZTower);
    EXPECT_EQ(explained, ztower::Command::Interpret(true, masked));
    EXPECT_TRUE(explained.contains(QStringLiteral("****"))) << Text(explained);
    EXPECT_FALSE(explained.contains(QStringLiteral("4242")));
    EXPECT_FALSE(explained.contains(QStringLiteral("98765")));
    EXPECT_FALSE(explained.contains(QStringLiteral("CRC"), Qt::CaseInsensitive));
    EXPECT_FALSE(explained.contains(QStringLiteral("Unknown")));
    EXPECT_EQ(interpreter.InterpretLastCommand, QStringLiteral("Set Time"));
    EXPECT_EQ(interpreter.Interpret(false, QStringLiteral("01 02"), Kind::ZTower),
              QStringLiteral("Unknown command or malformed message!"));
}

} // namespace
} // namespace lumo::protocol
