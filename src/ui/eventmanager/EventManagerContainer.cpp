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

}  // namespace lumo::ui::eventmanager
