/*
 * Checks the menu bars item by item against tables, then follows a choice from a key, a shortcut
 * or an accessible press through MenuDispatcher to the handler that takes it. The dispatcher and
 * both bars are single shared instances, so handlers, enabled states and check marks set by one
 * test can outlive it. Handlers here capture counters on the stack by reference, so the
 * application's ones are replaced by an empty handler before their test returns. The tests that
 * use keys or focus first make their window active and wait for that.
 */
#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumo::app;

namespace {

// One row of a menu's table. A caption of "-" stands for a separator, whose shortcut and enabled
// fields are not looked at; an empty shortcut means the item has none.
struct Expected {
    const char* name;
    const char* caption;
    const char* shortcut;
    bool enabledByDefault;
};

// Compares a menu with its table row by row, so order counts as well as content. A failed ASSERT
// leaves only this helper, and the caller goes on to its next menu.
void ExpectMenu(const SharedMenuBar& bar, const char* menuName, const char* title, const std::vector<Expected>& items)
{
    QMenu* menu = bar.Menu(menuName);
    ASSERT_NE(menu, nullptr) << menuName;
    EXPECT_EQ(menu->title(), title);
    const QList<QAction*> actions = menu->actions();
    // Must end the helper on a mismatch, as the loop below indexes actions by the table's rows.
    ASSERT_EQ(actions.size(), qsizetype(items.size())) << menuName;
    for (size_t i = 0; i < items.size(); ++i) {
        QAction* action = actions[qsizetype(i)];
        EXPECT_EQ(action->objectName(), items[i].name);
        if (QString(items[i].caption) == "-") {
            EXPECT_TRUE(action->isSeparator()) << items[i].name;
            continue;
        }
        EXPECT_EQ(action->text(), QString::fromUtf8(items[i].caption)) << items[i].name;
        EXPECT_EQ(action->shortcut(), QKeySequence(QString(items[i].shortcut))) << items[i].name;
        // Reads the shared item as it stands, so the default is seen only while nothing has
        // enabled or disabled it before.
        EXPECT_EQ(action->isEnabled(), items[i].enabledByDefault) << items[i].name;
    }
}

}  // namespace

TEST(MenuBars, CommonBarHasItsMenusItemsAndCtrlShortcuts)
{
    auto& bar = CommonMenuBar::Instance();
    EXPECT_EQ(&bar, &CommonMenuBar::Instance());
    ASSERT_EQ(bar.Menus().size(), 4);
    ExpectMenu(bar, "FileMenu", "&File",
               {{"FileExport", "Export...", "", true},
                {"FileDatabaseManager", "Database Manager...", "", true},
                {"FileRestartOnLogin", "Restart On Login", "", false},
                {"FileClose", "&Close", "Ctrl+W", true},
                {"FileQuit", "&Quit", "Ctrl+Q", true}});
    ExpectMenu(bar, "EditMenu", "&Edit",
               {{"EditUndo", "&Undo", "Ctrl+Z", true}, {"UntitledMenu1", "-", "", true},
                {"EditCut", "Cu&t", "Ctrl+X", true}, {"EditCopy", "&Copy", "Ctrl+C", true},
                {"EditPaste", "&Paste", "Ctrl+V", true}, {"EditClear", "&Delete", "", true},
                {"UntitledMenu0", "-", "", true}, {"EditSelectAll", "Select &All", "Ctrl+A", true}});
    ExpectMenu(bar, "WindowMenu", "&Window",
               {{"WindowMinimize", "Minimize", "Ctrl+M", false}, {"WindowZoom", "Zoom", "", false}});
    ExpectMenu(bar, "HelpMenu", "&Help",
               {{"HelpNimboDataMonitor", "Nimbo Data Monitor", "", true},
                {"HelpHexViewer", "Hex Inspector", "Ctrl+Shift+I", true},
                {"HelpDiagnosticInformation", "Send Diagnostic Information", "", true},
                {"HelpOptimizeDatabase", "Optimize Database\u2026", "", true},
                {"HelpCreateBackup", "Create Database Backup\u2026", "", true},
                {"HelpRevisionNotes", "Revision Notes", "", true},
                {"HelpTutorialsandSupport", "Tutorials and Support", "", true},
                {"HelpFeedback", "Feedback", "", true},
                {"HelpAboutVantrelLumo", "&About Vantrel Lumo", "", true}});
}

// Each menu of the bar has its underlined letter: Alt with it opens the menu on its first item.
TEST(MenuBars, AltAndEachMenusLetterOpensItOnItsFirstItem)
{
    QMainWindow window;
    CommonMenuBar::Instance().InstallOn(&window);
    window.setCentralWidget(new QLineEdit(&window));
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    for (const auto& [letter, name, first] : std::vector<std::tuple<Qt::Key, const char*, const char*>>{
             {Qt::Key_F, "FileMenu", "FileExport"},
             {Qt::Key_E, "EditMenu", "EditUndo"},
             {Qt::Key_W, "WindowMenu", "WindowMinimize"},
             {Qt::Key_H, "HelpMenu", "HelpNimboDataMonitor"}}) {
        SCOPED_TRACE(name);
        QMenu* menu = CommonMenuBar::Instance().Menu(name);
        // Minimize is offered by the window's enabling step only; here it is made choosable.
        QAction* minimize = CommonMenuBar::Instance().Item("WindowMinimize");
        // Done at each showing, because off-by-default items are disabled again before a menu
        // shows and an earlier setEnabled would be lost. Slots run in the order they were
        // connected, so this one comes after those already on the menu.
        const QMetaObject::Connection enabling =
            QObject::connect(menu, &QMenu::aboutToShow, menu, [minimize] { minimize->setEnabled(true); });
        // Sent to the line edit, where the keyboard is, not to the menu bar: the letter has to
        // reach the menu as a shortcut.
        QTest::keyClick(window.centralWidget(), letter, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, lumo::test::kHangGuardMs));
        EXPECT_EQ(QApplication::activePopupWidget(), menu);
        ASSERT_NE(menu->activeAction(), nullptr);
        EXPECT_EQ(menu->activeAction()->objectName(), first);
        // The first Escape closes the menu but leaves its title lit in the menu bar; the second
        // takes the bar out of keyboard mode, so that the next pass starts afresh.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTest::keyClick(window.menuBar(), Qt::Key_Escape);
        QObject::disconnect(enabling);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, lumo::test::kHangGuardMs));
    }
    window.close();
}

TEST(MenuBars, ModalBarHasOnlyTheEditMenu)
{
    auto& bar = ModalMenuBar::Instance();
    ASSERT_EQ(bar.Menus().size(), 1);
    ExpectMenu(bar, "EditMenu", "&Edit",
               {{"EditUndo", "&Undo", "Ctrl+Z", true}, {"EditSeparator1", "-", "", true},
                {"EditCut", "Cu&t", "Ctrl+X", true}, {"EditCopy", "&Copy", "Ctrl+C", true},
                {"EditPaste", "&Paste", "Ctrl+V", true}, {"EditClear", "&Delete", "", true},
                {"EditSeparator2", "-", "", true}, {"EditSelectAll", "Select &All", "Ctrl+A", true}});
    EXPECT_EQ(bar.Item("HelpHexViewer"), nullptr);
    // Cmd becomes Ctrl and Option becomes Alt; the key itself stays.
    EXPECT_EQ(SharedMenuBar::PortableShortcut("Cmd+Option+K"), "Ctrl+Alt+K");
}

TEST(MenuDispatcher, FrontWindowHandlerWinsElseApplicationHandlerAndShortcutReachesIt)
{
    auto& dispatcher = MenuDispatcher::Instance();
    int appCalls = 0;
    int windowCalls = 0;
    // Counts the call and returns true, as the count is at least 1 after the increment; true tells
    // the dispatcher that the choice was taken.
    dispatcher.SetApplicationHandler("HelpHexViewer", [&] { return ++appCalls > 0; });
    {
        QMainWindow window;
        CommonMenuBar::Instance().InstallOn(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
        EXPECT_TRUE(dispatcher.Choose("HelpHexViewer"));
        EXPECT_EQ(appCalls, 1);
        dispatcher.SetWindowHandler(&window, "HelpHexViewer", [&] { return ++windowCalls > 0; });
        // The item's shortcut, Ctrl+Shift+I, takes the same route. windowCalls goes to 1 while
        // appCalls stays at 1, so a window's handler stands in for the application's and does not
        // add to it.
        QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(windowCalls, 1);
        EXPECT_EQ(appCalls, 1);

        // Enabling: off-by-default items are disabled before each showing, then the window's step runs.
        QAction* login = CommonMenuBar::Instance().Item("FileRestartOnLogin");
        // Switched on by hand first: the item is off by default, so the check after PrepareMenu
        // could otherwise pass without PrepareMenu doing anything.
        login->setEnabled(true);
        dispatcher.PrepareMenu(CommonMenuBar::Instance().Menu("FileMenu"));
        EXPECT_FALSE(login->isEnabled());
        dispatcher.SetEnablingStep(&window, [login] {
            login->setEnabled(true);
            login->setChecked(true);
        });
        // Disabling comes before the step within one PrepareMenu; in the other order the item
        // would end up off.
        dispatcher.PrepareMenu(CommonMenuBar::Instance().Menu("FileMenu"));
        EXPECT_TRUE(login->isEnabled());
        EXPECT_TRUE(login->isChecked());
        window.close();
    }
    dispatcher.SetApplicationHandler("HelpHexViewer", {});
    EXPECT_FALSE(dispatcher.Choose("HelpNimboDataMonitor"));  // nobody takes it: no effect
}

TEST(MenuDispatcher, EditingItemsActOnTheFocusedTextField)
{
    // A plain widget with no menu bar installed and no handler set on it: Choose works from the
    // focused field alone.
    QWidget window;
    auto* field = new QLineEdit("hello", &window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    field->setFocus();
    EXPECT_TRUE(MenuDispatcher::Instance().Choose("EditSelectAll"));
    EXPECT_EQ(field->selectedText(), "hello");
    // Deletes the selection that EditSelectAll made, so the order of the two choices matters.
    EXPECT_TRUE(MenuDispatcher::Instance().Choose("EditClear"));
    EXPECT_EQ(field->text(), "");
    window.close();
}

namespace {

// What assistive technology does with a menu item: the press action of the item's accessible
// object in its menu, found by its name.
bool PressByAccessibility(QMenu* menu, const QString& name)
{
    // A result of true says only that the item was found and pressed, not that the press had any
    // effect; the modal test relies on the difference.
    QAccessibleInterface* accessibleMenu = QAccessible::queryAccessibleInterface(menu);
    if (!accessibleMenu)
        return false;
    for (int i = 0; i < accessibleMenu->childCount(); ++i) {
        QAccessibleInterface* item = accessibleMenu->child(i);
        // The accessible name comes without the mnemonic mark, so the item captioned &Copy is
        // found as Copy.
        if (item && item->text(QAccessible::Name) == name && item->actionInterface()) {
            item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            return true;
        }
    }
    return false;
}

} // namespace

// An application-modal box blocks the menus of the windows under it, also when an item is chosen
// through assistive technology, which reaches a blocked window's menu bar: File > Export... does
// nothing, while Edit > Copy still copies from the box's focused field.
TEST(MenuDispatcher, AnApplicationModalBoxRefusesTheMenusButTheEditsOfItsField)
{
    auto& dispatcher = MenuDispatcher::Instance();
    int exports = 0;
    dispatcher.SetApplicationHandler("FileExport", [&] { return ++exports > 0; });
    QMainWindow window;
    CommonMenuBar::Instance().InstallOn(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    // Enabled by hand, since a press on a disabled item does nothing: a refusal under the box must
    // then come from the box itself.
    CommonMenuBar::Instance().Item("FileExport")->setEnabled(true);
    CommonMenuBar::Instance().Item("EditCopy")->setEnabled(true);
    ASSERT_TRUE(PressByAccessibility(CommonMenuBar::Instance().Menu("FileMenu"), "Export..."));
    EXPECT_EQ(exports, 1) << "without a box the item is chosen";

    QDialog box(&window);
    box.setWindowModality(Qt::ApplicationModal);
    auto* field = new QLineEdit(QStringLiteral("the box's text"), &box);
    box.show(); // open() would make it window-modal
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, lumo::test::kHangGuardMs));
    QApplication::setActiveWindow(&box);
    field->setFocus();
    field->selectAll();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return QApplication::focusWidget() == field; }));
    ASSERT_EQ(QApplication::activeModalWidget(), &box);
    ASSERT_EQ(box.windowModality(), Qt::ApplicationModal);
    // Emptied so that the text found below can only have come from this Copy.
    QApplication::clipboard()->clear();
    ASSERT_TRUE(PressByAccessibility(CommonMenuBar::Instance().Menu("FileMenu"), "Export..."));
    EXPECT_EQ(exports, 1) << "File > Export... was chosen under the box";
    ASSERT_TRUE(PressByAccessibility(CommonMenuBar::Instance().Menu("EditMenu"), "Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the box's text"));
    box.reject();
    dispatcher.SetApplicationHandler("FileExport", {});
    window.close();
}
