#include "core/data/DataObject.h"

#include <algorithm>

namespace lumo::core {

Observable::~Observable() = default;
ChangeNotificationReceiver::~ChangeNotificationReceiver() = default;
DataMappedControl::~DataMappedControl() = default;
ObserverInterface::~ObserverInterface() = default;
SubjectInterface::~SubjectInterface() = default;

DataObject::DataObject() = default;
DataObject::~DataObject() = default;

void DataObject::AddObserver(const ObjectRef& observer, const QString& propertyName)
{
    if (!mObservers)
        mObservers.emplace();
    auto& list = (*mObservers)[propertyName];
    if (!list)
        list = std::make_shared<WeakRefArray>();
    list->Append(observer);
}

void DataObject::RemoveObserver(const ObjectRef& observer, const QString& propertyName)
{
    if (!mObservers || !observer.object)
        return;
    const auto found = mObservers->constFind(propertyName);
    if (found == mObservers->constEnd())
        return;
    (*found)->Remove(observer);
}

QStringList DataObject::FindDependentPropNames(const QString& propertyName)
{
    QStringList names{propertyName};
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto found = mDependencyMap.constFind(names.at(i));
        if (found == mDependencyMap.constEnd())
            continue;
        for (const QString& derived : *found)
            if (!names.contains(derived))
                names.append(derived);
    }
    return names;
}

void DataObject::NotifyChange(const QString& propertyName, const ObjectRef& sender)
{
    if (!mObservers)
        return;
    const QStringList names = FindDependentPropNames(propertyName);
    auto tell = [this, &sender](const std::shared_ptr<WeakRefArray>& list, const QString& name) {
        list->Cleanup();
        for (qint64 i = 0; i <= list->UBound(); ++i) {
            const ObjectRef item = list->Item(i);
            if (item.object && item.receiver)
                item.receiver->NoteChange(*this, name, sender);
        }
    };
    for (const QString& name : names) {
        // Hold the lists: a receiver may add observers, which may rehash the map.
        const auto named = mObservers->value(name);
        if (named)
            tell(named, name);
        const auto everything = mObservers->value(QString());
        if (everything)
            tell(everything, name);
    }
}

void SubjectInterface::SubjectInterface_NotifyObservers(const Notification& notification)
{
    const auto observers = mSubjectObservers;  // a copy: removals during the call change nothing
    for (const auto& observer : observers)
        if (observer)
            observer->ObserverInterface_Update(*this, notification);
}

void SubjectInterface::SubjectInterface_RegisterObserver(const std::shared_ptr<ObserverInterface>& observer)
{
    mSubjectObservers.push_back(observer);
}

void SubjectInterface::SubjectInterface_RemoveObserver(const std::shared_ptr<ObserverInterface>& observer)
{
    const auto found = std::find(mSubjectObservers.begin(), mSubjectObservers.end(), observer);
    if (found != mSubjectObservers.end())
        mSubjectObservers.erase(found);
}

}  // namespace lumo::core
