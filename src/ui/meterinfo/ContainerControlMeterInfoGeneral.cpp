#include "ui/meterinfo/ContainerControlMeterInfoGeneral.h"

#include "app/help/InfoButton.h"

#include "core/trace/LogTracers.h"
#include "core/util/DateExtensions.h"
#include "core/util/Debugging.h"
#include "core/util/IntegerExtensions.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterProtocol.h"
#include "meters/RemoteMeter.h"
#include "meters/ResetMaxDemandTimer.h"
#include "platform/DialogService.h"
#include "readings/MeterData.h"
#include "storage/TimezoneInfo.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/WindowEnterPassword.h"
#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/calendar/Calendar_ContMini.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace lumo::ui::meterinfo {

using controls::CrossPlatformControls::CrossPlatformCheckBox;
using controls::CrossPlatformControls::CrossPlatformPushButton;

namespace {

const QString kSource = QStringLiteral("ContainerControlMeterInfoGeneral.");

void ShowMessage(QWidget* window, const QString& message)
{
    platform::MessageRequest request;
    request.message = message;
    request.parent = window;
    platform::Dialogs().ShowMessage(request);
}

bool Is(const QVariant& value, const QString& text)
{
    return value.toString().compare(text, Qt::CaseInsensitive) == 0;
}

// The date's calendar fields and time of day at whole seconds, on the computer's clock.
QDateTime WallClock(const core::Date& date)
{
    return core::Date::LocalDateTime(QDate(int(date.Year()), int(date.Month()), int(date.Day())),
                                     QTime(int(date.Hour()), int(date.Minute()), int(date.Second())));
}

core::Date DateOfWallClock(const QDateTime& wallClock)
{
    core::Date date;
    date.SetFields(wallClock.date().year(), wallClock.date().month(), wallClock.date().day(), wallClock.time().hour(),
                   wallClock.time().minute(), wallClock.time().second());
    return date;
}

// `date` read on the meter clock's zone at that moment.
core::Date InMeterZone(const meters::Meter& meter, core::Date date)
{
    date.SetGMTOffset(meter.GMTOffsetAtDate(date.ToDateTime()));
    return date;
}

}  // namespace

ContainerControlMeterInfoGeneral::ContainerControlMeterInfoGeneral(QWidget* parent) : MeterInfoContainer(parent)
{
    BuildForm();
}

ContainerControlMeterInfoGeneral::~ContainerControlMeterInfoGeneral()
{
    if (mProtocol) {
        mProtocol->disconnect(this);
        mProtocol->Destructor();
    }
}

void ContainerControlMeterInfoGeneral::BuildForm()
{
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
        b->setAutoDefault(false);
        b->setFont(f);
        b->setAccessibleName(access);
        place(b, box, where);
        return b;
    };
    auto help = [&](const char* name, QWidget* box, const QRect& where, const QString& topic) {
        Q_UNUSED(topic);
        auto* info = new app::help::InfoButton(QLatin1String(name), nullptr);
        place(info, box, where);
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
    help("info_meter_date_time", GroupBox1, {540, 43, 20, 20}, QStringLiteral("meter date and time"));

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
    help("info_meter_demand_period", GroupBox2, {540, 289, 20, 20}, QStringLiteral("demand period"));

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
    help("info_meter_reset_max_demand", GroupBox3, {540, 417, 20, 20}, QStringLiteral("maximum demand reset"));

    lblResettableKillowattHour = label("lblResettableKillowattHour", QStringLiteral("Current Value:"),
                                       grpResetResettableKillowattHour, {231, 518, 300, 20}, font());
    ButtonSetResetDemandPeriod1 = button("ButtonSetResetDemandPeriod1", QStringLiteral("Set"),
                                         grpResetResettableKillowattHour, {231, 550, 300, 22},
                                         QStringLiteral("Set resettable kWh to 0"), font());
    help("info_meter_reset_kwh", grpResetResettableKillowattHour, {540, 550, 20, 20}, QStringLiteral("resettable kWh"));

    setTabOrder(TimeControl1, DateControl1);
    setTabOrder(DateControl1, ButtonSetDateAndTime);
    setTabOrder(ButtonSetDateAndTime, ButtonSetDateAndTimeToNow);
    setTabOrder(ButtonSetDateAndTimeToNow, CheckboxSetClockDaily);
    setTabOrder(CheckboxSetClockDaily, PopupMenuDemandPeriod);
    setTabOrder(PopupMenuDemandPeriod, ButtonSetDemandPeriod);
    setTabOrder(ButtonSetDemandPeriod, popResetMaxDemand);
    setTabOrder(popResetMaxDemand, ButtonResetMaxDemandNow);
    setTabOrder(ButtonResetMaxDemandNow, ButtonSetResetDemandPeriod);
    setTabOrder(ButtonSetResetDemandPeriod, ButtonSetResetDemandPeriod1);

    // The commands.
    mChangeDateAndTime.Name = QStringLiteral("SocketChangeDateAndTime");
    mChangeDateAndTime.Send = [this](meters::MeterProtocol& protocol, qint64 password) {
        meters::MeterChange change;
        change.What = meters::MeterChange::DateAndTime;
        change.Moment = Date();
        protocol.SendChange(change, password);
    };
    mChangeDateAndTime.BeforeSuccess = [this] {
        if (mLastMeterSetDate)
            lblLatestMeterDate->setText(core::DateExtensions::SQLDateTimeWithOffset(*mLastMeterSetDate));
    };
    mChangeDateAndTime.BeforeError = [this] { mLastMeterSetDate.reset(); };
    auto change = [](meters::MeterChange::Kind kind, std::function<qint64()> value) {
        return [kind, value](meters::MeterProtocol& protocol, qint64 password) {
            meters::MeterChange setting;
            setting.What = kind;
            setting.Value = value();
            protocol.SendChange(setting, password);
        };
    };
    mChangeDemandPeriod.Name = QStringLiteral("SocketChangeDemandPeriod");
    mChangeDemandPeriod.Send = change(meters::MeterChange::DemandPeriod, [this] { return DemandPeriod(); });
    mResetMaxDemandNow.Name = QStringLiteral("SocketResetMaxDemandNow");
    mResetMaxDemandNow.Send = change(meters::MeterChange::ResetMaxDemand, [] { return qint64(999); });
    mResetMaxDemandOnTheHardware.Name = QStringLiteral("SocketResetMaxDemandOnTheHardware");
    mResetMaxDemandOnTheHardware.Send =
        change(meters::MeterChange::ResetMaxDemand, [this] { return ResetMaxDemandFrequency(); });
    mVerifyPasswordToResetMaxDemandInTheFuture.Name = QStringLiteral("SocketVerifyPasswordToResetMaxDemandInTheFuture");
    mVerifyPasswordToResetMaxDemandInTheFuture.CheckOnly = true;
    mVerifyPasswordToResetMaxDemandInTheFuture.Send = [](meters::MeterProtocol& protocol, qint64 password) {
        protocol.SendPasswordCheck(password);
    };
    mResetResettableKillowattHour.Name = QStringLiteral("SocketResetResettableKillowattHour");
    mResetResettableKillowattHour.Send = change(meters::MeterChange::ResetResettableEnergy, [] { return qint64(0); });

    TimerStartChangeMtrDate = CommandTimer(QStringLiteral("TimerStartChangeMtrDate"), mChangeDateAndTime);
    TimerChangeDemandPeriod = CommandTimer(QStringLiteral("TimerChangeDemandPeriod"), mChangeDemandPeriod);
    TimerResetMaxDemandNow = CommandTimer(QStringLiteral("TimerResetMaxDemandNow"), mResetMaxDemandNow);
    TimerVerifyPasswordToResetMaxDemandInTheFuture = CommandTimer(
        QStringLiteral("TimerVerifyPasswordToResetMaxDemandInTheFuture"), mVerifyPasswordToResetMaxDemandInTheFuture);
    TimerResetMaxDemandOnTheHardware =
        CommandTimer(QStringLiteral("TimerResetMaxDemandOnTheHardware"), mResetMaxDemandOnTheHardware);
    TimerResetResettableKillowattHour =
        CommandTimer(QStringLiteral("TimerResetResettableKillowattHour"), mResetResettableKillowattHour);
    TimerResetMaximumDemandTimeRemaining = new QTimer(this);
    TimerResetMaximumDemandTimeRemaining->setObjectName(QStringLiteral("TimerResetMaximumDemandTimeRemaining"));
    TimerResetMaximumDemandTimeRemaining->setInterval(1000);
    connect(TimerResetMaximumDemandTimeRemaining, &QTimer::timeout, this,
            [this] { TimerResetMaximumDemandTimeRemaining_Action(); });
    TimerResetMaximumDemandTimeRemaining->start();

    connect(ButtonSetDateAndTime, &CrossPlatformPushButton::Action, this, [this] {
        if (!DateControl1->GetSelectedDate()) {
            ShowMessage(window(), QStringLiteral("Please select a date in the calendar"));
            return;
        }
        StartCommand(mChangeDateAndTime);
    });
    connect(ButtonSetDateAndTimeToNow, &CrossPlatformPushButton::Action, this, [this] {
        const QDateTime now = QDateTime::currentDateTime();
        DateControl1->SetSelectedDate(core::Date::FromDateTime(now), true);
        TimeControl1->SetTime(now);
        StartCommand(mChangeDateAndTime);
    });
    connect(CheckboxSetClockDaily, &CrossPlatformCheckBox::Action, this, [this] {
        const MeterPtr meter = MyMeter();
        if (!CheckboxSetClockDaily->Value() || !meter)
            return;
        controls::WindowEnterPassword::Confirm(window(), meter);
        if (meter->Password() == -1)
            CheckboxSetClockDaily->SetValue(false);
    });
    connect(ButtonSetDemandPeriod, &CrossPlatformPushButton::Action, this, [this] {
        if (DemandPeriod() > 0)
            StartCommand(mChangeDemandPeriod);
    });
    connect(ButtonResetMaxDemandNow, &CrossPlatformPushButton::Action, this, [this] { StartCommand(mResetMaxDemandNow); });
    connect(ButtonSetResetDemandPeriod, &CrossPlatformPushButton::Action, this, [this] {
        const MeterPtr meter = MyMeter();
        if (!meter || popResetMaxDemand->currentIndex() < 0)
            return;
        StartCommand(meter->IsV4() || meter->IsV5() ? mResetMaxDemandOnTheHardware
                                                     : mVerifyPasswordToResetMaxDemandInTheFuture);
    });
    connect(ButtonSetResetDemandPeriod1, &CrossPlatformPushButton::Action, this,
            [this] { StartCommand(mResetResettableKillowattHour); });
    // A Set with no row chosen has nothing to send.
    connect(PopupMenuDemandPeriod, &QComboBox::currentIndexChanged, this, [this] { UpdateSetButtons(); });
    connect(popResetMaxDemand, &QComboBox::currentIndexChanged, this, [this] { UpdateSetButtons(); });
    UpdateSetButtons();
}

QTimer* ContainerControlMeterInfoGeneral::CommandTimer(const QString& name, Command& command)
{
    auto* timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(1);
    command.Timer = timer;
    connect(timer, &QTimer::timeout, this, [this, &command] { CommandTimer_Action(command); });
    return timer;
}

void ContainerControlMeterInfoGeneral::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}

void ContainerControlMeterInfoGeneral::UpdateSetButtons()
{
    ButtonSetDemandPeriod->setEnabled(PopupMenuDemandPeriod->currentIndex() >= 0);
    ButtonSetResetDemandPeriod->setEnabled(popResetMaxDemand->currentIndex() >= 0);
}

// ---------------------------------------------------------------- properties

QDateTime ContainerControlMeterInfoGeneral::Date() const
{
    const std::optional<core::Date> picked = DateControl1->GetSelectedDate();
    const QDate day = picked ? QDate(int(picked->Year()), int(picked->Month()), int(picked->Day())) : QDate::currentDate();
    const QTime time = TimeControl1->Time().time();
    const QTime clock(time.hour(), time.minute(), 0);
    // The meter's own wall clock, labelled with its zone's offset then: the computer's zone, which
    // may skip that moment, has no say.
    const QString zone = MeterZoneName();
    const int offset = core::Date::WallClockOffset(day, clock, [&zone](const QDateTime& utc) {
        return storage::TimezoneInfo::OffsetSecondsAt(utc.toSecsSinceEpoch(), zone).value_or(0);
    });
    return QDateTime(day, clock, Qt::OffsetFromUTC, offset);
}

QString ContainerControlMeterInfoGeneral::MeterZoneName() const
{
    return lblMeterTimezoneInfo->text().split(QLatin1Char(' ')).value(0);
}

void ContainerControlMeterInfoGeneral::SetDate(const QDateTime& value)
{
    DateControl1->SetSelectedDate(DateOfWallClock(value), true);
    core::Debugging::Log({QStringLiteral("ContainerControlMeterInfoGeneral.Date.Set Hr: ") +
                          QString::number(value.time().hour()) + QStringLiteral(" Min: ") +
                          QString::number(value.time().minute())});
    TimeControl1->SetTime(value);
}

qint64 ContainerControlMeterInfoGeneral::DemandPeriod() const
{
    const QVariant tag = PopupMenuDemandPeriod->ReturnSelectedRowTagValue();
    return tag.isValid() ? tag.toLongLong() : -1;
}

void ContainerControlMeterInfoGeneral::SetDemandPeriod(qint64 code)
{
    PopupMenuDemandPeriod->SelectValueBasedOnRowTag(core::IntegerExtensions::IntegerToString(code));
    UpdateSetButtons();
}

qint64 ContainerControlMeterInfoGeneral::ResetMaxDemandFrequency() const
{
    const QVariant tag = popResetMaxDemand->ReturnSelectedRowTagValue();
    return tag.isValid() ? tag.toLongLong() : 0;
}

qint64 ContainerControlMeterInfoGeneral::ResetMaxDemandOnThisHour() const
{
    const QVariant tag = popResetMaxDemand->ReturnSelectedRowTagValue();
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
    popResetMaxDemand->setCurrentIndex(0);
    UpdateSetButtons();
}

// ---------------------------------------------------------------- the window's operations

void ContainerControlMeterInfoGeneral::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    PopulateMaxDemand();
    std::optional<core::Date> set;
    if (mLastMeterSetDate)
        set = InMeterZone(*meter, *mLastMeterSetDate);
    const std::shared_ptr<readings::MeterData> reading = meter->LatestMeterData;
    if (!reading) {
        if (set)
            lblLatestMeterDate->setText(core::DateExtensions::SQLDateTimeWithOffset(*set));
        return;
    }
    const core::Date read = InMeterZone(*meter, core::Date::FromDateTime(reading->MeterDate));
    lblLatestMeterDate->setText(core::DateExtensions::SQLDateTimeWithOffset(set && read < *set ? *set : read));
    SetDemandPeriod(reading->MaxDemandPeriod);
    SetResetMaxDemandOnThisHour(meter->IsV4() || meter->IsV5() ? reading->AutoResetMaxDemand
                                                              : meter->ResetMaxDemandOnThisHour());
    SetResettableKillowattHour(reading);
    const bool ownLine = dynamic_cast<meters::LocalMeter*>(meter.get()) || dynamic_cast<meters::RemoteMeter*>(meter.get());
    const QSignalBlocker quiet(CheckboxSetClockDaily);
    CheckboxSetClockDaily->SetValue(ownLine && meter->NeedsDailyClockSet);
    CheckboxSetClockDaily->setEnabled(ownLine);
}

void ContainerControlMeterInfoGeneral::Event_SaveMeterInformation(const MeterPtr& meter)
{
    const MeterPtr mine = MyMeter();
    if (!mine)
        return;
    meter->SetResetMaxDemandOnThisHour(mine->ResetMaxDemandOnThisHour());
    meter->NeedsDailyClockSet = CheckboxSetClockDaily->Value();
    meter->SetPassword(mine->Password());
}

void ContainerControlMeterInfoGeneral::Event_Closing()
{
    for (QTimer* timer : {TimerStartChangeMtrDate, TimerChangeDemandPeriod, TimerResetMaxDemandNow,
                          TimerResetMaxDemandOnTheHardware, TimerResetMaximumDemandTimeRemaining,
                          TimerResetResettableKillowattHour, TimerVerifyPasswordToResetMaxDemandInTheFuture})
        timer->stop();
}

void ContainerControlMeterInfoGeneral::PreVisibleChangeSetup(bool showing, const QVariantList&)
{
    const MeterPtr meter = MyMeter();
    if (!showing || !meter)
        return;
    core::Date now;
    now.SetGMTOffset(meter->GMTOffset());
    const QString zone = meter->MtrClkTimezone();
    const QString offsetText = meter->TimezoneUTCoffsetTxt();
    SetMeterDateInfo(now, zone, offsetText);
}

// ---------------------------------------------------------------- the clock display

void ContainerControlMeterInfoGeneral::SetMeterDateInfoCache(const std::optional<core::Date>& date,
                                                             const QString& zoneName, const QString& zoneOffsetText)
{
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
        mUseCachedMtrClkData = false;
    }
    DateControl1->SetSelectedDate(shown, true);
    TimeControl1->SetTime(WallClock(shown));
    lblMeterTimezoneInfo->setText(zone + QLatin1Char(' ') + offsetText);
    TimeControl1->ClearSelectedGraphics();
}

void ContainerControlMeterInfoGeneral::SendClock()
{
    // The value sent, labelled with the meter zone's offset at that wall-clock moment.
    const QDateTime sent = Date();
    const storage::TimezoneInfo tzi = storage::TimezoneInfo::CreateTZI(sent, MeterZoneName());
    const core::Date labelled = core::Date::FromDateTime(sent);
    mLastMeterSetDate = labelled;
    SetMeterDateInfoCache(labelled, tzi.zoneName, storage::TimezoneInfo::OffsetText(labelled.GMTOffset()));
}

// ---------------------------------------------------------------- commands

void ContainerControlMeterInfoGeneral::StartCommand(Command& command)
{
    const MeterPtr meter = MyMeter();
    if (!meter)
        return;
    controls::WindowEnterPassword::Confirm(window(), meter);
    if (meter->Password() == -1)
        return;
    if (WindowMeterInfo* owner = Owner())
        owner->UserInterface_SetUIToProcessing(true, QString());
    command.Timer->start();
}

void ContainerControlMeterInfoGeneral::CommandTimer_Action(Command& command)
{
    const MeterPtr meter = MyMeter();
    if (!meter) {
        command.Timer->stop();
        return;
    }
    if (meter->Status() != 0)
        return;
    command.Timer->stop();
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    std::shared_ptr<meters::MeterProtocol> protocol;
    if (factory)
        protocol = command.CheckOnly ? factory->VerifyPassword(meter) : factory->Change(meter);
    if (!protocol) {
        HandleSocketEvent({command.Name, QStringLiteral("Error"), qint64(2),
                           QStringLiteral("No protocol is available for this meter")});
        return;
    }
    mProtocol = protocol;
    connect(protocol.get(), &meters::MeterProtocol::Success, this, [this, &command] {
        core::LogTracers::CommsSerialGrpTrc().Debug(kSource + command.Name + QStringLiteral(".Success"),
                                                    QStringLiteral("entry"));
        if (command.BeforeSuccess)
            command.BeforeSuccess();
        Finished(command, {QStringLiteral("Success")});
    });
    connect(protocol.get(), &meters::MeterProtocol::Error, this,
            [this, &command](qint64 kind, qint64 number, const QString& message) {
                core::LogTracers::CommsSerialGrpTrc().Debug(kSource + command.Name + QStringLiteral(".Error"),
                                                            QStringLiteral("{0}:{1}:{2}"), kind, number, message);
                if (command.BeforeError)
                    command.BeforeError();
                Finished(command, {QStringLiteral("Error"), kind, message});
            });
    if (&command == &mChangeDateAndTime)
        SendClock();
    command.Send(*protocol, meter->Password());
}

void ContainerControlMeterInfoGeneral::Finished(Command& command, const QVariantList& outcome)
{
    const std::shared_ptr<meters::MeterProtocol> protocol = std::move(mProtocol);
    if (protocol) {
        protocol->disconnect(this);
        // A change that succeeded ends without the stop frame; a password check alone and every
        // error end with it.
        if (command.CheckOnly || Is(outcome.value(0), QStringLiteral("Error")))
            protocol->SendStopCommand();
        protocol->Destructor();
        // The protocol reports its end from inside its own call stack: it is let go afterwards.
        QTimer::singleShot(0, qApp, [protocol] {});
    }
    QVariantList args{command.Name};
    args << outcome;
    HandleSocketEvent(args);
}

void ContainerControlMeterInfoGeneral::HandleSocketEvent(const QVariantList& args)
{
    WindowMeterInfo* owner = Owner();
    if (!owner)
        return;
    const MeterPtr meter = MyMeter();
    if (meter) {
        meter->SocketClose();
        if (args.size() >= 2) {
            const QVariant name = args.at(0);
            const std::shared_ptr<readings::MeterData> reading = meter->LatestMeterData;
            QWidget* box = window();
            if (Is(args.at(1), QStringLiteral("Success"))) {
                if (Is(name, mChangeDateAndTime.Name)) {
                    if (reading)
                        reading->MeterDate = Date();
                    ShowMessage(box, QStringLiteral("Date And Time Changed Successfully"));
                } else if (Is(name, mChangeDemandPeriod.Name)) {
                    if (reading)
                        reading->MaxDemandPeriod = DemandPeriod();
                    ShowMessage(box, QStringLiteral("Demand Period Changed Successfully"));
                } else if (Is(name, mResetMaxDemandNow.Name)) {
                    ShowMessage(box, QStringLiteral("Max Demand Reset Successfully"));
                } else if (Is(name, mResetMaxDemandOnTheHardware.Name)) {
                    ShowMessage(box, QStringLiteral("Max Demand Reset Scheduled Successfully"));
                } else if (Is(name, mVerifyPasswordToResetMaxDemandInTheFuture.Name)) {
                    meter->SetResetMaxDemandOnThisHour(ResetMaxDemandOnThisHour());
                    ShowMessage(box, QStringLiteral("Max Demand Reset Scheduled Successfully"));
                } else if (Is(name, mResetResettableKillowattHour.Name)) {
                    if (reading) {
                        reading->ResettableKilowattHour = 0;
                        reading->ResettableReverseKilowattHour = 0;
                    }
                    SetResettableKillowattHour(reading);
                    ShowMessage(box, QStringLiteral("Resettable Killowatt Hour Reset Successfully"));
                }
            } else if (Is(args.at(1), QStringLiteral("Error"))) {
                const QString check = QStringLiteral(", please check communication and then try again.");
                if (args.value(2).toLongLong() == 3) {
                    ShowMessage(box, QStringLiteral("Invalid Password, Please Try Again"));
                    meter->SetPassword(-1);
                } else if (Is(name, mChangeDateAndTime.Name)) {
                    ShowMessage(box, QStringLiteral("Unable To Change The Date And Time") + check);
                    if (reading)
                        SetDate(reading->MeterDate);
                } else if (Is(name, mChangeDemandPeriod.Name)) {
                    ShowMessage(box, QStringLiteral("Unable To Change The Demand Period") + check);
                    if (reading)
                        SetDemandPeriod(reading->MaxDemandPeriod);
                } else if (Is(name, mResetMaxDemandNow.Name)) {
                    ShowMessage(box, QStringLiteral("Unable To Reset Max Demand") + check);
                } else if (Is(name, mResetMaxDemandOnTheHardware.Name)) {
                    ShowMessage(box, QStringLiteral("Unable To Schedule The Max Demand Reset") + check);
                } else if (Is(name, mVerifyPasswordToResetMaxDemandInTheFuture.Name)) {
                    ShowMessage(box, QStringLiteral("Unable To Schedule The Max Demand Reset") + check);
                    SetResetMaxDemandOnThisHour(meter->ResetMaxDemandOnThisHour());
                } else if (Is(name, mResetResettableKillowattHour.Name)) {
                    ShowMessage(box, QStringLiteral("Unable To Reset The Resettable Killowatt Hour") + check);
                    SetResettableKillowattHour(reading);
                }
            }
        }
    }
    owner->UserInterface_SetUIToProcessing(false, QString());
}

void ContainerControlMeterInfoGeneral::TimerResetMaximumDemandTimeRemaining_Action()
{
    const MeterPtr meter = MyMeter();
    meters::ResetMaxDemandTimer* timer = meter ? meter->MaxDemandResetTimer() : nullptr;
    const std::optional<QDateTime> next = timer ? timer->NextActionDate() : std::nullopt;
    if (popResetMaxDemand->currentIndex() > 0 && next && meter->ResetMaxDemandOnThisHour() != -1)
        LabelResetMaximumDemandTimeRemaining->setText(
            QStringLiteral("Next Reset In ") +
            core::DateExtensions::FormatTimeApart(core::Date::FromDateTime(*next), core::Date()));
    else
        LabelResetMaximumDemandTimeRemaining->clear();
}

}  // namespace lumo::ui::meterinfo
