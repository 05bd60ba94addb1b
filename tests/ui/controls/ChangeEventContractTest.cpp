// The change-event contract of every control the panels drive by events: which of "changed by
// code", "changed by the user" and the control's own change event each action raises.
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"

#include "support/ChoiceRoads.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace lumo::ui::controls {
namespace {

using namespace CrossPlatformControls;

// One action and the signals it must raise: by code, by the user, and the framework's event.
struct Step {
    // Names the step in the failure message, together with the control's name.
    const char* what;
    std::function<void()> act;
    // The three numbers are the signals raised by this step alone, not running totals.
    int byCode;
    int byUser;
    int change;
    // Looks at the control's state once the signals are counted. A step that leaves it out has
    // nothing more to check, so the default is true.
    std::function<bool()> afterwards = [] { return true; };
};

// QSignalSpy is a QObject and can be neither copied nor moved. The pointers let the three spies be
// returned from a function as one value.
struct Spies {
    std::unique_ptr<QSignalSpy> code, user, change;
};

// The control type must have the signals ChangedByCode and ChangedByUser. Its own change event has
// a different name from class to class (TextChange, Action, Change, TextChanged), so the caller
// passes that one in.
template <class Control, class ChangeSignal>
Spies Spy(Control* control, ChangeSignal change)
{
    return {std::make_unique<QSignalSpy>(control, &Control::ChangedByCode),
            std::make_unique<QSignalSpy>(control, &Control::ChangedByUser),
            std::make_unique<QSignalSpy>(control, change)};
}

// The steps run in order on the same control, and a step starts from the state the one before it
// left. Moving or removing a step can therefore change what later ones must raise.
void RunSteps(const char* control, Spies& spies, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        // The counts are taken just before the action and subtracted after it. There is no wait in
        // between, so a signal that came later through the event loop would be missed here and
        // could be counted in the next step.
        const qsizetype code = spies.code->count(), user = spies.user->count(), change = spies.change->count();
        step.act();
        EXPECT_EQ(spies.code->count() - code, step.byCode) << control << ": " << step.what;
        EXPECT_EQ(spies.user->count() - user, step.byUser) << control << ": " << step.what;
        EXPECT_EQ(spies.change->count() - change, step.change) << control << ": " << step.what;
        EXPECT_TRUE(step.afterwards()) << control << ": " << step.what;
    }
}

TEST(ChangeEventContract, EveryControlRaisesExactlyWhatItsTableSays)
{
    // Declared first and so destroyed last. The controls made with new are its children and go
    // with it.
    QWidget window;
    window.resize(400, 300);

    auto* field = new CrossPlatformTextField(&window);
    auto* box = new CrossPlatformCheckBox(QStringLiteral("Enabled"), &window);
    auto* popup = new PopupMenuBase(&window);
    auto* popup2 = new PopupMenuBase2(&window);
    auto* number = new NumberField(&window);
    auto* combo = new ComboBoxBase2(&window);
    auto* area = new CrossPlatformTextArea(&window);
    // Shown before the spies are attached, so the events of opening do not count as changes.
    window.show();

    // A text set by code counts as a change when it differs from the present one: the second "abc"
    // raises nothing. Typing raises one event per letter, so "de" gives 2 and 2.
    Spies fieldSpies = Spy(field, &CrossPlatformTextField::TextChange);
    RunSteps("text field", fieldSpies,
        {{"text set by code", [&] { field->SetText(QStringLiteral("abc")); }, 1, 0, 1},
         {"the same text set again", [&] { field->SetText(QStringLiteral("abc")); }, 0, 0, 0},
         {"typing two letters", [&] { QTest::keyClicks(field, QStringLiteral("de")); }, 0, 2, 2,
          [&] { return field->Text() == QLatin1String("abcde"); }},
         {"emptied by code", [&] { field->SetText(QString()); }, 1, 0, 1}});

    Spies areaSpies = Spy(area, &CrossPlatformTextArea::TextChange);
    RunSteps("text area", areaSpies,
        {{"text set by code", [&] { area->SetText(QStringLiteral("x")); }, 1, 0, 1},
         {"typing", [&] { QTest::keyClick(area, Qt::Key_Y); }, 0, 1, 1}});

    // The states follow from one another: checked by code, cleared by the click, checked by the
    // space bar, cleared by the toggle. The repeated SetValue(true) changes nothing and raises
    // nothing.
    Spies boxSpies = Spy(box, &CrossPlatformCheckBox::Action);
    RunSteps("check box", boxSpies,
        {{"checked by code", [&] { box->SetValue(true); }, 1, 0, 1},
         {"checked again by code", [&] { box->SetValue(true); }, 0, 0, 0},
         {"clicked by the user", [&] { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); },
          0, 1, 1, [&] { return !box->Value(); }},
         {"space bar", [&] { QTest::keyClick(box, Qt::Key_Space); }, 0, 1, 1, [&] { return box->Value(); }},
         {"a screen reader's toggle", [&] { test::ChooseBy(test::Road::Toggle, box); }, 0, 1, 1,
          [&] { return !box->Value(); }}});

    // Adding rows must leave the index at -1. A plain QComboBox selects the first row that is put
    // into an empty list, which would raise a change the panels did not ask for.
    Spies popupSpies = Spy(popup, &PopupMenuBase::Change);
    RunSteps("popup menu", popupSpies,
        {{"first row added", [&] { popup->AddValueWithRowTag(QStringLiteral("One"), 1); }, 0, 0, 0,
          [&] { return popup->ListIndex() == -1; }},
         {"more rows added", [&] {
              popup->AddValueWithRowTag(QStringLiteral("Two"), 2);
              popup->AddValueWithRowTag(QStringLiteral("Three"), 3);
          }, 0, 0, 0, [&] { return popup->ListIndex() == -1; }},
         {"row selected by code", [&] { popup->SetListIndex(1); }, 1, 0, 1},
         {"the same row again", [&] { popup->SetListIndex(1); }, 0, 0, 0},
         {"selected by tag", [&] { popup->SelectValueBasedOnRowTag(3); }, 1, 0, 1,
          [&] { return popup->ListIndex() == 2; }},
         {"a row added while one is selected", [&] { popup->AddValueWithRowTag(QStringLiteral("Four")); }, 0, 0, 0,
          [&] { return popup->ListIndex() == 2; }},
         {"the user moves up with a key", [&] { QTest::keyClick(popup, Qt::Key_Up); }, 0, 1, 1,
          [&] { return popup->ListIndex() == 1; }},
         {"a text no row shows clears the selection", [&] { popup->SelectValue(QStringLiteral("none")); }, 1, 0, 1,
          [&] { return popup->ListIndex() == -1; }},
         {"all rows removed", [&] {
              // The one event of this step comes from selecting row 0. Reload(false) takes the
              // selection away in silence, as the "emptied" step of the second popup shows by
              // itself.
              popup->SetListIndex(0);
              popup->Reload(false);
          }, 1, 0, 1, [&] { return popup->RowCount() == 0 && popup->ListIndex() == -1; }}});

    // The second popup has one more signal, which carries the text of the selected row. After a
    // search for "com2" it brings the row's own spelling, "COM2".
    QSignalSpy selected(popup2, &PopupMenuBase2::SelectionChanged);
    Spies popup2Spies = Spy(popup2, &PopupMenuBase2::Change);
    RunSteps("popup menu 2", popup2Spies,
        {{"rows added", [&] {
              // Neither row becomes the selection, so SelectionChanged has to stay silent as well.
              popup2->AddValueWithRowTag(QStringLiteral("COM1"));
              popup2->AddValueWithRowTag(QStringLiteral("COM2"));
          }, 0, 0, 0, [&] { return popup2->ListIndex() == -1 && selected.isEmpty(); }},
         {"selected by text", [&] { popup2->SelectValue(QStringLiteral("com2")); }, 1, 0, 1,
          [&] { return selected.count() == 1 && selected.last().at(0).toString() == QLatin1String("COM2"); }},
         {"the user moves up", [&] { QTest::keyClick(popup2, Qt::Key_Up); }, 0, 1, 1,
          [&] { return selected.last().at(0).toString() == QLatin1String("COM1"); }},
         {"emptied", [&] { popup2->Reload(false); }, 0, 0, 0}});

    Spies numberSpies = Spy(number, &NumberField::TextChange);
    RunSteps("number field", numberSpies,
        {{"value set by code", [&] { number->SetValue(2.5); }, 1, 0, 1,
          [&] { return number->Text() == QLatin1String("2.5"); }},
         {"a digit typed at the end", [&] {
              // "2.5" has three characters, so position 3 is the end of the text and the 7 becomes
              // a further decimal. The letter after it is refused by the key filter, and a refused
              // key must not look like a change.
              number->setCursorPosition(3);
              QTest::keyClick(number, Qt::Key_7);
          }, 0, 1, 1},
         {"a refused letter", [&] { QTest::keyClick(number, Qt::Key_X); }, 0, 0, 0}});

    Spies comboSpies = Spy(combo, &ComboBoxBase2::TextChanged);
    RunSteps("combo box", comboSpies,
        {{"rows added", [&] {
              // The rows fill the list but not the text line, which stays empty until it is set or
              // typed into.
              combo->AddRow(QStringLiteral("111"), 111);
              combo->AddRow(QStringLiteral("222"), 222);
          }, 0, 0, 0, [&] { return combo->currentText().isEmpty(); }},
         {"text set by code", [&] { combo->SetText(QStringLiteral("12")); }, 1, 0, 1},
         {"typing", [&] { QTest::keyClicks(combo->lineEdit(), QStringLiteral("3")); }, 0, 1, 1},
         {"typing while input is disabled", [&] {
              // The switch is turned on and off again within the step, so the later steps find the
              // combo box as before. The text stays "123" because the 4 is dropped, and it
              // outlives the removal of the rows too.
              combo->TextInputDisabled = true;
              QTest::keyClicks(combo->lineEdit(), QStringLiteral("4"));
              combo->TextInputDisabled = false;
          }, 0, 0, 0, [&] { return combo->currentText() == QLatin1String("123"); }},
         {"rows removed", [&] { combo->Reload(false); }, 0, 0, 0,
          [&] { return combo->currentText() == QLatin1String("123"); }}});

    // Radio groups: one choice, one event, by every road; the button losing its check raises nothing.
    // Buttons under each other from `top`, their ids their indexes.
    const auto buttons = [&window](CrossPlatformRadioGroup* group, const QStringList& captions, int top) {
        std::vector<QRadioButton*> made;
        for (int id = 0; id < captions.size(); ++id) {
            made.push_back(new QRadioButton(captions[id], &window));
            made.back()->setGeometry(200, top + id * 30, 150, 20);
            // The window is already visible, and a child added to it now stays hidden until shown.
            // The roads that use the mouse and keys need a visible button.
            made.back()->show();
            group->addButton(made.back(), id);
        }
        return made;
    };
    auto* group = new CrossPlatformRadioGroup(&window);
    const std::vector<QRadioButton*> radios = buttons(group, {"Choice 0", "Choice 1", "Choice 2"}, 10);
    // True when the button with this id is checked, the two others are not, and the group reports
    // the same id. With -1 no index matches, so it asks for a group with no choice at all.
    const auto only = [&](int id) {
        for (int each = 0; each < 3; ++each)
            if (radios[size_t(each)]->isChecked() != (each == id))
                return false;
        return group->Value() == id;
    };
    // An id that no button has, such as 7, clears the choice and leaves the value at -1. That is a
    // real change and raises one event, while choosing the chosen button again raises none, by
    // code or by the user.
    Spies groupSpies = Spy(group, &CrossPlatformRadioGroup::Change);
    RunSteps("radio group", groupSpies,
        {{"chosen by code", [&] { group->SetValue(0); }, 1, 0, 1, [&] { return only(0); }},
         {"the same chosen again by code", [&] { group->SetValue(0); }, 0, 0, 0},
         {"an id of no button by code", [&] { group->SetValue(7); }, 1, 0, 1, [&] { return only(-1); }},
         {"chosen by code from none", [&] { group->SetValue(0); }, 1, 0, 1, [&] { return only(0); }},
         {"a mouse click", [&] { test::ChooseBy(test::Road::Mouse, radios[1]); }, 0, 1, 1, [&] { return only(1); }},
         {"Space", [&] { test::ChooseBy(test::Road::Space, radios[2]); }, 0, 1, 1, [&] { return only(2); }},
         {"an arrow key", [&] { test::ChooseBy(test::Road::Arrow, radios[1], radios[2], Qt::Key_Up); }, 0, 1, 1,
          [&] { return only(1); }},
         {"a screen reader's toggle", [&] { test::ChooseBy(test::Road::Toggle, radios[0]); }, 0, 1, 1,
          [&] { return only(0); }},
         {"the chosen button clicked again", [&] { test::ChooseBy(test::Road::Mouse, radios[0]); }, 0, 0, 0,
          [&] { return only(0); }},
         {"the chosen button toggled again", [&] { test::ChooseBy(test::Road::Toggle, radios[0]); }, 0, 0, 0,
          [&] { return only(0); }}});

    // A group where choosing the chosen button again counts (a command sent again).
    auto* levels = new CrossPlatformRadioGroup(&window, CrossPlatformRadioGroup::Repeat::Counts);
    // The buttons of the first group stand at 10, 40 and 70 with a height of 20, so a start at 110
    // keeps the two groups apart for the mouse clicks.
    const std::vector<QRadioButton*> pair = buttons(levels, {"Off", "On"}, 110);
    // The counterpart of "only" for two buttons: both checks and the group's value must agree, and
    // -1 stands for none chosen.
    const auto level = [&](int id) {
        return pair[0]->isChecked() == (id == 0) && pair[1]->isChecked() == (id == 1) && levels->Value() == id;
    };
    // With Repeat::Counts, choosing the chosen button again by toggle or mouse raises the user
    // event and Change, although the state stays the same. A move to the other button still gives
    // one event, not one for each button involved.
    Spies levelSpies = Spy(levels, &CrossPlatformRadioGroup::Change);
    RunSteps("radio group with repeats", levelSpies,
        {{"a screen reader's toggle", [&] { test::ChooseBy(test::Road::Toggle, pair[1]); }, 0, 1, 1,
          [&] { return level(1); }},
         {"the chosen button toggled again", [&] { test::ChooseBy(test::Road::Toggle, pair[1]); }, 0, 1, 1,
          [&] { return level(1); }},
         {"the chosen button clicked again", [&] { test::ChooseBy(test::Road::Mouse, pair[1]); }, 0, 1, 1,
          [&] { return level(1); }},
         {"Space on the other", [&] { test::ChooseBy(test::Road::Space, pair[0]); }, 0, 1, 1,
          [&] { return level(0); }},
         {"a mouse click on the other", [&] { test::ChooseBy(test::Road::Mouse, pair[1]); }, 0, 1, 1,
          [&] { return level(1); }},
         {"cleared by code", [&] { levels->SetValue(-1); }, 1, 0, 1, [&] { return level(-1); }},
         {"chosen by code", [&] { levels->SetValue(0); }, 1, 0, 1, [&] { return level(0); }}});

    // Tab headers: every write of Value raises Change, a click on an enabled heading too.
    QStackedWidget pages(&window);
    // One page for each of the three headings, so a change of Value can be followed in the index
    // of the stack.
    for (int i = 0; i < 3; ++i)
        pages.addWidget(new QWidget(&pages));
    auto* tabs = new LumoTabPanelController(&window);
    tabs->GetPagePanel.Set([&pages] { return &pages; });
    tabs->GetPanelHeadings.Set([] {
        return std::optional<QStringList>(QStringList{QStringLiteral("USB"), QStringLiteral("Tessio"),
                                                      QStringLiteral("Nimbo")});
    });
    // Size, opening and layout come before the spies, as opening raises a Change of its own.
    tabs->resize(300, 116);
    tabs->show();
    // Fills the segments, which the click positions below are taken from.
    tabs->PaintHeaderForLayout();
    Spies tabSpies = Spy(tabs, &LumoTabPanelController::Change);
    // The middle of a heading, well away from its edges, where a click is ignored. It is worked
    // out at the time of the click from the segments as they are then.
    const auto segment = [tabs](int i) { return (tabs->Segments()[i].first + tabs->Segments()[i].second) / 2; };
    RunSteps("tab header", tabSpies,
        {{"Value written", [&] { tabs->SetValue(2); }, 1, 0, 1, [&] { return pages.currentIndex() == 2; }},
         {"the same Value written again", [&] { tabs->SetValue(2); }, 1, 0, 1},
         {"a click on a heading", [&] {
              // The header, not the controller, gets the click. The check covers the value and the
              // page, since the two must move together.
              QTest::mouseClick(tabs->Header(), Qt::LeftButton, {}, QPoint(segment(1), 10));
          }, 0, 1, 1, [&] { return tabs->Value() == 1 && pages.currentIndex() == 1; }},
         {"a click on a disabled heading", [&] {
              // Disabling a heading is part of the counted step, so the zeros cover both:
              // switching it off raises nothing, and the click on it leaves heading 1 selected.
              tabs->SetTabEnable(0, false);
              QTest::mouseClick(tabs->Header(), Qt::LeftButton, {}, QPoint(segment(0), 10));
          }, 0, 0, 0, [&] { return tabs->Value() == 1; }}});
}

}  // namespace
}  // namespace lumo::ui::controls
