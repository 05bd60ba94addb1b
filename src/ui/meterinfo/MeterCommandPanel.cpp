#include "ui/meterinfo/MeterCommandPanel.h"

#include "meters/Meter.h"
#include "meters/MeterProtocol.h"
#include "platform/DialogService.h"
#include "ui/controls/WindowEnterPassword.h"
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
    return MeterCommandCycle::MeterIdle(MyMeter(), *timer);
}

void MeterCommandPanel::SendMeterChange(std::shared_ptr<meters::MeterProtocol>& slot,
                                        const meters::MeterChange& change, const QString& source,
                                        const std::function<void(const SocketEvent&)>& done,
                                        const QString& traceSource)
{
    const MeterPtr meter = MyMeter();
    ReleaseProtocol(slot);
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    RunProtocol(slot, factory && meter ? factory->Change(meter) : nullptr, source, traceSource,
                [&](meters::MeterProtocol& protocol) { protocol.SendChange(change, meter->Password()); }, done);
}

void MeterCommandPanel::RunProtocol(std::shared_ptr<meters::MeterProtocol>& slot,
                                    std::shared_ptr<meters::MeterProtocol> protocol, const QString& source,
                                    const QString& traceSource,
                                    const std::function<void(meters::MeterProtocol&)>& send,
                                    const std::function<void(const SocketEvent&)>& done, StopFrame stop)
{
    MeterCommandCycle::Run(*this, slot, std::move(protocol), source, traceSource, send, done, stop);
}

void MeterCommandPanel::ReleaseProtocol(std::shared_ptr<meters::MeterProtocol>& slot)
{
    MeterCommandCycle::Release(*this, slot);
}

MeterPtr MeterCommandPanel::BeginResult()
{
    if (!Owner())
        return nullptr;
    const MeterPtr meter = MyMeter();
    if (!meter) {
        EndProcessing();
        return nullptr;
    }
    meter->SocketClose();
    return meter;
}

bool MeterCommandPanel::ConfirmPassword()
{
    const MeterPtr meter = MyMeter();
    if (!meter)
        return false;
    controls::WindowEnterPassword::Confirm(window(), meter);
    return meter->Password() != -1;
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

}  // namespace lumo::ui::meterinfo
