#pragma once

#include "app/updater/UpdateInformation.h"
#include "core/tasks/WorkCarrier.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace lumo::app {

// The application's one updater object. Its check asks the update server for the update
// information file and tells whether it names a newer version than the running one. The check
// never waits on the calling thread: the transfer is a work of the carrier and the answer
// comes back on the main thread, at most TimeLimitSeconds after the request. Only a 2xx answer is
// read; a failed transfer, a time-out or any other status counts as "no newer version". Main thread.
class AutoUpdateJVQSocket final : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeLimitSeconds = 10;

    // The information when the file names a newer version, else nothing.
    using CheckAnswer = std::function<void(const std::optional<UpdateInformation>& information)>;

    static AutoUpdateJVQSocket& GetInstance();

    // The working folder "AutoUpdateJVQ" in the application data folder; both are created when
    // missing, at every call.
    static QString BaseFolder();

    // Fetches `url` and answers on the main thread through `answer`, unless `context` has gone
    // by then. `runningVersion` is compared with the file's version (AppHelper::IsV1Old). A check
    // started while another runs replaces it; the earlier one is never answered.
    void IsUpdateAvailable(const QString& url, const QString& runningVersion, QObject* context, CheckAnswer answer);

    // What the check answers for a transfer's outcome, without a transfer.
    static std::optional<UpdateInformation> Judge(qint64 curlError, qint64 httpStatus, const QByteArray& body,
                                                  const QString& runningVersion);

    // ---- the download of an update (behind the update dialog's automatic-installation switch)
    //
    // PerformUpdate fetches the archive that `info` names over HTTPS into the working folder, with
    // the SHA-256 the server publishes beside it ("<address>.sha256"); a status outside 2xx, a
    // transfer error, a missing checksum or one that does not match ends in the failed state, and
    // a failed archive is deleted before anything reads it. A good archive is unpacked (unzip,
    // argument list) into "UnZippedApp". Nothing downloaded is ever run: this platform has no
    // update launcher, so the download ends there, failed, with the new version left unpacked and
    // the reason in ErrorText. The whole download is one work of the carrier, which Cancel and a
    // quit stop; it begins once the download before it has returned (a stopped one removes its
    // archive as it goes). Its progress (0 to 100) and its end are the download's, for a window to follow;
    // its failure is ErrorText. Every step goes to the updater log. The state below is the
    // download's as the main thread last heard of it.
    core::WorkHandle PerformUpdate(const UpdateInformation& info, bool is64);
    double PercentComplete() const { return mPercentComplete; }
    bool IsRunning() const { return mIsRunning; }
    bool IsError() const { return mIsError; }
    // The hand-over to an update launcher is done; never on this platform.
    bool IsFinished() const { return false; }
    // Stops the download: not running, fraction 0, the error state as it was.
    void Cancel();
    // Why the last download failed, for the user; empty when it did not.
    QString ErrorText() const { return mErrorText; }

    // Where the download puts its files, in the working folder.
    static QString DownloadedFile();
    static QString UnzipFolder();
    static QString NewApplication();

    // A transfer that receives nothing for this long fails (tests shorten it).
    void SetStallMilliseconds(int milliseconds) { mStallMs = milliseconds; }

private:
    AutoUpdateJVQSocket() = default;
    quint64 mCheck = 0;
    core::WorkHandle mDownloading;
    core::WorkHandle mLastDownload; // the latest download, stopped or not: the next one waits for it
    quint64 mDownload = 0;
    bool mIsError = false;
    bool mIsRunning = false;
    double mPercentComplete = 0.0;
    QString mErrorText;
    int mStallMs = 60'000;
};

namespace AutoUpdateJVQModule {
inline AutoUpdateJVQSocket& AutoUpdateJVQ()
{
    return AutoUpdateJVQSocket::GetInstance();
}
}  // namespace AutoUpdateJVQModule

}  // namespace lumo::app
