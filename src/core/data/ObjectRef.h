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
    ObjectRef(const std::shared_ptr<T>& pointer) : object(pointer)
    {
        if constexpr (std::is_polymorphic_v<T>)
            receiver = dynamic_cast<ChangeNotificationReceiver*>(pointer.get());
    }

    const void* Identity() const { return object.get(); }

    std::shared_ptr<void> object;
    ChangeNotificationReceiver* receiver = nullptr;
};

}  // namespace lumo::core
