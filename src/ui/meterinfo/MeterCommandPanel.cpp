#include "ui/meterinfo/MeterCommandPanel.h"

#include "app/help/InfoButton.h"

#include "meters/Meter.h"
#include "meters/MeterModule.h"
#include "meters/MeterProtocol.h"
#include "platform/DialogService.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace lumo::ui::meterinfo {

MeterCommandPanel::MeterCommandPanel(QWidget* parent) : MeterInfoContainer(parent) {}

QTimer* MeterCommandPanel::MakeTimer(const QString& name)
{
    auto* timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(1);
    return timer;
}

QTimer* MeterCommandPanel::MakeTimer(const QString& name, void (MeterCommandPanel::*tick)())
{
    QTimer* timer = MakeTimer(name);
    connect(timer, &QTimer::timeout, this, [this, tick] { (this->*tick)(); });
    return timer;
}

void MeterCommandPanel::StartTimer(QTimer* timer, bool showProcessing)
{
    if (showProcessing)
        StartProcessing();
    timer->start();
}

bool MeterCommandPanel::MeterIdle(QTimer* timer)
{
    const MeterPtr meter = MyMeter();
    if (!meter) {
        timer->stop();
        return false;
    }
    if (meter->Status() != meters::MeterModule::StatusIdle)
        return false;
    timer->stop();
    return true;
}

void MeterCommandPanel::SendMeterChange(std::shared_ptr<meters::MeterProtocol>& slot, const meters::MeterChange& change,
                                        const QString& source, const std::function<void(const QVariantList&)>& done)
{
    const MeterPtr meter = MyMeter();
    ReleaseProtocol(slot);
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    slot = factory && meter ? factory->Change(meter) : nullptr;
    if (!slot) {
        done({source, QStringLiteral("Error"), qint64(2), QStringLiteral("No protocol is available for this meter")});
        return;
    }
    meters::MeterProtocol* protocol = slot.get();
    auto release = [protocol, this] {
        protocol->disconnect(this);
        protocol->SendStopCommand();
        protocol->Destructor();
    };
    connect(protocol, &meters::MeterProtocol::Success, this, [release, source, done] {
        release();
        done({source, QStringLiteral("Success")});
    });
    connect(protocol, &meters::MeterProtocol::Error, this,
            [release, source, done](qint64 kind, qint64, const QString& message) {
                release();
                done({source, QStringLiteral("Error"), kind, message});
            });
    protocol->SendChange(change, meter->Password());
}

void MeterCommandPanel::ReleaseProtocol(std::shared_ptr<meters::MeterProtocol>& slot)
{
    if (slot) {
        slot->disconnect(this);
        slot->Destructor();
    }
}

void MeterCommandPanel::StartProcessing()
{
    if (WindowMeterInfo* window = Owner())
        window->UserInterface_SetUIToProcessing(true, QString());
}

void MeterCommandPanel::EndProcessing()
{
    if (WindowMeterInfo* window = Owner())
        window->UserInterface_SetUIToProcessing(false, QString());
}

void MeterCommandPanel::ShowMessage(const QString& text)
{
    platform::MessageRequest request;
    request.message = text;
    request.parent = window();
    platform::Dialogs().ShowMessage(request);
}

QLabel* MeterCommandPanel::Caption(const QString& name, const QString& text, const QRect& place, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(alignment);
    label->setStyleSheet(QStringLiteral("color: #000000;"));
    return label;
}

app::help::InfoButton* MeterCommandPanel::HelpButton(const QString& name, const QString&, const QRect& place)
{
    auto* button = new app::help::InfoButton(name, this);
    if (place.isValid())
        button->move(place.topLeft());
    return button;
}

}  // namespace lumo::ui::meterinfo
