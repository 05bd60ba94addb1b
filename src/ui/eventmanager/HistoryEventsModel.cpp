/*
 * Holds shared events in a vector and presents them to a Qt view as a flat list, answering each
 * role straight from the event of the row. Every change of the vector stands between the matching
 * begin and end calls, which keep the view's indexes and selection in step with the rows. Events
 * are matched by comparing IDs, both to refuse a duplicate and to find the row to remove.
 */
#include "ui/eventmanager/HistoryEventsModel.h"

namespace lumo::ui::eventmanager {

int HistoryEventsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(mRows.size());
}

QVariant HistoryEventsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(mRows.size()))
        return {};
    const events::HistoryEventPtr& event = mRows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return event->ID.StringValue();
    case Qt::AccessibleTextRole:
        return (event->Unread ? QStringLiteral("Unread: ") : QString()) + event->Subject + QStringLiteral(", ")
               + event->LocalTime().ShortDate() + QLatin1Char(' ') + event->LocalTime().LongTime();
    case Qt::ToolTipRole:
        return event->Subject;
    case EventRole:
        return QVariant::fromValue(event);
    default:
        return {};
    }
}

void HistoryEventsModel::Append(const std::vector<events::HistoryEventPtr>& batch)
{
    if (batch.empty())
        return;
    const int first = int(mRows.size());
    // Qt takes the last row inclusively: a batch of 2 added to 3 rows announces 3 to 4. An empty
    // batch would announce a last row before the first, hence the early return.
    beginInsertRows({}, first, first + int(batch.size()) - 1);
    mRows.insert(mRows.end(), batch.begin(), batch.end());
    endInsertRows();
}

void HistoryEventsModel::InsertAtTop(const events::HistoryEventPtr& event)
{
    for (const events::HistoryEventPtr& row : mRows) {
        if (row->ID.Operator_Compare(event->ID) == 0)
            return;
    }
    beginInsertRows({}, 0, 0);
    mRows.insert(mRows.begin(), event->ListFields());
    endInsertRows();
}

bool HistoryEventsModel::Remove(const events::HistoryEvent& event)
{
    for (size_t row = 0; row < mRows.size(); ++row) {
        if (mRows[row]->ID.Operator_Compare(event.ID) == 0) {
            beginRemoveRows({}, int(row), int(row));
            mRows.erase(mRows.begin() + qsizetype(row));
            endRemoveRows();
            return true;
        }
    }
    return false;
}

events::HistoryEventPtr HistoryEventsModel::EventAt(int row) const
{
    return row >= 0 && row < int(mRows.size()) ? mRows[size_t(row)] : nullptr;
}

void HistoryEventsModel::RowChanged(int row)
{
    // No roles are named, so a view takes every role of the row as changed.
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

}  // namespace lumo::ui::eventmanager
