#include "simulator/MeterSimulator.h"

#include "simulator/SimulatorWorker.h"

#include <QThread>

namespace lumo::simulator {

MeterSimulator::MeterSimulator()
{
    mThread = new QThread;
    mThread->setObjectName(QStringLiteral("meter simulator"));
    mWorker = new SimulatorWorker(this);
    mWorker->moveToThread(mThread);
    mThread->start();
}

MeterSimulator::~MeterSimulator()
{
    Stop();
    QMetaObject::invokeMethod(mWorker, [worker = mWorker] { delete worker; },
                              Qt::BlockingQueuedConnection);
    mThread->quit();
    mThread->wait();
    delete mThread;
}

QStringList MeterSimulator::DefaultMeters()
{
    return {QStringLiteral("v2:1:000000012345:00000000"), QStringLiteral("v3:000010012345"),
            QStringLiteral("v4:000350012345"), QStringLiteral("v5:000550012345")};
}

std::shared_ptr<SimulatedMeter> MeterSimulator::AddMeter(const SimulatedMeter::Config& config)
{
    auto meter = std::make_shared<SimulatedMeter>(config);
    std::lock_guard lock(mMutex);
    mMeters.push_back(meter);
    return meter;
}

std::shared_ptr<SimulatedMeter> MeterSimulator::FindMeter(qint64 number) const
{
    std::lock_guard lock(mMutex);
    for (const auto& meter : mMeters)
        if (meter->Settings().Number == number)
            return meter;
    // Every meter answers the wildcard address: on the simulator's line, the first one added.
    if (number == WildcardNumber && !mMeters.empty())
        return mMeters.front();
    return nullptr;
}

std::vector<std::shared_ptr<SimulatedMeter>> MeterSimulator::Meters() const
{
    std::lock_guard lock(mMutex);
    return mMeters;
}

std::shared_ptr<SimulatedZTower> MeterSimulator::AddZTower(const SimulatedZTower::Config& config)
{
    auto device = std::make_shared<SimulatedZTower>(config);
    std::lock_guard lock(mMutex);
    mZTowers.push_back(device);
    return device;
}

std::shared_ptr<SimulatedZTower> MeterSimulator::FindZTower(quint64 serial) const
{
    std::lock_guard lock(mMutex);
    for (const auto& device : mZTowers)
        if (device->Serial() == serial)
            return device;
    return nullptr;
}

QString MeterSimulator::StartPseudoTerminal()
{
    QString path;
    QMetaObject::invokeMethod(mWorker, [&] { path = mWorker->OpenPseudoTerminal(); },
                              Qt::BlockingQueuedConnection);
    return path;
}

quint16 MeterSimulator::StartTcp(quint16 port)
{
    quint16 listening = 0;
    QMetaObject::invokeMethod(mWorker, [&] { listening = mWorker->Listen(port); },
                              Qt::BlockingQueuedConnection);
    return listening;
}

void MeterSimulator::Stop()
{
    QMetaObject::invokeMethod(mWorker, [this] { mWorker->CloseAll(); }, Qt::BlockingQueuedConnection);
}

QList<QByteArray> MeterSimulator::ReceivedFrames() const
{
    std::lock_guard lock(mMutex);
    return mFrames;
}

int MeterSimulator::TcpConnections() const
{
    std::lock_guard lock(mMutex);
    return mConnections;
}

void MeterSimulator::RecordFrame(const QByteArray& frame)
{
    std::lock_guard lock(mMutex);
    mFrames.append(frame);
    if (mFrames.size() > 10000)
        mFrames.removeFirst();
}

void MeterSimulator::CountConnection()
{
    std::lock_guard lock(mMutex);
    ++mConnections;
}

}  // namespace lumo::simulator
