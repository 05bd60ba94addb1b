/*
 * Runs a modal sheet that edits the relay settings of a trigger action. Present copies the action
 * into the controls, runs the sheet and copies the controls back only if mCancelled was cleared by
 * the OK handler. DurationText and DurationFromText convert the period both ways with the same
 * default locale, so what the field shows can be read back.
 */
#include "ui/eventmanager/ActionRelayOptions.h"

#include "events/actions/DataTriggerAction.h"
#include "platform/DialogService.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/TabOrder.h"

#include <QLocale>
#include <QRadioButton>
#include <QToolButton>

#include <cmath>

namespace lumo::ui::eventmanager {

using namespace controls::CrossPlatformControls;

ActionRelayOptions::ActionRelayOptions(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new CrossPlatformLabel(QStringLiteral("Relay:"), this)),
      RelayMenu(new CrossPlatformPopupMenu(this)),
      info_relay_action(
          app::help::HelpButton(this, QStringLiteral("info_relay_action"), QRect(412, 20, 20, 20))),
      Label2(new CrossPlatformLabel(QStringLiteral("Status:"), this)),
      OnRadio(new QRadioButton(QStringLiteral("On"), this)),
      OffRadio(new QRadioButton(QStringLiteral("Off"), this)),
      Label3(new CrossPlatformLabel(QStringLiteral("Duration:"), this)),
      DurationField(new CrossPlatformTextField(this)),
      CrossPlatformLabel4(
          new CrossPlatformLabel(QStringLiteral("Seconds (0 for no duration, 9999 max)"), this)),
      CancelButton(new CrossPlatformPushButton(QStringLiteral("Cancel"), this)),
      ActionButton(new CrossPlatformPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(QStringLiteral("Relay Options"));
    setFixedSize(452, 158);
    for (CrossPlatformLabel* label : {Label1, Label2, Label3})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setGeometry(20, 20, 68, 20);
    RelayMenu->setGeometry(100, 20, 122, 20);
    RelayMenu->AddRow(QStringLiteral("Relay 1"));
    RelayMenu->AddRow(QStringLiteral("Relay 2"));
    RelayMenu->SetListIndex(0);
    Label2->setGeometry(20, 52, 68, 20);
    OnRadio->setGeometry(100, 52, 100, 20);
    OffRadio->setGeometry(212, 52, 100, 20);
    // Created here and not in the initializer list because it groups the two radio buttons. Its
    // ids are the values Present uses: 1 for on, 0 for off.
    StatusGroup = new CrossPlatformRadioGroup(this);
    StatusGroup->addButton(OnRadio, 1);
    StatusGroup->addButton(OffRadio, 0);
    StatusGroup->SetValue(1);
    OnRadio->setAccessibleDescription(QStringLiteral("Status"));
    OffRadio->setAccessibleDescription(QStringLiteral("Status"));
    Label3->setGeometry(20, 84, 68, 22);
    DurationField->setGeometry(100, 84, 80, 22);
    DurationField->SetText(QStringLiteral("0"));
    CrossPlatformLabel4->setGeometry(192, 84, 240, 22);
    CancelButton->setGeometry(260, 118, 80, 20);
    ActionButton->setGeometry(352, 118, 80, 20);
    // Neither button is the default one: Return does not confirm.
    for (CrossPlatformPushButton* button : {CancelButton, ActionButton}) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    controls::ChainTabOrder(
        {RelayMenu, OnRadio, OffRadio, DurationField, CancelButton, ActionButton, info_relay_action});
    connect(ActionButton, &CrossPlatformPushButton::Action, this, &ActionRelayOptions::ActionButton_Action);
    connect(CancelButton, &CrossPlatformPushButton::Action, this, &ActionRelayOptions::CancelButton_Action);
}

// Where the locale has a decimal point, "1.5" gives 1.5; empty or unreadable text gives 0, which
// means no duration. The finite check keeps infinity and NaN from reaching the action.
double ActionRelayOptions::DurationFromText(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0;
}

QString ActionRelayOptions::DurationText(double seconds)
{
    QLocale locale;
    // Keeps 1500 from appearing as "1,500" in locales that group digits.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // 30 is shown as "30" and 2.5 as "2.50". A finer value is rounded for display, so confirming
    // an untouched 1.256 stores 1.26.
    return locale.toString(seconds, 'f', seconds == std::floor(seconds) ? 0 : 2);
}

void ActionRelayOptions::ActionButton_Action()
{
    // A relay cannot be held for a negative time: say so and keep the sheet open.
    if (DurationFromText(DurationField->Text()) < 0) {
        platform::MessageRequest request;
        request.message = QStringLiteral("The duration can't be negative.");
        request.explanation = QStringLiteral("Enter 0 for no duration, or a number of seconds up to 9999.");
        request.icon = platform::DialogIcon::Caution;
        request.parent = this;
        request.sheet = true;
        platform::Dialogs().ShowMessage(request);
        DurationField->setFocus();
        // Returning before accept leaves mCancelled as Present set it, so closing the sheet
        // afterwards still counts as Cancel.
        return;
    }
    // Set before accept, so the flag already holds the answer when the sheet finishes and Present
    // reads it.
    mCancelled = false;
    accept();
}

void ActionRelayOptions::CancelButton_Action()
{
    mCancelled = true;
    reject();
}

// Works on the caller's action in place. The result is read as soon as RunSheet returns, so this
// depends on that call lasting until the sheet is finished.
bool ActionRelayOptions::Present(QWidget* parent, events::DataTriggerAction& action)
{
    auto* sheet = new ActionRelayOptions(parent ? parent->window() : nullptr);
    // Any relay number other than Relay2 selects the first row; the way back below uses the same
    // rule.
    sheet->RelayMenu->SetListIndex(action.RelayNumber() == events::DataTriggerAction::Relay2 ? 1 : 0);
    sheet->StatusGroup->SetValue(action.RelayOn() ? 1 : 0);
    sheet->DurationField->SetText(DurationText(action.RelayPeriod()));
    // Escape and the window system's close count as Cancel.
    sheet->mCancelled = true;
    platform::Dialogs().RunSheet(sheet);
    const bool confirmed = !sheet->mCancelled;
    // After a cancel nothing is written, so the action keeps its earlier type as well as its relay
    // settings.
    if (confirmed) {
        action.Type = events::DataTriggerAction::Relay;
        action.SetRelayNumber(sheet->RelayMenu->ListIndex() == 1 ? events::DataTriggerAction::Relay2
                                                                   : events::DataTriggerAction::Relay1);
        action.SetRelayOn(sheet->StatusGroup->Value() == 1);
        action.SetRelayPeriod(DurationFromText(sheet->DurationField->Text()));
    }
    sheet->close();
    // Deletion waits for the event loop, so events still queued for the sheet do not meet a
    // destroyed object.
    sheet->deleteLater();
    return confirmed;
}

}  // namespace lumo::ui::eventmanager
