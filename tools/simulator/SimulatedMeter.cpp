#include "simulator/SimulatedMeter.h"

#include <QTimeZone>

#include <cmath>
#include <map>

namespace lumo::simulator {

namespace SimulatorChecks {

quint16 Crc16(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<quint8>(c) & 0x7F;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

quint8 Sum7(const QByteArray& bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<quint8>(c);
    return static_cast<quint8>(sum % 128);
}

}  // namespace SimulatorChecks

namespace {

// A field of `width` ASCII digits holding round(value / scale); the value as it reads back.
double Put(QByteArray& frame, int offset, int width, double value, double scale)
{
    qint64 units = std::llround(value / scale);
    if (units < 0)
        units = 0;
    QByteArray digits = QByteArray::number(units);
    if (digits.size() > width)
        digits = QByteArray(width, '9');
    digits = QByteArray(width - digits.size(), '0') + digits;
    frame.replace(offset, width, digits);
    return static_cast<double>(digits.toLongLong()) * scale;
}

qint64 PutInt(QByteArray& frame, int offset, int width, qint64 value)
{
    return static_cast<qint64>(Put(frame, offset, width, static_cast<double>(value), 1.0));
}

void PutClock(QByteArray& frame, int offset, const QDateTime& clock)
{
    const QDate d = clock.date();
    const QTime t = clock.time();
    const int weekDay = d.dayOfWeek() % 7 + 1;  // Sunday 1 .. Saturday 7
    const QByteArray text = QStringLiteral("%1%2%3%4%5%6%7")
                                .arg(d.year() % 100, 2, 10, QLatin1Char('0'))
                                .arg(d.month(), 2, 10, QLatin1Char('0'))
                                .arg(d.day(), 2, 10, QLatin1Char('0'))
                                .arg(weekDay, 2, 10, QLatin1Char('0'))
                                .arg(t.hour(), 2, 10, QLatin1Char('0'))
                                .arg(t.minute(), 2, 10, QLatin1Char('0'))
                                .arg(t.second(), 2, 10, QLatin1Char('0'))
                                .toLatin1();
    frame.replace(offset, 14, text);
}

double EnergyScale(qint64 decimalPlaces)
{
    return decimalPlaces == 0 ? 1.0 : decimalPlaces == 1 ? 0.1 : 0.01;
}

}  // namespace

SimulatedMeter::SimulatedMeter(const Config& config)
    : mConfig(config), mValues(DefaultValues(config.Generation, config.Number))
{
    for (int m = 0; m < 6; ++m) {
        for (int field = 0; field < 5; ++field) {
            mSixMonths.Forward[m][field] = 1000000 + 10000 * m + 100 * field + config.Number % 100;
            mSixMonths.Reverse[m][field] = 2000 + 100 * m + 10 * field;
        }
    }
}

SimulatedReading SimulatedMeter::DefaultValues(int generation, qint64 number)
{
    SimulatedReading r;
    const double base = static_cast<double>(number % 1000);
    r.KilowattHour = 1234.56 + base;
    r.ReverseKilowattHour = 12.34;
    r.ReactiveKilowattHour = 321.09;
    for (int i = 0; i < 4; ++i) {
        r.KilowattHourT[i] = 100.25 * (i + 1);
        r.ReverseKilowattHourT[i] = 1.5 * (i + 1);
    }
    for (int i = 0; i < 3; ++i) {
        r.KilowattHourL[i] = 400.5 + i;
        r.ReverseKilowattHourL[i] = 4.1 + i;
        r.Voltage[i] = 230.1 + i;
        r.Current[i] = 12.5 + i;
        r.Power[i] = 1500 + 10 * i;
        r.Cos[i] = 0.95 - 0.01 * i;
        r.CosSign[i] = i == 1 ? 'C' : 'L';
        r.ReactivePower[i] = 1234 + i;
        r.PulseCount[i] = 42 + i;
        r.PulseRatio[i] = 1000 + i;
    }
    r.TotalPower = r.Power[0] + r.Power[1] + r.Power[2];
    r.TotalReactivePower = r.ReactivePower[0] + r.ReactivePower[1] + r.ReactivePower[2];
    r.ResettableKilowattHour = 55.5;
    r.ResettableReverseKilowattHour = 5.5;
    r.Frequency = 59.98;
    r.MaxDemand = 1234.5;
    r.MaxDemandPeriod = 2;
    r.CTRatio = 200;
    r.PulseOutputRatio = 800;
    r.AutoResetMaxDemand = 1;
    r.DecimalPlaces = generation >= 4 ? 1 : 0;
    r.InputHigh[1] = false;
    r.Forward[2] = false;
    r.Output[0] = true;
    return r;
}

SimulatedMeter::Config SimulatedMeter::Settings() const
{
    std::lock_guard lock(mMutex);
    return mConfig;
}

SimulatedReading SimulatedMeter::Values() const
{
    std::lock_guard lock(mMutex);
    return mValues;
}

void SimulatedMeter::SetValues(const SimulatedReading& values)
{
    std::lock_guard lock(mMutex);
    mValues = values;
}

SimulatedReading SimulatedMeter::Sent() const
{
    std::lock_guard lock(mMutex);
    return mSent;
}

QByteArray SimulatedMeter::LastReply() const
{
    std::lock_guard lock(mMutex);
    return mLastReply;
}

SimulatedReading SimulatedMeter::SentTo(char request) const
{
    std::lock_guard lock(mMutex);
    return mSentTo[request == 'B' ? 1 : 0];
}

QByteArray SimulatedMeter::LastReplyTo(char request) const
{
    std::lock_guard lock(mMutex);
    return mLastReplyTo[request == 'B' ? 1 : 0];
}

void SimulatedMeter::SetFault(const SimulatedFault& fault)
{
    std::lock_guard lock(mMutex);
    mFault = fault;
}

SimulatedFault SimulatedMeter::Fault() const
{
    std::lock_guard lock(mMutex);
    return mFault;
}

int SimulatedMeter::RepliesSent() const
{
    std::lock_guard lock(mMutex);
    return mReplies;
}

int SimulatedMeter::WritesAccepted() const
{
    std::lock_guard lock(mMutex);
    return mWrites;
}

void SimulatedMeter::SetClockOffsetSeconds(qint64 seconds)
{
    std::lock_guard lock(mMutex);
    mClockOffset = seconds;
}

bool SimulatedMeter::UsesCrc() const
{
    std::lock_guard lock(mMutex);
    return mConfig.Generation >= 3;
}

SimulatedFault SimulatedMeter::TakeFault(char request)
{
    std::lock_guard lock(mMutex);
    if (mFault.Replies == 0 || (mFault.OnlyRequest != 0 && mFault.OnlyRequest != request))
        return {};
    SimulatedFault fault = mFault;
    if (mFault.Replies > 0)
        --mFault.Replies;
    return fault;
}

bool SimulatedMeter::CheckPassword(const QByteArray& digits) const
{
    std::lock_guard lock(mMutex);
    return digits.size() == 8 && digits.toLongLong() == mConfig.Password;
}

namespace {

bool AllDigits(const QByteArray& text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The width of a register's value field in a write (-1 any length of at least one digit), or
// -2 when the generation has no such register.
int WriteWidth(const QByteArray& code, int generation)
{
    static const std::map<QByteArray, int> common = {
        {"10", 12}, {"20", 8}, {"40", 6}, {"50", -1}, {"60", 14}, {"70", 48}, {"71", 48}, {"72", 48},
        {"73", 48}, {"74", 48}, {"75", 48}, {"80", 48}, {"A0", 4}, {"A1", 4}, {"A2", 4},
    };
    if (const auto it = common.find(code); it != common.end())
        return it->second;
    if (code == "90")
        return generation == 2 ? 4 : -2;
    if (code == "D0" || code == "C0")
        return generation >= 3 ? 4 : -2;
    if (code == "B0")
        return generation >= 3 ? 80 : -2;
    if (code == "D2")
        return generation >= 4 ? 80 : -2;
    if (code == "D3")
        return generation >= 4 ? 0 : -2;
    if (code == "D4")
        return generation >= 4 ? 4 : -2;
    if (code == "D5")
        return generation >= 4 ? 1 : -2;
    if (code == "81" || code == "82")
        return generation >= 4 ? 5 : -2;
    return -2;
}

QByteArray ScheduleText(int schedule)
{
    // Four periods HHMMRR, different for every schedule, then the unused half of the block.
    QByteArray text;
    for (int period = 0; period < 4; ++period)
        text += QStringLiteral("%1%2%3")
                    .arg((period * 6 + schedule) % 24, 2, 10, QLatin1Char('0'))
                    .arg((schedule * 10 + period * 5) % 60, 2, 10, QLatin1Char('0'))
                    .arg(period + 1, 2, 10, QLatin1Char('0'))
                    .toLatin1();
    return text + QByteArray(24, '0');
}

}  // namespace

bool SimulatedMeter::ApplyWrite(const QByteArray& code, const QByteArray& value)
{
    std::lock_guard lock(mMutex);
    const int width = WriteWidth(code, mConfig.Generation);
    if (width == -2 || !AllDigits(value))
        return false;
    if ((width >= 0 && value.size() != width) || (width == -1 && value.isEmpty()))
        return false;
    const qint64 number = value.size() <= 18 ? value.toLongLong() : 0;
    if (code == "10")
        mConfig.Number = number;
    else if (code == "20")
        mConfig.Password = number;
    else if (code == "40") {
        if (value != "000000")
            return false;
        mValues.MaxDemand = 0;
    } else if (code == "50")
        mValues.MaxDemandPeriod = number;
    else if (code == "60") {
        const QDate date(2000 + value.mid(0, 2).toInt(), value.mid(2, 2).toInt(), value.mid(4, 2).toInt());
        const QTime time(value.mid(8, 2).toInt(), value.mid(10, 2).toInt(), value.mid(12, 2).toInt());
        if (!date.isValid() || !time.isValid())
            return false;
        // The meter's clock now shows the time written.
        mClockOffset = QDateTime::currentDateTimeUtc().secsTo(QDateTime(date, time, Qt::UTC));
    } else if (code == "90" || code == "D0")
        mValues.CTRatio = number;
    else if (code == "A0" || code == "A1" || code == "A2")
        mValues.PulseRatio[code[1] - '0'] = number;
    else if (code == "D4")
        mValues.PulseOutputRatio = number;
    else if (code == "D3")
        mValues.ResettableKilowattHour = mValues.ResettableReverseKilowattHour = 0;
    else if (code == "D5") {
        if (number > 4)
            return false;
        mValues.AutoResetMaxDemand = number;
    } else if (code == "81" || code == "82")
        mValues.Output[code[1] - '1'] = value[0] == '1';
    mRegisters[code] = value;
    ++mWrites;
    return true;
}

QByteArray SimulatedMeter::Register(const QByteArray& code) const
{
    std::lock_guard lock(mMutex);
    const auto it = mRegisters.find(code);
    if (it != mRegisters.end())
        return it->second;
    if (code.size() == 2 && code[0] == '7' && code[1] >= '0' && code[1] <= '5')
        return ScheduleText(code[1] - '0' + 1);
    if (code == "80")
        return "010101" "040102" "070203" "100304" + QByteArray(24, '0');
    if (code == "B0")
        return "0101" "0704" "1225" "1111" + QByteArray(64, '0');
    if (code == "C0")
        return "0506";
    return {};
}

void SimulatedMeter::SetRegister(const QByteArray& code, const QByteArray& value)
{
    std::lock_guard lock(mMutex);
    mRegisters[code] = value;
}

SimulatedSixMonths SimulatedMeter::SixMonths() const
{
    std::lock_guard lock(mMutex);
    return mSixMonths;
}

void SimulatedMeter::SetSixMonths(const SimulatedSixMonths& months)
{
    std::lock_guard lock(mMutex);
    mSixMonths = months;
}

char SimulatedMeter::RequestOfRegister(const QByteArray& code)
{
    if (code == "70")
        return 'S';
    if (code == "71")
        return 'T';
    if (code == "B0")
        return 'H';
    if (code == "11")
        return '1';
    if (code == "12")
        return '2';
    return 0;
}

QByteArray SimulatedMeter::BuildRegisterReply(const QByteArray& code, const SimulatedFault& fault)
{
    const int generation = Settings().Generation;
    if (RequestOfRegister(code) == 0 || (code == "B0" && generation < 3))
        return {};
    QByteArray f(255, '0');
    f[0] = '\x02';
    f.replace(1, 5, "00" + code + "(");
    if (code == "70") {
        for (int i = 0; i < 4; ++i)
            f.replace(6 + 48 * i, 48, Register("7" + QByteArray::number(i)));
        f.replace(198, 24, Register("80").left(24));
    } else if (code == "71") {
        f.replace(6, 48, Register("74"));
        f.replace(54, 48, Register("75"));
    } else if (code == "B0") {
        f.replace(6, 80, Register("B0"));
        f.replace(86, 4, Register("C0"));
    } else {
        const SimulatedSixMonths months = SixMonths();
        for (int m = 0; m < 6; ++m)
            for (int field = 0; field < 5; ++field)
                PutInt(f, 6 + 40 * m + 8 * field, 8, code == "11" ? months.Forward[m][field] : months.Reverse[m][field]);
    }
    if (generation == 2) {
        f[254] = static_cast<char>(SimulatorChecks::Sum7(f.mid(1, 253)));
        if (fault.Replies != 0 && fault.BadCheck)
            f[254] = static_cast<char>((static_cast<quint8>(f[254]) + 1) % 128);
    } else {
        const quint16 crc = SimulatorChecks::Crc16(f.mid(1, 252));
        f[253] = static_cast<char>(crc & 0x7F);
        f[254] = static_cast<char>((crc >> 8) & 0x7F);
        if (fault.Replies != 0 && fault.BadCheck)
            f[253] = static_cast<char>((static_cast<quint8>(f[253]) + 1) % 128);
    }
    if (fault.Replies != 0 && fault.NotStx)
        f[0] = '\x06';
    std::lock_guard lock(mMutex);
    mLastReply = f;
    ++mReplies;
    return f;
}

QByteArray SimulatedMeter::BuildReply(char request, const SimulatedFault& fault)
{
    std::lock_guard lock(mMutex);
    const int generation = mConfig.Generation;
    const SimulatedReading& v = mValues;
    SimulatedReading s = v;  // what is sent, as the fields carry it
    s.MeterClock = QDateTime::currentDateTimeUtc().addSecs(mClockOffset);
    s.MeterClock.setTime(QTime(s.MeterClock.time().hour(), s.MeterClock.time().minute(),
                               s.MeterClock.time().second()));

    QByteArray f(255, '0');
    f[0] = '\x02';
    // Model code and firmware.
    quint8 code1 = 0x10, code2 = 0x11, firmware = 0x15;
    switch (generation) {
    case 2:
        code2 = mConfig.Model == 9 ? 0x20 : mConfig.Model == 10 ? 0x21 : static_cast<quint8>(0x10 + mConfig.Model);
        break;
    case 3:
        code2 = 0x17;  // with a firmware other than 0x11: the v.3 model
        break;
    case 4:
        code2 = 0x24;
        break;
    default:
        code2 = 0x25;
        break;
    }
    if (fault.Replies != 0 && fault.WrongModelCode)
        code2 = (generation == 2 && mConfig.Model == 1) ? 0x12 : 0x11;
    f[1] = static_cast<char>(code1);
    f[2] = static_cast<char>(code2);
    f[3] = static_cast<char>(firmware);
    PutInt(f, 4, 12, mConfig.Number);

    if (generation == 2) {
        s.KilowattHour = Put(f, 16, 8, v.KilowattHour, 0.01);
        for (int i = 0; i < 4; ++i)
            s.KilowattHourT[i] = Put(f, 24 + 8 * i, 8, v.KilowattHourT[i], 0.01);
        s.ReverseKilowattHour = Put(f, 56, 8, v.ReverseKilowattHour, 0.01);
        for (int i = 0; i < 4; ++i)
            s.ReverseKilowattHourT[i] = Put(f, 64 + 8 * i, 8, v.ReverseKilowattHourT[i], 0.01);
        for (int i = 0; i < 3; ++i) {
            s.Voltage[i] = Put(f, 96 + 4 * i, 4, v.Voltage[i], 0.1);
            s.Current[i] = Put(f, 108 + 4 * i, 4, v.Current[i], 0.1);
        }
        if (mConfig.Model == 10) {
            for (int i = 0; i < 3; ++i)
                s.Power[i] = PutInt(f, 120 + 6 * i, 6, v.Power[i]);
            s.TotalPower = PutInt(f, 138, 6, v.TotalPower);
        } else {
            s.TotalPower = PutInt(f, 120, 6, v.TotalPower);
            for (int i = 0; i < 3; ++i)
                s.Power[i] = PutInt(f, 126 + 6 * i, 6, v.Power[i]);
        }
        for (int i = 0; i < 3; ++i) {
            f[144 + 4 * i] = v.CosSign[i];
            s.Cos[i] = Put(f, 145 + 4 * i, 3, v.Cos[i], 0.01);
        }
        s.MaxDemand = Put(f, 156, 6, v.MaxDemand, 0.1);
        s.MaxDemandPeriod = PutInt(f, 162, 1, v.MaxDemandPeriod);
        PutClock(f, 163, s.MeterClock);
        s.CTRatio = PutInt(f, 177, 4, v.CTRatio);
        for (int i = 0; i < 3; ++i) {
            s.PulseCount[i] = std::llround(Put(f, 181 + 8 * i, 8, static_cast<double>(v.PulseCount[i]), 0.01));
            s.PulseRatio[i] = PutInt(f, 205 + 4 * i, 4, v.PulseRatio[i]);
        }
        f[254] = static_cast<char>(SimulatorChecks::Sum7(f.mid(1, 253)));
        if (fault.Replies != 0 && fault.BadCheck)
            f[254] = static_cast<char>((static_cast<quint8>(f[254]) + 1) % 128);
    } else if (generation == 3) {
        s.KilowattHour = Put(f, 16, 8, v.KilowattHour, 0.1);
        for (int i = 0; i < 4; ++i)
            s.KilowattHourT[i] = Put(f, 24 + 8 * i, 8, v.KilowattHourT[i], 0.1);
        s.ReverseKilowattHour = Put(f, 56, 8, v.ReverseKilowattHour, 0.1);
        for (int i = 0; i < 4; ++i)
            s.ReverseKilowattHourT[i] = Put(f, 64 + 8 * i, 8, v.ReverseKilowattHourT[i], 0.1);
        for (int i = 0; i < 3; ++i) {
            s.Voltage[i] = Put(f, 96 + 4 * i, 4, v.Voltage[i], 0.1);
            s.Current[i] = Put(f, 108 + 5 * i, 5, v.Current[i], 0.1);
            s.Power[i] = PutInt(f, 123 + 7 * i, 7, v.Power[i]);
        }
        s.TotalPower = PutInt(f, 144, 7, v.TotalPower);
        for (int i = 0; i < 3; ++i) {
            f[151 + 4 * i] = v.CosSign[i];
            s.Cos[i] = Put(f, 152 + 4 * i, 3, v.Cos[i], 0.01);
        }
        s.MaxDemand = Put(f, 163, 8, v.MaxDemand, 0.1);
        s.MaxDemandPeriod = PutInt(f, 171, 1, v.MaxDemandPeriod);
        PutClock(f, 172, s.MeterClock);
        s.CTRatio = PutInt(f, 186, 4, v.CTRatio);
        for (int i = 0; i < 3; ++i) {
            s.PulseCount[i] = PutInt(f, 190 + 8 * i, 8, v.PulseCount[i]);
            s.PulseRatio[i] = PutInt(f, 214 + 4 * i, 4, v.PulseRatio[i]);
        }
    } else if (request != 'B') {
        const double e = EnergyScale(v.DecimalPlaces);
        s.KilowattHour = Put(f, 16, 8, v.KilowattHour, e);
        s.ReactiveKilowattHour = Put(f, 24, 8, v.ReactiveKilowattHour, e);
        s.ReverseKilowattHour = Put(f, 32, 8, v.ReverseKilowattHour, e);
        for (int i = 0; i < 3; ++i) {
            s.KilowattHourL[i] = Put(f, 40 + 8 * i, 8, v.KilowattHourL[i], e);
            s.ReverseKilowattHourL[i] = Put(f, 64 + 8 * i, 8, v.ReverseKilowattHourL[i], e);
        }
        s.ResettableKilowattHour = Put(f, 88, 8, v.ResettableKilowattHour, e);
        s.ResettableReverseKilowattHour = Put(f, 96, 8, v.ResettableReverseKilowattHour, e);
        for (int i = 0; i < 3; ++i) {
            s.Voltage[i] = Put(f, 104 + 4 * i, 4, v.Voltage[i], 0.1);
            s.Current[i] = Put(f, 116 + 5 * i, 5, v.Current[i], 0.1);
            s.Power[i] = PutInt(f, 131 + 7 * i, 7, v.Power[i]);
        }
        s.TotalPower = PutInt(f, 152, 7, v.TotalPower);
        for (int i = 0; i < 3; ++i) {
            f[159 + 4 * i] = v.CosSign[i];
            s.Cos[i] = Put(f, 160 + 4 * i, 3, v.Cos[i], 0.01);
            s.ReactivePower[i] = PutInt(f, 171 + 7 * i, 7, v.ReactivePower[i]);
        }
        s.TotalReactivePower = PutInt(f, 192, 7, v.TotalReactivePower);
        s.Frequency = Put(f, 199, 4, v.Frequency, 0.01);
        for (int i = 0; i < 3; ++i)
            s.PulseCount[i] = PutInt(f, 203 + 8 * i, 8, v.PulseCount[i]);
        // State_Inputs: a set bit is a low input (4 input 1, 2 input 2, 1 input 3).
        f[227] = static_cast<char>('0' + ((v.InputHigh[0] ? 0 : 4) | (v.InputHigh[1] ? 0 : 2) |
                                          (v.InputHigh[2] ? 0 : 1)));
        static const char* directions[8] = {"111", "110", "101", "011", "100", "010", "001", "000"};
        const QByteArray dir = QByteArray(v.Forward[0] ? "1" : "0") + (v.Forward[1] ? "1" : "0") +
                               (v.Forward[2] ? "1" : "0");
        for (int i = 0; i < 8; ++i)
            if (dir == directions[i])
                f[228] = static_cast<char>('1' + i);
        f[229] = static_cast<char>('1' + (v.Output[0] ? 2 : 0) + (v.Output[1] ? 1 : 0));
        PutInt(f, 230, 1, v.DecimalPlaces);
        PutClock(f, 233, s.MeterClock);
        f.replace(247, 2, "00");
    } else {
        const double e = EnergyScale(v.DecimalPlaces);
        for (int i = 0; i < 4; ++i) {
            s.KilowattHourT[i] = Put(f, 16 + 8 * i, 8, v.KilowattHourT[i], e);
            s.ReverseKilowattHourT[i] = Put(f, 48 + 8 * i, 8, v.ReverseKilowattHourT[i], e);
        }
        for (int i = 0; i < 3; ++i) {
            s.Voltage[i] = Put(f, 80 + 4 * i, 4, v.Voltage[i], 0.1);
            s.Current[i] = Put(f, 92 + 5 * i, 5, v.Current[i], 0.1);
            s.Power[i] = PutInt(f, 107 + 7 * i, 7, v.Power[i]);
        }
        s.TotalPower = PutInt(f, 128, 7, v.TotalPower);
        for (int i = 0; i < 3; ++i) {
            f[135 + 4 * i] = v.CosSign[i];
            s.Cos[i] = Put(f, 136 + 4 * i, 3, v.Cos[i], 0.01);
        }
        s.MaxDemand = Put(f, 147, 8, v.MaxDemand, 0.1);
        s.MaxDemandPeriod = PutInt(f, 155, 1, v.MaxDemandPeriod);
        for (int i = 0; i < 3; ++i)
            s.PulseRatio[i] = PutInt(f, 156 + 4 * i, 4, v.PulseRatio[i]);
        s.CTRatio = PutInt(f, 168, 4, v.CTRatio);
        s.AutoResetMaxDemand = PutInt(f, 172, 1, v.AutoResetMaxDemand);
        s.PulseOutputRatio = PutInt(f, 173, 4, v.PulseOutputRatio);
        PutClock(f, 233, s.MeterClock);
        f.replace(247, 2, "01");
    }

    if (generation >= 4 && fault.Replies != 0 && fault.WrongMessageType)
        f.replace(247, 2, request == 'B' ? "00" : "01");
    if (generation >= 3) {
        const quint16 crc = SimulatorChecks::Crc16(f.mid(1, 252));
        f[253] = static_cast<char>(crc & 0x7F);
        f[254] = static_cast<char>((crc >> 8) & 0x7F);
        if (fault.Replies != 0 && fault.BadCheck)
            f[253] = static_cast<char>((static_cast<quint8>(f[253]) + 1) % 128);
    }
    if (fault.Replies != 0 && fault.NotStx)
        f[0] = '\x06';

    mSent = s;
    mLastReply = f;
    mSentTo[request == 'B' ? 1 : 0] = s;
    mLastReplyTo[request == 'B' ? 1 : 0] = f;
    ++mReplies;
    return f;
}

}  // namespace lumo::simulator
