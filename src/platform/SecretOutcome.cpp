/*
 * Hands a batch of secrets to the installed store and turns its several answers, or its silence,
 * into a single outcome; it also sorts failure texts into kinds and words the dialog for them. The
 * store's answers count down a state shared by the callbacks, and the last of them competes with a
 * main-thread timer for the one telling. Failures travel as plain text, so their kind is found
 * again by comparing texts.
 */
#include "platform/SecretOutcome.h"

#include "platform/MainThread.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>

namespace lumo::platform {

SecretFailure SecretFailureOf(const QString& reason)
{
    if (reason.isEmpty())
        return SecretFailure::None;
    // The whole text must match: a reason with anything added to it counts as Refused.
    if (reason == NoAnswerError())
        return SecretFailure::NoAnswer;
    if (reason == KeychainLockedError())
        return SecretFailure::Locked;
    return SecretFailure::Refused;
}

void KeepSecretsTold(QObject* context, const SecretChanges& changes,
                     std::function<void(const QString& failure)> outcome)
{
    // Told once: by the last answer of the store, or by the time limit, whichever comes first.
    struct Outcome {
        std::mutex mutex;
        // Changes not yet answered. It holds the full number before the store is asked, since a
        // store that answers inside KeepLater would otherwise reach zero early.
        int open = 0;
        QString reason;
        bool told = false;
    };
    auto state = std::make_shared<Outcome>();
    state->open = int(changes.size());
    const QPointer<QObject> guard(context);
    QCoreApplication* application = QCoreApplication::instance();
    auto tell = [state, guard, outcome = std::move(outcome)](const QString& reason) {
        {
            // Only the flag is guarded; the outcome runs unlocked, so a slow one holds up no store
            // thread.
            std::lock_guard lock(state->mutex);
            if (state->told)
                return;
            state->told = true;
        }
        if (guard && outcome)
            outcome(reason);
    };
    // On the main thread at once, from a thread of the store's through the event loop.
    auto tellOnMain = [tell](const QString& reason) { MainThread::Run([tell, reason] { tell(reason); }); };
    // With nothing to keep, no answer would ever come and the timer would report a failure;
    // success is told here instead.
    if (changes.empty()) {
        tellOnMain(QString());
        return;
    }
    // The time limit runs on the main thread, whichever thread asks.
    if (application && context) {
        // The context may be gone before this runs, hence the check; as the timer's receiver it
        // also cancels the timer if it is destroyed later.
        auto arm = [guard, tell] {
            if (guard)
                QTimer::singleShot(
                    std::chrono::duration_cast<std::chrono::milliseconds>(kKeychainAnswerLimit), guard.data(),
                    [tell] { tell(NoAnswerError()); });
        };
        MainThread::Run(arm);
    }
    auto& store = Secrets();
    for (const auto& [key, secret] : changes)
        store.KeepLater(key, secret, [state, tellOnMain](bool done, const QString& error) {
            QString reason;
            {
                std::lock_guard lock(state->mutex);
                if (!done && state->reason.isEmpty())
                    state->reason = error.isEmpty()
                                        ? QStringLiteral("The keychain refused it and gave no reason.")
                                        : error;
                // With two changes, the first refused and the second kept, the count goes 2, 1, 0:
                // the first answer returns here, the second passes on the first one's refusal.
                if (--state->open > 0)
                    return;
                reason = state->reason;
            }
            // Called after the lock is released: on the main thread this runs tell at once, which
            // takes the same non-recursive mutex.
            tellOnMain(reason);
        });
}

namespace {

// What to do about `reason`, in one sentence: answer or unlock the keychain, or make one available.
QString SecretFailureAdvice(const QString& reason)
{
    switch (SecretFailureOf(reason)) {
    case SecretFailure::NoAnswer:
        return QStringLiteral("If the keychain asks for its password, answer it; the keychain may also be a service "
                              "that is installed but does not run properly.");
    case SecretFailure::Locked:
        return QStringLiteral("Unlock the keychain (the login keyring, in the desktop's passwords and keys "
                              "settings) with your password.");
    case SecretFailure::None:
    case SecretFailure::Refused:
        break;
    }
    return QStringLiteral("Make a keychain available: a Secret Service such as GNOME Keyring or KWallet, "
                          "unlocked at login.");
}

} // namespace

MessageRequest SecretNotStoredRequest(const QString& reason, const QString& whatBecomesOfIt)
{
    MessageRequest request;
    request.message = QStringLiteral("The password or key was not stored in the keychain.");
    // An empty reason leaves out the blank line too, so the text then opens with the advice.
    request.explanation = (reason.isEmpty() ? QString() : reason + QStringLiteral("\n\n")) +
                          SecretFailureAdvice(reason) + QLatin1Char(' ') +
                          (whatBecomesOfIt.isEmpty()
                               ? QStringLiteral("Vantrel Lumo keeps it only while it runs and stores it in the "
                                                "keychain as soon as the keychain accepts it. If the program quits "
                                                "before that, enter it again after the next start.")
                               : whatBecomesOfIt);
    request.icon = DialogIcon::Caution;
    return request;
}

} // namespace lumo::platform
