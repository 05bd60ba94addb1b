/*
 * Runs single request and reply exchanges with a zTower for the panels. A SendCommand... method
 * builds a command from its arguments and the bound meter's numbers, and Send keeps it as the
 * current request before its bytes go out. HandleDataAvailable gathers the incoming bytes, checks
 * them against that request, and ends in RaiseError or in Success. Subclasses hook in at two
 * points: Parsed, before the response code is judged, and Taken, once the reply is accepted. A
 * meter must be bound before sending, since the serial number and password are read from it while
 * the command is built.
 */
#include "ztower/ZTowerProtocols.h"

#include "core/util/Clock.h"
#include "meters/MeterConnection.h"
#include "meters/MeterModule.h"
#include "ztower/ClockCommands.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/PinCommand.h"
#include "ztower/SystemCommands.h"
#include "ztower/ZTower.h"

namespace lumo::ztower {

namespace {
// Local failures borrow the device's own response codes, so a listener gets one range of numbers
// for both. A mismatched reply and a refused argument both arrive as 133.
constexpr qint64 kTooLong = ZTower::BadBodyLength;   // 131
constexpr qint64 kBadCrc = ZTower::BadCRC;           // 129
constexpr qint64 kNoAnswer = ZTower::BadParameter;   // 133
}  // namespace

QString WaveformData::OwnerIDAsString() const
{
    return PinCommand::OwnerIDAsString(OwnerID);
}

ZTowerProtocol::ZTowerProtocol(int answerCode, QObject* parent)
    : CommunicationProtocol(parent), mAnswerCode(answerCode)
{
}

ZTowerProtocol::~ZTowerProtocol() = default;

// Without a meter this is 0, which does not go out: the command is still built with it, but Send
// then finds no meter and refuses.
quint64 ZTowerProtocol::Serial() const
{
    const auto meter = Meter();
    return meter ? static_cast<quint64>(meter->Number()) : 0;
}

quint32 ZTowerProtocol::Password() const
{
    const auto meter = Meter();
    // The meter's password is wider than the device's, so the upper bits are dropped: 0x100000005
    // becomes 5.
    return meter ? static_cast<quint32>(static_cast<quint64>(meter->Password()) & 0xFFFFFFFFu) : 0;
}

// Emits Error directly instead of going through RaiseError, because no exchange was started and
// the meter's status is not this call's to change. It returns false so that callers can refuse in
// one return statement.
bool ZTowerProtocol::Refuse(const QString& message)
{
    emit Error(ZTowerError, kNoAnswer, message);
    return false;
}

bool ZTowerProtocol::Send(std::unique_ptr<Command> command)
{
    const auto meter = Meter();
    if (!meter || !meter->IsZTower())
        return Refuse(QStringLiteral("No zTower device is selected."));
    // The request is stored before its bytes are handed over, because the reply is matched against
    // it. A refusal above leaves the earlier request in place.
    mRequest = std::move(command);
    CommunicationProtocol::SendCommand(QVariant(mRequest->GetCommandAsBytes()));
    return true;
}

void ZTowerProtocol::SendCommand()
{
    // The bytes are built again from the stored command, so the reply is matched against the same
    // opcode and serial number as before.
    if (mRequest && Meter())
        CommunicationProtocol::SendCommand(QVariant(mRequest->GetCommandAsBytes()));
}

void ZTowerProtocol::RaiseError(qint64 kind, qint64 number, const QString& message)
{
    // The meter goes idle before the base class handles the error.
    if (const auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    CommunicationProtocol::RaiseError(kind, number, message);
}

// Runs once per arriving piece of data, so one reply may take several calls. The pieces add up in
// the base class's buffer until Command::BufferState finds a whole frame, and only then is the
// reply parsed and matched. The data argument is unused, since the bytes are taken from the
// connection itself.
void ZTowerProtocol::HandleDataAvailable(QObject* source, const QByteArray& data)
{
    Q_UNUSED(data);
    auto* connection = qobject_cast<meters::MeterConnection*>(source);
    if (!connection)
        return;
    if (IsEnded() || !mRequest) {
        // The bytes are taken off the connection and dropped, so that they do not end up in front
        // of the next reply.
        connection->ReadAvailable();  // belongs to no request
        return;
    }
    QByteArray& received = MutableBufferString();
    received += connection->ReadAvailable();
    // -1 means the frame is still incomplete, so the method waits for the next call. 1 means more
    // bytes than the frame holds, 2 a wrong CRC, and 0 falls through to the parsing below.
    switch (Command::BufferState(received)) {
    case -1:
        return;
    case 1:
        RaiseError(ZTowerError, kTooLong, QString());
        return;
    case 2:
        RaiseError(ZTowerError, kBadCrc, QString());
        return;
    default:
        break;
    }
    SubClassesReportDataReceived(received);
    // The request's serial number is cut to its low 40 bits before the comparison: a request for
    // 0x010000000005 matches a reply from 5. Without the mask, a number with higher bits set would
    // turn its own answer into error 133.
    std::shared_ptr<const Command> reply = Command::GetCommandFromIncomingMessageBytes(received);
    // Only the answer to this request is taken: its opcode and this device's serial number.
    if (!reply || reply->opcode() != mRequest->GetOpcode() ||
        reply->serialNumber() != (mRequest->serialNumber() & 0xFFFFFFFFFFull)) {
        RaiseError(ZTowerError, kNoAnswer, QString());
        return;
    }
    // Called ahead of the code check so that a subclass also sees replies that are about to be
    // refused.
    Parsed(reply);
    const int code = reply->responseCode();
    // Codes below 128 pass, so 1 (ClearedPreviousWatch) counts as a success. With an answer code
    // of 145, a reply of 145 passes too while 132 is raised as an error. An answer code of -1
    // exempts nothing, because it cannot equal a code of 128 or more.
    if (code >= 128 && code != mAnswerCode) {
        RaiseError(ZTowerError, code, QString());
        return;
    }
    // The order matters to listeners. By the time Success is emitted, the reply is stored, the
    // conversation is over, the meter is idle and Taken has derived its data, so a handler can
    // read all of it.
    mLatestData = reply;
    EndConversation();
    if (const auto meter = Meter())
        meter->SetStatus(meters::MeterModule::StatusIdle);
    Taken(reply);
    emit Success();
}

// ---- reads ----------------------------------------------------------------------------------

ReadZTowerDataProtocol::ReadZTowerDataProtocol(QObject* parent) : ZTowerProtocol(ZTower::NoWatchFound, parent) {}

bool ReadZTowerDataProtocol::SendCommandAinGetValues()
{
    return Send(std::make_unique<PinCommand>(ZTower::AIGetValues, Serial()));
}

bool ReadZTowerDataProtocol::SendCommandAinGetLevelWatch(qint64 pin)
{
    // Reads pass 0 in the place where the writes pass the device password. The pin is the only
    // value in the body list.
    return Send(std::make_unique<PinCommand>(ZTower::AIGetLevelWatch, Serial(), 0,
                                             std::initializer_list<quint64>{static_cast<quint64>(pin)}));
}

bool ReadZTowerDataProtocol::SendCommandDinGetLevels()
{
    return Send(std::make_unique<PinCommand>(ZTower::DIGetLevels, Serial()));
}

bool ReadZTowerDataProtocol::SendCommandDinGetPulseInfo(qint64 pin)
{
    return Send(std::make_unique<PinCommand>(ZTower::DIGetPulseInfo, Serial(), 0,
                                             std::initializer_list<quint64>{static_cast<quint64>(pin)}));
}

bool ReadZTowerDataProtocol::SendCommandDinGetCounts(qint64 pin)
{
    return Send(std::make_unique<PinCommand>(ZTower::DIGetCounts, Serial(), 0,
                                             std::initializer_list<quint64>{static_cast<quint64>(pin)}));
}

bool ReadZTowerDataProtocol::SendCommandDinGetCountWatch(qint64 pin)
{
    return Send(std::make_unique<PinCommand>(ZTower::DIGetCountWatch, Serial(), 0,
                                             std::initializer_list<quint64>{static_cast<quint64>(pin)}));
}

bool ReadZTowerDataProtocol::SendCommandDinGetLevelWatch(qint64 pin)
{
    return Send(std::make_unique<PinCommand>(ZTower::DIGetLevelWatch, Serial(), 0,
                                             std::initializer_list<quint64>{static_cast<quint64>(pin)}));
}

bool ReadZTowerDataProtocol::SendCommandDinGetRateWatch(qint64 pin)
{
    return Send(std::make_unique<PinCommand>(ZTower::DIGetRateWatch, Serial(), 0,
                                             std::initializer_list<quint64>{static_cast<quint64>(pin)}));
}

bool ReadZTowerDataProtocol::SendCommandGetDateTime()
{
    return Send(std::make_unique<CommandGetDateTime>(Serial()));
}

bool ReadZTowerDataProtocol::SendCommandGetStatus()
{
    return Send(std::make_unique<CommandGetStatus>(Serial()));
}

// ---- writes ---------------------------------------------------------------------------------

WriteZTowerDataProtocol::WriteZTowerDataProtocol(QObject* parent) : ZTowerProtocol(-1, parent) {}

void WriteZTowerDataProtocol::Parsed(const std::shared_ptr<const Command>& reply)
{
    // For an accepted reply the base class stores the same pointer again later. For a refused one
    // this is the only place it is kept.
    mLatestData = reply;  // also a reply refused for its response code: the panel reads it
}

namespace {
bool FitsSeconds(quint32 minTrueSec, quint32 minFalseSec)
{
    // Both limits are inclusive: 65535 fits the 16-bit field, while 65536 would be cut to 0 there.
    return minTrueSec <= 0xFFFF && minFalseSec <= 0xFFFF;
}
const char* const kSecondsTooLong = "The minimum times of a level watch can be at most 65535 seconds.";
}  // namespace

bool WriteZTowerDataProtocol::SendCommandSetAinLevelWatch(qint64 pin, quint16 greaterThan, quint16 lessThan,
                                                          quint32 minTrueSec, quint32 minFalseSec, quint8 restart,
                                                          quint8 doPin, quint32 hiSec, quint32 loSec,
                                                          quint16 waveCycles, quint8 initialLevel,
                                                          quint8 interimLevel, quint8 finalLevel)
{
    // Cleared before the checks, so that after a refusal or a missing reply LatestData is null and
    // the answer to an earlier write is not taken for this one's.
    mLatestData.reset();
    if (!FitsSeconds(minTrueSec, minFalseSec))
        return Refuse(QString::fromLatin1(kSecondsTooLong));
    // PinCommand gets the values by position alone, so this list must keep the order of the fields
    // in the command's body. Swapping two of them would still compile.
    return Send(std::make_unique<PinCommand>(
        ZTower::AISetLevelWatch, Serial(), Password(),
        std::initializer_list<quint64>{static_cast<quint64>(pin), greaterThan, lessThan, minTrueSec, minFalseSec,
                                       restart, doPin, hiSec, loSec, waveCycles, initialLevel, interimLevel,
                                       finalLevel}));
}

bool WriteZTowerDataProtocol::SendCommandSetDinLevelWatch(qint64 pin, quint8 diLevel, quint32 minTrueSec,
                                                          quint32 minFalseSec, quint8 restart, quint8 doPin,
                                                          quint32 hiSec, quint32 loSec, quint16 waveCycles,
                                                          quint8 initialLevel, quint8 interimLevel, quint8 finalLevel)
{
    mLatestData.reset();
    if (!FitsSeconds(minTrueSec, minFalseSec))
        return Refuse(QString::fromLatin1(kSecondsTooLong));
    // One level takes the place of the two analog thresholds; the timing and waveform values
    // follow in the same order as for the analog watch.
    return Send(std::make_unique<PinCommand>(
        ZTower::DISetLevelWatch, Serial(), Password(),
        std::initializer_list<quint64>{static_cast<quint64>(pin), diLevel, minTrueSec, minFalseSec, restart, doPin,
                                       hiSec, loSec, waveCycles, initialLevel, interimLevel, finalLevel}));
}

bool WriteZTowerDataProtocol::SendCommandSetCountWatch(qint64 pin, quint64 increment, quint16 reload, quint8 restart,
                                                       quint8 doPin, quint32 hiSec, quint32 loSec, quint16 waveCycles,
                                                       quint8 initialLevel, quint8 interimLevel, quint8 finalLevel)
{
    mLatestData.reset();
    return Send(std::make_unique<PinCommand>(
        ZTower::DISetCountWatch, Serial(), Password(),
        std::initializer_list<quint64>{static_cast<quint64>(pin), increment, reload, restart, doPin, hiSec, loSec,
                                       waveCycles, initialLevel, interimLevel, finalLevel}));
}

bool WriteZTowerDataProtocol::SendCommandSetRateWatch(qint64 pin, quint32 minMsec, quint32 maxMsec,
                                                      quint8 allowedHits, quint8 restart, quint8 doPin, quint32 hiSec,
                                                      quint32 loSec, quint16 waveCycles, quint8 initialLevel,
                                                      quint8 interimLevel, quint8 finalLevel)
{
    mLatestData.reset();
    // The two times change places here: a call with a minimum of 200 and a maximum of 1000 lists
    // 1000 first, then 200. The parameter order must not be copied into the list.
    return Send(std::make_unique<PinCommand>(
        ZTower::DISetRateWatch, Serial(), Password(),
        std::initializer_list<quint64>{static_cast<quint64>(pin), maxMsec, minMsec, allowedHits, restart, doPin,
                                       hiSec, loSec, waveCycles, initialLevel, interimLevel, finalLevel}));
}

bool WriteZTowerDataProtocol::SendCommandZeroResettableCount(qint64 pin)
{
    mLatestData.reset();
    return Send(std::make_unique<PinCommand>(ZTower::DIZeroResettableCount, Serial(), Password(),
                                             std::initializer_list<quint64>{static_cast<quint64>(pin)}));
}

bool WriteZTowerDataProtocol::SendCommandSetBitRate(qint64 rate)
{
    mLatestData.reset();
    // Checked before the command is built, so an unknown rate such as 6 does not reach the device.
    if (!ZTower::IsBaudRate(rate))
        return Refuse(QStringLiteral("%1 is not a zTower bit rate.").arg(rate));
    return Send(std::make_unique<CommandSetUART>(Serial(), Password(), rate));
}

bool WriteZTowerDataProtocol::SendCommandSetLocalDateTime()
{
    mLatestData.reset();
    const auto meter = Meter();
    // The time comes from the meter's own clock source, converted to local time. The system clock
    // stands in only when no meter is bound, and then Send refuses the command anyway.
    const QDateTime now = meter ? meter->ClockSource().Now().toLocalTime() : QDateTime::currentDateTime();
    return Send(std::make_unique<CommandSetDateTime>(Serial(), now));
}

bool WriteZTowerDataProtocol::SendCommandDateTimeAdjust(bool write, quint8 period, qint8 amount)
{
    return Send(std::make_unique<CommandDateTimeAdjust>(Serial(), write ? 1 : 0, period, amount));
}

bool WriteZTowerDataProtocol::ChangeMeterBaudRateTo(qint64 speedIndex)
{
    auto* meter = dynamic_cast<LocalMeterZTower*>(Meter().get());
    // What passes is 8, 10, 12, 13, 14 and 15, the same indexes that
    // ZTower::zTowerToSerialBaudRate yields. Its -1 for an unknown rate is turned away here, as is
    // a missing meter or one of another class.
    if (!meter || speedIndex < 8 || speedIndex > 15 || speedIndex == 9 || speedIndex == 11)
        return false;
    // The new speed must be set before the restart, because the port takes it up when it is next
    // opened.
    meter->BaudRate = speedIndex;
    meter->RestartSerialPort();
    return true;
}

// ---- digital outputs ----------------------------------------------------------------------

WriteZTowerDoutDataProtocol::WriteZTowerDoutDataProtocol(QObject* parent) : ZTowerProtocol(-1, parent) {}

// Chooses between two commands with different bodies. A waveform ignores level and clearWatch; a
// plain level ignores the two durations, the cycles and the final level.
bool WriteZTowerDoutDataProtocol::SendCommand(qint64 pin, quint8 level, bool waveform, quint32 hiSec, quint32 loSec,
                                              quint16 waveCycles, quint8 finalLevel, quint8 clearWatch)
{
    // Both are remembered before sending, because Parsed needs them to interpret the reply.
    mPin = pin;
    mSetWaveform = waveform;
    if (waveform)
        return Send(std::make_unique<PinCommand>(
            ZTower::DOSetWaveform, Serial(), Password(),
            std::initializer_list<quint64>{static_cast<quint64>(pin), hiSec, loSec, waveCycles, finalLevel}));
    return Send(std::make_unique<PinCommand>(ZTower::DOSetLevel, Serial(), Password(),
                                             std::initializer_list<quint64>{static_cast<quint64>(pin), level, clearWatch}));
}

void WriteZTowerDoutDataProtocol::Parsed(const std::shared_ptr<const Command>& reply)
{
    if (mSetWaveform)
        return;  // a waveform reply carries no levels: the last level stays
    const auto* set = dynamic_cast<const PinCommand*>(reply.get());
    // A reply that is no pin command, or whose body was not decoded, counts as a map of zeros, so
    // the pin then reads as 0.
    const quint64 levels = set && set->decoded() ? set->Value("CurrentLevelsMap") : 0;
    // Bit n of the map is the level of pin n: with a map of 4 (binary 100), pin 2 reads 1 and pin
    // 0 reads 0. The range test keeps the shift within the eight pins; pin 9 gives 0.
    mPinValue = mPin >= 0 && mPin < 8 ? static_cast<quint8>((levels >> mPin) & 1) : 0;
}

ReadZTowerWaveformDataProtocol::ReadZTowerWaveformDataProtocol(QObject* parent)
    : ZTowerProtocol(ZTower::NoWaveformFound, parent)
{
}

bool ReadZTowerWaveformDataProtocol::SendCommandGetWaveform(qint64 pin)
{
    // Kept because Taken labels the result with the pin that was asked for, not with one read from
    // the reply.
    mPin = pin;
    return Send(std::make_unique<PinCommand>(ZTower::DOGetWaveform, Serial(), 0,
                                             std::initializer_list<quint64>{static_cast<quint64>(pin)}));
}

// Copies the reply into a fresh record, so a caller still holding the previous waveform keeps it
// unchanged. It also runs for code 146, the accepted answer for an output without a waveform.
void ReadZTowerWaveformDataProtocol::Taken(const std::shared_ptr<const Command>& reply)
{
    auto data = std::make_shared<WaveformData>();
    data->DOPin = static_cast<quint8>(mPin & 0xFF);
    data->ResponseCode = static_cast<quint8>(reply->responseCode());
    // Without a decoded body the remaining fields keep their zeros, and only the pin and the
    // response code say anything.
    if (const auto* get = dynamic_cast<const PinCommand*>(reply.get()); get && get->decoded()) {
        data->OwnerID = static_cast<quint8>(get->Value("OwnerID"));
        data->HiSec = static_cast<quint32>(get->Value("HiSec"));
        data->LoSec = static_cast<quint32>(get->Value("LoSec"));
        data->WaveCycles = static_cast<quint16>(get->Value("WaveCycles"));
        data->FinalLevel = static_cast<quint8>(get->Value("FinalLevel"));
        data->Active = static_cast<quint8>(get->Value("Active"));
        data->Count = static_cast<quint16>(get->Value("Count"));
    }
    mWaveform = data;
}

}  // namespace lumo::ztower
