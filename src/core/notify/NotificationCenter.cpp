/*
 * Routes notifications to registered receivers by name. A post on the main thread goes straight to
 * Dispatch; one from another thread enters mQueue, and the first such post arms the timer whose
 * action drains the queue. mInvokers has no lock because only the main thread touches it, while
 * mQueueMutex guards the queue and its armed flag.
 */
#include "core/notify/NotificationCenter.h"

#include "core/notify/NotificationReceiver.h"
#include "core/notify/Notifications.h"
#include "core/util/Application.h"
#include "platform/CallEvent.h"

#include <QCoreApplication>

namespace lumo::core {

namespace {
bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
}  // namespace

NotificationCenter::NotificationCenter() : mQueueRunner(this), mArmer(new platform::CallReceiver)
{
    mArmer->setParent(this);  // moves with the centre to the main thread
    mQueueRunner.setSingleShot(true);
    mQueueRunner.setInterval(1);
    connect(&mQueueRunner, &QTimer::timeout, this, &NotificationCenter::QueueRunnerAction);
}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::AddReceiver(NotificationReceiver* receiver, const QString& name)
{
    NotificationInvoker invoker(receiver, name);
    CleanupInvokers();
    mInvokers.push_back(invoker);
}

void NotificationCenter::RemoveReceiver(NotificationReceiver* receiver)
{
    // Walks backwards so that erasing an entry shifts only those already examined.
    for (qsizetype i = qsizetype(mInvokers.size()) - 1; i >= 0; --i) {
        const NotificationInvoker& invoker = mInvokers[size_t(i)];
        if (!invoker.Valid() || invoker.Is(receiver))
            mInvokers.erase(mInvokers.begin() + i);
    }
}

void NotificationCenter::RemoveMessageFromReceiver(NotificationReceiver* receiver, const QString& name)
{
    for (qsizetype i = qsizetype(mInvokers.size()) - 1; i >= 0; --i) {
        const NotificationInvoker& invoker = mInvokers[size_t(i)];
        if (!invoker.Valid() || (invoker.Is(receiver) && SameName(invoker.Message(), name)))
            mInvokers.erase(mInvokers.begin() + i);
    }
}

void NotificationCenter::Post(const NotificationPtr& notification)
{
    if (!App() || !notification)
        return;
    if (!IsMainThread()) {
        std::lock_guard lock(mQueueMutex);
        mQueue.push_back(notification);
        // Only the first post into an idle queue arms the timer; later ones are picked up by the
        // same run.
        if (!mArmed) {
            mArmed = true;
            // The timer belongs to the main thread: arm it there.
            platform::CallEvent::Post(mArmer, [this] { mQueueRunner.start(); });
        }
        return;
    }
    CleanupInvokers();
    Dispatch(*notification);
}

void NotificationCenter::Post(const QString& name)
{
    Post(Notifications::Make(name, nullptr));
}

void NotificationCenter::Post(const QString& name, const QVariantList& data)
{
    Post(Notifications::Make(name, std::make_shared<QVariantList>(data)));
}

void NotificationCenter::CleanupInvokers()
{
    for (qsizetype i = qsizetype(mInvokers.size()) - 1; i >= 0; --i)
        if (!mInvokers[size_t(i)].Valid())
            mInvokers.erase(mInvokers.begin() + i);
}

void NotificationCenter::Dispatch(const Notification& notification)
{
    // Walks the live list by position, reading its length afresh at every step, so that a
    // registration added by a receiver during the walk is reached too.
    for (size_t position = 0; position < mInvokers.size(); ++position) {
        // A copy, not a reference: Notify may add a registration, and the vector's growth would
        // leave a reference dangling.
        const NotificationInvoker invoker = mInvokers[position];
        if (!SameName(invoker.Message(), notification.Name()))
            continue;
        NotificationReceiver* receiver = invoker.Receiver();
        if (!receiver)
            continue;
        // Caught for each receiver, so that one failure does not end the walk for the rest.
        try {
            receiver->Notify(notification);
        } catch (...) {
            HandleFailure(std::current_exception());
        }
    }
}

void NotificationCenter::QueueRunnerAction()
{
    CleanupInvokers();
    // The lock is held only to fetch an entry, never during Dispatch, because a receiver may wait
    // for a thread that is itself posting. Posts that arrive meanwhile are appended and delivered
    // in this same run. mArmed stays true until the queue is found exhausted, so they do not arm
    // the timer again.
    for (size_t position = 0;; ++position) {
        NotificationPtr next;
        {
            std::lock_guard lock(mQueueMutex);
            if (position >= mQueue.size()) {
                // The last length check and the emptying form one step, so no post is lost.
                mQueue.clear();
                mArmed = false;
                break;
            }
            next = mQueue[position];
        }
        Dispatch(*next);
    }
    mQueueRunner.stop();
}

namespace NotificationCenterSingleton {
NotificationCenter& NotificationManager()
{
    // The static's initialiser runs once even when threads race for it. The object is never
    // deleted, so no destructor runs at exit while other code may still use it.
    static NotificationCenter* center = [] {
        auto* created = new NotificationCenter();
        // The first caller may be a worker thread; moving the centre takes its child objects
        // along, and a QTimer must be started from the thread it lives in.
        if (auto* core = QCoreApplication::instance())
            created->moveToThread(core->thread());
        return created;
    }();
    return *center;
}
}  // namespace NotificationCenterSingleton

}  // namespace lumo::core
