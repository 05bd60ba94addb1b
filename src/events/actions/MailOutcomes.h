#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace lumo::events {

// What became of the messages that one run of a trigger's actions handed to the e-mail sender,
// for whoever waits for them (Test Trigger). Held by a shared pointer; an outcome that comes
// after the last holder let go is dropped. Main thread only.
class MailOutcomes final : public std::enable_shared_from_this<MailOutcomes> {
public:
    // Registers a message about to be handed to the sender; `what` names it ("e-mail to …"). The
    // call returned tells its outcome: empty once the server or relay took it, else the reason.
    std::function<void(const QString& failure)> Expect(const QString& what);
    // The sender did not take the message registered last under `what`: no outcome comes for it.
    void Withdraw(const QString& what);

    // The messages whose outcome has not come yet.
    const QStringList& Waiting() const { return mWaiting; }
    // What did not go, one sentence each, in the order the outcomes came.
    const QStringList& Failures() const { return mFailures; }
    // Called each time the last awaited outcome has come.
    std::function<void()> WhenAllCame;

    // How long a test run of the actions waits for its messages' outcomes.
    static constexpr int kWaitLimitMs = 15000;
    // Waits until every outcome has come, at most `limitMs`, then tells `ended` once what did not
    // go: `notDoneBefore` (what the run itself could not do), each failure as it came, and for each
    // message still waiting that it had no answer within the wait (told in kWaitLimitMs's
    // seconds). At once when nothing waits; nothing is told once `context` is gone.
    void WaitForAll(QObject* context, const QStringList& notDoneBefore,
                    std::function<void(const QStringList& notDone)> ended, int limitMs = kWaitLimitMs);

private:
    void Came(const QString& what, const QString& failure);

    QStringList mWaiting;
    QStringList mFailures;
};

}  // namespace lumo::events
