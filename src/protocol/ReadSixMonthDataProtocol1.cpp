#include "protocol/ReadSixMonthDataProtocol1.h"

#include "meters/Meter.h"
#include "meters/SixMonthData.h"
#include "protocol/Command.h"
#include "protocol/ReadSixMonthDataBuffer1.h"

namespace lumo::protocol {

ReadSixMonthDataProtocol1::ReadSixMonthDataProtocol1(QObject* parent) : RegisterReadProtocol(parent) {}

ReadSixMonthDataProtocol1::ReadSixMonthDataProtocol1(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : RegisterReadProtocol(std::move(meter), parent)
{
}

ReadSixMonthDataProtocol1::~ReadSixMonthDataProtocol1() = default;

void ReadSixMonthDataProtocol1::SendCommand()
{
    mDataBuffer.reset();
    mSixMonthData.reset();
    RegisterReadProtocol::SendCommand();
}

QByteArray ReadSixMonthDataProtocol1::FirstRegisterRead(const Command& command) const
{
    return command.ReadSixMonthData1();
}

QString ReadSixMonthDataProtocol1::NoSuchReadMessage() const
{
    return QStringLiteral("Six-month data cannot be read from this meter.");
}

void ReadSixMonthDataProtocol1::OnLaterDataAvailable(QObject* source)
{
    if (mDataBuffer) {
        OnAfterForward(source);
        return;
    }
    if (!CollectRegisterReply(source, BadMeterReadData6Month1))
        return;
    mDataBuffer = std::make_unique<ReadSixMonthDataBuffer1>(Meter());
    mDataBuffer->Add(BufferString());
    mDataBuffer->Run();
    if (!mDataBuffer->Record()) {
        RaiseError(Bad6MonthResponse1, 0, QString());
        return;
    }
    mSixMonthData = mDataBuffer->Record();
    OnForwardAccepted();
}

void ReadSixMonthDataProtocol1::OnAfterForward(QObject* source)
{
    emit DataAvailable(source);
}

void ReadSixMonthDataProtocol1::OnForwardAccepted()
{
    Deliver(mSixMonthData);
}

void ReadSixMonthDataProtocol1::Deliver(const std::shared_ptr<meters::SixMonthData>& record)
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    EndConversation();
    emit SixMonthSuccess(record);
}

}  // namespace lumo::protocol
