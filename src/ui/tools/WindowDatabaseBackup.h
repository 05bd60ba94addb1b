#pragma once

#include "ui/controls/WindowMenuWindow.h"

#include "core/tasks/WorkCarrier.h"

#include <QPointer>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo::ui::controls {
class WorkProgress;
}

namespace lumo::ui::tools {

// "Database Backup": the user's backup of the running database into a file of their choosing
// (Help > "Create Database Backup…"). After a question and a save dialog, an online copy of the
// live database runs step by step as a work of the carrier, which the window follows
// (controls::WorkProgress: its bar, its Cancel); reports wait meanwhile (the backup flag is held).
// The copy is written beside the chosen file and put in its place only when complete. Every way
// out (Cancel, Escape, Ctrl+W, the title bar's close) does what Cancel does: the window hides at
// once and the backup counts as running until its copy has stopped; a quit stops the copy and
// the window goes with it. Main thread.
class WindowDatabaseBackup final : public controls::WindowMenuWindow {
    Q_OBJECT
public:
    // Runs the whole dialogue and, when the user goes ahead, starts the backup and returns at
    // once; does nothing while a backup runs. `databaseFile` is the live database file.
    static void Present(const QString& databaseFile);
    // True from the start of a backup until its end.
    static bool BackingUp() { return sBackingUp; }
    // The window of the running backup, if any.
    static WindowDatabaseBackup* Current();

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* PushButton1;

    // The bar's value for a share of the copy (0 to 100 per cent).
    static int ProgressSteps(double percent);

    // True when `chosen` is the live database file or one of its companion files, by whatever
    // name (links included).
    static bool IsLiveDatabaseFile(const QString& chosen, const QString& databaseFile);

    // Explanation of an error code, for a failure that brought no words of its own.
    static QString ErrorExplanation(int code);
    // Explanation of a failed copy into `destination`.
    static QString FailureExplanation(const QString& destination, const QString& reason);

private:
    WindowDatabaseBackup();
    void PushButton1_Action();
    void Start(const QString& source, const QString& destination);
    // The copy's work has ended: done, failed (told with the chosen file, in the system's
    // words) or stopped.
    void Ended();
    void Finish();

protected:
    // Closed while its copy runs: as Cancel, except at a quit, which stops the copy and closes.
    void closeEvent(QCloseEvent* event) override;

private:
    static constexpr int kProgressSteps = 10000;
    static inline std::atomic<bool> sBackingUp{false};
    QString mDestination;
    // Follows the copy's work on the carrier; its end reaches the window while the window lives.
    controls::WorkProgress* mProgress;
};

}  // namespace lumo::ui::tools
