/*
 * Runs a child process over two pipes and follows it to its end. The constructor sets mPid and the
 * descriptors only after the spawn succeeded, so after a failed start they stay -1 and the other
 * methods do nothing. The end is noticed only in Reap, which stores the wait status; ExitCode and
 * Signal just read that, so Running, WaitForExit or Kill has to see the end first.
 */
#include "support/SpawnedProgram.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace lumo::test {

SpawnedProgram::SpawnedProgram(const QString& program, const QStringList& arguments, Errors errors,
                               const QStringList& environment)
{
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0)
        return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    // Holds pointers into the arrays of `words`, which must therefore stay unchanged until the
    // spawn; `envp` depends on `variables` the same way.
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The test's environment, each entry of `environment` in place of one of the same name.
    std::vector<QByteArray> variables;
    for (const QString& entry : environment)
        variables.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (char** variable = environ; *variable; ++variable) {
        const char* equals = std::strchr(*variable, '=');
        // Counts the '=' too: for "HOME=/a" it is 5, so an entry "HOME=/b" replaces it and
        // "HOMEPATH=/b" does not.
        const std::size_t nameLength = equals ? std::size_t(equals - *variable) + 1 : std::strlen(*variable);
        bool replaced = false;
        for (const QByteArray& entry : variables)
            replaced = replaced || (std::size_t(entry.size()) >= nameLength &&
                                    std::strncmp(entry.constData(), *variable, nameLength) == 0);
        if (!replaced)
            envp.push_back(*variable);
    }
    for (QByteArray& entry : variables)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lose close-on-exec; every other descriptor of the test keeps it.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (errors == Errors::Dropped)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    else if (errors == Errors::WithOutput)
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // After this the test keeps only its own pipe ends. With output[1] still open here, mOutput
    // would never reach end of file; with input[0] open, a write to a program that has gone would
    // not fail.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (failed != 0) {
        ::close(input[1]);
        ::close(output[0]);
        return;
    }
    mPid = pid;
    mInput = input[1];
    mOutput = output[0];
    ::fcntl(mOutput, F_SETFL, ::fcntl(mOutput, F_GETFL) | O_NONBLOCK);
}

SpawnedProgram::~SpawnedProgram()
{
    CloseInput();
    if (mOutput >= 0)
        ::close(mOutput);
    // Signals only an unreaped child: until it is reaped, its number can't pass to another
    // process.
    if (Started() && !Reap(false)) {
        ::kill(mPid, SIGKILL);
        Reap(true);
    }
}

bool SpawnedProgram::Running()
{
    return Started() && !Reap(false);
}

void SpawnedProgram::Terminate()
{
    if (Running())
        ::kill(mPid, SIGTERM);
}

void SpawnedProgram::Kill()
{
    if (!Running())
        return;
    ::kill(mPid, SIGKILL);
    Reap(true);
}

bool SpawnedProgram::Write(const QByteArray& bytes)
{
    if (mInput < 0)
        return false;
    // A program that has gone must not end the test with SIGPIPE: the write fails instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    qsizetype written = 0;
    while (written < bytes.size()) {
        // This end is blocking, so bytes beyond the pipe's room wait here until the program reads.
        const ssize_t part = ::write(mInput, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            break;
        written += part;
    }
    // While blocked, a SIGPIPE stays pending and would strike as soon as the old mask returns, so
    // it is taken first; the zero timeout keeps this from waiting when there is none.
    if (written < bytes.size()) {
        const timespec none{0, 0};
        sigtimedwait(&pipe, nullptr, &none);  // the SIGPIPE the failed write raised, if any
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written == bytes.size();
}

void SpawnedProgram::CloseInput()
{
    if (mInput >= 0)
        ::close(mInput);
    mInput = -1;
}

QByteArray SpawnedProgram::ReadAvailable()
{
    QByteArray read;
    if (mOutput < 0)
        return read;
    char buffer[4096];
    for (;;) {
        const ssize_t part = ::read(mOutput, buffer, sizeof buffer);
        if (part < 0 && errno == EINTR)
            continue;
        // Ends at end of file (0) as well as on an empty pipe (-1, as the descriptor is
        // non-blocking). What was read may stop in the middle of a line.
        if (part <= 0)
            break;
        read.append(buffer, qsizetype(part));
    }
    return read;
}

bool SpawnedProgram::WaitForExit(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // Looks before checking the deadline, so 0 milliseconds still gives one check.
    while (Started() && !Reap(false)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return Started();
}

int SpawnedProgram::ExitCode() const
{
    return mEnded && WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1;
}

int SpawnedProgram::Signal() const
{
    return mEnded && WIFSIGNALED(mStatus) ? WTERMSIG(mStatus) : 0;
}

bool SpawnedProgram::Reap(bool wait)
{
    // The status can be collected only once; another waitpid would fail and overwrite it below.
    if (mEnded)
        return true;
    int status = 0;
    pid_t reaped = -1;
    do {
        // With WNOHANG a child still running gives 0, which matches neither branch below and
        // leaves mEnded false.
        reaped = ::waitpid(mPid, &status, wait ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == mPid) {
        mEnded = true;
        mStatus = status;
    } else if (reaped < 0) {
        mEnded = true;  // not ours to wait for any more (already reaped)
        // As a wait status, -1 reads as neither an exit nor a signal, so ExitCode gives -1 and
        // Signal 0.
        mStatus = -1;
    }
    return mEnded;
}

}  // namespace lumo::test
