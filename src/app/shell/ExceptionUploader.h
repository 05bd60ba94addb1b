#pragma once

#include <QObject>
#include <QString>

namespace lumo::core {
class CURLConnection;
}

namespace lumo::app {

// Sends the crash reports of the "Exceptions" folder, one at a time, as multipart form posts
// with the fields "data" (the file's bytes), "hash" (upper-case hex MD5 of the upload key and
// the data) and "version". A report is deleted once the server accepts it (a final 2xx status),
// and the next one is sent at once; any other status or a transfer failure stops the sending for
// this run and keeps the file. Files that cannot be reports (empty, not JSON, no "lumocrash")
// are deleted unsent. Main thread only.
class ExceptionUploader final : public QObject {
    Q_OBJECT
public:
    // The upload key is the secret "CrashUploadKey" when one is stored, else kDefaultUploadKey.
    static inline const QString kUploadKeyName = QStringLiteral("CrashUploadKey");
    static inline const QString kDefaultUploadKey = QStringLiteral("5c0e2b7a-4d1f-4e8b-9a63-0f2d8c71e4b9");

    explicit ExceptionUploader(QString sourceDir, QString version, QObject* parent = nullptr);
    ~ExceptionUploader() override;

    void SetURL(const QString& url) { mURL = url; }
    void SetStallSeconds(int seconds);
    // Starts the upload of the next report file, if there is one.
    void Begin();
    // True when it started a transfer; false when it deleted the file as unusable.
    bool UploadFile(const QString& file);

    bool Uploading() const { return mUploading; }
    QString CurrentIdentifier() const { return mCurrentIdentifier; }
    static QString UploadKey();
    // The report's "lumocrash" identifier (a value other than text as its JSON); empty when the
    // bytes are no JSON object or the member is missing.
    static QString ReportIdentifier(const QByteArray& content);

signals:
    void Error(int code);
    void HTTPError(int status);
    // Sending has stopped for this run (nothing left, or a failure).
    void Idle();

private:
    void PageReceived(int status, const QByteArray& content);
    void TransferFailed(int code);

    QString mSourceDir;
    QString mVersion;
    QString mURL;
    QString mCurrentFile;
    QString mCurrentIdentifier;
    bool mUploading = false;
    core::CURLConnection* mConnection = nullptr;
};

}  // namespace lumo::app
