// The dashboard frame's busy block: the chart-type popup and the Edit button follow
// "OrganiserIsWorking", and are released at the latest by the frame's single-shot timer.
#include "ui/main/dashboard/DashboardWidget.h"
#include "ui/main/dashboard/DashboardWidgetFrame.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.isEnabled() && type.isEnabled(); }, lumo::test::kHangGuardMs));
    EXPECT_FALSE(frame.ForceEndingTimer()->isActive());

    // Other names leave the frame as it is.
    PostWorking({true});
    core::NotificationCenterSingleton::NotificationManager().Post(QStringLiteral("SomethingElse"), {false});
    EXPECT_FALSE(edit.isEnabled());
}

// In edit mode Return saves and Escape cancels, for keys the focused control leaves unused; an
// open list keeps its own Escape; in view mode neither key does anything.
TEST(DashboardFrame, ReturnSavesAndEscapeCancelsWhileEditing)
{
    test::TestApplication app;
    QWidget window;
    window.resize(600, 300);
    auto* frame = new DashboardWidgetFrame(&window);
    frame->setGeometry(0, 0, 600, 300);
    frame->OpenFrame();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lumo::test::kHangGuardMs));
    QSignalSpy saved(frame, &DashboardWidgetFrame::ChangesSaved);
    QComboBox& type = *frame->ChartTypePopup();
    QPushButton& edit = *frame->EditButton();

    type.setFocus();
    QTest::keyClick(&type, Qt::Key_Return);
    QTest::keyClick(&type, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), QStringLiteral("Edit"));
    EXPECT_EQ(saved.size(), 0);

    QTest::mouseClick(&edit, Qt::LeftButton);
    ASSERT_EQ(edit.text(), QStringLiteral("Save"));
    EXPECT_TRUE(edit.isDefault());
    type.setFocus();
    QTest::keyClick(&type, Qt::Key_Return);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(edit.text(), QStringLiteral("Edit"));
    EXPECT_FALSE(edit.isDefault());

    QTest::mouseClick(&edit, Qt::LeftButton);
    ASSERT_EQ(edit.text(), QStringLiteral("Save"));
    type.setFocus();
    QTest::keyClick(&type, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(saved.size(), 2);

    QTest::mouseClick(&edit, Qt::LeftButton);
    ASSERT_EQ(edit.text(), QStringLiteral("Save"));
    type.setFocus();
    QTest::keyClick(&type, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), QStringLiteral("Edit"));
    EXPECT_EQ(saved.size(), 2);

    // An open list takes Escape for itself; the frame stays in edit mode.
    QTest::mouseClick(&edit, Qt::LeftButton);
    type.setFocus();
    type.showPopup();
    ASSERT_TRUE(test::WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    EXPECT_TRUE(test::WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(edit.text(), QStringLiteral("Save"));
    // Return on the focused Cancel button presses Cancel, not Save.
    QPushButton* cancel = nullptr;
    for (QPushButton* button : frame->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(edit.text(), QStringLiteral("Edit"));
    EXPECT_EQ(saved.size(), 2);
}

}  // namespace
}  // namespace lumo::ui::main
