#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QWidget>

#include <functional>

namespace lumo::storage {
class LumoDatabase;
}

namespace lumo::ui::tools {

// The database clean-up (LumoDatabase::CleanUp) as the quit path and the start run it. It is owed
// (DatabaseCleanupDue in the settings) from before it begins until it has left nothing to clean,
// and a quit that a termination asked for leaves it owed without running it: the next start runs
// an owed clean-up, so that one skipped, stopped or cut short by the end of the process is done.
struct DatabaseCleanupDue final {
    static bool Owed();
    // The quit leaves the clean-up it found needed to the next start. Any thread.
    static void Defer();
    // Runs the clean-up when the database needs it, on the calling thread under the database's
    // exclusive access (the caller's), and forgets the debt once nothing is left to clean. Once
    // `stop` was asked (an interrupted statement), the debt stays; so it does, with nothing run,
    // on a database known to be damaged (LumoDatabase::Corrupted). True when nothing is left.
    static bool Run(storage::LumoDatabase& database, const core::WorkStop& stop);
};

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
