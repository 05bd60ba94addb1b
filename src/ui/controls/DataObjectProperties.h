#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

namespace lumo::core {
class DataObject;
}

namespace lumo::ui::controls {

// The public properties of the data object classes that lists show by name: for a class, its
// full type name and its properties, each read as a variant (Booleans, integers, doubles, dates,
// texts). Classes are registered once, at start-up or by the list that shows them; a class is
// recognised by a test on the object, so one entry may serve a family of kinds. Main thread.
class DataObjectProperties final {
public:
    struct Property {
        QString name;
        std::function<QVariant(const core::DataObject&)> read;
    };
    struct ClassEntry {
        std::function<bool(const core::DataObject&)> matches;
        QVector<Property> properties;
    };

    static void Register(ClassEntry entry);
    // The entry of the object's class; null when no entry matches.
    static const ClassEntry* Find(const core::DataObject& object);
    // The object's own (most derived) class name, unique per class.
    static QString FullTypeName(const core::DataObject& object);
};

}  // namespace lumo::ui::controls
