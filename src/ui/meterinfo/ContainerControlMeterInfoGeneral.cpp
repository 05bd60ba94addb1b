/*
 * Shows a meter's clock, demand period, maximum demand reset and resettable kWh, and sends changes
 * to them. A button asks for the password and starts a timer; the timer's handler collects the
 * value and passes it to SendChange or VerifyPassword, which share mProtocol. The result reaches
 * HandleSocketEvent, which updates the meter's latest reading after a success, or in several cases
 * puts the control back after a failure. Clock values are handled as the meter's own wall clock
 * throughout, using the zone name shown in the timezone label.
 */
#include "ui/meterinfo/ContainerControlMeterInfoGeneral.h"

#include "core/trace/LogTracers.h"
#include "core/util/DateExtensions.h"
#include "core/util/Debugging.h"
#include "core/util/IntegerExtensions.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterProtocol.h"
#include "meters/RemoteMeter.h"
#include "meters/ResetMaxDemandTimer.h"
#include "readings/MeterData.h"
#include "storage/TimezoneInfo.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/calendar/Calendar_ContMini.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <functional>
#include <utility>

namespace lumo::ui::meterinfo {

using controls::CrossPlatformControls::CrossPlatformCheckBox;
using controls::CrossPlatformControls::CrossPlatformPushButton;

namespace {

const QString kSource = QStringLiteral("ContainerControlMeterInfoGeneral.");
// These names tag a command when it is sent and are compared again in HandleSocketEvent to tell
// whose result has come. Using the same constant in both places keeps the two from drifting apart.
const QString kChangeDateAndTime = QStringLiteral("SocketChangeDateAndTime");
const QString kChangeDemandPeriod = QStringLiteral("SocketChangeDemandPeriod");
const QString kResetMaxDemandNow = QStringLiteral("SocketResetMaxDemandNow");
const QString kResetMaxDemandOnTheHardware = QStringLiteral("SocketResetMaxDemandOnTheHardware");
const QString kVerifyPasswordToResetMaxDemandInTheFuture =
    QStringLiteral("SocketVerifyPasswordToResetMaxDemandInTheFuture");
const QString kResetResettableKillowattHour = QStringLiteral("SocketResetResettableKillowattHour");

core::Date DateOfWallClock(const QDateTime& wallClock)
{
    core::Date date;
    // The fields are copied one by one, so no time zone conversion takes place: 02:30 stays 02:30
    // whatever zone the computer is in.
    date.SetFields(wallClock.date().year(), wallClock.date().month(), wallClock.date().day(), wallClock.time().hour(),
                   wallClock.time().minute(), wallClock.time().second());
    return date;
}

// `date` read on the meter clock's zone at that moment.
core::Date InMeterZone(const meters::Meter& meter, core::Date date)
{
    // The offset is looked up for the date itself and not for today, so a July date gets the
    // summer offset even when it is shown in January. The date is a copy, so the caller's value
    // keeps its own offset.
    date.SetGMTOffset(meter.GMTOffsetAtDate(date.ToDateTime()));
    return date;
}

}  // namespace

ContainerControlMeterInfoGeneral::ContainerControlMeterInfoGeneral(QWidget* parent) : MeterCommandPanel(parent)
{
    BuildForm();
}

ContainerControlMeterInfoGeneral::~ContainerControlMeterInfoGeneral()
{
    // A command may still be under way when the panel goes, and its callbacks use the panel, so
    // the protocol is let go here.
    ReleaseProtocol(mProtocol);
}

void ContainerControlMeterInfoGeneral::BuildForm()
{
    // The form is built in a fixed order: group boxes, the controls inside them, the timers, then
    // the connections. The boxes come first because the position of a control is worked out from
    // the position of its box, and the connections come last so that filling the controls does not
    // set off handlers which use controls not made yet.
    resize(600, 612);

    auto group = [this](const char* name, const QString& caption, const QRect& place) {
        auto* box = new controls::LumoGroupBox(this);
        box->setObjectName(QLatin1String(name));
        box->Caption = caption;
        box->setAccessibleName(caption);
        box->setGeometry(place);
        return box;
    };
    GroupBox1 = group("GroupBox1", QStringLiteral("Date and Time"), {20, 15, 560, 234});
    GroupBox2 = group("GroupBox2", QStringLiteral("Demand Period"), {20, 261, 560, 102});
    GroupBox3 = group("GroupBox3", QStringLiteral("Reset Maximum Demand"), {20, 375, 560, 103});
    grpResetResettableKillowattHour =
        group("grpResetResettableKillowattHour", QStringLiteral("Set Resettable kWh to 0"), {20, 490, 560, 102});

    // Controls are placed in panel coordinates and belong to their group.
    auto place = [](QWidget* widget, QWidget* box, const QRect& inPanel) {
        widget->setParent(box);
        // The box's corner is taken off because Qt counts from the parent: a button designed at
        // (64, 141) in the box at (20, 15) is put at (44, 126).
        widget->setGeometry(inPanel.translated(-box->pos()));
    };
    // The system's own text size: the designed 11 and 12 points clip the texts at this platform's sizes.
    const QFont font11 = font();
    QFont bold12 = font();
    bold12.setBold(true);
    auto label = [&](const char* name, const QString& text, QWidget* box, const QRect& where, const QFont& f,
                     Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        auto* l = new QLabel(text);
        l->setObjectName(QLatin1String(name));
        l->setFont(f);
        l->setAlignment(align);
        place(l, box, where);
        return l;
    };
    auto button = [&](const char* name, const QString& text, QWidget* box, const QRect& where, const QString& access,
                      const QFont& f) {
        auto* b = new CrossPlatformPushButton(text);
        b->setObjectName(QLatin1String(name));
        // In a dialog, an auto-default push button can be pressed by the Enter key. These buttons
        // write to the meter, so that behaviour is switched off.
        b->setAutoDefault(false);
        b->setFont(f);
        b->setAccessibleName(access);
        place(b, box, where);
        return b;
    };
    auto help = [&](const char* name, QWidget* box, const QRect& where) {
        place(app::help::HelpButton(this, QLatin1String(name), where), box, where);
    };

    label("lblLatestMeterDateLbl", QStringLiteral("Latest Meter Clock Reading:"), GroupBox1, {40, 45, 180, 20}, font11);
    lblLatestMeterDate = label("lblLatestMeterDate", QStringLiteral("      <none>"), GroupBox1, {28, 68, 194, 20}, bold12);
    lblLatestMeterDate->setAccessibleName(QStringLiteral("Latest Meter Clock Reading"));
    label("lblMeterTimezone", QStringLiteral("Meter Timezone:"), GroupBox1, {40, 90, 100, 20}, font11);
    lblMeterTimezoneInfo = label("lblMeterTimezoneInfo", QStringLiteral("<unknown>"), GroupBox1, {35, 110, 250, 20}, bold12);
    lblMeterTimezoneInfo->setAccessibleName(QStringLiteral("Meter Timezone"));
    label("lblSetToTime", QStringLiteral("Set to time:"), GroupBox1, {227, 45, 80, 20}, font11, Qt::AlignCenter);
    TimeControl1 = new controls::TimeDigitPicker_Container();
    TimeControl1->setObjectName(QStringLiteral("TimeControl1"));
    TimeControl1->setAccessibleName(QStringLiteral("Set to time"));
    place(TimeControl1, GroupBox1, {222, 68, 90, 20});
    TimeControl1->SetTimeMode(24);
    TimeControl1->SetTime(QDateTime::currentDateTime());
    DateControl1 = new controls::Calendar_ContMini();
    DateControl1->setObjectName(QStringLiteral("DateControl1"));
    DateControl1->setAccessibleName(QStringLiteral("Set to date"));
    place(DateControl1, GroupBox1, {320, 31, 205, 212});
    // Connected before Open() is called below, so the handler is there when the calendar asks for
    // its lists. The years run from 2005 to ten years ahead of the current one; in 2030 that is
    // 2005 to 2040.
    connect(DateControl1, &controls::CalendarContainerBase::InitializeCalendar, this, [this] {
        controls::Calendar* calendar = DateControl1->Calendar1();
        calendar->Model().buildLocalizedMonthList(0);
        calendar->Model().buildLocalizedDayOfWeekList(0);
        DateControl1->LoadMonthList();
        const qint64 year = QDate::currentDate().year();
        DateControl1->LoadYearList(2005, year + 10, year);
    });
    // Opened now so that a date shown before the panel first appears is kept.
    DateControl1->Open();
    DateControl1->SetDrawColSeperatorLines(false);
    ButtonSetDateAndTime = button("ButtonSetDateAndTime", QStringLiteral("Set to selected Date/Time"), GroupBox1,
                                  {64, 141, 225, 22}, QStringLiteral("Set to selected Date/Time"), font11);
    ButtonSetDateAndTimeToNow =
        button("ButtonSetDateAndTimeToNow", QStringLiteral("Set to System's current Date/Time"), GroupBox1,
               {64, 171, 225, 22}, QStringLiteral("Set to System's current Date/Time"), font11);
    CheckboxSetClockDaily = new CrossPlatformCheckBox();
    CheckboxSetClockDaily->setObjectName(QStringLiteral("CheckboxSetClockDaily"));
    CheckboxSetClockDaily->setToolTip(QStringLiteral("Set meter time to local time every 24 hrs (at midnight)"));
    CheckboxSetClockDaily->setAccessibleName(
        QStringLiteral("Set meter time to local system (LUMO) time every 24 hours at midnight"));
    place(CheckboxSetClockDaily, GroupBox1, {40, 202, 24, 26});
    QLabel* daily = label("lblSetMeterTimeToLocal",
                          QStringLiteral("Set meter time to local system (LUMO) time every 24 hours at midnight"),
                          GroupBox1, {76, 199, 232, 48}, font11, Qt::AlignLeft | Qt::AlignTop);
    daily->setWordWrap(true);
    daily->setBuddy(CheckboxSetClockDaily);
    help("info_meter_date_time", GroupBox1, {540, 43, 20, 20});

    PopupMenuDemandPeriod = new controls::PopupMenuBase();
    PopupMenuDemandPeriod->setObjectName(QStringLiteral("PopupMenuDemandPeriod"));
    PopupMenuDemandPeriod->setAccessibleName(QStringLiteral("Demand Period"));
    place(PopupMenuDemandPeriod, GroupBox2, {228, 289, 300, 20});
    // The rows are made now, not at opening, so that the meter's period shown before the panel
    // first appears is not replaced by the first row.
    PopupMenuDemandPeriod->AddValueWithRowTag(QStringLiteral("15 Minutes"), qint64(1));
    PopupMenuDemandPeriod->AddValueWithRowTag(QStringLiteral("30 Minutes"), qint64(2));
    PopupMenuDemandPeriod->AddValueWithRowTag(QStringLiteral("1 Hour"), qint64(4));
    PopupMenuDemandPeriod->setCurrentIndex(0);
    ButtonSetDemandPeriod = button("ButtonSetDemandPeriod", QStringLiteral("Set"), GroupBox2, {228, 321, 300, 22},
                                   QStringLiteral("Set demand period"), font());
    help("info_meter_demand_period", GroupBox2, {540, 289, 20, 20});

    popResetMaxDemand = new controls::PopupMenuBase();
    popResetMaxDemand->setObjectName(QStringLiteral("popResetMaxDemand"));
    popResetMaxDemand->setAccessibleName(QStringLiteral("Reset Maximum Demand"));
    place(popResetMaxDemand, GroupBox3, {230, 394, 300, 20});
    LabelResetMaximumDemandTimeRemaining =
        label("LabelResetMaximumDemandTimeRemaining", QString(), GroupBox3, {230, 420, 300, 20}, font11, Qt::AlignCenter);
    ButtonResetMaxDemandNow = button("ButtonResetMaxDemandNow", QStringLiteral("Now"), GroupBox3, {230, 443, 71, 22},
                                     QStringLiteral("Reset maximum demand now"), font());
    ButtonSetResetDemandPeriod = button("ButtonSetResetDemandPeriod", QStringLiteral("Set"), GroupBox3,
                                        {313, 443, 217, 22}, QStringLiteral("Set maximum demand reset"), font());
    help("info_meter_reset_max_demand", GroupBox3, {540, 417, 20, 20});

    lblResettableKillowattHour = label("lblResettableKillowattHour", QStringLiteral("Current Value:"),
                                       grpResetResettableKillowattHour, {231, 518, 300, 20}, font());
    ButtonSetResetDemandPeriod1 = button("ButtonSetResetDemandPeriod1", QStringLiteral("Set"),
                                         grpResetResettableKillowattHour, {231, 550, 300, 22},
                                         QStringLiteral("Set resettable kWh to 0"), font());
    help("info_meter_reset_kwh", grpResetResettableKillowattHour, {540, 550, 20, 20});

    controls::ChainTabOrder({TimeControl1, DateControl1, ButtonSetDateAndTime, ButtonSetDateAndTimeToNow,
                             CheckboxSetClockDaily, PopupMenuDemandPeriod, ButtonSetDemandPeriod,
                             popResetMaxDemand, ButtonResetMaxDemandNow, ButtonSetResetDemandPeriod,
                             ButtonSetResetDemandPeriod1});

    // The commands.
    using P = ContainerControlMeterInfoGeneral;
    // Timers made without a handler get theirs from the connections below, because their handlers
    // need a value or a command name that a plain method pointer could not carry.
    TimerStartChangeMtrDate = MakeTimer(QStringLiteral("TimerStartChangeMtrDate"));
    TimerChangeDemandPeriod = MakeTimer(QStringLiteral("TimerChangeDemandPeriod"));
    TimerResetMaxDemandNow = MakeTimer(QStringLiteral("TimerResetMaxDemandNow"));
    TimerVerifyPasswordToResetMaxDemandInTheFuture =
        MakeTimer(QStringLiteral("TimerVerifyPasswordToResetMaxDemandInTheFuture"), &P::VerifyPassword);
    TimerResetMaxDemandOnTheHardware = MakeTimer(QStringLiteral("TimerResetMaxDemandOnTheHardware"));
    TimerResetResettableKillowattHour = MakeTimer(QStringLiteral("TimerResetResettableKillowattHour"));
    // The clock has a handler of its own because it fills Moment instead of Value. Date() is read
    // when the timer fires, so the picker contents at that time are what is sent.
    connect(TimerStartChangeMtrDate, &QTimer::timeout, this, [this] {
        meters::MeterChange change;
        change.What = meters::MeterChange::DateAndTime;
        change.Moment = Date();
        SendChange(TimerStartChangeMtrDate, kChangeDateAndTime, change);
    });
    auto change = [this](QTimer* timer, const QString& source, meters::MeterChange::Kind kind,
                         std::function<qint64()> value) {
        // The value comes as a function, so it is read when the timer fires; a plain number would
        // be fixed at what the popup held while the form was being built. The inner handler copies
        // its captures, since the parameters of this call are gone by the time it runs.
        connect(timer, &QTimer::timeout, this, [this, timer, source, kind, value] {
            meters::MeterChange setting;
            setting.What = kind;
            setting.Value = value();
            SendChange(timer, source, setting);
        });
    };
    change(TimerChangeDemandPeriod, kChangeDemandPeriod, meters::MeterChange::DemandPeriod,
           [this] { return DemandPeriod(); });
    // Resetting now and setting a reset schedule use the same kind of change and differ in the
    // value alone. The 999 sent here lies outside the codes 0 to 4 that the popup offers for the
    // schedule.
    change(TimerResetMaxDemandNow, kResetMaxDemandNow, meters::MeterChange::ResetMaxDemand, [] { return qint64(999); });
    change(TimerResetMaxDemandOnTheHardware, kResetMaxDemandOnTheHardware, meters::MeterChange::ResetMaxDemand,
           [this] { return ResetMaxDemandFrequency(); });
    change(TimerResetResettableKillowattHour, kResetResettableKillowattHour,
           meters::MeterChange::ResetResettableEnergy, [] { return qint64(0); });
    // The common gate of the command buttons: no timer starts unless ConfirmPassword() agrees. The
    // handlers below capture it by value, because this local object ends with BuildForm.
    auto start = [this](QTimer* timer) {
        if (ConfirmPassword())
            StartTimer(timer, true);
    };
    TimerResetMaximumDemandTimeRemaining = new QTimer(this);
    TimerResetMaximumDemandTimeRemaining->setObjectName(QStringLiteral("TimerResetMaximumDemandTimeRemaining"));
    TimerResetMaximumDemandTimeRemaining->setInterval(1000);
    connect(TimerResetMaximumDemandTimeRemaining, &QTimer::timeout, this,
            [this] { TimerResetMaximumDemandTimeRemaining_Action(); });
    // This timer sends nothing to the meter. It refreshes the countdown text once a second from
    // here on, until Event_Closing stops it.
    TimerResetMaximumDemandTimeRemaining->start();

    connect(ButtonSetDateAndTime, &CrossPlatformPushButton::Action, this, [this, start] {
        // PickedWallClock() replaces a missing date with today's, so the missing date has to be
        // caught here or the meter would be set to a day the user never chose.
        if (!DateControl1->GetSelectedDate()) {
            ShowMessage(QStringLiteral("Please select a date in the calendar"));
            return;
        }
        // A time the meter's zone skips when its clocks move forward is no time of that clock.
        const auto [day, clock] = PickedWallClock();
        // Where clocks jump from 02:00 to 03:00, a choice of 02:30 on that day is refused, while
        // 01:59 and 03:00 pass. The test uses the meter's zone, so the computer's own clock change
        // does not matter.
        if (!core::Date::WallClockExists(day, clock, MeterZoneOffsetAt())) {
            ShowMessage(QStringLiteral("The meter's time zone, %1, has no %2 on %3: its clocks move forward "
                                       "past it. Please choose another time.")
                            .arg(MeterZoneName(), clock.toString(QStringLiteral("HH:mm")),
                                 day.toString(Qt::ISODate)));
            return;
        }
        start(TimerStartChangeMtrDate);
    });
    connect(ButtonSetDateAndTimeToNow, &CrossPlatformPushButton::Action, this, [this, start] {
        const QDateTime now = QDateTime::currentDateTime();
        // The pickers are filled first because Date() reads them when the timer fires. What goes
        // out is the computer's day and time of day labelled with the meter's zone: 09:15:42 here
        // is sent as 09:15:00 on the meter's clock.
        DateControl1->SetSelectedDate(core::Date::FromDateTime(now), true);
        TimeControl1->SetTime(now);
        start(TimerStartChangeMtrDate);
    });
    connect(CheckboxSetClockDaily, &CrossPlatformCheckBox::Action, this, [this] {
        // Turning the box on needs the password, turning it off does not, and without a meter no
        // password is asked for. A refusal unchecks the box again. The choice itself reaches a
        // meter object in Event_SaveMeterInformation.
        if (CheckboxSetClockDaily->Value() && MyMeter() && !ConfirmPassword())
            CheckboxSetClockDaily->SetValue(false);
    });
    connect(ButtonSetDemandPeriod, &CrossPlatformPushButton::Action, this, [this, start] {
        // With no row chosen DemandPeriod() is -1, so nothing is started.
        if (DemandPeriod() > 0)
            start(TimerChangeDemandPeriod);
    });
    connect(ButtonResetMaxDemandNow, &CrossPlatformPushButton::Action, this, [start, this] { start(TimerResetMaxDemandNow); });
    connect(ButtonSetResetDemandPeriod, &CrossPlatformPushButton::Action, this, [this, start] {
        const MeterPtr meter = MyMeter();
        if (!meter || popResetMaxDemand->currentIndex() < 0)
            return;
        // V4 and V5 meters are sent the schedule itself. For the others just the password is
        // checked with the meter, and HandleSocketEvent then stores the chosen hour in the meter
        // object.
        start(meter->IsV4() || meter->IsV5() ? TimerResetMaxDemandOnTheHardware
                                             : TimerVerifyPasswordToResetMaxDemandInTheFuture);
    });
    connect(ButtonSetResetDemandPeriod1, &CrossPlatformPushButton::Action, this,
            [start, this] { start(TimerResetResettableKillowattHour); });
    // A Set with no row chosen has nothing to send.
    connect(PopupMenuDemandPeriod, &QComboBox::currentIndexChanged, this, [this] { UpdateSetButtons(); });
    connect(popResetMaxDemand, &QComboBox::currentIndexChanged, this, [this] { UpdateSetButtons(); });
    // The demand period rows were added before the connections above existed, so the buttons need
    // one update by hand. The reset popup is still empty at this point, which leaves its Set
    // button disabled until PopulateMaxDemand adds rows.
    UpdateSetButtons();
}

void ContainerControlMeterInfoGeneral::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}

void ContainerControlMeterInfoGeneral::UpdateSetButtons()
{
    // An index of -1 means that no row is chosen. The methods which fill or select rows by code
    // call this directly too, so the buttons do not depend on an index signal having been sent.
    ButtonSetDemandPeriod->setEnabled(PopupMenuDemandPeriod->currentIndex() >= 0);
    ButtonSetResetDemandPeriod->setEnabled(popResetMaxDemand->currentIndex() >= 0);
}

// ---------------------------------------------------------------- properties

QDateTime ContainerControlMeterInfoGeneral::Date() const
{
    // The meter's own wall clock, labelled with its zone's offset then: the computer's zone, which
    // may skip that moment, has no say.
    const auto [day, clock] = PickedWallClock();
    // The offset is the one valid in the meter's zone at this wall-clock time. For a zone five
    // hours behind UTC, 14:30 carries -18000 seconds and stands for 19:30 UTC.
    return QDateTime(day, clock, Qt::OffsetFromUTC,
                     core::Date::WallClockOffset(day, clock, MeterZoneOffsetAt()));
}

std::pair<QDate, QTime> ContainerControlMeterInfoGeneral::PickedWallClock() const
{
    const std::optional<core::Date> picked = DateControl1->GetSelectedDate();
    const QTime time = TimeControl1->Time().time();
    // The seconds are set to zero, so 14:30:45 becomes 14:30:00. Without a selected date the
    // computer's current day is used. The pair carries no zone; callers combine it with
    // MeterZoneOffsetAt().
    return {picked ? picked->CalendarDay() : QDate::currentDate(), QTime(time.hour(), time.minute(), 0)};
}

QString ContainerControlMeterInfoGeneral::MeterZoneName() const
{
    // The zone name has no field of its own here: it is the first word of the label, which
    // SetMeterDateInfo writes as the name, a space and the offset text. A change to that format,
    // or a name containing a space, would change what the offset lookups receive.
    return lblMeterTimezoneInfo->text().split(QLatin1Char(' ')).value(0);
}

std::function<int(const QDateTime& utc)> ContainerControlMeterInfoGeneral::MeterZoneOffsetAt() const
{
    // The name is copied into the function, so a later change of the label does not affect a
    // function already handed out. A zone for which no offset is found counts as offset 0, the
    // same as UTC.
    return [zone = MeterZoneName()](const QDateTime& utc) {
        return storage::TimezoneInfo::OffsetSecondsAt(utc.toSecsSinceEpoch(), zone).value_or(0);
    };
}

void ContainerControlMeterInfoGeneral::SetDate(const QDateTime& value)
{
    // Day and time are shown as the digits of the given value, without conversion.
    // HandleSocketEvent uses this to bring back the last clock reading after a failed change.
    DateControl1->SetSelectedDate(DateOfWallClock(value), true);
    core::Debugging::Log({QStringLiteral("ContainerControlMeterInfoGeneral.Date.Set Hr: ") +
                          QString::number(value.time().hour()) + QStringLiteral(" Min: ") +
                          QString::number(value.time().minute())});
    TimeControl1->SetTime(value);
}

qint64 ContainerControlMeterInfoGeneral::DemandPeriod() const
{
    const QVariant tag = PopupMenuDemandPeriod->ReturnSelectedRowTagValue();
    // The -1 for no selection is distinct from the tags 1, 2 and 4, and the Set handler relies on
    // its being below 1.
    return tag.isValid() ? tag.toLongLong() : -1;
}

void ContainerControlMeterInfoGeneral::SetDemandPeriod(qint64 code)
{
    // The row is looked up by the text of its tag, so the code is turned into text first. The
    // buttons are updated afterwards, so that a code which leaves no row chosen also leaves Set
    // disabled.
    PopupMenuDemandPeriod->SelectValueBasedOnRowTag(core::IntegerExtensions::IntegerToString(code));
    UpdateSetButtons();
}

qint64 ContainerControlMeterInfoGeneral::ResetMaxDemandFrequency() const
{
    const QVariant tag = popResetMaxDemand->ReturnSelectedRowTagValue();
    // Reads the popup for V4 and V5 meters, whose rows carry schedule codes. There 0 is the row
    // "Off", so a missing selection counts as no scheduled reset.
    return tag.isValid() ? tag.toLongLong() : 0;
}

qint64 ContainerControlMeterInfoGeneral::ResetMaxDemandOnThisHour() const
{
    const QVariant tag = popResetMaxDemand->ReturnSelectedRowTagValue();
    // Reads the same popup as an hour of the day, for the other meters. Here 0 means midnight, so
    // a missing selection must not give 0; it gives -1, the tag of "Off" in that list.
    return tag.isValid() ? tag.toLongLong() : -1;
}

void ContainerControlMeterInfoGeneral::SetResetMaxDemandOnThisHour(qint64 value)
{
    popResetMaxDemand->SelectValueBasedOnRowTag(core::IntegerExtensions::IntegerToString(value));
    UpdateSetButtons();
}

void ContainerControlMeterInfoGeneral::SetResettableKillowattHour(const std::shared_ptr<readings::MeterData>& reading)
{
    const MeterPtr meter = MyMeter();
    // Without a reading or a meter the label keeps its text, since the values come from the one
    // and the number format from the other.
    if (!reading || !meter)
        return;
    const QString pattern = meter->ReturnKilowattFormatting();
    lblResettableKillowattHour->setText(
        QStringLiteral("Total: ") + core::DoubleExtensions::DoubleToString(reading->ResettableKilowattHour, pattern) +
        QStringLiteral("   Reverse: ") +
        core::DoubleExtensions::DoubleToString(reading->ResettableReverseKilowattHour, pattern));
}

void ContainerControlMeterInfoGeneral::PopulateMaxDemand()
{
    // The popup has two sets of rows whose tags mean different things. On V4 and V5 meters the tag
    // is a schedule code and 0 is "Off"; on the others it is an hour, so 0 is "Midnight" and "Off"
    // is -1. Code that reads a tag must therefore know which kind of meter it is dealing with.
    const MeterPtr meter = MyMeter();
    popResetMaxDemand->Reload(false);
    if (meter && (meter->IsV4() || meter->IsV5())) {
        popResetMaxDemand->AddValueWithRowTag(QStringLiteral("Off"), qint64(0));
        popResetMaxDemand->AddValueWithRowTag(QStringLiteral("Reset Hourly"), qint64(4));
        popResetMaxDemand->AddValueWithRowTag(QStringLiteral("Reset Daily"), qint64(3));
        popResetMaxDemand->AddValueWithRowTag(QStringLiteral("Reset Weekly"), qint64(2));
        popResetMaxDemand->AddValueWithRowTag(QStringLiteral("Reset Monthly"), qint64(1));
    } else {
        popResetMaxDemand->AddValueWithRowTag(QStringLiteral("Off"), qint64(-1));
        popResetMaxDemand->AddValueWithRowTag(QStringLiteral("Noon"), qint64(12));
        popResetMaxDemand->AddValueWithRowTag(QStringLiteral("Midnight"), qint64(0));
    }
    // "Off" is the first row of both lists, so the popup starts without a schedule. The countdown
    // depends on this order when it takes an index above 0 to mean that a reset is chosen.
    popResetMaxDemand->setCurrentIndex(0);
    UpdateSetButtons();
}

// ---------------------------------------------------------------- the window's operations

void ContainerControlMeterInfoGeneral::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    // The rows must be in place before SetResetMaxDemandOnThisHour looks for one below, and they
    // depend on the kind of meter.
    PopulateMaxDemand();
    std::optional<core::Date> set;
    if (mLastMeterSetDate)
        set = InMeterZone(*meter, *mLastMeterSetDate);
    const std::shared_ptr<readings::MeterData> reading = meter->LatestMeterData;
    if (!reading) {
        // Before the first reading, a clock value sent from this panel is the one thing known
        // about the meter's clock. The other controls are left alone, because their values come
        // from the reading.
        if (set)
            lblLatestMeterDate->setText(core::DateExtensions::SQLDateTimeWithOffset(*set));
        return;
    }
    const core::Date read = InMeterZone(*meter, core::Date::FromDateTime(reading->MeterDate));
    // The later of the two times is shown. If the clock was set to 10:05 and the latest reading
    // says 10:00, the label shows 10:05, as the reading is older than the change; once a reading
    // says 10:20, that is shown.
    lblLatestMeterDate->setText(core::DateExtensions::SQLDateTimeWithOffset(set && read < *set ? *set : read));
    SetDemandPeriod(reading->MaxDemandPeriod);
    // The value must match the rows just added: V4 and V5 meters report their schedule code in the
    // reading, while for the others the hour is kept in the meter object.
    SetResetMaxDemandOnThisHour(meter->IsV4() || meter->IsV5() ? reading->AutoResetMaxDemand
                                                              : meter->ResetMaxDemandOnThisHour());
    SetResettableKillowattHour(reading);
    // The daily clock setting applies to local and remote meters. For other kinds both casts give
    // null, and the box is shown unchecked and disabled.
    const bool ownLine = dynamic_cast<meters::LocalMeter*>(meter.get()) || dynamic_cast<meters::RemoteMeter*>(meter.get());
    // Signals of the check box are held back to the end of this method. Without that, showing a
    // stored setting could look like a click and bring up the password question.
    const QSignalBlocker quiet(CheckboxSetClockDaily);
    CheckboxSetClockDaily->SetValue(ownLine && meter->NeedsDailyClockSet);
    CheckboxSetClockDaily->setEnabled(ownLine);
}

void ContainerControlMeterInfoGeneral::Event_SaveMeterInformation(const MeterPtr& meter)
{
    const MeterPtr mine = MyMeter();
    if (!mine)
        return;
    // The reset hour and the password come from the panel's own meter, where the commands have
    // stored them, and not from the controls. An hour chosen in the popup but not confirmed with
    // Set is therefore not saved. The daily clock setting is the exception and is taken from its
    // check box.
    meter->SetResetMaxDemandOnThisHour(mine->ResetMaxDemandOnThisHour());
    meter->NeedsDailyClockSet = CheckboxSetClockDaily->Value();
    meter->SetPassword(mine->Password());
}

void ContainerControlMeterInfoGeneral::Event_Closing()
{
    // Stopping a command timer drops a command that was asked for but not yet sent. The countdown
    // timer is in the list as well, because it would otherwise go on ticking after the window
    // closes.
    for (QTimer* timer : {TimerStartChangeMtrDate, TimerChangeDemandPeriod, TimerResetMaxDemandNow,
                          TimerResetMaxDemandOnTheHardware, TimerResetMaximumDemandTimeRemaining,
                          TimerResetResettableKillowattHour, TimerVerifyPasswordToResetMaxDemandInTheFuture})
        timer->stop();
}

void ContainerControlMeterInfoGeneral::PreVisibleChangeSetup(bool showing, const QVariantList&)
{
    const MeterPtr meter = MyMeter();
    // The clock display is prepared when the panel is about to appear; hiding it changes nothing,
    // and without a meter there is no zone to show.
    if (!showing || !meter)
        return;
    core::Date now;
    now.SetGMTOffset(meter->GMTOffset());
    const QString zone = meter->MtrClkTimezone();
    const QString offsetText = meter->TimezoneUTCoffsetTxt();
    // These values are a default. If a clock change has left cached values, SetMeterDateInfo shows
    // those in their place.
    SetMeterDateInfo(now, zone, offsetText);
}

// ---------------------------------------------------------------- the clock display

void ContainerControlMeterInfoGeneral::SetMeterDateInfoCache(const std::optional<core::Date>& date,
                                                             const QString& zoneName, const QString& zoneOffsetText)
{
    // A missing date keeps the date cached earlier, while the two texts are replaced even by empty
    // ones. SetMeterDateInfo skips empty texts when it uses the cache, so those fall back to the
    // values passed to it.
    if (date)
        mCachedMtrClkDate = date;
    mCachedMtrTZ = zoneName;
    mCachedMtrTZUTCoffsetTxt = zoneOffsetText;
    mUseCachedMtrClkData = true;
}

void ContainerControlMeterInfoGeneral::SetMeterDateInfo(const core::Date& date, const QString& zoneName,
                                                        const QString& zoneOffsetText)
{
    core::Date shown = date;
    QString zone = zoneName;
    QString offsetText = zoneOffsetText;
    if (mUseCachedMtrClkData) {
        if (mCachedMtrClkDate)
            shown = *mCachedMtrClkDate;
        if (!mCachedMtrTZ.isEmpty())
            zone = mCachedMtrTZ;
        if (!mCachedMtrTZUTCoffsetTxt.isEmpty())
            offsetText = mCachedMtrTZUTCoffsetTxt;
        // The cache serves a single display and is then switched off, so later calls show what
        // they are given. The stored values themselves stay and are used again if the flag is set
        // anew.
        mUseCachedMtrClkData = false;
    }
    // The meter's wall clock as it is, its day and its time of day: through the computer's zone a
    // time that zone skips (02:30 on New York's spring-forward day) would show an hour later.
    DateControl1->SetSelectedDate(shown, true);
    TimeControl1->SetTime(shown.ToDateTime());
    // MeterZoneName() reads the zone back from this text by cutting at the first space, so the
    // name must come first and be followed by a space.
    lblMeterTimezoneInfo->setText(zone + QLatin1Char(' ') + offsetText);
    TimeControl1->ClearSelectedGraphics();
}

void ContainerControlMeterInfoGeneral::SendClock()
{
    // The value sent, labelled with the meter zone's offset at that wall-clock moment.
    const QDateTime sent = Date();
    // Nothing is sent here. The method records the value about to go out, both for the clock label
    // and for the next display of the pickers, and SendChange calls it just before the protocol
    // sends.
    const storage::TimezoneInfo tzi = storage::TimezoneInfo::CreateTZI(sent, MeterZoneName());
    const core::Date labelled = core::Date::FromDateTime(sent);
    // Kept before the meter has answered. The result handler in SendChange shows it after a
    // success and resets it after any other outcome, so a refused time does not stay behind as the
    // time last set.
    mLastMeterSetDate = labelled;
    SetMeterDateInfoCache(labelled, tzi.zoneName, storage::TimezoneInfo::OffsetText(labelled.GMTOffset()));
}

// ---------------------------------------------------------------- commands

void ContainerControlMeterInfoGeneral::SendChange(QTimer* timer, const QString& source,
                                                  const meters::MeterChange& change)
{
    // When MeterIdle says no, this call ends without sending. The value to send was worked out by
    // the timer's handler, so it is read afresh each time the timer fires.
    if (!MeterIdle(timer))
        return;
    const MeterPtr meter = MyMeter();
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    const bool clock = timer == TimerStartChangeMtrDate;
    // The first function captures locals by reference, so it has to run before RunProtocol
    // returns. The second runs when the answer comes, after those locals are gone, and so captures
    // nothing but the panel.
    RunProtocol(
        mProtocol, factory ? factory->Change(meter) : nullptr, source, kSource + source,
        [&](meters::MeterProtocol& protocol) {
            if (clock) {
                SendClock();
                // Marks that the next result belongs to a clock change. It is set inside the send
                // step, so it stays false when there was no protocol to send with.
                mClockSent = true;
            }
            protocol.SendChange(change, meter->Password());
        },
        [this](const SocketEvent& result) {
            // The clock label shows the value sent once the meter took it; a refusal forgets it.
            if (std::exchange(mClockSent, false)) {
                if (result.Result != SocketEvent::Outcome::Success)
                    mLastMeterSetDate.reset();
                else if (mLastMeterSetDate)
                    lblLatestMeterDate->setText(core::DateExtensions::SQLDateTimeWithOffset(*mLastMeterSetDate));
            }
            // The flag has been read and cleared in one step above, so the result of a later
            // command leaves the clock label alone. The label is already up to date when this call
            // shows its message.
            HandleSocketEvent(result);
        },
        StopFrame::OnErrorOnly);
}

void ContainerControlMeterInfoGeneral::VerifyPassword()
{
    QTimer* timer = TimerVerifyPasswordToResetMaxDemandInTheFuture;
    if (!MeterIdle(timer))
        return;
    const MeterPtr meter = MyMeter();
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    RunProtocol(
        mProtocol, factory ? factory->VerifyPassword(meter) : nullptr,
        kVerifyPasswordToResetMaxDemandInTheFuture, kSource + kVerifyPasswordToResetMaxDemandInTheFuture,
        [&](meters::MeterProtocol& protocol) { protocol.SendPasswordCheck(meter->Password()); },
        [this](const SocketEvent& result) { HandleSocketEvent(result); });
}

void ContainerControlMeterInfoGeneral::HandleSocketEvent(const SocketEvent& event)
{
    const MeterPtr meter = BeginResult();
    // No meter means there is nothing to update, so the result is left at that. From here on meter
    // is known to be set, while reading may still be null and is tested before each use.
    if (!meter)
        return;
    const CommandSource& name = event.Source;
    const std::shared_ptr<readings::MeterData> reading = meter->LatestMeterData;
    if (event.Result == SocketEvent::Outcome::Success) {
        if (name.Is(kChangeDateAndTime)) {
            // The new value is written into the latest reading, so that showing the meter again
            // before the next read does not bring back the old one. The demand period and the
            // resettable kWh are treated the same way below.
            if (reading)
                reading->MeterDate = Date();
            ShowMessage(QStringLiteral("Date And Time Changed Successfully"));
        } else if (name.Is(kChangeDemandPeriod)) {
            if (reading)
                reading->MaxDemandPeriod = DemandPeriod();
            ShowMessage(QStringLiteral("Demand Period Changed Successfully"));
        } else if (name.Is(kResetMaxDemandNow)) {
            ShowMessage(QStringLiteral("Max Demand Reset Successfully"));
        } else if (name.Is(kResetMaxDemandOnTheHardware)) {
            ShowMessage(QStringLiteral("Max Demand Reset Scheduled Successfully"));
        } else if (name.Is(kVerifyPasswordToResetMaxDemandInTheFuture)) {
            // The schedule takes effect here and not at the click, because the password had to be
            // accepted first. The hour is read from the popup now; Noon gives 12, Midnight 0 and
            // Off -1.
            meter->SetResetMaxDemandOnThisHour(ResetMaxDemandOnThisHour());
            ShowMessage(QStringLiteral("Max Demand Reset Scheduled Successfully"));
        } else if (name.Is(kResetResettableKillowattHour)) {
            if (reading) {
                reading->ResettableKilowattHour = 0;
                reading->ResettableReverseKilowattHour = 0;
            }
            SetResettableKillowattHour(reading);
            ShowMessage(QStringLiteral("Resettable Killowatt Hour Reset Successfully"));
        }
    } else if (event.Result == SocketEvent::Outcome::Error) {
        const QString check = QStringLiteral(", please check communication and then try again.");
        // Tested before the command names, so a rejected password is treated alike for all of
        // them: the stored password is replaced by -1 and the controls keep the user's choice for
        // another try.
        if (event.Code == 3) {
            ShowMessage(QStringLiteral("Invalid Password, Please Try Again"));
            meter->SetPassword(-1);
        } else if (name.Is(kChangeDateAndTime)) {
            ShowMessage(QStringLiteral("Unable To Change The Date And Time") + check);
            if (reading)
                SetDate(reading->MeterDate);
        } else if (name.Is(kChangeDemandPeriod)) {
            ShowMessage(QStringLiteral("Unable To Change The Demand Period") + check);
            if (reading)
                SetDemandPeriod(reading->MaxDemandPeriod);
        } else if (name.Is(kResetMaxDemandNow)) {
            ShowMessage(QStringLiteral("Unable To Reset Max Demand") + check);
        } else if (name.Is(kResetMaxDemandOnTheHardware)) {
            ShowMessage(QStringLiteral("Unable To Schedule The Max Demand Reset") + check);
        } else if (name.Is(kVerifyPasswordToResetMaxDemandInTheFuture)) {
            ShowMessage(QStringLiteral("Unable To Schedule The Max Demand Reset") + check);
            // The hour was not stored, so the popup returns to the hour the meter object still
            // holds.
            SetResetMaxDemandOnThisHour(meter->ResetMaxDemandOnThisHour());
        } else if (name.Is(kResetResettableKillowattHour)) {
            ShowMessage(QStringLiteral("Unable To Reset The Resettable Killowatt Hour") + check);
            SetResettableKillowattHour(reading);
        }
    }
    // Reached for success, error and any other outcome alike, so the processing started with the
    // command does not stay on after its result.
    EndProcessing();
}

void ContainerControlMeterInfoGeneral::TimerResetMaximumDemandTimeRemaining_Action()
{
    const MeterPtr meter = MyMeter();
    meters::ResetMaxDemandTimer* timer = meter ? meter->MaxDemandResetTimer() : nullptr;
    const std::optional<QDateTime> next = timer ? timer->NextActionDate() : std::nullopt;
    // Three things must hold: a row other than "Off" is selected, a next reset is known, and the
    // meter object has an hour stored. Having a next time implies that there is a meter, so the
    // meter is used without another null test; the order of the conditions matters for that.
    // Otherwise the text is cleared, so an old countdown does not linger.
    if (popResetMaxDemand->currentIndex() > 0 && next && meter->ResetMaxDemandOnThisHour() != -1)
        LabelResetMaximumDemandTimeRemaining->setText(
            QStringLiteral("Next Reset In ") +
            core::DateExtensions::FormatTimeApart(core::Date::FromDateTime(*next), core::Date()));
    else
        LabelResetMaximumDemandTimeRemaining->clear();
}

}  // namespace lumo::ui::meterinfo
