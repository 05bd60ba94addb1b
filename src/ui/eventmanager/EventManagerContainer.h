#pragma once

#include "platform/DialogService.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace lumo::app {
class DialogKeys;
}

namespace lumo::ui::eventmanager {

class AddDeleteSegments;

// The base of the event manager's pages: a container with an unsaved-changes flag. A page that
// keeps nothing unsaved never overrides CancelClose and never holds up the closing of its window.
// An editor page (Triggers, Reports) also hands it its list and Save/Revert/file buttons: the
// base keeps their states and keys, asks its questions and chooses its files the same way for
// both. Main thread.
class EventManagerContainer : public QWidget {
    Q_OBJECT
public:
    explicit EventManagerContainer(QWidget* parent = nullptr);

    bool Modified() const { return mModified; }
    // Raises ModificationStateChanged when the value changes.
    void SetModified(bool modified);
    // False when the page refuses to close (CancelClose answered true).
    bool CanClose();
    // Asks the host window to close (ShouldClose) when the page agrees.
    void Close();
    // The window that holds the page, or null.
    QWidget* GetWindow() const;

signals:
    void ModificationStateChanged();
    void ShouldClose();

protected:
    // True refuses closing; the page may ask the user first (as a sheet on GetWindow()).
    virtual bool CancelClose() { return false; }
    // The page's save and revert buttons: Return presses `save` and Escape presses `revert`, each
    // only while that button is enabled and only when the control with the focus has no use for
    // the key (a key it takes never reaches the page; DialogKeys).
    void SetSaveAndRevertButtons(QAbstractButton* save, QAbstractButton* revert);
    // The list's segments and the file buttons, whose states UpdateEditorButtons sets with Save's
    // and Revert's.
    void SetListAndFileButtons(AddDeleteSegments* segments, QWidget* exportButton, QWidget* importButton);
    // Enables the editor's buttons for the working copy (shown, complete) and the list's selection.
    void UpdateEditorButtons(bool loaded, bool complete, bool rowSelected);

    // A message as a sheet on the page's window; empty button texts hide their buttons. Without an
    // icon it shows a note when there is nothing to cancel, else a caution.
    platform::DialogResult AskOnWindow(const QString& message, const QString& explanation,
                                       const QString& action = QStringLiteral("OK"),
                                       const QString& cancel = {}, const QString& alternate = {},
                                       std::optional<platform::DialogIcon> icon = std::nullopt);
    // Saves an exported definition file beside the window (app::SaveFileBesideWindow); a failure is told
    // as `failure` with the system's reason, as a sheet on the page's window while it is open.
    void SaveDefinitionFile(const QString& path, const QByteArray& contents, const QString& failure,
                            platform::DialogIcon icon);
    // Asks `question` ("This action cannot be undone.") with `button` and Cancel; true for `button`.
    bool ConfirmOnWindow(const QString& question, const QString& button);
    // CancelClose of an editor page whose working copy is a `noun` ("trigger", "report"): nothing
    // to ask without edits; a complete copy may be saved (`save` answers false when it did not
    // store and the page should stay), kept or dropped; an incomplete one discarded or kept.
    // True keeps the page.
    bool KeepUnsavedEdits(const QString& noun, bool complete, const std::function<bool()>& save);
    // An XML definition file chosen to save to (with a proposed name) or to open; empty when the
    // user cancels. `sheet`: the dialog is a sheet on the page's window.
    enum class FileUse { Save, Open };
    QString ChooseDefinitionFile(FileUse use, const QString& title, const QString& suggestedName, bool sheet);

private:
    // AskOnWindow's message, to show now or once a work has ended.
    platform::MessageRequest MessageOnWindow(const QString& message, const QString& explanation,
                                             const QString& action, const QString& cancel,
                                             const QString& alternate,
                                             std::optional<platform::DialogIcon> icon);

    bool mModified = false;
    QPointer<QAbstractButton> mSaveButton;
    QPointer<QAbstractButton> mRevertButton;
    app::DialogKeys* mKeys = nullptr;
    QPointer<AddDeleteSegments> mSegments;
    QPointer<QWidget> mExportButton;
    QPointer<QWidget> mImportButton;
};

} // namespace lumo::ui::eventmanager
