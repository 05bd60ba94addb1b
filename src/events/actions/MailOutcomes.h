#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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

private:
    void Came(const QString& what, const QString& failure);

    QStringList mWaiting;
    QStringList mFailures;
};

}  // namespace lumo::events
