/*
 * Polls the scroll position on a timer and asks for more rows when the end of the list comes near.
 */
#include "ui/controls/InfiniteListbox.h"

#include <QTimer>

#include <cmath>

namespace lumo::ui::controls {

InfiniteListbox::InfiniteListbox(QWidget* parent) : Listbox(parent), mWatcher(new QTimer(this))
{
    mWatcher->setInterval(WatcherPeriodMs);
    connect(mWatcher, &QTimer::timeout, this, &InfiniteListbox::Watcher_Action);
    mWatcher->start();
}

InfiniteListbox::~InfiniteListbox() = default;

void InfiniteListbox::Close()
{
    mWatcher->stop();
    disconnect(mWatcher, nullptr, this, nullptr);
}

bool InfiniteListbox::WatcherActive() const
{
    return mWatcher->isActive();
}

void InfiniteListbox::Watcher_Action()
{
    const qint64 position = ScrollPosition();
    if (position == mLastScrollPosition)
        return;
    // Stored before the checks below, so a resting position is examined once, until ForceLoadCheck
    // resets it.
    mLastScrollPosition = position;
    double usable = height();
    if (HasBorder())
        usable -= 2;
    if (HasHeading())
        usable -= HeaderHeight();
    const qint64 visible = qint64(std::floor(usable / RowHeight()));
    if (visible <= 0)
        return;
    // With 100 rows, position 71 and 9 visible, 20 lie below, so a BatchCount of 20 requests more
    // after row 99.
    const qint64 below = RowCount() - (position + visible);
    if (below <= BatchCount)
        OnLoadMore(RowCount() - 1, BatchCount);
}

}  // namespace lumo::ui::controls
