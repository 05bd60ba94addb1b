#pragma once

#include "ui/controls/Listbox.h"

class QTimer;

namespace lumo::ui::controls {

// A list box that fills itself in batches: four times a second it looks at the scroll position
// and, after a change (or after ForceLoadCheck), raises LoadMore when no more than BatchCount
// rows lie below the visible ones. The watcher runs from construction until Close. Main thread.
class InfiniteListbox : public Listbox {
    Q_OBJECT
public:
    static constexpr int WatcherPeriodMs = 250;

    explicit InfiniteListbox(QWidget* parent = nullptr);
    ~InfiniteListbox() override;

    qint64 BatchCount = 0;

    // The next tick checks even when the list has not scrolled.
    void ForceLoadCheck() { mLastScrollPosition = -1; }
    // Stops the watcher for good (the list's close).
    void Close();
    bool WatcherActive() const;
    // One check, as a tick of the watcher runs it.
    void Watcher_Action();

signals:
    // `lastRow` is the row count - 1; `count` the BatchCount.
    void LoadMore(qint64 lastRow, qint64 count);

protected:
    virtual void OnLoadMore(qint64 lastRow, qint64 count) { emit LoadMore(lastRow, count); }

private:
    qint64 mLastScrollPosition = -1;
    QTimer* mWatcher;
};

// The list of one reading's values on the data page: a heading click never sorts it.
class MeterDataListbox : public Listbox {
    Q_OBJECT
public:
    using Listbox::Listbox;

protected:
    bool SortColumn(int) override { return true; }
};

}  // namespace lumo::ui::controls
