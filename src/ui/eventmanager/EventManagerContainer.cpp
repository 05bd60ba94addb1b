#include "ui/eventmanager/EventManagerContainer.h"

#include <QAbstractButton>
#include <QKeyEvent>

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
}

void EventManagerContainer::keyPressEvent(QKeyEvent* event)
{
    const bool confirm = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QAbstractButton* button = confirm ? mSaveButton.data()
                              : event->key() == Qt::Key_Escape ? mRevertButton.data()
                                                                : nullptr;
    if (button && button->isEnabled()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

platform::DialogResult EventManagerContainer::AskOnWindow(const QString& message, const QString& explanation,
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
    request.icon = icon.value_or(cancel.isEmpty() ? platform::DialogIcon::Note : platform::DialogIcon::Caution);
    request.parent = GetWindow();
    request.sheet = true;
    return platform::Dialogs().ShowMessage(request);
}

bool EventManagerContainer::ConfirmOnWindow(const QString& question, const QString& button)
{
    return AskOnWindow(question, QStringLiteral("This action cannot be undone."), button, QStringLiteral("Cancel")) ==
           platform::DialogResult::Action;
}

bool EventManagerContainer::KeepUnsavedEdits(const QString& noun, bool complete, const std::function<bool()>& save)
{
    if (!Modified())
        return false;
    if (!complete)
        return AskOnWindow(QStringLiteral("You have an unsaved %1").arg(noun),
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

QString EventManagerContainer::ChooseDefinitionFile(FileUse use, const QString& title, const QString& suggestedName,
                                                    bool sheet)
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

}  // namespace lumo::ui::eventmanager
