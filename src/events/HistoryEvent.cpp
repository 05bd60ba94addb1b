/*
 * Stamps a new event with the clock's time and makes reduced copies of it that leave the original
 * unchanged.
 */
#include "events/HistoryEvent.h"

#include <QDateTime>

namespace lumo::events {

HistoryEvent::HistoryEvent(const core::Clock& clock) : Time(core::Date::Now(clock, true)) {}

core::Date HistoryEvent::LocalTime() const
{
    const qint64 instant = Time.UnixMilliseconds();
    return core::Date(instant, core::Date::LocalOffsetAt(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC)));
}

std::shared_ptr<HistoryEvent> HistoryEvent::WithoutContents() const
{
    auto copy = std::make_shared<HistoryEvent>(*this);
    // The copied vector still points to the original's attachments, so each pointer is replaced in
    // the copy rather than its target being changed.
    for (HistoryAttachmentPtr& attachment : copy->Attachments)
        if (attachment)
            attachment = attachment->Listed();
    return copy;
}

std::shared_ptr<HistoryEvent> HistoryEvent::ListFields() const
{
    auto copy = std::make_shared<HistoryEvent>(*this);
    copy->Body.clear();
    copy->Attachments.clear();
    return copy;
}

}  // namespace lumo::events
