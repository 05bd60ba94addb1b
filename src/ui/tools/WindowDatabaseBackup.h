#pragma once

#include "ui/controls/WindowMenuWindow.h"

#include "core/tasks/WorkCarrier.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;


namespace lumo::ui::tools {

// "Database Backup": the user's backup of the running database into a file of their choosing
// (Help > "Create Database Backup…"). After a question and a save dialog, an online copy of the
// live database runs step by step on a worker while the window shows its progress; reports
// wait meanwhile (the backup flag is held). The copy is written beside the chosen file and put
// in its place only when complete. Main thread.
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

    // The engine's reports, on the main thread.
    void Progress(double percent, bool& cancel);
    void Complete();
    // The copy failed for `reason` (the system's words): told with the chosen file.
    void Error(const QString& reason);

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
    void Timer1_Action();
    void Start(const QString& source, const QString& destination);
    void Finish();

protected:
    // Closed while its copy runs: as Cancel, except at a quit, which stops the copy and closes.
    void closeEvent(QCloseEvent* event) override;

private:
    static constexpr int kProgressSteps = 10000;
    static inline std::atomic<bool> sBackingUp{false};
    QTimer* mTimer1;
    QString mDestination;
    // The copy, on the carrier; its end reaches the window while the window lives.
    core::Work<void> mWork;
};

}  // namespace lumo::ui::tools
