#include "ztower/ZTower.h"

#include "core/util/StringUtils.h"

#include <array>

namespace lumo::ztower::ZTower {

namespace {

struct Named {
    int Value;
    const char* Text;
};

constexpr std::array kOpcodes = {
    Named{None, "None"},
    Named{Echo, "Echo"},
    Named{GetStatus, "Get Status"},
    Named{SetPassword, "Set Password"},
    Named{SetSerialNumber, "Set Serial Number"},
    Named{SetUART, "Set UART"},
    Named{DriveCLKoutPin, "Drive CLKout Pin"},
    Named{ReadA, "Read A"},
    Named{ReadB, "Read B"},
    Named{Read1, "Read 1"},
    Named{Read2, "Read 2"},
    Named{Read3, "Read 3"},
    Named{Read4, "Read 4"},
    Named{Read5, "Read 5"},
    Named{FactoryReset, "Factory Reset"},
    Named{AIGetValues, "AI Get Values"},
    Named{AISetLevelWatch, "AI Set Level Watch"},
    Named{AIGetLevelWatch, "AI Get Level Watch"},
    Named{DateTimeAdjust, "Date/Time Adjust"},
    Named{GetDateTime, "Get Date/Time"},
    Named{SetDateTime, "Set Date/Time"},
    Named{DIGetLevels, "DI Get Levels"},
    Named{DIGetPulseInfo, "DI Get Pulse Info"},
    Named{DIGetCounts, "DI Get Counts"},
    Named{DIZeroResettableCount, "DI Zero Resettable Count"},
    Named{DISetCountWatch, "DI Set Count Watch"},
    Named{DIGetCountWatch, "DI Get Count Watch"},
    Named{DISetLevelWatch, "DI Set Level Watch"},
    Named{DIGetLevelWatch, "DI Get Level Watch"},
    Named{DISetRateWatch, "DI Set Rate Watch"},
    Named{DIGetRateWatch, "DI Get Rate Watch"},
    Named{DOSetLevel, "DO Set Level"},
    Named{DOGetLevel, "DO Get Level"},
    Named{DOSetLevels, "DO Set Levels"},
    Named{DOGetLevels, "DO Get Levels"},
    Named{DOSetWaveform, "DO Set Waveform"},
    Named{DOGetWaveform, "DO Get Waveform"},
};

constexpr std::array kResponseCodes = {
    Named{OK, "OK"},
    Named{ClearedPreviousWatch, "Cleared Previous Watch"},
    Named{BadCRC, "Bad CRC Checksum"},
    Named{UnknownCommand, "Unknown Command"},
    Named{BadBodyLength, "Bad Body Length"},
    Named{BadPassword, "Bad Password"},
    Named{BadParameter, "Bad Parameter"},
    Named{DinCountIncrementTooBig, "Din Count Increment Too Big"},
    Named{CannotExecute, "Command Cannot Execute"},
    Named{NoWatchFound, "No Watch Found"},
    Named{NoWaveformFound, "No Waveform Found"},
    Named{DoutPinBusy, "Dout Pin Busy"},
    Named{DinPinBusy, "Din Pin Busy"},
    Named{NVRAMVerifyFailed, "NVRAM Verify-before-write Failed"},
    Named{NVRAMWriteTrouble, "Trouble Writing NVRAM"},
    Named{ConfusedFirmware, "Confused Firmware. Try Reset"},
    Named{InternalError, "Internal Error"},
};

struct Rate {
    qint64 Bps;
    qint64 SpeedIndex;
};
constexpr std::array<Rate, 6> kRates = {
    Rate{9600, 8}, Rate{19200, 10}, Rate{38400, 12}, Rate{57600, 13}, Rate{115200, 14}, Rate{230400, 15},
};

template <typename Table>
const char* Find(const Table& table, int value)
{
    for (const Named& entry : table)
        if (entry.Value == value)
            return entry.Text;
    return nullptr;
}

QString Short(double value)
{
    return core::StringUtils::DoubleToString(value, -2, false);
}

}  // namespace

QString OpcodeAsString(int opcode)
{
    const char* text = Find(kOpcodes, opcode);
    return text ? QString::fromLatin1(text) : QStringLiteral("BAD OPCODE!");
}

QString ResponseCodeAsString(int code)
{
    const char* text = Find(kResponseCodes, code);
    return text ? QString::fromLatin1(text)
                : QStringLiteral("Unknown Response Code: 0x") + QString::number(code & 0xFF, 16).toUpper();
}

bool IsBaudRate(qint64 rate)
{
    return rate >= 0 && rate < static_cast<qint64>(kRates.size());
}

QString BaudRateAsString(qint64 rate)
{
    return IsBaudRate(rate) ? QString::number(kRates[static_cast<size_t>(rate)].Bps) : QStringLiteral("Unknown");
}

qint64 BitsPerSecond(qint64 rate)
{
    return IsBaudRate(rate) ? kRates[static_cast<size_t>(rate)].Bps : 0;
}

qint64 zTowerToSerialBaudRate(qint64 rate)
{
    return IsBaudRate(rate) ? kRates[static_cast<size_t>(rate)].SpeedIndex : -1;
}

QString MsecToTime(quint64 milliseconds)
{
    if (milliseconds < 1000)
        return QString::number(milliseconds) + QStringLiteral(" msec");
    const double seconds = static_cast<double>(milliseconds) * 0.001;
    if (milliseconds < 60000)
        return Short(seconds) + QStringLiteral(" sec");
    if (milliseconds >= 3600000)
        return Short(seconds / 3600) + QStringLiteral(" hr");
    return Short(seconds / 60) + QStringLiteral(" min");
}

QString SecToTime(quint64 seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" sec");
    if (seconds >= 3600)
        return Short(static_cast<double>(seconds) / 3600) + QStringLiteral(" hr");
    return Short(static_cast<double>(seconds) / 60) + QStringLiteral(" min");
}

}  // namespace lumo::ztower::ZTower
