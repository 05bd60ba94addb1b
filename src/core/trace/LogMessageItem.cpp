#include "core/trace/LogMessageItem.h"

#include "core/trace/LogTracers.h"
#include "core/util/Application.h"
#include "platform/DialogService.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QThread>

#include <deque>
#include <memory>
#include <optional>
#include <mutex>

namespace lumo::core {

namespace {
struct Queued {
    QString message;
    QString explanation;
    qint64 id;
    bool shouldQuit;
    // A message with its own buttons (Ask): shown as asked, its answer handed on.
    std::shared_ptr<const platform::MessageRequest> request;
    std::function<void(platform::DialogResult)> answered;
};

std::mutex gMutex;  // guards gQueue and gNextId; never held while a dialog is open or a thread sleeps
std::deque<Queued> gQueue;
qint64 gNextId = 0;
qint64 gShowing = 0;    // the item whose dialog is open; 0: none. Guarded by gMutex.
bool gPumping = false;  // main thread only

bool ShutdownStarted()
{
    Application* app = App();
    return app && app->ShutdownStarted();
}

void Quit()
{
    if (Application* app = App())
        app->QuitTheApp();
}

Logog::GroupTracer& Trace()
{
    return LogTracers::LogMsgItemGrpTrc();
}

bool Same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
}  // namespace

LogMessageItem::LogMessageItem(const QString& messageText, const QString& explanationText, bool quit)
    : explanation(explanationText), id(0), message(messageText), shouldQuit(quit)
{
}

platform::DialogResult LogMessageItem::Show(const QString& messageText, const QString& explanationText)
{
    platform::MessageRequest request;
    request.message = messageText;
    request.explanation = explanationText;
    return platform::Dialogs().ShowMessage(request);
}

qint64 LogMessageItem::QueueSize()
{
    std::lock_guard lock(gMutex);
    return qint64(gQueue.size());
}

bool LogMessageItem::Add(const QString& messageText, const QString& explanationText, bool quit)
{
    const QString scope = QStringLiteral("LogMessageItem.Add");
    Trace().Debug(scope, QStringLiteral("entry"));
    if (ShutdownStarted()) {
        Trace().Debug(scope, QStringLiteral("exit - App.ShutdownStarted for {0}"), messageText);
        return false;
    }
    if (IsMainThread()) {
        // In turn: at once when no item of the queue is open, else once those before it closed.
        {
            std::lock_guard lock(gMutex);
            gQueue.push_back(Queued{messageText, explanationText, ++gNextId, quit, nullptr, {}});
        }
        Trace().Debug(scope, QStringLiteral("exit - main thrd, queued {0}"), messageText);
        ProcessMessages();
        return true;
    }

    qint64 ownId = 0;
    for (size_t index = 0;; ++index) {
        std::optional<Queued> same;
        {
            std::lock_guard lock(gMutex);
            if (index >= gQueue.size()) {
                // Reaching the end and appending form one step: an identical item cannot slip in.
                Trace().Debug(scope, QStringLiteral("added to Q {0}, count {1}"), messageText, qint64(gQueue.size()));
                ownId = ++gNextId;
                gQueue.push_back(Queued{messageText, explanationText, ownId, quit, nullptr, {}});
                break;
            }
            const Queued& item = gQueue[index];
            if (item.shouldQuit == quit && Same(item.message, messageText) && Same(item.explanation, explanationText))
                same = item;
        }
        if (same && WaitForMessage(same->id)) {
            Trace().Debug(scope, QStringLiteral("exit - ret from WaitForMsg {0}"), same->message);
            return false;
        }
        if (ShutdownStarted()) {
            Trace().Debug(scope, QStringLiteral("exit - App.ShutdownStarted Q size {0}"), QueueSize());
            return false;
        }
        if (same)
            index = size_t(-1);  // the queue has changed under the wait: scan it again from the head
        QThread::yieldCurrentThread();
    }
    if (WaitForMessage(ownId)) {
        // The shutdown came: an item still waiting will not be shown, nor will a later run of the
        // queue in this process show it. One open at that moment, or closed already, was shown.
        std::lock_guard lock(gMutex);
        for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
            if (it->id == ownId && gShowing != ownId) {
                gQueue.erase(it);
                Trace().Debug(scope, QStringLiteral("exit - App.ShutdownStarted, not shown {0}"),
                              messageText);
                return false;
            }
        }
    }
    Trace().Debug(scope, QStringLiteral("exit"));
    return true;
}

void LogMessageItem::Ask(const platform::MessageRequest& request,
                         std::function<void(platform::DialogResult)> answered)
{
    if (ShutdownStarted() || !IsMainThread())
        return;
    {
        std::lock_guard lock(gMutex);
        gQueue.push_back(Queued{request.message, request.explanation, ++gNextId, false,
                                std::make_shared<const platform::MessageRequest>(request), std::move(answered)});
    }
    ProcessMessages();
}

bool LogMessageItem::WaitForMessage(qint64 itemId)
{
    const QString scope = QStringLiteral("LogMessageItem.WaitForMessage");
    Trace().Debug(scope, QStringLiteral("entry"));
    while (true) {
        QThread::msleep(50);
        if (ShutdownStarted()) {
            Trace().Debug(scope, QStringLiteral("exit App.ShutdownStarted"));
            return true;
        }
        std::lock_guard lock(gMutex);
        bool queued = false;
        for (const Queued& item : gQueue)
            queued = queued || item.id == itemId;
        if (!queued) {
            Trace().Debug(scope, QStringLiteral("exit ret False Q size {0}"), qint64(gQueue.size()));
            return false;
        }
    }
}

void LogMessageItem::ProcessMessages()
{
    const QString scope = QStringLiteral("LogMessageItem.ProcessMessages");
    Trace().Debug(scope, QStringLiteral("entry"));
    if (!IsMainThread()) {
        Trace().Debug(scope, QStringLiteral("exit, not called on main thrd"));
        return;
    }
    if (gPumping)
        return;  // a tick while one of our dialogs is open must not show the head item again
    const QScopedValueRollback pumping(gPumping, true);  // also when a dialog or an answer throws
    while (!ShutdownStarted()) {
        Queued head;
        {
            std::lock_guard lock(gMutex);
            if (gQueue.empty())
                break;
            head = gQueue.front();
            gShowing = head.id;
        }
        const auto shown = qScopeGuard([] {
            std::lock_guard lock(gMutex);
            gShowing = 0;
        });
        const platform::DialogResult result =
            head.request ? platform::Dialogs().ShowMessage(*head.request) : Show(head.message, head.explanation);
        if (head.shouldQuit) {
            {
                std::lock_guard lock(gMutex);
                Trace().Debug(scope, QStringLiteral("exit Q size {0}, {1} called for quit the app"),
                              qint64(gQueue.size()), head.message);
                gQueue.clear();
            }
            Quit();
            return;
        }
        {
            std::lock_guard lock(gMutex);
            if (!gQueue.empty() && gQueue.front().id == head.id)
                gQueue.pop_front();
        }
        if (head.answered)
            head.answered(result);
        QThread::yieldCurrentThread();
    }
    Trace().Debug(scope, QStringLiteral("exit App.ShutdownStarted {0}, Q size {1}"), ShutdownStarted(), QueueSize());
}

LogMessageTimer::LogMessageTimer(QObject* parent, int periodMs) : QObject(parent), mTimer(this)
{
    connect(&mTimer, &QTimer::timeout, this, &LogMessageTimer::Tick);
    mTimer.start(periodMs);
}

void LogMessageTimer::Tick()
{
    try {
        LogMessageItem::ProcessMessages();
    } catch (...) {
        gPumping = false;
        HandleFailure(std::current_exception());
    }
    if (Application* app = App(); app && app->ShutdownStarted())
        mTimer.stop();
}

}  // namespace lumo::core
