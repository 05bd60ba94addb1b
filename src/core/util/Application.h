#pragma once

#include "core/util/RuntimeException.h"

#include <QString>

#include <exception>

namespace lumo::core {

// What the core services need of the application shell. The shell implements this once and
// installs it at start-up with InstallApp; until then App() answers null, and the services
// behave as before start-up (the notification centre drops posts, failures are only logged).
// Tests install their own.
class Application {
public:
    virtual ~Application();

    // Writes a crash report of `failure` and starts the shutdown; `noNotes` false asks the user
    // for notes first. Must return to its caller and never throw. Main thread.
    virtual void HandleException(const RuntimeException& failure, bool noNotes) = 0;
    // True from the first QuitTheApp on, never false again. Any thread.
    virtual bool ShutdownStarted() const = 0;
    // Starts the shutdown; only the first call acts. Main thread.
    virtual void QuitTheApp() = 0;
    // Starts the shutdown because the program cannot go on (no space left for the database): it
    // ends with a failure code and starts no more database work at quit than it must. Main thread.
    virtual void QuitBecauseItCannotGoOn() { QuitTheApp(); }

    // The running executable file (absolute path).
    virtual QString ExecutableFile() const;
    // The build's short version text (may be empty) and its version numbers.
    virtual QString ShortVersion() const { return {}; }
    virtual int MajorVersion() const { return 0; }
    virtual int MinorVersion() const { return 0; }
    virtual int BugVersion() const { return 0; }
};

// The installed application object, or null. Any thread.
Application* App();
// Installs (or, with null, removes) the application object. Main thread.
void InstallApp(Application* application);

// True on the thread that runs the event loop (the QCoreApplication's thread).
bool IsMainThread();

// Hands a failure caught at a thread's or the event loop's edge to App()->HandleException
// (with noNotes false). A failure outside the runtime-exception family is wrapped in a
// RuntimeException carrying its what() text. Without an installed application the failure is
// logged with qCritical. Called from a worker thread, the hand-over is queued to the main thread.
void HandleFailure(std::exception_ptr failure);
void HandleFailure(const RuntimeException& failure);

}  // namespace lumo::core
