#include "protocol/ReadRegularDataProtocol.h"

#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "meters/NimboMeter.h"
#include "protocol/Command.h"
#include "protocol/ReadRegularDataBuffer.h"
#include "protocol/ReplyEnvelope.h"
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
    if (DrainIfEnded(source))
        return;
    auto* connection = qobject_cast<meters::MeterConnection*>(source);
    if (!data.isEmpty()) {
        SubClassesReportDataReceived(data);
        ProcessJsonData(data);
        return;
    }
    if (!connection || !CollectReply(*connection, BadMeterReadData))
        return;
    auto meter = Meter();
    if (!meter)
        return;
    mDataBuffer = std::make_unique<ReadRegularDataBuffer>(meter, mMeterData);
    mDataBuffer->Add(BufferString());
    ReadRegularDataBuffer* buffer = mDataBuffer.get();
    connect(buffer, &ReadRegularDataBuffer::DataAvailable, this,
            [this](ReadRegularDataBuffer*, const MeterDataList& readings) { HandleBufferData(readings); });
    connect(buffer, &ReadRegularDataBuffer::Error, this,
            [this](ReadRegularDataBuffer*) { HandleBufferError(); });
    buffer->Run();
}

bool ReadRegularDataProtocol::CollectReply(meters::MeterConnection& connection, qint64 notStx)
{
    QByteArray& received = MutableBufferString();
    received += connection.ReadAvailable();
    auto meter = Meter();
    if (!meter)
        return false;
    const bool isZTower = meter->IsZTower();
    using ReplyEnvelope::Verdict;
    const Verdict verdict = ReplyEnvelope::Judge(received, isZTower, ZTowerFrames::Installed());
    if (ReplyEnvelope::IsWhole(verdict))
        SubClassesReportDataReceived(received);  // partial and over-long replies are never posted
    switch (verdict) {
    case Verdict::Incomplete:
        return false;
    case Verdict::Whole:
        return true;
    case Verdict::TooLong:
        if (isZTower)
            RaiseError(ZTowerError, 131, QString());
        else
            RaiseError(BadMeterResponse, 0, QString());
        return false;
    case Verdict::BadCheck:
        RaiseError(ZTowerError, 129, QString());
        return false;
    case Verdict::NotStx:
        RaiseError(notStx, 0, QString());
        return false;
    case Verdict::Undecodable:
    case Verdict::NoFrameLayer:
        RaiseError(ZTowerError, 133, QString());
        return false;
    }
    return false;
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
