#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QWidget>

namespace lumo::ui::tools {

// "Lumo Database Update": shown while the database is migrated at start-up.
class WindowDatabaseUpdate final : public QWidget {
    Q_OBJECT
public:
    WindowDatabaseUpdate();
    // `done` of `total` upgrade passes; the bar stays busy while the total is not known.
    void SetProgress(int done, int total);
};

// "Database Cleanup": a progress window while the database is optimised at start-up; made with
// `doCleanup` true (the quit path) it runs the database clean-up itself, beside the window under
// the database's exclusive access, and hides once the clean-up has ended.
class WindowDatabaseCleanup final : public QWidget {
    Q_OBJECT
public:
    explicit WindowDatabaseCleanup(bool doCleanup);
    bool DoCleanup() const { return mDoCleanup; }
    // Shows the window (application modal) and starts the clean-up on the carrier of long work;
    // the window hides when it has ended. Its Cancel interrupts the clean-up's statement, which
    // leaves the database as it was. An empty handle (and the window shown, nothing run) without
    // `doCleanup` or a database.
    core::WorkHandle ShowWhileCleaningUp();

private:
    bool mDoCleanup;
};

}  // namespace lumo::ui::tools
