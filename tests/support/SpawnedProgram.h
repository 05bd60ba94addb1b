#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace lumo::test {

// Another program a test runs beside itself (a sqlite shell holding a lock, openssl making a
// certificate): its standard input and output are pipes to the test, its standard error goes to
// /dev/null. Started with posix_spawnp rather than QProcess: Qt starts its child with a vfork-like
// clone (CLONE_VM | CLONE_VFORK), and ThreadSanitizer's interceptor of clone then does its
// after-fork work for the child in the memory the child shares with the parent, which leaves the
// starting thread unchecked (and its releases unseen) for the rest of the process. The C
// library's posix_spawn runs no intercepted code in its child. Found on the PATH; ended (SIGKILL)
// and reaped when it goes, if still running. One thread.
class SpawnedProgram final {
public:
    // Where the program's standard error goes.
    enum class Errors {
        Dropped,    // /dev/null
        Forwarded,  // the test's own standard error
        WithOutput, // the same pipe as its standard output
    };
    // `environment` holds "NAME=value" entries set for the program on top of the test's own.
    SpawnedProgram(const QString& program, const QStringList& arguments, Errors errors = Errors::Dropped,
                   const QStringList& environment = {});
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool Started() const { return mPid > 0; }
    // Its process id; -1 when it did not start.
    pid_t Pid() const { return mPid; }
    // Started and not yet seen to end.
    bool Running();
    // All of `bytes` to its standard input; false when it could not take them.
    bool Write(const QByteArray& bytes);
    // Ends its standard input (end of file for the program).
    void CloseInput();
    // Asks it to end (SIGTERM), if still running.
    void Terminate();
    // Ends it at once (SIGKILL), as a crash does, before its input ends, and reaps it.
    void Kill();
    // What it has written to its standard output since the last call, without waiting.
    QByteArray ReadAvailable();
    // Waits up to `milliseconds` for it to end; true when it has ended.
    bool WaitForExit(int milliseconds);
    // Its exit code once it has ended by itself; -1 otherwise.
    int ExitCode() const;
    // The signal that ended it; 0 while it runs and when it ended by itself.
    int Signal() const;

private:
    bool Reap(bool wait);

    pid_t mPid = -1;
    int mInput = -1;
    int mOutput = -1;
    bool mEnded = false;
    int mStatus = 0;
};

}  // namespace lumo::test
