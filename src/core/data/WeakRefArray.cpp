#include "core/data/WeakRefArray.h"

#include "core/util/RuntimeException.h"

namespace lumo::core {

void WeakRefArray::Append(const ObjectRef& object)
{
    Refs.push_back(Entry{object.object, object.Identity(), object.receiver});
}

void WeakRefArray::Cleanup()
{
    for (qint64 i = UBound(); i >= 0; --i)
        if (Refs[size_t(i)].object.expired())
            Refs.erase(Refs.begin() + i);
}

qint64 WeakRefArray::IndexOf(const ObjectRef& object) const
{
    for (size_t i = 0; i < Refs.size(); ++i) {
        const Entry& entry = Refs[i];
        if (!object.object) {
            if (entry.object.expired())
                return qint64(i);
        } else if (!entry.object.expired() && entry.identity == object.Identity()) {
            return qint64(i);
        }
    }
    return -1;
}

void WeakRefArray::Check(qint64 index) const
{
    if (index < 0 || index > UBound())
        throw OutOfBoundsException(QStringLiteral("Index %1 outside 0..%2").arg(index).arg(UBound()));
}

ObjectRef WeakRefArray::Item(qint64 index) const
{
    Check(index);
    const Entry& entry = Refs[size_t(index)];
    ObjectRef ref;
    ref.object = entry.object.lock();
    if (ref.object) {
        ref.identity = entry.identity;
        ref.receiver = entry.receiver;
    }
    return ref;
}

void WeakRefArray::Remove(qint64 index)
{
    Check(index);
    Refs.erase(Refs.begin() + index);
}

void WeakRefArray::Remove(const ObjectRef& object)
{
    const qint64 index = IndexOf(object);
    if (index >= 0)
        Refs.erase(Refs.begin() + index);
}

ObjectRef WeakRefArray::RemoveAndReturn(qint64 index)
{
    ObjectRef item = Item(index);
    Refs.erase(Refs.begin() + index);
    return item;
}

}  // namespace lumo::core
