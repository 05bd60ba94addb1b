#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QTimeZone>

#include <ctime>

namespace lumo::test {

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "TMPDIR"};
}

TemporaryHome::TemporaryHome()
{
    for (const char* name : kVariables)
        mSaved.emplace_back(name, qgetenv(name));
    QDir root(mDir.path());
    for (const char* folder : {".local/share", ".config", ".cache", ".local/state", "Documents", "tmp"})
        root.mkpath(QString::fromLatin1(folder));
    qputenv("HOME", mDir.path().toUtf8());
    qputenv("XDG_DATA_HOME", DataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
    qputenv("XDG_CACHE_HOME", CacheHome().toUtf8());
    qputenv("XDG_STATE_HOME", (mDir.path() + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (mDir.path() + QStringLiteral("/Documents")).toUtf8());
    // The temporary folder too: what a test or a child it kills leaves there (the child's own
    // home among it) goes with this home.
    qputenv("TMPDIR", (mDir.path() + QStringLiteral("/tmp")).toUtf8());
}

TemporaryHome::~TemporaryHome()
{
    for (const auto& [name, value] : mSaved) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

void PutSessionBusOutOfReach(QProcessEnvironment& environment)
{
    // Nothing can be made below a file that is not a folder.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/dev/null/no-session-bus"));
}

ScopedTimeZone::ScopedTimeZone(const QByteArray& olsonName) : mSaved(qgetenv("TZ"))
{
    qputenv("TZ", olsonName);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (mSaved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", mSaved);
    tzset();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool StaysFalse(const std::function<bool()>& happened, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (happened())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return !happened();
}

}  // namespace lumo::test
