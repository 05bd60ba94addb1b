#pragma once

#include <QByteArray>
#include <QObject>

namespace lumo::meters {

// The byte stream of one meter conversation, as the protocol engine sees it: a local serial
// port (LumoSerial) or a TCP connection to a serial server (RemoteConnection). Main thread only.
//
// The protocol engine hooks DataAvailable and Error when it binds to a meter (Meter::SocketWritable
// gives the object) and unhooks them when it unbinds. DataAvailable carries nothing: the engine
// reads the waiting bytes itself (MeterModule::ReadAll) and ignores a notice with none waiting.
class MeterConnection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MeterConnection() override;

    // Number of bytes waiting to be read.
    virtual qint64 BytesAvailable() const = 0;
    // Takes every byte waiting now; never waits.
    virtual QByteArray ReadAvailable() = 0;
    // Sends the bytes (queued when the line is not up yet, see the kinds).
    virtual void Write(const QByteArray& data) = 0;

signals:
    void DataAvailable();
    // `errorNumber`: the line's error code; `message`: the TCP socket's error text (empty for a
    // serial port, whose errors carry only their code).
    void Error(int errorNumber, const QString& message);
};

}  // namespace lumo::meters
