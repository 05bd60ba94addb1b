#include "support/TestEnvironment.h"

#include "core/util/WholeFileWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <map>
#include <optional>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumo::test {

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "TMPDIR"};

// The process `pid` as long as it is a child of `parent`, or of this process once `parent` has
// ended, held by a descriptor of its own: a signal through it reaches that process or none, never
// one that took its number after it ended.
class HeldProcess {
public:
    HeldProcess(int pid, int parent);
    ~HeldProcess()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    void Kill() const
    {
        if (mFd >= 0)
            ::syscall(SYS_pidfd_send_signal, mFd, SIGKILL, nullptr, 0);
    }

private:
    int mFd = -1;
};

struct ProcessState {
    int parent = 0;
    char state = '?';
};

// A process's parent and state from /proc/<pid>/stat; nothing once it has gone. The name in
// parentheses may hold spaces and parentheses itself: the fields follow the last ')'.
std::optional<ProcessState> StateOf(int pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    return ProcessState{fields[1].toInt(), fields[0].at(0)};
}

bool Running(const std::optional<ProcessState>& state)
{
    return state && state->state != 'Z' && state->state != 'X';
}

HeldProcess::HeldProcess(int pid, int parent) : mFd(int(::syscall(SYS_pidfd_open, pid, 0)))
{
    // Opened after the list was read: the number may have passed to another process meanwhile.
    const std::optional<ProcessState> state = StateOf(pid);
    if (mFd >= 0 && (!Running(state) || (state->parent != parent && state->parent != int(::getpid())))) {
        ::close(mFd);
        mFd = -1;
    }
}
}  // namespace

std::vector<RunningDescendant> RunningDescendants()
{
    std::multimap<int, int> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        const std::optional<ProcessState> state = StateOf(pid);
        if (Running(state))
            children.emplace(state->parent, pid);
    }
    std::vector<RunningDescendant> found;
    std::vector<int> parents{int(::getpid())};
    while (!parents.empty()) {
        const int parent = parents.back();
        parents.pop_back();
        const auto [begin, end] = children.equal_range(parent);
        for (auto it = begin; it != end; ++it) {
            QFile line(QStringLiteral("/proc/%1/cmdline").arg(it->second));
            QByteArray command = line.open(QIODevice::ReadOnly) ? line.readAll() : QByteArray();
            command.replace('\0', ' ');
            found.push_back({it->second, parent, QString::fromLocal8Bit(command.trimmed())});
            parents.push_back(it->second);
        }
    }
    return found;
}

void AdoptOrphanedDescendants()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void EndRunningDescendants()
{
    const std::vector<RunningDescendant> running = RunningDescendants();
    for (const RunningDescendant& descendant : running)
        ADD_FAILURE() << "A process the test started is still running: " << descendant.commandLine.toStdString();
    // Children before their parents, so that each is still where the list found it.
    for (auto it = running.rbegin(); it != running.rend(); ++it)
        HeldProcess(it->pid, it->parent).Kill();
    for (const RunningDescendant& descendant : running)
        WaitUntil([&descendant] { return !Running(StateOf(descendant.pid)); });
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

bool SettingsSaved()
{
    return core::WholeFileWriter::WaitForAllSaves(kHangGuardMs);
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
