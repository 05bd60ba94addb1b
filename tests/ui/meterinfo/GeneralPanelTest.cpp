// The General page of the meter settings window against the meter simulator (TCP and a
// pseudo-terminal): each command's write frame compared byte for byte with what the simulated
// meter received, the messages of each outcome, a refused password and a silent meter.
#include "MeterCommandFixture.h"

#include "support/SavedMeters.h"
#include "support/TestEnvironment.h"

#include "core/util/DateExtensions.h"
#include "meters/ResetMaxDemandTimer.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/WindowEnterPassword.h"
#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/calendar/Calendar_ContMini.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/controls/pickers/TimePicker.h"
#include "ui/meterinfo/ContainerControlMeterInfoGeneral.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;
using simulator::SimulatedFault;
using simulator::SimulatedMeter;

class GeneralPanel : public MeterCommandFixture {
protected:
    // A meter of the generation on the simulator's TCP port (or its pseudo-terminal), with a
    // latest reading so the window opens without reading; the General page in view.
    ContainerControlMeterInfoGeneral& Open(int generation, qint64 number, bool overTcp, qint64 password = 1357,
                                           const QString& meterZone = QStringLiteral("America/New_York"))
    {
        Simulated = Simulator.AddMeter({generation, 1, number, 1357});
        const qint64 model = generation == 2 ? 1 : generation == 3 ? 11 : generation == 4 ? 12 : 13;
        if (overTcp) {
            const quint16 port = Simulator.StartTcp();
            Meter = meters::RemoteMeterV3::Create(QStringLiteral("Simulated"), number, model, QStringLiteral("127.0.0.1"),
                                                  port, 60);
        } else {
            Meter = meters::LocalMeterV3::Create(QStringLiteral("Simulated"), number, model,
                                                 Simulator.StartPseudoTerminal(), 60);
        }
        Meter->SetMtrClkTimezone(meterZone);
        auto reading = std::make_shared<readings::MeterData>(1);
        reading->MeterDate = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::OffsetFromUTC, -5 * 3600);
        reading->MaxDemandPeriod = 2;
        reading->AutoResetMaxDemand = 3;
        reading->ResettableKilowattHour = 1234.5;
        reading->DecimalPlaces = 2;
        Meter->LatestMeterData = reading;
        Meter->SetPassword(password);
        Window = WindowMeterInfo::Present(Meter, WindowMeterInfo::General);
        EXPECT_TRUE(Idle(Window));
        auto* panel = qobject_cast<ContainerControlMeterInfoGeneral*>(Window->ContainerControlMeterInfoGeneral1);
        EXPECT_TRUE(panel);
        Window->ShowPanel(WindowMeterInfo::General);
        if (LookRequested())
            HoldForALook(QStringLiteral("ToolItemGeneral"), [] {});
        return *panel;
    }
    // A change the meter took: its four frames and nothing after them (the change closes the
    // line itself; no second stop frame follows).
    void ExpectOnlyWrite(int generation, qint64 number, const char* reg, const QByteArray& value)
    {
        ExpectWrite(generation, number, reg, value);
        EXPECT_EQ(Frames().size(), 4);
    }
};

TEST_F(GeneralPanel, FillsFromTheMeterAndItsLatestReading)
{
    ContainerControlMeterInfoGeneral& panel = Open(4, 400000000011, true);
    EXPECT_EQ(panel.PopupMenuDemandPeriod->currentText(), QStringLiteral("30 Minutes"));
    EXPECT_EQ(panel.popResetMaxDemand->count(), 5);
    EXPECT_EQ(panel.popResetMaxDemand->currentText(), QStringLiteral("Reset Daily"));
    EXPECT_EQ(panel.lblResettableKillowattHour->text(), QStringLiteral("Total: 1234.50   Reverse: 0.00"));
    // The reading's clock in the meter's zone, with the offset of that day (before the DST change).
    EXPECT_EQ(panel.lblLatestMeterDate->text(), QStringLiteral("2026-03-01 10:00:00 -05:00"));
    EXPECT_TRUE(panel.lblMeterTimezoneInfo->text().startsWith(QStringLiteral("America/New_York ")));
    EXPECT_TRUE(panel.grpResetResettableKillowattHour->isVisibleTo(&panel));
    EXPECT_EQ(panel.TimeControl1->TimeMode(), 24);

    // A v.3 meter: hours kept by the program, and no resettable kWh group.
    CloseWindows();
    ContainerControlMeterInfoGeneral& older = Open(3, 300000000012, true);
    EXPECT_EQ(older.popResetMaxDemand->count(), 3);
    EXPECT_EQ(older.popResetMaxDemand->itemText(1), QStringLiteral("Noon"));
    EXPECT_FALSE(older.grpResetResettableKillowattHour->isVisibleTo(&older));
    EXPECT_EQ(older.height(), 506); // 600 less the group's 94
    // A reset hour no row carries leaves no row chosen, and Set is then disabled.
    older.SetResetMaxDemandOnThisHour(5);
    EXPECT_EQ(older.popResetMaxDemand->currentIndex(), -1);
    EXPECT_FALSE(older.ButtonSetResetDemandPeriod->isEnabled());
    older.SetDemandPeriod(3);
    EXPECT_EQ(older.PopupMenuDemandPeriod->currentIndex(), -1);
    EXPECT_FALSE(older.ButtonSetDemandPeriod->isEnabled());
    older.SetDemandPeriod(4);
    EXPECT_TRUE(older.ButtonSetDemandPeriod->isEnabled());
}

TEST_F(GeneralPanel, EachCommandWritesItsFrameOverTcp)
{
    const qint64 number = 400000000021;
    ContainerControlMeterInfoGeneral& panel = Open(4, number, true);

    panel.PopupMenuDemandPeriod->setCurrentIndex(2);  // "1 Hour"
    Press(panel.ButtonSetDemandPeriod, QStringLiteral("Demand Period Changed Successfully"));
    ExpectOnlyWrite(4, number, "0050", "4");
    EXPECT_EQ(Meter->LatestMeterData->MaxDemandPeriod, 4);

    Press(panel.ButtonResetMaxDemandNow, QStringLiteral("Max Demand Reset Successfully"));
    ExpectOnlyWrite(4, number, "0040", "000000");

    panel.popResetMaxDemand->setCurrentIndex(3);  // "Reset Weekly"
    Press(panel.ButtonSetResetDemandPeriod, QStringLiteral("Max Demand Reset Scheduled Successfully"));
    ExpectOnlyWrite(4, number, "00D5", "2");
    EXPECT_EQ(Simulated->Values().AutoResetMaxDemand, 2);

    Press(panel.ButtonSetResetDemandPeriod1, QStringLiteral("Resettable Killowatt Hour Reset Successfully"));
    ExpectOnlyWrite(4, number, "00D3", "");
    EXPECT_EQ(Meter->LatestMeterData->ResettableKilowattHour, 0);
    EXPECT_EQ(panel.lblResettableKillowattHour->text(), QStringLiteral("Total: 0.00   Reverse: 0.00"));

    // A picked day and time: seconds 00 and the day of week (2026-07-15 is a Wednesday, 4).
    panel.DateControl1->SetSelectedDate(core::Date::FromDateTime(QDateTime(QDate(2026, 7, 15), QTime(9, 0))), true);
    panel.TimeControl1->SetTime(QDateTime(QDate(2026, 7, 15), QTime(16, 42, 31)));
    Press(panel.ButtonSetDateAndTime, QStringLiteral("Date And Time Changed Successfully"));
    ExpectOnlyWrite(4, number, "0060", "26071504164200");
    // Shown with the meter zone's summer offset.
    EXPECT_EQ(panel.lblLatestMeterDate->text(), QStringLiteral("2026-07-15 16:42:00 -04:00"));
    EXPECT_EQ(Meter->LatestMeterData->MeterDate.time(), QTime(16, 42));
    EXPECT_EQ(Meter->Status(), 0);
}

// The point of a calendar cell's day in the month on view.
QPoint CentreOfDay(controls::Calendar& calendar, qint64 month, qint64 day)
{
    for (const auto& cell : calendar.Model().CalendarButtonClassArray)
        if (cell.MyDate && cell.MyDate->Month() == month && cell.Day == day && !cell.PrevMonthMark && !cell.NextMonthMark)
            return {int(cell.LeftX() + cell.Width / 2), int(cell.TopY() + cell.Height / 2)};
    ADD_FAILURE() << "no cell for " << month << "/" << day;
    return {};
}

// A day clicked in the calendar and a time typed into "Set to time" as a user types it (the field
// entered at the hour, two digits, Tab, two digits), on a computer whose zone skips that day's
// midnight or that time, the meter's own zone having it: the meter's clock is set to exactly what
// was picked, labelled with the meter zone's offset; the calendar and the field keep showing it, so
// that Set again sends the same.
TEST_F(GeneralPanel, APickedDayAndTimeReachTheMeterAsPickedWhereTheComputersZoneSkipsThem)
{
    struct Case {
        const char* computerZone;
        const char* meterZone;
        QDate day;
        const char* typed;   // HH:mm
        const char* digits;  // yyMMdd, day of week, HHmmss
        const char* offset;  // the meter zone's, as the clock label shows it
    };
    const Case cases[] = {
        {"Asia/Beirut", "Asia/Beirut", {2024, 3, 31}, "09:00", "24033101090000", "+03:00"},
        {"Asia/Beirut", "Europe/London", {2024, 3, 31}, "00:30", "24033101003000", "+00:00"},
        {"America/Santiago", "America/Sao_Paulo", {2026, 9, 6}, "00:15", "26090601001500", "-03:00"},
        {"America/New_York", "Europe/London", {2026, 3, 8}, "02:30", "26030801023000", "+00:00"},
        {"America/New_York", "GMT", {2026, 3, 8}, "02:30", "26030801023000", "+00:00"},
        {"Asia/Kolkata", "America/New_York", {2026, 3, 8}, "03:30", "26030801033000", "-04:00"},
    };
    qint64 number = 400000000051;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.computerZone << " " << c.meterZone);
        lumo::test::ScopedTimeZone zone(c.computerZone);
        ContainerControlMeterInfoGeneral& panel = Open(4, ++number, true, 1357, QLatin1String(c.meterZone));
        controls::Calendar_ContMini& calendar = *panel.DateControl1;
        calendar.YearPopup()->setCurrentText(QString::number(c.day.year()));
        calendar.MonthPopup()->setCurrentIndex(c.day.month() - 1);
        QTest::mouseClick(calendar.Calendar1(), Qt::LeftButton, {},
                          CentreOfDay(*calendar.Calendar1(), c.day.month(), c.day.day()));
        ASSERT_TRUE(calendar.GetSelectedDate());
        EXPECT_EQ(calendar.GetSelectedDate()->Day(), c.day.day());

        Window->activateWindow();
        QWidget* field = panel.TimeControl1->Picker();
        field->setFocus(Qt::TabFocusReason); // as Tab reaches it: the hour selected
        const QString typed = QLatin1String(c.typed);
        QTest::keyClicks(field, typed.left(2));
        QTest::keyClick(field, Qt::Key_Tab);
        QTest::keyClicks(field, typed.right(2));
        EXPECT_EQ(panel.TimeControl1->Picker()->ShownText().toStdString(), c.typed);

        Press(panel.ButtonSetDateAndTime, QStringLiteral("Date And Time Changed Successfully"));
        ExpectWrite(4, number, "0060", c.digits);
        EXPECT_EQ(panel.lblLatestMeterDate->text().toStdString(),
                  c.day.toString(Qt::ISODate).toStdString() + " " + c.typed + ":00 " + c.offset);
        EXPECT_EQ(calendar.GetSelectedDate()->SQLDate(), c.day.toString(Qt::ISODate));
        EXPECT_EQ(panel.TimeControl1->Picker()->ShownText().toStdString(), c.typed);
        Press(panel.ButtonSetDateAndTime, QStringLiteral("Date And Time Changed Successfully"));
        ExpectWrite(4, number, "0060", c.digits);
        CloseWindows();
    }
}

// The meter's clock as the panel shows it when it opens (02:17 on the meter's GMT clock, a time the
// computer's New York zone skips that day): the field shows it as the meter keeps it, and Set sends
// that, not the hour after.
TEST_F(GeneralPanel, TheMetersClockIsShownAsItsOwnWallClock)
{
    lumo::test::ScopedTimeZone zone("America/New_York");
    const qint64 number = 400000000071;
    ContainerControlMeterInfoGeneral& panel = Open(4, number, true, 1357, QStringLiteral("GMT"));
    panel.SetMeterDateInfo(core::Date::FromDateTime(QDateTime(QDate(2026, 3, 8), QTime(2, 17), Qt::UTC)),
                           QStringLiteral("GMT"), QStringLiteral("(UTC+0)"));
    EXPECT_EQ(panel.TimeControl1->Picker()->ShownText().toStdString(), "02:17");
    ASSERT_TRUE(panel.DateControl1->GetSelectedDate());
    EXPECT_EQ(panel.DateControl1->GetSelectedDate()->SQLDate().toStdString(), "2026-03-08");
    Press(panel.ButtonSetDateAndTime, QStringLiteral("Date And Time Changed Successfully"));
    ExpectWrite(4, number, "0060", "26030801021700");
}

// A time the meter's own zone skips (02:30 in New York on 8 March 2026) is no time of its clock: the
// user is told why, and nothing is sent.
TEST_F(GeneralPanel, ATimeTheMetersZoneSkipsIsRefusedWithTheReason)
{
    ContainerControlMeterInfoGeneral& panel = Open(4, 400000000091, true);
    panel.DateControl1->SetSelectedDate(core::Date::FromLocalDayAndTime(QDate(2026, 3, 8), QTime(12, 0)),
                                        true);
    panel.TimeControl1->SetTime(QDateTime(QDate(2026, 7, 15), QTime(2, 30)));
    Dialogs().ExpectMessage(
        QStringLiteral("The meter's time zone, America/New_York, has no 02:30 on 2026-03-08: "
                       "its clocks move forward past it. Please choose another time."));
    Mark = Simulator.ReceivedFrames().size();
    panel.ButtonSetDateAndTime->click();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    EXPECT_TRUE(Frames().isEmpty());
    // An hour later is the meter's time.
    panel.TimeControl1->SetTime(QDateTime(QDate(2026, 7, 15), QTime(3, 30)));
    Press(panel.ButtonSetDateAndTime, QStringLiteral("Date And Time Changed Successfully"));
    ExpectWrite(4, 400000000091, "0060", "26030801033000");
}

// On a screen too short for the panel (the test screen, 800 × 600, is shorter than 1366 × 768) the
// window stays on the screen with OK and Cancel in sight, and Tab reaches the resettable-kWh Set
// button, scrolled into view above them.
TEST_F(GeneralPanel, OnAShortScreenThePanelScrollsAndTabReachesItsLastButton)
{
    ContainerControlMeterInfoGeneral& panel = Open(4, 400000000061, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window, lumo::test::kHangGuardMs));
    const QRect screen = Window->screen()->availableGeometry();
    // The panel made taller than the test screen, its last group at the bottom: what a 1366 × 768
    // screen is to the panel as designed.
    if (screen.height() >= Window->ContentHeight() + 120) {
        panel.resize(panel.width(), screen.height() + 100);
        panel.grpResetResettableKillowattHour->move(20, panel.height() - 115);
        Window->ShowPanel(WindowMeterInfo::Setup);
        Window->ShowPanel(WindowMeterInfo::General);
    }
    ASSERT_LT(screen.height(), Window->ContentHeight() + 60);  // the whole panel cannot show
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return Window->frameGeometry().bottom() <= screen.bottom(); }))
        << Window->frameGeometry().bottom() << " " << screen.bottom();
    EXPECT_GE(Window->frameGeometry().top(), screen.top());
    const auto inWindow = [this](QWidget* widget) { return QRect(widget->mapTo(Window, QPoint()), widget->size()); };
    EXPECT_LE(inWindow(Window->OKCancelControl1).bottom(), Window->height());

    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window, lumo::test::kHangGuardMs));
    panel.ButtonSetResetDemandPeriod->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel.ButtonSetResetDemandPeriod, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), panel.ButtonSetResetDemandPeriod1)
        << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
        << ", the panel shown "
        << (Window->CurrentPanel() ? Window->CurrentPanel()->objectName().toStdString() : std::string("none"));
    const QRect button = inWindow(panel.ButtonSetResetDemandPeriod1);
    EXPECT_LE(button.bottom(), inWindow(Window->Separator1).top());
    EXPECT_GE(button.top(), inWindow(Window->centralWidget()).top());
    // The same button by mouse once there: it sends.
    Press(panel.ButtonSetResetDemandPeriod1, QStringLiteral("Resettable Killowatt Hour Reset Successfully"));
}

TEST_F(GeneralPanel, SetToNowSendsTheComputersTimeOverThePseudoTerminal)
{
    const qint64 number = 500000000031;
    ContainerControlMeterInfoGeneral& panel = Open(5, number, false);
    const QDateTime before = QDateTime::currentDateTime();
    Press(panel.ButtonSetDateAndTimeToNow, QStringLiteral("Date And Time Changed Successfully"));
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Frames().size() >= 4; }));
    const QByteArray written = Simulated->Register("60");
    auto text = [](const QDateTime& t) {
        return t.toString(QStringLiteral("yyMMdd")).toLatin1() + QByteArray::number(t.date().dayOfWeek() % 7 + 1).rightJustified(2, '0') +
               t.toString(QStringLiteral("HHmm")).toLatin1() + "00";
    };
    EXPECT_TRUE(written == text(before) || written == text(after)) << written.toStdString();
    EXPECT_EQ(Frames().value(2), WriteFrame(5, "0060", written));
}

TEST_F(GeneralPanel, ARefusedPasswordForgetsItAndKeepsTheChoice)
{
    ContainerControlMeterInfoGeneral& panel = Open(4, 400000000041, true, 9999);
    panel.PopupMenuDemandPeriod->setCurrentIndex(0);
    Press(panel.ButtonSetDemandPeriod, QStringLiteral("Invalid Password, Please Try Again"));
    EXPECT_EQ(Meter->Password(), -1);
    EXPECT_EQ(panel.DemandPeriod(), 1);
    EXPECT_EQ(Simulated->Values().MaxDemandPeriod, SimulatedMeter::DefaultValues(4, 400000000041).MaxDemandPeriod);
    for (const QByteArray& frame : Frames())
        EXPECT_FALSE(frame.startsWith("\x01W1"));  // no write after the refusal

    // The next command asks for the password; cancelling the prompt sends nothing.
    Dialogs().ExpectSheet(QStringLiteral("Enter Password"), [](QObject* dialog) {
        auto* prompt = qobject_cast<controls::WindowEnterPassword*>(dialog);
        ASSERT_TRUE(prompt);
        prompt->OKCancelControl1->CancelButton->click();
    });
    Mark = Simulator.ReceivedFrames().size();
    panel.ButtonResetMaxDemandNow->click();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    EXPECT_TRUE(Frames().isEmpty());
}

TEST_F(GeneralPanel, ASilentMeterGivesTheFailureTextAndPutsTheReadingBack)
{
    const qint64 number = 400000000051;
    ContainerControlMeterInfoGeneral& panel = Open(4, number, false);
    SimulatedFault silent;
    silent.Replies = 1;
    silent.OnlyRequest = 'W';
    silent.Silent = true;
    Simulated->SetFault(silent);
    panel.PopupMenuDemandPeriod->setCurrentIndex(0);
    Press(panel.ButtonSetDemandPeriod,
          QStringLiteral("Unable To Change The Demand Period, please check communication and then try again."));
    EXPECT_EQ(panel.DemandPeriod(), 2);  // back to the reading's period
    EXPECT_EQ(Meter->LatestMeterData->MaxDemandPeriod, 2);
    EXPECT_EQ(Meter->Password(), 1357);
    EXPECT_EQ(Meter->Status(), 0);
}

TEST_F(GeneralPanel, AnOlderMetersScheduleIsKeptByTheProgramAfterAPasswordCheck)
{
    const qint64 number = 300000000061;
    ContainerControlMeterInfoGeneral& panel = Open(3, number, true);
    panel.popResetMaxDemand->setCurrentIndex(2);  // "Midnight"
    Press(panel.ButtonSetResetDemandPeriod, QStringLiteral("Max Demand Reset Scheduled Successfully"));
    const QList<QByteArray> frames = Frames();
    ASSERT_GE(frames.size(), 3);
    EXPECT_EQ(frames[1], PasswordFrame(3, 1357));
    for (const QByteArray& frame : frames)
        EXPECT_FALSE(frame.startsWith("\x01W1"));  // a check only
    EXPECT_EQ(frames.last(), kStop);
    EXPECT_EQ(Meter->ResetMaxDemandOnThisHour(), 0);
    ASSERT_TRUE(Meter->MaxDemandResetTimer());
    EXPECT_TRUE(Meter->MaxDemandResetTimer()->NextActionDate());
    EXPECT_TRUE(lumo::test::WaitUntil(
        [&] { return panel.LabelResetMaximumDemandTimeRemaining->text().startsWith(QStringLiteral("Next Reset In ")); }));
    panel.popResetMaxDemand->setCurrentIndex(0);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return panel.LabelResetMaximumDemandTimeRemaining->text().isEmpty(); }));

    // Saving carries the hour and the password over to the rebuilt meter.
    const std::vector<MeterPtr> rebuilt = Window->RecreateMetersFromAllContainerControls();
    ASSERT_FALSE(rebuilt.empty());
    EXPECT_EQ(rebuilt.front()->ResetMaxDemandOnThisHour(), 0);
    EXPECT_EQ(rebuilt.front()->Password(), 1357);
}

TEST_F(GeneralPanel, SetWithNoDayPickedAsksForOneAndSendsNothing)
{
    ContainerControlMeterInfoGeneral& panel = Open(4, 400000000071, true);
    // The shown clock is the meter zone's now; a picked day is always there once shown, so clear it.
    ASSERT_TRUE(panel.DateControl1->GetSelectedDate());
    panel.DateControl1->Calendar1()->Model().DeselectAll();
    Dialogs().ExpectMessage(QStringLiteral("Please select a date in the calendar"));
    Mark = Simulator.ReceivedFrames().size();
    panel.ButtonSetDateAndTime->click();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    EXPECT_TRUE(Frames().isEmpty());
}

// The daily clock-set box is kept with the meter when the window is saved, and shown again on the
// next opening; clearing it is kept the same way.
TEST_F(GeneralPanel, TheDailyClockSetBoxIsStoredWithTheMeterOnSave)
{
    const qint64 number = 400083;
    ContainerControlMeterInfoGeneral& panel = Open(4, number, true);
    ASSERT_TRUE(panel.CheckboxSetClockDaily->isEnabled()) << "a meter on its own line sets its clock daily";
    ASSERT_FALSE(panel.CheckboxSetClockDaily->Value());
    panel.CheckboxSetClockDaily->setFocus();
    QTest::keyClick(panel.CheckboxSetClockDaily, Qt::Key_Space);
    ASSERT_TRUE(panel.CheckboxSetClockDaily->Value());
    Window->Save(false);
    // Held once its row is stored on the write lane.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Manager->ReturnMeterByMeterNumber(number) != nullptr; }));
    const MeterPtr stored = Manager->ReturnMeterByMeterNumber(number);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->NeedsDailyClockSet);
    CloseWindows();

    Window = WindowMeterInfo::Present(stored, WindowMeterInfo::General);
    ASSERT_TRUE(Idle(Window));
    auto* reopened = qobject_cast<ContainerControlMeterInfoGeneral*>(Window->ContainerControlMeterInfoGeneral1);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->CheckboxSetClockDaily->Value()) << "the stored choice is shown";
    reopened->CheckboxSetClockDaily->setFocus();
    QTest::keyClick(reopened->CheckboxSetClockDaily, Qt::Key_Space);
    Window->Save(false);
    storage::StorageWorkers::WaitForIdle();
    const MeterPtr cleared = Manager->ReturnMeterByMeterNumber(number);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->NeedsDailyClockSet);
    EXPECT_EQ(Manager->Count(), 1);
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
