#include "ui/tools/OptimizeDatabaseDialog.h"

#include "storage/LumoDatabase.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "support/MainThreadPlans.h"

#include <QDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumo;
using ui::tools::OptimizeDatabaseDialog;

namespace {

class OptimizeDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        mDb = storage::LumoDatabase::GetInstance(true);
        {
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(mDb->Initialize(QDir::homePath() + "/Vantrel Metering Database.db"));
        }
    }
    void TearDown() override { mDb->Close(); }
    storage::LumoDatabase* mDb = nullptr;
};

}  // namespace

TEST_F(OptimizeDialogTest, OpensFromTheStoredChoicesAndGuardsTheDays)
{
    OptimizeDatabaseDialog dialog;
    dialog.Fill(*mDb);
    EXPECT_EQ(dialog.windowTitle(), "Optimize Database");
    EXPECT_FALSE(dialog.RemoveMeterData->Value());
    EXPECT_FALSE(dialog.RemoveMeterDataDays->isEnabled());
    EXPECT_EQ(dialog.RemoveMeterDataDays->Text(), "0");
    EXPECT_FALSE(dialog.RemoveMeterDataAtStartup->isEnabled());
    EXPECT_TRUE(dialog.OKBtn->isEnabled());

    dialog.RemoveMeterData->SetValue(true);
    EXPECT_EQ(dialog.RemoveMeterDataDays->Text(), "30");
    EXPECT_TRUE(dialog.RemoveMeterDataAtStartup->isEnabled());
    const std::pair<const char*, bool> days[] = {{"0", true}, {"10000", true}, {"10001", false}, {"-1", false}, {"", true}};
    for (const auto& [text, enabled] : days) {
        dialog.RemoveMeterDataDays->SetText(text);
        EXPECT_EQ(dialog.OKBtn->isEnabled(), enabled) << text;
    }
    dialog.RemoveMeterDataAtStartup->SetValue(true);
    dialog.RemoveMeterData->SetValue(false);
    EXPECT_FALSE(dialog.RemoveMeterDataAtStartup->Value());
    EXPECT_FALSE(dialog.RemoveMeterDataAtStartup->isEnabled());
    EXPECT_TRUE(dialog.OKBtn->isEnabled());
}

TEST_F(OptimizeDialogTest, ContinueStoresTheChoicesAndQuitsCancelStoresNothing)
{
    int quits = 0;
    QTimer::singleShot(50, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<OptimizeDatabaseDialog*>(widget); dialog && dialog->isVisible())
                QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(mDb->ShouldOptimize());

    QTimer::singleShot(50, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<OptimizeDatabaseDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->RemoveMeterData->click();
                dialog->RemoveMeterDataDays->SetText("12");
                dialog->RemoveMeterDataAtStartup->click();
                dialog->OKBtn->click();
            }
        }
    });
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(mDb->ShouldOptimize());
    EXPECT_TRUE(mDb->RemoveMeterData());
    EXPECT_EQ(mDb->RemoveMeterDataDays(), 12);
    EXPECT_TRUE(mDb->RemoveMeterDataAtStartup());

    // The stored choices come back the next time, the stored days winning over the default 30.
    OptimizeDatabaseDialog again;
    again.Fill(*mDb);
    EXPECT_TRUE(again.RemoveMeterData->Value());
    EXPECT_EQ(again.RemoveMeterDataDays->Text(), "12");
    EXPECT_TRUE(again.RemoveMeterDataAtStartup->Value());
}
