#include "ui/tools/diagnostics/FormData.h"

#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "maintenance/DatabaseBackup.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>
#include <zlib.h>

namespace lumo::ui::tools {

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");

}  // namespace

QByteArray FormData::Gzip(const QByteArray& bytes, int level)
{
    z_stream stream{};
    // 15 window bits plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw core::UnsupportedOperationException(QStringLiteral("The compressor could not start."));
    QByteArray out;
    out.resize(qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw core::UnsupportedOperationException(QStringLiteral("The data could not be compressed."));
    out.truncate(written);
    return out;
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
    const QByteArray bytes = file.readAll();
    file.close();
    FormDataValue value;
    value.mKey = key;
    value.mValue = FormData::Gzip(bytes, 9);
    value.mFileName = QFileInfo(path).fileName() + QStringLiteral(".gz");
    value.mContentType = QStringLiteral("application/x-gzip");
    return value;
}

namespace {

void Scrub(const QString& file, const QStringList& statements)
{
    if (statements.isEmpty())
        return;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw core::DatabaseException(QStringLiteral("The database copy could not be opened."));
    }
    auto run = [db](const QString& sql, bool mayLackTarget) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
            return;
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        if (mayLackTarget && text.startsWith(QStringLiteral("no such ")))
            return;
        sqlite3_close(db);
        throw core::DatabaseException(QStringLiteral("The database copy could not be cleared: %1").arg(text));
    };
    run(QStringLiteral("PRAGMA secure_delete = ON"), false);
    for (const QString& statement : statements)
        run(statement, true);
    run(QStringLiteral("VACUUM"), false);
    sqlite3_close(db);
}

}  // namespace

FormDataValue FormDataValue::Database(const QString& key, const QString& databaseFile, const QStringList& scrub)
{
    // A snapshot through the engine's online backup: the program keeps its connection, and the
    // copy holds what is committed, write-ahead log included.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw core::IOException(QStringLiteral("No temporary folder for the database copy."));
    const QString copy = folder.filePath(QStringLiteral("snapshot.db"));
    QString error;
    if (!QFileInfo(databaseFile).isFile() ||
        !maintenance::DatabaseBackup::CopyDatabase(databaseFile, copy, &error))
        throw core::DatabaseException(QStringLiteral("The database could not be copied: %1").arg(error));
    Scrub(copy, scrub);
    FormDataValue value = File(key, copy);
    value.mFileName = QFileInfo(databaseFile).fileName() + QStringLiteral(".gz");
    return value;
}

QString FormDataValue::CompareText() const
{
    return mKey + QString::fromLatin1(QCryptographicHash::hash(mValue, QCryptographicHash::Md5).toHex().toUpper());
}

int FormDataValue::Operator_Compare(const FormDataValue* other) const
{
    if (!other)
        return 1;
    return CompareText().compare(other->CompareText(), Qt::CaseSensitive);
}

QByteArray FormDataValue::StringValue() const
{
    QByteArray out = "Content-Disposition: form-data; name=\"" + mKey.toUtf8() + '"';
    if (!mFileName.isEmpty()) {
        out += "; filename=\"" + mFileName.toUtf8() + '"';
        out += kCrLf + "Content-Type: " + mContentType.toUtf8();
    }
    out += kCrLf + kCrLf + mValue;
    return out;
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
    const QByteArray boundary = mBoundary.toLatin1();
    QByteArray out = "--" + boundary + kCrLf;
    for (size_t i = 0; i < mValues.size(); ++i) {
        if (i > 0)
            out += kCrLf + "--" + boundary + kCrLf;
        out += mValues[i].StringValue();
    }
    out += kCrLf + "--" + boundary + "--";
    return out;
}

}  // namespace lumo::ui::tools
