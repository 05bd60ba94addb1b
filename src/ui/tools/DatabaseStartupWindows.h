#pragma once

#include <QWidget>

class QTimer;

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
// `doCleanup` true (the quit path) it runs the database clean-up itself one second after it
// opens, under the database's exclusive access, and then hides (ending a modal showing).
class WindowDatabaseCleanup final : public QWidget {
    Q_OBJECT
public:
    explicit WindowDatabaseCleanup(bool doCleanup);
    bool DoCleanup() const { return mDoCleanup; }
    // Shows the window modally until it hides itself.
    void ShowModal();

private:
    void Timer1Action();

    bool mDoCleanup;
    QTimer* mTimer1 = nullptr;
};

}  // namespace lumo::ui::tools
