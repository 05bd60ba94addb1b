#include "simulator/SimulatedZTower.h"

namespace lumo::simulator {

namespace {

QByteArray BigEndian(quint64 value, int width)
{
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<char>(value & 0xFF);
    return out;
}

quint64 ReadBigEndian(const QByteArray& bytes, int at, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

quint8 Bits(const std::array<quint8, 4>& levels)
{
    quint8 map = 0;
    for (int i = 0; i < 4; ++i)
        if (levels[static_cast<size_t>(i)])
            map = static_cast<quint8>(map | (1 << i));
    return map;
}

// Response codes the device gives.
constexpr int kOk = 0, kBadCrc = 129, kUnknownCommand = 130, kBadLength = 131, kBadPassword = 132,
              kBadParameter = 133, kNoWatch = 145, kNoWaveform = 146, kDoutBusy = 147;

// Request body lengths of the opcodes the device knows (-1: none demanded).
int RequestLength(int opcode)
{
    switch (opcode) {
    case 2: case 8: case 9: case 17: case 22: case 32: case 51: return 0;
    case 3: return 8;
    case 4: return 9;
    case 5: return 5;
    case 21: return 3;
    case 23: return 7;
    case 18: return 28;
    case 19: case 33: case 34: case 37: case 39: case 41: case 49: case 53: return 1;
    case 35: return 5;
    case 36: return 30;
    case 38: return 25;
    case 40: return 29;
    case 48: return 7;
    case 50: return 6;
    case 52: return 16;
    default: return -2;
    }
}

bool CarriesPassword(int opcode)
{
    switch (opcode) {
    case 3: case 4: case 5: case 18: case 35: case 36: case 38: case 40: case 48: case 50: case 52: return true;
    default: return false;
    }
}

}  // namespace

SimulatedZTower::SimulatedZTower(const Config& config) : mConfig(config)
{
    mState.Analog = {4095, 2048, 1024, 0, 100, 200, 300, 400};
    mState.DinLevel = {1, 0, 1, 0};
    mState.DinCurrentLevelMSec = {1500, 0, 0, 0};
    mState.DinPreviousHiMs = {250, 0, 0, 0};
    mState.DinPreviousLoMs = {750, 0, 0, 0};
    mState.DinResettableCount = {0, 42, 0, 0};
    mState.DinLifetimeCount = {0, 1000, 0, 0x8000000000000001ull};
    mState.DinTotalHiSec = {3600, 0, 0, 0};
    mState.DinTotalLoSec = {0, 0, 0, 86400};
    mState.DoutLevel = {0, 1, 0, 1};
}

quint64 SimulatedZTower::Serial() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mConfig.Serial;
}

ZTowerState SimulatedZTower::State() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mState;
}

void SimulatedZTower::SetState(const ZTowerState& state)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mState = state;
}

void SimulatedZTower::SetClockOffsetSeconds(qint64 seconds)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mClockOffset = seconds;
}

void SimulatedZTower::SetFault(const SimulatedFault& fault)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mFault = fault;
}

SimulatedFault SimulatedZTower::TakeFault()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mFault.Replies == 0)
        return {};
    if (mFault.Skip > 0) {
        --mFault.Skip;
        return {};
    }
    const SimulatedFault fault = mFault;
    if (mFault.Replies > 0)
        --mFault.Replies;
    return fault;
}

QByteArray SimulatedZTower::LastRequestBody(int opcode) const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLastBodies.find(opcode);
    return found == mLastBodies.end() ? QByteArray() : found->second;
}

std::array<ZTowerWaveform, 4> SimulatedZTower::Waveforms() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mWaveforms;
}

int SimulatedZTower::RepliesSent() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mReplies;
}

quint16 SimulatedZTower::Crc(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

QByteArray SimulatedZTower::Frame(int opcode, quint64 serial, int responseCode, const QByteArray& body)
{
    QByteArray frame = QByteArray(1, static_cast<char>(opcode)) + BigEndian(serial, 5) +
                       static_cast<char>(responseCode) + static_cast<char>(body.size()) + body;
    const quint16 crc = Crc(frame);
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

QDateTime SimulatedZTower::LastClockSent() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mLastClock;
}

QByteArray SimulatedZTower::ClockBytes() const
{
    const QDateTime now = QDateTime::currentDateTime().addSecs(mClockOffset);
    mLastClock = now;
    const QDate d = now.date();
    const QTime t = now.time();
    QByteArray out;
    out += static_cast<char>(t.second());
    out += static_cast<char>(t.minute());
    out += static_cast<char>(t.hour());
    out += static_cast<char>(d.day());
    out += static_cast<char>(d.month());
    out += BigEndian(static_cast<quint64>(d.year()), 2);
    return out;
}

QByteArray SimulatedZTower::Answer(const QByteArray& request)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const int opcode = static_cast<quint8>(request[6]);
    const int n = static_cast<quint8>(request[7]);
    int responseCode = kOk;
    QByteArray body;
    const quint16 crc = Crc(request.left(8 + n));
    if (static_cast<quint8>(request[8 + n]) != (crc & 0xFF) || static_cast<quint8>(request[9 + n]) != (crc >> 8)) {
        responseCode = kBadCrc;
    } else {
        const int wanted = RequestLength(opcode);
        const QByteArray requestBody = request.mid(8, n);
        if (wanted == -2)
            responseCode = kUnknownCommand;
        else if (wanted != n)
            responseCode = kBadLength;
        else if (CarriesPassword(opcode) && ReadBigEndian(requestBody, 0, 4) != mConfig.Password)
            responseCode = kBadPassword;
        else
            body = Body(opcode, requestBody, responseCode);
        if (responseCode == kOk || responseCode == 1)
            mLastBodies[opcode] = requestBody;
    }
    ++mReplies;
    // Refusals carry no body, except a busy output's, which still tells the outputs' levels.
    const bool keepsBody = responseCode < 128 || responseCode == kDoutBusy;
    return Frame(opcode, mConfig.Serial, responseCode, keepsBody ? body : QByteArray());
}

QByteArray SimulatedZTower::Body(int opcode, const QByteArray& in, int& responseCode)
{
    ZTowerState& s = mState;
    QByteArray out;
    auto pin = [&](int at, int count) -> int {
        const int value = static_cast<quint8>(in[at]);
        if (value >= count)
            responseCode = kBadParameter;
        return value;
    };
    switch (opcode) {
    case 2:  // Get Status
        out = BigEndian(s.DeviceInfo, 2) + BigEndian(s.Firmware, 2) + BigEndian(s.LifetimeMSec, 8) +
              QByteArray("zTower-SIM-CHIP\x01", 16) + BigEndian(0x1234, 2) + ClockBytes();
        break;
    case 3:  // Set Password
        mConfig.Password = static_cast<quint32>(ReadBigEndian(in, 4, 4));
        break;
    case 4:  // Set Serial Number
        mConfig.Serial = ReadBigEndian(in, 4, 5);
        break;
    case 5: {  // Set UART
        const int code = static_cast<quint8>(in[4]);
        if (code > 5) {
            responseCode = kBadParameter;
            break;
        }
        s.BaudRateCode = static_cast<quint8>(code);
        out = QByteArray(1, static_cast<char>(s.UartReplyCode >= 0 ? s.UartReplyCode : code));
        break;
    }
    case 8: {  // Read A
        out = BigEndian(s.DeviceInfo, 2) + BigEndian(s.Firmware, 2) + ClockBytes() + BigEndian(s.LifetimeMSec, 8);
        out += static_cast<char>(8);
        for (quint16 v : s.Analog)
            out += BigEndian(v, 2);
        for (int i = 0; i < 8; ++i)
            out += static_cast<char>(mWatches.count(18 * 256 + i) ? 1 : 0);
        out += static_cast<char>(4);
        out += static_cast<char>(Bits(s.DinLevel));
        for (int kind : {36, 38, 40})
            for (int i = 0; i < 4; ++i)
                out += static_cast<char>(mWatches.count(kind * 256 + i) ? 1 : 0);
        out += static_cast<char>(4);
        out += static_cast<char>(Bits(s.DoutLevel));
        for (const ZTowerWaveform& wave : mWaveforms)
            out += static_cast<char>(wave.OwnerID);
        break;
    }
    case 9: {  // Read B
        out = BigEndian(s.Firmware, 2) + ClockBytes() + BigEndian(s.LifetimeMSec, 8);
        out += static_cast<char>(4);
        out += static_cast<char>(Bits(s.DinLevel));
        for (const auto* list : {&s.DinCurrentLevelMSec, &s.DinPreviousHiMs, &s.DinPreviousLoMs, &s.DinResettableCount,
                                 &s.DinLifetimeCount, &s.DinTotalHiSec, &s.DinTotalLoSec})
            for (quint64 v : *list)
                out += BigEndian(v, 8);
        out += static_cast<char>(4);
        out += static_cast<char>(Bits(s.DoutLevel));
        break;
    }
    case 17:  // AI Get Values
        for (quint16 v : s.Analog)
            out += BigEndian(v, 2);
        break;
    case 18:  // AI Set Level Watch
        mWatches[18 * 256 + pin(4, 8)] = in.mid(5);
        break;
    case 19: {  // AI Get Level Watch
        const int p = pin(0, 8);
        if (responseCode != kOk)
            break;
        const auto found = mWatches.find(18 * 256 + p);
        if (found == mWatches.end()) {
            responseCode = kNoWatch;
            break;
        }
        out = BigEndian(s.Analog[static_cast<size_t>(p)], 2) + found->second + BigEndian(0, 2);
        break;
    }
    case 21:  // Date/Time Adjust
        if (in[0] == 1) {
            s.TrimPeriod = static_cast<quint8>(in[1]);
            s.TrimAmount = static_cast<qint8>(in[2]);
        }
        out = QByteArray(1, static_cast<char>(s.TrimPeriod)) + static_cast<char>(s.TrimAmount);
        break;
    case 22:  // Get Date/Time
        out = ClockBytes();
        break;
    case 23: {  // Set Date/Time
        const QDateTime sent(QDate(static_cast<int>(ReadBigEndian(in, 5, 2)), static_cast<quint8>(in[4]),
                                   static_cast<quint8>(in[3])),
                             QTime(static_cast<quint8>(in[2]), static_cast<quint8>(in[1]), static_cast<quint8>(in[0])));
        if (!sent.isValid())
            responseCode = kBadParameter;
        else
            mClockOffset = QDateTime::currentDateTime().secsTo(sent);
        break;
    }
    case 32:  // DI Get Levels
        out = QByteArray(1, static_cast<char>(Bits(s.DinLevel)));
        break;
    case 33: {  // DI Get Pulse Info
        const size_t p = static_cast<size_t>(pin(0, 4));
        if (responseCode != kOk)
            break;
        out = QByteArray(1, static_cast<char>(s.DinLevel[p])) + BigEndian(s.DinCurrentLevelMSec[p], 8) +
              BigEndian(s.DinPreviousHiMs[p], 8) + BigEndian(s.DinPreviousLoMs[p], 8) +
              BigEndian(s.DinTotalHiSec[p], 8) + BigEndian(s.DinTotalLoSec[p], 8) + BigEndian(s.DinResettableCount[p], 8);
        break;
    }
    case 34: {  // DI Get Counts
        const size_t p = static_cast<size_t>(pin(0, 4));
        if (responseCode != kOk)
            break;
        out = QByteArray(1, static_cast<char>(s.DinLevel[p])) + BigEndian(s.DinLifetimeCount[p], 8) +
              BigEndian(s.DinResettableCount[p], 8);
        break;
    }
    case 35: {  // DI Zero Resettable Count
        const size_t p = static_cast<size_t>(pin(4, 4));
        if (responseCode == kOk)
            s.DinResettableCount[p] = 0;
        break;
    }
    case 36: case 38: case 40:  // DI Set Count / Level / Rate Watch
        mWatches[opcode * 256 + pin(4, 4)] = in.mid(5);
        break;
    case 37: case 39: case 41: {  // DI Get Count / Level / Rate Watch
        const int p = pin(0, 4);
        if (responseCode != kOk)
            break;
        const auto found = mWatches.find((opcode - 1) * 256 + p);
        if (found == mWatches.end()) {
            responseCode = kNoWatch;
            break;
        }
        const QByteArray& rule = found->second;
        const quint8 level = s.DinLevel[static_cast<size_t>(p)];
        if (opcode == 37)  // increment, reload, action, current level, hits
            out = rule.left(10) + rule.mid(10, 15) + static_cast<char>(level) + BigEndian(0, 2);
        else if (opcode == 39)  // current level, rule, action, hits
            out = QByteArray(1, static_cast<char>(level)) + rule + BigEndian(0, 2);
        else  // rule, action, max hits, min hits, hits
            out = rule + QByteArray(2, '\0') + BigEndian(0, 2);
        break;
    }
    case 48: {  // DO Set Level
        const size_t p = static_cast<size_t>(pin(4, 4));
        if (responseCode != kOk)
            break;
        if (!in[6] && mWaveforms[p].Active) {  // a running waveform owns the output
            responseCode = kDoutBusy;
            out = QByteArray(1, '\0') + static_cast<char>(Bits(s.DoutLevel));
            break;
        }
        s.DoutLevel[p] = in[5] ? 1 : 0;
        quint8 cleared = 0;
        if (in[6]) {
            cleared = mWaveforms[p].OwnerID;
            mWaveforms[p] = {};
        }
        out = QByteArray(1, static_cast<char>(cleared)) + static_cast<char>(Bits(s.DoutLevel));
        break;
    }
    case 49: {  // DO Get Level
        const size_t p = static_cast<size_t>(pin(0, 4));
        if (responseCode == kOk)
            out = QByteArray(1, static_cast<char>(s.DoutLevel[p]));
        break;
    }
    case 50: {  // DO Set Levels
        const quint8 select = static_cast<quint8>(in[4]), levels = static_cast<quint8>(in[5]);
        for (int i = 0; i < 4; ++i)
            if (select & (1 << i))
                s.DoutLevel[static_cast<size_t>(i)] = (levels >> i) & 1;
        out = QByteArray(1, static_cast<char>(Bits(s.DoutLevel)));
        break;
    }
    case 51:  // DO Get Levels
        out = QByteArray(1, static_cast<char>(Bits(s.DoutLevel)));
        break;
    case 52: {  // DO Set Waveform
        const size_t p = static_cast<size_t>(pin(4, 4));
        if (responseCode != kOk)
            break;
        ZTowerWaveform& wave = mWaveforms[p];
        wave.OwnerID = static_cast<quint8>(16 + p);
        wave.HiSec = static_cast<quint32>(ReadBigEndian(in, 5, 4));
        wave.LoSec = static_cast<quint32>(ReadBigEndian(in, 9, 4));
        wave.WaveCycles = static_cast<quint16>(ReadBigEndian(in, 13, 2));
        wave.FinalLevel = static_cast<quint8>(in[15]);
        wave.Active = true;
        s.DoutLevel[p] = 1;
        break;
    }
    case 53: {  // DO Get Waveform
        const size_t p = static_cast<size_t>(pin(0, 4));
        if (responseCode != kOk)
            break;
        const ZTowerWaveform& wave = mWaveforms[p];
        if (!wave.Active && wave.OwnerID == 0) {
            responseCode = kNoWaveform;
            break;
        }
        out = QByteArray(1, static_cast<char>(wave.OwnerID)) + BigEndian(wave.HiSec, 4) + BigEndian(wave.LoSec, 4) +
              BigEndian(wave.WaveCycles, 2) + static_cast<char>(wave.FinalLevel) +
              static_cast<char>(wave.Active ? 1 : 0) + BigEndian(0, 2);
        break;
    }
    default:
        responseCode = kUnknownCommand;
        break;
    }
    return out;
}

}  // namespace lumo::simulator
