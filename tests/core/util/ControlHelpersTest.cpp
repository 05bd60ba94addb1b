/*
 * Checks the helpers for combo boxes, toolbars, same-named controls, colours and sortable lists.
 * Each test builds its own widgets or items, calls the helper and reads the result back from the
 * object it changed. Lookups by text or name ignore case, and a lookup without a match clears the
 * selection.
 */
#include "core/util/ControlHelpers.h"

#include "support/QtPrinters.h"

#include <QAction>
#include <QComboBox>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

TEST(PopupMenuExtensionsTest, RowsTagsAndSelection)
{
    QComboBox menu;
    EXPECT_EQ(PopupMenuExtensions::LastIndex(&menu), -1);
    PopupMenuExtensions::AddRow(&menu, "One", 1);
    PopupMenuExtensions::AddRow(&menu, "Two", 2);
    PopupMenuExtensions::AddRow(&menu, "Also two", 2);
    EXPECT_EQ(PopupMenuExtensions::LastIndex(&menu), 2);
    // Two rows carry tag 2; the first of them, at index 1, is taken.
    PopupMenuExtensions::SelectByTag(&menu, 2);
    EXPECT_EQ(menu.currentIndex(), 1);
    PopupMenuExtensions::SelectByTag(&menu, 9);
    EXPECT_EQ(menu.currentIndex(), -1);
    PopupMenuExtensions::SelectByValue(&menu, "ALSO TWO");
    EXPECT_EQ(menu.currentIndex(), 2);
    PopupMenuExtensions::SelectByValue(&menu, "none");
    EXPECT_EQ(menu.currentIndex(), -1);
    EXPECT_THROW(PopupMenuExtensions::AddRow<QComboBox>(nullptr, "x", 1), NilObjectException);
}

TEST(ToolbarAndControlArrayTest, RemoveByNameAndUBound)
{
    QToolBar toolbar;
    for (const char* name : {"Setup", "Rates", "rates", "Pulse"}) {
        auto* action = toolbar.addAction(name);
        action->setObjectName(name);
    }
    // Removes every action whose object name matches, so "rates" goes along with "Rates".
    ToolbarExtensions::Remove(&toolbar, "Rates");
    QStringList left;
    for (QAction* action : toolbar.actions())
        left << action->objectName();
    EXPECT_EQ(left, QStringList({"Setup", "Pulse"}));

    QWidget window;
    auto* single = new QWidget(&window);
    single->setObjectName("Single");
    for (int i = 0; i < 3; ++i)
        (new QWidget(&window))->setObjectName("Field");
    // Widgets of one name under the same parent act as an array, and the result is its highest
    // index: 0 for a single widget, 2 for three, -1 for null.
    EXPECT_EQ(GlobalMethods::UBound(single), 0);
    EXPECT_EQ(GlobalMethods::UBound(window.findChild<QWidget*>("Field")), 2);
    EXPECT_EQ(GlobalMethods::UBound<QWidget>(nullptr), -1);
    EXPECT_EQ(GlobalMethods::GetInvalidFileNameCharacters(), QStringList({":"}));
}

TEST(ColorsTest, DarkerAndLighterShades)
{
    const QColor full = QColor::fromHsvF(0.5f, 0.5f, 1.0f);
    // The value is already at its maximum of 1.0, so lightening by 20 percent must leave it there.
    const QColor lighter = Colors::LighterColor(full, 20, 0);
    EXPECT_NEAR(lighter.valueF(), 1.0, 0.01);
    EXPECT_EQ(lighter.alpha(), 255);
    const QColor black = Colors::DarkerColor(QColor(200, 100, 50), 100, 0.1);
    EXPECT_EQ(black.red() + black.green() + black.blue(), 0);
    // The last argument is a transparency from 0 to 1, the reverse of Qt's alpha: 0.1 of 255 is
    // 25.5, cut to 25, which leaves an alpha of 230.
    EXPECT_EQ(255 - black.alpha(), 25);
    EXPECT_EQ(Colors::DarkerColor(QColor(200, 100, 50), 10, 2).alpha(), 0);  // transparency byte capped at 255
    const QColor darker = Colors::DarkerColor(QColor(200, 100, 50), 10, 0);
    // Ten percent darker multiplies the HSV value by 0.9 and leaves the hue alone.
    EXPECT_NEAR(darker.valueF(), QColor(200, 100, 50).valueF() * 0.9, 0.01);
    EXPECT_NEAR(darker.hueF(), QColor(200, 100, 50).hueF(), 0.01);
}

// The smallest thing the sort functions can work on: they reach an item's place only through the
// getter and setter, and the name lets a test read the order.
struct Item : SortModule::Sortable {
    Item(QString n, qint64 order) : name(std::move(n)), sortOrder(order) {}
    qint64 SortOrder() const override { return sortOrder; }
    void SetSortOrder(qint64 value) override { sortOrder = value; }
    QString name;
    qint64 sortOrder;
};

QString Names(const QList<std::shared_ptr<Item>>& items)
{
    QString text;
    for (const auto& item : items)
        text += item->name;
    return text;
}

TEST(SortModuleTest, SortAndMoveItem)
{
    QList<std::shared_ptr<Item>> none;
    SortModule::Sort(none);
    QList<std::shared_ptr<Item>> items{std::make_shared<Item>("C", 7), std::make_shared<Item>("A", -1),
                                       std::make_shared<Item>("B", 3), std::make_shared<Item>("D", 9)};
    SortModule::Sort(items);
    EXPECT_EQ(Names(items), "ABCD");

    struct Case {
        qint64 from, to;
        const char* expected;
    };
    // A moved from 0 to 2 lands in front of C, giving BACD; a target of 3 or 9, at or past the
    // last index, puts it at the end.
    for (const Case& c : {Case{0, 2, "BACD"}, Case{0, 3, "BCDA"}, Case{3, 1, "ADBC"}, Case{3, 2, "ABCD"}, Case{1, 1, "ABCD"},
                          Case{0, 9, "BCDA"}}) {
        // Built anew for each case, since a move rewrites the items' sort orders. The start values
        // 5, 5, 8, 20 hold a tie and gaps, and afterwards they must be 0, 1, 2, 3.
        QList<std::shared_ptr<Item>> list{std::make_shared<Item>("A", 5), std::make_shared<Item>("B", 5),
                                          std::make_shared<Item>("C", 8), std::make_shared<Item>("D", 20)};
        SortModule::MoveItem(list, c.from, c.to);
        EXPECT_EQ(Names(list), c.expected) << c.from << "->" << c.to;
        for (qsizetype i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i]->SortOrder(), i);
    }
}

}  // namespace
}  // namespace lumo::core
