/*
 * Checks that answers scripted through test::Dialogs() reach callers of Dialogs(), and that a
 * dialog nobody scripted, or a scripted answer left over, fails the test.
 */
#include "platform/DialogService.h"
#include "support/ScriptedDialogService.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

namespace lumo::platform {
namespace {

TEST(DialogServiceTest, ScriptedAnswersReachTheCaller)
{
    test::Dialogs().ExpectMessage(QStringLiteral("Delete"), DialogResult::Alternate);
    test::Dialogs().ExpectSaveFile(QStringLiteral("/tmp/out.csv"));

    MessageRequest question;
    question.message = QStringLiteral("Delete the meter?");
    question.cancelButton = QStringLiteral("Cancel");
    question.alternateButton = QStringLiteral("Delete");
    EXPECT_EQ(Dialogs().ShowMessage(question), DialogResult::Alternate);
    EXPECT_EQ(Dialogs().ChooseSaveFile({}), QStringLiteral("/tmp/out.csv"));
    // Two dialogs were asked for, but only the message counts as shown.
    EXPECT_EQ(test::Dialogs().Shown().size(), 1);
}

TEST(DialogServiceTest, UnexpectedAndUnusedDialogsFailTheTest)
{
    // The macro absorbs the failure: it passes when exactly one is raised with this text.
    EXPECT_NONFATAL_FAILURE(Dialogs().Inform(QStringLiteral("Surprise")), "Unexpected message");
    test::Dialogs().ExpectFolder(QStringLiteral("/tmp"));
    EXPECT_NONFATAL_FAILURE(test::Dialogs().VerifyAllUsed(), "never used");
}

}  // namespace
}  // namespace lumo::platform
