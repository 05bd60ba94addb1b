#include "events/actions/MailOutcomes.h"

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

}  // namespace lumo::events
