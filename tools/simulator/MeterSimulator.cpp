#include "simulator/MeterSimulator.h"

#include "simulator/SimulatorWorker.h"

#include "platform/CallEvent.h"

#include <QThread>

#include <functional>
#include <future>
#include <type_traits>

namespace lumo::simulator {

namespace {

// Runs `work` on the runner's thread and waits for its end; the answer comes back through a
// promise, which orders the two threads for ThreadSanitizer too.
template <class Work>
auto OnWorker(QObject* runner, Work work) -> decltype(work())
{
    using Result = decltype(work());
    std::promise<Result> done;
    platform::CallEvent::Post(runner, [&done, &work] {
        if constexpr (std::is_void_v<Result>) {
            work();
            done.set_value();
        } else {
            done.set_value(work());
        }
    });
    return done.get_future().get();
}

} // namespace

MeterSimulator::MeterSimulator()
{
    mThread = new QThread;
    mThread->setObjectName(QStringLiteral("meter simulator"));
    mWorker = new SimulatorWorker(this);
    mWorker->moveToThread(mThread);
    mRunner = new platform::CallReceiver;
    mRunner->moveToThread(mThread);
    // Waits until the thread runs (its event dispatcher made), before anything is posted to it.
    std::promise<void> running;
    QObject::connect(mThread, &QThread::started, mThread, [&running] { running.set_value(); },
                     Qt::DirectConnection);
    mThread->start();
    running.get_future().get();
    QObject::disconnect(mThread, &QThread::started, mThread, nullptr);
}

MeterSimulator::~MeterSimulator()
{
    Stop();
    // The last call to the thread lets go of the worker and ends the thread's event loop from there.
    // Every post wakes the thread through its event dispatcher's wake-up descriptor, which the
    // thread closes as it finishes; Qt orders a post and that close only under its own locks,
    // which ThreadSanitizer does not see. So the call waits until the post has returned here.
    std::promise<void> posted;
    const std::shared_future<void> postReturned = posted.get_future().share();
    platform::CallEvent::Post(mRunner, [worker = mWorker, postReturned] {
        delete worker;
        postReturned.wait();
        QThread::currentThread()->quit();
    });
    posted.set_value();
    mThread->wait();
    delete mRunner;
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
    return OnWorker(mRunner, [this] { return mWorker->OpenPseudoTerminal(); });
}

quint16 MeterSimulator::StartTcp(quint16 port)
{
    return OnWorker(mRunner, [this, port] { return mWorker->Listen(port); });
}

void MeterSimulator::Stop()
{
    OnWorker(mRunner, [this] { mWorker->CloseAll(); });
}

QList<QByteArray> MeterSimulator::ReceivedFrames() const
{
    std::lock_guard lock(mMutex);
    // A list of its own: one sharing the recorded list's storage would have the simulator's next
    // append reallocate it under a copy the caller may be letting go of on its own thread.
    return QList<QByteArray>(mFrames.cbegin(), mFrames.cend());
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

int MeterSimulator::TcpConnectionsEnded() const
{
    std::lock_guard lock(mMutex);
    return mConnectionsEnded;
}

void MeterSimulator::CountConnectionEnded()
{
    std::lock_guard lock(mMutex);
    ++mConnectionsEnded;
}

}  // namespace lumo::simulator
