#pragma once

#include "ui/meterinfo/MeterCommandCycle.h"
#include "ui/meterinfo/MeterInfoContainer.h"

#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QToolButton;

namespace lumo::meters {
class MeterProtocol;
struct MeterChange;
}

namespace lumo::ui::meterinfo {

// What the panels that send commands to a meter share: the command cycle's pieces. A starting
// command puts the window into its processing state and switches on a 1 ms timer; each tick
// waits for the meter to be idle, then the panel binds its protocol object and sends; the result
// closes the meter's connection, shows one message and ends the processing state. Main thread.
class MeterCommandPanel : public MeterInfoContainer {
    Q_OBJECT
public:
    explicit MeterCommandPanel(QWidget* parent = nullptr);

protected:
    // A stopped 1 ms timer named `name` (whose ticks call `tick`).
    QTimer* MakeTimer(const QString& name);
    QTimer* MakeTimer(const QString& name, void (MeterCommandPanel::*tick)());
    template <typename Panel>
    QTimer* MakeTimer(const QString& name, void (Panel::*tick)())
    {
        return MakeTimer(name, static_cast<void (MeterCommandPanel::*)()>(tick));
    }
    // Starts a wait-then-send timer, in the processing state when `showProcessing`.
    void StartTimer(QTimer* timer, bool showProcessing);
    // A timer tick's first step for the panel's meter (MeterCommandCycle::MeterIdle).
    bool MeterIdle(QTimer* timer);
    // Makes a change protocol for the meter in `slot` (ending the one there before) and sends
    // `change` with the meter's password on record, through RunProtocol.
    void SendMeterChange(std::shared_ptr<meters::MeterProtocol>& slot, const meters::MeterChange& change,
                         const QString& source, const std::function<void(const SocketEvent&)>& done,
                         const QString& traceSource = QString());
    using StopFrame = MeterCommandCycle::StopFrame;
    // Runs one protocol made for the meter in `slot` with this panel as its owner
    // (MeterCommandCycle::Run).
    void RunProtocol(std::shared_ptr<meters::MeterProtocol>& slot,
                     std::shared_ptr<meters::MeterProtocol> protocol, const QString& source,
                     const QString& traceSource, const std::function<void(meters::MeterProtocol&)>& send,
                     const std::function<void(const SocketEvent&)>& done, StopFrame stop = StopFrame::Always);
    // Ends a protocol left in `slot` (the panel's destructor).
    void ReleaseProtocol(std::shared_ptr<meters::MeterProtocol>& slot);
    // The meter's password on record, asked for (WindowEnterPassword) where there is none: false,
    // and nothing is to be sent, without a meter or when the prompt is cancelled.
    bool ConfirmPassword();
    void StartProcessing();
    void EndProcessing();
    // The opening of a result's handling: without a window nothing happens; otherwise the
    // meter's connection is closed. The meter when the result is to be shown; null (the
    // processing state ended where there is a window) without a meter.
    MeterPtr BeginResult();
    // A modal message with a single OK button over the window.
    void ShowMessage(const QString& text);
    // A label: black, right-aligned caption by default.
    QLabel* Caption(const QString& name, const QString& text, const QRect& place,
                    Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter);
};

}  // namespace lumo::ui::meterinfo
