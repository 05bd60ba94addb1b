#include "SimulatorFixture.h"

#include "ProtocolTestSupport.h"
#include "meters/LocalMeter.h"
#include "meters/MeterProtocol.h"
#include "meters/RemoteMeter.h"
#include "protocol/ProtocolFactory.h"
#include "support/TestEnvironment.h"

namespace lumo::protocol::test {

void SimulatorFixture::SetUp()
{
    MeterDatabaseFixture::SetUp();
    ProtocolFactory::InstallDefault();
    for (const auto& config : mMeters)
        Simulator.AddMeter(config);
    Port = Simulator.StartTcp();
    Pty = Simulator.StartPseudoTerminal();
    ASSERT_NE(Port, 0);
    ASSERT_FALSE(Pty.isEmpty());
}

void SimulatorFixture::TearDown()
{
    meters::MeterProtocolFactory::Install(nullptr);
    MeterDatabaseFixture::TearDown();
}

std::shared_ptr<meters::Meter> SimulatorFixture::MeterFor(const simulator::SimulatedMeter::Config& config,
                                                          bool overTcp) const
{
    const qint64 model = ModelOf(config);
    if (overTcp) {
        if (config.Generation == 2)
            return meters::RemoteMeterV2::Create(QStringLiteral("Remote"), config.Number, model,
                                                 QStringLiteral("127.0.0.1"), Port, 60);
        return meters::RemoteMeterV3::Create(QStringLiteral("Remote"), config.Number, model,
                                             QStringLiteral("127.0.0.1"), Port, 60);
    }
    if (config.Generation == 2)
        return meters::LocalMeterV2::Create(QStringLiteral("Local"), config.Number, model, Pty, 60);
    return meters::LocalMeterV3::Create(QStringLiteral("Local"), config.Number, model, Pty, 60);
}

QList<QByteArray> SimulatorFixture::FramesOnceCome(qsizetype from, qsizetype count)
{
    lumo::test::WaitUntil([&] { return Simulator.ReceivedFrames().size() >= from + count; });
    return Simulator.ReceivedFrames().mid(from);
}

QList<QByteArray> SimulatorFixture::FramesSince(qsizetype from, qsizetype atLeast)
{
    lumo::test::WaitUntil([&] { return Simulator.ReceivedFrames().size() >= from + atLeast; });
    // A frame that should not come: a short wait, which a busy machine can only make pass.
    const qsizetype seen = Simulator.ReceivedFrames().size();
    lumo::test::StaysFalse([&] { return Simulator.ReceivedFrames().size() > seen; }, 150);
    return Simulator.ReceivedFrames().mid(from);
}

} // namespace lumo::protocol::test
