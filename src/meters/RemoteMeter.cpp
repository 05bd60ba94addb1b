#include "meters/RemoteMeter.h"

#include <QTcpSocket>

namespace lumo::meters {

RemoteConnection::RemoteConnection(const QString& address, quint16 port, QObject* parent)
    : MeterConnection(parent), mAddress(address), mPort(port), mSocket(new QTcpSocket(this))
{
    connect(mSocket, &QTcpSocket::connected, this, [this] {
        if (!mPending.isEmpty()) {
            mSocket->write(mPending);
            mPending.clear();
        }
    });
    connect(mSocket, &QTcpSocket::readyRead, this, &MeterConnection::DataAvailable);
    connect(mSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        mPending.clear();
        emit Error(int(error), mSocket->errorString());
    });
}

void RemoteConnection::Connect()
{
    if (mSocket->state() == QAbstractSocket::ClosingState)
        mSocket->abort();  // the previous conversation's close has not finished: start afresh
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        mSocket->connectToHost(mAddress, mPort);
}

void RemoteConnection::Close()
{
    mPending.clear();
    // A graceful close: the stop frame written just before still goes out.
    if (mSocket->state() == QAbstractSocket::ConnectedState)
        mSocket->disconnectFromHost();
    else
        mSocket->abort();
}

bool RemoteConnection::IsConnected() const
{
    return mSocket->state() == QAbstractSocket::ConnectedState;
}

qint64 RemoteConnection::BytesAvailable() const
{
    return mSocket->bytesAvailable();
}

QByteArray RemoteConnection::ReadAvailable()
{
    return mSocket->read(mSocket->bytesAvailable());
}

void RemoteConnection::Write(const QByteArray& data)
{
    if (IsConnected()) {
        mSocket->write(data);
        return;
    }
    // Kept until the connection is up; written then, in order.
    mPending.append(data);
    Connect();
}

RemoteMeter::RemoteMeter(const QString& name, qint64 number, qint64 model, const QString& address,
                         qint64 port, qint64 interval)
    : Meter(name, number, model, interval), mPort(port),
      mSocket(new RemoteConnection(address, quint16(port), this))
{
    HandleClockWarnings();
}

QString RemoteMeter::Address() const
{
    return mSocket->Address();
}

bool RemoteMeter::Initialize()
{
    mSocket->Connect();
    return true;
}

void RemoteMeter::SocketClose()
{
    Meter::SocketClose();
    mSocket->Close();
}

void RemoteMeter::AddKindColumns(storage::DatabaseRecord& record) const
{
    record.SetColumn(QStringLiteral("RemoteAddress"), Address());
    record.SetColumn(QStringLiteral("RemotePort"), mPort);
}

void RemoteMeter::UpdateKindColumns(storage::RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("RemoteAddress"), Address());
    recordSet.SetField(QStringLiteral("RemotePort"), mPort);
    recordSet.SetField(QStringLiteral("SerialPortPath"), QString());
    recordSet.SetField(QStringLiteral("ApiKey"), QString());
    recordSet.SetField(QStringLiteral("NimboServer"), QString());
}

std::shared_ptr<RemoteMeterV2> RemoteMeterV2::Create(const QString& name, qint64 number, qint64 model,
                                                     const QString& address, qint64 port, qint64 interval)
{
    return std::shared_ptr<RemoteMeterV2>(new RemoteMeterV2(name, number, model, address, port, interval));
}

std::shared_ptr<RemoteMeterV3> RemoteMeterV3::Create(const QString& name, qint64 number, qint64 model,
                                                     const QString& address, qint64 port, qint64 interval)
{
    return std::shared_ptr<RemoteMeterV3>(new RemoteMeterV3(name, number, model, address, port, interval));
}

}  // namespace lumo::meters
