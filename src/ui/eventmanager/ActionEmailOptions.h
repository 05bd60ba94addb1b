#pragma once

#include "app/help/InfoButton.h"
#include "ui/controls/ControlsForward.h"
#include <QDialog>

#include <memory>

class QLabel;
class QToolButton;

namespace lumo::events {
class DataTriggerAction;
class MeterReport;
} // namespace lumo::events
namespace lumo::meters {
class Meter;
}
namespace lumo::ui::eventmanager {

class ActionInsertWidget;

// The "Email Options" sheet: the recipients and the body template of a trigger's e-mail action
// or of a report's e-mail, with the CSV attachment boxes for a report. It writes into the action
// or report only after OK. Main thread.
class ActionEmailOptions final : public QDialog {
    Q_OBJECT
public:
    // True after OK: the action becomes an e-mail action with the edited body and recipients.
    static bool Present(QWidget* parent, events::DataTriggerAction& action,
                        const std::shared_ptr<meters::Meter>& meter);
    // True after OK: the report's body, attachment choices and recipients are written. False
    // without a sheet when the report or the meter is missing.
    static bool Present(QWidget* parent, events::MeterReport* report,
                        const std::shared_ptr<meters::Meter>& meter);

    // The recipient rule of OK: one address or several separated by commas (blanks around each
    // ignored, empty parts skipped), at least one, each passing the mail service's address check.
    static bool RecipientsValid(const QString& text);

    QLabel* MessageLabel;
    app::help::InfoButton* info_email_options;
    QLabel* AddressLabel;
    controls::CrossPlatformControls::CrossPlatformTextField* AddressField;
    QLabel* ExplanationLabel;
    controls::CrossPlatformControls::CrossPlatformTextArea* BodyTextArea;
    ActionInsertWidget* insertWidget;
    controls::CrossPlatformControls::CrossPlatformCheckBox* FullReportCheckbox;
    app::help::InfoButton* info_attach_csv;
    controls::CrossPlatformControls::CrossPlatformCheckBox* IncludeTimestampCheckbox;
    controls::CrossPlatformControls::CrossPlatformPushButton* CancelButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* ActionButton;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ActionEmailOptions(QWidget* parent, std::shared_ptr<meters::Meter> meter, bool reportType);
    void PlaceControls();
    void AddressField_TextChange();
    void FullReportCheckbox_Action();
    void insertWidget_HeightChanged();
    // Shows the sheet; true after OK.
    bool Run();

    std::shared_ptr<meters::Meter> MyMeter;
    bool reportType = false;
    bool mCancelled = false;
};

} // namespace lumo::ui::eventmanager
