// The controls as a screen reader and a keyboard meet them: roles, names, states and actions on
// the accessibility interfaces of real widgets, and keys sent to them.
#include "ui/controls/AccessibleControls.h"

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DragIntoListbox.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"
#include "ui/controls/WindowMenuWindow.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

using namespace CrossPlatformControls;

QStringList ChildNames(QAccessibleInterface* parent)
{
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i)
        names << parent->child(i)->text(QAccessible::Name);
    return names;
}

// The meter setup panel's connection tabs: a field before them, the three pages below.
class TabHeaderAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        Field = new CrossPlatformTextField(&Window);
        Field->setGeometry(10, 150, 100, 22);
        Controller = new LumoTabPanelController(&Window);
        Controller->setGeometry(10, 10, 400, 109);
        Pages = new QStackedWidget(&Window);
        for (int i = 0; i < 3; ++i)
            Pages->addWidget(new QWidget(Pages));
        Controller->GetPagePanel.Set([this] { return Pages; });
        Controller->GetPanelHeadings.Set([] {
            return std::optional<QStringList>(
                QStringList{QStringLiteral("USB"), QStringLiteral("Tessio"), QStringLiteral("Nimbo")});
        });
        QWidget::setTabOrder(Field, Controller->Header());
        Window.resize(500, 200);
        Window.show();
        QApplication::setActiveWindow(&Window);
        Controller->PaintHeaderForLayout();
        Header = QAccessible::queryAccessibleInterface(Controller->Header());
        ASSERT_NE(Header, nullptr);
    }
    QAccessible::State TabState(int index) const { return Header->child(index)->state(); }

    QWidget Window;
    CrossPlatformTextField* Field = nullptr;
    LumoTabPanelController* Controller = nullptr;
    QStackedWidget* Pages = nullptr;
    QAccessibleInterface* Header = nullptr;
};

TEST_F(TabHeaderAccess, TheHeadingsReadAsPageTabsWithTheirStates)
{
    EXPECT_EQ(Header->role(), QAccessible::PageTabList);
    ASSERT_EQ(Header->childCount(), 3);
    EXPECT_EQ(ChildNames(Header), (QStringList{"USB", "Tessio", "Nimbo"}));
    QAccessibleInterface* tessio = Header->child(1);
    EXPECT_EQ(tessio->role(), QAccessible::PageTab);
    EXPECT_EQ(tessio->parent(), Header);
    EXPECT_EQ(Header->indexOfChild(tessio), 1);
    EXPECT_EQ(Header->child(1), tessio);  // the same interface on every ask
    EXPECT_TRUE(TabState(0).selected);
    EXPECT_FALSE(TabState(1).selected);

    // The tab's rectangle is its segment, so a pointer on it finds it.
    const auto [left, right] = Controller->Segments().at(2);
    const QRect rect = Header->child(2)->rect();
    EXPECT_EQ(rect.width(), right - left);
    EXPECT_EQ(Header->childAt(rect.center().x(), rect.center().y()), Header->child(2));

    // Editing a meter narrows the choice to one heading; a disabled controller disables them all.
    Controller->DisableAllOtherTabs(0);
    EXPECT_FALSE(TabState(0).disabled);
    EXPECT_TRUE(TabState(1).disabled);
    EXPECT_TRUE(TabState(2).disabled);
    Controller->SetEnable(false);
    EXPECT_TRUE(TabState(0).disabled);
    EXPECT_TRUE(Header->state().disabled);
}

// The header takes the keyboard focus, so it carries a name: the controller's, else its headings.
TEST_F(TabHeaderAccess, TheFocusableHeaderHasAName)
{
    EXPECT_TRUE(Header->state().focusable);
    EXPECT_EQ(Header->text(QAccessible::Name), QStringLiteral("USB, Tessio, Nimbo"));
    Controller->setAccessibleName(QStringLiteral("Connection"));
    EXPECT_EQ(Header->text(QAccessible::Name), QStringLiteral("Connection"));
}

// A controller deleted with its window while a screen reader has read its headings: the header
// and its headings' interfaces go while the controller is whole (the accessibility cache reads
// each one as it lets it go, and the bridge may ask it meanwhile), never once only a QWidget is
// left of it.
TEST_F(TabHeaderAccess, TheHeadingsGoWhileTheControllerIsWhole)
{
    ASSERT_EQ(Header->childCount(), 3);
    const QAccessible::Id tessio = QAccessible::uniqueId(Header->child(1));
    bool wholeAsTheHeaderWent = false;
    QStringList namesAsTheHeaderWent;
    QObject::connect(Controller->Header(), &QObject::destroyed, [&, controller = Controller](QObject*) {
        wholeAsTheHeaderWent = qobject_cast<LumoTabPanelController*>(controller) != nullptr;
        if (QAccessibleInterface* heading = QAccessible::accessibleInterface(tessio);
            heading && heading->isValid())
            namesAsTheHeaderWent << heading->text(QAccessible::Name);
    });
    delete Controller;
    Controller = nullptr;
    EXPECT_TRUE(wholeAsTheHeaderWent);
    EXPECT_EQ(QAccessible::accessibleInterface(tessio), nullptr);
    EXPECT_TRUE(namesAsTheHeaderWent.isEmpty() ||
                namesAsTheHeaderWent == QStringList{QStringLiteral("Tessio")});
}

TEST_F(TabHeaderAccess, PressingATabChoosesItAsAClickDoes)
{
    QSignalSpy byUser(Controller, &LumoTabPanelController::ChangedByUser);
    QAccessibleActionInterface* action = Header->child(2)->actionInterface();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Controller->Value(), 2);
    EXPECT_EQ(Pages->currentIndex(), 2);
    EXPECT_EQ(byUser.count(), 1);
    EXPECT_TRUE(TabState(2).selected);

    Controller->SetTabEnable(1, false);
    Header->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Controller->Value(), 2);
    EXPECT_EQ(byUser.count(), 1);
}

TEST_F(TabHeaderAccess, TabReachesTheHeaderAndArrowsChooseEnabledHeadings)
{
    QSignalSpy byUser(Controller, &LumoTabPanelController::ChangedByUser);
    Field->setFocus();
    QTest::keyClick(Field, Qt::Key_Tab);
    ASSERT_TRUE(Controller->Header()->hasFocus());
    EXPECT_EQ(Header->focusChild(), Header->child(0));
    EXPECT_TRUE(TabState(0).focused);

    struct Step {
        Qt::Key key;
        qint64 value;
    };
    // With "Tessio" disabled, the arrows pass over it; at either end they stay.
    Controller->SetTabEnable(1, false);
    for (const Step& step : {Step{Qt::Key_Right, 2}, Step{Qt::Key_Right, 2}, Step{Qt::Key_Left, 0},
                             Step{Qt::Key_Left, 0}, Step{Qt::Key_End, 2}, Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(Controller->Header(), step.key);
        EXPECT_EQ(Controller->Value(), step.value) << step.key;
        EXPECT_EQ(Pages->currentIndex(), step.value) << step.key;
    }
    EXPECT_EQ(byUser.count(), 4);
    EXPECT_EQ(Header->focusChild(), Header->child(0));

    // A click still leaves the focus where it was.
    Field->setFocus();
    const auto [left, right] = Controller->Segments().at(2);
    QTest::mouseClick(Controller->Header(), Qt::LeftButton, {}, QPoint((left + right) / 2, 5));
    EXPECT_EQ(Controller->Value(), 2);
    EXPECT_TRUE(Field->hasFocus());
}

// The setup panel's way of placing captions: a label, then its control a few pixels to the right.
TEST(LabelAccess, ACaptionBeforeAControlNamesIt)
{
    QWidget panel;
    auto label = [&](const QString& text, const QRect& place) {
        auto* caption = new CrossPlatformLabel(text, &panel);
        caption->setGeometry(place);
        return caption;
    };
    auto* nameField = new CrossPlatformTextField(&panel);
    nameField->setGeometry(125, 133, 424, 22);
    label(QStringLiteral("Meter Name:"), {20, 134, 101, 20});
    auto* model = new CrossPlatformPopupMenu(&panel);
    model->setGeometry(125, 199, 455, 20);
    model->AddRow(QStringLiteral("Vantrel-M2 v.2"));
    model->SetListIndex(0);
    auto* modelCaption = label(QStringLiteral("Meter Model:"), {20, 200, 101, 20});
    auto* named = new CrossPlatformTextField(&panel);  // its owner named it: the name stays
    named->setGeometry(157, 90, 79, 22);
    named->setAccessibleName(QStringLiteral("Tessio Port"));
    label(QStringLiteral("Port:"), {35, 91, 119, 20});
    auto* far = new CrossPlatformTextField(&panel);  // too far to the right, or on another line
    far->setGeometry(300, 250, 100, 22);
    auto* lonely = label(QStringLiteral("Status"), {20, 250, 101, 20});
    auto* below = label(QStringLiteral("Country:"), {20, 300, 101, 20});
    auto* amp = new CrossPlatformTextField(&panel);
    amp->setGeometry(125, 330, 100, 22);
    auto* ampCaption = label(QStringLiteral("Tessio & Nimbo:"), {20, 331, 101, 20});
    panel.resize(600, 400);
    panel.show();

    EXPECT_EQ(QAccessible::queryAccessibleInterface(nameField)->text(QAccessible::Name), QStringLiteral("Meter Name:"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(named)->text(QAccessible::Name), QStringLiteral("Tessio Port"));
    EXPECT_EQ(modelCaption->buddy(), model);
    // Combo boxes read their value as their name here; the caption comes as their label relation.
    const auto relations = QAccessible::queryAccessibleInterface(model)->relations(QAccessible::Label);
    ASSERT_EQ(relations.size(), 1);
    EXPECT_EQ(relations.first().first->text(QAccessible::Name), QStringLiteral("Meter Model:"));
    EXPECT_EQ(lonely->buddy(), nullptr);
    EXPECT_EQ(below->buddy(), nullptr);
    EXPECT_EQ(ampCaption->buddy(), nullptr);
    EXPECT_EQ(ampCaption->text(), QStringLiteral("Tessio & Nimbo:"));
}

TEST(ToolbarAccess, TabReachesEveryToolbarButtonAndSpacePressesIt)
{
    WindowMenuWindow window;
    auto* field = new CrossPlatformTextField(&window);
    window.setCentralWidget(field);
    QToolBar* toolbar = window.addToolBar(QStringLiteral("Meter Settings"));
    QAction* setup = toolbar->addAction(QStringLiteral("Setup"));
    QSignalSpy pressed(setup, &QAction::triggered);
    window.resize(400, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    QAction* later = toolbar->addAction(QStringLiteral("WattVision"));  // a panel added while open
    QCoreApplication::processEvents();
    auto* setupButton = qobject_cast<QToolButton*>(toolbar->widgetForAction(setup));
    auto* laterButton = qobject_cast<QToolButton*>(toolbar->widgetForAction(later));
    ASSERT_TRUE(setupButton && laterButton);
    EXPECT_EQ(setupButton->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(laterButton->focusPolicy(), Qt::TabFocus);

    field->setFocus();
    QSet<QWidget*> reached;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_TRUE(reached.contains(setupButton));
    EXPECT_TRUE(reached.contains(laterButton));
    setupButton->setFocus();
    QTest::keyClick(setupButton, Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 1);
}

// A cloud meter's number box takes no typing, yet the keyboard must still be able to leave it.
// The toolkit's overflow button of a toolbar too narrow for its items is read by a name.
TEST(ToolbarAccess, TheOverflowButtonHasAName)
{
    QToolBar toolbar;
    for (int item = 0; item < 12; ++item)
        toolbar.addAction(QStringLiteral("Item %1").arg(item));
    AccessibleControls::NameToolbarOverflowButton(toolbar);
    toolbar.resize(120, 40);
    toolbar.show();
    auto* overflow = toolbar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overflow->isVisible(); }, lumo::test::kHangGuardMs)) << "the items overflow";
    EXPECT_EQ(overflow->accessibleName(), QStringLiteral("More Toolbar Items"));
}

TEST(ComboBoxAccess, TabLeavesABoxThatTakesNoTyping)
{
    QWidget window;
    auto* box = new ComboBoxBase2(&window);
    box->setGeometry(10, 10, 200, 22);
    box->AddRow(QStringLiteral("350012345"));
    auto* next = new CrossPlatformTextField(&window);
    next->setGeometry(10, 40, 200, 22);
    box->TextInputDisabled = true;
    window.show();
    QApplication::setActiveWindow(&window);
    box->setFocus();
    box->SetText(QStringLiteral("350012345"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(box->currentText(), QStringLiteral("350012345"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    QTest::keyClick(next, Qt::Key_Backtab);
    EXPECT_TRUE(box->hasFocus() || box->lineEdit()->hasFocus());
}

TEST(GroupBoxAccess, ReadsAsAGroupingNamedByItsCaption)
{
    LumoGroupBox box;
    box.Caption = QStringLiteral("Relay 1");
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Grouping);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Relay 1"));
    box.Caption = QStringLiteral("Chart Colors");
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Chart Colors"));
}

// A hierarchical list with a check-box column, as the meter list is laid out.
class ListAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        List = new DragIntoListbox(&Window);
        List->setGeometry(0, 0, 300, 200);
        List->SetHierarchical(true);
        List->SetColumnCount(2);
        List->SetHeadingText(QStringLiteral("Name\tNumber"));
        List->SetColumnCheckBox(0, true);
        List->Events().ExpandRow.Set([this](qint64 row) {
            Expanded << row;
            List->AddRow(QStringList{QStringLiteral("Meter 1"), QStringLiteral("350012345")});
        });
        List->AddFolder(QStringLiteral("Building A"));
        List->AddRow(QStringList{QStringLiteral("Meter 2"), QStringLiteral("350012346")});
        Window.resize(320, 220);
        Window.show();
        QApplication::setActiveWindow(&Window);
        List->setFocus();
    }
    // The accessible cell of a row and column: the list's table interface knows them.
    QAccessibleInterface* Cell(int row, int column) const
    {
        QCoreApplication::processEvents();  // the view lays its rows out on the next pass
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(List);
        return list->tableInterface()->cellAt(row, column);
    }

    QWidget Window;
    DragIntoListbox* List = nullptr;
    QList<qint64> Expanded;
};

TEST_F(ListAccess, SpaceSwitchesTheCheckBoxAsTheUserAndTheCellSaysSo)
{
    QList<QPair<int, int>> actions;
    List->Events().ExpandRow.Set([](qint64) {});
    QObject::connect(&List->Model(), &ListboxModel::CellCheckedByUser, List,
                     [&](int row, int column) { actions.append({row, column}); });
    List->SetListIndex(1);
    ASSERT_NE(Cell(1, 0), nullptr);
    EXPECT_TRUE(Cell(1, 0)->state().checkable);
    EXPECT_FALSE(Cell(1, 0)->state().checked);
    EXPECT_EQ(Cell(1, 0)->text(QAccessible::Name), QStringLiteral("Meter 2"));

    QTest::keyClick(List, Qt::Key_Space);
    EXPECT_TRUE(List->CellCheck(1, 0));
    EXPECT_TRUE(Cell(1, 0)->state().checked);
    QTest::keyClick(List, Qt::Key_Space);
    EXPECT_FALSE(List->CellCheck(1, 0));
    EXPECT_EQ(actions, (QList<QPair<int, int>>{{1, 0}, {1, 0}}));
    EXPECT_EQ(List->ListIndex(), 1);  // the row stays selected
}

// A check box alone in its cell (the report's values, the triggers) reads as what it ticks: the
// row's first text that shows, never a hidden column's row id.
TEST(ListCheckBoxes, ACheckBoxWithoutTextReadsAsItsRow)
{
    QWidget window;
    auto* list = new Listbox(&window);
    list->setGeometry(0, 0, 300, 200);
    list->SetColumnCount(3);
    list->SetHeadingText(QStringLiteral("\tId\tColumn"));
    list->SetColumnWidths(QStringLiteral("22,0,*"));
    list->SetColumnCheckBox(0, true);
    list->AddRow(QStringList{QString(), QStringLiteral("17"), QStringLiteral("Voltage")});
    list->AddRow(QStringList{QStringLiteral("Own"), QStringLiteral("18"), QStringLiteral("Current")});
    window.resize(320, 220);
    window.show();
    QCoreApplication::processEvents();
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("Voltage"));
    EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("Own"))
        << "a text of its own stays";
    EXPECT_EQ(table->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("Voltage"));
}

TEST_F(ListAccess, ArrowsOpenAndCloseAFolderAndItsCellSaysSo)
{
    List->SetListIndex(0);
    EXPECT_TRUE(Cell(0, 0)->state().expandable);
    EXPECT_FALSE(Cell(0, 0)->state().expanded);
    EXPECT_FALSE(Cell(1, 0)->state().expandable);

    QTest::keyClick(List, Qt::Key_Right);
    EXPECT_EQ(Expanded, QList<qint64>{0});
    ASSERT_EQ(List->RowCount(), 3);
    EXPECT_EQ(List->Cell(1, 0), QStringLiteral("Meter 1"));
    EXPECT_EQ(List->Indent(1), 1);
    EXPECT_TRUE(Cell(0, 0)->state().expanded);
    QTest::keyClick(List, Qt::Key_Right);  // already open: the key moves on as usual
    EXPECT_EQ(Expanded, QList<qint64>{0});

    List->SetListIndex(0);
    QTest::keyClick(List, Qt::Key_Left);
    EXPECT_EQ(List->RowCount(), 2);
    EXPECT_FALSE(Cell(0, 0)->state().expanded);
    EXPECT_EQ(List->ListIndex(), 0);

    // A folder opened by code reads as open too.
    List->SetExpanded(0, true);
    EXPECT_TRUE(Cell(0, 0)->state().expanded);

    // A column of width 0 (the lists' hidden row ids) is not shown to a screen reader either.
    List->SetColumnWidths(QStringLiteral("100%, 0"));
    EXPECT_FALSE(Cell(1, 0)->state().invisible);
    EXPECT_TRUE(Cell(1, 1)->state().invisible);
}

}  // namespace
}  // namespace lumo::ui::controls
