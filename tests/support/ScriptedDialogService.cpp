#include "support/ScriptedDialogService.h"

#include "platform/OpenDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <gtest/gtest.h>

namespace lumo::test {

using platform::DialogResult;

namespace {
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
    mScript.clear();
    mShown.clear();
}

ScriptedDialogService::Answer ScriptedDialogService::Take(Kind kind, const QString& what)
{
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
    mShown.append(text);
    if (mScript.empty() || mScript.front().kind != Kind::Message) {
        ADD_FAILURE() << "Unexpected message: " << text.toStdString();
        return request.cancelButton.isEmpty() ? DialogResult::Action : DialogResult::Cancel;
    }
    const Answer answer = mScript.front();
    mScript.pop_front();
    EXPECT_TRUE(text.contains(answer.text)) << "Message \"" << text.toStdString() << "\" does not contain \""
                                            << answer.text.toStdString() << "\"";
    // A message its window's closing ends is answered as closing it is.
    const platform::OpenDialogs::Scope open(nullptr, WindowOf(request.parent), {});
    if (answer.whileOpen && !open.Ended())
        answer.whileOpen();
    if (open.Ended())
        return request.cancelButton.isEmpty() ? DialogResult::Action : DialogResult::Cancel;
    return answer.result;
}

QString ScriptedDialogService::ChooseOpenFile(const platform::FileRequest& request)
{
    mLastFileRequest = request;
    const platform::OpenDialogs::Scope open(nullptr, WindowOf(request.parent), {});
    const QString answer = Take(Kind::OpenFile, request.title).text;
    return open.Ended() ? QString() : answer;
}

QString ScriptedDialogService::ChooseSaveFile(const platform::FileRequest& request)
{
    mLastFileRequest = request;
    const platform::OpenDialogs::Scope open(nullptr, WindowOf(request.parent), {});
    const QString answer = Take(Kind::SaveFile, request.title).text;
    return open.Ended() ? QString() : answer;
}

QString ScriptedDialogService::ChooseFolder(const platform::FileRequest& request)
{
    mLastFileRequest = request;
    const platform::OpenDialogs::Scope open(nullptr, WindowOf(request.parent), {});
    const QString answer = Take(Kind::Folder, request.title).text;
    return open.Ended() ? QString() : answer;
}

bool ScriptedDialogService::AskText(const platform::TextRequest& request, QString& answer)
{
    const platform::OpenDialogs::Scope open(nullptr, WindowOf(request.parent), {});
    const Answer scripted = Take(Kind::Text, request.message);
    if (open.Ended())
        return false;
    if (scripted.accept)
        answer = scripted.text;
    return scripted.accept;
}

bool ScriptedDialogService::RunSheet(QObject* object)
{
    auto* dialog = qobject_cast<QDialog*>(object);
    const QString title = dialog ? dialog->windowTitle() : QString();
    const Answer scripted = Take(Kind::Sheet, title);
    if (!dialog)
        return false;
    EXPECT_TRUE(title.contains(scripted.text)) << "Sheet \"" << title.toStdString() << "\" is not \""
                                               << scripted.text.toStdString() << "\"";
    const QPointer<QDialog> target(dialog);
    const platform::OpenDialogs::Scope open(dialog, WindowOf(dialog->parentWidget()), [target] {
        if (target)
            target->done(QDialog::Rejected);
    });
    // A sheet its window's closing ended before it began is not shown.
    if (open.Ended())
        return false;
    dialog->setResult(QDialog::Rejected);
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
