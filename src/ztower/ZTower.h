#pragma once

#include <QString>
#include <QtGlobal>

// The zTower I/O device's protocol: its opcodes, response codes and bit rates, and the texts a
// user sees for them. Pure functions; any thread. Every value from the wire has a text.
namespace lumo::ztower::ZTower {

// Opcodes (the opcode byte of request and reply frames).
enum Commands : quint8 {
    None = 0,
    Echo = 1,
    GetStatus = 2,
    SetPassword = 3,
    SetSerialNumber = 4,
    SetUART = 5,
    DriveCLKoutPin = 6,
    ReadA = 8,
    ReadB = 9,
    Read1 = 10,
    Read2 = 11,
    Read3 = 12,
    Read4 = 13,
    Read5 = 14,
    FactoryReset = 15,
    AIGetValues = 17,
    AISetLevelWatch = 18,
    AIGetLevelWatch = 19,
    DateTimeAdjust = 21,
    GetDateTime = 22,
    SetDateTime = 23,
    DIGetLevels = 32,
    DIGetPulseInfo = 33,
    DIGetCounts = 34,
    DIZeroResettableCount = 35,
    DISetCountWatch = 36,
    DIGetCountWatch = 37,
    DISetLevelWatch = 38,
    DIGetLevelWatch = 39,
    DISetRateWatch = 40,
    DIGetRateWatch = 41,
    DOSetLevel = 48,
    DOGetLevel = 49,
    DOSetLevels = 50,
    DOGetLevels = 51,
    DOSetWaveform = 52,
    DOGetWaveform = 53,
};

// Response codes (byte 6 of a reply); 0 is OK.
enum ResponseCodes : quint8 {
    OK = 0,
    ClearedPreviousWatch = 1,
    BadCRC = 129,
    UnknownCommand = 130,
    BadBodyLength = 131,
    BadPassword = 132,
    BadParameter = 133,
    DinCountIncrementTooBig = 134,
    CannotExecute = 135,
    NoWatchFound = 145,
    NoWaveformFound = 146,
    DoutPinBusy = 147,
    DinPinBusy = 148,
    NVRAMVerifyFailed = 251,
    NVRAMWriteTrouble = 252,
    ConfusedFirmware = 253,
    InternalError = 254,
};

// The device's serial-line bit rates (the Set UART code).
enum BaudRate : qint64 {
    Baud9600 = 0,
    Baud19200 = 1,
    Baud38400 = 2,
    Baud57600 = 3,
    Baud115200 = 4,
    Baud230400 = 5,
};

// "BAD OPCODE!" for a value that is no opcode.
QString OpcodeAsString(int opcode);
// "Unknown Response Code: 0x" and the code in upper-case hexadecimal for an unknown code.
QString ResponseCodeAsString(int code);
// "9600" ... "230400"; "Unknown" for any other value.
QString BaudRateAsString(qint64 rate);
// The bit rate in bit/s; 0 for a value that is no rate.
qint64 BitsPerSecond(qint64 rate);
// The serial port's speed index (8, 10, 12, 13, 14, 15); -1 for any other value. Callers test
// IsBaudRate first: -1 is never a speed.
qint64 zTowerToSerialBaudRate(qint64 rate);
bool IsBaudRate(qint64 rate);
// Durations in the largest fitting unit: " msec", " sec", " min", " hr".
QString MsecToTime(quint64 milliseconds);
QString SecToTime(quint64 seconds);

}  // namespace lumo::ztower::ZTower
