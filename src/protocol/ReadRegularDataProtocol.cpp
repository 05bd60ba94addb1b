#include "protocol/ReadRegularDataProtocol.h"

#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "meters/NimboMeter.h"
#include "protocol/Command.h"
#include "protocol/ReadRegularDataBuffer.h"
#include "protocol/TimeoutTimer.h"
#include "protocol/ZTowerFrames.h"
#include "readings/MeterData.h"

namespace lumo::protocol {

namespace {

ReadRegularDataProtocol::JsonProcessor& InstalledJsonProcessor()
{
    static ReadRegularDataProtocol::JsonProcessor processor;
    return processor;
}

constexpr qsizetype ReplyLength = 255;

}  // namespace

ReadRegularDataProtocol::ReadRegularDataProtocol(QObject* parent) : CommunicationProtocol(parent) {}

ReadRegularDataProtocol::ReadRegularDataProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : CommunicationProtocol(std::move(meter), parent)
{
}

ReadRegularDataProtocol::ReadRegularDataProtocol(std::shared_ptr<meters::Meter> meter,
                                                 MeterDataPtr reading, QObject* parent)
    : CommunicationProtocol(std::move(meter), parent), mMeterData(std::move(reading))
{
}

ReadRegularDataProtocol::~ReadRegularDataProtocol() = default;

void ReadRegularDataProtocol::SetJsonProcessor(JsonProcessor processor)
{
    InstalledJsonProcessor() = std::move(processor);
}

void ReadRegularDataProtocol::SendCommand()
{
    if (mDataBuffer)
        mDataBuffer.release()->deleteLater();  // may be inside its own event
    auto meter = Meter();
    if (!meter)
        return;
    try {
        const auto command = Command::ForMeter(*meter);
        if (auto* cloud = dynamic_cast<meters::NimboMeter*>(meter.get())) {
            if (cloud->ReadsToPullNext() < 1)
                cloud->SetReadsToPullNext(cloud->ReadsToPull);
            const qint64 count = cloud->ReadsToPullNext();
            const auto number = static_cast<quint64>(meter->Number());
            if (count == 1) {
                CommunicationProtocol::SendCommand(
                    QVariant(command->ReadNimboData(cloud->Server, number, 0, 1)));
                cloud->SetReadsToPullNext(0);
            } else {
                const quint64 since = meter->LatestMeterData ? meter->LatestMeterData->Sequence : 0;
                CommunicationProtocol::SendCommand(QVariant(
                    command->ReadNimboData(cloud->Server, number, since, static_cast<quint64>(count))));
            }
            return;
        }
        CommunicationProtocol::SendCommand(
            QVariant(command->StartCommunication(static_cast<quint64>(meter->Number()))));
    } catch (...) {
        // The request could not be built or sent: the meter's time-out ends the read.
        meter->SetStatus(meters::MeterModule::StatusCommandSent);
        ReopenConversation();
    }
}

void ReadRegularDataProtocol::HandleDataAvailable(QObject* source, const QByteArray& data)
{
    if (mDataBuffer) {
        OnLaterDataAvailable(source);
        return;
    }
    auto* connection = qobject_cast<meters::MeterConnection*>(source);
    if (IsEnded()) {
        // The read has already ended; what still arrives belongs to no request.
        if (connection)
            connection->ReadAvailable();
        return;
    }
    if (!data.isEmpty()) {
        SubClassesReportDataReceived(data);
        ProcessJsonData(data);
        return;
    }
    if (!connection)
        return;
    QByteArray& received = MutableBufferString();
    received += connection->ReadAvailable();
    auto meter = Meter();
    if (!meter)
        return;

    const ZTowerFrames* frames = ZTowerFrames::Installed();
    if (meter->IsZTower()) {
        if (!frames) {
            RaiseError(ZTowerError, 133, QString());
            return;
        }
        const int state = frames->BufferState(received);
        if (state == -1)
            return;
        if (state == 1) {
            RaiseError(ZTowerError, 131, QString());
            return;
        }
        if (state == 2) {
            RaiseError(ZTowerError, 129, QString());
            return;
        }
    } else {
        if (received.size() < ReplyLength)
            return;
        if (received.size() > ReplyLength) {
            RaiseError(BadMeterResponse, 0, QString());
            return;
        }
    }

    SubClassesReportDataReceived(received);
    if (meter->IsZTower()) {
        readings::MeterData scratch;
        if (!frames->Decode(received, &scratch)) {
            RaiseError(ZTowerError, 133, QString());
            return;
        }
    } else if (received[0] != '\x02') {
        RaiseError(BadMeterReadData, 0, QString());
        return;
    }

    mDataBuffer = std::make_unique<ReadRegularDataBuffer>(meter, mMeterData);
    mDataBuffer->Add(received);
    ReadRegularDataBuffer* buffer = mDataBuffer.get();
    connect(buffer, &ReadRegularDataBuffer::DataAvailable, this,
            [this](ReadRegularDataBuffer*, const MeterDataList& readings) { HandleBufferData(readings); });
    connect(buffer, &ReadRegularDataBuffer::Error, this,
            [this](ReadRegularDataBuffer*) { HandleBufferError(); });
    buffer->Run();
}

void ReadRegularDataProtocol::HandleBufferData(const MeterDataList& readings)
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    if (!readings.isEmpty())
        mMeterData = readings.back();
    OnReadSuccess(readings);
}

void ReadRegularDataProtocol::HandleBufferError()
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    RaiseError(BadMeterResponse, 0, QString());
}

void ReadRegularDataProtocol::OnLaterDataAvailable(QObject* source)
{
    emit DataAvailable(source);
}

void ReadRegularDataProtocol::OnReadSuccess(const MeterDataList& readings)
{
    EndConversation();
    emit ReadSuccess(readings);
}

void ReadRegularDataProtocol::ProcessJsonData(const QByteArray& text)
{
    if (InstalledJsonProcessor()) {
        InstalledJsonProcessor()(*this, text);
        return;
    }
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    RaiseError(BadMeterResponse, 0, QString());
}

void ReadRegularDataProtocol::ReportReadings(const MeterDataList& readings)
{
    HandleBufferData(readings);
}

}  // namespace lumo::protocol
