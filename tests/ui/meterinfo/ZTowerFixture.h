#pragma once

// The zTower panels' fixture: a real application database (MeterInfoFixture), the protocol
// factory with the zTower frames, and the simulated zTower on a real pseudo-terminal, with the
// requests it received for checking the command order.
#include "MeterInfoFixture.h"

#include "protocol/ProtocolFactory.h"
#include "simulator/MeterSimulator.h"
#include "ui/meterinfo/ZTowerPanel.h"
#include "ztower/LocalMeterZTower.h"

#include "support/SavedMeters.h"
#include <QTimer>

namespace lumo::ui::meterinfo::test {

constexpr quint64 kSerial = 600000000123ULL;
constexpr quint32 kPassword = 31337;

class ZTowerPanels : public MeterInfoFixture {
protected:
    void SetUp() override
    {
        MeterInfoFixture::SetUp();
        protocol::ProtocolFactory::InstallDefault();
        ztower::InstallZTowerServices();
        Device = Simulator.AddZTower({kSerial, kPassword});
        simulator::ZTowerState state = Device->State();
        state.Analog = {0, 2048, 4095, 1000, 10, 20, 30, 40};
        state.DoutLevel = {1, 0, 1, 0};
        Device->SetState(state);
        Pty = Simulator.StartPseudoTerminal();
        ASSERT_FALSE(Pty.isEmpty());
    }
    void TearDown() override
    {
        MeterInfoFixture::TearDown();
        meters::MeterProtocolFactory::Install(nullptr);
    }
    std::shared_ptr<ztower::LocalMeterZTower> Stored(const QString& substitutions = {})
    {
        auto meter = ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), qint64(kSerial), 14, Pty, 8, substitutions, 60);
        meter->SetPassword(kPassword);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        return meter;
    }
    // A window on a stored zTower meter (the way in of an older database's row), done with its
    // own read of the device.
    WindowMeterInfo* Open(const std::shared_ptr<ztower::LocalMeterZTower>& meter)
    {
        WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
        EXPECT_TRUE(WaitIdle(window));
        return window;
    }
    static bool WaitIdle(WindowMeterInfo* window)
    {
        // The window's own deferred switch to its first panel counts as part of its work.
        return lumo::test::WaitUntil(
            [window] { return !window->UserInterface_IsUIProcessing() && !window->PanelSwitchTimer->isActive(); });
    }
    // Shows a zTower panel and runs its start-up, as its toolbar item does; waits for the chain.
    static void Choose(WindowMeterInfo* window, ZTowerPanel* panel)
    {
        window->UserInterface_ShowContainerControl(panel);
        panel->Startup();
        EXPECT_TRUE(WaitIdle(window));
    }
    int Mark() const { return int(Simulator.ReceivedFrames().size()); }
    // The opcodes of the zTower requests received since `mark`, in order.
    QList<int> OpcodesSince(int mark) const
    {
        QList<int> opcodes;
        const QList<QByteArray> frames = Simulator.ReceivedFrames();
        for (int i = mark; i < frames.size(); ++i)
            if (frames[i].size() > 7 && frames[i][0] == '\x43')
                opcodes << static_cast<quint8>(frames[i][6]);
        return opcodes;
    }
    // The body of the request frame at `index` since `mark`.
    QByteArray BodySince(int mark, int index) const
    {
        const QByteArray frame = Simulator.ReceivedFrames().at(mark + index);
        return frame.mid(8, static_cast<quint8>(frame[7]));
    }
    void Fault(bool silent, bool badCheck)
    {
        simulator::SimulatedFault fault;
        fault.Replies = 1;
        fault.Silent = silent;
        fault.BadCheck = badCheck;
        Device->SetFault(fault);
    }
    static void SaveRender(QWidget* panel, const QString& name)
    {
        const QByteArray folder = qgetenv("LUMO_RENDER_DIR");
        if (!folder.isEmpty())
            panel->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    simulator::MeterSimulator Simulator;
    std::shared_ptr<simulator::SimulatedZTower> Device;
    QString Pty;
};

template <typename Panel>
Panel* As(MeterInfoContainer* panel)
{
    auto* typed = dynamic_cast<Panel*>(panel);
    EXPECT_TRUE(typed);
    return typed;
}

}  // namespace lumo::ui::meterinfo::test
