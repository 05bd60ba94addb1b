#include "protocol/ReadSixMonthDataProtocol1.h"

#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "meters/SixMonthData.h"
#include "protocol/Command.h"
#include "protocol/ReadSixMonthDataBuffer1.h"

namespace lumo::protocol {

ReadSixMonthDataProtocol1::ReadSixMonthDataProtocol1(QObject* parent) : ReadRegularDataProtocol(parent) {}

ReadSixMonthDataProtocol1::ReadSixMonthDataProtocol1(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : ReadRegularDataProtocol(std::move(meter), parent)
{
}

ReadSixMonthDataProtocol1::~ReadSixMonthDataProtocol1() = default;

void ReadSixMonthDataProtocol1::SendCommand()
{
    mDataBuffer.reset();
    mSixMonthData.reset();
    auto meter = Meter();
    if (!meter)
        return;
    if (Command::ForMeter(*meter)->ReadSixMonthData1().isEmpty()) {
        BeginConversation();
        RaiseError(BadMeterResponse, 0, QStringLiteral("Six-month data cannot be read from this meter."));
        return;
    }
    ReadRegularDataProtocol::SendCommand();
}

void ReadSixMonthDataProtocol1::RaiseError(qint64 kind, qint64 number, const QString& message)
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    ReadRegularDataProtocol::RaiseError(kind, number, message);
}

void ReadSixMonthDataProtocol1::OnReadSuccess(const MeterDataList&)
{
    if (auto meter = Meter())
        CommunicationProtocol::SendCommand(QVariant(Command::ForMeter(*meter)->ReadSixMonthData1()));
}

bool ReadSixMonthDataProtocol1::CollectRegisterReply(QObject* source, qint64 notStx)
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
