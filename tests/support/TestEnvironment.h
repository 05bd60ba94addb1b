#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace lumo::test {

// A fresh HOME with its own XDG data, config, cache and runtime folders and its own temporary
// folder, restored when it goes.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();

    QString Path() const { return mDir.path(); }
    QString DataHome() const { return mDir.path() + QStringLiteral("/.local/share"); }
    QString ConfigHome() const { return mDir.path() + QStringLiteral("/.config"); }
    QString CacheHome() const { return mDir.path() + QStringLiteral("/.cache"); }

private:
    QTemporaryDir mDir;
    std::vector<std::pair<const char*, QByteArray>> mSaved;
};

// Puts the session bus out of reach of a program started with `environment`, as on a computer
// without a desktop session: its address names a socket that can never exist. Without the
// variable, D-Bus would start a bus itself for a program given an X display, with the
// accessibility services, which outlive the program and write into its runtime folder as the
// test's home goes; or it would find the desktop's own bus, and its keychain, on a developer's
// computer.
void PutSessionBusOutOfReach(QProcessEnvironment& environment);

// The processes this one started, and theirs, that are still running (their command lines), each
// after its parent. A test ends those it starts: one left running would go on in the test's home
// after the home has gone, and make its folders again. Found also when their parent has gone,
// once the test process adopts the orphans of its children (AdoptOrphanedDescendants, in the
// tests' main).
struct RunningDescendant {
    int pid = 0;
    int parent = 0;
    QString commandLine;
};
std::vector<RunningDescendant> RunningDescendants();
void AdoptOrphanedDescendants();
// What the end of every test does before its home goes: each process still running fails the
// test, and is killed; returns once they have all gone.
void EndRunningDescendants();

// Sets the process's time zone (an Olson name) for its lifetime.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& olsonName);
    ~ScopedTimeZone();

private:
    QByteArray mSaved;
};

// The bound of every wait for an event in the tests: only a guard against a hang, long enough for
// a machine ten times slower and busier than a developer's. A test never asserts on a duration:
// what it waits for is the event itself. Give it to Qt's own waits too (QTest::qWaitFor,
// qWaitForWindowActive, QSignalSpy::wait, QProcess::waitFor...), whose default is 5 s or 30 s.
inline constexpr int kHangGuardMs = 60'000;

// Runs the event loop until `done` holds; true when it holds. `timeoutMs` is the guard against a
// hang, never a measure: keep the default.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kHangGuardMs);

// For a negative that only a wait can show ("nothing follows"): runs the event loop for `ms` and
// is true when `happened` stayed false all that time. A busy machine can only make it pass when
// the program is wrong (what would have happened comes later), never fail when it is right; so
// `ms` stays short. Where a later event proves the negative, wait for that event instead.
bool StaysFalse(const std::function<bool()>& happened, int ms);

// Waits for the saves of the settings files that the window's thread handed over to run beside
// it (core::WholeFileWriter): true once every one has ended, so that the files hold what the
// program saved. Call it before reading a settings file the window's thread saved.
bool SettingsSaved();

}  // namespace lumo::test
