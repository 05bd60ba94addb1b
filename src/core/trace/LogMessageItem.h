#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace lumo::core {

// A message box that any thread may raise, shown through platform::Dialogs(). On the main thread
// Add shows it at once; on a worker thread it queues the item and blocks that thread until the
// main thread has shown it (at the next pump, ProcessMessages) or the shutdown has begun.
class LogMessageItem final {
public:
    // `shouldQuit`: the application quits (App()->QuitTheApp) after the user closed the dialog.
    static void Add(const QString& message, const QString& explanation, bool shouldQuit);
    // Shows every queued item, oldest first. Main thread only; not re-entered while a dialog is open.
    static void ProcessMessages();
    // The number of items waiting.
    static qint64 QueueSize();

private:
    LogMessageItem(const QString& message, const QString& explanation, bool shouldQuit);
    static bool WaitForMessage(qint64 id);
    static void Show(const QString& message, const QString& explanation);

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
