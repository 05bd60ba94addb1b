#include "ui/meterinfo/ContainerControlMeterInfoWaitForCommandToFinish.h"

#include "ui/controls/CrossPlatformControls.h"
#include "app/shell/DialogKeys.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QLabel>
#include <QResizeEvent>

namespace lumo::ui::meterinfo {

using controls::CrossPlatformControls::CrossPlatformPushButton;

ContainerControlMeterInfoWaitForCommandToFinish::ContainerControlMeterInfoWaitForCommandToFinish(QWidget* parent)
    : MeterInfoContainer(parent)
{
    resize(600, 286);
    WaitMessageLbl = new QLabel(QStringLiteral("Please Wait, Communicating With Meter..."), this);
    WaitMessageLbl->setObjectName(QStringLiteral("WaitMessageLbl"));
    WaitMessageLbl->setAlignment(Qt::AlignCenter);
    WaitMessageLbl->setWordWrap(true);
    WaitMessageLbl->setGeometry(35, 70, 530, 150);
    PushButton1 = new CrossPlatformPushButton(QStringLiteral("Cancel"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(260, 246, 80, 20);
    app::DialogKeys::InWindowOf(*PushButton1, nullptr, PushButton1); // Escape cancels the wait
    connect(PushButton1, &CrossPlatformPushButton::Action, this, [this] { PushButton1_Action(); });
}

void ContainerControlMeterInfoWaitForCommandToFinish::Event_Opening()
{
    mDefaultMsg = WaitMessageLbl->text();
    emit Opening();
}

void ContainerControlMeterInfoWaitForCommandToFinish::PreVisibleChangeSetup(bool showing, const QVariantList& values)
{
    if (!showing)
        WaitMessageLbl->setText(mDefaultMsg);
    else if (!values.isEmpty())
        WaitMessageLbl->setText(values.first().toString());
}

void ContainerControlMeterInfoWaitForCommandToFinish::SetupWaitMsg(const QString& message)
{
    WaitMessageLbl->setText(message);
}

void ContainerControlMeterInfoWaitForCommandToFinish::PushButton1_Action()
{
    if (WindowMeterInfo* owner = Owner())
        owner->UserInterface_SetUIToProcessing(false, QString());
}

void ContainerControlMeterInfoWaitForCommandToFinish::resizeEvent(QResizeEvent* event)
{
    MeterInfoContainer::resizeEvent(event);
    // The label keeps its distances to all four edges, the button its distance to the bottom.
    const int width = event->size().width();
    const int height = event->size().height();
    WaitMessageLbl->setGeometry(35, 70, qMax(0, width - 70), qMax(0, height - 70 - 66));
    PushButton1->move(int((width - PushButton1->width()) / 2.0), height - 20 - PushButton1->height());
}

}  // namespace lumo::ui::meterinfo
