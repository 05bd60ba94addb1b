#include "ui/eventmanager/EventManagerContainer.h"

#include "ui/eventmanager/AddDeleteSegments.h"
#include "ui/eventmanager/EditorPageRules.h"

#include "app/shell/DialogKeys.h"
#include "app/shell/FileSave.h"

#include <QAbstractButton>

namespace lumo::ui::eventmanager {

EventManagerContainer::EventManagerContainer(QWidget* parent) : QWidget(parent) {}

void EventManagerContainer::SetModified(bool modified)
{
    if (modified == mModified)
        return;
    mModified = modified;
    emit ModificationStateChanged();
}

bool EventManagerContainer::CanClose()
{
    return !CancelClose();
}

void EventManagerContainer::Close()
{
    if (CanClose())
        emit ShouldClose();
}

QWidget* EventManagerContainer::GetWindow() const
{
    return parentWidget() ? window() : nullptr;
}

void EventManagerContainer::SetSaveAndRevertButtons(QAbstractButton* save, QAbstractButton* revert)
{
    mSaveButton = save;
    mRevertButton = revert;
    if (!mKeys)
        mKeys = new app::DialogKeys(*this, save, revert);
    else
        mKeys->SetButtons(save, revert);
}

void EventManagerContainer::SetListAndFileButtons(AddDeleteSegments* segments, QWidget* exportButton,
                                                  QWidget* importButton)
{
    mSegments = segments;
    mExportButton = exportButton;
    mImportButton = importButton;
}

void EventManagerContainer::UpdateEditorButtons(bool loaded, bool complete, bool rowSelected)
{
    const EditorPageRules::EditorButtons buttons =
        EditorPageRules::ButtonsFor(loaded, complete, Modified(), rowSelected);
    if (mSegments) {
        mSegments->SetSegmentEnabled(1, buttons.deleteAndCopy);
        mSegments->SetSegmentEnabled(2, buttons.deleteAndCopy);
    }
    for (const auto& [button, enabled] : {std::pair<QWidget*, bool>{mRevertButton, buttons.revert},
                                          std::pair<QWidget*, bool>{mSaveButton, buttons.save},
                                          std::pair<QWidget*, bool>{mExportButton, buttons.exportFile},
                                          std::pair<QWidget*, bool>{mImportButton, buttons.importFile}})
        if (button)
            button->setEnabled(enabled);
}

platform::MessageRequest EventManagerContainer::MessageOnWindow(const QString& message,
                                                                const QString& explanation,
                                                                const QString& action, const QString& cancel,
                                                                const QString& alternate,
                                                                std::optional<platform::DialogIcon> icon)
{
    platform::MessageRequest request;
    request.message = message;
    request.explanation = explanation;
    request.actionButton = action;
    request.cancelButton = cancel;
    request.alternateButton = alternate;
    request.icon =
        icon.value_or(cancel.isEmpty() ? platform::DialogIcon::Note : platform::DialogIcon::Caution);
    request.parent = GetWindow();
    request.sheet = true;
    return request;
}

platform::DialogResult EventManagerContainer::AskOnWindow(const QString& message, const QString& explanation,
                                                          const QString& action, const QString& cancel,
                                                          const QString& alternate,
                                                          std::optional<platform::DialogIcon> icon)
{
    return platform::Dialogs().ShowMessage(
        MessageOnWindow(message, explanation, action, cancel, alternate, icon));
}

void EventManagerContainer::SaveDefinitionFile(const QString& path, const QByteArray& contents,
                                               const QString& failure, platform::DialogIcon icon)
{
    app::SaveFileBesideWindow(path, contents,
                              MessageOnWindow(failure, {}, QStringLiteral("OK"), {}, {}, icon));
}

bool EventManagerContainer::ConfirmOnWindow(const QString& question, const QString& button)
{
    return AskOnWindow(question, QStringLiteral("This action cannot be undone."), button,
                       QStringLiteral("Cancel")) == platform::DialogResult::Action;
}

bool EventManagerContainer::KeepUnsavedEdits(const QString& noun, bool complete,
                                             const std::function<bool()>& save)
{
    if (!Modified())
        return false;
    if (!complete)
        return AskOnWindow(
                   QStringLiteral("You have an unsaved %1").arg(noun),
                   QStringLiteral("The %1 is not complete. You can either discard it, or cancel to complete "
                                  "the %1.")
                       .arg(noun),
                   QStringLiteral("Discard"), QStringLiteral("Cancel")) != platform::DialogResult::Action;
    switch (AskOnWindow(QStringLiteral("Would you like to save changes to this %1?").arg(noun),
                        QStringLiteral("This action cannot be undone."), QStringLiteral("Save"),
                        QStringLiteral("Cancel"), QStringLiteral("Don't Save"))) {
    case platform::DialogResult::Action:
        // A save that was refused (or not tried) keeps the page with its edits.
        return !save() || Modified();
    case platform::DialogResult::Alternate:
        return false;
    case platform::DialogResult::Cancel:
        return true;
    }
    return true;
}

QString EventManagerContainer::ChooseDefinitionFile(FileUse use, const QString& title,
                                                    const QString& suggestedName, bool sheet)
{
    platform::FileRequest request;
    request.title = title;
    request.suggestedName = suggestedName;
    request.filters = {QStringLiteral("XML (*.xml)")};
    request.parent = GetWindow();
    request.sheet = sheet;
    return use == FileUse::Save ? platform::Dialogs().ChooseSaveFile(request)
                                : platform::Dialogs().ChooseOpenFile(request);
}

} // namespace lumo::ui::eventmanager
