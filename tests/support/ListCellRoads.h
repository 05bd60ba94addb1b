#pragma once

#include "support/ChoiceRoads.h"
#include "ui/controls/Listbox.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::test {

// The ways a user switches the check box of a list row: a mouse click on the box, Space on the
// list with the row current (the keyboard's way onto a row), and a screen reader's "Toggle" on
// the cell's accessibility interface (the cell the list's table interface gives).
inline constexpr Road kEveryCellRoad[] = {Road::Mouse, Road::Space, Road::Toggle};

// Switches the check box of (`row`, `column`) in `list` by `road`, as the user does. A failure to
// reach it (no window to focus, no accessible cell or toggle) fails the running test.
inline void SwitchCellBy(Road road, ui::controls::Listbox& list, int row, int column)
{
    const QModelIndex cell = list.Model().index(row, column);
    ASSERT_TRUE(cell.isValid()) << row << ", " << column;
    list.scrollTo(cell);
    switch (road) {
    case Road::Mouse: {
        // The box stands in the 20 points before the cell's text.
        const QRect place = list.visualRect(cell);
        const QPoint box(place.left() + list.TextLeft(row, column) - 10, place.center().y());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box);
        return;
    }
    case Road::Space: {
        QWidget* window = list.window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        list.setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), &list);
        list.setCurrentIndex(cell);
        QTest::keyClick(&list, Qt::Key_Space);
        return;
    }
    case Road::Arrow:
        FAIL() << "a list row's check box has no arrow key";
    case Road::Toggle: {
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
        ASSERT_TRUE(view && view->tableInterface());
        QAccessibleInterface* accessible = view->tableInterface()->cellAt(row, column);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        const QString toggle = QAccessibleActionInterface::toggleAction();
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(toggle));
        accessible->actionInterface()->doAction(toggle);
        return;
    }
    }
}

// Switches the box of (`row`, `column`) by `road` as SwitchCellBy does, and checks what every road
// gives: the box turns, the user's change (`CellCheckedByUser`) is raised once for the cell, and
// the cell reads as before (a tree item of the same name, checkable) but for its check. Answers
// the box's state afterwards.
inline bool SwitchCellOnce(Road road, ui::controls::Listbox& list, int row, int column)
{
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(&list)->tableInterface();
    const auto cell = [&] { return table->cellAt(row, column); };
    if (!cell()) {
        ADD_FAILURE() << "no accessible cell at " << row << ", " << column;
        return list.CellCheck(row, column);
    }
    const std::string name = cell()->text(QAccessible::Name).toStdString();
    const bool was = list.CellCheck(row, column);
    EXPECT_TRUE(cell()->state().checkable) << name;
    EXPECT_EQ(cell()->state().checked, was) << name;
    QSignalSpy byUser(&list.Model(), &ui::controls::ListboxModel::CellCheckedByUser);
    SwitchCellBy(road, list, row, column);
    EXPECT_EQ(list.CellCheck(row, column), !was) << name;
    EXPECT_EQ(byUser.size(), 1) << name;
    if (!byUser.isEmpty()) {
        EXPECT_EQ(byUser.first().value(0).toInt(), row);
        EXPECT_EQ(byUser.first().value(1).toInt(), column);
    }
    EXPECT_EQ(cell()->role(), QAccessible::TreeItem) << name;
    EXPECT_EQ(cell()->text(QAccessible::Name).toStdString(), name);
    EXPECT_TRUE(cell()->state().checkable) << name;
    EXPECT_EQ(cell()->state().checked, !was) << name;
    return list.CellCheck(row, column);
}

} // namespace lumo::test
