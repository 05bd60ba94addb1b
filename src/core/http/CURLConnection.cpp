#include "core/http/CURLConnection.h"

#include "core/http/CurlBodyFeed.h"
#include "core/tasks/WorkCarrier.h"
#include "core/trace/LogTracers.h"
#include "core/util/Application.h"

#include <QDebug>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <climits>

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace lumo::core {

namespace {
std::mutex gCaMutex;
QString gCaFile;

// A content type as given by callers ("multipart/form-data, boundary=x") made into a header value.
QByteArray ContentTypeHeader(const QString& mimeType)
{
    QString type = mimeType;
    type.replace(QStringLiteral(", boundary="), QStringLiteral("; boundary="), Qt::CaseInsensitive);
    return QByteArrayLiteral("Content-Type: ") + type.toUtf8();
}

// A body that goes out as it is: JSON and multipart bodies are never split into form fields.
bool IsRawBodyType(const QString& mimeType)
{
    return mimeType.contains(QStringLiteral("json"), Qt::CaseInsensitive)
           || mimeType.startsWith(QStringLiteral("multipart/"), Qt::CaseInsensitive);
}
}  // namespace

// One transfer: its request, its work's results and the progress shared with the main thread.
class CurlTransfer {
public:
    // The request, fixed before the work starts.
    QString url;
    std::shared_ptr<const FormParts> formData;
    QByteArray mimeData;
    BodySourcePtr requestBody; // the request body read as it goes out; null: none
    QString mimeType;
    QString file;  // empty: the body goes to memory
    qint64 timeout = 0;
    qint64 stallSeconds = 0;
    qint64 replyLimit = ReplyLimits::kDefault;

    // Written by the work before its body returns; read on the main thread once it has ended. A
    // work stopped before its body began ends as aborted.
    qint64 error = CURLE_ABORTED_BY_CALLBACK;
    qint64 httpStatus = 0;
    QByteArray content;

    // Written on the work's thread as the transfer goes; read on the main thread when the work's
    // progress is told.
    std::atomic<qint64> dlnow{0};
    std::atomic<qint64> dltotal{0};
    std::atomic<qint64> ulnow{0};
    std::atomic<qint64> ultotal{0};

    // The body of the transfer's work: its stop aborts the transfer (libcurl's code 42), and each
    // progress of libcurl's moves the work's progress, so that the connection hears of it.
    void Run(WorkControl& control);
    // `stop` aborts the transfer; `control`, when given, is told its progress.
    qint64 Perform(const WorkStop& stop, QFile* target, WorkControl* control = nullptr);

private:
    // False, once the body would pass the limit: the transfer is then ended.
    bool Admit(size_t bytes);
    static size_t WriteToMemory(char* data, size_t size, size_t count, void* self);
    static size_t WriteToFile(char* data, size_t size, size_t count, void* self);

    QFile* mTarget = nullptr;
    const WorkStop* mStop = nullptr;
    WorkControl* mControl = nullptr;
    int mProgressTold = 0;
    qint64 mReceived = 0;
    bool mPastLimit = false;
    static int Progress(void* self, curl_off_t dltotalNow, curl_off_t dlnowNow, curl_off_t, curl_off_t);
};

bool CurlTransfer::Admit(size_t bytes)
{
    mReceived += qint64(bytes);
    if (replyLimit > 0 && mReceived > replyLimit)
        mPastLimit = true;
    return !mPastLimit;
}

size_t CurlTransfer::WriteToMemory(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (!transfer->Admit(size * count))
        return 0;
    transfer->content.append(data, qsizetype(size * count));
    return size * count;
}

size_t CurlTransfer::WriteToFile(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const qint64 wanted = qint64(size * count);
    if (!transfer->Admit(size * count))
        return 0;
    return transfer->mTarget->write(data, wanted) == wanted ? size * count : 0;
}

int CurlTransfer::Progress(void* self, curl_off_t dltotalNow, curl_off_t dlnowNow, curl_off_t ultotalNow,
                           curl_off_t ulnowNow)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    transfer->dlnow = qint64(dlnowNow);
    transfer->dltotal = qint64(dltotalNow);
    transfer->ulnow = qint64(ulnowNow);
    transfer->ultotal = qint64(ultotalNow);
    // The value only grows within the work's range; the carrier tells its follower at most 25
    // times a second.
    if (transfer->mControl && transfer->mProgressTold < INT_MAX)
        transfer->mControl->SetProgress(++transfer->mProgressTold);
    return transfer->mStop->IsCancelled() ? 1 : 0;
}

qint64 CurlTransfer::Perform(const WorkStop& stop, QFile* target, WorkControl* control)
{
    CURL* handle = curl_easy_init();
    if (!handle)
        return CURLE_FAILED_INIT;
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Verbose output stays off: it would write request lines (and keys in URLs) to the log.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = CURLConnection::CertificateAuthorityFile().toUtf8();
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    if (timeout > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, long(timeout));
    if (stallSeconds > 0) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(stallSeconds));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(stallSeconds));
    }
    mStop = &stop;
    mControl = control;
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::Progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    mTarget = target;
    mReceived = 0;
    mPastLimit = false;
    // A reply that announces a larger body is refused before it comes; one that does not is
    // counted as it comes (Admit).
    if (replyLimit > 0)
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(replyLimit));
    if (target) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlTransfer::WriteToFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    } else {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlTransfer::WriteToMemory);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    }

    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    // The bodies read as they go out: the request's, and those of the form's fields made of
    // pieces. They outlive the MIME tree, which reads through them until it is freed.
    std::vector<std::unique_ptr<BodyFeed>> feeds;
    const auto openFeed = [&feeds](const BodySourcePtr& body) -> BodyFeed* {
        auto feed = std::make_unique<BodyFeed>(body);
        QString failure;
        if (!feed->Open(&failure)) {
            LogTracers::AppGrpTrc().Warning(QStringLiteral("CURLConnection.Perform"),
                                            QStringLiteral("The request body could not be read: {0}"),
                                            failure);
            return nullptr;
        }
        feeds.push_back(std::move(feed));
        return feeds.back().get();
    };
    const auto refuse = [&] {
        if (mime)
            curl_mime_free(mime);
        curl_easy_cleanup(handle);
        return qint64(CURLE_READ_ERROR);
    };
    if (requestBody) {
        BodyFeed* body = openFeed(requestBody);
        if (!body)
            return refuse();
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->Size()));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &BodyFeed::Read);
        curl_easy_setopt(handle, CURLOPT_READDATA, body);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &BodyFeed::Seek);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, body);
        if (!mimeType.isEmpty()) {
            headers = curl_slist_append(headers, ContentTypeHeader(mimeType).constData());
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        }
    } else if (!mimeData.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(mimeData.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, mimeData.constData());
        if (!mimeType.isEmpty()) {
            headers = curl_slist_append(headers, ContentTypeHeader(mimeType).constData());
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        }
    } else if (formData) {
        mime = curl_mime_init(handle);
        for (const FormPart& field : *formData) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, field.name.toUtf8().constData());
            if (field.pieces) {
                BodyFeed* value = openFeed(field.pieces);
                if (!value)
                    return refuse();
                curl_mime_data_cb(part, curl_off_t(value->Size()), &BodyFeed::Read, &BodyFeed::Seek, nullptr,
                                  value);
            } else {
                const QByteArray valueBytes = field.text.toUtf8();
                curl_mime_data(part, valueBytes.constData(), size_t(valueBytes.size()));
            }
        }
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
    }

    CURLcode result = curl_easy_perform(handle);
    if (mPastLimit || result == CURLE_FILESIZE_EXCEEDED) {
        result = CURLE_FILESIZE_EXCEEDED;
        content = QByteArray();  // the memory goes back at once, not with the transfer
        LogTracers::AppGrpTrc().Warning(QStringLiteral("CURLConnection.Perform"),
                                        QStringLiteral("The reply passed its limit of {0} bytes and was dropped"),
                                        replyLimit);
    }
    long status = 0;
    // The final status: an interim "100 Continue" is not the answer.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    httpStatus = status;
    if (mime)
        curl_mime_free(mime);
    if (headers)
        curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    mStop = nullptr;
    mControl = nullptr;
    return qint64(result);
}

void CurlTransfer::Run(WorkControl& control)
{
    error = 0;
    control.SetRange(0, INT_MAX);
    if (file.isEmpty()) {
        error = Perform(control, nullptr, &control);
    } else {
        QFile::remove(file);
        QFile target(file);
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            opened = target.open(QIODevice::WriteOnly | QIODevice::Truncate);
            if (!opened)
                QThread::yieldCurrentThread();
        }
        // A target that cannot be created is a failure (libcurl's write error), not a success.
        error = opened ? Perform(control, &target, &control) : qint64(CURLE_WRITE_ERROR);
        target.close();
        if (error == CURLE_FILESIZE_EXCEEDED)
            QFile::remove(file);  // a cut-off body is of no use to anyone
    }
}

CURLConnection::CURLConnection(QObject* parent) : QObject(parent) {}

CURLConnection::~CURLConnection()
{
    // Works still running are asked to stop; they own their transfer and end on their own.
    Disconnect();
}

QString CURLConnection::ErrorText(qint64 code)
{
    return QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
}

void CURLConnection::SetCertificateAuthorityFile(const QString& path)
{
    std::lock_guard lock(gCaMutex);
    gCaFile = path;
}

QString CURLConnection::CertificateAuthorityFile()
{
    std::lock_guard lock(gCaMutex);
    return gCaFile;
}

void CURLConnection::Disconnect()
{
    mPage.Cancel();
    mFile.Cancel();
}

WorkHandle CURLConnection::StartTransfer(const std::shared_ptr<CurlTransfer>& transfer,
                                         void (CURLConnection::*ended)(const std::shared_ptr<CurlTransfer>&))
{
    const Work<void> work = WorkCarrier::Start<void>(
        QStringLiteral("An HTTP transfer"), [transfer](WorkControl& control) { transfer->Run(control); });
    // The work's progress tells of libcurl's; its end is the transfer's (a later request of the
    // same kind has replaced it when the transfer's kind follows another).
    work.WhenProgress(this, [this, transfer](int, int, int told) {
        // Each value is one of libcurl's calls (the range alone, at the start, tells of none).
        if (told > 0 && (transfer == pageThread || transfer == fileThread))
            ReportProgress(*transfer);
    });
    work.WhenEnded(this, [this, transfer, ended] {
        try {
            (this->*ended)(transfer);
        } catch (const std::exception& e) {
            qWarning() << "An HTTP event handler failed:" << e.what();
        } catch (...) {
            qWarning() << "An HTTP event handler failed";
        }
    });
    return work;
}

void CURLConnection::PreparePageDownload(const QString& url)
{
    emit Connected();
    lastError = 0;
    auto transfer = std::make_shared<CurlTransfer>();
    transfer->url = url;
    transfer->formData = formData;
    transfer->stallSeconds = stallSeconds;
    transfer->mimeData = mimeData;
    transfer->requestBody = requestBody;
    transfer->mimeType = mimeType;
    transfer->replyLimit = replyLimit;
    previousulnow = 0;
    pageThread = transfer;
    mPage = StartTransfer(transfer, &CURLConnection::PageEnded);
}

void CURLConnection::Get(const QString& url)
{
    PreparePageDownload(url);
}

void CURLConnection::Post(const QString& url)
{
    PreparePageDownload(url);
}

void CURLConnection::StartFile(const QString& url, const QString& file, bool withForm)
{
    auto transfer = std::make_shared<CurlTransfer>();
    transfer->url = url;
    transfer->file = file;
    transfer->formData = withForm ? formData : nullptr;
    transfer->stallSeconds = stallSeconds;
    transfer->replyLimit = replyLimit;
    fileThread = transfer;
    mFile = StartTransfer(transfer, &CURLConnection::FileEnded);
}

void CURLConnection::Get(const QString& url, const QString& file)
{
    emit Connected();
    lastError = 0;
    StartFile(url, file, false);
}

void CURLConnection::Post(const QString& url, const QString& file)
{
    emit Connected();
    lastError = 0;
    StartFile(url, file, true);
}

QByteArray CURLConnection::SyncPage(const QString& url, qint64 timeoutSeconds, bool withForm)
{
    emit Connected();
    lastError = 0;
    CurlTransfer transfer;
    transfer.url = url;
    transfer.timeout = timeoutSeconds;
    transfer.formData = withForm ? formData : nullptr;
    transfer.stallSeconds = stallSeconds;
    transfer.replyLimit = replyLimit;
    lastError = transfer.Perform(WorkStop::Never(), nullptr);
    return lastError == 0 ? transfer.content : QByteArray();
}

QByteArray CURLConnection::Get(const QString& url, qint64 timeoutSeconds)
{
    return SyncPage(url, timeoutSeconds, false);
}

QByteArray CURLConnection::Post(const QString& url, qint64 timeoutSeconds)
{
    return SyncPage(url, timeoutSeconds, true);
}

void CURLConnection::SetFormData(const FormFields& fields)
{
    FormParts form;
    for (const auto& [name, value] : fields) {
        const auto existing = std::find_if(
            form.begin(), form.end(), [&name = name](const FormPart& part) { return part.name == name; });
        if (existing != form.end())
            existing->text = value;
        else
            form.append({name, value, nullptr});
    }
    SetFormParts(form);
}

void CURLConnection::SetFormParts(const FormParts& parts)
{
    requestBody.reset();
    formData = std::make_shared<const FormParts>(parts);
}

void CURLConnection::SetRequestFile(const QString& path, const QString& type)
{
    formData.reset();
    mimeData.clear();
    requestBody = FileBody(path);
    mimeType = type;
}

void CURLConnection::SetRequestContent(const QByteArray& content, const QString& type)
{
    requestBody.reset();
    if (IsRawBodyType(type)) {
        formData.reset();
        mimeData = content;
        mimeType = type;
        return;
    }
    // A form-encoded body becomes form fields, split at "&" and the first "=", nothing decoded.
    mimeData.clear();
    FormFields fields;
    for (const QByteArray& piece : content.split('&')) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0)
            fields.append({QString(), QString::fromUtf8(piece)});
        else
            fields.append({QString::fromUtf8(piece.left(equals)), QString::fromUtf8(piece.mid(equals + 1))});
    }
    SetFormData(fields);
}

void CURLConnection::ReportSending(const CurlTransfer& transfer)
{
    const qint64 sent = transfer.ulnow;
    if (sent > 0 && sent != previousulnow) {
        previousulnow = sent;
        emit SendProgress(sent, std::max<qint64>(transfer.ultotal - sent, 0));
    }
}

void CURLConnection::ReportProgress(const CurlTransfer& transfer)
{
    ReportSending(transfer);
    const qint64 now = transfer.dlnow;
    if (now > 0 && now != previousdlnow) {
        previousdlnow = now;
        emit ReceiveProgress(now, transfer.dltotal);
    }
}

void CURLConnection::PageEnded(const std::shared_ptr<CurlTransfer>& transfer)
{
    if (transfer != pageThread)
        return; // replaced by a later request: never reported
    // Released first: a handler may start the next request.
    pageThread.reset();
    mPage = {};
    lastError = transfer->error;
    // The last of the body's sending, which a short transfer sends before its progress is told.
    ReportSending(*transfer);
    if (transfer->error == 0)
        emit PageReceived(transfer->url, transfer->httpStatus, transfer->content);
    else
        emit Error(transfer->error);
}

void CURLConnection::FileEnded(const std::shared_ptr<CurlTransfer>& transfer)
{
    if (transfer != fileThread)
        return;
    fileThread.reset();
    mFile = {};
    if (transfer->error != 0)
        emit Error(transfer->error);
    else
        emit DownloadComplete(transfer->url, 0, transfer->file);
}

}  // namespace lumo::core
