#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <shared_mutex>

#include <sqlcipher/sqlite3.h>

namespace lumo::test {

// Calls `step` with the statement's text every `instructions` steps of the engine in every
// statement run on a connection to `file` that is opened while this object lives (whichever
// thread opens it); the statement goes on when `step` returns. So a test can hold a statement of
// the program's own connection under way, for as long as it needs, without a seam in the program.
// `step` runs on the statement's thread. Only one at a time; a connection that outlives it (a
// worker's, opened late) calls nothing of it once it has gone.
class StatementSteps final {
public:
    using Step = std::function<void(const QByteArray& statement)>;

    // `begins`, when given, is also called as each statement begins, before its first
    // instruction (so before it takes a lock or a snapshot).
    StatementSteps(const QString& file, Step step, int instructions = 100, Step begins = {})
        : mFile(QFileInfo(file).absoluteFilePath()), mStep(std::move(step)), mBegins(std::move(begins)),
          mInstructions(instructions)
    {
        Current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementSteps::Attach));
    }
    // A connection it attached to may outlive it (a worker's, opened late): from then on that
    // connection's statements call nothing of it. Waits for a call under way to return.
    ~StatementSteps()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementSteps::Attach));
        std::unique_lock gate(Gate());
        std::lock_guard lock(ListMutex());
        for (Connection& connection : Connections()) {
            if (connection.owner == this)
                connection.owner = nullptr;
        }
        Current() = nullptr;
    }
    StatementSteps(const StatementSteps&) = delete;
    StatementSteps& operator=(const StatementSteps&) = delete;

    // From now on a statement for which `fail` answers true is interrupted (it fails with code 9,
    // "interrupted") at its next step. Set it before the statement runs.
    void FailWhen(std::function<bool(const QByteArray& statement)> fail)
    {
        std::lock_guard lock(mMutex);
        mFail = std::move(fail);
    }

private:
    // One connection: the statement it runs now, and its StatementSteps while that lives.
    struct Connection {
        StatementSteps* owner;
        QByteArray statement;
    };
    // Every connection attached in the process, kept for as long as the engine may call back with
    // one (stable addresses), and the gate between the callbacks and a StatementSteps' end.
    static std::list<Connection>& Connections()
    {
        static auto* connections = new std::list<Connection>;
        return *connections;
    }
    static std::shared_mutex& Gate()
    {
        static auto* gate = new std::shared_mutex;
        return *gate;
    }
    static std::mutex& ListMutex()
    {
        static auto* mutex = new std::mutex;
        return *mutex;
    }

    static StatementSteps*& Current()
    {
        static StatementSteps* current = nullptr;
        return current;
    }
    static int Attach(sqlite3* db, const char**, const void*)
    {
        StatementSteps* self = Current();
        const char* name = sqlite3_db_filename(db, "main");
        if (!self || !name || QFileInfo(QString::fromUtf8(name)).absoluteFilePath() != self->mFile)
            return SQLITE_OK;
        Connection* connection = nullptr;
        {
            std::lock_guard lock(ListMutex());
            connection = &Connections().emplace_back(Connection{self, {}});
        }
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementSteps::Trace, connection);
        sqlite3_progress_handler(db, self->mInstructions, &StatementSteps::Progress, connection);
        return SQLITE_OK;
    }
    // The engine also calls this as each trigger's program begins (for every row a trigger runs
    // on), with a comment naming the trigger in place of the statement's text: only the
    // statement's own beginning is one for `begins`.
    static int Trace(unsigned, void* context, void* statement, void* text)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        auto* connection = static_cast<Connection*>(context);
        std::shared_lock gate(Gate());
        if (!connection->owner)
            return 0;
        connection->statement = QByteArray(sql ? sql : "");
        const bool ownBeginning = !sql || !text || std::strcmp(static_cast<const char*>(text), sql) == 0;
        if (ownBeginning && connection->owner->mBegins)
            connection->owner->mBegins(connection->statement);
        return 0;
    }
    static int Progress(void* context)
    {
        const auto* connection = static_cast<Connection*>(context);
        std::shared_lock gate(Gate());
        if (!connection->owner)
            return 0;
        connection->owner->mStep(connection->statement);
        std::lock_guard lock(connection->owner->mMutex);
        return connection->owner->mFail && connection->owner->mFail(connection->statement) ? 1 : 0;
    }

    const QString mFile;
    const Step mStep;
    const Step mBegins;
    const int mInstructions;
    std::mutex mMutex;
    std::function<bool(const QByteArray&)> mFail;
};

}  // namespace lumo::test
