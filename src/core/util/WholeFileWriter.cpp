#include "core/util/WholeFileWriter.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/Application.h"
#include "core/util/FileErrors.h"
#include "core/util/OwnFileNames.h"
#include "core/util/RuntimeException.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace lumo::core {

namespace detail {

// What the saves beside the window share with their writer, which they may outlive.
struct SaveQueue {
    QString path;
    WholeFileWriter::FailureTeller tellFailure;

    // Held by the one save of the file under way, from the taking of its bytes to its end.
    std::mutex writing;

    std::mutex mutex;  // guards everything below
    std::condition_variable idle;
    std::optional<QByteArray> pending; // the newest bytes handed over that no save has taken
    QString lastFailure;               // the reason of the last save's failure; empty: it succeeded
    bool running = false;              // a run on the carrier takes what is handed over
    bool failed = false;               // a save failed since TakeFailure
    bool told = false;                 // the last failure was told; until a save succeeds
};

}  // namespace detail

namespace {

using detail::SaveQueue;

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kUsersDefault = 0666; // as the umask takes from it

// The suffix of the names the new contents have until they take the file's.
const QString kTemporarySuffix = QStringLiteral(".saving");

// Held shared by every save while a name of its own for the new contents is in the folder (from
// its making until it is renamed over the file or removed), and alone by the removal of the names
// that saves ended by the end of their process left: that never takes the name of a save under
// way.
std::shared_mutex gNamesInUse;

// The runs beside the window of every writer under way, for the quit's end.
std::mutex gRunsMutex;
std::condition_variable gRunsIdle;
int gRuns = 0;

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

void CloseAll(std::initializer_list<int> descriptors)
{
    for (const int fd : descriptors) {
        if (fd >= 0)
            ::close(fd);
    }
}

// The new contents' file, while it has no name (or one of ours).
class DescriptorSink final : public FileSink {
public:
    explicit DescriptorSink(int file) : mFile(file) {}
    bool Write(QByteArrayView piece) override
    {
        if (const int error = WriteEveryByte(mFile, piece); error != 0) {
            mError = error;
            return false;
        }
        mSize += piece.size();
        return true;
    }
    bool StartAgain() override
    {
        if (::ftruncate(mFile, 0) != 0 || ::lseek(mFile, 0, SEEK_SET) != 0) {
            mError = errno;
            return false;
        }
        mSize = 0;
        return true;
    }
    // The bytes written; the system's error of the write that failed (0: none failed).
    qint64 Size() const { return mSize; }
    int Error() const { return mError; }

private:
    const int mFile;
    qint64 mSize = 0;
    int mError = 0;
};

}  // namespace

int WriteEveryByte(int fd, QByteArrayView piece)
{
    for (qsizetype done = 0; done < piece.size();) {
        const ssize_t written = ::write(fd, piece.data() + done, size_t(piece.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        done += written;
    }
    return 0;
}

namespace {

// The write of one file whole, in its order: the new contents written under no name (or one of
// ours), their size checked, the file flushed, renamed over the old one, its folder flushed.
bool WriteWhole(const QString& path, const FileContents& contents, FileAccess access, QString* failure)
{
    const QString target = Target(path);
    const QByteArray name = QFile::encodeName(target);
    int folder = -1;
    int file = -1;
    QByteArray temporary;  // the new contents' name until they take the file's
    std::shared_lock naming(gNamesInUse, std::defer_lock);  // while `temporary` may be in the folder
    const auto fail = [&](int error, const QString& reason = QString()) {
        if (failure)
            *failure = !reason.isEmpty() ? reason : FileErrors::SystemReason(error != 0 ? error : EIO);
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        CloseAll({file, folder});
        return false;
    };

    // The mode the file is to have once in place.
    mode_t mode = kOwnerOnly;
    bool keepMode = access == FileAccess::OwnerOnly;
    if (access == FileAccess::AsTheUserHasIt) {
        struct stat replaced {};
        if (::stat(name.constData(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
            mode = replaced.st_mode & 07777;
            keepMode = true;
        } else {
            mode = kUsersDefault;
        }
    }

    folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(errno);
    // A file of no name until it is whole; where the file system has none, one of a name of our
    // own, made for this save alone.
    file = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        naming.lock();
        for (int attempt = 0; file < 0 && attempt < 8; ++attempt) {
            temporary = TemporaryName(target);
            file = ::open(temporary.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode);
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
    if (keepMode && ::fchmod(file, mode) != 0)
        return fail(errno);
    DescriptorSink sink(file);
    QString unmade;
    bool made = false;
    // A maker that throws fails the write as one that tells its failure does.
    try {
        made = contents(sink, &unmade);
    } catch (const RuntimeException& error) {
        unmade = error.Message();
    } catch (const std::exception& error) {
        unmade = QString::fromUtf8(error.what());
    }
    if (!made)
        return fail(sink.Error(), sink.Error() != 0 ? QString() : unmade);
    // The file holds every byte before it may take the name.
    struct stat status {};
    if (::fstat(file, &status) != 0)
        return fail(errno);
    if (qint64(status.st_size) != sink.Size())
        return fail(0, QStringLiteral("the new file holds %1 of its %2 bytes")
                           .arg(qint64(status.st_size))
                           .arg(sink.Size()));
    // The contents are on the disk before they take the name: a power cut after the rename finds
    // them whole.
    if (::fsync(file) != 0)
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
    if (::rename(temporary.constData(), name.constData()) != 0)
        return fail(errno);
    temporary.clear();
    if (naming.owns_lock())
        naming.unlock();
    // The rename itself is on the disk once the folder is.
    const bool flushed = ::fsync(folder) == 0;
    const int error = errno;
    CloseAll({file, folder});
    if (!flushed) {
        if (failure)
            *failure = FileErrors::SystemReason(error != 0 ? error : EIO);
        return false;
    }
    return true;
}

// Saves what is handed over until nothing is, one save of the file at a time: only the newest
// bytes, the older ones are no longer wanted. `asRun`: the run beside the window, which ends when
// nothing is left.
void SaveHandedOver(const std::shared_ptr<SaveQueue>& queue, bool asRun)
{
    for (;;) {
        std::unique_lock writing(queue->writing);
        QByteArray data;
        {
            std::lock_guard lock(queue->mutex);
            if (!queue->pending) {
                if (asRun) {
                    queue->running = false;
                    queue->idle.notify_all();
                }
                return;
            }
            data = std::move(*queue->pending);
            queue->pending.reset();
        }
        QString reason;
        const bool saved = WriteWholeFileNow(queue->path, data, FileAccess::OwnerOnly, &reason);
        bool tell = false;
        {
            std::lock_guard lock(queue->mutex);
            queue->lastFailure = saved ? QString() : reason;
            if (saved) {
                queue->told = false;
            } else {
                queue->failed = true;
                tell = !std::exchange(queue->told, true);
            }
        }
        writing.unlock();
        if (!saved) {
            qWarning().noquote()
                << QStringLiteral("The file \"%1\" could not be saved: %2").arg(queue->path, reason);
            if (tell && queue->tellFailure)
                queue->tellFailure(reason);
        }
    }
}

// Starts the run beside the window unless one is under way (it takes what was handed over too).
void StartRun(const std::shared_ptr<SaveQueue>& queue)
{
    {
        std::lock_guard lock(queue->mutex);
        if (std::exchange(queue->running, true))
            return;
        std::lock_guard runs(gRunsMutex);
        ++gRuns;
    }
    WorkCarrier::RunOnCarrier([queue] {
        // The edge of the carrier's thread.
        try {
            SaveHandedOver(queue, true);
        } catch (...) {
            {
                std::lock_guard lock(queue->mutex);
                queue->running = false;
                queue->failed = true;
            }
            queue->idle.notify_all();
            HandleFailure(std::current_exception());
        }
        std::lock_guard runs(gRunsMutex);
        if (--gRuns == 0)
            gRunsIdle.notify_all();
    });
}

} // namespace

bool WriteWholeFileNow(const QString& path, const QByteArray& data, FileAccess access, QString* failure)
{
    return WriteWhole(
        path, [&data](FileSink& sink, QString*) { return sink.Write(data); }, access, failure);
}

bool WriteWholeFileNow(const QString& path, const FileContents& contents, FileAccess access, QString* failure)
{
    return WriteWhole(path, contents, access, failure);
}

WholeFileWriter::WholeFileWriter(QString path, FailureTeller tellFailure)
    : mPath(std::move(path)), mQueue(std::make_shared<SaveQueue>())
{
    mQueue->path = mPath;
    mQueue->tellFailure = std::move(tellFailure);
}

WholeFileWriter::~WholeFileWriter()
{
    if (!WaitForSaves(WorkCarrier::kQuitWaitMilliseconds))
        qWarning().noquote()
            << QStringLiteral("The save of \"%1\" was still under way at its end").arg(mPath);
}

bool WholeFileWriter::Save(const QByteArray& data, QString* failure)
{
    HandOver(data);
    return FinishSave(failure);
}

void WholeFileWriter::HandOver(const QByteArray& data)
{
    {
        std::lock_guard lock(mQueue->mutex);
        mQueue->pending = data;
    }
    if (IsMainThread())
        StartRun(mQueue);
}

bool WholeFileWriter::FinishSave(QString* failure)
{
    if (IsMainThread())
        return true;
    // These bytes, or newer ones, are saved once this returns: by this thread, or by the save
    // under way, which this one waits for.
    SaveHandedOver(mQueue, false);
    std::lock_guard lock(mQueue->mutex);
    if (mQueue->lastFailure.isEmpty())
        return true;
    if (failure)
        *failure = mQueue->lastFailure;
    return false;
}

bool WholeFileWriter::WaitForSaves(int milliseconds) const
{
    std::unique_lock lock(mQueue->mutex);
    return mQueue->idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return !mQueue->running; });
}

bool WholeFileWriter::TakeFailure()
{
    std::lock_guard lock(mQueue->mutex);
    return std::exchange(mQueue->failed, false);
}

bool WholeFileWriter::WaitForAllSaves(int milliseconds)
{
    std::unique_lock lock(gRunsMutex);
    return gRunsIdle.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return gRuns == 0; });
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
