// The main window's rules as tables: the splitters' bounds, how the parts follow a resize, the
// toolbar's items and Meter menu entries, which readings answer counts, and the order a drop stores.
#include "ui/main/WindowMainRules.h"

#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterGroup.h"

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

namespace Rules = WindowMainRules;

TEST(WindowMainRules, SplitterBounds)
{
    // The height asked for is held between 100 and the content height less 150. Where the bounds
    // cross, the upper one has the last word: a content 200 high leaves 200 - 150 = 50, so a
    // request for 170 gives 50 and not 100.
    struct Activity {
        qint64 requested;
        int contentHeight;
        qint64 height;
    };
    // 550 high: the list may take at most 550 - 15 - 135 = 400.
    for (const Activity& c : {Activity{170, 550, 170}, Activity{99, 550, 100}, Activity{-5, 550, 100},
                              Activity{400, 550, 400}, Activity{401, 550, 400}, Activity{5000, 800, 650},
                              Activity{170, 200, 50}}) // a content too low for both bounds: the upper wins
        EXPECT_EQ(Rules::ActivityHeight(c.requested, c.contentHeight), c.height)
            << c.requested << " in " << c.contentHeight;

    // The splitter snaps: a request up to 100 folds the left side away to 0, and one from 101 to
    // 199 becomes 200. The limit of the width less 485 is applied over that, so 300 in a width of
    // 600 gives 600 - 485 = 115, which is below the 200.
    struct Readings {
        qint64 requested;
        int contentWidth;
        qint64 left;
    };
    // 935 wide: the splitter may go at most to 935 - 485 = 450.
    for (const Readings& c :
         {Readings{250, 935, 250}, Readings{100, 935, 0}, Readings{-1, 935, 0}, Readings{101, 935, 200},
          Readings{199, 935, 200}, Readings{450, 935, 450}, Readings{451, 935, 450}, Readings{300, 600, 115}})
        EXPECT_EQ(Rules::ReadingsSplitterLeft(c.requested, c.contentWidth), c.left)
            << c.requested << " in " << c.contentWidth;
}

TEST(WindowMainRules, PartsFollowTheResize)
{
    // Page begins at 265, the 250 of the left side plus the splitter's 15. It takes the change in
    // both directions, while Activity and ReadingsSplitter take only the change in height.
    const Rules::Anchoring before{QRect(265, 0, 670, 550), QRect(0, 380, 250, 170), QRect(250, 0, 15, 550)};
    struct Case {
        QSize delta;
        Rules::Anchoring after;
    };
    // The corners stay where they are and only sizes change. Growing by 100 and 50 turns the
    // page's 670 by 550 into 770 by 600, and Activity's height of 170 into 220. Sizes stop at 0:
    // in the last row 670 - 1000 would be negative, and 0 is expected.
    for (const Case& c : {
             Case{QSize(0, 0), before},
             Case{QSize(100, 50), {QRect(265, 0, 770, 600), QRect(0, 380, 250, 220), QRect(250, 0, 15, 600)}},
             Case{QSize(-70, -20),
                  {QRect(265, 0, 600, 530), QRect(0, 380, 250, 150), QRect(250, 0, 15, 530)}},
             Case{QSize(-1000, -600), {QRect(265, 0, 0, 0), QRect(0, 380, 250, 0), QRect(250, 0, 15, 0)}},
         }) {
        const Rules::Anchoring after = Rules::Anchored(before, c.delta);
        EXPECT_EQ(after.Page, c.after.Page) << c.delta.width() << "," << c.delta.height();
        EXPECT_EQ(after.Activity, c.after.Activity) << c.delta.width() << "," << c.delta.height();
        EXPECT_EQ(after.ReadingsSplitter, c.after.ReadingsSplitter)
            << c.delta.width() << "," << c.delta.height();
    }
}

TEST(WindowMainRules, ToolbarItemsAndMeterMenuEntries)
{
    using Command = Rules::ToolbarCommand;
    struct Item {
        const char* name;
        const char* caption;
        Command command;
    };
    // The item's name decides first, then its caption. The pausing item does nothing under a
    // caption it does not know, whereas the display item with an empty caption still shows the
    // data.
    for (const Item& c : {Item{"ToolItemPauseMeters", "Pause Reading", Command::PauseReading},
                          Item{"ToolItemPauseMeters", "Start Reading", Command::StartReading},
                          Item{"ToolItemPauseMeters", "Untitled", Command::None},
                          Item{"ToolItemToggleDisplay", "Show Dashboard", Command::ShowDashboard},
                          Item{"ToolItemToggleDisplay", "Show Data", Command::ShowData},
                          Item{"ToolItemToggleDisplay", "", Command::ShowData},
                          Item{"ReportingButton", "Reporting", Command::ShowEventManager},
                          Item{"Meter", "Meter", Command::None}, Item{"", "", Command::None}})
        EXPECT_EQ(Rules::CommandForToolbarItem(QLatin1String(c.name), QLatin1String(c.caption)), c.command)
            << c.name << " / " << c.caption;

    // Each caption names what the next click does.
    EXPECT_EQ(Rules::PageSwitchCaption(true).Text, "Show Data");
    EXPECT_EQ(Rules::PageSwitchCaption(true).Picture, "PictureShowData.png");
    EXPECT_EQ(Rules::PageSwitchCaption(false).Text, "Show Dashboard");
    EXPECT_EQ(Rules::PageSwitchCaption(false).Picture, "PictureShowDashboard.png");
    EXPECT_EQ(Rules::ReadingCaption(true).Text, "Pause Reading");
    EXPECT_EQ(Rules::ReadingCaption(true).Picture, "PicturePause.png");
    EXPECT_EQ(Rules::ReadingCaption(false).Text, "Start Reading");
    EXPECT_EQ(Rules::ReadingCaption(false).Picture, "PictureStart.png");
    // Ties the two functions together: the caption set for a state has to lead back to the command
    // that ends that state. A caption reworded in only one of them fails here.
    for (const bool reading : {true, false})
        EXPECT_EQ(Rules::CommandForToolbarItem("ToolItemPauseMeters", Rules::ReadingCaption(reading).Text),
                  reading ? Command::PauseReading : Command::StartReading);
    for (const bool dashboard : {true, false})
        EXPECT_EQ(
            Rules::CommandForToolbarItem("ToolItemToggleDisplay", Rules::PageSwitchCaption(dashboard).Text),
            dashboard ? Command::ShowData : Command::ShowDashboard);

    using Entry = Rules::MeterCommand;
    struct MenuEntry {
        const char* item;
        const char* tag;
        Entry command;
    };
    // Item and tag must both match, so a known tag under another item gives None. Upper and lower
    // case count in the tag.
    for (const MenuEntry& c :
         {MenuEntry{"Meter", "createmeter", Entry::NewMeter},
          MenuEntry{"Meter", "editmeter", Entry::EditMeter},
          MenuEntry{"Meter", "deletemeter", Entry::DeleteMeter},
          MenuEntry{"Meter", "creategroup", Entry::NewGroup},
          MenuEntry{"Meter", "renamegroup", Entry::RenameGroup},
          MenuEntry{"Meter", "deletegroup", Entry::DeleteGroup},
          MenuEntry{"Meter", "CreateMeter", Entry::None}, // tags are exact
          MenuEntry{"Meter", "", Entry::None}, MenuEntry{"Other", "createmeter", Entry::None}})
        EXPECT_EQ(Rules::CommandForMenuEntry(QLatin1String(c.item), QLatin1String(c.tag)), c.command)
            << c.item << " / " << c.tag;
}

TEST(WindowMainRules, OnlyTheAnswerForThePendingRequestAndTheSelectedMeterCounts)
{
    struct Case {
        quint64 request, pending;
        std::optional<qint64> selected;
        qint64 answerMeter;
        bool current;
    };
    // The first row is accepted, and each of the others breaks one condition: request 6 while 7 is
    // pending, meter 4 selected while the answer is for meter 3, or no meter selected at all.
    for (const Case& c : {Case{7, 7, 3, 3, true}, Case{6, 7, 3, 3, false}, Case{7, 7, 4, 3, false},
                          Case{7, 7, std::nullopt, 3, false}})
        EXPECT_EQ(Rules::ReadingsAnswerIsCurrent(c.request, c.pending, c.selected, c.answerMeter), c.current)
            << c.request << " / " << c.pending << " / " << c.answerMeter;
}

TEST(WindowMainRules, ADropStoresTheOrderTheListShows)
{
    const auto a = std::make_shared<meters::MeterGroup>();
    const auto b = std::make_shared<meters::MeterGroup>();
    const auto c = std::make_shared<meters::MeterGroup>();
    const auto other = std::make_shared<meters::MeterGroup>();
    // An empty pointer is enough to stand for a meter, as these checks look at an item's kind and
    // identity and not at its contents.
    const std::shared_ptr<meters::Meter> noMeter;
    using Items = std::vector<meters::MeterTreeItem>;
    const auto same = [](const Items& x, const Items& y) {
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!Rules::SameObject(x[i], y[i]))
                return false;
        return true;
    };

    // Items match by kind as well as by identity: in the last of these checks both pointers are
    // null, yet they do not match because their types differ.
    EXPECT_TRUE(Rules::SameObject(a, a));
    EXPECT_FALSE(Rules::SameObject(a, b));
    EXPECT_FALSE(
        Rules::SameObject(noMeter, std::shared_ptr<meters::MeterGroup>())); // a meter is never a group

    struct Case {
        const char* what;
        Items siblings, shown, ordered;
    };
    // The result holds exactly the siblings: first those shown, in the order shown, then the rest
    // in the order they had. With a, b and c as siblings and only b shown, that gives b, a, c. An
    // item that is shown but is no sibling is left out.
    for (const Case& t : {
             Case{"as shown", {a, b, c}, {c, a, b}, {c, a, b}},
             Case{"unshown last, in their order", {a, b, c}, {b}, {b, a, c}},
             Case{"shown but no sibling", {a, b}, {other, b, a}, {b, a}},
             Case{"a meter slot stays after the shown", {a, noMeter, b}, {b, a}, {b, a, noMeter}},
             Case{"nothing shown", {a, b}, {}, {a, b}},
             Case{"no siblings", {}, {a}, {}},
         })
        EXPECT_TRUE(same(Rules::OrderAsShown(t.siblings, t.shown), t.ordered)) << t.what;
}

// A dropped meter: the set it leaves closes up from 0 without it, the set it joins is stored as
// the list shows it (or the meter goes last, dropped onto a group), and each item is saved once,
// the meter first.
TEST(WindowMainRules, ADroppedMeterRenumbersBothSets)
{
    const auto meter = [](qint64 id, qint64 order) {
        auto made = meters::LocalMeterV3::Create(QStringLiteral("M%1").arg(id), id, 11,
                                                 QStringLiteral("/dev/ttyS9"), 60);
        made->SetTimerInterval(-1);
        made->SetPersistentObjectInterface_Id(id);
        made->SetSortOrder(order);
        return std::shared_ptr<meters::Meter>(made);
    };
    const auto group = [](qint64 id, qint64 order) {
        auto made = std::make_shared<meters::MeterGroup>();
        made->SetPersistentObjectInterface_Id(id);
        made->SetSortOrder(order);
        return made;
    };
    const auto orderOf = [](const meters::MeterTreeItem& item) {
        return std::visit([](const auto& object) { return object->SortOrder(); }, item);
    };
    using Items = std::vector<meters::MeterTreeItem>;
    // The two flags say whether former and shown are passed at all. When a flag is false the
    // function receives nullopt, which is not the same as an empty list.
    struct Case {
        const char* what;
        bool leaves, between;
        // indexes into the objects below: 0 the dropped meter, 1 another meter, 2 and 3 groups
        std::vector<int> former, joined, shown, saved;
        std::vector<qint64> orders; // of the four objects afterwards
    };
    // In the first row the set left behind, 2, 1, 3, is numbered 0, 1, 2, and the meter, alone in
    // its new set, gets 0. In the fourth, the shown 1 and 0 come first and 3 follows, so they get
    // 0, 1 and 2. In the last, with no list shown, only the dropped meter is renumbered and saved,
    // and the other member keeps its 5.
    for (const Case& c : {
             Case{"onto a group from the top", true, false, {2, 1, 3}, {0}, {}, {0, 2, 1, 3}, {0, 1, 0, 2}},
             Case{"the set it leaves still lists it", true, false, {0, 1}, {0}, {}, {0, 1}, {0, 0, 7, 8}},
             Case{"between rows of its own set",
                  false,
                  true,
                  {},
                  {0, 1, 2},
                  {1, 0, 2},
                  {0, 1, 2},
                  {1, 0, 2, 8}},
             Case{"between rows, one not shown", false, true, {}, {3, 0, 1}, {1, 0}, {0, 1, 3}, {1, 0, 7, 2}},
             Case{"onto its own group", false, false, {}, {1, 0}, {}, {0}, {1, 5, 7, 8}},
         }) {
        // Built anew for each case, because placing a meter writes the new orders into the
        // objects. The starting orders lie outside the 0 to 2 that renumbering gives here, so an
        // object touched by mistake shows up.
        const std::vector<meters::MeterTreeItem> objects = {meter(1, 99999), meter(2, 5), group(10, 7),
                                                            group(11, 8)};
        const auto pick = [&objects](const std::vector<int>& indexes) {
            Items items;
            for (const int index : indexes)
                items.push_back(objects[size_t(index)]);
            return items;
        };
        // This is the same object the lists share, so the order it is given can be read back
        // through objects.
        const auto dropped = std::get<std::shared_ptr<meters::Meter>>(objects[0]);
        const Items saved = Rules::PlaceDroppedMeter(
            dropped, c.leaves ? std::optional<Items>(pick(c.former)) : std::nullopt, pick(c.joined),
            c.between ? std::optional<Items>(pick(c.shown)) : std::nullopt);
        const Items expected = pick(c.saved);
        // Stops the test on a mismatch, as the loop after it uses one index for both lists.
        ASSERT_EQ(saved.size(), expected.size()) << c.what;
        for (size_t i = 0; i < saved.size(); ++i)
            EXPECT_TRUE(Rules::SameObject(saved[i], expected[i])) << c.what << ", saved #" << i;
        for (size_t i = 0; i < objects.size(); ++i)
            EXPECT_EQ(orderOf(objects[i]), c.orders[i]) << c.what << ", object " << i;
    }
}

TEST(WindowMainRules, ReadingValuesColumnsShowEachRowWhole)
{
    using Row = Rules::ReadingValueWidths;
    // In each row the first number is the width the name needs and the second the width its value
    // needs.
    struct Case {
        const char* what;
        int available;
        std::vector<Row> rows;
        int nameWidth, valueWidth;
    };
    // A meter's reading at the window's first size: short names beside a long date, long tariff
    // names beside short numbers.
    const std::vector<Row> reading{{76, 225}, {94, 225}, {199, 45}, {200, 45}, {130, 60}};
    // At 389 the halves are 194 and 195. A value of 215 outgrows its half, so the names shrink to
    // the 150 they need and the values get 239. At 300 the date's 225 does not fit even beside the
    // name of 76, together 301, so the names get 300 - 225 = 75.
    for (const Case& c : {
             Case{"both fit their halves: the halves", 389, {{150, 180}, {120, 60}}, 194, 195},
             Case{"a value needs more than half: the names their need", 389, {{150, 215}}, 150, 239},
             Case{"a long name, a short value", 389, {{250, 100}}, 250, 139},
             Case{"the date goes on over its short name: every name whole", 389, reading, 200, 189},
             Case{"a narrower list: the names give way until the date fits beside its name", 300, reading, 75,
                  225},
             Case{
                 "a row too wide together: its value whole, the names the rest", 389, {{270, 215}}, 174, 215},
             Case{"a value wider than the list: the names keep their minimum", 389, {{120, 500}}, 50, 339},
             Case{"a list narrower than both minimums", 60, {{10, 10}}, 50, 50},
             Case{"no rows", 100, {}, 50, 50},
         }) {
        SCOPED_TRACE(c.what);
        // The last argument is the least width of either column. It holds even where the list
        // cannot provide it: with 60 available both columns still get 50, and with a value of 500
        // the names stop at 50.
        const Rules::ColumnWidths widths = Rules::ReadingValuesColumns(c.available, c.rows, 50);
        EXPECT_EQ(widths.Name, c.nameWidth);
        EXPECT_EQ(widths.Value, c.valueWidth);
    }
    // A value may take its own column and what its name leaves free of the name column.
    EXPECT_EQ(Rules::ReadingValueSpan({200, 189}, 76), 313);
    // This name fills its column and leaves nothing over, whereas the 76 above leaves 200 - 76 =
    // 124, and 124 + 189 = 313.
    EXPECT_EQ(Rules::ReadingValueSpan({200, 189}, 200), 189);
    // A name wider than its column must not eat into the value: 75 - 94 counts as 0, not as -19,
    // so the value keeps its full 225.
    EXPECT_EQ(Rules::ReadingValueSpan({75, 225}, 94), 225);
}

} // namespace
} // namespace lumo::ui::main
