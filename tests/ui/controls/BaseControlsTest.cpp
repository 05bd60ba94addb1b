// The base controls: size rule, number field, OK/Cancel pair, popup menu rows, tab header.
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DecimalKeys.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"

#include "core/util/RuntimeException.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QClipboard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>

namespace lumo::ui::controls {
namespace {

using namespace CrossPlatformControls;

// A control lower than 20 grows to 20 and moves up by half the missing height, with the half cut
// to a whole number. Height 17 lacks 3, so the top goes from 100 to 99; height 19 lacks 1, so the
// top stays; height 0 lacks 20 and goes up by 10. Heights of 20 and more are left alone.
TEST(SizeControlForPlatform, GrowsToTwentyKeepingTheCentre)
{
    struct Case {
        int top, height, newTop, newHeight;
    };
    for (const Case& c : std::vector<Case>{{100, 17, 99, 20}, {100, 19, 100, 20}, {100, 16, 98, 20}, {100, 20, 100, 20},
                                           {100, 22, 100, 22}, {100, 0, 90, 20}}) {
        // A new widget for each row, since the rule writes the geometry and a second row would
        // otherwise start from the first one's result.
        QWidget control;
        control.setGeometry(5, c.top, 40, c.height);
        SizeControlForPlatform(control);
        EXPECT_EQ(control.y(), c.newTop) << c.height;
        EXPECT_EQ(control.height(), c.newHeight) << c.height;
    }
}

TEST(CrossPlatformControls, OpenRunsBeforeTheSizeRuleAndTextFieldsAreWhite)
{
    QWidget window;
    auto* label = new CrossPlatformLabel(QStringLiteral("L"), &window);
    label->setGeometry(0, 100, 50, 17);
    // The handler shrinks the label to 12 while it opens. The size rule then has 8 to add and
    // moves the top up by 4, which gives 96. Had the rule run first, the label would have ended at
    // 100 with height 12.
    QObject::connect(label, &CrossPlatformLabel::Open, label, [label] { label->setGeometry(0, 100, 50, 12); });
    auto* field = new CrossPlatformTextField(&window);
    QColor seenAtOpen;
    // The colour is read inside the handler, because a look after show() could not tell whether
    // the white was there before Open or came later.
    QObject::connect(field, &CrossPlatformTextField::Open, field,
                     [&] { seenAtOpen = field->palette().color(QPalette::Base); });
    auto* area = new CrossPlatformTextArea(&window);
    // A text area is lower than 20 here and has to stay so: the size rule does not reach it.
    area->setGeometry(0, 0, 50, 10);
    window.show();
    EXPECT_EQ(label->height(), 20);
    EXPECT_EQ(label->y(), 96);
    EXPECT_EQ(seenAtOpen, QColor(0xFFFFFF));
    EXPECT_EQ(area->height(), 10);

    auto* button = new CrossPlatformPushButton(QStringLiteral("Go"), &window);
    QSignalSpy action(button, &CrossPlatformPushButton::Action);
    // The window is already visible, and Qt does not show a child that is added later until it is
    // told to.
    button->show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(action.count(), 1);
}

// KeyFilter returns true when the key is refused, so the handlers and the table below read "true"
// as "does not go in". The beep is a separate matter: a digit beyond the decimal limit is refused
// in silence, while a wrong character is refused with a beep.
TEST(NumberField, KeyFilter)
{
    NumberField field;
    QSignalSpy beeps(&field, &NumberField::Beep);
    struct Case {
        bool decimals;
        // The limit counts the digits behind the point, wherever the cursor stands: with 2
        // allowed, "1.23" refuses a 4 at position 0 as well as at the end. With the whole text
        // selected the 4 is taken, as it replaces those digits. With 0 allowed, "7." refuses its
        // first decimal.
        qint64 maxDecimals;
        QString text;
        int cursor;
        bool selectAll;
        QString key;
        bool refused;
        bool beep;
    };
    // Control characters pass through the same filter as printable ones. Backspace and the left
    // arrow must get through even when the decimals are full, or the user could not correct the
    // text; up and return are refused with a beep.
    const QString backspace(QChar(8)), left(QChar(28)), up(QChar(30)), ret(QChar(13));
    const std::vector<Case> cases = {
        {false, 2, "", 0, false, "5", false, false},
        {false, 2, "", 0, false, "a", true, true},
        {false, 2, "", 0, false, "+", true, true},
        {false, 2, "1", 1, false, ",", true, true},
        {false, 2, "1", 1, false, " ", true, true},
        {false, 2, "1", 1, false, ".", true, true},
        {true, 2, "1", 1, false, ".", false, false},
        {true, 2, "1.5", 3, false, ".", true, true},
        {false, 2, "-5", 0, false, "-", false, false},
        {false, 2, "5", 1, false, "-", true, true},
        {true, 2, "1.23", 4, false, "4", true, false},
        {true, 2, "1.23", 0, false, "4", true, false},
        {true, 2, "1.23", 0, true, "4", false, false},
        {true, 0, "7.", 2, false, "1", true, false},
        {true, 2, "1.23", 4, false, backspace, false, false},
        {true, 2, "1.23", 4, false, left, false, false},
        {false, 2, "1", 1, false, up, true, true},
        {false, 2, "1", 1, false, ret, true, true},
    };
    for (const Case& c : cases) {
        field.AllowDecimals = c.decimals;
        field.MaxDecimals = c.maxDecimals;
        field.setText(c.text);
        // setText() leaves the cursor at the end, so the position is set after it. The selection
        // comes last, because moving the cursor would drop it.
        field.setCursorPosition(c.cursor);
        if (c.selectAll)
            field.selectAll();
        // The spy counts on through the whole table, so the row is judged by the difference.
        const qsizetype before = beeps.count();
        EXPECT_EQ(field.KeyFilter(c.key), c.refused) << c.text.toStdString() << " + " << c.key.toStdString();
        EXPECT_EQ(beeps.count() - before, c.beep ? 1 : 0) << c.text.toStdString() << " + " << c.key.toStdString();
    }
    // The owner's KeyDown handler can refuse a key that the field would take: 7 is a plain digit
    // and still does not go in.
    field.KeyDown.Set([](const QString& key) { return key == QLatin1String("7"); });
    field.setText(QString());
    EXPECT_TRUE(field.KeyFilter(QStringLiteral("7")));
    // A handler that returns false does not let the key in by itself. The field's own rules still
    // follow, and they refuse the x.
    field.KeyDown.Set([](const QString&) { return false; });
    EXPECT_TRUE(field.KeyFilter(QStringLiteral("x")));
}

// A typed decimal separator: "." and the locale's separator are both the decimal point, held as
// "."; a separator the field cannot take is refused with a tip at the field, never dropped without
// a word. Typed as a user types, in German and in the C locale.
TEST(NumberField, TheLocalesDecimalSeparatorIsTheDecimalPointAndARefusalIsTold)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        QLocale locale;
        bool decimals;
        // The keys are sent one after another, and in the rows with a tip the last one is the
        // refused key. For "1,5," in German the first comma goes in as the point, the 5 follows,
        // and the second comma is turned away, which leaves "1.5".
        const char* typed;
        const char* shown;
        const char* tip;  // empty: no tip
    } cases[] = {
        {german, true, "200,5", "200.5", ""},
        {german, true, "200.5", "200.5", ""},
        {QLocale::c(), true, "200.5", "200.5", ""},
        {QLocale::c(), true, "200,", "200", "The decimal point is \".\" here."},
        {german, true, "1,5,", "1.5", "The number has its decimal point already."},
        {german, false, "1,", "1", "Whole numbers only"},
        {QLocale::c(), false, "1.", "1", "Whole numbers only"},
        {QLocale::c(), false, "1x", "1", "Only digits"},
    };
    // A default-constructed QLocale is a copy of the current default. The default belongs to the
    // whole process, so it is put back at the end; otherwise the tests after this one would run in
    // the locale of the last row.
    const QLocale previous;
    QWidget window;
    auto* field = new NumberField(&window);
    window.show();
    // This check may leave the test early. It stands before the first setDefault(), so nothing has
    // to be restored on that way out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lumo::test::kHangGuardMs));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.typed);
        // The locale is changed while the field exists, so the field has to find the separator
        // when the key arrives and cannot keep the one from its creation.
        QLocale::setDefault(c.locale);
        QToolTip::hideText();
        field->AllowDecimals = c.decimals;
        field->SetText(QString());
        QTest::keyClicks(field, QLatin1String(c.typed));
        EXPECT_EQ(field->Text(), QLatin1String(c.shown));
        // An empty tip string starts with the terminating zero, so this is false for the rows that
        // expect no tip.
        if (*c.tip) {
            EXPECT_TRUE(QToolTip::isVisible());
            // The expected text may be a part of the tip, so wording around it can change without
            // breaking the row.
            EXPECT_TRUE(QToolTip::text().contains(QLatin1String(c.tip))) << QToolTip::text().toStdString();
        } else {
            EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        }
        // The number is read back as well as the text: "200,5" typed in German must give the
        // double 200.5, which works because the field holds the point and not the comma.
        if (c.decimals && std::string(c.shown) == "200.5") {
            EXPECT_EQ(field->Value(), QVariant(200.5));
        }
    }
    QToolTip::hideText();
    QLocale::setDefault(previous);
}

// Fields that a validator keeps to digits: a typed decimal separator goes in as "." where the
// validator takes a point, and is refused with a tip where it does not.
TEST(DecimalKeys, AGuardedFieldTakesTheLocalesSeparatorAsThePointOrSaysWhyNot)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        QLocale locale;
        // The pattern takes the place of NumberField's AllowDecimals: the first form has an
        // optional point with up to two digits, the second has digits alone. In the C locale a
        // comma therefore gets two answers, "The decimal point is" for the first pattern and
        // "Whole numbers only" for the second.
        const char* pattern;
        const char* typed;
        const char* shown;
        const char* tip;
        // With "1.5" selected, a typed point replaces the text and leaves ".". The point that is
        // about to be overwritten must not count as one that the number has already.
        const char* selected = "";  // the field's text, wholly selected, before the keys
    } cases[] = {
        {german, "\\d{0,6}(\\.\\d{0,2})?", "1,5", "1.5", ""},
        {QLocale::c(), "\\d{0,6}(\\.\\d{0,2})?", "1.5", "1.5", ""},
        {QLocale::c(), "\\d{0,6}(\\.\\d{0,2})?", ".", ".", "", "1.5"},
        {QLocale::c(), "\\d{0,6}(\\.\\d{0,2})?", "1,", "1", "The decimal point is \".\" here."},
        {german, "\\d{0,6}(\\.\\d{0,2})?", "1,5,", "1.5", "decimal point already"},
        {german, "\\d{0,3}", "1,", "1", "Whole numbers only"},
        {QLocale::c(), "\\d{0,3}", "1,", "1", "Whole numbers only"},
        {QLocale::c(), "\\d{0,3}", "1.", "1", "Whole numbers only"},
        {QLocale::c(), "\\d{0,3}", "1-", "1", "Only digits"},
    };
    const QLocale previous;
    QWidget window;
    auto* field = new QLineEdit(&window);
    // The guard is attached once, before the field has a validator, and the loop then changes the
    // validator under it. The guard must therefore go by the validator that is set at the time of
    // the key.
    DecimalKeys::Guard(field);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lumo::test::kHangGuardMs));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.pattern + " " + c.typed + " over " + c.selected);
        QLocale::setDefault(c.locale);
        QToolTip::hideText();
        // setValidator() does not take ownership. The field is given as the parent, so the
        // validators of earlier rows stay alive until the field is destroyed.
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(c.pattern)), field));
        // Text set by code is not held back by a validator, so the starting text is there whatever
        // the pattern says.
        field->setText(QLatin1String(c.selected));
        // The first key replaces the selected text. For the rows that start empty this changes
        // nothing.
        field->selectAll();
        QTest::keyClicks(field, QLatin1String(c.typed));
        EXPECT_EQ(field->text(), QLatin1String(c.shown));
        // One comparison covers both directions: a missing tip fails, and so does a tip where none
        // is expected.
        EXPECT_EQ(QToolTip::isVisible(), *c.tip != 0);
        if (*c.tip) {
            EXPECT_TRUE(QToolTip::text().contains(QLatin1String(c.tip))) << QToolTip::text().toStdString();
        }
    }
    QToolTip::hideText();
    QLocale::setDefault(previous);
}

// The text decides the type that Value() returns. A point gives a double, a leading minus or an
// empty field a qint64, and other whole numbers a quint64. A sign alone reads as 0 but keeps the
// type of its sign. "12.5" is a double even with AllowDecimals off, since that switch does not
// change how existing text is read.
TEST(NumberField, ValueAndPaste)
{
    NumberField field;
    struct Read {
        bool decimals;
        QString text;
        QVariant value;
    };
    for (const Read& r : std::vector<Read>{{false, "", QVariant::fromValue<qint64>(0)},
                                           {false, "-", QVariant::fromValue<qint64>(0)},
                                           {false, "+", QVariant::fromValue<quint64>(0)},
                                           {false, "007", QVariant::fromValue<quint64>(7)},
                                           {false, "+12", QVariant::fromValue<quint64>(12)},
                                           {false, "-12", QVariant::fromValue<qint64>(-12)},
                                           {false, "12.5", QVariant(12.5)},
                                           {true, "12.5", QVariant(12.5)},
                                           {false, "123456789012", QVariant::fromValue<quint64>(123456789012ULL)}}) {
        field.AllowDecimals = r.decimals;
        field.setText(r.text);
        const QVariant value = field.Value();
        // The type is compared on its own, because QVariant compares numbers of different types by
        // value: a signed 0 and an unsigned 0 would pass as equal.
        EXPECT_EQ(value.typeId(), r.value.typeId()) << r.text.toStdString();
        EXPECT_EQ(value, r.value) << r.text.toStdString();
    }
    // SetValue() rounds to three decimals, writes no trailing zeros and no group separators:
    // 1.23456 becomes "1.235" and 1000 stays "1000". AllowDecimals is still false from the last
    // row above, so a fraction set by code does not depend on it.
    for (const auto& [number, text] : std::vector<std::pair<double, QString>>{
             {3, "3"}, {2.5, "2.5"}, {1.23456, "1.235"}, {1000, "1000"}, {-0.5, "-0.5"}}) {
        field.SetValue(number);
        EXPECT_EQ(field.Text(), text);
    }
    QApplication::clipboard()->setText(QStringLiteral("12.5"));
    // As with KeyFilter, true means refused. Text that reads as a number gives false, and "abc"
    // gives true.
    EXPECT_FALSE(field.EditPaste());
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    EXPECT_TRUE(field.EditPaste());
    field.AllowDecimals = false;
    field.setText(QString());
    // The same refusal by way of the keyboard: the clipboard still holds "abc", and the empty
    // field must stay empty. The 42 that follows shows that the shortcut itself does work.
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field.Text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("42"));
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field.Text(), QStringLiteral("42"));
}

TEST(OKCancelControl, ButtonsSwapAtOpeningAndKeysPressThem)
{
    QWidget window;
    auto* pair = new OKCancelControl(&window);
    QSignalSpy ok(pair, &OKCancelControl::OKAction);
    QSignalSpy cancel(pair, &OKCancelControl::CancelAction);
    // The caption is set before the window opens and read back after it, so the change of places
    // at opening must not lose it.
    pair->SetActionButtonText(QStringLiteral("Send"));
    window.show();
    // The pair listens for keys that are sent to the window, not to one of its buttons: Return
    // presses the action button and Escape the cancel button.
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(pair->ActionButton->x(), 112);
    EXPECT_EQ(pair->CancelButton->x(), 20);
    EXPECT_EQ(pair->ActionButtonText(), QStringLiteral("Send"));
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(ok.count(), 1);
    EXPECT_EQ(cancel.count(), 1);
    // A disabled action button has to be dead by both ways. The count stays at the 1 from the
    // first Return after another Return and a click.
    pair->SetActionButtonEnabled(false);
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::mouseClick(pair->ActionButton, Qt::LeftButton);
    EXPECT_EQ(ok.count(), 1);
}

// Escape and Return in an open drop-down list close the list or choose its row; the window's
// buttons are not pressed.
TEST(OKCancelControl, KeysInAnOpenListActOnTheListOnly)
{
    QWidget window;
    window.resize(400, 200);
    auto* pair = new OKCancelControl(&window);
    pair->move(0, 120);
    auto* list = new PopupMenuBase(&window);
    list->setGeometry(10, 10, 200, 22);
    for (const char* row : {"one", "two", "three"})
        list->AddValueWithRowTag(QString::fromLatin1(row));
    // Adding rows selects none of them, so a row is chosen here to give the Down key a place to
    // start from.
    list->SetListIndex(0);
    QSignalSpy ok(pair, &OKCancelControl::OKAction);
    QSignalSpy cancel(pair, &OKCancelControl::CancelAction);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    list->setFocus();
    // The click may return before the list is up, so the helper waits for an active popup. Keys
    // sent too early would meet a closed list and press the window's buttons.
    const auto openList = [&] {
        QTest::mouseClick(list, Qt::LeftButton);
        return QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, lumo::test::kHangGuardMs);
    };
    // The keys go where the system sends them: to the open list's view, which has the popup's
    // focus on a real display (the offscreen platform gives the popup no focus widget).
    const auto inList = [list]() -> QWidget* { return list->view(); };
    ASSERT_TRUE(openList());
    QTest::keyClick(inList(), Qt::Key_Escape);
    // The wait for the list to close comes before the look at the cancel count, so Escape has
    // taken its full effect by then.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, lumo::test::kHangGuardMs));
    EXPECT_EQ(cancel.count(), 0);
    ASSERT_TRUE(openList());
    QTest::keyClick(inList(), Qt::Key_Down);
    QTest::keyClick(inList(), Qt::Key_Return);
    EXPECT_EQ(ok.count(), 0);
    // (The offscreen platform's popup does not take the row from Return; on a display it does.)
    list->hidePopup();
    // The list must be gone before the next keys, as the last part is about a window without an
    // open list.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, lumo::test::kHangGuardMs));
    // With the list closed the keys press the buttons again.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Escape);
    // The counts run from the start of the test. Exactly 1 means that the keys in the list added
    // nothing and that the keys after it pressed each button once.
    EXPECT_EQ(ok.count(), 1);
    EXPECT_EQ(cancel.count(), 1);
}

TEST(PopupMenuBase, RowsTagsAndOpening)
{
    QWidget window;
    auto* menu = new PopupMenuBase(&window);
    QStringList order;
    // The handler adds its rows without clearing, which the later Reload(true) relies on. The
    // first row gets no tag of its own and is then found by its text; two rows share the tag 5.
    QObject::connect(menu, &PopupMenuBase::LoadData, menu, [&] {
        order << "LoadData";
        menu->AddValueWithRowTag(QStringLiteral("abc"));
        menu->AddValueWithRowTag(QStringLiteral("five"), 5);
        menu->AddValueWithRowTag(QStringLiteral("again"), 5);
    });
    QObject::connect(menu, &PopupMenuBase::Open, menu, [&] { order << "Open"; });
    // Before the window opens there are no rows, and asking for a tag or for the selection must
    // still be possible: the answers are false and an invalid QVariant.
    EXPECT_FALSE(menu->HasRowTag(QStringLiteral("abc")));
    EXPECT_FALSE(menu->ReturnSelectedRowTagValue().isValid());
    window.show();
    EXPECT_EQ(order, (QStringList{"LoadData", "Open"}));
    // Tags are compared as text without regard to case, so "ABC" finds "abc" and the string "5"
    // finds the number 5.
    EXPECT_TRUE(menu->HasRowTag(QStringLiteral("ABC")));
    EXPECT_TRUE(menu->HasRowTag(QStringLiteral("5")));
    // With two rows of the same tag the first one wins: index 1 ("five"), not 2 ("again").
    menu->SelectValueBasedOnRowTag(5);
    EXPECT_EQ(menu->ListIndex(), 1);
    EXPECT_EQ(menu->ReturnSelectedValue().toString(), QStringLiteral("five"));
    menu->SelectValueBasedOnRowTag(QStringLiteral("ABC"));
    EXPECT_EQ(menu->ListIndex(), 0);
    menu->Reload(true);  // the owner's handler adds again without clearing: the rows stay
    EXPECT_EQ(menu->RowCount(), 6);
    // Without the reload flag the rows are removed and LoadData does not fill them again. Nothing
    // is selected then, and the value is invalid.
    menu->Reload(false);
    EXPECT_EQ(menu->RowCount(), 0);
    EXPECT_FALSE(menu->ReturnSelectedValue().isValid());

    PopupMenuBase2 twin;
    // Here the second class differs: with nothing selected it returns a QVariant that holds a
    // string, where PopupMenuBase returns an invalid one.
    EXPECT_EQ(twin.ReturnSelectedValue().typeId(), QMetaType::QString);
}

// Four headings over four pages, with a log of the callbacks and signals in the order they come.
// The window is left hidden, so a test starts the opening sequence itself with show().
class Tabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
            Pages.addWidget(new QWidget(&Pages));
        // The window owns the controller as its parent, so the fixture does not delete it.
        Controller = new LumoTabPanelController(&Window);
        // The callbacks and connections are in place before the window is shown, because the
        // controller asks for its pages and headings while it opens.
        Controller->GetPagePanel.Set([this] {
            Events << "GetPagePanel";
            return &Pages;
        });
        Controller->GetPanelHeadings.Set([this] {
            Events << "GetPanelHeadings";
            return std::optional<QStringList>(
                QStringList{QStringLiteral("Pulse"), QStringLiteral("Count Watch"), QStringLiteral("Level Watch"),
                            QStringLiteral("Rate Watch")});
        });
        QObject::connect(Controller, &LumoTabPanelController::Change, Controller, [this] { Events << "Change"; });
        QObject::connect(Controller, &LumoTabPanelController::Open, Controller, [this] { Events << "Open"; });
        Window.resize(600, 300);
    }
    QWidget Window;
    // Members are destroyed in reverse order, so Pages goes before Window. If it has been placed
    // under Window by then, it takes itself out and is not deleted a second time as a child.
    QStackedWidget Pages;
    LumoTabPanelController* Controller = nullptr;
    QStringList Events;
};

TEST_F(Tabs, OpeningOrderHeaderWidthAndClicks)
{
    Window.show();
    EXPECT_EQ(Events, (QStringList{"GetPagePanel", "GetPanelHeadings", "Change", "Open"}));
    EXPECT_EQ(Controller->Value(), 0);
    EXPECT_EQ(Controller->HeadingEnables(), (QList<bool>{true, true, true, true}));
    QFont bold = Controller->font();
    bold.setBold(true);
    const QFontMetricsF metrics(bold);
    // The width of a heading is its bold text plus 20, cut to a whole number before it is added.
    // Adding first and cutting once could give a few pixels more.
    int width = 0;
    for (const QString& heading : Controller->TabHeaders())
        width += int(metrics.horizontalAdvance(heading) + 20);
    EXPECT_EQ(Controller->Header()->width(), width);

    // The segments, the left and right edge of the headings, come from painting the header. The
    // clicks below need them, so they are worked out here without waiting for a paint event.
    Controller->PaintHeaderForLayout();
    const auto& segments = Controller->Segments();
    ASSERT_EQ(segments.size(), 4);
    EXPECT_EQ(segments[0].first, 0);
    EXPECT_EQ(segments[3].second, width);
    Events.clear();
    // A click exactly on an edge belongs to no heading: neither the border between the first two
    // nor x = 0 raises Change. Three pixels inside the right edge does.
    QTest::mouseClick(Controller->Header(), Qt::LeftButton, {}, QPoint(segments[1].first, 5));  // a border
    QTest::mouseClick(Controller->Header(), Qt::LeftButton, {}, QPoint(0, 5));
    EXPECT_TRUE(Events.isEmpty());
    QTest::mouseClick(Controller->Header(), Qt::LeftButton, {}, QPoint(segments[0].second - 3, 5));
    EXPECT_EQ(Events, QStringList{"Change"});  // the selected heading again: its page again
    // Value is stored as given, even where there are just four headings.
    Controller->SetValue(7);
    EXPECT_EQ(Controller->Value(), 7);
}

TEST_F(Tabs, EnablingAndItsFaults)
{
    Window.show();
    // Headings are found without regard to case.
    Controller->SetHeadingEnable(QStringLiteral("count watch"), false);
    EXPECT_FALSE(Controller->GetHeadingEnable(QStringLiteral("Count Watch")));
    try {
        Controller->SetHeadingEnable(QStringLiteral("Nothing"), false);
        FAIL();
    } catch (const core::OutOfBoundsException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("invalid heading Nothing"));
    }
    // The same unknown heading gives different exceptions: writing throws OutOfBoundsException,
    // reading InvalidArgumentException. Callers that catch one do not catch the other by that
    // name.
    EXPECT_THROW(Controller->GetHeadingEnable(QStringLiteral("Nothing")), core::InvalidArgumentException);
    // After this call all four flags read true, also that of "Count Watch", which was switched off
    // above. The state of the whole control does not show in the flags of the headings.
    Controller->SetEnable(false);
    EXPECT_EQ(Controller->HeadingEnables(), (QList<bool>{true, true, true, true}));
    Controller->DisableAllOtherTabs(2);
    EXPECT_EQ(Controller->HeadingEnables(), (QList<bool>{false, false, true, false}));
    try {
        // The valid indexes are 0 to 3. The exception comes after the flags have been cleared, so
        // a caller that catches it is left with all headings disabled, as the last check shows.
        Controller->DisableAllOtherTabs(4);
        FAIL();
    } catch (const core::OutOfBoundsException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Invalid tab index 4"));
    }
    EXPECT_EQ(Controller->HeadingEnables(), (QList<bool>{false, false, false, false}));
}

TEST(TabHeaderPainting, ArcsPanelAndSegments)
{
    QList<QPointF> points;
    // Centre (10, 10), radius 3, from 0 to -90 degrees in seven points, so 15 degrees apart. As y
    // grows downwards, -90 points up and the arc ends at (10, 7). Point 3 lies at -45 degrees: 10
    // + 3 * 0.7071 = 12.121 and 10 - 2.121 = 7.879.
    LumoTabPanelController::AddQuarterCircle(points, 10, 10, 3, 0, -90);
    ASSERT_EQ(points.size(), 7);
    EXPECT_NEAR(points[0].x(), 13, 1e-9);
    EXPECT_NEAR(points[0].y(), 10, 1e-9);
    EXPECT_NEAR(points[3].x(), 12.121, 1e-3);
    EXPECT_NEAR(points[3].y(), 7.879, 1e-3);
    EXPECT_NEAR(points[6].x(), 10, 1e-9);
    EXPECT_NEAR(points[6].y(), 7, 1e-9);

    // The outline begins and ends at the header's sides, halfway down its height: x = 74 and 74 +
    // 151 = 225, y = 1 + 24 / 2 = 13. The 30 points are what two ends and four corner arcs of
    // seven points add up to.
    const QList<QPointF> panel = LumoTabPanelController::PanelPoints(300, 116, 74, 1, 151, 24);
    ASSERT_EQ(panel.size(), 30);
    EXPECT_EQ(panel.first(), QPointF(74, 13));
    EXPECT_EQ(panel.last(), QPointF(225, 13));
    EXPECT_NEAR(panel[1].y(), 13, 1e-9);  // the panel's top edge at y = 13

    // Three headings, the first selected: blue with a rounded left end, the others white.
    QWidget window;
    QStackedWidget pages;
    auto* tabs = new LumoTabPanelController(&window);
    tabs->GetPagePanel.Set([&pages] { return &pages; });
    tabs->GetPanelHeadings.Set([] { return std::optional<QStringList>(QStringList{"USB", "Tessio", "Nimbo"}); });
    window.resize(400, 200);
    window.show();
    tabs->resize(300, 116);
    // The header is painted into an image, so that single pixels can be read without a screen.
    QImage image(tabs->Header()->size(), QImage::Format_ARGB32);
    // A new QImage has undefined content. The transparent ground is also what shows that the
    // rounded corner was left unpainted.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block, so it has finished with the image before the pixels
        // are read.
        QPainter g(&image);
        tabs->PaintMacHeader(g, image.width(), image.height());
    }
    const auto& s = tabs->Segments();
    // The mask removes the alpha byte, so the colour alone is compared. The point lies 12 pixels
    // in and 3 down, past the rounded end.
    EXPECT_EQ(image.pixel(s[0].first + 12, 3) & 0xFFFFFF, 0x2A6DFDu);
    EXPECT_EQ(image.pixel(s[1].first + 3, 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(s[1].first, 12) & 0xFFFFFF, 0xC0C0C0u);  // the separator
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);                        // the rounded corner
    tabs->setEnabled(false);
    // The first picture is wiped, so the grey below can come from the second painting alone.
    image.fill(Qt::transparent);
    {
        QPainter g(&image);
        tabs->PaintMacHeader(g, image.width(), image.height());
    }
    EXPECT_EQ(image.pixel(s[0].first + 12, 3) & 0xFFFFFF, 0x8F8F8Fu);
}

}  // namespace
}  // namespace lumo::ui::controls
