#include "storage/StorageWorkers.h"

#include "core/util/RuntimeException.h"
#include "storage/StorageHooks.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <exception>

namespace lumo::storage {

namespace {
QThreadPool& Pool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return *pool;
}
}  // namespace

void StorageWorkers::Run(std::function<void()> work)
{
    Pool().start([work = std::move(work)] {
        try {
            work();
        } catch (const core::RuntimeException& exception) {
            StorageHooks::SystemLogError(QStringLiteral("Uncaught %1 on a database worker: %2 (%3)")
                                             .arg(exception.TypeName(), exception.Message(), exception.WhereText()));
        } catch (const std::exception& exception) {
            StorageHooks::SystemLogError(
                QStringLiteral("Uncaught exception on a database worker: %1").arg(QString::fromUtf8(exception.what())));
        }
    });
}

void StorageWorkers::PostToMain(std::function<void()> work, QObject* context)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work), guard, guarded] {
            if (guarded && !guard)
                return;
            work();
        },
        Qt::QueuedConnection);
}

void StorageWorkers::WaitForIdle()
{
    Pool().waitForDone();
}

}  // namespace lumo::storage
