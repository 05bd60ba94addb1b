// Return, Enter and Escape in a real window: what the focused control leaves unused presses the
// window's buttons, what it uses stays with it, and a key with no usable button goes on.
#include "app/shell/DialogKeys.h"

#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/controls/pickers/TimePicker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

using app::DialogKeys;
using CrossPlatformControls::CrossPlatformPushButton;

// A control with a use of its own for Return (as a list that edits its row, or a help button).
class TakesReturn final : public QWidget {
public:
    using QWidget::QWidget;
    int taken = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return) {
            ++taken;
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// A window that counts the keys that reach it, past what it holds.
class CountingWindow final : public QWidget {
public:
    QList<int> reached;

protected:
    void keyPressEvent(QKeyEvent* event) override { reached << event->key(); }
};

class DialogKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        confirm->move(200, 260);
        cancel->move(300, 260);
        multiLine->setGeometry(10, 40, 200, 60);
        number->move(10, 110);
        time->move(10, 140);
        takesReturn->setGeometry(10, 170, 40, 20);
        takesReturn->setFocusPolicy(Qt::StrongFocus);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    }
    void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    CountingWindow window;
    QLineEdit* line = new QLineEdit(&window);
    QPlainTextEdit* multiLine = new QPlainTextEdit(&window);
    NumberField* number = new NumberField(&window);
    TimeDigitPicker_Container* time = new TimeDigitPicker_Container(&window);
    TakesReturn* takesReturn = new TakesReturn(&window);
    CrossPlatformPushButton* confirm = new CrossPlatformPushButton(QStringLiteral("OK"), &window);
    CrossPlatformPushButton* cancel = new CrossPlatformPushButton(QStringLiteral("Cancel"), &window);
    QSignalSpy confirmed{confirm, &QPushButton::clicked};
    QSignalSpy cancelled{cancel, &QPushButton::clicked};
};

TEST_F(DialogKeysTest, UnusedKeysPressTheButtonsAndUsedKeysStayWithTheirControl)
{
    new DialogKeys(window, confirm, cancel);
    QSignalSpy beeps(number, &NumberField::Beep);
    struct Case {
        const char* what;
        QWidget* focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        int confirms, cancels;
        bool reachesWindow;
    };
    const Case cases[] = {
        {"Return in a field", line, Qt::Key_Return, Qt::NoModifier, 1, 0, false},
        {"keypad Enter in a field", line, Qt::Key_Enter, Qt::KeypadModifier, 1, 0, false},
        {"Escape in a field", line, Qt::Key_Escape, Qt::NoModifier, 0, 1, false},
        {"Return in a multi-line field", multiLine, Qt::Key_Return, Qt::NoModifier, 0, 0, false},
        {"Escape in a multi-line field", multiLine, Qt::Key_Escape, Qt::NoModifier, 0, 1, false},
        {"Return in a number field", number, Qt::Key_Return, Qt::NoModifier, 1, 0, false},
        {"Escape in a number field", number, Qt::Key_Escape, Qt::NoModifier, 0, 1, false},
        {"Return in a time field", time->Picker(), Qt::Key_Return, Qt::NoModifier, 1, 0, false},
        {"Escape in a time field", time->Picker(), Qt::Key_Escape, Qt::NoModifier, 0, 1, false},
        {"Return on a control that uses it", takesReturn, Qt::Key_Return, Qt::NoModifier, 0, 0, false},
        {"Escape on a control that leaves it", takesReturn, Qt::Key_Escape, Qt::NoModifier, 0, 1, false},
        {"Ctrl+Return", line, Qt::Key_Return, Qt::ControlModifier, 0, 0, true},
        {"Shift+Escape", line, Qt::Key_Escape, Qt::ShiftModifier, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        confirmed.clear();
        cancelled.clear();
        window.reached.clear();
        const int taken = takesReturn->taken;
        Press(c.focus, c.key, c.modifiers);
        EXPECT_EQ(confirmed.count(), c.confirms);
        EXPECT_EQ(cancelled.count(), c.cancels);
        EXPECT_EQ(!window.reached.isEmpty(), c.reachesWindow);
        EXPECT_EQ(takesReturn->taken - taken, c.focus == takesReturn && c.key == Qt::Key_Return ? 1 : 0);
    }
    EXPECT_EQ(multiLine->toPlainText(), QStringLiteral("\n")) << "the multi-line field took its Return";
    EXPECT_EQ(beeps.count(), 0) << "Return and Escape are no refused digits";
    EXPECT_EQ(number->text(), QString());
}

// A missing, disabled or hidden button leaves its key to the window; Escape may be held back,
// and a focused button may take Return for itself.
TEST_F(DialogKeysTest, KeysWithoutAUsableButtonGoOnAndEscapeMayBeHeldBack)
{
    auto* keys = new DialogKeys(window, confirm, nullptr);
    Press(line, Qt::Key_Escape);
    EXPECT_EQ(window.reached, QList<int>({Qt::Key_Escape}));
    confirm->setEnabled(false);
    Press(line, Qt::Key_Return);
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(window.reached.size(), 2);
    confirm->setEnabled(true);
    confirm->hide();
    Press(line, Qt::Key_Return);
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(window.reached.size(), 3);
    confirm->show();

    keys->SetButtons(confirm, cancel);
    window.reached.clear();
    bool mayCancel = false;
    int asked = 0;
    keys->EscapeMayCancel = [&] {
        ++asked;
        return mayCancel;
    };
    Press(line, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(cancelled.count(), 0);
    EXPECT_TRUE(window.reached.isEmpty()) << "a held-back Escape is used";
    mayCancel = true;
    Press(line, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);

    // Return on a focused button: the confirming button, unless the focused one confirms.
    Press(cancel, Qt::Key_Return);
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_EQ(cancelled.count(), 1);
    keys->FocusedButtonConfirms = true;
    Press(cancel, Qt::Key_Return);
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_EQ(cancelled.count(), 2);
    Press(line, Qt::Key_Return);
    EXPECT_EQ(confirmed.count(), 2);
}

// Keys for the window a part is shown in: from the part's first showing; two sets of keys on one
// window act each while its own button shows (a wait panel's Cancel over the window's own).
TEST_F(DialogKeysTest, APartsKeysWatchItsWindowAndSetsShareIt)
{
    new DialogKeys(window, confirm, cancel);
    auto* panel = new QWidget(&window);
    panel->hide();
    auto* stop = new CrossPlatformPushButton(QStringLiteral("Cancel"), panel);
    QSignalSpy stopped(stop, &QPushButton::clicked);
    DialogKeys::InWindowOf(*stop, nullptr, stop);

    Press(line, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(stopped.count(), 0);

    confirm->setEnabled(false);
    cancel->setEnabled(false);
    panel->show();
    Press(line, Qt::Key_Escape);
    Press(line, Qt::Key_Return);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(window.reached, QList<int>({Qt::Key_Return}));

    panel->hide();
    cancel->setEnabled(true);
    Press(line, Qt::Key_Escape);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(cancelled.count(), 2);
}

} // namespace
} // namespace lumo::ui::controls
