#include "maintenance/FileCopier.h"

#include "core/util/FileErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace lumo::maintenance {

FileCopier::FileCopier(qint64 chunkSize) : mChunkSize(chunkSize > 0 ? chunkSize : kDefaultChunkSize) {}

QString FileCopier::CurrentFile() const
{
    return mCurrentFile;
}

namespace {

const QString kPartialSuffix = QStringLiteral(".copying");

// The copies under way in this process, whichever their thread.
std::atomic<int> gCopiesRunning{0};

}  // namespace

QString FileCopier::PartialName(const QString& destination)
{
    const quint64 random = QRandomGenerator::system()->generate64();
    return destination + QLatin1Char('.') + QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0')) + kPartialSuffix;
}

bool FileCopier::IsPartialName(const QString& fileName)
{
    static const QRegularExpression own(QStringLiteral("^.+\\.[0-9a-f]{16}\\.copying$"));
    return own.match(fileName).hasMatch();
}

QStringList FileCopier::RemoveLeftoverCopies(const QStringList& folders)
{
    QStringList removed;
    QStringList seen;
    for (const QString& folder : folders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen << canonical;
        const QFileInfoList entries =
            QDir(canonical).entryInfoList({QStringLiteral("*") + kPartialSuffix}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& entry : entries) {
            // Checked for each file: a copy that began meanwhile may be writing it.
            if (gCopiesRunning.load() > 0)
                return removed;
            if (IsPartialName(entry.fileName()) && QFile::remove(entry.absoluteFilePath()))
                removed << entry.absoluteFilePath();
        }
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
    const QString partial = PartialName(destination);
    QFile in(source);
    QFile out(partial);
    auto finish = [&](bool complete) {
        in.close();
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
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        Fail(QStringLiteral("The file ") + QDir::toNativeSeparators(source) + QStringLiteral(" cannot be read: ") + in.errorString());
        return finish(false);
    }
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const int error = errno;
        Fail(QStringLiteral("The file ") + QDir::toNativeSeparators(destination) + QStringLiteral(" cannot be written: ") +
             core::FileErrors::Reason(out, error, QFileInfo(destination).absolutePath()));
        return finish(false);
    }
    std::vector<char> buffer(static_cast<size_t>(mChunkSize));
    while (!Stopped(stop)) {
        const qint64 read = in.read(buffer.data(), mChunkSize);
        if (read < 0) {
            Fail(QStringLiteral("The file ") + QDir::toNativeSeparators(source) + QStringLiteral(" cannot be read: ") + in.errorString());
            return finish(false);
        }
        if (read == 0)
            break;
        errno = 0;
        if (out.write(buffer.data(), read) != read) {
            const int error = errno;
            Fail(QStringLiteral("The file ") + QDir::toNativeSeparators(destination) + QStringLiteral(" cannot be written: ") +
                 core::FileErrors::Reason(out, error, QFileInfo(destination).absolutePath()));
            return finish(false);
        }
        mBytesCopied += quint64(read);
        mCurrentFileBytesCopied += quint64(read);
        if (CopyProgress)
            CopyProgress(*this);
        std::this_thread::yield();
    }
    if (mCancelled)
        return finish(false);
    errno = 0;
    if (!out.flush()) {
        const int error = errno;
        Fail(QStringLiteral("The file ") + QDir::toNativeSeparators(destination) + QStringLiteral(" cannot be written: ") +
             core::FileErrors::Reason(out, error, QFileInfo(destination).absolutePath()));
        return finish(false);
    }
    return finish(true);
}

}  // namespace lumo::maintenance
