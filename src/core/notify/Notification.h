#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace lumo::core {

// A named notification with an ordered list of values. One object, with one data list, is
// handed to every receiver in turn. A notification posted by name alone has no list at all
// (Data() is null), which differs from an empty list.
//
// Every name of the system has a class of its own in Notifications.h. The centre routes by name;
// a receiver tells what it got by the class (As, Is), never by comparing names, so a plain
// Notification that merely carries a known name is acted on by no receiver.
class Notification {
public:
    // The list is shared, not copied: a receiver that changes it is seen by the ones after it.
    Notification(const QString& name, std::shared_ptr<QVariantList> data);
    Notification(const QString& name, const QVariantList& data);
    explicit Notification(const QString& name);  // no data list
    virtual ~Notification();

    // The data list, or null for a notification posted by name alone.
    std::shared_ptr<QVariantList> Data() const { return mData; }
    // The value at `index`. Throws NilObjectException without a list, OutOfBoundsException
    // for an index outside it.
    QVariant Data(qint64 index) const;
    QString Name() const { return mName; }

    // This notification as the class T of Notifications.h, or null when it is of another class.
    template <class T>
    const T* As() const
    {
        return dynamic_cast<const T*>(this);
    }
    template <class T>
    bool Is() const
    {
        return As<T>() != nullptr;
    }

private:
    std::shared_ptr<QVariantList> mData;
    QString mName;
};

using NotificationPtr = std::shared_ptr<Notification>;

}  // namespace lumo::core
