#pragma once

#include <QMainWindow>

namespace lumo::events {
class HistoryManager;
}

namespace lumo::ui::eventmanager {

class EventManagerHistoryContainer;

// The event manager window until its reports, triggers and e-mail pages exist: "Event Manager"
// with the shared menu bar and the History page filling it. One window at a time; it is deleted
// when closed, and the next SharedInstance makes a new one. Main thread.
class PlaceholderEventManagerWindow final : public QMainWindow {
    Q_OBJECT
public:
    // The open window, made first when none is open.
    static PlaceholderEventManagerWindow* SharedInstance(events::HistoryManager& store);

    EventManagerHistoryContainer* HistoryContainer() const { return mHistory; }

private:
    explicit PlaceholderEventManagerWindow(events::HistoryManager& store);

    EventManagerHistoryContainer* mHistory = nullptr;
};

}  // namespace lumo::ui::eventmanager
