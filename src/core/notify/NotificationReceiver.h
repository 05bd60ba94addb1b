#pragma once

#include <memory>

namespace lumo::core {

class Notification;

// Implemented by every receiver of the notification centre. The centre holds receivers weakly:
// a receiver that is destroyed without removing its registrations is simply skipped. Receivers
// are created, used and destroyed on the main thread.
class NotificationReceiver {
public:
    NotificationReceiver();
    NotificationReceiver(const NotificationReceiver&);  // the copy is a receiver of its own
    NotificationReceiver& operator=(const NotificationReceiver&) { return *this; }
    virtual ~NotificationReceiver();

    // Called by the centre on the main thread. May throw; the failure goes to the crash handler
    // and the other receivers still get the notification.
    virtual void Notify(const Notification& notification) = 0;

    // A token that lives exactly as long as this receiver; the centre keeps a weak_ptr to it.
    std::weak_ptr<void> LifeToken() const { return mLife; }

private:
    std::shared_ptr<char> mLife;
};

}  // namespace lumo::core
