#pragma once

#include "meters/Meter.h"
#include "meters/MeterConnection.h"

#include <QByteArray>

class QTcpSocket;

namespace lumo::meters {

// A TCP connection to a Tessio serial server. Bytes written while the connection is still being
// made are kept and sent once it is up. The socket object serves all of the meter's conversations.
class RemoteConnection final : public MeterConnection {
    Q_OBJECT
public:
    RemoteConnection(const QString& address, quint16 port, QObject* parent = nullptr);

    QString Address() const { return mAddress; }
    quint16 Port() const { return mPort; }
    // Asks for a connection unless one is up or being made; returns at once.
    void Connect();
    void Close();
    bool IsConnected() const;

    qint64 BytesAvailable() const override;
    QByteArray ReadAvailable() override;
    void Write(const QByteArray& data) override;

private:
    QString mAddress;
    quint16 mPort;
    QTcpSocket* mSocket;  // child
    QByteArray mPending;
};

class RemoteMeter : public Meter {
    Q_OBJECT
public:
    QString Address() const;
    qint64 Port() const { return mPort; }

    // Asks for the connection and returns true at once.
    bool Initialize() override;
    // Always true (the socket's own state decides what happens to a write).
    bool IsSocketConnected() const override { return true; }
    MeterConnection* SocketWritable() override { return mSocket; }
    void SocketClose() override;

protected:
    RemoteMeter(const QString& name, qint64 number, qint64 model, const QString& address,
                qint64 port, qint64 interval);
    void AddKindColumns(storage::DatabaseRecord& record) const override;
    void UpdateKindColumns(storage::RecordSet& recordSet) const override;

private:
    qint64 mPort;
    RemoteConnection* mSocket;  // child
};

class RemoteMeterV2 final : public RemoteMeter {
    Q_OBJECT
public:
    static std::shared_ptr<RemoteMeterV2> Create(const QString& name, qint64 number, qint64 model,
                                                 const QString& address, qint64 port,
                                                 qint64 interval);
    qint64 Type() const override { return TypeRemoteMeterV2; }

protected:
    using RemoteMeter::RemoteMeter;
};

class RemoteMeterV3 final : public RemoteMeter {
    Q_OBJECT
public:
    static std::shared_ptr<RemoteMeterV3> Create(const QString& name, qint64 number, qint64 model,
                                                 const QString& address, qint64 port,
                                                 qint64 interval);
    qint64 Type() const override { return TypeRemoteMeterV3; }

protected:
    using RemoteMeter::RemoteMeter;
};

}  // namespace lumo::meters
