/*
 * Drives the feedback window through its own buttons and checks when sending is allowed, what a
 * close asks, and what happens to the text after a successful or a refused send. The fixture opens
 * a database and one window for each test; the tests type into it, queue the dialog answers they
 * expect, then click. Mail goes to a local SMTP server whose recorded messages are read back. The
 * mailer, message handler, address and certificate file are set through static calls, so TearDown
 * resets them for the next test.
 */
#include "ui/tools/diagnostics/FeedbackWindow.h"

#include "EmailTestSupport.h"
#include "core/http/CURLConnection.h"
#include "events/email/EmailSupport.h"
#include "storage/LumoDatabase.h"
#include "support/MainThreadPlans.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/OKCancelControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QPointer>

#include <gtest/gtest.h>

namespace lumo::ui::tools {
namespace {

class Feedback : public ::testing::Test {
protected:
    void SetUp() override
    {
        Database = storage::LumoDatabase::GetInstance(true);
        {
            // The guard's scope covers only Initialize, so it has ended before the window is
            // opened.
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(Database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        }
        core::CURLConnection::SetCertificateAuthorityFile(test::LocalSmtpServer::CaFile());
        // The handler captures this fixture, so it must be replaced in TearDown before the fixture
        // is destroyed.
        events::EmailSupport::InstallUserMessage(
            [this](const QString&, const QString& text) { UserMessages << text; });
        events::EmailSupport::SetMailer(nullptr);
        Window = FeedbackWindow::Show();
    }
    void TearDown() override
    {
        // Window is null here if the window has already been deleted, or if the ASSERT in SetUp
        // returned before Show; GoogleTest still runs TearDown then.
        if (Window) {
            Window->OKtoClose = true;
            delete Window.data();
        }
        // Shutdown comes before the event loop is run, and the handler is removed only afterwards,
        // so a late message still finds UserMessages alive.
        events::EmailSupport::Shutdown();
        QCoreApplication::processEvents();  // deliver what the workers queued
        events::EmailSupport::SetMailer(nullptr);
        events::EmailSupport::InstallUserMessage({});
        FeedbackWindow::SetAddress({});
        core::CURLConnection::SetCertificateAuthorityFile({});
        Database->Close();
    }
    void Type(const QString& text)
    {
        // Selecting everything first makes the insertion replace the old text, so successive calls
        // don't add up.
        Window->feedback->selectAll();
        Window->feedback->insertPlainText(text);
    }
    bool SendEnabled() const { return Window->OKCancel->ActionButtonEnabled(); }

    // Declared first, so it is constructed before the other members and destroyed after them.
    lumo::test::TestApplication App;
    storage::LumoDatabase* Database = nullptr;
    // A QPointer turns null when the window is deleted, which lets the tests ask whether it has
    // gone without touching freed memory.
    QPointer<FeedbackWindow> Window;
    QStringList UserMessages;
};

TEST_F(Feedback, SendFollowsTheTrimmedLengthAndClosingWithTextAsksFirst)
{
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Feedback"));
    EXPECT_FALSE(SendEnabled());
    // Ten characters are too few and eleven are enough, counted without surrounding blanks: the
    // fourth text has 16 characters but only 10 after trimming, so Send stays disabled.
    const std::pair<const char*, bool> cases[] = {{"0123456789", false},
                                                  {"0123456789a", true},
                                                  {"  \n0123456789a\n\n ", true},
                                                  {"   0123456789   ", false},
                                                  {"", false}};
    for (const auto& [text, enabled] : cases) {
        Type(QString::fromLatin1(text));
        EXPECT_EQ(SendEnabled(), enabled) << text;
    }
    // Blanks only: closes without a question.
    Type(QStringLiteral("  \n "));
    Window->OKCancel->CancelButton->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window.isNull() || !Window->isVisible());
    // Deleting null does nothing, so this works whether the close deleted the window or only hid
    // it.
    delete Window.data();

    Window = FeedbackWindow::Show();
    Type(QStringLiteral("x"));
    // The answer has to be queued before the click, since the question is asked while the click is
    // being handled. This one keeps the window open with its text.
    test::Dialogs().ExpectMessage(QStringLiteral("Closing this window will lose anything"), platform::DialogResult::Action);
    Window->OKCancel->CancelButton->click();
    ASSERT_FALSE(Window.isNull());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->feedback->Text(), QStringLiteral("x"));
    test::Dialogs().ExpectMessage(QStringLiteral("Closing this window will lose anything"),
                                  platform::DialogResult::Alternate);  // Yes
    Window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window.isNull() || !Window->isVisible());
}

TEST_F(Feedback, IsMailedAndThenTheWindowThanksAndCloses)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    test::UseLocalSmtpServer(server.Port(), -1);
    FeedbackWindow::SetAddress(QStringLiteral("feedback@maker.example"));
    Type(QStringLiteral("  It reads my meters nicely.\n"));
    test::Dialogs().ExpectMessage(QStringLiteral("Feedback has been sent. Thank You!"));
    Window->OKCancel->ActionButton->click();
    // The click returns while the mail is still under way, so the outcome has to be waited for
    // below.
    EXPECT_TRUE(Window->Sending());
    ASSERT_TRUE(test::WaitUntil([&] { return Window.isNull() || !Window->isVisible(); }));
    // Fatal on a timeout, because at(0) below needs a recorded message.
    ASSERT_TRUE(test::WaitUntil([&] { return server.Messages().size() == 1; }));
    const QJsonObject message = server.Messages().at(0);
    EXPECT_EQ(message.value("subject").toString(), QStringLiteral("Lumo Feedback"));
    EXPECT_EQ(message.value("rcpt_tos").toArray().at(0).toString(), QStringLiteral("feedback@maker.example"));
    // The leading blanks arrive in the mail: trimming decides only whether Send is enabled, not
    // what is sent.
    EXPECT_TRUE(message.value("plain").toString().startsWith(QStringLiteral("  It reads my meters nicely.")))
        << message.value("plain").toString().toStdString();
}

TEST_F(Feedback, FeedbackThatCannotBeSentKeepsTheWindowAndItsText)
{
    // No mail settings: the e-mail service says why, and the window says its text is kept.
    Type(QStringLiteral("Please add a dark mode."));
    test::Dialogs().ExpectMessage(QStringLiteral("Your feedback could not be sent."));
    Window->OKCancel->ActionButton->click();
    // Checked straight after the click without waiting: with no mail settings the attempt fails
    // before the click returns.
    EXPECT_EQ(UserMessages.size(), 1);
    ASSERT_FALSE(Window.isNull());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->feedback->Text(), QStringLiteral("Please add a dark mode."));
    EXPECT_TRUE(SendEnabled());

    // The server refuses the recipient.
    test::LocalSmtpServer server(QStringLiteral("plain"));
    test::UseLocalSmtpServer(server.Port(), -1);
    FeedbackWindow::SetAddress(QStringLiteral("feedback@refused.example"));
    test::Dialogs().ExpectMessage(QStringLiteral("Your feedback could not be sent."));
    Window->OKCancel->ActionButton->click();
    // Here the refusal comes from the server, so the click returns first and the test waits for
    // Sending to drop. The text was never retyped, so this send also shows that a failed attempt
    // can be repeated.
    ASSERT_TRUE(test::WaitUntil([&] { return !Window->Sending(); }));
    ASSERT_FALSE(Window.isNull());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->feedback->Text(), QStringLiteral("Please add a dark mode."));
    EXPECT_TRUE(SendEnabled());
    EXPECT_TRUE(server.Messages().isEmpty());
}

}  // namespace
}  // namespace lumo::ui::tools
