#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <mutex>

namespace lumo::simulator {

// The values one simulated meter reports, in the units a user reads them in. The simulator writes
// each into its frame field with the field's scale, so a value with more decimals than the field
// carries is sent rounded; Sent() gives back exactly what went out.
struct SimulatedReading {
    double KilowattHour = 0, ReverseKilowattHour = 0, ReactiveKilowattHour = 0;
    double KilowattHourT[4] = {0, 0, 0, 0};
    double ReverseKilowattHourT[4] = {0, 0, 0, 0};
    double KilowattHourL[3] = {0, 0, 0};
    double ReverseKilowattHourL[3] = {0, 0, 0};
    double ResettableKilowattHour = 0, ResettableReverseKilowattHour = 0;
    double Voltage[3] = {0, 0, 0};
    double Current[3] = {0, 0, 0};
    qint64 Power[3] = {0, 0, 0};
    qint64 TotalPower = 0;
    char CosSign[3] = {'L', 'L', 'L'};
    double Cos[3] = {0, 0, 0};
    qint64 ReactivePower[3] = {0, 0, 0};
    qint64 TotalReactivePower = 0;
    double Frequency = 0;
    double MaxDemand = 0;
    qint64 MaxDemandPeriod = 1;
    qint64 CTRatio = 0;
    qint64 PulseCount[3] = {0, 0, 0};  // whole pulses
    qint64 PulseRatio[3] = {0, 0, 0};
    qint64 PulseOutputRatio = 0;
    qint64 AutoResetMaxDemand = 0;
    qint64 DecimalPlaces = 1;  // v.4/v.5 kWh_Scale: 0, 1 or 2
    bool InputHigh[3] = {true, true, true};
    bool Forward[3] = {true, true, true};
    bool Output[2] = {false, false};
    QDateTime MeterClock;  // the meter's clock as it was sent (its own wall time, no zone)
};

// What goes wrong with a meter's next replies, on demand.
struct SimulatedFault {
    int Replies = 0;           // how many replies it applies to; -1 every reply
    int DelayMs = 0;           // wait before the reply
    int ChunkSize = 0;         // send the reply in pieces of this size ...
    int ChunkGapMs = 0;        // ... this far apart
    int ShortReply = -1;       // send only this many bytes, then nothing
    int ExtraBytes = 0;        // append this many bytes after the frame
    bool BadCheck = false;     // spoil the check byte(s)
    bool WrongModelCode = false;  // name another model (check still sound)
    bool NotStx = false;       // first byte ACK instead of STX (check still sound)
    bool WrongMessageType = false;  // v.4/v.5: "01" in reply A, "00" in reply B
    bool Silent = false;       // do not answer at all
    bool Nak = false;          // password and write frames: answer NAK (0x15) whatever they hold
    // Password and write frames, taken or refused as they would be: answered with these bytes
    // instead of ACK or NAK (a garbled answer, say "\x02ZZZ\x03") ...
    QByteArray Answer;
    // ... or with bytes without end, 1 KiB at a time, until the line goes or 128 KiB have gone.
    bool Endless = false;
    // Only replies to that request; 0 any reply. 'A' and 'B' the start frames' requests, 'P' the
    // password frame, 'W' a write, and the register reads: 'S' 0070, 'T' 0071, 'H' 00B0,
    // '1' 0011, '2' 0012.
    char OnlyRequest = 0;
    // zTower only: replies answered soundly before the fault applies, and a response code to
    // answer with instead (no body; -1: the device's own).
    int Skip = 0;
    int ResponseCode = -1;
};

// A meter's six months of energy as its registers hold them: raw 8-digit field values (the
// meter's kilowatt-hour digits, before its decimal scale), one month ago first, each month's
// total then tariffs 1 to 4.
struct SimulatedSixMonths {
    qint64 Forward[6][5] = {};
    qint64 Reverse[6][5] = {};
};

// One simulated meter of generation 2 (models 1 to 6, 9 and 10), 3, 4 or 5. Its reply frames
// follow the meters' own frame layouts: a 255-byte frame whose bytes 0 to 15 are STX, the two
// model-code bytes, the firmware byte and the 12-digit meter number. Thread-safe.
class SimulatedMeter {
public:
    struct Config {
        int Generation = 2;  // 2, 3, 4 or 5
        int Model = 1;       // v.2 model value: 1..6, 9 or 10; ignored for 3..5
        qint64 Number = 0;   // at most 12 digits
        qint64 Password = 0;  // at most 8 digits
    };

    explicit SimulatedMeter(const Config& config);

    Config Settings() const;
    // The readings the next replies report; the meter clock is taken at reply time.
    SimulatedReading Values() const;
    void SetValues(const SimulatedReading& values);
    // What the last reply carried (values as rounded by their fields, the clock sent).
    SimulatedReading Sent() const;
    QByteArray LastReply() const;
    // The same for the last reply to request 'A' (and the start frame of v.2/v.3) or 'B'.
    SimulatedReading SentTo(char request) const;
    QByteArray LastReplyTo(char request) const;
    void SetFault(const SimulatedFault& fault);
    SimulatedFault Fault() const;
    // Counters: replies sent, frames refused (NAK), writes accepted.
    int RepliesSent() const;
    int WritesAccepted() const;
    // The meter's clock offset from UTC in seconds (what its clock shows minus UTC).
    void SetClockOffsetSeconds(qint64 seconds);

    // The reply to a start frame: 'A' request A (and v.2/v.3 start), 'B' request B, spoiled as
    // `fault` says (WrongModelCode, BadCheck, NotStx, WrongMessageType).
    QByteArray BuildReply(char request, const SimulatedFault& fault = {});
    // Faults of the reply to `request` being sent now (counts one use).
    SimulatedFault TakeFault(char request);
    // A password frame's digits: right or wrong.
    bool CheckPassword(const QByteArray& digits) const;
    // A write to register `code` (two characters after "00") with its value field; false when
    // refused: a register the generation lacks or a value not of the register's width.
    bool ApplyWrite(const QByteArray& code, const QByteArray& value);
    // The reply to a read of register `code` ("70", "71", "B0", "11", "12"): 255 bytes, STX, the
    // register's fields, the generation's check; empty for a register the generation lacks.
    QByteArray BuildRegisterReply(const QByteArray& code, const SimulatedFault& fault = {});
    // The fault letter of a register read (see SimulatedFault::OnlyRequest); 0 for none.
    static char RequestOfRegister(const QByteArray& code);
    // The stored text of a written register: "70".."75" (a schedule, 48 digits), "80" (seasons,
    // 48), "B0" (holidays, 80), "C0" (weekend and holiday schedules, 4), "D2" (display, 80),
    // "60" (the clock last set, 14).
    QByteArray Register(const QByteArray& code) const;
    void SetRegister(const QByteArray& code, const QByteArray& value);
    SimulatedSixMonths SixMonths() const;
    void SetSixMonths(const SimulatedSixMonths& months);
    bool UsesCrc() const;

    // A full, sensible set of values for the meter's generation, predictable from its number.
    static SimulatedReading DefaultValues(int generation, qint64 number);

private:
    mutable std::mutex mMutex;
    Config mConfig;
    SimulatedReading mValues;
    SimulatedReading mSent;
    QByteArray mLastReply;
    SimulatedReading mSentTo[2];  // request A, request B
    QByteArray mLastReplyTo[2];
    SimulatedFault mFault;
    int mReplies = 0;
    int mWrites = 0;
    qint64 mClockOffset = 0;
    std::map<QByteArray, QByteArray> mRegisters;
    SimulatedSixMonths mSixMonths;
};

// The simulator's own checks, written from the meters' frame layouts.
namespace SimulatorChecks {
// CRC-16 (reflected polynomial 0xA001, start 0xFFFF) over the bytes with bit 7 cleared, bit by bit.
quint16 Crc16(const QByteArray& bytes);
// The sum of the bytes modulo 128.
quint8 Sum7(const QByteArray& bytes);
}  // namespace SimulatorChecks

}  // namespace lumo::simulator
