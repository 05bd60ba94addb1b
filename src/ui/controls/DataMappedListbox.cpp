/*
 * Fills a tree-like list from data objects that the owner supplies and keeps its rows in step with
 * them. LoadContents is the centre: opening, reloading and expanding a folder all lead to it, and
 * it calls itself for folders that are expanded. It finds rows by the object held in their tag,
 * and LoadRow then writes the cells from the properties registered for the object's class. The raw
 * values go into the cell tags, where CompareRows reads them for sorting.
 */
#include "ui/controls/DataMappedListbox.h"

#include "ui/controls/DataObjectProperties.h"

#include "core/data/DataObject.h"

#include <QDateTime>

namespace lumo::ui::controls {

DataMappedListbox::DataMappedListbox(QWidget* parent) : DragIntoListbox(parent) {}

DataMappedListbox::~DataMappedListbox() = default;

void DataMappedListbox::SetPropertyNames(const QString& names)
{
    mPropertyNames = names;
    // The cached positions belong to the old names, so they are dropped; the next LoadRow builds
    // them again. Rows already shown keep their cells until then.
    mProperties.reset();
}

void DataMappedListbox::UpdateFromData()
{
    LoadContents(nullptr);
}

void DataMappedListbox::Reload()
{
    LoadContents(nullptr);
}

DataMappedListboxRowPtr DataMappedListbox::Binding(qint64 row) const
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    const QVariant tag = RowTag(int(row));
    // A row may carry no tag or one of another type, so the type is tested before the value is
    // taken.
    if (!tag.canConvert<DataMappedListboxRowPtr>())
        return nullptr;
    return tag.value<DataMappedListboxRowPtr>();
}

DataObjectPtr DataMappedListbox::ObjectForRow(qint64 row) const
{
    const DataMappedListboxRowPtr binding = Binding(row);
    return binding ? binding->Source() : nullptr;
}

// Compares pointers, not contents. A null object matches the first bound row whose object has
// gone, which is how LoadContents finds such rows to remove them.
qint64 DataMappedListbox::RowForObject(const DataObjectPtr& object) const
{
    for (qint64 row = 0; row < RowCount(); ++row) {
        const DataMappedListboxRowPtr binding = Binding(row);
        if (binding && binding->Source() == object)
            return row;
    }
    return -1;
}

DataObjectPtr DataMappedListbox::SelectedObject() const
{
    const int row = ListIndex();
    return row < 0 ? nullptr : ObjectForRow(row);
}

void DataMappedListbox::LoadContents(const DataObjectPtr& parent)
{
    // Both lists are fetched before any row is touched, so an unanswered request leaves the level
    // as it was.
    const std::optional<DataObjectList> objects = mDataEvents.GetObjects(parent);
    if (!objects)
        return;
    std::optional<DataObjectList> folders = DataObjectList();
    if (Hierarchical()) {
        folders = mDataEvents.GetFolders(parent);
        if (!folders)
            return;
    }

    // A null parent means the top level: index 0, level 0. For a parent found at row 3 with indent
    // 1, its entries start at row 4 with indent 2.
    qint64 parentRow = -1, index = 0, level = 0;
    if (parent) {
        const qint64 found = RowForObject(parent);
        if (found >= 0) {
            parentRow = found;
            index = found + 1;
            level = Indent(found) + 1;
        }
    }

    // Starts as all objects now shown directly under the parent. Each one that is supplied again
    // is struck off, and what remains at the end loses its row.
    QList<DataObjectPtr> leftovers;
    for (qint64 row : Children(parentRow))
        if (const DataMappedListboxRowPtr binding = Binding(row))
            leftovers.append(binding->Source());

    auto place = [&](const DataObjectList& entries, bool folder) {
        for (const DataObjectPtr& entry : entries) {
            if (!entry)
                continue;
            qint64 row = RowForObject(entry);
            if (row < 0) {
                if (folder)
                    InsertFolder(index, QString(), level);
                else
                    InsertRow(index, QString(), level);
                row = LastIndex();
                // The tag is what lets RowForObject find this row later, so an object listed twice
                // gets no second row.
                SetRowTag(int(row), QVariant::fromValue(std::make_shared<DataMappedListboxRow>(entry)));
            } else {
                leftovers.removeOne(entry);
            }
            LoadRow(row, entry);
            ++index;
        }
    };
    place(*objects, false);
    place(*folders, true);

    for (const DataObjectPtr& folder : *folders) {
        if (!folder)
            continue;
        // Looked up afresh for each folder, because loading the one before may have added or
        // removed rows.
        const qint64 row = RowForObject(folder);
        if (row >= 0 && Expanded(int(row)))
            LoadContents(folder);
    }

    for (auto leftover = leftovers.crbegin(); leftover != leftovers.crend(); ++leftover) {
        const qint64 row = RowForObject(*leftover);
        if (row >= 0)
            RemoveRow(row, false);
    }

    if (ListIndex() < 0 && RowCount() > 0)
        mDataEvents.InitialSelection();
}

void DataMappedListbox::LoadRow(qint64 row, const DataObjectPtr& object)
{
    if (!object)
        return;
    if (!mProperties)
        mProperties.emplace();
    const QString typeName = DataObjectProperties::FullTypeName(*object);
    const DataObjectProperties::ClassEntry* entry = DataObjectProperties::Find(*object);
    // Matching names to properties is done once per class. Only positions are cached, and they
    // count within the entry that Find returns, so Find must keep giving the same entry for a
    // class while the cache lives.
    if (!mProperties->contains(typeName)) {
        QVector<PropertyEntry> list;
        for (const QString& piece : mPropertyNames.split(QLatin1Char(','))) {
            const QString name = piece.trimmed();
            PropertyEntry property;
            if (entry) {
                for (int i = 0; i < entry->properties.size(); ++i) {
                    if (entry->properties[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                        property.present = true;
                        property.index = i;
                        break;
                    }
                }
            }
            // A name the class does not have is kept as absent, so it still takes a column and the
            // later ones do not shift.
            list.append(property);
        }
        mProperties->insert(typeName, list);
    }

    int column = 0;
    for (const PropertyEntry& property : mProperties->value(typeName)) {
        const QVariant value = property.present && entry ? entry->properties[property.index].read(*object) : QVariant();
        // With the names "Name, Done, Size" and a Boolean Done, Name fills column 0, Done sets the
        // check box of column 1, and Size fills column 1.
        if (value.typeId() == QMetaType::Bool) {
            SetCellCheck(int(row), column, value.toBool());
            continue;
        }
        SetCell(int(row), column, GetFormattedValue(value, column));
        SetCellTag(int(row), column, value);
        ++column;
    }
}

QString DataMappedListbox::GetFormattedValue(const QVariant& value, qint64 column)
{
    const QString formatted = FormatValue(value, column);
    if (!formatted.isEmpty())
        return formatted;
    switch (value.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double:
        // QString::number keeps six significant digits by default, so 1234567.0 is shown as
        // 1.23457e+06 unless FormatValue supplies a text.
        return QString::number(value.toDouble());
    case QMetaType::Int:
        return QString::number(value.toInt());
    default:
        return value.isValid() ? value.toString() : QString();
    }
}

void DataMappedListbox::OnExpandRow(qint64 row)
{
    if (const DataObjectPtr object = ObjectForRow(row))
        LoadContents(object);
}

void DataMappedListbox::OnOpen()
{
    // The handler runs before the first load, so property names it sets already count there.
    mDataEvents.Open();
    UpdateFromData();
}

// Returns false when it has no answer of its own: both cells are empty, or the type is not one
// handled below.
bool DataMappedListbox::CompareRows(int row1, int row2, int column, qint64& result)
{
    const QVariant first = CellTag(row1, column);
    const QVariant second = CellTag(row2, column);
    result = 0;
    if (!first.isValid() && !second.isValid())
        return false;
    if (!first.isValid()) {
        result = -1;
        return true;
    }
    if (!second.isValid()) {
        result = 1;
        return true;
    }
    // The order is descending: 5 against 3 gives -1. An empty first cell also gives -1, so empty
    // cells go to the same side as large values.
    auto reversed = [&result](double a, double b) {
        result = a > b ? -1 : (a < b ? 1 : 0);
        return true;
    };
    switch (first.typeId()) {
    case QMetaType::QDateTime:
        return reversed(double(first.toDateTime().toSecsSinceEpoch()), double(second.toDateTime().toSecsSinceEpoch()));
    case QMetaType::Double:
    case QMetaType::Float:
        return reversed(first.toDouble(), second.toDouble());
    case QMetaType::Int:
        // Widened before subtracting, since the difference of two ints can overflow an int.
        result = qint64(second.toInt()) - qint64(first.toInt());
        return true;
    default:
        return false;
    }
}

}  // namespace lumo::ui::controls
