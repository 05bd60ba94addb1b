#pragma once

#include "meters/MeterDatabaseFixture.h"
#include "simulator/MeterSimulator.h"

#include <QList>

#include <memory>
#include <span>

namespace lumo::meters {
class Meter;
}

namespace lumo::protocol::test {

// A real meter database, the program's protocol factory, and the meter simulator holding
// `meters`, listening on 127.0.0.1 TCP and on a pseudo-terminal.
class SimulatorFixture : public meters::test::MeterDatabaseFixture {
protected:
    explicit SimulatorFixture(std::span<const simulator::SimulatedMeter::Config> meters) : mMeters(meters) {}

    void SetUp() override;
    void TearDown() override;

    // A meter of the program for a simulated one: "Remote" over TCP, else "Local" on the
    // pseudo-terminal (not saved, no connection yet).
    std::shared_ptr<meters::Meter> MeterFor(const simulator::SimulatedMeter::Config& config,
                                            bool overTcp) const;
    // The frames received from `from` on, once `atLeast` of them have come (a loaded machine may
    // be slow to hand the last frames of a conversation to the simulator) and no other followed
    // for a moment.
    QList<QByteArray> FramesSince(qsizetype from, qsizetype atLeast = 0);
    // The frames from `from` on, once `count` have come, without waiting for more: for exchanges
    // that follow one another, where one more would show before the next one's mark or among its
    // frames.
    QList<QByteArray> FramesOnceCome(qsizetype from, qsizetype count);

    simulator::MeterSimulator Simulator;
    quint16 Port = 0;
    QString Pty;

private:
    std::span<const simulator::SimulatedMeter::Config> mMeters;
};

} // namespace lumo::protocol::test
