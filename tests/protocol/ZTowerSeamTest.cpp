// The regular reads of a zTower device through the seam its frame layer installs: the request
// frames come from the layer, the replies are judged and decoded by it, over a real
// pseudo-terminal.
#include "protocol/CommandZTower.h"
#include "protocol/ReadRegularData2Protocol.h"
#include "protocol/ReadRegularDataProtocol.h"
#include "protocol/ReplyEnvelope.h"
#include "protocol/TimeoutTimer.h"
#include "protocol/ZTowerFrames.h"

#include "core/util/RuntimeException.h"
#include "meters/LocalMeter.h"
#include "meters/MeterModule.h"
#include "meters/PseudoTerminal.h"
#include "readings/MeterData.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace lumo::protocol {
namespace {

constexpr quint64 kSerial = 0x0102030405;

// A stand-in frame layer with the zTower framing (start byte, 5-byte serial number, opcode,
// body length in byte 7, body, 2-byte check) and a plain 16-bit sum as its check. Read A
// replies carry one analog value, Read B replies one output level.
class TestFrames final : public ZTowerFrames {
public:
    static QByteArray Check(const QByteArray& bytes)
    {
        quint16 sum = 0;
        for (char c : bytes)
            sum = static_cast<quint16>(sum + static_cast<quint8>(c));
        return QByteArray(1, static_cast<char>(sum >> 8)) + static_cast<char>(sum & 0xFF);
    }
    static QByteArray Serial(quint64 serial)
    {
        QByteArray out(5, '\0');
        for (int i = 4; i >= 0; --i, serial >>= 8)
            out[i] = static_cast<char>(serial & 0xFF);
        return out;
    }
    static QByteArray Reply(int opcode, quint64 serial, const QByteArray& body)
    {
        QByteArray frame = QByteArray(1, static_cast<char>(opcode)) + Serial(serial) + '\0' +
                           static_cast<char>(body.size()) + body;
        return frame + Check(frame);
    }

    QByteArray RequestFrame(quint64 serial, int opcode, const QByteArray& body) const override
    {
        QByteArray frame = QByteArray(1, '\x43') + Serial(serial) + static_cast<char>(opcode) +
                           static_cast<char>(body.size()) + body;
        return frame + Check(frame);
    }
    int BufferState(const QByteArray& received) const override
    {
        if (received.size() < 10 || received.size() < 10 + static_cast<quint8>(received[7]))
            return -1;
        const qsizetype length = 10 + static_cast<quint8>(received[7]);
        if (received.size() > length)
            return 1;
        return Check(received.left(length - 2)) == received.right(2) ? 0 : 2;
    }
    bool Decode(const QByteArray& reply, readings::MeterData* reading) const override
    {
        const int opcode = static_cast<quint8>(reply[0]);
        if (opcode != OpcodeReadA && opcode != OpcodeReadB)
            return false;
        quint64 serial = 0;
        for (int i = 1; i <= 5; ++i)
            serial = (serial << 8) | static_cast<quint8>(reply[i]);
        reading->MeterModel = readings::MeterData::ModelZTower;
        reading->MeterNumber = static_cast<qint64>(serial);
        if (opcode == OpcodeReadA)
            reading->Ain = {static_cast<double>(static_cast<quint8>(reply[8]))};
        else
            reading->Dout = {static_cast<quint8>(reply[8])};
        return true;
    }
};

class ZTowerSeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Pty.Path.isEmpty());
        ZTowerFrames::Install(std::make_shared<TestFrames>());
        Meter = meters::LocalMeterV3::Create(QStringLiteral("Tower"), static_cast<qint64>(kSerial),
                                             meters::MeterModule::ModelZTower, Pty.Path, 60);
        ASSERT_TRUE(Meter->IsZTower());
    }
    void TearDown() override { ZTowerFrames::Install(nullptr); }

    // Attaches counters of the protocol's endings.
    void Watch(ReadRegularDataProtocol& protocol)
    {
        QObject::connect(&protocol, &meters::MeterProtocol::ReadSuccess, &protocol,
                         [this](const MeterDataList& readings) { Successes.append(readings); });
        QObject::connect(&protocol, &meters::MeterProtocol::Error, &protocol,
                         [this](qint64 kind, qint64 number, QString) { Errors.append({kind, number}); });
    }
    bool Ended() const { return Successes.size() + Errors.size() > 0; }

    lumo::test::TestApplication App;
    meters::test::PseudoTerminal Pty;
    TestFrames Frames;
    std::shared_ptr<meters::LocalMeterV3> Meter;
    QList<MeterDataList> Successes;
    QList<QPair<qint64, qint64>> Errors;
};

TEST_F(ZTowerSeamTest, TwoRequestReadTakesItsFramesAndDecodingFromTheLayer)
{
    ReadRegularData2Protocol protocol(Meter);
    Watch(protocol);
    EXPECT_EQ(protocol.TimeoutTimer()->PeriodMilliseconds(), 5000);
    protocol.SendCommand();
    EXPECT_EQ(Pty.ReadFromHost(10), Frames.RequestFrame(kSerial, ZTowerFrames::OpcodeReadA, {}));
    const QByteArray replyA = TestFrames::Reply(ZTowerFrames::OpcodeReadA, kSerial, QByteArray(1, '\x2a'));
    Pty.WriteToHost(replyA.left(6));  // the frame arrives in pieces
    Pty.ReadForAMoment(100);
    EXPECT_FALSE(Ended());
    Pty.WriteToHost(replyA.mid(6));
    EXPECT_EQ(Pty.ReadFromHost(10), Frames.RequestFrame(kSerial, ZTowerFrames::OpcodeReadB, {}));
    Pty.WriteToHost(TestFrames::Reply(ZTowerFrames::OpcodeReadB, kSerial, QByteArray(1, '\x01')));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Ended(); }));
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return Successes.size() + Errors.size() > 1; }, 200));  // a second ending
    ASSERT_TRUE(Errors.isEmpty()) << Errors.front().first << "/" << Errors.front().second;
    ASSERT_EQ(Successes.size(), 1);
    ASSERT_EQ(Successes.front().size(), 1);
    const readings::MeterData& reading = *Successes.front().front();
    EXPECT_EQ(reading.MeterModel, readings::MeterData::ModelZTower);
    EXPECT_EQ(reading.MeterNumber, static_cast<qint64>(kSerial));
    EXPECT_EQ(reading.Ain, std::vector<double>{42.0});      // from Read A
    EXPECT_EQ(reading.Dout, std::vector<quint8>{1});        // from Read B
    EXPECT_EQ(Meter->Status(), meters::MeterModule::StatusIdle);
}

TEST_F(ZTowerSeamTest, EnvelopeFaultsEndInTheirZTowerErrors)
{
    const QByteArray sound = TestFrames::Reply(ZTowerFrames::OpcodeReadA, kSerial, QByteArray(1, '\x07'));
    QByteArray badCheck = sound;
    badCheck[badCheck.size() - 1] = static_cast<char>(badCheck.back() ^ 0x55);
    const struct {
        const char* What;
        QByteArray Reply;
        qint64 Number;
    } cases[] = {
        {"a byte too many", sound + 'x', 131},
        {"bad check", badCheck, 129},
        {"opcode no command knows", TestFrames::Reply(0x33, kSerial, QByteArray(1, '\x07')), 133},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Successes.clear();
        Errors.clear();
        ReadRegularDataProtocol protocol(Meter, nullptr);
        Watch(protocol);
        protocol.SendCommand();
        ASSERT_EQ(Pty.ReadFromHost(10).size(), 10);
        Pty.WriteToHost(c.Reply);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return Ended(); }));
        EXPECT_TRUE(lumo::test::StaysFalse([&] { return Successes.size() + Errors.size() > 1; }, 100));  // a second ending
        EXPECT_TRUE(Successes.isEmpty());
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_EQ(Errors.front().first, CommunicationProtocol::ZTowerError);
        EXPECT_EQ(Errors.front().second, c.Number);
        protocol.Destructor();
        Meter->SocketClose();
    }
}

// The zTower encoder hands the layer its opcodes and big-endian bodies; without a layer every
// request is empty (nothing is sent).
TEST_F(ZTowerSeamTest, CommandsGiveTheLayerTheirOpcodesAndBodies)
{
    const CommandZTower command;
    EXPECT_EQ(command.StartCommunication(kSerial), Frames.RequestFrame(kSerial, ZTowerFrames::OpcodeReadA, {}));
    EXPECT_EQ(command.SecondRead(kSerial), Frames.RequestFrame(kSerial, ZTowerFrames::OpcodeReadB, {}));
    EXPECT_EQ(command.ChangeMeterNumber(kSerial, 0xA1B2C3D4E5, 0x01020304),
              Frames.RequestFrame(kSerial, ZTowerFrames::OpcodeSetSerialNumber,
                                  QByteArray::fromHex("01020304" "a1b2c3d4e5")));
    EXPECT_EQ(command.ChangePassword(kSerial, 0x0A0B0C0D, 0x11223344),
              Frames.RequestFrame(kSerial, ZTowerFrames::OpcodeSetPassword, QByteArray::fromHex("0a0b0c0d" "11223344")));
    EXPECT_EQ(command.ChangePassword(kSerial, -1, 7),
              Frames.RequestFrame(kSerial, ZTowerFrames::OpcodeSetPassword, QByteArray::fromHex("ffffffff" "00000007")));
    EXPECT_EQ(command.VerifyPassword(kSerial, 0x0A0B0C0D),
              Frames.RequestFrame(kSerial, ZTowerFrames::OpcodeSetPassword, QByteArray::fromHex("0a0b0c0d" "0a0b0c0d")));
    EXPECT_THROW(command.StartCommunication(0x10000000000), core::InvalidArgumentException) << "six bytes";
    EXPECT_TRUE(command.ChangeLCDDisplay({1, 2}).isEmpty()) << "no such request for the device";

    ZTowerFrames::Install(nullptr);
    EXPECT_TRUE(command.StartCommunication(kSerial).isEmpty());
}

TEST(ReplyEnvelope, VerdictsOfMeterAndZTowerReplies)
{
    using ReplyEnvelope::Verdict;
    const TestFrames frames;
    QByteArray meterReply(255, '0');
    meterReply[0] = '\x02';
    const QByteArray tower = TestFrames::Reply(ZTowerFrames::OpcodeReadB, kSerial, "ab");
    const struct {
        const char* What;
        QByteArray Received;
        bool IsZTower;
        const ZTowerFrames* Frames;
        Verdict Expected;
    } cases[] = {
        {"nothing yet", {}, false, nullptr, Verdict::Incomplete},
        {"254 bytes", meterReply.left(254), false, nullptr, Verdict::Incomplete},
        {"255 bytes", meterReply, false, nullptr, Verdict::Whole},
        {"256 bytes", meterReply + '0', false, nullptr, Verdict::TooLong},
        {"no STX", QByteArray(255, '0'), false, nullptr, Verdict::NotStx},
        {"no zTower layer", tower, true, nullptr, Verdict::NoFrameLayer},
        {"zTower header only", tower.left(9), true, &frames, Verdict::Incomplete},
        {"zTower frame", tower, true, &frames, Verdict::Whole},
        {"zTower frame and more", tower + 'z', true, &frames, Verdict::TooLong},
        {"zTower bad check", tower.left(tower.size() - 1) + '\xee', true, &frames, Verdict::BadCheck},
        {"zTower unknown opcode", TestFrames::Reply(0x11, kSerial, "ab"), true, &frames, Verdict::Undecodable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyEnvelope::Judge(c.Received, c.IsZTower, c.Frames), c.Expected) << c.What;
}

}  // namespace
}  // namespace lumo::protocol
