/*
 * Answers the program's dialogs from a queue, so that a test runs through them without a user. The
 * Expect methods append answers, and each dialog takes the one at the front if its kind matches,
 * so answers must be queued in the order the dialogs will come. While being answered, each dialog
 * is registered as open over its window, and one whose registration has already ended returns as
 * cancelled or closed without using an answer. Mismatches are reported as test failures and the
 * program still gets a result, so it runs on.
 */
#include "support/ScriptedDialogService.h"

#include "platform/OpenDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <gtest/gtest.h>

namespace lumo::test {

using platform::DialogResult;

namespace {
// Indexed by the value of Kind, so the names must keep the order of that enum: Folder is 3 and
// gives "folder dialog".
const char* KindName(int kind)
{
    static const char* names[] = {"message", "open-file dialog", "save-file dialog", "folder dialog",
                                  "text question", "sheet"};
    return names[kind];
}

// The window a dialog asked for by `parent` opens over, as the widget service places it: the
// parent's window, else the active one. Each scripted dialog is one of the open dialogs over it
// while it is answered, so that what runs meanwhile meets the guards the program's dialogs set.
QObject* WindowOf(QObject* parent)
{
    // A null parent fails the cast too and falls through to the active window, which is null when
    // no window is active.
    if (auto* widget = qobject_cast<QWidget*>(parent))
        return widget->window();
    return QApplication::activeWindow();
}
}  // namespace

void ScriptedDialogService::ExpectMessage(const QString& contains, DialogResult result)
{
    mScript.push_back({Kind::Message, contains, result, true, {}, {}});
}

void ScriptedDialogService::ExpectMessage(const QString& contains, DialogResult result, std::function<void()> whileOpen)
{
    mScript.push_back({Kind::Message, contains, result, true, {}, std::move(whileOpen)});
}

void ScriptedDialogService::ExpectOpenFile(const QString& path)
{
    // For the three file kinds the text is the path handed back, not something to match; the
    // request's title appears only in the failure for an unexpected dialog.
    mScript.push_back({Kind::OpenFile, path, DialogResult::Action, true, {}, {}});
}

void ScriptedDialogService::ExpectSaveFile(const QString& path)
{
    mScript.push_back({Kind::SaveFile, path, DialogResult::Action, true, {}, {}});
}

void ScriptedDialogService::ExpectFolder(const QString& path)
{
    mScript.push_back({Kind::Folder, path, DialogResult::Action, true, {}, {}});
}

void ScriptedDialogService::ExpectText(const QString& text, bool accept)
{
    mScript.push_back({Kind::Text, text, DialogResult::Action, accept, {}, {}});
}

void ScriptedDialogService::ExpectSheet(const QString& title, std::function<void(QObject*)> answer)
{
    mScript.push_back({Kind::Sheet, title, DialogResult::Action, true, std::move(answer), {}});
}

void ScriptedDialogService::VerifyAllUsed()
{
    for (const Answer& answer : mScript)
        ADD_FAILURE() << "A scripted " << KindName(int(answer.kind)) << " answer was never used: "
                      << answer.text.toStdString();
    // The service is shared by the tests of a process, so leftovers must go here or they would
    // answer, and show up in, the next test.
    mScript.clear();
    mShown.clear();
}

ScriptedDialogService::Answer ScriptedDialogService::Take(Kind kind, const QString& what)
{
    // An answer of another kind stays at the front. If a text question comes while an open-file
    // answer waits, the question fails and is cancelled, and the file answer is still there for a
    // later file dialog or for VerifyAllUsed to report.
    if (mScript.empty() || mScript.front().kind != kind) {
        ADD_FAILURE() << "Unexpected " << KindName(int(kind)) << ": " << what.toStdString();
        return {kind, QString(), DialogResult::Cancel, false, {}, {}};
    }
    Answer answer = mScript.front();
    mScript.pop_front();
    return answer;
}

DialogResult ScriptedDialogService::ShowMessage(const platform::MessageRequest& request)
{
    const QString text = request.message + QLatin1Char('\n') + request.explanation;
    // What closing the window would answer: a message without a cancel button has only its action
    // to give.
    const DialogResult closed = request.cancelButton.isEmpty() ? DialogResult::Action : DialogResult::Cancel;
    // As the widget dialogs: one of the open dialogs while it is answered; ended by its window's
    // closing before it shows, it is not shown (and takes no answer); ended meanwhile, it answers
    // as closing it does.
    const platform::OpenDialogs::Scope open(nullptr, WindowOf(request.parent), {});
    if (open.Ended())
        return closed;
    mShown.append(text);
    mLastMessageRequest = request;
    if (mScript.empty() || mScript.front().kind != Kind::Message) {
        ADD_FAILURE() << "Unexpected message: " << text.toStdString();
        return closed;
    }
    // Copied and removed before whileOpen runs, because that may raise another message, which must
    // find the next answer at the front and not this one.
    const Answer answer = mScript.front();
    mScript.pop_front();
    EXPECT_TRUE(text.contains(answer.text)) << "Message \"" << text.toStdString() << "\" does not contain \""
                                            << answer.text.toStdString() << "\"";
    if (answer.whileOpen)
        answer.whileOpen();
    // Asked again after whileOpen, which may have closed the window; the scripted result then no
    // longer counts.
    return open.Ended() ? closed : answer.result;
}

QString ScriptedDialogService::ChooseFile(Kind kind, const platform::FileRequest& request)
{
    const platform::OpenDialogs::Scope open(nullptr, WindowOf(request.parent), {});
    if (open.Ended())
        return {};
    mLastFileRequest = request;
    // An unexpected dialog gets an empty path from Take, which the caller sees as a cancelled one.
    return Take(kind, request.title).text;
}

QString ScriptedDialogService::ChooseOpenFile(const platform::FileRequest& request)
{
    return ChooseFile(Kind::OpenFile, request);
}

QString ScriptedDialogService::ChooseSaveFile(const platform::FileRequest& request)
{
    return ChooseFile(Kind::SaveFile, request);
}

QString ScriptedDialogService::ChooseFolder(const platform::FileRequest& request)
{
    return ChooseFile(Kind::Folder, request);
}

bool ScriptedDialogService::AskText(const platform::TextRequest& request, QString& answer)
{
    const platform::OpenDialogs::Scope open(nullptr, WindowOf(request.parent), {});
    if (open.Ended())
        return false;
    const Answer scripted = Take(Kind::Text, request.message);
    // On a cancelled question the caller's text is left as it was.
    if (scripted.accept)
        answer = scripted.text;
    return scripted.accept;
}

bool ScriptedDialogService::RunSheet(QObject* object)
{
    auto* dialog = qobject_cast<QDialog*>(object);
    // The scripted action or the end of the window may delete the dialog, so both the callback and
    // the code after the action go through this guarded pointer.
    const QPointer<QDialog> target(dialog);
    const platform::OpenDialogs::Scope open(dialog, WindowOf(dialog ? dialog->parentWidget() : nullptr), [target] {
        if (target)
            target->done(QDialog::Rejected);
    });
    if (open.Ended())
        return false;
    const QString title = dialog ? dialog->windowTitle() : QString();
    // Taken before the null check, so an object that is not a QDialog still uses up its answer and
    // returns false.
    const Answer scripted = Take(Kind::Sheet, title);
    if (!dialog)
        return false;
    EXPECT_TRUE(title.contains(scripted.text)) << "Sheet \"" << title.toStdString() << "\" is not \""
                                               << scripted.text.toStdString() << "\"";
    // Clears a result left from an earlier run: unless the action accepts the dialog, the sheet
    // counts as rejected.
    dialog->setResult(QDialog::Rejected);
    // show returns at once, unlike exec, so the action runs directly after it and no event loop
    // waits for a user.
    dialog->show();
    if (scripted.act)
        scripted.act(dialog);
    if (!target)
        return false;
    const bool accepted = !open.Ended() && dialog->result() == QDialog::Accepted;
    dialog->hide();
    return accepted;
}

}  // namespace lumo::test

namespace lumo::test {
ScriptedDialogService& Dialogs()
{
    static ScriptedDialogService service;
    return service;
}
}  // namespace lumo::test
