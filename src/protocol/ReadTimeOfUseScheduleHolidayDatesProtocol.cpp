#include "protocol/ReadTimeOfUseScheduleHolidayDatesProtocol.h"

#include "meters/Meter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/Command.h"
#include "protocol/ReadTimeOfUseScheduleHolidayDatesBuffer.h"
#include "protocol/RegisterReplyCheck.h"

namespace lumo::protocol {

ReadTimeOfUseScheduleHolidayDatesProtocol::ReadTimeOfUseScheduleHolidayDatesProtocol(QObject* parent)
    : ReadTimeOfUseSchedule5Through6Protocol(parent)
{
}

ReadTimeOfUseScheduleHolidayDatesProtocol::ReadTimeOfUseScheduleHolidayDatesProtocol(
    std::shared_ptr<meters::Meter> meter, QObject* parent)
    : ReadTimeOfUseSchedule5Through6Protocol(std::move(meter), parent)
{
}

ReadTimeOfUseScheduleHolidayDatesProtocol::~ReadTimeOfUseScheduleHolidayDatesProtocol() = default;

void ReadTimeOfUseScheduleHolidayDatesProtocol::SendCommand()
{
    mIsProcessed = false;
    mDataBuffer.reset();
    ReadTimeOfUseSchedule5Through6Protocol::SendCommand();
}

void ReadTimeOfUseScheduleHolidayDatesProtocol::OnSchedules56Accepted()
{
    auto meter = Meter();
    if (!meter)
        return;
    if (RegisterReplyCheck::ModelVersion(*meter) == 2) {
        Deliver(NewTimeOfUseData56());
        return;
    }
    SendRegisterRead(Command::ForMeter(*meter)->ReadTimeOfUseScheduleData3());
}

void ReadTimeOfUseScheduleHolidayDatesProtocol::OnAfterSchedules56(QObject* source)
{
    if (mIsProcessed) {
        emit DataAvailable(source);
        return;
    }
    if (!CollectRegisterReply(source, BadMeterReadDataHoliday))
        return;
    mDataBuffer = std::make_unique<ReadTimeOfUseScheduleHolidayDatesBuffer>(Meter());
    mDataBuffer->Add(BufferString());
    mDataBuffer->Run();
    if (!mDataBuffer->Accepted()) {
        RaiseError(BadTimeOfUseResponseHoliday, 0, QString());
        return;
    }
    mIsProcessed = true;
    auto data = NewTimeOfUseData56();
    for (std::size_t k = 0; k < data->Holidays.size() && k < mDataBuffer->Holidays.size(); ++k)
        data->Holidays[k] = mDataBuffer->Holidays[k];
    data->HolidayScheduleId = mDataBuffer->HolidayScheduleID;
    data->WeekendScheduleId = mDataBuffer->WeekendScheduleID;
    Deliver(data);
}

}  // namespace lumo::protocol
