#include "core/util/WholeFileWriter.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/Application.h"
#include "core/util/FileErrors.h"
#include "core/util/OwnFileNames.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace lumo::core {

namespace detail {

// What the flushes beside the window share with their writer, which they may outlive.
struct FlushQueue {
    QString path;  // the file's name in the log

    std::mutex mutex;  // guards everything below
    std::condition_variable idle;
    // The newest file put in place that no flush has taken yet, and its folder (-1: none).
    int file = -1;
    int folder = -1;
    // Descriptors closed beside the window: files a newer save replaced before their flush, the
    // files each save replaced (held open, so that their removal is made there), their folders.
    std::vector<int> closing;
    // Names of our own that a failed save left, removed beside the window.
    std::vector<QByteArray> removing;
    bool running = false;  // a run on the carrier takes what is queued
    bool failed = false;   // a flush failed since TakeFlushFailure
};

}  // namespace detail

namespace {

using detail::FlushQueue;

constexpr mode_t kOwnerOnly = 0600;

// The suffix of the names the new contents have until they take the file's.
const QString kTemporarySuffix = QStringLiteral(".saving");

// Held shared by every save while a name of its own for the new contents is in the folder (from
// its making until it is renamed over the file or removed), and alone by the removal of the names
// that saves ended by the end of their process left: that never takes the name of a save under
// way.
std::shared_mutex gNamesInUse;

// Where a link (or a chain of them) leads, as QSaveFile writes it; the name itself when the chain
// does not end.
QString Target(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// A name beside `target` of our own form with a random part, for the new contents until they take
// its name.
QByteArray TemporaryName(const QString& target)
{
    return QFile::encodeName(OwnFileNames::Beside(target, kTemporarySuffix));
}

void CloseAll(const std::vector<int>& descriptors)
{
    for (const int fd : descriptors) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Takes what is queued until nothing is: flushes the file in place and its folder, then closes and
// removes what the saves left. Only the newest file is flushed; the older ones are no longer named.
void RunFlushes(const std::shared_ptr<FlushQueue>& queue)
{
    for (;;) {
        int file = -1;
        int folder = -1;
        std::vector<int> closing;
        std::vector<QByteArray> removing;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->file < 0 && queue->closing.empty() && queue->removing.empty()) {
                queue->running = false;
                queue->idle.notify_all();
                return;
            }
            file = std::exchange(queue->file, -1);
            folder = std::exchange(queue->folder, -1);
            closing.swap(queue->closing);
            removing.swap(queue->removing);
        }
        int error = 0;
        QString what;
        if (file >= 0 && ::fsync(file) != 0) {
            error = errno;
            what = QStringLiteral("The file");
        } else if (folder >= 0 && ::fsync(folder) != 0) {
            error = errno;
            what = QStringLiteral("The folder of the file");
        }
        for (const QByteArray& name : removing)
            ::unlink(name.constData());
        closing.push_back(file);
        closing.push_back(folder);
        CloseAll(closing);
        if (error != 0) {
            {
                std::lock_guard lock(queue->mutex);
                queue->failed = true;
            }
            qWarning().noquote() << QStringLiteral("%1 \"%2\" could not be flushed to the disk: %3")
                                        .arg(what, queue->path, FileErrors::SystemReason(error));
        }
    }
}

// Hands what a save on the window's thread leaves to the flush beside it, which is started unless
// one is under way (it takes this too).
void Queue(const std::shared_ptr<FlushQueue>& queue, int file, int folder, std::vector<int> closing,
           std::vector<QByteArray> removing)
{
    bool start = false;
    {
        std::lock_guard lock(queue->mutex);
        if (file >= 0) {
            // A newer file in place: the older one needs no flush of its own.
            queue->closing.push_back(std::exchange(queue->file, file));
            queue->closing.push_back(std::exchange(queue->folder, folder));
        } else if (folder >= 0) {
            closing.push_back(folder);
        }
        queue->closing.insert(queue->closing.end(), closing.begin(), closing.end());
        queue->removing.insert(queue->removing.end(), removing.begin(), removing.end());
        start = !std::exchange(queue->running, true);
    }
    if (start) {
        WorkCarrier::RunOnCarrier([queue] {
            // The edge of the carrier's thread.
            try {
                RunFlushes(queue);
            } catch (...) {
                {
                    std::lock_guard lock(queue->mutex);
                    queue->running = false;
                    queue->failed = true;
                }
                queue->idle.notify_all();
                HandleFailure(std::current_exception());
            }
        });
    }
}

}  // namespace

WholeFileWriter::WholeFileWriter(QString path)
    : mPath(std::move(path)), mQueue(std::make_shared<FlushQueue>())
{
    mQueue->path = mPath;
}

WholeFileWriter::~WholeFileWriter()
{
    if (!WaitForFlushes(WorkCarrier::kQuitWaitMilliseconds))
        qWarning().noquote()
            << QStringLiteral("The flush of \"%1\" to the disk was still under way at its end").arg(mPath);
}

bool WholeFileWriter::Save(const QByteArray& data, QString* failure)
{
    const bool beside = IsMainThread();
    const QString target = Target(mPath);
    const QByteArray name = QFile::encodeName(target);
    int folder = -1;
    int file = -1;
    int replaced = -1;
    QByteArray temporary;  // the new contents' name until they take the file's
    std::shared_lock naming(gNamesInUse, std::defer_lock);  // while `temporary` may be in the folder
    const auto fail = [&](int error) {
        if (failure)
            *failure = FileErrors::SystemReason(error != 0 ? error : EIO);
        std::vector<QByteArray> removing;
        if (!temporary.isEmpty())
            removing.push_back(temporary);
        if (beside) {
            Queue(mQueue, -1, -1, {file, replaced, folder}, std::move(removing));
        } else {
            for (const QByteArray& left : removing)
                ::unlink(left.constData());
            CloseAll({file, replaced, folder});
        }
        return false;
    };

    folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(errno);
    // A file of no name until it is whole; where the file system has none, one of a name of our
    // own, made for this save alone.
    file = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kOwnerOnly);
    if (file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        naming.lock();
        for (int attempt = 0; file < 0 && attempt < 8; ++attempt) {
            temporary = TemporaryName(target);
            file = ::open(temporary.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                          kOwnerOnly);
            if (file < 0 && errno != EEXIST)
                break;
        }
        if (file < 0) {
            const int error = errno;
            temporary.clear();  // not ours
            return fail(error);
        }
    }
    if (file < 0)
        return fail(errno);
    // The umask may have taken more than the others' access.
    if (::fchmod(file, kOwnerOnly) != 0)
        return fail(errno);
    for (qint64 done = 0; done < data.size();) {
        const ssize_t written = ::write(file, data.constData() + done, size_t(data.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(written < 0 ? errno : ENOSPC);
        done += written;
    }
    // Off the window's thread the contents are on the disk before they take the name.
    if (!beside && ::fsync(file) != 0)
        return fail(errno);
    if (temporary.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file);
        naming.lock();
        temporary = TemporaryName(target);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) != 0) {
            const int error = errno;
            temporary.clear();  // not made
            return fail(error);
        }
    }
    // The file replaced stays open until the flush, so that its removal is made beside the window.
    if (beside) {
        replaced = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        struct stat kind {};
        if (replaced >= 0 && (::fstat(replaced, &kind) != 0 || !S_ISREG(kind.st_mode))) {
            ::close(replaced);
            replaced = -1;
        }
    }
    if (::rename(temporary.constData(), name.constData()) != 0)
        return fail(errno);
    temporary.clear();
    if (beside) {
        Queue(mQueue, file, folder, {replaced}, {});
        return true;
    }
    const bool flushed = ::fsync(folder) == 0;
    const int error = errno;
    CloseAll({file, folder});
    if (!flushed) {
        if (failure)
            *failure = FileErrors::SystemReason(error);
        return false;
    }
    return true;
}

bool WholeFileWriter::WaitForFlushes(int milliseconds) const
{
    std::unique_lock lock(mQueue->mutex);
    return mQueue->idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return !mQueue->running; });
}

bool WholeFileWriter::TakeFlushFailure()
{
    std::lock_guard lock(mQueue->mutex);
    return std::exchange(mQueue->failed, false);
}

QStringList WholeFileWriter::RemoveLeftovers(const QString& path)
{
    QStringList removed;
    if (path.isEmpty())
        return removed;
    const QString target = Target(path);
    const uint self = ::getuid();
    QStringList left;
    for (const QFileInfo& entry : QFileInfo(target).absoluteDir().entryInfoList(
             QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (entry.ownerId() == self && OwnFileNames::IsOursBeside(entry.fileName(), target, kTemporarySuffix))
            left << entry.absoluteFilePath();
    }
    // A save under way holds its name until it has taken the file's (or is gone); a name listed
    // above that it held is gone by now.
    const std::unique_lock alone(gNamesInUse);
    for (const QString& file : left) {
        if (::unlink(QFile::encodeName(file).constData()) == 0)
            removed << file;
    }
    return removed;
}

}  // namespace lumo::core
