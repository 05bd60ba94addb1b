#include "protocol/ReadTimeOfUseSchedule5Through6Protocol.h"

#include "meters/Meter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/Command.h"
#include "protocol/ReadTimeOfUseSchedule5Through6Buffer.h"

namespace lumo::protocol {

ReadTimeOfUseSchedule5Through6Protocol::ReadTimeOfUseSchedule5Through6Protocol(QObject* parent)
    : ReadTimeOfUseSchedule1Through4Protocol(parent)
{
}

ReadTimeOfUseSchedule5Through6Protocol::ReadTimeOfUseSchedule5Through6Protocol(std::shared_ptr<meters::Meter> meter,
                                                                               QObject* parent)
    : ReadTimeOfUseSchedule1Through4Protocol(std::move(meter), parent)
{
}

ReadTimeOfUseSchedule5Through6Protocol::~ReadTimeOfUseSchedule5Through6Protocol() = default;

void ReadTimeOfUseSchedule5Through6Protocol::SendCommand()
{
    mIsProcessed = false;
    mDataBuffer.reset();
    mSchedule5.reset();
    mSchedule6.reset();
    ReadTimeOfUseSchedule1Through4Protocol::SendCommand();
}

void ReadTimeOfUseSchedule5Through6Protocol::OnSchedules14Accepted()
{
    if (auto meter = Meter())
        SendRegisterRead(Command::ForMeter(*meter)->ReadTimeOfUseScheduleData2());
}

void ReadTimeOfUseSchedule5Through6Protocol::OnAfterSchedules14(QObject* source)
{
    if (mIsProcessed) {
        OnAfterSchedules56(source);
        return;
    }
    if (!CollectRegisterReply(source, BadMeterReadData56))
        return;
    mDataBuffer = std::make_unique<ReadTimeOfUseSchedule5Through6Buffer>(Meter());
    mDataBuffer->Add(BufferString());
    mDataBuffer->Run();
    if (!mDataBuffer->Accepted()) {
        RaiseError(BadTimeOfUseResponse56, 0, QString());
        return;
    }
    mIsProcessed = true;
    mSchedule5 = mDataBuffer->Schedule5;
    mSchedule6 = mDataBuffer->Schedule6;
    OnSchedules56Accepted();
}

void ReadTimeOfUseSchedule5Through6Protocol::OnAfterSchedules56(QObject* source)
{
    emit DataAvailable(source);
}

std::shared_ptr<meters::TimeOfUseData> ReadTimeOfUseSchedule5Through6Protocol::NewTimeOfUseData56() const
{
    auto data = NewTimeOfUseData();
    if (mSchedule5)
        data->Schedules[4] = mSchedule5;
    if (mSchedule6)
        data->Schedules[5] = mSchedule6;
    return data;
}

void ReadTimeOfUseSchedule5Through6Protocol::OnSchedules56Accepted()
{
    Deliver(NewTimeOfUseData56());
}

}  // namespace lumo::protocol
