/*
 * Gives each receiver a life token of its own.
 */
#include "core/notify/NotificationReceiver.h"

namespace lumo::core {

NotificationReceiver::NotificationReceiver() : mLife(std::make_shared<char>(0)) {}

// Sharing the token would keep the original's registrations valid after its destruction.
NotificationReceiver::NotificationReceiver(const NotificationReceiver&) : mLife(std::make_shared<char>(0)) {}

NotificationReceiver::~NotificationReceiver() = default;

}  // namespace lumo::core
