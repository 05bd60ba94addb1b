#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <list>
#include <mutex>

#include <sqlcipher/sqlite3.h>

namespace lumo::test {

// Calls `step` with the statement's text every `instructions` steps of the engine in every
// statement run on a connection to `file` that is opened while this object lives (whichever
// thread opens it); the statement goes on when `step` returns. So a test can hold a statement of
// the program's own connection under way, for as long as it needs, without a seam in the program.
// `step` runs on the statement's thread. Only one at a time; the connections close before it goes.
class StatementSteps final {
public:
    using Step = std::function<void(const QByteArray& statement)>;
    // Answers true to interrupt the statement there (it fails with SQLITE_INTERRUPT).
    using Interrupt = std::function<bool(const QByteArray& statement)>;

    StatementSteps(const QString& file, Step step, int instructions = 100)
        : StatementSteps(file, Interrupt([step = std::move(step)](const QByteArray& statement) {
                             step(statement);
                             return false;
                         }),
                         instructions)
    {
    }
    StatementSteps(const QString& file, Interrupt interrupt, int instructions = 100)
        : mFile(QFileInfo(file).absoluteFilePath()), mStep(std::move(interrupt)), mInstructions(instructions)
    {
        Current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementSteps::Attach));
    }
    ~StatementSteps()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementSteps::Attach));
        Current() = nullptr;
    }
    StatementSteps(const StatementSteps&) = delete;
    StatementSteps& operator=(const StatementSteps&) = delete;

private:
    // One connection: the statement it runs now.
    struct Connection {
        StatementSteps* owner;
        QByteArray statement;
    };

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
            std::lock_guard lock(self->mMutex);
            connection = &self->mConnections.emplace_back(Connection{self, {}});
        }
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementSteps::Trace, connection);
        sqlite3_progress_handler(db, self->mInstructions, &StatementSteps::Progress, connection);
        return SQLITE_OK;
    }
    static int Trace(unsigned, void* context, void* statement, void*)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<Connection*>(context)->statement = QByteArray(sql ? sql : "");
        return 0;
    }
    static int Progress(void* context)
    {
        const auto* connection = static_cast<Connection*>(context);
        return connection->owner->mStep(connection->statement) ? 1 : 0;
    }

    const QString mFile;
    const Interrupt mStep;
    const int mInstructions;
    std::mutex mMutex;
    std::list<Connection> mConnections;  // stable addresses for the engine's callbacks
};

}  // namespace lumo::test
