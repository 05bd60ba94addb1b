/*
 * Drives trigger actions from their default settings and message templates, through XML and
 * database rows, to mail handed to local servers. A test builds an action, gives it a trigger type
 * and addresses, and either reads back its texts or calls Perform with a TriggerFiring and a
 * meter. The fixture supplies the application object and the contact address that stands in for a
 * blank recipient. The two mail tests also set process-wide state (mailer, certificate file,
 * history connection) and undo most of it at their end, so the order of their last lines matters.
 * Notifications and mail outcomes arrive later, which is why those tests wait on conditions
 * instead of checking at once.
 */
#include "../email/EmailTestSupport.h"

#include "core/http/CURLConnection.h"
#include "core/notify/NotificationNames.h"
#include "core/util/XmlHelpers.h"
#include "events/HistoryEvent.h"
#include "events/HistoryManager.h"
#include "events/actions/ActionHooks.h"
#include "events/actions/DataTriggerAction.h"
#include "events/actions/LeakDetector.h"
#include "events/actions/MailOutcomes.h"
#include "events/email/EmailSupport.h"
#include "events/email/SMTPSettings.h"
#include "meters/Meter.h"
#include "storage/LumoDatabase.h"
#include "support/LocalHttpServer.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace lumo;
using events::DataTriggerAction;
namespace Hooks = events::ActionHooks;
namespace Names = core::NotificationNames;

namespace {

// A concrete meter built in memory with a chosen name and number, so the tests can fill
// placeholders and perform actions without loading a meter from the database.
class TestMeter final : public meters::Meter {
public:
    TestMeter(const QString& name, qint64 number) : Meter(name, number, 1, 60) {}
};

class TriggerActionTest : public testing::Test {
protected:
    test::TestApplication application;  // notifications are delivered only with one
    void SetUp() override { Hooks::InstallContactAddress([] { return QStringLiteral("owner@home.example"); }); }
    void TearDown() override { Hooks::InstallContactAddress({}); }

    // The application database in the home folder, and the event history on its file there,
    // connected unless `connected` (the calling test's own flag) says it was already.
    static void OpenDatabaseAndHistory(bool& connected, storage::LumoDatabase*& db)
    {
        // ASSERT macros only leave the function they stand in, so this helper returns void and its
        // callers wrap it in ASSERT_NO_FATAL_FAILURE. The database is initialised on each call
        // because the tests close it at their end, while the history connection is kept.
        db = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        if (connected)
            return;
        bool ready = false;
        // Connecting finishes later through the callback. That callback writes to a local
        // variable, so the wait below has to come before the function goes on.
        ASSERT_TRUE(events::HistoryManager::SharedManager().Connect(QDir::homePath() + QStringLiteral("/Events.sqlite"),
                                                                    [&ready] { ready = true; }));
        ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
        // Its schema thread has done its work: joined now, as the program's end joins it, so that
        // the process ends with no thread of the history left.
        events::HistoryManager::SharedManager().EndSchemaThread();
        // Set last, so that a run which failed to connect tries again the next time.
        connected = true;
    }
};

TEST_F(TriggerActionTest, ANewActionAndItsDescriptions)
{
    // A new action is an e-mail action with id 0, which stands for not yet saved, and its text
    // form holds the trigger type alone.
    DataTriggerAction action(12345678);
    EXPECT_EQ(action.Type, DataTriggerAction::Email);
    EXPECT_EQ(action.PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(action.ParametersText(), QStringLiteral("{\"TriggerType\":0}"));
    EXPECT_EQ(action.Description(), QStringLiteral("Send E-Mail to owner@home.example"));
    // The text form read above had no ToAddress; by this point the contact address is found among
    // the parameters.
    EXPECT_EQ(action.Parameters().at("ToAddress"), "owner@home.example");

    // An address of blanks counts as none, so the contact address is used in its place.
    action.SetToAddress(QStringLiteral("   "));
    EXPECT_EQ(action.ToAddress(), QStringLiteral("owner@home.example"));
    // Blanks around a real address are kept as given; nothing is trimmed on storing.
    action.SetToAddress(QStringLiteral(" a@b.example "));
    EXPECT_EQ(action.ToAddress(), QStringLiteral(" a@b.example "));

    // One row of settings and the description they must give. The relay number counts from 0 while
    // the description counts from 1, so relay 1 reads as "Relay 2".
    struct Case {
        qint64 type, relay;
        bool on;
        double period;
        QString textAddress, expected;
    };
    // A whole period prints without decimals (30) and a fractional one with two (2.5 becomes
    // 2.50). Zero or a negative period leaves the duration out. Relay 5 has no name, which leaves
    // two blanks after "Set". A text address is shown up to its '@', or whole if it has none, and
    // the unknown type 7 gives an empty description.
    const Case cases[] = {
        {1, 1, true, 30, {}, QStringLiteral("Set Relay 2 to On for 30 seconds")},
        {1, 1, true, 2.5, {}, QStringLiteral("Set Relay 2 to On for 2.50 seconds")},
        {1, 1, true, 0, {}, QStringLiteral("Set Relay 2 to On")},
        {1, 0, false, -3, {}, QStringLiteral("Set Relay 1 to Off")},
        {1, 5, true, 0, {}, QStringLiteral("Set  to On")},
        {2, 0, false, 0, QStringLiteral("5551234567@txt.example"), QStringLiteral("Send text to 5551234567")},
        {2, 0, false, 0, QStringLiteral("5551234567"), QStringLiteral("Send text to 5551234567")},
        {7, 0, false, 0, {}, QString()},
    };
    for (const Case& c : cases) {
        // A new action for each row, so that no setting carries over from the row before.
        DataTriggerAction other(1);
        other.Type = c.type;
        other.SetRelayNumber(c.relay);
        other.SetRelayOn(c.on);
        other.SetRelayPeriod(c.period);
        other.SetTextAddress(c.textAddress);
        EXPECT_EQ(other.Description(), c.expected);
    }
    // Only the upper end is limited: 12000 is cut to 9999, while -5 is kept as it is.
    action.SetRelayPeriod(12000);
    EXPECT_EQ(action.RelayPeriod(), 9999);
    action.SetRelayPeriod(-5);
    EXPECT_EQ(action.RelayPeriod(), -5);
}

TEST_F(TriggerActionTest, TemplatesFollowTheTriggerType)
{
    DataTriggerAction leak(1);
    leak.SetTriggerType(1);
    // Reading the body has a side effect for a leak trigger: the default template is written into
    // the parameters, which the check on "MessageBody" below confirms.
    const QString leakBody = leak.MessageBody();
    EXPECT_EQ(leakBody.split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("Meter '%name%' has set off trigger '%triggername%'."), QString(),
                           QStringLiteral("Trigger Description:"), QStringLiteral("%triggerdescription%"), QString(),
                           QStringLiteral("Possible leak detected: %leakdetected%"), QString(),
                           QStringLiteral("Leak Data:"), QStringLiteral("%leakdata%")}));
    EXPECT_TRUE(leak.Parameters().contains("MessageBody"));  // the leak default is stored
    // Since the leak text is now stored, going back to type 0 does not bring in the template for
    // rules.
    leak.SetTriggerType(0);
    EXPECT_EQ(leak.MessageBody(), leakBody);

    DataTriggerAction error(1);
    // Type 2 has a template of seven lines that ends with the cause, and no default for the text
    // message.
    error.SetTriggerType(2);
    EXPECT_EQ(error.MessageBody().split(QLatin1Char('\n')).size(), 7);
    EXPECT_TRUE(error.MessageBody().endsWith(QStringLiteral("%triggercause%")));
    EXPECT_EQ(error.TextBody(), QString());

    DataTriggerAction rules(424242);  // no such meter: the value list is left out
    rules.SetMessageBody(QStringLiteral(""));
    EXPECT_EQ(rules.Parameters().at("MessageBody"), "");
    // The rules default is worked out on each read, so it can follow the meter and the trigger
    // type, unlike the leak text above.
    const QString rulesBody = rules.MessageBody();
    EXPECT_TRUE(rulesBody.contains(QStringLiteral("Trigger Cause:\n%triggercause%")));
    EXPECT_EQ(rules.MessageBody(), rulesBody);
    EXPECT_EQ(rules.Parameters().at("MessageBody"), "");  // the rules default is never stored
    EXPECT_EQ(rules.TextBody(), QStringLiteral("'%triggername%' has been triggered"));

    // Setting the current body with other line ends stores nothing; other letter case does.
    DataTriggerAction stored(1);
    // Line ends are brought to a plain newline on storing, so "\r\n" and a lone "\r" both compare
    // equal to the stored "one\ntwo".
    stored.SetMessageBody(QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(stored.Parameters().at("MessageBody"), "one\ntwo");
    stored.SetMessageBody(QStringLiteral("one\rtwo"));
    EXPECT_EQ(stored.Parameters().at("MessageBody"), "one\ntwo");
    stored.SetMessageBody(QStringLiteral("ONE\ntwo"));
    EXPECT_EQ(stored.Parameters().at("MessageBody"), "ONE\ntwo");
    // Setting a text equal to the current default stores nothing, so the action goes on following
    // the default of its trigger type.
    stored.SetTextBody(stored.TextBody());
    EXPECT_FALSE(stored.Parameters().contains("TextBody"));

    // A trigger type with no template gives empty texts, and reading them stores nothing.
    DataTriggerAction odd(1);
    odd.SetTriggerType(5);
    EXPECT_EQ(odd.MessageBody(), QString());
    EXPECT_EQ(odd.TextBody(), QString());
    EXPECT_FALSE(odd.Parameters().contains("MessageBody"));
}

TEST_F(TriggerActionTest, CopiesFilesAndRows)
{
    // The id 9 marks this action as a saved one, so the copies below show whether an id is carried
    // over.
    DataTriggerAction relay(5);
    relay.Type = DataTriggerAction::Relay;
    relay.SetRelayNumber(1);
    relay.SetRelayOn(true);
    relay.SetRelayPeriod(30);
    relay.SetPersistentObjectInterface_Id(9);
    // The second argument tells whether the id goes along. Without it the copy has id 0 and would
    // be saved as a row of its own.
    DataTriggerAction copy(relay, false);
    EXPECT_EQ(copy.PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(DataTriggerAction(relay, true).PersistentObjectInterface_Id(), 9);
    // The copy has parameters of its own: switching its relay off must not reach the original.
    copy.SetRelayOn(false);
    EXPECT_TRUE(relay.RelayOn());

    core::XmlDocument document;
    _xmlNode* root = document.SetRoot(QStringLiteral("trigger"));
    // The element belongs to the document's tree, so the document has to live as long as Export
    // and Import use it.
    _xmlNode* element = core::XMLExtensions::AppendElement(root, QStringLiteral("action0"));
    relay.Export(document.Get(), element);
    // Importing into a fresh action shows that the type and parameters come from the XML alone.
    DataTriggerAction imported(5);
    EXPECT_EQ(imported.Import(document.Get(), element), QString());
    EXPECT_EQ(imported.Type, relay.Type);
    EXPECT_EQ(imported.ParametersText(), relay.ParametersText());

    const auto parse = [](const QByteArray& xml) { return core::XmlDocument::Parse(xml); };
    // A fractional type is cut, not rounded: 2.9 becomes 2.
    auto fractional = parse("<action0><type>2.9</type><parameters>{}</parameters></action0>");
    DataTriggerAction typed(1);
    EXPECT_EQ(typed.Import(fractional.Get(), fractional.Root()), QString());
    EXPECT_EQ(typed.Type, 2);
    // Element names are matched whatever their letter case, and a type that is not a number reads
    // as 0 without an error. The action held type 2 before, so the 0 shows that it was
    // overwritten, and the parameters are still taken.
    auto letters = parse("<action0><TYPE>abc</TYPE><parameters>{\"Relay\":1}</parameters></action0>");
    EXPECT_EQ(typed.Import(letters.Get(), letters.Root()), QString());
    EXPECT_EQ(typed.Type, 0);
    EXPECT_EQ(typed.RelayNumber(), 1);
    // Without a type element Import reports the missing parameter through its return value and
    // leaves the parameters at their defaults.
    auto missing = parse("<action0><parameters>{}</parameters></action0>");
    DataTriggerAction fresh(1);
    EXPECT_EQ(fresh.Import(missing.Get(), missing.Root()), DataTriggerAction::kMissingParameter);
    EXPECT_EQ(fresh.ParametersText(), QStringLiteral("{\"TriggerType\":0}"));
    // Malformed JSON is reported by an exception, not by the returned text, so callers of Import
    // have two kinds of failure to handle.
    auto broken = parse("<action0><type>0</type><parameters>{nope</parameters></action0>");
    EXPECT_THROW(fresh.Import(broken.Get(), broken.Root()), core::RuntimeException);
    auto list = parse("<action0><type>0</type><parameters>[1]</parameters></action0>");
    EXPECT_THROW(fresh.Import(list.Get(), list.Root()), core::RuntimeException);  // not an object
    // Neither failed import has touched the parameters: they are replaced only once the new ones
    // have been read as an object.
    EXPECT_EQ(fresh.ParametersText(), QStringLiteral("{\"TriggerType\":0}"));

    // A real row in the application database.
    auto* db = storage::LumoDatabase::GetInstance(true);
    ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('m', 5, 1)"));
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, MeterNumber) "
                                  "VALUES ('t', 1, 1, 0, 5)"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    // Read straight after the trigger's insert, because a later insert would change the last row
    // id.
    const qint64 triggerId = db->LastRowID();
    DataTriggerAction row(5);
    row.SetTriggerID(triggerId);
    row.Type = DataTriggerAction::Text;
    row.SetTextAddress(QStringLiteral("5551234567@txt.example"));
    // The umlaut checks that text outside ASCII comes back unchanged from the database.
    row.SetTextBody(QStringLiteral("Zähler %triggername%"));
    db->SavePersistentObject(&row);
    ASSERT_GT(row.PersistentObjectInterface_Id(), 0);
    // The first save gave the action an id, so this second save must change that row; the record
    // count of 1 below would be 2 if it had inserted another.
    row.SetRelayOn(true);
    db->SavePersistentObject(&row);  // an update of the same row
    auto rows = db->SQLSelect(QStringLiteral("SELECT * FROM DataTriggerActions WHERE TriggerID = ?;"), {triggerId});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->RecordCount(), 1);
    // The record set has to stand on a row before FromRow reads from it.
    rows->MoveFirst();
    auto back = DataTriggerAction::FromRow(*rows);
    EXPECT_EQ(back->Type, DataTriggerAction::Text);
    EXPECT_EQ(back->TriggerID(), triggerId);
    EXPECT_EQ(back->TextBody(), QStringLiteral("Zähler %triggername%"));
    EXPECT_TRUE(back->RelayOn());
    // A damaged row reads as an action with no settings rather than failing the trigger's load.
    db->SQLExecute(QStringLiteral("UPDATE DataTriggerActions SET Parameters = '{nope' WHERE ID = ?"),
                   {row.PersistentObjectInterface_Id()});
    rows = db->SQLSelect(QStringLiteral("SELECT * FROM DataTriggerActions WHERE TriggerID = ?;"), {triggerId});
    ASSERT_TRUE(rows);
    rows->MoveFirst();
    // The type has a column of its own and so survives the damage; only the parameters are lost,
    // down to the trigger type that a new action would have.
    back = DataTriggerAction::FromRow(*rows);
    EXPECT_EQ(back->Type, DataTriggerAction::Text);
    EXPECT_EQ(back->ParametersText(), QStringLiteral("{}"));
    // Closes the shared instance; the tests that use the database afterwards initialise it anew.
    db->Close();
}

TEST_F(TriggerActionTest, FillingABodyForRulesAndLeakTriggers)
{
    auto meter = std::make_shared<TestMeter>(QStringLiteral("Barn"), 300012345);
    // The fields are the trigger's name, its description, the trigger type (0 for rules) and the
    // results that came true. The name holds a placeholder itself, to show that it is filled too.
    events::TriggerFiring rules{QStringLiteral("High %name%"), QStringLiteral("kWh > 5"), 0,
                                {QStringLiteral("kWh > 5"), QStringLiteral("Volts < 200")}};
    const QString text = QStringLiteral("%triggername%|%triggercause%|%leakdetected%|%meternumber%");
    // "High %name%" becomes "High Barn", and the two results are joined with a comma as the cause.
    // %leakdetected% stays as written, because this firing is not from a leak trigger.
    EXPECT_EQ(DataTriggerAction::FillBody(text, rules, meter),
              QStringLiteral("High Barn|kWh > 5, Volts < 200|%leakdetected%|300012345"));
    // Placeholders are found whatever their letter case, as the meter's own shorthands are.
    EXPECT_EQ(DataTriggerAction::FillBody(QStringLiteral("%TriggerName%|%TRIGGERCAUSE%|%TriggerDescription%"), rules,
                                          meter),
              QStringLiteral("High Barn|kWh > 5, Volts < 200|kWh > 5"));
    // With no results the cause is empty text, so the placeholder vanishes instead of staying in
    // the message.
    rules.results.clear();
    EXPECT_EQ(DataTriggerAction::FillBody(QStringLiteral("[%triggercause%]"), rules, meter), QStringLiteral("[]"));

    auto detector = events::LeakDetector::Parse(QString());
    // Leaves the detector without a verdict and without recorded pulses, which the message words
    // as "No" and "None".
    detector->SetupForTest();
    // Type 1 marks a leak firing. The result "x" is given on purpose: the cause must still read
    // "N/A" for a leak.
    events::TriggerFiring leak{QStringLiteral("Leak"), detector->HumanString(), 1, {QStringLiteral("x")},
                               detector->LastLeakDetected(), detector->LeakData()};
    EXPECT_EQ(DataTriggerAction::FillBody(QStringLiteral("%triggercause% %leakdetected% %leakdata%"), leak, meter),
              QStringLiteral("N/A No None"));
    EXPECT_EQ(DataTriggerAction::FillBody(QStringLiteral("%TriggerCause% %LeakDetected% %LEAKDATA%"), leak, meter),
              QStringLiteral("N/A No None"));
}

// The whole road: a fired trigger's e-mail and text actions reach a real SMTP server and leave
// their lines in the event history.
TEST_F(TriggerActionTest, PerformedActionsSendRealMessagesAndWriteHistory)
{
    // Static, so that repeating this test in one process connects the history only once.
    static bool connected = false;
    storage::LumoDatabase* db = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenDatabaseAndHistory(connected, db));
    test::LocalSmtpServer server(QStringLiteral("starttls"), QStringLiteral("lumo"), QStringLiteral("pw"));
    // Points the certificate check at the local server's own authority file, needed for the
    // STARTTLS connection. It is put back to none at the end of the test.
    core::CURLConnection::SetCertificateAuthorityFile(test::LocalSmtpServer::CaFile());
    test::UseLocalSmtpServer(server.Port(), 5, QStringLiteral("lumo"), QStringLiteral("pw"));

    // Created before any action runs, so that it hears each notification from the first on.
    test::NotificationRecorder recorder({Names::Notification_EmailSupport_SendEnd, Names::HistoryEvent_Added});
    // The angle brackets in the name check that it is escaped in the HTML message.
    auto meter = std::make_shared<TestMeter>(QStringLiteral("Pump <house>"), 77);
    auto detector = events::LeakDetector::Parse(QString());
    // The period ended a minute ago, so the detector can give its verdict at once.
    detector->Initialise(QDateTime::currentDateTime().addSecs(-7200), QDateTime::currentDateTime().addSecs(-60));
    // The first reading only sets the starting count; the second, higher by 1, records the single
    // pulse in the leak table.
    detector->Accumulate(QDateTime::currentDateTime().addSecs(-3600), 1, 77, true);
    detector->Accumulate(QDateTime::currentDateTime().addSecs(-3000), 2, 77, true);
    // Called for its effect on LastLeakDetected, which the firing takes over below. One pulse is
    // too few for a leak, hence the "No" in both messages.
    detector->LeakDetected(77, true);
    events::TriggerFiring firing{QStringLiteral("Night flow"), detector->HumanString(), 1, {},
                                 detector->LastLeakDetected(), detector->LeakData()};

    auto email = std::make_shared<DataTriggerAction>(77);
    email->SetTriggerType(1);
    email->SetToAddress(QStringLiteral("owner@to.example"));
    auto text = std::make_shared<DataTriggerAction>(77);
    text->Type = DataTriggerAction::Text;
    text->SetTriggerType(1);
    text->SetTextAddress(QStringLiteral("5551234567@txt.example"));
    auto relay = std::make_shared<DataTriggerAction>(77);
    relay->Type = DataTriggerAction::Relay;
    int switched = 0;
    // Stands in for the real relay switch: it counts the calls, checks the period and reports
    // completion at once.
    Hooks::InstallRelaySwitch([&](const std::shared_ptr<meters::Meter>&, int, bool, qint64 seconds, qint64,
                                  std::function<void()> done) {
        ++switched;
        EXPECT_EQ(seconds, 2);
        done();
    });
    // The switch takes whole seconds, so 2.9 must reach it as 2.
    relay->SetRelayPeriod(2.9);
    // As Test Trigger waits for them: told once, when both messages' outcomes have come.
    firing.mailOutcomes = std::make_shared<events::MailOutcomes>();
    // Each call of WhenAllCame adds what was still waiting at that moment. One single empty entry
    // therefore proves both that it was told once and that nothing was outstanding.
    QList<QStringList> waitingWhenTold;
    firing.mailOutcomes->WhenAllCame = [&] { waitingWhenTold << firing.mailOutcomes->Waiting(); };
    for (const auto& action : {email, text, relay})
        action->Perform(firing, meter);
    meter->SetStatus(1);
    relay->Perform(firing, meter);  // a busy meter drops the switch
    Hooks::InstallRelaySwitch({});
    EXPECT_EQ(switched, 1);

    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Count(Names::Notification_EmailSupport_SendEnd) == 2; }));
    for (const QVariantList& result : recorder.DataOf(Names::Notification_EmailSupport_SendEnd))
        EXPECT_EQ(result.value(0).toString(), QStringLiteral("Success"));
    // The outcomes are waited for on their own, since the SendEnd notifications do not show that
    // they have been noted.
    ASSERT_TRUE(test::WaitUntil([&] { return firing.mailOutcomes->Waiting().isEmpty(); }));
    // Runs what is still queued, so that a second call of WhenAllCame would show in the list
    // checked next.
    QCoreApplication::processEvents();
    EXPECT_EQ(waitingWhenTold, QList<QStringList>{QStringList()}) << "told before both outcomes came";
    EXPECT_TRUE(firing.mailOutcomes->Failures().isEmpty());
    auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 2);
    // The two messages may arrive in either order. Sorted by subject, "Night flow..." comes before
    // "Trigger", which fixes the places used below.
    std::sort(messages.begin(), messages.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("subject").toString() < b.value("subject").toString();
    });
    EXPECT_EQ(messages.at(0).value("subject").toString(), QStringLiteral("Night flow has been triggered!"));
    const QString html = messages.at(0).value("html").toString();
    EXPECT_TRUE(html.contains(QStringLiteral("Meter 'Pump &lt;house&gt;' has set off trigger 'Night flow'."))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Possible leak detected: No"))) << html.toStdString();
    // The filler characters that line up the leak table must arrive as non-breaking spaces, or the
    // columns would collapse in HTML.
    EXPECT_TRUE(html.contains(QStringLiteral("Date/Time&nbsp;&nbsp;"))) << html.toStdString();
    EXPECT_EQ(messages.at(1).value("subject").toString(), QStringLiteral("Trigger"));
    // Trimmed because only the wording matters here, not the line end after the text.
    EXPECT_EQ(messages.at(1).value("plain").toString().trimmed(),
              QStringLiteral("'Night flow' was triggered. Possible leak: No"));

    // The text events (log lines are stored unannounced).
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Count(Names::HistoryEvent_Added) >= 2; }));
    QStringList subjects;
    for (const QVariantList& added : recorder.DataOf(Names::HistoryEvent_Added))
        subjects << added.value(0).value<events::HistoryEventPtr>()->Subject;
    // History subjects name the whole address, unlike Description, which cuts a text address at
    // the '@'.
    EXPECT_TRUE(subjects.contains(QStringLiteral("Trigger email to owner@to.example for trigger Night flow")));
    EXPECT_TRUE(subjects.contains(QStringLiteral("Trigger text to 5551234567@txt.example for trigger Night flow")));
    // These settings belong to the process and the fixture clears only the contact address, so the
    // test puts them back itself, the mail work first and the database last.
    events::EmailSupport::Shutdown();
    events::EmailSupport::SetMailer(nullptr);
    core::CURLConnection::SetCertificateAuthorityFile({});
    db->Close();
}

// A trigger's mail that does not go leaves that in the history beside its "Trigger email to"
// line, with the reason in words, by either road: the relay answering 503, the relay's port
// closed, the SMTP server's port closed.
TEST_F(TriggerActionTest, AMailThatFailsLeavesItsFailureInTheHistory)
{
    // A flag of this test's own: the helper connects the history here even if the test above has
    // done so in the same process.
    static bool connected = false;
    storage::LumoDatabase* db = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenDatabaseAndHistory(connected, db));
    test::LocalHttpServer unavailable(true);
    const QString refusing = test::StartRelayAnswering(unavailable, 503);
    // A port on which nothing listens, so that a connection is refused at once instead of timing
    // out.
    const int closedPort = test::ClosedLocalPort();
    ASSERT_GT(closedPort, 0);
    test::SilentServer silent;
    // The label names the case in failure messages. The timeout defaults to 0, so only the silent
    // relay has to give one.
    const struct {
        const char* label;
        QString relay;  // empty: by SMTP
        QString reason;
        int relayTimeoutMs = 0;  // 0: the program's own
    } cases[] = {
        {"relay answers 503", refusing,
         "the LumoMail service answered 503 (Service Unavailable)"},
        {"relay port closed", QStringLiteral("https://127.0.0.1:%1/email/v0/mailer.php").arg(closedPort),
         "the server refused the connection"},
        {"relay silent", QStringLiteral("https://127.0.0.1:%1/email/v0/mailer.php").arg(silent.Port()),
         "the LumoMail service did not answer within 1 seconds (it may still deliver the message)", 300},
        {"SMTP port closed", {}, "the server refused the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set for each case, so that the short timeout of the silent relay does not reach the case
        // after it.
        events::EmailSupport::SetRelayTimeout(c.relayTimeoutMs);
        core::CURLConnection::SetCertificateAuthorityFile(unavailable.CaFile());
        events::EmailSupport::SetRelayAddress(c.relay);
        // The SMTP settings point at the closed port in every case; whether the relay may be used
        // then decides the road, and an empty relay address leaves SMTP alone.
        auto settings = test::UseLocalSmtpServer(closedPort, -1);
        settings->AllowLumoMail = !c.relay.isEmpty();
        events::EmailSupport::SetMailer(settings);
        // A new recorder for each case, so that its counts and lines start from nothing.
        test::NotificationRecorder recorder({Names::Notification_EmailSupport_SendEnd, Names::HistoryEvent_Added});
        auto email = std::make_shared<DataTriggerAction>(77);
        email->SetToAddress(QStringLiteral("owner@to.example"));
        events::TriggerFiring firing;
        firing.name = QStringLiteral("Pump alarm");
        // A test run hears the same reason as the message's outcome.
        firing.mailOutcomes = std::make_shared<events::MailOutcomes>();
        // Perform returns empty text although the mail will fail: the failure comes later, through
        // the outcomes and the history.
        EXPECT_EQ(email->Perform(firing, std::make_shared<TestMeter>(QStringLiteral("Pump"), 77)), QString());
        // Checked before any waiting, while the message is still on its way and listed as
        // outstanding.
        EXPECT_EQ(firing.mailOutcomes->Waiting(), QStringList{"e-mail to owner@to.example"});
        ASSERT_TRUE(test::WaitUntil([&] { return firing.mailOutcomes->Waiting().isEmpty(); }));
        ASSERT_EQ(firing.mailOutcomes->Failures().size(), 1);
        EXPECT_TRUE(firing.mailOutcomes->Failures().front().startsWith(
            "The e-mail to owner@to.example was not sent: " + c.reason))
            << firing.mailOutcomes->Failures().front().toStdString();
        ASSERT_TRUE(test::WaitUntil([&] { return recorder.Count(Names::HistoryEvent_Added) >= 2; }));
        QStringList lines;
        for (const QVariantList& added : recorder.DataOf(Names::HistoryEvent_Added)) {
            const auto event = added.value(0).value<events::HistoryEventPtr>();
            lines << event->Subject + " | " + event->Body;
        }
        // An ASSERT because the lines are read by index below. The order counts too: the line for
        // the attempt comes first, then the one for its failure.
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("Trigger email to owner@to.example for trigger Pump alarm | ")) << lines[0].toStdString();
        // The history's line itself tells why, as the event's text does.
        EXPECT_TRUE(lines[1].startsWith("Email to owner@to.example was not sent: " + c.reason)) << lines[1].toStdString();
        // The failure quotes the subject, so that a reader can tell which message was lost.
        EXPECT_TRUE(lines[1].contains("\"Pump alarm has been triggered!\"")) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(c.reason)) << lines[1].toStdString();
    }
    // Zero brings back the program's own timeout. The remaining calls clear the mailer, the relay
    // address and the certificate file for whatever test runs next.
    events::EmailSupport::SetRelayTimeout(0);
    events::EmailSupport::Shutdown();
    events::EmailSupport::SetMailer(nullptr);
    events::EmailSupport::SetRelayAddress({});
    core::CURLConnection::SetCertificateAuthorityFile({});
    db->Close();
}

}  // namespace
