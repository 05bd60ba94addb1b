/*
 * Passes signals from a handler to the event loop through a pipe, since emitting is not
 * async-signal-safe. OnSignal finds the write end in gWriteEnd, which also marks an object as
 * installed. The notifier on the read end runs ReadPipe, which emits.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lumo::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the installed object's pipe; -1 when none is installed.
std::atomic<int> gWriteEnd{-1};
// Signals received by the handler (lock-free, so the handler may count them).
std::atomic<unsigned> gReceived{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void OnSignal(int signalNumber)
{
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        gReceived.fetch_add(1);
        const unsigned char number = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // Without O_NONBLOCK a full pipe would block the handler, and ReadPipe would hang once the
    // pipe is empty.
    if (gWriteEnd.load() >= 0 || ::pipe2(mPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        mPipe[0] = mPipe[1] = -1;
        return;
    }
    // Set before the handlers go in, so the first signal finds the pipe.
    gWriteEnd = mPipe[1];
    mNotifier = new QSocketNotifier(mPipe[0], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &TerminationSignals::ReadPipe);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!mNotifier)
        return;
    // The handlers go first, so that later signals do not reach a closed pipe.
    for (const int number : kSignals)
        ::signal(number, SIG_DFL);
    gWriteEnd = -1;
    ::close(mPipe[0]);
    ::close(mPipe[1]);
}

unsigned TerminationSignals::Received()
{
    return gReceived.load();
}

void TerminationSignals::ReadPipe()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(mPipe[0], numbers, sizeof numbers);
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i)
            emit Requested(numbers[i]);
    }
}

} // namespace lumo::platform
