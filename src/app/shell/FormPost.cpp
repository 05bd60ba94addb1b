/*
 * Sends a form with libcurl on a detached thread and brings the result back through the
 * application's event queue. The worker uses only copies of the settings and fields, and touches
 * the owning object solely in the queued step. Two checks guard against that object having been
 * destroyed: one before queueing, one when the queued step runs.
 */
#include "app/shell/FormPost.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <curl/curl.h>

#include <thread>

namespace lumo::app {

namespace {

size_t CollectBody(char* data, size_t size, size_t count, void* target)
{
    // The body arrives in pieces, so each is appended. Returning any other count than was offered
    // would make libcurl abort the transfer.
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
    QString message;
};

Outcome Transfer(const QByteArray& url, const FormPost::Fields& fields, const QByteArray& caFile, int stallSeconds)
{
    Outcome outcome;
    CURL* curl = curl_easy_init();
    if (!curl) {
        outcome.code = CURLE_FAILED_INIT;
        outcome.message = QStringLiteral("curl_easy_init failed");
        return outcome;
    }
    curl_mime* mime = curl_mime_init(curl);
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, name.toUtf8().constData());
        // The explicit size lets a value contain zero bytes; libcurl copies both name and data.
        curl_mime_data(part, value.constData(), size_t(value.size()));
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    // Keeps libcurl from using signals for timeouts, which is unsuitable off the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(stallSeconds));
    // Together with the next option this fails a transfer that stays below 1 byte per second for
    // the stall time; a slow but moving one may take as long as it needs.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(stallSeconds));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &outcome.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    outcome.code = curl_easy_perform(curl);
    // Stays 0 when no response was received.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
    // The error buffer holds the more detailed text; when it is empty, the general text for the
    // code is used.
    outcome.message = QString::fromUtf8(error[0] ? error : curl_easy_strerror(outcome.code));
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    return outcome;
}

}  // namespace

FormPost::FormPost(QObject* parent) : QObject(parent), mAlive(std::make_shared<bool>(true)) {}

FormPost::~FormPost()
{
    *mAlive = false;
}

void FormPost::Post(const QString& url, const Fields& fields)
{
    mBusy = true;
    QPointer<FormPost> self(this);
    std::weak_ptr<bool> alive = mAlive;
    // Copies are taken here, so later changes to the CA file or stall time apply to the next post
    // only.
    std::thread([self, alive, url = url.toUtf8(), fields, ca = mCaFile.toUtf8(), stall = mStallSeconds] {
        Outcome outcome;
        try {
            // An exception leaving a thread function would end the program, so it becomes a failed
            // outcome.
            outcome = Transfer(url, fields, ca, stall);
        } catch (...) {
            outcome.code = CURLE_FAILED_INIT;
            outcome.message = QStringLiteral("transfer failed");
        }
        if (alive.expired())
            return;
        QMetaObject::invokeMethod(
            qApp ? static_cast<QObject*>(qApp) : nullptr,
            [self, outcome] {
                // The object may have gone between queueing and now.
                if (!self)
                    return;
                // Cleared before the signals, so a slot may start the next post straight away.
                self->mBusy = false;
                // An HTTP error such as 404 is still a completed transfer and arrives as Finished
                // with that status.
                if (outcome.code == CURLE_OK)
                    emit self->Finished(int(outcome.status), outcome.body);
                else
                    emit self->Failed(int(outcome.code), outcome.message);
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace lumo::app
