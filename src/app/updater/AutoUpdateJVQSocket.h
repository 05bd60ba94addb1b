#pragma once

#include "app/updater/UpdateInformation.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace lumo::app {

// The application's one updater object. Its check asks the update server for the update
// information file and tells whether it names a newer version than the running one. The check
// never waits on the calling thread: the transfer runs on the HTTP client's worker and the answer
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

private:
    AutoUpdateJVQSocket() = default;
    quint64 mCheck = 0;
};

namespace AutoUpdateJVQModule {
inline AutoUpdateJVQSocket& AutoUpdateJVQ()
{
    return AutoUpdateJVQSocket::GetInstance();
}
}  // namespace AutoUpdateJVQModule

}  // namespace lumo::app
