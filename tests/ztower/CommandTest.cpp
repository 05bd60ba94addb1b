// The zTower frame, its CRC-16, the command base class and the value texts, from the device's
// frame tables.
#include "support/TestText.h"
#include "ztower/ClockCommands.h"
#include "ztower/Command.h"
#include "ztower/ReadCommands.h"
#include "ztower/SystemCommands.h"
#include "ztower/ZTower.h"

#include "core/util/RuntimeException.h"
#include "readings/MeterData.h"

#include <gtest/gtest.h>

namespace lumo::ztower {
namespace {

using lumo::test::Hex;

using lumo::test::Text;

TEST(ZTowerCrcTest, CheckValuesAndByteOrder)
{
    EXPECT_EQ(Command::GetCRC("123456789", 0, 9), Hex("37 4B"));  // 0x4B37, low byte first
    EXPECT_EQ(Command::GetCRC({}, 0, 0), Hex("FF FF"));
    EXPECT_EQ(Command::GetCRC(Hex("00 31 32 33 34 35 36 37 38 39"), 1, 9), Hex("37 4B"));
    // Bit 7 is part of the check (the meters' CRC clears it; the zTower's must not).
    EXPECT_NE(Command::GetCRC(Hex("80"), 0, 1), Command::GetCRC(Hex("00"), 0, 1));
    EXPECT_THROW(Command::GetCRC(Hex("01 02"), 1, 2), core::OutOfBoundsException);
}

TEST(ZTowerFrameTest, RequestFramesOfEveryBodylessRead)
{
    struct Case {
        int Opcode;
        const char* Frame;
    };
    const Case cases[] = {
        {ZTower::GetStatus, "43 00 00 BC 61 4E 02 00 2B 7E"},
        {ZTower::ReadA, "43 00 00 BC 61 4E 08 00 2D DE"},
        {ZTower::ReadB, "43 00 00 BC 61 4E 09 00 2C 4E"},
    };
    for (const Case& c : cases) {
        const auto command = Command::GetCommandFromOutgoingMessageBytes(Hex(c.Frame));
        ASSERT_TRUE(command) << c.Opcode;
        EXPECT_EQ(command->GetOpcode(), c.Opcode);
        EXPECT_EQ(command->GetCommandAsBytes(), Hex(c.Frame));
        EXPECT_EQ(command->GetCommandAsString(), Hex(c.Frame));
    }
    EXPECT_EQ(CommandGetStatus(12345678).GetCommandAsBytes(), Hex("43 00 00 BC 61 4E 02 00 2B 7E"));
    // A serial number wider than 5 bytes goes out as its low 5 bytes.
    EXPECT_EQ(CommandGetStatus(0x0100'00BC'614Eull).GetCommandAsBytes().mid(1, 5), Hex("00 00 BC 61 4E"));
}

TEST(ZTowerFrameTest, BufferStatesOfWholeShortLongAndSpoiledFrames)
{
    const QByteArray reply = Hex("02 00 00 BC 61 4E 00 02 AA 55 D3 26");
    QByteArray swapped = reply;
    std::swap(swapped[10], swapped[11]);
    QByteArray emptyBody = Hex("03 00 00 00 00 01 00 00");
    emptyBody += Command::GetCRC(emptyBody, 0, 8);
    struct Case {
        const char* What;
        QByteArray Buffer;
        int State;
    };
    const Case cases[] = {
        {"whole", reply, 0},
        {"one short", reply.left(11), -1},
        {"one more", reply + 'x', 1},
        {"CRC bytes swapped", swapped, 2},
        {"nine bytes", Hex("01 02 03 04 05 06 07 08 09"), -1},
        {"empty", {}, -1},
        {"ten bytes, empty body", emptyBody, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command::BufferState(c.Buffer), c.State) << c.What;
    CommandGetStatus status;
    EXPECT_TRUE(status.IsResponseComplete(reply + 'x'));
    EXPECT_FALSE(status.IsResponseComplete(reply.left(11)));
}

TEST(ZTowerFrameTest, SetResponseTakesEveryFieldApartAndDecodesOnlyInRange)
{
    const QByteArray reply = Hex("02 00 00 BC 61 4E 00 02 AA 55 D3 26");
    Command command;
    EXPECT_EQ(command.responseCode(), 0);
    EXPECT_FALSE(command.crcOK());
    EXPECT_TRUE(command.body().isEmpty());
    EXPECT_EQ(command.GetOpcode(), 0);
    command.SetResponse(reply);
    EXPECT_EQ(command.opcode(), 2);
    EXPECT_EQ(command.serialNumber(), 12345678u);
    EXPECT_EQ(command.responseCode(), 0);
    EXPECT_EQ(command.body(), Hex("AA 55"));
    EXPECT_EQ(command.crcFound(), Hex("D3 26"));
    EXPECT_EQ(command.crcComputed(), Hex("D3 26"));
    EXPECT_TRUE(command.crcOK());
    EXPECT_FALSE(command.decoded());  // the base takes only an empty body

    // A bad CRC and an error code do not stop decoding of a body in range.
    QByteArray spoiled = Hex("05 00 00 BC 61 4E 84 01 03 00 00");
    CommandSetUART uart;
    uart.SetResponse(spoiled);
    EXPECT_FALSE(uart.crcOK());
    EXPECT_EQ(uart.responseCode(), 132);
    EXPECT_TRUE(uart.decoded());
    EXPECT_EQ(uart.newBaudRate, 3);
    EXPECT_THROW(uart.SetResponse(spoiled.left(10)), core::OutOfBoundsException);
}

TEST(ZTowerFrameTest, ValidateResponseGivesTheFirstReason)
{
    auto frame = [](const QByteArray& head) { return head + Command::GetCRC(head, 0, head.size()); };
    CommandGetDateTime dateTime;  // (7, 7)
    CommandRead1 read1;        // (86, 138)
    struct Case {
        const Command* Target;
        QByteArray Frame;
        const char* Text;
    };
    const Case cases[] = {
        {&dateTime, Hex("99 00 00 00 00 01 00 07 00"), "Incorrect response length"},
        {&dateTime, frame(Hex("16 00 00 00 00 01 84 00")).left(9) + "zz", "Bad CRC"},
        {&dateTime, frame(Hex("17 00 00 00 00 01 00 00")), "Incorrect opcode"},
        {&dateTime, frame(Hex("16 00 00 00 00 01 01 00")), "Cleared previous watch"},
        {&dateTime, frame(Hex("16 00 00 00 00 01 02 00")), "Unknown response code"},
        {&dateTime, frame(Hex("16 00 00 00 00 01 00 02 00 00")),
         "Incorrect body size returned (expected 7 bytes, received 2 bytes)"},
        {&read1, frame(Hex("0A 00 00 00 00 01 00 09") + QByteArray(9, '\0')),
         "Incorrect body size returned (expected 86 through 138 bytes, received 9 bytes)"},
        {&dateTime, frame(Hex("16 00 00 00 00 01 00 07 09 08 07 05 03 07 E8")), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.Target->ValidateResponse(c.Frame)), c.Text);
}

TEST(ZTowerFrameTest, IntegersAreBigEndianAndStayInTheirArrays)
{
    EXPECT_EQ(Command::IntToBytes(0x10203, 5), Hex("00 00 01 02 03"));
    EXPECT_EQ(Command::IntToBytes(0x1234, 1), Hex("34"));
    EXPECT_EQ(Command::IntToBytes(~0ull, 8), Hex("FF FF FF FF FF FF FF FF"));
    EXPECT_TRUE(Command::IntToBytes(7, 0).isEmpty());
    QByteArray bytes = Hex("11 22 33 44 55 66 77 88");
    Command::IntToBytes(0xABCD, bytes, 4, 4);
    EXPECT_EQ(bytes, Hex("11 22 33 44 00 00 AB CD"));
    EXPECT_THROW(Command::IntToBytes(1, bytes, 6, 4), core::OutOfBoundsException);
    EXPECT_EQ(bytes, Hex("11 22 33 44 00 00 AB CD"));
    EXPECT_EQ(Command::BytesToInt(Hex("00 00 BC 61 4E"), 0, 5), 12345678u);
    EXPECT_EQ(Command::BytesToInt(Hex("01"), 0, 0), 0u);
    EXPECT_THROW(Command::BytesToInt(Hex("01 02"), 1, 2), core::OutOfBoundsException);
}

TEST(ZTowerTextsTest, OpcodesResponseCodesAndBitRates)
{
    const std::pair<int, const char*> opcodes[] = {
        {0, "None"}, {1, "Echo"}, {2, "Get Status"}, {3, "Set Password"}, {4, "Set Serial Number"},
        {5, "Set UART"}, {6, "Drive CLKout Pin"}, {7, "BAD OPCODE!"}, {8, "Read A"}, {9, "Read B"},
        {10, "Read 1"}, {11, "Read 2"}, {12, "Read 3"}, {13, "Read 4"}, {14, "Read 5"}, {15, "Factory Reset"},
        {16, "BAD OPCODE!"}, {17, "AI Get Values"}, {18, "AI Set Level Watch"}, {19, "AI Get Level Watch"},
        {20, "BAD OPCODE!"}, {21, "Date/Time Adjust"}, {22, "Get Date/Time"}, {23, "Set Date/Time"},
        {32, "DI Get Levels"}, {33, "DI Get Pulse Info"}, {34, "DI Get Counts"}, {35, "DI Zero Resettable Count"},
        {36, "DI Set Count Watch"}, {37, "DI Get Count Watch"}, {38, "DI Set Level Watch"},
        {39, "DI Get Level Watch"}, {40, "DI Set Rate Watch"}, {41, "DI Get Rate Watch"}, {42, "BAD OPCODE!"},
        {48, "DO Set Level"}, {49, "DO Get Level"}, {50, "DO Set Levels"}, {51, "DO Get Levels"},
        {52, "DO Set Waveform"}, {53, "DO Get Waveform"}, {255, "BAD OPCODE!"},
    };
    for (const auto& [value, text] : opcodes)
        EXPECT_EQ(Text(ZTower::OpcodeAsString(value)), text) << value;

    const std::pair<int, const char*> codes[] = {
        {0, "OK"}, {1, "Cleared Previous Watch"}, {2, "Unknown Response Code: 0x2"},
        {128, "Unknown Response Code: 0x80"}, {129, "Bad CRC Checksum"}, {130, "Unknown Command"},
        {131, "Bad Body Length"}, {132, "Bad Password"}, {133, "Bad Parameter"},
        {134, "Din Count Increment Too Big"}, {135, "Command Cannot Execute"}, {145, "No Watch Found"},
        {146, "No Waveform Found"}, {147, "Dout Pin Busy"}, {148, "Din Pin Busy"},
        {251, "NVRAM Verify-before-write Failed"}, {252, "Trouble Writing NVRAM"},
        {253, "Confused Firmware. Try Reset"}, {254, "Internal Error"}, {255, "Unknown Response Code: 0xFF"},
    };
    for (const auto& [value, text] : codes)
        EXPECT_EQ(Text(ZTower::ResponseCodeAsString(value)), text) << value;

    const std::tuple<qint64, const char*, qint64, const char*> rates[] = {
        {0, "9600", 8, "9600"},     {1, "19200", 10, "19200"},   {2, "38400", 12, "38400"},
        {3, "57600", 13, "57600"},  {4, "115200", 14, "115200"}, {5, "230400", 15, "230400"},
        {6, "Unknown", -1, "Bad Baud Rate!"}, {-1, "Unknown", -1, "Bad Baud Rate!"},
    };
    for (const auto& [rate, text, speed, uartText] : rates) {
        EXPECT_EQ(Text(ZTower::BaudRateAsString(rate)), text);
        EXPECT_EQ(ZTower::zTowerToSerialBaudRate(rate), speed);
        EXPECT_EQ(Text(CommandSetUART::BaudRateAsString(rate)), uartText);
        EXPECT_EQ(ZTower::IsBaudRate(rate), speed != -1);
    }
}

TEST(ZTowerTextsTest, DurationsInTheLargestFittingUnit)
{
    const std::pair<quint64, const char*> msec[] = {
        {0, "0 msec"},      {999, "999 msec"},    {1000, "1 sec"},       {1234, "1.23 sec"},
        {59999, "60 sec"},  {60000, "1 min"},     {90000, "1.5 min"},    {3599999, "60 min"},
        {3600000, "1 hr"},  {5400000, "1.5 hr"},
    };
    for (const auto& [value, text] : msec)
        EXPECT_EQ(Text(ZTower::MsecToTime(value)), text) << value;
    const std::pair<quint64, const char*> sec[] = {
        {0, "0 sec"}, {59, "59 sec"}, {60, "1 min"}, {90, "1.5 min"}, {3599, "59.98 min"},
        {3600, "1 hr"}, {5400, "1.5 hr"}, {86400, "24 hr"},
    };
    for (const auto& [value, text] : sec)
        EXPECT_EQ(Text(ZTower::SecToTime(value)), text) << value;
}

TEST(ZTowerTextsTest, JoinsAndBitLists)
{
    EXPECT_EQ(Text(Command::Hex2(0)), "00");
    EXPECT_EQ(Text(Command::Hex2(10)), "0A");
    EXPECT_EQ(Text(Command::Hex2(255)), "FF");
    EXPECT_EQ(Text(Command::JoinAnalogValues({0, 4095, 2048}, "; ", 3.3)), "0.0; 3.3; 1.65");
    EXPECT_EQ(Text(Command::JoinAnalogValues({0, 4095, 2048}, "; ", 1)), "0.0; 1.0; 0.5");
    EXPECT_EQ(Text(Command::JoinAnalogValues({1, 65535}, "; ", 3.3)), "0.001; 52.812");
    EXPECT_EQ(Text(Command::JoinBits(5, " ", "DI")), "DI0: 1 DI1: 0 DI2: 1 DI3: 0 DI4: 0 DI5: 0 DI6: 0 DI7: 0");
    EXPECT_EQ(Text(Command::JoinBits(256, ",", "")), "0,0,0,0,0,0,0,0,1");
    EXPECT_EQ(Text(Command::JoinBits(0, ",", "")), "0,0,0,0,0,0,0,0");
    EXPECT_EQ(Text(Command::JoinInt64({-5, 0, 12}, "; ")), "-5; 0; 12");
    EXPECT_EQ(Text(Command::JoinInt64({}, "; ")), "");
    // Counters keep all 64 bits.
    EXPECT_EQ(Text(Command::JoinUInt64({0xFFFFFFFFFFFFFFFFull}, "; ")), "18446744073709551615");
    EXPECT_EQ(Command::SplitBits(6, 4), (std::vector<quint8>{0, 1, 1, 0}));
    EXPECT_EQ(Command::SplitBits(255, 10), (std::vector<quint8>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_TRUE(Command::SplitBits(255, 0).empty());
    Command base(12345);
    EXPECT_EQ(Text(base.ErrorMessage(2)), "Unknown response code");
    EXPECT_EQ(Text(base.Description(true)), "None, Meter#: 12345");
    EXPECT_EQ(Text(base.Description(false)), "None, Meter#: 12345, Response Code: OK");
    readings::MeterData reading;
    reading.KilowattHour = 7;
    base.PopulateMeterData(reading);
    EXPECT_EQ(reading.MeterModel, 14);
    EXPECT_EQ(reading.MeterNumber, 12345);
    EXPECT_EQ(reading.KilowattHour, 7);
}

}  // namespace
}  // namespace lumo::ztower
