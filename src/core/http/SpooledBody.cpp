/*
 * Bytes written through the spool go to a file that has no name once Create returns, and the same
 * open descriptor later serves the readings. Create opens it, Write appends at the descriptor's
 * own offset, and Finish moves the shared SpoolFile into a body, leaving mFile null so that later
 * calls of Write, StartAgain or Finish are refused. Readings keep their own positions, so one
 * descriptor serves them all.
 */
#include "core/http/SpooledBody.h"

#include "core/util/FileErrors.h"
#include "core/util/OwnFileNames.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumo::core {

namespace {

const QString kSpoolSuffix = QStringLiteral(".spool");
const QString kSpoolName = QStringLiteral("Spool");

} // namespace

// The spool's file, closed (and so gone) with its last holder: the spool while it is written, the
// body and its readings afterwards.
struct detail::SpoolFile {
    // Takes ownership of the descriptor. Copying is deleted because two owners would close the
    // same number twice, the second time perhaps another file's.
    explicit SpoolFile(int descriptor) : fd(descriptor) {}
    ~SpoolFile() { ::close(fd); }
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    const int fd;
};

namespace {

using detail::SpoolFile;

class SpoolReading final : public BodyReading {
public:
    SpoolReading(std::shared_ptr<SpoolFile> file, qint64 size) : mFile(std::move(file)), mSize(size) {}
    qint64 Size() const override { return mSize; }
    qint64 Read(char* into, qint64 room) override
    {
        // With mSize 10 and mAt 8, a room of 4 is cut to 2; at mAt 10 nothing is left and the
        // reading reports its end.
        const qint64 wanted = std::min(room, mSize - mAt);
        if (wanted <= 0)
            return 0;
        for (;;) {
            // pread takes the position as an argument and leaves the shared offset alone, so
            // readings on several threads do not disturb one another. A call interrupted by a
            // signal is repeated.
            const ssize_t got = ::pread(mFile->fd, into, size_t(wanted), off_t(mAt));
            if (got < 0 && errno == EINTR)
                continue;
            // The file is ours alone and whole: fewer bytes than it holds is a failure.
            if (got <= 0)
                return -1;
            mAt += got;
            return got;
        }
    }

private:
    const std::shared_ptr<SpoolFile> mFile;
    const qint64 mSize;
    qint64 mAt = 0;
};

class Spooled final : public BodySource {
public:
    Spooled(std::shared_ptr<SpoolFile> file, qint64 size) : mFile(std::move(file)), mSize(size) {}
    std::unique_ptr<BodyReading> Open(QString*) const override
    {
        return std::make_unique<SpoolReading>(mFile, mSize);
    }

private:
    const std::shared_ptr<SpoolFile> mFile;
    const qint64 mSize;
};

} // namespace

std::unique_ptr<SpooledBody> SpooledBody::Create(const QString& folder, QString* failure)
{
    const QByteArray where = QFile::encodeName(folder);
    int fd = ::openat(AT_FDCWD, where.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only errors that can mean O_TMPFILE is unsupported here lead to the named file; others, such
    // as a full disk or a denied folder, are reported at once.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No file without a name here: one of a name of our own, gone again as soon as it is open.
        for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
            const QByteArray name = QFile::encodeName(OwnFileNames::Beside(folder + QLatin1Char('/') + kSpoolName,
                                                                           kSpoolSuffix));
            // O_EXCL refuses a name that already exists, so another file is never opened or
            // emptied; EEXIST alone earns another attempt.
            fd = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                ::unlink(name.constData());
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    if (fd < 0) {
        if (failure)
            *failure = FileErrors::SystemReason(errno);
        return nullptr;
    }
    return std::unique_ptr<SpooledBody>(new SpooledBody(std::make_shared<SpoolFile>(fd)));
}

SpooledBody::SpooledBody(std::shared_ptr<SpoolFile> file) : mFile(std::move(file)) {}

SpooledBody::~SpooledBody() = default;

bool SpooledBody::Write(QByteArrayView piece)
{
    // A failed write may leave part of a piece in the file that mSize does not count, so nothing
    // more is appended until StartAgain has cleared the failure.
    if (!mFile || !mFailure.isEmpty())
        return false;
    if (const int error = WriteEveryByte(mFile->fd, piece); error != 0) {
        mFailure = FileErrors::SystemReason(error);
        return false;
    }
    mSize += piece.size();
    return true;
}

bool SpooledBody::StartAgain()
{
    if (!mFile)
        return false;
    // Truncating does not move the offset. After 100 bytes, the next write without the seek would
    // land at 100 and leave zeros before it.
    if (::ftruncate(mFile->fd, 0) != 0 || ::lseek(mFile->fd, 0, SEEK_SET) != 0) {
        mFailure = FileErrors::SystemReason(errno);
        return false;
    }
    mSize = 0;
    mFailure.clear();
    return true;
}

BodySourcePtr SpooledBody::Finish()
{
    if (!mFile)
        return nullptr;
    // mSize is kept, so Size still answers after the file has gone to the body.
    return std::make_shared<Spooled>(std::exchange(mFile, nullptr), mSize);
}

QStringList SpooledBody::RemoveLeftovers(const QString& folder)
{
    QStringList removed;
    const QFileInfoList ours = OwnFileNames::OursIn(folder, [](const QString& fileName) {
        return OwnFileNames::IsOursBeside(fileName, kSpoolName, kSpoolSuffix);
    });
    for (const QFileInfo& entry : ours) {
        if (::unlink(QFile::encodeName(entry.filePath()).constData()) == 0)
            removed << entry.filePath();
    }
    return removed;
}

} // namespace lumo::core
