#pragma once

#include "simulator/SimulatedMeter.h"

#include <QByteArray>
#include <QDateTime>

#include <array>
#include <map>
#include <mutex>

namespace lumo::simulator {

// What a simulated zTower reports: 8 analog inputs, 4 digital inputs with their counters and
// times, 4 digital outputs, its firmware and running time. Counters are 64-bit on the wire.
struct ZTowerState {
    quint16 DeviceInfo = 0x002A;
    quint16 Firmware = 0x0113;
    quint64 LifetimeMSec = 123456;
    std::array<quint16, 8> Analog{};
    std::array<quint8, 4> DinLevel{};
    std::array<quint64, 4> DinCurrentLevelMSec{};
    std::array<quint64, 4> DinPreviousHiMs{};
    std::array<quint64, 4> DinPreviousLoMs{};
    std::array<quint64, 4> DinResettableCount{};
    std::array<quint64, 4> DinLifetimeCount{};
    std::array<quint64, 4> DinTotalHiSec{};
    std::array<quint64, 4> DinTotalLoSec{};
    std::array<quint8, 4> DoutLevel{};
    quint8 BaudRateCode = 0;  // 0 = 9600 ... 5 = 230400
    int UartReplyCode = -1;   // a fault: Set UART names this rate code in its reply (-1: the one set)
    qint8 TrimAmount = 0;
    quint8 TrimPeriod = 0;
};

// A waveform running on a digital output, as last set.
struct ZTowerWaveform {
    quint8 OwnerID = 0;
    quint32 HiSec = 0, LoSec = 0;
    quint16 WaveCycles = 0;
    quint8 FinalLevel = 0;
    bool Active = false;
};

// One simulated zTower I/O device, written from the device's frame tables: request frames
// 0x43, 5-byte serial number, opcode, body length, body, CRC-16 (low byte first); replies
// opcode, serial number, response code, body length, body, CRC. It keeps the watches it is
// given, drives its outputs and waveforms, checks its password, and answers with the device's
// response codes. Thread-safe.
class SimulatedZTower {
public:
    struct Config {
        quint64 Serial = 0;  // 40 bits
        quint32 Password = 0;
    };

    explicit SimulatedZTower(const Config& config);

    quint64 Serial() const;
    ZTowerState State() const;
    void SetState(const ZTowerState& state);
    // The device clock's offset from the computer's local wall time, in seconds.
    void SetClockOffsetSeconds(qint64 seconds);
    // The reply to one whole request frame addressed to this device (empty: no answer).
    QByteArray Answer(const QByteArray& request);
    // Faults of the next replies: Silent, BadCheck, ExtraBytes, DelayMs, ChunkSize, ChunkGapMs;
    // WrongModelCode here means "answer with another serial number".
    void SetFault(const SimulatedFault& fault);
    SimulatedFault TakeFault();
    // Every request body the device accepted, by opcode (last one kept).
    QByteArray LastRequestBody(int opcode) const;
    std::array<ZTowerWaveform, 4> Waveforms() const;
    int RepliesSent() const;
    // The clock (wall time, no zone) of the last reply that carried one.
    QDateTime LastClockSent() const;

    // CRC-16/MODBUS, bit by bit.
    static quint16 Crc(const QByteArray& bytes);
    static QByteArray Frame(int opcode, quint64 serial, int responseCode, const QByteArray& body);

private:
    QByteArray Body(int opcode, const QByteArray& request, int& responseCode);
    QByteArray ClockBytes() const;

    mutable std::mutex mMutex;
    Config mConfig;
    ZTowerState mState;
    qint64 mClockOffset = 0;
    SimulatedFault mFault;
    std::map<int, QByteArray> mLastBodies;
    std::map<int, QByteArray> mWatches;  // by opcode * 256 + pin: the stored rule and action
    std::array<ZTowerWaveform, 4> mWaveforms{};
    int mReplies = 0;
    mutable QDateTime mLastClock;
};

}  // namespace lumo::simulator
