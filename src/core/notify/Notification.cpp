/*
 * Holds a name and an optional shared list of values, and checks each access to a value by index.
 */
#include "core/notify/Notification.h"

#include "core/util/RuntimeException.h"

namespace lumo::core {

Notification::Notification(const QString& name, std::shared_ptr<QVariantList> data)
    : mData(std::move(data)), mName(name)
{
}

// Copies the values into a list of its own, so receivers' changes do not reach the caller's.
Notification::Notification(const QString& name, const QVariantList& data)
    : mData(std::make_shared<QVariantList>(data)), mName(name)
{
}

Notification::Notification(const QString& name) : mName(name) {}

Notification::~Notification() = default;

QVariant Notification::Data(qint64 index) const
{
    if (!mData)
        throw NilObjectException(QStringLiteral("The notification %1 has no data").arg(mName));
    // With two values, indexes 0 and 1 pass; -1 and 2 throw.
    if (index < 0 || index >= mData->size())
        throw OutOfBoundsException(QStringLiteral("No value %1 in the notification %2").arg(index).arg(mName));
    return mData->at(index);
}

}  // namespace lumo::core
