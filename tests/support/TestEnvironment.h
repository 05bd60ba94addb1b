#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace lumo::test {

// A fresh HOME with its own XDG data, config, cache and runtime folders, restored when it goes.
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

// Sets the process's time zone (an Olson name) for its lifetime.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& olsonName);
    ~ScopedTimeZone();

private:
    QByteArray mSaved;
};

// Runs the event loop until `done` holds or `timeoutMs` passes; true when it holds.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

}  // namespace lumo::test
