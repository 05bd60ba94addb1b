// The Rates panel reading a simulated v.4 meter's time-of-use set and writing each part back over
// a real TCP connection and a real pseudo-terminal. Each write is written here from the meter's
// frame layout and compared byte for byte with what the simulator received.
#include "SimulatedMeterFixture.h"

#include "meters/Meter.h"
#include "meters/NimboMeter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/ProtocolFactory.h"
#include "protocol/ProtocolTestSupport.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/controls/pickers/TimePicker.h"
#include "ui/meterinfo/ContainerControlMeterInfoRates.h"
#include "ui/meterinfo/MeterInfoServices.h"
#include "ui/meterinfo/TouSchedStartTimeContainer.h"

#include "support/SavedMeters.h"
#include <QStackedWidget>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace lumo::ui::meterinfo::test {
namespace {

using controls::TimeHMS;
using lumo::test::Dialogs;

constexpr qint64 kRatesMeter = 400012399;
constexpr qint64 kRatesPassword = 13579;

const QByteArray kZeros24(24, '0');

class RatesPanel : public SimulatedMeterFixture {
protected:
    RatesPanel() : SimulatedMeterFixture(QStringLiteral("Mill"), kRatesMeter, kRatesPassword) {}
    // The meter's set: schedule 1 and 3 filled, seasons from 1 March (one Off with a date), two
    // holidays, weekend schedule 2.
    void LoadMeter()
    {
        Device->SetRegister("70", "000001063002120003184504" + kZeros24);
        Device->SetRegister("72", "000004070001000000000000" + kZeros24);
        Device->SetRegister("80", "030101060102090103120100" + kZeros24);
        Device->SetRegister("B0", "12250101" + QByteArray(72, '0'));
        Device->SetRegister("C0", "0200");
    }
    ContainerControlMeterInfoRates* Open(const std::shared_ptr<meters::Meter>& meter)
    {
        Window = WindowMeterInfo::Present(meter, WindowMeterInfo::Rates);
        EXPECT_TRUE(WaitIdle());
        auto* panel = dynamic_cast<ContainerControlMeterInfoRates*>(Window->ContainerControlMeterInfoRates1);
        EXPECT_TRUE(panel);
        EXPECT_EQ(Window->CurrentPanel(), panel);
        return panel;
    }
    // A start time typed into a field: the field shows it and reports it.
    static void TypeStartTime(ContainerControlMeterInfoRates* panel, int index, int hour, int minute)
    {
        controls::TimeDigitPicker_Container* field = panel->TouSchedStartTimeContainer1->TimeDigitPicker[index];
        field->SetTime(TimeHMS(hour, minute, 0, TimeHMS::HourMode::Hr24).ToDateTime());
        emit field->SelectedTime(QString::number(hour), QString::number(minute), QString());
    }
    static QStringList Titles(const QTabBar* bar)
    {
        QStringList titles;
        for (int i = 0; i < bar->count(); ++i)
            titles << bar->tabText(i);
        return titles;
    }
};

// Escape in a start-time field after typing a digit asks before the window closes: "Keep Editing"
// keeps the window and what was typed, "Discard Changes" closes it. A window the user has only
// looked through closes on Escape without a question.
TEST_F(RatesPanel, EscapeAfterTypingAsksBeforeTheEditsGo)
{
    LoadMeter();
    auto meter = Stored(true, kRatesPassword);
    ContainerControlMeterInfoRates* panel = Open(meter);
    QPointer<WindowMeterInfo> window = Window;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, lumo::test::kHangGuardMs));
    controls::TimeDigitPicker_Container* field = panel->TouSchedStartTimeContainer1->TimeDigitPicker[1];
    QWidget* digits = field->Picker();
    digits->setFocus(Qt::TabFocusReason);  // as Tab reaches it: the hours selected
    ASSERT_EQ(QApplication::focusWidget(), digits);
    const QString before = panel->TouSchedStartTimeContainer1->GetTime(1).ToString();
    QTest::keyClicks(digits, QStringLiteral("09"));
    const QString typed = panel->TouSchedStartTimeContainer1->GetTime(1).ToString();
    EXPECT_NE(typed, before);

    Dialogs().ExpectMessage(QStringLiteral("Close without saving your changes?"), platform::DialogResult::Cancel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    Dialogs().VerifyAllUsed();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(panel->TouSchedStartTimeContainer1->GetTime(1).ToString(), typed);

    Dialogs().ExpectMessage(QStringLiteral("Close without saving your changes?"), platform::DialogResult::Action);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    Dialogs().VerifyAllUsed();
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return !window || !window->isVisible(); }));
    CloseWindows();

    // Only looked through: Tab and Escape.
    Open(meter);
    window = Window;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, lumo::test::kHangGuardMs));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Escape);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return !window || !window->isVisible(); }));
}

TEST_F(RatesPanel, TheSetIsReadShownAndEachPartWrittenOverTcpAndSerial)
{
    for (const bool overTcp : {true, false}) {
        SCOPED_TRACE(overTcp ? "TCP" : "serial");
        LoadMeter();
        auto meter = Stored(overTcp, kRatesPassword);
        ContainerControlMeterInfoRates* panel = Open(meter);
        ASSERT_TRUE(meter->LatestTimeOfUse);
        EXPECT_EQ(Titles(panel->ViewSwitcher),
                  QStringList({"Schedules", "Seasons", "Holidays", "Overrides"}));

        // Schedule 1 shown: tariffs and start times; an Off period's field disabled at 00:00.
        EXPECT_EQ(panel->ListboxSchedule->RowCount(), 6);
        EXPECT_EQ(panel->ListboxSchedule->ListIndex(), 0);
        EXPECT_EQ(panel->PopupMenuTimeOfUseRate[1]->currentText(), QStringLiteral("Tariff 2"));
        EXPECT_EQ(panel->TouSchedStartTimeContainer1->GetTime(1).ToString(), QStringLiteral("06:30:00"));
        EXPECT_EQ(panel->TouSchedStartTimeContainer1->GetTime(3).ToString(), QStringLiteral("18:45:00"));
        // Seasons: 1 March schedule 1 ... 1 December Off, its date shown disabled.
        EXPECT_EQ(panel->PopupMenuSeasonsSchedule[0]->currentText(), QStringLiteral("Schedule 1"));
        EXPECT_EQ(panel->PopupMenuSeasonsMonth[0]->currentText(), QStringLiteral("March"));
        EXPECT_EQ(panel->PopupMenuSeasonsDay[0]->currentText(), QStringLiteral("1"));
        EXPECT_EQ(panel->PopupMenuSeasonsSchedule[3]->currentText(), QStringLiteral("Off"));
        EXPECT_EQ(panel->PopupMenuSeasonsMonth[3]->currentText(), QStringLiteral("December"));
        EXPECT_FALSE(panel->PopupMenuSeasonsMonth[3]->isEnabled());
        // Holidays and overrides.
        EXPECT_EQ(panel->PopupMenuHolidayMonth[0]->currentText(), QStringLiteral("December"));
        EXPECT_EQ(panel->PopupMenuHolidayDay[0]->currentText(), QStringLiteral("25"));
        EXPECT_EQ(panel->PopupMenuHolidayMonth[2]->currentText(), QStringLiteral("Off"));
        EXPECT_FALSE(panel->PopupMenuHolidayDay[2]->isEnabled());
        EXPECT_EQ(panel->PopupMenuWeekendsSchedule->currentText(), QStringLiteral("Schedule 2"));
        EXPECT_EQ(panel->PopupMenuHolidaysSchedule->currentText(), QStringLiteral("No Schedule"));

        // Schedule 3: period 2 moved to 08:15 on tariff 3, period 4 off; written as register 0072.
        panel->ListboxSchedule->SetListIndex(2);
        EXPECT_EQ(panel->TouSchedStartTimeContainer1->GetTime(1).ToString(), QStringLiteral("07:00:00"));
        panel->PopupMenuTimeOfUseRate[1]->SetListIndex(3);
        TypeStartTime(panel, 1, 8, 15);
        qsizetype mark = Simulator.ReceivedFrames().size();
        Dialogs().ExpectMessage(QStringLiteral("Time Of Use Changed Successfully"));
        panel->ButtonSetSchedule->click();
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(FramesSince(mark).contains(Write("0072", "000004081503000000000000" + kZeros24)));
        EXPECT_EQ(Device->Register("72"), "000004081503000000000000" + kZeros24);
        EXPECT_EQ(meter->LatestTimeOfUse->Schedules[2]->TimeOfUse[1]->Rate, 3);  // kept once accepted

        // Seasons: 2 becomes schedule 5 from 30 April; 4 stays Off and goes out without a date.
        panel->PopupMenuSeasonsSchedule[1]->SetListIndex(5);
        EXPECT_EQ(panel->PopupMenuSeasonsMonth[1]->currentText(), QStringLiteral("January"));
        panel->PopupMenuSeasonsMonth[1]->SetListIndex(3);
        panel->PopupMenuSeasonsDay[1]->SetListIndex(29);
        mark = Simulator.ReceivedFrames().size();
        Dialogs().ExpectMessage(QStringLiteral("Seasons Changed Successfully"));
        panel->ButtonSetSeasons->click();
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(FramesSince(mark).contains(Write("0080", "030101043005090103000000" + kZeros24)));
        EXPECT_EQ(meter->LatestTimeOfUse->Seasons[1]->ScheduleId, 5);

        // Holidays: the second moves to February, which starts on day 1.
        panel->PopupMenuHolidayMonth[1]->SetListIndex(2);
        EXPECT_EQ(panel->PopupMenuHolidayDay[1]->currentText(), QStringLiteral("1"));
        mark = Simulator.ReceivedFrames().size();
        Dialogs().ExpectMessage(QStringLiteral("Holidays Changed Successfully"));
        panel->ButtonSetHolidays->click();
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(FramesSince(mark).contains(Write("00B0", "12250201" + QByteArray(72, '0'))));
        EXPECT_EQ(meter->LatestTimeOfUse->Holidays[1]->Month, 2);

        // Weekend and holiday schedules, both 6.
        panel->PopupMenuWeekendsSchedule->SetListIndex(6);
        panel->PopupMenuHolidaysSchedule->SetListIndex(6);
        mark = Simulator.ReceivedFrames().size();
        Dialogs().ExpectMessage(QStringLiteral("Weekend and Holiday Schedule Changed Successfully"));
        panel->ButtonSetSchedules->click();
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(FramesSince(mark).contains(Write("00C0", "0606")));
        EXPECT_EQ(meter->LatestTimeOfUse->WeekendScheduleId, 6);
        EXPECT_EQ(meter->Status(), 0);

        // Shown again from the kept set: nothing read.
        mark = SettledMark();
        panel->DisplayMeterInformation(meter);
        EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
        EXPECT_TRUE(FramesSince(mark).isEmpty());
        EXPECT_EQ(panel->PopupMenuHolidayMonth[1]->currentText(), QStringLiteral("February"));
        Window->Cancel();
        CloseWindows();
    }
}

// A season starting on a day whose midnight the computer's zone skips (30 March in Beirut and
// 7 September in Santiago, in the common year the day lists count) or on New York's spring-forward
// day: read from the meter, shown and written back with its month and day, and a season picked on
// that day is sent with it.
TEST_F(RatesPanel, ASeasonOnADayWhoseMidnightTheComputerSkipsKeepsItsDay)
{
    const struct {
        const char* zone;
        const char* monthAndDay; // MMDD
    } cases[] = {{"Asia/Beirut", "0330"}, {"America/Santiago", "0907"}, {"America/New_York", "0309"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        lumo::test::ScopedTimeZone zone(c.zone);
        const QByteArray day(c.monthAndDay);
        LoadMeter();
        Device->SetRegister("80", "030101060102" + day + "03120100" + kZeros24);
        auto meter = Stored(true, kRatesPassword);
        ContainerControlMeterInfoRates* panel = Open(meter);
        ASSERT_TRUE(meter->LatestTimeOfUse);
        EXPECT_EQ(panel->PopupMenuSeasonsMonth[2]->ListIndex(), day.left(2).toInt() - 1);
        EXPECT_EQ(panel->PopupMenuSeasonsDay[2]->ListIndex(), day.mid(2).toInt() - 1);

        // Season 2 picked on the same day, schedule 5.
        panel->PopupMenuSeasonsSchedule[1]->SetListIndex(5);
        panel->PopupMenuSeasonsMonth[1]->SetListIndex(day.left(2).toInt() - 1);
        panel->PopupMenuSeasonsDay[1]->SetListIndex(day.mid(2).toInt() - 1);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        Dialogs().ExpectMessage(QStringLiteral("Seasons Changed Successfully"));
        panel->ButtonSetSeasons->click();
        ASSERT_TRUE(WaitIdle());
        const QByteArray table = "030101" + day + "05" + day + "03000000" + kZeros24;
        EXPECT_TRUE(FramesSince(mark).contains(Write("0080", table)));
        EXPECT_EQ(Device->Register("80"), table);
        Window->Cancel();
        CloseWindows();
    }
}

// A start time typed into its picker with the keyboard, as a user does: digits, Tab to the
// minutes, an arrow key; the typed time is what the meter is sent.
TEST_F(RatesPanel, AStartTimeTypedIntoItsPickerIsSent)
{
    LoadMeter();
    auto meter = Stored(true, kRatesPassword);
    ContainerControlMeterInfoRates* panel = Open(meter);
    ASSERT_TRUE(meter->LatestTimeOfUse);
    panel->ListboxSchedule->SetListIndex(2);
    ASSERT_EQ(panel->TouSchedStartTimeContainer1->GetTime(1).ToString(), QStringLiteral("07:00:00"));
    controls::TimePicker* picker = panel->TouSchedStartTimeContainer1->TimeDigitPicker[1]->Picker();
    Window->activateWindow();
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(picker->hasFocus());
    QTest::keyClicks(picker, QStringLiteral("09"));
    QTest::keyClick(picker, Qt::Key_Tab);
    QTest::keyClicks(picker, QStringLiteral("40"));
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(panel->TouSchedStartTimeContainer1->GetTime(1).ToString(), QStringLiteral("09:41:00"));
    EXPECT_EQ(panel->ReturnSelectedSchedule()->TimeOfUse[1]->StartTime, QTime(9, 41));

    const qsizetype mark = Simulator.ReceivedFrames().size();
    Dialogs().ExpectMessage(QStringLiteral("Time Of Use Changed Successfully"));
    panel->ButtonSetSchedule->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(FramesSince(mark).contains(Write("0072", "000004094101000000000000" + kZeros24)));
    EXPECT_EQ(Device->Register("72"), "000004094101000000000000" + kZeros24);
    Window->Cancel();
}

TEST_F(RatesPanel, ASchedulesTariffsAndStartTimesAreCheckedBeforeSending)
{
    LoadMeter();
    auto meter = Stored(true, kRatesPassword);
    ContainerControlMeterInfoRates* panel = Open(meter);
    const qsizetype mark = SettledMark();

    struct Case {
        int rates[4];
        int hours[4];
        QString message;  // empty: passes
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 6, 12, 18}, QStringLiteral("At least one tariff must be selected.")},
        {{1, 2, 0, 0}, {8, 6, 0, 0},
         QStringLiteral("Start times must be used in order. Tariff 2's value of 06:00:00 is less than the previous "
                        "value of 08:00:00.")},
        {{1, 2, 3, 4}, {0, 6, 6, 5},
         QStringLiteral("Start times must be used in order. Tariff 4's value of 05:00:00 is less than the previous "
                        "value of 06:00:00.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        for (int i = 0; i < 4; ++i) {
            panel->PopupMenuTimeOfUseRate[i]->SetListIndex(1);
            TypeStartTime(panel, i, c.hours[i], 0);
            panel->PopupMenuTimeOfUseRate[i]->SetListIndex(c.rates[i]);
        }
        Dialogs().ExpectMessage(c.message);
        panel->ButtonSetSchedule->click();
        EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    }
    EXPECT_TRUE(FramesSince(mark).isEmpty());
    // An Off period shows 00:00, disabled, and keeps its stored start time.
    panel->PopupMenuTimeOfUseRate[2]->SetListIndex(0);
    EXPECT_FALSE(panel->TouSchedStartTimeContainer1->GetEnable(2));
    EXPECT_TRUE(panel->TouSchedStartTimeContainer1->GetEnable(1));
    EXPECT_EQ(panel->TouSchedStartTimeContainer1->GetTime(2).ToString(), QStringLiteral("00:00:00"));
    EXPECT_EQ(panel->ReturnSelectedSchedule()->TimeOfUse[2]->StartTime, QTime(6, 0));
    // A period after an Off one is not compared with the one before: 08:00, Off, 06:00, Off passes.
    TypeStartTime(panel, 0, 8, 0);
    panel->PopupMenuTimeOfUseRate[1]->SetListIndex(0);
    panel->PopupMenuTimeOfUseRate[2]->SetListIndex(1);
    TypeStartTime(panel, 2, 6, 0);
    panel->PopupMenuTimeOfUseRate[3]->SetListIndex(0);
    Dialogs().ExpectMessage(QStringLiteral("Time Of Use Changed Successfully"));
    panel->ButtonSetSchedule->click();
    ASSERT_TRUE(WaitIdle());
    // Off periods go out with rate 0 and the start times they hold.
    EXPECT_EQ(Device->Register("70"), "080001060000060001050000" + kZeros24);
    Window->Cancel();
}

TEST_F(RatesPanel, AClickIntoAStartTimeGroupStartsItAfresh)
{
    LoadMeter();
    auto meter = Stored(true, kRatesPassword);
    ContainerControlMeterInfoRates* panel = Open(meter);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window, lumo::test::kHangGuardMs));
    auto* picker = panel->TouSchedStartTimeContainer1->TimeDigitPicker[1]->Picker();
    picker->repaint();  // measures the digits
    const auto& time = panel->TouSchedStartTimeContainer1->TimeDigitPicker[1]->Model();
    const QPoint hour(int(time.Indent + 1), picker->height() / 2);
    QTest::mouseClick(picker, Qt::LeftButton, {}, hour);
    QTest::keyClicks(picker, QStringLiteral("1"));
    EXPECT_EQ(panel->ReturnSelectedSchedule()->TimeOfUse[1]->StartTime, QTime(1, 30));
    QTest::mouseClick(picker, Qt::LeftButton, {}, hour);
    QTest::keyClicks(picker, QStringLiteral("08"));
    EXPECT_EQ(panel->TouSchedStartTimeContainer1->GetTime(1).ToString(), QStringLiteral("08:30:00"));
    EXPECT_EQ(panel->ReturnSelectedSchedule()->TimeOfUse[1]->StartTime, QTime(8, 30));
    Window->Cancel();
}

TEST_F(RatesPanel, FailuresKeepTheMetersSetAndAWrongPasswordIsForgotten)
{
    LoadMeter();
    auto meter = Stored(false, 11111);  // not the meter's
    ContainerControlMeterInfoRates* panel = Open(meter);
    ASSERT_TRUE(meter->LatestTimeOfUse);  // the read needs no password

    panel->PopupMenuTimeOfUseRate[0]->SetListIndex(4);
    Dialogs().ExpectMessage(QStringLiteral("Invalid Password, Please Try Again"));
    panel->ButtonSetSchedule->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(meter->Password(), -1);
    // The edit stays on screen; the meter's set keeps what the meter holds.
    EXPECT_EQ(panel->ReturnSelectedSchedule()->TimeOfUse[0]->Rate, 4);
    EXPECT_EQ(meter->LatestTimeOfUse->Schedules[0]->TimeOfUse[0]->Rate, 1);

    // A refused write: its own failure message; nothing kept.
    meter->SetPassword(kRatesPassword);
    simulator::SimulatedFault refuse;
    refuse.Replies = 1;
    refuse.Nak = true;
    refuse.OnlyRequest = 'W';
    Device->SetFault(refuse);
    panel->PopupMenuWeekendsSchedule->SetListIndex(4);
    Dialogs().ExpectMessage(QStringLiteral("Unable To Change The Weekend and Holiday Schedule, Please Try Again"));
    panel->ButtonSetSchedules->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(meter->LatestTimeOfUse->WeekendScheduleId, 2);
    EXPECT_EQ(meter->Password(), kRatesPassword);
    Window->Cancel();
}

// The gateway client of a cloud meter as the Rates read meets it when the transfer fails: each
// request ends, from the event loop, in Error with the transfer's code.
class FailingGatewayCommand final : public NimboGatewayCommand {
public:
    FailingGatewayCommand(QObject* parent, qint64 code) : NimboGatewayCommand(parent), mCode(code) {}
    void ChangeRelay(qint64, const QString&, int, bool, qint64) override
    {
        Fail(QStringLiteral("V3ChangeRelay1"));
    }
    void RequestMeterSettings(qint64, const QString&) override
    {
        Fail(QStringLiteral("V3RequestMeterSettings"));
    }
    void Disconnect() override {}

private:
    void Fail(const QString& request)
    {
        QMetaObject::invokeMethod(
            this, [this, request] { emit Error(mCode, request); }, Qt::QueuedConnection);
    }
    qint64 mCode;
};

// A cloud meter's rates come through the gateway, whose code 3 is a failed transfer like any
// other: no meter password is involved, so the read fails and the password on record stays.
// (Over the meter's own line, kind 3 is a refused password: see the test above.)
TEST_F(RatesPanel, AFailedGatewayReadOfACloudMeterKeepsItsPassword)
{
    for (const qint64 code : {3, 7, 28}) {
        SCOPED_TRACE(code);
        MeterInfoServices::InstallGatewayCommand(
            [code](QObject* parent) { return std::make_unique<FailingGatewayCommand>(parent, code); });
        auto meter = meters::NimboMeterV3::Create(QStringLiteral("Barn"), 300000042, 12,
                                                  QStringLiteral("key-1"), 60, 60, QString());
        meter->SetPassword(2468);
        meter->LatestMeterData = std::make_shared<readings::MeterData>(1); // the toolbar is offered
        Dialogs().ExpectMessage(QStringLiteral("Unable To Read The Rates Data, Please Try Again"));
        const qsizetype shown = Dialogs().Shown().size();
        Window = WindowMeterInfo::Present(meter, WindowMeterInfo::Rates);
        ASSERT_TRUE(lumo::test::WaitUntil([shown] { return Dialogs().Shown().size() > shown; }));
        ASSERT_TRUE(WaitIdle());
        Dialogs().VerifyAllUsed();
        EXPECT_EQ(meter->Password(), 2468);
        EXPECT_FALSE(meter->LatestTimeOfUse);
        Window->Cancel();
    }
    MeterInfoServices::InstallGatewayCommand({});
}

TEST_F(RatesPanel, AnUnreadSetOffersNoSetAndAVersion2MeterOnlyTwoViews)
{
    // The meter does not answer the time-of-use read: the message, and nothing can be sent.
    auto meter = Stored(true, kRatesPassword);
    simulator::SimulatedFault silent;
    silent.Replies = -1;
    silent.Silent = true;
    silent.OnlyRequest = 'S';
    Device->SetFault(silent);
    Dialogs().ExpectMessage(QStringLiteral("Unable To Read The Rates Data, Please Try Again"));
    ContainerControlMeterInfoRates* panel = Open(meter);
    EXPECT_FALSE(meter->LatestTimeOfUse);
    for (auto* button : {panel->ButtonSetSchedule, panel->ButtonSetSeasons, panel->ButtonSetHolidays,
                         panel->ButtonSetSchedules})
        EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(panel->PopupMenuWeekendsSchedule->currentText(), QStringLiteral("No Schedule"));
    Window->Cancel();
    CloseWindows();

    // A v.2 meter: Schedules and Seasons only; the views follow the switcher.
    auto v2 = meters::LocalMeterV3::Create(QStringLiteral("Old"), 100000123, 1, Pty, 60);
    Simulator.AddMeter({2, 1, 100000123, kRatesPassword});
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, v2));
    panel = Open(v2);
    ASSERT_TRUE(v2->LatestTimeOfUse);  // schedules and seasons only
    EXPECT_EQ(Titles(panel->ViewSwitcher), QStringList({"Schedules", "Seasons"}));
    EXPECT_EQ(panel->PagePanel1->currentIndex(), 0);
    panel->ViewSwitcher->setCurrentIndex(1);
    EXPECT_EQ(panel->PagePanel1->currentIndex(), 1);
    panel->ViewSwitcher->setCurrentIndex(0);
    EXPECT_EQ(panel->PagePanel1->currentIndex(), 0);
    panel->DisplayMeterInformation(v2);
    EXPECT_EQ(panel->ViewSwitcher->count(), 2);
    Window->Cancel();
}

TEST(RatesPanelRules, DayListsFollowTheirMonths)
{
    lumo::test::TestApplication app;
    ContainerControlMeterInfoRates panel;
    // Seasons: February always has 28 days; a shorter month keeps the nearest day.
    panel.PopupMenuSeasonsSchedule[0]->SetListIndex(2);
    EXPECT_EQ(panel.PopupMenuSeasonsMonth[0]->currentText(), QStringLiteral("January"));
    panel.PopupMenuSeasonsDay[0]->SetListIndex(30);
    panel.PopupMenuSeasonsMonth[0]->SetListIndex(3);  // April
    EXPECT_EQ(panel.PopupMenuSeasonsDay[0]->currentText(), QStringLiteral("30"));
    panel.PopupMenuSeasonsMonth[0]->SetListIndex(1);
    EXPECT_EQ(panel.PopupMenuSeasonsDay[0]->RowCount(), 28);
    EXPECT_EQ(panel.PopupMenuSeasonsDay[0]->currentText(), QStringLiteral("28"));
    // Off: no month or day, both disabled; collected without a date.
    panel.PopupMenuSeasonsSchedule[0]->SetListIndex(0);
    EXPECT_EQ(panel.PopupMenuSeasonsMonth[0]->ListIndex(), -1);
    EXPECT_FALSE(panel.PopupMenuSeasonsDay[0]->isEnabled());
    EXPECT_FALSE(panel.ReturnSeason(0)->Date.isValid());
    // A schedule again: 1 January, set directly (not rolled from today's date).
    panel.PopupMenuSeasonsSchedule[0]->SetListIndex(3);
    panel.PopupMenuSeasonsMonth[0]->SetListIndex(3);
    panel.PopupMenuSeasonsDay[0]->SetListIndex(0);
    EXPECT_EQ(panel.ReturnSeason(0)->Date.month(), 4);
    EXPECT_EQ(panel.ReturnSeason(0)->Date.day(), 1);

    // Holidays: "Off" then the days of the month in the current year; a new month starts on day 1.
    panel.PopupMenuHolidayMonth[4]->SetListIndex(2);
    const int february = QDate::isLeapYear(QDate::currentDate().year()) ? 29 : 28;
    EXPECT_EQ(panel.PopupMenuHolidayDay[4]->RowCount(), february + 1);
    panel.PopupMenuHolidayDay[4]->SetListIndex(15);
    panel.PopupMenuHolidayMonth[4]->SetListIndex(12);
    EXPECT_EQ(panel.PopupMenuHolidayDay[4]->currentText(), QStringLiteral("1"));
    panel.PopupMenuHolidayMonth[4]->SetListIndex(0);
    EXPECT_EQ(panel.PopupMenuHolidayDay[4]->currentText(), QStringLiteral("Off"));
    EXPECT_FALSE(panel.PopupMenuHolidayDay[4]->isEnabled());
    const auto holidays = panel.ReturnHolidays();
    ASSERT_EQ(holidays.size(), 20u);
    EXPECT_EQ(holidays[4]->Month, 0);
    EXPECT_EQ(holidays[4]->Day, 0);
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
