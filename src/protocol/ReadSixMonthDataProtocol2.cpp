#include "protocol/ReadSixMonthDataProtocol2.h"

#include "meters/Meter.h"
#include "meters/SixMonthData.h"
#include "protocol/Command.h"
#include "protocol/ReadSixMonthDataBuffer2.h"

namespace lumo::protocol {

ReadSixMonthDataProtocol2::ReadSixMonthDataProtocol2(QObject* parent) : ReadSixMonthDataProtocol1(parent) {}

ReadSixMonthDataProtocol2::ReadSixMonthDataProtocol2(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : ReadSixMonthDataProtocol1(std::move(meter), parent)
{
}

ReadSixMonthDataProtocol2::~ReadSixMonthDataProtocol2() = default;

void ReadSixMonthDataProtocol2::SendCommand()
{
    mDataBuffer.reset();
    ReadSixMonthDataProtocol1::SendCommand();
}

void ReadSixMonthDataProtocol2::OnForwardAccepted()
{
    if (auto meter = Meter())
        SendRegisterRead(Command::ForMeter(*meter)->ReadSixMonthData2());
}

void ReadSixMonthDataProtocol2::OnAfterForward(QObject* source)
{
    if (mDataBuffer) {
        emit DataAvailable(source);  // nothing listens: dropped
        return;
    }
    if (!CollectRegisterReply(source, BadMeterReadData6Month2))
        return;
    mDataBuffer = std::make_unique<ReadSixMonthDataBuffer2>(Meter());
    mDataBuffer->Add(BufferString());
    mDataBuffer->Run();
    if (!mDataBuffer->Record() || !mSixMonthData) {
        RaiseError(Bad6MonthResponse2, 0, QString());
        return;
    }
    Deliver(CopyReverseData(*mSixMonthData, *mDataBuffer->Record()));
}

std::shared_ptr<meters::SixMonthData> ReadSixMonthDataProtocol2::CopyReverseData(const meters::SixMonthData& first,
                                                                                 const meters::SixMonthData& second)
{
    auto merged = std::make_shared<meters::SixMonthData>(first);
    merged->ValuesAvailable = first.ValuesAvailable && second.ValuesAvailable;
    const auto to = merged->Months();
    const auto from = second.Months();
    for (std::size_t i = 0; i < to.size(); ++i) {
        meters::MonthData& month = **to[i];
        const meters::MonthData& reverse = **from[i];
        month.ReverseKilowattHourTotal = reverse.ReverseKilowattHourTotal;
        month.ReverseTOU1 = reverse.ReverseTOU1;
        month.ReverseTOU2 = reverse.ReverseTOU2;
        month.ReverseTOU3 = reverse.ReverseTOU3;
        month.ReverseTOU4 = reverse.ReverseTOU4;
    }
    return merged;
}

}  // namespace lumo::protocol
