// The Reports page's rules, as tables without a window.
#include "ui/eventmanager/ReportPageRules.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

#include <gtest/gtest.h>

using namespace lumo;
namespace ReportRules = ui::eventmanager::ReportPageRules;

namespace {

// Calls the Reports page's rule functions directly with fixed inputs and compares what they
// return, mostly by looping over tables of cases. Column choices travel through the tests as a
// list of names with a list of summary masks matched by position, and the mask list may be shorter
// than the names. The list tests cover the route from stored columns to rows, and from ticked rows
// back to columns. Nothing is shared between tests, so they can run in any order.
TEST(ReportPageRulesTest, SummaryMasksAndTheirTexts)
{
    // A mask is a sum of bit values, and the type decides what each bit is called: bit 1 reads
    // "Mean" for type 5, "Minimum" for type 7 and "Value" for type 11.
    struct Case {
        qint64 mask;
        qint64 type;
        const char* text;
    };
    // Mask 5 is 1 + 4, giving two names joined by a comma. Masks 0 and -3 read as "Mean", while a
    // positive mask whose bits have no name for the type gives empty text. In mask 9 for type 7,
    // bit 8 has no name and is skipped, which leaves "Minimum". Each element spells out Case
    // because the loop deduces the list's type from its elements.
    for (const Case& c : {Case{1, 5, "Mean"}, Case{5, 5, "Mean, Maximum"}, Case{0, 5, "Mean"},
                          Case{-3, 2, "Mean"}, Case{32, 5, ""}, Case{8, 7, ""}, Case{9, 7, "Minimum"},
                          Case{4, 7, "Range"}, Case{1, 11, "Value"}, Case{6, 8, "Minimum, Maximum"}})
        EXPECT_EQ(ReportRules::SummaryText(c.mask, c.type), QLatin1String(c.text)) << c.mask << " " << c.type;
    EXPECT_EQ(ReportRules::ToggledMask(1, 1), 1) << "never 0";
    // The second argument is the bit's value, not its position: 1 with 4 switched on is 5.
    EXPECT_EQ(ReportRules::ToggledMask(1, 4), 5);
    EXPECT_EQ(ReportRules::ToggledMask(5, 1), 4);
}

TEST(ReportPageRulesTest, RangeIllustrationFirstSteps)
{
    // Local time in whatever zone the test runs (the build runs it in three).
    const QDateTime now(QDate(2026, 12, 15), QTime(14, 23, 41), Qt::LocalTime);
    struct Case {
        const char* unit;
        qint64 step;
        const char* text;
    };
    // The first step is the current value rounded down to a multiple of the step: 23 minutes with
    // step 15 gives 14:15, and hour 14 with step 4 gives 12:00. Minutes are rounded within the
    // hour, so step 90 starts at 14:00; counting from midnight would give 13:30. Hour 24 repeats
    // 00:00 because the text carries no date. The December date makes the month and week cases
    // cross into the next year, after a week 53.
    for (const Case& c :
         {Case{"Minute", 15, "Steps: 14:15, 14:30, 14:45, 15:00, ..."},
          Case{"Minutes", 90, "Steps: 14:00, 15:30, 17:00, 18:30, ..."},
          Case{"Minute", 7, "Steps: 14:21, 14:28, 14:35, 14:42, ..."},
          Case{"Hour", 4, "Steps: 12:00, 16:00, 20:00, 00:00, ..."},
          Case{"Hour", 24, "Steps: 00:00, 00:00, 00:00, 00:00, ..."},
          Case{"Month", 1, "Steps: 12/26, 1/27, 2/27, 3/27, ..."},
          Case{"Year", 1, "Steps: 2026, 2027, 2028, 2029, ..."},
          Case{"Week", 1, "Steps: Week 51/26, Week 52/26, Week 53/26, Week 1/27, ..."},
          Case{"Day", 0, "Step must be a positive number!"}, Case{"All Readings", 3, ""}, Case{"", 3, ""}})
        EXPECT_EQ(ReportRules::RangeIllustration(QLatin1String(c.unit), c.step, now), QLatin1String(c.text))
            << c.unit << c.step;
    // Unit names match in any letter case.
    EXPECT_TRUE(ReportRules::BreakTakesStep(QStringLiteral("Steps")));
    EXPECT_TRUE(ReportRules::BreakTakesStep(QStringLiteral("hours")));
    EXPECT_FALSE(ReportRules::BreakTakesStep(QStringLiteral("All Readings")));
}

TEST(ReportPageRulesTest, ValuesListKeepsColumnsTheMeterCannotGive)
{
    // Keys, types and titles are parallel lists, so an entry added to one needs its partner in the
    // other two.
    const QStringList keys{"Meter Name", "Computer Date", "Analog Input 1", "Pulse Count 1"};
    const QList<qint64> types{8, 7, 5, 2};
    const QStringList titles{"Meter Name", "Computer Date", "Tank level", "Pulse Count 1"};
    // Rows follow the order of the keys, not of the stored names, and take their masks by the
    // stored position: "Meter Name" is stored third, so its row comes first with mask 8. "Total
    // Kilowatt Hour" is stored but is not among the keys, so it gets no row.
    const auto rows =
        ReportRules::ValuesList(keys, types, titles, {"Computer Date", "Total Kilowatt Hour", "Meter Name"},
                          {1, 5, 8}, [](const QString& key) { return key != "Pulse Count 1"; });
    // ASSERT rather than EXPECT, because the lines below index into the rows and must not run on a
    // shorter list.
    ASSERT_EQ(rows.size(), 3) << "a key the latest reading cannot give is not offered";
    EXPECT_EQ(rows[0].key, "Meter Name");
    EXPECT_TRUE(rows[0].ticked);
    EXPECT_EQ(rows[0].mask, 8);
    EXPECT_EQ(rows[1].mask, 1);
    EXPECT_EQ(rows[2].title, "Tank level");
    EXPECT_EQ(rows[2].key, "Analog Input 1");
    EXPECT_FALSE(rows[2].ticked);
    EXPECT_EQ(rows[2].typeCode, 5);
    EXPECT_EQ(ReportRules::ValuesList(keys, types, titles, {}, {}, {}).size(), 4) << "no latest reading: every key";
}

// Whatever is ticked, a stored column without a row stays, after the ticked rows, with its mask.
TEST(ReportPageRulesTest, ColumnsFromTheListKeepStoredColumnsWithoutARow)
{
    using Row = ReportRules::ValueRow;
    // The fields are set by position: key, title, type code, ticked, mask. Reordering them in
    // ValueRow would change what these rows mean.
    const QList<Row> rows{Row{"Meter Name", "", 8, true, 2}, Row{"Computer Date", "", 7, false, 1},
                          Row{"Analog Input 1", "", 5, true, 4}};
    struct Case {
        const char* what;
        QStringList names;
        QList<qint64> masks;
        QStringList expectedNames;
        QList<qint64> expectedMasks;
    };
    // "Computer Date" has an unticked row, so it is dropped even when stored, while names without
    // a row survive. In the third case, removing it must also remove its mask 1, or "Pulse Count
    // 2" would lose its 3. For a ticked row the row's mask replaces the stored one, as 2 and 4
    // replace 16 and 16.
    const Case cases[] = {
        {"nothing stored", {}, {}, {"Meter Name", "Analog Input 1"}, {2, 4}},
        {"list order wins for listed keys",
         {"Analog Input 1", "Meter Name"}, {16, 16}, {"Meter Name", "Analog Input 1"}, {2, 4}},
        {"an unlisted key is kept, in its order, with its mask",
         {"Total Kilowatt Hour", "Computer Date", "Pulse Count 2"}, {5, 1, 3},
         {"Meter Name", "Analog Input 1", "Total Kilowatt Hour", "Pulse Count 2"}, {2, 4, 5, 3}},
        {"letter case does not make a key unlisted", {"meter name"}, {9}, {"Meter Name", "Analog Input 1"}, {2, 4}},
        {"a mask missing from the stored list reads 1", {"Volts L1", "Volts L2"}, {7},
         {"Meter Name", "Analog Input 1", "Volts L1", "Volts L2"}, {2, 4, 7, 1}},
    };
    for (const Case& c : cases) {
        const ReportRules::Columns columns = ReportRules::ColumnsFromList(rows, c.names, c.masks);
        EXPECT_EQ(columns.names, c.expectedNames) << c.what;
        EXPECT_EQ(columns.masks, c.expectedMasks) << c.what;
    }
    QList<Row> unticked = rows;
    for (Row& row : unticked)
        row.ticked = false;
    const ReportRules::Columns none = ReportRules::ColumnsFromList(unticked, {"Meter Name", "Total Kilowatt Hour"}, {1, 5});
    EXPECT_EQ(none.names, QStringList{"Total Kilowatt Hour"}) << "unticking every row keeps it too";
    EXPECT_EQ(none.masks, QList<qint64>{5});
}

TEST(ReportPageRulesTest, OneTickAddsOrRemovesOneColumn)
{
    struct Case {
        const char* what;
        const char* key;
        bool ticked;
        QStringList expectedNames;
        QList<qint64> expectedMasks;
    };
    // Three names but two masks on purpose: "Amps L1" has no stored mask, which lets the cases
    // check removal past the end of the mask list.
    const ReportRules::Columns stored{{"Computer Date", "Volts L1", "Amps L1"}, {1, 5}};
    const Case cases[] = {
        {"a new key is appended with the row's mask", "Watts", true,
         {"Computer Date", "Volts L1", "Amps L1", "Watts"}, {1, 5, 9}},
        {"a key already there (any case) changes nothing", "volts l1", true,
         {"Computer Date", "Volts L1", "Amps L1"}, {1, 5}},
        {"an unticked key leaves with its mask", "VOLTS L1", false, {"Computer Date", "Amps L1"}, {1}},
        {"a key without a stored mask leaves alone", "Amps L1", false, {"Computer Date", "Volts L1"}, {1, 5}},
        {"unticking a key that is no column changes nothing", "Watts", false,
         {"Computer Date", "Volts L1", "Amps L1"}, {1, 5}},
    };
    for (const Case& c : cases) {
        // The 9 is the row's mask. It is ignored when the key is already a column, so ticking
        // "volts l1" leaves the stored 5 alone.
        const ReportRules::Columns columns = ReportRules::ColumnsAfterTick(stored, QLatin1String(c.key), c.ticked, 9);
        EXPECT_EQ(columns.names, c.expectedNames) << c.what;
        EXPECT_EQ(columns.masks, c.expectedMasks) << c.what;
    }
}

TEST(ReportPageRulesTest, SummaryRowsMeterKindsAndNumberFields)
{
    struct RowCase {
        bool summarising;
        bool ticked;
        const char* key;
        bool shown;
    };
    // A summary is shown only when summarising is on, the row is ticked and the key is not
    // "Computer Date" in any letter case.
    for (const RowCase& c : {RowCase{true, true, "Volts L1", true}, RowCase{false, true, "Volts L1", false},
                             RowCase{true, false, "Volts L1", false}, RowCase{true, true, "Computer Date", false},
                             RowCase{true, true, "computer date", false}})
        EXPECT_EQ(ReportRules::SummaryShown(c.summarising, c.ticked, QLatin1String(c.key)), c.shown)
            << c.summarising << c.ticked << c.key;
    EXPECT_TRUE(ReportRules::IsSummaryKey(QStringLiteral("COMPUTER DATE")));
    // The whole key must match; a shared beginning is not enough.
    EXPECT_FALSE(ReportRules::IsSummaryKey(QStringLiteral("Computer Date 2")));

    // The result has one entry per menu item, lowest bit first: 5 is 1 + 4, so the first and third
    // of four are ticked.
    EXPECT_EQ(ReportRules::MaskTicks(5, 4), (QList<bool>{true, false, true, false}));
    // Here 0 stays fully unticked, unlike in SummaryText, where it reads as "Mean".
    EXPECT_EQ(ReportRules::MaskTicks(0, 2), (QList<bool>{false, false}));
    EXPECT_EQ(ReportRules::MaskTicks(16, 3), (QList<bool>{false, false, false})) << "bits beyond the menu tick nothing";

    struct MeterCase {
        std::optional<qint64> type;
        bool offered;
    };
    // An absent type is not the same as an unlisted one: without a type summarising is not
    // offered, and of the types tried only 5 and 6 refuse it. The -1 appears only in the failure
    // message.
    for (const MeterCase& c : {MeterCase{std::nullopt, false}, MeterCase{1, true}, MeterCase{5, false},
                               MeterCase{6, false}, MeterCase{7, true}})
        EXPECT_EQ(ReportRules::SummarisingOffered(c.type), c.offered) << c.type.value_or(-1);

    struct NumberCase {
        const char* text;
        qint64 records;
        qint64 lines;
    };
    // The two parsers differ on purpose-built inputs: " 12.9 " is cut to 12 records but gives 0
    // lines, and "-3" keeps its sign as a record count but gives 3 lines. Text without a number,
    // including empty text, gives 0 in both.
    for (const NumberCase& c : {NumberCase{"1000", 1000, 1000}, NumberCase{" 12.9 ", 12, 0}, NumberCase{"-3", -3, 3},
                                NumberCase{"abc", 0, 0}, NumberCase{"", 0, 0}, NumberCase{"7", 7, 7}}) {
        EXPECT_EQ(ReportRules::RecordCountFromText(QLatin1String(c.text)), c.records) << c.text;
        EXPECT_EQ(ReportRules::MaxLinesFromText(QLatin1String(c.text)), c.lines) << c.text;
    }
}

} // namespace
