// Data triggers in the running program: a meter read over TCP from the meter simulator stores a
// reading, the reading fires a stored trigger, and the trigger's actions mail a real message to a
// local SMTP server and switch a relay of the simulated meter.
#include "EmailTestSupport.h"

#include "program/ProgramWiring.h"

#include "app/shell/App.h"
#include "core/http/CURLConnection.h"
#include "events/DataTrigger.h"
#include "events/HistoryManager.h"
#include "events/email/EmailSupport.h"
#include "events/email/SMTPSettings.h"
#include "meters/MeterManager.h"
#include "meters/RemoteMeter.h"
#include "platform/SecretStore.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "storage/LumoDatabase.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/eventmanager/ActionEmailOptions.h"
#include "ui/eventmanager/AddDeleteSegments.h"
#include "ui/eventmanager/DataTriggerCriteriaEditor.h"
#include "ui/eventmanager/DataTriggerRuleEditor.h"
#include "ui/eventmanager/EventManagerTriggersContainer.h"
#include "ui/eventmanager/WindowReportManager.h"

#include <QDir>
#include <QFile>
#include <QRadioButton>

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace lumo;

namespace {

constexpr qint64 kNumber = 400000000004;
constexpr qint64 kPassword = 87654321;

QStringList HistorySubjects()
{
    QStringList subjects;
    if (const auto events = events::HistoryManager::SharedManager().GetRecentEvents(0, 50))
        for (const auto& event : *events)
            subjects << event->Subject;
    return subjects;
}

}  // namespace

// The running program with the user's SMTP server (a local one, trusted) and a meter read over
// TCP from the simulator; the meter is read by hand.
class TriggerEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        Simulated = Simulator.AddMeter({4, 1, kNumber, kPassword});
        auto values = Simulated->Values();
        values.Output[0] = false;  // relay 1 off until a trigger switches it on
        Simulated->SetValues(values);
        const quint16 port = Simulator.StartTcp();
        ASSERT_NE(port, 0);
        program::ProgramWiring::Options options;
        options.dialogs = &test::Dialogs();
        options.secrets = std::make_shared<platform::MemorySecretStore>();
        options.meterStartDelayMs = 600'000;
        Wiring = std::make_unique<program::ProgramWiring>(options);
        ASSERT_TRUE(Wiring->Shell().Open());
        ASSERT_TRUE(test::WaitUntil([&] { return Wiring->Shell().StartupDone(); }));
        core::CURLConnection::SetCertificateAuthorityFile(test::LocalSmtpServer::CaFile());
        test::UseLocalSmtpServer(Server.Port(), 5, QStringLiteral("lumo"), QStringLiteral("pw"));
        MeterObject = meters::RemoteMeterV3::Create(QStringLiteral("Pump"), kNumber, 12, QStringLiteral("127.0.0.1"), port, 60);
        MeterObject->SetPassword(kPassword);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Wiring->Meters(), MeterObject));
    }
    void TearDown() override
    {
        if (Wiring) {
            Wiring->Shell().QuitTheApp();
            EXPECT_TRUE(test::WaitUntil([&] { return !Wiring->Shell().OwnsInstanceLock(); }));
        }
        QGuiApplication::setQuitOnLastWindowClosed(true);
        events::EmailSupport::SetMailer(nullptr);
        core::CURLConnection::SetCertificateAuthorityFile({});
    }

    test::LocalSmtpServer Server{QStringLiteral("starttls"), QStringLiteral("lumo"), QStringLiteral("pw")};
    simulator::MeterSimulator Simulator;
    std::shared_ptr<simulator::SimulatedMeter> Simulated;
    std::unique_ptr<program::ProgramWiring> Wiring;
    std::shared_ptr<meters::Meter> MeterObject;
};

TEST_F(TriggerEndToEnd, AStoredReadingMailsTheOwnerAndSwitchesTheMetersRelay)
{
    // A rule that the simulated meter's 230.1 V satisfies, an e-mail and a relay action.
    events::DataTrigger trigger;
    const auto email = test::MakeOverVoltageMailTrigger(trigger, QStringLiteral("Pump alarm"), kNumber);
    email->SetMessageBody(QStringLiteral("%name% (%meternumber%): %triggercause%, total %tkWh% kWh"));
    auto relay = std::make_shared<events::DataTriggerAction>(kNumber);
    relay->Type = events::DataTriggerAction::Relay;
    relay->SetRelayNumber(events::DataTriggerAction::Relay1);
    relay->SetRelayOn(true);
    relay->SetRelayPeriod(30);
    trigger.AppendAction(relay);
    ASSERT_TRUE(trigger.Save(storage::LumoDatabase::GetInstance(true)));
    ASSERT_FALSE(Simulated->Values().Output[0]);

    MeterObject->ReadMeter();
    ASSERT_TRUE(test::WaitUntil([&] { return !Server.Messages().isEmpty() && Simulated->Values().Output[0]; }))
        << Server.Messages().size() << " messages, relay 1 " << Simulated->Values().Output[0];
    const QJsonObject message = Server.Messages().first();
    EXPECT_EQ(message.value("rcpt_tos").toArray().first().toString(), QStringLiteral("owner@to.example"));
    EXPECT_EQ(message.value("subject").toString(), QStringLiteral("Pump alarm has been triggered!"));
    EXPECT_EQ(message.value("plain").toString().trimmed().toStdString(),
              "Pump (400000000004): Voltage 1 > 200, total 1238.6 kWh");  // the v.4 frame carries tenths
    EXPECT_EQ(Simulated->WritesAccepted(), 1);

    // The firing and its actions are in the history: the e-mail as a visible event.
    EXPECT_TRUE(test::WaitUntil(
        [] { return HistorySubjects().contains(QStringLiteral("Trigger email to owner@to.example for trigger Pump alarm")); }))
        << HistorySubjects().join('\n').toStdString();
}

TEST_F(TriggerEndToEnd, ATriggerMadeInTheEventsWindowMailsOnASimulatedReading)
{
    // The user opens the Events window, makes the trigger on its Triggers page and saves it.
    // (what the main window's "Events" button opens)
    auto* window = ui::eventmanager::WindowReportManager::SharedInstance(events::HistoryManager::SharedManager());
    window->show();
    window->SetCurrentView(ui::eventmanager::WindowReportManager::Triggers);
    auto* page = qobject_cast<ui::eventmanager::EventManagerTriggersContainer*>(window->TriggersContainer());
    ASSERT_NE(page, nullptr);
    page->AddDeleteButtons->Press(0);
    page->NameField->SetText(QStringLiteral("Pump alarm"));
    for (int row = 0; row < page->MetersMenu->RowCount(); ++row)
        if (page->MetersMenu->RowTag(row).toLongLong() == kNumber)
            page->MetersMenu->SetListIndex(row);
    page->AddRuleButton->click();
    ui::eventmanager::DataTriggerCriteriaEditor* rule = page->RuleEditor->Rows.value(0);
    ASSERT_NE(rule, nullptr);
    ASSERT_TRUE(test::WaitUntil([rule] { return rule->KeyMenu->RowCount() > 0; }));
    for (int row = 0; row < rule->KeyMenu->RowCount(); ++row)
        if (rule->KeyMenu->RowTag(row).toString() == QStringLiteral("Voltage 1"))
            rule->KeyMenu->SetListIndex(row);
    rule->OperatorMenu->SetListIndex(2);  // Greater Than
    rule->ValueField->SetText(QStringLiteral("200"));
    page->periodType[0]->click();
    page->PeriodField->SetText(QStringLiteral("1"));
    test::Dialogs().ExpectSheet(QStringLiteral("Email Options"), [](QObject* object) {
        auto& sheet = *qobject_cast<ui::eventmanager::ActionEmailOptions*>(object);
        sheet.AddressField->SetText(QStringLiteral("owner@to.example"));
        sheet.BodyTextArea->SetText(QStringLiteral("%name%: %triggercause%"));
        sheet.ActionButton->click();
    });
    page->NewEMailActionButton->click();
    ASSERT_TRUE(page->SaveButton->isEnabled());
    page->SaveButton->click();
    ASSERT_FALSE(page->Modified());

    // A read of the simulated meter fires it: the mail arrives at the local server.
    MeterObject->ReadMeter();
    ASSERT_TRUE(test::WaitUntil([&] { return !Server.Messages().isEmpty(); }));
    const QJsonObject message = Server.Messages().first();
    EXPECT_EQ(message.value("rcpt_tos").toArray().first().toString(), QStringLiteral("owner@to.example"));
    EXPECT_EQ(message.value("subject").toString(), QStringLiteral("Pump alarm has been triggered!"));
    EXPECT_EQ(message.value("plain").toString().trimmed(), QStringLiteral("Pump: Voltage 1 > 200"));

    // "Test Trigger" mails once more, now that the meter has a reading, and tells it once the
    // server has taken the message.
    test::Dialogs().ExpectMessage(QStringLiteral("Trigger test succeeded"));
    page->TestActionsButton->click();
    EXPECT_TRUE(test::WaitUntil([&] { return Server.Messages().size() >= 2; }));
    ASSERT_TRUE(test::WaitUntil([&] { return !page->TestWaitsForMails(); }));

    // Exported and imported again: a second stored trigger with the same settings.
    const QString file = QDir::homePath() + QStringLiteral("/Pump alarm.trigger.xml");
    test::Dialogs().ExpectSaveFile(file);
    page->ExportButton->click();
    ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(file); })); // saved beside the window
    test::Dialogs().ExpectOpenFile(file);
    page->ImportButton->click();
    // Stored on the write lane: the page shows it once its row Id has come back.
    ASSERT_TRUE(test::WaitUntil([&] { return !page->SaveOnItsWay(); }));
    EXPECT_EQ(page->TriggersList->RowCount(), 2);
    EXPECT_EQ(page->CurrentTrigger()->Name, QStringLiteral("Pump alarm"));
    EXPECT_NE(page->CurrentTrigger()->PersistentObjectInterface_Id(), 0);
    test::Dialogs().VerifyAllUsed();

    window->close();
}
