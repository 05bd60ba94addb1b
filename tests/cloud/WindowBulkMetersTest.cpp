/*
 * Tests the window in which a user picks which of the offered cloud meters to add. A lookup
 * installed by the fixture holds the meters already configured, and the window leaves those out.
 * One test fills the window itself and reads its table; the others call the static function that
 * shows it, with a scripted dialog playing the user. A script has to be registered before that
 * call, because it acts while the call is running.
 */
#include "cloud/WindowBulkMeters.h"

#include "meters/LocalMeter.h"
#include "meters/NimboMeter.h"
#include "ui/controls/AlternatingListBox.h"

#include "support/MetersByNumber.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace lumo::cloud {
namespace {

std::shared_ptr<meters::NimboMeter> Cloud(const QString& name, qint64 number, qint64 model, bool v3, qint64 interval)
{
    if (v3)
        return meters::NimboMeterV3::Create(name, number, model, QStringLiteral("k"), interval, interval, QString());
    return meters::NimboMeterV2::Create(name, number, model, QStringLiteral("k"), interval, interval, QString());
}

class WindowBulkMetersTest : public testing::Test {
protected:
    void SetUp() override
    {
        readings::InstallMeterLookup(mConfigured);
        // Listed out of order on purpose of the sort check: the names run 5, 2, 4, 1, 3.
        mOffered = {Cloud(QStringLiteral("Meter #5"), 5, 13, true, 3600), Cloud(QStringLiteral("Meter #2"), 2, 12, false, 900),
                    Cloud(QStringLiteral("Meter #4"), 4, 11, false, 60), Cloud(QStringLiteral("Meter #1"), 1, 12, true, 900),
                    Cloud(QStringLiteral("Meter #3"), 3, 0, true, 120)};
        // Same numbers as two of the offered meters but other names, so the match must go by
        // number. Meters 4 and 1 drop out, leaving 2, 3 and 5.
        mConfigured->Meters = {Cloud(QStringLiteral("Old"), 4, 12, false, 60), Cloud(QStringLiteral("Old"), 1, 12, false, 60)};
    }
    void TearDown() override
    {
        // The lookup is global and would otherwise stay in place for later tests.
        readings::InstallMeterLookup(nullptr);
        lumo::test::Dialogs().VerifyAllUsed();
    }
    static QStringList Names(const QList<std::shared_ptr<meters::Meter>>& meters)
    {
        QStringList names;
        for (const auto& meter : meters)
            names << meter->Name();
        return names;
    }

    lumo::test::TestApplication mApp;
    std::shared_ptr<lumo::test::MetersByNumber> mConfigured = std::make_shared<lumo::test::MetersByNumber>();
    QList<std::shared_ptr<meters::NimboMeter>> mOffered;
    QWidget mParent;
};

TEST_F(WindowBulkMetersTest, OffersOnlyNewMetersSortedByName)
{
    WindowBulkMeters window;
    // Setup takes a list of the base type, and a QList of derived pointers does not convert to it,
    // so the list is rebuilt element by element.
    QList<std::shared_ptr<meters::Meter>> offered(mOffered.begin(), mOffered.end());
    ASSERT_TRUE(window.Setup(offered));
    auto& list = window.MeterList();
    ASSERT_EQ(list.RowCount(), 3);
    // The first column holds the tick box and has no text. Model 12 reads as V.4 and model 13 as
    // V.5; Meter #3 has model 0, which reads as V.5 too.
    const QStringList expected[] = {{QString(), QStringLiteral("Meter #2"), QStringLiteral("V.4"), QStringLiteral("Nimbo V2"), QStringLiteral("900")},
                                    {QString(), QStringLiteral("Meter #3"), QStringLiteral("V.5"), QStringLiteral("Nimbo V3"), QStringLiteral("120")},
                                    {QString(), QStringLiteral("Meter #5"), QStringLiteral("V.5"), QStringLiteral("Nimbo V3"), QStringLiteral("3600")}};
    for (int row = 0; row < 3; ++row) {
        QStringList cells;
        for (int column = 0; column < 5; ++column)
            cells << list.Cell(row, column);
        EXPECT_EQ(cells, expected[row]);
        EXPECT_FALSE(list.CellCheck(row, 0));
    }
    // With nothing ticked there is nothing to add, so the button starts disabled.
    EXPECT_FALSE(window.ActionButton()->isEnabled());
    EXPECT_EQ(list.HeadingText(), QStringLiteral(" \tMeter Name\tVersion\tNimbo Type\tInterval (sec)"));

    // A v.3 model and a meter of another kind.
    auto v3 = Cloud(QStringLiteral("x"), 9, 11, false, 1);
    EXPECT_EQ(WindowBulkMeters::VersionText(*v3), QStringLiteral("V.3"));
    // Any kind of meter may be passed in; one that is not a Nimbo meter gets question marks
    // instead of a name.
    auto local = meters::LocalMeterV2::Create(QStringLiteral("Serial"), 10, 12, QStringLiteral("/dev/null"), 60);
    EXPECT_EQ(WindowBulkMeters::KindText(*local), QStringLiteral("???"));
}

TEST_F(WindowBulkMetersTest, TickedMetersComeBackInListOrder)
{
    lumo::test::Dialogs().ExpectSheet(QStringLiteral("Add Multiple Nimbo Meters"), [](QObject* dialog) {
        auto* window = qobject_cast<WindowBulkMeters*>(dialog);
        ASSERT_NE(window, nullptr);
        auto& list = window->MeterList();
        // A user ticks a box: OK follows the ticks.
        list.Model().setData(list.Model().index(2, 0), Qt::Checked, Qt::CheckStateRole);
        EXPECT_TRUE(window->ActionButton()->isEnabled());
        list.Model().setData(list.Model().index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
        EXPECT_FALSE(window->ActionButton()->isEnabled());
        window->AllButton()->click();
        EXPECT_TRUE(window->ActionButton()->isEnabled());
        // Also clears what All ticked, so that the two ticks below are the only ones left.
        window->NoneButton()->click();
        EXPECT_FALSE(window->ActionButton()->isEnabled());
        // The last row is ticked before the first, yet the result must list Meter #2 before Meter
        // #5: the order of the list counts, not that of the ticks.
        list.Model().setData(list.Model().index(2, 0), Qt::Checked, Qt::CheckStateRole);
        list.Model().setData(list.Model().index(0, 0), Qt::Checked, Qt::CheckStateRole);
        window->ActionButton()->click();
    });
    const auto chosen = WindowBulkMeters::ShowNimboMeters(&mParent, mOffered);
    EXPECT_EQ(Names(chosen), (QStringList{QStringLiteral("Meter #2"), QStringLiteral("Meter #5")}));
    // Compares pointers: the window hands back the object it was given, here the second one
    // offered, and no copy.
    EXPECT_EQ(chosen[0], mOffered[1]) << "the very objects given";
}

TEST_F(WindowBulkMetersTest, CancelOrEscapeReturnsNothing)
{
    lumo::test::Dialogs().ExpectSheet(QStringLiteral("Add Multiple Nimbo Meters"), [](QObject* dialog) {
        auto* window = qobject_cast<WindowBulkMeters*>(dialog);
        // Everything is ticked first, so the empty result comes from cancelling and not from an
        // empty choice.
        window->AllButton()->click();
        window->CancelButton()->click();
    });
    EXPECT_TRUE(WindowBulkMeters::ShowNimboMeters(&mParent, mOffered).isEmpty());

    lumo::test::Dialogs().ExpectSheet(QStringLiteral("Add Multiple Nimbo Meters"), [](QObject* dialog) {
        auto* window = qobject_cast<WindowBulkMeters*>(dialog);
        window->AllButton()->click();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Delivered to the window directly and handled before the call returns, so the test does
        // not depend on keyboard focus.
        QCoreApplication::sendEvent(window, &escape);
    });
    EXPECT_TRUE(WindowBulkMeters::ShowNimboMeters(&mParent, mOffered).isEmpty());
}

TEST_F(WindowBulkMetersTest, NothingToOfferIsToldInstead)
{
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("all meters have already been added"));
    EXPECT_TRUE(WindowBulkMeters::ShowNimboMeters(&mParent, {}).isEmpty());
    // The second way to have nothing to offer: the list holds five meters, but all five are now
    // configured.
    mConfigured->Meters.clear();
    for (const auto& meter : mOffered)
        mConfigured->Meters.push_back(meter);
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("No Meters"));
    EXPECT_TRUE(WindowBulkMeters::ShowNimboMeters(&mParent, mOffered).isEmpty());
}

}  // namespace
}  // namespace lumo::cloud
