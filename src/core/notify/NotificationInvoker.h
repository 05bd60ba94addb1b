#pragma once

#include <QString>

#include <memory>

namespace lumo::core {

class NotificationReceiver;

// One registration of the notification centre: a name and a weak reference to the receiver.
class NotificationInvoker {
public:
    NotificationInvoker(NotificationReceiver* receiver, const QString& message);

    QString Message() const { return pMessage; }
    // The receiver while it exists, else null.
    NotificationReceiver* Receiver() const;
    bool Valid() const { return !pLife.expired(); }
    // True when this registration is of that very object (identity).
    bool Is(const NotificationReceiver* receiver) const { return Valid() && pReceiver == receiver; }

private:
    QString pMessage;
    NotificationReceiver* pReceiver;
    std::weak_ptr<void> pLife;
};

}  // namespace lumo::core
