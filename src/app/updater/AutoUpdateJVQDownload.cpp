// The download, check and unpacking of an update (the updater object's second concern).
#include "app/updater/AutoUpdateJVQSocket.h"

#include "app/updater/Logger.h"
#include "core/http/CURLConnection.h"
#include "core/util/FolderHelpers.h"
#include "core/util/RuntimeException.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace lumo::app {

namespace {

const QString kNotDownloaded = QStringLiteral("The update could not be downloaded.");
// How often a download waiting for the one before looks at its own stop.
constexpr int kStepMilliseconds = 50;

bool IsSuccess(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
}

// The log line of a transfer that failed: the error code, or the HTTP status when the transfer
// itself went through.
QString FailureLine(const QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        return QStringLiteral("AutoUpdateJVQ download error ") + QString::number(int(reply->error()));
    return QStringLiteral("AutoUpdateJVQ download status ") +
           QString::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) +
           QStringLiteral(" for ") + reply->url().toString();
}

// The first word of a checksum file ("<hex>  <name>" as sha256sum writes it), when it is a
// SHA-256 in hexadecimal.
QByteArray ParseChecksum(const QByteArray& body)
{
    const QByteArray word = body.trimmed().split(' ').value(0).split('\t').value(0).trimmed().toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(QString::fromLatin1(word)).hasMatch() ? word : QByteArray();
}

QByteArray Sha256Of(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&in);
    return hash.result().toHex();
}

// What the download's work leaves for the main thread, written before its body returns.
struct DownloadOutcome {
    bool unpacked = false; // the archive was checked and unpacked
};

// Logs `logLine` and ends the download's work with `userText` as its failure.
[[noreturn]] void Fail(const QString& logLine, const QString& userText)
{
    Logger::Log(logLine);
    throw core::IOException(userText);
}

// A GET of `url` through `network` (the work's thread), its peer verified against the same
// authorities as every other request of the program.
std::unique_ptr<QNetworkReply> Fetch(QNetworkAccessManager& network, const QString& url, int stallMs)
{
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (const QString authorities = core::CURLConnection::CertificateAuthorityFile(); !authorities.isEmpty())
        tls.setCaCertificates(QSslCertificate::fromPath(authorities));
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(stallMs);
    return std::unique_ptr<QNetworkReply>(network.get(request));
}

// Runs `reply` to its end, the work's thread turning its own event loop meanwhile; the work's stop
// aborts it. False when the work was stopped.
bool RunToEnd(QNetworkReply& reply, core::WorkControl& control)
{
    QEventLoop loop;
    QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Called on the stopper's thread: the abort is queued to the reply's.
    if (!control.SetInterrupt(
            [&reply] { QMetaObject::invokeMethod(&reply, &QNetworkReply::abort, Qt::QueuedConnection); })) {
        reply.abort();
        return false;
    }
    if (!reply.isFinished())
        loop.exec();
    control.SetInterrupt({});
    return !control.IsCancelled();
}

// The body of the download's work: the checksum, the archive, its check and its unpacking. A
// failure is logged and thrown with the words for the user; a stopped download removes its
// archive and returns.
void Download(core::WorkControl& control, const QString& url, int stallMs, DownloadOutcome& outcome)
{
    control.SetRange(0, 100);
    if (QUrl(url).scheme() != QStringLiteral("https"))
        Fail(QStringLiteral("AutoUpdateJVQ refuses an address that is not HTTPS: ") + url, kNotDownloaded);
    const QString archive = AutoUpdateJVQSocket::DownloadedFile();
    // An archive left by an earlier attempt never mixes with this one.
    if (QFileInfo::exists(archive)) {
        Logger::Log(QStringLiteral("Deleting: ") + archive);
        if (!QFile::remove(archive))
            Fail(QStringLiteral("AutoUpdateJVQ cannot delete ") + archive, kNotDownloaded);
    }
    QNetworkAccessManager network;
    // The checksum first: without one the archive is not worth fetching.
    std::unique_ptr<QNetworkReply> reply = Fetch(network, url + QStringLiteral(".sha256"), stallMs);
    if (!RunToEnd(*reply, control))
        return;
    if (!IsSuccess(reply.get()))
        Fail(FailureLine(reply.get()), kNotDownloaded);
    const QByteArray expected = ParseChecksum(reply->readAll());
    if (expected.isEmpty())
        Fail(QStringLiteral("AutoUpdateJVQ found no SHA-256 in ") + reply->url().toString(), kNotDownloaded);

    QFile out(archive);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail(QStringLiteral("AutoUpdateJVQ cannot write ") + archive, kNotDownloaded);
    Logger::Log(QStringLiteral("Downloading ") + url + QStringLiteral(" to ") + archive);
    reply = Fetch(network, url, stallMs);
    QNetworkReply* fetching = reply.get();
    QObject::connect(fetching, &QNetworkReply::readyRead, fetching,
                     [&out, fetching] { out.write(fetching->readAll()); });
    QObject::connect(fetching, &QNetworkReply::downloadProgress, fetching,
                     [&control](qint64 received, qint64 total) {
                         // Without an announced size the share stays where it is.
                         if (total > 0)
                             control.SetProgress(int(100 * received / total));
                     });
    const bool ran = RunToEnd(*reply, control);
    out.write(reply->readAll());
    out.close();
    if (!ran) {
        QFile::remove(archive);
        return;
    }
    if (!IsSuccess(reply.get())) {
        QFile::remove(archive);
        Fail(FailureLine(reply.get()), kNotDownloaded);
    }
    control.SetProgress(100);
    const QByteArray actual = Sha256Of(archive);
    if (actual != expected) {
        // A cut or altered archive is never unpacked.
        QFile::remove(archive);
        Fail(QStringLiteral("AutoUpdateJVQ checksum mismatch: expected %1, received %2")
                 .arg(QString::fromLatin1(expected), QString::fromLatin1(actual)),
             QStringLiteral("The downloaded update is damaged or not the published one, and was deleted."));
    }
    Logger::Log(QStringLiteral("Checksum verified: ") + QString::fromLatin1(actual));
    const QString folder = AutoUpdateJVQSocket::UnzipFolder();
    if (QFileInfo::exists(folder))
        core::FolderItemHelper::DeleteAll(folder, true);
    QDir().mkpath(folder);
    Logger::Log(QStringLiteral("Unzip ") + archive + QStringLiteral(" to ") + folder);
    core::ZipHelper::UnZipFile(archive, folder, control);
    if (control.IsCancelled())
        return;
    outcome.unpacked = true;
    const QString application = AutoUpdateJVQSocket::NewApplication();
    Logger::LogDoesFileExist(application);
    if (!QFileInfo::exists(application))
        Fail(QStringLiteral("AutoUpdateJVQ found no application in ") + folder,
             QStringLiteral("The downloaded update holds no application."));
    // Here the update launcher would take over; there is none on this platform, so nothing
    // downloaded is started and the user installs the new version by hand.
    Fail(QStringLiteral("No update launcher on this platform: ") + application +
             QStringLiteral(" is not installed"),
         QStringLiteral(
             "The update was downloaded and checked, but it cannot be installed automatically on this "
             "system. Please install it from the download page."));
}

} // namespace

QString AutoUpdateJVQSocket::DownloadedFile()
{
    return QDir(BaseFolder()).filePath(core::AppHelper::NameWithoutExtension() + QStringLiteral(".zip"));
}

QString AutoUpdateJVQSocket::UnzipFolder()
{
    return QDir(BaseFolder()).filePath(QStringLiteral("UnZippedApp"));
}

QString AutoUpdateJVQSocket::NewApplication()
{
    return QDir(UnzipFolder()).filePath(core::AppHelper::NameWithExtension());
}

core::WorkHandle AutoUpdateJVQSocket::PerformUpdate(const UpdateInformation& info, bool is64)
{
    Cancel();
    const quint64 download = ++mDownload;
    mIsError = false;
    mIsRunning = true;
    mPercentComplete = 0.0;
    mErrorText.clear();

    const QString url = info.DownloadUrl(is64).trimmed();
    Logger::Log(QStringLiteral("Download: ") + url);
    auto outcome = std::make_shared<DownloadOutcome>();
    // A download stopped just before may still be removing its archive: this one begins once that
    // one has returned, so that the two never share the working folder's files.
    const core::WorkHandle before = mLastDownload;
    const core::Work<void> work = core::WorkCarrier::Start<void>(
        QStringLiteral("Downloading the update"),
        [url, stallMs = mStallMs, outcome, before](core::WorkControl& control) {
            while (!before.Wait(kStepMilliseconds))
                if (control.IsCancelled())
                    return;
            Download(control, url, stallMs, *outcome);
        });
    mDownloading = work;
    mLastDownload = work;
    work.WhenProgress(this, [this, download](int, int, int percent) {
        if (download == mDownload && mIsRunning)
            mPercentComplete = percent / 100.0;
    });
    work.WhenEnded(this, [this, download, work, outcome] {
        // A download stopped by Cancel ends here with nothing more to do.
        if (download != mDownload || !mIsRunning)
            return;
        mIsRunning = false;
        mDownloading = {};
        mIsError = !work.Failure().isEmpty();
        mErrorText = work.Failure();
        mPercentComplete = outcome->unpacked ? 1.0 : 0.0;
    });
    return work;
}

void AutoUpdateJVQSocket::Cancel()
{
    mIsRunning = false;
    mPercentComplete = 0.0;
    // The work removes what it downloaded as it stops.
    mDownloading.Cancel();
    mDownloading = {};
}

}  // namespace lumo::app
