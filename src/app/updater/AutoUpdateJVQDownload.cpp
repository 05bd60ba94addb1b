// The download, check and unpacking of an update (the updater object's second concern).
#include "app/updater/AutoUpdateJVQSocket.h"

#include "app/updater/Logger.h"
#include "core/http/CURLConnection.h"
#include "core/util/FolderHelpers.h"

#include <QCryptographicHash>
#include <QDir>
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

}  // namespace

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

QNetworkReply* AutoUpdateJVQSocket::Fetch(const QString& url)
{
    if (!mNetwork)
        mNetwork = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url)};
    // Peers are verified against the same authorities as every other request of the program.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (const QString authorities = core::CURLConnection::CertificateAuthorityFile(); !authorities.isEmpty())
        tls.setCaCertificates(QSslCertificate::fromPath(authorities));
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(mStallMs);
    return mNetwork->get(request);
}

void AutoUpdateJVQSocket::PerformUpdate(const UpdateInformation& info, bool is64)
{
    Cancel();
    const quint64 download = ++mDownload;
    mIsError = false;
    mIsRunning = true;
    mPercentComplete = 0.0;
    mErrorText.clear();

    const QString url = info.DownloadUrl(is64).trimmed();
    Logger::Log(QStringLiteral("Download: ") + url);
    if (QUrl(url).scheme() != QStringLiteral("https")) {
        Fail(QStringLiteral("AutoUpdateJVQ refuses an address that is not HTTPS: ") + url, kNotDownloaded);
        return;
    }
    const QString archive = DownloadedFile();
    // An archive left by an earlier attempt never mixes with this one.
    if (QFileInfo::exists(archive)) {
        Logger::Log(QStringLiteral("Deleting: ") + archive);
        if (!QFile::remove(archive)) {
            Fail(QStringLiteral("AutoUpdateJVQ cannot delete ") + archive, kNotDownloaded);
            return;
        }
    }
    // The checksum first: without one the archive is not worth fetching.
    QNetworkReply* reply = Fetch(url + QStringLiteral(".sha256"));
    mReply = reply;
    connect(reply, &QNetworkReply::finished, this,
            [this, download, reply, url] { ChecksumReceived(download, reply, url); });
}

void AutoUpdateJVQSocket::ChecksumReceived(quint64 download, QNetworkReply* reply, const QString& archiveUrl)
{
    reply->deleteLater();
    if (download != mDownload || !mIsRunning)
        return;
    mReply = nullptr;
    if (!IsSuccess(reply)) {
        Fail(FailureLine(reply), kNotDownloaded);
        return;
    }
    const QByteArray expected = ParseChecksum(reply->readAll());
    if (expected.isEmpty()) {
        Fail(QStringLiteral("AutoUpdateJVQ found no SHA-256 in ") + reply->url().toString(), kNotDownloaded);
        return;
    }
    mArchive = std::make_unique<QFile>(DownloadedFile());
    if (!mArchive->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail(QStringLiteral("AutoUpdateJVQ cannot write ") + mArchive->fileName(), kNotDownloaded);
        return;
    }
    Logger::Log(QStringLiteral("Downloading ") + archiveUrl + QStringLiteral(" to ") + mArchive->fileName());
    QNetworkReply* archive = Fetch(archiveUrl);
    mReply = archive;
    connect(archive, &QNetworkReply::readyRead, this, [this, download, archive] {
        if (download == mDownload && mArchive)
            mArchive->write(archive->readAll());
    });
    connect(archive, &QNetworkReply::downloadProgress, this, [this, download](qint64 received, qint64 total) {
        // Without an announced size the fraction stays where it is.
        if (download == mDownload && mIsRunning && total > 0)
            mPercentComplete = double(received) / double(total);
    });
    connect(archive, &QNetworkReply::finished, this,
            [this, download, archive, expected] { ArchiveReceived(download, archive, expected); });
}

void AutoUpdateJVQSocket::ArchiveReceived(quint64 download, QNetworkReply* reply, const QByteArray& expected)
{
    reply->deleteLater();
    // A transfer stopped by Cancel or a failure ends here with nothing more to do.
    if (download != mDownload || !mIsRunning)
        return;
    mReply = nullptr;
    mPercentComplete = 1.0;
    const QString archive = mArchive->fileName();
    mArchive->write(reply->readAll());
    mArchive->close();
    mArchive.reset();
    if (!IsSuccess(reply)) {
        QFile::remove(archive);
        Fail(FailureLine(reply), kNotDownloaded);
        return;
    }
    const QByteArray actual = Sha256Of(archive);
    if (actual != expected) {
        // A cut or altered archive is never unpacked.
        QFile::remove(archive);
        Fail(QStringLiteral("AutoUpdateJVQ checksum mismatch: expected %1, received %2")
                 .arg(QString::fromLatin1(expected), QString::fromLatin1(actual)),
             QStringLiteral("The downloaded update is damaged or not the published one, and was deleted."));
        return;
    }
    Logger::Log(QStringLiteral("Checksum verified: ") + QString::fromLatin1(actual));
    const QString folder = UnzipFolder();
    if (QFileInfo::exists(folder))
        core::FolderItemHelper::DeleteAll(folder, true);
    QDir().mkpath(folder);
    Logger::Log(QStringLiteral("Unzip ") + archive + QStringLiteral(" to ") + folder);
    // The unpacking waits for the tool: beside the window, so the window stays live.
    mUnpacking = core::WorkCarrier::Start<void>(QStringLiteral("Unpacking the update"),
                                                [archive, folder](core::WorkControl& control) {
                                                    core::ZipHelper::UnZipFile(archive, folder, control);
                                                });
    mUnpacking.WhenEnded(this, [this, download] { Unpacked(download); });
}

void AutoUpdateJVQSocket::Unpacked(quint64 download)
{
    if (download != mDownload || !mIsRunning)
        return;
    const QString application = NewApplication();
    Logger::LogDoesFileExist(application);
    if (!QFileInfo::exists(application)) {
        Fail(QStringLiteral("AutoUpdateJVQ found no application in ") + UnzipFolder(),
             QStringLiteral("The downloaded update holds no application."));
        mPercentComplete = 1.0;
        return;
    }
    // Here the update launcher would take over; there is none on this platform, so nothing
    // downloaded is started and the user installs the new version by hand.
    Fail(QStringLiteral("No update launcher on this platform: ") + application + QStringLiteral(" is not installed"),
         QStringLiteral("The update was downloaded and checked, but it cannot be installed automatically on this "
                        "system. Please install it from the download page."));
    mPercentComplete = 1.0;
}

void AutoUpdateJVQSocket::Fail(const QString& logLine, const QString& userText)
{
    Logger::Log(logLine);
    mIsError = true;
    mErrorText = userText;
    Cancel();
}

void AutoUpdateJVQSocket::Cancel()
{
    mIsRunning = false;
    mPercentComplete = 0.0;
    mUnpacking.Cancel();
    if (mReply) {
        QNetworkReply* reply = mReply;
        mReply = nullptr;
        reply->abort();
    }
    if (mArchive) {
        const QString archive = mArchive->fileName();
        mArchive.reset();
        QFile::remove(archive);
    }
}

}  // namespace lumo::app
