#pragma once

#include "core/http/RequestBody.h"
#include "core/tasks/WorkCarrier.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace lumo::core {

class CurlTransfer;

// Form fields in the order they were given; a later field of the same name replaces the value.
using FormFields = QList<QPair<QString, QString>>;

// One field of a multipart form: its value a text, or, when `pieces` is set, the bytes of that
// body, made as they go out (the form's other fields are texts still).
struct FormPart {
    QString name;
    QString text;
    BodySourcePtr pieces;
};
using FormParts = QList<FormPart>;

// The largest reply body, in bytes, that each kind of request takes (CURLConnection::SetReplyLimit).
namespace ReplyLimits {
inline constexpr qint64 kAcknowledgement = 64 * 1024;       // a status or receipt after an upload or post
inline constexpr qint64 kUpdateInformation = 1024 * 1024;   // the update server's description of a release
inline constexpr qint64 kCloudAnswer = 8 * 1024 * 1024;     // a gateway's meter list or one meter's readings
inline constexpr qint64 kDefault = 16 * 1024 * 1024;        // a connection whose owner set none
}  // namespace ReplyLimits

// The HTTP(S) client, on libcurl. Asynchronous forms run each transfer as a work of the carrier
// (core::WorkCarrier), which a Disconnect, the connection's end and the quit stop, and report on
// the main thread as the work tells its progress and its end; synchronous forms return the result.
// One page transfer and one file transfer may run at once; a new request of a kind replaces the
// earlier one, whose result is then never reported.
//
// Request state: after SetFormData or SetFormParts (or SetRequestContent with a form-encoded type)
// page requests are multipart form POSTs; after SetRequestContent with a JSON or multipart type they POST
// that body as it is, with that content type; SetRequestContent(empty, "application/json") returns to plain
// GETs; after SetRequestFile they POST the bytes of that file as it is then, read from the file as they go
// out (a body of any size without holding it in memory), as a form's field made of pieces is read from its
// body. Redirects are not followed; an HTTP status other than 2xx is not a failure (the status reported is
// the final one). Peers are always verified; the CA file is a setting. Public operations, events and handlers
// run on the main thread.
class CURLConnection : public QObject {
    Q_OBJECT
public:
    explicit CURLConnection(QObject* parent = nullptr);
    ~CURLConnection() override;

    // Aborts the running page and file transfers (they end with libcurl's code 42): their works are
    // cancelled.
    void Disconnect();
    // Asynchronous page request: PageReceived or Error follows.
    void Get(const QString& url);
    void Post(const QString& url);
    // Asynchronous file transfer (GET; Post sends the form): DownloadComplete or Error follows.
    void Get(const QString& url, const QString& file);
    void Post(const QString& url, const QString& file);
    // Synchronous page request on the calling thread; the body, or empty after a libcurl error
    // (the code is in LastError()). A timeout of 0 or less means none.
    QByteArray Get(const QString& url, qint64 timeoutSeconds);
    QByteArray Post(const QString& url, qint64 timeoutSeconds);

    void SetFormData(const FormFields& fields = {});
    // The form of later requests, its fields in this order (names as given, none replaced). A
    // field whose body cannot be read when the request starts fails it with libcurl's read error
    // (26).
    void SetFormParts(const FormParts& parts);
    // A later transfer that connects or receives nothing for this long fails with libcurl's
    // time-out (28); 0 (the default) sets no such limit.
    void SetStallSeconds(qint64 seconds) { stallSeconds = seconds; }
    void SetRequestContent(const QByteArray& content, const QString& mimeType);
    // The body of later page requests: the file at `path`, with that content type. A file that
    // cannot be read when the request starts fails it with libcurl's read error (26).
    void SetRequestFile(const QString& path, const QString& mimeType);
    // A later transfer whose reply body (page or file) grows past `bytes` ends with libcurl's
    // "maximum file size exceeded" (63): its partial body is dropped (a file target removed), so an
    // endless or oversized reply neither fills memory nor the disk. ReplyLimits::kDefault until set.
    void SetReplyLimit(qint64 bytes) { replyLimit = bytes; }

    // The libcurl result of the last finished synchronous or asynchronous page transfer.
    qint64 LastError() const { return lastError; }
    // libcurl's own words for one of its result codes ("Couldn't connect to server").
    static QString ErrorText(qint64 code);

    // The CA bundle used to verify peers (empty: the system's). Any thread.
    static void SetCertificateAuthorityFile(const QString& path);
    static QString CertificateAuthorityFile();

signals:
    void Connected();
    // `httpStatus` is always 0 for files.
    void DownloadComplete(const QString& url, qint64 httpStatus, const QString& file);
    void Error(qint64 code);
    void PageReceived(const QString& url, qint64 httpStatus, const QByteArray& content);
    void ReceiveProgress(qint64 received, qint64 total);
    // While a page request's body goes out, and once more before its end is reported when more
    // went out since: the bytes sent and the bytes still to send.
    void SendProgress(qint64 sent, qint64 left);

private:
    void PreparePageDownload(const QString& url);
    void StartFile(const QString& url, const QString& file, bool withForm);
    // Starts the transfer's work; `ended` is called on the main thread once its body has returned.
    WorkHandle StartTransfer(const std::shared_ptr<CurlTransfer>& transfer,
                             void (CURLConnection::*ended)(const std::shared_ptr<CurlTransfer>&));
    void PageEnded(const std::shared_ptr<CurlTransfer>& transfer);
    void FileEnded(const std::shared_ptr<CurlTransfer>& transfer);
    QByteArray SyncPage(const QString& url, qint64 timeoutSeconds, bool withForm);
    void ReportProgress(const CurlTransfer& transfer);
    void ReportSending(const CurlTransfer& transfer);

    // The latest transfer of each kind and its work (an earlier one, replaced, is never reported).
    std::shared_ptr<CurlTransfer> fileThread;
    WorkHandle mFile;
    std::shared_ptr<const FormParts> formData; // null: absent
    qint64 lastError = 0;
    QByteArray mimeData;
    BodySourcePtr requestBody; // the request body read as it goes out; null: none
    QString mimeType;
    std::shared_ptr<CurlTransfer> pageThread;
    WorkHandle mPage;
    qint64 previousdlnow = 0;
    qint64 previousulnow = 0;
    qint64 replyLimit = ReplyLimits::kDefault;
    qint64 stallSeconds = 0;
};

// A connection that can stand where a readable stream is expected; it never holds data.
class WebConnection : public CURLConnection {
    Q_OBJECT
public:
    using CURLConnection::CURLConnection;
    bool EndOfFile() const { return false; }
    bool EOF_() const { return false; }
    QString Read(qint64 count = 0) const
    {
        Q_UNUSED(count);
        return {};
    }
    bool ReadError() const { return false; }
};

}  // namespace lumo::core
