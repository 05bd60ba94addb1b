#include "protocol/CommunicationProtocol.h"

#include "core/http/CURLConnection.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"
#include "meters/LumoSerial.h"
#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "meters/NimboMeter.h"

#include <QSet>
#include "protocol/Command.h"
#include "protocol/CloudMonitor.h"
#include "protocol/TimeoutTimer.h"

#include <QRegularExpression>

namespace lumo::protocol {

namespace {

enum class Transport { None, Serial, Tcp, Cloud };

Transport KindOf(const meters::Meter& meter)
{
    switch (meter.Type()) {
    case meters::Meter::TypeLocalMeterV2:
    case meters::Meter::TypeLocalMeterV3:
    case meters::Meter::TypeLocalMeterZTower:
        return Transport::Serial;
    case meters::Meter::TypeRemoteMeterV2:
    case meters::Meter::TypeRemoteMeterV3:
        return Transport::Tcp;
    case meters::Meter::TypeNimboMeterV2:
    case meters::Meter::TypeNimboMeterV3:
        return Transport::Cloud;
    default:
        return Transport::None;
    }
}

double TimeoutSeconds(Transport transport)
{
    switch (transport) {
    case Transport::Serial:
        return 5;
    case Transport::Tcp:
        return 10;
    case Transport::Cloud:
        return 15;
    case Transport::None:
        break;
    }
    return 5;
}

}  // namespace

QString CommunicationProtocol::ErrorMessage(qint64 kind, const meters::Meter* meter)
{
    switch (kind) {
    case Timeout:
        if (!meter)
            return QStringLiteral("Timeout error");
        if (KindOf(*meter) == Transport::Cloud)
            return QStringLiteral("No Response - Check Your Nimbo User Key and Meter Number (attempted ") +
                   QString::number(meter->ReadsToPullNext()) + QStringLiteral(" reads)");
        return QStringLiteral("No Response - Check RS485 Connections and Meter Number");
    case SocketError:
        if (!meter)
            return QStringLiteral("Socket/Tessio/Meter error");
        switch (KindOf(*meter)) {
        case Transport::Serial:
            return QStringLiteral("Bad Connection to USB or RS-232 Converter");
        case Transport::Tcp:
            return QStringLiteral("Bad Connection to Tessio");
        case Transport::Cloud:
            return QStringLiteral("Bad Connection to Vantrel Nimbo Database");
        case Transport::None:
            break;
        }
        return {};
    case None:
        return QStringLiteral("None");
    case InvalidPassword:
        return QStringLiteral("Invalid Password");
    case BadMeterReadData:
        return QStringLiteral("Bad Meter Read Data");
    case BadMeterReadData2:
        return QStringLiteral("Bad Meter Read Data 2");
    case BadMeterChangeData:
        return QStringLiteral("Bad Meter Change Data");
    case BadMeterReadData6Month1:
        return QStringLiteral("Bad Meter Read Data 6 Month 1");
    case BadMeterReadData6Month2:
        return QStringLiteral("Bad Meter Read Data 6 Month 2");
    case BadMeterReadDataHoliday:
        return QStringLiteral("Bad Meter Read Data Holiday");
    case BadMeterReadDataTOU14:
        return QStringLiteral("Bad Meter Read Data TOU 14");
    case BadMeterReadData56:
        return QStringLiteral("Bad Meter Read Data 56");
    case BadMeterResponse:
        return QStringLiteral("Bad Meter Response");
    case BadMeterResponse2:
        return QStringLiteral("Bad Meter Response 2");
    case Bad6MonthResponse1:
        return QStringLiteral("Bad 6 Month Response 1");
    case Bad6MonthResponse2:
        return QStringLiteral("Bad 6 Month Response 2");
    case BadTimeOfUseResponse14:
        return QStringLiteral("Bad Time-of-Use Response 14");
    case BadTimeOfUseResponse56:
        return QStringLiteral("Bad Time-of-Use Response 56");
    case BadTimeOfUseResponseHoliday:
        return QStringLiteral("Bad Time-of-Use Response Holiday");
    case NimboDatabaseErrorCode:
        return QStringLiteral("Error Code From Vantrel Nimbo Database");
    case NimboDatabaseBadData:
        return QStringLiteral("Bad Data From Vantrel Nimbo Database");
    case NimboNoNewData:
        return QStringLiteral("No New Data From Nimbo System");
    case NimboInvalidUserKey:
        return QStringLiteral("Invalid Vantrel Nimbo User Key");
    case NimboGatewayNotConnected:
        return QStringLiteral(
            "Nimbo gateway not connected. Please check your Nimbo's power and internet "
            "connections. Power and Internet lights should be green.");
    case NimboMeterNotConnected:
        return QStringLiteral(
            "Meter not connected to Vantrel Nimbo. Please check your meter's RS-485 connection to "
            "your Nimbo gateway. If you have multiple Nimbo gateways, make sure the meter is "
            "connected to the Nimbo that it is assigned to.");
    case NimboCannotReadMeter:
        return QStringLiteral(
            "Your Vantrel Nimbo is connected to the internet, but it is not able to read this "
            "Travex. Please check your wired and/or wireless connections. Also, make sure that "
            "this meter is connected to the proper Vantrel Nimbo.");
    case ZTowerError:
        return QStringLiteral("zTower Error");
    case ReadingsNotSaved:
        return QStringLiteral("Readings Could Not Be Saved");
    default:
        return QStringLiteral("Unknown error ") + QString::number(kind);
    }
}

CommunicationProtocol::CommunicationProtocol(QObject* parent) : meters::MeterProtocol(parent) {}

CommunicationProtocol::CommunicationProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : meters::MeterProtocol(parent)
{
    CommunicationProtocol::SetMeter(std::move(meter));
}

CommunicationProtocol::~CommunicationProtocol()
{
    Unhook();
    delete mTimeoutTimer;
}

void CommunicationProtocol::SetMeter(std::shared_ptr<meters::Meter> meter)
{
    Unhook();
    if (auto old = mMeter.lock())
        old->SetStatus(meters::MeterModule::StatusIdle);
    mMeter.reset();
    // Unbinding may happen inside the timer's or the connection's own event: let them go later.
    if (mTimeoutTimer) {
        mTimeoutTimer->Stop();
        mTimeoutTimer->deleteLater();
        mTimeoutTimer = nullptr;
    }
    if (mCloud)
        mCloud.release()->deleteLater();
    if (!meter)
        return;
    mTimeoutTimer = new protocol::TimeoutTimer(this, TimeoutSeconds(KindOf(*meter)), this);
    mMeter = meter;
    mBufferString.clear();
    mEnded = false;
    Hook(meter);
}

void CommunicationProtocol::Destructor()
{
    if (!mMeter.lock() && !mTimeoutTimer)
        return;
    SetMeter(nullptr);
}

void CommunicationProtocol::Hook(const std::shared_ptr<meters::Meter>& meter)
{
    if (KindOf(*meter) == Transport::Cloud) {
        mCloud = std::make_unique<core::WebConnection>();
        mCloud->SetReplyLimit(core::ReplyLimits::kCloudAnswer);
        mHooks.push_back(connect(mCloud.get(), &core::CURLConnection::PageReceived, this,
                                 [this](const QString&, qint64 status, const QByteArray& content) {
                                     HandleCloudPage(status, content);
                                 }));
        mHooks.push_back(connect(mCloud.get(), &core::CURLConnection::Error, this,
                                 [this](qint64 code) { HandleCloudError(code); }));
        return;
    }
    meters::MeterConnection* connection = meter->SocketWritable();
    if (!connection)
        return;
    mHooks.push_back(connect(connection, &meters::MeterConnection::DataAvailable, this,
                             [this, connection] { HandleTransportData(connection); }));
    mHooks.push_back(connect(connection, &meters::MeterConnection::Error, this,
                             [this, connection](int number, const QString& message) {
                                 HandleTransportError(connection, number, message);
                             }));
}

void CommunicationProtocol::Unhook()
{
    for (const auto& hook : mHooks)
        disconnect(hook);
    mHooks.clear();
}

void CommunicationProtocol::Initialize()
{
    if (auto meter = mMeter.lock())
        meter->Initialize();
}

void CommunicationProtocol::SendCommand(const QVariant& command)
{
    auto meter = mMeter.lock();
    if (!meter || !mTimeoutTimer)
        throw core::NilObjectException(QStringLiteral("The protocol is not bound to a meter."));
    meter->SetStatus(meters::MeterModule::StatusCommandSent);
    Initialize();
    mBufferString.clear();
    mEnded = false;
    mTimeoutTimer->Start();

    if (KindOf(*meter) == Transport::Cloud) {
        QString url;
        QByteArray json;
        bool post = false;
        if (command.canConvert<CloudPostCommand>() && command.userType() == qMetaTypeId<CloudPostCommand>()) {
            const auto request = command.value<CloudPostCommand>();
            url = request.Url;
            json = request.Json;
            post = true;
        } else if (command.userType() == QMetaType::QString) {
            url = command.toString();
        } else {
            throw core::TypeMismatchException(QStringLiteral("A cloud request must be a URL."));
        }
        PostRawCommand(true, MaskedUrl(url));
        mTransaction = 0;
        MonitorCloud(QStringLiteral("Send: ") + MaskedUrl(url), 0);
        mElapsedTime = static_cast<double>(meter->ClockSource().MonotonicMicroseconds());
        if (!mCloud)
            return;
        if (post) {
            mCloud->SetRequestContent(json, QStringLiteral("text/json"));
            mCloud->Post(url);
        } else {
            mCloud->SetRequestContent({}, QStringLiteral("application/json"));
            mCloud->Get(url);
        }
        return;
    }

    const QByteArray frame = command.toByteArray();
    PostRawCommand(true, MaskedFrameText(frame, meter->IsZTower()));
    if (meters::MeterConnection* connection = meter->SocketWritable())
        connection->Write(frame);
}

void CommunicationProtocol::SendStopCommand()
{
    if (mTimeoutTimer)
        mTimeoutTimer->Stop();
    auto meter = mMeter.lock();
    if (!meter || meter->Type() == meters::Meter::TypeNimboMeterV3)
        return;
    if (KindOf(*meter) == Transport::Cloud || !meter->IsSocketConnected() || meter->IsZTower())
        return;
    const QByteArray stop = Command::ForMeter(*meter)->EndCommunication();
    PostRawCommand(true, core::StringExtensions::ToHexSpaced(stop));
    if (meters::MeterConnection* connection = meter->SocketWritable())
        connection->Write(stop);
}

void CommunicationProtocol::RaiseError(qint64 kind, qint64 number, const QString& message)
{
    RaiseErrorDirect(kind, number, message);
}

void CommunicationProtocol::RaiseErrorDirect(qint64 kind, qint64 number, const QString& message)
{
    if (mEnded)
        return;
    mEnded = true;
    if (mTimeoutTimer)
        mTimeoutTimer->Stop();
    emit Error(kind, number, message);
}

bool CommunicationProtocol::DrainIfEnded(QObject* source)
{
    if (!mEnded)
        return false;
    if (auto* connection = qobject_cast<meters::MeterConnection*>(source))
        connection->ReadAvailable();
    return true;
}

void CommunicationProtocol::EndConversation()
{
    mEnded = true;
    if (mTimeoutTimer)
        mTimeoutTimer->Stop();
}

void CommunicationProtocol::ReopenConversation()
{
    mEnded = false;
    if (mTimeoutTimer && !mTimeoutTimer->IsActive())
        mTimeoutTimer->Start();
}

void CommunicationProtocol::SubClassesReportDataReceived(const QByteArray& data)
{
    auto meter = mMeter.lock();
    if (!meter)
        return;
    if (KindOf(*meter) == Transport::Cloud)
        PostRawCommand(false, QString::fromUtf8(data));
    else
        PostRawCommand(false, core::StringExtensions::ToHexSpaced(data));
}

void CommunicationProtocol::iTimeoutable_Timeout()
{
    try {
        if (auto meter = mMeter.lock())
            meter->SetStatus(meters::MeterModule::StatusIdle);
        RaiseErrorDirect(Timeout, 0, QString());
    } catch (...) {
        // A time-out never propagates a failure.
    }
}

void CommunicationProtocol::HandleDataAvailable(QObject*, const QByteArray&) {}

void CommunicationProtocol::HandleTransportData(QObject* source)
{
    auto meter = mMeter.lock();
    if (meter)
        meter->SetStatus(meters::MeterModule::StatusDataArriving);
    auto* connection = qobject_cast<meters::MeterConnection*>(source);
    if (qobject_cast<meters::LumoSerial*>(source) && connection && connection->BytesAvailable() == 0)
        return;
    HandleDataAvailable(source, QByteArray());
}

void CommunicationProtocol::HandleTransportError(QObject*, qint64 number, const QString& message)
{
    if (auto meter = mMeter.lock())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    RaiseErrorDirect(SocketError, number, message);
}

void CommunicationProtocol::HandleCloudPage(qint64 status, const QByteArray& content)
{
    auto meter = mMeter.lock();
    const double elapsed =
        meter ? static_cast<double>(meter->ClockSource().MonotonicMicroseconds()) - mElapsedTime : 0;
    if (status == 200) {
        MonitorCloud(QStringLiteral("Received: ") + QString::number(content.size()) +
                         QStringLiteral(" bytes"),
                     elapsed);
        if (meter)
            meter->SetStatus(meters::MeterModule::StatusDataArriving);
        HandleDataAvailable(mCloud.get(), content);
        return;
    }
    MonitorCloud(QStringLiteral("Error: Invalid nimbo api key"), elapsed);
    if (meter)
        meter->SetStatus(meters::MeterModule::StatusIdle);
    RaiseError(NimboInvalidUserKey, status, QStringLiteral("Invalid nimbo api key"));
}

void CommunicationProtocol::HandleCloudError(qint64 code)
{
    auto meter = mMeter.lock();
    const double elapsed =
        meter ? static_cast<double>(meter->ClockSource().MonotonicMicroseconds()) - mElapsedTime : 0;
    MonitorCloud(QStringLiteral("Error: ") + QString::number(code), elapsed);
    if (meter)
        meter->SetStatus(meters::MeterModule::StatusIdle);
    RaiseError(SocketError, 0, QString());
}

void CommunicationProtocol::PostRawCommand(bool isSending, const QString& text)
{
    auto meter = mMeter.lock();
    if (!meter)
        return;
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Meter_RawCommand>(meter->Number(), isSending, text));
}

void CommunicationProtocol::MonitorCloud(const QString& text, double elapsed)
{
    auto meter = mMeter.lock();
    if (meter)
        CloudMonitor::Monitor(mTransaction, meter, text, elapsed);
}

QString CommunicationProtocol::MaskedFrameText(const QByteArray& frame, bool isZTower)
{
    qsizetype maskFrom = -1;
    qsizetype maskCount = 0;
    if (isZTower) {
        // Set password (3): old and new password; every other request that carries the device
        // password (serial number, bit rate, watches, resettable count, outputs): its first 4 bytes.
        if (frame.size() >= 10 && static_cast<unsigned char>(frame[0]) == 0x43) {
            const int opcode = static_cast<unsigned char>(frame[6]);
            static const QSet<int> passwordFirst = {4, 5, 18, 35, 36, 38, 40, 48, 50, 52};
            if (opcode == 3) {
                maskFrom = 8;
                maskCount = 8;
            } else if (passwordFirst.contains(opcode)) {
                maskFrom = 8;
                maskCount = 4;
            }
        }
    } else if (frame.startsWith(QByteArray("\x01P1\x02(", 5))) {
        maskFrom = 5;
        maskCount = 8;
    } else if (frame.startsWith(QByteArray("\x01W1\x02" "0020(", 9))) {
        maskFrom = 9;
        maskCount = 8;
    }
    if (maskFrom < 0 || frame.size() < maskFrom + maskCount)
        return core::StringExtensions::ToHexSpaced(frame);
    // Hide the secret bytes and the check bytes that would let them be worked out.
    QString text;
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype checkFrom = isZTower ? frame.size() - 2 : frame.indexOf('\x03', maskFrom) + 1;
    for (qsizetype i = 0; i < frame.size(); ++i) {
        const bool hidden = (i >= maskFrom && i < maskFrom + maskCount) || (checkFrom > 0 && i >= checkFrom);
        if (hidden) {
            text += QStringLiteral("**");
        } else {
            const auto byte = static_cast<unsigned char>(frame[i]);
            text += QLatin1Char(digits[byte >> 4]);
            text += QLatin1Char(digits[byte & 0x0F]);
        }
        text += ((i + 1) % 16 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

QString CommunicationProtocol::MaskedUrl(const QString& url)
{
    static const QRegularExpression query(QStringLiteral("([?&]key=)[^&]*"));
    static const QRegularExpression path(QStringLiteral("(/key/)[^/?]*"));
    QString masked = url;
    masked.replace(query, QStringLiteral("\\1****"));
    masked.replace(path, QStringLiteral("\\1****"));
    return masked;
}

}  // namespace lumo::protocol
