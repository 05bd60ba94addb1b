#pragma once

#include "maintenance/DatabaseRebuild.h"
#include "core/tasks/WorkCarrier.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <array>
#include <memory>

class QLabel;
class QRadioButton;
class QStackedWidget;

namespace lumo::maintenance {
class DatabaseBackup;
class DatabaseCopyTask;
}
namespace lumo::storage {
class PersistentDatabase;
}
namespace lumo::ui::controls {
class AlternatingListBox;
class LumoTabPanelController;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformRadioGroup;
class CrossPlatformPushButton;
class CrossPlatformTextField;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::tools {

class WindowCopyProgress;

// "Database Manager": shown at start-up before the application opens its database (Shift held,
// or asked for by the File menu at the previous run). Lists the database files of the data
// folder and the current one; selects, creates, imports, exports, deletes, verifies and
// rebuilds them; edits the automatic backup's settings. Left only by Select (start-up goes on
// with the chosen file) or Quit, or ended by EndForQuit when the program must end. Copies, verify and rebuild run on the carrier behind a
// progress sheet, one at a time. Main thread.
class WindowDatabaseManager final : public QDialog {
    Q_OBJECT
public:
    using PushButton = controls::CrossPlatformControls::CrossPlatformPushButton;
    using TextField = controls::CrossPlatformControls::CrossPlatformTextField;

    WindowDatabaseManager();
    ~WindowDatabaseManager() override;

    // Creates the window, runs it modally and returns it once hidden; the caller asks
    // IsQuitting and closes it.
    static std::unique_ptr<WindowDatabaseManager> Present();
    bool IsQuitting() const { return mIsQuitting; }
    // The program must end now (a logout): ends the window that Present runs through EndForQuit.
    // False when Present runs none.
    static bool EndPresented();
    // Ends the window as Quit does, without waiting for the user: a running copy, verify or
    // rebuild is stopped (the files stay as they were before it began; a partial copy, dump or
    // new file goes) and waited for, its sheet closes, and a question or file dialog open over
    // the window is answered as Escape answers it. Nothing more is told or asked.
    void EndForQuit();

    // The listed database files, in the order added.
    const QStringList& Databases() const { return mDatabases; }
    void AddDatabase(const QString& file);
    void RemoveDatabase(const QString& file);
    // Rebuilds the rows and selects `select` (none: the selected file, else the current one).
    void UpdateDatabaseList(const QString& select = {});
    // The file of the selected row; empty when none.
    QString SelectedFile() const;
    WindowCopyProgress* Progress() const;
    // True while a copy, verify or rebuild runs.
    bool Busy() const;
    // The task of the window's copies, whose copier tells each copy's events.
    maintenance::DatabaseCopyTask& CopyTask() { return *mCopier; }


    // ---- controls, by their names
    controls::LumoTabPanelController* tabs;
    QStackedWidget* PagePanel1;
    QLabel* MessageText;
    controls::AlternatingListBox* List;
    PushButton* QuitButton;
    PushButton* NewButton;
    PushButton* RestoreButton;
    PushButton* ExportButton;
    PushButton* RebuildButton;
    PushButton* VerifyButton;
    PushButton* DeleteButton;
    PushButton* SelectButton;
    std::array<QRadioButton*, 6> AutoBackupSchedule{};
    std::array<QRadioButton*, 3> AutoBackupRetain{};
    TextField* AutoBackupRetainTime;
    QLabel* AutoBackupFolder;
    PushButton* ChooseAutoBackupFolderBtn;
    controls::CrossPlatformControls::CrossPlatformCheckBox* AutoBackupRemoveData;
    TextField* AutoBackupRemoveDataTime;

    // ---- handlers, as the buttons call them
    void SelectButton_Action();
    void QuitButton_Action();
    void NewButton_Action();
    void RestoreButton_Action();
    void ExportButton_Action();
    void DeleteButton_Action();
    void VerifyButton_Action();
    void RebuildButton_Action();
    void ChooseAutoBackupFolderBtn_Action();

signals:
    // A copy, verify or rebuild has ended and the sheet has closed.
    void TaskEnded();

protected:
    void showEvent(QShowEvent* event) override;
    // Escape: Quit.
    void reject() override;

private:
    void BuildCurrentDatabasePage(QWidget* page);
    void BuildBackupSettingsPage(QWidget* page);
    void Event_Open();
    void List_Change();
    void CopyDatabase(const QString& source, const QString& destination);
    // The sheet over the window, following mRunning; `ended` runs once the work has ended and
    // the sheet has closed.
    void ShowProgress(const QString& verb, const QString& file, bool copy, void (WindowDatabaseManager::*ended)());
    void CloseProgress();
    // The works' ends, on the main thread; Verifier_Run on the carrier, using only
    // mSelectedDatabase.
    void Copier_PostRun();
    void Copier_Cancelled();
    bool Verifier_Run(core::WorkControl& control);
    void Verifier_PostRun();
    void Rebuilder_PostRun();
    void StartRebuild(const QString& file);
    // Disconnects the sheet, stops the running work and waits for it to return.
    void StopTasks();
    // A day field's text: shown red unless a number, which `choose` makes the backup's choice.
    void DayField_TextChange(TextField* field, void (maintenance::DatabaseBackup::*choose)(qint64));
    void Tell(const QString& message, const QString& explanation = {});
    // A sheet with the action button and Cancel; true for the action.
    bool Ask(const QString& message, const QString& explanation, const QString& action);

    QStringList mDatabases;
    QStringList mDatabasePaths;
    bool mIsQuitting = false;
    bool mEnding = false;  // EndForQuit has begun
    bool mOpened = false;
    QPointer<WindowCopyProgress> mProgress;
    std::unique_ptr<storage::PersistentDatabase> mSelectedDatabase;
    QString mSelectedFile;  // the file of mSelectedDatabase, for the task threads
    std::unique_ptr<maintenance::DatabaseCopyTask> mCopier;
    // The one work that runs (a copy, a verify or a rebuild), and each kind's result.
    core::WorkHandle mRunning;
    core::Work<void> mCopyWork;
    core::Work<bool> mVerifyWork;
    core::Work<maintenance::DatabaseRebuild::Result> mRebuildWork;
    // Said when the running import has finished: it went in under another name than its own.
    QString mImportNote;
    controls::CrossPlatformControls::CrossPlatformRadioGroup* mScheduleGroup;
    controls::CrossPlatformControls::CrossPlatformRadioGroup* mRetainGroup;
};

}  // namespace lumo::ui::tools
