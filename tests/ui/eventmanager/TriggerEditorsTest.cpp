// The pieces the triggers page is built from: the relay action sheet, one rule row and the
// scrolling stack of rule rows, with real widgets on the offscreen platform.
#include "ui/eventmanager/ActionRelayOptions.h"
#include "ui/eventmanager/DataTriggerCriteriaEditor.h"
#include "ui/eventmanager/DataTriggerRuleEditor.h"

#include "app/shell/MenuDispatcher.h"
#include "core/notify/NotificationCenter.h"
#include "events/DataTriggerCriteria.h"
#include "events/actions/DataTriggerAction.h"
#include "meters/LocalMeter.h"
#include "meters/NimboMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "support/ChoiceRoads.h"
#include "support/MetersByNumber.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/PopupMenuBase.h"
#include "ztower/LocalMeterZTower.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace lumo;
using events::DataTriggerAction;
using events::DataTriggerCriteria;
using ui::eventmanager::ActionRelayOptions;
using ui::eventmanager::DataTriggerCriteriaEditor;
using ui::eventmanager::DataTriggerRuleEditor;

namespace {

// ---- relay action sheet -------------------------------------------------------------------

// Answers the next relay sheet: checks what it shows, then acts on it as a user.
void AnswerRelaySheet(const QString& shownRelay, const QString& shownStatus, const QString& shownDuration,
                      std::function<void(ActionRelayOptions&)> act)
{
    // The handler runs only when Present opens the sheet, after this function has returned, so the
    // texts and the act are captured by copy. What act itself refers to must live until then.
    test::Dialogs().ExpectSheet(QStringLiteral("Relay Options"), [=](QObject* object) {
        auto& sheet = *qobject_cast<ActionRelayOptions*>(object);
        EXPECT_EQ(sheet.RelayMenu->currentText(), shownRelay);
        // Only the On button is read here; an unchecked On counts as Off. That the two buttons
        // exclude each other is checked in TheStatusIsChosenByEveryRoad.
        EXPECT_EQ(sheet.OnRadio->isChecked() ? QStringLiteral("On") : QStringLiteral("Off"), shownStatus);
        EXPECT_EQ(sheet.DurationField->Text(), shownDuration);
        act(sheet);
    });
}

// Each case runs the sheet twice on one action: the first sheet is confirmed and must store, the
// second is cancelled and must not. The second also proves the stored values find their way back
// into the controls.
TEST(ActionRelayOptionsTest, ShowsTheStoredRelayAndStoresWhatOKConfirms)
{
    test::TestApplication app;
    struct Case {
        const char* typed;
        double stored;
        const char* shownNextTime;
    };
    // A fraction comes back with two decimals, 2.5 as "2.50", while whole numbers get no point.
    // 12000 is cut to the upper limit 9999, and text that is no number counts as 0, the same as a
    // typed 0.
    const Case cases[] = {{"30", 30, "30"}, {"2.5", 2.5, "2.50"}, {"12000", 9999, "9999"}, {"soon", 0, "0"}, {"0", 0, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // An action with none of the relay fields opens on relay 1, off, no duration, although the
        // sheet's own radio group starts on "On"; OK turns an e-mail action into a relay action.
        DataTriggerAction action(7);
        ASSERT_EQ(action.Type, DataTriggerAction::Email);
        AnswerRelaySheet(QStringLiteral("Relay 1"), QStringLiteral("Off"), QStringLiteral("0"), [&](ActionRelayOptions& sheet) {
            // The index counts from 0, so 1 is the second row, Relay 2. Relay, status and duration
            // all move away from what the sheet opened with, so a value that was not stored would
            // show.
            sheet.RelayMenu->SetListIndex(1);
            sheet.OnRadio->click();
            sheet.DurationField->SetText(QString::fromLatin1(c.typed));
            sheet.ActionButton->click();
        });
        EXPECT_TRUE(ActionRelayOptions::Present(nullptr, action));
        EXPECT_EQ(action.Type, DataTriggerAction::Relay);
        EXPECT_EQ(action.RelayNumber(), DataTriggerAction::Relay2);
        EXPECT_TRUE(action.RelayOn());
        EXPECT_DOUBLE_EQ(action.RelayPeriod(), c.stored);

        // Cancel shows the stored values and changes nothing.
        AnswerRelaySheet(QStringLiteral("Relay 2"), QStringLiteral("On"), QString::fromLatin1(c.shownNextTime),
                         [](ActionRelayOptions& sheet) {
                             // Both edits differ from what is stored: the relay is On, and 5 is
                             // none of the durations in the table. A sheet that wrote to the
                             // action before OK would be caught by the checks below.
                             sheet.OffRadio->click();
                             sheet.DurationField->SetText(QStringLiteral("5"));
                             sheet.CancelButton->click();
                         });
        EXPECT_FALSE(ActionRelayOptions::Present(nullptr, action));
        EXPECT_TRUE(action.RelayOn());
        EXPECT_DOUBLE_EQ(action.RelayPeriod(), c.stored);
        test::Dialogs().VerifyAllUsed();
    }
}

// The relay's status is chosen by every road a user has (a click, Space, an arrow key, a screen
// reader's "Toggle"), and OK stores the choice.
TEST(ActionRelayOptionsTest, TheStatusIsChosenByEveryRoad)
{
    test::TestApplication app;
    DataTriggerAction action(7);
    action.Type = DataTriggerAction::Relay;
    // The action is carried through both loops, and each pass needs to start from the opposite
    // status. On suits the first pass, to Off; the second goes back to On, which is where the next
    // road has to start.
    action.SetRelayOn(true);
    for (const test::Road road : test::kEveryRoad) {
        for (const bool on : {false, true}) {
            SCOPED_TRACE(std::string(test::RoadName(road)) + (on ? " to On" : " to Off"));
            AnswerRelaySheet(QStringLiteral("Relay 1"), on ? QStringLiteral("Off") : QStringLiteral("On"),
                             QStringLiteral("0"), [&](ActionRelayOptions& sheet) {
                                 // Off stands right of On.
                                 test::ChooseBy(road, on ? sheet.OnRadio : sheet.OffRadio,
                                                on ? sheet.OffRadio : sheet.OnRadio,
                                                on ? Qt::Key_Left : Qt::Key_Right);
                                 // Exactly one button may be checked. A road that checked the new
                                 // one without clearing the other would otherwise go unnoticed,
                                 // since the handler above looks at On alone.
                                 EXPECT_NE(sheet.OnRadio->isChecked(), sheet.OffRadio->isChecked());
                                 sheet.ActionButton->click();
                             });
            EXPECT_TRUE(ActionRelayOptions::Present(nullptr, action));
            EXPECT_EQ(action.RelayOn(), on);
            test::Dialogs().VerifyAllUsed();
        }
    }
}

// The refusal is tried inside one open sheet: -5 brings the message and leaves the sheet up, then
// 20 is accepted by the same sheet. Present therefore returns true just once, with the corrected
// value.
TEST(ActionRelayOptionsTest, ANegativeDurationIsRefusedAndTheSheetStaysOpen)
{
    test::TestApplication app;
    DataTriggerAction action(7);
    action.Type = DataTriggerAction::Relay;
    action.SetRelayPeriod(15);
    test::Dialogs().ExpectSheet(QStringLiteral("Relay Options"), [](QObject* object) {
        auto& sheet = *qobject_cast<ActionRelayOptions*>(object);
        // Announced before the click, because the message comes up while the click is still being
        // handled.
        test::Dialogs().ExpectMessage(QStringLiteral("can't be negative"));
        sheet.DurationField->SetText(QStringLiteral("-5"));
        sheet.ActionButton->click();
        EXPECT_TRUE(sheet.isVisible());
        // Visible alone would not be enough: the result must not have been set to Accepted by the
        // refused OK either.
        EXPECT_NE(sheet.result(), QDialog::Accepted);
        sheet.DurationField->SetText(QStringLiteral("20"));
        // This click has to succeed, as nothing else in the handler closes the sheet that Present
        // is waiting for.
        sheet.ActionButton->click();
    });
    EXPECT_TRUE(ActionRelayOptions::Present(nullptr, action));
    EXPECT_DOUBLE_EQ(action.RelayPeriod(), 20);
    // The relay number and the status were never set on this action, so the sentence also shows
    // their defaults, Relay 1 and Off, surviving an OK that changed the duration alone.
    EXPECT_EQ(action.Description(), QStringLiteral("Set Relay 1 to Off for 20 seconds"));
    test::Dialogs().VerifyAllUsed();
}

// ---- rule rows ----------------------------------------------------------------------------

class RuleRowTest : public testing::Test {
protected:
    // Tests pick a kind of meter by its number: 11 is a local meter, 22 a cloud meter and 33 a
    // tower. The key menu of a row depends on that kind.
    void SetUp() override
    {
        ztower::InstallZTowerServices();
        Meters->Meters.push_back(meters::LocalMeterV3::Create(QStringLiteral("Travex"), 11, readings::MeterData::ModelV4,
                                                              QStringLiteral("/dev/null"), 60));
        Meters->Meters.push_back(meters::NimboMeterV3::Create(QStringLiteral("Cloud"), 22, readings::MeterData::ModelV4,
                                                              QStringLiteral("key"), 60, 1, QString()));
        // The settings text begins with a key, "Analog Input 1", and the name the user gave it,
        // "Tank level". KeyMenusFollowTheKindOfMeter relies on both: the name is what the menu
        // shows, the key is what a rule stores.
        Meters->Meters.push_back(ztower::LocalMeterZTower::Create(
            QStringLiteral("Tower"), 33, readings::MeterData::ModelZTower, QStringLiteral("/dev/null"), 8,
            QStringLiteral("Analog Input 1$$Tank level$$1$$0$$Vdd$$0"), 60));
        readings::InstallMeterLookup(Meters);
    }
    // The lookup is shared by the whole process, so it is emptied before the next test builds its
    // own meters.
    void TearDown() override { readings::InstallMeterLookup(nullptr); }

    // A row for the rule, open in a parent, its keys set up for the meter.
    DataTriggerCriteriaEditor* OpenRow(qint64 meter, const DataTriggerCriteria& rule)
    {
        // Create hands back a bare pointer; setParent below makes Host the owner, which deletes
        // the row at the end of the test. Several rows may be open in Host at once.
        DataTriggerCriteriaEditor* row = DataTriggerCriteriaEditor::Create(Meters->ReturnMeterByMeterNumber(meter), rule);
        row->setParent(&Host);
        // Connected before the row is shown, so the signals sent while it opens are counted too. A
        // second OpenRow replaces the spy, which then follows the newest row only.
        Spy = std::make_unique<QSignalSpy>(row, &DataTriggerCriteriaEditor::Modified);
        Host.show();
        row->show();
        // The keys need not be there as soon as the row is shown, so the wait comes before a test
        // reads or picks one. EXPECT is used because ASSERT cannot leave a function that returns a
        // value.
        EXPECT_TRUE(test::WaitUntil([row] { return row->KeyMenu->RowCount() > 0; }));
        return row;
    }
    static QStringList Rows(const QComboBox& menu)
    {
        // These are the texts a user sees; the tags behind them can differ, as with the tower's
        // named input.
        QStringList rows;
        for (int i = 0; i < menu.count(); ++i)
            rows << menu.itemText(i);
        return rows;
    }
    static void Pick(ui::controls::PopupMenuBase& menu, const QString& tag)
    {
        // The search goes by tag, since a row's text may be the user's own name for the key. A tag
        // the menu does not have leaves the selection as it was, and the checks after the call
        // then fail.
        for (int i = 0; i < menu.RowCount(); ++i)
            if (menu.RowTag(i).toString() == tag)
                menu.SetListIndex(i);
    }

    // The order of the members matters: a QWidget needs the application to exist, so App is built
    // before Host and destroyed after it. Spy comes last and is gone before Host deletes the rows.
    test::TestApplication App;
    std::shared_ptr<test::MetersByNumber> Meters = std::make_shared<test::MetersByNumber>();
    QWidget Host;
    std::unique_ptr<QSignalSpy> Spy;
};

TEST_F(RuleRowTest, ANewRuleOpensOnEqualsWithZeroAndNoKey)
{
    DataTriggerCriteriaEditor* row = OpenRow(11, DataTriggerCriteria());
    // Without a key the row offers five operators. Choosing a key changes the list: one remains
    // for the tower's analog input and seven are offered for Total Kilowatt Hour.
    EXPECT_EQ(Rows(*row->OperatorMenu),
              QStringList({"Equals", "Less Than", "Greater Than", "Less Than or Equal To", "Greater Than or Equal To"}));
    EXPECT_EQ(row->OperatorMenu->currentText(), QStringLiteral("Equals"));
    EXPECT_EQ(row->ValueField->Text(), QStringLiteral("0"));
    // -1 means that no row is selected; the menu itself is filled, as OpenRow has waited for that.
    EXPECT_EQ(row->KeyMenu->ListIndex(), -1);
    // isHidden asks whether the control itself was hidden, whatever its parents' state, so it
    // tells the row's own choice between value menu and value field.
    EXPECT_TRUE(row->ValueMenu->isHidden());
    EXPECT_EQ(Spy->count(), 2);  // opening stores the operator and then the value again
}

TEST_F(RuleRowTest, OpeningRoundsTheValueToWhatItsFieldShows)
{
    DataTriggerCriteria rule;
    rule.Key = QStringLiteral("Voltage 1");
    rule.Operator = DataTriggerCriteria::IsGreaterThan;
    // 1.005 has no exact binary form and lies slightly below its decimal text, so it may round
    // either way. For this reason the stored value is compared with the field's own text below,
    // not with a fixed number.
    rule.Value = 1.005;
    DataTriggerCriteriaEditor* row = OpenRow(11, rule);
    EXPECT_EQ(row->KeyMenu->ReturnSelectedRowTagValue().toString(), QStringLiteral("Voltage 1"));
    EXPECT_EQ(row->OperatorMenu->currentText(), QStringLiteral("Greater Than"));
    EXPECT_DOUBLE_EQ(row->GetCriteria()->Value, row->ValueField->Text().toDouble());
    EXPECT_EQ(DataTriggerCriteriaEditor::ValueText(-0.75), QStringLiteral("-0.75"));
    // A whole number is written without a point or zeros, unlike the fraction above, and the sign
    // is kept in both.
    EXPECT_EQ(DataTriggerCriteriaEditor::ValueText(230), QStringLiteral("230"));
    EXPECT_EQ(DataTriggerCriteriaEditor::ValueText(-3), QStringLiteral("-3"));
}

TEST_F(RuleRowTest, KeyMenusFollowTheKindOfMeter)
{
    // The local meter leaves out its identity and date keys, yet keeps the day of the week. The
    // list of missing names is checked one by one so that a failure tells which name slipped in.
    const QStringList travex = Rows(*OpenRow(11, DataTriggerCriteria())->KeyMenu);
    for (const char* missing : {"Meter Name", "Meter Number", "Meter Date", "Computer Date", "Address",
                                "Forward Kilowatt Hour", "Pulse 1 Resettable Count"})
        EXPECT_FALSE(travex.contains(QString::fromLatin1(missing))) << missing;
    EXPECT_TRUE(travex.contains(QStringLiteral("Total Kilowatt Hour")));
    EXPECT_TRUE(travex.contains(QStringLiteral("Meter Day of Week")));

    EXPECT_FALSE(Rows(*OpenRow(22, DataTriggerCriteria())->KeyMenu).contains(QStringLiteral("Meter Day of Week")));

    DataTriggerCriteriaEditor* tower = OpenRow(33, DataTriggerCriteria());
    const QStringList towerRows = Rows(*tower->KeyMenu);
    EXPECT_TRUE(towerRows.contains(QStringLiteral("Tank level")));  // the user's pin name as text
    EXPECT_FALSE(towerRows.contains(QStringLiteral("Analog Input 1")));
    // The local meter's menu above must not have this key, so the set of keys left out belongs to
    // the kind of meter and is not one fixed list.
    EXPECT_TRUE(towerRows.contains(QStringLiteral("Meter Number")));
    Pick(*tower->KeyMenu, QStringLiteral("Analog Input 1"));  // ... and the plain key as tag
    EXPECT_EQ(tower->GetCriteria()->Key, QStringLiteral("Analog Input 1"));
    // The operators follow the key just picked: the row opened without one and was then given this
    // input, for which equality is the sole choice.
    EXPECT_EQ(Rows(*tower->OperatorMenu), QStringList({"Equals"}));
}

TEST_F(RuleRowTest, KeysWithNamedValuesShowAValueMenu)
{
    DataTriggerCriteria rule;
    // Greater Than with 1 is chosen on purpose: once Output 1 is picked, the operator has to give
    // way to Is, while the 1 has to survive and select "is On".
    rule.Operator = DataTriggerCriteria::IsGreaterThan;
    rule.Value = 1;
    DataTriggerCriteriaEditor* row = OpenRow(11, rule);
    Pick(*row->KeyMenu, QStringLiteral("Output 1"));
    EXPECT_FALSE(row->ValueMenu->isHidden());
    EXPECT_TRUE(row->OperatorMenu->isHidden());
    EXPECT_TRUE(row->ValueField->isHidden());
    EXPECT_EQ(row->ValueMenu->currentText(), QStringLiteral("is On"));  // stored 1 selected at once
    EXPECT_EQ(row->GetCriteria()->Operator, DataTriggerCriteria::Is);  // the only operator allowed
    // The menu's choice reaches the rule as a number: "is Off" is stored as 0, just as the stored
    // 1 was shown as "is On".
    row->ValueMenu->SetListIndex(row->ValueMenu->findText(QStringLiteral("is Off")));
    EXPECT_DOUBLE_EQ(row->GetCriteria()->Value, 0);

    DataTriggerCriteriaEditor* travex = OpenRow(11, DataTriggerCriteria());
    Pick(*travex->KeyMenu, QStringLiteral("Max Demand Period"));
    EXPECT_EQ(Rows(*travex->ValueMenu), QStringList({"is 15 Minutes", "is 30 Minutes", "is 60 Minutes"}));
    // The tag of "is 60 Minutes" is 4, neither its index 2 nor its 60 minutes, so a value must be
    // taken from the tag and not worked out from the position or the text.
    EXPECT_EQ(travex->ValueMenu->RowTag(2).toLongLong(), 4);
    // Going back to a key with plain numbers must undo the switch: the value field returns and the
    // operators are filled again for the new key.
    Pick(*travex->KeyMenu, QStringLiteral("Total Kilowatt Hour"));
    EXPECT_EQ(travex->OperatorMenu->count(), 7);
    EXPECT_FALSE(travex->ValueField->isHidden());
}

// A rule's value typed with the locale's decimal separator is the number typed: "200,5" in German
// is 200.5, held as "200.5"; a comma that is no decimal separator is refused with a tip.
TEST_F(RuleRowTest, ADecimalSeparatorTypedIntoTheValueKeepsTheNumberTyped)
{
    // A default-built QLocale is the current default, kept here because setDefault changes it for
    // the whole process. The loop uses EXPECT only, so a failed case still reaches the line that
    // puts it back.
    const QLocale previous;
    const struct {
        QLocale locale;
        const char* typed;
        const char* shown;
        bool tip;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "200,5", "200.5", false},
        {QLocale(QLocale::German, QLocale::Germany), "200.5", "200.5", false},
        {QLocale::c(), "200.5", "200.5", false},
        {QLocale::c(), "200,", "200", true},
    };
    DataTriggerCriteriaEditor* row = OpenRow(11, DataTriggerCriteria());
    row->ValueField->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.typed);
        QLocale::setDefault(c.locale);
        // A tip left by an earlier case would still count as visible, so it is taken down before
        // typing begins.
        QToolTip::hideText();
        row->ValueField->SetText(QString());
        // The keys arrive one at a time, so the separator is judged the moment it is typed. In
        // German "200,5" the comma turns into a point and the 5 follows it; in the C locale the
        // comma of "200," is dropped and "200" stays.
        QTest::keyClicks(row->ValueField, QLatin1String(c.typed));
        EXPECT_EQ(row->ValueField->Text(), QLatin1String(c.shown));
        EXPECT_DOUBLE_EQ(row->GetCriteria()->Value, QString::fromLatin1(c.shown).toDouble());
        EXPECT_EQ(QToolTip::isVisible(), c.tip);
        if (c.tip) {
            EXPECT_EQ(QToolTip::text(), QStringLiteral("The decimal point is \".\" here."));
        }
    }
    QToolTip::hideText();
    QLocale::setDefault(previous);
}

// The field judges the text as it would read after the key, not the key alone: the same "-" can be
// fine at the front and wrong elsewhere. The rule's value must follow each accepted change at
// once.
TEST_F(RuleRowTest, TheValueFieldTakesOnlyKeysThatKeepANumber)
{
    DataTriggerCriteriaEditor* row = OpenRow(11, DataTriggerCriteria());
    row->ValueField->setFocus();
    row->ValueField->SetText(QStringLiteral("12"));
    row->ValueField->setCursorPosition(2);
    QTest::keyClicks(row->ValueField, QStringLiteral("a"));
    EXPECT_EQ(row->ValueField->Text(), QStringLiteral("12"));
    QTest::keyClicks(row->ValueField, QStringLiteral("5"));
    EXPECT_EQ(row->ValueField->Text(), QStringLiteral("125"));
    EXPECT_DOUBLE_EQ(row->GetCriteria()->Value, 125);
    QTest::keyClick(row->ValueField, Qt::Key_Backspace);
    EXPECT_EQ(row->ValueField->Text(), QStringLiteral("12"));
    EXPECT_TRUE(row->ValueKeyAccepted(QStringLiteral("12"), 2, QString(), Qt::Key_Left));
    // Put at position 1 of "12" the minus would give "1-2", which is no number. The line before
    // passes an empty text with an arrow key, which changes nothing and so must get through.
    EXPECT_FALSE(row->ValueKeyAccepted(QStringLiteral("12"), 1, QStringLiteral("-"), 0));

    // Select all works as in any field, and what is typed replaces the selection.
    row->ValueField->SetText(QStringLiteral("0"));
    row->ValueField->setCursorPosition(1);
    QTest::keyClick(row->ValueField, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(row->ValueField->selectedText(), QStringLiteral("0"));
    // The first 2 replaces the selected 0 and the zeros are added behind it. Were the selection
    // ignored, the field would end up with the old 0 still in it.
    QTest::keyClicks(row->ValueField, QStringLiteral("200"));
    EXPECT_EQ(row->ValueField->Text(), QStringLiteral("200"));
    EXPECT_DOUBLE_EQ(row->GetCriteria()->Value, 200);
    row->ValueField->setSelection(0, 3);
    QTest::keyClicks(row->ValueField, QStringLiteral("-"));
    EXPECT_EQ(row->ValueField->Text(), QStringLiteral("200")) << "a lone minus is no number";
    // This selects the two zeros of "200", so the 5 takes their place and leaves "25".
    row->ValueField->setSelection(1, 2);
    QTest::keyClicks(row->ValueField, QStringLiteral("5"));
    EXPECT_EQ(row->ValueField->Text(), QStringLiteral("25"));

    // A selection made from the right leaves the cursor at its start: the character is still
    // judged with the selection gone, not put in front of it.
    const struct {
        const char* text;
        int shiftLefts; // -1: Shift+Home
        const char* typed;
        const char* shown;
    } selected[] = {
        {"12", -1, "-", "12"}, // a lone minus, not "-12"
        {"12", -1, "7", "7"},
        {"1.5", 2, ".", "1."}, // "1" then the point, not "1..5"
    };
    for (const auto& c : selected) {
        SCOPED_TRACE(c.text + std::string(" ") + c.typed);
        row->ValueField->SetText(QLatin1String(c.text));
        // The selection is made with keys because setSelection with a positive length leaves the
        // cursor at the right end. End, then Shift with Left twice, selects ".5" of "1.5" and
        // leaves the cursor behind the 1.
        QTest::keyClick(row->ValueField, Qt::Key_End);
        if (c.shiftLefts < 0)
            QTest::keyClick(row->ValueField, Qt::Key_Home, Qt::ShiftModifier);
        for (int i = 0; i < c.shiftLefts; ++i)
            QTest::keyClick(row->ValueField, Qt::Key_Left, Qt::ShiftModifier);
        ASSERT_TRUE(row->ValueField->hasSelectedText());
        QTest::keyClicks(row->ValueField, QLatin1String(c.typed));
        EXPECT_EQ(row->ValueField->Text(), QLatin1String(c.shown));
        EXPECT_DOUBLE_EQ(row->GetCriteria()->Value, QString::fromLatin1(c.shown).toDouble());
    }
}

// Chooses Paste in the value field's own context menu.
void PasteFromTheFieldsMenu(QLineEdit& field)
{
    // Queued before the menu is asked for, because a menu that waits for its choice keeps
    // sendEvent below from returning. The timer then fires inside the menu's own event loop, with
    // the menu as the active popup.
    QTimer::singleShot(0, &field, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions()) {
            // The text is searched, not compared, since a menu entry may also carry a mnemonic
            // mark and its shortcut.
            if (action->text().contains(QLatin1String("Paste")))
                action->trigger();
        }
        // Triggering an action from code does not close its menu, and a waiting menu would hold up
        // the test.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), field.mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(&field, &event);
    // A menu that does not wait for its choice (a plain field's) is chosen from here.
    EXPECT_TRUE(test::WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
}

TEST_F(RuleRowTest, APasteIsTakenOnlyWhenTheFieldThenReadsAsANumber)
{
    DataTriggerCriteriaEditor* row = OpenRow(11, DataTriggerCriteria());
    // A paste is taken whole or not at all: "4 apples" does not become 4. The result is what
    // counts, so "1e3" behind "12" gives "121e3", which reads as 121000, while "-" over the 2
    // would give "1-" and is refused.
    const struct {
        const char* text;
        int selectionStart, selectionLength; // no selection: the cursor at the end
        const char* clip;
        const char* shown;
    } cases[] = {
        {"12", 0, 0, "abc", "12"},    {"12", 0, 0, "5", "125"}, {"12", 0, 0, "1e3", "121e3"},
        {"12", 0, 2, "-3.5", "-3.5"}, {"12", 1, 1, "-", "12"},  {"12", 0, 2, "4 apples", "12"},
    };
    // The same cases go through each way of pasting, so none of them can get round the check that
    // typed keys pass.
    const struct {
        const char* name;
        std::function<void(QLineEdit&)> paste;
    } ways[] = {
        {"Ctrl+V", [](QLineEdit& field) { QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert",
         [](QLineEdit& field) { QTest::keyClick(&field, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the field's menu", PasteFromTheFieldsMenu},
        {"Edit > Paste",
         [](QLineEdit&) {
             EXPECT_TRUE(app::MenuDispatcher::Instance().Choose(QStringLiteral("EditPaste")));
         }},
    };
    for (const auto& way : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << way.name << ": \"" << c.clip << "\" into " << c.text);
            // The field has the focus in the active window, as when the user works in it.
            Host.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&Host, lumo::test::kHangGuardMs));
            row->ValueField->setFocus();
            // The menu command is not told which field to paste into, so the field must really
            // hold the focus, and in an active window, before each paste.
            ASSERT_EQ(QApplication::focusWidget(), row->ValueField);
            row->ValueField->SetText(QLatin1String(c.text));
            if (c.selectionLength > 0)
                row->ValueField->setSelection(c.selectionStart, c.selectionLength);
            else
                row->ValueField->setCursorPosition(int(row->ValueField->Text().size()));
            QApplication::clipboard()->setText(QLatin1String(c.clip));
            way.paste(*row->ValueField);
            EXPECT_EQ(row->ValueField->Text(), QLatin1String(c.shown));
            EXPECT_DOUBLE_EQ(row->GetCriteria()->Value, QString::fromLatin1(c.shown).toDouble());
        }
    }
}

TEST_F(RuleRowTest, AMeterChangeRefillsTheKeysAndKeepsTheRule)
{
    DataTriggerCriteria rule;
    rule.Key = QStringLiteral("Meter Day of Week");
    rule.Value = 3;
    DataTriggerCriteriaEditor* row = OpenRow(11, rule);
    EXPECT_EQ(row->KeyMenu->ReturnSelectedRowTagValue().toString(), rule.Key);
    // The number is sent as a qint64, the type the meter numbers have here. The checks follow
    // without a wait, so the row has to deal with the notice before Post returns.
    core::NotificationCenterSingleton::NotificationManager().Post(QStringLiteral("TriggerMeterChange"), {qint64(22)});
    EXPECT_EQ(row->KeyMenu->ListIndex(), -1);  // the cloud meter has no day of week
    // The rule outlives the lost selection: the key is still "Meter Day of Week" although the menu
    // shows none. Each call returns an object of its own, so a caller cannot change the row's rule
    // through it.
    const auto first = row->GetCriteria();
    const auto second = row->GetCriteria();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Key, rule.Key);
    EXPECT_DOUBLE_EQ(second->Value, 3);

    QSignalSpy removed(row, &DataTriggerCriteriaEditor::RemovePressed);
    // The row reports the press by signal; taking the row out is left to the rule stack, as the
    // next test shows.
    row->RemoveButton->click();
    EXPECT_EQ(removed.count(), 1);
}

// ---- the rule stack -----------------------------------------------------------------------

std::vector<std::shared_ptr<DataTriggerCriteria>> Rules(int count)
{
    std::vector<std::shared_ptr<DataTriggerCriteria>> rules;
    for (int i = 0; i < count; ++i) {
        auto rule = std::make_shared<DataTriggerCriteria>();
        // Keys run from "Voltage 1" and values from 100, each different, so a test can tell which
        // rules are left after a removal.
        rule->Key = QStringLiteral("Voltage %1").arg(i + 1);
        rule->Value = 100 + i;
        rules.push_back(rule);
    }
    return rules;
}

TEST_F(RuleRowTest, TheRuleStackScrollsOnlyWhenItsRowsDoNotFit)
{
    DataTriggerRuleEditor editor;
    editor.GetMeter.Set([this] { return Meters->ReturnMeterByMeterNumber(11); });
    editor.resize(608, 89);
    editor.show();
    QSignalSpy modified(&editor, &DataTriggerRuleEditor::Modified);

    editor.Setup({});
    // An empty list is 12 high, 6 above and 6 below, and each row adds 34. Two rows make 80 and
    // fit into the editor's 89; three make 114 and do not.
    EXPECT_EQ(editor.ContentHeight(), 12);
    EXPECT_TRUE(editor.ScrollBar1->isHidden());
    EXPECT_EQ(modified.count(), 0);

    editor.Setup(Rules(2));
    EXPECT_EQ(modified.count(), 6);  // per row: its operator and value stored as it opens, then the row added
    EXPECT_EQ(editor.ContentHeight(), 80);
    EXPECT_TRUE(editor.ScrollBar1->isHidden());

    // Setup replaces the rows it finds: three rules after two give 114, where five rows would give
    // 182.
    editor.Setup(Rules(3));
    EXPECT_EQ(editor.ContentHeight(), 114);
    EXPECT_FALSE(editor.ScrollBar1->isHidden());
    // The bar covers what does not fit: 114 less the visible 89 is 25. Unscrolled, the third row
    // stands at 6 + 2 * 34 = 74.
    EXPECT_EQ(editor.ScrollBar1->maximum(), 25);
    EXPECT_EQ(editor.Rows[2]->y(), 74);
    // Rows give up 15 more pixels while the bar shows: 27 in place of the 12 that are left out
    // without it.
    EXPECT_EQ(editor.Rows[0]->width(), 608 - 27);
    editor.ScrollBar1->setValue(25);
    // Rows are moved by the bar's value: 6 - 25 = -19 for the first and 74 - 25 = 49 for the
    // third. The added row below then stands at 49 + 34 = 83, and adding it does not scroll the
    // list.
    EXPECT_EQ(editor.Rows[0]->y(), -19);
    EXPECT_EQ(editor.Rows[2]->y(), 49);
    // A new row goes straight below the last one at its scrolled place.
    editor.AddRow();
    EXPECT_EQ(editor.Rows[3]->y(), 83);
    EXPECT_EQ(editor.ScrollBar1->value(), 25);

    // Removing rows until all fit hides the bar, resets the offset and widens the rows.
    editor.Rows[3]->RemoveButton->click();
    // The fourth and the first row go, which leaves two with a height of 80. The offset must
    // return to 0 as well, or the rows would stay shifted with no bar to bring them back.
    editor.Rows[0]->RemoveButton->click();
    EXPECT_TRUE(editor.ScrollBar1->isHidden());
    EXPECT_EQ(editor.ScrollBar1->value(), 0);
    EXPECT_EQ(editor.Rows[0]->width(), 608 - 12);
    EXPECT_EQ(editor.Rows[0]->y(), 6);
    const auto rules = editor.GetCriteria();
    ASSERT_EQ(rules.size(), 2U);
    EXPECT_EQ(rules[0]->Key, QStringLiteral("Voltage 2"));
    rules[0]->Key = QStringLiteral("changed");  // copies: the row keeps its own
    EXPECT_EQ(editor.GetCriteria()[0]->Key, QStringLiteral("Voltage 2"));
    // The last row goes first, so that index 0 still names the other one.
    editor.Rows[1]->RemoveButton->click();
    editor.Rows[0]->RemoveButton->click();
    EXPECT_TRUE(editor.GetCriteria().empty());
}

// Tab into a row below the visible part scrolls the list until the focused control shows, and
// Shift+Tab back up does the same; a wheel notch moves the list by lines, not by a pixel.
TEST_F(RuleRowTest, TabAndTheWheelBringRowsIntoView)
{
    QWidget window;
    window.resize(620, 120);
    // The button gives the focus a starting place outside the editor, so the first Tab has to
    // enter the list from above.
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    before->setGeometry(0, 0, 80, 20);
    auto* editor = new DataTriggerRuleEditor(&window);
    editor->GetMeter.Set([this] { return Meters->ReturnMeterByMeterNumber(11); });
    editor->setGeometry(0, 25, 608, 89);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lumo::test::kHangGuardMs));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    // Six rows need 12 + 6 * 34 = 216 pixels and the editor has 89, so the last rows can only be
    // seen by scrolling.
    editor->Setup(Rules(6));
    ASSERT_FALSE(editor->ScrollBar1->isHidden());

    // Shows `widget`'s whole height inside the editor.
    auto shown = [editor](QWidget* widget) {
        // The position is taken in the editor's coordinates, so a control scrolled off the top has
        // a negative value and one below the visible part ends past the editor's height.
        const int top = widget->mapTo(editor, QPoint(0, 0)).y();
        return top >= 0 && top + widget->height() <= editor->height();
    };
    before->setFocus();
    int steps = 0;
    // The number of controls in a row is not assumed: Tab is pressed until the focus is in the
    // last row, and the limit of 60 ends the loop should it never get there.
    for (; steps < 60 && !editor->Rows.last()->isAncestorOf(QApplication::focusWidget()); ++steps) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Focus may rest on a control outside the list, such as the button, which the list has no
        // need to scroll to.
        if (editor->isAncestorOf(focus)) {
            EXPECT_TRUE(shown(focus)) << steps << " " << focus->metaObject()->className() << " at "
                                      << focus->mapTo(editor, QPoint(0, 0)).y() << ", scrolled "
                                      << editor->ScrollBar1->value();
        }
    }
    // The loop may also have ended at its limit, so reaching the last row is checked by itself.
    ASSERT_TRUE(editor->Rows.last()->isAncestorOf(QApplication::focusWidget()));
    EXPECT_GT(editor->ScrollBar1->value(), 0);
    for (int back = 0; back < 60 && !editor->Rows.first()->isAncestorOf(QApplication::focusWidget()); ++back) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QWidget* focus = QApplication::focusWidget();
        if (editor->isAncestorOf(focus)) {
            EXPECT_TRUE(shown(focus)) << back;
        }
    }

    editor->ScrollBar1->setValue(0);
    const QPoint middle = editor->rect().center();
    // An angle of -120 is one notch towards the user in Qt's units. The pixel delta is left empty,
    // as with a plain mouse wheel, so the editor must work from the angle.
    QWheelEvent notch(middle, editor->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor, &notch);
    EXPECT_GE(editor->ScrollBar1->value(), 20);
}

TEST_F(RuleRowTest, RulesWithoutAMeterAreKept)
{
    // A trigger whose meter was removed still shows and keeps its rules.
    DataTriggerRuleEditor editor;
    // GetMeter is not set here, so the rows are built with no meter to take their keys from. Count
    // and keys must still match what was handed in.
    editor.Setup(Rules(2));
    ASSERT_EQ(editor.Count(), 2);
    EXPECT_EQ(editor.GetCriteria()[1]->Key, QStringLiteral("Voltage 2"));
}

}  // namespace
