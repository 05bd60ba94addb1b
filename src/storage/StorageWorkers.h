#pragma once

#include <QObject>

#include <functional>

namespace lumo::storage {

// The worker threads of the database's asynchronous work.
class StorageWorkers {
public:
    // Runs `work` on a worker thread. An exception escaping it is caught at the thread's edge
    // and written to the system log.
    static void Run(std::function<void()> work);
    // Queues `work` to the main thread (first in, first out). With a context, the call is
    // dropped when the context is gone by then.
    static void PostToMain(std::function<void()> work, QObject* context = nullptr);
    // Waits until every queued worker task has ended (for orderly shut-down).
    static void WaitForIdle();
};

}  // namespace lumo::storage
