/*
 * Gives request bodies as sources that are opened for each sending and then read forward once,
 * piece by piece, so that a large file need not be held in memory. A source keeps only what it
 * needs to start; each Open makes a separate reading with its own position, so one body can be
 * sent again. Encoding and joining wrap other sources and draw on their readings as bytes are
 * asked for. Readings share one convention: a positive count is data, 0 the end and a negative
 * count a failure. BodyFeed carries this convention over to libcurl's callbacks.
 */
#include "core/http/RequestBody.h"

#include "core/http/CurlBodyFeed.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace lumo::core {

namespace {

// The bytes a Base64 reading encodes at a time (a multiple of 3, so that only the last piece is
// padded): 64 KiB of Base64.
constexpr qint64 kBase64InputBytes = 3 * 16 * 1024;

class BytesReading final : public BodyReading {
public:
    explicit BytesReading(QByteArray bytes) : mBytes(std::move(bytes)) {}
    qint64 Size() const override { return mBytes.size(); }
    qint64 Read(char* into, qint64 room) override
    {
        // At the end nothing is left, so this becomes 0, which callers take as the end of the
        // body.
        const qint64 taken = std::min(room, mBytes.size() - mAt);
        std::memcpy(into, mBytes.constData() + mAt, size_t(taken));
        mAt += taken;
        return taken;
    }

private:
    const QByteArray mBytes;
    qint64 mAt = 0;
};

class Bytes final : public BodySource {
public:
    explicit Bytes(QByteArray bytes) : mBytes(std::move(bytes)) {}
    std::unique_ptr<BodyReading> Open(QString*) const override
    {
        // QByteArray shares its data between copies, so a further reading costs no second copy of
        // the bytes.
        return std::make_unique<BytesReading>(mBytes);
    }

private:
    const QByteArray mBytes;
};

class FileReading final : public BodyReading {
public:
    explicit FileReading(const QString& path) : mFile(path) {}
    bool Open(QString* failure)
    {
        if (mFile.open(QIODevice::ReadOnly)) {
            // The size is fixed at opening; Size() does not follow a file that changes while it is
            // read.
            mSize = mFile.size();
            return true;
        }
        if (failure)
            *failure = mFile.errorString();
        return false;
    }
    qint64 Size() const override { return mSize; }
    qint64 Read(char* into, qint64 room) override
    {
        const qint64 read = mFile.read(into, room);
        return read < 0 ? -1 : read;
    }

private:
    QFile mFile;
    qint64 mSize = 0;
};

class File final : public BodySource {
public:
    explicit File(QString path) : mPath(std::move(path)) {}
    // The file is opened here and not when the source is made, so a missing file shows only when
    // the body is read, and each reading sees the file as it is then.
    std::unique_ptr<BodyReading> Open(QString* failure) const override
    {
        auto reading = std::make_unique<FileReading>(mPath);
        return reading->Open(failure) ? std::move(reading) : nullptr;
    }

private:
    const QString mPath;
};

class Base64Reading final : public BodyReading {
public:
    explicit Base64Reading(std::unique_ptr<BodyReading> inner) : mInner(std::move(inner)) {}
    // Each started group of 3 bytes gives 4 characters, padding included: 3 bytes give 4, 4 bytes
    // give (4 + 2) / 3 * 4 = 8.
    qint64 Size() const override { return (mInner->Size() + 2) / 3 * 4; }
    qint64 Read(char* into, qint64 room) override
    {
        // New input is encoded only when the last piece has gone out whole, so a small `room` just
        // takes several calls. After the end nothing is refilled and the count below is 0.
        if (mAt == mOut.size() && !mEnded && !Refill())
            return -1;
        const qint64 taken = std::min(room, mOut.size() - mAt);
        std::memcpy(into, mOut.constData() + mAt, size_t(taken));
        mAt += taken;
        return taken;
    }

private:
    // The next piece of input, whole but for the last one, encoded.
    bool Refill()
    {
        mIn.resize(kBase64InputBytes);
        qint64 have = 0;
        // The inner reading may give less than asked before its end, as a joined body does at the
        // border of two parts. Encoding such a short piece could put padding in the middle of the
        // output, so the piece is filled up first.
        while (have < kBase64InputBytes) {
            const qint64 got = mInner->Read(mIn.data() + have, kBase64InputBytes - have);
            if (got < 0)
                return false;
            if (got == 0) {
                mEnded = true;
                break;
            }
            have += got;
        }
        // The input is wrapped without a copy; toBase64 makes its own array, so `mIn` can be
        // filled again. A full piece of 49152 bytes becomes 65536 characters.
        mOut = QByteArray::fromRawData(mIn.constData(), have).toBase64();
        mAt = 0;
        return true;
    }

    std::unique_ptr<BodyReading> mInner;
    QByteArray mIn;
    QByteArray mOut;
    qint64 mAt = 0;
    bool mEnded = false;
};

class Base64 final : public BodySource {
public:
    explicit Base64(BodySourcePtr inner) : mInner(std::move(inner)) {}
    std::unique_ptr<BodyReading> Open(QString* failure) const override
    {
        auto inner = mInner->Open(failure);
        return inner ? std::make_unique<Base64Reading>(std::move(inner)) : nullptr;
    }

private:
    const BodySourcePtr mInner;
};

class JoinedReading final : public BodyReading {
public:
    explicit JoinedReading(std::vector<std::unique_ptr<BodyReading>> parts) : mParts(std::move(parts))
    {
        mSize = std::accumulate(mParts.begin(), mParts.end(), qint64(0),
                                [](qint64 sum, const auto& part) { return sum + part->Size(); });
    }
    qint64 Size() const override { return mSize; }
    qint64 Read(char* into, qint64 room) override
    {
        // One call never spans two parts, so it may return less than `room` before the end. A
        // part's 0 moves on to the next, which also skips empty parts; `room` must therefore be
        // above 0. A failure is returned without moving on.
        for (; mAt < mParts.size(); ++mAt) {
            const qint64 got = mParts[mAt]->Read(into, room);
            if (got != 0)
                return got;
        }
        return 0;
    }

private:
    std::vector<std::unique_ptr<BodyReading>> mParts;
    size_t mAt = 0;
    qint64 mSize = 0;
};

class Joined final : public BodySource {
public:
    explicit Joined(std::vector<BodySourcePtr> parts) : mParts(std::move(parts)) {}
    std::unique_ptr<BodyReading> Open(QString* failure) const override
    {
        std::vector<std::unique_ptr<BodyReading>> readings;
        readings.reserve(mParts.size());
        // All parts are opened before the first byte is read: a part that cannot be opened fails
        // the whole body at once, and the total size can be summed.
        for (const BodySourcePtr& part : mParts) {
            auto reading = part->Open(failure);
            if (!reading)
                return nullptr;
            readings.push_back(std::move(reading));
        }
        return std::make_unique<JoinedReading>(std::move(readings));
    }

private:
    const std::vector<BodySourcePtr> mParts;
};

} // namespace

BodySourcePtr BytesBody(QByteArray bytes)
{
    return std::make_shared<Bytes>(std::move(bytes));
}

BodySourcePtr FileBody(const QString& path)
{
    return std::make_shared<File>(path);
}

BodySourcePtr Base64Body(BodySourcePtr inner)
{
    return std::make_shared<Base64>(std::move(inner));
}

BodySourcePtr JoinedBody(std::vector<BodySourcePtr> parts)
{
    return std::make_shared<Joined>(std::move(parts));
}

// Repeats short reads until `count` bytes are there. A smaller result means the end or a failure,
// without telling which.
qint64 ReadFully(BodyReading& reading, char* into, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const qint64 got = reading.Read(into + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

// Returns false only when the body cannot be opened or read; a `take` that stops early by
// returning false still gives true. The view is valid only during the call, since the next piece
// overwrites the same buffer.
bool ReadEachPiece(const BodySource& body, qint64 pieceBytes,
                   const std::function<bool(QByteArrayView piece)>& take, QString* failure)
{
    const auto reading = body.Open(failure);
    if (!reading)
        return false;
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = reading->Read(piece.data(), pieceBytes);
        if (got < 0) {
            if (failure)
                *failure = QStringLiteral("the body's bytes could not be read");
            return false;
        }
        if (got == 0 || !take(QByteArrayView(piece.constData(), got)))
            return true;
    }
}

bool BodyFeed::Open(QString* failure)
{
    mReading = mBody->Open(failure);
    mSize = mReading ? mReading->Size() : 0;
    return bool(mReading);
}

size_t BodyFeed::Read(char* into, size_t size, size_t count, void* feed)
{
    auto* self = static_cast<BodyFeed*>(feed);
    if (!self->mReading)
        return CURL_READFUNC_ABORT;
    const qint64 got = self->mReading->Read(into, qint64(size * count));
    // A failure must become libcurl's abort code, since 0 would tell it that the body ended
    // normally.
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

int BodyFeed::Seek(void* feed, curl_off_t offset, int origin)
{
    auto* self = static_cast<BodyFeed*>(feed);
    // libcurl rewinds a body to send it again from its start; a reading only goes forward.
    if (origin != SEEK_SET || offset != 0)
        return CURL_SEEKFUNC_CANTSEEK;
    auto reading = self->mBody->Open(nullptr);
    // The new reading must be as long as the one opened first, because Size() has already been
    // given out; otherwise the rewind fails and the current reading stays in place.
    if (!reading || reading->Size() != self->mSize)
        return CURL_SEEKFUNC_FAIL;
    self->mReading = std::move(reading);
    return CURL_SEEKFUNC_OK;
}

} // namespace lumo::core
