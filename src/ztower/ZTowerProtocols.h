#pragma once

#include "protocol/CommunicationProtocol.h"
#include "ztower/Command.h"

#include <memory>

namespace lumo::ztower {

// What a DO Get Waveform reply says about one digital output.
struct WaveformData {
    quint8 DOPin = 0;
    quint8 ResponseCode = 0;
    quint8 OwnerID = 0;
    quint32 HiSec = 0;
    quint32 LoSec = 0;
    quint16 WaveCycles = 0;
    quint8 FinalLevel = 0;
    quint8 Active = 0;
    quint16 Count = 0;
    QString OwnerIDAsString() const;
};

// One on-demand exchange with a zTower on its meter's serial line: one request frame, one reply
// frame. The reply is collected until it is one whole frame, checked (more bytes than the frame:
// zTower error 131; bad CRC: 129), recognised, and matched to the request: a reply of another
// opcode or serial number, or none the classes know, is zTower error 133. A response code of 128
// or more is zTower error with that code (each kind names the one code it takes as an answer).
// Ends with Success (LatestData holds the reply) or Error; the meter is idle after either.
// Main thread. The panels bind a meter with SetMeter before each exchange.
class ZTowerProtocol : public protocol::CommunicationProtocol {
    Q_OBJECT
public:
    // `answerCode`: a response code of 128 or more that still counts as an answer (-1: none).
    explicit ZTowerProtocol(int answerCode = -1, QObject* parent = nullptr);
    ~ZTowerProtocol() override;

    // The command of the last reply that was taken (null before the first).
    std::shared_ptr<const Command> LatestData() const { return mLatestData; }
    // Sends the last request again (nothing before the first).
    void SendCommand() override;
    using protocol::CommunicationProtocol::SendCommand;
    void RaiseError(qint64 kind, qint64 number, const QString& message) override;

protected:
    // Sends `command` to the bound meter; false (with an Error) when no zTower meter is bound.
    bool Send(std::unique_ptr<Command> command);
    // Ends without sending: Error(ZTowerError, 133 "Bad Parameter", message).
    bool Refuse(const QString& message);
    quint64 Serial() const;
    quint32 Password() const;
    void HandleDataAvailable(QObject* source, const QByteArray& data) override;
    // The answer to the request arrived, before its response code is judged.
    virtual void Parsed(const std::shared_ptr<const Command>& reply) { Q_UNUSED(reply); }
    // The reply was taken; the subclass may look at it before Success is raised.
    virtual void Taken(const std::shared_ptr<const Command>& reply) { Q_UNUSED(reply); }

    std::shared_ptr<const Command> mLatestData;

private:
    std::unique_ptr<Command> mRequest;
    int mAnswerCode;
};

// Reads of pin values, watches, the clock and the device status (the panels' reads). A watch
// query on a pin without a watch (145 "No Watch Found") is an answer.
class ReadZTowerDataProtocol final : public ZTowerProtocol {
    Q_OBJECT
public:
    explicit ReadZTowerDataProtocol(QObject* parent = nullptr);
    bool SendCommandAinGetValues();
    bool SendCommandAinGetLevelWatch(qint64 pin);
    bool SendCommandDinGetLevels();
    bool SendCommandDinGetPulseInfo(qint64 pin);
    bool SendCommandDinGetCounts(qint64 pin);
    bool SendCommandDinGetCountWatch(qint64 pin);
    bool SendCommandDinGetLevelWatch(qint64 pin);
    bool SendCommandDinGetRateWatch(qint64 pin);
    bool SendCommandGetDateTime();
    bool SendCommandGetStatus();
};

// Writes of watches, the resettable count, the clock and the bit rate; the device password is
// the low 32 bits of the meter's password. Values that do not fit their field are refused with a
// clear error instead of being cut (the level watches' minimum seconds are 16-bit on the wire).
class WriteZTowerDataProtocol final : public ZTowerProtocol {
    Q_OBJECT
public:
    explicit WriteZTowerDataProtocol(QObject* parent = nullptr);
    bool SendCommandSetAinLevelWatch(qint64 pin, quint16 greaterThan, quint16 lessThan, quint32 minTrueSec,
                                     quint32 minFalseSec, quint8 restart, quint8 doPin, quint32 hiSec, quint32 loSec,
                                     quint16 waveCycles, quint8 initialLevel, quint8 interimLevel, quint8 finalLevel);
    bool SendCommandSetDinLevelWatch(qint64 pin, quint8 diLevel, quint32 minTrueSec, quint32 minFalseSec,
                                     quint8 restart, quint8 doPin, quint32 hiSec, quint32 loSec, quint16 waveCycles,
                                     quint8 initialLevel, quint8 interimLevel, quint8 finalLevel);
    bool SendCommandSetCountWatch(qint64 pin, quint64 increment, quint16 reload, quint8 restart, quint8 doPin,
                                  quint32 hiSec, quint32 loSec, quint16 waveCycles, quint8 initialLevel,
                                  quint8 interimLevel, quint8 finalLevel);
    // The minimum first, as the panel gives it; the wire has the maximum first.
    bool SendCommandSetRateWatch(qint64 pin, quint32 minMsec, quint32 maxMsec, quint8 allowedHits, quint8 restart,
                                 quint8 doPin, quint32 hiSec, quint32 loSec, quint16 waveCycles, quint8 initialLevel,
                                 quint8 interimLevel, quint8 finalLevel);
    bool SendCommandZeroResettableCount(qint64 pin);
    // `rate`: 0 = 9600 ... 5 = 230400 bit/s; any other value is refused.
    bool SendCommandSetBitRate(qint64 rate);
    bool SendCommandSetLocalDateTime();
    bool SendCommandDateTimeAdjust(bool write, quint8 period, qint8 amount);
    // Moves the bound zTower meter's line to the speed index (8..15) and closes its port; the
    // next exchange opens it at the new speed. False for any other index or meter.
    bool ChangeMeterBaudRateTo(qint64 speedIndex);

protected:
    // LatestData holds every answer, also one refused for its response code (132 "Bad Password").
    void Parsed(const std::shared_ptr<const Command>& reply) override;
};

// DO Set Level and DO Set Waveform.
class WriteZTowerDoutDataProtocol final : public ZTowerProtocol {
    Q_OBJECT
public:
    explicit WriteZTowerDoutDataProtocol(QObject* parent = nullptr);
    // Sets one output (`waveform` false) or starts a waveform on it (true, with the four values).
    bool SendCommand(qint64 pin, quint8 level, bool waveform, quint32 hiSec = 0, quint32 loSec = 0,
                     quint16 waveCycles = 0, quint8 finalLevel = 0, quint8 clearWatch = 0);
    using ZTowerProtocol::SendCommand;
    // After a DO Set Level reply (also one refused for its response code): the level of the
    // pin set, from the reply's levels map; 0 when the reply carried no map.
    quint8 pinValue() const { return mPinValue; }
    bool setWaveform() const { return mSetWaveform; }

protected:
    void Parsed(const std::shared_ptr<const Command>& reply) override;

private:
    qint64 mPin = 0;
    bool mSetWaveform = false;
    quint8 mPinValue = 0;
};

// DO Get Waveform for one output; an output without a waveform (146) is an answer.
class ReadZTowerWaveformDataProtocol final : public ZTowerProtocol {
    Q_OBJECT
public:
    explicit ReadZTowerWaveformDataProtocol(QObject* parent = nullptr);
    bool SendCommandGetWaveform(qint64 pin);
    // The waveform of the last answer (null before the first).
    std::shared_ptr<const WaveformData> LatestWaveform() const { return mWaveform; }

protected:
    void Taken(const std::shared_ptr<const Command>& reply) override;

private:
    qint64 mPin = 0;
    std::shared_ptr<const WaveformData> mWaveform;
};

}  // namespace lumo::ztower
