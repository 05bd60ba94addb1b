#pragma once

#include "app/shell/CrashReport.h"

#include <QString>

#include <exception>
#include <functional>

namespace lumo::core {
class Clock;
}

namespace lumo::app {

// Writes the crash report of an unhandled failure into the "Exceptions" folder, asks the user
// for notes (main thread only; elsewhere the prompt fails and the user is told that notes cannot
// be collected), rewrites the report with the notes, and asks the application to quit.
// Callable from any thread; takes no lock. Two reports within one second get distinct files
// (the later one gets "-1", "-2", ... before ".json").
class CrashHandler final {
public:
    struct Environment {
        std::function<QString()> exceptionsFolder;
        // Shows the notes dialog and returns the notes; throws when it cannot (off the main thread).
        std::function<QString()> promptForNotes;
        // Tells the user something (message, explanation); from any thread.
        std::function<void(const QString&, const QString&)> inform;
        // The identity of the open application database, empty before one is open.
        std::function<QString()> databaseId;
        std::function<void()> quit;
        QString version;
        QString platform;
        QString systemMac;
        QString appPath;
    };

    CrashHandler(const core::Clock& clock, Environment environment);

    // Reports `failure` (null when no exception object is known) and asks to quit. Returns the
    // report file's path (empty when it could not be written).
    QString Handle(const std::exception* failure);

    // The MAC address of the first non-loopback interface that has one, "" when none.
    static QString SystemMacAddress();
    // The operating system's full name and version, e.g. "Debian GNU/Linux 12 (bookworm)".
    static QString PlatformVersion();

private:
    const core::Clock& mClock;
    Environment mEnvironment;
};

}  // namespace lumo::app
