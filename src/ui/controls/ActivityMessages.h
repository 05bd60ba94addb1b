#pragma once

#include "meters/MeterStore.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace lumo::core {
class Notification;
}
namespace lumo::meters {
class Meter;
}
namespace lumo::readings {
class MeterLookup;
}

namespace lumo::ui::controls {

// One line of the activity log: the meter's number (0 for events of no meter), the message with
// an optional marker ("*" error, "!" notice) and a detail text (an e-mail error's reply, which the
// log shows in the HTML window when it is an HTML page).
struct ActivityLine {
    qint64 meterNumber = 0;
    QString message;
    QString detail;
};

// The wording of the notifications the activity log shows. Plain rules, no widget. Main thread.
class ActivityMessages final {
public:
    // The WattVision service's web host, named in the upload lines.
    static constexpr const char* WattVisionHost = "www.wattvision.com";

    explicit ActivityMessages(std::weak_ptr<readings::MeterLookup> meters = {});

    // The report's name when `value` is one report (the report library installs the reader).
    static void SetReportNameReader(std::function<std::optional<QString>(const QVariant&)> reader);

    // None when the notification yields no line (a meter notification without data).
    std::optional<ActivityLine> Word(const core::Notification& notification) const;

    // A visible event of the history.
    struct HistoryText {
        QString subject;
        QString body;
    };
    // The history event of the readings that stayed unsaved at quit; none for none.
    static std::optional<HistoryText> ReadingsNotSavedAtQuit(const QList<meters::ReadingSpan>& unsaved);

    // The text of a communication error, without its marker. `meter` and `notification` may be
    // null. The relay to the triggers and the lowering of a cloud meter's read size happen where
    // the reading goes on (meters::CommsErrorRelay), not here.
    static QString CommunicationProtocolErrorToMessage(const meters::Meter* meter,
                                                       const core::Notification* notification);

private:
    std::weak_ptr<readings::MeterLookup> mMeters;
};

}  // namespace lumo::ui::controls
