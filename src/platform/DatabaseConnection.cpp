#include "platform/DatabaseConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace lumo::platform {

DatabaseConnection::~DatabaseConnection()
{
    Close();
}

int DatabaseConnection::Open(const QByteArray& file, const Options& options, BusyWait& wait, sqlite3** db)
{
    *db = nullptr;
    int rc = sqlite3_open_v2(file.constData(), db, options.flags, nullptr);
    if (rc == SQLITE_OK && !options.key.isEmpty())
        rc = sqlite3_key(*db, options.key.constData(), int(options.key.size()));
    if (rc != SQLITE_OK)
        return rc;
    wait.Install(*db, options.busyMilliseconds, options.stop);
    InstallJournalWriteBack(*db);
    return SQLITE_OK;
}

bool DatabaseConnection::Open(const QString& file, const Options& options)
{
    Close();
    mStop = options.stop;
    mCode = Open(QFile::encodeName(file), options, mWait, &mDb);
    if (mCode == SQLITE_OK)
        return true;
    mSystemError = mDb ? sqlite3_system_errno(mDb) : 0;
    mFailure = QString::fromUtf8(mDb ? sqlite3_errmsg(mDb) : sqlite3_errstr(mCode));
    sqlite3_close_v2(mDb);
    mDb = nullptr;
    return false;
}

bool DatabaseConnection::Close()
{
    // A statement still unfinished keeps the connection until it is finalised.
    const bool closed = !mDb || sqlite3_close(mDb) == SQLITE_OK;
    if (!closed)
        sqlite3_close_v2(mDb);
    mDb = nullptr;
    mCode = SQLITE_OK;
    mSystemError = 0;
    mFailure.clear();
    return closed;
}

QString DatabaseConnection::ReadOnlyName(const QString& file)
{
    // Every character that the name's form gives a meaning ("?", "#", "%") is escaped.
    return QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded()) +
           QStringLiteral("?mode=ro");
}

void DatabaseConnection::SetBusyTimeout(int milliseconds)
{
    if (mDb)
        mWait.Install(mDb, milliseconds, mStop);
}

} // namespace lumo::platform
