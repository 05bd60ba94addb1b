#pragma once

#include "meters/Meter.h"

#include <QPointer>

namespace lumo::meters {

class LumoSerial;

// A meter on a serial port of this computer. Each conversation runs on a fresh LumoSerial: the
// port is configured when made, opened before each frame and flushed, closed and replaced at the
// end (SocketClose).
class LocalMeter : public Meter {
    Q_OBJECT
public:
    ~LocalMeter() override;

    // The speed index given to the constructor (after a save: 8..14, 8..15 for the zTower).
    qint64 BaudRate = 8;
    QString SerialPortPath() const { return mSerialPortPath; }
    void SetSerialPortPath(const QString& path);
    // The system serial port name the meter uses; empty when that port is not present.
    QString SerialPort() const;

    bool Initialize() override;
    bool IsSocketConnected() const override { return mIsSocketConnected; }
    MeterConnection* SocketWritable() override;
    LumoSerial* CurrentPort() const { return mSocket; }
    void SocketClose() override;
    // Closes the port and puts a fresh, configured port object in its place.
    void RestartSerialPort();
    void SetupSerialPort(qint64 speed, qint64 dataBits, qint64 stopBits, qint64 parity);

protected:
    LocalMeter(const QString& name, qint64 number, qint64 model, const QString& portPath,
               qint64 speedIndex, qint64 interval);
    // Applies the kind's line settings to the current port object.
    virtual void InitializeSerialPort() {}
    void AddKindColumns(storage::DatabaseRecord& record) const override;
    void UpdateKindColumns(storage::RecordSet& recordSet) const override;

private:
    void CreateSerialPort();
    qint64 StoredBaudRate() const;

    bool mIsSocketConnected = false;
    QString mSerialPortPath;
    LumoSerial* mSocket = nullptr;  // child
};

// v.2 meter on a serial port: 1200 bit/s, 7 data bits, even parity, 1 stop bit.
class LocalMeterV2 final : public LocalMeter {
    Q_OBJECT
public:
    static std::shared_ptr<LocalMeterV2> Create(const QString& name, qint64 number, qint64 model,
                                                const QString& portPath, qint64 interval);
    qint64 Type() const override { return TypeLocalMeterV2; }

protected:
    LocalMeterV2(const QString& name, qint64 number, qint64 model, const QString& portPath,
                 qint64 interval);
    void InitializeSerialPort() override;
};

// v.3, v.4 and v.5 meters on a serial port: 9600 bit/s, 7 data bits, even parity, 1 stop bit.
class LocalMeterV3 final : public LocalMeter {
    Q_OBJECT
public:
    static std::shared_ptr<LocalMeterV3> Create(const QString& name, qint64 number, qint64 model,
                                                const QString& portPath, qint64 interval);
    qint64 Type() const override { return TypeLocalMeterV3; }

protected:
    LocalMeterV3(const QString& name, qint64 number, qint64 model, const QString& portPath,
                 qint64 interval);
    void InitializeSerialPort() override;
};

}  // namespace lumo::meters
