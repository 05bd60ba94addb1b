// Rules decided over a real database of readings.
#include "TriggerFixture.h"

#include "core/util/XmlHelpers.h"
#include "events/DataTriggerCriteria.h"
#include "events/actions/ActionHooks.h"
#include "events/actions/DataTriggerAction.h"
#include "meters/Meter.h"
#include "core/util/StringUtils.h"
#include "events/ReadingWindows.h"
#include "readings/PinSubstitutions.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

using lumo::events::DataTriggerCriteria;
using lumo::events::test::TriggerFixture;
using lumo::readings::MeterData;

namespace {

using Op = DataTriggerCriteria::Operators;

// One rule with the stored readings of one meter and the expected answer. Each row gets a meter of
// its own, so rows cannot see each other's readings.
struct RuleCase {
    const char* name;
    const char* key;
    std::vector<double> values;  // oldest first, one reading a minute up to now
    // A plain integer and not the enum, so that a row can carry a number such as 9 that belongs to
    // no operator; such a rule is never satisfied.
    qint64 op;
    double threshold;
    // How many of the newest readings the rule looks at. Without an hours window, fewer stored
    // readings mean the rule does not hold, even if each of them fits.
    qint64 reads;
    // With hours set, the window is bounded by time. The comparing operators still want at least
    // the number in reads, but an increase is decided on the two readings present although reads
    // is 5.
    std::optional<int> hours;  // an hours window
    bool holds;
    const char* cause;  // when it holds
};

// Writes a value into the member that the key stands for. A key not listed here, such as "Meter
// Name" or "Analog Input 1", leaves the reading as it was; the rows that use one expect the rule
// to fail whatever is stored.
void SetValue(MeterData& reading, const QString& key, double value)
{
    // Letter case is ignored so that the rows with keys in another case still store their values;
    // with an exact match they would test readings that were never filled.
    const auto is = [&key](const char* name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("Total Kilowatt Hour"))
        reading.KilowattHour = value;
    else if (is("Voltage 1"))
        reading.Voltage1 = value;
    else if (is("Power 1 (Watts 1)")) {
        // Power is stored as a magnitude plus a direction: -500 becomes 500 with the forward flag
        // off. The rule has to put the sign back, or "less than 0" could never hold.
        reading.Power1 = qint64(std::abs(value));
        reading.CurrentDirectionL1Forward = value >= 0;
    } else if (is("Output 1"))
        reading.Output1On = value != 0;
}

// A comparison must hold for the whole window, so its extreme decides. The newest 5 of 0 to 19 are
// 15 to 19: the lowest, 15, is greater than 14 but not greater than 15. An increase is the newest
// value minus the oldest, 120 - 100 = 20, which passes "more than 15" and fails "more than 25". A
// counter that fell satisfies neither increase operator: 50 to 42 is a change of -8, yet "more
// than -100" is refused, while no change at all counts as an increase of 0.
const RuleCase kRules[] = {
    {"window of 5 with 3 readings", "Voltage 1", {230, 230, 230}, Op::Is, 230, 5, {}, false, ""},
    {"newest 5 of 20 only", "Total Kilowatt Hour", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
     Op::IsGreaterThan, 14, 5, {}, true, "Total Kilowatt Hour > 14"},
    {"newest 5 of 20, one too low", "Total Kilowatt Hour", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
     Op::IsGreaterThan, 15, 5, {}, false, ""},
    {"is over equal values", "Voltage 1", {10, 10, 10}, Op::Is, 10, 3, {}, true, "Voltage 1 = 10"},
    {"is over unequal values", "Voltage 1", {10, 10, 11}, Op::Is, 10, 3, {}, false, ""},
    {"greater than, minimum equal", "Voltage 1", {6, 7, 5}, Op::IsGreaterThan, 5, 3, {}, false, ""},
    {"at least", "Voltage 1", {6, 7, 5}, Op::IsGreaterThanOrEqualTo, 5, 3, {}, true, "Voltage 1 >= 5"},
    {"less than", "Voltage 1", {20, 99.5}, Op::IsLessThan, 100, 2, {}, true, "Voltage 1 < 100"},
    {"at most", "Voltage 1", {20, 100}, Op::IsLessThanOrEqualTo, 100, 2, {}, true, "Voltage 1 <= 100"},
    {"cause with one decimal", "Voltage 1", {10, 5}, Op::IsLessThan, 12.34, 2, {}, true, "Voltage 1 < 12.3"},
    {"increases by more than", "Total Kilowatt Hour", {100, 110, 120}, Op::IncreasesByMoreThan, 15, 3, {}, true,
     "Total Kilowatt Hour increased from 100 to 120"},
    {"increases, not by enough", "Total Kilowatt Hour", {100, 110, 120}, Op::IncreasesByMoreThan, 25, 3, {}, false, ""},
    {"stayed: increases by less than", "Total Kilowatt Hour", {42, 42, 42}, Op::IncreasesByLessThan, 1, 3, {}, true,
     "Total Kilowatt Hour increased from 42 to 42"},
    {"fell: not by less", "Total Kilowatt Hour", {50, 42}, Op::IncreasesByLessThan, 100, 2, {}, false, ""},
    {"fell: not by more", "Total Kilowatt Hour", {50, 42}, Op::IncreasesByMoreThan, -100, 2, {}, false, ""},
    {"increase needs exactly N readings", "Total Kilowatt Hour", {100, 120}, Op::IncreasesByMoreThan, 1, 3, {}, false, ""},
    {"reverse power is negative", "Power 1 (Watts 1)", {-500, -500, -500}, Op::IsLessThan, 0, 3, {}, true,
     "Power 1 (Watts 1) < 0"},
    {"forward power", "Power 1 (Watts 1)", {500, -500}, Op::IsLessThan, 0, 2, {}, false, ""},
    {"state key", "Output 1", {1, 1}, Op::Is, 1, 2, {}, true, "Output 1 = 1"},
    {"no column: never", "Meter Name", {1, 1}, Op::Is, 0, 2, {}, false, ""},
    {"zTower key on a meter: never", "Analog Input 1", {1, 1}, Op::Is, 0, 2, {}, false, ""},
    {"unknown operator", "Voltage 1", {1, 1}, 9, 0, 2, {}, false, ""},
    // keys are known whatever their letter case (a file written by hand); the cause keeps it
    {"column key in other case", "voltage 1", {230, 230}, Op::Is, 230, 2, {}, true, "voltage 1 = 230"},
    {"counter key in other case", "TOTAL KILOWATT HOUR", {100, 120}, Op::IncreasesByMoreThan, 15, 2, {}, true,
     "TOTAL KILOWATT HOUR increased from 100 to 120"},
    {"signed key in other case", "power 1 (watts 1)", {-500, -500}, Op::IsLessThan, 0, 2, {}, true,
     "power 1 (watts 1) < 0"},
    // hours windows: the last 2 hours hold the readings of minutes -120 .. 0
    {"hours window, too few for N", "Voltage 1", {230, 230}, Op::Is, 230, 5, 2, false, ""},
    {"hours window, increase on 2", "Total Kilowatt Hour", {10, 30}, Op::IncreasesByMoreThan, 5, 5, 2, true,
     "Total Kilowatt Hour increased from 10 to 30"},
};

}  // namespace

TEST_F(TriggerFixture, RulesAreDecidedOverTheStoredWindow)
{
    // Incremented before use, so the first row has meter 1001 and no number repeats.
    qint64 number = 1000;
    for (const RuleCase& c : kRules) {
        const auto meter = AddMeter(++number);
        const QString key = QString::fromLatin1(c.key);
        // Taken once per row, so the readings and the start of an hours window are measured from
        // the same instant.
        const QDateTime now = Clock.Now();
        // Values are listed oldest first: three of them land at -120, -60 and 0 seconds, the last
        // one exactly at now.
        for (std::size_t i = 0; i < c.values.size(); ++i)
            AddReading(*meter, now.addSecs(-60 * qint64(c.values.size() - 1 - i)),
                       [&](MeterData& r) { SetValue(r, key, c.values[i]); });
        DataTriggerCriteria rule;
        rule.Key = key;
        rule.Operator = c.op;
        rule.Value = c.threshold;
        // Two hours give a start of now - 7200 seconds. No value means that the window is bounded
        // by the number of readings alone.
        const std::optional<QDateTime> start = c.hours ? std::optional(now.addSecs(-3600 * *c.hours)) : std::nullopt;
        EXPECT_EQ(rule.IsSatisfiedBy(meter->Number(), c.reads, start), c.holds) << c.name;
        // The cause is filled only when the rule holds; otherwise it must be empty, not a
        // half-built text.
        EXPECT_EQ(rule.triggerResult, c.holds ? QString::fromLatin1(c.cause) : QString()) << c.name;
    }
}

TEST_F(TriggerFixture, HoursWindowsCompareInstantsWhateverTheStoredOffset)
{
    // Three readings around a window of one hour: one second before its start, exactly at its
    // start, and one minute ago.
    const auto meter = AddMeter(2001);
    const QDateTime now = Clock.Now();
    // Dated on a clock five hours west: the stored text sorts five hours "earlier".
    AddReading(*meter, now.addSecs(-3600 - 1), [](MeterData& r) { r.Voltage1 = 100; }, -5 * 3600);
    // The last argument is the reading's own offset from UTC in seconds. The instant stays the
    // same, but its clock text is five hours behind UTC, so comparing texts would put it outside
    // the window.
    AddReading(*meter, now.addSecs(-3600), [](MeterData& r) { r.Voltage1 = 240; }, -5 * 3600);
    AddReading(*meter, now.addSecs(-60), [](MeterData& r) { r.Voltage1 = 250; }, -5 * 3600);
    DataTriggerCriteria rule;
    rule.Key = QStringLiteral("Voltage 1");
    rule.Operator = Op::IsGreaterThan;
    rule.Value = 200;
    // The reading of the very second of the start is in, the one before is out.
    EXPECT_TRUE(rule.IsSatisfiedBy(meter->Number(), 2, now.addSecs(-3600)));
    // Starting one second earlier lets the 100 V reading in. The lowest value is then 100, which
    // is not above 200.
    EXPECT_FALSE(rule.IsSatisfiedBy(meter->Number(), 2, now.addSecs(-3601)));
    // The window is the right one but holds only two readings, and three are asked for.
    EXPECT_FALSE(rule.IsSatisfiedBy(meter->Number(), 3, now.addSecs(-3600)));
}

TEST_F(TriggerFixture, TheNewestReadingsAreTheLatestInstantsAcrossTheAutumnClockChange)
{
    // New York, 1 November 2026: 100 V and 10 kWh at 01:30 EDT, then 230 V and 20 kWh at
    // 01:10 EST, forty minutes later but earlier by its text.
    const auto meter = AddMeter(2003);
    // 05:30 UTC is 01:30 at four hours behind. The second reading, 2400 seconds later at 06:10
    // UTC, is 01:10 at five hours behind. Sorting by clock text would therefore take the 100 V
    // reading for the newest.
    const QDateTime first(QDate(2026, 11, 1), QTime(5, 30), Qt::UTC);
    AddReading(*meter, first, [](MeterData& r) { r.Voltage1 = 100; r.KilowattHour = 10; }, -4 * 3600);
    AddReading(*meter, first.addSecs(2400), [](MeterData& r) { r.Voltage1 = 230; r.KilowattHour = 20; }, -5 * 3600);
    DataTriggerCriteria voltage;
    voltage.Key = QStringLiteral("Voltage 1");
    voltage.Operator = Op::IsGreaterThan;
    voltage.Value = 200;
    DataTriggerCriteria energy;
    energy.Key = QStringLiteral("Total Kilowatt Hour");
    energy.Operator = Op::IncreasesByMoreThan;
    energy.Value = 5;
    // No columns are named in advance, so the rules must get the right answers for their own
    // columns from a windows object that started without them.
    lumo::events::ReadingWindows windows(*Database, meter->PersistentObjectInterface_Id(), {});
    // Each check runs twice, first with a null pointer, where the rule reads for itself, then
    // through the shared windows. The cast gives both list items the same pointer type, which the
    // braced list needs.
    for (lumo::events::ReadingWindows* shared : {static_cast<lumo::events::ReadingWindows*>(nullptr), &windows}) {
        // With a window of one reading the order decides everything: 230 V is above 200, while 100
        // V would fail.
        EXPECT_TRUE(voltage.IsSatisfiedBy(meter->Number(), 1, std::nullopt, shared));
        EXPECT_TRUE(energy.IsSatisfiedBy(meter->Number(), 2, std::nullopt, shared));
        EXPECT_EQ(energy.triggerResult, QStringLiteral("Total Kilowatt Hour increased from 10 to 20"));
        // The window starts a minute before the first reading, so both readings are in it. The
        // increase runs from 10 to 20 although the number of readings passed is 1.
        EXPECT_TRUE(energy.IsSatisfiedBy(meter->Number(), 1, first.addSecs(-60), shared));
        EXPECT_EQ(energy.triggerResult, QStringLiteral("Total Kilowatt Hour increased from 10 to 20"));
    }
}

TEST_F(TriggerFixture, RulesSharingAWindowReadItOnce)
{
    const auto meter = AddMeter(2002);
    // Ten readings a minute apart, the last one at the current time, with the counter going from
    // 100 to 109 and the voltage constant.
    for (int i = 0; i < 10; ++i)
        AddReading(*meter, Clock.Now().addSecs(-60 * (9 - i)), [i](MeterData& r) {
            r.KilowattHour = 100 + i;
            r.Voltage1 = 230;
        });
    // Both columns are named before the first question, so one read of the ten-reading window can
    // serve both rules.
    lumo::events::ReadingWindows windows(*Database, meter->PersistentObjectInterface_Id(),
                                         {QStringLiteral("KilowattHour"), QStringLiteral("Voltage1")});
    DataTriggerCriteria energy, voltage;
    energy.Key = QStringLiteral("Total Kilowatt Hour");
    energy.Operator = Op::IncreasesByMoreThan;
    energy.Value = 8;
    voltage.Key = QStringLiteral("Voltage 1");
    voltage.Operator = Op::Is;
    voltage.Value = 230;
    // The first rule to ask about this window. The counter rose by 109 - 100 = 9, which is more
    // than 8.
    EXPECT_TRUE(energy.IsSatisfiedBy(meter->Number(), 10, std::nullopt, &windows));
    EXPECT_EQ(energy.triggerResult, QStringLiteral("Total Kilowatt Hour increased from 100 to 109"));
    EXPECT_TRUE(voltage.IsSatisfiedBy(meter->Number(), 10, std::nullopt, &windows));
    // The same answers as each rule reading on its own.
    EXPECT_TRUE(energy.IsSatisfiedBy(meter->Number(), 10, std::nullopt));
    // The increase is still 9 and the comparison is strict, so 9 is refused. The threshold belongs
    // to the rule and not to the window, so the shared windows can be asked again after it
    // changes.
    energy.Value = 9;
    EXPECT_FALSE(energy.IsSatisfiedBy(meter->Number(), 10, std::nullopt, &windows));
}

TEST_F(TriggerFixture, WindowsCutFromOnePrefetchAnswerAsTheirOwnStatements)
{
    // The same windows are asked of two objects: one that cuts its answers from a single prefetch
    // and one that reads each window by itself. The data is shaped so that mistakes in order,
    // ties, empty values or number types would show.
    const auto meter = AddMeter(2004);
    const QDateTime now = Clock.Now();
    // Thirty readings a minute apart, newest last; voltages (fractions of a volt) and power (an
    // integer column) go up and down, some readings have no frequency, and the last two share one
    // second (ties go by row).
    for (int i = 0; i < 30; ++i)
        AddReading(*meter, now.addSecs(-60 * (29 - i) - (i == 29 ? 60 : 0)), [i](MeterData& r) {
            // The remainders make the highest and lowest values fall at different places, so they
            // cannot be taken from the two ends of a window. For i = 3 the voltage is 200 + 10 +
            // 0.75 = 210.75.
            r.Voltage1 = 200 + (i * 7) % 11 + (i % 4) * 0.25;
            r.KilowattHour = 100 + i;
            // The offset passed after this body cycles through -1, 0 and +1 hour, so the order of
            // the clock texts differs from the order of the instants. The last reading is moved
            // back 60 seconds onto the second of the one before it.
            r.Power4 = 1000 - (i * 13) % 17;
        }, (i % 3 - 1) * 3600);
    // The counter is 100 + i, so this empties the frequency of every fourth reading, from i = 0 to
    // i = 28. Both ways of reading have to treat the empty values alike.
    Database->SQLExecute(QStringLiteral("UPDATE MeterData SET Frequency = NULL WHERE KilowattHour % 4 = 0"));
    const QSet<QString> columns{QStringLiteral("Voltage1"), QStringLiteral("KilowattHour"), QStringLiteral("Frequency"),
                                QStringLiteral("Power4")};
    using Window = lumo::events::ReadingWindows::Window;
    // The readings windows' largest is not the last of them, and reaches further back than ten minutes.
    const std::vector<Window> windows = {{1, {}}, {2, {}}, {15, {}}, {7, {}}, {0, {}}, {1, now.addSecs(-600)},
                                         {1, now.addSecs(-125)}, {1, now.addSecs(3600)}};
    // These windows are deliberately not the prefetched ones. Five readings or 61 seconds back
    // were never named but lie inside what was fetched, while 29 readings and 1800 seconds back
    // reach beyond it. A start in the future must give the same empty result both ways.
    const std::vector<Window> asked = {{1, {}},  {5, {}},  {7, {}},  {15, {}}, {29, {}}, {0, {}}, {-1, {}},
                                       {1, now.addSecs(-600)}, {1, now.addSecs(-61)}, {1, now.addSecs(-1800)},
                                       {1, now.addSecs(3600)}};
    lumo::events::ReadingWindows cut(*Database, meter->PersistentObjectInterface_Id(), columns);
    // Has to run before the questions, as only answers cut from what it fetched are counted by
    // PrefetchedAnswers.
    cut.Prefetch(windows);
    for (const Window& window : asked) {
        SCOPED_TRACE(testing::Message() << (window.start ? "from " : "newest ") << window.CacheKey().second);
        // A new object for each window, never prefetched, so that the expected answer is not drawn
        // from an earlier window.
        lumo::events::ReadingWindows own(*Database, meter->PersistentObjectInterface_Id(), columns);
        const auto& expected = own.EndsOf(window);
        const auto& actual = cut.EndsOf(window);
        // Checked first, because two failed reads could otherwise compare as equal and pass.
        ASSERT_TRUE(expected.ok && actual.ok);
        EXPECT_EQ(actual.count, expected.count);
        EXPECT_EQ(actual.newest, expected.newest);
        EXPECT_EQ(actual.oldest, expected.oldest);
        // Each object is asked for the aggregates of a window twice, here and on the next line,
        // but the count expected below is two per window, one for the ends and one for the
        // aggregates. The repeated question is not counted again.
        EXPECT_EQ(cut.AggregatesOf(window).count, own.AggregatesOf(window).count);
        EXPECT_EQ(cut.AggregatesOf(window).minMax, own.AggregatesOf(window).minMax);
    }
    // Inside the prefetch: up to 15 readings, from ten minutes back; "29 readings", "every
    // reading" and "half an hour back" were read on their own.
    EXPECT_EQ(cut.PrefetchedAnswers(), 2 * 8);
    // A meter with fewer readings than the largest window is held whole.
    const auto few = AddMeter(2005);
    // The only reading of this meter.
    AddReading(*few, now, [](MeterData& r) { r.Voltage1 = 5; });
    lumo::events::ReadingWindows whole(*Database, few->PersistentObjectInterface_Id(), columns);
    // Asks for three readings and finds one, which shows that nothing older exists. Windows far
    // larger than the prefetch, such as 50 readings or a whole day, can then be answered from it.
    whole.Prefetch({{3, {}}});
    EXPECT_EQ(whole.AggregatesOf({50, {}}).count, 1);
    EXPECT_EQ(whole.AggregatesOf({1, now.addSecs(-86400)}).count, 1);
    EXPECT_EQ(whole.PrefetchedAnswers(), 2);
    // A column known again changes nothing; a column added after the prefetch is read with its
    // window from the database.
    whole.AddColumn(QStringLiteral("Voltage1"));
    // Adding a column that was already known did not discard the prefetch, so this answer raises
    // the count from 2 to 3.
    EXPECT_EQ(whole.AggregatesOf({2, {}}).count, 1);
    EXPECT_EQ(whole.PrefetchedAnswers(), 3);
    // The prefetched rows have no values for this column, so a window asked from now on cannot be
    // cut from them.
    whole.AddColumn(QStringLiteral("Voltage2"));
    const auto& added = whole.AggregatesOf({4, {}});
    // Still 3: the window of four readings came from the database.
    EXPECT_EQ(whole.PrefetchedAnswers(), 3);
    ASSERT_TRUE(added.ok);
    EXPECT_EQ(added.count, 1);
    // A window read after the column was added still carries the earlier columns, so a rule on
    // either one can use it.
    EXPECT_EQ(added.minMax.value(QStringLiteral("Voltage1")).first.toDouble(), 5.0);
    EXPECT_TRUE(added.minMax.contains(QStringLiteral("Voltage2")));
}

TEST(DataTriggerCriteriaTest, DescriptionsAndOperators)
{
    // A whole number is shown without decimals and a fraction with four. Keys with named values
    // show the name instead: 2 is "30 Minutes" for the demand period and 1 is "Sunday" for the
    // weekday. For an output the operator is not used in the text, so 2 still reads "is". A value
    // or operator without a name leaves its place empty.
    const struct {
        const char* key;
        qint64 op;
        double value;
        const char* text;
    } cases[] = {
        {"", 0, 0, " is 0"},
        {"Total Kilowatt Hour", 2, 100, "Total Kilowatt Hour is greater than 100"},
        {"Total Kilowatt Hour", 2, 100.25, "Total Kilowatt Hour is greater than 100.2500"},
        {"Voltage 1", 4, -5, "Voltage 1 is greather than (or equal to) -5"},
        {"Output 1", 2, 1, "Output 1 is On"},
        {"Max Demand Period", 0, 2, "Max Demand Period is 30 Minutes"},
        {"Meter Day of Week", 0, 1, "Meter Day of Week is Sunday"},
        {"Output 1", 0, 5, "Output 1 is "},
        {"Voltage 1", 9, 120, "Voltage 1  120"},
    };
    for (const auto& c : cases) {
        DataTriggerCriteria rule;
        rule.Key = QString::fromLatin1(c.key);
        rule.Operator = c.op;
        rule.Value = c.value;
        EXPECT_EQ(rule.HumanString(), QString::fromLatin1(c.text));
    }
    // Operator numbers as the user may choose them. An on/off key can only be compared for
    // equality, running counts get the full list, and other keys, unknown ones included, get the
    // list without 5 and 6.
    const QList<qint64> all{0, 1, 2, 3, 4, 5, 6}, plain{0, 1, 2, 3, 4}, state{0};
    EXPECT_EQ(DataTriggerCriteria::OperatorsForKey(QStringLiteral("Output 1")), state);
    EXPECT_EQ(DataTriggerCriteria::OperatorsForKey(QStringLiteral("Analog Input 3")), state);
    EXPECT_EQ(DataTriggerCriteria::OperatorsForKey(QStringLiteral("Voltage 1")), plain);
    EXPECT_EQ(DataTriggerCriteria::OperatorsForKey(QStringLiteral("Pulse 1 Count")), all);
    EXPECT_EQ(DataTriggerCriteria::OperatorsForKey(QStringLiteral("Din[3] Lifetime count")), all);
    EXPECT_EQ(DataTriggerCriteria::OperatorsForKey(QStringLiteral("Whatever")), plain);
    // Key lookup ignores letter case here too, so a key typed by hand gets the same operators.
    EXPECT_EQ(DataTriggerCriteria::OperatorsForKey(QStringLiteral("output 1")), state);
    EXPECT_EQ(DataTriggerCriteria::OperatorsForKey(QStringLiteral("PULSE 1 COUNT")), all);
    // The description keeps the key's letters as they were written, yet still finds that 1 means
    // "On" for it.
    DataTriggerCriteria lower;
    lower.Key = QStringLiteral("output 1");
    lower.Value = 1;
    EXPECT_EQ(lower.HumanString(), QStringLiteral("output 1 is On"));
}

TEST(DataTriggerCriteriaTest, CopiesKeepTheirRowOnlyWhenAsked)
{
    DataTriggerCriteria rule;
    rule.Key = QStringLiteral("Voltage 1");
    rule.SetPersistentObjectInterface_Id(7);
    rule.SetTriggerID(3);
    rule.triggerResult = QStringLiteral("cause");
    // The flag decides whether the copy keeps the database row. Without it the id is 0, so the
    // copy does not stand for the stored row of the original. The trigger's id is copied even
    // then, and the cause of the last check is dropped even from the copy that keeps its row.
    const DataTriggerCriteria fresh(rule, false), kept(rule, true);
    EXPECT_EQ(fresh.PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(kept.PersistentObjectInterface_Id(), 7);
    EXPECT_EQ(fresh.TriggerID(), 3);
    EXPECT_TRUE(kept.triggerResult.isEmpty());
}

// A threshold on a zTower pin is typed in the units the user sees: scaled pins (an analog input
// shown as the scaling of its fraction of full scale, a counter scaled to litres) are compared
// with the stored device counts after the threshold is taken back through the pin's scaling; a
// pin shown raw compares the count as it is.
TEST_F(TriggerFixture, ZTowerThresholdsAreTakenBackThroughThePinsScaling)
{
    using lumo::ztower::NameAndScaleSubstitution;
    using lumo::ztower::Substitution;
    lumo::ztower::InstallZTowerServices();
    const qint64 serial = 7001;
    Database->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Tower', ?, ?)"),
                         {serial, MeterData::ModelZTower});
    auto tower = lumo::ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), serial, MeterData::ModelZTower,
                                                        QStringLiteral("/dev/null"), 8, QString(), 60);
    // The id must be taken right after the INSERT, before another row is added. The readings below
    // are stored under it, which ties them to this device.
    tower->SetPersistentObjectInterface_Id(Database->LastRowID());
    auto pins = std::make_shared<NameAndScaleSubstitution>();
    // "Tank" shows a fraction of full scale as fraction x 10 - 2. "Probe" has the same numbers but
    // its last flag is set, so it is shown as the raw count. "Flow" halves the pulse count. Analog
    // Input 3 has no entry and stays an unscaled fraction.
    pins->setSubstitutions({
        std::make_shared<Substitution>(QStringLiteral("Analog Input 1"), QStringLiteral("Tank"), true, 10, -2,
                                       QStringLiteral("L"), false),
        std::make_shared<Substitution>(QStringLiteral("Analog Input 2"), QStringLiteral("Probe"), true, 10, -2,
                                       QString(), true),
        std::make_shared<Substitution>(QStringLiteral("Din[1] Lifetime count"), QStringLiteral("Flow"), true, 0.5, 0,
                                       QStringLiteral("L"), false),
    });
    tower->SetSubstitutions(pins);
    // The rule is given nothing but the serial number, so the device has to be registered for its
    // pins to be found.
    Meters->Add(tower);
    // Counts: 2457 of 4095 is 0.6 of full scale, shown as 4 L on "Tank" and 0.6 on the unscaled
    // input 3; 100 pulses are shown as 50 L.
    for (int i = 0; i < 2; ++i) {
        // Two equal readings a minute apart fill the window of two, so only the threshold decides
        // each case.
        auto reading = std::make_shared<MeterData>(tower->PersistentObjectInterface_Id(), Clock);
        reading->MeterNumber = serial;
        reading->MeterModel = MeterData::ModelZTower;
        reading->ComputerDate = Clock.Now().addSecs(-60 * (1 - i));
        reading->MeterDate = reading->ComputerDate;
        // List positions start at 0 and pin names at 1: the first three entries are Analog Inputs
        // 1 to 3, and the first pulse count below is Din[1].
        reading->Ain = {2457, 2457, 2457, 0, 0, 0, 0, 0};
        reading->DinLifetimePulseCount = {100, 0, 0, 0};
        Database->SavePersistentObject(reading.get());
        ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    }
    struct Case {
        const char* key;
        qint64 op;
        double threshold;
        bool holds;
    };
    // The thresholds lie just below and just above the shown value. For "Tank", 3.9 goes back to
    // (3.9 + 2) / 10 x 4095 = about 2416, below the stored 2457, and 4.1 to about 2498, above it.
    // For "Flow", 49 becomes 98 pulses and 51 becomes 102, around the stored 100. The raw "Probe"
    // compares 2456 and 2458 directly.
    const Case cases[] = {
        {"Analog Input 1", Op::IsGreaterThan, 3.9, true},   {"Analog Input 1", Op::IsGreaterThan, 4.1, false},
        {"Analog Input 1", Op::IsLessThan, 4.1, true},      {"Analog Input 2", Op::IsGreaterThan, 2456, true},
        {"Analog Input 2", Op::IsGreaterThan, 2458, false}, {"Analog Input 3", Op::IsGreaterThan, 0.59, true},
        {"Analog Input 3", Op::IsGreaterThan, 0.61, false}, {"Din[1] Lifetime count", Op::IsGreaterThan, 49, true},
        {"Din[1] Lifetime count", Op::IsGreaterThan, 51, false},
    };
    for (const Case& c : cases) {
        DataTriggerCriteria rule;
        rule.Key = QString::fromLatin1(c.key);
        rule.Operator = c.op;
        rule.Value = c.threshold;
        EXPECT_EQ(rule.IsSatisfiedBy(serial, 2, std::nullopt), c.holds) << c.key << " " << c.threshold;
        if (c.holds) {  // the cause names the threshold as the user typed it
            // The comparison runs on device counts, but the message must end in 3.9 and not in
            // about 2416.
            EXPECT_TRUE(rule.triggerResult.endsWith(lumo::core::StringUtils::DoubleToString(c.threshold, -1, false)))
                << rule.triggerResult.toStdString();
        }
    }
    // The lookup is set through a free function and is not a member of the fixture, so it is
    // emptied here before other tests run.
    lumo::readings::InstallPinSubstitutionLookup({});
}

// The rules e-mail default lists every value of the meter's vocabulary under its title: the meter
// keys for a meter, the device's keys under their pin names for a zTower device.
TEST_F(TriggerFixture, TheRulesMailDefaultListsTheMetersValues)
{
    using lumo::events::DataTriggerAction;
    namespace Hooks = lumo::events::ActionHooks;
    // The action takes its list of values from this hook, which hands over the shorthands of
    // whichever meter it is given.
    Hooks::InstallVocabulary([](const lumo::meters::Meter* meter) { return lumo::meters::Meter::Shorthands(meter); });
    // The action is built from a number alone, so a meter with that number must exist first.
    AddMeter(3101);
    DataTriggerAction plain(3101);
    const QStringList lines = plain.MessageBody().split(QLatin1Char('\n'));
    // An assertion that ends the test, because the fixed positions read below need a list of the
    // expected length.
    ASSERT_EQ(lines.size(), 86);
    // Eight lines come before this heading, and the values start right after it.
    EXPECT_EQ(lines.at(8), QStringLiteral("Meter Values:"));
    EXPECT_EQ(lines.at(9), QStringLiteral("Meter Number: %mNumber%"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Total Kilowatt Hour: %tkWh%")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Power Factor 1: %cos1%")));
    EXPECT_EQ(lines.last(), QStringLiteral("Settable Pulse Output Ratio: %pulseratio%"));

    lumo::ztower::InstallZTowerServices();
    // This device gets no row in the database; adding it to Meters is enough for the default text.
    auto tower = lumo::ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), 7101, MeterData::ModelZTower,
                                                        QStringLiteral("/dev/null"), 8, QString(), 60);
    auto pins = std::make_shared<lumo::ztower::NameAndScaleSubstitution>();
    // Only the second digital input is renamed, with no scaling, so the first one shows that other
    // pins keep their standard titles.
    pins->setSubstitutions({std::make_shared<lumo::ztower::Substitution>(
        QStringLiteral("Digital Input 2"), QStringLiteral("Pump"), false, 1, 0, QString(), false)});
    tower->SetSubstitutions(pins);
    Meters->Add(tower);
    DataTriggerAction device(7101);
    const QStringList towerLines = device.MessageBody().split(QLatin1Char('\n'));
    // The hook is emptied as soon as the last text has been built. The size assertion that follows
    // ends the test when it fails, and a reset placed after it would then be skipped.
    Hooks::InstallVocabulary({});
    ASSERT_EQ(towerLines.size(), 57);
    EXPECT_EQ(towerLines.last(), QStringLiteral("Digital Output 4: %Dout4%"));
    EXPECT_TRUE(towerLines.contains(QStringLiteral("Digital Input 1 resettable count: %DinRC1%")));
    // The pin's name replaces "Digital Input 2" in the titles of its values, the previous pulse
    // included, while the shorthand between the percent signs keeps the pin number, so renaming a
    // pin does not change the shorthand.
    EXPECT_TRUE(towerLines.contains(QStringLiteral("Pump: %Din2%")));
    EXPECT_TRUE(towerLines.contains(QStringLiteral("Pump previous pulse High: %DinPHi2%")));
}
