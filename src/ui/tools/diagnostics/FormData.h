#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lumo::ui::tools {

// One part of a multipart/form-data body: a text, a gzip-compressed file or database, or a PNG
// picture. Two parts are the same when their keys and the MD5 digests of their contents match.
class FormDataValue final {
public:
    // A text part: the text's UTF-8 bytes, no file name, no content type.
    FormDataValue(const QString& key, const QString& text);
    // A picture part: PNG, file name "Picture.png", type "image/png".
    FormDataValue(const QString& key, const QImage& picture);
    // A file part: the file's bytes gzip-compressed (level 9), named "<file name>.gz". Throws a
    // core exception when the file cannot be read.
    static FormDataValue File(const QString& key, const QString& path);
    // A database part: a consistent copy of the live database made with SQLite's online backup
    // into a temporary file (the database stays open and in use), gzip-compressed and named
    // "<database file name>.gz". Each statement of `scrub` runs on the copy first (with secure
    // delete, then a vacuum), so that what it clears leaves no trace in the file; a statement on a
    // table or column the file lacks is skipped. Throws a core exception when the copy fails.
    static FormDataValue Database(const QString& key, const QString& databaseFile, const QStringList& scrub = {});

    QString Key() const { return mKey; }
    QByteArray Value() const { return mValue; }
    QString FileName() const { return mFileName; }
    QString ContentType() const { return mContentType; }

    // Negative, zero (the same part) or positive.
    int Operator_Compare(const FormDataValue* other) const;
    // Headers, an empty line and the content, joined with CR LF; no line end after the content.
    QByteArray StringValue() const;

private:
    FormDataValue() = default;
    QString CompareText() const;

    QString mKey;
    QByteArray mValue;
    QString mFileName;
    QString mContentType;
};

// A whole multipart/form-data body (RFC 7578) assembled in memory, parts in the order they were
// added; a part equal to an earlier one is dropped. The boundary is 20 random letters and digits.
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
    QByteArray StringValue() const;

    // Gzip (RFC 1952) at the given zlib level.
    static QByteArray Gzip(const QByteArray& bytes, int level = 9);

private:
    QString mBoundary;
    std::vector<FormDataValue> mValues;
};

}  // namespace lumo::ui::tools
