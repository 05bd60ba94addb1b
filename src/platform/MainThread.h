#pragma once

#include <functional>

class QObject;

// The one road from any thread back to the main thread, for the calls that are not a work's end
// or progress (WorkHandle::WhenEnded, WorkHandle::WhenProgress) and not a notification.
namespace lumo::platform::MainThread {

// True on the thread that runs the application's event loop (false without an application).
bool IsCurrent();

// Runs `work` on the main thread after every call posted before it (first in, first out), and not
// at all once `context` (when one is given) is gone; what the poster wrote before posting is seen
// by `work` (HandOff). On the main thread too, `work` waits for the loop's next turn. Without an
// application nothing runs. Any thread.
void Post(std::function<void()> work, QObject* context = nullptr);

// Runs `work` at once when called on the main thread (or when no application runs), else as Post
// does. Any thread.
void Run(std::function<void()> work, QObject* context = nullptr);

}  // namespace lumo::platform::MainThread
