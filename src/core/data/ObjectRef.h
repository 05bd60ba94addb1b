#pragma once

#include <memory>
#include <type_traits>

namespace lumo::core {

class ChangeNotificationReceiver;

// A reference to any shared object, remembering whether the object is a
// ChangeNotificationReceiver. Used to hand observers to DataObject and WeakRefArray.
struct ObjectRef {
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    template <class T>
    ObjectRef(const std::shared_ptr<T>& pointer) : object(pointer), identity(pointer.get())
    {
        if constexpr (std::is_polymorphic_v<T>) {
            receiver = dynamic_cast<ChangeNotificationReceiver*>(pointer.get());
            identity = dynamic_cast<const void*>(pointer.get());  // the whole object, whichever base
        }
    }

    // The same for every reference to one object, whatever base class it was handed over as.
    const void* Identity() const { return identity; }

    std::shared_ptr<void> object;
    const void* identity = nullptr;
    ChangeNotificationReceiver* receiver = nullptr;
};

}  // namespace lumo::core
