#include "maintenance/EngineFile.h"

#include "core/util/FileErrors.h"

#include <sqlcipher/sqlite3.h>

#include <cerrno>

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

} // namespace lumo::maintenance
