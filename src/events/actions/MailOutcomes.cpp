#include "events/actions/MailOutcomes.h"

#include <QPointer>
#include <QTimer>

namespace lumo::events {

std::function<void(const QString& failure)> MailOutcomes::Expect(const QString& what)
{
    mWaiting << what;
    return [self = weak_from_this(), what](const QString& failure) {
        if (const auto outcomes = self.lock())
            outcomes->Came(what, failure);
    };
}

void MailOutcomes::Withdraw(const QString& what)
{
    const qsizetype last = mWaiting.lastIndexOf(what);
    if (last >= 0)
        mWaiting.removeAt(last);
}

void MailOutcomes::Came(const QString& what, const QString& failure)
{
    const qsizetype index = mWaiting.indexOf(what);
    if (index < 0)
        return;  // withdrawn, or told already
    mWaiting.removeAt(index);
    if (!failure.isEmpty())
        mFailures << QStringLiteral("The %1 was not sent: %2.").arg(what, failure);
    // The one told may let go of these outcomes: it is called on a copy, with them held.
    if (mWaiting.isEmpty() && WhenAllCame) {
        const auto keep = shared_from_this();
        const auto tell = WhenAllCame;
        tell();
    }
}

void MailOutcomes::WaitForAll(QObject* context, const QStringList& notDoneBefore,
                             std::function<void(const QStringList& notDone)> ended, int limitMs)
{
    auto told = std::make_shared<bool>(false);
    // Holds these outcomes weakly: a wait whose outcomes went is told nothing.
    const auto end = [self = weak_from_this(), guard = QPointer<QObject>(context), notDoneBefore,
                      ended = std::move(ended), told] {
        const auto outcomes = self.lock();
        if (*told || !guard || !outcomes)
            return;
        *told = true;
        QStringList notDone = notDoneBefore + outcomes->Failures();
        for (const QString& what : outcomes->Waiting())
            notDone << QStringLiteral("The %1 had no answer from the mail server within %2 seconds; the history "
                                      "tells whether it went.")
                           .arg(what)
                           .arg(kWaitLimitMs / 1000);
        ended(notDone);
    };
    if (mWaiting.isEmpty()) {
        end();
        return;
    }
    WhenAllCame = end;
    QTimer::singleShot(limitMs, context, end);
}

}  // namespace lumo::events
