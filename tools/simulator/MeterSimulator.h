#pragma once

#include "simulator/SimulatedMeter.h"
#include "simulator/SimulatedZTower.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace lumo::simulator {

class SimulatorWorker;

// Simulated Vantrel meters on a pseudo-terminal (like a USB serial adapter) and on a TCP port of
// 127.0.0.1 (like a Tessio serial server); every line reaches every meter, and a meter answers
// only frames with its own number, as meters on one RS-485 line do.
//
// It answers start frames with its 255-byte reply (v.4/v.5: request A and request B), password
// frames and write frames with ACK (0x06) or NAK (0x15) (a write only after an accepted password,
// to a register its generation has, with a value of the register's width), the register reads
// 0070, 0071, 00B0 (v.3 and later), 0011 and 0012 with their 255-byte replies built from what
// was written, and ends a conversation on the stop frame. Line settings (speed, data bits, parity) do not matter to it. Its I/O runs on a thread
// of its own; every public operation may be called from any thread. It stops when destroyed.
class MeterSimulator {
public:
    MeterSimulator();
    ~MeterSimulator();
    MeterSimulator(const MeterSimulator&) = delete;
    MeterSimulator& operator=(const MeterSimulator&) = delete;

    // The meters the simulator program plays when none is given ("v2:<model>:<number>:<password>",
    // "v3:<number>"...): one of each generation, each number fitting its model's number templates.
    static QStringList DefaultMeters();

    std::shared_ptr<SimulatedMeter> AddMeter(const SimulatedMeter::Config& config);
    // The meter of that number; the wildcard number finds the first meter added.
    static constexpr qint64 WildcardNumber = 999999999999;
    std::shared_ptr<SimulatedMeter> FindMeter(qint64 number) const;
    std::vector<std::shared_ptr<SimulatedMeter>> Meters() const;
    // zTower devices share the lines with the meters; each answers the frames with its serial.
    std::shared_ptr<SimulatedZTower> AddZTower(const SimulatedZTower::Config& config);
    std::shared_ptr<SimulatedZTower> FindZTower(quint64 serial) const;

    // Opens a pseudo-terminal and returns the path of its device end (e.g. /dev/pts/7); empty on
    // failure. A second call returns the same path.
    QString StartPseudoTerminal();
    // Listens on 127.0.0.1 (port 0: one chosen now) and returns the port; 0 on failure.
    quint16 StartTcp(quint16 port = 0);
    void Stop();

    // Every request frame received, in order (any line).
    QList<QByteArray> ReceivedFrames() const;
    // Number of TCP connections accepted so far.
    int TcpConnections() const;
    // Number of them that the other side has ended, every frame of each received.
    int TcpConnectionsEnded() const;

private:
    friend class SimulatorWorker;
    void RecordFrame(const QByteArray& frame);
    void CountConnection();
    void CountConnectionEnded();

    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<SimulatedMeter>> mMeters;
    std::vector<std::shared_ptr<SimulatedZTower>> mZTowers;
    QList<QByteArray> mFrames;
    int mConnections = 0;
    int mConnectionsEnded = 0;
    QThread* mThread = nullptr;
    SimulatorWorker* mWorker = nullptr;  // lives on mThread
    QObject* mRunner = nullptr;          // lives on mThread: runs the calls made there
};

}  // namespace lumo::simulator
