#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace lumo::meters {

class MeterConnection;

// Enumerations and small helpers shared by the meter code and the protocol layer.
namespace MeterModule {

// The model value of a meter and of each reading. The numbers are stored with every meter and
// every reading, so they never change; 7 and 8 are valid values without a model-table row, and
// the zTower device (14) has no row either.
enum EnumerationMeterModel : qint64 {
    ModelUnknown = 0,
    ModelM1V2 = 1,
    ModelM2V2 = 2,
    ModelM3V2 = 3,
    ModelM4V2 = 4,
    ModelM5V2 = 5,
    ModelM6V2 = 6,
    ModelM7V2 = 9,
    ModelM8V2 = 10,
    ModelTravexV3 = 11,
    ModelTravexPulseV4 = 12,
    ModelTravexHVV5 = 13,
    ModelZTower = 14,
};

// What a meter's connection is doing. Only StatusIdle counts as idle: a new job starts only then.
enum MeterStatus : qint64 {
    StatusIdle = 0,
    StatusCommandSent = 1,
    StatusDataArriving = 2,
    StatusSavingReads = 3,
};

// The check text of a v.3 and later frame: its two check characters (protocol::CRC::
// CheckCharacters) as four upper-case hex digits, low byte first. Empty input gives the empty text.
QByteArray CheckSumCRC16(const QByteArray& text);
// The character whose code is the first (LeftTwo) or last (RightTwo) two hex digits of `text`.
// A text too short or not hex gives the character 0.
char LeftTwo(const QByteArray& text);
char RightTwo(const QByteArray& text);
// The 14-digit meter clock text YYMMDDWWhhmmss (WW: 01 Sunday .. 07 Saturday), taken from the
// date's fields in its own time zone; convert to the meter's time first.
QString DateToVantrelString(const QDateTime& date);
// Every byte waiting on a meter connection (LumoSerial or a TCP connection), without waiting;
// empty for none.
QByteArray ReadAll(MeterConnection* connection);

}  // namespace MeterModule

}  // namespace lumo::meters
