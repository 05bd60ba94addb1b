/*
 * Shows meter groups and meters as rows and turns clicks on them into changes. The constructor
 * registers readers that fetch a property of either type by name, ApplyMainWindowDesign names the
 * properties wanted, and FormatValue turns the status number into a symbol. A check box change
 * reaches CellAction, which switches one meter or passes a group to EnableAllMetersInGroup; the
 * updating flag keeps that method's own check box writes from being handled as clicks. A heading
 * click reaches SortTheColumn, which has SortedOrder compute the new row order, hands it to the
 * model and emits SaveOrdering.
 */
#include "ui/controls/MeterListbox.h"

#include "ui/controls/DataObjectProperties.h"

#include "core/util/StringExtensions.h"
#include "meters/Meter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace lumo::ui::controls {

namespace {

void RegisterMeterProperties()
{
    // The static flag limits the registration to the first list constructed; later lists find the
    // readers already there.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    using Property = DataObjectProperties::Property;
    // The cast to a reference throws std::bad_cast for another type, so these readers fit only
    // objects accepted by the test registered with them.
    auto meter = [](const core::DataObject& object) -> const meters::Meter& {
        return dynamic_cast<const meters::Meter&>(object);
    };
    DataObjectProperties::Register(
        {[](const core::DataObject& object) { return dynamic_cast<const meters::Meter*>(&object) != nullptr; },
         {Property{QStringLiteral("Enabled"), [meter](const core::DataObject& o) { return QVariant(meter(o).Enabled()); }},
          Property{QStringLiteral("Name"), [meter](const core::DataObject& o) { return QVariant(meter(o).Name()); }},
          Property{QStringLiteral("Number"),
                   [meter](const core::DataObject& o) { return QVariant::fromValue<qint64>(meter(o).Number()); }},
          Property{QStringLiteral("Status"),
                   [meter](const core::DataObject& o) { return QVariant::fromValue<qint64>(meter(o).Status()); }},
          Property{QStringLiteral("mId"), [meter](const core::DataObject& o) {
                       return QVariant::fromValue<qint64>(meter(o).PersistentObjectInterface_Id());
                   }}}});
    auto group = [](const core::DataObject& object) -> const meters::MeterGroup& {
        return dynamic_cast<const meters::MeterGroup&>(object);
    };
    DataObjectProperties::Register(
        {[](const core::DataObject& object) { return dynamic_cast<const meters::MeterGroup*>(&object) != nullptr; },
         {Property{QStringLiteral("mID"), [group](const core::DataObject& o) {
                       return QVariant::fromValue<qint64>(group(o).PersistentObjectInterface_Id());
                   }},
          Property{QStringLiteral("mSortOrder"),
                   [group](const core::DataObject& o) { return QVariant::fromValue<qint64>(group(o).SortOrder()); }},
          Property{QStringLiteral("Name"), [group](const core::DataObject& o) { return QVariant(group(o).Name); }},
          Property{QStringLiteral("Number"), [group](const core::DataObject& o) { return QVariant(group(o).Number); }},
          Property{QStringLiteral("Status"), [group](const core::DataObject& o) { return QVariant(group(o).Status); }}}});
}

const storage::PersistentObjectInterface* Persistent(const DataObjectPtr& object)
{
    // An empty pointer gives null here, as does an object that is not persistent; UpdateFromData
    // relies on this when nothing is selected.
    return dynamic_cast<const storage::PersistentObjectInterface*>(object.get());
}

}  // namespace

MeterListbox::MeterListbox(QWidget* parent) : DataMappedListbox(parent)
{
    RegisterMeterProperties();
}

MeterListbox::~MeterListbox() = default;

void MeterListbox::ApplyMainWindowDesign()
{
    SetHierarchical(true);
    SetColumnCount(4);
    // The zero width hides column 3, whose text ReturnSelectedMeterId still reads.
    SetColumnWidths(QStringLiteral("55%, 35%, 10%, 0"));
    SetHeadingText(QStringLiteral("Name\tNumber\t \t "));
    SetPropertyNames(QStringLiteral("Enabled, Name, Number, Status, mID"));
    SetColumnCheckBox(0, true);
    SetColumnAlignment(1, Qt::AlignRight);
    SetDefaultRowHeight(22);
    SetPrimaryRowColor(QColor(0xFFFFFF));
    SetAlternateRowColor(QColor(0xF5F5F5));
    SetActiveSelectionColor(QColor(0x5FC900));
    SetInactiveSelectionColor(QColor(0xCACACA));
    SetTextColor(QColor(Qt::black));
    SetSelectedActiveTextColor(QColor(0xFFFF00));
    SetSelectedInactiveTextColor(QColor(Qt::black));
}

QString MeterListbox::StatusSymbol(qint64 status)
{
    switch (status) {
    case 1:
        return QStringLiteral("->");
    case 2:
        return QStringLiteral("<-");
    case 3:
        return QStringLiteral("\u2022");
    default:
        // Status 0 and any unknown number share this blank, just as StatusName calls both idle.
        return QStringLiteral(" ");
    }
}

QString MeterListbox::StatusName(qint64 status)
{
    switch (status) {
    case 1:
        return QStringLiteral("Command sent");
    case 2:
        return QStringLiteral("Data arriving");
    case 3:
        return QStringLiteral("Saving reads");
    default:
        return QStringLiteral("Idle");
    }
}

QString MeterListbox::CellAccessibleText(int row, int column) const
{
    const DataObjectPtr object = ObjectForRow(row);
    // A group row shows its name in the Number column; its Name column reads it too.
    if (column == 0 && std::dynamic_pointer_cast<meters::MeterGroup>(object))
        return Cell(row, 1);
    if (column != 2 || !std::dynamic_pointer_cast<meters::Meter>(object))
        return Listbox::CellAccessibleText(row, column);
    // Column 2 shows only a symbol, so the number is taken from the cell's tag. A tag that holds
    // no number converts to 0 and reads as "Idle".
    return StatusName(CellTag(row, column).toLongLong());
}

void MeterListbox::CellAction(int row, int column)
{
    // While updating is set the change comes from EnableAllMetersInGroup, which has already
    // switched the meters. The cell's check state is read below as the wanted state, so it must be
    // stored before this is called.
    if (updating || column != 0)
        return;
    const DataObjectPtr object = ObjectForRow(row);
    if (auto meter = std::dynamic_pointer_cast<meters::Meter>(object))
        meters::Meter::SetEnabled(*meter, CellCheck(row, 0));
    else if (auto group = std::dynamic_pointer_cast<meters::MeterGroup>(object))
        EnableAllMetersInGroup(group, CellCheck(row, 0));
}

void MeterListbox::EnableAllMetersInGroup(const std::shared_ptr<meters::MeterGroup>& group, bool enabled)
{
    // Must be cleared on both ways out, the exception included: left at true, it would make
    // CellAction ignore every later click.
    updating = true;
    try {
        // If the manager is gone no meter is switched, and the loop over the rows then puts the
        // meters' boxes back to their real state.
        if (const auto manager = mMeterManager.lock())
            for (const auto& meter : manager->MetersForGroup(group.get()))
                meters::Meter::SetEnabled(*meter, enabled);
        // The boxes are read back from the meters, not set to `enabled`, so the loop can visit all
        // rows: meters of other groups simply get their own state again.
        for (int row = 0; row < RowCount(); ++row)
            if (auto meter = std::dynamic_pointer_cast<meters::Meter>(ObjectForRow(row)))
                SetCellCheck(row, 0, meters::Meter::IsEnabled(*meter));
    } catch (...) {
        updating = false;
        throw;
    }
    updating = false;
}

bool MeterListbox::OnCellTextPaint(QPainter& g, qint64 row, qint64, int, int)
{
    // Only the pen is changed here. The current row is left out so that it keeps its selection
    // text colour, and group rows never turn grey.
    if (row != ListIndex() && !CellCheck(int(row), 0) &&
        std::dynamic_pointer_cast<meters::Meter>(ObjectForRow(row)))
        g.setPen(QColor(0x777777));
    return false;
}

QString MeterListbox::FormatValue(const QVariant& value, qint64 column)
{
    if (column == 2)
        return StatusSymbol(core::StringExtensions::StringToInteger(value.toString()));
    return {};
}

QVector<int> MeterListbox::SortedOrder(qint64 parentRow, qint64 column, int direction) const
{
    // Depth first: a child is followed at once by its own sorted subtree. With row 0 "B" holding
    // rows 1 "y" and 2 "x", and row 3 "A" beside it, ascending by name gives 3, 0, 2, 1. The
    // numbers are old row positions, the form that Reorder expects.
    QList<qint64> children = Children(parentRow);
    auto key = [&](qint64 row) { return Cell(int(row), int(column)); };
    // Direction 0 keeps the children in their present order, yet the recursion below still
    // collects the whole subtree.
    if (direction != 0) {
        // The sort is stable, so rows with equal keys keep their order. Descending swaps the
        // comparison and does not reverse the result, which preserves ties in that direction too.
        std::stable_sort(children.begin(), children.end(), [&](qint64 a, qint64 b) {
            int compared = 0;
            if (column == 0) {
                compared = QString::compare(key(a), key(b), Qt::CaseInsensitive);
            } else {
                // Compared as numbers, so 9 comes before 10; as text it would come after.
                const double x = core::StringExtensions::StringToDouble(key(a));
                const double y = core::StringExtensions::StringToDouble(key(b));
                compared = x < y ? -1 : (x > y ? 1 : 0);
            }
            // Both comparisons are strict, so equal keys answer false either way, as the sort
            // requires of its comparison.
            return direction > 0 ? compared < 0 : compared > 0;
        });
    }
    QVector<int> order;
    for (qint64 child : children) {
        order.append(int(child));
        order += SortedOrder(child, column, direction);
    }
    return order;
}

bool MeterListbox::SortTheColumn(qint64 column)
{
    // Each level is sorted among itself and every row keeps its subtree, so that open groups keep
    // their meters; a heading of any other column sorts nothing.
    if (RowCount() > 0 && column != 0 && column != 1)
        return true;
    // Override cursors are stacked, so each way out from here has to restore exactly once, or the
    // wait cursor would stay.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (RowCount() > 0) {
            QVector<int> order = SortedOrder(-1, column, ColumnSortDirection(int(column)));
            // Rows the levels do not reach (none in a consistent list) stay at the end.
            for (int row = 0; row < RowCount(); ++row)
                if (!order.contains(row))
                    order.append(row);
            // Reorder keeps only the rows named in `order`, so it has to be complete by now.
            Model().Reorder(order);
        }
        // Emitted after the reorder, so that a slot reading the rows finds the new order. An empty
        // list has nothing to reorder but still emits it.
        emit SaveOrdering();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        return false;
    }
    QApplication::restoreOverrideCursor();
    return true;
}

bool MeterListbox::IsGroupSelected() const
{
    return ListIndex() >= 0 && std::dynamic_pointer_cast<meters::MeterGroup>(SelectedObject()) != nullptr;
}

bool MeterListbox::IsMeterSelected() const
{
    return ListIndex() >= 0 && std::dynamic_pointer_cast<meters::Meter>(SelectedObject()) != nullptr;
}

qint64 MeterListbox::ReturnSelectedMeterId() const
{
    const int row = ListIndex();
    if (row < 0)
        return -1;
    // The id is converted back from the cell's text; the selected object itself is not asked.
    return core::StringExtensions::StringToInteger(Cell(row, 3));
}

void MeterListbox::SelectMeter(qint64 number)
{
    // The first matching row wins, and without a match the selection stays as it is.
    for (int row = 0; row < RowCount(); ++row) {
        if (core::StringExtensions::StringToInteger(Cell(row, 1)) == number) {
            SetListIndex(row);
            return;
        }
    }
}

void MeterListbox::UpdateFromData()
{
    // The selected object, its id and its type name are taken before the base class refresh, since
    // the selection may not survive it. The shared pointer also keeps the old object alive
    // meanwhile.
    const DataObjectPtr previous = SelectedObject();
    const auto* persistent = Persistent(previous);
    const qint64 id = persistent ? persistent->PersistentObjectInterface_Id() : 0;
    const QString typeName = previous ? DataObjectProperties::FullTypeName(*previous) : QString();
    DataMappedListbox::UpdateFromData();
    // An id of 0 stands for nothing to find again: no selection, or an object without a persistent
    // id.
    if (id == 0 || !previous)
        return;
    for (int row = 0; row < RowCount(); ++row) {
        const DataObjectPtr object = ObjectForRow(row);
        const auto* candidate = Persistent(object);
        // The type is compared as well because a group and a meter can have the same id: with
        // group 5 and meter 5 listed, the id alone would pick whichever row comes first.
        if (candidate && candidate->PersistentObjectInterface_Id() == id &&
            DataObjectProperties::FullTypeName(*object) == typeName) {
            // A row that is still selected is left alone, so the selection is not set again
            // without need.
            if (!Selected(row))
                SetListIndex(row);
            return;
        }
    }
}

}  // namespace lumo::ui::controls
