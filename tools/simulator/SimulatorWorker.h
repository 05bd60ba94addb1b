#pragma once

#include "simulator/SimulatedMeter.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
class QTcpServer;

namespace lumo::simulator {

class MeterSimulator;

// The simulator's I/O: lives on the simulator's own thread. Internal to MeterSimulator.
class SimulatorWorker final : public QObject {
    Q_OBJECT
public:
    explicit SimulatorWorker(MeterSimulator* owner);
    ~SimulatorWorker() override;

    QString OpenPseudoTerminal();
    quint16 Listen(quint16 port);
    void CloseAll();

    // One line's request bytes: answers every complete frame in them.
    void Feed(int lineId, const QByteArray& bytes);

private:
    struct Line {
        std::function<void(const QByteArray&)> Write;
        QByteArray Input;
        std::shared_ptr<SimulatedMeter> Selected;
        bool Authorized = false;
    };

    int AddLine(std::function<void(const QByteArray&)> write);
    void Send(int lineId, const QByteArray& bytes, int delayMs, int chunkSize, int gapMs);
    // Filler bytes on the line, 1 KiB at a time, until it goes or `left` bytes have gone.
    void SendEndless(int lineId, int left);
    void Reply(int lineId, Line& line, const QByteArray& frame);
    void HandleStart(int lineId, Line& line, const QByteArray& frame);
    void HandleSohFrame(int lineId, Line& line, const QByteArray& frame);
    void HandleZTowerFrame(int lineId, const QByteArray& frame);

    MeterSimulator* mOwner;
    std::map<int, Line> mLines;
    int mNextLine = 1;
    int mMasterFd = -1;
    int mSlaveFd = -1;
    QString mPtyPath;
    QSocketNotifier* mNotifier = nullptr;  // child
    QTcpServer* mServer = nullptr;         // child
};

}  // namespace lumo::simulator
