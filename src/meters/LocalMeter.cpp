/*
 * Runs a meter's conversation over a serial port object that is replaced after use. Initialize
 * configures and opens the current port, SocketClose shuts it and puts a new one in its place, and
 * the path kept in the meter carries over from one port object to the next. CreateSerialPort and
 * the virtual InitializeSerialPort work as a pair: the first makes the port, the second lets the
 * concrete kind pass its line settings through SetupSerialPort. The same class also writes the
 * serial columns of the meter's database row.
 */
#include "meters/LocalMeter.h"

#include "meters/LumoSerial.h"
#include "platform/SerialPortList.h"


namespace lumo::meters {

LocalMeter::LocalMeter(const QString& name, qint64 number, qint64 model, const QString& portPath,
                       qint64 speedIndex, qint64 interval)
    : Meter(name, number, model, interval), BaudRate(speedIndex), mSerialPortPath(portPath)
{
    HandleClockWarnings();
}

LocalMeter::~LocalMeter() = default;

void LocalMeter::SetSerialPortPath(const QString& path)
{
    mSerialPortPath = path;
    // An open port is left alone, so a conversation under way stays on its old path; the new one
    // is used when CreateSerialPort next runs.
    if (mSocket && !mSocket->IsOpen())
        mSocket->SetPortName(path);
}

void LocalMeter::CreateSerialPort()
{
    if (mSocket)
        mSocket->deleteLater();  // a protocol may still be inside one of its notices
    // The pointer must be set before InitializeSerialPort is called: the overrides go through
    // SetupSerialPort, which calls CreateSerialPort when there is no socket, and the first
    // creation would recurse without end.
    mSocket = new LumoSerial(this);
    mSocket->SetPortName(mSerialPortPath);
    InitializeSerialPort();
}

QString LocalMeter::SerialPort() const
{
    const std::optional<platform::SerialPortEntry> entry = platform::SerialPortList::Find(mSerialPortPath);
    return entry ? entry->Name : QString();
}

bool LocalMeter::Initialize()
{
    if (!mSocket)
        CreateSerialPort();
    // Repeated on every call, so an already open port gets the settings again; Open then returns
    // true at once.
    InitializeSerialPort();
    mIsSocketConnected = mSocket->Open();
    return mIsSocketConnected;
}

MeterConnection* LocalMeter::SocketWritable()
{
    if (!mSocket)
        CreateSerialPort();
    return mSocket;
}

void LocalMeter::SocketClose()
{
    Meter::SocketClose();
    if (mIsSocketConnected && mSocket) {
        mSocket->Flush();
        mSocket->Close();
    }
    // Done even when nothing was open, so a path changed in the meantime is picked up here.
    CreateSerialPort();
}

void LocalMeter::RestartSerialPort()
{
    SocketClose();
}

void LocalMeter::SetupSerialPort(qint64 speed, qint64 dataBits, qint64 stopBits, qint64 parity)
{
    if (!mSocket)
        CreateSerialPort();
    mSocket->SetupSerialPort(speed, dataBits, stopBits, parity);
}

qint64 LocalMeter::StoredBaudRate() const
{
    // Values outside the range fall back to 8 and are not moved to the nearest bound: 2 becomes 8,
    // and 15 stays 15 for a zTower but becomes 8 for other meters.
    const qint64 highest = IsZTower() ? 15 : 14;
    return BaudRate >= 8 && BaudRate <= highest ? BaudRate : 8;
}

void LocalMeter::AddKindColumns(storage::DatabaseRecord& record) const
{
    // The configured port is kept even while the adapter is unplugged.
    record.SetColumn(QStringLiteral("SerialPortPath"), mSerialPortPath);
    // The stored value is also written back to the meter, so memory and row agree after a save. A
    // LocalMeterV2 starts at 2 and holds 8 afterwards; its line speed is unaffected, because
    // InitializeSerialPort passes its own constant.
    const_cast<LocalMeter*>(this)->BaudRate = StoredBaudRate();
    record.SetColumn(QStringLiteral("SerialPortBaudRate"), BaudRate);
}

void LocalMeter::UpdateKindColumns(storage::RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("SerialPortPath"), mSerialPortPath);
    const_cast<LocalMeter*>(this)->BaudRate = StoredBaudRate();
    recordSet.SetField(QStringLiteral("SerialPortBaudRate"), BaudRate);
    // The network columns are emptied on each update, so a serial meter's row does not keep values
    // of a remote connection.
    recordSet.SetField(QStringLiteral("RemoteAddress"), QString());
    recordSet.SetField(QStringLiteral("RemotePort"), 0);
    recordSet.SetField(QStringLiteral("ApiKey"), QString());
    recordSet.SetField(QStringLiteral("NimboServer"), QString());
}

LocalMeterV2::LocalMeterV2(const QString& name, qint64 number, qint64 model, const QString& portPath,
                           qint64 interval)
    : LocalMeter(name, number, model, portPath, 2, interval)
{
}

std::shared_ptr<LocalMeterV2> LocalMeterV2::Create(const QString& name, qint64 number, qint64 model,
                                                   const QString& portPath, qint64 interval)
{
    // The port is made after construction because a virtual call inside LocalMeter's constructor
    // would reach the empty base InitializeSerialPort, and the port would miss the line settings.
    std::shared_ptr<LocalMeterV2> meter(new LocalMeterV2(name, number, model, portPath, interval));
    meter->SocketWritable();  // the first port object, configured
    return meter;
}

void LocalMeterV2::InitializeSerialPort()
{
    // The arguments are indexes in the order speed, data bits, stop bits, parity. LumoSerial maps
    // 2, 0, 2 after the speed to 7 data bits, one stop bit and even parity.
    SetupSerialPort(2, 2, 0, 2);
}

LocalMeterV3::LocalMeterV3(const QString& name, qint64 number, qint64 model, const QString& portPath,
                           qint64 interval)
    : LocalMeter(name, number, model, portPath, 8, interval)
{
}

std::shared_ptr<LocalMeterV3> LocalMeterV3::Create(const QString& name, qint64 number, qint64 model,
                                                   const QString& portPath, qint64 interval)
{
    std::shared_ptr<LocalMeterV3> meter(new LocalMeterV3(name, number, model, portPath, interval));
    meter->SocketWritable();
    return meter;
}

void LocalMeterV3::InitializeSerialPort()
{
    SetupSerialPort(8, 2, 0, 2);
}

}  // namespace lumo::meters
