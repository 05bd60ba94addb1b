/*
 * Brings failures from any thread to the installed application object on the main thread. The
 * exception_ptr overload rethrows to recover the type and passes a RuntimeException to the other
 * overload, which delivers it at once or posts a copy.
 */
#include "core/util/Application.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <atomic>

namespace lumo::core {

namespace {
// Not owned: the object must outlive its installation. Atomic because worker threads read it
// through App().
std::atomic<Application*> gApplication{nullptr};

// A failure handed across threads: keeps the kind, message, number and place of the original.
class ForwardedException final : public RuntimeException {
public:
    explicit ForwardedException(const RuntimeException& original)
        : RuntimeException(original.Message(), original.ErrorNumber(), original.Where()), mTypeName(original.TypeName())
    {
    }
    QString TypeName() const override { return mTypeName; }

private:
    // TypeName is virtual, so a copy into a plain RuntimeException would lose the derived class's
    // answer.
    QString mTypeName;
};

void Deliver(const RuntimeException& failure)
{
    if (Application* app = App())
        app->HandleException(failure, false);
    else
        qCritical().noquote() << "Unhandled" << failure.TypeName() << failure.Message() << failure.WhereText();
}
}  // namespace

Application::~Application() = default;

QString Application::ExecutableFile() const
{
    return QCoreApplication::applicationFilePath();
}

Application* App()
{
    return gApplication.load();
}

void InstallApp(Application* application)
{
    gApplication.store(application);
}

bool IsMainThread()
{
    return platform::MainThread::IsCurrent();
}

void HandleFailure(const RuntimeException& failure)
{
    // Without a QCoreApplication there is no event loop to post to, so the calling thread
    // delivers.
    if (IsMainThread() || !QCoreApplication::instance()) {
        Deliver(failure);
        return;
    }
    // The caller's exception may be gone before the posted call runs, so that call owns a copy.
    auto copy = std::make_shared<ForwardedException>(failure);
    platform::MainThread::Post([copy] { Deliver(*copy); });
}

void HandleFailure(std::exception_ptr failure)
{
    try {
        // Needs a non-null pointer.
        std::rethrow_exception(failure);
    } catch (const RuntimeException& e) {
        HandleFailure(e);
    } catch (const std::exception& e) {
        HandleFailure(RuntimeException(QString::fromUtf8(e.what())));
    } catch (...) {
        HandleFailure(RuntimeException(QStringLiteral("Unknown failure")));
    }
}

}  // namespace lumo::core
