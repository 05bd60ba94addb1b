#include "protocol/ReadTimeOfUseSchedule1Through4Protocol.h"

#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "meters/TimeOfUseData.h"
#include "protocol/Command.h"
#include "protocol/ReadTimeOfUseSchedule1Through4Buffer.h"

namespace lumo::protocol {

ReadTimeOfUseSchedule1Through4Protocol::ReadTimeOfUseSchedule1Through4Protocol(QObject* parent)
    : ReadRegularDataProtocol(parent)
{
}

ReadTimeOfUseSchedule1Through4Protocol::ReadTimeOfUseSchedule1Through4Protocol(std::shared_ptr<meters::Meter> meter,
                                                                               QObject* parent)
    : ReadRegularDataProtocol(std::move(meter), parent)
{
}

ReadTimeOfUseSchedule1Through4Protocol::~ReadTimeOfUseSchedule1Through4Protocol() = default;

void ReadTimeOfUseSchedule1Through4Protocol::SendCommand()
{
    mIsProcessed = false;
    mDataBuffer.reset();
    auto meter = Meter();
    if (!meter)
        return;
    if (Command::ForMeter(*meter)->ReadTimeOfUseScheduleData1().isEmpty()) {
        BeginConversation();
        RaiseError(BadMeterResponse, 0, QStringLiteral("Time-of-use schedules cannot be read from this meter."));
        return;
    }
    ReadRegularDataProtocol::SendCommand();
}

void ReadTimeOfUseSchedule1Through4Protocol::RaiseError(qint64 kind, qint64 number, const QString& message)
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    ReadRegularDataProtocol::RaiseError(kind, number, message);
}

void ReadTimeOfUseSchedule1Through4Protocol::OnReadSuccess(const MeterDataList&)
{
    auto meter = Meter();
    if (meter)
        SendRegisterRead(Command::ForMeter(*meter)->ReadTimeOfUseScheduleData1());
}

void ReadTimeOfUseSchedule1Through4Protocol::SendRegisterRead(const QByteArray& frame)
{
    if (frame.isEmpty()) {
        RaiseError(BadMeterResponse, 0, QStringLiteral("This meter has no such register to read."));
        return;
    }
    CommunicationProtocol::SendCommand(QVariant(frame));
}

bool ReadTimeOfUseSchedule1Through4Protocol::CollectRegisterReply(QObject* source, qint64 notStx)
{
    auto* connection = qobject_cast<meters::MeterConnection*>(source);
    if (!connection)
        return false;
    if (IsEnded()) {
        connection->ReadAvailable();
        return false;
    }
    return CollectReply(*connection, notStx);
}

void ReadTimeOfUseSchedule1Through4Protocol::OnLaterDataAvailable(QObject* source)
{
    if (mIsProcessed) {
        OnAfterSchedules14(source);
        return;
    }
    if (!CollectRegisterReply(source, BadMeterReadDataTOU14))
        return;
    mDataBuffer = std::make_unique<ReadTimeOfUseSchedule1Through4Buffer>(Meter());
    mDataBuffer->Add(BufferString());
    mDataBuffer->Run();
    if (!mDataBuffer->Accepted()) {
        RaiseError(BadTimeOfUseResponse14, 0, QString());
        return;
    }
    mIsProcessed = true;
    mSchedule14 = mDataBuffer->Schedules;
    mSeason = mDataBuffer->Seasons;
    OnSchedules14Accepted();
}

void ReadTimeOfUseSchedule1Through4Protocol::OnAfterSchedules14(QObject* source)
{
    emit DataAvailable(source);
}

void ReadTimeOfUseSchedule1Through4Protocol::OnSchedules14Accepted()
{
    Deliver(NewTimeOfUseData());
}

std::shared_ptr<meters::TimeOfUseData> ReadTimeOfUseSchedule1Through4Protocol::NewTimeOfUseData() const
{
    auto meter = Meter();
    auto data = std::make_shared<meters::TimeOfUseData>(meter ? meter->Number() : 0);
    for (std::size_t i = 0; i < 4; ++i) {
        if (mSchedule14[i])
            data->Schedules[i] = mSchedule14[i];
        if (mSeason[i])
            data->Seasons[i] = mSeason[i];
    }
    return data;
}

void ReadTimeOfUseSchedule1Through4Protocol::Deliver(const std::shared_ptr<meters::TimeOfUseData>& data)
{
    EndConversation();
    emit TimeOfUseSuccess(data);
}

}  // namespace lumo::protocol
