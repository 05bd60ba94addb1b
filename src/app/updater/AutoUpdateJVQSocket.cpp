/*
 * Asks the update server whether a newer version exists and answers at most once per check.
 * IsUpdateAvailable starts a transfer and a timer that race each other; whichever ends first goes
 * through one shared closure, which cleans up and passes the outcome to Judge. The check counter
 * decides whether that outcome is still wanted.
 */
#include "app/updater/AutoUpdateJVQSocket.h"

#include "core/http/CURLConnection.h"
#include "core/util/FolderHelpers.h"
#include "core/util/PrivateFiles.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace lumo::app {

AutoUpdateJVQSocket& AutoUpdateJVQSocket::GetInstance()
{
    // Never deleted, so no destructor of it runs while the program's other statics are torn down.
    static AutoUpdateJVQSocket* instance = new AutoUpdateJVQSocket();
    return *instance;
}

QString AutoUpdateJVQSocket::BaseFolder()
{
    // The program's data folder is its user's alone, whichever start-up step makes it first.
    const QString data = core::SpecialFolderJVQ::MyApplicationData();
    core::PrivateFiles::MakeFolder(data);
    const QString folder = QDir(data).filePath(QStringLiteral("AutoUpdateJVQ"));
    core::PrivateFiles::MakeFolder(folder);
    return folder;
}

std::optional<UpdateInformation> AutoUpdateJVQSocket::Judge(qint64 curlError, qint64 httpStatus, const QByteArray& body,
                                                            const QString& runningVersion)
{
    if (curlError != 0 || httpStatus < 200 || httpStatus > 299)
        return std::nullopt;
    UpdateInformation information(QString::fromUtf8(body));
    // An unchanged or older version ends as no answer, just as a failed transfer does.
    if (!core::AppHelper::IsV1Old(runningVersion, information.LatestVersion))
        return std::nullopt;
    return information;
}

void AutoUpdateJVQSocket::IsUpdateAvailable(const QString& url, const QString& runningVersion, QObject* context,
                                            CheckAnswer answer)
{
    // Raising the counter makes the number held by an earlier check stale, so that check still
    // cleans up but stays silent.
    const quint64 check = ++mCheck;
    auto* connection = new core::WebConnection(this);
    connection->SetReplyLimit(core::ReplyLimits::kUpdateInformation);
    auto* limit = new QTimer(connection);
    limit->setSingleShot(true);
    // A coarse timer may fire up to 5% early; the limit is a promise to the caller.
    limit->setTimerType(Qt::PreciseTimer);
    QPointer<QObject> guard(context);
    // Answers once: the first of the page, an error or the time limit.
    auto finish = [this, check, connection, guard, answer, runningVersion](qint64 error, qint64 status,
                                                                          const QByteArray& body) {
        // Each connect below copies the closure, so the "done" mark sits on the connection, which
        // the copies share.
        if (connection->property("lumoDone").toBool())
            return;
        connection->setProperty("lumoDone", true);
        connection->Disconnect();
        // Deleted later because this may run inside the connection's own signal; the timer is its
        // child and goes with it.
        connection->deleteLater();
        if (check != mCheck || !guard || !answer)
            return;
        answer(Judge(error, status, body, runningVersion));
    };
    connect(connection, &core::CURLConnection::PageReceived, this,
            [finish](const QString&, qint64 status, const QByteArray& body) { finish(0, status, body); });
    // Code 0 becomes -1 so that an error signal cannot read as success.
    connect(connection, &core::CURLConnection::Error, this, [finish](qint64 code) { finish(code == 0 ? -1 : code, 0, {}); });
    // libcurl's "operation timed out"
    connect(limit, &QTimer::timeout, this, [finish] { finish(28, 0, {}); });
    limit->start(TimeLimitSeconds * 1000);
    connection->Get(url);
}

}  // namespace lumo::app
