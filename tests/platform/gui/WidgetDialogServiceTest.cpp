// The message boxes as a user meets them (where they open and how their texts wrap), and the
// file dialogs the choices of files share.
#include "platform/gui/WidgetDialogService.h"

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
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
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

namespace lumo::platform {
namespace {

// Shows `request`, hands the open box to `take` (which answers it) and gives the answer; the test
// fails when no box opened.
DialogResult AnswerOpenBox(const MessageRequest& request, const std::function<void(QMessageBox&)>& take)
{
    WidgetDialogService widgets;
    bool seen = false;
    QTimer::singleShot(0, qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        take(*box);
    });
    const DialogResult answer = widgets.ShowMessage(request);
    EXPECT_TRUE(seen);
    return answer;
}

// Shows `request` and hands the open box to `look`, then answers it with Escape.
void WithOpenBox(const MessageRequest& request, const std::function<void(QMessageBox&)>& look)
{
    AnswerOpenBox(request, [&](QMessageBox& box) {
        look(box);
        QTest::keyClick(&box, Qt::Key_Escape);
    });
}

// The question about the typing: "Close without saving your changes?" with "Discard Changes" and
// "Keep Editing" (the default when `cancelIsDefault`).
MessageRequest CloseWithoutSaving(bool cancelIsDefault)
{
    MessageRequest request;
    request.message = QStringLiteral("Close without saving your changes?");
    request.actionButton = QStringLiteral("Discard Changes");
    request.cancelButton = QStringLiteral("Keep Editing");
    request.cancelIsDefault = cancelIsDefault;
    return request;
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
        const MessageRequest request = CloseWithoutSaving(cancelIsDefault);
        EXPECT_EQ(AnswerOpenBox(request, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }),
                  cancelIsDefault ? DialogResult::Cancel : DialogResult::Action);
    }
}

// A box opens with the focus on its default button, and Return answers that one until the user
// moves the focus: a focus the box gives itself (the activation of its window landing on the
// first button) never takes Return to "Discard Changes"; a focus moved with Tab or Shift+Tab takes
// Return and Enter to the button it lands on, as in every dialog. Space presses the focused button.
TEST(WidgetMessageBox, ReturnAnswersTheDefaultButtonUntilTheUserMovesTheFocus)
{
    enum class Move { None, ByTheBox, Tab, Backtab };
    const struct Road {
        const char* label;
        bool cancelIsDefault;
        Move move;
        int key;
        DialogResult answer;
    } roads[] = {
        {"opened, Return", true, Move::None, Qt::Key_Return, DialogResult::Cancel},
        {"opened, Enter", true, Move::None, Qt::Key_Enter, DialogResult::Cancel},
        {"opened with the action as default, Return", false, Move::None, Qt::Key_Return,
         DialogResult::Action},
        {"focus given by the box to Discard Changes, Return", true, Move::ByTheBox, Qt::Key_Return,
         DialogResult::Cancel},
        {"Tab to Discard Changes, Return", true, Move::Tab, Qt::Key_Return, DialogResult::Action},
        {"Tab to Discard Changes, Enter", true, Move::Tab, Qt::Key_Enter, DialogResult::Action},
        {"Shift+Tab to Discard Changes, Return", true, Move::Backtab, Qt::Key_Return, DialogResult::Action},
        {"Tab to Keep Editing, Return", false, Move::Tab, Qt::Key_Return, DialogResult::Cancel},
        {"Tab to Discard Changes, Space", true, Move::Tab, Qt::Key_Space, DialogResult::Action},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.label);
        const MessageRequest request = CloseWithoutSaving(road.cancelIsDefault);
        const DialogResult answer = AnswerOpenBox(request, [&](QMessageBox& open) {
            QMessageBox* box = &open;
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            const QString defaultText = road.cancelIsDefault ? request.cancelButton : request.actionButton;
            const QString otherText = road.cancelIsDefault ? request.actionButton : request.cancelButton;
            QAbstractButton* other = nullptr;
            for (QAbstractButton* button : box->buttons())
                if (button->text() == otherText)
                    other = button;
            ASSERT_TRUE(other);
            auto* focused = qobject_cast<QAbstractButton*>(box->focusWidget());
            ASSERT_TRUE(focused) << "the focus is on a button";
            EXPECT_EQ(focused->text(), defaultText) << "the box opens with the focus on its default button";
            switch (road.move) {
            case Move::None:
                break;
            case Move::ByTheBox:
                other->setFocus(Qt::ActiveWindowFocusReason);
                break;
            case Move::Tab:
            case Move::Backtab:
                // Tab moves through the box's controls until it lands on the other button.
                for (int i = 0; i < 8 && box->focusWidget() != other; ++i)
                    QTest::keyClick(box->focusWidget(), Qt::Key_Tab,
                                    road.move == Move::Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                break;
            }
            if (road.move != Move::None) {
                ASSERT_EQ(box->focusWidget(), other);
            }
            QTest::keyClick(box->focusWidget(), Qt::Key(road.key));
            // A key that answered nothing leaves the box open: answered here so the test ends.
            if (box->isVisible())
                box->reject();
        });
        EXPECT_EQ(answer, road.answer);
    }
}

// Under a window manager on a real X server (the test entries MessageBoxOnAWindowManager@scale1
// and @scale2 run it under Xvfb and openbox): a box opens with the focus on its default button,
// also where that is not the first of its buttons, which the activation of its window by the
// window manager would give the focus; a sheet over a window and an alert without one alike. The
// alert without a window opens in the middle of the screen.
TEST(MessageBoxOnAWindowManager, TheDefaultButtonHasTheFocusWhenTheBoxOpens)
{
    if (const QString missing = test::WindowManagerMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const struct Box {
        const char* label;
        bool sheet;
        QString alternate;
    } boxes[] = {
        {"a sheet over a window", true, {}},
        {"an alert without a window", false, {}},
        {"a sheet of three buttons", true, QStringLiteral("Save First")},
    };
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Box& kind : boxes) {
        SCOPED_TRACE(kind.label);
        // The window the typing is in.
        QMainWindow window;
        window.resize(500, 300);
        auto* typing = new QLineEdit(&window);
        window.setCentralWidget(typing);
        typing->setFocus();
        if (kind.sheet) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        MessageRequest request = CloseWithoutSaving(true);
        request.alternateButton = kind.alternate;
        request.sheet = kind.sheet;
        request.parent = kind.sheet ? &window : nullptr;
        WithOpenBox(request, [&](QMessageBox& open) {
            QMessageBox* box = &open;
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            QAbstractButton* byDefault = nullptr;
            QAbstractButton* first = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == request.cancelButton)
                    byDefault = button;
                if (!first || button->mapTo(box, QPoint()).x() < first->mapTo(box, QPoint()).x())
                    first = button;
            }
            ASSERT_TRUE(byDefault);
            ASSERT_NE(first, byDefault) << "the default button is not the first of the box";
            const auto focused = [box] {
                auto* button = qobject_cast<QAbstractButton*>(box->focusWidget());
                return button ? button->text().toStdString() : std::string("(no button)");
            };
            EXPECT_EQ(box->focusWidget(), byDefault) << "the focus is on " << focused();
            EXPECT_TRUE(test::StaysFalse([&] { return box->focusWidget() != byDefault; }, 300))
                << "the focus moved to " << focused();
            if (!kind.sheet) {
                // By its frame as it was known before the window manager framed the box: with no
                // other window on the screen to tell the decorations, by its content, at most
                // half the decorations off.
                const QRect frame = test::FrameOf(*box);
                const QPoint off = frame.center() - available.center();
                const QSize decorations = frame.size() - box->size();
                EXPECT_LE(std::abs(off.x()), decorations.width() / 2 + 1) << off.x() << "," << off.y();
                EXPECT_LE(std::abs(off.y()), decorations.height() / 2 + 1) << off.x() << "," << off.y();
            }
        });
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
            MessageRequest request = CloseWithoutSaving(withCancel);
            if (!withCancel)
                request.cancelButton.clear();
            const DialogResult answer = AnswerOpenBox(request, [&](QMessageBox& box) {
                way.take(box);
                // A way that does nothing leaves the box open: answered here so the test ends (the
                // box's own timer, which goes with it, never reaches a later test's box).
                QTimer::singleShot(200, &box, [box = &box] { box->buttons().first()->click(); });
            });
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
            MessageRequest request = CloseWithoutSaving(false);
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
// the answer is then what closing the box is, and nothing is freed twice. The same for an owner
// that is no window (the history's "waiting for the keychain" box, taken down once it opens).
TEST(WidgetMessageBox, AWindowDeletedWhileItsBoxIsOpenAnswersAsClosingIt)
{
    for (const bool ownerIsWindow : {true, false}) {
        for (const bool withCancel : {true, false}) {
            SCOPED_TRACE(withCancel ? "with cancel" : "without cancel");
            SCOPED_TRACE(ownerIsWindow ? "a window" : "an owner that is no window");
            QObject* owner = nullptr;
            if (ownerIsWindow) {
                auto* window = new QWidget;
                window->show();
                owner = window;
            } else {
                owner = new QObject;
            }
            MessageRequest request;
            request.message = QStringLiteral("Meter Number Changed Successfully");
            request.actionButton = QStringLiteral("OK");
            if (withCancel)
                request.cancelButton = QStringLiteral("Cancel");
            request.parent = owner;
            request.sheet = ownerIsWindow;
            WidgetDialogService widgets;
            bool seen = false;
            QTimer::singleShot(0, qApp, [&] {
                seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
                delete owner;
            });
            const DialogResult answer = widgets.ShowMessage(request);
            EXPECT_TRUE(seen);
            EXPECT_EQ(answer, withCancel ? DialogResult::Cancel : DialogResult::Action);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box is down";
        }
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

// Qt's own settings (where a file dialog keeps its state) in a folder of the test's, for as long
// as it lives.
class OwnQtSettings final {
public:
    OwnQtSettings()
    {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, mFolder.path());
    }
    ~OwnQtSettings()
    {
        const QString standard = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, standard);
    }
    OwnQtSettings(const OwnQtSettings&) = delete;
    OwnQtSettings& operator=(const OwnQtSettings&) = delete;
    // The file the file dialogs save their state in.
    QString File() const { return mFolder.filePath(QStringLiteral("QtProject.conf")); }

private:
    QTemporaryDir mFolder;
};

// What a file dialog showed when it opened.
struct SeenDialog {
    QFileDialog* dialog = nullptr;
    QString title;
    QString folder;
    QString name;  // the name field
    QString filter;
    bool directoriesOnly = false;
};

// Runs `ask`, looking at the file dialog it opens and answering it with `choice` (Escape when
// empty).
QString Choose(const std::function<QString()>& ask, const QString& choice, SeenDialog& seen)
{
    QTimer::singleShot(0, qApp, [&seen, choice] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog in front: "
                          << (QApplication::activeModalWidget()
                                  ? QApplication::activeModalWidget()->metaObject()->className()
                                  : "nothing");
            if (auto* front = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                front->reject();
            return;
        }
        seen.dialog = dialog;
        seen.title = dialog->windowTitle();
        seen.folder = dialog->directory().absolutePath();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen.name = name ? name->text() : QStringLiteral("(no name field)");
        seen.filter = dialog->selectedNameFilter();
        seen.directoriesOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        if (choice.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // Typed into the name field, as a user does, and Return.
        if (name)
            name->setText(choice);
        QTest::keyClick(name ? static_cast<QWidget*>(name) : dialog, Qt::Key_Return);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog did not take " << choice.toStdString();
            dialog->reject();
        }
    });
    return ask();
}

// A file dialog saves its state to the disk (a lock file, the settings file, a flush of each) when
// it is deleted: the choices share one dialog, which saves it only as the program's loop ends.
// Each choice opens as a new dialog would: on its folder, with its title, its filters and its own
// name in the name field (none for an open), never what the choice before left. In between it is
// no window (the accessibility tree would list it as one still open).
TEST(WidgetFileDialog, TheChoicesShareOneDialogWhoseStateIsSavedAtTheEnd)
{
    const OwnQtSettings settings;
    QTemporaryDir first;
    QTemporaryDir second;
    const QString meterFile = first.filePath(QStringLiteral("Meter 12.mtr"));
    QFile file(meterFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    WidgetDialogService widgets;

    FileRequest exporting;
    exporting.title = QStringLiteral("Export Meter Settings and Data");
    exporting.initialFolder = second.path();
    exporting.suggestedName = QStringLiteral("Meter 12.mtr");
    exporting.filters = {QStringLiteral("Meter files (*.mtr)")};
    const QString exported = second.filePath(QStringLiteral("Meter 12.mtr"));
    SeenDialog saved;
    EXPECT_EQ(Choose([&] { return widgets.ChooseSaveFile(exporting); }, exported, saved), exported);
    EXPECT_EQ(saved.title, exporting.title);
    EXPECT_EQ(saved.folder, QDir(second.path()).absolutePath());
    EXPECT_EQ(saved.name, QStringLiteral("Meter 12.mtr"));
    EXPECT_EQ(saved.filter, QStringLiteral("Meter files (*.mtr)"));
    EXPECT_FALSE(QFileInfo::exists(settings.File())) << "saved on the window's thread at the choice";

    FileRequest importing;
    importing.title = QStringLiteral("Import Meter Settings");
    importing.initialFolder = first.path();
    SeenDialog opened;
    EXPECT_EQ(Choose([&] { return widgets.ChooseOpenFile(importing); }, meterFile, opened), meterFile);
    EXPECT_EQ(opened.dialog, saved.dialog) << "a dialog of its own for each choice";
    EXPECT_EQ(saved.dialog->parent(), nullptr) << "a window deleted later would take it along";
    EXPECT_EQ(opened.title, importing.title);
    EXPECT_EQ(opened.folder, QDir(first.path()).absolutePath());
    EXPECT_EQ(opened.name, QString());
    EXPECT_EQ(opened.filter, QStringLiteral("All Files (*)"));
    EXPECT_FALSE(opened.directoriesOnly);

    FileRequest backupFolder;
    backupFolder.title = QStringLiteral("Choose the backup folder");
    backupFolder.initialFolder = second.path();
    SeenDialog chosen;
    EXPECT_EQ(Choose([&] { return widgets.ChooseFolder(backupFolder); }, QString(), chosen), QString());
    EXPECT_TRUE(chosen.directoriesOnly);
    EXPECT_EQ(chosen.name, QString());
    ASSERT_TRUE(chosen.dialog);
    EXPECT_FALSE(chosen.dialog->isVisible());
    EXPECT_EQ(chosen.dialog->windowHandle(), nullptr) << "listed as a window between the choices";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        EXPECT_NE(window->title(), backupFolder.title) << "listed as a window between the choices";
    EXPECT_FALSE(QFileInfo::exists(settings.File()));

    EndKeptFileDialog();  // as the program's loop ends
    ASSERT_TRUE(QFileInfo::exists(settings.File()));
    const QSettings state(settings.File(), QSettings::IniFormat);
    const QString lastVisited =
        QDir(QUrl(state.value(QStringLiteral("FileDialog/lastVisited")).toString()).toLocalFile()).absolutePath();
    EXPECT_TRUE(lastVisited == QDir(first.path()).absolutePath() || lastVisited == QDir(second.path()).absolutePath())
        << lastVisited.toStdString();
}

// The dialog's title is the caller's, or its prompt where it gave none: never a window without a
// name.
TEST(WidgetFileDialog, TheTitleIsTheRequestsTitleElseItsPrompt)
{
    const OwnQtSettings settings;
    WidgetDialogService widgets;
    struct Case {
        QString title;
        QString prompt;
        QString shown;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Choose Backup Location"), QStringLiteral("Choose Backup Location")},
        {QStringLiteral("Backup Folder"), QStringLiteral("Select folder for backups"),
         QStringLiteral("Backup Folder")},
        {QStringLiteral("Import Meter Settings"), QString(), QStringLiteral("Import Meter Settings")},
    };
    for (const Case& each : cases) {
        FileRequest request;
        request.title = each.title;
        request.prompt = each.prompt;
        SeenDialog seen;
        EXPECT_EQ(Choose([&] { return widgets.ChooseSaveFile(request); }, QString(), seen), QString());
        EXPECT_EQ(seen.title, each.shown);
    }
    EndKeptFileDialog();
}

// The files of a folder in the file dialog have their types named by their suffix, and the dialog
// reads nothing of the system's MIME database to list them: Qt's own names come from its list of
// types and a file of each type, read on the window's thread, from the disk where they are not
// cached. In a child, whose database nothing has read yet (a process reads it once).
TEST(WidgetFileDialog, AFoldersFilesAreListedWithoutReadingTheMimeDatabase)
{
    if (!test::RunsInAChild("LUMO_FILE_TYPES_CHILD"))
        return;
    const OwnQtSettings settings;
    QTemporaryDir folder;
    for (const QString& name :
         {QStringLiteral("notes.txt"), QStringLiteral("Meter 12.mtr"), QStringLiteral("README")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's");
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Backups")));
    const QStringList databases = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("mime"), QStandardPaths::LocateDirectory);
    ASSERT_FALSE(databases.isEmpty()) << "no MIME database on this machine to keep unread";
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    for (const QString& database : databases)
        for (const QString& at :
             {database, database + QStringLiteral("/text"), database + QStringLiteral("/application")})
            if (QFileInfo(at).isDir()) {
                ASSERT_GE(::inotify_add_watch(opens, at.toLocal8Bit().constData(), IN_OPEN), 0);
            }

    FileRequest request;
    request.title = QStringLiteral("Export Meter Settings and Data");
    request.initialFolder = folder.path();
    WidgetDialogService widgets;
    const QStringList names = {QStringLiteral("notes.txt"), QStringLiteral("Meter 12.mtr"),
                               QStringLiteral("README"), QStringLiteral("Backups")};
    QMap<QString, QString> types;
    QTimer::singleShot(0, qApp, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
        if (model) {
            // As the dialog lists the folder's entries, it asks their types.
            EXPECT_TRUE(test::WaitUntil([&] {
                return std::all_of(names.begin(), names.end(), [&](const QString& name) {
                    return model->index(folder.filePath(name)).isValid();
                });
            }));
            for (const QString& name : names)
                types[name] = model->type(model->index(folder.filePath(name)));
        }
        if (dialog)
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(widgets.ChooseSaveFile(request), QString());
    EndKeptFileDialog();

    EXPECT_EQ(types.value(QStringLiteral("notes.txt")), QStringLiteral("TXT File"));
    EXPECT_EQ(types.value(QStringLiteral("Meter 12.mtr")), QStringLiteral("MTR File"));
    EXPECT_EQ(types.value(QStringLiteral("README")), QStringLiteral("File"));
    EXPECT_FALSE(types.value(QStringLiteral("Backups")).isEmpty());
    char events[4096];
    QStringList opened;
    for (ssize_t length; (length = ::read(opens, events, sizeof events)) > 0;)
        for (char* at = events; at < events + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opened << QString::fromLocal8Bit(event->len ? event->name : "(the folder)");
            at += sizeof(inotify_event) + event->len;
        }
    ::close(opens);
    EXPECT_TRUE(opened.isEmpty()) << "read of the MIME database: " << opened.join(", ").toStdString();
}

// A window deleted while its file dialog is open takes the dialog along; the next choice has one.
TEST(WidgetFileDialog, AWindowDeletedUnderItsFileDialogLeavesTheNextChoiceOne)
{
    const OwnQtSettings settings;
    auto* window = new QWidget;
    window->show();
    FileRequest request;
    request.title = QStringLiteral("Import Meter Settings");
    request.parent = window;
    WidgetDialogService widgets;
    bool seen = false;
    QTimer::singleShot(0, qApp, [&] {
        seen = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
        delete window;
    });
    EXPECT_EQ(widgets.ChooseOpenFile(request), QString());
    EXPECT_TRUE(seen);
    request.title = QStringLiteral("Export");
    request.parent = nullptr;
    SeenDialog next;
    EXPECT_EQ(Choose([&] { return widgets.ChooseSaveFile(request); }, QString(), next), QString());
    EXPECT_EQ(next.title, QStringLiteral("Export"));
    EndKeptFileDialog();
}

} // namespace
} // namespace lumo::platform
