// The meter password prompt against a simulated meter over TCP: the password is stored in the
// meter only when the meter accepts it and the prompt is still open.
#include "ui/controls/WindowEnterPassword.h"

#include "meters/RemoteMeter.h"
#include "protocol/ProtocolFactory.h"
#include "simulator/MeterSimulator.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/OKCancelControl.h"

#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

using simulator::SimulatedFault;

// Gives each test a simulated meter listening on TCP, a Meter object that points at it with no
// password yet, and a visible parent for the prompt. The dialogs are scripted: a test registers
// what it expects first and then calls Confirm.
class WindowEnterPasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        protocol::ProtocolFactory::InstallDefault();
        // The tests rely on the last two values: 700000000003 is the number the Meter below is
        // created with, and 2468 is the password the meter accepts.
        Simulator.AddMeter({3, 0, 700000000003, 2468});
        Port = Simulator.StartTcp();
        // Port 0 means that the simulator is not listening, so no test could reach the meter.
        ASSERT_NE(Port, 0);
        Meter = meters::RemoteMeterV3::Create("Barn", 700000000003, 11, "127.0.0.1", Port, 60);
        Meter->SetPassword(-1);  // none verified yet
        Parent.show();
    }
    void TearDown() override
    {
        // A scripted sheet or message that never appeared fails the test here; otherwise the
        // checks inside its handler would be skipped unnoticed.
        test::Dialogs().VerifyAllUsed();
        meters::MeterProtocolFactory::Install(nullptr);
    }

    static WindowEnterPassword& Prompt(QObject* dialog)
    {
        auto* prompt = qobject_cast<WindowEnterPassword*>(dialog);
        EXPECT_TRUE(prompt);
        return *prompt;
    }
    // Clears the field first, because a refused entry stays in it: typing 2468 after 1111 would
    // otherwise give 11112468.
    static void Enter(WindowEnterPassword& prompt, const QString& text)
    {
        prompt.TextFieldPassword->clear();
        QTest::keyClicks(prompt.TextFieldPassword, text);
    }

    // Declared first and so destroyed last, after the Meter that talks to it.
    simulator::MeterSimulator Simulator;
    quint16 Port = 0;
    std::shared_ptr<meters::Meter> Meter;
    QWidget Parent;
};

TEST_F(WindowEnterPasswordTest, NothingShowsForAMeterWithAPasswordOrForNoMeter)
{
    Meter->SetPassword(5);
    WindowEnterPassword::Confirm(&Parent, Meter);  // an unexpected sheet fails the test
    WindowEnterPassword::Confirm(&Parent, nullptr);
    EXPECT_EQ(Meter->Password(), 5);
}

TEST_F(WindowEnterPasswordTest, ARefusedPasswordKeepsThePromptOpenAndTheRightOneIsStored)
{
    // The handler runs while Confirm, called further down, is showing the sheet, so it must be
    // registered before that call.
    test::Dialogs().ExpectSheet(QStringLiteral("Enter Password"), [](QObject* dialog) {
        WindowEnterPassword& prompt = Prompt(dialog);
        // The refusal's message comes while the prompt is open.
        test::Dialogs().ExpectMessage(QStringLiteral("Vantrel Lumo is not able to communicate with your meter."));
        EXPECT_EQ(prompt.size(), QSize(474, 170));
        EXPECT_EQ(prompt.TextFieldPassword->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(prompt.Working());
        Enter(prompt, QStringLiteral("1111"));
        prompt.OKCancelControl1->ActionButton->click();
        // The click only starts the exchange. These checks run before the handler waits, while OK
        // and the field are locked against a second entry.
        EXPECT_TRUE(prompt.Working());
        EXPECT_FALSE(prompt.OKCancelControl1->ActionButtonEnabled());
        EXPECT_FALSE(prompt.TextFieldPassword->isEnabled());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !prompt.Working(); }));
        // Refused: still open, the entry kept, OK enabled again.
        EXPECT_TRUE(prompt.isVisible());
        EXPECT_EQ(prompt.TextFieldPassword->text(), QStringLiteral("1111"));
        EXPECT_TRUE(prompt.OKCancelControl1->ActionButtonEnabled());
        Enter(prompt, QStringLiteral("2468"));
        prompt.OKCancelControl1->ActionButton->click();
        // Waits for the dialog's result, since the prompt accepts only after the meter has
        // answered.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return prompt.result() == QDialog::Accepted; }));
    });
    WindowEnterPassword::Confirm(&Parent, Meter);
    EXPECT_EQ(Meter->Password(), 2468);
}

// Cancel while the meter is still answering: Confirm returns at once with no password, and the
// late success does not store one.
TEST_F(WindowEnterPasswordTest, ALateSuccessAfterCancelStoresNothing)
{
    SimulatedFault slow;
    slow.Replies = 1;
    slow.OnlyRequest = 'P';
    // The reply is held back 600 ms, while the handler clicks Cancel right after OK, so the answer
    // arrives after the prompt was given up.
    slow.DelayMs = 600;
    Simulator.FindMeter(700000000003)->SetFault(slow);
    test::Dialogs().ExpectSheet(QStringLiteral("Enter Password"), [](QObject* dialog) {
        WindowEnterPassword& prompt = Prompt(dialog);
        // This is the right password, so the late answer is a success and would be stored if the
        // cancel were ignored.
        Enter(prompt, QStringLiteral("2468"));
        prompt.OKCancelControl1->ActionButton->click();
        EXPECT_TRUE(prompt.OKCancelControl1->CancelButtonEnabled());  // Cancel stays usable
        prompt.OKCancelControl1->CancelButton->click();
    });
    WindowEnterPassword::Confirm(&Parent, Meter);
    EXPECT_EQ(Meter->Password(), -1);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Meter->Status() == 0; }));
    // Watches for another 200 ms, since a single look could come before a late store.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return Meter->Password() != -1; }, 200));
    EXPECT_EQ(Meter->Password(), -1);
}

TEST_F(WindowEnterPasswordTest, TheFieldTakesEightDigitsAndShowPasswordUnmasksIt)
{
    test::Dialogs().ExpectSheet(QStringLiteral("Enter Password"), [](QObject* dialog) {
        WindowEnterPassword& prompt = Prompt(dialog);
        // Letters and the dash are dropped, which leaves the twelve digits 123456789012; the field
        // keeps the first eight, 12345678.
        QTest::keyClicks(prompt.TextFieldPassword, QStringLiteral("12ab34-56789012"));
        EXPECT_EQ(prompt.TextFieldPassword->text(), QStringLiteral("12345678"));
        prompt.CheckBoxShowPassword->click();
        EXPECT_EQ(prompt.TextFieldPassword->echoMode(), QLineEdit::Normal);
        prompt.CheckBoxShowPassword->click();
        EXPECT_EQ(prompt.TextFieldPassword->echoMode(), QLineEdit::Password);
        prompt.OKCancelControl1->CancelButton->click();
    });
    WindowEnterPassword::Confirm(&Parent, Meter);
    // The field held a full entry when Cancel was clicked, yet the meter still has no password.
    EXPECT_EQ(Meter->Password(), -1);
}

}  // namespace
}  // namespace lumo::ui::controls
