#include "meters/AddressedCopy.h"

#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/RemoteMeter.h"
#include "ztower/LocalMeterZTower.h"

namespace lumo::meters {

std::shared_ptr<Meter> AddressedCopy(const Meter& meter, qint64 number)
{
    std::shared_ptr<Meter> copy;
    const QString name = meter.Name();
    const qint64 model = meter.Model();
    if (const auto* zTower = dynamic_cast<const ztower::LocalMeterZTower*>(&meter)) {
        copy = ztower::LocalMeterZTower::Create(name, number, model, zTower->GetSerialPortPath(),
                                                zTower->BaudRate, QString(), -1);
    } else if (const auto* local = dynamic_cast<const LocalMeter*>(&meter)) {
        std::shared_ptr<Meter> made;
        if (meter.Type() == Meter::TypeLocalMeterV2)
            made = LocalMeterV2::Create(name, number, model, local->SerialPortPath(), -1);
        else
            made = LocalMeterV3::Create(name, number, model, local->SerialPortPath(), -1);
        static_cast<LocalMeter&>(*made).BaudRate = local->BaudRate;
        copy = made;
    } else if (const auto* remote = dynamic_cast<const RemoteMeter*>(&meter)) {
        if (meter.Type() == Meter::TypeRemoteMeterV2)
            copy = RemoteMeterV2::Create(name, number, model, remote->Address(), remote->Port(), -1);
        else
            copy = RemoteMeterV3::Create(name, number, model, remote->Address(), remote->Port(), -1);
    }
    if (copy) {
        copy->Pause();
        copy->IsChecksumEnabled = meter.IsChecksumEnabled;
        copy->SetMtrClkTimezone(meter.MtrClkTimezone());
    }
    return copy;
}

} // namespace lumo::meters
