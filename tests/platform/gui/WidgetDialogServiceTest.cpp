// The message boxes as a user meets them: where they open and how their texts wrap.
#include "platform/gui/WidgetDialogService.h"

#include <QApplication>
#include <QGuiApplication>
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace lumo::platform {
namespace {

// Shows `request` and hands the open box to `look`, then answers it with Escape.
void WithOpenBox(const MessageRequest& request, const std::function<void(QMessageBox&)>& look)
{
    WidgetDialogService widgets;
    bool seen = false;
    QTimer::singleShot(0, qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            seen = true;
            look(*box);
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    widgets.ShowMessage(request);
    EXPECT_TRUE(seen);
}

// The lines `label` breaks its text into at its present width.
int LinesOf(const QLabel& label)
{
    const QFontMetrics metrics(label.font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, label.contentsRect().width(), 100000),
                                              Qt::TextWordWrap | int(label.alignment()), label.text());
    return needed.height() / metrics.lineSpacing();
}

// Return answers the default button: the action button, or the cancel button where the action
// would throw the user's work away.
TEST(WidgetMessageBox, ReturnAnswersTheDefaultButton)
{
    for (const bool cancelIsDefault : {false, true}) {
        SCOPED_TRACE(cancelIsDefault);
        MessageRequest request;
        request.message = QStringLiteral("Close without saving your changes?");
        request.actionButton = QStringLiteral("Discard Changes");
        request.cancelButton = QStringLiteral("Keep Editing");
        request.cancelIsDefault = cancelIsDefault;
        WidgetDialogService widgets;
        bool seen = false;
        QTimer::singleShot(0, qApp, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = true;
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(widgets.ShowMessage(request), cancelIsDefault ? DialogResult::Cancel : DialogResult::Action);
        EXPECT_TRUE(seen);
    }
}

// Every way out of a question answers as Escape does: the cancel button ("Keep Editing" on
// "Close without saving your changes?"), or the action button of a box without one.
TEST(WidgetMessageBox, EveryWayOutAnswersAsEscape)
{
    struct Way {
        const char* label;
        std::function<void(QMessageBox&)> take;
    } ways[] = {
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        {"Ctrl+W", [](QMessageBox& box) { QTest::keySequence(&box, QKeySequence::Close); }},
        {"close box", [](QMessageBox& box) { box.close(); }},
    };
    for (const Way& way : ways) {
        for (const bool withCancel : {true, false}) {
            SCOPED_TRACE(std::string(way.label) + (withCancel ? " with cancel" : " without cancel"));
            MessageRequest request;
            request.message = QStringLiteral("Close without saving your changes?");
            request.actionButton = QStringLiteral("Discard Changes");
            if (withCancel)
                request.cancelButton = QStringLiteral("Keep Editing");
            request.cancelIsDefault = withCancel;
            WidgetDialogService widgets;
            bool seen = false;
            QTimer::singleShot(0, qApp, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                seen = true;
                way.take(*box);
                // A way that does nothing leaves the box open: answered here so the test ends.
                QTimer::singleShot(200, qApp, [&] {
                    if (auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                        open->buttons().first()->click();
                });
            });
            const DialogResult answer = widgets.ShowMessage(request);
            EXPECT_TRUE(seen);
            EXPECT_EQ(answer, withCancel ? DialogResult::Cancel : DialogResult::Action);
        }
    }
}

// Ctrl+W in a box answers the box as Escape does, and reaches no window's Ctrl+W: not that of
// the window the box is over, nor of another window in front (the box came up over a window behind
// it) whose menu's Close or window shortcut would close it.
TEST(WidgetMessageBox, CtrlWAnswersTheBoxNotAWindowsCloseKey)
{
    for (const bool byMenu : {true, false}) {
        for (const bool overTheFront : {true, false}) {
            SCOPED_TRACE(std::string(byMenu ? "the menu's Close" : "a window shortcut") +
                         (overTheFront ? ", the box over that window" : ", the box over a window behind"));
            QMainWindow behind;
            QMainWindow front;
            int closedByKey = 0;
            for (QMainWindow* window : {&behind, &front}) {
                const auto closeWindow = [&closedByKey, window] {
                    ++closedByKey;
                    window->close();
                };
                if (byMenu) {
                    QAction* close = window->menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Close"));
                    close->setShortcut(QKeySequence::Close);
                    QObject::connect(close, &QAction::triggered, window, closeWindow);
                } else {
                    auto* shortcut = new QShortcut(QKeySequence::Close, window);
                    QObject::connect(shortcut, &QShortcut::activated, window, closeWindow);
                }
                window->show();
            }
            front.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
            MessageRequest request;
            request.message = QStringLiteral("Close without saving your changes?");
            request.actionButton = QStringLiteral("Discard Changes");
            request.cancelButton = QStringLiteral("Keep Editing");
            request.parent = overTheFront ? &front : &behind;
            request.sheet = true;
            WidgetDialogService widgets;
            bool seen = false;
            QTimer::singleShot(0, &front, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                seen = true;
                QTest::keySequence(box->focusWidget() ? box->focusWidget() : box, QKeySequence::Close);
                // A key that did not reach the box leaves it open: answered here so the test ends.
                QTimer::singleShot(0, &front, [&] {
                    if (auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                        open->buttons().first()->click();
                });
            });
            EXPECT_EQ(widgets.ShowMessage(request), DialogResult::Cancel);
            EXPECT_TRUE(seen);
            EXPECT_EQ(closedByKey, 0);
            EXPECT_TRUE(front.isVisible() && behind.isVisible());
        }
    }
}

// A window deleted while its box waits for the answer (a quit meanwhile) takes the box with it;
// the answer is then what closing the box is, and nothing is freed twice.
TEST(WidgetMessageBox, AWindowDeletedWhileItsBoxIsOpenAnswersAsClosingIt)
{
    for (const bool withCancel : {true, false}) {
        SCOPED_TRACE(withCancel ? "with cancel" : "without cancel");
        auto* window = new QWidget;
        window->show();
        MessageRequest request;
        request.message = QStringLiteral("Meter Number Changed Successfully");
        request.actionButton = QStringLiteral("OK");
        if (withCancel)
            request.cancelButton = QStringLiteral("Cancel");
        request.parent = window;
        request.sheet = true;
        WidgetDialogService widgets;
        bool seen = false;
        QTimer::singleShot(0, qApp, [&] {
            seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            delete window;
        });
        const DialogResult answer = widgets.ShowMessage(request);
        EXPECT_TRUE(seen);
        EXPECT_EQ(answer, withCancel ? DialogResult::Cancel : DialogResult::Action);
    }
}

// A short message with a one-sentence explanation reads on one or two lines, not one word a line
// ("Database is ok" once wrapped each word of "No signs of database corruption were found.").
TEST(WidgetMessageBox, AShortMessagesExplanationIsNotWrappedWordByWord)
{
    MessageRequest request;
    request.message = QStringLiteral("Database is ok");
    request.explanation = QStringLiteral("No signs of database corruption were found.");
    WithOpenBox(request, [&](QMessageBox& box) {
        auto* explanation = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(explanation);
        EXPECT_EQ(explanation->text(), request.explanation);
        EXPECT_LE(LinesOf(*explanation), 2) << explanation->width();
        EXPECT_GE(explanation->contentsRect().width(),
                  QFontMetrics(explanation->font()).horizontalAdvance(request.explanation) / 2);
    });
}

// An alert that has no window to sit on opens in the middle of the screen, not at its corner.
TEST(WidgetMessageBox, AnAlertWithoutAWindowOpensInTheMiddleOfTheScreen)
{
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    MessageRequest request;
    request.message = QStringLiteral("The meter could not be read");
    request.explanation = QStringLiteral("Check the cable and try again.");
    WithOpenBox(request, [](QMessageBox& box) {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint offset = box.frameGeometry().center() - available.center();
        EXPECT_LE(std::abs(offset.x()), 2) << box.x() << ',' << box.y();
        EXPECT_LE(std::abs(offset.y()), 2) << box.x() << ',' << box.y();
    });
}

} // namespace
} // namespace lumo::platform
