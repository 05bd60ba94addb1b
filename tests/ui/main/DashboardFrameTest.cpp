// The dashboard frame's busy block: the chart-type popup and the Edit button follow
// "OrganiserIsWorking", and are released at the latest by the frame's single-shot timer.
#include "ui/main/DashboardWidget.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "support/TestApplication.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

void PostWorking(const QVariantList& data)
{
    core::NotificationCenterSingleton::NotificationManager().Post(core::NotificationNames::OrganiserIsWorking, data);
}

TEST(DashboardFrame, OrganiserWorkingBlocksTypeAndEditUntilFalseOrTheTimer)
{
    test::TestApplication app;
    DashboardWidgetFrame frame;
    frame.OpenFrame();
    QComboBox& type = *frame.ChartTypePopup();
    QPushButton& edit = *frame.EditButton();

    PostWorking({true});
    EXPECT_FALSE(type.isEnabled());
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_TRUE(frame.ForceEndingTimer()->isActive());
    EXPECT_TRUE(frame.ForceEndingTimer()->isSingleShot());
    EXPECT_EQ(frame.ForceEndingTimer()->interval(), 5000);

    PostWorking({false});
    EXPECT_TRUE(type.isEnabled());
    EXPECT_TRUE(edit.isEnabled());
    EXPECT_TRUE(frame.ForceEndingTimer()->isActive());  // restarted on every notice

    // A "true" never followed by "false" ends with the timer.
    PostWorking({true});
    ASSERT_FALSE(edit.isEnabled());
    frame.ForceEndingTimer()->start(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.isEnabled() && type.isEnabled(); }, 2000));
    EXPECT_FALSE(frame.ForceEndingTimer()->isActive());

    // Other names leave the frame as it is.
    PostWorking({true});
    core::NotificationCenterSingleton::NotificationManager().Post(QStringLiteral("SomethingElse"), {false});
    EXPECT_FALSE(edit.isEnabled());
}

}  // namespace
}  // namespace lumo::ui::main
