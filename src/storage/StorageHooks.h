#pragma once

#include <QString>

#include <functional>

namespace lumo::storage {

// What the storage layer needs of the layers above it, installed at start-up. Every hook has
// a working default so that the layer runs on its own (tests, tools).
class StorageHooks {
public:
    // Shows a message to the user and, with `quit`, ends the application after it. Callable from
    // any thread: the default queues the message to the main thread's dialog service and never
    // shows a dialog from a worker.
    using UserMessageHandler = std::function<void(const QString& message, const QString& explanation, bool quit)>;
    static void SetUserMessageHandler(UserMessageHandler handler);
    static void ShowUserMessage(const QString& message, const QString& explanation, bool quit);

    // Whether the meter with this row Id is the zTower I/O device (the meters library answers).
    using ZTowerTest = std::function<bool(qint64 meterId)>;
    static void SetZTowerTest(ZTowerTest test);
    static bool IsZTowerMeter(qint64 meterId);

    // The application's version text that a new database is stamped with.
    static void SetApplicationVersion(const QString& version);
    static QString ApplicationVersion();

    // The system log at error level and the debug log.
    static void SystemLogError(const QString& line);
    static void DebugLog(const QString& line);
    // A debug trace line of a group tracer (database operations, meter data, comms).
    static void Trace(const QString& group, const QString& scope, const QString& text);
    // False while trace lines go nowhere: a caller may then skip composing them.
    static bool TraceEnabled();

    // Told of each statement run on the application's (main) thread, with the engine's plan
    // of it, one step a line. None in the program; the tests install one that fails a statement
    // whose work grows with the readings or the history. Called on the main thread.
    using MainThreadStatementCheck = std::function<void(const QString& statement, const QString& plan)>;
    static void SetMainThreadStatementCheck(MainThreadStatementCheck check);
    static bool HasMainThreadStatementCheck();
    static void CheckMainThreadStatement(const QString& statement, const QString& plan);
};

}  // namespace lumo::storage
