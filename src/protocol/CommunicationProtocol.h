#pragma once

#include "meters/MeterProtocol.h"
#include "protocol/ITimeoutable.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace lumo::meters {
class Meter;
}
namespace lumo::core {
class WebConnection;
}

namespace lumo::protocol {

class TimeoutTimer;

// A cloud request with a body: POSTed as "text/json" to `Url`. A plain cloud read is a QString
// URL sent with GET; a serial or TCP request is the frame as a QByteArray.
struct CloudPostCommand {
    QString Url;
    QByteArray Json;
};

// The base of every conversation with a meter or a zTower device. Binding it to a meter hooks it
// to that meter's transport (serial port, TCP socket to a Tessio server, or cloud connection).
// It sends one request at a time, marks the meter busy, arms the time-out of the meter's kind
// (5 s serial, 10 s TCP, 15 s cloud; re-armed by every send), posts every frame sent or accepted
// as a "Notification_Meter_RawCommand" (passwords and keys masked) and turns transport events
// into DataAvailable (for the subclass) and the Error signal.
//
// Every conversation ends once: after an ending (a success reported by a subclass through
// EndConversation, or any error, raised as MeterProtocol::Error(kind, number, message)) further
// errors are dropped until the next send, and the time-out is stopped. Protocols never throw to
// their owner.
//
// Main thread only. The owner (a meter or a panel) owns the protocol; the protocol holds its
// meter weakly.
class CommunicationProtocol : public meters::MeterProtocol, public ITimeoutable {
    Q_OBJECT
public:
    // The error kinds reported by the Error signal; stored as 64-bit integers.
    enum ErrorKind : qint64 {
        None = 0,
        Timeout = 1,
        SocketError = 2,
        InvalidPassword = 3,
        BadMeterReadData = 4,
        BadMeterReadData2 = 5,
        BadMeterChangeData = 6,
        BadMeterReadData6Month1 = 7,
        BadMeterReadData6Month2 = 8,
        BadMeterReadDataHoliday = 9,
        BadMeterReadDataTOU14 = 10,
        BadMeterReadData56 = 11,
        BadMeterResponse = 12,
        BadMeterResponse2 = 13,
        Bad6MonthResponse1 = 14,
        Bad6MonthResponse2 = 15,
        BadTimeOfUseResponse14 = 16,
        BadTimeOfUseResponse56 = 17,
        BadTimeOfUseResponseHoliday = 18,
        NimboDatabaseErrorCode = 19,
        NimboDatabaseBadData = 20,
        NimboNoNewData = 21,
        NimboInvalidUserKey = 22,
        NimboGatewayNotConnected = 23,
        NimboMeterNotConnected = 24,
        NimboCannotReadMeter = 25,
        ZTowerError = 26,
        // Not a conversation's failure: a reading arrived but could not be stored.
        ReadingsNotSaved = 27,
    };
    // The highest kind offered when the user picks errors to watch.
    static constexpr ErrorKind LastError = NimboCannotReadMeter;

    // The user-facing text of an error kind; `meter` may be null. Never fails.
    static QString ErrorMessage(qint64 kind, const meters::Meter* meter);

    explicit CommunicationProtocol(QObject* parent = nullptr);
    explicit CommunicationProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~CommunicationProtocol() override;

    // Binds to `meter`, or unbinds with null. The old meter is set idle and unhooked, the old
    // time-out discarded; a new time-out (off) is made for the new meter's kind.
    virtual void SetMeter(std::shared_ptr<meters::Meter> meter);
    // Unbinds (SetMeter(nullptr)); a second call does nothing.
    void Destructor() override;
    // Opens the bound meter's connection; the result is ignored.
    virtual void Initialize();
    // Sends one request: a QByteArray frame for serial and TCP meters; for cloud meters a
    // QString URL (GET) or a CloudPostCommand (POST). Sets the meter busy (1), re-arms the
    // time-out and posts the raw command before writing. Unbound: throws NilObjectException
    // before anything is sent (owners always bind first).
    virtual void SendCommand(const QVariant& command);
    using meters::MeterProtocol::SendCommand;
    // Stops the time-out and, where the meter has an open serial or TCP connection and is not a
    // zTower device, sends the meter's stop frame. Unbound: does nothing.
    void SendStopCommand() override;
    // Ends the conversation with an error: raises Error(kind, number, message) unless the
    // conversation has already ended. Subclasses override it to clean up first, then call this.
    virtual void RaiseError(qint64 kind, qint64 number, const QString& message);
    // Posts accepted reply data as a received raw command.
    void SubClassesReportDataReceived(const QByteArray& data);

    void iTimeoutable_Timeout() override;

    // The time-out of the current binding; null while unbound.
    protocol::TimeoutTimer* TimeoutTimer() const { return mTimeoutTimer; }
    std::shared_ptr<meters::Meter> Meter() const { return mMeter.lock(); }
    // The reply bytes collected since the last send.
    const QByteArray& BufferString() const { return mBufferString; }
    // True once the current conversation has ended (success or error) until the next send.
    bool IsEnded() const { return mEnded; }

    // The spaced hex of a frame sent to a meter (core::StringExtensions::ToHexSpaced: a blank
    // after each byte, a line end instead after every sixteenth), with the password digits of a password frame or
    // password write (and the password bytes of zTower set commands) shown as "**".
    static QString MaskedFrameText(const QByteArray& frame, bool isZTower);
    // A cloud URL with the value of its key ("key=" query or "/key/" path piece) shown as "****".
    static QString MaskedUrl(const QString& url);

protected:
    // Reply data from the transport. Serial and TCP: `source` is the meter's connection and
    // `data` empty (read the source). Cloud: `data` is the page content.
    virtual void HandleDataAvailable(QObject* source, const QByteArray& data);
    // Marks the conversation ended without an error (a subclass's success): stops the time-out.
    void EndConversation();
    // Opens a conversation that may end before its first frame is sent (a request refused at
    // once): a later error is raised even if the previous conversation on this object ended.
    void BeginConversation() { mEnded = false; }
    // Takes back an ending when a chained request could not be sent: the time-out runs again and
    // ends the conversation with Timeout.
    void ReopenConversation();
    // For subclasses that append received bytes.
    QByteArray& MutableBufferString() { return mBufferString; }
    // Once the conversation has ended, what still arrives belongs to no request: reads away the
    // bytes waiting in `source` (a meter connection) and returns true. False while it runs.
    bool DrainIfEnded(QObject* source);
    // The cloud monitor's transaction of the current request.
    qint64 mTransaction = 0;
    double mElapsedTime = 0;

private:
    void Hook(const std::shared_ptr<meters::Meter>& meter);
    void Unhook();
    void HandleTransportData(QObject* source);
    void HandleTransportError(QObject* source, qint64 number, const QString& message);
    void HandleCloudPage(qint64 status, const QByteArray& content);
    void HandleCloudError(qint64 code);
    void RaiseErrorDirect(qint64 kind, qint64 number, const QString& message);
    void PostRawCommand(bool isSending, const QString& text);
    void MonitorCloud(const QString& text, double elapsed);

    std::weak_ptr<meters::Meter> mMeter;
    protocol::TimeoutTimer* mTimeoutTimer = nullptr;  // child
    QByteArray mBufferString;
    std::vector<QMetaObject::Connection> mHooks;
    std::unique_ptr<core::WebConnection> mCloud;  // the cloud meter's HTTP connection
    bool mEnded = false;
};

}  // namespace lumo::protocol

Q_DECLARE_METATYPE(lumo::protocol::CloudPostCommand)
