/*
 * Operates a button by one of several input roads: simulated mouse and key events, or the
 * accessibility toggle action. The keyboard roads first go through Focus, since a key press acts
 * on the focused control. Preconditions are gtest assertions, but whether the button ended up
 * checked is left to the caller.
 */
#include "support/ChoiceRoads.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::test {

const char* RoadName(Road road)
{
    switch (road) {
    case Road::Mouse:
        return "a mouse click";
    case Road::Space:
        return "Space";
    case Road::Arrow:
        return "an arrow key";
    case Road::Toggle:
        return "a screen reader's toggle";
    }
    return "?";
}

namespace {

void Focus(QWidget* control)
{
    QWidget* window = control->window();
    window->activateWindow();
    // Focus set in an inactive window takes effect only once that window is active, so the check
    // below needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
}

}  // namespace

void ChooseBy(Road road, QAbstractButton* target, QAbstractButton* from, Qt::Key arrow)
{
    ASSERT_TRUE(target);
    switch (road) {
    case Road::Mouse:
        // On the indicator, which every style counts as the button.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(6, target->height() / 2));
        return;
    case Road::Space:
        Focus(target);
        QTest::keyClick(target, Qt::Key_Space);
        return;
    case Road::Arrow:
        ASSERT_TRUE(from) << "an arrow key needs the control it moves from";
        Focus(from);
        QTest::keyClick(from, arrow);
        // The key goes to `from`, so focus arriving on `target` shows that `arrow` pointed the
        // right way.
        ASSERT_EQ(QApplication::focusWidget(), target) << "the arrow key did not reach the control";
        return;
    case Road::Toggle: {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        const QString toggle = QAccessibleActionInterface::toggleAction();
        // doAction returns nothing, so an action the control does not offer has to be caught
        // beforehand; the message lists those it has.
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(toggle))
            << accessible->actionInterface()->actionNames().join(u',').toStdString();
        accessible->actionInterface()->doAction(toggle);
        return;
    }
    }
}

}  // namespace lumo::test
