#pragma once

#include "core/data/ObjectRef.h"

#include <QtGlobal>

#include <vector>

namespace lumo::core {

// An ordered list of weak references, indexes from 0. Holds no strong reference to any object.
// Not thread-safe: use from one thread at a time.
class WeakRefArray {
public:
    void Append(const ObjectRef& object);
    // Removes every entry whose object has gone away.
    void Cleanup();
    bool Contains(const ObjectRef& object) const { return IndexOf(object) >= 0; }
    // The first entry holding this very object, or -1. A null argument finds the first entry
    // whose object has gone away.
    qint64 IndexOf(const ObjectRef& object) const;
    // The entry's object, or a null ref when it has gone away. OutOfBoundsException outside 0..UBound.
    ObjectRef Item(qint64 index) const;
    void Remove(qint64 index);
    void Remove(const ObjectRef& object);
    ObjectRef RemoveAndReturn(qint64 index);
    qint64 UBound() const { return qint64(Refs.size()) - 1; }

protected:
    struct Entry {
        std::weak_ptr<void> object;
        const void* identity = nullptr;
        ChangeNotificationReceiver* receiver = nullptr;
    };
    std::vector<Entry> Refs;

private:
    void Check(qint64 index) const;
};

}  // namespace lumo::core
