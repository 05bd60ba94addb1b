#include "platform/MainThread.h"

#include "platform/CallEvent.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace lumo::platform::MainThread {

namespace {

// The main thread's receiver of the calls posted to it. Made once, on the first post; it lives
// as long as the process, as the calls it runs may come in to the very end.
QObject* Receiver(QCoreApplication& application)
{
    static QObject* receiver = [&application] {
        auto* made = new CallReceiver;
        made->moveToThread(application.thread());
        return made;
    }();
    return receiver;
}

}  // namespace

bool IsCurrent()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void Post(std::function<void()> work, QObject* context)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !work)
        return;
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    CallEvent::Post(Receiver(*application), [work = std::move(work), guard, guarded] {
        if (guarded && !guard)
            return;
        work();
    });
}

void Run(std::function<void()> work, QObject* context)
{
    if (!work)
        return;
    if (!QCoreApplication::instance() || IsCurrent()) {
        work();
        return;
    }
    Post(std::move(work), context);
}

}  // namespace lumo::platform::MainThread
