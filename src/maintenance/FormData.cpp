#include "maintenance/FormData.h"

#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "maintenance/DatabaseBackup.h"
#include "platform/DatabaseConnection.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <sqlcipher/sqlite3.h>
#include <zlib.h>

namespace lumo::maintenance {

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");

void WriteAll(QIODevice& out, const QByteArray& bytes)
{
    if (out.write(bytes) != bytes.size())
        throw core::IOException(QStringLiteral("The form could not be written: %1").arg(out.errorString()));
}

}  // namespace

QByteArray FormData::Gzip(const QByteArray& bytes, int level)
{
    QByteArray source = bytes;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    Gzip(in, target, level);
    return out;
}

namespace {

// The deflate window: a piece may refer back this far into the piece before it.
constexpr qsizetype kWindow = 32 * 1024;
constexpr qsizetype kPiece = 1024 * 1024;

// One piece of the input and what became of it. A piece is compressed on its own as raw deflate
// data primed with the last window of the piece before it, and ends on a byte boundary (a sync
// flush) unless it is the last, which ends the stream. Joined in order, the pieces are one
// deflate stream; so the pieces may be compressed side by side and the body is one gzip member,
// the same bytes whatever the number of threads.
struct Piece {
    QByteArray input;
    QByteArray dictionary;
    bool last = false;
    int level = 9;
    QByteArray output;
    uLong crc = 0;
    bool failed = false;
    bool done = false;
};

void Compress(Piece& piece)
{
    piece.crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(piece.input.constData()),
                      uInt(piece.input.size()));
    z_stream stream{};
    // Negative window bits: raw deflate data, with no header or trailer of its own.
    if (deflateInit2(&stream, piece.level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        piece.failed = true;
        return;
    }
    if (!piece.dictionary.isEmpty())
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(piece.dictionary.constData()),
                             uInt(piece.dictionary.size()));
    // Room for the worst case, plus the end of a sync flush.
    piece.output.resize(qsizetype(deflateBound(&stream, uLong(piece.input.size()))) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(piece.input.data());
    stream.avail_in = uInt(piece.input.size());
    stream.next_out = reinterpret_cast<Bytef*>(piece.output.data());
    stream.avail_out = uInt(piece.output.size());
    int rc = deflate(&stream, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    // The bound leaves room for everything; should it not, the piece goes on into more room.
    while (stream.avail_out == 0 && (rc == Z_OK || rc == Z_BUF_ERROR)) {
        const qsizetype used = piece.output.size();
        piece.output.resize(used * 2);
        stream.next_out = reinterpret_cast<Bytef*>(piece.output.data() + used);
        stream.avail_out = uInt(piece.output.size() - used);
        rc = deflate(&stream, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    }
    piece.failed = piece.last ? rc != Z_STREAM_END : rc != Z_OK || stream.avail_in != 0;
    piece.output.resize(piece.output.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    piece.input.clear();
    piece.dictionary.clear();
}

// Compressor threads beside the reading one: they take the pieces in turn; the reading thread
// writes them out in order. Joined on every way out.
class Compressors final {
public:
    explicit Compressors(int count)
    {
        for (int i = 0; i < count; ++i)
            mThreads.emplace_back([this] { Run(); });
    }
    ~Compressors()
    {
        {
            std::lock_guard lock(mMutex);
            mEnding = true;
        }
        mChanged.notify_all();
        for (std::thread& thread : mThreads)
            thread.join();
    }
    Compressors(const Compressors&) = delete;
    Compressors& operator=(const Compressors&) = delete;

    void Add(std::shared_ptr<Piece> piece)
    {
        {
            std::lock_guard lock(mMutex);
            mWaiting.push_back(std::move(piece));
        }
        mChanged.notify_all();
    }
    bool Done(const Piece& piece)
    {
        std::lock_guard lock(mMutex);
        return piece.done;
    }
    void WaitFor(const Piece& piece)
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&piece] { return piece.done; });
    }

private:
    void Run()
    {
        std::unique_lock lock(mMutex);
        while (true) {
            mChanged.wait(lock, [this] { return mEnding || !mWaiting.empty(); });
            if (mEnding)
                return;
            std::shared_ptr<Piece> piece = std::move(mWaiting.front());
            mWaiting.pop_front();
            lock.unlock();
            Compress(*piece);
            lock.lock();
            piece->done = true;
            mChanged.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::shared_ptr<Piece>> mWaiting;
    bool mEnding = false;
    std::vector<std::thread> mThreads;
};

void WriteCompressed(QIODevice& out, const char* data, qint64 size)
{
    if (size > 0 && out.write(data, size) != size)
        throw core::IOException(
            QStringLiteral("The compressed data could not be written: %1").arg(out.errorString()));
}

}  // namespace

int FormData::CompressionThreads()
{
    // One core is left to the window and the rest of the program.
    return std::clamp(QThread::idealThreadCount() - 1, 1, 8);
}

bool FormData::Gzip(QIODevice& in, QIODevice& out, int level, const core::StepProgress& progress, int threads)
{
    if (level < 0 || level > 9)
        throw core::UnsupportedOperationException(QStringLiteral("The data could not be compressed."));
    if (threads <= 0)
        threads = CompressionThreads();
    // The member's header (RFC 1952): no name, no time; the extra flags tell level 9 or 1.
    const char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, char(level == 9 ? 2 : level == 1 ? 4 : 0), 3};
    WriteCompressed(out, header, sizeof header);
    const qint64 total = in.isSequential() ? 0 : in.size() - in.pos();
    qint64 read = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    auto append = [&out, &crc](Piece& piece, qint64 length) {
        if (piece.failed)
            throw core::UnsupportedOperationException(QStringLiteral("The data could not be compressed."));
        WriteCompressed(out, piece.output.constData(), piece.output.size());
        crc = crc32_combine(crc, piece.crc, z_off_t(length));
    };
    // With one thread each piece is compressed where it is read; with more, up to two pieces a
    // thread are under way, and the oldest is written as soon as it is done.
    std::optional<Compressors> compressors;
    if (threads > 1)
        compressors.emplace(threads);
    std::deque<std::pair<std::shared_ptr<Piece>, qint64>> underWay;
    QByteArray dictionary;
    bool last = false;
    while (!last) {
        auto piece = std::make_shared<Piece>();
        piece->level = level;
        piece->input.resize(kPiece);
        const qint64 got = in.read(piece->input.data(), kPiece);
        if (got < 0)
            throw core::IOException(QStringLiteral("The file could not be read: %1").arg(in.errorString()));
        piece->input.resize(got);
        read += got;
        last = got == 0 || in.atEnd();
        piece->last = last;
        piece->dictionary = dictionary;
        dictionary = piece->input.right(kWindow);
        if (!compressors) {
            Compress(*piece);
            append(*piece, got);
        } else {
            compressors->Add(piece);
            underWay.emplace_back(piece, got);
            while (!underWay.empty() && (last || qsizetype(underWay.size()) >= 2 * threads ||
                                         compressors->Done(*underWay.front().first))) {
                compressors->WaitFor(*underWay.front().first);
                append(*underWay.front().first, underWay.front().second);
                underWay.pop_front();
            }
        }
        if (!progress.TellAndGoOn(total > 0 ? 100.0 * double(read) / double(total) : -1))
            return false;
    }
    // The trailer: the data's CRC-32 and its length modulo 2^32, both little-endian.
    const quint32 size = quint32(quint64(read) & 0xffffffffu);
    const char trailer[8] = {char(crc), char(crc >> 8), char(crc >> 16), char(crc >> 24),
                             char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    WriteCompressed(out, trailer, sizeof trailer);
    return true;
}

FormDataValue::FormDataValue(const QString& key, const QString& text) : mKey(key), mValue(text.toUtf8()) {}

FormDataValue::FormDataValue(const QString& key, const QImage& picture) : mKey(key)
{
    if (picture.isNull())
        throw core::NilObjectException(QStringLiteral("No picture to add."));
    QBuffer buffer(&mValue);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    mFileName = QStringLiteral("Picture.png");
    mContentType = QStringLiteral("image/png");
}

FormDataValue FormDataValue::File(const QString& key, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw core::IOException(QStringLiteral("The file \"%1\" could not be read.").arg(path));
    FormDataValue value;
    value.mKey = key;
    QBuffer out(&value.mValue);
    out.open(QIODevice::WriteOnly);
    FormData::Gzip(file, out, 9);
    value.mFileName = QFileInfo(path).fileName() + QStringLiteral(".gz");
    value.mContentType = QStringLiteral("application/x-gzip");
    return value;
}

namespace {

// The engine's progress handler: asks `progress` every few thousand steps of a statement and
// interrupts it once that answers false.
struct ScrubControl {
    const FormProgress* progress;
    bool stopped = false;
    static int Step(void* self)
    {
        auto* control = static_cast<ScrubControl*>(self);
        if (!control->stopped && *control->progress && !(*control->progress)(FormStage::ClearingSecrets, -1))
            control->stopped = true;
        return control->stopped ? 1 : 0;
    }
};

// False when `progress` stopped it.
bool Scrub(const QString& file, const QStringList& statements, const FormProgress& progress)
{
    if (statements.isEmpty())
        return true;
    platform::DatabaseConnection connection;
    if (!connection.Open(file))
        throw core::DatabaseException(
            QStringLiteral("The database copy could not be opened: %1").arg(connection.Failure()));
    sqlite3* db = connection.Handle();
    ScrubControl control{&progress};
    sqlite3_progress_handler(db, 10000, &ScrubControl::Step, &control);
    auto run = [db, &control](const QString& sql, bool mayLackTarget) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        if (control.stopped)
            return false;
        if (mayLackTarget && text.startsWith(QStringLiteral("no such ")))
            return true;
        throw core::DatabaseException(QStringLiteral("The database copy could not be cleared: %1").arg(text));
    };
    // The vacuum's scratch copy goes to a temporary file, never to memory: a database of
    // gigabytes would need that much memory. The copy is thrown away if anything fails, so it
    // needs no journal (which would hold the whole file once more during the vacuum) and no
    // waits for the disk.
    bool done = run(QStringLiteral("PRAGMA temp_store = FILE"), false) &&
                run(QStringLiteral("PRAGMA journal_mode = OFF"), false) &&
                run(QStringLiteral("PRAGMA synchronous = OFF"), false) &&
                run(QStringLiteral("PRAGMA secure_delete = ON"), false);
    for (qsizetype i = 0; done && i < statements.size(); ++i)
        done = run(statements[i], true);
    done = done && run(QStringLiteral("VACUUM"), false);
    return done;
}

}  // namespace

FormDataValue FormDataValue::Database(const QString& key, const QString& databaseFile, const QStringList& scrub)
{
    FormDataValue value;
    value.mKey = key;
    value.mFileName = QFileInfo(databaseFile).fileName() + QStringLiteral(".gz");
    value.mContentType = QStringLiteral("application/x-gzip");
    value.mDatabaseFile = databaseFile;
    value.mScrub = scrub;
    return value;
}

bool FormDataValue::WriteDatabase(QIODevice& out, const QString& scratch, const FormProgress& progress) const
{
    // The copy goes where the caller wants it (beside the body it writes), in a folder of its
    // own that is the user's alone (0700), in a file that is too (0600) from the first byte: it
    // holds the secrets until they are cleared. It goes again at the end.
    QTemporaryDir folder(QDir(scratch).filePath(QStringLiteral("database-XXXXXX")));
    if (!folder.isValid())
        throw core::IOException(
            QStringLiteral("No folder for the database copy: %1").arg(folder.errorString()));
    const QString copy = folder.filePath(QStringLiteral("snapshot.db"));
    if (!QFileInfo(mDatabaseFile).isFile())
        throw core::DatabaseException(
            QStringLiteral("The database could not be copied: there is no file %1.").arg(mDatabaseFile));
    {
        QFile made(copy);
        if (!made.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw core::IOException(
                QStringLiteral("The database copy could not be made: %1").arg(made.errorString()));
    }
    // A snapshot through the engine's online backup: the program keeps its connection, and the
    // copy holds what is committed, write-ahead log included.
    QString error;
    const bool copied =
        DatabaseBackup::CopyDatabase(mDatabaseFile, copy, &error, progress.Of(FormStage::CopyingDatabase));
    if (!copied) {
        if (error == QLatin1String("cancelled"))
            return false;
        throw core::DatabaseException(QStringLiteral("The database could not be copied: %1").arg(error));
    }
    if (!Scrub(copy, mScrub, progress))
        return false;
    QFile file(copy);
    if (!file.open(QIODevice::ReadOnly))
        throw core::IOException(
            QStringLiteral("The database copy could not be read: %1").arg(file.errorString()));
    return FormData::Gzip(file, out, 9, progress.Of(FormStage::CompressingDatabase));
}

QString FormDataValue::CompareText() const
{
    if (IsDatabase())
        return mKey + QStringLiteral("\ndatabase\n") + mDatabaseFile;
    return mKey + QString::fromLatin1(QCryptographicHash::hash(mValue, QCryptographicHash::Md5).toHex().toUpper());
}

int FormDataValue::Operator_Compare(const FormDataValue* other) const
{
    if (!other)
        return 1;
    return CompareText().compare(other->CompareText(), Qt::CaseSensitive);
}

QByteArray FormDataValue::Headers() const
{
    QByteArray out = "Content-Disposition: form-data; name=\"" + mKey.toUtf8() + '"';
    if (!mFileName.isEmpty()) {
        out += "; filename=\"" + mFileName.toUtf8() + '"';
        out += kCrLf + "Content-Type: " + mContentType.toUtf8();
    }
    return out + kCrLf + kCrLf;
}

bool FormDataValue::Write(QIODevice& out, const QString& scratch, const FormProgress& progress) const
{
    WriteAll(out, Headers());
    if (IsDatabase())
        return WriteDatabase(out, scratch, progress);
    WriteAll(out, mValue);
    return true;
}

FormData::FormData()
    : mBoundary(core::StringUtils::Random(
          20, QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")))
{
}

void FormData::Append(std::optional<FormDataValue> value)
{
    if (!value)
        return;
    for (const FormDataValue& existing : mValues)
        if (existing.Operator_Compare(&*value) == 0)
            return;
    mValues.push_back(std::move(*value));
}

QByteArray FormData::StringValue() const
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw core::IOException(QStringLiteral("No temporary folder: %1").arg(scratch.errorString()));
    QByteArray body;
    QBuffer out(&body);
    out.open(QIODevice::WriteOnly);
    Write(out, scratch.path());
    return body;
}

bool FormData::Write(QIODevice& out, const QString& scratch, const FormProgress& progress,
                     bool finalLineEnd) const
{
    const QByteArray boundary = mBoundary.toLatin1();
    WriteAll(out, "--" + boundary + kCrLf);
    for (size_t i = 0; i < mValues.size(); ++i) {
        if (i > 0)
            WriteAll(out, kCrLf + "--" + boundary + kCrLf);
        if (!mValues[i].Write(out, scratch, progress))
            return false;
    }
    WriteAll(out, kCrLf + "--" + boundary + "--" + (finalLineEnd ? kCrLf : QByteArray()));
    return true;
}

}  // namespace lumo::maintenance
