#include "events/HistoryEvent.h"

#include <QDateTime>

namespace lumo::events {

HistoryEvent::HistoryEvent(const core::Clock& clock) : Time(core::Date::Now(clock, true)) {}

core::Date HistoryEvent::LocalTime() const
{
    const qint64 instant = Time.UnixMilliseconds();
    return core::Date(instant, core::Date::LocalOffsetAt(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC)));
}

}  // namespace lumo::events
