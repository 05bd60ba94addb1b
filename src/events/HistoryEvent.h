#pragma once

#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "core/util/JVQUUID.h"
#include "events/HistoryAttachment.h"

#include <QMetaType>
#include <QString>

#include <memory>
#include <vector>

namespace lumo::events {

// One entry of the event history: a log line, a text or HTML message, or a report run with its
// output files. Created with a new ID and the current time on the computer's clock; its writer
// fills it and hands it to HistoryManager::AddEvent once. A plain record shared by whoever holds
// it (the store keeps a reference while the event waits in its queue); one thread changes it at a
// time.
class HistoryEvent final {
public:
    explicit HistoryEvent(const core::Clock& clock = core::Clock::System());

    core::JVQUUID ID;
    core::Date Time;  // with the GMT offset in force where and when it was recorded
    QString Subject;
    QString Body;
    QString ContentType = QStringLiteral("text/plain");  // "text/plain" or "text/html"
    bool Unread = true;
    bool Visible = true;
    std::vector<HistoryAttachmentPtr> Attachments;

    // The same instant on the computer's clock, at the offset its zone has at that instant.
    core::Date LocalTime() const;
    // A copy with its attachments as the attachment list gives them (no contents): what an
    // announcement of the event carries.
    std::shared_ptr<HistoryEvent> WithoutContents() const;
    // A copy without its body and attachments: what a list row of it shows (ID, Subject, Time,
    // Unread), as a page of the list reads it.
    std::shared_ptr<HistoryEvent> ListFields() const;
};

using HistoryEventPtr = std::shared_ptr<HistoryEvent>;

}  // namespace lumo::events

Q_DECLARE_METATYPE(lumo::events::HistoryEventPtr)
