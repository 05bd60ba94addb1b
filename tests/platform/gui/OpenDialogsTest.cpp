// The open dialogs as the program stacks them: a question over a file dialog (the file dialog's
// caller asks, or a worker's message comes meanwhile), ended by a quit or by the closing of
// their window. The widget dialogs run here, each with an event loop of its own.
#include "platform/OpenDialogs.h"

#include "platform/gui/WidgetDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace lumo::platform {
namespace {

// Records the order in which the watched dialogs are hidden.
class HideOrder final : public QObject {
public:
    void Watch(QWidget& dialog, const char* name)
    {
        dialog.setProperty("hideOrderName", name);
        dialog.installEventFilter(this);
    }
    QStringList Hidden;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            Hidden << watched->property("hideOrderName").toString();
        return false;
    }
};

// A file dialog open over `window` (none: of no window), and within its loop a box over the same
// window; `withinTheBox` runs in the box's loop, `afterTheBox` once the box has returned, still
// within the file dialog's loop (the code that asked goes on there). Both dialogs are answered
// as Escape answers them if nothing else ends them.
void BoxOverAFileDialog(QWidget* window, const std::function<void(QFileDialog&, QMessageBox&)>& withinTheBox,
                        const std::function<void()>& afterTheBox)
{
    WidgetDialogService widgets;
    bool reachedTheBox = false;
    QTimer::singleShot(0, qApp, [&] {
        QPointer<QFileDialog> file = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(file);
        QTimer::singleShot(0, qApp, [&] {
            QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            reachedTheBox = true;
            withinTheBox(*file, *box);
            if (box && box->isVisible())
                box->reject();
        });
        MessageRequest question;
        question.message = QStringLiteral("Replace the existing file?");
        question.actionButton = QStringLiteral("Replace");
        question.cancelButton = QStringLiteral("Cancel");
        question.parent = window;
        question.sheet = window != nullptr;
        widgets.ShowMessage(question);
        afterTheBox();
        if (file && file->isVisible())
            file->reject();
    });
    FileRequest request;
    request.title = QStringLiteral("Export Meter Settings and Data");
    request.parent = window;
    widgets.ChooseSaveFile(request);
    EXPECT_TRUE(reachedTheBox);
}

// The end of every dialog (a quit) ends them the topmost first, as the user would answer them,
// and its next step runs only once none is open: not while the file dialog's caller still runs
// beneath the box it asked, though the file dialog has been ended.
TEST(OpenDialogs, EndingAllEndsTheTopmostFirstAndGoesOnOnceNoneIsOpen)
{
    HideOrder order;
    bool wentOn = false;
    bool wentOnWhileOpen = false;
    BoxOverAFileDialog(
        nullptr,
        [&](QFileDialog& file, QMessageBox& box) {
            order.Watch(file, "file dialog");
            order.Watch(box, "box");
            OpenDialogs::EndAll([&] { wentOn = true; });
            EXPECT_FALSE(wentOn) << "the next step ran at once";
        },
        [&] {
            // The loop turns here as the caller's code lets it, once or many times.
            for (int turn = 0; turn < 20; ++turn)
                QCoreApplication::processEvents();
            wentOnWhileOpen = wentOn;
        });
    EXPECT_EQ(order.Hidden, (QStringList{QStringLiteral("box"), QStringLiteral("file dialog")}));
    EXPECT_FALSE(wentOnWhileOpen) << "the next step ran while the file dialog was open";
    for (int turn = 0; turn < 20 && !wentOn; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(wentOn);
    EndKeptFileDialog();
}

// A window closed while its file dialog and a box over that are open (another settings window
// opened meanwhile) goes once both have returned; they are ended the topmost first.
TEST(OpenDialogs, AWindowClosedUnderTwoOfItsDialogsGoesOnceBothHaveReturned)
{
    auto* window = new QWidget;
    window->show();
    const QPointer<QWidget> watched(window);
    HideOrder order;
    bool closed = false;
    bool closedWhileOpen = false;
    BoxOverAFileDialog(
        window,
        [&](QFileDialog& file, QMessageBox& box) {
            order.Watch(file, "file dialog");
            order.Watch(box, "box");
            OpenDialogs::CloseWhenFree(window, [&] {
                closed = true;
                watched->deleteLater();
            });
            EXPECT_FALSE(closed);
            EXPECT_TRUE(OpenDialogs::IsClosing(window));
        },
        [&] {
            for (int turn = 0; turn < 20; ++turn)
                QCoreApplication::processEvents();
            closedWhileOpen = closed;
        });
    EXPECT_EQ(order.Hidden, (QStringList{QStringLiteral("box"), QStringLiteral("file dialog")}));
    EXPECT_FALSE(closedWhileOpen) << "closed while the file dialog was open";
    for (int turn = 0; turn < 20 && watched; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(closed);
    EXPECT_FALSE(watched);
    EndKeptFileDialog();
}

} // namespace
} // namespace lumo::platform
