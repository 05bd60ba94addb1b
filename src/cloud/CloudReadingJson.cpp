/*
 * Turns the gateway's reading reply into meter readings and hands them to the protocol object that
 * asked. ProcessJsonData parses the text, repairing it once if needed, checks that it belongs to
 * this meter, and builds a reading from each new entry. The tables tie member names to reading
 * fields, and FillValues runs through them. Each call ends with the meter set idle and then
 * exactly one result: the good readings or one error.
 */
#include "cloud/CloudReadingJson.h"

#include "cloud/CloudJson.h"
#include "core/trace/LogTracers.h"
#include "core/util/DateExtensions.h"
#include "meters/Meter.h"
#include "meters/MeterModule.h"
#include "meters/MeterStore.h"
#include "protocol/CommunicationProtocol.h"
#include "protocol/ReadRegularDataProtocol.h"
#include "readings/MeterData.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace lumo::cloud {

namespace {

using nlohmann::json;
using readings::MeterData;

// Real-valued members and their fields.
struct RealField {
    const char* Key;
    double MeterData::*Field;
};
// The dot is part of the member's name, not a path into nested objects. A member the gateway
// leaves out is stored as 0.
const RealField kRealFields[] = {
    {"PT.TOT", &MeterData::KilowattHour},
    {"PT.T1", &MeterData::KilowattHourT1},
    {"PT.T2", &MeterData::KilowattHourT2},
    {"PT.T3", &MeterData::KilowattHourT3},
    {"PT.T4", &MeterData::KilowattHourT4},
    {"PT.L1", &MeterData::KilowattHourL1},
    {"PT.L2", &MeterData::KilowattHourL2},
    {"PT.L3", &MeterData::KilowattHourL3},
    {"PT_REV.TOT", &MeterData::ReverseKilowattHour},
    {"PT_REV.T1", &MeterData::ReverseKilowattHourT1},
    {"PT_REV.T2", &MeterData::ReverseKilowattHourT2},
    {"PT_REV.T3", &MeterData::ReverseKilowattHourT3},
    {"PT_REV.T4", &MeterData::ReverseKilowattHourT4},
    {"PT_REV.L1", &MeterData::ReverseKilowattHourL1},
    {"PT_REV.L2", &MeterData::ReverseKilowattHourL2},
    {"PT_REV.L3", &MeterData::ReverseKilowattHourL3},
    {"PT.RST", &MeterData::ResettableKilowattHour},
    {"PT_REV.RST", &MeterData::ResettableReverseKilowattHour},
    {"PT_REACT.TOT", &MeterData::ReactiveKilowattHour},
    {"V.L1", &MeterData::Voltage1},
    {"V.L2", &MeterData::Voltage2},
    {"V.L3", &MeterData::Voltage3},
    {"I.L1", &MeterData::Current1},
    {"I.L2", &MeterData::Current2},
    {"I.L3", &MeterData::Current3},
    {"P_REACT.L1", &MeterData::ReactivePowerL1},
    {"P_REACT.L2", &MeterData::ReactivePowerL2},
    {"P_REACT.L3", &MeterData::ReactivePowerL3},
    {"P_REACT.TOT", &MeterData::TotalReactivePower},
    {"FREQ.P", &MeterData::Frequency},
    {"P.MAX", &MeterData::MaxDemand},
};

// Integer members and their fields.
struct IntegerField {
    const char* Key;
    qint64 MeterData::*Field;
};
// The three phase powers go to Power1 to Power3 and the total to Power4.
const IntegerField kIntegerFields[] = {
    {"P.L1", &MeterData::Power1},
    {"P.L2", &MeterData::Power2},
    {"P.L3", &MeterData::Power3},
    {"P.TOT", &MeterData::Power4},
    {"ENUM.PMAXPD", &MeterData::MaxDemandPeriod},
    {"ENUM.PMAXAUTORST", &MeterData::AutoResetMaxDemand},
    {"ENUM.PTSCALE", &MeterData::DecimalPlaces},
    {"RAT.CT", &MeterData::CTRatio},
    {"RAT.CF", &MeterData::PulseOutputRatio},
    {"RAT.P1", &MeterData::Pulse1Ratio},
    {"RAT.P2", &MeterData::Pulse2Ratio},
    {"RAT.P3", &MeterData::Pulse3Ratio},
};

// Pulse counts: integers kept in real fields.
struct CountField {
    const char* Key;
    double MeterData::*Field;
};
const CountField kCountFields[] = {
    {"PC.P1", &MeterData::Pulse1Count},
    {"PC.P2", &MeterData::Pulse2Count},
    {"PC.P3", &MeterData::Pulse3Count},
};

// Power factors: the gateway's 0..200 scale into the factor and its sign.
struct PowerFactorField {
    const char* Key;
    double MeterData::*Factor;
    QString MeterData::*Sign;
};
const PowerFactorField kPowerFactorFields[] = {
    {"PF.L1", &MeterData::Cos1, &MeterData::Cos1Sign},
    {"PF.L2", &MeterData::Cos2, &MeterData::Cos2Sign},
    {"PF.L3", &MeterData::Cos3, &MeterData::Cos3Sign},
};

// Below 100 the value is the factor in hundredths with sign "L"; above 100 it counts down again
// with sign "C". So 95 gives 0.95 "L" and 150 gives (200 - 150) / 100 = 0.5 "C". At exactly 100
// and 200 the factor is 1 and 0, and the sign is left as it was.
void SetPowerFactor(MeterData& reading, const PowerFactorField& field, double x)
{
    if (x < 100) {
        reading.*field.Factor = x / 100;
        reading.*field.Sign = QStringLiteral("L");
    } else if (x == 100) {
        reading.*field.Factor = 1;
    } else if (x == 200) {
        reading.*field.Factor = 0;
    } else {
        reading.*field.Factor = (200 - x) / 100;
        reading.*field.Sign = QStringLiteral("C");
    }
}

// "ST.PC" 0..7: an input is high when its bit is clear (4 input 1, 2 input 2, 1 input 3).
void SetPulseInputs(MeterData& reading, qint64 v)
{
    if (v < 0 || v > 7)
        return;
    // For example 5 is binary 101: the bits of inputs 1 and 3 are set, so these are low, and input
    // 2 is high. A value outside the range leaves all three as they were.
    reading.PulseInput1Hi = (v & 4) == 0;
    reading.PulseInput2Hi = (v & 2) == 0;
    reading.PulseInput3Hi = (v & 1) == 0;
}

// "ST.PDIR" 1..8: which phases' current flows forward.
void SetCurrentDirections(MeterData& reading, qint64 v)
{
    // Row v - 1 holds the directions of L1, L2 and L3: 4 picks the fourth row, where only L1 flows
    // backward. A missing member reads as 0, which is out of range and changes nothing.
    static const bool table[8][3] = {{true, true, true},  {true, true, false},  {true, false, true},
                                     {false, true, true}, {true, false, false}, {false, true, false},
                                     {false, false, true}, {false, false, false}};
    if (v < 1 || v > 8)
        return;
    reading.CurrentDirectionL1Forward = table[v - 1][0];
    reading.CurrentDirectionL2Forward = table[v - 1][1];
    reading.CurrentDirectionL3Forward = table[v - 1][2];
}

// "ST.OUT" 1..4: the two relay outputs.
void SetOutputs(MeterData& reading, qint64 v)
{
    if (v < 1 || v > 4)
        return;
    // 1 means both off, 2 only the second on, 3 only the first on and 4 both on.
    reading.Output1On = v >= 3;
    reading.Output2On = v == 2 || v == 4;
}

// Any text other than "v3" or "v5", also the "0" of a missing member, counts as V4.
int ModelOfProtocol(const QString& protocol)
{
    if (protocol.compare(QStringLiteral("v3"), Qt::CaseInsensitive) == 0)
        return MeterData::ModelV3;
    if (protocol.compare(QStringLiteral("v5"), Qt::CaseInsensitive) == 0)
        return MeterData::ModelV5;
    return MeterData::ModelV4;
}

void FillValues(MeterData& reading, const json& read)
{
    for (const auto& field : kRealFields)
        reading.*field.Field = CloudJson::Real(read, field.Key);
    for (const auto& field : kIntegerFields)
        reading.*field.Field = CloudJson::Integer(read, field.Key);
    // Read as integers first, so a count with a fraction is cut before it goes into the real
    // field.
    for (const auto& field : kCountFields)
        reading.*field.Field = static_cast<double>(CloudJson::Integer(read, field.Key));
    for (const auto& field : kPowerFactorFields)
        SetPowerFactor(reading, field, CloudJson::Real(read, field.Key));
    SetPulseInputs(reading, CloudJson::Integer(read, "ST.PC"));
    SetCurrentDirections(reading, CloudJson::Integer(read, "ST.PDIR"));
    SetOutputs(reading, CloudJson::Integer(read, "ST.OUT"));
}

// The read's quality: "Good", or "IntervalQoS" where "Good" is missing (or the text "xxx").
bool IsGoodRead(const json& read)
{
    // "xxx" stands for a missing or null member, which the default "0" could not be told apart
    // from a read marked bad.
    const QString good = CloudJson::Text(read, "Good", QStringLiteral("xxx"));
    const QString quality = good.compare(QStringLiteral("xxx"), Qt::CaseInsensitive) != 0
                                ? good
                                : CloudJson::Text(read, "IntervalQoS", QStringLiteral("0"));
    // With neither member present the text is "0" and the read is bad; a JSON true arrives as "1"
    // and is good.
    return CloudJson::TextToInteger(quality) >= 1;
}

// Called before the result is raised, so that whoever handles the result finds the status already
// set. The protocol may have no meter.
void EndIdle(protocol::ReadRegularDataProtocol& protocol)
{
    if (auto meter = protocol.Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
}

}  // namespace

QString CloudReadingJson::MassageBadData(const QString& text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = unified.split(QLatin1Char('\n'));
    static const QRegularExpression tabs(QStringLiteral("\t+"));
    for (QString& line : lines) {
        const QString trimmed = line.trimmed();
        // Only lines marked as a bad read are repaired; the others keep their tabs and spaces. The
        // match needs the colon and 0 without a space between.
        if (trimmed.contains(QStringLiteral("\"Good\":0"), Qt::CaseInsensitive)) {
            QString repaired = trimmed;
            // A run of tabs stands where one comma belongs, so "Good":0, two tabs and a next
            // member become "Good":0, one comma and that member. The line was trimmed first, or
            // tabs at its ends would turn into stray commas.
            repaired.replace(tabs, QStringLiteral(","));
            line = repaired;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void CloudReadingJson::ProcessJsonData(protocol::ReadRegularDataProtocol& protocol, const QByteArray& text)
{
    using Protocol = protocol::CommunicationProtocol;
    // The text is tried as it came, and the repair runs only when that fails, so a valid reply is
    // never altered.
    auto reply = CloudJson::Parse(text);
    if (!reply)
        reply = CloudJson::Parse(MassageBadData(QString::fromUtf8(text)).toUtf8());
    // A reply that is no reading reply is as unreadable as one that is not JSON.
    const bool readable = reply && CloudJson::Has(*reply, "readMeter") &&
                          CloudJson::Has(reply->at("readMeter"), "ReadSet") &&
                          reply->at("readMeter").at("ReadSet").is_array();
    if (!readable) {
        EndIdle(protocol);
        protocol.RaiseError(Protocol::BadMeterResponse, 0, QString());
        return;
    }
    const auto meter = protocol.Meter();
    const json& readSet = reply->at("readMeter").at("ReadSet");
    // Only the first set is read. The pointer leads into the parsed reply, which must stay alive
    // and unchanged until the loop is done.
    const json* set = readSet.empty() ? nullptr : &readSet.at(0);

    protocol::MeterDataList good;
    protocol::MeterDataList bad;
    const bool holdsReads =
        set && (CloudJson::Integer(*set, "Good_Reads") > 0 || CloudJson::Integer(*set, "Bad_Reads") > 0);
    // Without counted reads, or without a meter, both lists stay empty and the call ends with "no
    // new data".
    if (holdsReads && meter) {
        // A set that counts reads but carries no list of them contradicts itself and is refused as
        // a bad response.
        if (!CloudJson::Has(*set, "ReadData") || !set->at("ReadData").is_array()) {
            EndIdle(protocol);
            protocol.RaiseError(Protocol::BadMeterResponse, 0, QString());
            return;
        }
        const qint64 number = CloudJson::Integer(*set, "Meter");
        if (number != meter->Number()) {
            // The gateway answered for another meter: none of it may be stored as this meter's.
            EndIdle(protocol);
            protocol.RaiseError(Protocol::NimboDatabaseBadData, 0, QString());
            return;
        }
        const int model = ModelOfProtocol(CloudJson::Text(*set, "Protocol"));
        std::shared_ptr<MeterData> previous;
        // The stored reading is the base for the first deltas; without a store that base is null.
        if (auto store = meters::MeterStore::Installed())
            previous = store->ReturnLatestMeterData(meter);
        const quint64 latestSequence = meter->LatestMeterData ? meter->LatestMeterData->Sequence : 0;
        // Kept apart from the sequence, since 0 stands there for "no latest reading" and could
        // also be the sequence of a read.
        const bool hasLatest = meter->LatestMeterData != nullptr;
        std::set<quint64> seen;

        const json& reads = set->at("ReadData");
        // Runs from the last entry to the first, so the deltas of a good read are taken against
        // the nearest good one behind it in the array. Going forward would compare them the other
        // way round.
        for (auto it = reads.rbegin(); it != reads.rend(); ++it) {
            const json& read = *it;
            auto reading = std::make_shared<MeterData>(meter->PersistentObjectInterface_Id());
            reading->MeterNumber = number;
            const QString stamp = CloudJson::Text(read, "Time_Stamp_UTC_ms");
            bool ok = false;
            // The whole millisecond stamp is the sequence. If it is not a plain unsigned number,
            // its leading integer is used, and a negative one becomes 0.
            reading->Sequence = stamp.trimmed().toULongLong(&ok);
            if (!ok)
                reading->Sequence = static_cast<quint64>(std::max<qint64>(0, CloudJson::TextToInteger(stamp)));
            // Of entries with the same stamp the one nearest the end of the array is kept, as it
            // is met first.
            if (!seen.insert(reading->Sequence).second)
                continue;
            // The read the meter already holds is neither good nor bad here; a reply with nothing
            // else ends as "no new data".
            if (hasLatest && reading->Sequence == latestSequence)
                continue;
            // Dropping the last three digits turns milliseconds into seconds: "1700000000123"
            // gives 1700000000. The max matters for shorter texts, because left returns the whole
            // text for a negative length.
            const qint64 seconds = CloudJson::TextToInteger(stamp.left(std::max<qsizetype>(0, stamp.size() - 3)));
            // Offset 0 keeps the date in UTC; the zone's offset text below goes only to the trace.
            reading->MeterDate = QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, 0);
            reading->ComputerDate = reading->MeterDate;
            // The zone's offset on the read's own date, not today's.
            const QString offsetText = meter->GetTimeZoneUTCoffsetTxtAtDate(reading->MeterDate);
            core::LogTracers::CommsDataAvailGrpTrc().Debug(
                QStringLiteral("ReadRegularDataProtocol.ProcessJsonData"),
                QStringLiteral("Meter {0} secs [{1}, {2}] [GMTOffset {3}, TZ {4}], date w/ offset {5}"), meter->Number(),
                seconds, reading->MeterDate.toSecsSinceEpoch(), reading->MeterDate.offsetFromUtc() / 3600.0, offsetText,
                core::DateExtensions::SQLDateTimeWithOffset(reading->MeterDate));
            if (!IsGoodRead(read)) {
                // Bad reads are kept only to choose the error at the end. They skip the deltas and
                // never become the base for the next read.
                bad.append(reading);
                continue;
            }
            reading->Firmware = CloudJson::Text(read, "FWVER.METER");
            reading->MeterModel = model;
            FillValues(*reading, read);
            // The deltas must be recorded before this reading takes over as the base, or it would
            // be compared with itself.
            reading->RecordDeltas(previous.get());
            previous = reading;
            good.append(reading);
        }
    }
    EndIdle(protocol);
    // One good read is enough for success, and bad ones beside it go unreported. The read error is
    // raised only when there were bad reads and no good ones.
    if (!good.isEmpty())
        protocol.ReportReadings(good);
    else if (!bad.isEmpty())
        protocol.RaiseError(Protocol::NimboCannotReadMeter, 0, QString());
    else
        protocol.RaiseError(Protocol::NimboNoNewData, 0, QString());
}

}  // namespace lumo::cloud
