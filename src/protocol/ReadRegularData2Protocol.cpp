#include "protocol/ReadRegularData2Protocol.h"

#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "meters/NimboMeter.h"
#include "protocol/Command.h"
#include "protocol/ReadRegularData2Buffer.h"
#include "readings/MeterData.h"

namespace lumo::protocol {

ReadRegularData2Protocol::ReadRegularData2Protocol(QObject* parent) : ReadRegularDataProtocol(parent) {}

ReadRegularData2Protocol::ReadRegularData2Protocol(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : ReadRegularDataProtocol(std::move(meter), parent)
{
}

ReadRegularData2Protocol::~ReadRegularData2Protocol() = default;

void ReadRegularData2Protocol::SetMeter(std::shared_ptr<meters::Meter> meter)
{
    ReadRegularDataProtocol::SetMeter(std::move(meter));
}

void ReadRegularData2Protocol::OnReadSuccess(const MeterDataList& readings)
{
    auto meter = Meter();
    if (!meter)
        return;
    if (dynamic_cast<meters::NimboMeter*>(meter.get())) {
        HandleBufferData(readings);
        return;
    }
    try {
        const QByteArray frame =
            Command::ForMeter(*meter)->SecondRead(static_cast<quint64>(meter->Number()));
        CommunicationProtocol::SendCommand(QVariant(frame));
    } catch (...) {
        // Request B could not be built or sent: the time-out ends the read.
        ReopenConversation();
    }
}

void ReadRegularData2Protocol::OnLaterDataAvailable(QObject* source)
{
    if (mDataBuffer2) {
        emit DataAvailable(source);
        return;
    }
    auto* connection = qobject_cast<meters::MeterConnection*>(source);
    if (!connection || DrainIfEnded(source))
        return;
    if (!CollectReply(*connection, BadMeterReadData2))
        return;
    auto meter = Meter();
    if (!meter)
        return;

    mDataBuffer2 = std::make_unique<ReadRegularData2Buffer>(meter, LatestData());
    mDataBuffer2->Add(BufferString());
    ReadRegularData2Buffer* buffer = mDataBuffer2.get();
    connect(buffer, &ReadRegularData2Buffer::DataAvailable, this,
            [this](ReadRegularData2Buffer*, const MeterDataList& readings) { HandleBufferData(readings); });
    connect(buffer, &ReadRegularData2Buffer::Error, this,
            [this](ReadRegularData2Buffer*) { HandleBufferError(); });
    buffer->Run();
}

void ReadRegularData2Protocol::HandleBufferData(const MeterDataList& readings)
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    if (!readings.isEmpty())
        SetLatestData(readings.back());
    EndConversation();
    emit ReadSuccess(readings);
}

void ReadRegularData2Protocol::HandleBufferError()
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    RaiseError(BadMeterResponse2, 0, QString());
}

}  // namespace lumo::protocol
