#pragma once

#include "core/data/ObjectRef.h"
#include "core/data/WeakRefArray.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumo::core {

// An object that takes property observers (implemented by DataObject).
class Observable {
public:
    virtual ~Observable();
    virtual void AddObserver(const ObjectRef& observer, const QString& propertyName) = 0;
    virtual void NotifyChange(const QString& propertyName, const ObjectRef& sender) = 0;
    virtual void RemoveObserver(const ObjectRef& observer, const QString& propertyName) = 0;
};

// Implemented by an observer of a DataObject to be told of changes.
class ChangeNotificationReceiver {
public:
    virtual ~ChangeNotificationReceiver();
    // `source` changed; `propertyName` is the name that changed for this receiver.
    virtual void NoteChange(Observable& source, const QString& propertyName, const ObjectRef& sender) = 0;
};

// A list control whose rows are bound to data objects.
class DataMappedControl {
public:
    virtual ~DataMappedControl();
    virtual ObjectRef GetDataMapObject() = 0;
    virtual void UpdateFromData() = 0;
};

// The observable base of meters, readings and groups: weakly held observers per property name
// (the empty name observes every property) and a dependency map from a property to the
// properties derived from it. Property names compare exactly. Not thread-safe: registration,
// removal and notice on one object stay on one thread at a time.
class DataObject : public Observable {
public:
    DataObject();
    ~DataObject() override;

    void AddObserver(const ObjectRef& observer, const QString& propertyName) override;
    void NotifyChange(const QString& propertyName, const ObjectRef& sender) override;
    void RemoveObserver(const ObjectRef& observer, const QString& propertyName) override;

protected:
    // The name followed by every name derived from it, breadth-first, each once.
    virtual QStringList FindDependentPropNames(const QString& propertyName);

    // Source property -> the properties computed from it, in notice order.
    QMap<QString, QStringList> mDependencyMap;
    // Property name -> its observers; absent until the first AddObserver.
    std::optional<QMap<QString, std::shared_ptr<WeakRefArray>>> mObservers;
};

class Notification;
class SubjectInterface;

// An observer of a SubjectInterface: told each notification of its subject, the very object that
// was posted (a class of Notifications.h), which it tells apart by its class (Notification::Is).
class ObserverInterface {
public:
    virtual ~ObserverInterface();
    virtual void ObserverInterface_Update(SubjectInterface& subject, const Notification& notification) = 0;
};

// A subject that tells its observers a notification. Holds observers strongly, in registration order;
// with a default implementation that Meter uses as it stands. Not thread-safe.
class SubjectInterface {
public:
    virtual ~SubjectInterface();
    // Calls every observer registered when the call starts, in order (walks a copy).
    virtual void SubjectInterface_NotifyObservers(const Notification& notification);
    // Appends; no duplicate check.
    virtual void SubjectInterface_RegisterObserver(const std::shared_ptr<ObserverInterface>& observer);
    // Takes out the first registration of that observer.
    virtual void SubjectInterface_RemoveObserver(const std::shared_ptr<ObserverInterface>& observer);

protected:
    std::vector<std::shared_ptr<ObserverInterface>> mSubjectObservers;
};

}  // namespace lumo::core
