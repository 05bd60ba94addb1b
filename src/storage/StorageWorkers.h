#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QObject>
#include <QString>

#include <functional>

namespace lumo::storage {

// The worker threads of the database's asynchronous work (a pool of four).
//
// Work started with Run runs in parallel and ends in any order: queries, searches and
// summaries, whose answers carry the id of their request. Work that must keep its order (saves
// and statements that change the database) goes through RunInOrder: the work of one lane runs
// one item after another in the order it was handed in, so completions it posts to the main
// thread arrive in that order too.
class StorageWorkers {
public:
    // Runs `work` on a worker thread. An exception escaping it is caught at the thread's edge
    // and written to the system log.
    static void Run(std::function<void()> work);
    // Runs `work` on a worker thread after every earlier work of the same lane has ended.
    static void RunInOrder(const QString& lane, std::function<void()> work);
    // `lane` as a lane of the work carrier (core::WorkCarrier::StartOn): a work's body runs there
    // as RunInOrder runs its work.
    static core::WorkLane InOrder(const QString& lane);
    // Queues `work` to the main thread (first in, first out): platform::MainThread::Post. With a
    // context, the call is dropped when the context is gone by then.
    static void PostToMain(std::function<void()> work, QObject* context = nullptr);
    // Waits until every queued worker task has ended (for orderly shut-down).
    static void WaitForIdle();
};

}  // namespace lumo::storage
