#pragma once

#include "core/tasks/StepProgress.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

namespace lumo::maintenance {

// What the writing of a form is doing, for its progress report.
enum class FormStage { CopyingDatabase, ClearingSecrets, CompressingDatabase };
// What the writing of a form is handed: the stop it looks at between its pieces, and where it
// tells the stage and the share of it done (0 to 100; negative while that is not known). Called,
// it tells them and answers whether to go on. The writing's thread.
struct FormProgress {
    // Never stopped, telling nobody.
    FormProgress() = default;
    FormProgress(const core::WorkStop& asked, std::function<void(FormStage stage, double percent)> told = {})
        : stop(asked), tell(std::move(told))
    {
    }

    const core::WorkStop& stop = core::WorkStop::Never();
    std::function<void(FormStage stage, double percent)> tell;

    bool operator()(FormStage stage, double percent) const
    {
        if (tell)
            tell(stage, percent);
        return !stop.IsCancelled();
    }
    // There is always a stop to look at.
    explicit operator bool() const { return true; }
    // The progress of one stage, for a step that knows nothing of stages.
    core::StepProgress Of(FormStage stage) const
    {
        return {stop, [this, stage](double percent) {
                    if (tell)
                        tell(stage, percent);
                }};
    }
};

// One part of a multipart/form-data body: a text, a gzip-compressed file or database, or a PNG
// picture. Two parts are the same when their keys and the MD5 digests of their contents match (a
// database part: when their keys and database files match).
class FormDataValue final {
public:
    // A text part: the text's UTF-8 bytes, no file name, no content type.
    FormDataValue(const QString& key, const QString& text);
    // A picture part: PNG, file name "Picture.png", type "image/png".
    FormDataValue(const QString& key, const QImage& picture);
    // A file part: the file's bytes gzip-compressed (level 9), named "<file name>.gz". Throws a
    // core exception when the file cannot be read.
    static FormDataValue File(const QString& key, const QString& path);
    // A database part, named "<database file name>.gz": made only when the form is written
    // (FormData::Write), from a consistent copy of the live database made with SQLite's online
    // backup into the writing's scratch folder (the database stays open and in use; the copy is
    // the user's alone), streamed through gzip. Each statement of `scrub` runs on the copy first
    // (with secure delete, then a vacuum), so that what it clears leaves no trace in the file; a
    // statement on a table or column the file lacks is skipped.
    static FormDataValue Database(const QString& key, const QString& databaseFile, const QStringList& scrub = {});

    QString Key() const { return mKey; }
    // The content; empty for a database part, whose content is made when it is written.
    QByteArray Value() const { return mValue; }
    bool IsDatabase() const { return !mDatabaseFile.isEmpty(); }
    QString FileName() const { return mFileName; }
    QString ContentType() const { return mContentType; }

    // Negative, zero (the same part) or positive.
    int Operator_Compare(const FormDataValue* other) const;
    // Headers and an empty line, joined with CR LF: what comes before the content.
    QByteArray Headers() const;
    // Writes the headers and the content into `out`; a database part is made in `scratch` (a
    // folder), its copy removed again. False when `progress` stopped it; throws a core exception
    // when the copy, the clearing, the compression or a write fails.
    bool Write(QIODevice& out, const QString& scratch, const FormProgress& progress) const;

private:
    FormDataValue() = default;
    QString CompareText() const;
    bool WriteDatabase(QIODevice& out, const QString& scratch, const FormProgress& progress) const;

    QString mKey;
    QByteArray mValue;
    QString mFileName;
    QString mContentType;
    QString mDatabaseFile;
    QStringList mScrub;
};

// A whole multipart/form-data body (RFC 7578), parts in the order they were added; a part equal
// to an earlier one is dropped. The boundary is 20 random letters and digits. The form holds its
// small parts; a database part is made as the body is written, so that the body of a large
// database can go through a file (Write) without being held in memory. Values: a copy may be
// handed to a worker and written there.
class FormData final {
public:
    FormData();

    void Append(std::optional<FormDataValue> value);
    void Append(const QString& key, const QString& text) { Append(FormDataValue(key, text)); }
    void Append(const QString& key, const QImage& picture) { Append(FormDataValue(key, picture)); }
    void AppendFile(const QString& key, const QString& path) { Append(FormDataValue::File(key, path)); }
    void AppendDatabase(const QString& key, const QString& databaseFile, const QStringList& scrub = {})
    {
        Append(FormDataValue::Database(key, databaseFile, scrub));
    }

    QString Boundary() const { return mBoundary; }
    const std::vector<FormDataValue>& Values() const { return mValues; }
    // The body in memory (Write into a buffer, a database part made in a temporary folder).
    QByteArray StringValue() const;
    // Writes the body into `out`, followed by the optional line end after the closing delimiter
    // when `finalLineEnd` (RFC 2046: some form parsers refuse a body without it). A database part
    // is made in `scratch` (a folder that exists). False when `progress` stopped it; throws a core
    // exception when a part cannot be made or `out` takes no more (the device's own reason).
    bool Write(QIODevice& out, const QString& scratch, const FormProgress& progress = {},
               bool finalLineEnd = false) const;

    // Gzip (RFC 1952) at the given zlib level.
    static QByteArray Gzip(const QByteArray& bytes, int level = 9);
    // Gzip of what `in` holds from where it is to its end, written into `out` piece by piece
    // (memory stays bounded whatever the size): one gzip member, its pieces compressed side by
    // side on `threads` threads (0: CompressionThreads), the same bytes whatever their number.
    // `progress` is told the share of `in` read; its stop ends the writing (false answered).
    // Throws a core exception when `in` cannot be read or `out` takes no more.
    static bool Gzip(QIODevice& in, QIODevice& out, int level = 9, const core::StepProgress& progress = {},
                     int threads = 0);
    // The threads a compression uses by default: the computer's cores but one, 1 to 8.
    static int CompressionThreads();

private:
    QString mBoundary;
    std::vector<FormDataValue> mValues;
};

}  // namespace lumo::maintenance
