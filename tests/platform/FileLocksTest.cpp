#include "platform/FileLocks.h"

#include "support/DatabaseInAShell.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace FileLocks = lumo::platform::FileLocks;

namespace {

// A database file with every companion file the engine may keep beside it.
QStringList WithCompanions(const QString& file)
{
    return {file, file + "-wal", file + "-shm", file + "-journal"};
}

// A connection of this process to `file`, in WAL mode with a row written: it holds its locks on
// the file and its companions until it closes.
class OwnConnection {
public:
    explicit OwnConnection(const QString& file)
    {
        mOpened = sqlite3_open(QFile::encodeName(file).constData(), &mConnection) == SQLITE_OK &&
                  sqlite3_exec(mConnection, "PRAGMA journal_mode=WAL; CREATE TABLE T(V); INSERT INTO T VALUES (1);",
                               nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OwnConnection() { Close(); }
    bool Opened() const { return mOpened; }
    void Close()
    {
        sqlite3_close(mConnection);
        mConnection = nullptr;
    }

private:
    sqlite3* mConnection = nullptr;
    bool mOpened = false;
};

}  // namespace

// A program with a database open holds a lock on its files; one that ended without closing it
// leaves its log or journal and no lock. The files are never opened in this process: the open
// connection of this process keeps its locks through the question, asked twice.
TEST(FileLocks, TellAFileOpenInAProgramFromTheLeftoversOfAnEndedRun)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray sql;
    };
    const Case cases[] = {
        {"a log", "PRAGMA journal_mode=WAL; CREATE TABLE T(V); INSERT INTO T VALUES (1);"},
        // A write under way holds the write lock and has its journal beside the file.
        {"a journal", "CREATE TABLE T(V); BEGIN IMMEDIATE; INSERT INTO T VALUES (1);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.path() + "/" + c.what + ".db";
        lumo::test::DatabaseInAShell shell(file, c.sql);
        ASSERT_TRUE(shell.Ran());
        EXPECT_FALSE(FileLocks::LockedByNoProcess(WithCompanions(file))) << "open in another program";
        shell.Kill();
        ASSERT_TRUE(QFile::exists(file + "-wal") || QFile::exists(file + "-journal")) << "what the killed shell left";
        EXPECT_TRUE(FileLocks::LockedByNoProcess(WithCompanions(file))) << "left by a program that ended";
    }

    const QString own = dir.path() + "/Own.db";
    OwnConnection connection(own);
    ASSERT_TRUE(connection.Opened());
    EXPECT_FALSE(FileLocks::LockedByNoProcess(WithCompanions(own)));
    EXPECT_FALSE(FileLocks::LockedByNoProcess(WithCompanions(own)))
        << "this process's locks went with the first question";
    connection.Close();
    EXPECT_TRUE(FileLocks::LockedByNoProcess(WithCompanions(own)));
}

// The system's list is not read whole at once: while other locks come and go (other programs,
// other connections), a lock held all the while is still seen at every question.
TEST(FileLocks, AHeldLockIsSeenWhileOtherLocksComeAndGo)
{
    QTemporaryDir dir;
    const QString own = dir.path() + "/Own.db";
    OwnConnection connection(own);
    ASSERT_TRUE(connection.Opened());
    // Locks taken after the connection's come before them in the list, and go again, on
    // several threads (the list is kept per core).
    constexpr int kThreads = 8;
    constexpr int kFilesEach = 100;
    std::vector<int> others;
    for (int i = 0; i < kThreads * kFilesEach; ++i) {
        const int fd = ::open(QFile::encodeName(dir.path() + "/other" + QString::number(i)).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        others.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < kThreads; ++t)
        churn.emplace_back([&, t] {
            struct flock region {};
            region.l_whence = SEEK_SET;
            region.l_len = 1;
            while (!done)
                for (const short type : {short(F_WRLCK), short(F_UNLCK)})
                    for (int i = t * kFilesEach; i < (t + 1) * kFilesEach; ++i) {
                        region.l_type = type;
                        ::fcntl(others[std::size_t(i)], F_SETLK, &region);
                    }
        });
    int missed = 0;
    for (int question = 0; question < 500; ++question)
        missed += FileLocks::LockedByNoProcess(WithCompanions(own)) ? 1 : 0;
    done = true;
    for (std::thread& thread : churn)
        thread.join();
    EXPECT_EQ(missed, 0) << "of 500 questions";
    for (const int fd : others)
        ::close(fd);
}
