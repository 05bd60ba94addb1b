#include "protocol/ChangeProtocol.h"

#include "core/trace/LogTracers.h"
#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/Command.h"

namespace lumo::protocol {

namespace {

QString TwoHex(int code)
{
    return QStringLiteral("%1").arg(code & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString Capitalised(const QString& text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// Why the encoder refused a value. Its own text names the value, which must not happen for a
// password (the zTower meter-number frame carries the password too).
QString RefusalText(const QString& what, const core::RuntimeException& refusal)
{
    if (what == QLatin1String("the password") || what == QLatin1String("the meter number"))
        return Capitalised(what) + QStringLiteral(" does not fit the meter's field (a password has at most 8 "
                                                  "digits, a meter number at most 12).");
    return refusal.Message();
}

}  // namespace

ChangeProtocol::ChangeProtocol(QObject* parent) : VerifyPasswordProtocol(parent)
{
    // Connected first, so that every ending (the time-out included) unsets the pending values
    // before any listener hears of it.
    connect(this, &meters::MeterProtocol::Error, this, [this] { ResetProperties(); });
}

ChangeProtocol::ChangeProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : VerifyPasswordProtocol(std::move(meter), parent)
{
    connect(this, &meters::MeterProtocol::Error, this, [this] { ResetProperties(); });
}

ChangeProtocol::~ChangeProtocol() = default;

void ChangeProtocol::ResetProperties()
{
    mNewCTRatio = -1;
    mNewDateAndTime.reset();
    mNewDemandPeriod = -1;
    mNewHolidays.clear();
    mNewHolidayScheduleId = -1;
    mNewIsRelayOnSeconds1 = -1;
    mNewIsRelayOnSeconds2 = -1;
    mNewLcdDisplayKeys.reset();
    mNewMeterNumber = -1;
    mNewPassword = -1;
    mNewPulseOutputRatio = -1;
    for (auto& ratio : mNewPulseRatio)
        ratio = -1;
    mNewResetMaxDemand = -1;
    mNewResetResettableKillwattHour = false;
    for (auto& schedule : mNewSchedule)
        schedule.reset();
    mNewSeasons.clear();
    mNewWeekendScheduleId = -1;
}

QByteArray ChangeProtocol::PendingFrame(QString& what) const
{
    auto meter = Meter();
    if (!meter)
        return {};
    const auto command = Command::ForMeter(*meter);
    const auto number = static_cast<quint64>(meter->Number());
    if (mNewCTRatio != -1) {
        what = QStringLiteral("the CT ratio");
        return command->ChangeCTRatio(mNewCTRatio);
    }
    if (mNewDateAndTime) {
        what = QStringLiteral("the clock");
        return command->ChangeDate(*mNewDateAndTime);
    }
    if (mNewPassword != -1) {
        what = QStringLiteral("the password");
        return command->ChangePassword(number, meter->Password(), mNewPassword);
    }
    if (mNewDemandPeriod != -1) {
        what = QStringLiteral("the demand period");
        return command->ChangeDemandPeriod(mNewDemandPeriod);
    }
    if (mNewResetMaxDemand != -1) {
        what = mNewResetMaxDemand == Command::Now ? QStringLiteral("the maximum demand")
                                                  : QStringLiteral("the automatic maximum-demand reset");
        return command->ResetMaxDemand(mNewResetMaxDemand);
    }
    if (mNewMeterNumber != -1) {
        what = QStringLiteral("the meter number");
        if (mNewMeterNumber < 0)
            throw core::InvalidArgumentException(QStringLiteral("A meter number cannot be negative."));
        return command->ChangeMeterNumber(number, static_cast<quint64>(mNewMeterNumber),
                                          static_cast<quint32>(meter->Password()));
    }
    for (int i = 0; i < 3; ++i) {
        if (mNewPulseRatio[i] != -1) {
            what = QStringLiteral("pulse ratio %1").arg(i + 1);
            return i == 0 ? command->ChangePulseRatio1(mNewPulseRatio[i])
                 : i == 1 ? command->ChangePulseRatio2(mNewPulseRatio[i])
                          : command->ChangePulseRatio3(mNewPulseRatio[i]);
        }
    }
    if (mNewPulseOutputRatio != -1) {
        what = QStringLiteral("the pulse output ratio");
        return command->ChangePulseOutputRatio(mNewPulseOutputRatio);
    }
    if (mNewIsRelayOnSeconds1 != -1) {
        what = QStringLiteral("relay 1");
        return command->ChangeRelay1(meter->Number(), mNewIsRelayOn1, mNewIsRelayOnSeconds1).toByteArray();
    }
    if (mNewIsRelayOnSeconds2 != -1) {
        what = QStringLiteral("relay 2");
        return command->ChangeRelay2(meter->Number(), mNewIsRelayOn2, mNewIsRelayOnSeconds2).toByteArray();
    }
    for (int i = 0; i < 6; ++i) {
        if (!mNewSchedule[i])
            continue;
        what = QStringLiteral("time-of-use schedule %1").arg(i + 1);
        const SchedulePtr& s = mNewSchedule[i];
        switch (i) {
        case 0: return command->ChangeTimeOfUseSchedule1(s);
        case 1: return command->ChangeTimeOfUseSchedule2(s);
        case 2: return command->ChangeTimeOfUseSchedule3(s);
        case 3: return command->ChangeTimeOfUseSchedule4(s);
        case 4: return command->ChangeTimeOfUseSchedule5(s);
        default: return command->ChangeTimeOfUseSchedule6(s);
        }
    }
    if (!mNewSeasons.empty()) {
        what = QStringLiteral("the seasons");
        return command->ChangeTimeOfUseSeasons(mNewSeasons);
    }
    if (!mNewHolidays.empty()) {
        what = QStringLiteral("the holiday dates");
        return command->ChangeTimeOfUseHolidays(mNewHolidays);
    }
    if (mNewWeekendScheduleId != -1 && mNewHolidayScheduleId != -1) {
        what = QStringLiteral("the weekend and holiday schedules");
        return command->ChangeTimeOfUseSchedule(mNewWeekendScheduleId, mNewHolidayScheduleId);
    }
    if (mNewResetResettableKillwattHour) {
        what = QStringLiteral("the resettable energy");
        return command->ResetResettableKillowattHour();
    }
    if (mNewLcdDisplayKeys) {
        what = QStringLiteral("the display items");
        return command->ChangeLCDDisplay(*mNewLcdDisplayKeys);
    }
    what.clear();
    return {};
}

void ChangeProtocol::Start(qint64 password)
{
    auto meter = Meter();
    if (!meter)
        return;
    mWriteSent = false;
    mWriteRefused = false;
    BeginConversation();
    const bool cloud =
        meter->Type() == meters::Meter::TypeNimboMeterV2 || meter->Type() == meters::Meter::TypeNimboMeterV3;
    QString reason;
    if (!cloud) {
        QString what;
        try {
            if (PendingFrame(what).isEmpty()) {
                if (what.isEmpty())
                    reason = QStringLiteral("No setting was given to change.");
                else if (!meter->IsV3() && !meter->IsV4() && !meter->IsV5() && !meter->IsZTower() &&
                         (what == QLatin1String("the holiday dates") ||
                          what == QLatin1String("the weekend and holiday schedules")))
                    reason = QStringLiteral("Holiday Command Is Not Possible For This Version");
                else
                    reason = Capitalised(what) + QStringLiteral(" cannot be changed on this meter.");
            }
        } catch (const core::RuntimeException& e) {
            reason = RefusalText(what, e);
        }
    }
    if (!reason.isEmpty()) {
        core::LogTracers::CommsSerialGrpTrc().Debug(QStringLiteral("ChangeProtocol.Start"),
                                                    QStringLiteral("not sent: {0}"), reason);
        meter->SetStatus(meters::MeterModule::StatusIdle);
        RaiseError(BadMeterChangeData, 0, reason);
        return;
    }
    SendPasswordCheck(password);
}

void ChangeProtocol::OnPasswordAccepted()
{
    auto meter = Meter();
    if (!meter)
        return;
    QString what;
    QByteArray frame;
    QString failure;
    try {
        frame = PendingFrame(what);
        if (frame.isEmpty())
            failure = what.isEmpty() ? QStringLiteral("No setting was given to change.")
                                     : Capitalised(what) + QStringLiteral(" cannot be changed on this meter.");
    } catch (const core::RuntimeException& e) {
        failure = RefusalText(what, e);
    }
    ResetProperties();
    if (!failure.isEmpty()) {
        meter->SetStatus(meters::MeterModule::StatusIdle);
        RaiseError(BadMeterChangeData, 0, failure);
        return;
    }
    core::LogTracers::CommsSerialGrpTrc().Debug(QStringLiteral("ChangeProtocol.Success"),
                                                QStringLiteral("writing {0}"), what);
    mWriteRefused = false;
    CommunicationProtocol::SendCommand(QVariant(frame));
    // Out, unless the line was not open or its write ended the conversation at once.
    const bool cloud =
        meter->Type() == meters::Meter::TypeNimboMeterV2 || meter->Type() == meters::Meter::TypeNimboMeterV3;
    mWriteSent = !IsEnded() && (cloud || meter->IsSocketConnected());
}

void ChangeProtocol::OnVerifiedDataAvailable(QObject* source)
{
    if (DrainIfEnded(source))
        return;
    const Answer answer = CollectAnswer(source);
    if (!answer.Whole)
        return;
    auto meter = Meter();
    auto& trace = core::LogTracers::CommsSerialGrpTrc();
    if (!answer.Accepted) {
        mWriteRefused = answer.Refused;
        QString message;
        if (meter && meter->IsZTower()) {
            message = QStringLiteral("zTower response code = ") + TwoHex(answer.Code) + QStringLiteral(", should be 00");
        } else {
            trace.Debug(QStringLiteral("ChangeProtocol.DataAvailable"),
                        QStringLiteral("Reply is not 06, buffer starts with {0} "), TwoHex(answer.Code));
            message = QStringLiteral("Buffer starts with ") + TwoHex(answer.Code) + QStringLiteral(", should be 06");
        }
        if (meter)
            meter->SetStatus(meters::MeterModule::StatusIdle);
        RaiseError(BadMeterChangeData, 0, message);
        return;
    }
    trace.Debug(QStringLiteral("ChangeProtocol.DataAvailable"), QStringLiteral("Reply is 06: Raise Success"));
    try {
        SendStopCommand();
        if (meter)
            meter->SetStatus(meters::MeterModule::StatusIdle);
        EndConversation();
        emit Success();
    } catch (...) {
        // A failure of the stop frame or of a listener ends the binding and nothing more.
        try {
            SetMeter(nullptr);
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------- change operations

void ChangeProtocol::ChangeCTRatio(qint64 ratio, qint64 password)
{
    mNewCTRatio = ratio;
    Start(password);
}

void ChangeProtocol::ChangeDateAndTime(const QDateTime& moment, qint64 password)
{
    if (moment.isValid())
        mNewDateAndTime = moment;
    Start(password);
}

void ChangeProtocol::ChangeDemandPeriod(qint64 period, qint64 password)
{
    mNewDemandPeriod = period;
    Start(password);
}

void ChangeProtocol::ChangeLcdDisplay(const std::vector<qint64>& displayItems, qint64 password)
{
    mNewLcdDisplayKeys = displayItems;
    Start(password);
}

void ChangeProtocol::ChangeMeterNumber(qint64 newNumber, qint64 password)
{
    mNewMeterNumber = newNumber;
    Start(password);
}

void ChangeProtocol::ChangePassword(qint64 newPassword, qint64 password)
{
    mNewPassword = newPassword;
    Start(password);
}

void ChangeProtocol::ChangePulseOutputRatio(qint64 ratio, qint64 password)
{
    mNewPulseOutputRatio = ratio;
    Start(password);
}

void ChangeProtocol::ChangePulseRatioNumber(qint64 number, qint64 ratio, qint64 password)
{
    if (number >= 1 && number <= static_cast<qint64>(std::size(mNewPulseRatio)))
        mNewPulseRatio[number - 1] = ratio;
    Start(password);
}

void ChangeProtocol::ChangeRelay1(bool on, qint64 seconds, qint64 password)
{
    mNewIsRelayOn1 = on;
    mNewIsRelayOnSeconds1 = seconds;
    Start(password);
}

void ChangeProtocol::ChangeRelay2(bool on, qint64 seconds, qint64 password)
{
    mNewIsRelayOn2 = on;
    mNewIsRelayOnSeconds2 = seconds;
    Start(password);
}

void ChangeProtocol::ChangeTimeOfUseHolidays(const HolidayList& holidays, qint64 password)
{
    mNewHolidays = holidays;
    Start(password);
}

void ChangeProtocol::ChangeTimeOfUseScheduleNumber(qint64 number, const SchedulePtr& schedule,
                                                   qint64 password)
{
    if (number >= 1 && number <= static_cast<qint64>(std::size(mNewSchedule)))
        mNewSchedule[number - 1] = schedule;
    Start(password);
}

void ChangeProtocol::ChangeTimeOfUseSchedules(qint64 weekendSchedule, qint64 holidaySchedule, qint64 password)
{
    mNewWeekendScheduleId = weekendSchedule;
    mNewHolidayScheduleId = holidaySchedule;
    Start(password);
}

void ChangeProtocol::ChangeTimeOfUseSeasons(const SeasonList& seasons, qint64 password)
{
    mNewSeasons = seasons;
    Start(password);
}

void ChangeProtocol::ResetMaxDemand(qint64 frequency, qint64 password)
{
    mNewResetMaxDemand = frequency;
    Start(password);
}

void ChangeProtocol::ResetResettableKillowattHour(qint64 password)
{
    mNewResetResettableKillwattHour = true;
    Start(password);
}

void ChangeProtocol::SendChange(const meters::MeterChange& change, qint64 password)
{
    using K = meters::MeterChange;
    switch (change.What) {
    case K::CTRatio: ChangeCTRatio(change.Value, password); return;
    case K::DateAndTime: ChangeDateAndTime(change.Moment, password); return;
    case K::DemandPeriod: ChangeDemandPeriod(change.Value, password); return;
    case K::MeterNumber: ChangeMeterNumber(change.Value, password); return;
    case K::Password: ChangePassword(change.Value, password); return;
    case K::PulseRatio1: ChangePulseRatioNumber(1, change.Value, password); return;
    case K::PulseRatio2: ChangePulseRatioNumber(2, change.Value, password); return;
    case K::PulseRatio3: ChangePulseRatioNumber(3, change.Value, password); return;
    case K::ResetMaxDemand: ResetMaxDemand(change.Value, password); return;
    case K::TimeOfUseHolidays: ChangeTimeOfUseHolidays(change.Holidays, password); return;
    case K::TimeOfUseSchedule:
        ChangeTimeOfUseScheduleNumber(change.Value, change.NewSchedule, password);
        return;
    case K::TimeOfUseSchedules: ChangeTimeOfUseSchedules(change.Value, change.SecondValue, password); return;
    case K::TimeOfUseSeasons: ChangeTimeOfUseSeasons(change.Seasons, password); return;
    case K::PulseOutputRatio: ChangePulseOutputRatio(change.Value, password); return;
    case K::Relay1: ChangeRelay1(change.SecondValue != 0, change.Value, password); return;
    case K::Relay2: ChangeRelay2(change.SecondValue != 0, change.Value, password); return;
    case K::LcdDisplay: ChangeLcdDisplay(change.DisplayItems, password); return;
    case K::ResetResettableEnergy: ResetResettableKillowattHour(password); return;
    }
    Start(password);
}

}  // namespace lumo::protocol
