#include "protocol/ReadTimeOfUseSchedule1Through4Protocol.h"

#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/Command.h"
#include "protocol/ReadTimeOfUseSchedule1Through4Buffer.h"

namespace lumo::protocol {

ReadTimeOfUseSchedule1Through4Protocol::ReadTimeOfUseSchedule1Through4Protocol(QObject* parent)
    : RegisterReadProtocol(parent)
{
}

ReadTimeOfUseSchedule1Through4Protocol::ReadTimeOfUseSchedule1Through4Protocol(std::shared_ptr<meters::Meter> meter,
                                                                               QObject* parent)
    : RegisterReadProtocol(std::move(meter), parent)
{
}

ReadTimeOfUseSchedule1Through4Protocol::~ReadTimeOfUseSchedule1Through4Protocol() = default;

void ReadTimeOfUseSchedule1Through4Protocol::SendCommand()
{
    mIsProcessed = false;
    mDataBuffer.reset();
    RegisterReadProtocol::SendCommand();
}

QByteArray ReadTimeOfUseSchedule1Through4Protocol::FirstRegisterRead(const Command& command) const
{
    return command.ReadTimeOfUseScheduleData1();
}

QString ReadTimeOfUseSchedule1Through4Protocol::NoSuchReadMessage() const
{
    return QStringLiteral("Time-of-use schedules cannot be read from this meter.");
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
