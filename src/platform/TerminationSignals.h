#pragma once

#include <QObject>

class QSocketNotifier;

namespace lumo::platform {

// Brings the operating system's requests to end the program (SIGTERM at logout or shutdown,
// SIGINT from a terminal, SIGHUP when the terminal goes) into the event loop, so that they take
// the program's ordinary quit path. The signal handler only writes the signal's number to a pipe;
// `Requested` is emitted on the thread that made this object, once per signal received.
// One at a time per process; its destructor puts the default handlers back.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up (the signals then end the
    // program as before).
    bool IsActive() const { return mNotifier != nullptr; }
    // How many signals the installed object's handler has received, counted as they arrive (also
    // while the event loop does not turn). Any thread.
    static unsigned Received();

signals:
    void Requested(int signalNumber);

private:
    void ReadPipe();

    int mPipe[2] = {-1, -1};
    QSocketNotifier* mNotifier = nullptr;
};

} // namespace lumo::platform
