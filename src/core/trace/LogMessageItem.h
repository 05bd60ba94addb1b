#pragma once

#include "platform/DialogService.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace lumo::core {

// A message box that any thread may raise, shown through platform::Dialogs(), one after the
// other: an item raised while another of the queue is open waits until that one is closed, so
// that no message covers another. On the main thread Add shows it at once when none is open; on a
// worker thread it queues the item and blocks that thread until the main thread has shown it (at
// the next pump, ProcessMessages) or the shutdown has begun, which takes the item out of the
// queue: nothing is shown once the shutdown has begun.
class LogMessageItem final {
public:
    // `shouldQuit`: the application quits (App()->QuitTheApp) after the user closed the dialog.
    // False when the item will not be shown: the shutdown had begun, or began before the main
    // thread showed it (a worker's). On the main thread true once it is shown or queued behind
    // an item that is open.
    static bool Add(const QString& message, const QString& explanation, bool shouldQuit);
    // A message with its own buttons, in the same queue: shown at once when none is open, else
    // when its turn comes; `answered` (may be empty) then gets the button that closed it. Main
    // thread only; dropped once the shutdown has begun.
    static void Ask(const platform::MessageRequest& request, std::function<void(platform::DialogResult)> answered);
    // Shows every queued item, oldest first. Main thread only; not re-entered while a dialog is open.
    static void ProcessMessages();
    // The number of items waiting.
    static qint64 QueueSize();

private:
    LogMessageItem(const QString& message, const QString& explanation, bool shouldQuit);
    // Waits until the item `id` has left the queue (false) or the shutdown has begun (true).
    static bool WaitForMessage(qint64 id);
    static platform::DialogResult Show(const QString& message, const QString& explanation);

    QString explanation;
    qint64 id;
    QString message;
    bool shouldQuit;
};

// The application's one-second log-message timer: calls LogMessageItem::ProcessMessages on each
// tick and stops itself once the shutdown has begun. The application shell creates one in its
// Open event; tests create their own.
class LogMessageTimer final : public QObject {
    Q_OBJECT
public:
    explicit LogMessageTimer(QObject* parent = nullptr, int periodMs = 1000);
    void Stop() { mTimer.stop(); }
    bool IsActive() const { return mTimer.isActive(); }

private:
    void Tick();
    QTimer mTimer;
};

}  // namespace lumo::core
