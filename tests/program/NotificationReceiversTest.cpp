// Every receiver of the running program acts on the notification of its class and on nothing else.
// For each notification, a plain Notification with the same name and the same data changes nothing
// at any of its receivers; the notification of the class, posted by name in other letter case
// (which the centre matches without regard to case), is acted on by each of them.
#include "program/ProgramWiring.h"

#include "EmailTestSupport.h"
#include "app/shell/App.h"
#include "app/shell/MenuDispatcher.h"
#include "cloud/NimboDataMonitorWindow.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "events/DataTrigger.h"
#include "events/DataTriggerCriteria.h"
#include "events/HistoryEvent.h"
#include "events/HistoryManager.h"
#include "events/actions/DataTriggerAction.h"
#include "events/email/EmailSupport.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "platform/SecretStore.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"
#include "ui/controls/ActivityListbox.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DashboardCartesianDataset.h"
#include "ui/controls/MeterListbox.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/ReadingListbox.h"
#include "ui/eventmanager/DataTriggerCriteriaEditor.h"
#include "ui/eventmanager/EventManagerHistoryContainer.h"
#include "ui/eventmanager/EventManagerTriggersContainer.h"
#include "ui/eventmanager/HistoryEventsModel.h"
#include "ui/eventmanager/WindowReportManager.h"
#include "ui/main/WindowMain.h"
#include "ui/main/WindowMainToolbar.h"
#include "ui/main/conData.h"
#include "ui/main/conGraphs.h"
#include "ui/main/dashboard/DashboardComparisonChartWidget.h"
#include "ui/main/dashboard/DashboardLineGraphWidget.h"
#include "ui/main/dashboard/DashboardWidgetFrame.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "ui/meterinfo/WindowMeterInfo.h"
#include "ui/meterinfo/ZTowerPanel.h"
#include "ui/tools/diagnostics/FeedbackWindow.h"
#include "ui/tools/hexinspector/WindowHexInspector.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumo;
namespace Names = core::NotificationNames;

namespace {

constexpr qint64 kLocal = 11;
constexpr qint64 kTower = 33;
constexpr int kGuard = 60000;  // against a hang only

// What one receiver shows or keeps of what it was told, as a text.
struct Probe {
    const char* receiver;
    std::function<QString()> state;
    bool later = false;  // acts after the post returns (on a worker lane, or when the event loop runs)
};

// A notification by name and data (none: posted by name alone), and the receivers that take it.
struct Row {
    QString name;
    std::optional<QVariantList> data;
    std::vector<Probe> probes;
};

// The name in the other letter case, letter by letter.
QString OtherCase(const QString& name)
{
    QString swapped = name;
    for (QChar& c : swapped)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return swapped;
}

// Lets the storage workers' lanes and the event loop deliver what they hold.
void Settle()
{
    for (int i = 0; i < 3; ++i) {
        storage::StorageWorkers::WaitForIdle();
        QTest::qWait(20);
    }
}

class Receivers : public ::testing::Test {
protected:
    void SetUp() override
    {
        program::ProgramWiring::Options options;
        options.dialogs = &test::Dialogs();
        options.secrets = std::make_shared<platform::MemorySecretStore>();
        options.meterStartDelayMs = 600'000;
        Wiring = std::make_unique<program::ProgramWiring>(options);
        ASSERT_TRUE(Wiring->Shell().Open());
        ASSERT_TRUE(test::WaitUntil([&] { return Wiring->Shell().StartupDone(); }, kGuard));
        Main = Wiring->MainWindow();
        ASSERT_TRUE(Main);
        Local = meters::LocalMeterV3::Create(QStringLiteral("Local"), kLocal, readings::MeterData::ModelV4,
                                             QStringLiteral("/dev/lumo-absent"), 60);
        Tower = ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), kTower,
                                                 readings::MeterData::ModelZTower,
                                                 QStringLiteral("/dev/lumo-absent"), 8, QString(), 60);
        for (const auto& meter : {Local, Tower})
            EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Wiring->Meters(), meter));
        Main->ListboxMeter->UpdateFromData();
    }
    void TearDown() override
    {
        for (auto* window : ui::meterinfo::WindowMeterInfo::OpenWindows())
            delete window;
        if (Wiring) {
            Wiring->Shell().QuitTheApp();
            EXPECT_TRUE(test::WaitUntil([&] { return !Wiring->Shell().OwnsInstanceLock(); }, kGuard));
        }
        QGuiApplication::setQuitOnLastWindowClosed(true);
        events::EmailSupport::SetMailer(nullptr);
        test::Dialogs().VerifyAllUsed();
    }
    // The main window showing the meter, its readings and dashboard loaded.
    void Select(qint64 number)
    {
        // The list chooses its first meter by itself once that meter is stored, before the test
        // stores its readings: no meter is chosen first, so that the window asks for what is
        // stored now.
        Main->ListboxMeter->SetListIndex(-1);
        ASSERT_TRUE(test::WaitUntil(
            [&] { return !Main->MeterChangeTimer->isActive() && Main->PendingReadingsRequest() == 0; }, kGuard));
        Main->ListboxMeter->SelectMeter(number);
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                return !Main->MeterChangeTimer->isActive() && Main->PendingReadingsRequest() == 0 &&
                       Main->conGraphs1->Meter() && Main->conGraphs1->Meter()->Number() == number;
            },
            kGuard));
        Settle();
    }
    // A reading of the local meter stored as a read stores it: 230 V on phase 1.
    std::shared_ptr<readings::MeterData> StoreReading()
    {
        auto reading = std::make_shared<readings::MeterData>(Local->PersistentObjectInterface_Id());
        reading->MeterNumber = kLocal;
        reading->MeterModel = readings::MeterData::ModelV4;
        reading->Voltage1 = 230;
        reading->ComputerDate = QDateTime::currentDateTimeUtc();
        reading->MeterDate = reading->ComputerDate;
        const test::TestsOwnStatements own;
        storage::LumoDatabase::GetInstance(true)->SavePersistentObject(reading.get());
        return reading;
    }
    QString Activity() const { return QString::number(Main->ListboxActivity->RowCount()); }
    // Posts each row's notification as a plain Notification and then as the notification of its
    // class, and compares what each receiver shows before and after.
    void Check(const std::vector<Row>& rows)
    {
        auto& centre = core::NotificationCenterSingleton::NotificationManager();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name.toStdString());
            Main->ListboxActivity->DeleteAllRows();
            Settle();
            std::vector<QString> before;
            for (const Probe& probe : row.probes)
                before.push_back(probe.state());

            centre.Post(row.data ? std::make_shared<core::Notification>(row.name, *row.data)
                                 : std::make_shared<core::Notification>(row.name));
            Settle();
            for (size_t i = 0; i < row.probes.size(); ++i)
                EXPECT_EQ(row.probes[i].state(), before[i])
                    << row.probes[i].receiver << " acted on a plain notification of that name";

            if (row.data)
                centre.Post(OtherCase(row.name), *row.data);
            else
                centre.Post(OtherCase(row.name));
            // A receiver that acts at once has acted when the post returns.
            for (size_t i = 0; i < row.probes.size(); ++i) {
                const Probe& probe = row.probes[i];
                if (probe.later)
                    EXPECT_TRUE(test::WaitUntil([&] { return probe.state() != before[i]; }, kGuard))
                        << probe.receiver << " did not act";
                else
                    EXPECT_NE(probe.state(), before[i]) << probe.receiver << " did not act";
            }
            Settle();
        }
    }

    std::unique_ptr<program::ProgramWiring> Wiring;
    ui::main::WindowMain* Main = nullptr;
    std::shared_ptr<meters::Meter> Local, Tower;
};

TEST_F(Receivers, ActOnTheNotificationOfTheirClassAlone)
{
    storage::LumoDatabase& database = *storage::LumoDatabase::GetInstance(true);
    auto& manager = *Wiring->Meters();
    const auto reading = StoreReading();

    // The main window on the local meter, its real-time chart drawing the reading.
    Select(kLocal);
    auto* lineGraph = qobject_cast<ui::main::DashboardLineGraphWidget*>(Main->conGraphs1->WidgetAt(0));
    ASSERT_TRUE(lineGraph);
    ASSERT_TRUE(
        test::WaitUntil([&] { return lineGraph->SlotDataset(0) && !lineGraph->HistoryPending(0); }, kGuard));

    // The relayed communication errors, as the triggers hear them.
    test::NotificationRecorder relayed({QString(Names::CommsProtocolError)});

    // The windows that receive while they are open.
    ASSERT_TRUE(app::MenuDispatcher::Instance().Choose(QStringLiteral("HelpHexViewer")));
    auto* inspector = ui::tools::WindowHexInspector::Existing();
    ASSERT_TRUE(inspector);
    for (int row = 0; row < inspector->ListboxMeters->RowCount(); ++row)
        if (inspector->ListboxMeters->Cell(row, 0) == Tower->Name())
            inspector->ListboxMeters->SetListIndex(row);
    ASSERT_EQ(inspector->ReturnSelectedMeter(), Tower);
    // The device has set up its port at another speed: the window shows it when told.
    std::dynamic_pointer_cast<meters::LocalMeter>(Tower)->BaudRate = 19200;
    auto* monitor = cloud::NimboDataMonitorWindow::Reveal();
    ASSERT_TRUE(monitor);
    auto* events =
        ui::eventmanager::WindowReportManager::SharedInstance(events::HistoryManager::SharedManager());
    events->show();
    events->SetCurrentView(ui::eventmanager::WindowReportManager::Triggers);
    auto* triggers =
        qobject_cast<ui::eventmanager::EventManagerTriggersContainer*>(events->TriggersContainer());
    ASSERT_TRUE(triggers);
    events->SetCurrentView(ui::eventmanager::WindowReportManager::History);
    auto* history = events->HistoryContainer();
    QWidget host;
    auto* criteria =
        ui::eventmanager::DataTriggerCriteriaEditor::Create(Local, events::DataTriggerCriteria());
    criteria->setParent(&host);
    host.show();
    criteria->show();
    ASSERT_TRUE(test::WaitUntil([&] { return criteria->KeyMenu->RowCount() > 0; }, kGuard));
    QPointer<ui::meterinfo::WindowMeterInfo> settings =
        ui::meterinfo::WindowMeterInfo::Present();  // a new meter
    ASSERT_TRUE(settings);
    ASSERT_TRUE(test::WaitUntil([&] { return !settings->UserInterface_IsUIProcessing(); }, kGuard));
    auto* namedPanel =
        dynamic_cast<ui::meterinfo::ZTowerNamedPanel*>(settings->ContainerControlMeterInfoDout1);
    ASSERT_TRUE(namedPanel);

    const Probe activity{"ActivityListbox", [&] { return Activity(); }};
    const auto texts = [](const ui::controls::PopupMenuBase& menu) {
        QStringList rows;
        for (int row = 0; row < menu.RowCount(); ++row)
            rows << menu.List(row);
        return rows.join(QLatin1Char('|'));
    };
    const auto points = [lineGraph] {
        qint64 count = 0;
        for (int slot = 0; slot < 4; ++slot)
            if (const auto* dataset = lineGraph->SlotDataset(slot))
                count += dataset->ValueCount();
        return QString::number(count);
    };
    using Readings = QList<std::shared_ptr<readings::MeterData>>;
    const QDateTime when = QDateTime::currentDateTimeUtc();
    auto event = std::make_shared<events::HistoryEvent>();
    event->Subject = QStringLiteral("Noted");
    auto names =
        std::make_shared<const ztower::NameAndScaleSubstitution>(QStringLiteral("Digital Output 1$$Pump$$0"));

    Check({
        {Names::Notification_Meter_SuccessReadRegularData,
         QVariantList{QVariant::fromValue(kLocal), QVariant::fromValue(Readings{reading})},
         {activity,
          {"ReadingListbox", [&] { return QString::number(Main->conData1->ListboxReadings->RowCount()); }},
          {"DashboardLineGraphWidget", points}}},
        {Names::Notification_Meter_ErrorCommunicationProtocol,
         QVariantList{kLocal, qint64(2), qint64(0), QStringLiteral("x")},
         {activity, {"CommsErrorRelay", [&] { return QString::number(relayed.names.size()); }}}},
        {Names::Notification_Meter_Busy, QVariantList{kLocal, QString()}, {activity}},
        {Names::Notification_Meter_SuccessChange, QVariantList{kLocal, QString()}, {activity}},
        {Names::Notification_Meter_SuccessReadSixMonthData, QVariantList{kLocal, QString()}, {activity}},
        {Names::Notification_Meter_SuccessReadTOUSchedule, QVariantList{kLocal, QString()}, {activity}},
        {Names::Notification_WattVisionObserver_SuccessPost, QVariantList{kLocal, QString()}, {activity}},
        {Names::Notification_WattVisionObserver_ErrorPost,
         QVariantList{kLocal, QStringLiteral("no")},
         {activity}},
        {Names::leak_accumulation_started, QVariantList{kLocal}, {activity}},
        {Names::leak_accumulation_ended, QVariantList{kLocal}, {activity}},
        {Names::leak_pulse_detected, QVariantList{kLocal}, {activity}},
        {Names::leak_fast_leak, QVariantList{kLocal}, {activity}},
        {Names::leak_no_fast_leak, QVariantList{kLocal}, {activity}},
        {Names::leak_slow_leak, QVariantList{kLocal}, {activity}},
        {Names::leak_no_slow_leak, QVariantList{kLocal}, {activity}},
        {Names::leak_no_pulses, QVariantList{kLocal}, {activity}},
        {Names::Notification_EmailSupport_SendEnd, QVariantList{QStringLiteral("Success")}, {activity}},
        {Names::Notification_EmailSupport_LumoMailEmpty, QVariantList{}, {activity}},
        {Names::NotificationReportStarted, QVariantList{}, {activity}},
        {Names::NotificationReportFinished, QVariantList{}, {activity}},
        {Names::NotificationReportNotRun,
         QVariantList{QStringLiteral("Monthly"), QStringLiteral("Why")},
         {activity}},
        {Names::Notification_ReportExport_SaveError,
         QVariantList{QStringLiteral("Could not write")},
         {activity}},
        {Names::TriggerFiredNotification, QVariantList{QStringLiteral("T")}, {activity}},
        {Names::Notification_DatabaseBackup_Failed,
         QVariantList{QStringLiteral("/b.db"), QStringLiteral("full")},
         {activity}},
        {Names::Notification_Readings_SavingWaits, std::nullopt, {activity}},
        {Names::Notification_Readings_NotKept, QVariantList{qint64(3), when, when}, {activity}},
        {Names::Notification_Readings_SavingResumed, QVariantList{qint64(3), qint64(0)}, {activity}},
        {Names::BaudRateChange,
         std::nullopt,
         {{"WindowHexInspector", [&] { return inspector->LabelAddressOrBaudValue->text(); }}}},
        {Names::Notification_Meter_RawCommand,
         QVariantList{kTower, true, QStringLiteral("A1B2")},
         {{"WindowHexInspector", [&] { return inspector->Log(); }}}},
        {Names::NimboDataMonitorWindow_MonitorData,
         QVariantList{when, 0.0, QStringLiteral("Send: x"), QVariant::fromValue(cloud::MonitorMeter()),
                      qint64(1)},
         {{"NimboDataMonitorWindow", [&] { return QString::number(monitor->List().RowCount()); }}}},
        {Names::TriggerMeterChange,
         QVariantList{kTower},
         {{"EventManagerTriggersContainer", [&] { return texts(*triggers->LDPulseSource); }},
          {"DataTriggerCriteriaEditor", [&] { return texts(*criteria->KeyMenu); }}}},
        {Names::HistoryEvent_Added,
         QVariantList{QVariant::fromValue(event)},
         {{"EventManagerHistoryContainer", [&] { return QString::number(history->Model().rowCount()); }}}},
        {Names::HistoryEvent_Removed,
         QVariantList{QVariant::fromValue(event)},
         {{"EventManagerHistoryContainer", [&] { return QString::number(history->Model().rowCount()); }}}},
        {Names::Discovered_Meter_Number_Change,
         QVariantList{qint64(55)},
         {{"ContainerControlMeterInfoSetup",
           [&] { return QString::number(settings->ContainerControlMeterInfoSetup1->MeterNumber()); }}}},
        {Names::zTowerTranslationChange,
         QVariantList{QVariant::fromValue(names)},
         {{"ZTowerNamedPanel", [&] { return QString::number(quintptr(namedPanel->subs.get())); }}}},
    });
    delete settings.data();
    Settle();

    // The dashboard's frames, once the comparison chart's own "working" notices have ended.
    ui::main::DashboardWidgetFrame& frame = *Main->conGraphs1->Graph0;
    ASSERT_TRUE(test::WaitUntil(
        [&] { return frame.ChartTypePopup()->isEnabled() && !frame.ForceEndingTimer()->isActive(); },
        kGuard));
    const Probe frameOpen{"DashboardWidgetFrame",
                          [&] { return QString::number(frame.ChartTypePopup()->isEnabled()); }};
    Check({{Names::OrganiserIsWorking, QVariantList{true}, {frameOpen}}});

    // A meter added in the settings window, and the tower edited, renumbered and its pins renamed
    // (a new object, which takes the tower's row): the window hands each to the meter manager
    // before it tells, and the main window then lists what the manager holds. The list's own
    // refresh waits meanwhile, so that only the notification lists them; the added meter is held
    // without its row (the end of its row's save would list it).
    const std::shared_ptr<meters::Meter> added = meters::LocalMeterV3::Create(
        QStringLiteral("Added"), 44, readings::MeterData::ModelV4, QStringLiteral("/dev/lumo-absent"), 60);
    Select(kTower);
    Main->WindowMainToolbar1->Item(3)->trigger();  // "Show Dashboard": the charts open
    auto* comparison = qobject_cast<ui::main::DashboardComparisonChartWidget*>(Main->conGraphs1->WidgetAt(1));
    ASSERT_TRUE(comparison);
    const std::shared_ptr<meters::Meter> edited = ztower::LocalMeterZTower::Create(
        QStringLiteral("Tower"), 34, readings::MeterData::ModelZTower, QStringLiteral("/dev/lumo-absent"), 8,
        QStringLiteral("Din[1] Lifetime count$$Door$$0"), 60);
    const qint64 towerId = Tower->PersistentObjectInterface_Id();
    const auto rowOf = [&](qint64 number) {
        for (int row = 0; row < Main->ListboxMeter->RowCount(); ++row)
            if (Main->ListboxMeter->Cell(row, 1) == QString::number(number))
                return QString::number(row);
        return QStringLiteral("none");
    };
    Main->Timer2->stop();
    manager.LoadMeter(added);
    Check({{Names::Notification_Meter_Added,
            QVariantList{QVariant::fromValue(added)},
            {{"WindowMain", [&] { return rowOf(44); }}}}});
    edited->SetPersistentObjectInterface_Id(towerId);
    manager.SaveMeter(edited);
    Settle();
    ASSERT_EQ(manager.ReturnMeterById(towerId), edited);
    Check({
        {Names::Notification_Meter_Edited,
         QVariantList{QVariant::fromValue(Tower), QVariant::fromValue(edited)},
         {{"WindowMain", [&] { return rowOf(34); }},
          {"DashboardComparisonChartWidget", [&] { return texts(*comparison->KeySelector()); }}}},
    });
    Main->Timer2->start();

    // A stored trigger that a reading of the local meter fires, and mails its owner.
    test::LocalSmtpServer server(QStringLiteral("plain"));
    test::UseLocalSmtpServer(server.Port(), -1);
    events::DataTrigger trigger;
    test::MakeOverVoltageMailTrigger(trigger, QStringLiteral("Watch"), kLocal);
    ASSERT_TRUE(trigger.Save(&database));
    const auto later = StoreReading();
    Check({{Names::Notification_Meter_SuccessReadRegularData,
            QVariantList{QVariant::fromValue(kLocal), QVariant::fromValue(Readings{later})},
            {{"DataTriggerManager", [&] { return QString::number(server.Messages().size()); }, true}}}});
}

// The feedback window hears how the message it handed over went, while it is being sent.
TEST_F(Receivers, TheFeedbackWindowHearsTheEndOfItsOwnSendAlone)
{
    // A mail server that takes the connection and never answers: the send stays under way.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    test::UseLocalSmtpServer(silent.serverPort(), -1);
    ui::tools::FeedbackWindow::SetAddress(QStringLiteral("feedback@maker.example"));
    QPointer<ui::tools::FeedbackWindow> window = ui::tools::FeedbackWindow::Show();
    ASSERT_TRUE(window);
    window->feedback->SetText(QStringLiteral("It reads my meters nicely."));
    window->OKCancel->ActionButton->click();
    ASSERT_TRUE(window->Sending());
    test::Dialogs().ExpectMessage(QStringLiteral("Your feedback could not be sent."));
    Check({{Names::Notification_EmailSupport_SendEnd,
            QVariantList{QStringLiteral("Error"), QStringLiteral("refused")},
            {{"FeedbackWindow", [&] { return QString::number(window && window->Sending()); }}}}});
    test::Dialogs().VerifyAllUsed();
    // The send itself ends when the server goes.
    silent.close();
    for (QTcpSocket* socket : silent.findChildren<QTcpSocket*>())
        socket->abort();
    window->OKtoClose = true;
    delete window.data();
}

}  // namespace
