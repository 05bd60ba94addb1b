// The on-demand zTower exchanges and the bit-rate search, against the simulated device on a
// real pseudo-terminal.
#include "ztower/AutoDetectBitRate.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/PinCommand.h"
#include "ztower/ZTower.h"
#include "ztower/ZTowerProtocols.h"

#include "core/notify/NotificationCenter.h"
#include "meters/MeterModule.h"
#include "simulator/MeterSimulator.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumo::ztower {
namespace {

using protocol::CommunicationProtocol;

// Each test gets a fresh fixture, so simulator, device and meter state never carry over from one
// test to the next. Within a test, state does build up from step to step. The tests check two
// sides: how the exchange ended in the client, and which bytes or state the simulated device holds
// afterwards.
class ZTowerProtocolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Device and meter share kSerial and kPassword, so a request is refused for its password
        // only when a test changes one side.
        Device = Simulator.AddZTower({kSerial, kPassword});
        Pty = Simulator.StartPseudoTerminal();
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on with a
        // null Meter.
        ASSERT_FALSE(Pty.isEmpty());
        Meter = LocalMeterZTower::Create(QStringLiteral("Tower"), kSerial, 14, Pty, 8, {}, 60);
        Meter->SetPassword(kPassword);
    }
    // Kind and Number keep their zeros after a success, which lets the fault table below describe
    // a good ending as 0, 0.
    struct Ending {
        bool Success = false;
        qint64 Kind = 0, Number = 0;
    };
    // Binds, runs one send, waits for its one ending, unbinds as the panels do.
    template <typename Send>
    Ending Run(ZTowerProtocol& protocol, Send send)
    {
        Ending ending;
        int endings = 0;
        // Declared after the two locals the lambdas capture, so it is destroyed before them and
        // its end cuts the connections. The protocol outlives this call and may emit again in a
        // later Run.
        QObject context;
        QObject::connect(&protocol, &meters::MeterProtocol::Success, &context, [&] {
            ending.Success = true;
            ++endings;
        });
        QObject::connect(&protocol, &meters::MeterProtocol::Error, &context, [&](qint64 kind, qint64 number, QString) {
            ending.Kind = kind;
            ending.Number = number;
            ++endings;
        });
        // Binding and sending come after both connections, so an ending emitted from inside send()
        // is counted too.
        protocol.SetMeter(Meter);
        send();
        // The result is not looked at here: if the wait gives up without an ending, the count
        // check below reports it.
        lumo::test::WaitUntil([&] { return endings > 0; });
        EXPECT_TRUE(lumo::test::StaysFalse([&] { return endings > 1; }, 100)) << "a second ending";
        EXPECT_EQ(endings, 1);
        EXPECT_EQ(Meter->Status(), meters::MeterModule::StatusIdle);
        // Destructor() is an ordinary method that unbinds the protocol, not the end of the C++
        // object. The tests pass the same protocol to Run again, and SetMeter binds it anew.
        protocol.SendStopCommand();
        protocol.Destructor();
        Meter->SocketClose();
        return ending;
    }

    static constexpr quint64 kSerial = 600000000123;
    static constexpr quint32 kPassword = 31337;
    // Members are built in this order and destroyed in reverse: the application exists before the
    // simulator and its thread, and outlives them and the meter.
    lumo::test::TestApplication App;
    simulator::MeterSimulator Simulator;
    std::shared_ptr<simulator::SimulatedZTower> Device;
    QString Pty;
    std::shared_ptr<LocalMeterZTower> Meter;
};

TEST_F(ZTowerProtocolsTest, WritesReachTheDeviceByteForByteWithTheMetersPassword)
{
    WriteZTowerDataProtocol write;
    Ending ending = Run(write, [&] { write.SendCommandSetRateWatch(1, 10, 500, 2, 1, 255, 0, 0, 0, 0, 0, 0); });
    EXPECT_TRUE(ending.Success);
    const QByteArray body = Device->LastRequestBody(40);
    // Fatal on a mismatch, because the reads below rely on fixed offsets: the password in bytes 0
    // to 3, 500 in bytes 5 to 8 and 10 in bytes 9 to 12, although the call passes 10 before 500.
    ASSERT_EQ(body.size(), 29);
    EXPECT_EQ(Command::BytesToInt(body, 0, 4), kPassword);
    EXPECT_EQ(Command::BytesToInt(body, 5, 4), 500u);  // the maximum first on the wire
    EXPECT_EQ(Command::BytesToInt(body, 9, 4), 10u);

    ending = Run(write, [&] { write.SendCommandSetDinLevelWatch(2, 1, 65535, 1, 0, 3, 1, 1, 1, 0, 1, 0); });
    EXPECT_TRUE(ending.Success);
    EXPECT_EQ(Command::BytesToInt(Device->LastRequestBody(38), 6, 2), 65535u);
    // Minimum seconds beyond 16 bits are refused, not cut to their low bits.
    const int before = Device->RepliesSent();
    // A spy instead of Run, because the test also reads the message text, the signal's third
    // argument, which Run drops.
    QSignalSpy refused(&write, &meters::MeterProtocol::Error);
    write.SetMeter(Meter);
    // 65535 above is the largest value that fits the two bytes; 65536 is 0x10000, whose low 16
    // bits are 0.
    EXPECT_FALSE(write.SendCommandSetDinLevelWatch(2, 1, 65536, 1, 0, 3, 1, 1, 1, 0, 1, 0));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0][0].toLongLong(), CommunicationProtocol::ZTowerError);
    EXPECT_FALSE(refused[0][2].toString().isEmpty());
    EXPECT_FALSE(write.SendCommandSetBitRate(-1));
    EXPECT_FALSE(write.ChangeMeterBaudRateTo(-1));
    write.Destructor();
    // The device has sent no reply since the count was taken, so the refusals were made on the
    // client's side.
    EXPECT_EQ(Device->RepliesSent(), before);

    // A wrong password ends with the device's response code; the refused reply is kept.
    Meter->SetPassword(kPassword + 1);
    ending = Run(write, [&] { write.SendCommandZeroResettableCount(1); });
    EXPECT_FALSE(ending.Success);
    EXPECT_EQ(ending.Kind, CommunicationProtocol::ZTowerError);
    EXPECT_EQ(ending.Number, 132);
    // A reply that carries a refusal becomes the latest data even though the exchange ended in
    // Error, so the caller can read its code and opcode.
    ASSERT_TRUE(write.LatestData());
    EXPECT_EQ(write.LatestData()->responseCode(), 132);
    EXPECT_EQ(write.LatestData()->GetOpcode(), ZTower::DIZeroResettableCount);
    Meter->SetPassword(kPassword);
    ending = Run(write, [&] { write.SendCommandZeroResettableCount(1); });
    EXPECT_TRUE(ending.Success);
    EXPECT_EQ(Device->State().DinResettableCount[1], 0u);

    // A bit-rate change: the device takes the code, the meter its speed index.
    ending = Run(write, [&] { write.SendCommandSetBitRate(4); });
    ASSERT_TRUE(ending.Success);
    EXPECT_EQ(Device->State().BaudRateCode, 4);
    // Run has unbound the protocol, so the meter must be bound again before its speed can be
    // changed. Setting the device's rate and the meter's are two separate steps.
    write.SetMeter(Meter);
    EXPECT_TRUE(write.ChangeMeterBaudRateTo(ZTower::zTowerToSerialBaudRate(4)));
    EXPECT_EQ(Meter->BaudRate, 14);
    write.Destructor();
}

// The steps depend on their order: the waveform started on output 1 is what makes the later plain
// write to that output fail with 147, and what the first waveform read finds.
TEST_F(ZTowerProtocolsTest, OutputsAndWaveforms)
{
    WriteZTowerDoutDataProtocol dout;
    Ending ending = Run(dout, [&] { dout.SendCommand(2, 1, false); });
    EXPECT_TRUE(ending.Success);
    EXPECT_EQ(dout.pinValue(), 1);
    EXPECT_EQ(Device->State().DoutLevel[2], 1);
    ending = Run(dout, [&] { dout.SendCommand(0, 0, false); });
    EXPECT_TRUE(ending.Success);
    EXPECT_EQ(dout.pinValue(), 0);
    ending = Run(dout, [&] { dout.SendCommand(1, 0, true, 10, 5, 3, 1); });
    EXPECT_TRUE(ending.Success);
    // The bytes in order: 00007A69 is the password 31337, 01 the output, 0000000A and 00000005 the
    // 10 and 5 in four bytes each, 0003 the 3 in two bytes, and 01 the last argument.
    EXPECT_EQ(Device->LastRequestBody(52), QByteArray::fromHex("00007A6901""0000000A000000050003""01"));
    EXPECT_EQ(dout.pinValue(), 0);  // a waveform reply leaves the last level

    // The output that runs the waveform is busy: the refusal still tells its level (high).
    ending = Run(dout, [&] { dout.SendCommand(1, 0, false); });
    EXPECT_FALSE(ending.Success);
    EXPECT_EQ(ending.Kind, CommunicationProtocol::ZTowerError);
    EXPECT_EQ(ending.Number, 147);
    EXPECT_EQ(dout.pinValue(), 1);

    ReadZTowerWaveformDataProtocol wave;
    ending = Run(wave, [&] { wave.SendCommandGetWaveform(1); });
    ASSERT_TRUE(ending.Success);
    ASSERT_TRUE(wave.LatestWaveform());
    EXPECT_EQ(wave.LatestWaveform()->HiSec, 10u);
    EXPECT_EQ(wave.LatestWaveform()->OwnerIDAsString().toStdString(), "Dout[2] Waveform");  // owner 17
    ending = Run(wave, [&] { wave.SendCommandGetWaveform(3); });  // no waveform: an answer too
    // Success means that an answer arrived, not that a waveform exists; the response code has to
    // be read to tell the two apart.
    ASSERT_TRUE(ending.Success);
    EXPECT_EQ(wave.LatestWaveform()->ResponseCode, 146);
    EXPECT_EQ(wave.LatestWaveform()->DOPin, 3);
}

TEST_F(ZTowerProtocolsTest, ReadsAndRepliesThatAreNotTheAnswer)
{
    ReadZTowerDataProtocol read;
    EXPECT_FALSE(read.LatestData());
    Ending ending = Run(read, [&] { read.SendCommandDinGetCounts(3); });
    ASSERT_TRUE(ending.Success);
    // This plain pointer does not keep the reply alive, so it must not be used after the next Run,
    // which replaces the latest data.
    auto* counts = dynamic_cast<const PinCommand*>(read.LatestData().get());
    ASSERT_TRUE(counts);
    // The highest and the lowest bit are both set, so a 32-bit cut, or a detour through a double
    // with its 53 bits of precision, would change the value.
    EXPECT_EQ(counts->Value("LifetimeCount"), 0x8000000000000001ull);
    ending = Run(read, [&] { read.SendCommandDinGetLevelWatch(0); });  // no watch: an answer
    EXPECT_TRUE(ending.Success);
    EXPECT_EQ(read.LatestData()->responseCode(), 145);

    struct Case {
        const char* What;
        simulator::SimulatedFault Fault;
        qint64 Kind, Number;
    };
    // Starts from a default fault and applies one change, so each row names just what differs.
    auto fault = [](auto change) {
        simulator::SimulatedFault f;
        f.Replies = 1;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"another device's answer", fault([](auto& f) { f.WrongModelCode = true; }), CommunicationProtocol::ZTowerError, 133},
        {"bad CRC", fault([](auto& f) { f.BadCheck = true; }), CommunicationProtocol::ZTowerError, 129},
        {"one byte too many", fault([](auto& f) { f.ExtraBytes = 1; }), CommunicationProtocol::ZTowerError, 131},
        {"in pieces", fault([](auto& f) { f.ChunkSize = 3; f.ChunkGapMs = 20; }), 0, 0},
        {"silent", fault([](auto& f) { f.Silent = true; }), CommunicationProtocol::Timeout, 0},
    };
    for (const Case& c : cases) {
        // Adds the row's name to failure messages, including those raised inside Run.
        SCOPED_TRACE(c.What);
        Device->SetFault(c.Fault);
        const auto previous = read.LatestData();
        ending = Run(read, [&] { read.SendCommandAinGetValues(); });
        EXPECT_EQ(ending.Success, c.Kind == 0);
        EXPECT_EQ(ending.Kind, c.Kind);
        EXPECT_EQ(ending.Number, c.Number);
        if (c.Kind != 0) {
            // Compares pointers: after a damaged reply or a timeout the very same object must
            // still be there, unlike a refusal, whose reply replaces it.
            EXPECT_EQ(read.LatestData(), previous);  // an error keeps the last answer
        }
    }
}

TEST_F(ZTowerProtocolsTest, BitRateSearchRunsWithoutBlockingAndInItsOrder)
{
    EXPECT_EQ(AutoDetectBitRate::RateOrder(0), (QList<qint64>{0, 1, 2, 3, 4, 5}));
    // The starting index moves to the front and the rest follow in ascending order without
    // repeating it.
    EXPECT_EQ(AutoDetectBitRate::RateOrder(2), (QList<qint64>{2, 0, 1, 3, 4, 5}));
    AutoDetectBitRate search;
    QStringList progress;
    QObject::connect(&search, &AutoDetectBitRate::Progress, &search, [&](const QString& text) { progress << text; });
    QSignalSpy finished(&search, &AutoDetectBitRate::Finished);
    ASSERT_TRUE(search.Start(Pty, kSerial, 2));
    EXPECT_FALSE(search.Start(Pty, kSerial, 2));  // one run at a time
    ASSERT_TRUE(finished.wait(lumo::test::kHangGuardMs));
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_EQ(finished[0][1].toLongLong(), 2);
    // Index 2 answers at the first try, so there is one rate text and then the empty text that
    // ends the progress.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Trying 38400 bps..."), QString()}));

    // A device that never answers: every rate once, then not found.
    progress.clear();
    // A short try time keeps the run through six unanswered rates brief.
    search.SetTryTime(50);
    ASSERT_TRUE(search.Start(Pty, 999999999999, 0));
    ASSERT_TRUE(finished.wait(lumo::test::kHangGuardMs));
    // The spy collects both runs, so index 1 is this search and index 0 the earlier one.
    EXPECT_FALSE(finished[1][0].toBool());
    // Six rates and the closing empty text make seven.
    EXPECT_EQ(progress.size(), 7);
    EXPECT_EQ(progress.first().toStdString(), "Trying 9600 bps...");
    EXPECT_EQ(progress[5].toStdString(), "Trying 230400 bps...");
    EXPECT_TRUE(progress.last().isEmpty());
    // The valid indexes are 0 to 5, so 6 is refused at once.
    EXPECT_FALSE(search.Start(Pty, kSerial, 6));
}

}  // namespace
}  // namespace lumo::ztower
