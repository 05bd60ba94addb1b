#pragma once

#include "ui/eventmanager/EventManagerContainer.h"

namespace lumo::ui::eventmanager {

// A page of the event manager that cannot be used from the program yet: one line saying so. It
// keeps nothing unsaved. Main thread.
class EventManagerPendingPage final : public EventManagerContainer {
    Q_OBJECT
public:
    EventManagerPendingPage(const QString& message, QWidget* parent = nullptr);
};

}  // namespace lumo::ui::eventmanager
