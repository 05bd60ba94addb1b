#include "protocol/RegisterReadProtocol.h"

#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "protocol/Command.h"

namespace lumo::protocol {

RegisterReadProtocol::RegisterReadProtocol(QObject* parent) : ReadRegularDataProtocol(parent) {}

RegisterReadProtocol::RegisterReadProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : ReadRegularDataProtocol(std::move(meter), parent)
{
}

RegisterReadProtocol::~RegisterReadProtocol() = default;

void RegisterReadProtocol::SendCommand()
{
    auto meter = Meter();
    if (!meter)
        return;
    if (FirstRegisterRead(*Command::ForMeter(*meter)).isEmpty()) {
        BeginConversation();
        RaiseError(BadMeterResponse, 0, NoSuchReadMessage());
        return;
    }
    ReadRegularDataProtocol::SendCommand();
}

void RegisterReadProtocol::RaiseError(qint64 kind, qint64 number, const QString& message)
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    ReadRegularDataProtocol::RaiseError(kind, number, message);
}

void RegisterReadProtocol::OnReadSuccess(const MeterDataList&)
{
    if (auto meter = Meter())
        SendRegisterRead(FirstRegisterRead(*Command::ForMeter(*meter)));
}

void RegisterReadProtocol::SendRegisterRead(const QByteArray& frame)
{
    if (frame.isEmpty()) {
        RaiseError(BadMeterResponse, 0, QStringLiteral("This meter has no such register to read."));
        return;
    }
    CommunicationProtocol::SendCommand(QVariant(frame));
}

bool RegisterReadProtocol::CollectRegisterReply(QObject* source, qint64 notStx)
{
    auto* connection = qobject_cast<meters::MeterConnection*>(source);
    if (!connection || DrainIfEnded(source))
        return false;
    return CollectReply(*connection, notStx);
}

}  // namespace lumo::protocol
