#pragma once

#include "platform/DialogService.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <variant>

namespace lumo::test {

// A dialog service that answers from a script. Each expected dialog names a piece of text its
// message must contain; an unexpected dialog, or an answer left unused at the end of the test,
// fails the test. Installed for every test by the test main.
class ScriptedDialogService final : public platform::DialogService {
public:
    // The next message dialog's message or explanation contains `contains`; it is answered `result`.
    void ExpectMessage(const QString& contains, platform::DialogResult result = platform::DialogResult::Action);
    // The same; `whileOpen` runs while the message is shown, as other work does during a modal
    // dialog's own event loop (a queued event, another message raised meanwhile).
    void ExpectMessage(const QString& contains, platform::DialogResult result, std::function<void()> whileOpen);
    // The next file or folder dialog is answered with `path` (empty: cancelled).
    void ExpectOpenFile(const QString& path);
    void ExpectSaveFile(const QString& path);
    void ExpectFolder(const QString& path);
    // The next text question is answered with `text`, or cancelled when `accept` is false.
    void ExpectText(const QString& text, bool accept = true);
    // The next sheet's window title contains `title`; `answer` acts on the dialog as a user
    // would (types, presses its buttons) before the sheet returns. The sheet's result is true
    // when the dialog was accepted.
    void ExpectSheet(const QString& title, std::function<void(QObject* dialog)> answer);

    // Every message shown so far, as "message\nexplanation".
    const QStringList& Shown() const { return mShown; }
    // The last message shown, as it was asked.
    const platform::MessageRequest& LastMessageRequest() const { return mLastMessageRequest; }
    // The last open, save or folder dialog asked for, as it was asked.
    const platform::FileRequest& LastFileRequest() const { return mLastFileRequest; }
    // Fails the current test for every answer not used; clears the script.
    void VerifyAllUsed();

    platform::DialogResult ShowMessage(const platform::MessageRequest& request) override;
    QString ChooseOpenFile(const platform::FileRequest& request) override;
    QString ChooseSaveFile(const platform::FileRequest& request) override;
    QString ChooseFolder(const platform::FileRequest& request) override;
    bool AskText(const platform::TextRequest& request, QString& answer) override;
    bool RunSheet(QObject* dialog) override;

private:
    enum class Kind { Message, OpenFile, SaveFile, Folder, Text, Sheet };
    struct Answer {
        Kind kind;
        QString text;
        platform::DialogResult result = platform::DialogResult::Action;
        bool accept = true;
        std::function<void(QObject*)> act;
        std::function<void()> whileOpen;
    };
    Answer Take(Kind kind, const QString& what);
    QString ChooseFile(Kind kind, const platform::FileRequest& request);

    std::deque<Answer> mScript;
    QStringList mShown;
    platform::FileRequest mLastFileRequest;
    platform::MessageRequest mLastMessageRequest;
};

// The scripted service installed for the running test.
ScriptedDialogService& Dialogs();

}  // namespace lumo::test
