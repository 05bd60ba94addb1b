#include "ui/meterinfo/MeterCommandCycle.h"

#include "core/trace/LogTracers.h"
#include "meters/Meter.h"
#include "meters/MeterModule.h"
#include "meters/MeterProtocol.h"
#include "meters/TimeOfUseData.h"
#include "readings/MeterData.h"

#include <QTimer>

namespace lumo::ui::meterinfo::MeterCommandCycle {

bool MeterIdle(const std::shared_ptr<meters::Meter>& meter, QTimer& timer)
{
    if (!meter) {
        timer.stop();
        return false;
    }
    if (meter->Status() != meters::MeterModule::StatusIdle)
        return false;
    timer.stop();
    return true;
}

void Run(QObject& owner, std::shared_ptr<meters::MeterProtocol>& slot,
         std::shared_ptr<meters::MeterProtocol> protocol, const QString& source, const QString& traceSource,
         const std::function<void(meters::MeterProtocol&)>& send,
         const std::function<void(const SocketEvent&)>& done, StopFrame stop)
{
    Release(owner, slot);
    slot = std::move(protocol);
    if (!slot) {
        done(SocketEvent::Error(source, 2, QStringLiteral("No protocol is available for this meter")));
        return;
    }
    meters::MeterProtocol* running = slot.get();
    QObject* context = &owner;
    auto release = [running, context](bool sendStop) {
        running->disconnect(context);
        if (sendStop)
            running->SendStopCommand();
        running->Destructor();
    };
    auto success = [release, source, traceSource, done, stop](const QVariant& payload) {
        if (!traceSource.isEmpty())
            core::LogTracers::CommsSerialGrpTrc().Debug(traceSource + QStringLiteral(".Success"),
                                                        QStringLiteral("entry"));
        release(stop == StopFrame::Always);
        done(SocketEvent::Success(source, payload));
    };
    QObject::connect(running, &meters::MeterProtocol::Success, context, [success] { success(QVariant()); });
    QObject::connect(running, &meters::MeterProtocol::ReadSuccess, context,
                     [success](QList<std::shared_ptr<readings::MeterData>> readings) {
                         success(QVariant::fromValue(readings));
                     });
    QObject::connect(
        running, &meters::MeterProtocol::SixMonthSuccess, context,
        [success](std::shared_ptr<meters::SixMonthData> months) { success(QVariant::fromValue(months)); });
    QObject::connect(
        running, &meters::MeterProtocol::TimeOfUseSuccess, context,
        [success](std::shared_ptr<meters::TimeOfUseData> set) { success(QVariant::fromValue(set)); });
    QObject::connect(
        running, &meters::MeterProtocol::Error, context,
        [release, source, traceSource, done](qint64 kind, qint64 number, const QString& message) {
            if (!traceSource.isEmpty())
                core::LogTracers::CommsSerialGrpTrc().Debug(traceSource + QStringLiteral(".Error"),
                                                            QStringLiteral("{0}:{1}:{2}"), kind, number,
                                                            message);
            release(true);
            done(SocketEvent::Error(source, kind, message));
        });
    send(*running);
}

void Release(QObject& owner, std::shared_ptr<meters::MeterProtocol>& slot)
{
    if (slot) {
        slot->disconnect(&owner);
        slot->Destructor();
    }
}

} // namespace lumo::ui::meterinfo::MeterCommandCycle
