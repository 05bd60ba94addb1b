#pragma once

// A simulated v.4 meter that the program reaches over a real TCP connection and a real
// pseudo-terminal, the meter settings window opened on it, and the frames the simulator received.
#include "MeterInfoFixture.h"

#include "meters/Meter.h"
#include "protocol/ProtocolFactory.h"
#include "protocol/ProtocolTestSupport.h"
#include "simulator/MeterSimulator.h"

#include "support/SavedMeters.h"

#include <QTimer>

namespace lumo::ui::meterinfo::test {

class SimulatedMeterFixture : public MeterInfoFixture {
public:
    // A v.4 register write as the meter receives it: W1, STX, the register, "(value)", ETX, sealed.
    static QByteArray Write(const char* reg, const QByteArray& value)
    {
        return protocol::test::Sealed(4, QByteArray("W1\x02") + reg + "(" + value + ")\x03");
    }

protected:
    SimulatedMeterFixture(QString name, qint64 number, qint64 password)
        : mName(std::move(name)), mNumber(number), mPassword(password)
    {
    }
    void SetUp() override
    {
        MeterInfoFixture::SetUp();
        protocol::ProtocolFactory::InstallDefault();
        Device = Simulator.AddMeter({4, 0, mNumber, mPassword});
        Port = Simulator.StartTcp();
        Pty = Simulator.StartPseudoTerminal();
        ASSERT_NE(Port, 0);
        ASSERT_FALSE(Pty.isEmpty());
    }
    void TearDown() override
    {
        MeterInfoFixture::TearDown();
        meters::MeterProtocolFactory::Install(nullptr);
    }
    // The program's meter for the simulated one (model 12, a v.4), stored, with a password on record.
    std::shared_ptr<meters::Meter> Stored(bool overTcp, qint64 password)
    {
        std::shared_ptr<meters::Meter> meter;
        if (overTcp)
            meter = meters::RemoteMeterV3::Create(mName, mNumber, 12, QStringLiteral("127.0.0.1"), Port, 60);
        else
            meter = meters::LocalMeterV3::Create(mName, mNumber, 12, Pty, 60);
        meter->SetPassword(password);
        EXPECT_TRUE(
            lumo::test::RemoveMeterAndWait(*Manager, mNumber)); // one stored before, of the same number
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        return meter;
    }
    bool WaitIdle()
    {
        return lumo::test::WaitUntil(
            [this] { return !Window->UserInterface_IsUIProcessing() && !Window->PanelSwitchTimer->isActive(); });
    }
    // The count of frames received once the last exchange's frames have all come (its stop frame
    // may still be in flight when its result is shown).
    qsizetype SettledMark()
    {
        protocol::test::WaitUntilConversationsEnded(Simulator);
        return Simulator.ReceivedFrames().size();
    }
    // The frames since `mark` (none of an exchange before it that came late). Those of an exchange
    // that has been answered are all there; one that should not come is waited for a moment,
    // which a busy machine can only make pass.
    QList<QByteArray> FramesSince(qsizetype mark)
    {
        const qsizetype seen = Simulator.ReceivedFrames().size();
        lumo::test::StaysFalse([&] { return Simulator.ReceivedFrames().size() > seen; }, 150);
        return protocol::test::WithoutLateStops(Simulator.ReceivedFrames().mid(mark));
    }
    simulator::MeterSimulator Simulator;
    std::shared_ptr<simulator::SimulatedMeter> Device;
    quint16 Port = 0;
    QString Pty;
    WindowMeterInfo* Window = nullptr;

private:
    QString mName;
    qint64 mNumber;
    qint64 mPassword;
};

}  // namespace lumo::ui::meterinfo::test
