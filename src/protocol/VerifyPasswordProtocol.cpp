#include "protocol/VerifyPasswordProtocol.h"

#include "core/trace/LogTracers.h"
#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "protocol/Command.h"
#include "protocol/ZTowerFrames.h"

namespace lumo::protocol {

namespace {

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

}  // namespace

QString VerifyPasswordProtocol::CloudMeterMessage()
{
    return QStringLiteral("The settings of this meter are changed through the Nimbo cloud gateway, "
                          "not over a serial or Tessio connection.");
}

VerifyPasswordProtocol::VerifyPasswordProtocol(QObject* parent) : ReadRegularDataProtocol(parent) {}

VerifyPasswordProtocol::VerifyPasswordProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : ReadRegularDataProtocol(std::move(meter), parent)
{
}

VerifyPasswordProtocol::~VerifyPasswordProtocol() = default;

void VerifyPasswordProtocol::SendPasswordCheck(qint64 password)
{
    mPassword = password;
    mIsPasswordVerified = false;
    auto meter = Meter();
    if (!meter)
        return;
    BeginConversation();
    if (meter->Type() == meters::Meter::TypeNimboMeterV2 || meter->Type() == meters::Meter::TypeNimboMeterV3) {
        // A cloud meter: its settings go through the cloud gateway. Say so now rather than
        // leaving the meter waiting for an answer that never comes.
        meter->SetStatus(meters::MeterModule::StatusIdle);
        RaiseError(BadMeterChangeData, 0, CloudMeterMessage());
        return;
    }
    ReadRegularDataProtocol::SendCommand();
}

void VerifyPasswordProtocol::OnReadSuccess(const MeterDataList&)
{
    auto meter = Meter();
    if (!meter)
        return;
    QByteArray frame;
    try {
        frame = Command::ForMeter(*meter)->VerifyPassword(static_cast<quint64>(meter->Number()), mPassword);
    } catch (const core::RuntimeException&) {
        // The encoder's refusal names the value: never the password in a message.
        meter->SetStatus(meters::MeterModule::StatusIdle);
        RaiseError(InvalidPassword, 0, QStringLiteral("A meter password has at most 8 digits."));
        return;
    }
    if (frame.isEmpty()) {
        meter->SetStatus(meters::MeterModule::StatusIdle);
        RaiseError(BadMeterChangeData, 0, QStringLiteral("This meter has no password check."));
        return;
    }
    // The frame carries the password: the trace names it only.
    core::LogTracers::CommsSerialGrpTrc().Debug(QStringLiteral("VerifyPasswordProtocol.Success"),
                                                QStringLiteral("sending the password frame"));
    CommunicationProtocol::SendCommand(QVariant(frame));
}

VerifyPasswordProtocol::Answer VerifyPasswordProtocol::JudgeAnswer(const QByteArray& received, bool isZTower,
                                                                 const ZTowerFrames* frames)
{
    Answer answer;
    if (isZTower) {
        if (!frames || frames->BufferState(received) != 0)
            return answer;
        const int code = frames->ResponseCode(received);
        if (code < 0)
            return answer;
        answer.Whole = true;
        answer.Code = code;
        answer.Accepted = code == 0;
        answer.Refused = !answer.Accepted;
        return answer;
    }
    if (received.isEmpty())
        return answer;
    answer.Whole = true;
    answer.Code = static_cast<unsigned char>(received[0]);
    answer.Accepted = answer.Code == 0x06;
    answer.Refused = answer.Code == 0x15;
    return answer;
}

VerifyPasswordProtocol::Answer VerifyPasswordProtocol::CollectAnswer(QObject* source)
{
    auto* connection = qobject_cast<meters::MeterConnection*>(source);
    auto meter = Meter();
    if (!connection || !meter)
        return {};
    MutableBufferString() += connection->ReadAvailable();
    const QByteArray& received = BufferString();
    const Answer answer = JudgeAnswer(received, meter->IsZTower(), ZTowerFrames::Installed());
    if (!answer.Whole)
        return answer;
    SubClassesReportDataReceived(received);
    if (!meter->IsZTower())
        core::LogTracers::CommsSerialGrpTrc().Debug(QStringLiteral("VerifyPasswordProtocol.DataAvailable"),
                                                    QStringLiteral("Check resp {0}"), Hex(received));
    return answer;
}

void VerifyPasswordProtocol::OnLaterDataAvailable(QObject* source)
{
    if (mIsPasswordVerified) {
        OnVerifiedDataAvailable(source);
        return;
    }
    if (DrainIfEnded(source))
        return;
    const Answer answer = CollectAnswer(source);
    if (!answer.Whole)
        return;
    auto& trace = core::LogTracers::CommsSerialGrpTrc();
    if (answer.Accepted) {
        mIsPasswordVerified = true;
        trace.Debug(QStringLiteral("VerifyPasswordProtocol.DataAvailable"), QStringLiteral("Reply is 06: Raise Success"));
        OnPasswordAccepted();
        return;
    }
    trace.Debug(QStringLiteral("VerifyPasswordProtocol.DataAvailable"),
                QStringLiteral("Reply is not 06, invalid password -> Raise Error"));
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    RaiseError(InvalidPassword, 0, QString());
}

void VerifyPasswordProtocol::OnVerifiedDataAvailable(QObject* source)
{
    emit DataAvailable(source);
}

void VerifyPasswordProtocol::OnPasswordAccepted()
{
    if (auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    EndConversation();
    emit Success();
}

}  // namespace lumo::protocol
