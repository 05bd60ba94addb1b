#pragma once

#include "meters/MeterConnection.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QSerialPort;
class QTimer;

namespace lumo::meters {

// The serial port of one local-meter conversation (a fresh object per conversation). Every
// object gets a number of its own (0, 1, 2, ... for the life of the program). Main thread only.
//
// Settings are kept as the setting indices of SerialExtensions and applied when the port opens.
// On a pseudo-terminal (a simulator, socat or ser2net bridge) the kernel refuses 7 data bits and
// even parity; there a refused data-bit or parity setting is noted in Trace() and the port stays
// open. On any other device a refused setting closes the port and Open fails.
//
// Write paces the line without blocking the thread: it discards waiting input, sends the bytes
// and stays "writing" for their line time (SecondsPerCharacter x bytes). A DataAvailable that the
// port gives meanwhile is held back and given once when the line time is over.
class LumoSerial final : public MeterConnection {
    Q_OBJECT
public:
    // What the serial layer asked of the device when it last opened (for diagnostics and tests).
    struct Settings {
        qint64 SpeedIndex = 8;
        qint64 DataBitsIndex = 3;
        qint64 StopBitsIndex = 0;
        qint64 ParityIndex = 0;
        bool operator==(const Settings&) const = default;
    };

    explicit LumoSerial(QObject* parent = nullptr);
    ~LumoSerial() override;

    qint64 IDNumber() const { return mIDNumber; }
    // The number the next port object gets.
    static qint64 NextIDNumber();

    // Binds the object to a device path or system port name; an empty name unbinds it.
    void SetPortName(const QString& name);
    QString PortName() const { return mPortName; }
    // True when a port name is bound (the device itself may still be absent).
    bool IsBound() const { return !mPortName.isEmpty(); }

    void SetupSerialPort(qint64 speedIndex, qint64 dataBitsIndex, qint64 stopBitsIndex,
                         qint64 parityIndex);
    Settings RequestedSettings() const { return mSettings; }
    // The settings the device refused at the last Open (names: "speed", "data bits", "parity",
    // "stop bits").
    QStringList RefusedSettings() const { return mRefused; }
    // Notes of the serial layer (opened, refused settings tolerated on a pseudo-terminal, ...).
    QStringList Trace() const { return mTrace; }

    // Opens the bound device with the settings; an open port stays open and reports true.
    bool Open();
    bool IsOpen() const;
    void Close();
    void Flush();
    bool IsWriting() const { return mIsWriting; }
    // Seconds one character takes on the line with the current settings.
    double SecondsPerCharacter() const;

    qint64 BytesAvailable() const override;
    QByteArray ReadAvailable() override;
    void Write(const QByteArray& data) override;

    // True when `path` names a pseudo-terminal device.
    static bool IsPseudoTerminal(const QString& path);

private:
    void HandleReadyRead();
    void HandleError();
    void EndWrite();
    bool ApplySettings(bool pseudoTerminal);

    qint64 mIDNumber;
    QString mPortName;
    Settings mSettings;
    QStringList mRefused;
    QStringList mTrace;
    QSerialPort* mPort = nullptr;  // child
    QTimer* mWriteTimer = nullptr;  // child
    bool mIsWriting = false;
    bool mDataIsAvailable = false;
    bool mConfiguring = false;  // errors of the settings steps are results, not line errors
};

}  // namespace lumo::meters
