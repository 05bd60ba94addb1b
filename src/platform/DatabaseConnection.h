#pragma once

#include "platform/WriteLockWaits.h"

#include <QByteArray>
#include <QString>

#include <sqlcipher/sqlite3.h>

#include <functional>
#include <utility>

namespace lumo::platform {

// A connection of the program's own to a database file: every connection the program opens on
// its databases, their copies and the files it writes is one of these. It opens the file with
// the flags asked, keys it where the file is keyed, and waits for a lock that another connection
// holds in one way, the program's (BusyWait): at most its busy timeout, in short naps that end
// as soon as a writer of this process ends a transaction. Closed when it goes.
//
// Used by one thread at a time.
class DatabaseConnection final {
public:
    // How long a statement waits for another connection's lock unless told otherwise.
    static constexpr int kBusyMilliseconds = 5000;
    // A statement that finds a lock held fails at once ("database is locked").
    static constexpr int kNoWait = 0;
    // A statement waits for a lock for as long as it takes, until the options' stop says so.
    static constexpr int kUntilStopped = BusyWait::kUnbounded;

    struct Options {
        Options(int openFlags = SQLITE_OPEN_READWRITE, int busy = kBusyMilliseconds,
                std::function<bool()> stopWait = {}, QByteArray pageKey = {})
            : flags(openFlags), busyMilliseconds(busy), stop(std::move(stopWait)), key(std::move(pageKey))
        {
        }

        int flags;
        int busyMilliseconds;
        // Asked while a statement waits for a lock: true ends the wait ("database is locked").
        std::function<bool()> stop;
        // The page key of a keyed file (as sqlite3_key takes it); empty for a plain file.
        QByteArray key;
    };

    DatabaseConnection() = default;
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Opens `file` (closing any connection open before). False when the engine refused: Code()
    // and Failure() then say why, and no connection is kept.
    bool Open(const QString& file, const Options& options);
    bool Open(const QString& file) { return Open(file, Options{}); }
    // False when a statement of the connection was still unfinished (it then closes as that
    // statement is finalised).
    bool Close();
    bool IsOpen() const { return mDb != nullptr; }
    sqlite3* Handle() const { return mDb; }
    // The failed open's engine code, the system's error number (0 when none) and the engine's
    // message (SQLITE_OK, 0 and empty after a successful one).
    int Code() const { return mCode; }
    int SystemError() const { return mSystemError; }
    QString Failure() const { return mFailure; }
    // Changes how long the open connection's statements wait for a lock (kNoWait: not at all);
    // the stop stays as it was opened with.
    void SetBusyTimeout(int milliseconds);
    // After a long work: the journal written back into the file and its file cut back
    // (GiveBackJournal, WriteLockWaits.h), never waiting for a lock.
    void GiveBackJournal() { platform::GiveBackJournal(mDb, mWait); }

    // The same open for a connection that its owner keeps and closes itself, waiting through the
    // owner's `wait`: the engine's result code, with *db set (a failed open may leave a handle
    // that holds the message; the owner closes it).
    static int Open(const QByteArray& file, const Options& options, BusyWait& wait, sqlite3** db);

    // The name under which ATTACH opens `file` for reading alone, bound as the statement's value
    // on a connection opened with SQLITE_OPEN_URI: neither the file nor a journal beside it is
    // ever written through it, so a transaction of the connection is the main file's alone and
    // its commit needs no journal of its own across files. A missing file is refused, not made.
    static QString ReadOnlyName(const QString& file);

private:
    sqlite3* mDb = nullptr;
    BusyWait mWait;
    std::function<bool()> mStop;
    int mCode = SQLITE_OK;
    int mSystemError = 0;
    QString mFailure;
};

} // namespace lumo::platform
