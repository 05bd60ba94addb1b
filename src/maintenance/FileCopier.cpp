#include "maintenance/FileCopier.h"

#include "core/util/FileErrors.h"
#include "core/util/OwnFileNames.h"
#include "maintenance/EngineFile.h"
#include "platform/DatabaseConnection.h"
#include "storage/RecordedPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace lumo::maintenance {

FileCopier::FileCopier(qint64 chunkSize) : mChunkSize(chunkSize > 0 ? chunkSize : kDefaultChunkSize) {}

QString FileCopier::CurrentFile() const
{
    return mCurrentFile;
}

namespace {

const QString kPartialSuffix = QStringLiteral(".copying");

const storage::RecordedPaths& kFolders = storage::RecordedPaths::CopyFolders();

// The copies under way in this process, whichever their thread.
std::atomic<int> gCopiesRunning{0};

}  // namespace

QString FileCopier::PartialName(const QString& destination)
{
    return core::OwnFileNames::Beside(destination, kPartialSuffix);
}

bool FileCopier::IsPartialName(const QString& fileName)
{
    return core::OwnFileNames::IsOurs(fileName, kPartialSuffix);
}

QStringList FileCopier::RemoveLeftoverCopies()
{
    QStringList removed;
    for (const QString& folder : kFolders.All()) {
        bool left = false;
        for (const QFileInfo& entry : core::OwnFileNames::OursIn(folder, &IsPartialName)) {
            // Checked for each file: a copy that began meanwhile may be writing it.
            if (gCopiesRunning.load() > 0)
                return removed;
            if (QFile::remove(entry.absoluteFilePath()))
                removed << entry.absoluteFilePath();
            else
                left = true;
        }
        if (!left && gCopiesRunning.load() == 0)
            kFolders.Forget(folder);
    }
    return removed;
}

void FileCopier::Fail(const QString& text)
{
    if (mError.isEmpty())
        mError = text;
}

bool FileCopier::Stopped(const core::WorkStop& stop)
{
    if (!mCancelled && stop.IsCancelled())
        mCancelled = true;
    return mCancelled;
}

void FileCopier::BeginCopy(const QString& source, const QString& destination, const core::WorkStop& stop)
{
    mError.clear();
    mCancelled = false;
    const QFileInfo from(source);
    if (!from.exists()) {
        mError = QStringLiteral("FileCopier: Source ") + QDir::toNativeSeparators(source) + QStringLiteral(" does not exist.");
        return;
    }
    QString target = destination;
    const QFileInfo to(target);
    if (from.isDir() && to.exists() && !to.isDir()) {
        mError = QStringLiteral("Cannot copy directory ") + QDir::toNativeSeparators(source) + QStringLiteral(" to file ") +
                 QDir::toNativeSeparators(destination) + QStringLiteral(".");
        return;
    }
    if (!from.isDir() && to.isDir())
        target = QDir(target).filePath(from.fileName());

    mSource = source;
    mDestination = target;
    mBytesCopied = 0;
    mBytesToCopy = TotalSize(source);
    struct Running {
        Running() { ++gCopiesRunning; }
        ~Running() { --gCopiesRunning; }
    } running;
    if (CopyBegin)
        CopyBegin(*this);
    PerformCopy(source, target, stop);
    if (!mCancelled && mError.isEmpty()) {
        if (CopyComplete)
            CopyComplete(*this);
    } else if (mCancelled) {
        mError.clear();
        if (CopyCancelled)
            CopyCancelled(*this);
    }
}

quint64 FileCopier::TotalSize(const QString& item)
{
    const QFileInfo info(item);
    if (!info.isDir())
        return quint64(info.size());
    quint64 total = 0;
    const QFileInfoList entries = QDir(item).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        total += TotalSize(entry.absoluteFilePath());
    return total;
}

bool FileCopier::PerformCopy(const QString& source, QString destination, const core::WorkStop& stop)
{
    if (!QFileInfo(source).isDir()) {
        if (QFileInfo(destination).isDir())
            destination = QDir(destination).filePath(QFileInfo(source).fileName());
        return CopyFile(source, destination, stop);
    }
    // A folder merges into an existing one; a cancel stops before the next entry, and what was
    // in the destination before stays (only complete files were put in place).
    if (!QFileInfo(destination).isDir() && !QDir().mkpath(destination)) {
        Fail(QStringLiteral("The folder ") + QDir::toNativeSeparators(destination) + QStringLiteral(" cannot be created."));
        return false;
    }
    const QFileInfoList entries = QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (Stopped(stop) || !PerformCopy(entry.absoluteFilePath(), QDir(destination).filePath(entry.fileName()), stop))
            return false;
    }
    return true;
}

bool FileCopier::CopyFile(const QString& source, const QString& destination, const core::WorkStop& stop)
{
    mCurrentFile = destination;
    mCurrentFileBytesCopied = 0;
    // The folder is known to the next start from before the temporary copy is made there until
    // this copy has ended (a kill in between leaves it there).
    const storage::RecordedPaths::Held recorded(kFolders, QFileInfo(destination).absolutePath());
    const QString partial = PartialName(destination);
    // The source is read through a reading connection of the engine's, never through a
    // descriptor of ours: it may be a database that the program holds open (EngineFile).
    platform::DatabaseConnection reader;
    QFile out(partial);
    auto finish = [&](bool complete) {
        reader.Close();
        out.close();
        mCurrentFile.clear();
        mCurrentFileBytesCopied = 0;
        if (!complete) {
            QFile::remove(partial);
            return false;
        }
        // Put in place only now: rename replaces an existing destination in one step.
        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) != 0) {
            Fail(QStringLiteral("The copy cannot be put in place at ") + QDir::toNativeSeparators(destination) +
                 QStringLiteral(": ") + core::FileErrors::SystemReason(errno));
            QFile::remove(partial);
            return false;
        }
        return true;
    };
    auto cannotRead = [&](const QString& reason) {
        Fail(QStringLiteral("The file ") + QDir::toNativeSeparators(source) +
             QStringLiteral(" cannot be read: ") + reason);
        return finish(false);
    };
    auto cannotWrite = [&](const QString& reason) {
        Fail(QStringLiteral("The file ") + QDir::toNativeSeparators(destination) +
             QStringLiteral(" cannot be written: ") + reason);
        return finish(false);
    };
    if (!reader.Open(source, {SQLITE_OPEN_READONLY, platform::DatabaseConnection::kNoWait}))
        return cannotRead(reader.SystemError() != 0 ? core::FileErrors::SystemReason(reader.SystemError())
                                                    : reader.Failure());
    const EngineFile in(reader.Handle());
    // The size as the folder tells it (the engine tells a file of one byte as empty).
    const qint64 size = QFileInfo(source).size();
    // A copy of a database is its owner's alone, whatever the umask, as the database is; made
    // new under its random name, never through a file or a link that was there.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const int error = errno;
        return cannotWrite(core::FileErrors::Reason(out, error, QFileInfo(destination).absolutePath()));
    }
    // The stop is asked before every piece, the first among them.
    if (size > 0 && Stopped(stop))
        return finish(false);
    quint64 before = 0;
    const EngineFile::CopyEnd end = in.CopyTo(out.handle(), size, mChunkSize, [&](qint64 copied) {
        mBytesCopied += quint64(copied) - before;
        mCurrentFileBytesCopied = quint64(copied);
        before = quint64(copied);
        if (CopyProgress)
            CopyProgress(*this);
        std::this_thread::yield();
        return !Stopped(stop);
    });
    switch (end.kind) {
    case EngineFile::CopyEnd::Kind::Whole:
        break;
    case EngineFile::CopyEnd::Kind::Stopped:
        return finish(false);
    case EngineFile::CopyEnd::Kind::ReadFailed:
        return cannotRead(end.reason);
    case EngineFile::CopyEnd::Kind::WriteFailed:
        return cannotWrite(end.reason);
    }
    return finish(true);
}

}  // namespace lumo::maintenance
