/*
 * Drives the e-mail settings page through its own controls, with local SMTP servers, a database
 * file and scripted dialogs around it. A test opens the page, fills the fields and saves. It then
 * compares the page's state with what EmailSupport::Mailer() returns and, in places, with the
 * stored row. The mailer, the database instance and the certificate authority file outlive a
 * single test, so SetUp and TearDown put them back. A dialog's answer has to be scripted before
 * the step that raises the dialog, because the step can show it before it returns.
 */
#include "ui/eventmanager/EventManagerEmailContainer.h"

#include "EmailTestSupport.h"
#include "core/http/CURLConnection.h"
#include "core/timers/ClockTimer.h"
#include "core/util/Clock.h"
#include "events/HistoryManager.h"
#include "events/email/EmailSupport.h"
#include "events/email/SMTPPreset.h"
#include "events/email/SMTPSettings.h"
#include "platform/SecretOutcome.h"
#include "platform/SecretStore.h"
#include "storage/LumoDatabase.h"
#include "support/ChildProcess.h"
#include "support/HeldStatement.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/SilentKeychain.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/eventmanager/WindowReportManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProgressBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumo;
using events::SMTPSettings;
using platform::DialogResult;
using ui::eventmanager::EventManagerEmailContainer;
using ui::eventmanager::WindowReportManager;

namespace {

class EmailPageTest : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but googletest still calls TearDown, which
    // therefore has to cope with a page that was never opened.
    void SetUp() override
    {
        db = storage::LumoDatabase::GetInstance(true);
        {
            // The block ends this marker's life right after Initialize(), so no statement that the
            // page causes later falls under it.
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        }
        core::CURLConnection::SetCertificateAuthorityFile(test::LocalSmtpServer::CaFile());
        // Forgets the settings held in memory, so that the next Mailer() call reads what is stored
        // instead of what an earlier test left behind.
        events::EmailSupport::SetMailer(nullptr);
    }
    void TearDown() override
    {
        lumo::test::WaitForSavedRows(); // no outcome of this test reaches the next one
        // The page goes before the event queue is drained and before the database closes, so what
        // is still posted is delivered with the page gone and the connection open.
        page.reset();
        QCoreApplication::processEvents();
        events::EmailSupport::SetMailer(nullptr);
        core::CURLConnection::SetCertificateAuthorityFile({});
        // An expected dialog that never appeared fails the test here, so a test needs its own call
        // just where the order matters in the middle of its steps.
        test::Dialogs().VerifyAllUsed();
        db->Close();
    }

    // Has to come before Enter(), SelectEncryption(), Preset() and SaveAndWait(), which use the
    // page without a null check. The page is really shown, because isVisible() of a child is false
    // while its window is hidden.
    EventManagerEmailContainer& Open()
    {
        page = std::make_unique<EventManagerEmailContainer>(clock);
        page->show();
        return *page;
    }
    // The page as typed by the user.
    void Enter(const QString& server, const QString& port, qint64 encryption, const QString& user = {},
               const QString& password = {}, const QString& sender = QStringLiteral("lumo@sender.example"))
    {
        page->SenderField->SetText(sender);
        page->ServerField->SetText(server);
        page->UsernameField->SetText(user);
        page->PasswordField->SetText(password);
        // The encryption goes before the port, since choosing a row can rewrite a usual port. With
        // the port first, "587" and tag 5 would end as "25" in the field. Typed last, the port
        // stays as the caller gave it.
        SelectEncryption(encryption);
        page->PortField->SetText(port);
    }
    // Finds the row by its tag because rows and tags run in different orders: tag 5 is row 2, tag
    // 1 is row 3 and tag -1 is row 4. A tag that no row has leaves the selection as it was,
    // without a failure.
    void SelectEncryption(qint64 tag)
    {
        for (int row = 0; row < page->EncryptionMenu->RowCount(); ++row)
            if (page->EncryptionMenu->RowTag(row).toLongLong() == tag)
                page->EncryptionMenu->SetListIndex(row);
    }
    QString Preset() const { return page->PresetMenu->currentText(); }
    // Saves and waits for the test to end.
    void SaveAndWait()
    {
        page->SaveButton->click();
        // Also fits a save that starts no server test or is refused at once: IsTesting() is then
        // already false and the wait ends immediately.
        EXPECT_TRUE(test::WaitUntil([&] { return !page->IsTesting(); }));
    }

    // Members are destroyed in reverse order, so the application, declared first, outlives the
    // page and its widgets.
    test::TestApplication application;
    // The shared instance, borrowed: TearDown closes it and does not delete it.
    storage::LumoDatabase* db = nullptr;
    // Moves only when a test advances it, so a slow machine cannot run the page into its time
    // limit. It is declared before the page, which goes on reading it.
    core::ManualClock clock;
    std::unique_ptr<EventManagerEmailContainer> page;
};

TEST_F(EmailPageTest, OpensWithANewSetWhenNothingIsStored)
{
    Open();
    EXPECT_EQ(page->ServerField->Text(), QString());
    // The encryption menu treats this 0 like the usual ports 25 and 587 and replaces it, as the
    // next test shows.
    EXPECT_EQ(page->PortField->Text(), QStringLiteral("0"));
    EXPECT_EQ(page->EncryptionMenu->currentText(), QStringLiteral("Off"));
    EXPECT_TRUE(page->LumoMailCheck->Value());
    EXPECT_TRUE(page->LumoMailCheck->isVisible());
    EXPECT_EQ(page->LumoMailRemainingLabel->text(), QStringLiteral("Remaining Messages: 50"));
    EXPECT_EQ(Preset(), QStringLiteral("Custom"));
    EXPECT_FALSE(page->Modified());
    EXPECT_FALSE(page->SaveButton->isEnabled());
    EXPECT_FALSE(page->RevertButton->isEnabled());
    EXPECT_EQ(page->PasswordField->echoMode(), QLineEdit::Password);
    // Pins the labels, their order and their tags together. A save stores the tag as the
    // connection type, so a changed tag would give settings already stored another meaning.
    QStringList rows;
    for (int row = 0; row < page->EncryptionMenu->RowCount(); ++row)
        rows << page->EncryptionMenu->List(row) + QLatin1Char('=') + page->EncryptionMenu->RowTag(row).toString();
    EXPECT_EQ(rows, (QStringList{"TLS v1=3", "TLS v1.1=4", "TLS v1.2=5", "SSL v3 (fallback to v2)=1", "Off=-1"}));

    // The numbers fit a group 426 wide, centred in the page: (1200 - 426) / 2 = 387. In a page of
    // 419 it is (419 - 426) / 2 = -3.5, which integer division cuts to -3, where rounding down
    // would give -4.
    page->resize(1200, 600);
    EXPECT_EQ(page->SettingsGroup->x(), 387);
    page->resize(419, 600);
    EXPECT_EQ(page->SettingsGroup->x(), -3) << "truncated toward zero";
}

TEST_F(EmailPageTest, EncryptionMovesOnlyTheUsualPortsAndPresetsFollowTheFields)
{
    Open();
    // The rule behind the rows: 0, 25 and 587 count as usual ports and become 587 for tag 1 and 25
    // for the other tags. A port of the user's own, such as 465 or 2525, stays, and so does an
    // empty field.
    const struct {
        const char* portBefore;
        qint64 encryption;
        const char* portAfter;
    } cases[] = {
        {"587", 5, "25"}, {"25", 1, "587"}, {"587", -1, "25"}, {"0", 3, "25"}, {"0", 1, "587"},
        {"465", 5, "465"}, {"", 1, ""}, {"2525", -1, "2525"},
    };
    for (const auto& c : cases) {
        SelectEncryption(c.encryption == 5 ? 3 : 5);  // start from another row
        // Typed after the starting row is chosen, because that choice can move a usual port too:
        // "587" would already be "25" before the step under test.
        page->PortField->SetText(QString::fromLatin1(c.portBefore));
        SelectEncryption(c.encryption);
        EXPECT_EQ(page->PortField->Text(), QString::fromLatin1(c.portAfter)) << c.portBefore << " " << c.encryption;
    }

    const events::SMTPPreset google = events::SMTPPreset::DefinedPresets().at(0);
    page->ServerField->SetText(google.Host.toUpper());
    SelectEncryption(google.ConnectionType);
    page->PortField->SetText(QString::number(google.Port));
    EXPECT_EQ(Preset(), google.Name) << "host in any letter case, port and encryption";
    // One field that differs from the preset is enough to turn the menu back to Custom.
    page->PortField->SetText(QStringLiteral("2525"));
    EXPECT_EQ(Preset(), QStringLiteral("Custom"));

    // Choosing a preset fills server, encryption and port and keeps the login.
    page->UsernameField->SetText(QStringLiteral("me"));
    const events::SMTPPreset outlook = events::SMTPPreset::DefinedPresets().at(2);
    // Looked up by name, since the menu lists Custom besides the presets and its rows need not
    // match the positions in DefinedPresets().
    page->PresetMenu->SetListIndex(page->PresetMenu->findText(outlook.Name));
    EXPECT_EQ(page->ServerField->Text(), outlook.Host);
    EXPECT_EQ(page->PortField->Text(), QString::number(outlook.Port));
    EXPECT_EQ(page->UsernameField->Text(), QStringLiteral("me"));
    EXPECT_EQ(Preset(), outlook.Name);
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(page->SaveButton->isEnabled());
}

TEST_F(EmailPageTest, SaveChecksTheSenderAndStoresAtOnceWithoutAServer)
{
    Open();
    // One sender for each way to fail: empty, no @, no dot in the domain, a space in the name. The
    // server field is filled, so the road that stores at once without a server is not taken.
    for (const char* sender : {"", "nobody", "no@dot", "a b@c.example"}) {
        page->SenderField->SetText(QString::fromLatin1(sender));
        page->ServerField->SetText(QStringLiteral("smtp.example.com"));
        test::Dialogs().ExpectMessage(QStringLiteral("E-Mail Settings Incomplete"));
        // Called directly instead of through the button, which shows that the method makes the
        // check itself.
        page->StartTest();
        EXPECT_FALSE(page->IsTesting()) << sender;
        EXPECT_EQ(events::EmailSupport::Mailer(), nullptr) << "nothing stored for " << sender;
    }

    // Without a server the login, the port and the encryption are not kept: 587, tag 5 and "user"
    // come back as 25, Off and an empty name. The sender and the Lumo Mail choice are kept.
    Enter(QString(), QStringLiteral("587"), 5, QStringLiteral("user"), QStringLiteral("secret"));
    page->LumoMailCheck->SetValue(false);
    page->SaveButton->click();  // no dialog on this road
    // Needs no wait: the program's settings are replaced before click() returns, even though the
    // row is written beside the window.
    const auto stored = events::EmailSupport::Mailer();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Server, QString());
    EXPECT_EQ(stored->Username, QString());
    EXPECT_EQ(stored->DefaultPort(), 25);
    EXPECT_FALSE(stored->Secure());
    EXPECT_FALSE(stored->AllowLumoMail);
    EXPECT_EQ(stored->FromAddress, QStringLiteral("lumo@sender.example"));
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(page->PortField->Text(), QStringLiteral("25")) << "the page shows what was stored";
    EXPECT_EQ(page->EncryptionMenu->currentText(), QStringLiteral("Off"));
}

TEST_F(EmailPageTest, ServerTestVerifiesTheLoginBeforeStoring)
{
    test::LocalSmtpServer starttls(QStringLiteral("starttls"), QStringLiteral("lumo"), QStringLiteral("pw"));
    test::LocalSmtpServer implicitTls(QStringLiteral("tls"), QStringLiteral("lumo"), QStringLiteral("pw"));
    QTcpServer closed;  // a port that refuses: listened on once, then closed
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before close(), after which serverPort() returns 0.
    const QString refusedPort = QString::number(closed.serverPort());
    closed.close();

    Open();
    // The encryption has to suit the server: tag 5 upgrades a plain connection with STARTTLS,
    // while tag 1 speaks TLS from the first byte. `expect` is a part of the dialog's text.
    const struct {
        const char* name;
        int port;
        qint64 encryption;
        const char* password;
        const char* expect;
        bool stored;
    } cases[] = {
        {"wrong password", starttls.Port(), 5, "bad", "refused the settings", false},
        {"refused connection", refusedPort.toInt(), 5, "pw", "errored while trying to connect", false},
        {"STARTTLS", starttls.Port(), 5, "pw", "SMTP Verified", true},
        {"implicit TLS on the SSL row", implicitTls.Port(), 1, "pw", "SMTP Verified", true},
    };
    // The failures come first: until a test passes, nothing is stored.
    for (const auto& c : cases) {
        Enter(QStringLiteral("127.0.0.1"), QString::number(c.port), c.encryption, QStringLiteral("lumo"),
              QString::fromLatin1(c.password));
        test::Dialogs().ExpectMessage(QString::fromLatin1(c.expect));
        // click() does nothing on a disabled button, and Save is enabled only while the page holds
        // changes. A new case therefore has to differ from the settings stored by the case before
        // it.
        page->SaveButton->click();
        // The answer can arrive only once the event loop turns in WaitUntil() below, so the locked
        // state can be checked here without a race.
        EXPECT_TRUE(page->IsTesting());
        EXPECT_FALSE(page->ServerField->isEnabled()) << "locked while testing";
        EXPECT_TRUE(page->PresetMenu->isEnabled());
        EXPECT_FALSE(page->VerifySpinner->isHidden());
        ASSERT_TRUE(test::WaitUntil([&] { return !page->IsTesting(); })) << c.name;
        EXPECT_TRUE(page->ServerField->isEnabled());
        EXPECT_TRUE(page->VerifySpinner->isHidden());
        // A failed test keeps the typed values as unsaved changes; a passed one makes them the
        // stored state.
        EXPECT_EQ(page->Modified(), !c.stored) << c.name;
        events::EmailSupport::SetMailer(nullptr);  // read back from the database and the keychain
        const auto stored = events::EmailSupport::Mailer();
        EXPECT_EQ(stored != nullptr, c.stored) << c.name;
        if (stored && c.stored) {
            EXPECT_EQ(stored->Server, QStringLiteral("127.0.0.1"));
            EXPECT_EQ(stored->DefaultPort(), c.port);
            EXPECT_EQ(stored->ConnectionType(), c.encryption);
            EXPECT_EQ(stored->Password, QStringLiteral("pw")) << "kept in the keychain";
            auto rows = db->SQLSelect(QStringLiteral("SELECT Password FROM SMTPSettings"));
            ASSERT_TRUE(rows);
            // FieldAt() counts from 1, and the password is the query's single column.
            EXPECT_EQ(rows->FieldAt(1).toString(), QString()) << "never in the row";
        }
    }
    // The clock stands still throughout this test, so the page's time limit cannot have run out.
    EXPECT_EQ(test::Dialogs().Shown().filter(QStringLiteral("did not respond")).size(), 0);
}

TEST_F(EmailPageTest, ASilentServerTimesOutOnThePageClock)
{
    QTcpServer silent;  // takes the connection and never greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Tells that the page has connected. The sockets are children of the server, which deletes
    // them.
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held << socket;
    });
    Open();
    Enter(QStringLiteral("127.0.0.1"), QString::number(silent.serverPort()), -1);
    page->SaveButton->click();
    // The clock moves only after the connection is taken, so the time limit is tried on an attempt
    // that is really under way.
    ASSERT_TRUE(test::WaitUntil([&] { return !held.isEmpty(); }));
    // Brackets the limit: at 14.9 s the test still runs, at 14.9 + 0.2 = 15.1 s it has ended.
    // Check() is called by hand, so no real time has to pass.
    clock.AdvanceSeconds(14.9);
    page->VerifyTimeoutTimer->Check();
    EXPECT_TRUE(page->IsTesting());
    test::Dialogs().ExpectMessage(QStringLiteral("127.0.0.1 did not respond"));
    clock.AdvanceSeconds(0.2);
    page->VerifyTimeoutTimer->Check();
    EXPECT_FALSE(page->IsTesting());
    EXPECT_TRUE(page->SaveButton->isEnabled());
    // The abandoned attempt's answer is dropped; it never comes from the silent server, so a short
    // wait, which a busy machine can only make pass.
    EXPECT_TRUE(test::StaysFalse([] { return events::EmailSupport::Mailer() != nullptr; }, 300));
}

TEST_F(EmailPageTest, PlainLoginGoesOnlyToALoopbackServer)
{
    Open();
    Enter(QStringLiteral("smtp.example.com"), QStringLiteral("25"), -1, QStringLiteral("lumo"), QStringLiteral("pw"));
    test::Dialogs().ExpectMessage(QStringLiteral("clear text"));
    SaveAndWait();
    EXPECT_EQ(events::EmailSupport::Mailer(), nullptr);

    // The login and the encryption are those refused above; what differs is the host, now a
    // loopback address, and its port.
    test::LocalSmtpServer plain(QStringLiteral("plain"), QStringLiteral("lumo"), QStringLiteral("pw"));
    Enter(QStringLiteral("127.0.0.1"), QString::number(plain.Port()), -1, QStringLiteral("lumo"), QStringLiteral("pw"));
    test::Dialogs().ExpectMessage(QStringLiteral("SMTP Verified"));
    SaveAndWait();
    EXPECT_NE(events::EmailSupport::Mailer(), nullptr);
}

// Return in a field presses Save and Escape presses Revert, each only while the page holds
// changes, as on the other editor pages.
TEST_F(EmailPageTest, ReturnSavesAndEscapeRevertsFromAField)
{
    Open();
    // A field gets the focus only while its window is active, and the keys are tried from focused
    // fields.
    page->activateWindow();
    page->SenderField->SetText(QStringLiteral("lumo@sender.example"));
    page->LumoMailCheck->SetValue(false);
    ASSERT_TRUE(page->Modified());
    page->SenderField->setFocus();
    QTest::keyClick(page->SenderField, Qt::Key_Return);  // no server: stored at once, no dialog
    ASSERT_NE(events::EmailSupport::Mailer(), nullptr);
    EXPECT_EQ(events::EmailSupport::Mailer()->FromAddress, QStringLiteral("lumo@sender.example"));
    EXPECT_FALSE(page->Modified());

    QTest::keyClick(page->SenderField, Qt::Key_Escape);  // nothing to revert: no question
    page->UsernameField->SetText(QStringLiteral("changed"));
    page->UsernameField->setFocus();
    test::Dialogs().ExpectMessage(QStringLiteral("revert your SMTP settings"), DialogResult::Action);
    QTest::keyClick(page->UsernameField, Qt::Key_Escape);
    test::Dialogs().VerifyAllUsed();
    // Back to the settings stored by Return above, whose user name is empty.
    EXPECT_EQ(page->UsernameField->Text(), QString());
    EXPECT_FALSE(page->Modified());
}

// The page's save writes the row beside the window, which goes on meanwhile. A row the database
// refuses (a trigger of its own raises the reason) is told with that reason, never as "verified
// and saved", and the page's settings count as unsaved again.
TEST_F(EmailPageTest, TheSaveRunsBesideTheWindowAndARefusalIsToldAndLeavesThePageUnsaved)
{
    Open();
    Enter(QString(), QStringLiteral("25"), -1);
    {
        lumo::test::HeldStatement hold(db->DatabaseFile(), "INSERT INTO \"SMTPSettings\"");
        db->Close(); // the hold reaches the connections opened from now on
        ASSERT_TRUE(db->Connect());
        page->SaveButton->click(); // no server: no test, no dialog
        ASSERT_TRUE(test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_FALSE(hold.OnWindowThread());
        // Counts turns of the window's event loop during the held write, which shows that the
        // window does not wait for the database.
        ASSERT_TRUE(test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        // The page counts as saved before the row is written; a refusal that comes later sets it
        // back to modified, as the second half shows.
        EXPECT_FALSE(page->Modified());
        ASSERT_NE(events::EmailSupport::Mailer(), nullptr) << "the program's settings at once";
        EXPECT_EQ(events::EmailSupport::Mailer()->FromAddress, QStringLiteral("lumo@sender.example"));
        // Has to come before WaitForSavedRows(), which would otherwise wait for a write that
        // cannot go on.
        hold.Release();
        lumo::test::WaitForSavedRows();
        db->Close(); // before the hold goes: its steps are attached to the connection
    }
    ASSERT_TRUE(db->Connect());
    auto rows = db->SQLSelect(QStringLiteral("SELECT FromAddress FROM SMTPSettings WHERE Id = 1"));
    ASSERT_TRUE(rows && rows->RecordCount() == 1);
    EXPECT_EQ(rows->StringValue(QStringLiteral("FromAddress")), QStringLiteral("lumo@sender.example"));

    test::LocalSmtpServer starttls(QStringLiteral("starttls"), QStringLiteral("lumo"), QStringLiteral("pw"));
    // The first save has left the row with Id 1, so the saves below update it and meet the
    // trigger. ABORT undoes the refused statement, which is why the first save's values are still
    // there at the end.
    db->SQLExecute(QStringLiteral("CREATE TRIGGER refuse_settings BEFORE UPDATE ON SMTPSettings BEGIN "
                                  "SELECT RAISE(ABORT, 'the mail settings are locked by policy'); END;"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    const QString refusal =
        QStringLiteral("The e-mail settings could not be saved.\nthe mail settings are locked by policy");
    // The server road: the server takes the login, the database refuses the row.
    Enter(QStringLiteral("127.0.0.1"), QString::number(starttls.Port()), 5, QStringLiteral("lumo"),
          QStringLiteral("pw"));
    test::Dialogs().ExpectMessage(refusal);
    // No wait for the rows is needed on this road: IsTesting() stays true until the refusal of the
    // write has been told.
    SaveAndWait();
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(page->SaveButton->isEnabled());
    EXPECT_TRUE(page->ServerField->isEnabled()) << "the test has ended";
    // The road without a server is refused alike.
    Enter(QString(), QStringLiteral("25"), -1, {}, {}, QStringLiteral("other@sender.example"));
    test::Dialogs().ExpectMessage(refusal);
    page->SaveButton->click();
    // Without a server there is no test whose end could be awaited, so the outcome of the write
    // itself is awaited before the dialogs are checked.
    lumo::test::WaitForSavedRows();
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(page->Modified());
    rows = db->SQLSelect(QStringLiteral("SELECT FromAddress, Server FROM SMTPSettings"));
    ASSERT_TRUE(rows && rows->RecordCount() == 1);
    EXPECT_EQ(rows->StringValue(QStringLiteral("FromAddress")), QStringLiteral("lumo@sender.example"));
    EXPECT_EQ(rows->StringValue(QStringLiteral("Server")), QString());
}

// A keychain that is installed but never answers: the verified settings are not told "saved"
// before it answers; once its time limit has passed the page tells that the password was not
// stored, why and what to do, in the words of every secret the user saves. In a child process:
// the keychain's call stays open for the rest of its process.
TEST_F(EmailPageTest, APasswordAKeychainThatNeverAnswersDidNotStoreIsNeverToldSaved)
{
    // What follows changes the environment and the secret store of the whole process, so it runs
    // in the child and the parent stops here.
    if (!test::RunsInAChild("LUMO_EMAIL_SILENT_KEYCHAIN_CHILD"))
        return;
    test::SilentKeychainBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no session bus of the test's own";
    // Set before the keychain store is installed, so that its first call already goes to the
    // test's bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    platform::InstallSecretStore(std::make_shared<platform::RetryingSecretStore>(
        std::make_shared<platform::KeychainSecretStore>(QStringLiteral("Vantrel Lumo Tests"))));
    test::LocalSmtpServer starttls(QStringLiteral("starttls"), QStringLiteral("lumo"),
                                   QStringLiteral("new password"));
    Open();
    Enter(QStringLiteral("127.0.0.1"), QString::number(starttls.Port()), 5, QStringLiteral("lumo"),
          QStringLiteral("new password"));
    // Built by the program's own functions, so the expected text follows any change of their
    // wording.
    const platform::MessageRequest words = platform::SecretNotStoredRequest(platform::NoAnswerError());
    test::Dialogs().ExpectMessage(words.explanation);
    page->SaveButton->click();
    ASSERT_TRUE(test::WaitUntil([&] { return bus.Questions() > 0; }, 60000)) << "the keychain was asked";
    // The keychain's time limit runs in real time, not on the page's ManualClock, which nobody
    // advances here; hence the long wait.
    ASSERT_TRUE(test::WaitUntil([&] { return !page->IsTesting(); }, 60000));
    // Compares the whole list, so a second dialog of any kind would fail the test too.
    EXPECT_EQ(test::Dialogs().Shown(), QStringList{words.message + QLatin1Char('\n') + words.explanation})
        << "nothing says \"saved\"";
    EXPECT_TRUE(page->ServerField->isEnabled()) << "the test has ended";
    ASSERT_NE(events::EmailSupport::Mailer(), nullptr);
    EXPECT_EQ(events::EmailSupport::Mailer()->Password, QStringLiteral("new password")) << "held while it runs";
    test::Dialogs().VerifyAllUsed();
    platform::StopKeychain();
}

TEST_F(EmailPageTest, ClosingQuestionAndRevertInTheWindow)
{
    events::HistoryManager store;
    // Becomes null when the window is deleted, which is how the test learns that it has gone. The
    // fixture's own page stays unopened here.
    QPointer<WindowReportManager> window = WindowReportManager::SharedInstance(store);
    // Belongs to the window and dies with it, so the last part asks the new window for its page
    // again.
    EventManagerEmailContainer* email = window->EmailContainer();
    // Starts on another page, so that the later switch to Email can only come from the cancelled
    // close.
    window->SetCurrentView(WindowReportManager::History);

    email->UsernameField->SetText(QStringLiteral("changed"));
    test::Dialogs().ExpectMessage(QStringLiteral("revert your SMTP settings"), DialogResult::Cancel);
    email->RevertButton->click();
    EXPECT_EQ(email->UsernameField->Text(), QStringLiteral("changed"));
    test::Dialogs().ExpectMessage(QStringLiteral("revert your SMTP settings"), DialogResult::Action);
    email->RevertButton->click();
    EXPECT_EQ(email->UsernameField->Text(), QString());
    EXPECT_FALSE(email->Modified());

    // Cancel keeps the window and brings the e-mail page forward.
    email->SenderField->SetText(QStringLiteral("lumo@sender.example"));
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save your SMTP settings?"), DialogResult::Cancel);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(window->CurrentView(), WindowReportManager::Email);
    EXPECT_TRUE(window->isWindowModified());

    // Save with no server: stored at once, then the window closes by itself.
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save your SMTP settings?"), DialogResult::Action);
    // close() is refused although the answer was Save: the window stays until the save has ended,
    // and CloseWhenSaved() remembers that it then has to close.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(email->CloseWhenSaved());
    ASSERT_TRUE(test::WaitUntil([&] {
        // Objects given to deleteLater() are not reliably deleted by a nested processEvents(), so
        // their deletion is sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
    ASSERT_NE(events::EmailSupport::Mailer(), nullptr);
    EXPECT_EQ(events::EmailSupport::Mailer()->FromAddress, QStringLiteral("lumo@sender.example"));

    // "Don't Save" lets the window go and stores nothing.
    window = WindowReportManager::SharedInstance(store);
    window->EmailContainer()->SenderField->SetText(QStringLiteral("other@sender.example"));
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save your SMTP settings?"), DialogResult::Alternate);
    EXPECT_TRUE(window->close());
    // Deletes the closed window now, while the `store` it was made with still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(events::EmailSupport::Mailer()->FromAddress, QStringLiteral("lumo@sender.example"));
}

}  // namespace
