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
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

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

TEST(TriggerEndToEnd, AStoredReadingMailsTheOwnerAndSwitchesTheMetersRelay)
{
    test::LocalSmtpServer server(QStringLiteral("starttls"), QStringLiteral("lumo"), QStringLiteral("pw"));
    simulator::MeterSimulator simulator;
    const auto simulated = simulator.AddMeter({4, 1, kNumber, kPassword});
    auto values = simulated->Values();
    values.Output[0] = false;  // relay 1 off until the trigger switches it on
    simulated->SetValues(values);
    const quint16 port = simulator.StartTcp();
    ASSERT_NE(port, 0);

    program::ProgramWiring::Options options;
    options.dialogs = &test::Dialogs();
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    options.meterStartDelayMs = 600'000;  // read by hand below
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(wiring.Shell().Open());
    ASSERT_TRUE(test::WaitUntil([&] { return wiring.Shell().StartupDone(); }, 30000));

    // The user's own SMTP server, whose certificate is trusted from here on.
    core::CURLConnection::SetCertificateAuthorityFile(test::LocalSmtpServer::CaFile());
    test::UseLocalSmtpServer(server.Port(), 5, QStringLiteral("lumo"), QStringLiteral("pw"));

    auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Pump"), kNumber, 12, QStringLiteral("127.0.0.1"), port, 60);
    meter->SetPassword(kPassword);
    wiring.Meters()->SaveMeter(meter);

    // A rule that the simulated meter's 230.1 V satisfies, an e-mail and a relay action.
    events::DataTrigger trigger;
    trigger.Name = QStringLiteral("Pump alarm");
    trigger.MeterNumber = kNumber;
    trigger.NumberOfReads = 1;
    auto rule = std::make_shared<events::DataTriggerCriteria>();
    rule->Key = QStringLiteral("Voltage 1");
    rule->Operator = events::DataTriggerCriteria::IsGreaterThan;
    rule->Value = 200;
    trigger.Criteria.push_back(rule);
    auto email = std::make_shared<events::DataTriggerAction>(kNumber);
    email->SetToAddress(QStringLiteral("owner@to.example"));
    email->SetMessageBody(QStringLiteral("%name% (%meternumber%): %triggercause%, total %tkWh% kWh"));
    auto relay = std::make_shared<events::DataTriggerAction>(kNumber);
    relay->Type = events::DataTriggerAction::Relay;
    relay->SetRelayNumber(events::DataTriggerAction::Relay1);
    relay->SetRelayOn(true);
    relay->SetRelayPeriod(30);
    trigger.AppendAction(email);
    trigger.AppendAction(relay);
    ASSERT_TRUE(trigger.Save(storage::LumoDatabase::GetInstance(true)));
    ASSERT_FALSE(simulated->Values().Output[0]);

    meter->ReadMeter();
    ASSERT_TRUE(test::WaitUntil([&] { return !server.Messages().isEmpty() && simulated->Values().Output[0]; }, 30000))
        << server.Messages().size() << " messages, relay 1 " << simulated->Values().Output[0];
    const QJsonObject message = server.Messages().first();
    EXPECT_EQ(message.value("rcpt_tos").toArray().first().toString(), QStringLiteral("owner@to.example"));
    EXPECT_EQ(message.value("subject").toString(), QStringLiteral("Pump alarm has been triggered!"));
    EXPECT_EQ(message.value("plain").toString().trimmed().toStdString(),
              "Pump (400000000004): Voltage 1 > 200, total 1238.6 kWh");  // the v.4 frame carries tenths
    EXPECT_EQ(simulated->WritesAccepted(), 1);

    // The firing and its actions are in the history: the e-mail as a visible event.
    EXPECT_TRUE(test::WaitUntil(
        [] { return HistorySubjects().contains(QStringLiteral("Trigger email to owner@to.example for trigger Pump alarm")); },
        10000))
        << HistorySubjects().join('\n').toStdString();

    wiring.Shell().QuitTheApp();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }, 10000));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    events::EmailSupport::SetMailer(nullptr);
    core::CURLConnection::SetCertificateAuthorityFile({});
}
