#pragma once

#include "ui/controls/WindowMenuWindow.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace lumo::core {
class TaskJVQ;
}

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
    void Error(int code);

    // True when `chosen` is the live database file or one of its companion files, by whatever
    // name (links included).
    static bool IsLiveDatabaseFile(const QString& chosen, const QString& databaseFile);

    // Explanation of an error code.
    static QString ErrorExplanation(int code);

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
    // What the copy's thread shares with the window; outlives the window.
    struct State {
        std::atomic<bool> shouldCancel{false};
        std::atomic<double> percent{0};
        std::atomic<int> code{0};
        std::atomic<bool> ok{false};
    };

    static inline std::atomic<bool> sBackingUp{false};
    QTimer* mTimer1;
    std::shared_ptr<State> mState = std::make_shared<State>();
    std::shared_ptr<core::TaskJVQ> mTask;
};

}  // namespace lumo::ui::tools
