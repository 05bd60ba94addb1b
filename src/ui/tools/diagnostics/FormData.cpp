#include "ui/tools/diagnostics/FormData.h"

#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "maintenance/DatabaseBackup.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>
#include <zlib.h>

namespace lumo::ui::tools {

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

bool FormData::Gzip(QIODevice& in, QIODevice& out, int level, const std::function<bool(double)>& progress)
{
    z_stream stream{};
    // 15 window bits plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw core::UnsupportedOperationException(QStringLiteral("The compressor could not start."));
    struct End {
        z_stream* stream;
        ~End() { deflateEnd(stream); }
    } end{&stream};
    constexpr qsizetype kPiece = 1024 * 1024;
    QByteArray input(kPiece, Qt::Uninitialized);
    QByteArray output(kPiece, Qt::Uninitialized);
    const qint64 total = in.isSequential() ? 0 : in.size() - in.pos();
    qint64 read = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const qint64 got = in.read(input.data(), kPiece);
        if (got < 0)
            throw core::IOException(QStringLiteral("The file could not be read: %1").arg(in.errorString()));
        read += got;
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = uInt(got);
        const int flush = got == 0 || in.atEnd() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = uInt(output.size());
            rc = deflate(&stream, flush);
            if (rc == Z_STREAM_ERROR)
                throw core::UnsupportedOperationException(
                    QStringLiteral("The data could not be compressed."));
            const qint64 produced = output.size() - qint64(stream.avail_out);
            if (produced > 0 && out.write(output.constData(), produced) != produced)
                throw core::IOException(
                    QStringLiteral("The compressed data could not be written: %1").arg(out.errorString()));
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH && rc != Z_STREAM_END)
            throw core::UnsupportedOperationException(QStringLiteral("The data could not be compressed."));
        if (progress && !progress(total > 0 ? 100.0 * double(read) / double(total) : -1))
            return false;
    }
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
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString text = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw core::DatabaseException(QStringLiteral("The database copy could not be opened: %1").arg(text));
    }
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
        sqlite3_close(db);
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
    sqlite3_close(db);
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
    // A snapshot through the engine's online backup: the program keeps its connection, and the
    // copy holds what is committed, write-ahead log included. The copy goes where the caller
    // wants it (beside the body it writes), and goes again at the end.
    QTemporaryDir folder(QDir(scratch).filePath(QStringLiteral("database-XXXXXX")));
    if (!folder.isValid())
        throw core::IOException(
            QStringLiteral("No folder for the database copy: %1").arg(folder.errorString()));
    const QString copy = folder.filePath(QStringLiteral("snapshot.db"));
    QString error;
    if (!QFileInfo(mDatabaseFile).isFile())
        throw core::DatabaseException(
            QStringLiteral("The database could not be copied: there is no file %1.").arg(mDatabaseFile));
    const bool copied =
        maintenance::DatabaseBackup::CopyDatabase(mDatabaseFile, copy, &error, [&progress](double percent) {
            return !progress || progress(FormStage::CopyingDatabase, percent);
        });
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
    return FormData::Gzip(file, out, 9, [&progress](double percent) {
        return !progress || progress(FormStage::CompressingDatabase, percent);
    });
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

}  // namespace lumo::ui::tools
