#include "ui/meterinfo/MeterInfoContainer.h"

#include "core/util/RuntimeException.h"
#include "platform/DialogService.h"
#include "ui/meterinfo/WindowMeterInfo.h"

namespace lumo::ui::meterinfo {

MeterInfoContainer::MeterInfoContainer(QWidget* parent) : QWidget(parent)
{
    // No background of its own: the window's shows through wherever the panel paints nothing. A
    // plain child that does not fill its background does that; a translucent child does not, as
    // under X11 it leaves whatever was on the screen before (the panel shown before) in place.
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

MeterInfoContainer::~MeterInfoContainer() = default;

void MeterInfoContainer::OpenPanel()
{
    Event_Opening();
    mUpdatingDisplay = false;
}

void MeterInfoContainer::ClosePanel()
{
    Event_Closing();
}

bool MeterInfoContainer::CanSave()
{
    return !Event_CancelSave();
}

void MeterInfoContainer::DisplayMeterInformation(const MeterPtr& meter)
{
    if (!meter)
        return;
    mUpdatingDisplay = true;
    try {
        Event_DisplayMeterInformation(meter);
    } catch (const core::RuntimeException&) {
        // One panel that cannot show the meter does not keep the others from it.
    } catch (const std::exception&) {
    }
    mUpdatingDisplay = false;
}

void MeterInfoContainer::SaveMeterInformation(const MeterPtr& meter)
{
    if (meter)
        Event_SaveMeterInformation(meter);
}

void MeterInfoContainer::PreVisibleChangeSetup(bool, const QVariantList&) {}

bool MeterInfoContainer::IsEditing() const
{
    return MyMeter() != nullptr;
}

WindowMeterInfo* MeterInfoContainer::Owner() const
{
    return qobject_cast<WindowMeterInfo*>(window());
}

MeterPtr MeterInfoContainer::MyMeter() const
{
    WindowMeterInfo* owner = Owner();
    return owner ? owner->GetSelfMeter() : nullptr;
}

bool MeterInfoContainer::ShowConfirmationDialog(const QString& message, const QString& explanation,
                                                const QString& actionCaption, const QString& cancelCaption)
{
    platform::MessageRequest request;
    request.message = message;
    request.explanation = explanation;
    request.actionButton = actionCaption;
    request.cancelButton = cancelCaption;
    request.icon = platform::DialogIcon::Caution;
    request.parent = window();
    request.sheet = true;
    return platform::Dialogs().ShowMessage(request) == platform::DialogResult::Action;
}

bool MeterInfoContainer::ShowValidationDialog(const QString& message, const QString& explanation, bool offerContinue)
{
    platform::MessageRequest request;
    request.message = message;
    request.explanation = explanation;
    request.actionButton = QStringLiteral("Cancel");
    // Escape answers "Cancel", the safe answer: continuing is a button of its own.
    if (offerContinue)
        request.alternateButton = QStringLiteral("Continue Without Changes");
    request.icon = platform::DialogIcon::Caution;
    request.parent = window();
    request.sheet = true;
    return platform::Dialogs().ShowMessage(request) == platform::DialogResult::Action;
}

}  // namespace lumo::ui::meterinfo
