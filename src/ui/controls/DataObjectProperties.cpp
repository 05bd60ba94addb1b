#include "ui/controls/DataObjectProperties.h"

#include "core/data/DataObject.h"

#include <typeinfo>
#include <vector>

namespace lumo::ui::controls {

namespace {
std::vector<DataObjectProperties::ClassEntry>& Entries()
{
    static std::vector<DataObjectProperties::ClassEntry> entries;
    return entries;
}
}  // namespace

void DataObjectProperties::Register(ClassEntry entry)
{
    // Later registrations win, so that a more specific class can be entered after its family.
    Entries().insert(Entries().begin(), std::move(entry));
}

const DataObjectProperties::ClassEntry* DataObjectProperties::Find(const core::DataObject& object)
{
    for (const ClassEntry& entry : Entries())
        if (entry.matches(object))
            return &entry;
    return nullptr;
}

QString DataObjectProperties::FullTypeName(const core::DataObject& object)
{
    return QString::fromLatin1(typeid(object).name());
}

}  // namespace lumo::ui::controls
