#pragma once

#include <QVariantList>

#include <cstddef>
#include <functional>

namespace lumo::core::MainThreadExecutor {

// A method that takes the argument list (the caller's very list, not a copy).
using Invoker = std::function<void(QVariantList&)>;

// Runs target(arguments) on the main thread and returns once it has run. On the main thread it
// calls the target at once (a failure reaches the caller). On any other thread it queues the call
// for the main thread, first in, first out, and waits, checking every 20 ms; a failure of a queued
// target goes to the crash handler and the waiting caller still returns. A null target throws
// NilObjectException. The caller must hold no lock the main thread may want.
void Invoke(const Invoker& target, QVariantList& arguments);
void Invoke(const Invoker& target, QVariantList&& arguments);
// The queued calls the main thread has not run yet.
std::size_t Waiting();

}  // namespace lumo::core::MainThreadExecutor
