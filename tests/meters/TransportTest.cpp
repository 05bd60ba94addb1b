#include "FakeMeterProtocols.h"
#include "PseudoTerminal.h"

#include "meters/LocalMeter.h"
#include "meters/LumoSerial.h"
#include "meters/MeterModule.h"
#include "meters/RemoteMeter.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>


using namespace lumo;
using namespace lumo::meters;
using namespace lumo::meters::test;

namespace {

TEST(LumoSerialPort, NumbersSettingsAndPseudoTerminalTolerance)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.Path.isEmpty());
    EXPECT_TRUE(LumoSerial::IsPseudoTerminal(pty.Path));
    EXPECT_FALSE(LumoSerial::IsPseudoTerminal("/dev/null"));

    LumoSerial first;
    LumoSerial second;
    EXPECT_EQ(second.IDNumber(), first.IDNumber() + 1);

    // The serial layer asks for 1200 bit/s 7-E-1 on every port; the pseudo-terminal refuses the
    // data bits and the parity, which is noted and tolerated.
    first.SetPortName(pty.Path);
    first.SetupSerialPort(2, 2, 0, 2);
    ASSERT_TRUE(first.Open());
    EXPECT_EQ(first.RequestedSettings(), (LumoSerial::Settings{2, 2, 0, 2}));
    for (const QString& refused : first.RefusedSettings())
        EXPECT_TRUE(refused == "data bits" || refused == "parity") << refused.toStdString();
    EXPECT_TRUE(first.Open());  // an open port stays open
    EXPECT_DOUBLE_EQ(first.SecondsPerCharacter(), 10.0 / 1200);

    LumoSerial absent;
    absent.SetPortName("/dev/does-not-exist-lumo");
    EXPECT_FALSE(absent.Open());
    LumoSerial unbound;
    EXPECT_FALSE(unbound.Open());
}

TEST(LumoSerialPort, WritePacingHoldsBackAndDiscards)
{
    PseudoTerminal pty;
    LumoSerial port;
    port.SetPortName(pty.Path);
    port.SetupSerialPort(2, 2, 0, 2);  // 8.33 ms a byte
    ASSERT_TRUE(port.Open());
    int notices = 0;
    QObject::connect(&port, &MeterConnection::DataAvailable, &port, [&] { ++notices; });

    // Bytes of an earlier exchange are thrown away by the next write.
    pty.WriteToHost("stale");
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return port.BytesAvailable() > 0; }));
    notices = 0;
    // Three seconds of line time: the reply below comes within it however busy the computer is.
    const QByteArray frame(360, 'A');
    port.Write(frame);
    EXPECT_TRUE(port.IsWriting());
    EXPECT_EQ(port.BytesAvailable(), 0);
    EXPECT_EQ(pty.ReadFromHost(360), frame);
    pty.WriteToHost("reply");  // arrives while the port is still "writing"
    // Nothing is told until the line time has run out.
    bool toldWhileWriting = false;
    ASSERT_TRUE(lumo::test::WaitUntil([&] {
        toldWhileWriting = toldWhileWriting || (notices > 0 && port.IsWriting());
        return !port.IsWriting();
    }));
    EXPECT_FALSE(toldWhileWriting);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return notices > 0; }));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(MeterModule::ReadAll(&port), QByteArray("reply"));

    port.Write(QByteArray());
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return !port.IsWriting(); }));
}

TEST(LocalMeterConnection, ConversationOverPseudoTerminal)
{
    PseudoTerminal pty;
    ScopedFakeFactory factory;
    factory->Request = "\x01R1\x02(00)\x03";
    auto meter = LocalMeterV2::Create("Shed", 4711, 2, pty.Path, -1);
    EXPECT_EQ(meter->SerialPort(), pty.Path);
    LumoSerial* before = meter->CurrentPort();
    EXPECT_EQ(before->RequestedSettings(), (LumoSerial::Settings{2, 2, 0, 2}));

    meter->ReadMeter();
    auto protocol = factory->Last();
    EXPECT_EQ(pty.ReadFromHost(int(factory->Request.size())), factory->Request);
    EXPECT_TRUE(meter->IsSocketConnected());
    pty.WriteToHost("ANSWER");
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return protocol->Reply == "ANSWER"; }));
    protocol->Deliver({});
    EXPECT_EQ(meter->Status(), MeterModule::StatusIdle);
    // A fresh, configured port object for the next conversation.
    LumoSerial* after = meter->CurrentPort();
    EXPECT_NE(after, before);
    EXPECT_GT(after->IDNumber(), before->IDNumber());
    EXPECT_FALSE(after->IsOpen());
    EXPECT_EQ(after->RequestedSettings(), (LumoSerial::Settings{2, 2, 0, 2}));

    // A port that cannot open: nothing written, no stop frame asked to flush, a fresh port next.
    auto gone = LocalMeterV3::Create("Gone", 4712, 11, "/dev/does-not-exist-lumo", -1);
    EXPECT_TRUE(gone->SerialPort().isEmpty());
    gone->ReadMeter();
    EXPECT_FALSE(gone->IsSocketConnected());
    LumoSerial* failedPort = gone->CurrentPort();
    factory->Last()->Fail(1);
    EXPECT_NE(gone->CurrentPort(), failedPort);
    EXPECT_EQ(gone->CurrentPort()->RequestedSettings(), (LumoSerial::Settings{8, 2, 0, 2}));
}

TEST(RemoteMeterConnection, WriteWhileConnectingIsSentOnceConnected)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ScopedFakeFactory factory;
    factory->Request = "REQUEST-A";
    auto meter = RemoteMeterV3::Create("Barn", 99, 11, "127.0.0.1", server.serverPort(), -1);
    EXPECT_EQ(meter->Address(), "127.0.0.1");
    EXPECT_EQ(meter->Port(), server.serverPort());

    for (int conversation = 0; conversation < 2; ++conversation) {
        meter->ReadMeter();  // writes at once, while the connection is still being made
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return server.hasPendingConnections(); }));
        QTcpSocket* peer = server.nextPendingConnection();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return peer->bytesAvailable() >= 9; }));
        EXPECT_EQ(peer->readAll(), QByteArray("REQUEST-A"));
        peer->write("REPLY");
        auto protocol = factory->Last();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return protocol->Reply == "REPLY"; }));
        // What is written just before the close (the stop frame) still reaches the server.
        meter->SocketWritable()->Write("STOP");
        protocol->Deliver({});
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return peer->bytesAvailable() >= 4; }));
        EXPECT_EQ(peer->readAll(), QByteArray("STOP"));
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return peer->state() != QAbstractSocket::ConnectedState; }));
        delete peer;
    }

    // A refused connection reaches the protocol as a connection error.
    const quint16 closedPort = server.serverPort();
    server.close();
    auto refused = RemoteMeterV2::Create("Off", 98, 1, "127.0.0.1", closedPort, -1);
    refused->ReadMeter();
    auto protocol = factory->Last();
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return !protocol->ConnectionErrors.empty(); }));
}

}  // namespace
