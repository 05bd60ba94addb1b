#include "ui/eventmanager/EventManagerContainer.h"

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

}  // namespace lumo::ui::eventmanager
