#pragma once

#include "core/notify/Notification.h"
#include "core/notify/NotificationInvoker.h"

#include <QObject>
#include <QTimer>

#include <mutex>
#include <vector>

namespace lumo::core {

class NotificationReceiver;

// The application-wide publish and subscribe hub. Receivers get notifications through Notify,
// on the main thread, in the order in which they registered. Names compare without regard to
// letter case.
//
// Registration and removal are main-thread operations. Post may be called on any thread: on the
// main thread it delivers before it returns; on a worker thread it queues the notification, and a
// 1 ms single-shot timer on the main thread delivers the queue first in, first out. A post made
// while no application object is installed (core::App() is null) is dropped.
class NotificationCenter final : public QObject {
    Q_OBJECT
public:
    NotificationCenter();
    ~NotificationCenter() override;

    // Registers the receiver for the notifications of each class given (Notifications.h), in that
    // order: the one way a receiver subscribes to what it tells apart by class.
    template <class... Kinds> void AddReceiver(NotificationReceiver* receiver)
    {
        (AddReceiver(receiver, QString(Kinds::FixedName)), ...);
    }
    // Appends a registration for `name`; the same receiver may register for the same name several
    // times. For a receiver whose names are data (a list it shows); others subscribe by class.
    void AddReceiver(NotificationReceiver* receiver, const QString& name);
    // Removes every registration of the receiver (and every dead one).
    void RemoveReceiver(NotificationReceiver* receiver);
    // Removes the receiver's registrations for `name` (and every dead one).
    void RemoveMessageFromReceiver(NotificationReceiver* receiver, const QString& name);

    void Post(const NotificationPtr& notification);
    // Post the notification of the name's class (Notifications::Make), with the name as written.
    void Post(const QString& name);  // no data list
    void Post(const QString& name, const QVariantList& data);

    // The number of registrations held, dead ones included until the next clean-up.
    int InvokerCount() const { return int(mInvokers.size()); }

private:
    void CleanupInvokers();
    void Dispatch(const Notification& notification);
    void QueueRunnerAction();

    std::vector<NotificationInvoker> mInvokers;  // main thread only
    std::mutex mQueueMutex;                      // guards mQueue and mArmed
    std::vector<NotificationPtr> mQueue;
    bool mArmed = false;
    QTimer mQueueRunner;
    // Arms the timer on the main thread for a post from another thread (a call event, so that
    // the hand-off is one a ThreadSanitizer build sees). A child of the centre.
    QObject* mArmer;
};

namespace NotificationCenterSingleton {
// The centre of the process, created on the first call (thread-safe). The first call must come
// after the QCoreApplication exists; the centre lives on the main thread until the process ends.
NotificationCenter& NotificationManager();
}  // namespace NotificationCenterSingleton

}  // namespace lumo::core
