// Reads over real transports: a pseudo-terminal and a 127.0.0.1 TCP connection to the meter
// simulator, and through the meter into a real SQLite file.
#include "protocol/ProtocolFactory.h"
#include "protocol/ReadRegularData2Protocol.h"
#include "protocol/ReadRegularDataProtocol.h"
#include "protocol/TimeoutTimer.h"

#include "ProtocolTestSupport.h"
#include "core/notify/NotificationNames.h"
#include "meters/FakeMeterProtocols.h"
#include "SimulatorFixture.h"
#include "meters/RemoteMeter.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "support/TestEnvironment.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace lumo::protocol {
namespace {

using simulator::SimulatedFault;
using simulator::SimulatedMeter;

// Every ending a protocol raised.
struct Outcome {
    QList<MeterDataList> Successes;
    // The three error lists grow together, so one index describes one error in all of them.
    QList<qint64> ErrorKinds;
    QList<qint64> ErrorNumbers;
    QStringList ErrorMessages;
    int Endings() const { return Successes.size() + ErrorKinds.size(); }
};

// Runs one read and waits for its ending, then a little longer to catch a second one.
Outcome Read(ReadRegularDataProtocol& protocol)
{
    Outcome outcome;
    // Connected before the command is sent, so that an ending raised inside SendCommand is caught
    // too.
    const auto success = QObject::connect(
        &protocol, &meters::MeterProtocol::ReadSuccess, &protocol,
        [&](QList<std::shared_ptr<readings::MeterData>> readings) { outcome.Successes.append(readings); });
    const auto error = QObject::connect(&protocol, &meters::MeterProtocol::Error, &protocol,
                                        [&](qint64 kind, qint64 number, QString message) {
                                            outcome.ErrorKinds.append(kind);
                                            outcome.ErrorNumbers.append(number);
                                            outcome.ErrorMessages.append(message);
                                        });
    protocol.SendCommand();
    // The result of the wait is not checked here. If nothing ends the read, the outcome stays
    // empty and the caller's size checks fail.
    lumo::test::WaitUntil([&] { return outcome.Endings() > 0; });
    lumo::test::StaysFalse([&] { return outcome.Endings() > 1; }, 300);
    // The handlers refer to the local outcome, while the protocol lives on in the caller and may
    // raise more signals; left connected, they would write to an object that is gone.
    QObject::disconnect(success);
    QObject::disconnect(error);
    return outcome;
}

// Tests pick their meter by index, so the order matters: 0 and 1 are v.2, 2 is v.3, 3 is v.4 and 4
// is v.5. New entries belong at the end.
const SimulatedMeter::Config kMeters[] = {
    {2, 1, 300000000001, 11111111}, {2, 10, 300000000010, 0}, {3, 0, 300000000003, 0},
    {4, 0, 300000000004, 0},       {5, 0, 300000000005, 0},
};

class EndToEndTest : public test::SimulatorFixture {
protected:
    EndToEndTest() : SimulatorFixture(kMeters) {}
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        // The store is installed for the whole program, after the base set-up. TearDown goes the
        // other way round, so no meter can reach the store through MeterStore while the fixture is
        // taken down.
        meters::MeterStore::Install(Store);
    }
    void TearDown() override
    {
        meters::MeterStore::Install(nullptr);
        SimulatorFixture::TearDown();
    }
};

// The meter reads itself through the program's protocol factory and saves the reading; the row
// read back from the SQLite file carries what the simulator sent.
TEST_F(EndToEndTest, EveryGenerationIsReadAndStoredOverTcpAndPseudoTerminal)
{
    // Five meters over two transports make ten reads against the same simulator. Its counters run
    // on between them, which is why the checks below compare with values taken before the read.
    for (const bool overTcp : {true, false}) {
        for (const auto& config : kMeters) {
            SCOPED_TRACE(QStringLiteral("v.%1 model %2 over %3")
                             .arg(config.Generation)
                             .arg(config.Model)
                             .arg(overTcp ? QStringLiteral("TCP") : QStringLiteral("pty"))
                             .toStdString());
            auto meter = MeterFor(config, overTcp);
            // Saved first so that the meter has an Id when its reading is stored.
            Store->Save(*meter);
            ASSERT_GT(meter->PersistentObjectInterface_Id(), 0);
            const auto simulated = Simulator.FindMeter(config.Number);
            const int repliesBefore = simulated->RepliesSent();
            // The literal is split because B and 0 are hex digits and would be read as part of the
            // \x01 escape.
            const auto stopsBefore = Simulator.ReceivedFrames().count(QByteArray("\x01" "B0\x03u", 5));
            meter->ReadMeter();
            // Status 0 alone is not enough: it also describes a meter whose read has not begun.
            // The stored reading shows that the read took place.
            ASSERT_TRUE(lumo::test::WaitUntil(
                [&] { return meter->Status() == 0 && Store->ReturnLatestMeterData(meter) != nullptr; }));
            // Lets the storage workers finish before the file is queried directly.
            storage::StorageWorkers::WaitForIdle();
            const auto stored = Store->ReturnLatestMeterData(meter);
            ASSERT_TRUE(stored);
            const bool twoRequests = config.Generation >= 4;  // the first read of v.4/v.5 is A then B
            // A v.4 or v.5 meter answers request A and then request B, so its count rises by 2;
            // the others answer once.
            EXPECT_EQ(simulated->RepliesSent() - repliesBefore, twoRequests ? 2 : 1);
            EXPECT_EQ(stored->MeterNumber, config.Number);
            EXPECT_EQ(stored->MeterModel, test::ModelOf(config));
            test::ExpectReadingMatches(*stored, *simulated, twoRequests);
            // The row in the file holds the same values in the columns of the stored format.
            const auto row = Database->SQLSelect(QStringLiteral("SELECT * FROM MeterData WHERE Id = ?"),
                                                 {stored->Id()});
            ASSERT_TRUE(row && row->RecordCount() == 1);
            test::ExpectRowMatches(*row, *simulated, twoRequests);
            // The conversation ended with the stop frame.
            const QByteArray stop("\x01" "B0\x03u", 5);
            // The stop frame may reach the simulator after the reading is stored, so the count is
            // polled. It has to rise by exactly one.
            EXPECT_TRUE(lumo::test::WaitUntil([&] {
                return Simulator.ReceivedFrames().count(stop) == stopsBefore + 1;
            })) << Simulator.ReceivedFrames().last().toHex().toStdString();
            // The same meter numbers come round again for the second transport, so the saved meter
            // is removed at the end of its turn.
            Database->DeletePersistentObject(*meter, true);
            // The meter keeps its last protocol, whose reply parser links back to it only weakly:
            // the meter goes when its last owner lets it go.
            const std::weak_ptr<meters::Meter> watch = meter;
            meter.reset();
            EXPECT_TRUE(watch.expired());
        }
    }
}

// The hex inspector's view of a conversation: every frame sent and the reply accepted, posted in
// line order as two hex digits a byte, each byte followed by a blank and every sixteenth by a
// line end instead.
TEST_F(EndToEndTest, RawCommandPostsShowEveryByteOfTheConversation)
{
    auto spaced = [](const QByteArray& bytes) {
        QString text;
        // The cast keeps a byte such as 0xFF from being formatted as a negative number. The line
        // end comes after bytes 16, 32 and so on, in place of the blank.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text += QStringLiteral("%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0')).toUpper() +
                    ((i + 1) % 16 == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
        return text;
    };
    const auto& config = kMeters[0];
    const auto meter = MeterFor(config, true);
    // Set up before the protocol sends anything, since the start frame is the first post expected.
    meters::test::RecordingReceiver raw({core::NotificationNames::Notification_Meter_RawCommand});
    ReadRegularDataProtocol protocol(meter, nullptr);
    const Outcome outcome = Read(protocol);
    ASSERT_EQ(outcome.Successes.size(), 1);
    // This test drives the protocol itself, without the meter's ReadMeter, and sends the stop
    // frame by hand to get the third post.
    protocol.SendStopCommand();
    const QByteArray reply = Simulator.FindMeter(config.Number)->LastReply();
    ASSERT_EQ(reply.size(), 255);
    // Has to stop the test on failure, because the loop below indexes three entries.
    ASSERT_EQ(raw.Data.size(), 3u);
    // The start frame has 17 bytes: sixteen fill the first line and the final 0A stands alone on
    // the second.
    const QString start = QStringLiteral("2F 3F 33 30 30 30 30 30 30 30 30 30 30 31 21 0D\n0A ");
    const struct {
        bool Sending;
        QString Text;
    } expected[] = {{true, start}, {false, spaced(reply)}, {true, QStringLiteral("01 42 30 03 75 ")}};
    for (std::size_t i = 0; i < 3; ++i) {
        // A post holds the meter number, then whether the bytes were sent or received, then the
        // text.
        EXPECT_EQ(raw.Data[i].value(0).toLongLong(), config.Number) << i;
        EXPECT_EQ(raw.Data[i].value(1).toBool(), expected[i].Sending) << i;
        EXPECT_EQ(raw.Data[i].value(2).toString(), expected[i].Text) << i;
    }
    // 255 bytes are fifteen full lines of 16 and 15 bytes more, so the last line begins after a
    // line end and closes with a blank.
    EXPECT_TRUE(raw.Data[1].value(2).toString().endsWith(QLatin1String("\n") + spaced(reply.right(15))));
}

TEST_F(EndToEndTest, RepliesInAnyChunkingAndDelayAreReadOnce)
{
    const auto& config = kMeters[2];
    const auto simulated = Simulator.FindMeter(config.Number);
    SimulatedFault split;
    // The reply is delayed by 200 ms and then comes in pieces of 37 bytes, 15 ms apart, so the
    // protocol has to collect it over several arrivals and end once. The delay is far below the
    // 10000 ms allowed for a v.3 meter over TCP.
    split.Replies = 1;
    split.ChunkSize = 37;
    split.ChunkGapMs = 15;
    split.DelayMs = 200;
    simulated->SetFault(split);
    const auto meter = MeterFor(config, true);
    ReadRegularDataProtocol protocol(meter, nullptr);
    const Outcome outcome = Read(protocol);
    ASSERT_EQ(outcome.Successes.size(), 1);
    EXPECT_TRUE(outcome.ErrorKinds.isEmpty());
    test::ExpectReadingMatches(*outcome.Successes.front().front(), *simulated, false);
    EXPECT_EQ(meter->Status(), 0);
    EXPECT_FALSE(protocol.TimeoutTimer()->IsActive());  // stopped on the ending
}

TEST_F(EndToEndTest, EveryReplyFaultEndsInItsErrorKindOnce)
{
    struct Case {
        // Index into kMeters, which selects the generation whose reply is spoiled.
        int Meter;
        const char* What;
        SimulatedFault Fault;
        bool TwoRequests;
        qint64 Kind;
    };
    // Starts from a default fault limited to one reply, then lets the case switch on its single
    // defect.
    auto fault = [](auto change) {
        SimulatedFault f;
        f.Replies = 1;
        change(f);
        return f;
    };
    // Only the missing STX ends as BadMeterReadData. A wrong check, model code, length or message
    // type ends as BadMeterResponse. The message type case uses index 3, a v.4 meter, as only v.4
    // and v.5 have a reply B to confuse with reply A.
    const Case cases[] = {
        {0, "bad check byte", fault([](SimulatedFault& f) { f.BadCheck = true; }), false, CommunicationProtocol::BadMeterResponse},
        {2, "bad CRC", fault([](SimulatedFault& f) { f.BadCheck = true; }), false, CommunicationProtocol::BadMeterResponse},
        {0, "wrong model code", fault([](SimulatedFault& f) { f.WrongModelCode = true; }), false, CommunicationProtocol::BadMeterResponse},
        {2, "no STX", fault([](SimulatedFault& f) { f.NotStx = true; }), false, CommunicationProtocol::BadMeterReadData},
        {1, "a byte too many", fault([](SimulatedFault& f) { f.ExtraBytes = 1; }), false, CommunicationProtocol::BadMeterResponse},
        {3, "reply B as reply A", fault([](SimulatedFault& f) { f.WrongMessageType = true; }), false, CommunicationProtocol::BadMeterResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const auto& config = kMeters[c.Meter];
        Simulator.FindMeter(config.Number)->SetFault(c.Fault);
        const auto meter = MeterFor(config, true);
        meter->IsChecksumEnabled = true;
        ReadRegularDataProtocol protocol(meter, nullptr);
        const Outcome outcome = Read(protocol);
        EXPECT_TRUE(outcome.Successes.isEmpty());
        ASSERT_EQ(outcome.ErrorKinds.size(), 1);
        EXPECT_EQ(outcome.ErrorKinds.front(), c.Kind);
        // An error has to stop the timer as a success does; a timer still running could raise a
        // time-out as a second ending.
        EXPECT_FALSE(protocol.TimeoutTimer()->IsActive());
        protocol.Destructor();
    }
}

TEST_F(EndToEndTest, TwoRequestReadFaultsOfReplyB)
{
    const auto& config = kMeters[3];
    const auto simulated = Simulator.FindMeter(config.Number);
    struct Case {
        const char* What;
        bool NotStx;
        bool BadCheck;
        bool WrongType;
        qint64 Kind;
    };
    // Faults in reply B have kinds of their own, ending in 2, so a failed second request can be
    // told from a failed first one.
    const Case cases[] = {
        {"reply B without STX", true, false, false, CommunicationProtocol::BadMeterReadData2},
        {"reply B with a bad CRC", false, true, false, CommunicationProtocol::BadMeterResponse2},
        {"reply A given as reply B", false, false, true, CommunicationProtocol::BadMeterResponse2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const auto meter = MeterFor(config, true);
        ReadRegularData2Protocol protocol(meter);
        // Spoil the second reply only.
        SimulatedFault f;
        f.Replies = 1;
        // Request A is answered normally, so the protocol gets as far as its second request before
        // it meets the fault.
        f.OnlyRequest = 'B';
        f.NotStx = c.NotStx;
        f.BadCheck = c.BadCheck;
        f.WrongMessageType = c.WrongType;
        simulated->SetFault(f);
        const Outcome outcome = Read(protocol);
        EXPECT_TRUE(outcome.Successes.isEmpty());
        ASSERT_EQ(outcome.ErrorKinds.size(), 1);
        EXPECT_EQ(outcome.ErrorKinds.front(), c.Kind);
        // Clears the fault, so that one not used up cannot spoil the next case or the sound read
        // at the end.
        simulated->SetFault({});
    }
    // A sound pair gives one reading holding both replies.
    const auto meter = MeterFor(config, true);
    ReadRegularData2Protocol protocol(meter);
    const Outcome outcome = Read(protocol);
    ASSERT_EQ(outcome.Successes.size(), 1);
    ASSERT_EQ(outcome.Successes.front().size(), 1);
    test::ExpectReadingMatches(*outcome.Successes.front().front(), *simulated, true);
}

// A protocol moved to another meter leaves the first one idle and unhooked, takes the time-out
// of the new meter's kind, and reads the new meter; the first meter's late reply is never taken.
TEST_F(EndToEndTest, RebindingToAnotherMeterReadsOnlyTheNewMeter)
{
    const auto& first = kMeters[0];   // v.2 on the pseudo-terminal
    const auto& second = kMeters[2];  // v.3 over TCP
    SimulatedFault late;
    late.Replies = 1;
    // Long enough for the protocol to be moved to meter B before meter A answers.
    late.DelayMs = 700;
    Simulator.FindMeter(first.Number)->SetFault(late);
    const auto meterA = MeterFor(first, false);
    const auto meterB = MeterFor(second, true);
    ReadRegularDataProtocol protocol(meterA, nullptr);
    int endings = 0;
    // Counts from before the first command, so an ending caused by meter A would be seen even
    // outside the Read call below.
    QObject::connect(&protocol, &meters::MeterProtocol::ReadSuccess, &protocol, [&] { ++endings; });
    QObject::connect(&protocol, &meters::MeterProtocol::Error, &protocol, [&] { ++endings; });
    EXPECT_EQ(protocol.TimeoutTimer()->PeriodMilliseconds(), 5000);
    protocol.SendCommand();  // meter A is asked; its answer comes late
    // Status 1 marks a read in progress; moving the protocol has to set it back to 0, or meter A
    // would look busy for good.
    EXPECT_EQ(meterA->Status(), 1);

    protocol.SetMeter(meterB);
    EXPECT_EQ(meterA->Status(), 0);
    EXPECT_EQ(protocol.Meter(), meterB);
    // The period changes from 5000 to 10000 ms with the meter, but the timer does not run until
    // the next command.
    EXPECT_EQ(protocol.TimeoutTimer()->PeriodMilliseconds(), 10000);
    EXPECT_FALSE(protocol.TimeoutTimer()->IsActive());
    // No bytes from meter A may be left in front of meter B's reply.
    EXPECT_TRUE(protocol.BufferString().isEmpty());

    const Outcome outcome = Read(protocol);
    ASSERT_EQ(outcome.Successes.size(), 1);
    EXPECT_TRUE(outcome.ErrorKinds.isEmpty());
    test::ExpectReadingMatches(*outcome.Successes.front().front(), *Simulator.FindMeter(second.Number), false);
    // Meter A's reply has gone out by now and reached nobody.
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return Simulator.FindMeter(first.Number)->RepliesSent() > 0; }));
    // Allows another 500 ms after meter A's reply was sent, time for it to arrive and do harm if
    // it were still listened to. The one ending expected is meter B's success.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return endings > 1; }, 500));
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(meterA->Status(), 0);
    EXPECT_EQ(meterB->Status(), 0);
}

TEST_F(EndToEndTest, ShortReplyThenSilenceTimesOutAfterFiveSecondsOnSerial)
{
    const auto& config = kMeters[0];
    SimulatedFault shortReply;
    shortReply.Replies = 1;
    // One byte less than the 255 of a full v.2 reply. The protocol cannot accept it and goes on
    // waiting, so the time-out ends the read and the meter goes back to idle.
    shortReply.ShortReply = 254;
    Simulator.FindMeter(config.Number)->SetFault(shortReply);
    const auto meter = MeterFor(config, false);
    ReadRegularDataProtocol protocol(meter, nullptr);
    EXPECT_EQ(protocol.TimeoutTimer()->PeriodMilliseconds(), 5000);
    const Outcome outcome = Read(protocol);
    ASSERT_EQ(outcome.ErrorKinds.size(), 1);
    EXPECT_EQ(outcome.ErrorKinds.front(), CommunicationProtocol::Timeout);
    EXPECT_EQ(meter->Status(), 0);
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(CommunicationProtocol::Timeout, meter.get()),
              QStringLiteral("No Response - Check RS485 Connections and Meter Number"));
}

TEST_F(EndToEndTest, RefusedConnectionIsASocketError)
{
    QTcpServer closed;
    // Listening without a port number lets the system choose a free one. The port is read before
    // close(), after which it would be 0, and a connection to it is then refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 unused = closed.serverPort();
    closed.close();
    const auto& config = kMeters[0];  // v.2
    // Created directly and not through MeterFor, as it must point to the closed port instead of
    // the simulator.
    const auto meter = meters::RemoteMeterV2::Create(QStringLiteral("Remote"), config.Number,
                                                     test::ModelOf(config), QStringLiteral("127.0.0.1"), unused, 60);
    ReadRegularDataProtocol protocol(meter, nullptr);
    // A v.2 meter gets 10000 ms here but 5000 ms on the pseudo-terminal, so the transport sets the
    // period and not the generation.
    EXPECT_EQ(protocol.TimeoutTimer()->PeriodMilliseconds(), 10000);
    const Outcome outcome = Read(protocol);
    ASSERT_EQ(outcome.ErrorKinds.size(), 1);
    EXPECT_EQ(outcome.ErrorKinds.front(), CommunicationProtocol::SocketError);
    // A TCP socket's error carries the socket's own number and message.
    EXPECT_EQ(outcome.ErrorNumbers.front(), qint64(QAbstractSocket::ConnectionRefusedError));
    EXPECT_EQ(outcome.ErrorMessages.front(), QStringLiteral("Connection refused"));
    // The text for the user depends on the error kind and the meter; the socket's own message
    // travels separately in the signal.
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(CommunicationProtocol::SocketError, meter.get()),
              QStringLiteral("Bad Connection to Tessio"));
}

}  // namespace
}  // namespace lumo::protocol
