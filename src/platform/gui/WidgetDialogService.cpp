#include "platform/gui/WidgetDialogService.h"

#include "platform/OpenDialogs.h"
#include "platform/gui/WindowPlacement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>

#include <algorithm>

namespace lumo::platform {

namespace {
QWidget* ParentWidget(const QPointer<QObject>& parent)
{
    if (auto* widget = qobject_cast<QWidget*>(parent.data()))
        return widget->window();
    return QApplication::activeWindow();
}

QMessageBox::Icon ToIcon(DialogIcon icon)
{
    switch (icon) {
    case DialogIcon::None: return QMessageBox::NoIcon;
    case DialogIcon::Note: return QMessageBox::Information;
    case DialogIcon::Caution: return QMessageBox::Warning;
    case DialogIcon::Stop: return QMessageBox::Critical;
    case DialogIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A box sizes itself to its message; under a short message ("Database is ok") its explanation
// would wrap one word a line. A strut as wide as the explanation on one line, up to the width of an
// ordinary alert, keeps it to a line or two.
void KeepExplanationReadable(QMessageBox& box, const QString& explanation)
{
    constexpr int kAlertWidth = 420;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (explanation.isEmpty() || !grid)
        return;
    const int oneLine = QFontMetrics(box.font()).horizontalAdvance(explanation);
    grid->addItem(new QSpacerItem(std::min(oneLine, kAlertWidth), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QString JoinFilters(const QStringList& filters)
{
    return filters.join(QStringLiteral(";;"));
}
// Ctrl+W reaching a message box (from whichever of its controls has the focus) presses its
// escape button.
class CloseKeyAnswersAsEscape final : public QObject {
public:
    explicit CloseKeyAnswersAsEscape(QMessageBox& box) : mBox(box) { box.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool closeKey = (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
                              static_cast<QKeyEvent*>(event)->matches(QKeySequence::Close);
        if (watched != &mBox || !closeKey)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // the key is the box's, not a shortcut of the window below
            return true;
        }
        if (QAbstractButton* escape = mBox.escapeButton())
            escape->click();
        return true;
    }

private:
    QMessageBox& mBox;
};

// Return answers the box's default button until the user moves the focus to another of its
// buttons (Tab, an arrow key, a click): from then on the button that holds the focus, as in every
// dialog. A focus that the box gives itself (its opening, the activation of its window) stays on
// the default button and moves no answer: Return never reaches a destructive button unasked.
class ReturnAnswersTheChosenButton final : public QObject {
public:
    ReturnAnswersTheChosenButton(QMessageBox& box, QPushButton* initial) : mBox(box), mInitial(initial)
    {
        box.installEventFilter(this);
        for (QAbstractButton* button : box.buttons())
            button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &mBox) {
            // The box opens, or its window becomes active, with the focus on its default button
            // until the user has moved it.
            if (!mMoved && mInitial &&
                (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate))
                mInitial->setFocus(Qt::ActiveWindowFocusReason);
            return false;
        }
        if (event->type() != QEvent::FocusIn)
            return false;
        auto* push = qobject_cast<QPushButton*>(watched);
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
            if (push) {
                mMoved = true;
                push->setDefault(true); // the box's other buttons are no longer the default
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QMessageBox& mBox;
    QPointer<QPushButton> mInitial;
    bool mMoved = false;
};

}  // namespace

int RunModalLoop(QDialog& dialog, QWidget* window)
{
    const QPointer<QDialog> target(&dialog);
    const OpenDialogs::Scope open(&dialog, window ? window->window() : nullptr, [target] {
        if (target)
            target->done(QDialog::Rejected);
    });
    if (open.Ended())
        return QDialog::Rejected;
    // Over no window of its own: above the one it blocks.
    KeepAboveTheBlockedWindow(dialog);
    return dialog.exec();
}

QAction* RunPopupMenu(QMenu& menu, const QPoint& at, QWidget* window)
{
    const QPointer<QMenu> target(&menu);
    const OpenDialogs::Scope open(&menu, window ? window->window() : nullptr, [target] {
        if (target)
            target->close();
    });
    if (open.Ended())
        return nullptr;
    return menu.exec(at);
}

namespace {

// The file dialog's icons as Qt gives them, and a file's type named by its suffix ("MTR File").
// Qt names the type by the system's MIME database: its list of types and a file of each type
// shown, read on the window's thread as the dialog lists a folder, from the disk when they are
// not cached.
class FileTypesBySuffix final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);  // folders, drives and links: no database asked
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

// Goes after the dialog (a base before it), which lists its folders with it until its end.
struct FileTypesOfTheDialog {
    FileTypesBySuffix fileTypes;
};

// The file dialog kept between choices (see ChooseFile). Between them it has no window of the
// system's: the accessibility tree lists every window, shown or not, and a hidden dialog there
// would read as one still open.
class KeptFileDialog final : private FileTypesOfTheDialog, public QFileDialog {
public:
    explicit KeptFileDialog(QWidget* parent) : QFileDialog(parent) { setIconProvider(&fileTypes); }
    // Lets go of its window (made again as it shows).
    void ReleaseWindow() { destroy(); }
};

QPointer<KeptFileDialog>& TheKeptFileDialog()
{
    static QPointer<KeptFileDialog> dialog;
    return dialog;
}

// Where a dialog opens on `start` (a folder, or a file's path) as a new QFileDialog opens on it:
// in the folder, or the file's folder with its name in the name field. No start: the folder of
// the last choice.
void OpenOn(QFileDialog& dialog, const QString& start)
{
    const QFileInfo info(start);
    const QString folder = start.isEmpty() ? QString()
                           : info.isDir()  ? info.absoluteFilePath()
                                           : info.absolutePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    // The name field and the files selected of the last choice are not this one's.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    for (const QString& view : {QStringLiteral("listView"), QStringLiteral("treeView")})
        if (auto* files = dialog.findChild<QAbstractItemView*>(view))
            files->clearSelection();
    if (!start.isEmpty() && !info.isDir())
        dialog.selectFile(info.fileName());
}

// A file dialog as QFileDialog's own static functions make it, watched (a window deleted under it
// takes it along), and run as one of the open dialogs over its window. One dialog serves every
// choice: a file dialog saves its state (its folder, history and view, in Qt's own settings file,
// with a lock file and a flush to the disk of each) when it is deleted, and a dialog deleted after
// each choice waited there for the disk on the window's thread. Between choices it is hidden and
// of no window; it goes, saving its state, as the program's event loop ends.
QString ChooseFile(const FileRequest& request, const QString& start, QFileDialog::FileMode mode,
                   QFileDialog::AcceptMode accept)
{
    QPointer<KeptFileDialog>& kept = TheKeptFileDialog();
    QWidget* window = ParentWidget(request.parent);
    if (window == kept.data())
        window = nullptr;  // the active window may still be the dialog itself, just closed
    static Qt::WindowFlags dialogFlags;
    if (kept) {
        kept->setParent(window, dialogFlags);
    } else {
        kept = new KeptFileDialog(window);
        dialogFlags = kept->windowFlags();
        static const bool endsWithTheLoop = [] {
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &EndKeptFileDialog);
            return true;
        }();
        Q_UNUSED(endsWithTheLoop);
    }
    QFileDialog& dialog = *kept;
    // A file dialog has no line of its own for the prompt: it names the window when the caller
    // gave no title (a window without a title has no name to be found by).
    dialog.setWindowTitle(request.title.isEmpty() ? request.prompt : request.title);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    dialog.setOption(QFileDialog::ShowDirsOnly, mode == QFileDialog::Directory);
    dialog.setNameFilter(request.filters.isEmpty()
                             ? QCoreApplication::translate("QFileDialog", "All Files (*)")
                             : JoinFilters(request.filters));
    OpenOn(dialog, start);
    const bool chosen = RunModalLoop(dialog, window) == QDialog::Accepted && kept;
    const QString file = chosen ? kept->selectedFiles().value(0) : QString();
    if (kept) {
        kept->setParent(nullptr, dialogFlags);
        kept->ReleaseWindow();
    }
    return file;
}

}  // namespace

void EndKeptFileDialog()
{
    const QPointer<KeptFileDialog>& kept = TheKeptFileDialog();
    if (kept && !kept->isVisible())
        delete kept.data();
}

DialogResult WidgetDialogService::ShowMessage(const MessageRequest& request)
{
    // Made on the heap and watched: a window deleted while its box waits for the answer takes the
    // box with it, and the answer is then what closing the box is.
    QWidget* window = ParentWidget(request.parent);
    QPointer<QMessageBox> box = new QMessageBox(window);
    box->setWindowTitle(request.title.isEmpty() ? QApplication::applicationDisplayName() : request.title);
    box->setIcon(ToIcon(request.icon));
    box->setText(request.message);
    box->setInformativeText(request.explanation);
    if (request.sheet)
        box->setWindowModality(Qt::WindowModal);
    QPushButton* action = box->addButton(request.actionButton, QMessageBox::AcceptRole);
    QPushButton* cancel = request.cancelButton.isEmpty()
                              ? nullptr
                              : box->addButton(request.cancelButton, QMessageBox::RejectRole);
    QPushButton* alternate = request.alternateButton.isEmpty()
                                 ? nullptr
                                 : box->addButton(request.alternateButton, QMessageBox::DestructiveRole);
    QPushButton* initial = request.cancelIsDefault && cancel ? cancel : action;
    box->setDefaultButton(initial);
    // A push button of a dialog becomes the default whenever it holds the focus (its auto-default),
    // also where the box put the focus itself (the first activation of its window gave the first
    // button the focus, and Return answered "Discard Changes" over the typing): only a focus the
    // user moved makes a button the default (ReturnAnswersTheChosenButton). Space presses the
    // focused button.
    for (QAbstractButton* button : box->buttons())
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setAutoDefault(false);
    ReturnAnswersTheChosenButton chosen(*box, initial);
    // Escape answers the cancel button; without one, the action button (a message box's Escape
    // never picks the alternate answer).
    box->setEscapeButton(cancel ? cancel : action);
    // Ctrl+W answers as Escape and the close box do, as it closes every other window.
    CloseKeyAnswersAsEscape closeKey(*box);
    KeepExplanationReadable(*box, request.explanation);
    // A box over a window opens over it; one without a window in the middle of the screen, by
    // its frame (left to itself, the window manager puts it where it finds room).
    if (!window)
        CenterOnMainScreen(*box);
    const DialogResult closed = cancel ? DialogResult::Cancel : DialogResult::Action;
    // An owner that is no window (a store telling what it waits for) takes its box down as it
    // goes, as a window does: the box no longer says what is so.
    if (request.parent && !request.parent->isWidgetType())
        QObject::connect(request.parent.data(), &QObject::destroyed, box.data(), [box] {
            if (box)
                box->done(QDialog::Rejected);
        });
    RunModalLoop(*box, window);
    if (!box)
        return closed;
    const QAbstractButton* clicked = box->clickedButton();
    const DialogResult answer = clicked == action                  ? DialogResult::Action
                                : alternate && clicked == alternate ? DialogResult::Alternate
                                                                    : closed;
    delete box;
    return answer;
}

QString WidgetDialogService::ChooseOpenFile(const FileRequest& request)
{
    return ChooseFile(request, request.initialFolder, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
}

QString WidgetDialogService::ChooseSaveFile(const FileRequest& request)
{
    QString start = request.initialFolder;
    if (!request.suggestedName.isEmpty())
        start = start.isEmpty() ? request.suggestedName : start + QLatin1Char('/') + request.suggestedName;
    return ChooseFile(request, start, QFileDialog::AnyFile, QFileDialog::AcceptSave);
}

QString WidgetDialogService::ChooseFolder(const FileRequest& request)
{
    return ChooseFile(request, request.initialFolder, QFileDialog::Directory, QFileDialog::AcceptOpen);
}

bool WidgetDialogService::AskText(const TextRequest& request, QString& answer)
{
    QWidget* window = ParentWidget(request.parent);
    const QPointer<QInputDialog> dialog = new QInputDialog(window);
    dialog->setWindowTitle(request.title);
    dialog->setLabelText(request.message);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextEchoMode(request.secret ? QLineEdit::Password : QLineEdit::Normal);
    dialog->setTextValue(request.initialText);
    const bool ok = RunModalLoop(*dialog, window) == QDialog::Accepted && dialog;
    if (ok)
        answer = dialog->textValue();
    delete dialog.data();
    return ok;
}

bool WidgetDialogService::RunSheet(QObject* object)
{
    auto* dialog = qobject_cast<QDialog*>(object);
    if (!dialog)
        return false;
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    return RunModalLoop(*dialog, dialog->parentWidget()) == QDialog::Accepted;
}

}  // namespace lumo::platform
