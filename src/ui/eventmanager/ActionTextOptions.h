#pragma once

#include "app/help/InfoButton.h"
#include "ui/controls/ControlsForward.h"
#include <QDialog>

class QLabel;
class QToolButton;

namespace lumo::events {
class DataTriggerAction;
}
namespace lumo::ui::eventmanager {

class ActionInsertWidget;

// The "Text Options" sheet of a trigger's text-message action: a carrier from the carriers
// reference table, the phone number and the message body. The action keeps one address, the
// phone's digits, "@" and the carrier's e-mail-to-text gateway domain; the last confirmed carrier
// and phone are offered for the next new action. Writes only after OK. Main thread.
class ActionTextOptions final : public QDialog {
    Q_OBJECT
public:
    // True after OK: the action becomes a text-message action with the body and the built
    // address, and "Last Carrier" / "Last Phone" are remembered.
    static bool Present(QWidget* parent, events::DataTriggerAction& action);

    // The digits of a typed phone number.
    static QString SanitizedPhoneNumber(const QString& typed);
    // The phone digits and domain of a stored address "digits@domain"; false for any other form.
    static bool SplitAddress(const QString& address, QString& phone, QString& domain);

    QLabel* MessageLabel;
    app::help::InfoButton* info_text_options;
    controls::LumoGroupBox* RecipientGroup;
    controls::CrossPlatformControls::CrossPlatformLabel* CarrierLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* CarrierMenu;
    controls::CrossPlatformControls::CrossPlatformLabel* PhoneLabel;
    controls::CrossPlatformControls::CrossPlatformTextField* PhoneField;
    controls::LumoGroupBox* MessageGroup;
    QLabel* ExplanationLabel;
    controls::CrossPlatformControls::CrossPlatformTextField* BodyField;
    ActionInsertWidget* insertWidget;
    controls::CrossPlatformControls::CrossPlatformPushButton* CancelButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* ActionButton;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit ActionTextOptions(QWidget* parent);
    void PlaceControls();
    void EnableActionButton();
    void insertWidget_HeightChanged();
    // The address the dialog would store: digits, "@" and the selected carrier's domain.
    QString BuiltAddress() const;

    bool mCancelled = false;
};

} // namespace lumo::ui::eventmanager
