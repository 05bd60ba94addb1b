/*
 * Pairs a raw receiver pointer with a weak token, and hands the pointer out only while the token
 * lives.
 */
#include "core/notify/NotificationInvoker.h"

#include "core/notify/NotificationReceiver.h"

namespace lumo::core {

// A null receiver gets an empty token, so the registration is never valid.
NotificationInvoker::NotificationInvoker(NotificationReceiver* receiver, const QString& message)
    : pMessage(message), pReceiver(receiver), pLife(receiver ? receiver->LifeToken() : std::weak_ptr<void>())
{
}

NotificationReceiver* NotificationInvoker::Receiver() const
{
    return pLife.expired() ? nullptr : pReceiver;
}

}  // namespace lumo::core
