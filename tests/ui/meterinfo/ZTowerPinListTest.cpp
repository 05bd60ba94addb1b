// A pin list in a window with OK and Cancel: Return edits the selected row's cell and takes the
// typed text, and only Return that the list leaves unused reaches the window's OK.
#include "ui/meterinfo/ZTowerPinList.h"

#include "ui/controls/OKCancelControl.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::meterinfo {
namespace {

TEST(ZTowerPinList, ReturnEditsTheSelectedRowInsteadOfPressingOK)
{
    QWidget window;
    window.resize(400, 300);
    auto* list = new ZTowerPinList(&window);
    list->setGeometry(10, 10, 380, 200);
    list->SetColumnCount(2);
    list->SetEditableColumns({1});
    list->controls::Listbox::AddRow({QStringLiteral("Digital In 1"), QStringLiteral("Door")});
    list->controls::Listbox::AddRow({QStringLiteral("Digital In 2"), QStringLiteral("Pump")});
    auto* buttons = new controls::OKCancelControl(&window);
    buttons->move(188, 240);
    QSignalSpy ok(buttons, &controls::OKCancelControl::OKAction);
    QSignalSpy committed(list, &ZTowerPinList::CellCommitted);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));

    list->setFocus();
    list->SetListIndex(1);
    QTest::keyClick(list, Qt::Key_Return);
    QLineEdit* editor = list->ActiveEditor();
    ASSERT_NE(editor, nullptr) << "Return opens the row's editable cell";
    EXPECT_EQ(editor->text(), QStringLiteral("Pump"));
    QTest::keyClicks(editor, QStringLiteral("Siren"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(list->ActiveEditor(), nullptr);
    EXPECT_EQ(list->Cell(1, 1), QStringLiteral("Siren"));
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.at(0), QVariantList({1, 1}));
    EXPECT_EQ(ok.count(), 0);

    // With no row to edit, Return is the window's.
    list->SetListIndex(-1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(list->ActiveEditor(), nullptr);
    EXPECT_EQ(ok.count(), 1);
}

} // namespace
} // namespace lumo::ui::meterinfo
