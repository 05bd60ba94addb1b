#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace lumo::meters::test {

// A pseudo-terminal pair: the test plays the meter on the master side.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        char name[128] = {};
        if (::openpty(&mMaster, &mSlave, name, nullptr, nullptr) == 0) {
            Path = QString::fromLocal8Bit(name);
            ::fcntl(mMaster, F_SETFL, ::fcntl(mMaster, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PseudoTerminal()
    {
        if (mMaster >= 0)
            ::close(mMaster);
        if (mSlave >= 0)
            ::close(mSlave);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The next `expected` bytes the serial side writes, once they have come (fewer only after the
    // guard against a hang); the event loop runs meanwhile.
    QByteArray ReadFromHost(int expected) { return Read(lumo::test::kHangGuardMs, expected); }
    // Everything the serial side writes within `ms`, for bytes that should not come: a short wait,
    // which a busy machine can only make pass.
    QByteArray ReadForAMoment(int ms) { return Read(ms, -1); }
    void WriteToHost(const QByteArray& data)
    {
        ASSERT_EQ(::write(mMaster, data.constData(), size_t(data.size())), data.size());
    }

    QString Path;

private:
    QByteArray Read(int ms, int expected)
    {
        QByteArray data;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && (expected < 0 || data.size() < expected)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd descriptor{mMaster, POLLIN, 0};
            if (::poll(&descriptor, 1, 5) > 0) {
                char buffer[512];
                const ssize_t count = ::read(mMaster, buffer, sizeof buffer);
                if (count > 0)
                    data.append(buffer, int(count));
            }
        }
        return data;
    }

    int mMaster = -1;
    int mSlave = -1;
};

}  // namespace lumo::meters::test
