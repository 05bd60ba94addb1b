#pragma once

#include "ui/controls/ControlsForward.h"

#include <QDialog>

class QRadioButton;
class QToolButton;

namespace lumo::events {
class DataTriggerAction;
}

namespace lumo::app::help {
class InfoButton;
}

namespace lumo::ui::eventmanager {

// "Relay Options": the sheet in which a trigger's relay action is set up (which relay, on or off,
// for how many seconds). Present changes the action only when the user confirms with OK; the
// action itself caps the period at 9999 seconds. A negative duration is refused with a message and
// the sheet stays open. Main thread.
class ActionRelayOptions final : public QDialog {
    Q_OBJECT
public:
    // Shows the sheet over `parent`'s window through the dialog service; true when the action was updated.
    static bool Present(QWidget* parent, events::DataTriggerAction& action);

    // The duration text as the user's locale reads it; a text that is no number reads as 0.
    static double DurationFromText(const QString& text);
    // A period as the field shows it: whole seconds without decimals, otherwise two decimals.
    static QString DurationText(double seconds);

    controls::CrossPlatformControls::CrossPlatformLabel* Label1;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* RelayMenu;
    app::help::InfoButton* info_relay_action;
    controls::CrossPlatformControls::CrossPlatformLabel* Label2;
    QRadioButton* OnRadio;
    QRadioButton* OffRadio;
    // The choice between OnRadio (id 1) and OffRadio (id 0).
    controls::CrossPlatformControls::CrossPlatformRadioGroup* StatusGroup;
    controls::CrossPlatformControls::CrossPlatformLabel* Label3;
    controls::CrossPlatformControls::CrossPlatformTextField* DurationField;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel4;
    controls::CrossPlatformControls::CrossPlatformPushButton* CancelButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* ActionButton;

private:
    explicit ActionRelayOptions(QWidget* parent);
    void ActionButton_Action();
    void CancelButton_Action();

    bool mCancelled = false;
};

}  // namespace lumo::ui::eventmanager
