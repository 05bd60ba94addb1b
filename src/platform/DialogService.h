#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace lumo::platform {

enum class DialogIcon { None, Note, Caution, Stop, Question };

// Which button closed a message dialog.
enum class DialogResult { Action, Cancel, Alternate };

// A message dialog: the message in bold, the explanation beneath it, up to three buttons.
// An empty cancel or alternate text hides that button. A sheet is window-modal to `parent`.
struct MessageRequest {
    QString title;
    QString message;
    QString explanation;
    QString actionButton = QStringLiteral("OK");
    QString cancelButton;
    QString alternateButton;
    DialogIcon icon = DialogIcon::Note;
    QPointer<QObject> parent;  // a window, or null for an application-modal dialog
    bool sheet = false;
    // Return answers the cancel button, not the action button: for a question whose action
    // throws the user's work away.
    bool cancelIsDefault = false;
};

// An open, save or folder dialog. `filters` are Qt name filters ("CSV files (*.csv)").
struct FileRequest {
    QString title;
    QString prompt;
    QString initialFolder;
    QString suggestedName;
    QStringList filters;
    QPointer<QObject> parent;
    bool sheet = false;
};

// A one-line text question (a name, a password). `secret` hides what is typed.
struct TextRequest {
    QString title;
    QString message;
    QString initialText;
    bool secret = false;
    QPointer<QObject> parent;
    bool sheet = false;
};

// Every message box, question and file dialog of the program goes through this service, so
// that tests can answer them. Main thread only: workers queue their messages (see the core's
// message-box queue) and never call a dialog service directly.
class DialogService {
public:
    virtual ~DialogService();

    virtual DialogResult ShowMessage(const MessageRequest& request) = 0;
    // Empty when cancelled.
    virtual QString ChooseOpenFile(const FileRequest& request) = 0;
    virtual QString ChooseSaveFile(const FileRequest& request) = 0;
    virtual QString ChooseFolder(const FileRequest& request) = 0;
    // False when cancelled.
    virtual bool AskText(const TextRequest& request, QString& answer) = 0;
    // Runs a dialog window of the program's own (a QDialog) as a sheet: window-modal on its
    // parent window, returning once the dialog is hidden. True when it was accepted. The base
    // answers false without showing anything (for a service that cannot show windows).
    virtual bool RunSheet(QObject* dialog);

    // A plain message with one OK button.
    void Inform(const QString& message, const QString& explanation = {});
};

// The service the program installed at start-up (the widget dialogs in the application, a
// scripted one in tests). Set once on the main thread before any window opens.
DialogService& Dialogs();
void InstallDialogService(DialogService* service);

}  // namespace lumo::platform
