#pragma once

#include "events/HistoryEvent.h"

#include <QAbstractListModel>

#include <vector>

namespace lumo::ui::eventmanager {

// The rows of the History page's list, newest first: one history event each. A row's display text
// is the event's ID (the key of selection and removal; never drawn), its EventRole the event
// itself, which the painter reads. Batches go to the bottom, live additions to the top. Main thread.
class HistoryEventsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int EventRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void Append(const std::vector<events::HistoryEventPtr>& batch);
    // A newly added event on top, as a copy of its list fields (a row keeps no body or
    // attachment); none when a row of its ID is listed already (a page read after its write had
    // committed, before its announcement came).
    void InsertAtTop(const events::HistoryEventPtr& event);
    // Removes the first row, from the top, whose ID equals the event's; false when none does.
    bool Remove(const events::HistoryEvent& event);
    events::HistoryEventPtr EventAt(int row) const;
    // Repaints the row (after its event changed).
    void RowChanged(int row);

private:
    std::vector<events::HistoryEventPtr> mRows;
};

}  // namespace lumo::ui::eventmanager
