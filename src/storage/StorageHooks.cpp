/*
 * Holds the callbacks and version text that other layers install for the storage layer, and
 * supplies what happens when a callback is absent: messages go to a dialog on the main thread, the
 * zTower question is answered no, and a statement check does nothing. Setters and readers share
 * gMutex; a caller of a hook copies it under the lock and runs the copy after letting go. The log
 * and trace methods take no lock and write to two Qt logging categories.
 */
#include "storage/StorageHooks.h"

#include "core/util/Application.h"
#include "platform/DialogService.h"
#include "storage/StorageWorkers.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSet>

#include <mutex>

namespace lumo::storage {

// Debug output of both categories is off until logging rules enable it: at these levels DebugLog
// and Trace are silent, while SystemLogError gets through.
Q_LOGGING_CATEGORY(lcDatabase, "lumo.database", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTrace, "lumo.trace", QtWarningMsg)

namespace {
std::mutex gMutex;
StorageHooks::UserMessageHandler gMessageHandler;
StorageHooks::ZTowerTest gZTowerTest;
StorageHooks::MainThreadStatementCheck gStatementCheck;
QString gVersion = QStringLiteral("2.1.0.3");

// Keys of messages waiting for the main thread or being shown there, guarded by gMutex. A key
// leaves after its turn, so the same message can appear again later.
QSet<QString> gQueuedMessages;

bool ShutdownStarted()
{
    const core::Application* app = core::App();
    return app && app->ShutdownStarted();
}

void DefaultUserMessage(const QString& message, const QString& explanation, bool quit)
{
    // Once the program ends, nothing more is shown: the statements that fail on the quit path
    // (a full disk fails every write) must not hold it with messages.
    if (ShutdownStarted())
        return;
    // One message of a kind waits at a time: every failing statement reports its failure, and
    // the user needs to see it once.
    const QString key = message + QLatin1Char('\n') + explanation + (quit ? QStringLiteral("\nquit") : QString());
    {
        std::lock_guard guard(gMutex);
        // The key includes quit: a message that must end the program is not dropped because the
        // same text waits without quit.
        if (gQueuedMessages.contains(key))
            return;
        gQueuedMessages.insert(key);
    }
    StorageWorkers::PostToMain([message, explanation, quit, key] {
        // Asked again, as shutdown may begin between queueing and this turn. The key is removed
        // either way.
        if (!ShutdownStarted()) {
            platform::MessageRequest request;
            request.message = message;
            request.explanation = explanation;
            request.icon = platform::DialogIcon::Stop;
            platform::Dialogs().ShowMessage(request);
        }
        {
            // Locked only now, not around ShowMessage, so that workers reporting failures do not
            // wait for the dialog.
            std::lock_guard guard(gMutex);
            gQueuedMessages.remove(key);
        }
        if (!quit)
            return;
        // The program ends as its Quit ends it, with a failure code.
        if (core::Application* app = core::App())
            app->QuitBecauseItCannotGoOn();
        else
            QCoreApplication::quit();
    });
}
}  // namespace

void StorageHooks::SetUserMessageHandler(UserMessageHandler handler)
{
    std::lock_guard guard(gMutex);
    gMessageHandler = std::move(handler);
}

void StorageHooks::ShowUserMessage(const QString& message, const QString& explanation, bool quit)
{
    UserMessageHandler handler;
    {
        std::lock_guard guard(gMutex);
        // The handler runs on a copy without gMutex: DefaultUserMessage locks it itself, and a
        // handler may call a setter; one thread cannot lock a std::mutex twice.
        handler = gMessageHandler;
    }
    if (handler)
        handler(message, explanation, quit);
    else
        DefaultUserMessage(message, explanation, quit);
}

void StorageHooks::SetZTowerTest(ZTowerTest test)
{
    std::lock_guard guard(gMutex);
    gZTowerTest = std::move(test);
}

bool StorageHooks::IsZTowerMeter(qint64 meterId)
{
    ZTowerTest test;
    {
        std::lock_guard guard(gMutex);
        test = gZTowerTest;
    }
    return test ? test(meterId) : false;
}

void StorageHooks::SetApplicationVersion(const QString& version)
{
    std::lock_guard guard(gMutex);
    gVersion = version;
}

QString StorageHooks::ApplicationVersion()
{
    std::lock_guard guard(gMutex);
    return gVersion;
}

void StorageHooks::SystemLogError(const QString& line)
{
    qCCritical(lcDatabase).noquote() << line;
}

void StorageHooks::DebugLog(const QString& line)
{
    qCDebug(lcDatabase).noquote() << line;
}

void StorageHooks::Trace(const QString& group, const QString& scope, const QString& text)
{
    qCDebug(lcTrace).noquote() << group << scope << text;
}

bool StorageHooks::TraceEnabled()
{
    return lcTrace().isDebugEnabled();
}

void StorageHooks::SetMainThreadStatementCheck(MainThreadStatementCheck check)
{
    std::lock_guard guard(gMutex);
    gStatementCheck = std::move(check);
}

// The answer can be outdated at once, so CheckMainThreadStatement tests the hook again.
bool StorageHooks::HasMainThreadStatementCheck()
{
    std::lock_guard guard(gMutex);
    return bool(gStatementCheck);
}

void StorageHooks::CheckMainThreadStatement(const QString& statement, const QString& plan)
{
    MainThreadStatementCheck check;
    {
        std::lock_guard guard(gMutex);
        check = gStatementCheck;
    }
    if (check)
        check(statement, plan);
}

}  // namespace lumo::storage
