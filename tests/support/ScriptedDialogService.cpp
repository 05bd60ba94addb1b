#include "support/ScriptedDialogService.h"

#include <QDialog>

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
    if (answer.whileOpen)
        answer.whileOpen();
    return answer.result;
}

QString ScriptedDialogService::ChooseOpenFile(const platform::FileRequest& request)
{
    mLastFileRequest = request;
    return Take(Kind::OpenFile, request.title).text;
}

QString ScriptedDialogService::ChooseSaveFile(const platform::FileRequest& request)
{
    mLastFileRequest = request;
    return Take(Kind::SaveFile, request.title).text;
}

QString ScriptedDialogService::ChooseFolder(const platform::FileRequest& request)
{
    mLastFileRequest = request;
    return Take(Kind::Folder, request.title).text;
}

bool ScriptedDialogService::AskText(const platform::TextRequest& request, QString& answer)
{
    const Answer scripted = Take(Kind::Text, request.message);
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
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    if (scripted.act)
        scripted.act(dialog);
    const bool accepted = dialog->result() == QDialog::Accepted;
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
