#include "maintenance/EngineFile.h"

#include "core/util/FileErrors.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace lumo::maintenance {

namespace {

// The reason of a refusal of the engine's file: the system's error it left, else the engine's
// own text of its code.
QString Reason(int rc)
{
    const int error = errno;
    return error != 0 ? core::FileErrors::SystemReason(error) : QString::fromUtf8(sqlite3_errstr(rc));
}

} // namespace

EngineFile::EngineFile(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (db && sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK)
        mFile = file;
}

bool EngineFile::IsValid() const
{
    return mFile && mFile->pMethods;
}

QString EngineFile::Read(char* into, qint64 bytes, qint64 offset) const
{
    if (!IsValid())
        return QStringLiteral("the database file is not open");
    errno = 0;
    const int rc = mFile->pMethods->xRead(mFile, into, int(bytes), offset);
    if (rc == SQLITE_OK)
        return {};
    // A short read fills the rest with zeros: the file is shorter than its caller knew.
    if (rc == SQLITE_IOERR_SHORT_READ)
        return QStringLiteral("the database file ended early");
    return Reason(rc);
}

EngineFile::CopyEnd EngineFile::CopyTo(int out, qint64 bytes, qint64 piece,
                                       const std::function<bool(qint64 copied)>& goOn) const
{
    // The engine reads at most an int's worth at once.
    const qint64 most = std::clamp<qint64>(piece, 1, qint64(1) << 30);
    std::vector<char> buffer(size_t(std::min(most, std::max<qint64>(bytes, 1))));
    for (qint64 done = 0; done < bytes;) {
        const qint64 want = std::min(qint64(buffer.size()), bytes - done);
        if (QString failure = Read(buffer.data(), want, done); !failure.isEmpty())
            return {CopyEnd::Kind::ReadFailed, failure};
        for (qint64 written = 0; written < want;) {
            errno = 0;
            const ssize_t moved =
                ::pwrite(out, buffer.data() + written, size_t(want - written), done + written);
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved <= 0)
                return {CopyEnd::Kind::WriteFailed,
                        core::FileErrors::SystemReason(moved < 0 && errno != 0 ? errno : ENOSPC)};
            written += moved;
        }
        done += want;
        if (goOn && !goOn(done))
            return {CopyEnd::Kind::Stopped, {}};
    }
    return {};
}

} // namespace lumo::maintenance
