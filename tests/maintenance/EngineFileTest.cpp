#include "maintenance/EngineFile.h"

#include "core/util/FileErrors.h"

#include "support/ShortWrites.h"
#include "support/SqlFiles.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace lumo::maintenance {
namespace {

using Kind = EngineFile::CopyEnd::Kind;

// A database file of some pages on the disk, open on a connection of the test's own; its bytes
// as the disk holds them.
class EngineFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        mFile = mDir.filePath(QStringLiteral("live.db"));
        test::ExecOnFile(mFile, "CREATE TABLE Filler(Bytes BLOB);"
                                "INSERT INTO Filler VALUES (randomblob(20000)), (randomblob(30000));");
        mBytes = test::FileBytes(mFile);
        ASSERT_GT(mBytes.size(), 50000);
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(mFile).constData(), &mDb, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        // The engine opens the file with the connection's first read.
        ASSERT_EQ(sqlite3_exec(mDb, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(mDb); }

    // A new file for a copy, open for writing; closed by the fixture's end.
    int NewCopy(const QString& name)
    {
        const int fd = ::open(QFile::encodeName(mDir.filePath(name)).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            mCopies.push_back(fd);
        return fd;
    }
    ~EngineFileTest() override
    {
        for (int fd : mCopies)
            ::close(fd);
    }

    QTemporaryDir mDir;
    QString mFile;
    QByteArray mBytes;
    sqlite3* mDb = nullptr;
    std::vector<int> mCopies;
};

// A read inside the file gives its bytes; one that reaches past its end, however far, is the file
// that ended early, never a whole read; a file the engine did not give cannot be read.
TEST_F(EngineFileTest, AReadPastTheEndIsTheFileThatEndedEarly)
{
    const EngineFile file(mDb);
    ASSERT_TRUE(file.IsValid());
    const qint64 size = mBytes.size();
    struct Case {
        const char* what;
        qint64 offset;
        qint64 bytes;
        QString told;
    };
    const QString early = QStringLiteral("the database file ended early");
    const Case cases[] = {
        {"the whole file", 0, size, {}},
        {"its last page", size - 4096, 4096, {}},
        {"across the end", size - 100, 200, early},
        {"from the end", size, 1, early},
        {"far past the end", size * 4, 4096, early},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray into(int(c.bytes), 'x');
        EXPECT_EQ(file.Read(into.data(), c.bytes, c.offset), c.told);
        if (c.told.isEmpty())
            EXPECT_EQ(into, mBytes.mid(int(c.offset), int(c.bytes)));
    }
    char byte = 0;
    EXPECT_FALSE(EngineFile(nullptr).IsValid());
    EXPECT_EQ(EngineFile(nullptr).Read(&byte, 1, 0), QStringLiteral("the database file is not open"));
}

// The copy is the file's bytes at their offsets, in pieces of any size (one that does not divide
// the file among them), also when every write takes only half of what it is given; it is told
// the bytes copied after each piece, and ends when told to stop. Asked for more than the file
// holds, it is the file that ended early.
TEST_F(EngineFileTest, TheCopyIsTheFilesBytesWhateverItsPiecesAndWrites)
{
    const EngineFile file(mDb);
    const qint64 size = mBytes.size();
    struct Case {
        const char* what;
        qint64 piece;
        bool halfWrites;
    };
    const Case cases[] = {
        {"one piece", size, false},
        {"pieces of 5000 bytes", 5000, false},
        {"pieces of 5000 bytes, each write half taken", 5000, true},
        {"one piece, each write half taken", 1 << 20, true},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("copy-%1.db").arg(++made);
        const int out = NewCopy(name);
        ASSERT_GE(out, 0);
        std::vector<qint64> told;
        EngineFile::CopyEnd end;
        {
            test::HalfWrites halves(c.halfWrites ? mDir.path() : QStringLiteral("/nothing/of/the/tests"));
            end = file.CopyTo(out, size, c.piece, [&told](qint64 copied) {
                told.push_back(copied);
                return true;
            });
            EXPECT_EQ(halves.Halved() > 0, c.halfWrites);
        }
        EXPECT_EQ(end.kind, Kind::Whole) << end.reason.toStdString();
        EXPECT_TRUE(test::FileBytes(mDir.filePath(name)) == mBytes) << "the copy differs from the file";
        std::vector<qint64> expected;
        for (qint64 done = 0; done < size;)
            expected.push_back(done = std::min(done + c.piece, size));
        EXPECT_EQ(told, expected);
    }

    int out = NewCopy(QStringLiteral("stopped.db"));
    std::vector<qint64> told;
    EngineFile::CopyEnd end = file.CopyTo(out, size, 4096, [&told](qint64 copied) {
        told.push_back(copied);
        return told.size() < 2;
    });
    EXPECT_EQ(end.kind, Kind::Stopped);
    EXPECT_EQ(told, (std::vector<qint64>{4096, 8192}));
    EXPECT_EQ(QFileInfo(mDir.filePath(QStringLiteral("stopped.db"))).size(), 8192);

    out = NewCopy(QStringLiteral("longer.db"));
    end = file.CopyTo(out, size + 10, 1 << 20, {});
    EXPECT_EQ(end.kind, Kind::ReadFailed);
    EXPECT_EQ(end.reason, QStringLiteral("the database file ended early"));
}

// A copy into a descriptor that takes no writes is told with the system's reason; a write that
// takes no bytes and gives no reason (as a full disk may answer) is the full disk, never a copy
// that goes on or ends whole.
TEST_F(EngineFileTest, AWriteThatFailsIsToldWithTheSystemsReason)
{
    const QString other = mDir.filePath(QStringLiteral("other"));
    test::WriteFile(other, {});
    const int readOnly = ::open(QFile::encodeName(other).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    EngineFile::CopyEnd end = EngineFile(mDb).CopyTo(readOnly, mBytes.size(), 4096, {});
    ::close(readOnly);
    EXPECT_EQ(end.kind, Kind::WriteFailed);
    EXPECT_EQ(end.reason, core::FileErrors::SystemReason(EBADF));

    const int out = NewCopy(QStringLiteral("nothing-taken.db"));
    ASSERT_GE(out, 0);
    int pieces = 0;
    {
        const test::HalfWrites none(mDir.path(), test::HalfWrites::Taken::Nothing);
        end = EngineFile(mDb).CopyTo(out, mBytes.size(), 4096, [&pieces](qint64) { return ++pieces > 0; });
        EXPECT_GT(none.Halved(), 0);
    }
    EXPECT_EQ(end.kind, Kind::WriteFailed);
    EXPECT_EQ(end.reason, core::FileErrors::SystemReason(ENOSPC)); // "No space left on device"
    EXPECT_EQ(pieces, 0) << "a piece not written was told as copied";
}

}  // namespace
}  // namespace lumo::maintenance
